/*
 * Computes where a room's windows go on a display, and works out from existing frames which layout
 * they form. For a layout kind, the visible frame is inset by the gap, candidate arrangements are
 * built in order of preference, the first that fits is taken, and its rectangles are moved inside
 * the area. Custom rooms use cells on a track grid instead, converted to and from frames with the
 * same area and the same splitting of lengths. Reading runs the fixed layouts forward, matches
 * windows to their slots, and turns to the grid if none is close enough. Results depend on the
 * arguments alone.
 */
#include "windows/rooms/room_layout.h"

#include "windows/window_placement_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kv {

namespace RoomLayoutEngine {

namespace {

// Candidates are built with at least this size per window. kLegible is one point smaller each way,
// so a slot of exactly 320 by 240 passes the test.
constexpr QSizeF kRaisedMinimum{320, 240};
constexpr QSizeF kLegible{319, 239};
// The stricter size that automaticKind asks of the windows after the first before it settles on a
// kind.
constexpr QSizeF kRoomy{479, 359};

// A list of the wrong length counts as no minimums at all, so callers can index the result by
// window without a bounds check. A negative count gives an empty list.
std::vector<QSizeF> normalized(int count, const std::vector<QSizeF>& minimums)
{
    if (int(minimums.size()) != count)
        return std::vector<QSizeF>(std::size_t(std::max(count, 0)), QSizeF(0, 0));
    return minimums;
}

// A caller passes from = 1 to leave the first window out. With nothing to check the answer is
// true.
bool allAtLeast(const std::vector<QRectF>& rects, QSizeF size, std::size_t from = 0)
{
    for (std::size_t i = from; i < rects.size(); ++i)
        if (rects[i].width() < size.width() || rects[i].height() < size.height())
            return false;
    return true;
}

// Moves the rectangle without resizing it. In an area from 0 to 1000, a width of 300 at x 800
// moves to 700. One of width 1200 is pinned to the left edge, since the upper limit is never below
// area.left(); the same holds for the top.
QRectF clampInto(const QRectF& rect, const QRectF& area)
{
    const double x = std::min(std::max(rect.x(), area.left()), std::max(area.left(), area.right() - rect.width()));
    const double y = std::min(std::max(rect.y(), area.top()), std::max(area.top(), area.bottom() - rect.height()));
    return QRectF(x, y, rect.width(), rect.height());
}

// The first candidate that fits with legible windows, else the least overflowing one.
std::optional<std::size_t> firstFitting(const std::vector<std::vector<QRectF>>& candidates, const QRectF& area)
{
    // Less than one point of overflow is tolerated. When no candidate qualifies the result is
    // empty: rects then looks for the least overflow itself, and automaticKind goes on to the next
    // kind.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (overflow(candidates[i], area) < 1 && allAtLeast(candidates[i], kLegible))
            return i;
    return std::nullopt;
}

} // namespace

double roundPoint(double value)
{
    return std::round(value);
}

// Rounds the edges, not the size, so rectangles that share an edge still share it afterwards.
// Edges 10.4 and 20.6 become 10 and 21, a width of 11, though the width 10.2 alone would round to
// 10.
QRectF snap(const QRectF& rect)
{
    const double x = roundPoint(rect.left()), y = roundPoint(rect.top());
    return QRectF(x, y, std::max(0.0, roundPoint(rect.right()) - x), std::max(0.0, roundPoint(rect.bottom()) - y));
}

// usableArea, automaticKind, rects and kindFits take the gap as configured and resolve it here.
// distribute, gridRects, focusCandidates, candidates and stackRects expect the resolved gap, so
// don't mix the two up when calling them.
double effectiveGap(double gap, const QRectF& visibleFrame)
{
    return WindowPlacementEngine::effectiveGap(gap, visibleFrame);
}

// A frame of 1440 by 900 at the origin with a gap of 10 gives 1420 by 880 at (10, 10). If the
// insets cross, snap makes the size zero rather than negative.
QRectF usableArea(const QRectF& visibleFrame, double gap)
{
    const double g = effectiveGap(gap, visibleFrame);
    return snap(visibleFrame.adjusted(g, g, -g, -g));
}

// Splits a length by weight while holding minimums, in whole points. With length 1000, no gap,
// equal weights and minimums 700 and 0, the first pass gives 500 each, the first share is fixed at
// 700, and the second pass leaves 300 for the other. Minimums that don't fit are still granted, so
// the sum can exceed the length; callers detect that through overflow.
std::vector<double> distribute(double length, const std::vector<double>& minimums, const std::vector<double>& weights,
                               double gap)
{
    const std::size_t n = minimums.size();
    // Must come before the gap sum, where n - 1 would wrap around for an unsigned zero.
    if (n == 0)
        return {};
    const double available = length - gap * double(n - 1);
    std::vector<double> sizes(n, 0);
    std::vector<bool> fixed(n, false);
    // Each repeat follows a pass that fixed at least one more share, so the loop ends after at
    // most n + 1 passes.
    while (true) {
        double weight = 0, taken = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i])
                taken += sizes[i];
            else
                weight += i < weights.size() ? weights[i] : 0;
        }
        // Also true once every share is fixed; leaving here avoids a division by zero below.
        if (!(weight > 0))
            break;
        for (std::size_t i = 0; i < n; ++i)
            if (!fixed[i])
                sizes[i] = (i < weights.size() ? weights[i] : 0) * std::max(available - taken, 0.0) / weight;
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!fixed[i] && minimums[i] > sizes[i]) {
                sizes[i] = minimums[i];
                fixed[i] = true;
                changed = true;
            }
        if (!changed)
            break;
    }
    // Rounding each share on its own could miss the total, so all are floored and the spare points
    // go to the largest fractions. Splitting 100 into three equal shares gives 33 each with 1 left
    // over, hence 34, 33, 33.
    std::vector<double> floored(n);
    std::vector<double> cut(n);
    for (std::size_t i = 0; i < n; ++i) {
        floored[i] = std::floor(sizes[i]);
        cut[i] = sizes[i] - floored[i];
    }
    double remainder = std::floor(available - std::accumulate(floored.begin(), floored.end(), 0.0));
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The sort must be stable: equal fractions then favour the earlier index, and the same input
    // gives the same layout.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cut[a] > cut[b]; });
    for (std::size_t i : order) {
        if (!(remainder > 0))
            break;
        floored[i] += 1;
        remainder -= 1;
    }
    return floored;
}

