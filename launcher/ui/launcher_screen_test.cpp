/*
 * Runs the launcher screen through its host with a real palette state, a fake catalogue and a
 * hand-driven clock, then tests the list view alone with models made directly. A host test changes
 * the palette or the catalogue, asks for a screen again and checks the selection, the catalogue's
 * recorded calls or the painted pixels. The host learns of changed stores through the catalogue's
 * revision, so edits behind rows already built raise it or come with a new query. Row rectangles
 * are in content coordinates: the scroll offset is taken off for clicks and pixels, and pixel
 * tests also multiply by the device pixel ratio.
 */
#include "launcher/ui/launcher_screen.h"

#include "hotkeys/ui/slot_chord_reveal.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/ui/entry_icons.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/scroll_decorations.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <memory>

#include <cstdio>
#include <unistd.h>

namespace kv::launcher_ui {
namespace {

using K = AppEntry::Kind;
using fixture::entry;
using C = PaletteChordCommand;

// The members are declared in the order they need each other: the scheduler takes the clock, the
// palette takes the scheduler, and the host takes the palette, catalogue and environment.
// Destruction runs the other way, so the host goes before what it refers to.
class LauncherScreenTest : public ::testing::Test {
protected:
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment environment;
    fixture::Catalogue catalogue;
    int followed = 0;
    // Raised by the host's first callback, which asks for the actions menu; the right-click tests
    // read it.
    int actionsOpened = 0;
    std::optional<QString> focus;
    LauncherScreenHost host{palette, catalogue, environment,
                            {[this] { ++actionsOpened; }, {}, [this] { ++followed; },
                             [this](std::optional<QString> f) { focus = std::move(f); }}};

    void SetUp() override
    {
        // Alpha has an identifier besides its id, and that identifier is the key under which it is
        // kept as a favourite or hidden. Beta and Gamma have none and are kept under "b" and "c".
        // So tests write "org.alpha" for the first row and plain ids for the others.
        catalogue.entries = {entry("a", "Alpha", K::application, "org.alpha"), entry("b", "Beta", K::application),
                             entry("c", "Gamma", K::application), entry("command:define", "Define Word", K::command),
                             entry("command:run-shell-command", "Run Shell Command", K::command)};
    }
    std::unique_ptr<LauncherScreen> screen()
    {
        // The host returns an owning pointer to a base type. release() gives up that ownership and
        // the cast pointer is wrapped again at once, which holds as long as this host makes
        // LauncherScreen objects.
        return std::unique_ptr<LauncherScreen>(static_cast<LauncherScreen*>(host.makeScreen().release()));
    }
    QStringList ids()
    {
        QStringList out;
        for (const auto& row : screen()->model().rows())
            out << row.id();
        return out;
    }
};

TEST_F(LauncherScreenTest, RowsAreRebuiltOnlyWhenAnInputChanges)
{
    // The handles are compared, not the rows: an equal one means that the host returned the model
    // it already had.
    const auto first = host.model();
    palette.setSelection(2);
    EXPECT_EQ(host.model(), first) << "a selection change keeps the rows";
    palette.setQuery("al");
    const auto typed = host.model();
    EXPECT_NE(typed, first);
    EXPECT_EQ(host.model(), typed);
    palette.setQuery("");
    EXPECT_EQ(host.model(), first) << "clearing the field shows the empty query's rows again";
    palette.setQuery("al");
    const auto retyped = host.model();
    ++catalogue.revision;
    EXPECT_NE(host.model(), retyped) << "a store revision rebuilds";
    palette.setQuery("");
    EXPECT_NE(host.model(), first) << "and the empty query's rows too";
    // The five builds: the empty query, "al", "al" typed again, "al" after the new revision, and
    // the empty query after it. Clearing the field the first time costs none, because the empty
    // query's rows are kept beside those of the typed one; typed rows are not kept once the query
    // has changed.
    EXPECT_EQ(host.rebuildCount(), 5);
}

TEST_F(LauncherScreenTest, EmptyQueryRowsPreparedAheadAreTheOnesTheNextShowUses)
{
    // Fills the host with rows for a typed query first, so the empty query's rows have to be made
    // while another query is showing.
    palette.setQuery("al");
    (void)host.model();
    ++catalogue.revision;
    host.prepareEmptyQuery();
    // Counted after the first preparation. Neither a second one nor the show itself may add to it.
    const int built = host.rebuildCount();
    host.prepareEmptyQuery();
    EXPECT_EQ(host.rebuildCount(), built) << "nothing changed since";
    palette.setQuery("");
    const auto shown = host.model();
    EXPECT_EQ(host.rebuildCount(), built) << "the show found them ready";
    EXPECT_EQ(shown->rows().size(), 5u);
}

TEST_F(LauncherScreenTest, FavouriteToggleMovesTheSelectionOnlyForAnEmptyQuery)
{
    // All three applications are pinned, in rows 0 to 2, so removing row 2 takes away the last
    // favourite and the selection moves to row 1.
    catalogue.favorites = {"org.alpha", "b", "c"};
    // Removing the third pinned favourite selects the second.
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftF, 2));
    EXPECT_EQ(catalogue.favorites, QStringList({"org.alpha", "b"}));
    EXPECT_EQ(palette.selection(), 1);
    // Adding one selects the first favourite.
    palette.setSelection(3);
    // Row 3 is a command that was not pinned. Once added it is a favourite itself, and the
    // selection goes to row 0, not to where the command now stands.
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftF, 3)); // command:define
    EXPECT_EQ(palette.selection(), 0);
    // With a query typed the selection stays.
    palette.setQuery("Gam");
    palette.setSelection(0);
    // Gamma is no favourite at this point, since it was removed above, so this toggle adds it
    // again.
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftF, 0));
    EXPECT_EQ(palette.selection(), 0);
    EXPECT_TRUE(catalogue.favorites.contains("c"));
    // The shell command acts on the query and cannot be kept.
    palette.setQuery("Run");
    EXPECT_FALSE(screen()->rowCommand(C::commandShiftF, 0));
}

TEST_F(LauncherScreenTest, FavouriteToggleSaysWhatItChanged)
{
    // The compact palette shows no favourites, so only the confirmation tells the keystroke worked.
    palette.setQuery("Gam");
    palette.setSelection(0);
    ASSERT_TRUE(screen()->rowCommand(C::commandShiftF, 0));
    // The same index reaches the same entry twice: with a query typed, pinning Gamma does not move
    // it away from row 0.
    ASSERT_TRUE(screen()->rowCommand(C::commandShiftF, 0));
    EXPECT_EQ(catalogue.confirmations, QStringList({"Added to Favorites", "Removed from Favorites"}));
    // A row that cannot be kept changes nothing and says nothing.
    palette.setQuery("Run");
    EXPECT_FALSE(screen()->rowCommand(C::commandShiftF, 0));
    EXPECT_EQ(catalogue.confirmations.size(), 2);
}

TEST_F(LauncherScreenTest, MovingFavouritesStopsAtTheEnds)
{
    catalogue.favorites = {"org.alpha", "b"};
    auto s = screen();
    // Alpha and Beta are the favourites and Gamma follows them unpinned. Beta in row 1 therefore
    // cannot move down although there are rows below it: the end is that of the favourites, not of
    // the list.
    EXPECT_FALSE(s->moveFavorite(0, -1));
    EXPECT_FALSE(s->moveFavorite(1, +1));
    EXPECT_TRUE(s->moveFavorite(0, +1));
    EXPECT_EQ(catalogue.favorites, QStringList({"b", "org.alpha"}));
    EXPECT_EQ(palette.selection(), 1) << "the moved row stays selected";
    // Asked of a new screen, where Alpha has become the second and last favourite: it can go up
    // but not down.
    const auto context = screen()->favoriteContext(1);
    EXPECT_TRUE(context.isFavorite);
    EXPECT_TRUE(context.canMoveUp);
    EXPECT_FALSE(context.canMoveDown);
}

