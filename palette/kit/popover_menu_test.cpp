#include "palette/kit/menu_icons.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QWheelEvent>
#include <QScrollBar>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

std::vector<PopoverMenuItem> rows(int n)
{
    std::vector<PopoverMenuItem> items(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        items[std::size_t(i)].title = QStringLiteral("Item %1").arg(i);
    return items;
}

TEST(PopoverMenuLayout, VisibleHeightCutsInTheMiddleOfARow)
{
    const InterfaceMetrics one{1.0};
    auto five = PopoverMenuLayout::compute(rows(5), false, std::nullopt, 0, one, 1);
    EXPECT_EQ(five.visibleHeight, 184);
    EXPECT_EQ(five.contentHeight, 184);
    auto six = PopoverMenuLayout::compute(rows(6), false, std::nullopt, 0, one, 1);
    EXPECT_EQ(six.visibleHeight, 203);
    auto extra = PopoverMenuLayout::compute(rows(6), false, std::nullopt, 10, one, 1);
    EXPECT_EQ(extra.visibleHeight, 213);
    EXPECT_EQ(popoverMenuHeaderHeight(true, one), 23);
    EXPECT_EQ(popoverMenuRowHeight(InterfaceMetrics{1.1}), 40);
    EXPECT_EQ(popoverDefaultWidth(InterfaceMetrics{1.1}), 352);
}

TEST(PopoverMenuLayout, SectionsAndFirstRowRules)
{
    auto items = rows(3);
    items[0].startsSection = true; // the first row never gets a separator
    items[0].sectionTitle = "Recent";
    items[1].startsSection = true;
    items[2].sectionTitle = "More";
    auto layout = PopoverMenuLayout::compute(items, true, std::nullopt, 0, InterfaceMetrics{1.0}, 0.5);
    EXPECT_EQ(layout.rows[0].separatorY, -1);
    EXPECT_EQ(layout.rows[0].sectionTitleY, 23);     // straight after the header, no top padding
    EXPECT_EQ(layout.rows[0].rowY, 23 + 18);
    EXPECT_EQ(layout.rows[1].rowY, 41 + 36 + 0.5 + 16);
    EXPECT_EQ(layout.rows[2].sectionTitleY, layout.rows[1].rowY + 36 + 1 + 8);
    EXPECT_EQ(layout.rows[2].rowY, layout.rows[2].sectionTitleY + 18);
}

TEST(PopoverMenuLayout, RowLookupAndScrolling)
{
    auto layout = PopoverMenuLayout::compute(rows(1000), false, std::nullopt, 0, InterfaceMetrics{1.0}, 1);
    EXPECT_EQ(layout.rowsIn(0, 203), (std::pair{0, 6}));
    EXPECT_EQ(layout.rowAt(37 * 500 + 5), 500);
    EXPECT_EQ(layout.rowAt(37 * 500 + 36.5), -1); // the 1-point gap
    EXPECT_EQ(layout.scrollToShow(7, 0), 37 * 7 + 36 - 203);
    EXPECT_EQ(layout.scrollToShow(2, 0), 0);
    EXPECT_EQ(layout.scrollToShow(3, 200), 110); // the gap above a row scrolls in with it
}

TEST(PopoverMenuSurface, AttachedCornerRadius)
{
    const auto r = popoverSurfaceRadii(PopoverMenuAttachment::bottomLeading, InterfaceMetrics{1.0});
    EXPECT_EQ(r.bottomLeft, 18);
    EXPECT_EQ(r.bottomRight, 16);
    EXPECT_EQ(r.topLeft, 16);
}

// Continuous corners leave the edge before a circle would and cut closer to the corner at the
// diagonal: a circle's outline crosses the diagonal 0.293 radii from each edge, the squircle's
// at 0.267, so a point 0.28 radii in is inside one and outside the other.
TEST(PopoverMenuSurface, CornersAreContinuousWithTheAttachedOneWider)
{
    const QRectF rect(0, 0, 320, 200);
    const QPainterPath path = popoverSurfacePath(rect, popoverSurfaceRadii(PopoverMenuAttachment::bottomLeading, InterfaceMetrics{1.0}));
    struct Corner { QPointF at; QPointF inward; double radius; };
    for (const Corner& c : {Corner{rect.topLeft(), {1, 1}, 16}, Corner{rect.topRight(), {-1, 1}, 16},
                            Corner{rect.bottomRight(), {-1, -1}, 16}, Corner{rect.bottomLeft(), {1, -1}, 18}}) {
        EXPECT_TRUE(path.contains(c.at + c.inward * (0.28 * c.radius))) << c.at.x() << "," << c.at.y();
        EXPECT_FALSE(path.contains(c.at + c.inward * (0.25 * c.radius))) << c.at.x() << "," << c.at.y();
        // The curve begins 1.53 radii along the edge: a point just inside the edge at 1.3 radii
        // is still inside, one at 0.5 radii is cut away.
        const QPointF along(c.inward.x(), 0);
        const QPointF down(0, c.inward.y());
        EXPECT_TRUE(path.contains(c.at + along * (1.3 * c.radius) + down * 0.5));
        EXPECT_FALSE(path.contains(c.at + along * (0.5 * c.radius) + down * 0.5));
    }
    // A row's selection has the same corners, radius 10.
    const QPainterPath selection = roundedRectPath(QRectF(0, 0, 300, 36), 10);
    EXPECT_TRUE(selection.contains(QPointF(2.8, 2.8)));
    EXPECT_FALSE(selection.contains(QPointF(2.5, 2.5)));
}

TEST(PopoverMenuShortcut, OneKeyCapPerKey)
{
    const std::vector<std::pair<QString, QStringList>> cases{
        {QStringLiteral("Ctrl+Shift+F"), {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("F")}},
        {QStringLiteral("Ctrl+Alt+Shift+Q"),
         {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("Q")}},
        {QStringLiteral("Ctrl++"), {QStringLiteral("Ctrl"), QStringLiteral("+")}},
        {QStringLiteral("+"), {QStringLiteral("+")}},
        {QStringLiteral("Alt+Ctrl+\u2191"), {QStringLiteral("Alt"), QStringLiteral("Ctrl"), QStringLiteral("\u2191")}},
        {QStringLiteral("\u21b5"), {QStringLiteral("\u21b5")}},
        {QStringLiteral("\u21e7\u2318C"), {QStringLiteral("\u21e7"), QStringLiteral("\u2318"), QStringLiteral("C")}},
        {QStringLiteral("Space"), {QStringLiteral("Space")}},
        {QStringLiteral("Ctrl Alt ,"), {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral(",")}},
        {QStringLiteral("Super X"), {QStringLiteral("Super"), QStringLiteral("X")}},
        {QStringLiteral("Alt \u21b5"), {QStringLiteral("Alt"), QStringLiteral("\u21b5")}},
        {QStringLiteral("Ctrl Page Up"), {QStringLiteral("Ctrl"), QStringLiteral("Page Up")}},
        {QStringLiteral("Page Up"), {QStringLiteral("Page Up")}},
        {QString(), {}},
    };
    for (const auto& [text, caps] : cases)
        EXPECT_EQ(shortcutKeyCaps(text), caps) << text.toStdString();
}

TEST(PopoverMenuIcons, Equality)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(PopoverMenuIcon::thumbnail(id, "a"), PopoverMenuIcon::thumbnail(id, "a"));
    EXPECT_NE(PopoverMenuIcon::thumbnail(id, "a"), PopoverMenuIcon::thumbnail(id, "b"));
    EXPECT_NE(PopoverMenuIcon::symbol("x"), PopoverMenuIcon::asset("x"));
}