// Fills rows left to right in window order. Each row splits its width separately, so a short last
// row spreads out: 5 windows in 3 columns make a row of three and a row of two halves.
std::vector<QRectF> gridRects(int count, int columns, const std::vector<QSizeF>& minimums, const QRectF& bounds, double gap)
{
    std::vector<QRectF> rects;
    if (count <= 0)
        return rects;
    columns = std::max(columns, 1);
    const std::vector<QSizeF> mins = normalized(count, minimums);
    const int rows = (count + columns - 1) / columns;
    std::vector<double> rowMinimums;
    // A row must be as high as its most demanding window, so the largest minimum height in it
    // stands for the row.
    for (int j = 0; j < rows; ++j) {
        double tallest = 0;
        for (int i = j * columns; i < std::min((j + 1) * columns, count); ++i)
            tallest = std::max(tallest, mins[std::size_t(i)].height());
        rowMinimums.push_back(tallest);
    }
    const std::vector<double> heights = distribute(bounds.height(), rowMinimums, std::vector<double>(std::size_t(rows), 1.0), gap);
    double y = bounds.top();
    for (int j = 0; j < rows; ++j) {
        const int first = j * columns, end = std::min((j + 1) * columns, count);
        std::vector<double> widthMinimums;
        for (int i = first; i < end; ++i)
            widthMinimums.push_back(mins[std::size_t(i)].width());
        const std::vector<double> widths =
            distribute(bounds.width(), widthMinimums, std::vector<double>(widthMinimums.size(), 1.0), gap);
        double x = bounds.left();
        for (std::size_t k = 0; k < widths.size(); ++k) {
            // The sizes are whole already, but the gap may not be. The running x and y stay
            // unrounded so that rounding errors don't add up along a row.
            rects.emplace_back(roundPoint(x), roundPoint(y), widths[k], heights[std::size_t(j)]);
            x += widths[k] + gap;
        }
        y += heights[std::size_t(j)] + gap;
    }
    return rects;
}

