#include "ai/rendering/markdown/chat_citations.h"
#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "ai/rendering/rendering_test_support.h"


namespace kv {
namespace {

using rendering_test::sourceOf;

// The document's text with every formula written as its source.
QString visibleText(const QTextDocument& document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            text += format.hasProperty(ChatTextProperty::mathSource) ? format.stringProperty(ChatTextProperty::mathSource) : it.fragment().text();
        }
    }
    return text;
}

QColor colourAt(const QTextDocument& document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

TEST(ChatMarkdownRenderer, RendersBlocksWithoutMarkdownMarkers)
{
    const auto source = sourceOf(u"# Title\n\nSome **bold** and $a_1 * b_2$.\n\n```cpp\nint x = 1;\n```\n\n$$\\int_0^1 x^2\\,dx$$"_qs);
    QTextDocument document;
    const ChatRenderedText rendered = ChatMarkdownRenderer(source).render(document);
    const QString text = visibleText(document);
    EXPECT_TRUE(text.startsWith(u"Title\nSome bold and $a_1 * b_2$."_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"**"_qs));
    EXPECT_TRUE(text.contains(u"$$\\int_0^1 x^2\\,dx$$"_qs));
    ASSERT_EQ(rendered.codeBlocks.size(), 1u);
    EXPECT_EQ(rendered.codeBlocks[0].code, u"int x = 1;"_qs);
    EXPECT_EQ(rendered.codeBlocks[0].language, u"cpp"_qs);
    // "int" is a type and "1" a number, each in its own colour; "x" keeps the text colour.
    const int start = rendered.codeBlocks[0].start;
    EXPECT_EQ(colourAt(document, start), kit::dynamicHexColor(0x5DD8FF, 0x1F7A85).light);
    EXPECT_EQ(colourAt(document, start + 8), kit::dynamicHexColor(0xD0BF69, 0x272AD8).light);
    EXPECT_NE(colourAt(document, start + 4), colourAt(document, start));
    EXPECT_FALSE(rendered.current);
}

// Headings of level 1 and 2 take the point sizes of title 2 and title 3 (17 and 15, scaled),
// semibold; a lower level is the headline style.
TEST(ChatMarkdownRenderer, HeadingsTakeTheTitleSizes)
{
    for (const double scale : {1.0, 1.2}) {
        ChatMarkdownSource source = sourceOf(u"# One\n\n## Two\n\n### Three"_qs);
        source.metrics = kit::InterfaceMetrics{scale};
        QTextDocument document;
        ChatMarkdownRenderer(source).render(document);
        const auto fontOf = [&](const QString& word) {
            QTextCursor cursor = document.find(word);
            EXPECT_FALSE(cursor.isNull()) << word.toStdString();
            return cursor.charFormat().font();
        };
        const auto size = [](const QFont& font) { return font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF(); };
        EXPECT_EQ(size(fontOf(u"One"_qs)), source.metrics.scaled(17)) << scale;
        EXPECT_EQ(size(fontOf(u"Two"_qs)), source.metrics.scaled(15)) << scale;
        EXPECT_EQ(fontOf(u"One"_qs).weight(), QFont::DemiBold);
        EXPECT_EQ(size(fontOf(u"Three"_qs)), size(kit::InterfaceMetrics::scaledFont(kit::TextStyle::headline, scale)));
    }
}

// Runs of one style share a format, links one per address and style: every link keeps its own
// address. Line feeds in a paragraph break it into blocks.
TEST(ChatMarkdownRenderer, LinksKeepTheirOwnAddressAndLineFeedsBreakTheParagraph)
{
    QTextDocument document;
    ChatMarkdownRenderer(sourceOf(u"[a](https://a.example) [b](https://b.example) [a](https://a.example) **[c](https://a.example)** "
                                  u"[d](ftp://d.example)\nnext [e](https://b.example)\nlast"_qs))
        .render(document);
    std::map<QString, QTextCharFormat> links;
    QStringList blocks;
    std::vector<std::pair<QTextBlockFormat, QTextCharFormat>> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        blocks << block.text();
        formats.emplace_back(block.blockFormat(), block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (const QString& word : fragment.text().split(u' ', Qt::SkipEmptyParts))
                links.emplace(word, fragment.charFormat());
        }
    }
    EXPECT_EQ(blocks, (QStringList{u"a b a c d"_qs, u"next e"_qs, u"last"_qs}));
    ASSERT_EQ(formats.size(), 3u);
    // The blocks a line feed makes take the paragraph's block format and the format of the text
    // the line feed is in.
    EXPECT_EQ(formats[1].first, formats[0].first);
    EXPECT_EQ(formats[2].first, formats[0].first);
    EXPECT_EQ(formats[1].second, links[u"next"_qs]);
    EXPECT_EQ(formats[2].second, links[u"next"_qs]);
    EXPECT_EQ(links[u"a"_qs].anchorHref(), u"https://a.example"_qs);
    EXPECT_EQ(links[u"b"_qs].anchorHref(), u"https://b.example"_qs);
    EXPECT_EQ(links[u"e"_qs].anchorHref(), u"https://b.example"_qs);
    EXPECT_EQ(links[u"e"_qs], links[u"b"_qs]);
    EXPECT_EQ(links[u"c"_qs].anchorHref(), u"https://a.example"_qs);
    EXPECT_EQ(links[u"c"_qs].fontWeight(), QFont::Bold);
    EXPECT_NE(links[u"a"_qs].fontWeight(), QFont::Bold);
    EXPECT_FALSE(links[u"d"_qs].isAnchor());
    EXPECT_FALSE(links[u"next"_qs].isAnchor());
}