TEST(MenuThumbnails, DecodeIsCappedAndScaled)
{
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    const auto decoded = decodeThumbnail(png, 40);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->height(), 40); // fills the square, the excess is cropped when drawn
    EXPECT_EQ(decodeThumbnail("not an image", 40), std::nullopt);
    EXPECT_EQ(decodeThumbnail(QByteArray(maxThumbnailBytes + 1, 'x'), 40), std::nullopt);
}

struct MenuViewFixture : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    KitEnvironment environment;
};

TEST_F(MenuViewFixture, PaintsOnlyVisibleRowsOfAThousand)
{
    PopoverMenuView view(environment, scheduler);
    view.setContent(std::nullopt, rows(1000));
    view.show();
    (void)view.grab();
    EXPECT_LE(view.list()->lastPaintedRowCount(), 8);
    EXPECT_GE(view.list()->lastPaintedRowCount(), 6);
}

TEST_F(MenuViewFixture, KeyboardSelectionScrollsAndDisabledRowsNeverHighlight)
{
    PopoverMenuView view(environment, scheduler);
    auto items = rows(20);
    items[3].isEnabled = false;
    view.setContent("Actions", std::move(items));
    view.show();
    view.setSelection(15);
    EXPECT_GT(view.list()->verticalScrollBar()->value(), 0);
    view.setSelection(0);
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), 0);

    // The wheel took the list away from the selected first row; typing narrows the items and
    // the selection stays on the first row, which comes back into view.
    view.list()->verticalScrollBar()->setValue(view.list()->verticalScrollBar()->maximum());
    view.setContent("Actions", rows(12));
    view.setSelection(0);
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), 0);
    // The same items handed again (as after a hover) leave the scrolling alone.
    view.list()->verticalScrollBar()->setValue(40);
    view.setContent("Actions", rows(12));
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), 40);
}

