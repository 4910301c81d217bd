/*
 * Turns a window command into a target frame by arithmetic alone, without moving a window.
 * targetFrame is the way in: it picks the display under the window, then hands over to the
 * restore, display-change, tile or free-form path. Tiles are fractions of a display's visible
 * frame that place turns into coordinates, while free-form commands work inside the visible frame
 * shrunk by the gap. An empty result means there is nothing to place. Repeated presses arrive as a
 * step number in the input, so nothing is remembered here between calls.
 */
#include "windows/window_placement_engine.h"

#include <array>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

using Axis = WindowPlacementEngine::Anchor::Axis;
using ID = WindowCommand::ID;

bool isPortrait(const QRectF& frame)
{
    return frame.height() > frame.width();
}

QRectF centredIn(double width, double height, const QRectF& bounds)
{
    return QRectF(bounds.x() + (bounds.width() - width) * 0.5, bounds.y() + (bounds.height() - height) * 0.5, width, height);
}

QRectF gappedArea(const QRectF& visible, double gap)
{
    const double g = WindowPlacementEngine::effectiveGap(gap, visible);
    return WindowPlacementEngine::snapped(visible.adjusted(g, g, -g, -g));
}

bool hasArea(const QRectF& rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// Displays left to right, then top to bottom; equal keys keep their list order. Kept as
// pointers into the input, on the stack for any usual number of displays: a command runs on
// every shortcut press and allocates nothing.
class SortedScreens {
public:
    using Screen = WindowPlacementEngine::Screen;
    // Holds pointers to the caller's elements, so the vector must outlive this object and must not
    // be changed meanwhile.
    explicit SortedScreens(const std::vector<Screen>& screens) : m_size(screens.size())
    {
        if (m_size > m_inline.size())
            m_heap.resize(m_size);
        // Taken only after the resize, which would otherwise move the storage it points to.
        m_order = m_size > m_inline.size() ? m_heap.data() : m_inline.data();
        // Insertion sort: stable, and without the buffer std::stable_sort asks for.
        for (std::size_t i = 0; i < m_size; ++i) {
            const Screen* s = &screens[i];
            std::size_t j = i;
            // The strict comparison stops at an equal key, which is what keeps equal displays in
            // list order.
            for (; j > 0 && before(*s, *m_order[j - 1]); --j)
                m_order[j] = m_order[j - 1];
            m_order[j] = s;
        }
    }
    SortedScreens(const SortedScreens&) = delete; // the order may point into this object
    SortedScreens& operator=(const SortedScreens&) = delete;
    std::size_t size() const { return m_size; }
    const Screen& operator[](std::size_t i) const { return *m_order[i]; }

private:
    static bool before(const Screen& a, const Screen& b)
    {
        if (a.frame.x() != b.frame.x())
            return a.frame.x() < b.frame.x();
        return a.frame.y() < b.frame.y();
    }
    std::size_t m_size;
    std::array<const Screen*, 16> m_inline{};
    std::vector<const Screen*> m_heap;
    const Screen** m_order = nullptr;
};

// Works despite the deleted copy constructor because the object is built directly in the caller's
// variable.
SortedScreens sortedScreens(const std::vector<WindowPlacementEngine::Screen>& screens) { return SortedScreens(screens); }

qsizetype indexOf(const SortedScreens& screens, std::int64_t id)
{
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].id == id)
            return qsizetype(i);
    return -1;
}

bool isHalf(ID command)
{
    return command == ID::leftHalf || command == ID::rightHalf || command == ID::topHalf || command == ID::bottomHalf;
}

// Sets only the pair of bounds along the split; the other pair keeps Tile's defaults. The anchor
// goes to the outer side, so a second half is anchored at its right or bottom.
WindowPlacementEngine::Tile halfTile(double from, double to, bool vertical, bool second)
{
    WindowPlacementEngine::Tile t;
    const Axis split = second ? Axis::max : Axis::min;
    if (vertical) {
        t.top = from;
        t.bottom = to;
        t.anchor = {Axis::min, split};
    } else {
        t.left = from;
        t.right = to;
        t.anchor = {split, Axis::min};
    }
    return t;
}

