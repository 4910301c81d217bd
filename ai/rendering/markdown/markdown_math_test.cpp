/*
 * Runs the splitter over a table of inputs, compares the pieces with the listed ones, then joins
 * them to see that no character was lost or changed. A separate test counts grapheme clusters
 * where one visible character takes several UTF-16 units.
 */
#include "ai/rendering/markdown/markdown_math.h"

#include <gtest/gtest.h>

#include "ai/rendering/rendering_test_support.h"


namespace kv {
namespace {

using P = MarkdownMath::Piece;

// The input carries no length and is read up to its terminating null, so a case cannot contain a
// null character itself.
struct MathCase {
    const char16_t* input;
    std::vector<P> expected;
};

class MarkdownMathPieces : public ::testing::TestWithParam<MathCase> {};

TEST_P(MarkdownMathPieces, SplitsAsExpectedAndJoinsBack)
{
    const QString input = QString::fromUtf16(GetParam().input);
    const auto pieces = MarkdownMath::pieces(input);
    EXPECT_EQ(pieces, GetParam().expected) << input.toStdString();
    QString joined;
    // A formula's text has lost its delimiters, so its source is joined instead: $x$ has the text
    // x, which alone would come out two characters short.
    for (const P& piece : pieces)
        joined += piece.kind == P::Kind::math ? piece.source : piece.text;
    EXPECT_EQ(joined, input);
}

// A pair of backticks hides the dollars between them, while a lone one before a formula hides
// nothing. A backtick inside a formula keeps it from closing: the \( form is then reported as
// unclosed, the single-dollar form as plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownMathPieces,
    ::testing::Values(
        MathCase{u"", {}}, MathCase{u"plain text", {P::plain(u"plain text"_qs)}},
        // Two prices stay text; so does a formula glued to a digit.
        MathCase{u"It costs $5 or $10 today", {P::plain(u"It costs $5 or $10 today"_qs)}},
        MathCase{u"$x$5", {P::plain(u"$x$5"_qs)}}, MathCase{u"$x$", {P::math(u"x"_qs, false, u"$x$"_qs)}},
        MathCase{u"$ x$", {P::plain(u"$ x$"_qs)}}, MathCase{u"a $$   $$ b", {P::plain(u"a $$   $$ b"_qs)}},
        MathCase{u"end $$", {P::plain(u"end "_qs), P::open(u"$$"_qs)}},
        MathCase{u"a \\(b\\) c", {P::plain(u"a "_qs), P::math(u"b"_qs, false, u"\\(b\\)"_qs), P::plain(u" c"_qs)}},
        MathCase{u"see \\[x + y", {P::plain(u"see "_qs), P::open(u"\\[x + y"_qs)}},
        MathCase{u"`$a$` then $b$", {P::plain(u"`$a$` then "_qs), P::math(u"b"_qs, false, u"$b$"_qs)}},
        MathCase{u"` lone $b$", {P::plain(u"` lone "_qs), P::math(u"b"_qs, false, u"$b$"_qs)}},
        MathCase{u"$a\\$b$", {P::math(u"a\\$b"_qs, false, u"$a\\$b$"_qs)}},
        MathCase{u"cost \\$5", {P::plain(u"cost \\$5"_qs)}},
        MathCase{u"\\(a`b\\)", {P::open(u"\\(a`b\\)"_qs)}}, MathCase{u"$a`b$", {P::plain(u"$a`b$"_qs)}},
        MathCase{u"$x$$y$", {P::math(u"x"_qs, false, u"$x$"_qs), P::math(u"y"_qs, false, u"$y$"_qs)}},
        MathCase{u"$$\\int_0^1$$", {P::math(u"\\int_0^1"_qs, true, u"$$\\int_0^1$$"_qs)}},
        // Longer formulas, whose closers are searched eight units at a time.
        MathCase{u"the value $a + b + c + d\\$e + f + g$ here",
                 {P::plain(u"the value "_qs), P::math(u"a + b + c + d\\$e + f + g"_qs, false, u"$a + b + c + d\\$e + f + g$"_qs), P::plain(u" here"_qs)}},
        MathCase{u"a long formula $x + y + z + w `tick$ after", {P::plain(u"a long formula $x + y + z + w `tick$ after"_qs)}},
        MathCase{u"sum $$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$ then $$x + y + z + w",
                 {P::plain(u"sum "_qs), P::math(u"\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}"_qs, true, u"$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$"_qs),
                  P::plain(u" then "_qs), P::open(u"$$x + y + z + w"_qs)}}));

TEST(GraphemeClusters, CountsUserPerceivedCharacters)
{
    // Three units but two characters: the combining accent joins the e, and the x stands alone.
    EXPECT_EQ(characterCount(u"e\u0301x"), 2);
    EXPECT_EQ(characterCount(u"\U0001F44D\U0001F3FD"), 1);
    // CR and LF form one cluster, so even ASCII text can have fewer characters than units.
    EXPECT_EQ(characterCount(u"\r\n"), 1);
    EXPECT_EQ(characterCount(u""), 0);
}

} // namespace
} // namespace kv