TEST(ChatMarkdownRenderer, FailedBlocksAreRedAndTheirCodeUncoloured)
{
    auto source = sourceOf(u"ok\n\nbad\n\n```cpp\nint x;\n```"_qs);
    source.failedFrom = 1;
    QTextDocument document;
    const ChatRenderedText rendered = ChatMarkdownRenderer(source).render(document);
    const QColor red = kit::DesignTokens::systemRed().light;
    EXPECT_NE(colourAt(document, 0), red);
    EXPECT_EQ(colourAt(document, document.find(u"bad"_qs).selectionStart()), red);
    ASSERT_EQ(rendered.codeBlocks.size(), 1u);
    EXPECT_EQ(colourAt(document, rendered.codeBlocks[0].start), red);
}

// Every line of a code block is a block of the box, blank lines too, and its tokens keep their
// colours; the text is the code. Coloured and uncoloured code, twice in one reply (the second
// block shares the first one's formats).
TEST(ChatMarkdownRenderer, CodeLinesAreBlocksOfTheirBox)
{
    const QString code = u"int a;\n\n\n  int b = a; // done\n}"_qs;
    for (const QString& language : {u"cpp"_qs, u"text"_qs}) {
        SCOPED_TRACE(language.toStdString());
        const QString fence = u"```"_qs + language + u'\n' + code + u"\n```"_qs;
        QTextDocument document;
        const ChatRenderedText rendered = ChatMarkdownRenderer(sourceOf(u"before\n\n"_qs + fence + u"\n\nbetween\n\n"_qs + fence)).render(document);
        ASSERT_EQ(rendered.codeBlocks.size(), 2u);
        for (const auto& box : rendered.codeBlocks) {
            QStringList lines;
            for (QTextBlock block = document.findBlock(box.start); block.isValid() && block.position() < box.end; block = block.next()) {
                EXPECT_TRUE(block.blockFormat().hasProperty(ChatTextProperty::codeBoxX)) << block.text().toStdString();
                lines << block.text();
            }
            EXPECT_EQ(lines.join(u'\n'), code);
            const int at = box.start;
            const bool coloured = language == u"cpp";
            EXPECT_EQ(colourAt(document, at), colourAt(document, at + code.lastIndexOf(u"int")));
            EXPECT_EQ(colourAt(document, at) != colourAt(document, at + code.indexOf(u"// done")), coloured);
        }
    }
}

