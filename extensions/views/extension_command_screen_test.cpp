/*
 * Drives a command screen through a fake session: small JSON render trees are decoded, a screen is
 * built over them, and the tests check the calls that come back out. Fixture stands in for the
 * manager and the palette; its services are lambdas that read its fields or write to them, so a
 * test sets the state or the palette's selection first, asks for a new screen, acts on it and then
 * reads the recorded handlers and counters. The JSON helpers nest inside one another to form those
 * trees. Content choice, failure text, dates and row layout are checked by direct calls, and the
 * dropdown button by the pixels it paints.
 */
#include "extensions/views/extension_command_screen.h"
#include "extensions/views/ui/extension_command_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::extensions;

namespace {

// Puts the root inside the screen node that the decoder is given here, so a test writes only the
// view it is about. The result is non-null even when the JSON does not parse: the expectation
// fails and an empty tree takes its place. ASSERT_TRUE could not be used, as it returns without a
// value and this function has one to return.
std::shared_ptr<const RenderTree> treeOf(const QString& root)
{
    auto tree = RenderTree::fromJson(
        QStringLiteral(R"({"children":[{"id":900,"type":"__screen","props":{},"children":[%1]}]})").arg(root).toUtf8());
    EXPECT_TRUE(tree);
    return std::make_shared<const RenderTree>(tree.value_or(RenderTree{}));
}

// `extra` is pasted right after the title's closing quote, so it has to begin with a comma, as in
// `,"onAction":{"$fn":"press"}`. The id is filled in first; title and extra then go in together in
// one pass, so a percent sign in one of them is not taken for a place marker.
QString action(int id, const char* title, const char* extra = "")
{
    return QStringLiteral(R"({"id":%1,"type":"Action","props":{"title":"%2"%3},"children":[]})").arg(id).arg(QLatin1String(title),
                                                                                                            QLatin1String(extra));
}

QString panel(int id, const QString& children)
{
    return QStringLiteral(R"({"id":%1,"type":"ActionPanel","props":{},"children":[%2]})").arg(id).arg(children);
}

// The title also serves as the item's `id` property, so items made with the same title share it
// and differ only in the numeric node id. `actions` is a whole panel object; left empty, the
// property is omitted altogether, which makes a row without actions.
QString item(const char* type, int id, const char* title, const QString& actions = {})
{
    // The comma and the key belong to the inserted text, so an item without actions still gives
    // valid JSON.
    const QString actionsProp = actions.isEmpty() ? QString() : QStringLiteral(R"(,"actions":)") + actions;
    return QStringLiteral(R"({"id":%1,"type":"%2","props":{"title":"%3","id":"%3"%4},"children":[]})")
        .arg(id)
        .arg(QLatin1String(type), QLatin1String(title), actionsProp);
}

// The clock, the scheduler and the palette are declared in this order because each is constructed
// from the one before it. The lambdas in the services hold `this`, so a screen must not be used
// after its fixture is gone, and the fixture must stay where it is.
struct Fixture {
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    ExtensionSessionState state;
    // Handler name and JSON arguments of each dispatched call, in order. A size that stays the
    // same is how the tests show that an action did nothing.
    std::vector<std::pair<QString, QString>> dispatched;
    bool session = true;
    int configured = 0;
    int actionsOpened = 0;
    bool accessoryOpen = false;

