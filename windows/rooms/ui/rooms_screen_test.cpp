/*
 * Runs RoomsScreen against a real coordinator, store and runner placed over in-memory defaults and
 * window frames. The fixture saves two rooms and gathers what the callbacks report in one list,
 * messages, whose last entry the tests compare. Palette, store and coordinator are shared by the
 * screens of a test, while screen() builds a new RoomsScreen each time. As rows are read at
 * construction, a test sets the query first and calls screen() afterwards.
 */
#include "windows/rooms/ui/rooms_screen.h"
#include "windows/ui/window_rows_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/accessibility_events.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Callbacks capture the fixture itself, so screens and menus made from it must not be used after
// it.
class RoomsScreenTest : public ::testing::Test {
protected:
    RoomsScreenTest()
    {
        RoomCoordinator::Environment e;
        e.windowManagementEnabled = [] { return true; };
        // Keeps only the title and answers at once, so no step waits for a dialog to be closed.
        e.showFailure = [this](const QString& title, const QString&, std::function<void()> answered) {
            messages.push_back(title);
            answered();
        };
        e.showMessage = [this](const QString& m) { messages.push_back(m); };
        // Built in the body because its environment has to be filled in first; store and runner
        // are members and exist by now.
        coordinator = std::make_unique<RoomCoordinator>(store, runner, std::move(e));
        // "Code" is saved last and comes out as row 0, "Writing" as row 1; the tests' indices
        // depend on this order.
        for (const char* name : {"Writing", "Code"}) {
            Room room;
            room.name = QString::fromLatin1(name);
            // XTerm appears twice so that the window count, 3, differs from the number of
            // applications listed, 2.
            for (const char* app : {"XTerm", "Gedit", "XTerm"})
                room.windows.push_back(RoomWindow{QString::fromLatin1(app).toLower(), QString::fromLatin1(app), {}, {}, QRectF(0, 0, 1, 1), {}});
            EXPECT_TRUE(store.save(room).has_value());
        }
    }

    // Without picker, openEditor stays empty, which selects the path that creates a room from the
    // open windows. displayKey is left unset in both cases.
    RoomsScreen screen(bool picker = false)
    {
        RoomsScreenServices services;
        if (picker)
            services.openEditor = [this](const std::optional<Room>& room, const QString& name) {
                // Writes the room, or "-" for a new one, then the name: "picker Code Code" edits a
                // room and "picker - Tea" starts one.
                messages.push_back(QStringLiteral("picker ") + (room ? room->name : QStringLiteral("-")) + u' ' + name);
            };
        services.palette = &palette;
        services.environment = &kit;
        // Returns a reference, so screens built one after another work on the same coordinator.
        services.coordinator = [this]() -> RoomCoordinator& { return *coordinator; };
        services.showFailure = [this](const QString& m) { messages.push_back(m); };
        services.showMessage = [this](const QString& m) { messages.push_back(QStringLiteral("note ") + m); };
        services.confirmDelete = [this](const Room& room) { messages.push_back(QStringLiteral("delete ") + room.name); };
        services.cycleLayout = [this](const Room& room, bool backwards) {
            messages.push_back(room.name + (backwards ? QStringLiteral(" back") : QStringLiteral(" next")));
        };
        return RoomsScreen(services);
    }

    // The order of these members matters, as they are constructed from top to bottom: home gives
    // the paths for ledger and store, defaults feeds minimums and store, and runner needs frames,
    // ledger and minimums. The coordinator is destroyed before the store and runner it was given.
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryWindowFrames frames;
    RoomParkingLedger ledger{home.path() + QStringLiteral("/room-parking.json")};
    RoomMinimumSizeStore minimums{defaults};
    RoomStore store{defaults, home.path() + QStringLiteral("/rooms-unreadable.json")};
    RoomRunner runner{RoomRunner::Environment{&frames, {}, 0, {}, {}, std::chrono::milliseconds(10)}, ledger, minimums};
    std::unique_ptr<RoomCoordinator> coordinator;
    std::vector<QString> messages;
    testing::ManualClock clock;
    // The scheduler needs the clock, and the palette below needs the scheduler, so these three
    // keep their order.
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
};

