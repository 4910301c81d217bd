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