TEST_F(LauncherScreenTest, HidingSelectsTheRowBeforeAndQuicklinksLeaveTheRootSearch)
{
    palette.setSelection(0);
    // There is no row before the first, so the selection stays at 0, which is Beta once Alpha is
    // hidden.
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftH, 0));
    EXPECT_TRUE(catalogue.hidden.count("org.alpha"));
    EXPECT_EQ(palette.selection(), 0);
    EXPECT_EQ(ids().front(), "b");

    const QUuid quicklink = QUuid::createUuid();
    // A quicklink's row id is a prefix and its UUID without braces. Hiding one has to arrive at
    // that UUID, as the set checked below holds UUIDs and not row ids.
    const QString id = "quicklink:" + quicklink.toString(QUuid::WithoutBraces);
    catalogue.entries.push_back(entry(id, "Docs", K::quicklink));
    ++catalogue.revision;
    const auto at = ids().indexOf(id);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftH, at));
    EXPECT_TRUE(catalogue.unlistedQuicklinks.count(quicklink));
    EXPECT_FALSE(catalogue.hidden.count(id)) << "no hidden key for a quicklink";
    // The shell command row cannot be hidden, just as it cannot be made a favourite.
    EXPECT_FALSE(screen()->rowCommand(C::commandShiftH, ids().indexOf("command:run-shell-command")));
}

TEST_F(LauncherScreenTest, FavouriteSlotsCountFromTheRowAfterTheCard)
{
    // Ten of the twelve entries become favourites, so two unpinned rows follow them.
    catalogue.entries = fixture::mixedEntries(12);
    for (int i = 0; i < 10; ++i)
        catalogue.favorites << catalogue.entries[static_cast<std::size_t>(i)].id;
    catalogue.meeting = MeetingCard{"ev", "Standup", QUrl("https://meet.example/a")};
    auto s = screen();
    // Slots count from 0 and leave out the card: slot 9 is the tenth favourite, which stands in
    // row 10 below the meeting card. Slot 10 is refused even though row 11 exists, because that
    // row is no favourite.
    EXPECT_TRUE(s->rowCommand(FavoriteSlot{9}, 0));
    EXPECT_EQ(catalogue.calls.last(), "run " + catalogue.entries[9].id + " ");
    EXPECT_FALSE(s->rowCommand(FavoriteSlot{10}, 0));
}

// Holding Ctrl in the palette eases a favourite's chord in over its row's label; letting go
// puts the label back at once. The ease's time is stepped here, never waited for.
TEST_F(LauncherScreenTest, HoldingCtrlEasesTheSlotChordInAndReleaseSnapsTheLabelBack)
{
    catalogue.entries = fixture::mixedEntries(4);
    // A single favourite gives a single row with a slot chord, so the painted values can belong to
    // no other row.
    catalogue.favorites << catalogue.entries[1].id;
    QWidget window;
    window.resize(700, 400);
    window.show();
    QWidget* slot = screen()->content(&window, 0, ScrollIntent{});
    slot->setGeometry(window.rect());
    slot->show();
    auto* list = host.list();
    // Grabbing the viewport makes it paint now, and the list then reports what it drew for the
    // slot row. If it drew none, the -1 values let the test go on to report that instead of
    // reading an empty optional.
    auto painted = [&] {
        (void)list->viewport()->grab();
        const auto drawn = list->paintedSlot();
        EXPECT_TRUE(drawn) << "no slot row painted";
        return drawn.value_or(LauncherListView::PaintedSlot{-1, -1});
    };
    // Presses the key and moves the hand-driven scheduler on by the hold delay, so no real time
    // passes before the palette counts it as held.
    auto hold = [&] {
        palette.commandKeyChanged(true);
        scheduler.advance(PaletteState::kCommandHoldDelay);
        ASSERT_TRUE(palette.commandHeld());
    };
    EXPECT_EQ(painted().chord, 0.0);
    EXPECT_EQ(painted().label, 1.0);

    // Only the palette's state changes: the list follows it without being shown again.
    hold();
    auto& ease = list->slotChord().ease();
    ASSERT_EQ(ease.state(), QAbstractAnimation::Running);
    EXPECT_EQ(ease.duration(), 150);
    // Paused so that setCurrentTime() alone decides how far the ease has come; left running, the
    // real clock would move it between two grabs.
    ease.pause();
    ease.setCurrentTime(0);
    EXPECT_EQ(painted().chord, 0.0);
    // The chord starts displaced by almost the whole 40 passed in and ends at 0, while it fades in
    // over the same 150 ms.
    EXPECT_GT(list->slotChord().offset(40), 39.0) << "it starts past the trailing edge";
    ease.setCurrentTime(75);
    const auto halfway = painted();
    EXPECT_GT(halfway.chord, 0.5) << "eases out: most of the way in at half time";
    EXPECT_LT(halfway.chord, 1.0);
    EXPECT_DOUBLE_EQ(halfway.label, 1.0 - halfway.chord) << "the label fades as the chord comes in";
    ease.setCurrentTime(150);
    EXPECT_EQ(painted().chord, 1.0);
    EXPECT_EQ(painted().label, 0.0);
    EXPECT_EQ(list->slotChord().offset(40), 0.0);

    palette.commandKeyChanged(false);
    // The same animation object is looked at again: letting go stops it outright, and the next
    // paint already has the label back in full.
    EXPECT_NE(ease.state(), QAbstractAnimation::Running);
    EXPECT_EQ(painted().chord, 0.0) << "released: no ease back";
    EXPECT_EQ(painted().label, 1.0);

    // With reduce motion it only fades; with the animations setting off it is there at once.
    auto decorations = list->decorations();
    // Works on a copy of the list's decorations and hands it back through the host, so the other
    // callbacks stay as they were.
    decorations.reduceMotion = [] { return true; };
    host.setDecorations(decorations);
    hold();
    ease.pause();
    ease.setCurrentTime(75);
    // Half-way with reduced motion the chord is partly visible but stands at its final place.
    EXPECT_GT(painted().chord, 0.0);
    EXPECT_EQ(list->slotChord().offset(40), 0.0) << "no slide with reduce motion";
    palette.commandKeyChanged(false);
    // This setting is static and reaches beyond this test, so it is switched on again below;
    // otherwise tests that run later in the process would find no animations.
    kit::Motion::setAnimationsEnabled(false);
    hold();
    EXPECT_NE(ease.state(), QAbstractAnimation::Running);
    EXPECT_EQ(painted().chord, 1.0);
    kit::Motion::setAnimationsEnabled(true);
    palette.commandKeyChanged(false);
}

