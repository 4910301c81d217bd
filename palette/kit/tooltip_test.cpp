/*
 * Checks the tooltip's timing, placement and shapes. The timing tests drive a TooltipController
 * through a hand-advanced clock, so the 0.4 s delay is tested to the millisecond without waiting.
 * The geometry tests compare exact rectangles and probe points in the callout's path, and the
 * bubble test reads a corner pixel of a grabbed widget.
 */
#include "palette/kit/tooltip.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "testing/manual_clock.h"

#include <gmock/gmock.h>

namespace kv::kit {
namespace {

using namespace std::chrono_literals;

// The clock is declared before the scheduler because members are built in that order and the
// scheduler takes the clock.
struct TooltipFixture : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
};

TEST_F(TooltipFixture, ShowsAfterTheDelayAndHidesAtOnce)
{
    TooltipController t(scheduler, TooltipLabel::text("Copy"), false);
    t.pointerEntered();
    scheduler.advance(300ms);
    t.pointerLeft();
    // Long enough for the first hover's delay to have run out, had leaving at 300 ms not cancelled
    // it.
    scheduler.advance(1s);
    EXPECT_FALSE(t.isVisible());

    t.pointerEntered();
    // One millisecond short of the delay, counted from the second enter; the 300 ms of the first
    // hover must not add to it.
    scheduler.advance(399ms);
    EXPECT_FALSE(t.isVisible());
    scheduler.advance(1ms);
    EXPECT_TRUE(t.isVisible());
    t.pressed(); // not dismissed on press
    EXPECT_TRUE(t.isVisible());
    t.pointerLeft();
    EXPECT_FALSE(t.isVisible());
}

TEST_F(TooltipFixture, PressDismissesUntilThePointerComesBack)
{
    TooltipController t(scheduler, TooltipLabel::keyCaps({"esc"}), true);
    t.pointerEntered();
    scheduler.advance(500ms);
    ASSERT_TRUE(t.isVisible());
    t.pressed();
    EXPECT_FALSE(t.isVisible());
    // The pointer is still over the control here; resting there must not bring the bubble back
    // after a press.
    scheduler.advance(2s);
    EXPECT_FALSE(t.isVisible());
    t.pointerLeft();
    t.pointerEntered();
    scheduler.advance(400ms);
    EXPECT_TRUE(t.isVisible());
}

TEST_F(TooltipFixture, NoLabelNeverHovers)
{
    TooltipController t(scheduler, TooltipLabel::keyCaps({}), false);
    // An empty cap list gives no label, so this enter must not even count as hovering.
    t.pointerEntered();
    scheduler.advance(1s);
    EXPECT_FALSE(t.isHovered());
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(TooltipLabel::text(""), std::nullopt);
}

TEST(TooltipGeometry, HangsOffTheAnchoredEdge)
{
    const QSizeF control(40, 20), bubble(100, 26);
    EXPECT_EQ(tooltipBubbleRect(control, bubble, TooltipAlignment::center, TooltipEdge::bottom, 1.0),
              QRectF(-30, 26, 100, 26));
    EXPECT_EQ(tooltipBubbleRect(control, bubble, TooltipAlignment::center, TooltipEdge::top, 1.0),
              QRectF(-30, -32, 100, 26));
    EXPECT_EQ(tooltipBubbleRect(control, bubble, TooltipAlignment::trailing, TooltipEdge::top, 1.2).left(), -60);
    // The offset 6 at scale 1.2 is 7.2 and has to come out as 7. The left edge stays at 40 - 100 =
    // -60, since the sizes passed in are not scaled again.
    EXPECT_EQ(tooltipBubbleRect(control, bubble, TooltipAlignment::trailing, TooltipEdge::top, 1.2).bottom(), -7);
}

// A bubble is a window of its own: without a compositor its transparent corners reach the
// screen black, so it is drawn square and opaque there, and keeps its round corners with one.
TEST(TooltipBubble, ItsCornersAreOpaqueWithoutACompositorAndClearWithOne)
{
    KitEnvironment environment;
    for (const auto& label : {*TooltipLabel::keyCaps({"esc"}), *TooltipLabel::text("Copy Deeplink")}) {
        auto cornerAlpha = [&](bool compositor) {
            // Set before the bubble is built, so that the bubble sees the setting from its
            // construction on.
            setTranslucentWindowsAvailable(compositor);
            TooltipBubble bubble(label, environment);
            bubble.resize(bubble.sizeHint());
            return qAlpha(bubble.grab().toImage().pixel(0, 0));
        };
        EXPECT_EQ(cornerAlpha(false), 255);
        EXPECT_EQ(cornerAlpha(true), 0);
    }
    // The setting outlives this test, so it is left at false for the ones that follow.
    setTranslucentWindowsAvailable(false);
}

TEST(CalloutShape, CaretOnTopTouchesTheEdge)
{
    CalloutShape shape;
    shape.caretEdge = CaretEdge::top;
    shape.caretX = 60;
    const QPainterPath path = shape.path(QRectF(0, 0, 200, 100));
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.top(), 0, 1.0); // the rounded tip reaches y 0 but for its rounding
    EXPECT_NEAR(bounds.bottom(), 100, 1e-6);
    // The caret is 7 high, so the body starts at y 7: at y 3 the point under the tip is inside and
    // the one at x 20 is beside the caret, outside.
    EXPECT_TRUE(path.contains(QPointF(60, 3)));
    EXPECT_FALSE(path.contains(QPointF(20, 3)));
    EXPECT_TRUE(path.contains(QPointF(20, 50)));
}

} // namespace
} // namespace kv::kit
