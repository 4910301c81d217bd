/*
 * Checks what the block reader returns for small inputs, comparing whole block trees by value.
 * Table-driven rows pair an input and a streaming flag with the expected list, which the helpers
 * build through the same factory functions that callers of MarkdownBlock use. The plain tests
 * cover what a literal row can't hold: inputs built by repetition, the length limit on formulas,
 * and edits to strings after a parse. No state passes from one test to another, so they may run in
 * any order.
 */
#include "ai/rendering/markdown/markdown_block.h"

#include <gtest/gtest.h>

#include "ai/rendering/rendering_test_support.h"


namespace kv {
namespace {

using B = MarkdownBlock;
using Items = std::vector<B::Item>;

// Leaving out `checked` means the item has no checkbox at all; false means an empty one. Equality
// tells the two apart, so "- b" and "- [ ]" need different expectations.
B::Item item(std::vector<B> blocks, std::optional<bool> checked = std::nullopt)
{
    return {std::move(blocks), checked};
}

// The pointer must be null-terminated, since fromUtf16 without a length reads up to the first
// null. An input holding a null character can't be written this way.
B para(const char16_t* text)
{
    return B::paragraph(QString::fromUtf16(text));
}

// A row of the tables below. `input` points to a string literal, so copies of the row that the
// test framework makes stay valid. An empty `expected` means the text yields no blocks, not that
// the result goes unchecked.
struct BlockCase {
    const char16_t* input;
    bool streaming;
    std::vector<B> expected;
};

// An empty fixture that only carries the row. Its tests run under prefixed suite names such as
// Basics/MarkdownBlockParse, which is why the plain TESTs below can use the bare name with a
// different fixture.
class MarkdownBlockParse : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MarkdownBlockParse, YieldsBlocks)
{
    // The input is added to the failure message because a row is otherwise identified only by its
    // index, which shifts when a row is inserted before it.
    EXPECT_EQ(B::parse(QString::fromUtf16(GetParam().input), GetParam().streaming), GetParam().expected)
        << QString::fromUtf16(GetParam().input).toStdString();
}

// Rows must be given at header width, as the reader is expected to pad short ones and cut long
// ones: under two columns "| 1 |" becomes {"1", ""} and "1 | 2 | 3" becomes {"1", "2"}.
B table(QStringList header, std::vector<B::Table::Alignment> alignments, std::vector<QStringList> rows)
{
    return B::makeTable({std::move(header), std::move(alignments), std::move(rows)});
}

// The fence rows fix several details: an unclosed fence is still code, a closing run shorter than
// the opening one is content, and blank lines are dropped at the end but kept at the start. The
// opener's indentation comes off each line, so four spaces under a fence indented by two leave
// two. Closing hashes of a heading count only after a space and some text, so "C#" keeps its hash.
INSTANTIATE_TEST_SUITE_P(
    Basics, MarkdownBlockParse,
    ::testing::Values(
        BlockCase{u"", false, {}}, BlockCase{u"  \n\t\n", false, {}}, BlockCase{u"a\r\nb", false, {para(u"a\nb")}},
        // Line breaks past the first eight units, and a carriage return of its own, which stays text.
        BlockCase{u"first line here\r\nsecond line\r\n\r\nnext paragraph", false, {para(u"first line here\nsecond line"), para(u"next paragraph")}},
        BlockCase{u"a return of its own\rstays\r\nhere", false, {para(u"a return of its own\rstays\nhere")}},
        // Fences.
        BlockCase{u"```sh\necho hi", false, {B::code(u"sh"_qs, u"echo hi"_qs)}},
        BlockCase{u"```\n\ncode\n\n\n```", false, {B::code(std::nullopt, u"\ncode"_qs)}},
        BlockCase{u"````\na\n```\nb\n````", false, {B::code(std::nullopt, u"a\n```\nb"_qs)}},
        BlockCase{u"~~~\na\n```\n~~~", false, {B::code(std::nullopt, u"a\n```"_qs)}},
        BlockCase{u"``` a`b", false, {para(u"``` a`b")}},
        BlockCase{u"~~~ a`b c\nx\n~~~", false, {B::code(u"a`b"_qs, u"x"_qs)}},
        BlockCase{u"  ```\n    x\n  ```", false, {B::code(std::nullopt, u"  x"_qs)}},
        // Headings.
        BlockCase{u"    # Title", false, {B::heading(1, u"Title"_qs)}},
        BlockCase{u"####### x", false, {para(u"####### x")}}, BlockCase{u"#x", false, {para(u"#x")}},
        BlockCase{u"# Title ##", false, {B::heading(1, u"Title"_qs)}},
        BlockCase{u"# C#", false, {B::heading(1, u"C#"_qs)}}, BlockCase{u"# ###", false, {B::heading(1, u"###"_qs)}},
        BlockCase{u"###", false, {B::heading(3, u""_qs)}},
        // Rules.
        BlockCase{u"- - -", false, {B::rule()}}, BlockCase{u"***", false, {B::rule()}},
        BlockCase{u"_ _ _", false, {B::rule()}}, BlockCase{u"--", false, {para(u"--")}},
        BlockCase{u"-*-", false, {para(u"-*-")}},
        // Quotes.
        BlockCase{u"> a\nb", false, {B::quote({para(u"a\nb")})}},
        BlockCase{u"> a\n- b", false, {B::quote({para(u"a")}), B::bulletList({item({para(u"b")})})}},
        BlockCase{u"> > deep", false, {B::quote({B::quote({para(u"deep")})})}}));

// Indentation decides nesting: one space before "- b" leaves it a sibling, two put it inside the
// first item. A blank line ends the list unless the next line is indented into the item. After
// paragraph text only a number 1 opens a numbered list, so a wrapped line starting with "2." stays
// prose. "- [ ]" holds an empty paragraph, while a bare "-" holds no blocks.
INSTANTIATE_TEST_SUITE_P(
    Lists, MarkdownBlockParse,
    ::testing::Values(
        BlockCase{u"- a\n\n- b", false, {B::bulletList({item({para(u"a")})}), B::bulletList({item({para(u"b")})})}},
        BlockCase{u"3. a\n4. b", false, {B::numberedList(3, {item({para(u"a")}), item({para(u"b")})})}},
        BlockCase{u"1) a", false, {B::numberedList(1, {item({para(u"a")})})}},
        BlockCase{u"1.a", false, {para(u"1.a")}}, BlockCase{u"-x", false, {para(u"-x")}},
        BlockCase{u"1234567890. a", false, {para(u"1234567890. a")}},
        BlockCase{u"- a\n - b", false, {B::bulletList({item({para(u"a")}), item({para(u"b")})})}},
        BlockCase{u"- a\n  - b", false, {B::bulletList({item({para(u"a"), B::bulletList({item({para(u"b")})})})})}},
        BlockCase{u"- [x] done", false, {B::bulletList({item({para(u"done")}, true)})}},
        BlockCase{u"- [ ]", false, {B::bulletList({item({para(u"")}, false)})}},
        BlockCase{u"- [x]done", false, {B::bulletList({item({para(u"[x]done")})})}},
        BlockCase{u"text\n2. x", false, {para(u"text\n2. x")}},
        BlockCase{u"text\n1. x", false, {para(u"text"), B::numberedList(1, {item({para(u"x")})})}},
        BlockCase{u"text\n- x", false, {para(u"text"), B::bulletList({item({para(u"x")})})}},
        BlockCase{u"- a\n\n  more", false, {B::bulletList({item({para(u"a"), para(u"more")})})}},
        BlockCase{u"-\n", false, {B::bulletList({item({})})}}));

// A delimiter row must have as many cells as the header, or the lines stay a paragraph. The
// expected formulas dereference the result of MathFormula::parse, so a new row needs a body which
// that function accepts. Its second argument is the source without surrounding space: the two
// spaces after the last "\\]" are not part of it.
INSTANTIATE_TEST_SUITE_P(
    TablesAndMath, MarkdownBlockParse,
    ::testing::Values(
        BlockCase{u"| a | b |\n|:-|-:|\n| 1 |",
                  false,
                  {table({u"a"_qs, u"b"_qs}, {B::Table::Alignment::leading, B::Table::Alignment::trailing}, {{u"1"_qs, u""_qs}})}},
        BlockCase{u"| a | b |\n|:-:|\n| 1 |", false, {para(u"| a | b |\n|:-:|\n| 1 |")}},
        BlockCase{u"a | b\n--|--\n1 | 2 | 3\n\nafter", false,
                  {table({u"a"_qs, u"b"_qs}, {B::Table::Alignment::leading, B::Table::Alignment::leading}, {{u"1"_qs, u"2"_qs}}),
                   para(u"after")}},
        BlockCase{u"| a |\n| :-: |", false, {table({u"a"_qs}, {B::Table::Alignment::center}, {})}},
        // Colons at either end of a delimiter cell, however many, leave its dashes; colons alone
        // are no delimiter cell.
        BlockCase{u"| a | b | c |\n|::--|--::|::-::|", false,
                  {table({u"a"_qs, u"b"_qs, u"c"_qs}, {B::Table::Alignment::leading, B::Table::Alignment::trailing, B::Table::Alignment::center}, {})}},
        BlockCase{u"| a |\n| :: |", false, {para(u"| a |\n| :: |")}},
        BlockCase{u"$$x$$ more", false, {para(u"$$x$$ more")}},
        BlockCase{u"$$\nx\n\n$$", false, {para(u"$$\nx"), para(u"$$")}},
        BlockCase{u"$$\nx", true, {B::pendingMath()}}, BlockCase{u"$$\nx", false, {para(u"$$\nx")}},
        BlockCase{u"$$\n$$", false, {para(u"$$\n$$")}},
        BlockCase{u"$$\\int_0^1 x^2\\,dx$$", false,
                  {B::math(*MathFormula::parse(u"\\int_0^1 x^2\\,dx"_qs, u"$$\\int_0^1 x^2\\,dx$$"_qs, true))}},
        BlockCase{u"\\[\na+b\n\\]  ", false, {B::math(*MathFormula::parse(u"a+b"_qs, u"\\[\na+b\n\\]"_qs, true))}}));

// While streaming, an unclosed "\\(" at the end is held back with what follows it, and a block
// left with nothing disappears. A lone "$" stays visible, as it may be a price. Holding back
// applies only to the last block: once "more" follows the quote, its "\\(x" shows as written.
INSTANTIATE_TEST_SUITE_P(
    Streaming, MarkdownBlockParse,
    ::testing::Values(BlockCase{u"Area is \\(a_1", true, {para(u"Area is ")}}, BlockCase{u"Area is \\(a_1", false, {para(u"Area is \\(a_1")}},
                      BlockCase{u"costs $5", true, {para(u"costs $5")}},
                      BlockCase{u"\\(x + y", true, {}}, BlockCase{u"# Sum \\(x", true, {B::heading(1, u"Sum "_qs)}},
                      BlockCase{u"> quoted \\(x\n\n", true, {B::quote({para(u"quoted ")})}},
                      BlockCase{u"- one \\(x", true, {B::bulletList({item({para(u"one ")})})}},
                      BlockCase{u"> quoted \\(x\n\nmore", true, {B::quote({para(u"quoted \\(x")}), para(u"more")}}));

// What starts a line after its indentation (spaces and tabs only) decides which readers try it.
INSTANTIATE_TEST_SUITE_P(
    LineStarts, MarkdownBlockParse,
    ::testing::Values(BlockCase{u"\t# T", false, {B::heading(1, u"T"_qs)}}, BlockCase{u"\u00A0# T", false, {para(u"# T")}},
                      BlockCase{u"\u3000- - -", false, {B::rule()}}, BlockCase{u" \t> q", false, {B::quote({para(u"q")})}},
                      BlockCase{u"text\n\t+ item", false, {para(u"text"), B::bulletList({item({para(u"item")})})}},
                      BlockCase{u"text\n  ~~~\nx", false, {para(u"text"), B::code(std::nullopt, u"x"_qs)}},
                      BlockCase{u"a first line long enough\r\nfor the split to see it whole\n\nand a third one here",
                                false, {para(u"a first line long enough\nfor the split to see it whole"), para(u"and a third one here")}},
                      BlockCase{u"a carriage return alone\rstays in the paragraph", false, {para(u"a carriage return alone\rstays in the paragraph")}},
                      BlockCase{u"a | b\n-|-\nc | d", false, {table({u"a"_qs, u"b"_qs}, {B::Table::Alignment::leading, B::Table::Alignment::leading}, {{u"c"_qs, u"d"_qs}})}}));

TEST(MarkdownBlockParse, OverlongDisplayFormulaBecomesLatexCode)
{
    // The limit counts the body without its dollar signs: 4001 units fall back to code, while the
    // 4000 checked at the end still make a formula.
    const QString body = QString(4001, u'x');
    const auto blocks = B::parse(QStringLiteral("$$") + body + QStringLiteral("$$"), false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], B::code(u"latex"_qs, body));
    EXPECT_EQ(B::parse(QStringLiteral("$$") + QString(4000, u'x') + QStringLiteral("$$"), false)[0].kind, B::Kind::math);
}