std::optional<WindowPlacementEngine::Placement> halfPlacement(const WindowPlacementEngine::Input& input,
                                                              const WindowPlacementEngine::Screen& current, int k)
{
    const bool vertical = input.command == ID::topHalf || input.command == ID::bottomHalf;
    const bool second = input.command == ID::rightHalf || input.command == ID::bottomHalf;
    if (input.cycle == WindowCycle::displays && input.screens.size() >= 2) {
        const auto sorted = sortedScreens(input.screens);
        const auto m = qsizetype(sorted.size());
        // k counts from the start of the cycle, so the starting display must stay fixed. Counting
        // from the display the window has since reached would add earlier steps twice. If the
        // origin is gone from the list, the current display stands in.
        qsizetype i = input.originScreenID ? indexOf(sorted, *input.originScreenID) : -1;
        if (i < 0)
            i = indexOf(sorted, current.id);
        const qsizetype p0 = 2 * i + (second ? 1 : 0);
        // Halves are numbered across the sorted displays, two to each: 0 and 1 on the first, 2 and
        // 3 on the second. Right and bottom walk up, left and top walk down. Left half from the
        // second of two displays starts at 2, then gives 1, 0 and -1, which wraps to 3. The added
        // 2 * m is needed because % keeps a negative sign.
        const qsizetype p = (((second ? p0 + k : p0 - k) % (2 * m)) + 2 * m) % (2 * m);
        const bool odd = p % 2 == 1;
        return WindowPlacementEngine::place(halfTile(odd ? 0.5 : 0, odd ? 1 : 0.5, vertical, odd),
                                            sorted[std::size_t(p / 2)], input.gap);
    }
    static constexpr double fractions[] = {0.5, 1.0 / 3.0, 2.0 / 3.0};
    // k stays below 3 because targetFrame reduces it by cycleLength. The outer edge stays put as
    // the size changes: a right half at one third runs from 2/3 to 1.
    const double f = input.cycle == WindowCycle::displays ? 0.5 : fractions[k];
    return WindowPlacementEngine::place(second ? halfTile(1 - f, 1, vertical, true) : halfTile(0, f, vertical, false),
                                        current, input.gap);
}

