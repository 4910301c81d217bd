/*
 * Pins the layout functions to exact, hand-checkable numbers, mostly through tables of cases that
 * name themselves on failure. It goes from dividing a length into tracks, through tiling and the
 * 12 x 12 grid, to the automatic choice of a kind and the ranked focus arrangements. The last test
 * runs the other way and reads a layout back from window frames. The functions take and return
 * plain values, so the tests share no state and can run in any order.
 */
#include "windows/rooms/room_layout.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace RoomLayoutEngine;

TEST(RoomLayoutTracks, DistributeSnapTileAndFit)
{
    struct Case {
        const char* what;
        double length;
        std::vector<double> minimums, weights;
        double gap;
        std::vector<double> expected;
    };
    // Gaps come off the length before it is divided. Three equal tracks share 1000 - 20 = 980, so
    // 326 each with 2 points over, which go to the first two. In the second case 990 points at 0.4
    // would give 396, below the minimum of 500, so that track is fixed at 500 and the other gets
    // the remaining 490. Twelve tracks share 1420 - 110 = 1310, which is 109 each and 2 over.
    const std::vector<Case> cases = {
        {"equal thirds, the remainder to the first tracks", 1000, {0, 0, 0}, {1, 1, 1}, 10, {327, 327, 326}},
        {"a minimum fixes its track", 1000, {0, 500}, {0.6, 0.4}, 10, {490, 500}},
        {"minimums beyond the length stay", 100, {80, 80}, {1, 1}, 0, {80, 80}},
        {"no tracks", 100, {}, {}, 0, {}},
        {"twelve columns of a 1420-point area", 1420, std::vector<double>(12, 0), std::vector<double>(12, 1), 10,
         {110, 110, 109, 109, 109, 109, 109, 109, 109, 109, 109, 109}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(distribute(c.length, c.minimums, c.weights, c.gap), c.expected) << c.what;

    // The edges 0.5 and 10.5 round to 1 and 11, so the width stays 10.
    EXPECT_EQ(snap(QRectF(0.5, 0.5, 10, 10)), QRectF(1, 1, 10, 10));
    // A negative half tells the rounding rules apart: away from zero gives -3, while adding a half
    // and taking the floor would give -2.
    EXPECT_EQ(snap(QRectF(-2.5, 0, 1, 1)), QRectF(-3, 0, 1, 1));

    // Five windows in three columns make two rows of (600 - 10) / 2 = 295. The short last row is
    // divided anew between its two windows, (1000 - 10) / 2 = 495 each, instead of leaving an
    // empty third place.
    const auto tiled = gridRects(5, 3, {}, QRectF(0, 0, 1000, 600), 10);
    const std::vector<QRectF> expected = {QRectF(0, 0, 327, 295),   QRectF(337, 0, 327, 295), QRectF(674, 0, 326, 295),
                                          QRectF(0, 305, 495, 295), QRectF(505, 305, 495, 295)};
    EXPECT_EQ(tiled, expected);

    // The tolerance is for overlap between windows, where rounding may cost a point; the bounds
    // have none.
    const QRectF bounds(0, 0, 100, 100);
    EXPECT_TRUE(fits({QRectF(0, 0, 50, 100), QRectF(50, 0, 50, 100)}, bounds));  // sharing an edge
    EXPECT_TRUE(fits({QRectF(0, 0, 51, 100), QRectF(50, 0, 50, 100)}, bounds));  // one point over
    EXPECT_FALSE(fits({QRectF(0, 0, 55, 100), QRectF(50, 0, 50, 100)}, bounds)); // a real overlap
    EXPECT_FALSE(fits({QRectF(0, 0, 101, 100)}, bounds));                         // one point out
    // The overflow adds up over sides and rectangles: 5 on the left for the first, 5 on the right
    // and 5 at the bottom for the second.
    EXPECT_DOUBLE_EQ(overflow({QRectF(-5, 0, 10, 10), QRectF(95, 95, 10, 10)}, bounds), 15);
}

TEST(RoomGridCells, GrowReadAndFrame)
{
    using RoomGrid::Cell;
    struct Grow {
        const char* what;
        std::vector<Cell> cells, expected;
    };
    // A cell reads column, columns, row, rows. In the third case columns 3 to 5 lie free between
    // the two: the first grows over 3 and 4, the second takes 5 and also 9 to 11 on its right. The
    // last list is invalid because column 11 plus 2 columns ends at 13, past the 12 tracks.
    const std::vector<Grow> grows = {
        {"one cell takes the grid", {{3, 2, 4, 1}}, {{0, 12, 0, 12}}},
        {"two corners become halves", {{0, 1, 0, 1}, {11, 1, 11, 1}}, {{0, 12, 0, 6}, {0, 12, 6, 6}}},
        {"the first stops at the second", {{0, 3, 0, 12}, {6, 3, 0, 12}}, {{0, 5, 0, 12}, {5, 7, 0, 12}}},
        {"an invalid list stays", {{11, 2, 0, 1}}, {{11, 2, 0, 1}}},
    };
    for (const Grow& g : grows)
        EXPECT_EQ(RoomGrid::expand(g.cells), g.expected) << g.what;
    EXPECT_FALSE(RoomGrid::isValid(std::vector<Cell>{{0, 1, -1, 1}}));
    EXPECT_FALSE(RoomGrid::frames({{11, 2, 0, 1}}, {}, QRectF(0, 0, 100, 100), 0));

    // A usable area 1420 points wide from x = 10: columns of 110, 110 and ten of 109.
    const QRectF visible(0, 0, 1440, 900);
    // Six columns span 110 + 110 + 4 x 109 = 656 plus five inner gaps of 10, so the left half ends
    // at 10 + 706 = 716. The gap between the halves puts the next edge at 726.
    const auto halves = RoomGrid::frames({{0, 6, 0, 12}, {6, 6, 0, 12}}, {}, visible, 10);
    ASSERT_TRUE(halves);
    EXPECT_EQ((*halves)[0].left(), 10);
    EXPECT_EQ((*halves)[0].right(), 716);
    EXPECT_EQ((*halves)[1].left(), 726);
    EXPECT_EQ((*halves)[1].right(), 1430);
    // A lone small cell is grown before it is framed, so it fills the whole usable area.
    EXPECT_EQ(*RoomGrid::frames({{2, 1, 2, 1}}, {}, visible, 10), std::vector<QRectF>{usableArea(visible, 10)});

    // Reading frames: in 1200 points a twelfth is 100.
    const QRectF wide(0, 0, 1200, 600);
    // The edges at 660 and 640 are 6.6 and 6.4 twelfths, which round to 7 and 6, so both windows
    // would claim column 6 and there is no reading.
    EXPECT_FALSE(RoomGrid::cells({QRectF(0, 0, 660, 600), QRectF(640, 0, 560, 600)}, wide, 0)); // 7 and 6 overlap
    // These overlap by 30 points, but 620 and 590 both round to 6 twelfths, so the cells meet
    // cleanly.
    const auto neighbours = RoomGrid::cells({QRectF(0, 0, 620, 600), QRectF(590, 0, 610, 600)}, wide, 0);
    ASSERT_TRUE(neighbours);
    EXPECT_EQ((*neighbours)[0], (Cell{0, 6, 0, 12}));
    EXPECT_EQ((*neighbours)[1], (Cell{6, 6, 0, 12}));
    const auto beyond = RoomGrid::cells({QRectF(600, 0, 620, 600)}, wide, 0); // 20 past the edge
    ASSERT_TRUE(beyond);
    EXPECT_EQ((*beyond)[0], (Cell{0, 12, 0, 12}));
    // The right edge is 1e10 twelfths along. Converting such a double to int is undefined, so the
    // value has to be bounded before the conversion.
    const auto farBeyond = RoomGrid::cells({QRectF(0, 0, 1e12, 600)}, wide, 0); // past any int count of twelfths
    ASSERT_TRUE(farBeyond);
    EXPECT_EQ((*farBeyond)[0], (Cell{0, 12, 0, 12}));
}

TEST(RoomLayoutEngine, AutomaticChoicesInA1440By875Frame)
{
    const QRectF visible(0, 0, 1440, 875);
    struct Case {
        int count;
        RoomLayoutKind kind;
    };
    for (const Case& c : std::vector<Case>{{1, RoomLayoutKind::focus},
                                           {2, RoomLayoutKind::focus},
                                           {3, RoomLayoutKind::focus},
                                           {4, RoomLayoutKind::grid},
                                           {5, RoomLayoutKind::stack}})
        EXPECT_EQ(automaticKind(c.count, {}, visible, 10), c.kind) << c.count << " windows";

    // The usable area is 1420 x 855. Less one gap, 1410 points split 60 to 40 into 846 and 564.
    const auto two = rects(2, RoomLayoutKind::automatic, {}, visible, 10);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], QRectF(10, 10, 846, 855));
    EXPECT_EQ(two[1].width(), 564);

    const auto three = rects(3, RoomLayoutKind::automatic, {}, visible, 10);
    EXPECT_EQ(three[1].size(), QSizeF(564, 423));
    EXPECT_EQ(three[2].size(), QSizeF(564, 422));

    const auto four = rects(4, RoomLayoutKind::automatic, {}, visible, 10);
    EXPECT_EQ(four[0].size(), QSizeF(705, 423));
    EXPECT_EQ(four[3].size(), QSizeF(705, 422));

    const auto five = rects(5, RoomLayoutKind::automatic, {}, visible, 10);
    // The four side windows step by 32 points, so each is 855 - 3 x 32 = 759 high. The second
    // window sits lowest, at 10 + 96 = 106, and the last one at the top.
    const std::vector<QRectF> stack = {QRectF(10, 10, 846, 855), QRectF(866, 106, 564, 759), QRectF(866, 74, 564, 759),
                                       QRectF(866, 42, 564, 759), QRectF(866, 10, 564, 759)};
    EXPECT_EQ(five, stack);

    EXPECT_TRUE(rects(0, RoomLayoutKind::grid, {}, visible, 10).empty());
    EXPECT_EQ(rects(1, RoomLayoutKind::columns, {}, visible, 10), std::vector<QRectF>{QRectF(10, 10, 1420, 855)});
    // A minimum list of the wrong length is ignored as a whole.
    EXPECT_EQ(rects(2, RoomLayoutKind::focus, {QSizeF(1400, 800)}, visible, 10), two);
    // Two side windows need 600 points: a step of 32.
    const auto tall = stackRects(4, QRectF(0, 0, 1000, 875), 10, {QSizeF(), QSizeF(0, 600), QSizeF(0, 600), QSizeF(0, 600)});
    // Three side windows take two steps: 875 - 64 = 811, well above the 600 they need.
    EXPECT_EQ(tall[1].height(), 811);
}

