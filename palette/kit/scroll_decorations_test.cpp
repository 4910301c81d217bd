#include "palette/kit/scroll_decorations.h"
#include "palette/kit/ui/scroll_masks.h"
#include "testing/manual_clock.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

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
    EXPECT_NEAR(m.thumbLength(), 194 * 0.2, 1e-9);
    EXPECT_EQ(m.thumbOffset(), 3);
    m.setMetrics({800, 0, 1000, 200});
    EXPECT_NEAR(m.thumbOffset() + m.thumbLength(), 197, 1e-9); // ends 3 above the bottom
    m.setMetrics({900, 0, 1000, 200});                         // elastic overscroll stays at the end
    EXPECT_NEAR(m.thumbOffset() + m.thumbLength(), 197, 1e-9);
    m.setMetrics({0, 0, 100000, 200});
    EXPECT_EQ(m.thumbLength(), 28);
    m.setMetrics({0, 0, 1000, 20});
    EXPECT_EQ(m.thumbLength(), 14); // the track is shorter than the minimum thumb
    m.setMetrics({0, 0, 1000, 5});
    EXPECT_EQ(m.track(), 0);
    EXPECT_EQ(m.thumbLength(), 0);
    m.setMetrics({0, 0, 201, 200});
    EXPECT_FALSE(m.overflows());
    m.setMetrics({0, 0, 0, 200});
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
    m.handlePhaseChange(ThinScrollbarModel::Phase::moving); // scrolling again keeps it
    m.handlePhaseChange(ThinScrollbarModel::Phase::idle);
    scheduler.advance(700ms);
    EXPECT_TRUE(m.isScrolling());
    scheduler.advance(100ms);
    EXPECT_FALSE(m.isScrolling());

    m.handleZoneChange(true);
    EXPECT_TRUE(m.railVisible());
    EXPECT_EQ(m.thumbWidth(), 10);
    m.handleZoneChange(false);
    scheduler.advance(150ms);
    m.handleZoneChange(true); // back within 0.2 s: no flicker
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
    EXPECT_NEAR(m.offsetForJump(100, 200, 0, 800), 800 * ((100 - 19.4 - 3) / 155.2), 1e-6);
    EXPECT_EQ(m.offsetForJump(0, 200, 0, 800), 0);
    EXPECT_EQ(m.offsetForJump(500, 200, 0, 800), 800);
    EXPECT_EQ(m.offsetForDrag(400, 100, 1000, 200, 0, 800), 800);
    EXPECT_EQ(m.offsetForDrag(400, 100, -1000, 200, 0, 800), 0);
    EXPECT_EQ(m.offsetForJump(50, 200, 10, 10), 10); // no usable range
}

TEST(EdgeMasks, OverflowFade)
{
    EXPECT_EQ(overflowFadeStops(0, 0, 40, true, 300).size(), 1);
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
    EXPECT_EQ(hidden.below, 720);
    EXPECT_TRUE(hidden.canScroll);
    EXPECT_FALSE(hiddenContent(0, 0, 0, 300, 300).canScroll);
    EXPECT_EQ(edgeDissolveTopBand(1.0), 78);
    EXPECT_EQ(edgeDissolveBottomBand(1.0), 80);
    EXPECT_EQ(edgeDissolveTopBand(1.1), 86);
    EXPECT_EQ(edgeDissolveTopBand(1.2), 93);
    EXPECT_EQ(edgeDissolveBottomBand(1.2), 96);
    EXPECT_EQ(edgeDissolveStops(0, 0, false, 400, 1.0).size(), 1);
    const auto atTop = edgeDissolveStops(0, 500, true, 400, 1.0);
    ASSERT_EQ(atTop.size(), 6);
    EXPECT_NEAR(atTop[0].second.alphaF(), 0, 0.005);
    EXPECT_NEAR(atTop[1].second.alphaF(), 1, 0.005);
    EXPECT_NEAR(atTop[4].second.alphaF(), 0.25, 0.005);
    const auto scrolled = edgeDissolveStops(200, 0, true, 400, 1.0);
    EXPECT_NEAR(scrolled[1].second.alphaF(), 0.15, 0.005);
}

