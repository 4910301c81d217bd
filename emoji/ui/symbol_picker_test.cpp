/*
 * Tests the picker without showing it, by calling its geometry and choose() directly, rendering it
 * into images and querying its accessibility interface. Local variables stand in for the editor's
 * state, bound through the callbacks. Pixel tests first resize the picker to its size hint, since
 * no layout does it for them, and then compare alpha values or ink extents. The last test also
 * writes light and dark pictures to the screenshot folder.
 */
#include "emoji/symbol_catalog.h"
#include "emoji/ui/symbol_picker.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "testing/accessibility_events.h"
#include "testing/screenshots.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SymbolPickerTest, ChoosingWritesTheSelectionThenTellsTheEditor)
{
    kit::KitEnvironment kit;
    const QStringList names{QStringLiteral("bolt.fill"), QStringLiteral("calendar"), QStringLiteral("link"), QStringLiteral("globe"),
                            QStringLiteral("star.fill"), QStringLiteral("heart.fill"), QStringLiteral("flag.fill")};
    SymbolPicker picker(kit, QStringLiteral("rectangle.3.group"), names);
    std::optional<QString> chosen = QStringLiteral("calendar");
    std::vector<std::optional<QString>> picks;
    // The callbacks capture `chosen` and `picks` by reference, so both have to stay alive as long
    // as the picker may call them.
    picker.selection = [&] { return chosen; };
    picker.setSelection = [&](std::optional<QString> name) { chosen = std::move(name); };
    // Records the choice as it stands when onPick runs, so the expected values below only come out
    // if setSelection was called first.
    picker.onPick = [&] { picks.push_back(chosen); };

    // Seven names: a full row of six and one tile at the leading column of the second row.
    EXPECT_EQ(picker.tileRect(6).left(), picker.tileRect(0).left());
    // Index 5 ends the first row at top 45; index 6 starts the second at 45 + 26 + 6 = 77.
    EXPECT_GT(picker.tileRect(6).top(), picker.tileRect(5).top());
    EXPECT_EQ(picker.sizeHint().width(), 244);
    picker.choose(picker.tileRect(1).center()); // the chosen tile again: written and told again
    picker.choose(picker.tileRect(6).center());
    // The row's centre is (122, 18), so this point is at x 202, well right of the symbol and still
    // inside the row, which ends at 236.
    picker.choose(picker.automaticRect().center() + QPointF(80, 0)); // anywhere on the row
    ASSERT_EQ(picks.size(), 3u);
    EXPECT_EQ(picks[0], QStringLiteral("calendar"));
    EXPECT_EQ(picks[1], QStringLiteral("flag.fill"));
    EXPECT_EQ(picks[2], std::nullopt);

    SymbolPicker empty(kit, QStringLiteral("sparkles"), {});
    // The height is 45 here: two paddings of 8, the row of 20, a spacing of 8 and the divider,
    // with nothing added for a grid.
    EXPECT_LT(empty.sizeHint().height(), 50);
}

// The picker paints its choices, so it names them: "Automatic", then each icon by its words,
// the chosen one selected where it is drawn, at the interface size in effect.
// The chosen tile's fill is a radius-6 rounded rectangle with the kit's continuous corners: its
// top-left corner matches the fill of a continuous outline in the same colour, not a circular one.
TEST(SymbolPickerTest, TheChosenTileHasContinuousCorners)
{
    // Renders the picker and two reference fills on equal transparent canvases, then compares
    // alpha at one corner of the chosen tile.
    kit::KitEnvironment kit;
    kit.setAppearance(kit::Appearance::light);
    SymbolPicker picker(kit, QStringLiteral("sparkles"), {QStringLiteral("calendar"), QStringLiteral("link")});
    picker.selection = [] { return std::optional<QString>(QStringLiteral("link")); };
    picker.resize(picker.sizeHint());
    const auto image = [&](const std::function<void(QPainter&)>& draw) {
        QImage out(picker.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        return out;
    };
    // DrawChildren alone leaves out the window background, so the alpha in the image comes only
    // from what the picker paints.
    const QImage shown = image([&](QPainter& painter) { picker.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren); });
    const QRectF tile = picker.tileRect(1);
    // Resolved through the same kit after the appearance is set, so the reference has the colour
    // the picker fills with.
    const QColor fill = kit.color(kit::dynamicOverlayColor(0.10, 0.09));
    const QImage continuous = image([&](QPainter& painter) { painter.fillPath(kit::roundedRectPath(tile, 6), fill); });
    QPainterPath circle;
    // Qt's own rounded rectangle uses plain elliptical arcs, which gives the shape the tile must
    // not have.
    circle.addRoundedRect(tile, 6, 6);
    const QImage circular = image([&](QPainter& painter) { painter.fillPath(circle, fill); });
    // Sums the alpha differences over the 6 by 6 pixels at the tile's top-left corner, x 53 to 58
    // and y 45 to 50. The 15-point symbol starts at x 60.5, so it adds nothing to the sum.
    const auto difference = [&](const QImage& reference) {
        int sum = 0;
        for (int y = int(tile.top()); y < int(tile.top()) + 6; ++y)
            for (int x = int(tile.left()); x < int(tile.left()) + 6; ++x)
                sum += std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(reference.pixel(x, y)));
        return sum;
    };
    // A total of 2 alpha levels over the 36 pixels is allowed for rounding.
    EXPECT_LE(difference(continuous), 2);
    // Shows that the measure can tell the two corner shapes apart; without it, the check above
    // could pass for either.
    EXPECT_GT(difference(circular), difference(continuous) + 2);
}