TEST(RoomFocusLayouts, RankPreferredFirstAndReorderedAfterTheirTwins)
{
    const QRectF area(10, 10, 1420, 855);
    const std::vector<QSizeF> raised(5, QSizeF(320, 240));
    const auto five = focusCandidates(5, area, 10, raised);
    ASSERT_EQ(five.size(), 12u);
    // Hero 60 %, two side columns of two rows, natural order: the side needs 650 points.
    EXPECT_EQ(five[0][0].width(), 760);
    EXPECT_EQ(five[0][1].top(), five[0][2].top());
    EXPECT_LT(five[0][1].left(), five[0][2].left());
    EXPECT_EQ(focusCandidates(2, area, 10, {QSizeF(320, 240), QSizeF(320, 240)}).size(), 2u);
    EXPECT_EQ(focusCandidates(1, area, 10, {}), std::vector<std::vector<QRectF>>{{area}});
}

// What a room saved from the windows on screen is stored as: the built-in kind whose slots the
// windows are nearest (the earlier kind on a tie), its slot order, and past 40 points the grid
// cells they sit on, or the arrangement as found.
TEST(RoomArrangement, ReadsTheLayoutTheWindowsForm)
{
    using K = RoomLayoutKind;
    using RoomGrid::Cell;
    const QRectF visible(0, 0, 1440, 900);
    const double gap = 10;
    const QRectF left(10, 10, 705, 880), right(725, 10, 705, 880), main(10, 10, 846, 880);
    struct Case {
        const char* what;
        std::vector<QRectF> frames;
        K kind;
        std::vector<int> order;
        double distance;
        std::optional<std::vector<Cell>> cells;
    };
    // The distance is that of the worst placed window. Moved down by 80, a window is off by 80 at
    // top and bottom and by 0 at the sides, a mean of 160 / 4 = 40, which still counts; 81 gives
    // 40.5. For the overlapping pair, columns come nearest with 138.75 and 258.75, and the larger
    // is reported. In the tie, a top of 26 lies 16 points from both 42 and 10, hence 32 / 4 = 8.
    const std::vector<Case> cases = {
        {"no windows", {}, K::saved, {}, 0, std::nullopt},
        {"one window anywhere", {QRectF(100, 100, 300, 200)}, K::focus, {0}, 0, std::nullopt},
        {"three columns listed right to left", {QRectF(964, 10, 466, 880), QRectF(487, 10, 467, 880), QRectF(10, 10, 467, 880)},
         K::columns, {2, 1, 0}, 0, std::nullopt},
        // Two windows: focus and stack give the same slots, as do columns and grid.
        {"focus before stack", {QRectF(866, 10, 564, 880), main}, K::focus, {1, 0}, 0, std::nullopt},
        {"columns before grid", {left, right}, K::columns, {0, 1}, 0, std::nullopt},
        {"a grid of four, last first",
         {QRectF(725, 455, 705, 435), QRectF(10, 455, 705, 435), QRectF(725, 10, 705, 435), QRectF(10, 10, 705, 435)}, K::grid,
         {3, 2, 1, 0}, 0, std::nullopt},
        {"exactly 40 points off still columns", {left.translated(0, 80), right.translated(0, 80)}, K::columns, {0, 1}, 40,
         std::nullopt},
        {"just past 40 points: the cells they sit on", {left.translated(0, 81), right.translated(0, 81)}, K::custom, {0, 1}, 40.5,
         std::vector<Cell>{{0, 6, 0, 12}, {6, 6, 0, 12}}},
        {"overlapping windows as arranged", {QRectF(100, 100, 800, 600), QRectF(300, 200, 800, 600)}, K::saved, {0, 1}, 258.75,
         std::nullopt},
        // Two windows as near the second stack slot: the lower index takes it, the other the
        // third slot.
        {"a tie goes to the lower index", {QRectF(866, 26, 564, 848), main, QRectF(866, 26, 564, 848)}, K::stack, {1, 0, 2}, 8,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const RoomArrangement::Reading reading = RoomArrangement::read(c.frames, {}, visible, gap);
        EXPECT_EQ(reading.kind, c.kind) << c.what;
        EXPECT_EQ(reading.order, c.order) << c.what;
        EXPECT_DOUBLE_EQ(reading.distance, c.distance) << c.what;
        EXPECT_EQ(reading.cells, c.cells) << c.what;
    }
}

} // namespace
} // namespace kv