TEST(MarkdownBlockParse, DeeplyNestedQuotesAndListsStayLinear)
{
    QString deep;
    for (int i = 0; i < 200; ++i)
        deep += u"> "_qs;
    deep += u"x"_qs;
    // One line of 200 markers must come back as a single outermost quote; how deep the nesting
    // goes is measured in the next test.
    const auto blocks = B::parse(deep, true);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].kind, B::Kind::quote);
}

// A reply of nothing but quote or list markers on one line must not nest without end: past the
// deepest level the rest shows as text, none of it lost.
TEST(MarkdownBlockParse, EndlessNestingStopsAndKeepsTheRestAsText)
{
    struct Case {
        const char16_t* marker;
        B::Kind kind;
    };
    for (const Case c : {Case{u"> ", B::Kind::quote}, Case{u"- ", B::Kind::bulletList}, Case{u"1. ", B::Kind::numberedList}}) {
        const QString marker = QString::fromUtf16(c.marker);
        QString text;
        // Far more markers than any sensible nesting, so that a reader recursing once for each
        // would risk exhausting the stack.
        for (int i = 0; i < 20000; ++i)
            text += marker;
        text += u"x"_qs;
        for (bool streaming : {false, true}) {
            const auto blocks = B::parse(text, streaming);
            // Walks down by pointer into `blocks`, which avoids copying a nested tree at every
            // step; `blocks` must stay unchanged meanwhile.
            const std::vector<B>* level = &blocks;
            int depth = 0;
            while (level->size() == 1 && level->front().kind == c.kind) {
                const B& block = level->front();
                // Quotes keep their children in `blocks`, lists in the first item. `at` throws on
                // a list without items instead of reading past its end.
                level = block.kind == B::Kind::quote ? &block.blocks : &block.items.at(0).blocks;
                ++depth;
            }
            // Only a lower bound, so the deepest level can be changed without touching this test.
            EXPECT_GE(depth, 8) << marker.toStdString();
            ASSERT_EQ(level->size(), 1u) << marker.toStdString();
            EXPECT_EQ(level->front().kind, B::Kind::paragraph);
            // Markers used up as nesting plus markers left in the text must add up to 20000: at a
            // depth of 8, the paragraph would hold 19992 of them and the "x".
            EXPECT_EQ(level->front().text, (marker.repeated(20000 - depth) + u"x"_qs).trimmed()) << marker.toStdString();
        }
    }
}