TEST_F(LauncherScreenTest, ReturnChordsPerRow)
{
    catalogue.running = {"b"};
    // The card takes row 0 and pushes the entries down by one: Alpha 1, Beta 2, Gamma 3, Define
    // Word 4. Having no link, it has nothing for Command+Return to copy, but its calendar and
    // details chords still work.
    catalogue.meeting = MeetingCard{"ev", "Standup", std::nullopt};
    auto s = screen();
    ASSERT_EQ(s->model().rows().front().id(), "meeting-card");
    EXPECT_FALSE(s->commandActivate(0)) << "no link to copy";
    EXPECT_TRUE(s->rowCommand(C::commandO, 0));
    EXPECT_TRUE(s->rowCommand(C::commandI, 0));
    EXPECT_FALSE(s->rowCommand(C::commandShiftReturn, 1)) << "Ctrl+Shift+Return on an entry falls through";
    EXPECT_TRUE(s->commandActivate(1)) << "an application is revealed";
    EXPECT_FALSE(s->commandActivate(4)) << "a command is not";
    EXPECT_FALSE(s->rowCommand(C::controlShiftQ, 1)) << "Alpha is not running";
    // Beta is the one running application, so the quit and restart chords succeed on row 2 where
    // the quit chord on row 1 is refused.
    EXPECT_TRUE(s->rowCommand(C::controlOptionShiftQ, 2));
    EXPECT_TRUE(s->rowCommand(C::commandR, 2));
    EXPECT_TRUE(s->rowCommand(C::commandShiftC, 4));
    EXPECT_FALSE(s->rowCommand(C::commandE, 1)) << "applications have no editor";
    // The whole list is compared, so each refused chord is also shown to have done nothing.
    EXPECT_EQ(catalogue.calls, QStringList({"calendar ev", "details ev", "reveal a", "forceQuit b", "restart b",
                                            "copyDeepLink kestrova://command:define"}));
    EXPECT_FALSE(s->rowCommand(C::commandShiftH, 99));
    EXPECT_FALSE(s->hasActions(99));
}

TEST_F(LauncherScreenTest, ActionMenusCarryTheRunningFlagAndForgetRanking)
{
    catalogue.running = {"b"};
    // Beta is both running and ranked. Those two facts add the quit and reset items to its menu.
    catalogue.rankingRecords = {"b"};
    auto s = screen();
    const auto menu = s->actionMenuModel(1);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (const auto& item : menu->items)
        titles << item.title;
    EXPECT_TRUE(titles.contains("Quit Application"));
    EXPECT_TRUE(titles.contains("Reset Ranking"));
    // Moves the selection away from the menu's row first. Without this, the final 1 would not show
    // that the item itself selects Beta.
    palette.setSelection(3);
    for (const auto& item : menu->items)
        if (item.title == "Reset Ranking")
            item.action();
    EXPECT_TRUE(catalogue.calls.contains("forget b"));
    EXPECT_EQ(palette.selection(), 1) << "the forgotten row is selected";
}

// An action menu stays open while its entry may change underneath (a background refresh
// starting, a rescan with a new icon); its items still act on that entry.
TEST_F(LauncherScreenTest, ActionMenuItemsStillActAfterTheirEntryChanged)
{
    AppEntry feed = entry("extension:x/feed", "Feed", K::extensionCommand);
    feed.backgroundRefresh = ExtensionRefreshState{};
    catalogue.entries.push_back(feed);
    // A ranking record is needed for the menu to offer "Reset Ranking", which is run further down.
    catalogue.rankingRecords = {feed.id};
    const auto at = ids().indexOf(feed.id);
    ASSERT_GE(at, 0);
    const auto menu = screen()->actionMenuModel(at);
    ASSERT_TRUE(menu);

    // Changes the entry in place and raises the revision, so the menu now holds an older state of
    // the entry than the rows do. Items that looked for an equal entry would no longer find it;
    // its id has not changed.
    catalogue.entries.back().backgroundRefresh->state = ExtensionRefreshState::State::active;
    ++catalogue.revision;
    // Runs the first item with the given title and tells whether there was one, so a missing item
    // fails the assertion instead of passing unnoticed.
    auto run = [&](const QString& title) {
        for (const auto& item : menu->items)
            if (item.title == title)
                return item.action(), true;
        return false;
    };
    ASSERT_TRUE(run("Add to Favorites"));
    EXPECT_EQ(catalogue.favorites, QStringList{feed.id});
    ASSERT_TRUE(run("Reset Ranking"));
    EXPECT_TRUE(catalogue.calls.contains("forget " + feed.id));
}

TEST_F(LauncherScreenTest, QuicklinkAccessoryReportsTheFirstRequiredEmptyField)
{
    const QUuid id = QUuid::createUuid();
    const QString entryID = "quicklink:" + id.toString(QUuid::WithoutBraces);
    // Four rows for four cases: a quicklink with two fields, an extension command with a required
    // and an optional field, one with an optional field alone, and a quicklink without fields.
    catalogue.entries = {entry(entryID, "Search Docs", K::quicklink), entry("extension:x/y", "Ext", K::extensionCommand),
                         entry("extension:x/z", "Ext Optional", K::extensionCommand),
                         entry("quicklink:" + QUuid::createUuid().toString(QUuid::WithoutBraces), "Bare", K::quicklink)};
    // The first field offers two choices and the second takes free text. With nothing entered yet,
    // the choice field is not owed and the text field is.
    catalogue.quicklinks[entryID] = QuicklinkArguments{id, "magnifyingglass",
                                                       {{"lang", "lang", {"en", "de"}, true}, {"term", "term", {}, false}}};
    catalogue.extensions["extension:x/y"] = {{"name", "text", "Name", true}, {"note", "text", "Note", false}};
    catalogue.extensions["extension:x/z"] = {{"note", "text", "Note", false}};
    auto s = screen();
    auto quicklink = s->headerAccessory(0, std::nullopt);
    ASSERT_TRUE(quicklink);
    EXPECT_EQ(quicklink->fieldNames, (std::vector<QString>{"lang", "term"}));
    EXPECT_EQ(quicklink->firstIncompleteField, QString("term"));
    EXPECT_EQ(quicklink->placement, PaletteHeaderAccessory::Placement::afterQuery);
    // Choices: the current one is checked, picking stores the option's text.
    const auto menu = quicklink->optionsMenu("lang");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    // Picking writes into the palette's arguments under a key made of the entry's id and the
    // field's name. Two quicklinks with a field of the same name therefore keep separate values.
    menu->items[1].action();
    EXPECT_EQ(palette.commandArguments().at(argumentKey(entryID, "lang")), "de");
    EXPECT_FALSE(quicklink->optionsMenu("term"));
    palette.setCommandArgument(argumentKey(entryID, "term"), "qt");
    // Asked of a new accessory, which sees the stored text, so nothing is owed any more.
    EXPECT_FALSE(screen()->headerAccessory(0, std::nullopt)->firstIncompleteField);

    const auto extension = s->headerAccessory(1, std::nullopt);
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->firstIncompleteField, QString("name"));
    // Two fields come to 158 at the default interface size. At the larger size further down the
    // same row comes to 189, so the width is worked out from the size in force when the accessory
    // is made.
    EXPECT_DOUBLE_EQ(extension->width, 62 + 62 + 4 * 2 + 26);
    EXPECT_FALSE(s->headerAccessory(2, std::nullopt)->firstIncompleteField) << "an optional field is never owed";
    EXPECT_FALSE(s->headerAccessory(3, std::nullopt)) << "no placeholders, no fields";

    // The value typed into an extension field is kept under id, U+0001 and the name.
    std::unique_ptr<QWidget> view(extension->view(nullptr));
    // Made without a parent, the widget belongs to the unique_ptr. The cast depends on extension
    // commands getting a CommandArgumentsRow; quicklinks get another widget type, as the next test
    // shows.
    auto* row = static_cast<CommandArgumentsRow*>(view.get());
    view->show();
    QTest::keyClicks(row->field("name"), "Ada");
    EXPECT_EQ(palette.commandArguments().at(QString("extension:x/y") + QChar(1) + "name"), "Ada");

    environment.setInterfaceSize(InterfaceSize::larger);
    EXPECT_DOUBLE_EQ(screen()->headerAccessory(1, std::nullopt)->width, 74 + 74 + 5 * 2 + 31);
}

