/*
 * Checks the bar's geometry, its reveal schedule and its clicks. A manual scheduler drives the
 * waits, so the tests step to either side of a deadline without sleeping. The widget test sends
 * real mouse events at coordinates taken from the geometry at scale 1.
 */
#include "launcher/ui/compact_bar.h"

#include "palette/kit/kit_environment.h"
#include "testing/manual_clock.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace kv::launcher_ui {
namespace {

using namespace std::chrono_literals;

TEST(CompactBar, GeometryAtEachScale)
{
    const auto g = CompactBarGeometry::at(1.0);
    EXPECT_DOUBLE_EQ(g.height, 56);
    EXPECT_DOUBLE_EQ(g.diameter, 54);
    // 750 less three steps of 64; the first centre, 595, lies a gap of 10 and a radius of 27
    // beyond that.
    EXPECT_DOUBLE_EQ(g.capsuleWidth(3, true), 558);
    EXPECT_DOUBLE_EQ(g.capsuleWidth(3, false), 750);
    EXPECT_DOUBLE_EQ(g.slotCenterX(0, 3), 595);
    EXPECT_DOUBLE_EQ(g.slotCenterX(1, 3), 659);
    EXPECT_DOUBLE_EQ(g.slotCenterX(2, 3), 723);
    EXPECT_DOUBLE_EQ(g.tuckedCenterX(3), 531);
    EXPECT_DOUBLE_EQ(g.capsuleWidth(0, true), 750) << "no commands: only the capsule";
    const auto large = CompactBarGeometry::at(1.2);
    EXPECT_DOUBLE_EQ(large.gap, 12);
    // 36 scaled by 1.2 is 43.2 and rounds to 43, which with two paddings of 12 makes 67.
    EXPECT_DOUBLE_EQ(large.height, 67);
    EXPECT_DOUBLE_EQ(large.diameter, 65);
    EXPECT_DOUBLE_EQ(large.width, 900);
    EXPECT_EQ(g.buttonAt(595, 28, 3), 0);
    // 95 left of the first centre, well beyond the radius of 27.
    EXPECT_EQ(g.buttonAt(500, 28, 3), std::nullopt);
}

TEST(CompactBar, RevealSettlesAndHidingWaitsUnlessShownAgain)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    bool motion = true;
    CompactBarReveal reveal(scheduler, [&] { return motion; }, 0);
    int settled = 0;
    QStringList changes;
    reveal.onSettled = [&] { ++settled; };
    reveal.onRevealChanged = [&](bool on, bool animated) { changes << QString("%1 %2").arg(on).arg(animated); };

    reveal.paletteVisibilityChanged(true);
    EXPECT_TRUE(reveal.isRevealed());
    // With no buttons the wait is 0.12 + 0.9 = 1.02 s, so 1010 ms falls just short and the next 20
    // ms pass it.
    scheduler.advance(1010ms);
    EXPECT_EQ(settled, 0);
    scheduler.advance(20ms);
    EXPECT_EQ(settled, 1) << "1.02 s with no commands";

    // Hidden and shown again within 0.3 s: the buttons stay out and settle once more.
    reveal.paletteVisibilityChanged(false);
    // Less than the 300 ms hide delay, so the reset is still pending when the next call cancels
    // it.
    scheduler.advance(200ms);
    reveal.paletteVisibilityChanged(true);
    scheduler.advance(2s);
    EXPECT_TRUE(reveal.isRevealed());
    EXPECT_EQ(settled, 2);

    // Hidden before the settle time: no settle, and the reset is not animated.
    reveal.paletteVisibilityChanged(false);
    reveal.paletteVisibilityChanged(true);
    scheduler.advance(500ms);
    // Cancels the settle that was due at 1.02 s, which is why the count stays at 2 below.
    reveal.paletteVisibilityChanged(false);
    scheduler.advance(300ms);
    EXPECT_FALSE(reveal.isRevealed());
    EXPECT_EQ(settled, 2);
    // Three shows in a row gave one reveal, because the buttons never went back in between.
    EXPECT_EQ(changes, QStringList({"1 1", "0 0"}));

    // Without animations both waits are zero.
    motion = false;
    reveal.paletteVisibilityChanged(true);
    // A zero wait still goes through the scheduler, so the callback needs this advance to run.
    scheduler.advance(0ms);
    EXPECT_EQ(settled, 3);
    EXPECT_DOUBLE_EQ(compactBarSettleDelay(3, true), 0.055 * 3 + 0.12 + 0.9);
}

TEST(CompactBar, OnlyRevealedButtonsTakeClicks)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    kit::KitEnvironment environment;
    CompactBar bar({CommandID::clipboardHistory, CommandID::searchEmoji, CommandID::aiChat}, environment, scheduler,
                   [] { return false; });
    bar.resize(bar.sizeHint());
    QStringList ran;
    bar.onRun = [&](CommandID command) { ran << QString::number(static_cast<int>(command)); };
    // The centre of the second button, searchEmoji, which is used again once the buttons are out.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(659, 28));
    EXPECT_TRUE(ran.isEmpty()) << "hidden buttons take no clicks";
    // Has to come before the bar is shown, since the flag is read when the reveal starts.
    bar.setReduceMotion(true);
    bar.paletteVisibilityChanged(true);
    EXPECT_DOUBLE_EQ(bar.progress(2), 1.0) << "reduce motion shows the final state at once";
    // The animations setting off shortens the waits only: the buttons still come out in turn.
    kit::Motion::setAnimationsEnabled(false);
    bar.paletteVisibilityChanged(false);
    // Lets the reset run. Without it the bar would still count as revealed, and the next show
    // would start no animation.
    scheduler.advance(std::chrono::seconds(1));
    bar.setReduceMotion(false);
    bar.paletteVisibilityChanged(true);
    kit::Motion::setAnimationsEnabled(true);
    EXPECT_LT(bar.progress(2), 1.0);
    // The button is still on its way, yet its slot already takes the click.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(659, 28));
    EXPECT_EQ(ran, QStringList({QString::number(static_cast<int>(CommandID::searchEmoji))}));
}

} // namespace
} // namespace kv::launcher_ui
