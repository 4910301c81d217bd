// The layout editor's preview: the display fitted into the canvas, the entries' tiles on it, the
// caption and accessibility texts, the numbered display tabs and the position grid's glyphs.
#include "windows/editor/window_layout_preview.h"

#include "platform/memory/memory_user_defaults.h"
#include "windows/window_layout_store.h"

#include "palette/kit/ui/kit_widget.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace kv {
namespace {

const WindowLayoutDisplay kBuiltIn{QStringLiteral("aaaa"), QStringLiteral("Built-in")};
const WindowLayoutDisplay kStudio{QStringLiteral("bbbb"), QStringLiteral("Studio")};
const WindowLayoutDisplay kGone{QStringLiteral("cccc"), QStringLiteral("Projector")};

// A 1600 × 1000 screen whose visible frame is 800 × 500 (a tall panel and a wide dock, say).
const WindowLayoutScreen kBuiltInScreen{kBuiltIn, {7, QRectF(0, 0, 1600, 1000), QRectF(0, 40, 800, 500)}};
const WindowLayoutScreen kStudioScreen{kStudio, {8, QRectF(1600, 0, 2560, 1440), QRectF(1600, 0, 2560, 1440)}};

WindowLayoutEntry entryOn(const WindowLayoutDisplay& display, double width, double height, WindowLayoutAnchor anchor)
{
    WindowLayoutEntry e;
    e.bundleID = QStringLiteral("org.kde.konsole");
    e.display = display;
    e.widthFraction = width;
    e.heightFraction = height;
    e.anchor = anchor;
    return e;
}

TEST(WindowLayoutPreview, TheVisibleFrameIsFittedAndTheTilesFollowIt)
{
    EXPECT_EQ(WindowLayoutPreview::fit(QRectF(0, 40, 800, 500), QSizeF(400, 400)), QRectF(0, 75, 400, 250));
    EXPECT_EQ(WindowLayoutPreview::fit(QRectF(0, 0, 0, 500), QSizeF(400, 400)), QRectF());

    WindowLayout layout;
    layout.entries = {entryOn(kBuiltIn, 0.5, 1, WindowLayoutAnchor::left), entryOn(kBuiltIn, 0.5, 0.5, WindowLayoutAnchor::bottomRight),
                      entryOn(kStudio, 1, 1, WindowLayoutAnchor::center)};
    WindowLayoutDraft draft(layout, false, {kBuiltIn, kStudio});
    ASSERT_EQ(draft.selectedEntryID(), layout.entries[0].id);
    const auto tiles = WindowLayoutPreview::tiles(draft, kBuiltInScreen, 0, QSizeF(400, 400));
    ASSERT_EQ(tiles.size(), 2u);
    // The selected entry is drawn last, on top; the left half covers the panel's left half.
    EXPECT_EQ(tiles[0].entryID, layout.entries[1].id);
    EXPECT_EQ(tiles[0].rect, QRectF(200, 200, 200, 125));
    EXPECT_TRUE(tiles[1].selected);
    EXPECT_EQ(tiles[1].rect, QRectF(0, 75, 200, 250));
    // A canvas of no size still shows a point per tile.
    for (const auto& tile : WindowLayoutPreview::tiles(draft, kBuiltInScreen, 0, QSizeF(0, 0)))
        EXPECT_EQ(tile.rect.size(), QSizeF(1, 1));
}

// The display panel (radius 10) and the tiles (radius 6) have continuous corners: drawn four
// times larger, what is painted in a corner follows the continuous outline, not a circular one.
TEST(WindowLayoutPreview, ThePanelAndTilesHaveContinuousCorners)
{
    WindowLayout layout;
    layout.entries = {entryOn(kBuiltIn, 0.5, 0.5, WindowLayoutAnchor::center)};
    WindowLayoutDraft draft(layout, false, {kBuiltIn});
    WindowLayoutPreviewCanvas canvas(draft, [] { return 0.0; }, {});
    canvas.setScreens({kBuiltInScreen});
    canvas.resize(400, 400);
    const auto drawn = [](const std::function<void(QPainter&)>& paint) {
        QImage image(QSize(400, 400) * 4, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(4);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        return image;
    };
    const QImage shown = drawn([&](QPainter& painter) { canvas.render(&painter, {}, {}, QWidget::DrawChildren); });
    // Pixels in the square of `extent` points at `rect`'s top-left where `painted` and the
    // outline's coverage disagree.
    const auto misses = [&](const QRectF& rect, const QPainterPath& outline, double extent,
                            const std::function<bool(QRgb)>& painted) {
        const QImage reference = drawn([&](QPainter& painter) { painter.fillPath(outline, Qt::black); });
        int count = 0;
        for (int y = int(rect.top() * 4); y < int((rect.top() + extent) * 4); ++y)
            for (int x = int(rect.left() * 4); x < int((rect.left() + extent) * 4); ++x)
                count += painted(shown.pixel(x, y)) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    const auto circular = [](const QRectF& rect, double radius) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    };
    const QRectF panel(0, 75, 400, 250);
    const auto anyInk = [](QRgb pixel) { return qAlpha(pixel) > 0; };
    const int panelContinuous = misses(panel, kit::roundedRectPath(panel, 10), 15, anyInk);
    EXPECT_LE(panelContinuous, 8);
    EXPECT_GT(misses(panel, circular(panel, 10), 15, anyInk), 4 * panelContinuous + 10);

    // The tile, centred on the panel, is told apart from the panel by its lighter fill.
    const auto tiles = WindowLayoutPreview::tiles(draft, kBuiltInScreen, 0, QSizeF(400, 400));
    ASSERT_EQ(tiles.size(), 1u);
    const QRectF tile = tiles[0].rect;
    const QRgb panelInk = shown.pixel(int(panel.left() + 2) * 4, int(panel.center().y()) * 4);
    const auto lighter = [panelInk](QRgb pixel) { return pixel != panelInk; };
    const int tileContinuous = misses(tile.adjusted(-0.5, -0.5, 0.5, 0.5), kit::roundedRectPath(tile.adjusted(-0.5, -0.5, 0.5, 0.5), 6.5), 9, lighter);
    EXPECT_LE(tileContinuous, 10);
    EXPECT_GT(misses(tile.adjusted(-0.5, -0.5, 0.5, 0.5), circular(tile.adjusted(-0.5, -0.5, 0.5, 0.5), 6.5), 9, lighter),
              2 * tileContinuous + 10);
}

// What the editor draws is what running the layout does: for each case the tiles, drawn on a
// canvas the size of the visible frame, sit exactly on the frames the layout's plan gives the
// windows. The layout is read back from the preferences, where another system may have written
// the display's identifier in capitals.
TEST(WindowLayoutPreview, TilesSitWhereRunningTheLayoutPutsTheWindows)
{
    using A = WindowLayoutAnchor;
    const QString studioInCapitals = kStudio.uuid.toUpper();
    const struct {
        const char* what;
        bool usesGap;
        double width, height;
        A anchor;
        QPointF offset;
        QRectF frame; // in screen points, on the studio display's visible frame (1600, 0, 2560, 1440)
    } cases[] = {
        {"left half", false, 0.5, 1, A::left, {}, QRectF(1600, 0, 1280, 1440)},
        {"quarter with the gap", true, 0.5, 0.5, A::bottomRight, {}, QRectF(2880, 720, 1268, 708)},
        {"centred third", false, 0.33, 0.5, A::center, {}, QRectF(2458, 360, 844, 720)},
        {"pushed past the right edge", false, 0.25, 0.25, A::topLeft, QPointF(4000, 20), QRectF(3520, 20, 640, 360)},
        {"offset with the gap", true, 1, 0.5, A::top, QPointF(0, -30), QRectF(1612, 12, 2536, 708)},
    };
    for (const auto& c : cases) {
        WindowLayout written;
        written.name = QStringLiteral("Desk");
        written.usesPreferredGap = c.usesGap;
        WindowLayoutEntry entry = entryOn({studioInCapitals, kStudio.name}, c.width, c.height, c.anchor);
        entry.offset = c.offset;
        written.entries = {entry};
        const QJsonObject saved = written.toJson();
        MemoryUserDefaults defaults;
        defaults.setValue(QStringLiteral("windowLayouts"),
                          DefaultsValue::data(QJsonDocument(QJsonArray{saved}).toJson(QJsonDocument::Compact)));
        QTemporaryDir dir;
        WindowLayoutStore store(defaults, dir.filePath(QStringLiteral("unreadable.json")));
        ASSERT_EQ(store.layouts().size(), 1u) << c.what;
        const WindowLayout layout = store.layouts()[0];

        const std::vector<WindowLayoutScreen> screens{kBuiltInScreen, kStudioScreen};
        const double gap = 12;
        const WindowLayoutPlan plan = WindowLayoutPlan::make(layout, screens, {}, gap);
        ASSERT_EQ(plan.placements.size(), 1u) << c.what;
        EXPECT_EQ(plan.placements[0].frame, c.frame) << c.what;

        WindowLayoutDraft draft(layout, false, {kBuiltIn, kStudio});
        const WindowLayoutScreen* shown = WindowLayoutPreview::selectedScreen(draft, screens);
        ASSERT_NE(shown, nullptr) << c.what << ": the preview calls the display not connected";
        const QRectF visible = shown->screen.visibleFrame;
        const auto tiles = WindowLayoutPreview::tiles(draft, *shown, c.usesGap ? gap : 0, visible.size());
        ASSERT_EQ(tiles.size(), 1u) << c.what;
        EXPECT_EQ(tiles[0].rect.translated(visible.topLeft()), c.frame) << c.what;
    }
}

TEST(WindowLayoutPreview, CaptionAndAccessibilityTexts)
{
    WindowLayout layout;
    layout.entries = {entryOn(kGone, 1, 1, WindowLayoutAnchor::center), entryOn(kBuiltIn, 1, 1, WindowLayoutAnchor::center),
                      entryOn(kBuiltIn, 0, 0, WindowLayoutAnchor::center)};
    WindowLayoutDraft draft(layout, false, {kBuiltIn});
    const std::vector<WindowLayoutScreen> screens{kBuiltInScreen};
    // The first entry's display is not connected.
    EXPECT_EQ(WindowLayoutPreview::caption(draft, screens), QStringLiteral("Projector · not connected"));
    EXPECT_EQ(WindowLayoutPreview::accessibleText(draft, WindowLayoutPreview::selectedScreen(draft, screens), screens),
              QStringLiteral("Preview, display not connected"));
    // The full frame's size, though the panel is drawn from the visible frame; every entry is
    // counted, also one that has no frame there.
    draft.selectDisplay(kBuiltIn.uuid);
    EXPECT_EQ(WindowLayoutPreview::caption(draft, screens), QStringLiteral("Built-in · 1600 × 1000"));
    EXPECT_EQ(WindowLayoutPreview::accessibleText(draft, WindowLayoutPreview::selectedScreen(draft, screens), screens),
              QStringLiteral("Preview of Built-in, 2 windows"));
    EXPECT_EQ(WindowLayoutPreview::displays(draft, screens), (std::vector<WindowLayoutDisplay>{kBuiltIn, kGone}));
    draft.setSelectedDisplayUUID(std::nullopt);
    EXPECT_EQ(WindowLayoutPreview::caption(draft, screens), QStringLiteral("No display selected"));
}

TEST(WindowLayoutPreview, DisplayTabsAreNumberedInOrderAndSelectTheirDisplay)
{
    WindowLayout layout;
    layout.entries = {entryOn(kGone, 1, 1, WindowLayoutAnchor::center)};
    WindowLayoutDraft draft(layout, false, {kBuiltIn, kStudio});
    WindowLayoutDisplayTabs tabs(draft);
    const auto refresh = [&] { tabs.setDisplays(WindowLayoutPreview::displays(draft, {kBuiltInScreen, kStudioScreen})); };
    Subscription changed = draft.observe(refresh);
    refresh();
    const auto tab = [&](int n) { return tabs.findChild<QToolButton*>(QStringLiteral("windowLayoutDisplayTab-%1").arg(n)); };
    ASSERT_TRUE(tab(1) && tab(2) && tab(3));
    EXPECT_EQ(tab(3)->toolTip(), QStringLiteral("Projector")); // named only by an entry: after the connected ones
    EXPECT_TRUE(tab(3)->isChecked());
    tab(2)->click();
    EXPECT_EQ(draft.selectedDisplayUUID(), kStudio.uuid);
    EXPECT_TRUE(tab(2)->isChecked());
    EXPECT_FALSE(tab(3)->isChecked());
    // A click on the selected tab keeps it selected, to a screen reader too.
    tab(2)->click();
    EXPECT_EQ(draft.selectedDisplayUUID(), kStudio.uuid);
    EXPECT_TRUE(tab(2)->isChecked());
    draft.setSelectedDisplayUUID(std::nullopt);
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(tab(n)->isChecked()) << n;
}

TEST(WindowLayoutPreview, EachGridCellLightsWhereItsAnchorPutsTheWindow)
{
    using A = WindowLayoutAnchor;
    const struct {
        A anchor;
        QRectF lit;
    } cases[] = {{A::topLeft, QRectF(2, 2, 11, 7.5)},  {A::top, QRectF(2, 2, 22, 7.5)},    {A::right, QRectF(13, 2, 11, 15)},
                 {A::bottom, QRectF(2, 9.5, 22, 7.5)}, {A::center, QRectF(7.5, 5.75, 11, 7.5)}, {A::bottomRight, QRectF(13, 9.5, 11, 7.5)}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowLayoutPositionCell::highlight(c.anchor), c.lit) << anchorTitle(c.anchor).toStdString();
}

// Misses of a widget's painting, drawn four times larger, against an outline's own fill and
// stroke in the `extent`-point square at the top-left of `rect`, for a continuous and for a
// circular corner of `radius`.
struct CornerAt4x {
    int continuous = 0;
    int circular = 0;
};
CornerAt4x cornerAt4x(QWidget& widget, const QRectF& rect, double radius, double extent, bool stroked)
{
    const auto drawn = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(widget.size() * 4, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(4);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        return image;
    };
    const QImage shown = drawn([&](QPainter& painter) { widget.render(&painter, {}, {}, QWidget::DrawChildren); });
    const auto misses = [&](const QPainterPath& outline) {
        const QImage reference = drawn([&](QPainter& painter) {
            painter.fillPath(outline, Qt::black);
            if (stroked)
                painter.strokePath(outline, QPen(Qt::black, 1));
        });
        int count = 0;
        for (int y = int(rect.top() * 4); y < int((rect.top() + extent) * 4); ++y)
            for (int x = int(rect.left() * 4); x < int((rect.left() + extent) * 4); ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    QPainterPath circle;
    circle.addRoundedRect(rect, radius, radius);
    return {misses(kit::roundedRectPath(rect, radius)), misses(circle)};
}

// A display tab (radius 6, with its hairline) and a chosen grid cell (radius 8) have continuous
// corners too.
TEST(WindowLayoutPreview, TabsAndTheChosenGridCellHaveContinuousCorners)
{
    WindowLayout layout;
    layout.entries = {entryOn(kBuiltIn, 1, 1, WindowLayoutAnchor::center)};
    WindowLayoutDraft draft(layout, false, {kBuiltIn});
    WindowLayoutDisplayTabs tabs(draft);
    tabs.setDisplays(WindowLayoutPreview::displays(draft, {kBuiltInScreen}));
    auto* tab = tabs.findChild<QToolButton*>(QStringLiteral("windowLayoutDisplayTab-1"));
    ASSERT_NE(tab, nullptr);
    const CornerAt4x tabCorner = cornerAt4x(*tab, QRectF(0.5, 0.5, 23, 23), 6, 9, true);
    EXPECT_LE(tabCorner.continuous, 8);
    EXPECT_GT(tabCorner.circular, 2 * tabCorner.continuous + 10);

    WindowLayoutPositionCell cell(WindowLayoutAnchor::topLeft);
    cell.resize(44, 34);
    cell.setChecked(true);
    const CornerAt4x cellCorner = cornerAt4x(cell, QRectF(0, 0, 44, 34), 8, 12, false);
    EXPECT_LE(cellCorner.continuous, 8);
    EXPECT_GT(cellCorner.circular, 2 * cellCorner.continuous + 10);
}

} // namespace
} // namespace kv