    // Sets no `runAction`, so row actions arrive through `dispatch` and are recorded with the
    // rest. The palette is shared by the screens of one fixture, so a selection or query set on it
    // carries over to the next screen.
    ExtensionCommandScreen screen()
    {
        ExtensionCommandServices services;
        services.palette = &palette;
        services.environment = &kit;
        services.state = [this] { return state; };
        services.hasSession = [this] { return session; };
        services.dispatch = [this](const QString& handler, const QString& json) { dispatched.emplace_back(handler, json); };
        services.configureRunningExtension = [this] { ++configured; };
        services.openActions = [this] { ++actionsOpened; };
        services.toggleAccessoryMenu = [this] { accessoryOpen = !accessoryOpen; };
        services.accessoryMenuOpen = [this] { return accessoryOpen; };
        return ExtensionCommandScreen(services);
    }
    // Replaces the whole state, so nothing of an earlier failure or render is left. Tests ask for
    // a new screen afterwards.
    void render(const QString& root) { state = {ExtensionSessionState::Kind::rendered, {}, treeOf(root)}; }
};

// Three rows counted across both sections: 0 is Apple with two plain actions, the second with a
// shortcut; 1 is Banana, whose only panel entry is a submenu; 2 is Lemon with no actions. The
// tests below rely on these indexes.
const QString kFruits = QStringLiteral(R"({"id":1,"type":"List","props":{"navigationTitle":"Fruits"},"children":[
    {"id":10,"type":"List.Section","props":{"title":"Red"},"children":[%1]},
    {"id":11,"type":"List.Section","props":{"title":"Yellow"},"children":[%2,%3]}]})")
                                .arg(item("List.Item", 2, "Apple",
                                          panel(20, action(21, "Press", R"(,"onAction":{"$fn":"press"})")
                                                        + u',' + action(22, "Copy", R"(,"onAction":{"$fn":"copy"},"shortcut":{"modifiers":["cmd","shift"],"key":"c"})"))),
                                     item("List.Item", 3, "Banana",
                                          panel(30, QStringLiteral(R"({"id":31,"type":"ActionPanel.Submenu","props":{"title":"Ripeness"},"children":[%1]})")
                                                        .arg(action(32, "Green", R"(,"onAction":{"$fn":"green"})")))),
                                     item("List.Item", 4, "Lemon"));

TEST(ExtensionCommandScreenTest, ReturnRunsTheFirstActionOrOpensItsSubmenu)
{
    Fixture f;
    f.render(kFruits);
    auto screen = f.screen();
    ASSERT_EQ(screen.rowCount(), 3);
    // No index is passed here: the title follows the palette's selection, which is why the later
    // steps set the selection before asking for it.
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Press"));
    screen.activate(0);
    ASSERT_EQ(f.dispatched.size(), 1u);
    EXPECT_EQ(f.dispatched[0], (std::pair<QString, QString>{QStringLiteral("press"), QStringLiteral("[]")}));

    // The first action in a submenu: its title, and Return selects the row and opens the menu.
    f.palette.setSelection(1);
    EXPECT_EQ(f.screen().primaryActionTitle(), QStringLiteral("Ripeness"));
    // Moved away from Banana first, so the check after `activate(1)` shows that activating
    // selected the row, not that it was selected already.
    f.palette.setSelection(0);
    f.screen().activate(1);
    EXPECT_EQ(f.palette.selection(), 1);
    EXPECT_EQ(f.actionsOpened, 1);
    // Still the one call from "Press": opening the submenu must not also run the "Green" action
    // inside it.
    EXPECT_EQ(f.dispatched.size(), 1u);

    // A row without actions: "Run", nothing to do, no menu, and so no footer action.
    f.palette.setSelection(2);
    EXPECT_EQ(f.screen().primaryActionTitle(), QStringLiteral("Run"));
    EXPECT_FALSE(f.screen().canActivate(2));
    EXPECT_TRUE(f.screen().canActivate(0));
    EXPECT_FALSE(f.screen().hasActions(2));
    EXPECT_FALSE(f.screen().actionMenuModel(2));
    f.screen().activate(2);
    EXPECT_EQ(f.dispatched.size(), 1u);

    // Without an open session nothing reaches the command.
    f.session = false;
    // The same row dispatched "press" at the start of the test, so the closed session alone makes
    // the difference.
    f.screen().activate(0);
    EXPECT_EQ(f.dispatched.size(), 1u);
}

