/*
 * Checks the scroll bar's model, the edge masks' stops, the empty-list message and the bar as a
 * real widget. Time-dependent cases run on a manual scheduler, so delays pass only when a test
 * advances it and can be checked at their exact end. The pure functions are compared with worked
 * numbers, while the widget cases scroll a real list or move the mouse and then read the resulting
 * stops or model state. The message is painted into an image and measured by its pixels.
 */
#include "palette/kit/scroll_decorations.h"
#include "palette/kit/ui/scroll_masks.h"
#include "testing/manual_clock.h"

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <gmock/gmock.h>

namespace kv::kit {
namespace {

using namespace std::chrono_literals;

TEST(ThinScrollbar, ThumbMaths)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ThinScrollbarModel m(scheduler);
    m.setMetrics({0, 0, 1000, 200});
    EXPECT_EQ(m.track(), 194);
    // The viewport shows a fifth of the content, so the thumb is a fifth of the track: 38.8.
    EXPECT_NEAR(m.thumbLength(), 194 * 0.2, 1e-9);
    EXPECT_EQ(m.thumbOffset(), 3);
    m.setMetrics({800, 0, 1000, 200});
    EXPECT_NEAR(m.thumbOffset() + m.thumbLength(), 197, 1e-9); // ends 3 above the bottom
    m.setMetrics({900, 0, 1000, 200});                         // elastic overscroll stays at the end
    EXPECT_NEAR(m.thumbOffset() + m.thumbLength(), 197, 1e-9);
    m.setMetrics({0, 0, 100000, 200});
    // The proportional length would be 194 * 200 / 100000, about 0.39, so the minimum takes over.
    EXPECT_EQ(m.thumbLength(), 28);
    m.setMetrics({0, 0, 1000, 20});
    EXPECT_EQ(m.thumbLength(), 14); // the track is shorter than the minimum thumb
    m.setMetrics({0, 0, 1000, 5});
    // 5 less the two insets is negative and is held at 0, which takes the thumb down to 0 as well.
    EXPECT_EQ(m.track(), 0);
    EXPECT_EQ(m.thumbLength(), 0);
    m.setMetrics({0, 0, 201, 200});
    // One point of extra content does not count as overflow; it has to be more than one.
    EXPECT_FALSE(m.overflows());
    m.setMetrics({0, 0, 0, 200});
    // Empty content takes the early return, which avoids a division by zero.
    EXPECT_EQ(m.thumbLength(), 28);
}

TEST(ThinScrollbar, FadeAndHoverTiming)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ThinScrollbarModel m(scheduler);
    m.setMetrics({0, 0, 1000, 200});
    m.handlePhaseChange(ThinScrollbarModel::Phase::moving);
    m.handlePhaseChange(ThinScrollbarModel::Phase::idle);
    EXPECT_TRUE(m.thumbVisible());
    scheduler.advance(700ms);
    // This comes 0.1 s before the fade is due and cancels it; the idle that follows starts a full
    // 0.8 s again.
    m.handlePhaseChange(ThinScrollbarModel::Phase::moving); // scrolling again keeps it
    m.handlePhaseChange(ThinScrollbarModel::Phase::idle);
    scheduler.advance(700ms);
    // 1.4 s after the first idle but only 0.7 s after the second, so the flag still holds. The
    // next 100 ms reach the delay exactly.
    EXPECT_TRUE(m.isScrolling());
    scheduler.advance(100ms);
    EXPECT_FALSE(m.isScrolling());

    m.handleZoneChange(true);
    EXPECT_TRUE(m.railVisible());
    EXPECT_EQ(m.thumbWidth(), 10);
    m.handleZoneChange(false);
    scheduler.advance(150ms);
    m.handleZoneChange(true); // back within 0.2 s: no flicker
    // Far longer than the exit delay: had the return not cancelled the pending exit, hovering
    // would have ended here.
    scheduler.advance(1s);
    EXPECT_TRUE(m.isHoveringTrack());
    m.handleZoneChange(false);
    scheduler.advance(200ms);
    EXPECT_FALSE(m.isHoveringTrack());

