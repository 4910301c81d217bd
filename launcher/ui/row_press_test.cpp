/*
 * Feeds made-up positions and click counts to the tracker and checks how often its callbacks ran.
 * A helper builds the tracker around a counter struct local to the test. The cases cover the drag
 * threshold, activation on the second press, and a drag that yields nothing.
 */
#include "launcher/ui/row_press.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

struct Counts { int selects = 0, activations = 0, drags = 0; };

// The callbacks hold `counts` by reference, so it must outlive the returned tracker. Without
// `draggable`, startDrag stays empty and a double-click tracker does not track its first press at
// all.
RowPressTracker trackerFor(Counts& counts, RowPressTracker::Activation activation, bool draggable)
{
    RowPressTracker tracker;
    tracker.activation = activation;
    tracker.select = [&counts] { ++counts.selects; };
    tracker.activate = [&counts] { ++counts.activations; };
    if (draggable)
        tracker.startDrag = [&counts] { ++counts.drags; return true; };
    return tracker;
}

TEST(RowPress, ReleaseActivatesWithinTheDragDistance)
{
    struct Case { QPointF to; int activations, drags; };
    const Case cases[] = {
        {{0, 0}, 1, 0}, {{3, 0}, 1, 0}, {{4, 0}, 1, 0}, {{0, -4}, 1, 0}, {{3, 3}, 0, 1} /* 4.24 */, {{5, 0}, 0, 1},
    };
    for (const auto& c : cases) {
        Counts counts;
        auto tracker = trackerFor(counts, RowPressTracker::Activation::release, true);
        // Pressing away from (0, 0) shows that distance is measured from the press, not from the
        // screen's corner.
        tracker.press({100, 100}, 1);
        tracker.move(QPointF(100, 100) + c.to);
        tracker.release();
        EXPECT_EQ(counts.selects, 1);
        EXPECT_EQ(counts.activations, c.activations) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(counts.drags, c.drags);
    }
}

TEST(RowPress, DoubleClickActivatesOnTheSecondPress)
{
    for (bool draggable : {false, true}) {
        Counts counts;
        auto tracker = trackerFor(counts, RowPressTracker::Activation::doubleClick, draggable);
        tracker.press({0, 0}, 1);
        tracker.release();
        EXPECT_EQ(counts.activations, 0);
        tracker.press({0, 0}, 2);
        EXPECT_EQ(counts.activations, 1); // on the press, not the release
        tracker.release();
        EXPECT_EQ(counts.activations, 1);
        // The second press selects again before it activates, hence two.
        EXPECT_EQ(counts.selects, 2);
    }
}

TEST(RowPress, DragWithoutItemNeverActivatesAndRightClickOnlyOpensActions)
{
    Counts counts;
    auto tracker = trackerFor(counts, RowPressTracker::Activation::release, false);
    tracker.startDrag = [] { return false; };
    tracker.press({0, 0}, 1);
    // A refused drag still uses up the press: move answers true and the release finds no origin.
    EXPECT_TRUE(tracker.move({10, 0}));
    tracker.release();
    EXPECT_EQ(counts.activations, 0);

    int menus = 0;
    RightClickCatcher catcher{[&menus] { ++menus; }};
    catcher.rightPress();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(counts.activations, 0);
}

} // namespace
} // namespace kv::launcher_ui