// Adds up how far each edge sticks out, in points, so a window past both the right and bottom
// edges counts for both. An empty list gives 0.
double overflow(const std::vector<QRectF>& rects, const QRectF& bounds)
{
    double total = 0;
    for (const QRectF& r : rects)
        total += std::max(0.0, bounds.left() - r.left()) + std::max(0.0, r.right() - bounds.right())
                 + std::max(0.0, bounds.top() - r.top()) + std::max(0.0, r.bottom() - bounds.bottom());
    return total;
}

bool fits(const std::vector<QRectF>& rects, const QRectF& bounds)
{
    if (!(overflow(rects, bounds) < 1))
        return false;
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            // A negative extent means the two are apart. An overlap of up to one point in either
            // direction is let through, so edges that merely touch pass.
            const double w = std::min(rects[i].right(), rects[j].right()) - std::max(rects[i].left(), rects[j].left());
            const double h = std::min(rects[i].bottom(), rects[j].bottom()) - std::max(rects[i].top(), rects[j].top());
            if (w > 1 && h > 1)
                return false;
        }
    return true;
}

// Splits the order into rows exactly as gridRects does, so the width reserved here is enough for
// the grid built later. Widths 300, 200 and 400 in 2 columns with a gap of 10 need 510 and 400, so
// 510. Each entry of order must be a valid index into minimums.
std::optional<double> sideMinimumWidth(const std::vector<int>& order, int columns, const std::vector<QSizeF>& minimums,
                                       double gap)
{
    if (order.empty())
        return std::nullopt;
    columns = std::max(columns, 1);
    double widest = 0;
    for (std::size_t start = 0; start < order.size(); start += std::size_t(columns)) {
        const std::size_t end = std::min(order.size(), start + std::size_t(columns));
        double row = gap * double(end - start - 1);
        for (std::size_t i = start; i < end; ++i)
            row += minimums[std::size_t(order[i])].width();
        widest = std::max(widest, row);
    }
    return widest;
}

