/*
 * Tests the picker's wording, its screen and its painted list against a real coordinator, session
 * and runner, with windows and defaults held in memory. The fixture's screen() builds a new screen
 * for each call, so whatever carries over between steps lives in the coordinator or the palette.
 * Previews and messages are recorded through the coordinator's callbacks, which lets the tests
 * count how often the desktop would have been redrawn.
 */
#include "windows/rooms/ui/room_picker_list.h"
#include "windows/rooms/ui/room_picker_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/accessibility_events.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Rows made with the default handle share the identifier "window:0"; a test that tells rows apart
// has to pass its own.
RoomPickerRow windowRow(const char* app, const char* title, bool minimized = false, bool hidden = false, int handle = 0)
{
    RoomLiveWindow w;
    w.handle = handle;
    w.bundleID = QString::fromLatin1(app).toLower();
    w.appName = QString::fromLatin1(app);
    w.title = QString::fromUtf8(title);
    w.isMinimized = minimized;
    w.isAppHidden = hidden;
    return {RoomPickerRow::Kind::window, w, {}};
}

TEST(RoomPickerTextTest, TitlesDetailsAndWhatIsReadAloud)
{
    struct Case {
        RoomPickerRow row;
        QString title;
        QString detail;
    };
    const RoomPickerRow app{RoomPickerRow::Kind::app, {}, {QStringLiteral("gimp"), QStringLiteral("GIMP"), std::nullopt}};
    // Each row is checked for both its title and its detail, so the cases cover the order of the
    // conditions as well as the texts.
    const std::vector<Case> cases{
        {windowRow("XTerm", "build"), "build", "XTerm"},
        {windowRow("XTerm", "  \n "), "XTerm", "XTerm"}, // a blank title gives way to the application
        {windowRow("Gedit", "notes", true), "notes", "Gedit · Minimized"},
        {windowRow("Gedit", "notes", true, true), "notes", "Gedit · Hidden"}, // hidden wins over minimised
        {app, "GIMP", "App · Opens with the room"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoomPickerText::title(c.row), c.title);
        EXPECT_EQ(RoomPickerText::detail(c.row), c.detail);
    }
    EXPECT_EQ(RoomPickerText::accessibilityValue(windowRow("XTerm", "build"), std::nullopt), QStringLiteral("XTerm"));
    EXPECT_EQ(RoomPickerText::accessibilityValue(windowRow("XTerm", "build"), 2), QStringLiteral("XTerm, number 2 in the room"));
    // An application's name that looks like a placeholder is read as typed.
    EXPECT_EQ(RoomPickerText::accessibilityValue(windowRow("%2", "build", true), 1), QStringLiteral("%2 · Minimized, number 1 in the room"));
    {
        // A translation may put the name and the number anywhere in its sentence.
        class Reordering final : public QTranslator {
        public:
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                if (qstrcmp(context, "RoomPickerList") != 0)
                    return {};
                if (qstrcmp(source, "%1 · Minimized") == 0)
                    return QStringLiteral("Minimiert: %1");
                if (qstrcmp(source, "%1, number %2 in the room") == 0)
                    return QStringLiteral("Nr. %2 im Raum: %1");
                return {};
            }
            // A QTranslator without a loaded file calls itself empty; this one has its texts in
            // code.
            bool isEmpty() const override { return false; }
        } reordering;
        QCoreApplication::installTranslator(&reordering);
        const QString value = RoomPickerText::accessibilityValue(windowRow("Gedit", "notes", true), 3);
        // Removed before the check, so that nothing after this line is translated.
        QCoreApplication::removeTranslator(&reordering);
        // The detail becomes "Minimiert: Gedit" first and is then put in for %1, behind the
        // number, although it is the first argument.
        EXPECT_EQ(value, QStringLiteral("Nr. 3 im Raum: Minimiert: Gedit"));
    }
    // A window whose handle is 3 and an application whose identifier is 3 stay apart.
    const RoomPickerRow three{RoomPickerRow::Kind::app, {}, {QStringLiteral("3"), QStringLiteral("Three"), std::nullopt}};
    EXPECT_EQ(windowRow("A", "a", false, false, 3).id(), QStringLiteral("window:3"));
    EXPECT_EQ(three.id(), QStringLiteral("app:3"));
    // The number alone would match; the kind of the pick keeps the two apart.
    EXPECT_EQ(RoomPickerText::place(three, {RoomPick::window(3)}), std::nullopt);
}