// The texts of one parse share their characters' storage; each still reads and changes alone.
TEST(MarkdownBlockParse, TextsOfOneParseChangeAlone)
{
    auto blocks = B::parse(u"# Title\n\n- [x] done\n\n| a | b |\n|-|-|\n| 1 | 2 |\n\n```sh\necho\n```\ntail"_qs, false);
    ASSERT_EQ(blocks.size(), 5u);
    // References into the parsed tree, so that the edits below change the parsed strings
    // themselves; copies would detach and prove nothing about their neighbours.
    QString& heading = blocks[0].text;
    QString& done = blocks[1].items[0].blocks[0].text;
    QString& cell = blocks[2].table.rows[0][0];
    // Counts units up to the first null and compares that with the size. A piece of shared storage
    // handed out without its own terminator would run on into the text after it, so "echo" would
    // measure more than 4.
    const auto terminated = [](const QString& text) {
        return std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(text.utf16())) == static_cast<size_t>(text.size());
    };
    for (const QString* text : {&heading, &done, &cell, &blocks[2].table.header[1], &blocks[3].text, &*blocks[3].language, &blocks[4].text})
        EXPECT_TRUE(terminated(*text)) << text->toStdString();
    // Growing at the end and at the front are the changes that could overwrite adjacent characters
    // if a string wrote into the storage it shares.
    heading += u" and more"_qs;
    done.append(u'!');
    cell.prepend(u'0');
    EXPECT_EQ(heading, u"Title and more");
    EXPECT_EQ(done, u"done!");
    EXPECT_EQ(cell, u"01");
    // The cell next to the edited one, and the blocks after it, must still read as parsed.
    EXPECT_EQ(blocks[2].table.rows[0][1], u"2");
    EXPECT_EQ(blocks[3], B::code(u"sh"_qs, u"echo"_qs));
    EXPECT_EQ(blocks[4], para(u"tail"));
}

} // namespace
} // namespace kv