// g is the gapped area and w the window's present frame. Results are not yet on whole units;
// targetFrame snaps them. Commands without a rule here give nullopt.
std::optional<QRectF> untiledFrame(ID command, const QRectF& g, const QRectF& w)
{
    switch (command) {
    case ID::maximize: return g;
    case ID::almostMaximize: return centredIn(0.9 * g.width(), 0.9 * g.height(), g);
    // The caps matter on large areas: 2000 wide would give 1200, so 1025 is used, while 1000 wide
    // gives 600.
    case ID::reasonableSize: return centredIn(std::min(0.6 * g.width(), 1025.0), std::min(0.6 * g.height(), 900.0), g);
    // Keeps the window's x and width; clamp then only slides it sideways into the area.
    case ID::maximizeHeight: return WindowPlacementEngine::clamp(QRectF(w.x(), g.y(), w.width(), g.height()), g);
    case ID::maximizeWidth: return WindowPlacementEngine::clamp(QRectF(g.x(), w.y(), g.width(), w.height()), g);
    case ID::center: return centredIn(std::min(w.width(), g.width()), std::min(w.height(), g.height()), g);
    case ID::makeLarger:
    case ID::makeSmaller: {
        // The floor is 15% of the area but at least 200, and never more than the area itself: 2000
        // wide gives 300, 1000 gives 200, 120 gives 120.
        const double minWidth = std::min(std::max(0.15 * g.width(), 200.0), g.width());
        const double minHeight = std::min(std::max(0.15 * g.height(), 150.0), g.height());
        // Rounding half the step and doubling it gives an even number, so both sides move by whole
        // units. For 1470 wide, 36.75 rounds to 37 and the step is 74. The minimum of 2 keeps tiny
        // areas from yielding no change.
        const double stepX = std::max(2 * WindowPlacementEngine::rounded(g.width() * 0.05 * 0.5), 2.0);
        const double stepY = std::max(2 * WindowPlacementEngine::rounded(g.height() * 0.05 * 0.5), 2.0);
        const double sign = command == ID::makeLarger ? 1 : -1;
        double width = std::max(w.width() + sign * stepX, minWidth);
        double height = std::max(w.height() + sign * stepY, minHeight);
        // Written as a negation so that NaN also falls back to the full width.
        if (!(width < g.width()))
            width = g.width();
        if (!(height < g.height()))
            height = g.height();
        // Half the size change goes to each side, keeping the centre in place until clamp has to
        // shift the frame.
        const QRectF grown(w.x() - (width - w.width()) * 0.5, w.y() - (height - w.height()) * 0.5, width, height);
        return WindowPlacementEngine::clamp(grown, g);
    }
    case ID::moveLeft:
    case ID::moveRight:
    case ID::moveUp:
    case ID::moveDown:
    case ID::moveToLeftEdge:
    case ID::moveToRightEdge:
    case ID::moveToTopEdge:
    case ID::moveToBottomEdge: {
        if (!hasArea(w))
            return std::nullopt;
        const double dx = WindowPlacementEngine::rounded(g.width() * 0.05);
        const double dy = WindowPlacementEngine::rounded(g.height() * 0.05);
        QRectF moved = w;
        switch (command) {
        // QRectF::moveLeft shifts the rectangle and keeps its size; setLeft would stretch it
        // instead.
        case ID::moveLeft: moved.moveLeft(w.x() - dx); break;
        case ID::moveRight: moved.moveLeft(w.x() + dx); break;
        case ID::moveUp: moved.moveTop(w.y() - dy); break;
        case ID::moveDown: moved.moveTop(w.y() + dy); break;
        case ID::moveToLeftEdge: moved.moveLeft(g.x()); break;
        case ID::moveToRightEdge: moved.moveLeft(g.x() + g.width() - w.width()); break;
        case ID::moveToTopEdge: moved.moveTop(g.y()); break;
        default: moved.moveTop(g.y() + g.height() - w.height()); break;
        }
        // Shortens a step that would cross the edge: with the area at 0, a window at x 30 and a
        // step of 50 ends at 0.
        return WindowPlacementEngine::clamp(moved, g);
    }
    default: return std::nullopt;
    }
}

WindowPlacementEngine::Anchor untiledAnchor(ID command)
{
    switch (command) {
    case ID::almostMaximize:
    case ID::reasonableSize:
    case ID::center:
    case ID::makeLarger:
    case ID::makeSmaller: return {Axis::center, Axis::center};
    default: return {Axis::min, Axis::min};
    }
}

// Swaps the axes, so a left three quarters becomes a top three quarters: 0 to 0.75 by 0 to 1 turns
// into 0 to 1 by 0 to 0.75. The anchor swaps with it.
WindowPlacementEngine::Tile rotated(WindowPlacementEngine::Tile t)
{
    return {t.top, t.bottom, t.left, t.right, {t.anchor.vertical, t.anchor.horizontal}};
}

} // namespace

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The constant is the largest double
// below 0.5; with 0.5 itself, the value just under 0.5 would add up to 1 and round wrongly.
double WindowPlacementEngine::rounded(double value)
{
    return std::trunc(value + std::copysign(0.49999999999999994, value));
}

// Rounds the edges rather than the size, so tiles sharing an edge still meet. Thirds of 1000
// become 0 to 333, 333 to 667 and 667 to 1000, with widths 333, 334 and 333.
QRectF WindowPlacementEngine::snapped(const QRectF& rect)
{
    const double x = rounded(rect.x());
    const double y = rounded(rect.y());
    double width = rounded(rect.x() + rect.width()) - x;
    double height = rounded(rect.y() + rect.height()) - y;
    // Catches NaN as well as a negative width.
    if (!(width >= 0))
        width = 0;
    if (!(height >= 0))
        height = 0;
    return QRectF(x, y, width, height);
}

