/*
 * Checks the formatter's pure functions by table: each row gives an input and the exact string
 * expected, so a changed rule shows up as a failing row. One table runs format with and without a
 * Context, another runs dropRepeatedWords, and a separate test reads the fields of a Context
 * directly. The tests share no state, so they can run in any order.
 */
#include "dictation/dictation_text_formatter.h"

#include <gtest/gtest.h>

namespace kv::DictationTextFormatter {
namespace {

struct FormatCase {
    const char* text;
    // No context differs from a pair of empty strings: without one the first letter keeps its
    // case, as in "hello world", while two empty strings count as the start of a sentence and
    // capitalize it.
    std::optional<std::pair<const char*, const char*>> context; // before, after
    bool adapt;
    const char* expected;
};

TEST(DictationTextFormatter, FormatFitsTheTextAroundTheCaret)
{
    const FormatCase cases[] = {
        {"  hello world ", std::nullopt, true, "hello world"},
        {"Hello", std::pair{"and so", ""}, true, " hello"},
        {"hello", std::pair{"Done.", ""}, true, " Hello"},
        {"hello", std::pair{"Done.\n", ""}, true, "Hello"},
        {"hello", std::pair{"Done\r\n  ", ""}, true, "Hello"}, // CR LF is one line break
        {"Hello", std::pair{"(", ")"}, true, "hello"},
        {", then", std::pair{"yes", ""}, true, ", then"},
        {"word", std::pair{"", "next"}, true, "Word "},
        {"Hello", std::pair{"and so", ""}, false, " Hello"},
        {" \n\t ", std::pair{"x", "y"}, true, ""},
        {"2 apples", std::pair{"I have", ""}, true, " 2 apples"},
        {"end.", std::pair{"", "."}, true, "End."},       // no space before a closer that follows
        {"ok", std::pair{"say \u201C", ""}, true, "ok"},   // no space after an opening quote
        {"\u00DFig", std::pair{"", ""}, true, "SSig"}, // a case form longer than one character
        {"hello", std::pair{"wait!  ", "world"}, true, "Hello "},
    };
    for (const FormatCase& c : cases) {
        std::optional<Context> context;
        if (c.context)
            context = Context(QString::fromUtf8(c.context->first), QString::fromUtf8(c.context->second));
        EXPECT_EQ(format(QString::fromUtf8(c.text), context, c.adapt), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(DictationTextFormatter, ContextReadsGraphemeClusters)
{
    // The accent is a combining mark and the thumb carries a skin tone modifier, so reading by
    // code point would return half a character. The line break stands between two spaces:
    // newParagraph must look through all the trailing whitespace, while trailing holds just its
    // last character.
    const Context context(QString::fromUtf8("fin e\u0301 \n "), QString::fromUtf8("\U0001F44D\U0001F3FD more"));
    EXPECT_EQ(context.trailing, QStringLiteral(" "));
    EXPECT_EQ(context.lastNonWhitespace, QString::fromUtf8("e\u0301"));
    EXPECT_TRUE(context.newParagraph);
    EXPECT_EQ(context.following, QString::fromUtf8("\U0001F44D\U0001F3FD"));

    const Context empty{QString(), QString()};
    EXPECT_FALSE(empty.trailing || empty.lastNonWhitespace || empty.following || empty.newParagraph);
}

TEST(DictationTextFormatter, DropRepeatedWords)
{
    // Rows three and four set the limit for a stray first word: with "uh" in front, two repeated
    // words are dropped but a single one is kept.
    const struct {
        const char* text;
        const char* delivered;
        const char* expected;
    } cases[] = {
        {"brown fox jumps", "the quick brown", " fox jumps"},
        {"Quick, brown fox", "the quick brown", " fox"},
        {"uh quick brown fox", "the quick brown", " fox"},
        {"uh brown fox", "the quick brown", "uh brown fox"},
        {"quick brown", "the quick brown", ""},
        {"fox jumps", "", "fox jumps"},
        {"", "the quick", ""},
        // Only the last 8 delivered words count.
        {"one two three", "one two three a b c d e f g h", "one two three"},
        {"g h i", "one two three a b c d e f g h", " i"},
        {"  quick   brown  fox", "quick  brown", "  fox"},
        // A word written with a combining accent is the same word as its precomposed form.
        {"cafe\xcc\x81 au lait", "un caf\xc3\xa9", " au lait"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropRepeatedWords(QString::fromUtf8(c.text), QString::fromUtf8(c.delivered)), QString::fromUtf8(c.expected))
            << c.text << " after " << c.delivered;
}

} // namespace
} // namespace kv::DictationTextFormatter
