/*
 * Drives the launcher index through ranking, search and the empty-field list, using the ranking,
 * alias, visibility and favourites stores over a temporary home and in-memory defaults. The
 * fixture hands the index three applications, to which the index adds its own command rows. Tests
 * then change an input, such as a favourite, a visit, an alias, a setting or the clock, and read
 * again, which checks both the new order and that no stale memo is served. Where a test asks
 * whether the memo answered, it compares the shared pointers themselves.
 */
#include "launcher/app_index.h"

#include "launcher/favorites_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = AppEntry::Kind;
using namespace std::chrono_literals;

// The path serves as both identifier and URL, so two installations sharing a bundle ID remain
// distinct entries. No search profile is made here; callers pass the list through
// withSearchProfiles before setEntries.
AppEntry application(const QString& name, const QString& bundleID, const QString& path)
{
    AppEntry e;
    e.id = path;
    e.name = name;
    e.url = QUrl::fromLocalFile(path);
    e.kind = Kind::application;
    e.bundleID = bundleID;
    return e;
}

QStringList names(const std::vector<AppEntry>& entries)
{
    QStringList out;
    for (const AppEntry& e : entries)
        out.append(e.name);
    return out;
}

// Member order matters: the stores are initialised from the home, the clock and the defaults, and
// the index from the ranking and alias stores, so each must be declared after what it uses.
class AppIndexTest : public ::testing::Test {
protected:
    AppIndexTest()
    {
        std::vector<AppEntry> apps{application("Terminal", "org.term", "/apps/Terminal.app"),
                                   application("Telegram", "org.telegram", "/apps/Telegram.app"),
                                   application("Safari", "org.safari", "/apps/Safari.app")};
        index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles(apps));
        // The callbacks read the fixture's members at call time, so a test changes a setting by
        // plain assignment, without calling setSettings again.
        index.setSettings({[this] { return sensitivity; }, [this] { return suggestions; }});
    }

    testing::TemporaryHome home;
    testing::ManualClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock};
    AliasStore aliases{defaults};
    VisibilityStore visibility{defaults};
    FavoritesStore favorites{defaults};
    AppIndex index{ranking, aliases};
    SearchSensitivity sensitivity = SearchSensitivity::medium;
    bool suggestions = true;
};

TEST_F(AppIndexTest, BlankQueryListsTheCatalogue)
{
    const auto results = *index.rank(" \n ", 200);
    EXPECT_EQ(results.entries.size(), index.searchEntries().size());
    EXPECT_EQ(results.matchCount, 0);
    // Adding or removing a built-in command shifts this total, and also the 47 expected by the
    // test without applications.
    EXPECT_EQ(index.searchEntries().size(), 3u + 46u + 1u); // and the row to the extensions' settings
}

TEST_F(AppIndexTest, EveryRevisionInvalidatesTheMemo)
{
    // Just the first two names are pinned, as command rows may match the same letters further
    // down.
    EXPECT_EQ(names(index.rank("te", 200)->entries).mid(0, 2), (QStringList{"Telegram", "Terminal"}));
    EXPECT_EQ(names(index.rank(" te\n", 200)->entries).mid(0, 2), (QStringList{"Telegram", "Terminal"}));
    // Padded or not, the same text with nothing changed is answered from the memo.
    EXPECT_EQ(index.rank("te", 200), index.rank(" te\n", 200));
    const auto browse = index.results("", visibility, favorites, nullptr);
    EXPECT_EQ(index.results("", visibility, favorites, nullptr), browse);
    favorites.toggle("org.safari");
    // Holding on to browse keeps the old results alive, so a new object cannot reuse its address
    // and pass for the same one. The favourites revision belongs to the results key, not to the
    // match key.
    EXPECT_NE(index.results("", visibility, favorites, nullptr), browse);

    ranking.recordVisit("org.term", std::nullopt);
    EXPECT_EQ(names(index.rank("te", 200)->entries).first(), "Terminal");

    // The alias equals the whole query, which lifts Safari above Terminal despite Terminal's
    // recorded visit.
    aliases.setAlias("te", "org.safari");
    EXPECT_EQ(names(index.rank("te", 200)->entries).first(), "Safari");

    std::vector<AppEntry> apps = index.entries(AppIndex::List::discovered);
    apps.push_back(application("Te", "org.te", "/apps/Te.app"));
    index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles(apps));
    EXPECT_TRUE(names(index.rank("te", 200)->entries).contains("Te"));

    // "sf" is a gapped match inside "Safari" only at low sensitivity.
    EXPECT_FALSE(names(index.rank("fr", 200)->entries).contains("Safari"));
    // Nothing tells the index about this assignment. The sensitivity is part of the match key, so
    // the next rank of the same query misses the memo.
    sensitivity = SearchSensitivity::low;
    EXPECT_TRUE(names(index.rank("fr", 200)->entries).contains("Safari"));
    // Lets the ranking file's writes finish before the temporary home that holds it goes away with
    // the fixture.
    ranking.waitForWrites();
}