// Window 0 is the large one on the left and the rest form a grid on its right. The variants
// combine two width fractions, up to three side columns and up to two orders, at most 12 in all,
// and come back with the preferred one first.
std::vector<std::vector<QRectF>> focusCandidates(int count, const QRectF& area, double gap, const std::vector<QSizeF>& minimums)
{
    if (count < 2)
        return {{area}};
    const std::vector<QSizeF> mins = normalized(count, minimums);
    const int sides = count - 1;
    const int preferredColumns = sides >= 4 ? 2 : 1;
    std::vector<std::vector<int>> orders(1);
    for (int i = 1; i < count; ++i)
        orders[0].push_back(i);
    int widest = 1;
    for (int i = 2; i < count; ++i)
        if (mins[std::size_t(i)].width() > mins[std::size_t(widest)].width())
            widest = i;
    // The second order puts the widest side window last, where a short final row gives it more
    // room: with 3 side windows in 2 columns, the last has a row to itself. It is skipped when
    // that window is last already or no width is known.
    if (widest != count - 1 && mins[std::size_t(widest)].width() > 0) {
        std::vector<int> second;
        for (int i = 1; i < count; ++i)
            if (i != widest)
                second.push_back(i);
        second.push_back(widest);
        orders.push_back(second);
    }
    struct Option {
        std::vector<QRectF> rects;
        double heroWidth = 0;
        bool isPreferred = false;
        bool isReordered = false;
        int rank = 0;
    };
    std::vector<Option> options;
    for (const double fraction : {0.6, 0.5})
        for (int columns = 1; columns <= std::min(sides, 3); ++columns)
            for (std::size_t k = 0; k < orders.size(); ++k) {
                const std::vector<int>& order = orders[k];
                const double sideMinimum = sideMinimumWidth(order, columns, mins, gap).value_or(0);
                // The side block's minimum covers its widest row, so the large window gives up
                // width when the side windows need it.
                const auto widths = distribute(area.width(), {mins[0].width(), sideMinimum}, {fraction, 1 - fraction}, gap);
                const QRectF hero(area.left(), area.top(), widths[0], area.height());
                std::vector<QSizeF> sideMinimums;
                for (int window : order)
                    sideMinimums.push_back(mins[std::size_t(window)]);
                const auto side = gridRects(sides, columns, sideMinimums,
                                            QRectF(hero.right() + gap, area.top(), widths[1], area.height()), gap);
                Option option;
                option.rects.resize(std::size_t(count));
                option.rects[0] = hero;
                // side is in slot order. Writing through order puts each rectangle back at its
                // window's own index, which callers rely on.
                for (std::size_t i = 0; i < order.size(); ++i)
                    option.rects[std::size_t(order[i])] = side[i];
                option.heroWidth = widths[0];
                option.isPreferred = columns == preferredColumns && fraction == 0.6 && k == 0;
                option.isReordered = k == 1;
                option.rank = int(options.size());
                options.push_back(std::move(option));
            }
    const auto goesBefore = [](const Option& a, const Option& b) {
        if (a.isPreferred != b.isPreferred)
            return a.isPreferred;
        // Widths within one point count as equal, so the relation isn't transitive: 800 ties with
        // 800.8 and 800.8 with 801.6, yet 801.6 goes before 800. std::sort requires a consistent
        // ordering and must not be used with this.
        if (std::abs(a.heroWidth - b.heroWidth) > 1)
            return a.heroWidth > b.heroWidth;
        if (a.isReordered != b.isReordered)
            return !a.isReordered;
        return a.rank < b.rank;
    };
    // The tolerance on hero widths makes this order depend on the procedure: insertion, as built.
    for (std::size_t i = 1; i < options.size(); ++i) {
        std::size_t j = i;
        // The option stays in place while its position is sought, because the comparison reads it;
        // it is moved out afterwards and the ones between shift up by one.
        while (j > 0 && goesBefore(options[i], options[j - 1]))
            --j;
        if (j != i) {
            Option moving = std::move(options[i]);
            for (std::size_t k = i; k > j; --k)
                options[k] = std::move(options[k - 1]);
            options[j] = std::move(moving);
        }
    }
    std::vector<std::vector<QRectF>> out;
    for (Option& option : options)
        out.push_back(std::move(option.rects));
    return out;
}

// The order of the list is the order of preference, since firstFitting takes the first match.
// Kinds other than focus, columns and grid have no candidates and give an empty list.
std::vector<std::vector<QRectF>> candidates(int count, RoomLayoutKind kind, const QRectF& area, double gap,
                                            const std::vector<QSizeF>& minimums)
{
    std::vector<QSizeF> raised = normalized(count, minimums);
    for (QSizeF& size : raised)
        size = QSizeF(std::max(size.width(), kRaisedMinimum.width()), std::max(size.height(), kRaisedMinimum.height()));
    std::vector<std::vector<QRectF>> out;
    // Needed before the switch: focusCandidates answers any count below 2 with one slot, even
    // zero.
    if (count < 1)
        return out;
    switch (kind) {
    case RoomLayoutKind::focus: return focusCandidates(count, area, gap, raised);
    case RoomLayoutKind::columns:
        // Starts with the most columns, up to four, and wraps into more rows as the count goes
        // down: 3 windows are tried as 3, 2 and 1 columns.
        for (int columns = std::min(count, 4); columns >= 1; --columns)
            out.push_back(gridRects(count, columns, raised, area, gap));
        return out;
    case RoomLayoutKind::grid: {
        // Starts near a square, then tries one column more and one fewer. For 5 windows q is 3, so
        // the tries are 3, 4 and 2.
        const int q = int(std::ceil(std::sqrt(double(count))));
        for (const int columns : {q, q + 1, std::max(q - 1, 1)})
            if (count >= columns)
                out.push_back(gridRects(count, columns, raised, area, gap));
        return out;
    }
    default: return out;
    }
}

