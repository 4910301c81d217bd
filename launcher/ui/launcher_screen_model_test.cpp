/*
 * Checks the row model by itself, with plain structs as its sources and a recorder standing in for
 * the features. A test fills a LauncherScreenSources, often by changing what emptyQuerySources()
 * returns, builds a model from it and compares row ids, titles, menus or the recorded calls. Many
 * expected positions come from the seven rows of that shared fixture, so adding or reordering
 * something there shifts them. Changes to the sources after a model is built do not reach it,
 * which is why variations build a second model.
 */
#include "launcher/ui/launcher_screen_model.h"
#include "launcher/ui/launcher_test_fixture.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

using K = AppEntry::Kind;

// The id doubles as the name, which is why a menu headed by an entry's name shows an id in
// FallbackMenu.
AppEntry entryOf(const QString& id, K kind)
{
    AppEntry entry;
    entry.id = id;
    entry.name = id;
    entry.kind = kind;
    return entry;
}

QStringList idsOf(const LauncherScreenModel& model)
{
    QStringList ids;
    for (const auto& row : model.rows())
        ids << row.id();
    return ids;
}

// Records which feature each row reached.
class RecordingActions : public LauncherRowActions {
public:
    // One line per call, in call order. Tests compare the whole list, so an extra call fails them
    // as well as a missing one.
    QStringList calls;
    bool composing = false;
    EntryActionLookups lookups;

    // The query follows a space unchanged. For the fixture's query of two spaces the line
    // therefore ends in three.
    void runEntry(const AppEntry& e, const QString& q) override { calls << "run " + e.id + " " + q; }
    void copyAnswer(const calc::CalcResult& c) override { calls << "copyAnswer " + calcAnswerText(c); }
    void copyCalculation(const calc::CalcResult& c) override { calls << "copyCalculation " + calcAnswerText(c); }
    void putAnswerInSearch(const calc::CalcResult& c) override { calls << "putAnswer " + calcAnswerText(c); }
    bool isComposing() const override { return composing; }
    void joinMeeting(const MeetingCard& m) override { calls << "join " + m.eventID; }
    // The base class's meetingForEntry() is left as it is and finds no meeting, so this is reached
    // from a meeting card and not from a meeting entry.
    void copyMeetingLink(const MeetingCard& m) override { calls << "copyLink " + m.eventID; }
    void copyColorText(const QString& text) override { calls << "copyColor " + text; }
    void openFile(const LauncherFileResult& f) override { calls << "open " + f.id; }
    void revealFile(const LauncherFileResult& f) override { calls << "revealFile " + f.id; }
    void revealEntry(const AppEntry& e) override { calls << "reveal " + e.id; }
    void runFallback(const FallbackItem& f, const QString& q) override { calls << "fallback " + f.entry.id + " " + q; }
    void configureFallbacks() override { calls << "configureFallbacks"; }
    std::optional<QString> deepLink(const AppEntry&) const override { return std::nullopt; }
    void copyDeepLink(const QString&) override {}
    kit::PopoverMenuContent calcMenu(const calc::CalcResult&) override { return {std::nullopt, {{.title = "Copy Answer"}}}; }
    std::vector<kit::PopoverMenuItem> meetingMenu(const MeetingCard&) override { return {}; }
    kit::PopoverMenuContent colorMenu(const calc::ColorValue&) override { return {}; }
    std::vector<kit::PopoverMenuItem> fileMenu(const LauncherFileResult&, const FavoriteContext&) override { return {}; }
    EntryActionLookups& entryLookups() override { return lookups; }
};

// Sources for all the sections of a blank query: a meeting card, a favourite file and entry, two
// more entries, a found file and a fallback. The query is two spaces, not an empty string, so
// tests that keep it also cover the trimming.
LauncherScreenSources emptyQuerySources()
{
    LauncherScreenSources s;
    s.query = "  ";
    // The order matters: favoriteCount says how many entries at the front are favourites, here
    // just "fav".
    s.entries = {entryOf("fav", K::application), entryOf("meeting:1", K::meeting), entryOf("firefox", K::application)};
    s.favoriteCount = 1;
    s.meetingCount = 1;
    s.suggestionCount = 0;
    s.meeting = MeetingCard{"ev1", "Standup", QUrl("https://meet.example/x")};
    s.favoriteFiles = {FavoriteFile{"/tmp/a.txt", "a.txt", "/tmp", "tmp", false}};
    // Puts files before entries, the reverse of the argument order, so the row ids show that the
    // model follows what this function returns.
    s.pin = [](const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) {
        std::vector<FavoritesStore::Item> items;
        for (const auto& f : files)
            items.emplace_back(f);
        for (const auto& e : entries)
            items.emplace_back(e);
        return items;
    };
    s.fallbacks = {FallbackItem{"Search Files", entryOf("command:search-files", K::command)}};
    s.files = {LauncherFileResult{"/tmp/b", "b", true}};
    return s;
}

