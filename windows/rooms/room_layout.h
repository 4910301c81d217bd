#pragma once
// The geometry of rooms: the usable area of a display, snapping, dividing a length into tracks,
// tiling windows into rows, the fit measures, the 12 x 12 custom grid, the ranked focus
// arrangements and the layout engine that turns a kind into one rectangle per window. Pure
// functions on values in y-down screen points.

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace kv {

enum class RoomLayoutKind { automatic, focus, stack, columns, grid, custom, saved };

namespace RoomGrid {

struct Cell {
    int column = 0;
    int columns = 1;
    int row = 0;
    int rows = 1;
    friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr int kTracks = 12;
bool isValid(const std::vector<Cell>& cells);
bool isValid(const Cell& cell);
std::vector<Cell> expand(std::vector<Cell> cells);
std::optional<std::vector<Cell>> cells(const std::vector<QRectF>& frames, const QRectF& visibleFrame, double gap);
std::optional<std::vector<QRectF>> frames(const std::vector<Cell>& cells, const std::vector<QSizeF>& minimums,
                                          const QRectF& visibleFrame, double gap);

} // namespace RoomGrid

namespace RoomLayoutEngine {

// Half away from zero.
double roundPoint(double value);
QRectF snap(const QRectF& rect);
double effectiveGap(double gap, const QRectF& visibleFrame);
// The visible frame inset by the effective gap, snapped.
QRectF usableArea(const QRectF& visibleFrame, double gap);

std::vector<double> distribute(double length, const std::vector<double>& minimums, const std::vector<double>& weights,
                               double gap);
std::vector<QRectF> gridRects(int count, int columns, const std::vector<QSizeF>& minimums, const QRectF& bounds, double gap);
double overflow(const std::vector<QRectF>& rects, const QRectF& bounds);
bool fits(const std::vector<QRectF>& rects, const QRectF& bounds);

std::optional<double> sideMinimumWidth(const std::vector<int>& order, int columns, const std::vector<QSizeF>& minimums,
                                       double gap);
std::vector<std::vector<QRectF>> focusCandidates(int count, const QRectF& area, double gap, const std::vector<QSizeF>& minimums);
// Focus, columns or grid, over the usable area with the effective gap.
std::vector<std::vector<QRectF>> candidates(int count, RoomLayoutKind kind, const QRectF& area, double gap,
                                            const std::vector<QSizeF>& minimums);
std::vector<QRectF> stackRects(int count, const QRectF& area, double gap, const std::vector<QSizeF>& minimums);
RoomLayoutKind automaticKind(int count, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap);
std::vector<QRectF> rects(int count, RoomLayoutKind kind, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame,
                          double gap);
// Whether some candidate of the kind has every rectangle legible inside the area.
bool kindFits(int count, RoomLayoutKind kind, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap);

} // namespace RoomLayoutEngine

// Which layout the windows as they stand describe: a built-in kind when every window is within
// a small distance of a slot of it, else the grid cells they sit on, else the arrangement as found.
namespace RoomArrangement {

// Mean edge distance at or under which a built-in layout is taken to be what the user built.
constexpr double kThreshold = 40;

struct Reading {
    RoomLayoutKind kind = RoomLayoutKind::saved;
    // Slot by slot, the index of the window (in the order given) that fills it.
    std::vector<int> order;
    double distance = 0;
    // For custom, one cell per window in the order given.
    std::optional<std::vector<RoomGrid::Cell>> cells;
    friend bool operator==(const Reading&, const Reading&) = default;
};

double cost(const QRectF& slot, const QRectF& frame);
Reading read(const std::vector<QRectF>& frames, const std::vector<QSizeF>& minimums, const QRectF& visibleFrame, double gap);

} // namespace RoomArrangement

} // namespace kv
