/*
 * Runs the screen over a real session and coordinator whose window operations only note what was
 * asked, so no other program's window is touched. load() fills the session as a sweep would,
 * screen() builds a new screen over the fixture's shared state, and acted gathers requests and
 * failure titles in order. The tests cover menus and chords, painting in both appearances, and
 * what the accessible list reports as selection and query change. A new query takes effect with
 * applyFilter(), and an existing list shows it after the next content() call.
 */
#include "windows/switcher/ui/window_switch_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv {
namespace {

class WindowSwitchScreenTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and look at gone and acted when they are called, so a test
    // can change the outcome after the coordinator is built.
    WindowSwitchScreenTest()
    {
        WindowSwitchCoordinator::Environment e;
        // Zero is no window; any other number exists until a test puts it in gone, which plays a
        // window that closed after the sweep.
        e.exists = [this](quintptr w) { return w != 0 && !gone.contains(w); };
        e.minimize = [this](quintptr w) {
            acted.push_back(QStringLiteral("minimize %1").arg(w));
            return true;
        };
        // Quitting an application arrives here: the quit chord on handle 0 leaves "close 100".
        e.close = [this](quintptr w) {
            acted.push_back(QStringLiteral("close %1").arg(w));
            return true;
        };
        e.activate = [this](quintptr w) {
            acted.push_back(QStringLiteral("activate %1").arg(w));
            return true;
        };
        e.hidePalette = [] {};
        // Failures land in the same list as the actions, so one check shows which of the two
        // happened. The message text is dropped.
        e.showFailure = [this](const QString& title, const QString&) { acted.push_back(title); };
        coordinator = std::make_unique<WindowSwitchCoordinator>(session, std::move(e));
    }

    void load(std::vector<WindowSwitchEntry> entries)
    {
        WindowSwitchSweep::Result sweep;
        // Window numbers are the handle plus 100, so handle 0 becomes window 100 and stays clear
        // of the zero that exists() rejects. The loop has to run before the move below, which
        // takes the entries away.
        for (auto& e : entries)
            sweep.elements[e.handle] = {quintptr(100 + e.handle), 0, e.bundleID};
        sweep.entries = std::move(entries);
        session.load(std::move(sweep));
    }

    // The rank follows the handle, and the tests hand out 0, 1, 2 in order and count on row
    // numbers equal to handles. The bundle id is the name in lower case: "XTerm" gives "xterm".
    static WindowSwitchEntry entry(int handle, const char* app, const char* title, bool minimized = false)
    {
        WindowSwitchEntry e;
        e.handle = handle;
        e.appName = QString::fromUtf8(app);
        e.bundleID = e.appName.toLower();
        e.title = QString::fromUtf8(title);
        e.appRank = handle;
        e.isMinimized = minimized;
        return e;
    }

    // A new screen on each call works because what the tests change lives in the session and the
    // other members, not in the screen.
    WindowSwitchScreen screen()
    {
        WindowSwitchScreenServices services;
        services.session = &session;
        services.palette = &palette;
        services.environment = &kit;
        services.scheduler = &scheduler;
        // The return type is spelled out because a deduced one would be a value, not a reference
        // to the fixture's coordinator.
        services.coordinator = [this]() -> WindowSwitchCoordinator& { return *coordinator; };
        return WindowSwitchScreen(services);
    }

    WindowSwitchSession session;
    std::unique_ptr<WindowSwitchCoordinator> coordinator;
    std::set<quintptr> gone;
    std::vector<QString> acted;
    // The order matters: the scheduler is built on the clock and the palette on the scheduler, and
    // members are initialised as declared.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
};

