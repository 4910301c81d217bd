/*
 * Checks the order in which launcher entries come back for a query, and for suggestions without
 * one, on small lists built in memory. One helper makes an entry with neutral signals, the test
 * changes the signals its case is about, and a second helper runs the ordering and turns the
 * resulting indexes back into titles. Where titles are equal, the indexes themselves are compared.
 * Several cases assert just the first place and leave the rest of the order open.
 */
#include "launcher/matching/launcher_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kv {
namespace {

using namespace LauncherOrder;

struct Item {
    QString title;
    SearchProfile profile;
    Signals signals;
};

// The entry has no alternate titles or keywords of its own; a subtitle adds the joined texts to
// its profile. The title goes into the signals as well, because the tie-break reads it there and
// not from the profile.
Item item(const QString& title, std::optional<QString> subtitle = std::nullopt)
{
    Item i{title, SearchProfile(title, {}, subtitle, {}), {}};
    i.signals.title = title;
    i.signals.priority = 3;
    return i;
}

QStringList ordered(const std::vector<Item>& items, const QString& typed,
                    SearchSensitivity sensitivity = SearchSensitivity::medium, qsizetype limit = 100)
{
    // The callbacks must hand out references into `items`: the ordering keeps pointers to the
    // signals, and a lambda returning by value would leave them dangling.
    const auto indexes = order(static_cast<qsizetype>(items.size()),
                               [&](qsizetype i) -> const SearchProfile& { return items[size_t(i)].profile; },
                               query(typed), sensitivity, limit,
                               [&](qsizetype i) -> const Signals& { return items[size_t(i)].signals; });
    QStringList titles;
    for (qsizetype i : indexes)
        titles.append(items[size_t(i)].title);
    return titles;
}

TEST(LauncherOrder, EmptyQueryAndZeroLimitOrderNothing)
{
    const std::vector<Item> items{item("Safari"), item("Slack")};
    // Trimming leaves nothing of this query, and an empty query matches no entry rather than all
    // of them.
    EXPECT_TRUE(ordered(items, "  \n").isEmpty());
    EXPECT_TRUE(ordered(items, "s", SearchSensitivity::low, 0).isEmpty());
}

TEST(LauncherOrder, ExactAliasWinsEvenWithoutTitleMatch)
{
    // All three can match: "Terminal" by prefix, "term" by its exact title of four units, and the
    // middle one through its alias alone.
    std::vector<Item> items{item("Terminal"), item("Visual Studio Code"), item("term")};
    items[1].signals.alias = SearchText::plain(u"term");
    EXPECT_EQ(ordered(items, "term", SearchSensitivity::high).first(), "Visual Studio Code");
}

TEST(LauncherOrder, AliasPrefixPassesTheGateButRanksLate)
{
    std::vector<Item> items{item("Visual Studio Code"), item("Terminal")};
    items[0].signals.alias = SearchText::plain(u"terminal-code");
    // "ter" matches Terminal's title but not VS Code's; the alias prefix lets VS Code through
    // at high sensitivity and, with no exact hit anywhere, ranks it first.
    EXPECT_EQ(ordered(items, "ter", SearchSensitivity::high), (QStringList{"Visual Studio Code", "Terminal"}));
    // An exact title of four or more units comes first (tier 3 before tier 6).
    items.push_back(item("term"));
    items[0].signals.alias = SearchText::plain(u"terminal-code");
    EXPECT_EQ(ordered(items, "term", SearchSensitivity::high).first(), "term");
}

TEST(LauncherOrder, ShortExactTitleDoesNotBeatRememberedTerm)
{
    // Three units are too short for an exact title to win outright, so the remembered term "git"
    // decides. The five units of "notes" are enough, and there the title beats the same kind of
    // term.
    std::vector<Item> items{item("Git"), item("GitHub Desktop")};
    items[1].signals.usage = {5.0, {"git"}};
    EXPECT_EQ(ordered(items, "git").first(), "GitHub Desktop");
    std::vector<Item> longer{item("Notes"), item("Notebook")};
    longer[1].signals.usage = {5.0, {"notes"}};
    EXPECT_EQ(ordered(longer, "notes").first(), "Notes");
}

TEST(LauncherOrder, BoostYieldsOnlyToMoreUsedEntries)
{
    std::vector<Item> items{item("Airmail"), item("Quick AI")};
    items[1].signals.boostedTerms = {"ai"};
    EXPECT_EQ(ordered(items, "ai").first(), "Quick AI");
    // Airmail starts with the default use of 1.0, equal to Quick AI's, so the boost decides until
    // this raises it to 50.
    items[0].signals.usage.frecency = 50;
    EXPECT_EQ(ordered(items, "ai").first(), "Airmail");
}

TEST(LauncherOrder, TermHits)
{
    // "terms" runs one unit past the stored term and still counts, with the term's length of 4 as
    // the result; "termsxyzw" runs five past and does not.
    EXPECT_EQ(termHit({"term"}, u"terms"), (TermHit{TermHit::Kind::overbounds, 4}));
    EXPECT_EQ(termHit({"term"}, u"termsxyzw"), (TermHit{TermHit::Kind::none, 0}));
    EXPECT_EQ(termHit({"term"}, u"te"), (TermHit{TermHit::Kind::prefix, 4}));
    // Among prefix hits the shorter term is the better one, 4 units against 8, though it comes
    // later in the list.
    EXPECT_EQ(termHit({"terminal", "term"}, u"te"), (TermHit{TermHit::Kind::prefix, 4}));
    EXPECT_EQ(termHit({"te", "terminal"}, u"te"), (TermHit{TermHit::Kind::exact, 2}));
    // An empty term begins any query, so it must not count. Of the two terms the query outgrows,
    // the longer wins, 3 against 2.
    EXPECT_EQ(termHit({"", "ab", "abc"}, u"abcd"), (TermHit{TermHit::Kind::overbounds, 3}));
}

TEST(LauncherOrder, ShuffledInputGivesTheSameOrder)
{
    std::vector<Item> items{item("Calendar"), item("Calculator"), item("Contacts"), item("Console"),
                            item("Calibre"), item("Camera", "Photo Booth"), item("CalDAV Sync")};
    items[2].signals.usage.frecency = 3;
    items[3].signals.alias = SearchText::plain(u"cal");
    items[4].signals.priority = 4;
    // The titles all differ, so no pair should have to fall back on its place in the list, which
    // the shuffles change.
    const QStringList reference = ordered(items, "cal", SearchSensitivity::low);
    ASSERT_FALSE(reference.isEmpty());
    EXPECT_EQ(reference.first(), "Console");
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(items.begin(), items.end(), random);
        EXPECT_EQ(ordered(items, "cal", SearchSensitivity::low), reference);
    }
}

