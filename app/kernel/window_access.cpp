/*
 * Turns a wanted rectangle into requests on a WindowElement and judges the outcome by reading the
 * frame back, because a request that was accepted may still land elsewhere or at another size.
 * What is read decides whether a second move or a placement by the anchor follows. The anchor
 * arithmetic, the clamp and the rounding are shared by the move-only path and by the path for a
 * window that stayed too large. The remaining functions pick by precedence or order from the
 * values handed in, without touching a window.
 */
#include "app/kernel/window_access.h"

#include "windows/window_placement_engine.h"

#include <algorithm>
#include <cmath>

namespace kv::ax {

namespace {

// In pixels, and compared with a strict greater-than: an error of exactly 2 still counts as
// landed.
constexpr double kFrameTolerance = 2.0;

// Negative when the window is longer than the target, so that it sticks out: 400 in a target of
// 301 gives -49.5 at the centre and -99 at max.
double anchoredOffset(AnchorPosition anchor, double targetLength, double length)
{
    switch (anchor) {
    case AnchorPosition::min: return 0;
    case AnchorPosition::center: return (targetLength - length) * 0.5;
    case AnchorPosition::max: return targetLength - length;
    }
    return 0;
}

// Where a window of `size` sits in `target` under the anchor, kept inside the bounds.
QPointF anchoredOrigin(const QRectF& target, QSizeF size, Anchor anchor, const std::optional<QRectF>& bounds)
{
    QRectF placed(target.x() + anchoredOffset(anchor.horizontal, target.width(), size.width()),
                  target.y() + anchoredOffset(anchor.vertical, target.height(), size.height()), size.width(), size.height());
    // The clamp comes before the rounding, so the origin returned is in whole pixels whatever the
    // clamp gives.
    if (bounds)
        placed = clampInto(placed, *bounds);
    return {roundHalfAway(placed.x()), roundHalfAway(placed.y())};
}

} // namespace

Geometry Geometry::fromScreens(const std::vector<QRectF>& yUpFrames)
{
    // front() below needs at least one frame.
    if (yUpFrames.empty())
        return {};
    const auto anchor = std::find_if(yUpFrames.begin(), yUpFrames.end(),
                                     [](const QRectF& frame) { return frame.topLeft() == QPointF(0, 0); });
    return {anchor != yUpFrames.end() ? anchor->height() : yUpFrames.front().height()};
}

QRectF Geometry::flip(const QRectF& rect) const
{
    // The far edge becomes the near one: with an anchor height of 1080, y 0 and height 100 give
    // 980, and 980 gives 0 again.
    return {rect.x(), anchorHeight - (rect.y() + rect.height()), rect.width(), rect.height()};
}

QRectF clampInto(const QRectF& rect, const QRectF& bounds)
{
    return WindowPlacementEngine::clamp(rect, bounds);
}

double roundHalfAway(double value)
{
    return std::round(value); // std::round already rounds halves away from zero
}

std::optional<QRectF> frame(const WindowElement& window)
{
    const auto origin = window.position();
    const auto size = window.size();
    // A window that answers only one of the two reads has no frame, never a half-filled one.
    if (!origin || !size)
        return std::nullopt;
    return QRectF(*origin, *size);
}

WindowElement* primaryWindow(WindowElement* focused, WindowElement* main, const std::vector<WindowElement*>& windows)
{
    std::vector<WindowElement*> candidates{focused, main};
    candidates.insert(candidates.end(), windows.begin(), windows.end());
    for (WindowElement* candidate : candidates) {
        // The null test must stay first. An unreadable window type rules a candidate out, while an
        // unreadable minimised state does not. A focused window listed again is merely tested
        // twice.
        if (!candidate || candidate->isNormalWindow() != true || candidate->isMinimized() == true || !frame(*candidate))
            continue;
        return candidate;
    }
    return nullptr;
}

std::optional<QRectF> setFrame(WindowElement& window, const QRectF& target, const QRectF& current, Anchor anchor,
                               bool resize, const std::optional<QRectF>& bounds)
{
    if (!resize) {
        const QPointF origin = anchoredOrigin(target, current.size(), anchor, bounds);
        if (!window.setPosition(origin))
            return std::nullopt;
        // When the window cannot be read after an accepted move, the frame from before the move is
        // returned.
        return frame(window).value_or(current);
    }
    (void)window.setSize(target.size());
    // Only a refused position ends the call. The answers to the size requests are ignored, since
    // the size is read back below.
    if (!window.setPosition(target.topLeft())) {
        (void)window.setSize(current.size()); // undo the first size request
        return std::nullopt;
    }
    (void)window.setSize(target.size());
    std::optional<QRectF> landed = frame(window);
    if (!landed)
        return target;
    // One more move, with no loop. If the second read fails, the first reading stands.
    if (std::abs(landed->x() - target.x()) > kFrameTolerance || std::abs(landed->y() - target.y()) > kFrameTolerance) {
        (void)window.setPosition(target.topLeft());
        if (auto again = frame(window))
            landed = again;
    }
    // In a resize the anchor and the bounds matter only here: a window that took its size, or came
    // out smaller, stays at the target's corner.
    if (landed->width() > target.width() + kFrameTolerance || landed->height() > target.height() + kFrameTolerance) {
        // The window stayed larger than asked (its minimum size): place it by the anchor.
        (void)window.setPosition(anchoredOrigin(target, landed->size(), anchor, bounds));
        return frame(window).value_or(*landed);
    }
    return landed;
}

std::vector<LayoutScreen> layoutScreens(const WindowFrames* frames)
{
    if (!frames)
        return {};
    return screenList(frames->placementScreens(), frames->displays());
}

std::vector<LayoutScreen> screenList(const std::vector<WindowFrames::Screen>& screens,
                                     const std::vector<WindowFrames::Display>& displays)
{
    std::vector<WindowFrames::Screen> sorted = screens;
    // Stable, so screens with the same left and top edges keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const WindowFrames::Screen& a, const WindowFrames::Screen& b) {
        if (a.frame.left() != b.frame.left())
            return a.frame.left() < b.frame.left();
        return a.frame.top() < b.frame.top();
    });
    std::vector<LayoutScreen> list;
    for (const WindowFrames::Screen& screen : sorted) {
        const auto display = std::find_if(displays.begin(), displays.end(),
                                          [&](const WindowFrames::Display& d) { return d.screenID == screen.id; });
        // The end test must precede the dereference. A screen is dropped both when no display
        // names its id and when its display has no uuid.
        if (display == displays.end() || !display->uuid)
            continue;
        list.push_back({*display->uuid, display->name, screen});
    }
    return list;
}

std::optional<QString> selectedText(const std::optional<QString>& fieldSelection, const std::optional<QString>& primary)
{
    // An empty field selection falls through to the primary one instead of ending the search.
    if (fieldSelection && !fieldSelection->isEmpty())
        return fieldSelection;
    if (primary && !primary->isEmpty())
        return primary;
    return std::nullopt;
}

} // namespace kv::ax