    m.handleDragChange(true);
    EXPECT_EQ(m.thumbOpacity(), 0.5);
    scheduler.advance(5s);
    EXPECT_TRUE(m.isDragging());
    m.handleDragChange(false);
    // The earlier scroll had already faded, so it is the release that sets this flag and starts
    // the 0.8 s checked below.
    EXPECT_TRUE(m.isScrolling());
    scheduler.advance(800ms);
    EXPECT_FALSE(m.thumbVisible());
}

TEST(ThinScrollbar, JumpAndDragClamp)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ThinScrollbarModel m(scheduler);
    m.setMetrics({0, 0, 1000, 200}); // thumb 38.8, travel 155.2
    // The thumb's top goes to 80.6, which is 77.6 of 155.2 along the travel, so the expected
    // offset is 400.
    EXPECT_NEAR(m.offsetForJump(100, 200, 0, 800), 800 * ((100 - 19.4 - 3) / 155.2), 1e-6);
    // The thumb cannot be centred on a pointer this near an end, so its top is clamped to the
    // inset and the result is exactly the smallest offset. The next line does the same at the
    // other end.
    EXPECT_EQ(m.offsetForJump(0, 200, 0, 800), 0);
    EXPECT_EQ(m.offsetForJump(500, 200, 0, 800), 800);
    EXPECT_EQ(m.offsetForDrag(400, 100, 1000, 200, 0, 800), 800);
    EXPECT_EQ(m.offsetForDrag(400, 100, -1000, 200, 0, 800), 0);
    EXPECT_EQ(m.offsetForJump(50, 200, 10, 10), 10); // no usable range
}

TEST(EdgeMasks, OverflowFade)
{
    EXPECT_EQ(overflowFadeStops(0, 0, 40, true, 300).size(), 1);
    // Half a band is hidden below, so the bottom strength is 0.5 and its stops lose a quarter,
    // three quarters and all of that: 0.875, 0.625 and 0.5. Nothing is hidden above, so the top
    // stays opaque.
    const auto half = overflowFadeStops(0, 20, 40, true, 400);
    ASSERT_EQ(half.size(), 8);
    EXPECT_NEAR(half[5].second.alphaF(), 0.875, 0.005);
    EXPECT_NEAR(half[6].second.alphaF(), 0.625, 0.005);
    EXPECT_NEAR(half[7].second.alphaF(), 0.5, 0.005);
    EXPECT_NEAR(half[0].second.alphaF(), 1, 0.005);
    EXPECT_NEAR(half[4].first, 0.9, 1e-9);
    const auto bottom = overflowFadeStops(0, 100, 40, false, 400);
    ASSERT_EQ(bottom.size(), 3);
    EXPECT_NEAR(bottom[1].first, 0.9, 1e-9);
    EXPECT_NEAR(bottom[2].second.alphaF(), 0, 0.005);
    EXPECT_EQ(overflowFadeStops(0, 100, 40, false, 40).size(), 1); // no taller than the band
}

TEST(EdgeMasks, EdgeDissolve)
{
    const auto hidden = hiddenContent(-20, 0, 0, 1000, 300); // overscrolled at the top
    EXPECT_EQ(hidden.above, 0);
    // 1000 - 300 + 20: the overscroll adds to what is hidden below, while above is held at 0.
    EXPECT_EQ(hidden.below, 720);
    EXPECT_TRUE(hidden.canScroll);
    EXPECT_FALSE(hiddenContent(0, 0, 0, 300, 300).canScroll);
    EXPECT_EQ(edgeDissolveTopBand(1.0), 78);
    EXPECT_EQ(edgeDissolveBottomBand(1.0), 80);
    EXPECT_EQ(edgeDissolveTopBand(1.1), 86);
    // The parts are rounded one by one before they are added: 43 + 12 + 38 is 93, where rounding
    // the sum of 93.6 would give 94.
    EXPECT_EQ(edgeDissolveTopBand(1.2), 93);
    EXPECT_EQ(edgeDissolveBottomBand(1.2), 96);
    EXPECT_EQ(edgeDissolveStops(0, 0, false, 400, 1.0).size(), 1);
    const auto atTop = edgeDissolveStops(0, 500, true, 400, 1.0);
    ASSERT_EQ(atTop.size(), 6);
    EXPECT_NEAR(atTop[0].second.alphaF(), 0, 0.005);
    EXPECT_NEAR(atTop[1].second.alphaF(), 1, 0.005);
    // 500 hidden below is more than the band of 80, so the full 0.75 is taken off.
    EXPECT_NEAR(atTop[4].second.alphaF(), 0.25, 0.005);
    const auto scrolled = edgeDissolveStops(200, 0, true, 400, 1.0);
    EXPECT_NEAR(scrolled[1].second.alphaF(), 0.15, 0.005);
}