// A detail has no search field; one without actions offers nothing to run.
TEST(ExtensionCommandScreenTest, ADetailHidesTheSearchFieldAndOffersOnlyItsActions)
{
    Fixture f;
    f.render(QStringLiteral(R"({"id":1,"type":"Detail","props":{"markdown":"# Hi"},"children":[]})"));
    EXPECT_TRUE(f.screen().hidesSearchField());
    // A detail has no rows, so the index 0 names no item here; the answer comes from the actions
    // of the screen itself.
    EXPECT_FALSE(f.screen().canActivate(0));
    f.render(QStringLiteral(R"({"id":1,"type":"Detail","props":{"markdown":"# Hi","actions":%1},"children":[]})")
                 .arg(panel(20, action(21, "Press", R"(,"onAction":{"$fn":"press"})"))));
    EXPECT_TRUE(f.screen().hidesSearchField());
    EXPECT_TRUE(f.screen().canActivate(0));
    EXPECT_EQ(f.screen().primaryActionTitle(), QStringLiteral("Press"));
    // Ctrl+Return, the key its footer shows, runs the action as Return does.
    EXPECT_TRUE(f.screen().commandActivate(0));
    ASSERT_EQ(f.dispatched.size(), 1u);
    EXPECT_EQ(f.dispatched[0].first, QStringLiteral("press"));
    f.render(kFruits);
    EXPECT_FALSE(f.screen().hidesSearchField());
    // The false result matters as much as the missing dispatch: it reports the key as not handled,
    // which leaves it free for a shortcut.
    EXPECT_FALSE(f.screen().commandActivate(0)) << "a list keeps Ctrl+Return for its actions' own shortcuts";
    EXPECT_EQ(f.dispatched.size(), 1u);
}

TEST(ExtensionCommandScreenTest, StatesOtherThanRenderedShowNoRows)
{
    Fixture f;
    // Missing preferences are the case where a screen without rows still has something to do:
    // Return leads to the extension's settings instead of a handler, so `configured` is counted
    // and not `dispatched`.
    f.state = ExtensionSessionState::needsPreferences(QStringLiteral("Set the token"));
    auto screen = f.screen();
    EXPECT_EQ(screen.rowCount(), 0);
    EXPECT_TRUE(screen.actsWithoutRows());
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Configure Extension"));
    EXPECT_FALSE(screen.actionMenuModel(0));
    screen.activate(0);
    EXPECT_EQ(f.configured, 1);

    // The choice is made from the state and the decoded screen alone, so the empty screen serves
    // all these cases. Failed and needs-preferences keep their own message and share the failure
    // look; the other three get a fixed text in the empty look.
    struct Case {
        ExtensionSessionState state;
        ExtensionContentChoice choice;
    };
    const ExtensionScreen& empty = ExtensionScreen::empty();
    const Case cases[] = {
        {ExtensionSessionState::failed(QStringLiteral("boom")), {ExtensionContentChoice::Kind::failure, QStringLiteral("boom")}},
        {ExtensionSessionState::needsPreferences(QStringLiteral("p")), {ExtensionContentChoice::Kind::failure, QStringLiteral("p")}},
        {ExtensionSessionState::finished(), {ExtensionContentChoice::Kind::empty, QStringLiteral("Done")}},
        {ExtensionSessionState::launching(), {ExtensionContentChoice::Kind::empty, QStringLiteral("Starting…")}},
        {ExtensionSessionState::idle(), {ExtensionContentChoice::Kind::empty, QStringLiteral("Nothing to show")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionContentChoice::choose(c.state, empty), c.choice) << int(c.state.kind);

    // A root no view draws is named.
    f.render(QStringLiteral(R"({"id":1,"type":"MenuBarExtra","props":{},"children":[]})"));
    EXPECT_EQ(ExtensionContentChoice::choose(f.state, f.screen().screen()),
              (ExtensionContentChoice{ExtensionContentChoice::Kind::failure,
                                      QStringLiteral("This command renders MenuBarExtra, which Kestrova doesn't support yet. See docs/extensions.md.")}));
}

TEST(ExtensionCommandScreenTest, FailureTextSplitsHeadlineAndDetails)
{
    using T = ExtensionFailureText;
    // Blank lines are dropped from the details: of the four lines "one", "two", "" and "three",
    // the first becomes the headline and the rest is joined as "two\nthree".
    EXPECT_EQ(T::split(QStringLiteral("one\ntwo\n\nthree")), (T{QStringLiteral("one"), QStringLiteral("two\nthree")}));
    EXPECT_EQ(T::split(QStringLiteral("single")), (T{QStringLiteral("single"), std::nullopt}));
    // With no line that has text there is no headline to pick, so the input is returned unchanged
    // and the failure never ends up with a null headline.
    EXPECT_EQ(T::split(QStringLiteral("\n\n")), (T{QStringLiteral("\n\n"), std::nullopt}));
    // A leading blank line is skipped, so the headline is the first line with text; as nothing
    // follows it, the details are none and not an empty string.
    EXPECT_EQ(T::split(QStringLiteral("\nsecond")), (T{QStringLiteral("second"), std::nullopt}));
}

TEST(ExtensionCommandScreenTest, AccessoryDatesAreNumericWithFullUnitsAndTagDatesAbbreviated)
{
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow. The checks in between are EXPECTs, which do not leave the test early and so
    // cannot skip that step.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const double now = 820'000'000; // a fixed moment; the texts depend only on the distance
    // The offset is the date minus now, in seconds: negative is past, positive is future. Units
    // are cut off, not rounded: 90 seconds is one and a half minutes and reads "1 minute ago", and
    // 400 days is "1 year ago". A distance below one second counts as zero and takes the past
    // form, even for 0.4 seconds ahead.
    struct Case {
        double offset;
        const char* text;
    } cases[] = {{0, "0 seconds ago"},    {0.4, "0 seconds ago"},      {-30, "30 seconds ago"}, {45, "in 45 seconds"},
                 {-90, "1 minute ago"},    {-3 * 3600.0, "3 hours ago"}, {-86400, "1 day ago"},  {2 * 86400.0 + 5, "in 2 days"},
                 {-400 * 86400.0, "1 year ago"}};
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionAccessoryDates::relative(now + c.offset, now).toStdString(), c.text) << c.offset;
    // Built in local time and handed over as seconds since the epoch, so the milliseconds are
    // divided by 1000. Noon keeps the moment far from either end of the day.
    const QDateTime noon(QDate(2026, 12, 15), QTime(12, 0));
    EXPECT_EQ(ExtensionAccessoryDates::abbreviated(double(noon.toMSecsSinceEpoch()) / 1000), QStringLiteral("Dec 15, 2026"));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(ExtensionAccessoryDates::relative(now - 30, now), QStringLiteral("vor 30 Sekunden"));
    QLocale::setDefault(before);
}

TEST(ExtensionCommandScreenTest, ActionMenuListsTheRowsActionsWithShortcuts)
{
    Fixture f;
    f.render(kFruits);
    const auto menu = f.screen().actionMenuModel(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, QStringLiteral("Apple"));
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[1].title, QStringLiteral("Copy"));
    // The command declares "cmd" and "shift"; the menu shows "cmd" as Ctrl, the key that really
    // triggers it here, and the letter in upper case.
    EXPECT_EQ(menu->items[1].shortcut, QStringLiteral("Ctrl+Shift+C"));
    // The screen that made this menu was a temporary and no longer exists, so the item's callback
    // has to work without it.
    menu->items[1].action();
    ASSERT_EQ(f.dispatched.size(), 1u);
    EXPECT_EQ(f.dispatched[0].first, QStringLiteral("copy"));

    // The palette's ranking of the typed text: "co" prefers Copy.
    const auto filtered = makeActionMenu(menu, prepareMenuQuery(QStringLiteral("co")));
    ASSERT_TRUE(filtered);
    // The selection counts the rows left after filtering: Copy is item 1 of the full menu but row
    // 0 once Press has been filtered out.
    EXPECT_EQ(filtered->preferredSelection, 0);
    EXPECT_EQ(filtered->rowCount, 1);
}

TEST(ExtensionCommandScreenTest, ShortcutsRunTheFirstMatchingActionOnly)
{
    Fixture f;
    f.render(kFruits);
    auto screen = f.screen();
    // Modifiers have to match as a set: Ctrl+C without Shift is not the declared Ctrl+Shift+C. A
    // false result tells the caller that the key was not used.
    EXPECT_FALSE(screen.performShortcut(QStringLiteral("c"), Qt::ControlModifier, 0));
    // "cmd" stands for Control only; the Meta key does not count as it, even with Shift held as
    // declared.
    EXPECT_FALSE(screen.performShortcut(QStringLiteral("c"), Qt::MetaModifier | Qt::ShiftModifier, 0));
    EXPECT_TRUE(f.dispatched.empty());
    EXPECT_TRUE(screen.performShortcut(QStringLiteral("c"), Qt::ControlModifier | Qt::ShiftModifier, 0));
    ASSERT_EQ(f.dispatched.size(), 1u);
    EXPECT_EQ(f.dispatched[0].first, QStringLiteral("copy"));
    // Another row's shortcut does not reach this one.
    EXPECT_FALSE(screen.performShortcut(QStringLiteral("c"), Qt::ControlModifier | Qt::ShiftModifier, 2));
}

TEST(ExtensionCommandScreenTest, GridMovesAcrossSectionsOfUnevenLength)
{
    QStringList first, second;
    // Five cells in four columns leave the first section one cell over, so its last visual row has
    // to be filled from the second section.
    for (int i = 0; i < 5; ++i)
        first << item("Grid.Item", 100 + i, "a");
    for (int i = 0; i < 2; ++i)
        second << item("Grid.Item", 200 + i, "b");
    Fixture f;
    f.render(QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":4},"children":[
        {"id":10,"type":"Grid.Section","props":{"title":"A"},"children":[%1]},
        {"id":11,"type":"Grid.Section","props":{"title":"B"},"children":[%2]}]})")
                 .arg(first.join(u','), second.join(u',')));
    const ExtensionScreen& screen = f.screen().screen();
    // With four columns the visual rows are 0 to 3 and 4 to 6, and a vertical step adds or takes
    // away 4. Down from 1 gives 5. Down from 3 would be 7, past the end, but a row lies below, so
    // it lands on the last cell, 6. From 4 and 6 no row lies below and the index stays; 2 likewise
    // stays on the way up. Horizontal moves cross the section border, 4 to 5, and stop at both
    // ends without wrapping.
    struct Case {
        int from, step;
        bool horizontal;
        int to;
    };
    // The cells run on across the sections: A's 0–3, then A's 4 beside B's 5 and 6.
    const Case cases[] = {
        {1, 1, false, 5}, {0, 1, false, 4}, {3, 1, false, 6}, {4, 1, false, 4}, {6, 1, false, 6},
        {6, -1, false, 2}, {5, -1, false, 1}, {2, -1, false, 2}, {4, 1, true, 5}, {0, -1, true, 0}, {6, 1, true, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionCommandScreen::gridMove(screen, c.from, c.step, c.horizontal), c.to) << c.from << " by " << c.step;
    // Lists move one row per key, as the palette does; so does a grid beside its detail.
    Fixture list;
    list.render(kFruits);
    // No value means that the palette applies its own move; it differs from returning the same
    // index, which would hold the selection in place.
    EXPECT_FALSE(list.screen().movedSelection(1, false, 0));
    Fixture detailed;
    detailed.render(QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":4,"isShowingDetail":true},"children":[%1]})")
                        .arg(first.join(u',')));
    EXPECT_FALSE(detailed.screen().movedSelection(1, false, 0));
}