TEST(LauncherOrder, FullTiesKeepListOrder)
{
    const std::vector<Item> items{item("Same"), item("Same")};
    const auto indexes = order(2, [&](qsizetype i) -> const SearchProfile& { return items[size_t(i)].profile; },
                               query(u"sa"), SearchSensitivity::medium, 10,
                               [&](qsizetype i) -> const Signals& { return items[size_t(i)].signals; });
    EXPECT_EQ(indexes, (std::vector<qsizetype>{0, 1}));
}

// When both titles match exactly the tie-break has the last word: a pair it leaves undecided keeps
// its list order, and a later tier (here the second entry's alias beginning with the query) does
// not step in.
TEST(LauncherOrder, TwoExactTitlesAreDecidedByTheTieBreakAlone)
{
    std::vector<Item> items{item("Notes"), item("Notes")};
    items[0].signals.alias = SearchText::plain(u"jot");
    items[1].signals.alias = SearchText::plain(u"notesapp");
    const auto indexes = order(2, [&](qsizetype i) -> const SearchProfile& { return items[size_t(i)].profile; },
                               query(u"notes"), SearchSensitivity::medium, 10,
                               [&](qsizetype i) -> const Signals& { return items[size_t(i)].signals; });
    EXPECT_EQ(indexes, (std::vector<qsizetype>{0, 1}));
}

TEST(LauncherOrder, LatinQueriesFindOtherScripts)
{
    const std::vector<Item> items{item("微信"), item("Телеграм"), item("カメラ"), item("Terminal")};
    EXPECT_EQ(ordered(items, "weixin"), QStringList{"微信"});
    EXPECT_EQ(ordered(items, "tele"), QStringList{"Телеграм"});
    EXPECT_EQ(ordered(items, "kamera"), QStringList{"カメラ"});
    EXPECT_EQ(ordered(items, "Телеграм"), QStringList{"Телеграм"});
}

TEST(LauncherOrder, SuggestionsByUseThenAliasPriorityAndTitle)
{
    std::vector<Item> items{item("b"), item("a"), item("item 10"), item("item 9")};
    // A use of 2 against 1.0 puts "b" first. The others tie on use, alias and priority, so the
    // title decides, with 9 before 10 by value.
    items[0].signals.usage.frecency = 2;
    const auto indexes = orderSuggestions({0, 1, 2, 3}, [&](qsizetype i) -> const Signals& { return items[size_t(i)].signals; });
    EXPECT_EQ(indexes, (std::vector<qsizetype>{0, 1, 3, 2}));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(LauncherOrder, AmongEqualPrefixMatchesTheCloserTitleLeads)
{
    // "Quit" is most of "Quit Kestrova" and a fifth of "Quit All Applications": the first
    // letters of the alphabet are no reason to offer the longer one first.
    std::vector<Item> items{item("Quit All Applications"), item("Quit Kestrova")};
    EXPECT_EQ(ordered(items, "Quit"), (QStringList{"Quit Kestrova", "Quit All Applications"}));
    // The query ends inside the word here and is in lower case; neither changes the order.
    EXPECT_EQ(ordered(items, "qui"), (QStringList{"Quit Kestrova", "Quit All Applications"}));
    // Use still comes first.
    items[0].signals.usage.frecency = 5;
    EXPECT_EQ(ordered(items, "quit").first(), "Quit All Applications");
}

} // namespace
} // namespace kv
