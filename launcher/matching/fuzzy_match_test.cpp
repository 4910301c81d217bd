#include "launcher/matching/fuzzy_match.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace FuzzyMatch;

TEST(FuzzyMatch, Scores)
{
    EXPECT_EQ(score(characters(u"ac"), u"abc"), 14);
    EXPECT_EQ(score(characters(u"ab"), u"abc"), 17);
    EXPECT_EQ(score(characters(u"bc"), u"a bc"), 13);
    EXPECT_EQ(score({}, u"abc"), 0);
    EXPECT_FALSE(score(characters(u"abcd"), u"abc"));
    EXPECT_FALSE(score(characters(u"az"), u"abc"));
}

// Splitting once into character ends scores as splitting into strings does, also where a
// character is several code units (a combining accent, a surrogate pair, a joined emoji).
TEST(FuzzyMatch, CharacterEndsScoreAsCharacterStrings)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"ac", u"abc"},          {u"bc", u"a bc"},           {u"az", u"abc"},
        {u"e\u0301", u"cafe\u0301 noir"}, {u"e", u"cafe\u0301"}, {u"\U0001F600", u"x \U0001F600 y"},
        {u"fam", u"family \U0001F468\u200D\U0001F469\u200D\U0001F467"}, {u"y", u"\U0001F468\u200D\U0001F469 y"},
        {u"a", u""},
    };
    for (const auto& [query, text] : cases) {
        const QStringView candidate(text);
        const auto ends = characterEnds(candidate);
        EXPECT_EQ(qsizetype(ends.size()), characters(candidate).size()) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(scoreCharacters(characters(query), candidate, ends), score(characters(query), candidate))
            << QString::fromUtf16(query).toStdString() << " in " << QString::fromUtf16(text).toStdString();
    }
}

TEST(FuzzyMatch, TiersAndCloseness)
{
    const Query code(u"code");
    const Match word = match(code, u"vs code", 7);
    EXPECT_EQ(word.tier, Tier::wordContains);
    EXPECT_EQ(word.offset, 3);
    const Match inner = match(code, u"xcode", 5);
    EXPECT_EQ(inner.tier, Tier::contains);
    EXPECT_EQ(inner.offset, 1);
    EXPECT_EQ(match(code, u"code", 4).tier, Tier::exact);
    EXPECT_EQ(closeness(match(code, u"code", 4)), 99);
    EXPECT_EQ(closeness(match(Query(u"ab"), u"abcdefgh", 8)), 54);
    EXPECT_EQ(match(Query(u""), u"abc", 3).tier, Tier::exact);
    EXPECT_EQ(match(Query(u"zz"), u"abc", 3), Match{});
}

TEST(FuzzyMatch, TieredScoreWeighsNamesAboveOwners)
{
    const Query q(u"saf");
    EXPECT_FALSE(tieredScore(q, {{QStringLiteral("S a f"), SearchAlias::Role::owner}}));
    EXPECT_EQ(tieredScore(Query(u""), {}), 0);
    EXPECT_FALSE(tieredScore(q, {}));
    const auto owner = tieredScore(Query(u"safari"), {{QStringLiteral("Safari"), SearchAlias::Role::owner}});
    const auto name = tieredScore(Query(u"safari"), {{QStringLiteral("Safari Web"), SearchAlias::Role::name},
                                                     {QStringLiteral("Safari"), SearchAlias::Role::owner}});
    ASSERT_TRUE(owner && name);
    EXPECT_EQ(*owner, 2599);
    EXPECT_GE(*name, 3000);
    EXPECT_LT(*name, 3100);
}

TEST(FuzzyMatch, QueryFromTextTrimsAndFolds)
{
    EXPECT_FALSE(Query::fromText(u"  \n "));
    const auto q = Query::fromText(u"  Café ");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->text, QStringLiteral("cafe"));
    EXPECT_EQ(q->characters, (QStringList{"c", "a", "f", "e"}));
}

} // namespace
} // namespace kv