TEST(ExtensionCommandScreenTest, RestoredLevelGivesTheInitialSelectionWhileItsQueryHolds)
{
    Fixture f;
    f.render(kFruits);
    ExtensionSearchState search;
    // Going from level 1 to 2 stores the current query and row as the parent and answers with an
    // empty query and row 0 for the new level.
    EXPECT_EQ(search.update(2, {QStringLiteral("ab"), 7}), ExtensionSearchState::Screen{});
    // The depth has not changed, so this is an ordinary render: none leaves alone what the user
    // has typed, and "zz" is not stored.
    EXPECT_EQ(search.update(2, {QStringLiteral("zz"), 1}), std::nullopt);
    // Going back returns what was stored when the level was left, not the values passed in now.
    EXPECT_EQ(search.update(1, {QString(), 0}), (ExtensionSearchState::Screen{QStringLiteral("ab"), 7}));
    // Two levels at once remember the root and one empty level.
    ExtensionSearchState jump;
    jump.update(3, {QStringLiteral("q"), 2});
    EXPECT_EQ(jump.parents.size(), 2u);
    // Levels come back last first: the empty one that was skipped over, then the root with "q" and
    // row 2.
    EXPECT_EQ(jump.update(2, {}), ExtensionSearchState::Screen{});
    EXPECT_EQ(jump.update(1, {}), (ExtensionSearchState::Screen{QStringLiteral("q"), 2}));
    // Put together by hand because the fixture's own services have no `searchState`, and without
    // it there is no remembered level to start from.
    ExtensionCommandServices services;
    services.palette = &f.palette;
    services.environment = &f.kit;
    services.state = [&] { return f.state; };
    services.searchState = [&] { return &search; };
    f.palette.setQuery(QStringLiteral("ab"));
    // Filtering by "ab" leaves nothing of the fruits, so the remembered row is clamped to none.
    EXPECT_EQ(ExtensionCommandScreen(services).initialSelection(), 0);
    f.palette.setQuery(QString());
    // Written directly to pair the empty query now in the palette with a row beyond the end: 7 is
    // clamped to 2, the last of the three fruits.
    search.restored = ExtensionSearchState::Screen{QString(), 7};
    EXPECT_EQ(ExtensionCommandScreen(services).initialSelection(), 2);
}

