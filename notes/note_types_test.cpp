// Note search: terms, scores against the list title and the text, and the order of results.
#include "notes/note_types.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

NoteSummary summary(const QString& title, int minutes = 0, std::optional<QString> firstLine = {})
{
    return {NoteID{title + QStringLiteral(".md")}, title, std::move(firstLine), WallTime{} + std::chrono::minutes(minutes)};
}

std::optional<std::int64_t> scoreOf(const QString& query, const NoteSummary& s, std::optional<QString> body = QString())
{
    const auto result = noteSearchMatch(noteSearchTerms(query), s, body);
    return result ? std::optional<std::int64_t>(result->score) : std::nullopt;
}

TEST(NoteSearchTest, ScoresTitleMatchesAndKeepsBodyOnlyMatches)
{
    EXPECT_TRUE(noteSearchTerms(QStringLiteral("  \t ")).isEmpty());
    EXPECT_EQ(noteSearchTerms(QStringLiteral(" Meet  notes ")), (QStringList{QStringLiteral("Meet"), QStringLiteral("notes")}));
    EXPECT_FALSE(scoreOf(QString(), summary(QStringLiteral("Anything"))));

    const NoteSummary meeting = summary(QStringLiteral("Meeting notes"));
    EXPECT_EQ(scoreOf(QStringLiteral("meet notes"), meeting), 170000 - 26 + 2000000);
    EXPECT_EQ(scoreOf(QStringLiteral("ting"), summary(QStringLiteral("Meeting"))), 70000 - 7 + 2000000);
    EXPECT_EQ(scoreOf(QStringLiteral("cafe"), summary(QStringLiteral("Café"))), 100000 + 2000000);
    // The title's length is counted in characters as the reader sees them, an emoji being one.
    EXPECT_EQ(scoreOf(QStringLiteral("party"), summary(QStringLiteral("Party \U0001F389"))), 90000 - 7 + 2000000);
    // One term in the title, one only in the text.
    EXPECT_EQ(scoreOf(QStringLiteral("meeting zebra"), meeting, QStringLiteral("a ZEBRA crossing")), 90000 - 13 + 1000000);
    EXPECT_EQ(scoreOf(QStringLiteral("zèbra"), meeting, QStringLiteral("zebra")), 0);
    EXPECT_FALSE(scoreOf(QStringLiteral("zebra"), meeting, QStringLiteral("nothing")));
    EXPECT_FALSE(scoreOf(QStringLiteral("zebra"), meeting, std::nullopt));
    // A placeholder title is searched as it is shown.
    EXPECT_EQ(scoreOf(QStringLiteral("untitled 3"), summary(QStringLiteral("Untitled 3"))), (90000 - 10) + (80000 - 10) + 2000000);
}

TEST(NoteSearchTest, OrdersByScoreThenDateThenTitle)
{
    std::vector<NoteSearchResult> results{{summary(QStringLiteral("b"), 1), 5}, {summary(QStringLiteral("A"), 1), 5},
                                          {summary(QStringLiteral("c"), 2), 5}, {summary(QStringLiteral("d"), 0), 9}};
    std::sort(results.begin(), results.end(), noteSearchResultPrecedes);
    QStringList order;
    for (const auto& r : results)
        order << r.summary.title;
    EXPECT_EQ(order, (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("b")}));
    EXPECT_EQ(summary(QStringLiteral("Untitled 3")).displayName(), QStringLiteral("Untitled 3"));
    EXPECT_EQ(summary(QStringLiteral("Untitled"), 0, QStringLiteral("Groceries")).displayName(), QStringLiteral("Groceries"));
}

TEST(NoteTypesTest, WordsCountLettersAndDigitsNotMarkup)
{
    const struct {
        const char* text;
        int words;
    } cases[] = {{"", 0}, {"   \n", 0}, {"one", 1}, {"# Trip plan\n- [ ] pack 2 bags", 5}, {"**bold**, _it_!", 2}, {"naïve café", 2}, {"don't stop", 2},
                 // As the platform's word breaks go: a decimal number is one word, a hyphen parts two.
                 {"pi is 3.14", 3}, {"e-mail", 2}, {"it’s 10,000", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(noteWordCount(QString::fromUtf8(c.text)), c.words) << c.text;
}

} // namespace
} // namespace kv
