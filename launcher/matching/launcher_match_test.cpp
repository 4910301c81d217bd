/*
 * Checks score, mayMatch and passes against hand-worked values, then checks score against a
 * second, slower alignment on generated strings. referenceScore visits every allowed column and
 * tries every gap directly, without the mask and subsequence tests that score runs first.
 * Agreement between the two therefore covers those early rejections as well as the arithmetic. A
 * change to the scoring rules has to be made in both implementations, or the generated cases
 * disagree.
 */
#include "launcher/matching/launcher_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace kv {
namespace {

using LauncherMatch::Outcome;

SearchText text(const char16_t* units) { return SearchText::plain(units); }

TEST(LauncherMatch, WorkedScores)
{
    // A first unit at column 0 is worth 4, a word start 3, any other equal unit 2, and a gap costs
    // 1: "fm" on "file manager" gives 4 + 3 - 1 = 6. In "a-b" on "ab" the dash finds no separator
    // and counts as skipped, so b still follows a directly: 4 + 2 = 6.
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
    // After "vs" the space meets c, which is no separator, so the position stays put and c is
    // still there for the next unit.
    EXPECT_TRUE(LauncherMatch::mayMatch(u"vs code", u"vscode"));
    EXPECT_TRUE(LauncherMatch::mayMatch(u"fmg", u"file manager"));
    // Order counts: m is found at column 5 and no f follows it.
    EXPECT_FALSE(LauncherMatch::mayMatch(u"mf", u"file manager"));
}

// The alignment written cell by cell, exactly as the rules read, to check the optimised one.
std::optional<Outcome> referenceScore(QStringView q, const SearchText& candidate)
{
    using LauncherMatch::isSeparator;
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::min();
    const QStringView c = candidate.units;
    const qsizetype L = q.size(), m = c.size();
    if (L == 0)
        return std::nullopt;
    if (q == c)
        return Outcome::exact();
    qsizetype n = std::count_if(q.begin(), q.end(), [](QChar ch) { return !isSeparator(ch.unicode()); });
    if (m < n)
        return std::nullopt;
    std::vector<std::int64_t> P;
    bool have = false;
    qsizetype a = -1, pf = 0, pe = 0, k = 0;
    int skipped = 0;
    // Columns outside the last matched row's range read as empty, so callers may ask for column
    // -1.
    auto at = [&](qsizetype i) { return have && i >= pf && i < pe ? P[size_t(i)] : none; };
    for (qsizetype row = 0; row < L; ++row) {
        const char16_t u = q[row].unicode();
        // Columns are held back for the letters still to come: for f of "fil" on "file", e = 4 - 2
        // = 2. Matched separators also raise k, so the subtraction can pass m and is capped there.
        const qsizetype f = a + 1, e = std::min(m - (n - k - 1), m);
        std::vector<std::int64_t> cur(size_t(std::max<qsizetype>(m, 0)), none);
        qsizetype g = -1;
        for (qsizetype i = f; i < e; ++i) {
            std::int64_t gap = none;
            for (qsizetype j = a; j <= i - 2; ++j)
                gap = std::max(gap, at(j));
            int t = 0;
            if (u == c[i].unicode()) {
                if (!have && i == 0)
                    t = 4;
                else if ((i > 0 && isSeparator(c[i - 1].unicode()) && !isSeparator(c[i].unicode())) || candidate.humps.contains(int(i)))
                    t = 3;
                else
                    t = 2;
            } else if (isSeparator(u) && isSeparator(c[i].unicode())) {
                // Different separators still pair up, at the lowest worth: "a b" on "a-b" gives 4
                // + 1 + 3 = 8.
                t = 1;
            }
            if (t == 0)
                continue;
            if (g < 0)
                g = i;
            if (!have) {
                cur[size_t(i)] = t;
                continue;
            }
            std::int64_t v = none;
            if (at(i - 1) != none)
                v = at(i - 1) + t;
            if (gap != none)
                v = std::max(v, gap + t - 1);
            cur[size_t(i)] = v;
        }
        if (g >= 0) {
            ++k;
            P = cur;
            have = true;
            // The next row starts after the first column reached here, not after the best one, so
            // later and better cells stay open to it.
            a = g;
            pf = f;
            pe = e;
        } else if (!isSeparator(u)) {
            return std::nullopt;
        } else {
            // P, a and the range stay as they were, so the next unit aligns with the last row that
            // matched.
            ++skipped;
        }
    }
    if (!have)
        return std::nullopt;
    std::int64_t best = none;
    for (qsizetype i = pf; i < pe; ++i)
        best = std::max(best, P[size_t(i)]);
    if (best == none)
        return std::nullopt;
    return Outcome::scored(best, skipped);
}

TEST(LauncherMatch, AgreesWithTheCellByCellAlignment)
{
    // The fixed seed repeats the same engine output on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(11);
    // A small alphabet rich in separators and capitals makes matches, word starts and humps
    // frequent in short strings.
    const QString alphabet = QStringLiteral("abcAB -./x");
    auto text = [&](int maxLength) {
        QString s;
        const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
        for (int i = 0; i < length; ++i)
            s.append(alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)]);
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Lower-cased because score compares units as they are and does not fold the query itself.
        const QString query = text(6).toLower();
        const SearchText candidate = SearchText::plain(text(14));
        ASSERT_EQ(LauncherMatch::score(query, candidate), referenceScore(query, candidate))
            << query.toStdString() << " / " << candidate.units.toStdString();
    }
}

TEST(LauncherMatch, AcceptanceBySensitivity)
{
    using S = SearchSensitivity;
    // Medium asks for 1.5 * (matched - 2) + 4, high for more than 2 * matched. With two units
    // matched both limits are 4, so 3 fails and 5 passes; with one they are 2.5 and 2, so 2 fails
    // and 3 passes.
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
