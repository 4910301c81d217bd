/*
 * Works out where a room's windows go on a display and which arrangements a user can step through,
 * moving nothing itself. Both make and offeredKinds begin with derive, which matches the room's
 * windows to live ones and settles the layout kind and minimum sizes. From there make asks frames
 * for rectangles and sorts the live windows into placed and parked, while offeredKinds lays out
 * the candidate kinds and keeps those that differ. The list it returns is the kind of input
 * nextKind cycles through. Nothing is remembered between calls except one constant set of IDs.
 */
#include "windows/rooms/room_plan.h"

#include "windows/rooms/room_parking_ledger.h"

#include <algorithm>

namespace kv {

namespace {

// Keys of matches are positions in room.windows and values are positions in the live list. present
// holds those keys in ascending order, and minimums runs parallel to present, not to room.windows.
struct Derived {
    std::map<int, int> matches;
    std::vector<int> present;
    RoomLayoutKind kind = RoomLayoutKind::automatic;
    std::vector<QSizeF> minimums;
};

Derived derive(const Room& room, const std::vector<RoomLiveWindow>& live, const RoomDisplay& display,
               const std::map<QString, QSizeF>& minimums, const std::vector<std::uint32_t>& claimed)
{
    Derived d;
    d.matches = RoomWindow::match(room.windows, live, claimed);
    for (const auto& [index, liveIndex] : d.matches)
        d.present.push_back(index);
    d.kind = room.layoutKind(display.key.isEmpty() ? std::nullopt : std::optional(display.key));
    for (int index : d.present) {
        // An application with no known minimum gets 0 by 0, so minimums keeps one entry per
        // present window.
        const auto it = minimums.find(room.windows[std::size_t(index)].bundleID);
        d.minimums.push_back(it == minimums.end() ? QSizeF(0, 0) : it->second);
    }
    return d;
}

// A custom layout needs every window of the room matched and each with a cell; one missing window
// rules it out.
bool customUsable(const Room& room, const std::vector<int>& present)
{
    if (present.size() != room.windows.size())
        return false;
    return std::all_of(present.begin(), present.end(), [&](int i) { return room.windows[std::size_t(i)].cell.has_value(); });
}

} // namespace

const std::set<QString>& RoomPlan::alwaysKeptBundleIDs()
{
    // Desktop-file IDs of the file managers the common desktops ship.
    static const std::set<QString> ids{QStringLiteral("org.gnome.Nautilus"), QStringLiteral("nautilus"),
                                       QStringLiteral("org.kde.dolphin"),    QStringLiteral("thunar"),
                                       QStringLiteral("org.xfce.Thunar"),    QStringLiteral("nemo"),
                                       QStringLiteral("caja"),               QStringLiteral("pcmanfm"),
                                       QStringLiteral("pcmanfm-qt")};
    return ids;
}

// Returns rectangles in the order of present. A kind that cannot be honoured falls back to the
// automatic arrangement as a whole, so the result never mixes two layouts.
std::vector<QRectF> RoomPlan::frames(const Room& room, const std::vector<int>& present, RoomLayoutKind kind,
                                     const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap)
{
    const int n = int(present.size());
    const auto automatic = [&] { return RoomLayoutEngine::rects(n, RoomLayoutKind::automatic, minimums, visibleFrame, gap); };
    switch (kind) {
    case RoomLayoutKind::custom: {
        if (!customUsable(room, present))
            return automatic();
        std::vector<RoomGrid::Cell> cells;
        for (int i : present)
            cells.push_back(*room.windows[std::size_t(i)].cell);
        const auto framed = RoomGrid::frames(cells, minimums, visibleFrame, gap);
        // One point of slack on each side keeps rounding at the edges from rejecting a grid that
        // fits.
        const QRectF bounds = RoomLayoutEngine::usableArea(visibleFrame, gap).adjusted(-1, -1, 1, 1);
        if (framed && RoomLayoutEngine::fits(*framed, bounds))
            return *framed;
        return automatic();
    }
    case RoomLayoutKind::saved: {
        std::vector<QRectF> out;
        const QRectF& v = visibleFrame;
        for (int i : present) {
            const QRectF& u = room.windows[std::size_t(i)].unitFrame;
            // Unit frames are fractions of the visible frame: with left 100 and width 1000, a unit
            // left of 0.5 and width of 0.25 give x 600 and width 250.
            QRectF f = RoomLayoutEngine::snap(
                QRectF(v.left() + u.left() * v.width(), v.top() + u.top() * v.height(), u.width() * v.width(), u.height() * v.height()));
            f = RoomParkingLedger::landingFrame(f, {v});
            // Pulls the frame back inside without resizing it: in a visible frame from 0 to 1000,
            // a 400 wide window at 700 moves to 600. The inner max pins a window wider than the
            // screen to the left edge, and the contains test below then rejects it.
            const double x = std::min(std::max(f.x(), v.left()), std::max(v.left(), v.right() - f.width()));
            const double y = std::min(std::max(f.y(), v.top()), std::max(v.top(), v.bottom() - f.height()));
            f.moveTo(x, y);
            if (!v.contains(f))
                return automatic();
            out.push_back(f);
        }
        return out;
    }
    case RoomLayoutKind::focus:
    case RoomLayoutKind::columns:
    case RoomLayoutKind::grid:
        if (n == 0)
            return {};
        if (RoomLayoutEngine::kindFits(n, kind, minimums, visibleFrame, gap))
            return RoomLayoutEngine::rects(n, kind, minimums, visibleFrame, gap);
        return automatic();
    default: return RoomLayoutEngine::rects(n, kind, minimums, visibleFrame, gap);
    }
}

RoomPlan RoomPlan::make(const Room& room, const std::vector<RoomLiveWindow>& live, const RoomDisplay& display,
                        const std::map<QString, QSizeF>& minimums, const std::vector<std::uint32_t>& claimed, double gap)
{
    const Derived d = derive(room, live, display, minimums, claimed);
    const std::vector<QRectF> framed = frames(room, d.present, d.kind, d.minimums, display.visibleFrame, gap);
    RoomPlan plan;
    std::set<int> placedHandles;
    std::set<QString> placedApps;
    // The handle comes from the live window itself; the matched value is only its position in
    // live.
    for (std::size_t i = 0; i < d.present.size() && i < framed.size(); ++i) {
        const int index = d.present[i];
        const RoomLiveWindow& window = live[std::size_t(d.matches.at(index))];
        plan.placements.push_back({index, window.handle, framed[i]});
        placedHandles.insert(window.handle);
        placedApps.insert(room.windows[std::size_t(index)].bundleID);
    }
    // Parks extra windows of applications that got a placement, plus file manager windows. An
    // application whose room windows are all missing has none parked, and minimized windows are
    // already out of the way.
    for (const RoomLiveWindow& window : live)
        if (!placedHandles.contains(window.handle) && !window.isMinimized
            && (placedApps.contains(window.bundleID) || alwaysKeptBundleIDs().contains(window.bundleID)))
            plan.parks.push_back(window.handle);
    for (std::size_t i = 0; i < room.windows.size(); ++i) {
        if (!d.matches.contains(int(i)))
            plan.missing.push_back(int(i));
        // Missing windows count here too, so their applications are kept visible even when nothing
        // of theirs was placed.
        plan.keeps.insert(room.windows[i].bundleID);
    }
    plan.keeps.insert(alwaysKeptBundleIDs().begin(), alwaysKeptBundleIDs().end());
    return plan;
}

std::vector<RoomLayoutKind> RoomPlan::offeredKinds(const Room& room, const std::vector<RoomLiveWindow>& live,
                                                   const RoomDisplay& display, const std::map<QString, QSizeF>& minimums,
                                                   const std::vector<std::uint32_t>& claimed, double gap)
{
    const Derived d = derive(room, live, display, minimums, claimed);
    const int n = int(d.present.size());
    // With fewer than two windows there is nothing to compare, so only automatic and the room's
    // current kind are listed.
    if (n < 2)
        return d.kind == RoomLayoutKind::automatic ? std::vector{RoomLayoutKind::automatic}
                                                    : std::vector{RoomLayoutKind::automatic, d.kind};
    const QRectF& v = display.visibleFrame;
    const auto automaticFrames = RoomLayoutEngine::rects(n, RoomLayoutKind::automatic, d.minimums, v, gap);
    std::vector<std::vector<QRectF>> seen;
    std::vector<RoomLayoutKind> offered;
    // Drops a kind whose rectangles equal an earlier one's. The first offered wins, so automatic
    // has to go in before the others.
    const auto offer = [&](RoomLayoutKind kind, const std::vector<QRectF>& arrangement) {
        if (std::find(seen.begin(), seen.end(), arrangement) != seen.end())
            return;
        seen.push_back(arrangement);
        offered.push_back(kind);
    };
    offer(RoomLayoutKind::automatic, automaticFrames);
    for (const RoomLayoutKind kind : {RoomLayoutKind::focus, RoomLayoutKind::stack, RoomLayoutKind::columns, RoomLayoutKind::grid}) {
        if (kind != RoomLayoutKind::stack && !RoomLayoutEngine::kindFits(n, kind, d.minimums, v, gap))
            continue;
        offer(kind, RoomLayoutEngine::rects(n, kind, d.minimums, v, gap));
    }
    // When the cells do not fit, frames returns the automatic rectangles, so this comparison also
    // leaves out a custom layout that would fall back.
    if (customUsable(room, d.present) && frames(room, d.present, RoomLayoutKind::custom, d.minimums, v, gap) != automaticFrames)
        offered.push_back(RoomLayoutKind::custom);
    if (d.kind == RoomLayoutKind::saved)
        offered.push_back(RoomLayoutKind::saved);
    const auto has = [&](RoomLayoutKind k) { return std::find(offered.begin(), offered.end(), k) != offered.end(); };
    // Stack is offered only if it is the current kind or no focus, columns or grid made the list:
    // automatic, stack and columns become automatic and columns.
    if (d.kind != RoomLayoutKind::stack && (has(RoomLayoutKind::focus) || has(RoomLayoutKind::columns) || has(RoomLayoutKind::grid)))
        std::erase(offered, RoomLayoutKind::stack);
    std::sort(offered.begin(), offered.end());
    return offered;
}

// Steps through offered with wrap-around. A current kind that is not in the list counts as the
// first entry, so going forwards gives the second and backwards the last.
std::optional<RoomLayoutKind> RoomPlan::nextKind(RoomLayoutKind current, const std::vector<RoomLayoutKind>& offered, bool backwards)
{
    if (offered.size() < 2)
        return std::nullopt;
    const auto it = std::find(offered.begin(), offered.end(), current);
    const std::size_t p = it == offered.end() ? 0 : std::size_t(it - offered.begin());
    const std::size_t count = offered.size();
    // Adding count before subtracting keeps the unsigned position from wrapping below zero: with
    // three kinds, backwards from 0 is (0 + 3 - 1) % 3 = 2.
    return offered[backwards ? (p + count - 1) % count : (p + 1) % count];
}

} // namespace kv