TEST(ExtensionCommandScreenTest, GridCellsRunOnAcrossSectionsWithoutHeadersAndListsKeepTheirs)
{
    QStringList cells;
    for (int i = 0; i < 5; ++i)
        cells << item("Grid.Item", 100 + i, "a");
    // The first two cells stand outside any section and the other three are in "B", so with three
    // columns the section begins in the middle of a visual row.
    const QString sections = QStringLiteral(R"(%1,{"id":11,"type":"Grid.Section","props":{"title":"B","subtitle":"3 items"},"children":[%2]})")
                                 .arg(cells.mid(0, 2).join(u','), cells.mid(2).join(u','));
    Fixture f;
    f.render(QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":3},"children":[%1]})").arg(sections));
    const auto rows = ExtensionListView::rowsFor(f.screen().screen());
    // Five cells in three columns make two rows. The first holds 0 and 1 from outside the section
    // and 2 from inside it, which leaves no place for a header between them.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].items, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rows[1].items, (std::vector<int>{3, 4}));
    for (const auto& row : rows)
        EXPECT_FALSE(row.header);
    // Beside its detail the same grid is the narrow list, under its section's header.
    f.render(QStringLiteral(R"({"id":1,"type":"Grid","props":{"columns":3,"isShowingDetail":true},"children":[%1]})").arg(sections));
    const auto listed = ExtensionListView::rowsFor(f.screen().screen());
    // One row per cell plus one for the header: cells 0 and 1, the header of "B", then cells 2, 3
    // and 4. The header is thus row 2, and the first cell of its section row 3.
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[2].header, QStringLiteral("B"));
    EXPECT_EQ(listed[2].headerSubtitle, QStringLiteral("3 items"));
    EXPECT_EQ(listed[3].items, (std::vector<int>{2}));
}

