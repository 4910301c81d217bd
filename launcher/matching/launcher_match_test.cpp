#include "launcher/matching/launcher_match.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using LauncherMatch::Outcome;

SearchText text(const char16_t* units) { return SearchText::plain(units); }

TEST(LauncherMatch, WorkedScores)
{
    const struct {
        const char16_t* query;
        const char16_t* candidate;
        std::optional<Outcome> outcome;
    } cases[] = {
        {u"fm", u"file manager", Outcome::scored(6, 0)},
        {u"fil", u"file", Outcome::scored(8, 0)},
        {u"fi", u"file", Outcome::scored(6, 0)},
        {u"fe", u"file", Outcome::scored(5, 0)},
        {u"ie", u"file", Outcome::scored(3, 0)},
        {u"vs code", u"vs code", Outcome::exact()},
        {u"ab", u"a b", Outcome::scored(6, 0)},
        {u"a-b", u"ab", Outcome::scored(6, 1)},
        {u"x", u"box", Outcome::scored(2, 0)},
        {u"--", u"--", Outcome::exact()},
        {u"fiz", u"file", std::nullopt},
        {u"", u"", std::nullopt},
        {u"", u"file", std::nullopt},
        {u"files", u"file", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherMatch::score(c.query, text(c.candidate)), c.outcome)
            << QString::fromUtf16(c.query).toStdString() << " / " << QString::fromUtf16(c.candidate).toStdString();
    }
}

TEST(LauncherMatch, HumpsEarnTheWordStartBonus)
{
    // "fn" against "fileName": f at 0 (4), n at the hump (3) across a gap: 6. Without the
    // hump the n is worth 2: 5.
    EXPECT_EQ(LauncherMatch::score(u"fn", SearchText::plain(u"fileName")), Outcome::scored(6, 0));
    EXPECT_EQ(LauncherMatch::score(u"fn", SearchText::plain(u"filename")), Outcome::scored(5, 0));
}

TEST(LauncherMatch, PrefilterTreatsQuerySeparatorsAsOptional)
{
    EXPECT_TRUE(LauncherMatch::mayMatch(u"vs code", u"vscode"));
    EXPECT_TRUE(LauncherMatch::mayMatch(u"fmg", u"file manager"));
    EXPECT_FALSE(LauncherMatch::mayMatch(u"mf", u"file manager"));
}

TEST(LauncherMatch, AcceptanceBySensitivity)
{
    using S = SearchSensitivity;
    const struct {
        Outcome outcome;
        qsizetype length;
        bool low, medium, high;
    } cases[] = {
        {Outcome::scored(3, 0), 2, true, false, false},  // ie / file
        {Outcome::scored(5, 0), 2, true, true, true},    // fe / file
        {Outcome::scored(2, 0), 1, true, false, false},  // a plain letter inside a word
        {Outcome::scored(3, 0), 1, true, true, true},    // a word start
        {Outcome::scored(6, 1), 3, true, true, true},    // a-b / ab: M = 2
        {Outcome::exact(), 5, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherMatch::passes(c.outcome, c.length, S::low), c.low);
        EXPECT_EQ(LauncherMatch::passes(c.outcome, c.length, S::medium), c.medium) << c.outcome.score;
        EXPECT_EQ(LauncherMatch::passes(c.outcome, c.length, S::high), c.high) << c.outcome.score;
    }
    EXPECT_EQ(searchSensitivityTitle(S::medium), QStringLiteral("Medium"));
}

} // namespace
} // namespace kv