TEST_F(MenuViewFixture, ALoadingRowTurnsWhileShownAndNothingTicksOtherwise)
{
    PopoverMenuView view(environment, scheduler);
    auto items = rows(3);
    view.setContent(std::nullopt, items);
    view.show();
    EXPECT_FALSE(view.list()->isSpinning());
    items[1].isLoading = true;
    view.setContent(std::nullopt, items);
    EXPECT_TRUE(view.list()->isSpinning());
    // The indicator is drawn at another angle as time passes.
    const QImage first = view.grab().toImage();
    EXPECT_TRUE(kv::testing::waitUntil([&] { return view.grab().toImage() != first; }));
    view.hide();
    EXPECT_FALSE(view.list()->isSpinning());
    view.show();
    EXPECT_TRUE(view.list()->isSpinning());
    items[1].isLoading = false;
    view.setContent(std::nullopt, items);
    EXPECT_FALSE(view.list()->isSpinning());
}

} // namespace
} // namespace kv::kit

namespace kv::kit {
namespace {

// An icon cache that holds nothing at first and answers each load when told.
struct SlowIcons : MenuIconSource {
    QHash<QString, QImage> cached;
    std::vector<std::pair<QString, std::function<void(std::optional<QImage>)>>> loads;
    std::optional<QImage> cachedFileIcon(const QString& path) override
    {
        if (cached.contains(path))
            return cached.value(path);
        return std::nullopt;
    }
    void rowImage(const QString& path, std::function<void(std::optional<QImage>)> done) override
    {
        loads.emplace_back(path, std::move(done));
    }
};

TEST_F(MenuViewFixture, AFileIconTheCacheLacksLoadsOnceAndFillsIn)
{
    SlowIcons icons;
    setMenuIconSource(&icons); // as the program does for every menu
    PopoverMenuView view(environment, scheduler);
    std::vector<PopoverMenuItem> items(1);
    items[0].title = "Paste to Editor";
    items[0].icon = PopoverMenuIcon::file("/usr/share/applications/editor.desktop");
    view.setContent(std::nullopt, items);
    view.resize(320, 120);
    view.show();
    (void)view.grab();
    (void)view.grab();
    ASSERT_EQ(icons.loads.size(), 1u); // asked once, not at every paint
    const auto slotColour = [&] {
        const QImage shot = view.list()->viewport()->grab().toImage();
        const InterfaceMetrics m = environment.metrics();
        // The middle of the leading 20-point slot of the first row.
        return shot.pixelColor(QPoint(int(m.scaled(8) + m.scaled(8) + m.scaled(10)),
                                      int(m.scaled(8) + popoverMenuRowHeight(m) / 2)) * shot.devicePixelRatio());
    };
    const QColor before = slotColour();
    QImage red(40, 40, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    icons.loads[0].second(red);
    EXPECT_NE(slotColour(), before);
    EXPECT_EQ(slotColour(), QColor(Qt::red));
    setMenuIconSource(nullptr);
}

// The divider is one device pixel: at two pixels per point it is half a point, and the row of
// pixels under it is the glass again.
TEST_F(MenuViewFixture, TheDividerIsOneDevicePixel)
{
    PopoverMenuView view(environment, scheduler);
    view.setContent(std::nullopt, rows(3));
    view.show();
    QImage shot(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(Qt::transparent);
    view.render(&shot);
    const int top = view.searchField()->height() * 2; // the divider's first device row
    const int x = shot.width() / 2;
    EXPECT_NE(shot.pixel(x, top), shot.pixel(x, top + 2));
    EXPECT_EQ(shot.pixel(x, top + 1), shot.pixel(x, top + 2));
}

// A search field at the bottom sits half of scaled 2 above its frame; at the top it does not.
TEST_F(MenuViewFixture, ASearchFieldAtTheBottomSitsHigher)
{
    auto firstInkRow = [&](PopoverSearchPlacement placement) {
        PopoverMenuView view(environment, scheduler);
        view.setSearch({QStringLiteral("Search"), placement});
        view.setContent(std::nullopt, rows(3));
        view.setQuery(QStringLiteral("Hg"));
        view.show();
        const QImage field = view.searchField()->grab().toImage();
        for (int y = 0; y < field.height(); ++y)
            for (int x = 0; x < field.width(); ++x)
                if (field.pixel(x, y) != field.pixel(0, 0))
                    return y;
        return -1;
    };
    const int top = firstInkRow(PopoverSearchPlacement::top);
    ASSERT_GT(top, 0);
    EXPECT_EQ(firstInkRow(PopoverSearchPlacement::bottom), top - 1);
}

// A list taller than its visible rows gives at either end and springs back once the wheel
// stops; a list that fits does not move.
TEST_F(MenuViewFixture, TheListBouncesOnlyWhenItScrolls)
{
    auto wheel = [](PopoverMenuList* list, int angle) {
        QWheelEvent event(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    };
    PopoverMenuView view(environment, scheduler);
    view.setContent(std::nullopt, rows(20));
    view.show();
    PopoverMenuList* list = view.list();
    ASSERT_TRUE(list->bounces());
    const QImage resting = list->viewport()->grab().toImage();
    wheel(list, 120);
    const double pulled = list->overscroll();
    EXPECT_GT(pulled, 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_NE(list->viewport()->grab().toImage(), resting); // the rows are drawn lower
    wheel(list, 120);
    EXPECT_GT(list->overscroll(), pulled);
    EXPECT_LT(list->overscroll() - pulled, pulled); // the further out, the less each step gives
    scheduler.advance(RubberBand::hold);
    EXPECT_GT(list->overscroll(), 0); // on its way back
    scheduler.advance(RubberBand::springReturn);
    EXPECT_EQ(list->overscroll(), 0);
    EXPECT_EQ(list->viewport()->grab().toImage(), resting);

    // At the bottom the rows are pulled up.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    wheel(list, -120);
    EXPECT_LT(list->overscroll(), 0);
    scheduler.advance(RubberBand::hold + RubberBand::springReturn);
    EXPECT_EQ(list->overscroll(), 0);

    view.setContent(std::nullopt, rows(3));
    EXPECT_FALSE(list->bounces());
    wheel(list, 120);
    EXPECT_EQ(list->overscroll(), 0);
}

} // namespace
} // namespace kv::kit