TEST_F(WindowSwitchScreenTest, EmptyStatesMenusAndRowCommands)
{
    // Nothing has been loaded yet, so the snapshot itself is empty; after the load below, the same
    // empty list is the query's doing and the text differs.
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No open windows"));
    load({entry(0, "XTerm", "~/src"), entry(1, "Files", "   "), entry(2, "Gimp", "photo.xcf", true)});
    session.setQuery(QStringLiteral("zzz"));
    session.applyFilter();
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No windows found"));
    session.setQuery(QString());
    session.applyFilter();
    ASSERT_EQ(screen().rowCount(), 3);
    EXPECT_EQ(screen().emptyText(), std::nullopt);
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Switch to Window"));

    // A blank title is named by its application; a minimised window says so.
    EXPECT_EQ(screen().entry(1)->displayTitle(), QStringLiteral("Files"));
    EXPECT_EQ(WindowSwitchScreen::subtitle(*screen().entry(2)), QStringLiteral("Gimp · Minimized"));

    const auto shown = screen().actionMenuModel(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->header, QStringLiteral("~/src"));
    ASSERT_EQ(shown->items.size(), 4u);
    const auto minimised = screen().actionMenuModel(2);
    // Without "Minimize Window", "Hide Application" moves from position 2 to 1 and still has to
    // open its section.
    ASSERT_EQ(minimised->items.size(), 3u);
    EXPECT_EQ(minimised->items[1].title, QStringLiteral("Hide Application"));
    EXPECT_TRUE(minimised->items[1].startsSection);
    EXPECT_FALSE(screen().actionMenuModel(7));

    auto s = screen();
    // First a chord this screen does not handle on a row that exists, then one it handles on a row
    // that does not: both must be refused.
    EXPECT_FALSE(s.rowCommand(PaletteChordCommand::commandY, 0));
    EXPECT_FALSE(s.rowCommand(PaletteChordCommand::controlShiftQ, 9));
    EXPECT_TRUE(s.rowCommand(PaletteChordCommand::controlShiftQ, 0));
    EXPECT_TRUE(s.rowCommand(PaletteChordCommand::controlShiftM, 1));
    // The two refused chords left no trace, and rows 0 and 1 reached windows 100 and 101.
    EXPECT_EQ(acted, (std::vector<QString>{QStringLiteral("close 100"), QStringLiteral("minimize 101")}));

    acted.clear();
    screen().activate(9); // beyond the list: nothing
    EXPECT_TRUE(acted.empty());
    // Window 100 closes after the load, while the session still lists it. The single entry in
    // acted is then the failure title, with no "activate 100" beside it.
    gone.insert(100);
    screen().activate(0);
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0], QStringLiteral("Couldn’t Switch to “~/src”"));
}

TEST_F(WindowSwitchScreenTest, ListPaintsInLightAndDark)
{
    load({entry(0, "XTerm", "~/src/kestrova — make"), entry(1, "Files", ""), entry(2, "Gimp", "photo.xcf", true)});
    const WindowRowsView::Input input = WindowSwitchScreen::listInput(session.filtered(), std::nullopt, QStringLiteral("1"));
    ASSERT_EQ(input.rows.size(), 3u);
    EXPECT_EQ(input.rows[2].subtitle, QStringLiteral("Gimp · Minimized"));
    EXPECT_TRUE(input.rows[2].dimmed);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        // A new list is made after the appearance is set, so nothing painted for the previous one
        // can carry over.
        WindowRowsView list(kit);
        list.resize(720, 300);
        list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        // DrawChildren leaves out the widget's own window background, so the image is filled first
        // with a colour that suits the appearance.
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // An image left at its fill would hold one colour; more than eight shows that something
        // was drawn on it.
        EXPECT_GT(testing::distinctColours(shot), 8);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-switcher")) + QStringLiteral("/switcher-")
                              + suffix + QStringLiteral(".png")));
    }
}


