/*
 * Runs the dropdown menu and its choice list as real widgets, sending them synthetic mouse and
 * wheel events. The menu test plays the palette's part: it filters a parallel model of titles and
 * passes the result to present, then checks size, kept items and reported rows. The list tests
 * sample painted pixels for the corner radius and follow the pointer highlight through opening,
 * moving and scrolling.
 */
#include "extensions/forms/ui/extension_picker_menu.h"

#include "extensions/forms/ui/extension_form_widgets.h"
#include "palette/kit/kit_environment.h"

#include <QCoreApplication>
#include <QImage>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

ExtensionPickerItem choice(const char* value, const char* title, std::optional<QString> section = std::nullopt)
{
    ExtensionPickerItem item;
    item.value = QString::fromUtf8(value);
    item.title = QString::fromUtf8(title);
    item.section = std::move(section);
    return item;
}

TEST(ExtensionPickerMenuTest, ShowsTheKeptChoicesAndReportsPicksAsKeptRows)
{
    kit::KitEnvironment kit;
    std::vector<ExtensionPickerItem> choices{choice("all", "All"), choice("red", "Red", QStringLiteral("Colour")),
                                             choice("yellow", "Yellow", QStringLiteral("Colour"))};
    // The filter sees only these titles. The menu finds its own choices again by position, so the
    // model must have the same order and length.
    std::vector<kit::PopoverMenuItem> model;
    for (const auto& c : choices)
        model.push_back(kit::PopoverMenuItem{.title = c.title});
    std::vector<int> activated;
    PaletteMenuPanel::Callbacks callbacks;
    callbacks.activated = [&](int row) { activated.push_back(row); };
    ExtensionPickerMenu menu(kit, nullptr, choices, QStringLiteral("red"), std::nullopt, callbacks);
    EXPECT_EQ(static_cast<QLineEdit*>(menu.searchField())->placeholderText(), QStringLiteral("Search…"));

    // All three under one section title: 36 + hairline + (3 × 37 − 1 + 25) + 16 high, 240 wide.
    menu.present(filterMenuItems(std::nullopt, std::nullopt, model), 1);
    // The sum is 188. The height is rounded up, so a half-point hairline, 187.5 in all, passes as
    // well.
    EXPECT_EQ(menu.sizeHint(), QSize(240, 36 + 1 + 135 + 16));
    EXPECT_EQ(menu.list()->selection(), 1);

    // "yel" keeps the third choice only; a click on it reports the first kept row.
    menu.present(filterMenuItems(prepareMenuQuery(QStringLiteral("yel")), std::nullopt, model), 0);
    ASSERT_EQ(menu.list()->items().size(), 1u);
    EXPECT_EQ(menu.list()->items()[0].value, QStringLiteral("yellow"));
    menu.show();
    QPointF row;
    // Stops at the first y that hits a row. The point kept comes from the y before it plus 5, so
    // it lies 4 points below the row's first hit, clear of the section title.
    for (int y = 0; y < menu.list()->height() && !menu.list()->rowAt(QPointF(20, y)); ++y)
        row = QPointF(20, y + 5);
    QMouseEvent click(QEvent::MouseButtonPress, row, menu.list()->mapToGlobal(row), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(menu.list(), &click);
    EXPECT_EQ(activated, std::vector<int>{0});

    // Nothing left: one row's room for "No Results".
    menu.present(filterMenuItems(prepareMenuQuery(QStringLiteral("zzz")), std::nullopt, model), 0);
    EXPECT_TRUE(menu.list()->items().empty());
    EXPECT_EQ(menu.sizeHint(), QSize(240, 36 + 1 + 36 + 16));
}

// The floating list's corners round off over 16 points, not 12.
TEST(ExtensionPickerListTest, CornersRoundOffOverSixteenPoints)
{
    kit::KitEnvironment kit;
    ExtensionPickerList list(kit, nullptr, nullptr);
    list.setContent({}, {}, 0, std::nullopt, {[](int) {}, [](int) {}});
    list.resize(358, 48);
    const QImage image = list.grab().toImage();
    const QRgb outside = image.pixel(0, 0);
    // At one pixel per point, the centre of pixel (4, 4) is about 16.3 from the centre of a
    // 16-point arc, just outside it, but only about 10.6 from that of a 12-point arc, inside it.
    // Pixel (9, 9) lies about 9.2 from the 16-point centre, so it is filled.
    EXPECT_EQ(image.pixel(4, 4), outside) << "a 12-point corner would already be filled here";
    EXPECT_NE(image.pixel(9, 9), outside);
}

// The pointer takes the highlight only after it has moved more than 3 points since the list
// opened or last scrolled under it; from then on every row it moves onto is highlighted.
TEST(ExtensionPickerListTest, HoverWaitsForThePointerToMoveAfterOpeningAndScrolling)
{
    kit::KitEnvironment kit;
    ExtensionPickerList list(kit, nullptr, nullptr);
    std::vector<int> highlighted;
    std::vector<ExtensionPickerItem> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(choice("v", "Row"));
    list.setContent(items, {}, 0, std::nullopt, {[](int) {}, [&](int row) { highlighted.push_back(row); }});
    // Twelve rows at a 37-point pitch need more than 440 points, so this height leaves something
    // to scroll.
    list.resize(358, 253);
    // Gives a point 10 below the row's first hit, or a null point when the row is not in view,
    // which the assertions below catch.
    auto rowCentre = [&](int wanted) {
        for (int y = 0; y < list.height(); ++y)
            if (list.rowAt(QPointF(20, y)) == wanted)
                return QPointF(20, y + 10);
        return QPointF();
    };
    const QPointF second = rowCentre(1), third = rowCentre(2);
    ASSERT_FALSE(second.isNull());
    ASSERT_FALSE(third.isNull());
    auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, list.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&list, &event);
    };
    QCursor::setPos(list.mapToGlobal(second).toPoint());
    list.show();
    // Set again because showing the window can change what mapToGlobal returns. The show event
    // that follows then opens the list with the pointer resting on the second row.
    QCursor::setPos(list.mapToGlobal(second).toPoint());
    QShowEvent shown;
    QCoreApplication::sendEvent(&list, &shown);
    // 2 points is within the limit of 3; the next move, 5 points from the same start, passes it.
    move(second + QPointF(2, 0));
    EXPECT_TRUE(highlighted.empty()) << "a resting pointer took the highlight";
    move(second + QPointF(5, 0));
    EXPECT_EQ(highlighted, std::vector<int>{1});
    move(third);
    EXPECT_EQ(highlighted, (std::vector<int>{1, 2}));

    // One notch downwards, with the pointer on the third row. It takes the highlight away again,
    // so 1 point of movement reports nothing and 6 points add the third entry.
    QWheelEvent wheel(third, list.mapToGlobal(third), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&list, &wheel);
    move(third + QPointF(1, 0));
    EXPECT_EQ(highlighted.size(), 2u) << "rows scrolled under a still pointer took the highlight";
    move(third + QPointF(0, 6));
    EXPECT_EQ(highlighted.size(), 3u);
}

} // namespace