// The blanks right before a token take its colour, so that the text system meets fewer runs;
// they draw nothing, so the picture is the one with every blank in the code's own colour. Line
// breaks keep the code's format.
TEST(ChatMarkdownRenderer, BlanksBeforeATokenTakeItsColourAndDrawTheSame)
{
    const QString code = u"int a;\n\t  return a; \t// done\n    x = \"text\";  \n\n  }"_qs;
    const auto source = sourceOf(u"```cpp\n"_qs + code + u"\n```"_qs);
    QTextDocument document;
    const ChatRenderedText rendered = ChatMarkdownRenderer(source).render(document);
    ASSERT_EQ(rendered.codeBlocks.size(), 1u);
    const int at = rendered.codeBlocks[0].start;
    EXPECT_EQ(colourAt(document, at + code.indexOf(u"\t  return")), colourAt(document, at + code.indexOf(u"return")));
    EXPECT_EQ(colourAt(document, at + code.indexOf(u" \t//")), colourAt(document, at + code.indexOf(u"//")));
    EXPECT_EQ(colourAt(document, at + code.indexOf(u" \"text")), colourAt(document, at + code.indexOf(u"\"text")));
    EXPECT_NE(colourAt(document, at + code.indexOf(u"//")), colourAt(document, at + code.indexOf(u"return")));
    const QTextCharFormat own = document.findBlock(at).charFormat();
    for (QTextBlock block = document.findBlock(at); block.isValid() && block.position() < rendered.codeBlocks[0].end; block = block.next())
        EXPECT_EQ(block.charFormat(), own) << block.text().toStdString();

    QTextDocument plain;
    ChatMarkdownRenderer(source).render(plain);
    for (qsizetype k = 0; k < code.size(); ++k) {
        if (code[k] != u' ' && code[k] != u'\t')
            continue;
        QTextCursor cursor(&plain);
        cursor.setPosition(at + static_cast<int>(k));
        cursor.setPosition(at + static_cast<int>(k) + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(own);
    }
    auto picture = [](QTextDocument& painted) {
        painted.setTextWidth(300);
        QImage image(300, static_cast<int>(std::ceil(painted.size().height())), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painted.drawContents(&painter);
        return image;
    };
    EXPECT_EQ(picture(document), picture(plain));
}

TEST(ChatMarkdownRenderer, TablesGetEveryHeaderColumnAndDropExtraCells)
{
    const auto source = sourceOf(u"| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |"_qs);
    QTextDocument document;
    ChatMarkdownRenderer(source).render(document);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->rows(), 3);
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    EXPECT_EQ(cellText(1, 1), QString());
    EXPECT_EQ(cellText(2, 1), u"2"_qs);
    EXPECT_FALSE(visibleText(document).contains(u"3"_qs));
}

// A column aligned to the trailing side sits at the cell's right edge, also for a cell whose
// text is right to left (the text system would otherwise mirror a right alignment to the left).
TEST(ChatMarkdownRenderer, TrailingColumnsAlignRightInEveryDirection)
{
    const auto source = sourceOf(u"| a |\n|--:|\n| abcdefghijklmnop |\n| \u05E9\u05DC\u05D5\u05DD |"_qs);
    QTextDocument document;
    ChatMarkdownRenderer(source).render(document);
    document.setTextWidth(400);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_TRUE(table);
    auto inkRight = [&](int row) {
        const QTextBlock block = document.findBlock(table->cellAt(row, 0).firstPosition());
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        return box.x() + block.layout()->lineAt(0).naturalTextRect().right();
    };
    auto inkLeft = [&](int row) {
        const QTextBlock block = document.findBlock(table->cellAt(row, 0).firstPosition());
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        return box.x() + block.layout()->lineAt(0).naturalTextRect().left();
    };
    ASSERT_EQ(document.findBlock(table->cellAt(2, 0).firstPosition()).textDirection(), Qt::RightToLeft);
    // The long Latin row sets the column's width; the header and the short Hebrew row end where
    // it does.
    EXPECT_NEAR(inkRight(0), inkRight(1), 1);
    EXPECT_NEAR(inkRight(2), inkRight(1), 1);
    EXPECT_GT(inkLeft(2), inkLeft(1) + 20);
}

TEST(ChatMarkdownRenderer, MarksTheCurrentFindMatchAtItsLeaf)
{
    auto source = sourceOf(u"alpha beta Alpha"_qs);
    source.prefix = {7};
    source.highlight = ChatTextHighlight{u"ALPHA"_qs, ChatFindOccurrence{{7, 0}, 1}};
    QTextDocument document;
    const ChatRenderedText rendered = ChatMarkdownRenderer(source).render(document);
    ASSERT_TRUE(rendered.current);
    EXPECT_EQ(*rendered.current, std::pair(11, 16));
    QTextCursor cursor(&document);
    cursor.setPosition(2);
    EXPECT_FALSE(cursor.charFormat().boolProperty(ChatTextProperty::findCurrent));
    EXPECT_TRUE(cursor.charFormat().background().style() != Qt::NoBrush);

    source.highlight->current->leaf = {7, 1};
    EXPECT_FALSE(ChatMarkdownRenderer(source).render(document).current);
}

TEST(ChatMarkdownRenderer, InsertsCitationNumbersAtSentenceEnds)
{
    auto source = sourceOf(u"See [the docs](https://a.org/x). Also https://b.org/y, here"_qs);
    source.citations = {{u"https://a.org/x"_qs, 1}, {u"https://b.org/y"_qs, 2}};
    QTextDocument document;
    ChatMarkdownRenderer(source).render(document);
    EXPECT_EQ(visibleText(document), u"See the docs.[1] Also https://b.org/y, here[2]"_qs);

    // A number stands 4 points above the line's baseline at the caption's own size, as a link:
    // its ink sits 4 pixels higher than with no offset.
    document.setTextWidth(2000);
    const QTextBlock block = document.firstBlock();
    const qsizetype at = block.text().indexOf(u"[1]"_qs);
    ASSERT_GE(at, 0);
    const auto inkTop = [&] {
        QImage image(2000, 80, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        document.drawContents(&painter);
        painter.end();
        const QTextLine line = block.layout()->lineAt(0);
        const int from = int(line.cursorToX(int(at))), to = int(line.cursorToX(int(at) + 3));
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x)
                if (qGray(image.pixel(x, y)) < 200)
                    return y;
        return -1;
    };
    const int raised = inkTop();
    {
        QTextCursor marker(&document);
        marker.setPosition(block.position() + int(at));
        marker.setPosition(block.position() + int(at) + 3, QTextCursor::KeepAnchor);
        QTextCharFormat level;
        level.setBaselineOffset(0);
        marker.mergeCharFormat(level);
    }
    const int level = inkTop();
    ASSERT_GE(raised, 0);
    EXPECT_NEAR(level - raised, 4, 1);
    QTextCursor cursor(&document);
    cursor.setPosition(block.position() + int(at) + 1);
    const QTextCharFormat format = cursor.charFormat();
    EXPECT_TRUE(format.isAnchor());
    EXPECT_EQ(format.verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(format.font().pointSizeF(), kit::InterfaceMetrics::scaledFont(kit::TextStyle::caption, 1).pointSizeF());

    // At a larger interface size the raise is 4 scaled and rounded to a whole point, as every
    // length of the reply is: 5 at 1.2, not 4.8.
    source.metrics.scale = 1.2;
    QTextDocument larger;
    ChatMarkdownRenderer(source).render(larger);
    QTextCursor scaled(&larger);
    scaled.setPosition(larger.firstBlock().position() + int(larger.firstBlock().text().indexOf(u"[1]"_qs)) + 1);
    const QTextCharFormat raisedFormat = scaled.charFormat();
    EXPECT_NEAR(raisedFormat.baselineOffset() * QFontMetricsF(raisedFormat.font()).height() / 100, 5, 1e-9);
}

TEST(ChatMarkdownRenderer, TextKeepsItsFontsWhateverTheDocumentsDefaultFont)
{
    auto source = sourceOf(u"# Title\n\nPlain, **strong**, *emphasis*, `code` and [a link](https://a.org/x).\n\n"
                           "| a | b |\n|--|--|\n| c | d |\n\n```cpp\nint x;\n```"_qs);
    source.citations = {{u"https://a.org/x"_qs, 1}};
    QTextDocument plain;
    ChatMarkdownRenderer(source).render(plain);
    QTextDocument unusual;
    unusual.setDefaultFont(rendering_test::unusualFont(unusual.defaultFont()));
    ChatMarkdownRenderer(source).render(unusual);
    const QList<QFont> expected = rendering_test::fragmentFonts(plain);
    ASSERT_GT(expected.size(), 10);
    EXPECT_EQ(rendering_test::fragmentFonts(unusual), expected);
    // Links are told apart by their colour alone.
    for (QTextBlock block = plain.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().font().underline()) << it.fragment().text().toStdString();
    }
}

TEST(FindRanges, IgnoresCaseAndDiacriticsWithoutOverlap)
{
    using R = std::vector<std::pair<qsizetype, qsizetype>>;
    EXPECT_EQ(findRanges(u"Café cafe CAFÉ"_qs, u"cafe"_qs), (R{{0, 4}, {5, 4}, {10, 4}}));
    EXPECT_EQ(findRanges(u"aaaa"_qs, u"aa"_qs), (R{{0, 2}, {2, 2}}));
    EXPECT_EQ(findRanges(u"x"_qs, u""_qs), R{});
    EXPECT_EQ(findRanges(u"cafe\u0301!"_qs, u"CAFE"_qs), (R{{0, 5}}));
}

struct AnchorCase {
    const char16_t* markdown;
    std::vector<std::pair<qsizetype, int>> expected;
};

class CitationAnchors : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(CitationAnchors, Places)
{
    const QHash<QString, int> sources{{u"https://a.org/x"_qs, 1}, {u"https://b.org"_qs, 2}};
    std::vector<std::pair<qsizetype, int>> got;
    for (const auto& anchor : ChatCitations::anchors(markdownAttributedString(QString::fromUtf16(GetParam().markdown)), sources))
        got.emplace_back(anchor.offset, anchor.number);
    EXPECT_EQ(got, GetParam().expected) << QString::fromUtf16(GetParam().markdown).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CitationAnchors,
    ::testing::Values(AnchorCase{u"See [d](https://A.org/x/). More.", {{6, 1}}},
                      AnchorCase{u"[a](https://a.org/x) and [b](https://b.org/) too.", {{12, 1}, {12, 2}}},
                      AnchorCase{u"[a](https://a.org/x) [again](https://a.org/x)", {{7, 1}}},
                      AnchorCase{u"Read https://a.org/x. Then", {{21, 1}}},
                      AnchorCase{u"Read https://a.org/x\u00A0now.", {{25, 1}}}, AnchorCase{u"[https://a.org/x](https://a.org/x)", {{15, 1}}},
                      AnchorCase{u"[a](https://a.org/x)\nnext", {{1, 1}}}, AnchorCase{u"[a](https://a.org/x) 3.5 and more", {{14, 1}}},
                      AnchorCase{u"[m](mailto:x@a.org) [u](https://c.org)", {}},
                      AnchorCase{u"[a](HTTPS://a.org/x) and HTTPS://b.org too.", {}}));

} // namespace
} // namespace kv