// The palette keeps the fields of a row while its query and field names stay the same, so the
// rows can move under them (a scan, a visit recorded by the settings window) before Return.
TEST_F(LauncherScreenTest, ReturnInArgumentFieldsRunsTheEntryTheyBelongTo)
{
    const QUuid docs = QUuid::createUuid(), web = QUuid::createUuid();
    const QString docsID = "quicklink:" + docs.toString(QUuid::WithoutBraces);
    const QString webID = "quicklink:" + web.toString(QUuid::WithoutBraces);
    // Both quicklinks match the query and call their field "term", so neither the field's name nor
    // its position tells them apart. Only the entry the fields were made for does.
    catalogue.entries = {entry(docsID, "Search Docs", K::quicklink), entry(webID, "Search Web", K::quicklink)};
    catalogue.quicklinks[docsID] = QuicklinkArguments{docs, "book", {{"term", "term", {}, false}}};
    catalogue.quicklinks[webID] = QuicklinkArguments{web, "globe", {{"term", "term", {}, false}}};
    palette.setQuery("search");
    const auto accessory = screen()->headerAccessory(0, std::nullopt);
    ASSERT_TRUE(accessory);
    std::unique_ptr<QWidget> view(accessory->view(nullptr));
    view->show();
    auto* term = static_cast<QLineEdit*>(static_cast<InlineArgumentFields*>(view.get())->field("term"));
    QTest::keyClicks(term, "qt");

    // Docs moves from row 0 to row 1 while its field stays open. Return must still run Docs, with
    // the text kept under its id, and not Web, which now stands in row 0.
    std::swap(catalogue.entries[0], catalogue.entries[1]);
    ++catalogue.revision;
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_EQ(catalogue.calls, QStringList{"run " + docsID + " search"});
    EXPECT_EQ(palette.commandArguments().at(argumentKey(docsID, "term")), "qt");

    // Gone from the rows by then: Return runs nothing rather than whatever took its place.
    catalogue.calls.clear();
    // After the swap Docs is the second entry, so this removes Docs and leaves Web as the sole
    // row.
    catalogue.entries.erase(catalogue.entries.begin() + 1);
    ++catalogue.revision;
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(catalogue.calls.isEmpty()) << catalogue.calls.join(", ").toStdString();
}

TEST_F(LauncherScreenTest, ListKeepsItsRowsForASelectionChangeAndRightClickNeverActivates)
{
    // Forty rows do not fit into a window 400 high, so row 30 is out of sight until the list
    // scrolls to it.
    catalogue.entries = fixture::mixedEntries(40);
    QWidget window;
    window.resize(700, 400);
    auto s = screen();
    QWidget* slot = s->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    slot->setGeometry(window.rect());
    window.show();
    auto* list = host.list();
    // Taken once the list has been laid out for these rows. The selection change below may scroll
    // and repaint but must leave this number as it is.
    const int layouts = list->layoutCount();
    palette.setSelection(30);
    // The list has to outlive the slot it is shown in: `list` is used again after this, inside the
    // next slot.
    delete slot;
    slot = screen()->content(&window, 30, ScrollIntent::make(ScrollIntent::Kind::follow));
    slot->setGeometry(window.rect());
    QApplication::processEvents();
    EXPECT_EQ(list->layoutCount(), layouts) << "moving the selection lays nothing out again";
    const auto selected = list->rowRect(s->model().rows()[30].id());
    ASSERT_TRUE(selected);
    // Row rectangles count from the top of the content, so the scroll offset is subtracted before
    // comparing with the viewport. Half a pixel is allowed for rounding while scrolling.
    EXPECT_GE(selected->top() - list->scrollOffset(), -0.5);
    EXPECT_LE(selected->bottom() - list->scrollOffset(), list->viewport()->height() + 0.5) << "the selection is in view";

    // A right click opens the row's actions only.
    catalogue.calls.clear();
    const auto rect = *list->rowRect(s->model().rows()[30].id());
    // A point 40 pixels in from the left and half-way down the row, in viewport coordinates as the
    // simulated mouse needs them.
    const QPoint inside(40, static_cast<int>(rect.center().y() - list->scrollOffset()));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, inside);
    EXPECT_EQ(actionsOpened, 1);
    EXPECT_TRUE(catalogue.calls.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inside);
    ASSERT_EQ(catalogue.calls.size(), 1);
    EXPECT_TRUE(catalogue.calls.front().startsWith("run ")) << "a click runs the row";
    delete slot;
}

// The rows on screen may be a render behind the stores; a right click still selects the row
// it hit before the actions open, not whatever was selected.
TEST_F(LauncherScreenTest, RightClickOpensTheActionsOfTheRowItHit)
{
    QWidget window;
    window.resize(700, 400);
    palette.setSelection(0);
    QWidget* slot = screen()->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    slot->setGeometry(window.rect());
    window.show();
    auto* list = host.list();
    const auto rect = list->rowRect("c");
    ASSERT_TRUE(rect);

    // The entry now differs from the one the list was drawn with, and no new screen has been
    // shown. A click that compared whole rows would miss Gamma; one that goes by the id finds it.
    catalogue.entries[2].iconStamp = 7; // a rescan found a new icon for Gamma
    ++catalogue.revision;
    const QPoint inside(40, static_cast<int>(rect->center().y() - list->scrollOffset()));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, inside);
    EXPECT_EQ(actionsOpened, 1);
    // The selection started at 0, so arriving at Gamma's row shows that the click moved it before
    // the actions opened.
    EXPECT_EQ(palette.selection(), ids().indexOf("c"));

    catalogue.entries.erase(catalogue.entries.begin() + 2);
    ++catalogue.revision;
    // The list still draws Gamma at this point although the catalogue has dropped it. The count
    // stays at one, from the first click.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, inside);
    EXPECT_EQ(actionsOpened, 1) << "a row already gone opens no other row's menu";
    delete slot;
}

// File results stream in while the list shows the earlier ones, and a favourite may go from
// another window: a click acts on the row under the pointer, or on nothing once it is gone.
TEST_F(LauncherScreenTest, ClicksOnFileFavouriteAndFallbackRowsFollowTheRowNotItsPlace)
{
    catalogue.entries.clear();
    catalogue.files = {LauncherFileResult{"/home/u/plan.txt", "plan.txt", false}};
    catalogue.fallbacks = {FallbackItem{"Ask Quick AI", entry("command:ai-chat", "Ask Quick AI", K::command)},
                           FallbackItem{"Search Files", entry("command:search-files", "Search Files", K::command)}};
    palette.setQuery("plan");
    QWidget window;
    window.resize(700, 400);
    // The slots belong to the window, which takes them down with it.
    screen()->content(&window, 0, ScrollIntent{})->setGeometry(window.rect());
    window.show();
    auto* list = host.list();
    // Looks the row up in the list as it is drawn, so the test can click on a row that the stores
    // have already dropped.
    auto click = [&](const QString& rowID, Qt::MouseButton button = Qt::LeftButton) {
        const auto rect = list->rowRect(rowID);
        ASSERT_TRUE(rect) << rowID.toStdString();
        QTest::mouseClick(list->viewport(), button, {}, QPoint(40, static_cast<int>(rect->center().y() - list->scrollOffset())));
    };

    // Shifts both targets without showing the list again: the file goes from first to second and
    // the remaining fallback from second to first. Going by position, the clicks would open
    // plan-old.txt and miss the fallback.
    catalogue.files.insert(catalogue.files.begin(), LauncherFileResult{"/home/u/plan-old.txt", "plan-old.txt", false});
    catalogue.fallbacks.erase(catalogue.fallbacks.begin());
    ++catalogue.revision;
    click("file-/home/u/plan.txt");
    click("fallback-command:search-files");
    EXPECT_EQ(catalogue.calls, QStringList({"open /home/u/plan.txt", "fallback command:search-files plan"}));
    catalogue.calls.clear();
    // This fallback is gone from the stores but still drawn. Neither button may do anything: no
    // call on the left click, no actions menu on the right one.
    click("fallback-command:ai-chat");
    click("fallback-command:ai-chat", Qt::RightButton);
    EXPECT_TRUE(catalogue.calls.isEmpty()) << catalogue.calls.join(", ").toStdString();
    EXPECT_EQ(actionsOpened, 0);

    // A favourite removed elsewhere: a click on it runs what it shows, not the next favourite.
    palette.setQuery(QString());
    catalogue.entries = {entry("a", "Alpha", K::application), entry("b", "Beta", K::application)};
    catalogue.favorites = {"a", "b"};
    ++catalogue.revision;
    screen()->content(&window, 0, ScrollIntent{})->setGeometry(window.rect());
    catalogue.favorites = {"b"};
    ++catalogue.revision;
    // Alpha is no longer a favourite but still an entry, so the click finds it by id and runs it.
    // The favourite that took its place, Beta, is left alone.
    click("a");
    EXPECT_EQ(catalogue.calls, QStringList{"run a "});
}