// The first window stands on the left and the others overlap in a cascade on the right, so any
// number of them has a place.
std::vector<QRectF> stackRects(int count, const QRectF& area, double gap, const std::vector<QSizeF>& minimums)
{
    if (count < 2)
        return {area};
    const std::vector<QSizeF> mins = normalized(count, minimums);
    double sideWidth = 0, sideHeight = 0;
    for (int i = 1; i < count; ++i) {
        sideWidth = std::max(sideWidth, mins[std::size_t(i)].width());
        sideHeight = std::max(sideHeight, mins[std::size_t(i)].height());
    }
    const auto widths = distribute(area.width(), {mins[0].width(), sideWidth}, {0.6, 0.4}, gap);
    const QRectF hero(area.left(), area.top(), widths[0], area.height());
    std::vector<QRectF> rects{hero};
    const int sides = count - 1;
    const int r = sides - 1;
    // The step is at most 32 and shrinks to keep the tallest minimum height, down to 0. With
    // height 880, minimum 240 and four side windows, r is 3 and 640 / 3 is capped to 32: the
    // offsets are 96, 64, 32 and 0, and each window is 784 high. max(r, 1) avoids dividing by zero
    // for a single side window.
    const double step = std::clamp(std::floor((area.height() - sideHeight) / double(std::max(r, 1))), 0.0, 32.0);
    for (int j = 0; j < sides; ++j)
        rects.emplace_back(hero.right() + gap, area.top() + double(r - j) * step, widths[1], area.height() - step * double(r));
    return rects;
}

// Takes the first kind whose first fitting candidate is also roomy; a later, roomier candidate of
// the same kind isn't considered. Below five windows focus is tried first, from five on grid is.
RoomLayoutKind automaticKind(int count, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap)
{
    if (count <= 1)
        return RoomLayoutKind::focus;
    const double g = effectiveGap(gap, visibleFrame);
    const QRectF area = usableArea(visibleFrame, gap);
    const std::vector<QSizeF> mins = normalized(count, minimums);
    const std::vector<RoomLayoutKind> order = count < 5
        ? std::vector{RoomLayoutKind::focus, RoomLayoutKind::columns, RoomLayoutKind::grid}
        : std::vector{RoomLayoutKind::grid, RoomLayoutKind::columns, RoomLayoutKind::focus};
    for (const RoomLayoutKind kind : order) {
        auto list = candidates(count, kind, area, g, mins);
        // Columns count here only when all stand in one row; wrapped variants are removed. As
        // there are at most four columns, five or more windows leave this list empty.
        if (kind == RoomLayoutKind::columns)
            std::erase_if(list, [](const std::vector<QRectF>& rects) {
                return std::any_of(rects.begin(), rects.end(), [&](const QRectF& r) { return r.top() != rects.front().top(); });
            });
        const auto first = firstFitting(list, area);
        if (first && allAtLeast(list[*first], kRoomy, 1))
            return kind;
    }
    return RoomLayoutKind::stack;
}