#include "ai/rendering/math/math_box.h"
#include "ai/rendering/math/math_font.h"

#include <QTextLayout>

namespace kv {
namespace {

TEST(ChatMarkdownRenderer, FormulasReachBelowTheBaselineAndShrinkToNarrowLines)
{
    if (!MathFont::sharedTable())
        GTEST_SKIP() << "no math font installed";
    QTextDocument document;
    ChatMarkdownRenderer(sourceOf(u"plain\n\n$\\frac{1}{2}$"_qs)).render(document);
    document.setTextWidth(400);
    (void)document.documentLayout()->documentSize();
    const double plainDescent = document.begin().layout()->lineAt(0).descent();
    const double formulaDescent = document.begin().next().layout()->lineAt(0).descent();
    // The denominator reaches deeper than the text font does.
    EXPECT_GT(formulaDescent, plainDescent + 2) << plainDescent;

    QString wide = u"$$"_qs;
    for (int i = 0; i < 40; ++i)
        wide += u"x_{%1} + "_qs.arg(i);
    wide += u"y$$"_qs;
    QTextDocument narrow;
    ChatMarkdownRenderer(sourceOf(wide)).render(narrow);
    narrow.setTextWidth(200);
    (void)narrow.documentLayout()->documentSize();
    EXPECT_LE(narrow.begin().layout()->lineAt(0).naturalTextWidth(), 200.5);
}

// A reply that repeats a formula has it typeset once per render, cache or not, and every copy
// shares the first one's format.
TEST(ChatMarkdownRenderer, RepeatedFormulasShareOneBoxWithinARender)
{
    QTextDocument document;
    ChatMarkdownRenderer(sourceOf(u"$$x^2$$\n\nand $x^2$ then $x^2$ and $y$\n\n$$x^2$$"_qs)).render(document);
    std::vector<std::pair<QString, QTextCharFormat>> formulas;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() == kMathObjectType)
                formulas.emplace_back(format.stringProperty(ChatTextProperty::mathSource), format);
        }
    }
    ASSERT_EQ(formulas.size(), 5u);
    using Box = std::shared_ptr<const MathBox>;
    const auto box = [&](size_t k) { return formulas[k].second.property(ChatTextProperty::mathBox).value<Box>(); };
    for (size_t k = 0; k < formulas.size(); ++k)
        ASSERT_TRUE(box(k)) << k;
    // Display and inline forms of one source are typeset apart; copies of each share.
    EXPECT_EQ(box(0), box(4));
    EXPECT_EQ(box(1), box(2));
    EXPECT_NE(box(0), box(1));
    EXPECT_NE(box(1), box(3));
    EXPECT_EQ(formulas[1].second, formulas[2].second);
}