// The list fades its own edges while it can scroll, with the pixels the kit's mask gave it.
// A key typed over the list keeps the slot the palette shows and the list in it: taking the
// list out and back in would lay the body out again on a later turn and paint the rows twice.
TEST_F(LauncherScreenTest, TypingKeepsTheShownSlotAndTheListInIt)
{
    catalogue.entries = fixture::mixedEntries(40);
    QWidget window;
    window.resize(700, 400);
    window.show();
    QWidget* slot = screen()->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    slot->setGeometry(window.rect());
    slot->show();
    auto* list = host.list();
    // Counts how often the list is hidden. Qt hides a visible widget when it gets another parent,
    // so a list taken out of its slot and put back would show here even if it ended in the same
    // place. Returning false lets the events through.
    struct Counter final : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            hides += event->type() == QEvent::Hide;
            return false;
        }
    } counter;
    list->installEventFilter(&counter);
    for (const char* query : {"t", "te", "t", ""}) {
        palette.setQuery(QString::fromLatin1(query));
        // The returned slot is compared by address: each keystroke must get the widget that is
        // already showing, including the return to an empty query.
        EXPECT_EQ(screen()->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top)), slot) << query;
    }
    EXPECT_EQ(counter.hides, 0) << "the list never left its slot";
    EXPECT_EQ(list->parentWidget(), slot);

    // Put away by the palette (another screen's content took its place): the next show gets a
    // slot of its own, and the list moves into it.
    slot->hide();
    // The old slot is hidden and only marked for deletion, so it still exists while the next one
    // is asked for. That is the moment when the list has to change over.
    slot->deleteLater();
    QWidget* next = screen()->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    EXPECT_NE(next, slot);
    EXPECT_EQ(list->parentWidget(), next);
    // Carries out the pending deletion now. Had the list still been a child of the old slot, it
    // would have been destroyed along with it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->parentWidget(), next) << "the old slot's end leaves the list where it is";
    // Another parent (a palette built again) gets its own slot too.
    QWidget other;
    EXPECT_NE(screen()->content(&other, 0, ScrollIntent{}), next);
    // The list sits in a slot and the slot in its parent, hence the two steps up.
    EXPECT_EQ(list->parentWidget()->parentWidget(), &other);
    list->removeEventFilter(&counter);
}

// Compares a list that fades its own edges with an equal list that does not, after putting the
// second picture through the kit's gradient by hand. Both share the palette, catalogue and
// environment and stand at the same scroll position, so the fade is the one intended difference.
TEST_F(LauncherScreenTest, TheListFadesItsEdgesAsTheKitsMaskDid)
{
    catalogue.entries = fixture::mixedEntries(40);
    // Draws the viewport onto a transparent image without a window background, so the fade
    // survives as alpha and the two pictures can be compared through it.
    auto picture = [](LauncherListView* list) {
        QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        list->viewport()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Two lists of the same rows at the same offset: ours, and one that fades nothing.
    struct Shown {
        std::unique_ptr<LauncherScreenHost> host;
        QWidget window;
        QWidget* slot = nullptr;
        // A destructor's body runs before the members are destroyed, so the slot is deleted while
        // its window and its host still exist.
        ~Shown() { delete slot; }
    };
    std::array<Shown, 2> lists;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        Shown& shown = lists[i];
        shown.host = std::make_unique<LauncherScreenHost>(palette, catalogue, environment);
        shown.window.resize(700, 400);
        auto made = shown.host->makeScreen();
        shown.slot = made->content(&shown.window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
        shown.slot->setGeometry(shown.window.rect());
        // Only the first list gets the decorations that fade; the second is the plain picture the
        // expected one is made from.
        if (i == 0)
            shown.host->list()->installScrollDecorations(scheduler);
        shown.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, 20000));
        // Scrolls to 213, which leaves rows hidden both above and below. At either end of the list
        // one of the edges would have nothing to fade.
        shown.host->list()->verticalScrollBar()->setValue(5 * 40 + 13);
        // Whichever window came up under the pointer would show a hovered row.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(shown.host->list(), &leave);
        QApplication::processEvents();
    }
    LauncherListView* list = lists[0].host->list();
    ASSERT_GT(list->verticalScrollBar()->value(), 0) << "the list scrolls";
    const QImage ours = picture(list), plain = picture(lists[1].host->list());
    // What the kit's mask made of it: the plain list through the gradient of the same stops.
    QImage expected = plain;
    {
        QPainter painter(&expected);
        QLinearGradient gradient(0, 0, 0, plain.height());
        const QScrollBar* bar = list->verticalScrollBar();
        // The scroll bar's maximum is the content height less one viewport, so adding the
        // viewport's height gives the whole content height back.
        const kit::HiddenContent hidden = kit::hiddenContent(bar->value(), 0, 0, bar->maximum() + plain.height(), plain.height());
        // The stops are clamped because a Qt gradient accepts positions from 0 to 1 only.
        for (const auto& [position, colour] :
             kit::edgeDissolveStops(hidden.above, hidden.below, hidden.canScroll, plain.height(), environment.metrics().scale))
            gradient.setColorAt(std::clamp(position, 0.0, 1.0), colour);
        // DestinationIn keeps the picture's own colours and multiplies them by the alpha painted
        // over them. What counts in the gradient is thus its alpha.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(expected.rect(), gradient);
    }
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(testing::largestDifference(ours, expected), 3) << "the pixels of the mask, but for rounding";
    // The bands are rounded up to whole pixels, so the strip between them holds no partly faded
    // line and can be compared for exact equality.
    const int top = int(std::ceil(kit::edgeDissolveTopBand(1))), bottom = 400 - int(std::ceil(kit::edgeDissolveBottomBand(1)));
    EXPECT_EQ(ours.copy(0, top, 700, bottom - top), plain.copy(0, top, 700, bottom - top)) << "the middle is untouched";
    EXPECT_NE(ours.copy(0, 0, 700, top), plain.copy(0, 0, 700, top)) << "the top edge fades";
    EXPECT_NE(ours.copy(0, bottom, 700, 400 - bottom), plain.copy(0, bottom, 700, 400 - bottom)) << "the bottom edge fades";
}