TEST(ExtensionCommandScreenTest, DetailsAndFormsAnswerByTheirKind)
{
    Fixture f;
    // A detail acts without rows through its screen actions.
    f.render(QStringLiteral(R"({"id":1,"type":"Detail","props":{"markdown":"x","actions":%1},"children":[]})")
                 .arg(panel(20, action(21, "Open", R"(,"onAction":{"$fn":"open"})"))));
    auto detail = f.screen();
    EXPECT_EQ(detail.rowCount(), 0);
    EXPECT_TRUE(detail.actsWithoutRows());
    EXPECT_EQ(detail.primaryActionTitle(), QStringLiteral("Open"));
    detail.activate(0);
    ASSERT_EQ(f.dispatched.size(), 1u);
    EXPECT_EQ(f.dispatched[0].first, QStringLiteral("open"));
    // A detail offers its menu even for a single action, unlike the form below.
    EXPECT_TRUE(detail.actionMenuModel(0));

    // A form with one action offers no menu; with two it does.
    const QString field = QStringLiteral(R"({"id":3,"type":"Form.TextField","props":{"id":"name"},"children":[]})");
    f.render(QStringLiteral(R"({"id":1,"type":"Form","props":{"actions":%1},"children":[%2]})")
                 .arg(panel(20, action(21, "Submit", R"(,"onAction":{"$fn":"submit"})")), field));
    EXPECT_TRUE(f.screen().actsWithoutRows());
    EXPECT_FALSE(f.screen().actionMenuModel(0));
    // These two actions have no handler, yet the menu is offered: it is the number of actions that
    // decides.
    f.render(QStringLiteral(R"({"id":1,"type":"Form","props":{"actions":%1},"children":[%2]})")
                 .arg(panel(20, action(21, "Submit") + u',' + action(22, "Reset")), field));
    EXPECT_TRUE(f.screen().actionMenuModel(0));
    // Grids move by their own rule; lists and details leave moves to the palette.
    EXPECT_FALSE(f.screen().movedSelection(1, true, 0));
}