// Ctrl+N names a new room after the typed text whatever row is selected; Super+X, which the
// menu's "Delete Room" shows, asks to delete a room row and leaves other rows to the palette.
TEST_F(RoomsScreenTest, NewAndDeleteCommands)
{
    const PaletteRowCommand newItem = PaletteChordCommand::commandN, remove = PaletteChordCommand::controlX;
    // The query is still empty, so the chord is handled but yields a note instead of opening the
    // picker.
    EXPECT_TRUE(screen(true).rowCommand(newItem, 0));
    EXPECT_EQ(messages.back(), QStringLiteral("note Type a name for the room first"));
    EXPECT_TRUE(screen(true).rowCommand(remove, 1));
    EXPECT_EQ(messages.back(), QStringLiteral("delete Writing"));

    // The spaces show that the name is trimmed on its way to the picker, which receives "Co".
    palette.setQuery(QStringLiteral("  Co "));
    ASSERT_EQ(screen(true).row(0)->kind, RoomRow::Kind::room); // "Code" matches and is selected
    EXPECT_TRUE(screen(true).rowCommand(newItem, 0));
    EXPECT_EQ(messages.back(), QStringLiteral("picker - Co"));
    const std::int64_t last = screen(true).rowCount() - 1;
    // "Co" matches "Code" only in part, so a row to create a room of that name is still offered,
    // after the matches.
    ASSERT_EQ(screen(true).row(last)->kind, RoomRow::Kind::create);
    // An unchanged count shows that the two refused commands reported nothing, which comparing the
    // last message could miss.
    const auto before = messages.size();
    EXPECT_FALSE(screen(true).rowCommand(remove, last));
    // A chord the screen does not know is refused even on a room row.
    EXPECT_FALSE(screen(true).rowCommand(PaletteChordCommand::commandE, 0));
    EXPECT_EQ(messages.size(), before);
}

TEST_F(RoomsScreenTest, RowsTitlesActionsAndTheList)
{
    // An empty query lists the two saved rooms and no create row.
    ASSERT_EQ(screen().rowCount(), 2);
    EXPECT_EQ(screen().title(*screen().row(0)), QStringLiteral("Code"));
    EXPECT_EQ(screen().subtitle(*screen().row(0)), QStringLiteral("3 windows · XTerm, Gedit"));
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Enter Room"));
    const auto menu = screen().actionMenuModel(0);
    ASSERT_TRUE(menu);
    // Enter, next layout, remember and delete; the picker's item is absent because screen() has no
    // openEditor here.
    EXPECT_EQ(menu->items.size(), 4u);
    EXPECT_TRUE(menu->items.back().isDestructive);
    auto s = screen();
    EXPECT_TRUE(s.handlesTab(1, true));
    EXPECT_EQ(messages.back(), QStringLiteral("Writing back"));

    palette.setQuery(QStringLiteral("Tea"));
    // "Tea" is in neither the room names nor their applications, so only the create row is left.
    ASSERT_EQ(screen().rowCount(), 1);
    EXPECT_EQ(screen().title(*screen().row(0)), QStringLiteral("Create Room “Tea”"));
    EXPECT_EQ(screen().primaryActionTitle(), QStringLiteral("Create Room"));
    EXPECT_FALSE(screen().hasActions(0));
    // Tab on the create row is swallowed: the typed name stays on this screen.
    const auto before = messages.size();
    EXPECT_TRUE(screen().handlesTab(0, false));
    EXPECT_EQ(messages.size(), before);
    EXPECT_EQ(palette.query(), QStringLiteral("Tea"));
    // Nothing is open: the new room has no windows and the user is told why.
    screen().activate(0);
    // The text is the error from createFromOpenWindows(), passed on through the showFailure
    // service.
    EXPECT_EQ(messages.back(), QStringLiteral("Choose at least one window for the room."));

    palette.setQuery(QString());
    // Agrees with the selection handed to content() below, leaving row 0, whose tile is measured,
    // unselected.
    palette.setSelection(1);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        auto rooms = screen();
        // With a null parent nobody else owns the view, hence the unique_ptr.
        std::unique_ptr<QWidget> view(rooms.content(nullptr, 1, ScrollIntent::make(ScrollIntent::Kind::follow)));
        view->resize(720, 300);
        QImage shot(view->size(), QImage::Format_ARGB32_Premultiplied);
        // The render below draws children only, without the window background, so the image gets a
        // backdrop that suits the appearance.
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        view->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // A blank or flat picture would have only a few colours.
        EXPECT_GT(testing::distinctColours(shot), 8);
        // Each row's door stands on the rooms' mint tile (mint square in the light look, mint
        // glyph on a dark square in the dark one), not as a bare grey symbol.
        auto* rowsView = qobject_cast<WindowRowsView*>(view.get());
        ASSERT_TRUE(rowsView);
        QAccessibleInterface* first = QAccessible::queryAccessibleInterface(rowsView)->child(0);
        // Accessible rectangles are in screen coordinates; taking away the viewport's global
        // origin turns them into positions in the picture.
        const QRect row(first->rect().topLeft() - rowsView->viewport()->mapToGlobal(QPoint(0, 0)), first->rect().size());
        int mint = 0;
        // Scans a square of 26 by 26 pixels that starts 8 from the row's left edge and is centred
        // on its height: a centre at y 30 covers 17 to 42.
        for (int y = row.center().y() - 13; y < row.center().y() + 13; ++y)
            for (int x = row.left() + 8; x < row.left() + 8 + 26; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Adds one for each pixel that passes. A grey has three equal channels, so it
                // cannot have green above 140 and red below 120 at once.
                mint += c.green() > 140 && c.blue() > 120 && c.red() < 120;
            }
        // Over 20 of the 676 pixels are enough, because in the dark look only the glyph is mint.
        EXPECT_GT(mint, 20) << (appearance == kit::Appearance::dark ? "dark" : "light");
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("windows-rooms")) + QStringLiteral("/rooms-list-") + suffix
                              + QStringLiteral(".png")));
    }
}

