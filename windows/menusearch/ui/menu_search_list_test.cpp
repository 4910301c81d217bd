/*
 * Checks the menu-search list from three sides: the grouping of items into rows, the widget that
 * paints those rows and exposes them to assistive technology, and the screen that creates or
 * reuses that widget. The grouping tests need no window and compare the rows as plain tuples. The
 * widget tests hand a whole input to show() and then read back the rows, a rendered image or the
 * accessibility tree. One fixture list serves tests on each side, and its order matters because
 * sections follow runs of neighbouring items.
 */
#include "windows/menusearch/ui/menu_search_list.h"
#include "windows/menusearch/ui/menu_search_screen.h"

#include "palette/core/palette_screen.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "testing/manual_clock.h"
#include "testing/accessibility_events.h"
#include "testing/screenshots.h"

#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The path lists the menus from the menu bar down and leaves out the item's own title. Both texts
// are decoded as UTF-8, which the ellipses and umlauts below need.
MenuItemRecord item(int id, QStringList path, const char* title, const char* shortcut = "")
{
    return MenuItemRecord{id, std::move(path), QString::fromUtf8(title), QString::fromUtf8(shortcut)};
}

// (header or item, title, path) of each row.
std::vector<std::tuple<bool, QString, QString>> shape(const std::vector<MenuSearchListRows::Row>& rows)
{
    // Only these three fields are compared as a table; firstHeader and the key caps are checked on
    // chosen rows instead.
    std::vector<std::tuple<bool, QString, QString>> out;
    for (const auto& r : rows)
        out.emplace_back(r.header, r.title, r.path);
    return out;
}

// Each id equals the item's position here, so a selected id of 1 in the accessibility test means
// PDF and 3 means Close.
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
    // Five items in four runs give nine rows. The count belongs to the run and not to the menu:
    // File shows 2 and later 1, never 3.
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
    // PDF is passed before Open…, against menu order, so this also shows that make() keeps the
    // order it is given and does not sort.
    EXPECT_EQ(shape(MenuSearchListRows::make({kItems[1], kItems[0]}, QStringLiteral("Editor"), true)),
              (std::vector<R>{{true, "Results (2 items)", ""}, {false, "PDF", "File → Export"}, {false, "Open…", "File"}}));
    // With no items there are no rows at all, not even a header with a count of zero.
    EXPECT_TRUE(MenuSearchListRows::make({}, QStringLiteral("Editor"), true).empty());

    const auto rows = MenuSearchListRows::make(kItems, QStringLiteral("Editor"), false);
    // Row 0 is the top header and row 3 is the Edit header; only the top one counts as the first.
    EXPECT_TRUE(rows[0].firstHeader);
    EXPECT_FALSE(rows[3].firstHeader);
    // The shortcut text becomes one cap per key. An item without a shortcut gets an empty list,
    // not a list holding one empty cap.
    EXPECT_EQ(rows[1].keyCaps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("O")}));
    EXPECT_TRUE(rows[2].keyCaps.isEmpty());
}

// A header's count is a number of the user's locale.
TEST(MenuSearchListRows, TheHeadersCountIsWrittenInTheLocale)
{
    // A default-constructed QLocale copies the current default, which is process-wide and has to
    // be put back for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::vector<MenuItemRecord> many;
    // 1200 is large enough to need a group separator, which German writes as a dot: 1.200.
    for (int i = 0; i < 1200; ++i)
        many.push_back(item(i, {"Datei"}, "Öffnen"));
    const auto rows = MenuSearchListRows::make(many, QStringLiteral("Editor"), false);
    // Restored before the assertion below, because a failing ASSERT returns from the test at once
    // and would leave German as the default.
    QLocale::setDefault(before);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].title, QStringLiteral("Datei (1.200 items)"));
}

// The screen's list scrolls with the palette's own thin scroll bar, the native one hidden.
TEST(MenuSearchScreen, TheListHasThePalettesThinScrollBar)
{
    kit::KitEnvironment kit;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MenuSearchSession session;
    // begin() names the target and finish() delivers the items. With items present the session has
    // no empty text, so content() takes its list branch.
    session.begin({MenuSearchTarget::Kind::searchable, QStringLiteral("Editor"), 1, 0, QString()});
    session.finish(kItems);
    // The palette and the coordinator stay unset. content() only wraps them in callbacks, and the
    // hover callback accepts a null palette.
    MenuSearchScreenServices services;
    services.session = &session;
    services.environment = &kit;
    services.scheduler = &scheduler;
    MenuSearchScreen screen(services);
    QWidget body;
    QWidget* list = screen.content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    ASSERT_TRUE(qobject_cast<MenuSearchListView*>(list));
    EXPECT_TRUE(list->findChild<kit::ThinScrollbar*>());
    EXPECT_EQ(static_cast<QAbstractScrollArea*>(list)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The same parent with another selection must give back the same widget, since content() looks
    // in the parent for a list already shown there.
    EXPECT_EQ(screen.content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow)), list);
    EXPECT_EQ(list->findChildren<kit::ThinScrollbar*>().size(), 1) << "a new render adds no second bar";
}