// The result is indexed by window and has count entries. If no candidate fits, the one that
// overflows least is used, the earlier one on a tie.
std::vector<QRectF> rects(int count, RoomLayoutKind kind, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame,
                          double gap)
{
    if (count < 1)
        return {};
    const double g = effectiveGap(gap, visibleFrame);
    const QRectF area = usableArea(visibleFrame, gap);
    const std::vector<QSizeF> mins = normalized(count, minimums);
    std::vector<QRectF> chosen;
    switch (kind) {
    case RoomLayoutKind::focus:
    case RoomLayoutKind::columns:
    case RoomLayoutKind::grid: {
        const auto list = candidates(count, kind, area, g, mins);
        if (const auto first = firstFitting(list, area)) {
            chosen = list[*first];
        } else {
            std::size_t best = 0;
            for (std::size_t i = 1; i < list.size(); ++i)
                if (overflow(list[i], area) < overflow(list[best], area))
                    best = i;
            chosen = list.empty() ? std::vector<QRectF>{} : list[best];
        }
        break;
    }
    case RoomLayoutKind::stack: chosen = stackRects(count, area, g, mins); break;
    // Covers automatic and the kinds with no arrangement of their own. automaticKind returns
    // focus, columns, grid or stack, so this recurses once. The gap is passed on unresolved
    // because the inner call resolves it again.
    default: return rects(count, automaticKind(count, mins, visibleFrame, gap), mins, visibleFrame, gap);
    }
    // Windows are shifted but not shrunk, so in an arrangement that is too large they may end up
    // overlapping.
    for (QRectF& r : chosen)
        r = clampInto(r, area);
    return chosen;
}

// True just for focus, columns or grid, as other kinds have no candidates. Unlike in
// automaticKind, columns wrapped into several rows count as fitting.
bool kindFits(int count, RoomLayoutKind kind, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap)
{
    const QRectF area = usableArea(visibleFrame, gap);
    return firstFitting(candidates(count, kind, area, effectiveGap(gap, visibleFrame), normalized(count, minimums)), area)
        .has_value();
}

} // namespace RoomLayoutEngine

namespace RoomGrid {

bool isValid(const Cell& c)
{
    return c.column >= 0 && c.column <= 11 && c.row >= 0 && c.row <= 11 && c.columns >= 1 && c.column + c.columns <= kTracks
           && c.rows >= 1 && c.row + c.rows <= kTracks;
}

// An empty list is valid, so frames turns it into an empty result rather than none.
bool isValid(const std::vector<Cell>& cells)
{
    return std::all_of(cells.begin(), cells.end(), [](const Cell& c) { return isValid(c); });
}

namespace {

// A cell covers its start but not its end: column 3 with 2 columns covers 3 and 4. The cell at
// index except is skipped so that it doesn't block its own growth.
bool occupied(const std::vector<Cell>& cells, std::size_t except, int column, int row)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == except)
            continue;
        const Cell& c = cells[i];
        if (column >= c.column && column < c.column + c.columns && row >= c.row && row < c.row + c.rows)
            return true;
    }
    return false;
}

bool overlap(const Cell& a, const Cell& b)
{
    return a.column < b.column + b.columns && b.column < a.column + a.columns && a.row < b.row + b.rows
           && b.row < a.row + a.rows;
}

// Testing the edges also catches an infinite width or height, as right and bottom are sums.
bool finite(const QRectF& r)
{
    return std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) && std::isfinite(r.bottom());
}

} // namespace

// Grows the cells in turn, one track per direction and pass, until nothing changes. Full-height
// cells at columns 0 to 4 and 7 to 11 leave 5 and 6 free: the first takes 5, the second 6. Taking
// one track at a time shares out the space, and the list order decides who gets a contested track.
// Invalid input comes back unchanged.
std::vector<Cell> expand(std::vector<Cell> cells)
{
    if (!isValid(cells))
        return cells;
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            Cell& c = cells[i];
            const auto columnFree = [&](int column) {
                for (int r = c.row; r < c.row + c.rows; ++r)
                    if (occupied(cells, i, column, r))
                        return false;
                return true;
            };
            const auto rowFree = [&](int row) {
                for (int k = c.column; k < c.column + c.columns; ++k)
                    if (occupied(cells, i, k, row))
                        return false;
                return true;
            };
            // The tests read the cell through a reference, so the later directions already see the
            // growth made here and check the longer side.
            if (c.column >= 1 && columnFree(c.column - 1)) {
                --c.column;
                ++c.columns;
                changed = true;
            }
            if (c.column + c.columns <= 11 && columnFree(c.column + c.columns)) {
                ++c.columns;
                changed = true;
            }
            if (c.row >= 1 && rowFree(c.row - 1)) {
                --c.row;
                ++c.rows;
                changed = true;
            }
            if (c.row + c.rows <= 11 && rowFree(c.row + c.rows)) {
                ++c.rows;
                changed = true;
            }
        }
    }
    return cells;
}