// The picker is 244 points wide with its sizes fixed at every interface size: its frame and
// the "Automatic" text stay as they are at the larger size.
TEST(SymbolPickerTest, ThePickerKeepsItsSizesAtEveryInterfaceSize)
{
    kit::KitEnvironment kit;
    kit.setAppearance(kit::Appearance::light);
    SymbolPicker picker(kit, QStringLiteral("sparkles"), {QStringLiteral("calendar")});
    // Measures the distance between the first and last pixel columns with ink in the "Automatic"
    // text, scanning x from 28 up to 236 over the row's height.
    const auto inkWidth = [&] {
        picker.resize(picker.sizeHint());
        QImage shown(picker.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        picker.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        // Right of the 14-point symbol and its 6-point gap.
        const QRectF row = picker.automaticRect();
        int first = -1, last = -1;
        for (int x = int(row.left()) + 20; x < int(row.right()); ++x)
            for (int y = int(row.top()); y < int(row.bottom()); ++y)
                if (qAlpha(shown.pixel(x, y)) > 0) {
                    // `first` keeps the earliest inked column and `last` moves on with each later
                    // one; one inked pixel settles a column, hence the break.
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        // With no ink both stay at -1 and the result is 0.
        return last - first;
    };
    kit.setInterfaceSize(InterfaceSize::standard);
    const QSize standardSize = picker.sizeHint();
    const int standard = inkWidth();
    kit.setInterfaceSize(InterfaceSize::larger);
    // Same picker, only the kit's interface size has changed, so a difference would mean the
    // geometry or the font follows that size.
    EXPECT_EQ(picker.sizeHint(), standardSize);
    EXPECT_EQ(picker.sizeHint().width(), 244);
    EXPECT_EQ(inkWidth(), standard);
    kit.setInterfaceSize(InterfaceSize::standard);
    // Two blank renderings would also have equal widths, 0 and 0; this makes sure text was really
    // drawn.
    EXPECT_GT(standard, 20);
}

TEST(SymbolPickerTest, AssistiveTechnologyReadsEachChoiceAndTheChosenOne)
{
    testing::AccessibilityEventLog log;
    kit::KitEnvironment kit;
    kit.setInterfaceSize(InterfaceSize::larger);
    const QStringList names{QStringLiteral("bolt.fill"), QStringLiteral("calendar"), QStringLiteral("rectangle.3.group")};
    // `sparkles` is only the fallback symbol drawn beside "Automatic"; it is not a choice and gets
    // no accessible row of its own.
    SymbolPicker picker(kit, QStringLiteral("sparkles"), names);
    std::optional<QString> chosen = QStringLiteral("calendar");
    picker.selection = [&] { return chosen; };
    picker.setSelection = [&](std::optional<QString> name) { chosen = std::move(name); };
    picker.resize(picker.sizeHint());

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_TRUE(iface);
    // Three names plus the "Automatic" row.
    ASSERT_EQ(iface->childCount(), 4);
    const struct {
        QString name;
        bool selected;
        QRectF drawn;
    } expected[] = {
        {QStringLiteral("Automatic"), false, picker.automaticRect()},
        {QStringLiteral("bolt fill"), false, picker.tileRect(0)},
        {QStringLiteral("calendar"), true, picker.tileRect(1)},
        {QStringLiteral("rectangle 3 group"), false, picker.tileRect(2)},
    };
    const double scale = kit.scaled(1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* item = iface->child(i);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(QAccessible::Name), expected[i].name);
        EXPECT_EQ(item->state().selected, expected[i].selected);
        // Accessible rectangles are in screen coordinates; subtracting the picker's global origin
        // brings them back to widget coordinates, in which the tiles are given.
        const QRect rect(item->rect().topLeft() - picker.mapToGlobal(QPoint(0, 0)), item->rect().size());
        EXPECT_TRUE(rect.contains(QPointF(expected[i].drawn.center() * scale).toPoint())) << rect.x() << "," << rect.y();
    }

    // Drops events logged during setup and the queries above, so the count below covers the one
    // choice.
    log.clear();
    picker.choose(picker.tileRect(2).center());
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("rectangle 3 group"));
    // Child 0 is "Automatic", so child 2 is names[1], "calendar", which was selected until this
    // choice.
    EXPECT_FALSE(iface->child(2)->state().selected);
}

TEST(SymbolPickerTest, Screenshots)
{
    kit::KitEnvironment kit;
    // At most the first 30 names, which fill five rows of six; a shorter catalogue simply gives
    // fewer tiles.
    const QStringList names = SymbolCatalog::fallback().symbols.mid(0, 30);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        SymbolPicker picker(kit, QStringLiteral("sparkles"), names);
        picker.selection = [] { return std::optional<QString>(QStringLiteral("calendar")); };
        picker.resize(picker.sizeHint());
        QImage image(picker.size(), QImage::Format_ARGB32);
        // The picker paints no background itself, so the canvas gets the window colour of the
        // appearance being drawn.
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        picker.render(&image);
        // A coarse check that symbols and text were painted rather than a plain background; the
        // saved pictures are not compared with anything.
        EXPECT_GT(testing::distinctColours(image, 1), 4);
        image.save(testing::screenshotFolder(QStringLiteral("emoji")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/symbol-picker-dark.png") : QStringLiteral("/symbol-picker-light.png")));
    }
}

} // namespace
} // namespace kv
