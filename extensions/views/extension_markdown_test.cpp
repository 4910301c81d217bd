/*
 * Checks the markdown reader at three levels. Tables of cases compare parseBlocks and inlineText
 * with exact expected values, relying on the defaulted equality of Block and Span. Further tests
 * work out image sizes by hand, then build a QTextDocument from markdown and inspect its blocks,
 * fragments, frames and table properties. The last test lays documents out and measures glyph
 * positions, so it depends on the font that the system provides.
 */
#include "extensions/views/extension_markdown.h"
#include "extensions/views/ui/extension_markdown_document.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace kv::extensions;

namespace {

using Block = ExtensionMarkdown::Block;
using K = Block::Kind;

// These helpers leave the fields that a kind does not use at their defaults. Equality compares all
// fields, so a stray level on a paragraph or an index on a bullet fails a case too.
Block heading(int level, const char* text) { return Block{K::heading, level, 0, QString::fromUtf8(text), {}}; }
Block paragraph(const char* text) { return Block{K::paragraph, 0, 0, QString::fromUtf8(text), {}}; }
Block bullet(const char* text) { return Block{K::bullet, 0, 0, QString::fromUtf8(text), {}}; }
Block numbered(int index, const char* text) { return Block{K::numbered, 0, index, QString::fromUtf8(text), {}}; }
Block quote(const char* text) { return Block{K::quote, 0, 0, QString::fromUtf8(text), {}}; }
Block code(const char* text) { return Block{K::code, 0, 0, QString::fromUtf8(text), {}}; }
Block image(const char* address) { return Block{K::image, 0, 0, QString::fromUtf8(address), {}}; }
Block table(std::vector<QStringList> rows) { return Block{K::table, 0, 0, {}, std::move(rows)}; }
Block rule() { return Block{K::rule}; }

// Writes each block as kind/level/index[text], then each row in parentheses, for the failure
// message; the kind is its position in the enum, so heading(1, "T") reads 0/1/0[T].
std::string describe(const std::vector<Block>& blocks)
{
    std::string out;
    for (const Block& b : blocks) {
        out += std::to_string(int(b.kind)) + "/" + std::to_string(b.level) + "/" + std::to_string(b.index) + "[" + b.text.toStdString() + "]";
        for (const QStringList& row : b.rows)
            out += "(" + row.join(u';').toStdString() + ")";
        out += " ";
    }
    return out;
}

// Each case is a whole document, so it also pins how neighbouring lines act on each other: what
// ends a paragraph or table, and what keeps or restarts the numbering.
TEST(ExtensionMarkdownTest, BlockRules)
{
    struct Case {
        const char* markdown;
        std::vector<Block> blocks;
    };
    // Several cases sit on the edge of a rule. "----" is no rule since only exactly three
    // characters match, and "- - -" is a bullet holding "- -". A lone "|" gives no block at all,
    // while a lone "```" gives an empty code block. In the numbered cases a text line between
    // items keeps the count, and a blank line restarts it.
    const Case cases[] = {
        {"a\nb", {paragraph("a b")}},
        {"a\r\nb", {paragraph("a b")}},
        {"a\n\nb", {paragraph("a"), paragraph("b")}},
        {"a\rb", {paragraph("a\rb")}},
        {"# T\n#T\n###### T\n#", {heading(1, "T"), heading(1, "T"), heading(4, "T"), heading(1, "")}},
        {"1. a\n7. b\n\n3. c", {numbered(1, "a"), numbered(2, "b"), numbered(1, "c")}},
        {"1. a\ntext\n2. b", {numbered(1, "a"), paragraph("text"), numbered(2, "b")}},
        {"1.a\n\n1.", {paragraph("1.a"), paragraph("1.")}},
        {"2) b\n\n٣. arabic digit\n\n½. half", {numbered(1, "b"), numbered(1, "arabic digit"), numbered(1, "half")}},
        {"- item\n* item\n+ item", {bullet("item"), bullet("item"), bullet("item")}},
        {"-item", {paragraph("-item")}},
        {"- - -", {bullet("- -")}},
        {"----", {paragraph("----")}},
        {"---\n***\n___", {rule(), rule(), rule()}},
        {">quote\n\n> > x", {paragraph(">quote"), quote("> x")}},
        {"```swift\n    indented\n\nafter blank\n```", {code("    indented\n\nafter blank")}},
        {"text\n```\nopen", {paragraph("text"), code("open")}},
        {"```", {code("")}},
        {"| a | b |\n|---|:--:|\n| 1 | 2 |", {table({{"a", "b"}, {"1", "2"}})}},
        {"| a \\| b |", {table({{"a | b"}})}},
        {"| a \\\\| b |", {table({{"a \\\\", "b"}})}},
        {"| a | b", {table({{"a", "b"}})}},
        {"|", {}},
        {"| a |\ntext\n| b |", {table({{"a"}}), paragraph("text"), table({{"b"}})}},
        {"| a |\n|---|\n| 1 |\n|---|\n| 2 |", {table({{"a"}, {"1"}, {"2"}})}},
        {"![x](https://example.com/a.png)", {image("https://example.com/a.png")}},
        {"![x](https://example.com/a.png \"title\")", {image("https://example.com/a.png")}},
        {"![x](data:image/png;base64,AAAA)", {image("data:image/png;base64,AAAA")}},
        {"![x](img/p.png)\n\n![x](file:///tmp/p.png)", {paragraph("![x](img/p.png)"), paragraph("![x](file:///tmp/p.png)")}},
        {"<img alt=\"a\" src=\"https://example.com/b.png\" width=\"20\">", {image("https://example.com/b.png")}},
        {"<img src=x>", {paragraph("<img src=x>")}},
        {"para\n# head\nmore", {paragraph("para"), heading(1, "head"), paragraph("more")}},
        {"  \t- indented bullet  ", {bullet("indented bullet")}},
    };
    for (const Case& c : cases) {
        const auto blocks = ExtensionMarkdown::parseBlocks(QString::fromUtf8(c.markdown));
        // EXPECT rather than ASSERT, so one run reports every failing case; the markdown in the
        // message tells which one it was.
        EXPECT_EQ(blocks, c.blocks) << c.markdown << "\n got: " << describe(blocks) << "\n want: " << describe(c.blocks);
    }
}

// The expected spans are the merged ones: neighbouring runs of equal style must come back as one,
// and the no-break space that inlineText puts in front must not show in any of them.
TEST(ExtensionMarkdownTest, InlineSpansThroughMd4c)
{
    using Span = ExtensionMarkdown::Span;
    auto plain = [](const char* text) { return Span{QString::fromUtf8(text)}; };
    // Takes the flags in the order in which Span declares them and leaves the link empty; the link
    // case spells out its Span in full.
    auto styled = [](const char* text, bool emphasis, bool strong, bool code, bool strike) {
        return Span{QString::fromUtf8(text), emphasis, strong, code, strike, std::nullopt};
    };
    struct Case {
        const char* text;
        std::vector<Span> spans;
    };
    // Two cases rest on merging. "AT&amp;T &#x263A;" reaches the reader in pieces around its two
    // entities, yet is one span. An image's description carries no style of its own, so "alt"
    // joins " inline". An emphasis that is never closed keeps its asterisk as text.
    const Case cases[] = {
        {"plain text", {plain("plain text")}},
        {"*em* and **strong**", {styled("em", true, false, false, false), plain(" and "), styled("strong", false, true, false, false)}},
        {"_em_ at the start", {styled("em", true, false, false, false), plain(" at the start")}},
        {"a `code` span", {plain("a "), styled("code", false, false, true, false), plain(" span")}},
        {"~~gone~~", {styled("gone", false, false, false, true)}},
        {"[link](https://example.com) here", {Span{QStringLiteral("link"), false, false, false, false, QStringLiteral("https://example.com")},
                                              plain(" here")}},
        // Lines that would open blocks stay text.
        {"# not a heading", {plain("# not a heading")}},
        {"- not a list", {plain("- not a list")}},
        {"1. not a list", {plain("1. not a list")}},
        {"> not a quote", {plain("> not a quote")}},
        {"AT&amp;T &#x263A;", {plain("AT&T ☺")}},
        {"an *unclosed emphasis", {plain("an *unclosed emphasis")}},
        {"![alt](https://example.com/i.png) inline", {plain("alt inline")}},
    };
    for (const Case& c : cases) {
        const auto spans = ExtensionMarkdown::inlineText(QString::fromUtf8(c.text));
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(spans.size(), c.spans.size()) << c.text;
        for (std::size_t i = 0; i < spans.size(); ++i)
            EXPECT_EQ(spans[i], c.spans[i]) << c.text << " span " << i << ": " << spans[i].text.toStdString();
    }
    // Empty text gives no spans at all, not one empty span.
    EXPECT_TRUE(ExtensionMarkdown::inlineText(QString()).empty());
}

// The arguments after the natural size are the width hint, the height hint and the width on offer.
// In each case the 3:2 shape of the image is kept.
TEST(ExtensionMarkdownTest, ImageSizesFollowTheHints)
{
    const QSize natural(60, 40);
    // 30 is half of the natural 60, so the height halves as well, from 40 to 20.
    EXPECT_EQ(markdownImageSize(natural, 30.0, std::nullopt, 500), QSize(30, 20));
    // A width hint may enlarge: 200 * 40 / 60 = 133.3, rounded to 133.
    EXPECT_EQ(markdownImageSize(natural, 200.0, std::nullopt, 500), QSize(200, 133));
    EXPECT_EQ(markdownImageSize(natural, 200.0, std::nullopt, 120), QSize(120, 80)); // no wider than offered
    EXPECT_EQ(markdownImageSize(natural, std::nullopt, std::nullopt, 500), QSize(60, 40)); // its own width at most
    // With no hints the offered width still limits: 600 shrinks to 300, and 400 to 200 with it.
    EXPECT_EQ(markdownImageSize(QSize(600, 400), std::nullopt, std::nullopt, 300), QSize(300, 200));
    EXPECT_EQ(markdownImageSize(natural, std::nullopt, 50.0, 500), QSize(75, 50)); // height alone: no width limit
    // With both hints the tighter one decides: height 20 allows a width of 20 * 60 / 40 = 30, far
    // below 300.
    EXPECT_EQ(markdownImageSize(natural, 300.0, 20.0, 500), QSize(30, 20));
}

// One document holds a sample of each block kind, and the test then looks for each in the finished
// QTextDocument by its text, format or frame.
TEST(ExtensionMarkdownTest, TheDocumentHoldsTheBlocksInTheirLook)
{
    ExtensionMarkdownLook look;
    look.body.setPixelSize(13);
    look.mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    look.mono.setPixelSize(12);
    look.primary = Qt::black;
    look.secondary = Qt::gray;
    look.link = Qt::blue;
    look.separator = QColor(0, 0, 0, 30);
    look.subtleFill = QColor(0, 0, 0, 10);
    QTextDocument document;
    // The last table row has three cells where the header has two, to show that the longest row
    // sets the column count.
    buildMarkdownDocument(document,
                          QStringLiteral("## Title *here*\n\nText with `code` and a [link](https://example.com).\n\n- one\n1. two\n\n"
                                         "> said\n\n```\nlet x = 1;\nlet y = 2;\n```\n\n| A | B |\n| --- | --- |\n| 1 | 2 | 3 |\n\n---\n\n"
                                         "![img](https://example.com/a.png)"),
                          look);
    // Each counter must end at exactly 1, so a piece that is missing and one that appears twice
    // both fail.
    int headings = 0, bullets = 0, numbers = 0, images = 0, links = 0, inlineCode = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 2) {
            ++headings;
            EXPECT_EQ(block.text(), QStringLiteral("Title here"));
            // A level 2 heading over a 13 pixel body is expected at 17 pixels.
            EXPECT_EQ(block.charFormat().font().pixelSize(), 17);
        }
        // The marker and a tab are part of the block's own text, not a QTextList. The comparison
        // adds 1 when it holds and 0 otherwise.
        bullets += block.text() == QStringLiteral("•\tone");
        numbers += block.text() == QStringLiteral("1.\ttwo");
        // A fragment is a stretch of text in one character format, so an inline style has to be
        // looked for here rather than on the block.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            images += format.isImageFormat() && format.toImageFormat().name() == QStringLiteral("https://example.com/a.png");
            links += format.isAnchor() && format.anchorHref() == QStringLiteral("https://example.com");
            inlineCode += it.fragment().text() == QStringLiteral("code") && format.fontFixedPitch();
        }
    }
    EXPECT_EQ(headings, 1);
    EXPECT_EQ(bullets, 1);
    EXPECT_EQ(numbers, 1);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(inlineCode, 1);
    // The quote, the code and the table (as wide as its longest row).
    std::vector<std::pair<int, int>> tables;
    int frames = 0;
    // Only direct children of the root frame are listed. A QTextTable is itself a frame, and the
    // cast gives null for a frame of another sort, which then counts in frames but not in tables.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        ++frames;
        if (auto* t = qobject_cast<QTextTable*>(frame))
            tables.emplace_back(t->rows(), t->columns());
    }
    EXPECT_EQ(frames, 3);
    // In document order: the quote and the code as single cells, then two rows by three columns,
    // as the delimiter row is not kept.
    EXPECT_EQ(tables, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {2, 3}}));
    // The code block's table carries its code and keeps the room of its two lines; the block's
    // own document holds the lines, unwrapped, in the monospaced font.
    auto* code = qobject_cast<QTextTable*>(document.rootFrame()->childFrames().at(1));
    // Guards the reads below: a null pointer or a table without the code property ends the test
    // here.
    ASSERT_TRUE(code && code->format().boolProperty(kMarkdownCodeBlockProperty));
    const QString lines = code->format().stringProperty(kMarkdownCodeTextProperty);
    EXPECT_EQ(lines, QStringLiteral("let x = 1;\nlet y = 2;"));
    const QTextBlock room = code->cellAt(0, 0).firstCursorPosition().block();
    // The cell has no text of its own, so its one empty block must be as tall as both code lines
    // together.
    EXPECT_EQ(room.blockFormat().lineHeight(), 2 * markdownCodeLineHeight(look.mono));
    EXPECT_TRUE(room.text().isEmpty());
    QTextDocument own;
    buildMarkdownCodeDocument(own, lines, look);
    EXPECT_EQ(own.blockCount(), 2);
    EXPECT_EQ(own.toPlainText(), lines);
    EXPECT_EQ(own.defaultTextOption().wrapMode(), QTextOption::NoWrap);
    EXPECT_EQ(own.begin().charFormat().font().family(), look.mono.family());
    // The margin counts twice, once above the lines and once below.
    EXPECT_EQ(own.size().height(), 2 * markdownCodeLineHeight(look.mono) + 2 * own.documentMargin());
}

