#include "windows/window_layout_plan.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace kv {

namespace {

QRectF canvasOf(const WindowPlacementEngine::Screen& screen, double gap)
{
    const double g = WindowPlacementEngine::effectiveGap(gap, screen.visibleFrame);
    return WindowPlacementEngine::snapped(screen.visibleFrame.adjusted(g, g, -g, -g));
}

} // namespace

std::optional<QRectF> WindowLayoutGeometry::frame(const WindowLayoutEntry& entry, const WindowPlacementEngine::Screen& screen, double gap)
{
    const QRectF canvas = canvasOf(screen, gap);
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return std::nullopt;
    // A fraction that says nothing usable (0, negative, not finite) means the full extent.
    const auto fraction = [](double f) { return std::isfinite(f) && f > 0 ? std::min(f, 1.0) : 1.0; };
    const double w = std::min(std::max(canvas.width() * fraction(entry.widthFraction), 1.0), canvas.width());
    const double h = std::min(std::max(canvas.height() * fraction(entry.heightFraction), 1.0), canvas.height());
    const double x = canvas.left() + (canvas.width() - w) * 0.5 * anchorColumn(entry.anchor);
    const double y = canvas.top() + (canvas.height() - h) * 0.5 * anchorRow(entry.anchor);
    const double dx = std::isfinite(entry.offset.x()) ? entry.offset.x() : 0;
    const double dy = std::isfinite(entry.offset.y()) ? entry.offset.y() : 0;
    return WindowPlacementEngine::snapped(WindowPlacementEngine::clamp(QRectF(x + dx, y + dy, w, h), canvas));
}

WindowLayoutGeometry::CapturedShape WindowLayoutGeometry::capture(const WindowPlacementEngine::Screen& screen, const QRectF& frame,
                                                             double gap)
{
    const QRectF canvas = canvasOf(screen, gap);
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return {};
    const double width = std::min(canvas.width(), frame.width());
    const double height = std::min(canvas.height(), frame.height());
    // 0 start, 1 centre, 2 end: centre wins a tie with start, end only when strictly nearer.
    const auto nearest = [](double position, double minimum, double extent, double size) {
        const double start = minimum, centre = minimum + (extent - size) * 0.5, end = minimum + extent - size;
        int chosen = std::abs(position - centre) <= std::abs(position - start) ? 1 : 0;
        const double chosenDistance = std::abs(position - (chosen == 1 ? centre : start));
        if (std::abs(position - end) < chosenDistance)
            chosen = 2;
        return std::pair{chosen, chosen == 0 ? start : chosen == 1 ? centre : end};
    };
    const auto [column, x] = nearest(frame.left(), canvas.left(), canvas.width(), width);
    const auto [row, y] = nearest(frame.top(), canvas.top(), canvas.height(), height);
    return {width / canvas.width(), height / canvas.height(), anchorAt(column, row), QPointF(frame.left() - x, frame.top() - y)};
}

std::optional<QString> WindowLayoutPlan::skippedSummary(const std::vector<Skipped>& skipped)
{
    if (skipped.empty())
        return std::nullopt;
    std::set<QString> displays;
    for (const Skipped& s : skipped)
        if (s.reason == Skip::displayDisconnected)
            displays.insert(s.displayName);
    const qsizetype count = qsizetype(skipped.size());
    if (!displays.empty() && qsizetype(displays.size()) == count)
        return QCoreApplication::translate("WindowLayoutPlan", "%n displays not connected", nullptr, int(count));
    return QCoreApplication::translate("WindowLayoutPlan", "%n entries skipped", nullptr, int(count));
}

WindowLayoutPlan WindowLayoutPlan::make(const WindowLayout& layout, const std::vector<WindowLayoutScreen>& screens,
                                        const std::vector<WindowLayoutWindow>& windows, double gap)
{
    WindowLayoutPlan plan;
    const double usedGap = layout.usesPreferredGap ? gap : 0;
    std::map<QString, const WindowLayoutScreen*> index;
    for (const WindowLayoutScreen& s : screens)
        index.emplace(s.display.uuid.toLower(), &s);

    std::vector<WindowLayoutWindow> sorted = windows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const WindowLayoutWindow& a, const WindowLayoutWindow& b) {
        if (a.frame.top() != b.frame.top())
            return a.frame.top() < b.frame.top();
        if (a.frame.left() != b.frame.left())
            return a.frame.left() < b.frame.left();
        if (a.title != b.title)
            return a.title < b.title;
        return a.handle < b.handle;
    });
    std::map<QString, std::vector<WindowLayoutWindow>> pools;
    for (const WindowLayoutWindow& w : sorted)
        pools[w.bundleID].push_back(w);
    std::set<QString> launchKeys;

    for (const WindowLayoutEntry& entry : layout.entries) {
        const auto found = index.find(entry.display.uuid.toLower());
        if (found == index.end()) {
            plan.skipped.push_back({entry.id, Skip::displayDisconnected, entry.display.name});
            continue;
        }
        const WindowPlacementEngine::Screen& screen = found->second->screen;
        const auto frame = WindowLayoutGeometry::frame(entry, screen, usedGap);
        if (!frame) {
            plan.skipped.push_back({entry.id, Skip::unresolvableGeometry, {}});
            continue;
        }
        std::optional<Source> source;
        if (!entry.argument) {
            auto& pool = pools[entry.bundleID];
            double best = std::numeric_limits<double>::infinity();
            auto chosen = pool.end();
            for (auto it = pool.begin(); it != pool.end(); ++it) {
                const QPointF a = it->frame.center(), b = frame->center();
                const double distance = std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
                if (distance < best) {
                    best = distance;
                    chosen = it;
                }
            }
            if (chosen != pool.end()) {
                source = chosen->handle;
                pool.erase(chosen);
            }
        }
        if (!source) {
            const QString key = entry.bundleID + QChar(0) + entry.argument.value_or(QString());
            if (!launchKeys.insert(key).second) {
                plan.skipped.push_back({entry.id, Skip::duplicateTarget, {}});
                continue;
            }
            source = Launch{};
        }
        plan.placements.push_back(
            {entry.id, entry.bundleID, entry.argument, *source, *frame, screen.id, entry.anchor, canvasOf(screen, usedGap)});
    }
    if (layout.frontmostEntryID)
        for (const Placement& p : plan.placements)
            if (p.entryID == *layout.frontmostEntryID) {
                plan.frontmostEntryID = p.entryID;
                break;
            }
    return plan;
}

std::vector<WindowLayoutPlan::Placement> WindowLayoutPlan::launches() const
{
    std::vector<Placement> out;
    for (const Placement& p : placements)
        if (std::holds_alternative<Launch>(p.source))
            out.push_back(p);
    return out;
}

} // namespace kv
