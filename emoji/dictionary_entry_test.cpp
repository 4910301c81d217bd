/*
 * Pins how record text becomes typed blocks and how blocks become plain text. Literal XHTML goes
 * straight into blocksFromXHTML, while dictd text passes through dictdRecordToXHTML first, so
 * those tests also hold the writer and the reader to the same class names. Blocks are compared by
 * value: one matches only when its kind, text, styles and split into runs all agree. Nothing here
 * needs a server, an event loop or a running session.
 */
#include "emoji/dictionary_entry.h"

#include "emoji/dictionary_session.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Entry = DictionaryEntry;
using K = Entry::RunsBlock::Kind;

// Equality covers the split into runs, so expecting this value also demands that the reader joined
// the text into a single run.
Entry::Runs plain(const char* text)
{
    return {{QString::fromUtf8(text), Entry::Style::plain}};
}

TEST(DictionaryReader, HeadGroupsSensesAndSections)
{
    // The head group holds both a plain and a syllabified headword; the syllabified one is
    // expected to win, and the bars around the pronunciation to be cut off.
    const auto blocks = Entry::blocksFromXHTML(QStringLiteral(
        "<div class=\"entry\"><span class=\"hg\"><span class=\"hw\">dictionary</span>"
        "<span class=\"syl_txt\">dic·tion·ar·y</span><span class=\"pr\"> | ˈdikSHəˌnerē | </span></span>"
        "<span class=\"sn\">1.</span><span class=\"df\">a book that lists words:</span>"
        "<span class=\"eg\">a fast reader</span>"
        "<span class=\"sn\">2</span><span class=\"sn\">a</span><span class=\"df\">, ; a  list</span>"
        "<span class=\"x_xoLblBlk\"></span>"
        "<span class=\"sn\">3</span><span class=\"df\">ends fast.</span><span class=\"eg\">an example</span>"
        "</div>"));
    // Headword, sense 1 with its example inside, sense 2 a, the section, sense 3 and the example
    // after it. A wrong size stops the test before the indexing below.
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], Entry::Block(Entry::Headword{QStringLiteral("dic·tion·ar·y"), std::nullopt, QStringLiteral("ˈdikSHəˌnerē")}));
    const auto& first = std::get<Entry::Sense>(blocks[1]);
    EXPECT_EQ(first.number, QStringLiteral("1"));
    EXPECT_EQ(first.runs, (Entry::Runs{{QStringLiteral("a book that lists words:"), Entry::Style::plain},
                                       {QStringLiteral("a fast reader"), Entry::Style::example}}))
        << "an example after a colon stays inline";
    // Adjacent numbers "2" and "a" join into "2 a"; the stray ", ;" in front of the text goes and
    // the double space shrinks to one.
    EXPECT_EQ(blocks[2], Entry::Block(Entry::Sense{QStringLiteral("2 a"), plain("a list")}));
    // A label block without text still gives a section, with an empty title.
    EXPECT_EQ(blocks[3], Entry::Block(Entry::Section{QString()}));
    EXPECT_EQ(blocks[4], Entry::Block(Entry::Sense{QStringLiteral("3"), plain("ends fast.")}));
    // Sense 3 ends in a full stop, not a colon, so its example becomes a block of its own, unlike
    // the one in sense 1.
    EXPECT_EQ(blocks[5], Entry::Block(Entry::RunsBlock{K::example, {{QStringLiteral("an example"), Entry::Style::example}}}));

    EXPECT_TRUE(Entry::blocksFromXHTML(QStringLiteral("<div class=\"entry\"><p>broken</div>")).empty())
        << "a record that does not parse gives nothing";
}

