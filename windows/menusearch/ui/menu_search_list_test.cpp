#include "windows/menusearch/ui/menu_search_list.h"

#include "palette/core/palette_screen.h"
#include "palette/kit/kit_environment.h"
#include "testing/screenshots.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

MenuItemRecord item(int id, QStringList path, const char* title, const char* shortcut = "")
{
    return MenuItemRecord{id, std::move(path), QString::fromUtf8(title), QString::fromUtf8(shortcut)};
}

// (header or item, title, path) of each row.
std::vector<std::tuple<bool, QString, QString>> shape(const std::vector<MenuSearchListRows::Row>& rows)
{
    std::vector<std::tuple<bool, QString, QString>> out;
    for (const auto& r : rows)
        out.emplace_back(r.header, r.title, r.path);
    return out;
}

const std::vector<MenuItemRecord> kItems = {
    item(0, {"File"}, "Open…", "Ctrl+O"),
    item(1, {"File", "Export"}, "PDF"),
    item(2, {"Edit"}, "Copy", "Ctrl+C"),
    item(3, {"File"}, "Close", "Ctrl+W"), // File again after Edit: a section of its own
    item(4, {}, "About"),                 // no menu above it: the program's name heads it
};

// Not searching: runs of one menu-bar menu under its header with the count, the path without
// that menu; searching: one "Results" header, whole paths.
TEST(MenuSearchListRows, GroupsByMenuOrUnderResults)
{
    using R = std::tuple<bool, QString, QString>;
    EXPECT_EQ(shape(MenuSearchListRows::make(kItems, QStringLiteral("Editor"), false)),
              (std::vector<R>{{true, "File (2 items)", ""},
                              {false, "Open…", ""},
                              {false, "PDF", "Export"},
                              {true, "Edit (1 items)", ""},
                              {false, "Copy", ""},
                              {true, "File (1 items)", ""},
                              {false, "Close", ""},
                              {true, "Editor (1 items)", ""},
                              {false, "About", ""}}));
    EXPECT_EQ(shape(MenuSearchListRows::make({kItems[1], kItems[0]}, QStringLiteral("Editor"), true)),
              (std::vector<R>{{true, "Results (2 items)", ""}, {false, "PDF", "File → Export"}, {false, "Open…", "File"}}));
    EXPECT_TRUE(MenuSearchListRows::make({}, QStringLiteral("Editor"), true).empty());

    const auto rows = MenuSearchListRows::make(kItems, QStringLiteral("Editor"), false);
    EXPECT_TRUE(rows[0].firstHeader);
    EXPECT_FALSE(rows[3].firstHeader);
    EXPECT_EQ(rows[1].keyCaps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("O")}));
    EXPECT_TRUE(rows[2].keyCaps.isEmpty());
}

TEST(MenuSearchListView, PaintsInLightAndDark)
{
    kit::KitEnvironment kit;
    std::vector<MenuItemRecord> items = {item(0, {"File"}, "Open…", "Ctrl+O"), item(1, {"File"}, "Save", "Ctrl+S"),
                                         item(2, {"File"}, "Save As…", "Ctrl+Shift+S"), item(3, {"File", "Export"}, "PDF"),
                                         item(4, {"Edit"}, "Copy", "Ctrl+C"), item(5, {"Edit"}, "Paste", "Ctrl+V")};
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        MenuSearchListView list(kit);
        list.resize(720, 380);
        int pressed = -1;
        list.show({items, QStringLiteral("Menu Fixture"), QString(), false, 2}, ScrollIntent::make(ScrollIntent::Kind::follow),
                  {[&pressed](const MenuItemRecord& i) { pressed = i.id; }, {}});
        ASSERT_EQ(list.rows().size(), 8u);
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_GT(testing::distinctColours(shot), 8);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-menusearch")) + QStringLiteral("/menu-search-") + suffix
                              + QStringLiteral(".png")));
    }
}

// Every row shows the program's icon when it has one, in place of the placeholder square.
TEST(MenuSearchListView, RowsShowTheProgramsIcon)
{
    kit::KitEnvironment kit;
    QTemporaryDir folder;
    QImage red(52, 52, QImage::Format_ARGB32);
    red.fill(QColor(220, 0, 0));
    const QString icon = folder.path() + QStringLiteral("/editor.png");
    ASSERT_TRUE(red.save(icon));
    for (const QString& name : {icon, QString()}) {
        MenuSearchListView list(kit);
        list.resize(600, 200);
        list.show({{item(0, {"File"}, "Save", "Ctrl+S"), item(1, {"File"}, "Close")}, QStringLiteral("Editor"), name, false, std::nullopt},
                  ScrollIntent::make(ScrollIntent::Kind::follow), {});
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int redPixels = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < 60; ++x)
                redPixels += QColor(shot.pixel(x, y)).red() > 180 && QColor(shot.pixel(x, y)).green() < 60;
        if (name.isEmpty())
            EXPECT_EQ(redPixels, 0);
        else
            EXPECT_GT(redPixels, 2 * 20 * 20) << "both rows draw the icon";
    }
}

} // namespace
} // namespace kv