// The digits of an item's number take one advance each, so with a font whose own figures are
// proportional the numbers of items 1 to 12 still stand in the same columns and the items' texts
// start at one place for each count of digits.
TEST(ExtensionMarkdownTest, ItemNumbersStandInColumnsOfEqualDigits)
{
    ExtensionMarkdownLook look;
    look.body = QFont(QStringLiteral("Inter"));
    look.body.setPixelSize(13);
    const QFontMetricsF metrics(look.body);
    // If 1 and 0 were equally wide in this font, the column checks below would pass without equal
    // advances being set, so the test must not go on.
    ASSERT_NE(metrics.horizontalAdvance(u'1'), metrics.horizontalAdvance(u'0')) << "the fixture needs proportional figures";
    QString markdown;
    // The lines follow each other with no blank between them, so the count runs from 1 to 12
    // without restarting.
    for (int i = 1; i <= 12; ++i)
        markdown += QStringLiteral("%1. item\n").arg(i);
    QTextDocument document;
    buildMarkdownDocument(document, markdown, look);
    // The line positions read below exist only after layout, which needs a width and is brought
    // about by asking for the size.
    document.setTextWidth(400);
    document.size(); // lays it out
    // For each item: where each of its digits, the period and the text begin.
    std::vector<std::vector<double>> columns;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(QStringLiteral("item")))
            continue;
        const QTextLine line = block.layout()->lineAt(0);
        std::vector<double> starts;
        const int tab = int(block.text().indexOf(u'\t'));
        // The tab itself is skipped. "1.\titem" has its tab at 2, so positions 0, 1 and 3 are
        // kept: digit, period, text. "10.\titem" gives four: 0, 1, 2 and 4.
        for (int i = 0; i <= tab + 1; ++i)
            if (i != tab)
                starts.push_back(line.cursorToX(i));
        columns.push_back(starts);
    }
    // The comparisons below index up to 11, so a wrong count has to stop the test.
    ASSERT_EQ(columns.size(), 12u);
    // Items 2 to 9 are held against item 1, and below it 11 and 12 against 10, because the two
    // groups differ in their count of digits.
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(columns[i], columns[0]) << "item " << i + 1;
    for (size_t i = 10; i < 12; ++i)
        EXPECT_EQ(columns[i], columns[9]) << "item " << i + 1;
    // The second digit of 10 stands where the period of 1 does: one digit's room further on.
    EXPECT_DOUBLE_EQ(columns[9][1], columns[0][1]);
    // The distance from the first digit to the second equals that from the second to the period,
    // so 1 and 0 take the same room.
    EXPECT_NEAR(columns[9][1] - columns[9][0], columns[9][2] - columns[9][1], 0.01);

    // A table's figures too, in the header's semibold as in the plain rows.
    QTextDocument table;
    buildMarkdownDocument(table, QStringLiteral("| 111 | 888 |\n| 111 | 888 |"), look);
    table.setTextWidth(400);
    table.size();
    std::vector<double> widths;
    // Three characters pick out the four cells and pass over the empty blocks around the table.
    // They come in document order: the header's 111 and 888, then the plain row's.
    for (QTextBlock block = table.begin(); block.isValid(); block = block.next())
        if (block.text().size() == 3)
            widths.push_back(block.layout()->lineAt(0).cursorToX(3) - block.layout()->lineAt(0).cursorToX(0));
    ASSERT_EQ(widths.size(), 4u);
    // Compared within a row only, since the semibold header and the plain row may differ in width.
    EXPECT_NEAR(widths[0], widths[1], 0.01) << "header figures";
    EXPECT_NEAR(widths[2], widths[3], 0.01) << "row figures";
}

} // namespace