double WindowPlacementEngine::effectiveGap(double gap, const QRectF& area)
{
    if (!(gap > 0) || !std::isfinite(gap) || !(area.width() > 0) || !(area.height() > 0))
        return 0;
    // Limits the gap to a tenth of the shorter side, so insets on both sides leave at least 80% of
    // it. A gap of 50 on 300 by 200 becomes 20.
    return std::min(gap, std::min(area.width(), area.height()) / 10);
}

// Moves the rectangle without resizing it. One larger than the bounds lines up with their left or
// top: 500 wide in 0 to 400 has an upper limit of -100, which the inner max lifts to 0.
QRectF WindowPlacementEngine::clamp(const QRectF& rect, const QRectF& bounds)
{
    const double x = std::min(std::max(rect.x(), bounds.x()), std::max(bounds.x(), bounds.x() + bounds.width() - rect.width()));
    const double y = std::min(std::max(rect.y(), bounds.y()), std::max(bounds.y(), bounds.y() + bounds.height() - rect.height()));
    return QRectF(x, y, rect.width(), rect.height());
}

// Null only for an empty list; otherwise points into the caller's vector. The largest overlap
// wins, and a tie goes to the earlier display.
const WindowPlacementEngine::Screen* WindowPlacementEngine::screen(const QRectF& rect, const std::vector<Screen>& screens)
{
    if (screens.empty())
        return nullptr;
    const Screen* candidate = nullptr;
    double best = 0;
    for (const Screen& s : screens) {
        const QRectF overlap = s.frame.intersected(rect);
        const double area = overlap.width() * overlap.height();
        if (area > best) {
            best = area;
            candidate = &s;
        }
    }
    if (candidate)
        return candidate;
    // Reached when nothing overlaps, for instance with a window of zero size. The ranges exclude
    // their far edge, so a point on the border of two adjoining displays belongs to just one.
    const QPointF mid(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
    for (const Screen& s : screens)
        if (mid.x() >= s.frame.x() && mid.x() < s.frame.x() + s.frame.width() && mid.y() >= s.frame.y()
            && mid.y() < s.frame.y() + s.frame.height())
            return &s;
    return &screens.front();
}

// Number of steps before the cycle starts over. It is at least 1, which targetFrame relies on when
// it takes the step modulo this value.
int WindowPlacementEngine::cycleLength(WindowCommand::ID command, const std::vector<Screen>& screens, WindowCycle cycle)
{
    if (!WindowCommand::byID(command).cyclesOnRepeat || cycle == WindowCycle::off)
        return 1;
    if (cycle == WindowCycle::sizes)
        return 3;
    return screens.size() >= 2 && isHalf(command) ? int(screens.size()) * 2 : 1;
}

bool WindowPlacementEngine::rotatesOnPortrait(WindowCommand::ID command)
{
    // The range test depends on the declaration order of ID: a value inserted between these two
    // would rotate as well.
    return (command >= ID::firstThreeFourths && command <= ID::lastTwoThirds) || command == ID::centerHalf
           || command == ID::centerTwoThirds;
}

// Bounds are left, right, top, bottom. Other code also calls this just to learn whether a command
// is a tile, so a new entry changes more than the frame.
std::optional<WindowPlacementEngine::Tile> WindowPlacementEngine::tile(WindowCommand::ID command)
{
    constexpr Anchor tl{Axis::min, Axis::min}, tr{Axis::max, Axis::min}, bl{Axis::min, Axis::max}, br{Axis::max, Axis::max},
        top{Axis::center, Axis::min};
    switch (command) {
    case ID::leftHalf: return Tile{0, 0.5, 0, 1, tl};
    case ID::rightHalf: return Tile{0.5, 1, 0, 1, tr};
    case ID::topHalf: return Tile{0, 1, 0, 0.5, tl};
    case ID::bottomHalf: return Tile{0, 1, 0.5, 1, bl};
    case ID::topLeftQuarter: return Tile{0, 0.5, 0, 0.5, tl};
    case ID::topRightQuarter: return Tile{0.5, 1, 0, 0.5, tr};
    case ID::bottomLeftQuarter: return Tile{0, 0.5, 0.5, 1, bl};
    case ID::bottomRightQuarter: return Tile{0.5, 1, 0.5, 1, br};
    case ID::firstThreeFourths: return Tile{0, 0.75, 0, 1, tl};
    case ID::lastThreeFourths: return Tile{0.25, 1, 0, 1, tr};
    case ID::firstThird: return Tile{0, 1.0 / 3.0, 0, 1, tl};
    case ID::centerThird: return Tile{1.0 / 3.0, 2.0 / 3.0, 0, 1, top};
    case ID::lastThird: return Tile{2.0 / 3.0, 1, 0, 1, tr};
    case ID::firstTwoThirds: return Tile{0, 2.0 / 3.0, 0, 1, tl};
    case ID::lastTwoThirds: return Tile{1.0 / 3.0, 1, 0, 1, tr};
    case ID::centerHalf: return Tile{0.25, 0.75, 0, 1, top};
    case ID::centerTwoThirds: return Tile{1.0 / 6.0, 5.0 / 6.0, 0, 1, top};
    default: return std::nullopt;
    }
}

WindowPlacementEngine::Placement WindowPlacementEngine::place(const Tile& t, const Screen& screen, double gap)
{
    const QRectF& v = screen.visibleFrame;
    const double g = effectiveGap(gap, v);
    // Outer edges get the whole gap and inner ones half, so neighbours end up one gap apart. With
    // 0 to 1000 and a gap of 10, the halves are 10 to 495 and 505 to 990. The exact comparison
    // needs outer bounds given as exactly 0 or 1.
    const double left = v.x() + v.width() * t.left + (t.left == 0 ? g : g / 2);
    const double top = v.y() + v.height() * t.top + (t.top == 0 ? g : g / 2);
    const double right = v.x() + v.width() * t.right - (t.right == 1 ? g : g / 2);
    const double bottom = v.y() + v.height() * t.bottom - (t.bottom == 1 ? g : g / 2);
    const QRectF frame(left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0));
    return Placement{snapped(frame), screen.id, t.anchor, true, std::nullopt};
}