// Sets up one screen, four windows and one application to offer, in a room named "Writing". The
// windows are not read until a test loads the session, so tests can still change them or look at
// the state before.
class RoomPickerScreenTest : public ::testing::Test {
protected:
    RoomPickerScreenTest()
    {
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
        frames.displayList = {{1, QStringLiteral("Virtual-1"), std::nullopt}};
        // Counts the windows: the frame, class and process identifier use it before the increment,
        // the key after. The four windows get the process identifiers 100 to 103 and the keys 1 to
        // 4.
        int n = 0;
        for (const char* title : {"notes.txt — Gedit", "~/src/kestrova", "Inbox", "  "}) {
            MemoryWindowFrames::Window w;
            w.frame = QRect(40 * n, 30 * n, 700, 500);
            w.className = QString::fromLatin1(n == 0 ? "Gedit" : n == 2 ? "Thunderbird" : "XTerm");
            // Read as UTF-8 because the first title has a dash outside Latin-1. The last title is
            // only spaces, so that row shows its application's name.
            w.title = QString::fromUtf8(title);
            w.pid = 100 + n;
            frames.windows[quintptr(++n)] = w;
        }
        RoomCoordinator::Environment e;
        e.windowManagementEnabled = [] { return true; };
        e.showMessage = [this](const QString& m) { messages.push_back(m); };
        e.applications = [] {
            return std::vector<RoomSessionApp>{{QStringLiteral("gimp"), QStringLiteral("GIMP"), std::nullopt}};
        };
        // Only the number of cards is kept: an entry of 0 is a preview made with no picks, which
        // is not the same as no preview at all.
        e.showPickPreview = [this](const std::vector<RoomPreviewCard>& cards) { previews.push_back(int(cards.size())); };
        coordinator = std::make_unique<RoomCoordinator>(store, runner, std::move(e));
        coordinator->session().setRoomName(QStringLiteral("Writing"));
    }

    // The rows are fetched in the constructor, so a new screen is needed to see a changed query.
    // No icon function is given.
    RoomPickerScreen screen()
    {
        RoomPickerScreenServices services;
        services.palette = &palette;
        services.environment = &kit;
        services.coordinator = [this]() -> RoomCoordinator& { return *coordinator; };
        return RoomPickerScreen(services);
    }

    std::unique_ptr<RoomPickerList> list(std::int64_t selection, ScrollIntent::Kind scroll = ScrollIntent::Kind::follow)
    {
        auto s = screen();
        // Made without a parent, so the caller owns the list. The screen is gone when this
        // returns; the list's callbacks keep working because they hold copies of the services.
        std::unique_ptr<RoomPickerList> view(static_cast<RoomPickerList*>(s.content(nullptr, selection, ScrollIntent::make(scroll))));
        view->resize(720, 200);
        return view;
    }

    // The order of these members matters, as they are initialised from top to bottom: the ledger
    // and the store read the home's path, the stores use the defaults, and the palette needs the
    // scheduler, which needs the clock.
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryWindowFrames frames;
    RoomParkingLedger ledger{home.path() + QStringLiteral("/room-parking.json")};
    RoomMinimumSizeStore minimums{defaults};
    RoomStore store{defaults, home.path() + QStringLiteral("/rooms-unreadable.json")};
    RoomRunner runner{RoomRunner::Environment{&frames, {}, 0, {}, {}, std::chrono::milliseconds(10)}, ledger, minimums};
    // Filled in the constructor's body, once its callbacks are put together. Declared after the
    // store and the runner, so it is destroyed before them.
    std::unique_ptr<RoomCoordinator> coordinator;
    std::vector<QString> messages;
    std::vector<int> previews;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
};

TEST_F(RoomPickerScreenTest, EmptyStatesFollowTheSweepAndTheQuery)
{
    EXPECT_EQ(screen().emptyText(), QStringLiteral("Reading windows…"));
    palette.setQuery(QStringLiteral("inkscape"));
    // A query makes no difference until the first sweep is in.
    EXPECT_EQ(screen().emptyText(), QStringLiteral("Reading windows…"));
    // Emptied before the sweep, so that only the application is left to be found.
    frames.windows.clear();
    coordinator->loadSessionIfNeeded();
    palette.setQuery(QString());
    // The application is on offer here too, but it is listed only once a query asks for it.
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No open windows — type an app's name to add it"));
    palette.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No windows or apps found"));
    palette.setQuery(QStringLiteral("gi"));
    // "gi" matches GIMP, so there is a row and no sentence.
    EXPECT_EQ(screen().emptyText(), std::nullopt);
    EXPECT_EQ(screen().rows().front().id(), QStringLiteral("app:gimp"));
}