// With the window picker: the typed name of a room chooses its windows again, another name
// makes a room in the picker, and the menu offers "Choose Windows…".
TEST_F(RoomsScreenTest, RoomsAreMadeAndEditedInTheWindowPicker)
{
    // Spaces and case are ignored in the match, so the second row edits "Code" instead of creating
    // another room.
    palette.setQuery(QStringLiteral(" code "));
    ASSERT_EQ(screen(true).rowCount(), 2);
    palette.setSelection(1);
    // Copied, because the temporary screen that owns the row is gone at the end of this statement.
    const RoomRow edit = *screen(true).row(1);
    EXPECT_EQ(edit.kind, RoomRow::Kind::edit);
    EXPECT_EQ(screen(true).title(edit), QStringLiteral("Choose Windows for “Code”"));
    EXPECT_EQ(screen(true).subtitle(edit), QStringLiteral("Pick the open windows that belong in it"));
    EXPECT_EQ(screen(true).primaryActionTitle(), QStringLiteral("Choose Windows"));
    EXPECT_FALSE(screen(true).hasActions(1));
    screen(true).activate(1);
    EXPECT_EQ(messages.back(), QStringLiteral("picker Code Code"));

    palette.setQuery(QStringLiteral("Tea"));
    // Row 0 is now the create row, and with the picker it passes the name on without a room.
    screen(true).activate(0);
    EXPECT_EQ(messages.back(), QStringLiteral("picker - Tea"));

    palette.setQuery(QString());
    const auto menu = screen(true).actionMenuModel(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 5u);
    EXPECT_EQ(menu->items[2].title, QStringLiteral("Remember Arrangement"));
    EXPECT_EQ(menu->items[3].title, QStringLiteral("Choose Windows…"));
    // The screen that built the menu no longer exists, so this also proves that the action carries
    // its own copies.
    menu->items[3].action();
    EXPECT_EQ(messages.back(), QStringLiteral("picker Code Code"));
}


// Assistive technology reads a room row's layout after its subtitle, and the picker's row its
// invitation; the selected row says so.
TEST_F(RoomsScreenTest, RowsReadTheirLayoutToAssistiveTechnology)
{
    testing::AccessibilityEventLog log;
    palette.setQuery(QStringLiteral(" code "));
    // Stands in as the palette's body: it owns the list and is where the second content() call
    // finds it again.
    QWidget body;
    body.resize(720, 300);
    QWidget* list = screen(true).content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow));
    list->resize(720, 300);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(iface);
    ASSERT_EQ(iface->childCount(), 2);
    const struct {
        // Plain UTF-8 text, decoded with fromUtf8() below because of the separator and the curly
        // quotes.
        const char* name;
        const char* value;
        bool selected;
    } rows[] = {{"Code", "3 windows · XTerm, Gedit, Auto layout", false},
                {"Choose Windows for “Code”", "Pick the open windows that belong in it", true}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = iface->child(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(rows[i].name));
        // The accessibility value is exposed as the description; for the room it is the subtitle
        // followed by the layout.
        EXPECT_EQ(row->text(QAccessible::Description), QString::fromUtf8(rows[i].value));
        EXPECT_EQ(row->state().selected, rows[i].selected);
    }
    // The layout stands at the room row's end, with Tab's key cap while selected; the edit row has none.
    auto* rowsView = qobject_cast<WindowRowsView*>(list);
    ASSERT_TRUE(rowsView);
    EXPECT_EQ(rowsView->input().rows[0].trailing, QStringLiteral("Auto"));
    EXPECT_TRUE(rowsView->input().rows[0].trailingTabKey);
    EXPECT_TRUE(rowsView->input().rows[1].trailing.isEmpty());
    EXPECT_FALSE(rowsView->input().rows[1].trailingTabKey);
    // The list on screen takes the next render; its selection moved up.
    log.clear();
    // The same parent must give back the same widget, now showing another screen's rows with row 0
    // selected.
    EXPECT_EQ(screen(true).content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::follow)), list);
    // Exactly one event: the renewed list announces the move of the selection and does not repeat
    // it.
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("Code"));
    // The interface obtained before the second render still answers, and reports the new state.
    EXPECT_TRUE(iface->child(0)->state().selected);
}

} // namespace
} // namespace kv