// A document is told it is left to right when it holds no right-to-left letter, instead of the
// text system finding each block's direction from its letters: the layout must be the one found
// per block, after whole renders and after partial ones that bring such letters in. The last
// reply replaces the document's text with one of a single direction again.
TEST(ChatMarkdownRenderer, BlocksAreLaidOutInTheDirectionOfTheirLetters)
{
    const QString replies[] = {
        u"English first, **bold** and a [link](https://example.com).\n\n- item\n- \u05E4\u05E8\u05D9\u05D8 "
        u"\u05D1\u05E8\u05E9\u05D9\u05DE\u05D4\n\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, hello `x`.\n\n"
        u"| \u05D0 | b |\n|---|---|\n| 1 | \u0645\u0631\u062D\u0628\u0627 |\n\nend \U00010900"_qs,
        u"Only English here,\nover two lines.\n\n```\nint a;\n```"_qs,
    };
    ChatRenderCache cache;
    QTextDocument streamed;
    streamed.setTextWidth(400);
    std::optional<ChatMarkdownSource> shown;
    for (const QString& reply : replies) {
        for (qsizetype end = 1; end <= reply.size(); ++end) {
            ChatMarkdownSource source;
            source.blocks = MarkdownBlock::parse(reply.left(end), end < reply.size());
            ChatMarkdownRenderer(source, &cache).render(streamed, shown ? &*shown : nullptr);
            shown = source;
            QTextDocument perBlock;
            perBlock.setTextWidth(400);
            ChatMarkdownRenderer(source).render(perBlock);
            QTextOption option = perBlock.defaultTextOption();
            option.setTextDirection(Qt::LayoutDirectionAuto);
            perBlock.setDefaultTextOption(option);
            ASSERT_EQ(rendering_test::layoutDump(streamed), rendering_test::layoutDump(perBlock)) << reply.left(end).toStdString();
        }
    }
    // The Hebrew paragraph of the first reply was laid out right to left.
    QTextDocument document;
    ChatMarkdownRenderer(sourceOf(replies[0])).render(document);
    document.setTextWidth(400);
    bool rightToLeft = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        rightToLeft = rightToLeft || (block.text().startsWith(QChar(0x05E9)) && block.textDirection() == Qt::RightToLeft);
    EXPECT_TRUE(rightToLeft);
    EXPECT_EQ(document.defaultTextOption().textDirection(), Qt::LayoutDirectionAuto);
    ChatMarkdownRenderer(sourceOf(replies[1])).render(document);
    QTextDocument english;
    ChatMarkdownRenderer(sourceOf(replies[1])).render(english);
    EXPECT_EQ(english.defaultTextOption().textDirection(), Qt::LeftToRight);
}