// The meeting card above the list, light and dark, for the calendar's screenshots.
TEST_F(LauncherScreenTest, MeetingCardScreenshots)
{
    catalogue.meeting = MeetingCard{"ev", "Design review", QUrl("https://meet.example/a")};
    catalogue.meeting->subtitle = QString::fromUtf8("10:00 \u2013 10:45 \u00b7 Google Meet");
    catalogue.meeting->badge = "in 5 min";
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        environment.setAppearance(appearance);
        QWidget window;
        window.resize(750, 420);
        auto s = screen();
        ASSERT_EQ(s->model().rows().front().id(), "meeting-card");
        // Declared after the window, so it is destroyed first and takes itself out of the window's
        // children. The window then has no slot left to delete.
        std::unique_ptr<QWidget> slot(s->content(&window, 0, ScrollIntent{}));
        slot->resize(window.size());
        QImage image(window.size(), QImage::Format_ARGB32);
        // The slot is rendered without its background, so the window colour of the current
        // appearance is laid down beforehand.
        image.fill(environment.color(kit::DesignTokens::windowBackground()));
        slot->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // A blank picture would have a single colour; more than six mean that text and symbols
        // were drawn in this appearance.
        EXPECT_GT(testing::distinctColours(image), 6);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/meeting-card-dark.png") : QStringLiteral("/meeting-card-light.png")));
    }
}

TEST_F(LauncherScreenTest, EmptyResultsAndFileRowsOfTheList)
{
    // With neither entries nor files there are no rows, so the list shows its empty state and the
    // primary title falls back to the default.
    catalogue.entries.clear();
    QWidget window;
    auto s = screen();
    std::unique_ptr<QWidget> slot(s->content(&window, 0, ScrollIntent{}));
    EXPECT_TRUE(host.list()->showsEmptyResults());
    EXPECT_EQ(s->primaryActionTitle(), "Open Application");
    catalogue.files = {LauncherFileResult{"/home/u/plan.txt", "plan.txt", false}};
    // The new query is enough to have the rows built again, so the file added above needs no new
    // revision.
    palette.setQuery("plan");
    auto typed = screen();
    slot.reset(typed->content(&window, 0, ScrollIntent{}));
    EXPECT_FALSE(host.list()->showsEmptyResults());
    EXPECT_EQ(typed->primaryActionTitle(), "Open File");
    // A file is kept as a favourite under a key made from its path and whether it is a folder, not
    // under its row id. The menu has to recognise it through that key.
    catalogue.favorites << FavoritesStore::fileKey("/home/u/plan.txt", false);
    ++catalogue.revision;
    EXPECT_EQ(screen()->actionMenuModel(0)->items.front().title, "Remove from Favorites") << "a file row's favourite state";
    QStringList rowIDs;
    for (const auto& row : host.list()->rows())
        rowIDs << row.id;
    // The list's rows include section headers and the model's do not, so the file is row 1 here
    // but row 0 when its menu is asked for.
    EXPECT_EQ(rowIDs, QStringList({"header-Files", "file-/home/u/plan.txt"}));
}

// The fallback header's gear is the only way to the fallbacks page from the list: it names
// what it opens under the pointer, and a click there (not on the title) opens it.
TEST_F(LauncherScreenTest, TheFallbackHeadersGearSaysWhatItOpens)
{
    catalogue.entries.clear();
    catalogue.fallbacks = {FallbackItem{"Search Files", AppEntry::commandEntry(CommandID::searchFiles)}};
    palette.setQuery("lunch");
    QWidget window;
    window.resize(700, 400);
    auto s = screen();
    std::unique_ptr<QWidget> slot(s->content(&window, 0, ScrollIntent{}));
    slot->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    auto* list = host.list();
    const auto header = list->rowRect("fallback-header");
    ASSERT_TRUE(header);
    const double y = header->center().y() - list->scrollOffset();
    std::optional<QPoint> gear;
    // Feels its way along the middle of the header, one pixel at a time, until the help text
    // appears. This finds the gear without fixing its place in the test; two pixels more put the
    // click inside it and not on its edge.
    for (int x = 0; x < list->viewport()->width() && !gear; ++x)
        if (list->toolTipAt(QPointF(x, y)) == std::optional<QString>("Configure Fallbacks…"))
            gear = QPoint(x + 2, static_cast<int>(y));
    ASSERT_TRUE(gear) << "no help over the gear";
    EXPECT_FALSE(list->toolTipAt(QPointF(header->left() + 12, y))) << "the title has no help";

    catalogue.calls.clear();
    // A click near the left end hits the title, which must do nothing; the gear alone opens the
    // page.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(header->left() + 12), static_cast<int>(y)));
    EXPECT_TRUE(catalogue.calls.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *gear);
    EXPECT_EQ(catalogue.calls, QStringList{"configureFallbacks"});
}

// Pixels of `image` inside `area` that are near `colour`.
int pixelsNear(const QImage& image, const QRectF& area, const QColor& colour)
{
    int count = 0;
    // Widened to whole pixels and then cut to the image, so no pixel outside is read. An area
    // wholly outside leaves an empty box, the loops do not run and the count is 0.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 29, which takes in slightly blended pixels. Alpha
            // is not looked at.
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                ++count;
        }
    return count;
}

// A command whose background refresh failed says so in its row; a meeting row shows its
// calendar's colour only while its event is still in the calendar.
TEST(LauncherEntryRow, RefreshMarkAndCalendarBarFollowTheirSources)
{
    kit::KitEnvironment environment;
    environment.setAppearance(kit::Appearance::light);
    AppEntry refreshing = entry("extension:feeds/refresh", "Refresh Feeds", K::extensionCommand);
    // The failed state is what should put an orange mark in this row. The second command has no
    // refresh at all and serves as the comparison.
    refreshing.backgroundRefresh = ExtensionRefreshState{ExtensionRefreshState::State::failed, "offline"};
    LauncherScreenSources sources;
    sources.query = "r";
    sources.entries = {refreshing, entry("extension:feeds/read", "Read Feeds", K::extensionCommand),
                       entry("meeting:standup", "Standup", K::meeting), entry("meeting:gone", "Retro", K::meeting)};
    sources.matchCount = 4;
    auto model = std::make_shared<LauncherScreenModel>(std::move(sources));

    LauncherListView view(environment);
    view.resize(750, 400);
    // The cast is needed because LauncherListView has a show() of its own, which takes a model and
    // hides the one from QWidget.
    static_cast<QWidget&>(view).show(); // lays the viewport out at its size
    const QColor calendarGreen(20, 180, 60);
    LauncherListDecorations decorations;
    // Stands in for the calendar: it knows one of the two meetings and has no colour for the
    // other, as for an event that has been removed.
    decorations.meetingBarColor = [calendarGreen](const AppEntry& e) -> std::optional<QColor> {
        if (e.id == "meeting:standup")
            return calendarGreen;
        return std::nullopt;
    };
    view.setDecorations(decorations);
    view.show(model, std::nullopt, false, ScrollIntent{});
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const double ratio = image.devicePixelRatio();
    // Turns a row's rectangle into pixels of the grabbed image: minus the scroll offset, then
    // times the pixel ratio. On a display with ratio 2, a row 40 high covers 80 lines of the
    // image.
    auto area = [&](const char* id) {
        const auto r = view.rowRect(QString::fromLatin1(id));
        EXPECT_TRUE(r) << id;
        const QRectF shown = r ? r->translated(0, -view.scrollOffset()) : QRectF();
        return QRectF(shown.topLeft() * ratio, shown.size() * ratio);
    };
    const QColor orange = environment.color(kit::DesignTokens::systemOrange());
    EXPECT_GT(pixelsNear(image, area("extension:feeds/refresh"), orange), 4);
    // The rows without a mark must have none of the colour at all, while a few pixels are enough
    // for those with one.
    EXPECT_EQ(pixelsNear(image, area("extension:feeds/read"), orange), 0);
    EXPECT_GT(pixelsNear(image, area("meeting:standup"), calendarGreen), 4);
    EXPECT_EQ(pixelsNear(image, area("meeting:gone"), calendarGreen), 0);
    EXPECT_EQ(backgroundRefreshLook(ExtensionRefreshState::State::active).symbol, "arrow.clockwise");
}