TEST_F(AppIndexTest, KindNamesListTheKindAndWidenMatches)
{
    // The query names a kind, so the rows come from kind matching. The match count stays 0 because
    // it covers text matches alone.
    const auto commands = *index.rank("Commands", 200);
    EXPECT_EQ(commands.matchCount, 0);
    for (const AppEntry& e : commands.entries)
        EXPECT_EQ(e.kind, Kind::command);
    // The loop above would also pass on an empty list, so this check gives it meaning.
    EXPECT_FALSE(commands.entries.empty());

    const auto action = *index.rank("action", 200);
    // Entries beyond the match count are the ones added by kind, and at least one is needed for
    // the check on the last row.
    ASSERT_GT(action.entries.size(), static_cast<size_t>(action.matchCount));
    EXPECT_EQ(action.entries.back().kind, Kind::quickAction);
    // A quick action matched by its text must not be added a second time through its kind.
    QSet<QString> ids;
    for (const AppEntry& e : action.entries) {
        EXPECT_FALSE(ids.contains(e.id)) << e.id.toStdString();
        ids.insert(e.id);
    }
}

TEST_F(AppIndexTest, HiddenEntriesAndMatchCount)
{
    // Ranking takes no visibility store, so this count still includes Telegram; results() drops
    // the hidden entry and lowers the count by one.
    const int matched = index.rank("te", AppIndex::kResultsLimit)->matchCount;
    visibility.setHidden("org.telegram", true);
    const auto results = *index.results("te", visibility, favorites, nullptr);
    EXPECT_FALSE(names(results.entries).contains("Telegram"));
    EXPECT_EQ(results.matchCount, matched - 1);
}

TEST_F(AppIndexTest, BrowseListWithFavouritesAndSuggestions)
{
    favorites.toggle("org.safari");
    auto results = *index.results("", visibility, favorites, nullptr);
    EXPECT_EQ(results.favoriteCount, 1);
    EXPECT_EQ(results.entries.front().name, "Safari");
    // An assertion, because the next check reads positions 1 to 5, right after the single
    // favourite at 0.
    ASSERT_EQ(results.suggestionCount, 5);
    EXPECT_EQ(names(results.entries).mid(1, 5),
              (QStringList{"Clipboard History", "Search Files", "My Schedule", "Search Emoji & Symbols", "Create Quicklink"}));

    // An application installed two minutes ago and never opened is suggested first.
    std::vector<AppEntry> apps = index.entries(AppIndex::List::discovered);
    AppEntry fresh = application("Fresh", "org.fresh", "/apps/Fresh.app");
    fresh.installedAt = clock.now() - 2min;
    apps.push_back(fresh);
    index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles(apps));
    results = *index.results("", visibility, favorites, nullptr);
    EXPECT_EQ(results.entries[1].name, "Fresh");
    // Fresh is now 2 + 4 = 6 minutes old and loses its lead. No store changed; the minute in the
    // results key is what retires the memoised list.
    clock.advanceBy(4min);
    results = *index.results("", visibility, favorites, nullptr);
    EXPECT_NE(results.entries[1].name, "Fresh");

    suggestions = false;
    results = *index.results("", visibility, favorites, nullptr);
    EXPECT_EQ(results.suggestionCount, 0);
    // The total equals the catalogue, so the favourite is moved to the front rather than listed
    // twice.
    EXPECT_EQ(results.entries.size(), index.searchEntries().size());
}