// A list item's marker stands where its text starts, and its hanging indent lies on that side:
// a right-to-left item once had its marker and first letter pushed past the right edge.
TEST(ChatMarkdownRenderer, ListMarkersStandWhereTheItemsTextStarts)
{
    const QString hebrew = u"\u05E4\u05E8\u05D9\u05D8 \u05D1\u05E8\u05E9\u05D9\u05DE\u05D4"_qs;
    QString longHebrew;
    for (int i = 0; i < 12; ++i)
        longHebrew += hebrew + u' ';
    const QString reply = u"- "_qs + hebrew + u"\n- an item\n- \u0645\u0631\u062D\u0628\u0627\n\n1. "_qs + longHebrew.trimmed() +
                          u"\n2. second\n   - "_qs + hebrew + u"\n- [x] "_qs + hebrew + u"\n"_qs;
    QTextDocument document;
    document.setTextWidth(320);
    ChatMarkdownRenderer(sourceOf(reply)).render(document);
    (void)document.documentLayout()->documentSize();
    int items = 0;
    bool wrapped = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int tab = static_cast<int>(block.text().indexOf(u'\t'));
        if (tab < 0)
            continue;
        ++items;
        const bool rightToLeft = block.text().mid(tab + 1).isRightToLeft();
        const QTextLayout* layout = block.layout();
        const QRectF rect = document.documentLayout()->blockBoundingRect(block);
        const QTextLine first = layout->lineAt(0);
        const qreal marker = first.cursorToX(0), text = first.cursorToX(tab + 1);
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_EQ(rightToLeft, marker > text);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QRectF line = layout->lineAt(i).naturalTextRect().translated(rect.topLeft());
            EXPECT_GE(line.left(), 0);
            // A pixel for the text system's rounding of a tab's width in a right-to-left line.
            EXPECT_LE(line.right(), 321);
        }
        // Later lines of the item line up with its text, not with its marker.
        if (layout->lineCount() > 1) {
            wrapped = true;
            const QTextLine second = layout->lineAt(1);
            const QRectF natural = second.naturalTextRect();
            EXPECT_NEAR(rightToLeft ? natural.right() : natural.left(), text, 1);
        }
    }
    EXPECT_EQ(items, 7);
    EXPECT_TRUE(wrapped);
}

} // namespace
} // namespace kv