TEST(EdgeMasks, FollowTheScrollArea)
{
    // Declared before the list so that it is destroyed after it, as the mask on that list is given
    // this environment.
    KitEnvironment environment;
    QListWidget list;
    list.resize(200, 200);
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("Row %1").arg(i));
    hideNativeScrollers(&list);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.show();
    auto* mask = new EdgeDissolveMask(&list, environment);
    ASSERT_EQ(mask->currentStops().size(), 6);
    EXPECT_NEAR(mask->currentStops()[1].second.alphaF(), 1, 0.005); // at the top
    // Only the scroll bar is moved; the mask has to pick up the new position by itself.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    EXPECT_NEAR(mask->currentStops()[1].second.alphaF(), 0.15, 0.005);
    EXPECT_NEAR(mask->currentStops()[4].second.alphaF(), 1, 0.005); // nothing hidden below

    QListWidget shortList;
    shortList.addItem("only");
    shortList.resize(200, 200);
    shortList.show();
    auto* fade = new OverflowFadeMask(&shortList, 40, true);
    EXPECT_EQ(fade->currentStops().size(), 1); // content that fits is untouched
}

// The empty-list message grows as a whole with the interface size: its magnifying glass as much
// as its sentence.
TEST(EmptyListMessage, TheSymbolFollowsTheInterfaceSize)
{
    const auto symbolHeight = [](InterfaceSize size) {
        KitEnvironment environment;
        environment.setAppearance(Appearance::light);
        environment.setInterfaceSize(size);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the scan below counts every pixel that is not
        // fully transparent.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paintEmptyListMessage(painter, QRectF(image.rect()), QString(), environment);
        }
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        // An image with nothing painted gives -1 + 1 + 1 = 1, which the check for more than 10
        // turns down before the division.
        return bottom - top + 1;
    };
    const int standard = symbolHeight(InterfaceSize::standard), larger = symbolHeight(InterfaceSize::larger);
    ASSERT_GT(standard, 10);
    // Heights are whole pixels, so the ratio can only come near the scale.
    EXPECT_NEAR(double(larger) / standard, interfaceSizeScale(InterfaceSize::larger), 0.08);
}

} // namespace
} // namespace kv::kit

#include "palette/kit/ui/thin_scrollbar.h"

#include <QTest>

namespace kv::kit {
namespace {

// The bar's strip takes the pointer once the rail shows; the pointer resting or moving on it
// is still near the bar, so the rail stays until the pointer goes away.
TEST(ThinScrollbar, ThePointerOnTheWideBarKeepsItWide)
{
    KitEnvironment environment;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    QListWidget list;
    list.resize(200, 200);
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("Row %1").arg(i));
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* bar = new ThinScrollbar(&list, environment, scheduler);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QWidget* viewport = list.viewport();
    // Five points from the right edge, well within the hover zone of 16.
    const int edge = viewport->width() - 5;
    QTest::mouseMove(viewport, QPoint(50, 100));
    QTest::mouseMove(viewport, QPoint(edge, 100));
    ASSERT_TRUE(bar->model().railVisible());
    // Further moves land on the bar itself.
    QTest::mouseMove(viewport, QPoint(edge, 120));
    QTest::mouseMove(viewport, QPoint(edge - 2, 140));
    // Outlasts the 0.2 s exit delay, so a move onto the bar that counted as leaving the zone would
    // show up as lost hovering.
    scheduler.advance(1s);
    EXPECT_TRUE(bar->model().isHoveringTrack());
    // Back over the rows: the rail goes 0.2 s later.
    QTest::mouseMove(viewport, QPoint(50, 140));
    scheduler.advance(200ms);
    EXPECT_FALSE(bar->model().isHoveringTrack());
}

} // namespace
} // namespace kv::kit