// Tests fill bound with entry identifiers and must raise revisionValue themselves, since the index
// learns of a changed binding through the revision.
class FakeHotKeys final : public HotKeyBindingLookup {
public:
    std::int64_t revision() const override { return revisionValue; }
    bool hasBinding(const HotKeyAction& action) const override { return bound.contains(action.entryID().value_or(QString())); }
    std::int64_t revisionValue = 0;
    QSet<QString> bound;
};

TEST_F(AppIndexTest, UsedCommandsWithAShortcutAreNotSuggested)
{
    FakeHotKeys hotKeys;
    ranking.recordVisit("command:settings", std::nullopt);
    auto results = *index.results("", visibility, favorites, &hotKeys);
    EXPECT_EQ(results.entries.front().name, "Kestrova Settings");

    hotKeys.bound.insert("command:settings");
    hotKeys.bound.insert("command:clipboard-history");
    // Without this step the results key would be unchanged and the memo would return the earlier
    // list, with Settings still in front.
    ++hotKeys.revisionValue;
    results = *index.results("", visibility, favorites, &hotKeys);
    const QStringList suggested = names(results.entries).mid(0, results.suggestionCount);
    EXPECT_FALSE(suggested.contains("Kestrova Settings"));
    EXPECT_FALSE(suggested.contains("Clipboard History"));
    EXPECT_EQ(suggested.first(), "Search Files");

    // Settings goes and Search Files stays although both identifiers start with "command:", so
    // that prefix is no guide to what hiding a kind covers.
    visibility.setKindHidden(Kind::command, true);
    results = *index.results("", visibility, favorites, &hotKeys);
    EXPECT_FALSE(names(results.entries).contains("Kestrova Settings"));
    EXPECT_TRUE(names(results.entries).contains("Search Files"));
    ranking.waitForWrites();
}

TEST_F(AppIndexTest, SearchFoldsSecondaryInstallations)
{
    AppEntry first = application("Editor", "org.editor", "/apps/Editor.app");
    AppEntry second = application("Editor", "org.editor", "/opt/Editor.app");
    // The primary installation names itself, and the second copy points to it, which is how the
    // pair is recognised as one application.
    first.primaryInstallationID = first.id;
    second.primaryInstallationID = first.id;
    index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles({first, second}));
    EXPECT_EQ(index.apps().size(), index.searchEntries().size() - 1);
    const auto found = index.search("editor", 200);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "/apps/Editor.app");
}

TEST_F(AppIndexTest, CommandSetsRebuildOnlyOnChange)
{
    // Reading the revision first builds any pending list, so the baseline already includes the
    // fixture's entries.
    const auto revision = index.entriesRevision();
    index.setCommandsHidden({CommandID::quickAI}, false);
    index.setCommandsHidden({CommandID::quickAI}, false);
    EXPECT_EQ(index.entriesRevision(), revision + 1);
    index.setCommandsUnlisted({CommandID::quickAI}, false);
    // Quick AI stays away although its feature is back on: hidden and unlisted commands are
    // separate sets, and each has to be lifted.
    index.setCommandsHidden({CommandID::quickAI}, true);
    EXPECT_FALSE(names(index.searchEntries()).contains("Quick AI"));
    index.setCommandsUnlisted({CommandID::quickAI}, true);
    EXPECT_TRUE(names(index.searchEntries()).contains("Quick AI"));
    // Switched off (its row changes), unlisted (it goes), back in the launcher: three changes;
    // a rebuild that changes nothing keeps the revision.
    index.rebuildSearchEntries();
    EXPECT_EQ(index.entriesRevision(), revision + 3);
}

