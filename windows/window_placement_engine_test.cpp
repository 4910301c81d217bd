// The placement engine on one 1440 x 875 visible frame with an 8-point gap, on a portrait
// display and on two displays side by side.
#include "windows/window_placement_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv {
namespace {

using ID = WindowCommand::ID;
using Engine = WindowPlacementEngine;

// Display 1 loses 25 points at the top, so its visible frame ends at y 900. Display 2 starts at x
// 1440, where display 1 ends, so one rectangle can overlap both.
const Engine::Screen kA{1, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
const Engine::Screen kB{2, QRectF(1440, 0, 1920, 1080), QRectF(1440, 25, 1920, 1055)};
const QRectF kWindow(100, 100, 600, 400);

// Fields not set here keep their defaults: no origin display, restore frame or last tile, no
// wrapping and no proportional scaling. Tests that need those change the returned value.
Engine::Input input(ID command, int step = 0, WindowCycle cycle = WindowCycle::off)
{
    Engine::Input in;
    in.command = command;
    in.windowFrame = kWindow;
    in.screens = {kA};
    in.gap = 8;
    in.step = step;
    in.cycle = cycle;
    return in;
}

// A missing placement comes back as a rectangle of negative size, which no test here expects, so
// it shows up as a failed comparison instead of a read through an empty optional.
QRectF frameOf(const Engine::Input& in)
{
    const auto placement = Engine::targetFrame(in);
    return placement ? placement->frame : QRectF(-1, -1, -1, -1);
}

struct FrameCase {
    ID command;
    int step;
    WindowCycle cycle;
    QRectF expected;
};

TEST(WindowPlacementEngine, FramesOnOneDisplayWithAGap)
{
    // The gap is kept whole at the display's edges and halved where tiles meet: the left half ends
    // at 720 - 4 = 716 and the right half starts at 724, leaving 8 between them. Rounding acts on
    // edges: the vertical middle is 462.5, so the top quarter ends at 458.5, rounded to 459, and
    // the bottom one starts at 466.5, rounded to 467, hence heights 426 and 425. Moves and resizes
    // fit 5% of the 1424 x 859 area inside the gap: 100 - 71.2 gives 28.8, rounded to 29.
    const FrameCase cases[] = {
        {ID::leftHalf, 0, WindowCycle::off, {8, 33, 708, 859}},
        {ID::rightHalf, 0, WindowCycle::off, {724, 33, 708, 859}},
        {ID::firstThird, 0, WindowCycle::off, {8, 33, 468, 859}},
        {ID::centerThird, 0, WindowCycle::off, {484, 33, 472, 859}},
        {ID::lastThird, 0, WindowCycle::off, {964, 33, 468, 859}},
        {ID::topLeftQuarter, 0, WindowCycle::off, {8, 33, 708, 426}},
        {ID::bottomRightQuarter, 0, WindowCycle::off, {724, 467, 708, 425}},
        {ID::leftHalf, 1, WindowCycle::sizes, {8, 33, 468, 859}},
        {ID::leftHalf, 2, WindowCycle::sizes, {8, 33, 948, 859}},
        {ID::leftHalf, 3, WindowCycle::sizes, {8, 33, 708, 859}},
        {ID::leftHalf, -1, WindowCycle::sizes, {8, 33, 948, 859}},
        {ID::leftHalf, 1, WindowCycle::off, {8, 33, 708, 859}},
        {ID::rightHalf, 1, WindowCycle::sizes, {964, 33, 468, 859}},
        {ID::rightHalf, 2, WindowCycle::sizes, {484, 33, 948, 859}},
        {ID::centerHalf, 0, WindowCycle::sizes, {364, 33, 712, 859}},
        {ID::centerHalf, 1, WindowCycle::sizes, {484, 33, 472, 859}},
        {ID::centerHalf, 2, WindowCycle::sizes, {244, 33, 952, 859}},
        {ID::maximize, 0, WindowCycle::off, {8, 33, 1424, 859}},
        {ID::almostMaximize, 0, WindowCycle::off, {79, 76, 1282, 773}},
        {ID::reasonableSize, 0, WindowCycle::off, {293, 205, 854, 515}},
        {ID::center, 0, WindowCycle::off, {420, 263, 600, 400}},
        {ID::maximizeHeight, 0, WindowCycle::off, {100, 33, 600, 859}},
        {ID::maximizeWidth, 0, WindowCycle::off, {8, 100, 1424, 400}},
        {ID::makeLarger, 0, WindowCycle::off, {64, 79, 672, 442}},
        {ID::makeSmaller, 0, WindowCycle::off, {136, 121, 528, 358}},
        {ID::moveLeft, 0, WindowCycle::off, {29, 100, 600, 400}},
        {ID::moveDown, 0, WindowCycle::off, {100, 143, 600, 400}},
        {ID::moveToLeftEdge, 0, WindowCycle::off, {8, 100, 600, 400}},
        {ID::moveToRightEdge, 0, WindowCycle::off, {832, 100, 600, 400}},
    };
    for (const FrameCase& c : cases)
        EXPECT_EQ(frameOf(input(c.command, c.step, c.cycle)), c.expected)
            << WindowCommand::rawValue(c.command) << " step " << c.step;
}

TEST(WindowPlacementEngine, MovesKeepTheSizeAndReportNoResize)
{
    const auto placement = Engine::targetFrame(input(ID::moveRight));
    ASSERT_TRUE(placement);
    EXPECT_FALSE(placement->resizes);
    EXPECT_FALSE(placement->tile);
    // A window of zero width has no size to keep, so a move gives no placement.
    auto empty = input(ID::moveLeft);
    empty.windowFrame = QRectF(100, 100, 0, 400);
    EXPECT_FALSE(Engine::targetFrame(empty));
}

// On the portrait display the third is cut from the height: 1895 / 3 is about 631.67, so the tile
// runs from 33 to 652.67, rounded to 653, and is 620 high. The half still splits the width: 540 -
// 8 - 4 = 528.
TEST(WindowPlacementEngine, ThirdsTurnOnAPortraitDisplayButHalvesDoNot)
{
    auto in = input(ID::firstThird);
    in.screens = {{7, QRectF(0, 0, 1080, 1920), QRectF(0, 25, 1080, 1895)}};
    EXPECT_EQ(frameOf(in), QRectF(8, 33, 1064, 620));
    in.command = ID::leftHalf;
    EXPECT_EQ(frameOf(in), QRectF(8, 33, 528, 1879));
}

TEST(WindowPlacementEngine, NextAndPreviousDisplay)
{
    auto in = input(ID::nextDisplay);
    in.screens = {kA, kB};
    // The window keeps its size and its offset of 100 from the left edge: 1440 + 100 = 1540.
    EXPECT_EQ(frameOf(in), QRectF(1540, 100, 600, 400));
    in.keepsProportions = true;
    // Scaling compares the areas inside the gap, 1424 and 1904 wide: 600 * 1904 / 1424 is about
    // 802.
    EXPECT_EQ(frameOf(in), QRectF(1571, 114, 802, 484));
    // A remembered tile wins over proportional scaling: the window is tiled again on the new
    // display, 1920 / 2 - 8 - 4 = 948 wide.
    in.lastTileCommand = ID::leftHalf;
    const auto tiled = Engine::targetFrame(in);
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->frame, QRectF(1448, 33, 948, 1039));
    EXPECT_EQ(tiled->tile, ID::leftHalf);
    EXPECT_EQ(tiled->screenID, 2);

    in = input(ID::previousDisplay);
    in.screens = {kA, kB};
    // Display 1 is the leftmost, so there is no previous one unless wrapping is on. With a single
    // display even wrapping finds no other one to go to.
    EXPECT_FALSE(Engine::targetFrame(in));
    in.wrapsDisplays = true;
    const auto wrapped = Engine::targetFrame(in);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->screenID, 2);
    in.screens = {kA};
    EXPECT_FALSE(Engine::targetFrame(in));
}