// The desktop preview follows the picks from the moment the screen shows, and again after each
// fresh sweep; redrawing the same list for the same sweep does not make it again.
TEST_F(RoomPickerScreenTest, ThePreviewIsMadeWhenTheScreenShowsAndAfterEachSweep)
{
    coordinator->loadSessionIfNeeded();
    // Drops whatever the setup recorded, so the counts below belong to content() alone.
    previews.clear();
    QWidget body;
    screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    EXPECT_EQ(previews, std::vector<int>{0}) << "a room previewed before stays on the desktop";
    // The same parent gives the same list back, and the revision has not changed: a new selection
    // alone makes no preview.
    screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow));
    EXPECT_EQ(previews.size(), 1u);
    // Toggled on the session itself, past the screen's own toggle(), so this step makes no
    // preview; the one expected below comes from the new sweep.
    coordinator->session().toggle(RoomPick::window(0));
    coordinator->session().load(runner.sweep(), {});
    screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow));
    // The second entry is 1 because the pick outlived the sweep.
    EXPECT_EQ(previews, (std::vector<int>{0, 1}));
}

TEST_F(RoomPickerScreenTest, ReturnTogglesTheSelectedRowAndCtrlReturnSaves)
{
    coordinator->loadSessionIfNeeded();
    // The four windows only: with no query the application is not listed.
    ASSERT_EQ(screen().rowCount(), 4);
    // The title follows the palette's selection while activate() goes by its argument, so both are
    // set to row 1.
    palette.setSelection(1);
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Add to “Writing”"));
    screen().activate(1);
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Remove from “Writing”"));
    EXPECT_EQ(palette.selection(), 1);
    screen().activate(3);
    // The rows are picked in the order 1, 3, 0, which gives row 1 the number 1, row 3 the number 2
    // and row 0 the number 3.
    screen().activate(0);
    // Numbers follow the order of picking, not of the list; taking out the first renumbers the rest.
    const auto places = [this] {
        std::vector<std::optional<int>> out;
        const RoomPickerScreen shown = screen();
        for (const RoomPickerRow& row : shown.rows())
            out.push_back(RoomPickerText::place(row, coordinator->session().picked()));
        return out;
    };
    EXPECT_EQ(places(), (std::vector<std::optional<int>>{3, 1, std::nullopt, 2}));
    screen().activate(1);
    // With row 1 gone the picks are 3 and 0, so each of them moves up by one.
    EXPECT_EQ(places(), (std::vector<std::optional<int>>{2, std::nullopt, std::nullopt, 1}));
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Add to “Writing”"));
    // Rows 1, 3, 0 and 1 again make four; loading the session added none.
    EXPECT_EQ(previews.size(), 4u); // each toggle refreshes the preview
    screen().activate(9); // outside the rows: nothing
    EXPECT_EQ(coordinator->session().picked().size(), 2u);

    const auto menu = screen().actionMenuModel(1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, QStringLiteral("Writing"));
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0].title, QStringLiteral("Add to “Writing”"));
    EXPECT_EQ(menu->items[1].title, QStringLiteral("Save Room"));
    menu->items[0].action();
    // Picked again, row 1 goes to the end behind rows 3 and 0 and does not get its old number
    // back.
    EXPECT_EQ(places()[1], 3);
    // Tab and Shift+Tab are the picker's: the palette's own Tab would leave and drop the picks.
    EXPECT_TRUE(screen().handlesTab(1, false));
    EXPECT_TRUE(screen().handlesTab(1, true));
    EXPECT_EQ(places()[1], 3);

    // Ctrl+Return is the screen's even when the save is refused.
    coordinator->session().setPicked({});
    EXPECT_TRUE(screen().commandActivate(0));
    EXPECT_EQ(messages.back(), QStringLiteral("Pick at least one window or app for the room"));
    coordinator->session().toggle(screen().rows()[0].pick());
    EXPECT_TRUE(screen().commandActivate(0));
    // One pick is enough, and the room is stored under the session's name.
    ASSERT_TRUE(store.room(QStringLiteral("Writing")));
}