TEST_F(AppIndexTest, AScanThatFindsNoApplicationsStillListsTheCommands)
{
    AppIndex empty{ranking, aliases};
    // The stored list starts out empty as well, so this call brings no difference, yet the
    // commands must still appear.
    empty.setEntries(AppIndex::List::discovered, {});
    // The 46 built-in commands and the row that leads to the extensions' settings.
    EXPECT_EQ(empty.searchEntries().size(), 47u);
    EXPECT_TRUE(names(empty.searchEntries()).contains("Quit Kestrova"));
}

TEST_F(AppIndexTest, CommandsOfASwitchedOffFeatureStayFindableAndSaySo)
{
    index.setCommandsHidden({CommandID::searchFiles, CommandID::checkForUpdates}, false);
    const auto found = index.search("search files", 5);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().id, "command:search-files");
    EXPECT_EQ(found.front().subtitle, AppIndex::switchedOffSubtitle());
    // Hidden for a reason that is no feature of the user's: gone.
    EXPECT_FALSE(names(index.searchEntries()).contains("Check for Updates"));
    // Unlisted by the user's choice: gone as well, even while its feature is off.
    index.setCommandsUnlisted({CommandID::searchFiles}, false);
    // Being unlisted wins over the switched-off row, which would otherwise keep the command
    // findable.
    EXPECT_FALSE(names(index.searchEntries()).contains("Search Files"));
    index.setCommandsUnlisted({CommandID::searchFiles}, true);
    index.setCommandsHidden({CommandID::searchFiles}, true);
    const auto on = index.search("search files", 5);
    ASSERT_FALSE(on.empty());
    EXPECT_FALSE(on.front().subtitle.has_value());
}

// The line saying a row is switched off is no description of it: its words, alone or run on from
// the title, find nothing ("note" used to list "Left Half" through "…turns it on left half").
TEST_F(AppIndexTest, TheSwitchedOffLineIsShownButFindsNothing)
{
    std::vector<AppEntry> windowCommands;
    for (const auto& [raw, title] : {std::pair{"left-half", "Left Half"}, {"almost-maximize", "Almost Maximize"},
                                     {"center", "Center"}})
        windowCommands.push_back(AppIndex::switchedOffEntry(AppEntry::windowCommandEntry(raw, title, title)));
    // Profiles are made after the switched-off line is set, so building them has to leave that
    // line out of the searchable text.
    index.setEntries(AppIndex::List::windowCommands, AppEntry::withSearchProfiles(windowCommands));
    // Covers a built-in command too, whose switched-off row is made by the index and not by this
    // test.
    index.setCommandsHidden({CommandID::searchFiles}, false);

    const struct {
        const char* query;
        QStringList listed;
        QStringList notListed;
    } cases[] = {
        {"note", {"Create Note", "Search Notes", "Show Notes"}, {"Left Half", "Almost Maximize", "Center", "Search Files"}},
        {"turned off", {}, {"Left Half", "Center", "Search Files"}},
        {"return", {}, {"Left Half", "Almost Maximize", "Search Files"}},
        {"left half", {"Left Half"}, {"Center"}},
        {"center", {"Center"}, {"Left Half"}},
        {"search files", {"Search Files"}, {"Left Half"}},
    };
    for (const auto& c : cases) {
        // The limit of 200 is far above the 53 entries here (3 applications, 3 window commands, 47
        // built-in rows), so a missing title was not merely cut off.
        const QStringList found = names(index.search(QString::fromUtf8(c.query), 200));
        for (const QString& title : c.listed)
            EXPECT_TRUE(found.contains(title)) << c.query << " does not list " << title.toStdString();
        for (const QString& title : c.notListed)
            EXPECT_FALSE(found.contains(title)) << c.query << " lists " << title.toStdString();
    }
    // Still told on the row.
    const auto left = index.search("left half", 5);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().subtitle, AppIndex::switchedOffSubtitle());
}

} // namespace
} // namespace kv