TEST(LauncherScreenModel, EmptyQueryRowsAndCounts)
{
    const LauncherScreenModel model(emptyQuerySources());
    EXPECT_TRUE(model.pinsFavorites());
    // In order: the card, the pinned file and entry, the two unpinned entries, the found file and
    // the fallback.
    EXPECT_EQ(idsOf(model), (QStringList{"meeting-card", "file-/tmp/a.txt", "fav", "meeting:1", "firefox", "file-/tmp/b",
                                         "fallback-command:search-files"}));
    EXPECT_EQ(model.listInput().meetingCount, 1);
    EXPECT_EQ(model.leadCard(), LeadCardKind::meeting);
}

// The meeting card may still come only where it would show: an empty query, no card yet.
TEST(LauncherScreenModel, TheLeadWaitsForTheCalendarOnlyWhereItsCardWouldShow)
{
    const struct {
        const char* name;
        const char* query;
        bool card;
        bool leadLoading;
    } cases[] = {
        {"empty query, calendar still read", "", false, true},
        {"the card is there", "", true, false},
        {"a typed query", "fire", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = emptyQuerySources();
        s.query = QString::fromLatin1(c.query);
        if (!c.card)
            s.meeting.reset();
        // Reported as loading in all three cases, so the answers differ through the query and the
        // card alone.
        s.meetingLoading = true;
        EXPECT_EQ(LauncherScreenModel(s).leadLoading(), c.leadLoading);
    }
    EXPECT_FALSE(LauncherScreenModel(emptyQuerySources()).leadLoading()) << "the calendar was read";
}

TEST(LauncherScreenModel, TypedQueryDropsMeetingsAndFavouriteFiles)
{
    auto s = emptyQuerySources();
    s.query = "fire";
    // Answers nothing, so the colour parser gets its turn and sets the flag.
    s.calculate = [](const QString&) { return std::optional<calc::CalcResult>(); };
    bool colorAsked = false;
    s.parseColor = [&colorAsked](const QString&) {
        colorAsked = true;
        return std::optional<calc::ColorValue>();
    };
    s.webAddressEntry = AppEntry::commandEntry(CommandID::openInBrowser, QUrl("https://fire.example"));
    s.matchCount = 1;
    const LauncherScreenModel model(s);
    EXPECT_FALSE(model.pinsFavorites());
    EXPECT_TRUE(colorAsked);
    EXPECT_FALSE(model.leadCard());
    EXPECT_EQ(model.listInput().meetingCount, 0);
    EXPECT_EQ(model.listInput().matchCount, 2); // the web address counts as a match
    // With no card, row 0 is the favourite and the web address comes straight after it.
    EXPECT_EQ(model.rows()[1].id(), s.webAddressEntry->id);

    // A calculator answer means the query is never read as a colour.
    colorAsked = false;
    // The same sources with a calculator that answers: the colour parser is still set, yet must
    // not be called.
    s.calculate = [](const QString&) { return std::optional<calc::CalcResult>(calcValue("2+2", "4", true)); };
    const LauncherScreenModel calc(s);
    EXPECT_FALSE(colorAsked);
    EXPECT_EQ(calc.leadCard(), LeadCardKind::calc);
}

TEST(LauncherScreenModel, ArgumentModeListsOnlyTheCommand)
{
    auto s = emptyQuerySources();
    s.query = "Deploy";
    // The fixture's favourite, meeting, entries and files are all still in the sources; the
    // command and the fallback are what remains of them.
    s.argumentEntry = entryOf("custom-command:1", K::customCommand);
    const LauncherScreenModel model(s);
    EXPECT_EQ(idsOf(model), (QStringList{"custom-command:1", "fallback-command:search-files"}));
}

TEST(LauncherScreenModel, PrimaryTitlesAndSelectability)
{
    // Without any rows there is still a title to show.
    EXPECT_EQ(LauncherScreenModel(LauncherScreenSources{}).primaryActionTitle(0), "Open Application");

    auto s = emptyQuerySources();
    const LauncherScreenModel model(s);
    // One title per fixture row. Both the card, which has a link, and the meeting entry say "Join
    // Meeting", and the two file rows differ because the second is a folder.
    const QStringList expected{"Join Meeting", "Open File", "Open Application", "Join Meeting", "Open Application",
                               "Open Folder", "Search Files"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(model.primaryActionTitle(i), expected[i]) << i;
    EXPECT_EQ(model.primaryActionTitle(99), "Search Files"); // clamps

    s.query = "1/0";
    // An error still takes row 0 as a card, but it cannot be selected, has no menu and does
    // nothing on Return.
    s.calculate = [](const QString&) { return std::optional<calc::CalcResult>(calcError("1/0", "Division by zero")); };
    const LauncherScreenModel error(s);
    EXPECT_FALSE(error.isSelectable(0));
    EXPECT_TRUE(error.isSelectable(1));
    RecordingActions actions;
    EXPECT_FALSE(error.actionMenu(0, actions, {}, false));
    error.activate(0, actions);
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST(LauncherScreenModel, ReturnAndCommandReturnPerKind)
{
    auto s = emptyQuerySources();
    s.meeting = MeetingCard{"ev1", "Standup", std::nullopt};
    const LauncherScreenModel model(s);
    RecordingActions actions;
    // Runs from one before the first row to one past the last: nine indexes for seven rows, so the
    // two outside must leave no call.
    for (int i = -1; i <= static_cast<int>(model.rows().size()); ++i)
        model.activate(i, actions);
    EXPECT_EQ(actions.calls, (QStringList{"join ev1", "open /tmp/a.txt", "run fav   ", "run meeting:1   ",
                                          "run firefox   ", "open /tmp/b", "fallback command:search-files   "}));

    actions.calls.clear();
    QList<bool> answers;
    // The same nine indexes, so the first and last answers are the false ones for no row at all.
    for (int i = -1; i <= static_cast<int>(model.rows().size()); ++i)
        answers << model.activateWithCommand(i, actions);
    // Meeting without a link: false; files reveal; applications reveal; meetings entries and fallbacks: false.
    EXPECT_EQ(answers, (QList<bool>{false, false, true, true, false, true, true, false, false}));
    EXPECT_EQ(actions.calls, (QStringList{"revealFile /tmp/a.txt", "reveal fav", "reveal firefox", "revealFile /tmp/b"}));
}

TEST(LauncherScreenModel, CardsOnReturn)
{
    struct Case { calc::ColorValue color; QString text; };
    // Each channel becomes a byte: 0.5 times 255 is 127.5, rounded to 128, or 80 in hex. An alpha
    // of 0.5 adds a fourth pair, while 0.999 rounds to 255, counts as opaque and adds none.
    const Case cases[] = {{{1, 0, 0.5, 1}, "#FF0080"}, {{1, 0, 0.5, 0.5}, "#FF008080"}, {{0, 0, 0, 0.999}, "#000000"}};
    for (const auto& c : cases) {
        LauncherScreenSources colour;
        colour.query = c.text;
        colour.parseColor = [&c](const QString&) { return std::optional<calc::ColorValue>(c.color); };
        RecordingActions recorded;
        LauncherScreenModel(colour).activate(0, recorded);
        EXPECT_EQ(recorded.calls, QStringList{"copyColor " + c.text});
    }

    LauncherScreenSources s;
    s.query = "2*3";
    s.calculate = [](const QString&) { return std::optional<calc::CalcResult>(calcValue("2*3", "6", true)); };
    const LauncherScreenModel model(s);
    RecordingActions actions;
    model.activate(0, actions);
    // Composing holds back Command+Return but not the copy on Return above. The refused attempt
    // leaves no call, so the final list has two.
    actions.composing = true;
    EXPECT_FALSE(model.activateWithCommand(0, actions));
    actions.composing = false;
    EXPECT_TRUE(model.activateWithCommand(0, actions));
    EXPECT_EQ(actions.calls, (QStringList{"copyAnswer 6", "putAnswer 6"}));
}

TEST(LauncherScreenModel, TheMeetingCardsMenuIsHeadedByTheMeetingsTitle)
{
    const LauncherScreenModel model(emptyQuerySources());
    RecordingActions actions;
    const auto menu = model.actionMenu(0, actions, {}, false);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, "Standup");
}

TEST(LauncherScreenModel, FallbackMenu)
{
    auto s = emptyQuerySources();
    s.query = "lunch";
    const LauncherScreenModel model(s);
    RecordingActions actions;
    // Fallbacks come last, so the last row is the fixture's one fallback.
    const auto menu = model.actionMenu(static_cast<std::int64_t>(model.rows().size()) - 1, actions, {}, false);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, "command:search-files");
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0].title, "Search Files");
    EXPECT_EQ(menu->items[1].title, "Configure Fallbacks…");
    EXPECT_TRUE(menu->items[1].startsSection);
    // The items are run after the menu was made: the first must hand over the query the model was
    // built with, the second needs none.
    menu->items[0].action();
    menu->items[1].action();
    EXPECT_EQ(actions.calls, (QStringList{"fallback command:search-files lunch", "configureFallbacks"}));
}

} // namespace
} // namespace kv::launcher_ui