TEST_F(RoomPickerScreenTest, TheListNumbersPicksAndAClickTogglesItsOwnRow)
{
    coordinator->loadSessionIfNeeded();
    auto& session = coordinator->session();
    // Row 2 is picked before row 0, so the numbers in the list run against its order.
    session.toggle(screen().rows()[2].pick());
    session.toggle(screen().rows()[0].pick());
    palette.setSelection(0);
    auto view = list(0);
    // show() takes its input by value, so the list's own input is copied before it is replaced.
    // The empty callbacks check that the list can do without them.
    view->show(view->input(), ScrollIntent::make(ScrollIntent::Kind::follow), {});
    EXPECT_EQ(view->verticalScrollBar()->value(), 0); // first row selected: the margin above it shows
    // The first row starts below the top margin, with nothing scrolled away.
    EXPECT_EQ(view->rowRect(0).top(), 8);

    // A click on a row that is not selected toggles that row; the selection stays.
    auto clicked = list(0);
    // rowRect() already takes the scrolling into account, so its centre can serve as the position
    // in the viewport.
    const QPoint middle = clicked->rowRect(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, middle, clicked->viewport()->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent to the viewport, because a scroll area gets its mouse events through it.
    QCoreApplication::sendEvent(clicked->viewport(), &press);
    // Rows 2 and 0 are picked already, so the clicked row becomes number 3.
    EXPECT_EQ(RoomPickerText::place(screen().rows()[1], session.picked()), 3);
    EXPECT_EQ(palette.selection(), 0);

    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        // Set before the list is made and painted, as the colours are looked up in the environment
        // while painting.
        kit.setAppearance(appearance);
        auto shown = list(1);
        shown->resize(720, 260);
        QImage shot(shown->size(), QImage::Format_ARGB32_Premultiplied);
        // The list is rendered below without its window background, so the picture supplies a
        // ground for the translucent fills to blend with.
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        shown->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // A loose check that rows were really painted: a blank picture would have a single colour.
        EXPECT_GT(testing::distinctColours(shot), 8);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-rooms")) + QStringLiteral("/room-picker-") + suffix
                              + QStringLiteral(".png")));
    }
}


// A row is read as its title, then its detail and its place among the picks; picking a row
// tells its new value without resetting the list.
TEST_F(RoomPickerScreenTest, RowsReadTheirPlaceToAssistiveTechnology)
{
    // Listening before the list exists, so the events of the first showing are logged as well;
    // they are cleared before the part that counts them.
    testing::AccessibilityEventLog log;
    coordinator->loadSessionIfNeeded();
    auto& session = coordinator->session();
    // Row 1 is both picked and selected, row 0 neither, so the loop below sees each state once.
    session.toggle(screen().rows()[1].pick());
    QWidget body;
    body.resize(720, 300);
    QWidget* shown = screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow));
    auto* view = qobject_cast<RoomPickerList*>(shown);
    ASSERT_TRUE(view);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(iface);
    ASSERT_EQ(iface->childCount(), int(view->input().rows.size()));
    ASSERT_GE(iface->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RoomPickerRow& row = view->input().rows[std::size_t(i)];
        QAccessibleInterface* item = iface->child(i);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), RoomPickerText::title(row));
        // The name carries the title; the detail and the place are in the description, and a row
        // that is not picked has no place to read.
        EXPECT_EQ(item->text(QAccessible::Description),
                  i == 1 ? RoomPickerText::detail(row) + QStringLiteral(", number 1 in the room") : RoomPickerText::detail(row));
        EXPECT_EQ(item->state().selected, i == 1);
    }

    // From here on only the effect of the next pick is counted.
    log.clear();
    // Row 0 becomes the second pick and row 1 stays the first, so exactly one row has something
    // new to tell.
    session.toggle(screen().rows()[0].pick());
    EXPECT_EQ(screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow)), shown);
    EXPECT_TRUE(log.of(QAccessible::TableModelChanged).empty());
    ASSERT_EQ(log.of(QAccessible::DescriptionChanged).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::DescriptionChanged)[0].name, RoomPickerText::title(view->input().rows[0]));
    // The interfaces fetched before the change give the new value, so a screen reader need not ask
    // for them again.
    EXPECT_TRUE(iface->child(0)->text(QAccessible::Description).endsWith(QStringLiteral(", number 2 in the room")));
}

} // namespace
} // namespace kv
