// The mover and its memory against a window manager in memory: cycles, restore, windows the
// window manager will not move, minimum sizes and windows that go away.
#include "windows/window_mover.h"

#include "platform/memory/memory_window_frames.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using ID = WindowCommand::ID;

class WindowMoverTest : public ::testing::Test {
protected:
    WindowMoverTest()
    {
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)}};
        frames.windows[42].frame = QRect(100, 100, 600, 400);
    }
    QRect frame(quintptr window = 42) const { return frames.windows.at(window).frame; }

    MemoryWindowFrames frames;
    testing::ManualClock clock;
    WindowMover mover{frames, clock};
    WindowMover::Options options{8, WindowCycle::sizes, false, false};
};

TEST_F(WindowMoverTest, RepeatingAHalfCyclesAndRestoreGoesBack)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 468);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 948);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    // Another command starts the cycle again but keeps the series' restore point.
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    EXPECT_EQ(frame(), QRect(724, 33, 708, 859));
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
}

TEST_F(WindowMoverTest, AWindowMovedByTheUserStartsANewSeries)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    frames.windows[42].frame.translate(2, 0); // within the tolerance: the series goes on
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 468);
    frames.windows[42].frame = QRect(300, 200, 500, 300); // moved by hand
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(300, 200, 500, 300));
}

TEST_F(WindowMoverTest, RestoreWithoutHistoryDoesNothing)
{
    EXPECT_FALSE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
    EXPECT_EQ(frames.writes, 0);
}

TEST_F(WindowMoverTest, AMoveTheWindowManagerIgnoresIsNotRemembered)
{
    frames.clearsMaximized = false;
    frames.windows[42].maximized = true;
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(mover.memory().record(42), nullptr);
    // Once the window takes moves again, "Restore" after a half still returns to the first frame.
    frames.windows[42].maximized = false;
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().width(), 708);
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame(), QRect(100, 100, 600, 400));
}

TEST_F(WindowMoverTest, AMaximisedWindowIsHalvedOnceItsStateIsCleared)
{
    frames.windows[42].maximized = true;
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame(), QRect(8, 33, 708, 859));
}

TEST_F(WindowMoverTest, ALargeMinimumSizeStaysAnchoredInsideTheBounds)
{
    frames.windows[42].minimum = QSize(900, 300);
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    // Right edge on the half's right edge (1432), inside the gap-inset visible frame.
    EXPECT_EQ(frame(), QRect(532, 33, 900, 859));
}

TEST_F(WindowMoverTest, IncrementsLeaveTheWindowAtTheHalfsCorner)
{
    frames.windows[42].increment = QSize(7, 13);
    frames.windows[42].minimum = QSize(10, 10);
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    EXPECT_EQ(frame().topLeft(), QPoint(8, 33));
    EXPECT_LE(frame().width(), 708);
    EXPECT_GT(frame().width(), 700);
    // The smaller frame that landed still continues the series.
    ASSERT_TRUE(mover.apply(ID::restore, 42, options));
    EXPECT_EQ(frame().topLeft(), QPoint(100, 100));
}

TEST_F(WindowMoverTest, AFixedSizeWindowIsOnlyMoved)
{
    frames.windows[42].resizable = false;
    ASSERT_TRUE(mover.apply(ID::rightHalf, 42, options));
    EXPECT_EQ(frame(), QRect(832, 33, 600, 400));
    frames.windows[42].movable = false;
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options));
}

TEST_F(WindowMoverTest, ADestroyedWindowIsForgottenSoItsIdCanBeReused)
{
    ASSERT_TRUE(mover.apply(ID::leftHalf, 42, options));
    frames.destroy(42);
    EXPECT_EQ(mover.memory().record(42), nullptr);
    EXPECT_FALSE(mover.apply(ID::leftHalf, 42, options)); // gone
    // A new window with the same id has no restore point of the old one.
    frames.windows[42].frame = QRect(8, 33, 708, 859);
    EXPECT_FALSE(mover.apply(ID::restore, 42, options));
}

TEST(WindowActionMemory, KeepsTheMostRecentlyTouchedWindows)
{
    WindowActionMemory<int> memory(64);
    for (int key = 0; key < 65; ++key) {
        memory.store(key, {});
        memory.touch(key);
    }
    EXPECT_EQ(memory.size(), 64u);
    EXPECT_EQ(memory.record(0), nullptr);
    memory.touch(1); // present: moves to the end
    EXPECT_EQ(memory.order().back(), 1);
    EXPECT_EQ(memory.size(), 64u);
    memory.forget(1000); // no record: nothing changes
    EXPECT_EQ(memory.order().size(), 64u);
}

} // namespace
} // namespace kv