// The mean width of the ink in the upper and in the lower half of the rows with ink in `area`:
// a chevron pointing down is wide above and narrows to its tip below; one pointing up the other
// way round.
std::pair<double, double> inkWidths(const QImage& image, const QRect& area)
{
    // The top left pixel is taken as the background, so the area has to start on a spot without
    // ink.
    const QColor background = image.pixelColor(area.topLeft());
    std::vector<int> spans;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the four channels are added up, and only a sum above 60 counts as
            // ink, so faint smoothing at the edges does not widen a row.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue())
                    + std::abs(c.alpha() - background.alpha())
                > 60) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // Rows without ink are left out, so it does not matter how high in the area the chevron
        // sits. A span runs from the outermost left to the outermost right pixel and includes the
        // gap between the two arms.
        if (left >= 0)
            spans.push_back(right - left + 1);
    }
    // An odd middle row belongs to neither half. Spans of 9, 7, 5, 3 and 1 give a half of 2: the
    // upper mean is (9 + 7) / 2 = 8, the lower (1 + 3) / 2 = 2. With fewer than two inked rows the
    // result is 0 and 0, which fails both direction checks of the test below, so a missing chevron
    // cannot pass.
    const std::size_t half = spans.size() / 2;
    if (half == 0)
        return {0, 0};
    double upper = 0, lower = 0;
    for (std::size_t i = 0; i < half; ++i) {
        upper += spans[i];
        lower += spans[spans.size() - 1 - i];
    }
    return {upper / double(half), lower / double(half)};
}

TEST(ExtensionCommandScreenTest, TheDropdownButtonsChevronPointsUpWhileItsMenuIsOpen)
{
    Fixture f;
    f.render(QStringLiteral(R"({"id":1,"type":"List","props":{"searchBarAccessory":{"id":7,"type":"List.Dropdown","props":{"placeholder":"Pick"},"children":[
        {"id":8,"type":"List.Dropdown.Item","props":{"value":"a","title":"Apple"},"children":[]}]}},"children":[%1]})")
                 .arg(item("List.Item", 2, "Lemon")));
    const auto header = f.screen().headerAccessory(0, std::nullopt);
    ASSERT_TRUE(header && header->view);
    QWidget host;
    QWidget* button = header->view(&host);
    ASSERT_TRUE(button);
    // No layout gives the button a size here, and both the grabbed image and the chevron's place
    // are derived from it.
    button->resize(button->sizeHint());
    // A box at the right end, from 24 to 4 pixels before the edge and 18 high around the middle,
    // so the title stays out of the measurement.
    const QRect chevron(button->width() - 24, button->height() / 2 - 9, 20, 18);
    const QImage closed = button->grab().toImage();
    const auto [closedTop, closedBottom] = inkWidths(closed, chevron);
    // The margin of one pixel keeps a symmetrical shape, or a small smoothing difference, from
    // passing as a direction.
    EXPECT_GT(closedTop, closedBottom + 1) << "the closed chevron does not point down";

    // A click is the menu's toggle; the same button then draws the open look.
    const QPointF centre(button->width() / 2.0, button->height() / 2.0);
    QMouseEvent click(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Delivered at once, without the event loop, so the toggle has already run when the next line
    // looks at it. The press alone has to do it; no release is sent.
    QCoreApplication::sendEvent(button, &click);
    ASSERT_TRUE(f.accessoryOpen);
    const QImage open = button->grab().toImage();
    const auto [openTop, openBottom] = inkWidths(open, chevron);
    EXPECT_LT(openTop + 1, openBottom) << "the open chevron does not point up";
    // Left of the chevron the two images must match pixel for pixel: opening the menu turns the
    // chevron and changes nothing else there.
    EXPECT_EQ(open.copy(0, 0, chevron.left(), open.height()), closed.copy(0, 0, chevron.left(), closed.height()));

    // Closed behind the button's back: no event is sent and the fixture sets no notifier. The
    // button therefore has to ask for the menu's state when it paints, and to return to exactly
    // its first look.
    f.accessoryOpen = false;
    EXPECT_EQ(button->grab().toImage(), closed);
}

} // namespace