TEST(WindowPlacementEngine, HalvesCycleAcrossDisplays)
{
    auto in = input(ID::rightHalf, 0, WindowCycle::displays);
    in.screens = {kB, kA}; // sorted by left edge inside the engine
    in.originScreenID = 1;
    // Display and left edge for each step: right half of display 1, left and right half of display
    // 2, left half of display 1, then the start again. The first step past the right half moves on
    // to the next display.
    const std::pair<std::int64_t, double> expected[] = {{1, 724}, {2, 1448}, {2, 2404}, {1, 8}, {1, 724}};
    for (int step = 0; step < 5; ++step) {
        in.step = step;
        const auto placement = Engine::targetFrame(in);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->screenID, expected[step].first) << step;
        EXPECT_EQ(placement->frame.x(), expected[step].second) << step;
        // The tile stays the command that was given, even at steps where the frame is a left half.
        EXPECT_EQ(placement->tile, ID::rightHalf);
    }
    // Two displays with two halves each make 4 stops. A length of 1 means repeating the command
    // changes nothing: one display, or a command that does not take part in that kind of cycle.
    EXPECT_EQ(Engine::cycleLength(ID::leftHalf, {kA, kB}, WindowCycle::displays), 4);
    EXPECT_EQ(Engine::cycleLength(ID::leftHalf, {kA}, WindowCycle::displays), 1);
    EXPECT_EQ(Engine::cycleLength(ID::centerHalf, {kA, kB}, WindowCycle::displays), 1);
    EXPECT_EQ(Engine::cycleLength(ID::firstThird, {kA}, WindowCycle::sizes), 1);
}

