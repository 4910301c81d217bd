// Word-by-word differences: tokens, the common cases and the size limit.
#include "snippets/injection/text_diff_engine.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using TextDiffEngine::Chunk;
using K = Chunk::Kind;

QString rebuilt(const std::vector<Chunk>& chunks, K skipped)
{
    QString out;
    for (const Chunk& c : chunks)
        if (c.kind != skipped)
            out += c.text;
    return out;
}

TEST(TextDiffEngineTest, TokensAreRunsOfWordAndOtherCharacters)
{
    EXPECT_EQ(TextDiffEngine::tokens(QStringLiteral("Hello, world!")), (QStringList{"Hello", ", ", "world", "!"}));
    EXPECT_EQ(TextDiffEngine::tokens(QString::fromUtf8("abc123 😀 x")), (QStringList{"abc123", QString::fromUtf8(" 😀 "), "x"}));
}

TEST(TextDiffEngineTest, DiffsWordByWordWithDeletionsFirst)
{
    struct Case {
        QString a, b;
        std::vector<Chunk> chunks;
    };
    const Case cases[] = {
        {"", "", {}},
        {"same", "same", {{K::equal, "same"}}},
        {"", "new", {{K::inserted, "new"}}},
        {"old", "", {{K::deleted, "old"}}},
        {"the quick fox", "the slow fox", {{K::equal, "the "}, {K::deleted, "quick"}, {K::inserted, "slow"}, {K::equal, " fox"}}},
        {"a, b", "a; b", {{K::equal, "a"}, {K::deleted, ", "}, {K::inserted, "; "}, {K::equal, "b"}}},
        {"Word", "word", {{K::deleted, "Word"}, {K::inserted, "word"}}},
    };
    for (const Case& c : cases) {
        const auto chunks = TextDiffEngine::diff(c.a, c.b);
        EXPECT_EQ(chunks, c.chunks) << c.a.toStdString() << " → " << c.b.toStdString();
        EXPECT_EQ(rebuilt(chunks, K::inserted), c.a);
        EXPECT_EQ(rebuilt(chunks, K::deleted), c.b);
    }
}

// Where several alignments are equally long, the table's ties go left: read from the end a changed
// stretch gives its insertions first, so forwards its deletions come first, and of equally long
// common runs the one nearest the end is kept.
TEST(TextDiffEngineTest, EquallyLongAlignmentsFollowTheTiesGoLeftRule)
{
    struct Case {
        QString a, b;
        std::vector<Chunk> chunks;
    };
    const Case cases[] = {
        {"a b", "b a", {{K::deleted, "a "}, {K::equal, "b"}, {K::inserted, " a"}}},
        {"one two three", "three one two", {{K::inserted, "three "}, {K::equal, "one two"}, {K::deleted, " three"}}},
        {"c c c", "c", {{K::deleted, "c c "}, {K::equal, "c"}}},
        {"a a a b", "a", {{K::deleted, "a a "}, {K::equal, "a"}, {K::deleted, " b"}}},
        {"c b c c", "b a", {{K::deleted, "c "}, {K::equal, "b"}, {K::deleted, " c"}, {K::equal, " "}, {K::deleted, "c"}, {K::inserted, "a"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextDiffEngine::diff(c.a, c.b), c.chunks) << c.a.toStdString() << " → " << c.b.toStdString();
}

// Random edits of random word lists: both texts come back from the chunks, and a single word
// changed in a long text is one deletion and one insertion, nothing more.
TEST(TextDiffEngineTest, RandomEditsRebuildBothTexts)
{
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 200; ++round) {
        QStringList words;
        for (std::uint32_t i = 0, n = next(60); i < n; ++i)
            words << QStringLiteral("w%1").arg(next(8));
        QStringList edited = words;
        for (std::uint32_t e = 0, n = next(6); e < n; ++e) {
            const auto at = qsizetype(next(std::uint32_t(edited.size() + 1)));
            if (next(2) && at < edited.size())
                edited.removeAt(at);
            else
                edited.insert(at, QStringLiteral("n%1").arg(next(4)));
        }
        const QString a = words.join(u' '), b = edited.join(u' ');
        const auto chunks = TextDiffEngine::diff(a, b);
        ASSERT_EQ(rebuilt(chunks, K::inserted), a) << round;
        ASSERT_EQ(rebuilt(chunks, K::deleted), b) << round;
    }
    QStringList long_;
    for (int i = 0; i < 1900; ++i) // 3,799 tokens with the spaces
        long_ << QStringLiteral("word%1").arg(i);
    QStringList changed = long_;
    changed[950] = QStringLiteral("other");
    const auto chunks = TextDiffEngine::diff(long_.join(u' '), changed.join(u' '));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1], (Chunk{K::deleted, QStringLiteral("word950")}));
    EXPECT_EQ(chunks[2], (Chunk{K::inserted, QStringLiteral("other")}));
}

TEST(TextDiffEngineTest, TextsBeyondTheTokenLimitAreReplacedWhole)
{
    QString big;
    for (int i = 0; i < 2001; ++i)
        big += QStringLiteral("w ");
    big.chop(1); // 4001 tokens
    const QString changed = big + QStringLiteral("!");
    EXPECT_EQ(TextDiffEngine::diff(big, changed), (std::vector<Chunk>{{K::deleted, big}, {K::inserted, changed}}));
}

} // namespace
} // namespace kv