TEST(EdgeMasks, FollowTheScrollArea)
{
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

// A painted list over a coloured window: rows of text in translucent fills, so a fade shows in
// every channel and in the blending with what lies beneath.
struct ListOverWindow {
    QWidget window;
    QListWidget* list = new QListWidget(&window);

    ListOverWindow()
    {
        window.setGeometry(20, 20, 240, 300);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(30, 60, 120));
        window.setPalette(palette);
        list->setGeometry(10, 10, 220, 280);
        for (int i = 0; i < 60; ++i) {
            auto* item = new QListWidgetItem(QStringLiteral("Row %1 of a long list").arg(i), list);
            item->setBackground(QColor::fromHsv((i * 37) % 360, 200, 230, 90 + (i * 13) % 160));
            item->setForeground(QColor::fromHsv((i * 53) % 360, 120, 255));
        }
        list->setFrameShape(QFrame::NoFrame);
        list->setAttribute(Qt::WA_TranslucentBackground);
        list->viewport()->setAttribute(Qt::WA_TranslucentBackground);
        list->viewport()->setAutoFillBackground(false);
        hideNativeScrollers(list);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        window.show();
    }
};

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// What the window shows: its backing store, as painted for the screen. (Rendering a window into
// a pixmap takes another path, where Qt's opacity effect paints translucent rows darker than the
// list paints them without it; the masks here paint them as the list does on both paths.)
QImage shown(QWidget& window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
}

// The masks fade only the bands at the edges, yet must paint what a whole-list opacity mask of
// the same gradient paints, pixel for pixel: whole renders, partial repaints of a faded band and
// of the middle, at the top, the middle and the end of the list.
TEST(EdgeMasks, PaintAsAWholeListOpacityMask)
{
    KitEnvironment environment;
    const std::function<ScrollEdgeMask*(QListWidget*)> kinds[] = {
        [&](QListWidget* list) { return new EdgeDissolveMask(list, environment); },
        [](QListWidget* list) { return new OverflowFadeMask(list, 40, true); },
        [](QListWidget* list) { return new OverflowFadeMask(list, 40, false); },
    };
    for (size_t kind = 0; kind < std::size(kinds); ++kind) {
        ListOverWindow faded, reference;
        ScrollEdgeMask* mask = kinds[kind](faded.list);
        auto* opacity = new QGraphicsOpacityEffect(reference.list->viewport());
        reference.list->viewport()->setGraphicsEffect(opacity);
        const auto compare = [&](const char* where) {
            opacity->setEnabled(mask->currentStops().size() > 1);
            QLinearGradient gradient(0, 0, 0, reference.list->viewport()->height());
            for (const auto& [pos, colour] : mask->currentStops())
                gradient.setColorAt(std::clamp(pos, 0.0, 1.0), colour);
            opacity->setOpacityMask(QBrush(gradient));
            faded.window.repaint();
            reference.window.repaint();
            EXPECT_EQ(largestDifference(shown(faded.window), shown(reference.window)), 0) << "mask " << kind << ", " << where;
        };
        const auto scrollBoth = [&](int value) {
            faded.list->verticalScrollBar()->setValue(value);
            reference.list->verticalScrollBar()->setValue(value);
        };
        compare("at the top");
        scrollBoth(faded.list->verticalScrollBar()->maximum() / 2);
        compare("in the middle");
        EXPECT_TRUE(opacity->isEnabled()); // both edges fade here
        scrollBoth(faded.list->verticalScrollBar()->maximum());
        compare("at the end");

        // A row repainted alone: in a band and in the middle.
        for (const QRect& part : {QRect(0, 0, 220, 30), QRect(0, 120, 220, 30), QRect(0, 250, 220, 30)}) {
            scrollBoth(faded.list->verticalScrollBar()->maximum() / 3);
            compare("before a partial repaint");
            for (QListWidget* list : {faded.list, reference.list}) { // a row changes: only its rect repaints
                QListWidgetItem* row = list->itemAt(part.center());
                ASSERT_NE(row, nullptr);
                row->setSelected(true);
                list->viewport()->repaint(list->visualItemRect(row));
            }
            EXPECT_EQ(largestDifference(shown(faded.window), shown(reference.window)), 0)
                << "mask " << kind << ", repainting rows from " << part.top();
        }
    }
}

} // namespace
} // namespace kv::kit