// New rows name the tiles they show first, once each and in row order, before their first paint,
// with the squares' side and the window's pixel ratio that paint draws them at; a tile a
// screenful below is left to its own paint, and the same rows shown again ask nothing more.
TEST(LauncherEntryRow, NewRowsNameTheTilesTheyShowFirst)
{
    kit::KitEnvironment environment;
    LauncherScreenSources sources;
    sources.query = "t";
    // Three kinds share the first rows. The two snippets use the same tile, so it may be named
    // once only, and the application adds no symbol to the expected list.
    sources.entries = {entry("snippet:a", "Tea", K::snippet), entry("custom:b", "Top", K::customCommand),
                       entry("snippet:c", "Tram", K::snippet), entry("files", "Tools", K::application)};
    // Forty more snippets use a tile already named and push the quicklink far below the first
    // screenful, so its symbol must be missing from the request.
    for (int i = 0; i < 40; ++i)
        sources.entries.push_back(entry(QStringLiteral("snippet:more%1").arg(i), QStringLiteral("Tin %1").arg(i), K::snippet));
    sources.entries.push_back(entry("quicklink:far", "Trains", K::quicklink));
    sources.matchCount = std::int64_t(sources.entries.size());
    auto model = std::make_shared<LauncherScreenModel>(std::move(sources));

    LauncherListView view(environment);
    view.resize(750, 400);
    static_cast<QWidget&>(view).show();
    struct Asked {
        QStringList symbols;
        double square = 0;
        double ratio = 0;
    };
    std::vector<Asked> asked;
    int paintedBeforeAsked = 0;
    int painted = 0;
    LauncherListDecorations decorations;
    decorations.paintTile = [&](QPainter&, const QRectF&, const QString&, IconTint, bool) { ++painted; };
    // Notes how many tiles had been painted when the request came. A 0 here is what shows that it
    // came before the first paint.
    decorations.prepareTiles = [&](const QStringList& symbols, double square, double ratio) {
        paintedBeforeAsked = painted;
        asked.push_back({symbols, square, ratio});
    };
    view.setDecorations(decorations);
    view.show(model, std::nullopt, false, ScrollIntent{});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].symbols, (QStringList{"text.quote", "terminal"}));
    // The side and the ratio must be the ones painting uses; a tile prepared at another size or
    // ratio would not match what is drawn.
    EXPECT_EQ(asked[0].square, environment.scaled(26));
    EXPECT_EQ(asked[0].ratio, view.viewport()->devicePixelRatioF());
    EXPECT_EQ(paintedBeforeAsked, 0);
    (void)view.viewport()->grab();
    EXPECT_GT(painted, 0);
    // The same model with a different row named: the rows are not new, so the number of requests
    // stays at one.
    view.show(model, QStringLiteral("custom:b"), false, ScrollIntent{});
    EXPECT_EQ(asked.size(), 1u);
}

// A meeting entry ends in its time range and a badge: the badge keeps one width whatever its
// text (so the ranges line up), is filled only with a text, and an emphasised countdown is in the
// primary colour where a later one is secondary.
TEST(LauncherEntryRow, AMeetingsTimingEndsInABadgeOfOneWidth)
{
    kit::KitEnvironment environment;
    environment.setAppearance(kit::Appearance::light);
    LauncherScreenSources sources;
    sources.query = "m";
    sources.entries = {entry("meeting:soon", "M", K::meeting), entry("meeting:later", "M", K::meeting),
                       entry("meeting:over", "M", K::meeting)};
    sources.matchCount = 3;
    auto model = std::make_shared<LauncherScreenModel>(std::move(sources));

    LauncherListView view(environment);
    view.resize(750, 400);
    static_cast<QWidget&>(view).show();
    LauncherListDecorations decorations;
    decorations.meetingTiming = [](const AppEntry& e) -> std::optional<MeetingTimingLine> {
        // All three meetings reserve the same two texts, so their badges are equally wide whatever
        // they say. The third keeps an empty badge text, and with it no background.
        MeetingTimingLine line{"9:00 AM \u2013 9:30 AM", {}, false, false, {"in 60 min", "Sun, Jan 3"}};
        if (e.id == "meeting:soon")
            line.badge = "in 45 min", line.emphasised = true;
        else if (e.id == "meeting:later")
            line.badge = "in 3 hr";
        return line;
    };
    view.setDecorations(decorations);
    view.show(model, std::nullopt, false, ScrollIntent{});
    // On white, so that a colour's darkness reads as its red.
    const QImage grabbed = view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage image(grabbed.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The grabbed picture may have transparent parts. Over white they turn light, so a low red
    // value means dark ink.
    QPainter(&image).drawImage(0, 0, grabbed);
    const double ratio = grabbed.devicePixelRatio();
    auto area = [&](const char* id) {
        const auto r = view.rowRect(QString::fromLatin1(id));
        EXPECT_TRUE(r) << id;
        return QRectF(r->translated(0, -view.scrollOffset()).topLeft() * ratio, r->size() * ratio).toAlignedRect();
    };
    // The first and last inked columns of a row's right half.
    struct Ink {
        // A -1 means that no ink was found, which the assertion on the left edge further down
        // would catch.
        int left = -1;
        int right = -1;
    };
    auto ink = [&](const char* id) {
        Ink out;
        const QRect a = area(id);
        // Taken just below the top edge in the middle of the row, away from the text, as the
        // colour that counts as no ink.
        const QColor background = image.pixelColor(a.left() + a.width() / 2, a.top() + 2);
        // Starts at half the width to leave out the name, and skips a strip at the right end and a
        // quarter at the top and bottom, so the row's own edges do not count as ink.
        for (int x = a.left() + a.width() / 2; x < a.right() - 4 * ratio; ++x)
            for (int y = a.top() + a.height() / 4; y < a.bottom() - a.height() / 4; ++y)
                if (image.pixelColor(x, y) != background) {
                    out.left = out.left < 0 ? x : out.left;
                    out.right = x;
                }
        return out;
    };
    // The lowest red value from the given column to the end of the row, which is the darkest ink
    // there.
    auto darkest = [&](const char* id, int from) {
        int red = 255;
        const QRect a = area(id);
        for (int x = from; x < a.right() - 4 * ratio; ++x)
            for (int y = a.top() + a.height() / 4; y < a.bottom() - a.height() / 4; ++y)
                red = std::min(red, image.pixelColor(x, y).red());
        return red;
    };
    const Ink soon = ink("meeting:soon"), later = ink("meeting:later"), over = ink("meeting:over");
    // The range stands where it does with any badge, and alone without one.
    ASSERT_GT(over.left, 0);
    // Equal left edges show that the time range starts at the same column for a short badge, a
    // longer one and none at all.
    EXPECT_EQ(soon.left, over.left);
    EXPECT_EQ(later.left, over.left);
    // The row without a badge text has its last ink at the end of the range. The others go on by
    // more than 40 pixels, and both to the same column although their texts differ in length.
    EXPECT_GT(soon.right, over.right + 40 * ratio);
    EXPECT_EQ(soon.right, later.right);
    // Measured from just past the range, so only the badges count. The emphasised one must be
    // darker by more than 40 steps of red, as the primary colour is against the secondary.
    EXPECT_LT(darkest("meeting:soon", over.right + 2) + 40, darkest("meeting:later", over.right + 2));

    // Assistive technology reads the time and countdown after the meeting's name.
    QStringList values;
    // The three meetings share the name "M", which picks them out from among headers and other
    // rows.
    for (int i = 0; i < view.accessibleRowCount(); ++i)
        if (view.accessibleRow(i).label == u"M")
            values << view.accessibleRow(i).value;
    EXPECT_EQ(values, (QStringList{"9:00 AM \u2013 9:30 AM, in 45 min", "9:00 AM \u2013 9:30 AM, in 3 hr", "9:00 AM \u2013 9:30 AM"}));
}

// Assistive technology reads the launcher's rows: headers as headings, the meeting card as one
// element with its title, time range and countdown, the entries by name, the selection as the
// selected row.
TEST(LauncherListAccessibility, TheRowsAndTheMeetingCardAreReadByName)
{
    kit::KitEnvironment environment;
    LauncherScreenSources sources;
    // The query is left empty, which the meeting card needs in order to be shown at all.
    sources.entries = {entry("a", "Alpha", K::application), entry("b", "Beta", K::application)};
    sources.suggestionCount = 2;
    MeetingCard card{"ev1", "Standup", QUrl("https://meet.example/x")};
    card.subtitle = QStringLiteral("9:00 \u2013 9:30 \u00b7 Google Meet");
    card.badge = QStringLiteral("in 5 min");
    sources.meeting = card;
    auto model = std::make_shared<LauncherScreenModel>(std::move(sources));
    LauncherListView view(environment);
    view.resize(750, 400);
    static_cast<QWidget&>(view).show();
    // No row id is given and the third argument is true, which makes the lead card the selected
    // row; the check on the selected child depends on it.
    view.show(model, std::nullopt, true, ScrollIntent{});
    // Without a screen reader Qt may keep an interface made before the list was whole.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(&view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    // Asked for again after an earlier interface was dropped, so this one is made from the list
    // with its rows in place.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    // One child for each row of the list, headers included, so a child's index can be used
    // directly for view.rows() further down.
    ASSERT_EQ(list->childCount(), int(view.rows().size()));
    QStringList names, headings;
    int selected = -1;
    for (int i = 0; i < list->childCount(); ++i) {
        names << list->child(i)->text(QAccessible::Name);
        if (view.accessibleRow(i).heading)
            headings << names.back();
        if (list->child(i)->state().selected)
            selected = i;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Standup, 9:00 \u2013 9:30 \u00b7 Google Meet, in 5 min"))) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Alpha")) && names.contains(QStringLiteral("Beta"))) << names.join(" | ").toStdString();
    EXPECT_FALSE(headings.isEmpty());
    ASSERT_GE(selected, 0);
    EXPECT_EQ(view.rows()[std::size_t(selected)].kind, LauncherListRow::Case::card);
    // With no subtitle and no badge the label is the title alone, without a trailing comma.
    EXPECT_EQ(meetingCardAccessibleLabel(MeetingCard{"ev2", "Retro"}), QStringLiteral("Retro"));
}