QRectF WindowPlacementEngine::transfer(const Input& input, const Screen& from, const Screen& to)
{
    const QRectF& w = input.windowFrame;
    const QRectF s = gappedArea(from.visibleFrame, input.gap);
    const QRectF t = gappedArea(to.visibleFrame, input.gap);
    const QRectF& tv = to.visibleFrame;
    if (input.keepsProportions && input.lastTileCommand) {
        if (auto base = tile(*input.lastTileCommand)) {
            // The destination's shape decides, so a tile can turn from columns to rows on the way.
            if (isPortrait(to.frame) && rotatesOnPortrait(*input.lastTileCommand))
                base = rotated(*base);
            return place(*base, to, input.gap).frame;
        }
    }
    if (input.keepsProportions) {
        // Guards the divisions by the source size below.
        if (!hasArea(s))
            return w;
        double width = t.width() * w.width() / s.width();
        double height = t.height() * w.height() / s.height();
        if (!(width < tv.width()))
            width = tv.width();
        if (!(height < tv.height()))
            height = tv.height();
        // Scales the offset within the source area: from 0 to 1000 into 1000 to 3000, a window at
        // 250 and 500 wide lands at 1500, 1000 wide.
        const QRectF moved(t.x() + (w.x() - s.x()) / s.width() * t.width(), t.y() + (w.y() - s.y()) / s.height() * t.height(),
                           width, height);
        return snapped(clamp(moved, tv));
    }
    // Without proportions the window keeps its offset from the gapped corner and shrinks only if
    // the new visible frame is smaller.
    const QRectF moved(w.x() + t.x() - s.x(), w.y() + t.y() - s.y(), std::min(w.width(), tv.width()),
                       std::min(w.height(), tv.height()));
    return snapped(clamp(moved, tv));
}