// All or nothing: one frame that can't be placed, or two that overlap on the grid, make the whole
// result empty. Otherwise entry i belongs to frame i.
std::optional<std::vector<Cell>> cells(const std::vector<QRectF>& frames, const QRectF& visibleFrame, double gap)
{
    if (visibleFrame.isNull() || !finite(visibleFrame))
        return std::nullopt;
    const QRectF area = RoomLayoutEngine::usableArea(visibleFrame, gap);
    if (!std::isfinite(area.width()) || !std::isfinite(area.height()) || !(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    // Rounds to the nearest track line, which absorbs the gaps. With 12 tracks over a width of
    // 1200 from 10, a left half ending at 605 gives 5.95 and a right half starting at 615 gives
    // 6.05; both become 6.
    const auto track = [](double value, double start, double length) {
        // Limited before the conversion: a frame far off the display must not overflow an int.
        return int(std::clamp(RoomLayoutEngine::roundPoint((value - start) / length * kTracks), 0.0, double(kTracks)));
    };
    std::vector<Cell> out;
    for (const QRectF& f : frames) {
        if (f.isNull() || !finite(f))
            return std::nullopt;
        const int column = track(f.left(), area.left(), area.width()), columnEnd = track(f.right(), area.left(), area.width());
        const int row = track(f.top(), area.top(), area.height()), rowEnd = track(f.bottom(), area.top(), area.height());
        // Happens when a frame is too thin to reach another track line, or lies wholly off the
        // area so that both ends are limited to the same value.
        if (column >= columnEnd || row >= rowEnd)
            return std::nullopt;
        out.push_back({column, columnEnd - column, row, rowEnd - row});
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = i + 1; j < out.size(); ++j)
            if (overlap(out[i], out[j]))
                return std::nullopt;
    // Closes the holes that rounding or loose placement left between the cells.
    return expand(std::move(out));
}

// The way back from cells to frames, in the same order. Minimums too large for the area push
// frames beyond it, as nothing is clamped here.
std::optional<std::vector<QRectF>> frames(const std::vector<Cell>& input, const std::vector<QSizeF>& minimums,
                                          const QRectF& visibleFrame, double gap)
{
    if (!isValid(input))
        return std::nullopt;
    const double g = RoomLayoutEngine::effectiveGap(gap, visibleFrame);
    const QRectF area = RoomLayoutEngine::usableArea(visibleFrame, gap);
    const std::vector<QSizeF> mins = minimums.size() == input.size() ? minimums : std::vector<QSizeF>(input.size(), QSizeF(0, 0));
    const std::vector<Cell> cells = expand(input);
    std::vector<double> columnMinimums(kTracks, 0), rowMinimums(kTracks, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        // A cell spanning several columns also covers the gaps between them, so these are taken
        // off before the minimum is shared out. A minimum of 620 over 6 columns with a gap of 10
        // needs (620 - 50) / 6 = 95 per column.
        const double columnShare = (mins[i].width() - double(c.columns - 1) * g) / double(c.columns);
        for (int k = c.column; k < c.column + c.columns; ++k)
            columnMinimums[std::size_t(k)] = std::max(columnMinimums[std::size_t(k)], columnShare);
        const double rowShare = (mins[i].height() - double(c.rows - 1) * g) / double(c.rows);
        for (int k = c.row; k < c.row + c.rows; ++k)
            rowMinimums[std::size_t(k)] = std::max(rowMinimums[std::size_t(k)], rowShare);
    }
    const std::vector<double> ones(kTracks, 1.0);
    const auto widths = RoomLayoutEngine::distribute(area.width(), columnMinimums, ones, g);
    const auto heights = RoomLayoutEngine::distribute(area.height(), rowMinimums, ones, g);
    const auto before = [](const std::vector<double>& sizes, int count) {
        return std::accumulate(sizes.begin(), sizes.begin() + count, 0.0);
    };
    std::vector<QRectF> out;
    for (const Cell& c : cells) {
        const double left = area.left() + before(widths, c.column) + double(c.column) * g;
        // The end line includes the gap after the last track, which is taken off again. A
        // neighbour starting on that line is then exactly one gap away.
        const double right = area.left() + before(widths, c.column + c.columns) + double(c.column + c.columns) * g - g;
        const double top = area.top() + before(heights, c.row) + double(c.row) * g;
        const double bottom = area.top() + before(heights, c.row + c.rows) + double(c.row + c.rows) * g - g;
        out.push_back(RoomLayoutEngine::snap(QRectF(QPointF(left, top), QPointF(right, bottom))));
    }
    return out;
}

} // namespace RoomGrid

namespace RoomArrangement {

// The mean distance of the four edges in points: a window shifted right by 8 costs (8 + 8) / 4 =
// 4.
double cost(const QRectF& slot, const QRectF& frame)
{
    return (std::abs(slot.left() - frame.left()) + std::abs(slot.top() - frame.top()) + std::abs(slot.right() - frame.right())
            + std::abs(slot.bottom() - frame.bottom()))
        / 4;
}

// Order lists window indices by slot, so order[0] is the window in the first slot. No frames read
// as saved, and a single one as focus wherever it stands.
Reading read(const std::vector<QRectF>& frames, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap)
{
    const int n = int(frames.size());
    if (n == 0)
        return {RoomLayoutKind::saved, {}, 0, std::nullopt};
    if (n == 1)
        return {RoomLayoutKind::focus, {0}, 0, std::nullopt};
    std::vector<int> identity(static_cast<std::size_t>(n));
    std::iota(identity.begin(), identity.end(), 0);
    // Infinity lets the first complete match replace this. Later kinds must be strictly closer, so
    // on a tie the earlier one in the list below wins.
    Reading best{RoomLayoutKind::saved, identity, std::numeric_limits<double>::infinity(), std::nullopt};
    for (const RoomLayoutKind kind : {RoomLayoutKind::focus, RoomLayoutKind::stack, RoomLayoutKind::columns, RoomLayoutKind::grid}) {
        const std::vector<QRectF> slots = RoomLayoutEngine::rects(n, kind, minimums, visibleFrame, gap);
        std::vector<bool> used(std::size_t(n), false);
        std::vector<int> order;
        double distance = 0;
        // Greedy in slot order: a window claimed by an earlier slot is not offered to a later one.
        for (const QRectF& slot : slots) {
            int chosen = -1;
            double chosenCost = 0;
            for (int i = 0; i < n; ++i) {
                if (used[std::size_t(i)])
                    continue;
                const double c = cost(slot, frames[std::size_t(i)]);
                if (chosen < 0 || c < chosenCost) {
                    chosen = i;
                    chosenCost = c;
                }
            }
            if (chosen < 0)
                break;
            used[std::size_t(chosen)] = true;
            order.push_back(chosen);
            // The worst window decides, not the average, so one window far out of place rules a
            // layout out.
            distance = std::max(distance, chosenCost);
        }
        // A layout that leaves windows without a slot does not describe them.
        if (int(order.size()) != n)
            continue;
        if (distance < best.distance)
            best = {kind, std::move(order), distance, std::nullopt};
    }
    if (best.distance <= kThreshold)
        return best;
    // Cells are listed by window, so the order is the identity here rather than the slot order
    // matched above. The distance still tells how far off the closest fixed layout was.
    if (auto cells = RoomGrid::cells(frames, visibleFrame, gap); cells && !cells->empty())
        return {RoomLayoutKind::custom, identity, best.distance, std::move(cells)};
    return {RoomLayoutKind::saved, identity, best.distance, std::nullopt};
}

} // namespace RoomArrangement

} // namespace kv
