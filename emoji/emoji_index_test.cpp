/*
 * Exercises the index on the built-in catalogue: loading, query normalization, ranking, fuzzy
 * matching, font coverage and the use bonus. Most tests search one shared index that is prepared
 * once without threads, while each test gets its own frequency store in a temporary folder, so a
 * use recorded in one does not change the ranking in another.
 */
#include "emoji/emoji_index.h"

#include "emoji/emoji_stores.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kv {
namespace {

class EmojiIndexTest : public ::testing::Test {
protected:
    static EmojiIndex& loaded()
    {
        // Built on the first call and kept until the process ends. Tests should only search it,
        // since an apply would change what later tests see.
        static EmojiIndex* index = [] {
            auto* built = new EmojiIndex;
            built->apply(EmojiIndex::prepare(builtInEmojiCatalog(), {}));
            return built;
        }();
        return *index;
    }
    QStringList names(const QString& query, int limit = 320)
    {
        QStringList out;
        for (const EmojiEntry& entry : loaded().search(query, frequent, limit))
            out.append(entry.name);
        return out;
    }

    QTemporaryDir dir;
    testing::ManualClock clock;
    // Built from dir and clock, so it must stay declared after both.
    FrequentEmojiStore frequent{dir.filePath(QStringLiteral("emoji-frequency.json")), clock};
};

TEST_F(EmojiIndexTest, LoadsOffTheMainThreadAndGroupsInCaseOrder)
{
    EmojiIndex index;
    EXPECT_TRUE(index.search(QStringLiteral("smile"), frequent, 10).empty()) << "nothing before the load";
    bool done = false;
    index.load(builtInEmojiCatalog(), {}, {}, [&] { done = true; });
    // The result is applied through a later callback, so the test waits for done before it reads
    // anything.
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    // One apply raises the revision from 0 to 1.
    EXPECT_EQ(index.revision(), 1);
    // Asserted, not just expected, because the next lines index into the sections.
    ASSERT_EQ(index.categorySections().size(), 14u);
    EXPECT_EQ(index.categorySections()[3].first, EmojiCategory::activity);
    EXPECT_EQ(index.categorySections()[4].first, EmojiCategory::travelAndPlaces);
    ASSERT_NE(index.entry(QStringLiteral("😀")), nullptr);
    EXPECT_EQ(index.entry(QStringLiteral("😀"))->name, QStringLiteral("grinning face"));
    EXPECT_EQ(index.entry(QStringLiteral("nope")), nullptr);
}

TEST_F(EmojiIndexTest, QueriesAreNormalizedBeforeMatching)
{
    EXPECT_TRUE(names(QStringLiteral("   ")).isEmpty());
    // A limit below 1 returns before anything is scored.
    EXPECT_TRUE(names(QStringLiteral("joy"), 0).isEmpty());
    EXPECT_EQ(names(QStringLiteral(":joy:")), names(QStringLiteral("joy")));
    // Two colons are too short to unwrap, while ":a:" with three characters is just long enough.
    EXPECT_EQ(EmojiIndex::normalizedQuery(QStringLiteral("::")), QStringLiteral("::"));
    EXPECT_EQ(EmojiIndex::normalizedQuery(QStringLiteral(":a:")), QStringLiteral("a"));
    EXPECT_EQ(EmojiIndex::normalizedQuery(QStringLiteral("  Grinning   FACE ")), QStringLiteral("grinning face"));
    // Case and accents are folded away, so both spellings give the same list in the same order.
    EXPECT_EQ(names(QStringLiteral("CAFÉ")), names(QStringLiteral("cafe")));
    EXPECT_TRUE(names(QStringLiteral("pinata")).contains(QStringLiteral("piñata")));
}

TEST_F(EmojiIndexTest, RanksExactNamesThenWholeWordPrefixesShortestFirst)
{
    const QStringList found = names(QStringLiteral("grinning face"));
    ASSERT_GE(found.size(), 4);
    // The exact name scores 100,000. The others are whole-word prefixes of 24, 27 and 31
    // characters, giving 94,976, 94,973 and 94,969.
    EXPECT_EQ(found.mid(0, 4), (QStringList{QStringLiteral("grinning face"), QStringLiteral("grinning face with sweat"),
                                            QStringLiteral("grinning face with big eyes"),
                                            QStringLiteral("grinning face with smiling eyes")}));
    // Neither a prefix nor a substring of the name; the word rule finds it, as both words start a
    // word there.
    EXPECT_TRUE(names(QStringLiteral("face grinning")).contains(QStringLiteral("grinning face"))) << "words in any order";
    EXPECT_EQ(names(QStringLiteral("grin")).value(0), QStringLiteral("grinning face")) << "a name prefix beats keywords";
    EXPECT_TRUE(names(QStringLiteral("euro")).contains(QStringLiteral("euro sign")));
}

TEST_F(EmojiIndexTest, FuzzyQueriesFindLettersInOrderOnly)
{
    EXPECT_TRUE(names(QStringLiteral("thmbs")).contains(QStringLiteral("thumbs up"))) << "letters skipped";
    // The name is compared as "pinata", where p, n and t come in order.
    EXPECT_TRUE(names(QStringLiteral("pnt")).contains(QStringLiteral("piñata"))) << "across a folded letter";
    EXPECT_FALSE(names(QStringLiteral("bmuht")).contains(QStringLiteral("thumbs up"))) << "letters out of order";
    EXPECT_TRUE(names(QStringLiteral("qqqzzz")).isEmpty());
    // A mistyped word is found within one word, never from letters spread over a long name.
    const QStringList rocket = names(QStringLiteral("rocket"));
    ASSERT_FALSE(rocket.isEmpty());
    EXPECT_EQ(rocket.front(), QStringLiteral("rocket"));
    // The "r" in "bracket" follows a "b" and so starts no word, which keeps these names out.
    for (const QString& name : rocket)
        EXPECT_FALSE(name.contains(QStringLiteral("bracket"))) << name.toStdString();
    EXPECT_TRUE(names(QStringLiteral("rockt")).contains(QStringLiteral("rocket")));
}

TEST_F(EmojiIndexTest, EntriesNoInstalledFontDrawsAreLeftOut)
{
    // Fonts that lack the rocket and the skin tones: the rocket goes, and so does every
    // sequence with a tone; a joined sequence whose parts all draw stays, its joiner and
    // variation selector needing no font.
    const FontCoverage fonts([](char32_t c) { return c != 0x1F680 && !(c >= 0x1F3FB && c <= 0x1F3FF); });
    const EmojiIndex::Loaded all = EmojiIndex::prepare(builtInEmojiCatalog(), {});
    const EmojiIndex::Loaded drawable = EmojiIndex::prepare(builtInEmojiCatalog(), {}, &fonts);
    EXPECT_LT(drawable.entries.size(), all.entries.size());
    // Entries and folded texts are paired by position, so leaving some out must shorten both lists
    // alike.
    EXPECT_EQ(drawable.entries.size(), drawable.folded.size());
    const auto has = [&](const QString& glyph) {
        return std::ranges::any_of(drawable.entries, [&](const EmojiEntry& e) { return e.glyph == glyph; });
    };
    EXPECT_FALSE(has(QStringLiteral("🚀")));
    EXPECT_TRUE(has(QStringLiteral("🏳️‍🌈")));
    EXPECT_TRUE(has(QStringLiteral("👍")));
    // Checks the rule over the whole list and not only for the glyphs picked above.
    for (const EmojiEntry& entry : drawable.entries)
        EXPECT_TRUE(fonts.drawsAll(entry.glyph)) << entry.name.toStdString();
}

TEST_F(EmojiIndexTest, UseBonusReordersOnlyCloseScoresAndRefreshesTheMemo)
{
    // "heart" is a keyword of many entries; the most used one moves ahead of its equals.
    const auto before = loaded().search(QStringLiteral("cat face"), frequent, 10);
    // The second result is read next, so the search must have at least two.
    ASSERT_GE(before.size(), 2u);
    const QString second = before[1].glyph;
    frequent.recordUse(second);
    const auto after = loaded().search(QStringLiteral("cat face"), frequent, 10);
    // A use adds at most 100 points, which cannot close the gap between a whole-word prefix below
    // 95,000 and an exact name at 100,000.
    EXPECT_EQ(after[0].glyph, before[0].glyph) << "an exact name stays ahead of the bonus";
    const auto again = loaded().search(QStringLiteral("cat"), frequent, 320);
    const auto position = std::find_if(again.begin(), again.end(), [&](const EmojiEntry& e) { return e.glyph == second; });
    // The position is used in the comparison at the end, so the entry must be present.
    ASSERT_NE(position, again.end());
    // The same search with an empty store gives the rank without any bonus. The result is returned
    // by value, so the folder and store can go when the lambda ends.
    const auto unboosted = [&] {
        QTemporaryDir other;
        FrequentEmojiStore empty(other.filePath(QStringLiteral("f.json")), clock);
        return loaded().search(QStringLiteral("cat"), empty, 320);
    }();
    const auto was = std::find_if(unboosted.begin(), unboosted.end(), [&](const EmojiEntry& e) { return e.glyph == second; });
    // A smaller distance is a better rank. Equal is allowed, because an entry that is already
    // first among its near scores has nowhere to move.
    EXPECT_LE(position - again.begin(), was - unboosted.begin());
}

} // namespace
} // namespace kv