std::optional<WindowPlacementEngine::Placement> WindowPlacementEngine::targetFrame(const Input& input)
{
    const WindowCommand& command = WindowCommand::byID(input.command);
    if (command.kind == WindowCommand::Kind::fullscreen || command.kind == WindowCommand::Kind::space || input.screens.empty())
        return std::nullopt;
    if (command.kind == WindowCommand::Kind::restore) {
        if (!input.restoreFrame)
            return std::nullopt;
        const QRectF& r = *input.restoreFrame;
        const Screen* d = screen(r, input.screens);
        const QRectF& vd = d->visibleFrame;
        const QRectF overlap = vd.intersected(r);
        QRectF frame = r;
        // A frame with at least 40 by 40 still visible returns exactly as saved, unrounded.
        // Otherwise it is centred; clamp then matters for oversized frames, bringing 1200 on 1000
        // from -100 back to 0.
        if (overlap.isEmpty() || overlap.width() < 40 || overlap.height() < 40)
            frame = snapped(clamp(centredIn(r.width(), r.height(), vd), vd));
        return Placement{frame, d->id, {Axis::center, Axis::center}, true, std::nullopt};
    }
    const Screen* current = screen(input.windowFrame, input.screens);
    if (!hasArea(current->visibleFrame))
        return std::nullopt;

    std::optional<Placement> placement;
    if (input.command == ID::nextDisplay || input.command == ID::previousDisplay) {
        const auto sorted = sortedScreens(input.screens);
        const auto m = qsizetype(sorted.size());
        if (m < 2)
            return std::nullopt;
        const qsizetype i = indexOf(sorted, current->id);
        const qsizetype target = i + (input.command == ID::nextDisplay ? 1 : -1);
        if ((target < 0 || target >= m) && !input.wrapsDisplays)
            return std::nullopt;
        // target lies between -1 and m, so adding m once is enough: of three displays, next from 2
        // gives 0 and previous from 0 gives 2.
        const Screen& to = sorted[std::size_t((target + m) % m)];
        placement = Placement{transfer(input, *current, to), to.id, {Axis::center, Axis::center}, true, std::nullopt};
        // Same condition as the tile path in transfer, so the reported tile matches the frame.
        if (input.keepsProportions && input.lastTileCommand && tile(*input.lastTileCommand))
            placement->tile = input.lastTileCommand;
        return placement;
    }

    const int n = cycleLength(input.command, input.screens, input.cycle);
    // Brings negative steps into range too: -1 of 3 becomes 2.
    const int k = ((input.step % n) + n) % n;
    if (isHalf(input.command)) {
        placement = halfPlacement(input, *current, k);
    } else if (auto t = tile(input.command)) {
        if (input.command == ID::centerHalf) {
            static constexpr double fractions[] = {0.5, 1.0 / 3.0, 2.0 / 3.0};
            const double f = fractions[k];
            // Must come before the rotation, which moves these bounds to top and bottom. A
            // fraction of 2/3 gives 1/6 to 5/6.
            t->left = (1 - f) * 0.5;
            t->right = (1 + f) * 0.5;
        }
        if (isPortrait(current->frame) && rotatesOnPortrait(input.command))
            t = rotated(*t);
        placement = place(*t, *current, input.gap);
    } else {
        const QRectF g = gappedArea(current->visibleFrame, input.gap);
        if (!hasArea(g))
            return std::nullopt;
        const auto frame = untiledFrame(input.command, g, input.windowFrame);
        if (!frame)
            return std::nullopt;
        placement = Placement{snapped(*frame), current->id, untiledAnchor(input.command), command.resizes, std::nullopt};
    }
    // Free-form placements leave the tile unset, since tile knows no bounds for them.
    if (placement && tile(input.command))
        placement->tile = input.command;
    return placement;
}

} // namespace kv