// A file row draws the faint placeholder while its own icon loads off the main thread, and
// the icon once it has come, without anything else asking the row to repaint. A name that is
// not UTF-8 gets its own file's icon, by its bytes, not the one of the file its text names.
TEST(LauncherFileRow, ShowsThePlaceholderUntilTheFilesOwnIconArrives)
{
    QTemporaryDir dir;
    const QColor red(220, 30, 30), blue(30, 30, 220);
    const auto saveSwatch = [](const QColor& colour, const QString& path) {
        QImage swatch(64, 64, QImage::Format_ARGB32);
        swatch.fill(colour);
        return swatch.save(path, "PNG");
    };
    // The file the text of the raw name below would name, in another colour.
    ASSERT_TRUE(saveSwatch(blue, dir.filePath(QStringLiteral("swatch-\uFFFD.png"))));
    // The byte E9 followed by a full stop is not valid UTF-8, so as text it turns into the
    // replacement character, which is exactly the name of the blue file. Going by text would thus
    // load the wrong picture.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/swatch-\xe9.png";
    // Removes the file by its bytes, since a name that went through text would point to the blue
    // one. Declared after the directory, the guard runs before the directory is cleaned up.
    auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); });
    struct Case {
        const char* name;
        LauncherFileResult file;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    const QString plain = dir.filePath(QStringLiteral("swatch.png"));
    ASSERT_TRUE(saveSwatch(red, plain));
    cases.push_back({"a UTF-8 name", LauncherFileResult{plain, "swatch.png", false}, QFile::encodeName(plain)});
    // QImage::save() takes its path as text and cannot write the raw name, so the picture is saved
    // under a plain one and then renamed through the system call, which takes bytes.
    ASSERT_TRUE(saveSwatch(red, dir.filePath(QStringLiteral("staged.png"))));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("staged.png"))).constData(), raw.constData()), 0);
    // The id and the name hold the replacement character and have lost the byte. The URL carries
    // it percent-encoded as %E9, and is the one place from which the row can still find its own
    // file.
    cases.push_back({"a name that is not UTF-8",
                     LauncherFileResult{QFile::decodeName(raw), QStringLiteral("swatch-\uFFFD.png"), false,
                                        QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"), QUrl::StrictMode)},
                     raw});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each case, so no picture is ready before the first paint.
        IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}));
        IconSource source;
        // Two ways to the same cache: this one answers at once with what is already there, and the
        // next one loads and reports back later.
        source.peekFitted = [&cache](const QByteArray& file) { return cache.cachedFittedImage(file); };
        source.loadFitted = [&cache](const QByteArray& file, QObject* context, std::function<void(std::optional<QImage>)> done) {
            cache.loadFittedImage(file, context, std::move(done));
        };
        // The loader's callbacks refer to `cache`, so it is declared after the cache and destroyed
        // before it.
        EntryIconLoader loader(std::move(source));
        RowDecorationSources rowSources;
        rowSources.icons = &loader;

        kit::KitEnvironment environment;
        environment.setAppearance(kit::Appearance::light);
        LauncherScreenSources sources;
        sources.query = "swatch";
        sources.files = {c.file};
        auto model = std::make_shared<LauncherScreenModel>(std::move(sources));
        LauncherListView view(environment);
        view.resize(750, 300);
        static_cast<QWidget&>(view).show();
        view.setDecorations(rowDecorations(rowSources));
        view.show(model, std::nullopt, false, ScrollIntent{});
        int paints = 0;
        struct Counter : QObject {
            int* count;
            // Counts paints through a pointer, so the waiting condition below can read the number
            // from the local variable.
            explicit Counter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&paints);
        view.viewport()->installEventFilter(&counter);
        auto colourIn = [&](const QImage& image, const QColor& colour) {
            const auto r = view.rowRect(launcherFileRowID(c.file.id, c.file.url));
            EXPECT_TRUE(r);
            const double ratio = image.devicePixelRatio();
            const QRectF shown = r ? r->translated(0, -view.scrollOffset()) : QRectF();
            return pixelsNear(image, QRectF(shown.topLeft() * ratio, shown.size() * ratio), colour);
        };
        // The first paint starts the load and must not show the picture yet. This grab is made
        // before the event loop gets a chance to deliver the result.
        EXPECT_EQ(colourIn(view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32), red), 0) << "drawn before it loaded";
        // Read after the grab, since the grab itself paints the viewport and would otherwise be
        // taken for the repaint that is awaited.
        const int before = paints;
        // Both parts are needed: the picture in the cache, under the file's own bytes, and one
        // more paint. The test asks for no paint while it waits, so that one must come from the
        // row being told of its icon.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return cache.cachedFittedImage(c.bytes) && paints > before; }))
            << "the row was not repainted when its icon came";
        const QImage drawn = view.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // More than 200 red pixels are a filled icon and not a stray edge. No blue may appear, as
        // that would be the file whose name merely reads the same.
        EXPECT_GT(colourIn(drawn, red), 200);
        EXPECT_EQ(colourIn(drawn, blue), 0) << "the icon of another file";
        // The row has been painted several times by now, yet its file was loaded once.
        EXPECT_EQ(loader.loadsStarted(), 1);
    }
}

} // namespace
} // namespace kv::launcher_ui