// Renders the same six items in both appearances and saves a picture of each. The colour count is
// only a floor that tells a painted list from a blank one; it does not judge the looks.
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
        // Six items and two headers. The item in the Export submenu stays under File, because only
        // the menu-bar menu starts a section.
        ASSERT_EQ(list.rows().size(), 8u);
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        // Rendering with DrawChildren alone leaves out the widget's own window background, so the
        // image is first filled with a backdrop that suits the appearance.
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
    // Here the icon name is the path of an image file.
    const QString icon = folder.path() + QStringLiteral("/editor.png");
    ASSERT_TRUE(red.save(icon));
    // The second pass, with no icon name, is the control: it shows that the red comes from the
    // icon and not from the text or anything else painted.
    for (const QString& name : {icon, QString()}) {
        MenuSearchListView list(kit);
        list.resize(600, 200);
        list.show({{item(0, {"File"}, "Save", "Ctrl+S"), item(1, {"File"}, "Close")}, QStringLiteral("Editor"), name, false, std::nullopt},
                  ScrollIntent::make(ScrollIntent::Kind::follow), {});
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int redPixels = 0;
        // Only the left 60 pixels are searched, where the icons are drawn. Each clearly red pixel
        // adds one, and the limits on red and green leave room for blended edges.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < 60; ++x)
                redPixels += QColor(shot.pixel(x, y)).red() > 180 && QColor(shot.pixel(x, y)).green() < 60;
        // With the icon the count must pass 2 * 20 * 20 = 800, the area of two icons of 20 by 20
        // pixels.
        if (name.isEmpty())
            EXPECT_EQ(redPixels, 0);
        else
            EXPECT_GT(redPixels, 2 * 20 * 20) << "both rows draw the icon";
    }
}


// Headers are read as headings; an item is named by its title and valued by its whole path, the
// title last, whether or not the path is shown beside it.
TEST(MenuSearchListView, RowsReachAssistiveTechnology)
{
    testing::AccessibilityEventLog log;
    kit::KitEnvironment kit;
    MenuSearchListView list(kit);
    // Too low for all nine rows, which the off-screen check further down depends on.
    list.resize(600, 140);
    // The view's own show() takes an input and hides QWidget::show(), so visibility is set this
    // way.
    list.setVisible(true);
    list.show({kItems, QStringLiteral("Editor"), QString(), false, 1}, ScrollIntent::make(ScrollIntent::Kind::top), {});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    // Headers are children too: four headers and five items.
    ASSERT_EQ(iface->childCount(), 9);
    // The row numbers count headers as well, so PDF, the item with id 1, is row 2. It is selected
    // through its id, not through its row.
    const struct {
        int row;
        QAccessible::Role role;
        const char* name;
        const char* value;
        bool selected;
    } cases[] = {
        {0, QAccessible::Heading, "File (2 items)", "", false},
        {1, QAccessible::ListItem, "Open…", "File → Open…", false},
        {2, QAccessible::ListItem, "PDF", "File → Export → PDF", true},
        {6, QAccessible::ListItem, "Close", "File → Close", false},
        {8, QAccessible::ListItem, "About", "About", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QAccessibleInterface* row = iface->child(c.row);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), c.role);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(row->text(QAccessible::Description), QString::fromUtf8(c.value));
        EXPECT_EQ(row->state().selected, c.selected);
        // Headers can be read but not selected.
        EXPECT_EQ(row->state().selectable, c.role == QAccessible::ListItem);
    }
    // Rows scrolled out of the short list are off screen, not gone.
    EXPECT_FALSE(iface->child(1)->state().offscreen);
    EXPECT_TRUE(iface->child(8)->state().offscreen);

    // Typing regroups the rows: a model reset, then the selected item.
    log.clear();
    // The selected id 3 belongs to Close, now the first of two items. Read as an index it would
    // point past the list, so this also proves that the selection follows the id.
    list.show({{kItems[3], kItems[1]}, QStringLiteral("Editor"), QString(), true, 3}, ScrollIntent::make(ScrollIntent::Kind::top), {});
    // Exactly one reset and one selection event are expected, so a regrouping is not announced
    // twice.
    ASSERT_EQ(log.of(QAccessible::TableModelChanged).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::TableModelChanged)[0].modelChange, QAccessibleTableModelChangeEvent::ModelReset);
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("Close"));
    ASSERT_EQ(iface->childCount(), 3);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Results (2 items)"));
    EXPECT_EQ(iface->child(2)->text(QAccessible::Description), QStringLiteral("File → Export → PDF"));
}

} // namespace
} // namespace kv