TEST(DictionaryReader, WordBreaksAndPlainText)
{
    // The empty spans stand for word breaks: the first must part "verb" from "noun", the second is
    // followed by a comma and must leave no gap.
    const auto blocks = Entry::blocksFromXHTML(QStringLiteral(
        "<p>verb<span class=\"ps\"></span>noun<span class=\"ps\"></span>, formal</p>"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(Entry::plainText(blocks[0]), QStringLiteral("verb noun, formal")) << "no space before closing punctuation";

    const Entry entry{QStringLiteral("bank"),
                      {Entry::Headword{QStringLiteral("bank"), QStringLiteral("2"), QStringLiteral("baNGk")},
                       Entry::Sense{QStringLiteral("1"), plain("the land alongside a river")},
                       Entry::RunsBlock{K::subsense, plain("a slope")}, Entry::Section{QStringLiteral("PHRASES")}}};
    // Shows each block's plain form: bars around the pronunciation, a bullet before a subsense,
    // and an extra empty line ahead of a section title.
    EXPECT_EQ(entry.plainText(), QStringLiteral("bank 2 | baNGk |\n1 the land alongside a river\n• a slope\n\nPHRASES"));

    const Entry fallback = Entry::fromPlainDefinition(QStringLiteral("run"), QStringLiteral("run | rən | verb • move fast • go"));
    // The headword, then "verb", "move fast" and "go" as paragraphs, so index 2 is the first
    // bulleted part.
    EXPECT_EQ(fallback.blocks.size(), 4u);
    EXPECT_EQ(fallback.blocks[0], Entry::Block(Entry::Headword{QStringLiteral("run"), std::nullopt, QStringLiteral("rən")}));
    EXPECT_EQ(fallback.blocks[2], Entry::Block(Entry::RunsBlock{K::paragraph, plain("move fast")}));
}

TEST(DictionaryReader, DictdRecordsBecomeHeadwordsAndNumberedSenses)
{
    // Sense 1 wraps onto a second line and must come back joined by one space; the angle brackets
    // and ampersand in sense 2 must survive escaping and parsing.
    const QString wordnet = QStringLiteral("serendipity\n    n 1: good luck in making unexpected and\n         fortunate discoveries\n    2: a second <sense> & more");
    const auto blocks = Entry::blocksFromXHTML(dictdRecordToXHTML(QStringLiteral("serendipity"), wordnet));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], Entry::Block(Entry::Headword{QStringLiteral("serendipity"), std::nullopt, std::nullopt}));
    EXPECT_EQ(blocks[1], Entry::Block(Entry::Sense{QStringLiteral("1"), plain("good luck in making unexpected and fortunate discoveries")}));
    EXPECT_EQ(blocks[2], Entry::Block(Entry::Sense{QStringLiteral("2"), plain("a second <sense> & more")}));

    const QString gcide = QStringLiteral("Serendipity \\Ser`en*dip\"i*ty\\, n.\n   The faculty of making fortunate\n   discoveries by accident.\n");
    const auto collegiate = Entry::blocksFromXHTML(dictdRecordToXHTML(QStringLiteral("serendipity"), gcide));
    // The ", n." after the pronunciation makes a paragraph between headword and definition. Its
    // exact block is left open, hence the minimum size and back().
    ASSERT_GE(collegiate.size(), 3u);
    EXPECT_EQ(collegiate[0], Entry::Block(Entry::Headword{QStringLiteral("Serendipity"), std::nullopt, QStringLiteral("Ser`en*dip\"i*ty")}));
    EXPECT_EQ(Entry::plainText(collegiate.back()), QStringLiteral("The faculty of making fortunate discoveries by accident."));
}

// Plain-text databases carry the odd control character (a form feed between pages, an escape
// left from a terminal); XML refuses those, and the whole definition would read as missing.
TEST(DictionaryReader, ControlCharactersInADictdRecordDoNotLoseTheDefinition)
{
    const QString record = QStringLiteral("rune\x01\n    n 1: a letter of an ancient\x0c alphabet\x1b[0m\n");
    const auto blocks = Entry::blocksFromXHTML(dictdRecordToXHTML(QStringLiteral("rune"), record));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], Entry::Block(Entry::Headword{QStringLiteral("rune"), std::nullopt, std::nullopt}));
    // Only the escape character itself is dropped; the "[0m" behind it is ordinary text and stays.
    EXPECT_EQ(blocks[1], Entry::Block(Entry::Sense{QStringLiteral("1"), plain("a letter of an ancient alphabet[0m")}));
}

} // namespace
} // namespace kv