TEST_F(WindowSwitchScreenTest, RowsReachAssistiveTechnologyAndSelectionMovesAreAnnounced)
{
    // The log exists before the list does and is cleared before each step, so every check sees the
    // events of its own step.
    testing::AccessibilityEventLog log;
    load({entry(0, "XTerm", "~/src"), entry(1, "Files", "notes"), entry(2, "Gimp", "photo.xcf", true)});
    QWidget body;
    body.resize(720, 400);
    // The screen is a temporary that ends with this statement, while the list lives on in body.
    // Its callbacks must not depend on the screen.
    QWidget* list = screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow));
    list->resize(720, 400);
    body.show();
    body.activateWindow();
    // Activation comes later through the event loop, and the focused state checked below holds
    // only in an active window.
    ASSERT_TRUE(testing::waitUntil([&] { return body.isActiveWindow(); }, std::chrono::seconds(20)));

    // The palette's own thin scroll bar stands in for the native one.
    EXPECT_TRUE(list->findChild<kit::ThinScrollbar*>());
    // With the native bar left on, two scroll bars would show side by side.
    EXPECT_EQ(static_cast<QAbstractScrollArea*>(list)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    ASSERT_EQ(iface->childCount(), 3);
    // The second text is the row's subtitle. It is expected as both description and value, so a
    // client that reads either one learns the application.
    const struct {
        const char* name;
        const char* value;
        bool selected;
    } rows[] = {{"~/src", "XTerm", false}, {"notes", "Files", true}, {"photo.xcf", "Gimp · Minimized", false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = iface->child(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(row->text(QAccessible::Description), QString::fromUtf8(rows[i].value));
        EXPECT_EQ(row->text(QAccessible::Value), QString::fromUtf8(rows[i].value));
        EXPECT_EQ(row->state().selected, rows[i].selected);
        EXPECT_EQ(row->state().focused, rows[i].selected); // the palette's window is active
        EXPECT_TRUE(row->state().selectable);
        EXPECT_EQ(row->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(row), i);
        // A round trip through screen coordinates: the point in the middle of a row must lead back
        // to that same row.
        EXPECT_EQ(iface->childAt(row->rect().center().x(), row->rect().center().y()), row);
    }

    // The palette renders again with the selection one down: the same list, and the move is told.
    log.clear();
    EXPECT_EQ(screen().content(&body, 2, ScrollIntent::make(ScrollIntent::Kind::follow)), list);
    // A screen reader holds on to the object it was given, so a new render must keep the interface
    // as well as the widget.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list), iface);
    EXPECT_FALSE(iface->child(1)->state().selected);
    EXPECT_TRUE(iface->child(2)->state().selected);
    using Event = testing::AccessibilityEventLog::Event;
    // The order is part of the check: row 1 loses the selection, row 2 gains it, and the focus
    // follows last.
    EXPECT_EQ(log.events(), (std::vector<Event>{{QAccessible::SelectionRemove, QStringLiteral("notes")},
                                                {QAccessible::Selection, QStringLiteral("photo.xcf")},
                                                {QAccessible::Focus, QStringLiteral("photo.xcf")}}));
    // The same selection again tells nothing.
    log.clear();
    // Events from a render that changed nothing would make a screen reader repeat the row.
    screen().content(&body, 2, ScrollIntent::make(ScrollIntent::Kind::follow));
    EXPECT_TRUE(log.events().empty());

    // A query that changes the rows resets them, then names the selected one.
    log.clear();
    // "gimp" matches through the application's name, as the title is "photo.xcf". The one row left
    // was row 2 and is now row 0, hence the 0 passed to content().
    session.setQuery(QStringLiteral("gimp"));
    session.applyFilter();
    EXPECT_EQ(screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top)), list);
    ASSERT_EQ(log.of(QAccessible::TableModelChanged).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::TableModelChanged)[0].object, list);
    EXPECT_EQ(log.of(QAccessible::TableModelChanged)[0].modelChange, QAccessibleTableModelChangeEvent::ModelReset);
    // "photo.xcf" was selected before the query too, yet it is announced again, since the reset
    // made the earlier rows invalid.
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("photo.xcf"));
    // The old rows went with the reset, so none of them is reported as deselected.
    EXPECT_TRUE(log.of(QAccessible::SelectionRemove).empty());
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("photo.xcf"));

    // No rows: the list says why.
    session.setQuery(QStringLiteral("zzz"));
    session.applyFilter();
    // Index 0 is out of range here, so the list gets no selected id and the empty text instead of
    // rows.
    screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("No windows found"));
}

} // namespace
} // namespace kv