TEST(WindowPlacementEngine, RestoreComesBackOnScreen)
{
    auto in = input(ID::restore);
    EXPECT_FALSE(Engine::targetFrame(in));
    in.restoreFrame = QRectF(-500, 100, 400, 300);
    // The saved frame lies wholly left of the display, so it is centred at its old size: x is
    // (1440 - 400) / 2 = 520, y is 462.5 - 150 = 312.5, rounded to 313.
    EXPECT_EQ(frameOf(in), QRectF(520, 313, 400, 300));
    in.restoreFrame = QRectF(100.4, 100.6, 400.2, 300);
    EXPECT_EQ(frameOf(in), *in.restoreFrame); // unrounded
}

TEST(WindowPlacementEngine, ScreenOfARectangle)
{
    const std::vector<Engine::Screen> screens{kA, kB};
    EXPECT_EQ(Engine::screen(QRectF(1340, 0, 200, 100), screens)->id, 1); // equal overlap: the first listed
    EXPECT_EQ(Engine::screen(QRectF(1400, 0, 200, 100), screens)->id, 2);
    // A rectangle that touches no display falls to the first listed, although display 2 is nearer.
    EXPECT_EQ(Engine::screen(QRectF(5000, 5000, 10, 10), screens)->id, 1);
    EXPECT_EQ(Engine::screen(QRectF(), {}), nullptr);
}

TEST(WindowPlacementEngine, GapsThatActAsNone)
{
    const QRectF area(0, 0, 1440, 875);
    for (double gap : {0.0, -4.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(Engine::effectiveGap(gap, area), 0) << gap;
    // The gap is capped at a tenth of the shorter side: 30 / 10 = 3 and 60 / 10 = 6, both below
    // the 8 asked for.
    EXPECT_EQ(Engine::effectiveGap(8, QRectF(0, 0, 50, 30)), 3);
    EXPECT_EQ(Engine::effectiveGap(8, QRectF(0, 0, 80, 60)), 6);
}

TEST(WindowPlacementEngine, SnappingRoundsEdgesHalfAwayFromZero)
{
    EXPECT_EQ(Engine::rounded(2.5), 3);
    EXPECT_EQ(Engine::rounded(-2.5), -3);
    // Both edges are rounded and the size follows from them: 0.4 gives 0 and 0.4 + 1.2 = 1.6 gives
    // 2, so the height is 2, where rounding 1.2 itself would give 1.
    EXPECT_EQ(Engine::snapped(QRectF(0.5, 0.4, 1.0, 1.2)), QRectF(1, 0, 1, 2));
    EXPECT_EQ(Engine::snapped(QRectF(0, 0, -5, 3)), QRectF(0, 0, 0, 3));
}

TEST(WindowPlacementEngine, FullScreenAndSpaceCommandsHaveNoFrame)
{
    EXPECT_FALSE(Engine::targetFrame(input(ID::toggleFullscreen)));
    EXPECT_FALSE(Engine::targetFrame(input(ID::nextSpace)));
    auto in = input(ID::leftHalf);
    in.screens.clear();
    EXPECT_FALSE(Engine::targetFrame(in));
}

} // namespace
} // namespace kv
