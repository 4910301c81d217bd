#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/memory/memory_pasteboard.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTest>
#include <QTextTable>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ai/rendering/rendering_test_support.h"
#include "testing/screenshots.h"

namespace kv {
namespace {

using rendering_test::sourceOf;

TEST(ChatSelectableTextView, CopiesFormulasAsTheirSourceAndNoMarkers)
{
    ChatSelectableTextView view;
    QStringList written;
    view.setTextWriter([&](const QString& text) {
        written << text;
        return true;
    });
    view.resize(500, 400);
    view.update(sourceOf(u"# Sum\n\nSome **bold**, $a_1 * b_2$.\n\n$$\\int_0^1 x^2\\,dx$$"_qs));
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].contains(u"\\int_0^1 x^2\\,dx"_qs)) << written[0].toStdString();
    EXPECT_TRUE(written[0].contains(u"$a_1 * b_2$"_qs));
    EXPECT_FALSE(written[0].contains(u"**"_qs));
    EXPECT_FALSE(written[0].contains(QChar::ObjectReplacementCharacter));
}

TEST(ChatSelectableTextView, AScreenReaderReadsEachFormulaAsItsSourceWhereItStands)
{
    ChatSelectableTextView view;
    view.resize(500, 400);
    view.show();
    view.update(sourceOf(u"Area $\\pi r^2$ here.\n\n$$x+1$$"_qs));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(reader, nullptr);
    QAccessibleTextInterface* text = reader->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all = text->text(0, text->characterCount());
    EXPECT_FALSE(all.contains(QChar::ObjectReplacementCharacter)) << all.toStdString();
    EXPECT_EQ(reader->text(QAccessible::Value), all);
    const int inline_ = int(all.indexOf(u"\\pi r^2"_qs));
    ASSERT_GE(inline_, 0) << all.toStdString();
    EXPECT_TRUE(all.startsWith(u"Area "_qs)) << all.toStdString();
    EXPECT_TRUE(all.mid(inline_).contains(u" here.\n"_qs)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"x+1"_qs)) << all.toStdString();

    // Selecting the spoken range of the formula selects the formula; the view's selection reads back the same.
    const int formulaEnd = int(all.indexOf(u" here."_qs));
    text->setSelection(0, inline_ + 2, formulaEnd);
    EXPECT_TRUE(view.selectedPlainText().contains(u"\\pi r^2"_qs)) << view.selectedPlainText().toStdString();
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(all.mid(start, end - start), view.selectedPlainText());
    // The words after the formula keep their place for a reader moving by word.
    text->textAtOffset(formulaEnd + 1, QAccessible::WordBoundary, &start, &end);
    EXPECT_EQ(all.mid(start, end - start), u"here"_qs);
}

TEST(ChatSelectableTextView, RendersOnlyChangedSourcesAndKeepsOneHeaderPerCodeBlock)
{
    ChatSelectableTextView view;
    view.resize(500, 400);
    view.show();
    const auto three = sourceOf(u"```py\na\n```\n\n```\nb\n```\n\n```sh\nc\n```"_qs);
    view.update(three);
    view.update(three);
    EXPECT_EQ(view.renderCount(), 1);
    ASSERT_EQ(view.headers().size(), 3u);
    EXPECT_EQ(view.headers()[1]->labelText(), QString());
    ASSERT_EQ(view.codeBoxes().size(), 3u);
    EXPECT_LT(view.codeBoxes()[0].bottom(), view.codeBoxes()[1].top());

    view.update(sourceOf(u"```rust\nfn main() {}\n```"_qs));
    ASSERT_EQ(view.headers().size(), 1u);
    EXPECT_EQ(view.headers()[0]->labelText(), u"rust"_qs);
    EXPECT_EQ(view.headers()[0]->code(), u"fn main() {}"_qs);
    const QRect header = view.headers()[0]->geometry();
    EXPECT_EQ(header.height(), 16);
    EXPECT_EQ(header.left(), qRound(view.codeBoxes()[0].left() + 12));

    view.update(sourceOf(u"plain"_qs));
    EXPECT_TRUE(view.headers().empty());
}

// A language longer than the room beside the copy button ends in an ellipsis inside that room,
// and shows whole once the header is wide enough; its name stays whole throughout.
TEST(ChatCodeHeader, ALongLanguageIsCutAtItsTailBesideTheButton)
{
    ChatCodeHeader header(nullptr, [](const QString&) { return true; });
    const QString language = u"objective-c-plus-plus-with-templates"_qs;
    header.setBlock(u"x"_qs, language, QFont(), kit::Appearance::light);
    header.resize(120, 16);
    header.show();
    auto* label = header.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->width() == 120 - 32; }, 10000));
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(header.labelText(), language);
    EXPECT_EQ(label->accessibleName(), language);

    header.resize(32 + label->fontMetrics().horizontalAdvance(language) + 4, 16);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == language; }, 10000)) << label->text().toStdString();
}

// A reply that opens with a code block shows its box whole, the language and the copy button
// inside it at the top, as one whose code comes after a paragraph does.
TEST(ChatSelectableTextView, AReplyOpeningWithCodeShowsItsBoxAndHeader)
{
    for (const QString& before : {QString(), u"Before.\n\n"_qs}) {
        SCOPED_TRACE(before.toStdString());
        ChatSelectableTextView view;
        view.resize(500, 300);
        view.show();
        view.update(sourceOf(before + u"```py\nprint(1)\n```"_qs));
        ASSERT_EQ(view.codeBoxes().size(), 1u);
        const QRectF box = view.codeBoxes()[0];
        EXPECT_GE(box.top(), 0);
        const QRect header = view.headers()[0]->geometry();
        EXPECT_EQ(header.top(), qRound(box.top() + 8));
        const QTextBlock code = view.document()->find(u"print(1)"_qs).block();
        EXPECT_GE(view.document()->documentLayout()->blockBoundingRect(code).top(), header.bottom())
            << "the code's first line lies below its header";
        // The block that keeps the box clear is not copied as a line of its own.
        view.selectAll();
        EXPECT_TRUE(view.selectedPlainText().startsWith(before.isEmpty() ? u"print(1)"_qs : u"Before.\nprint(1)"_qs))
            << view.selectedPlainText().toStdString();
    }
}

// A code block's box has the kit's continuous corners of radius 14: what is painted in its
// top-left corner covers what a continuous outline covers, not what a circular one does.
TEST(ChatSelectableTextView, ACodeBoxHasContinuousCorners)
{
    ChatSelectableTextView view;
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.update(sourceOf(u"```\nsome code\n```"_qs));
    ASSERT_EQ(view.codeBoxes().size(), 1u);
    const QRectF box = view.codeBoxes()[0].adjusted(0.5, 0.5, -0.5, -0.5);
    QImage shown(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // The corner up to where the header's language label begins; the box has a border.
    const kit::CornerMisses corner = kit::cornerMisses(shown, box, 14, 10, true);
    EXPECT_EQ(corner.continuous, 0);
    EXPECT_GT(corner.circular, 0);
}

TEST(ChatSelectableTextView, AReplyKeepsItsFontsWhenTheViewsFontChanges)
{
    ChatSelectableTextView view;
    view.resize(500, 400);
    const auto source = sourceOf(u"Plain, **strong**, *emphasis* and `code`.\n\n| a | b |\n|--|--|\n| c | d |"_qs);
    view.update(source);
    const QList<QFont> expected = rendering_test::fragmentFonts(*view.document());
    view.setFont(rendering_test::unusualFont(view.font()));
    EXPECT_EQ(rendering_test::fragmentFonts(*view.document()), expected);
    // Shown with that font from the start, too.
    ChatSelectableTextView other;
    other.setFont(rendering_test::unusualFont(other.font()));
    other.update(source);
    EXPECT_EQ(rendering_test::fragmentFonts(*other.document()), expected);
}

TEST(ChatCodeHeader, ConfirmsOnlyAWriteThatTook)
{
    bool accept = false;
    QStringList written;
    ChatCodeHeader header(nullptr, [&](const QString& text) {
        written << text;
        return accept;
    });
    header.setBlock(u"let x = 1"_qs, u"js"_qs, QFont(), kit::Appearance::light);
    QSignalSpy failed(&header, &ChatCodeHeader::copyFailed);
    header.button()->click();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(header.showsCopied());
    accept = true;
    header.button()->click();
    EXPECT_TRUE(header.showsCopied());
    EXPECT_EQ(written, (QStringList{u"let x = 1"_qs, u"let x = 1"_qs}));
    EXPECT_EQ(header.button()->toolTip(), u"Copied"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !header.showsCopied(); }, 10000));
    EXPECT_EQ(header.button()->toolTip(), u"Copy Code"_qs);
}

TEST(ChatSelectableTextView, MeasuresHeightForAWidthOnce)
{
    ChatSelectableTextView view;
    view.update(sourceOf(u"A paragraph that is long enough to wrap at a narrow width, and then some more words."_qs));
    const QSizeF wide = view.measure(600);
    const QSizeF narrow = view.measure(120);
    EXPECT_EQ(wide.width(), 600);
    EXPECT_GT(narrow.height(), wide.height());
    EXPECT_EQ(view.measure(120), narrow);
    EXPECT_GT(view.measure(std::nullopt).width(), 120);
}

TEST(ChatMarkdownText, RendersABurstOfStreamedChangesOnce)
{
    kit::KitEnvironment kit;
    ChatMarkdownText text(nullptr, kit);
    text.resize(400, 300);
    text.flush();
    const int before = text.textView()->renderCount();
    QString reply;
    for (int i = 0; i < 50; ++i) {
        reply += u"word "_qs;
        text.setMarkdown(reply, true);
    }
    EXPECT_EQ(text.textView()->renderCount(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.textView()->renderCount() > before; }, 5000));
    EXPECT_EQ(text.textView()->renderCount(), before + 1);
    EXPECT_EQ(text.textView()->source()->blocks, MarkdownBlock::parse(reply, true));
}

TEST(ChatMarkdownText, AnAppearanceChangeRendersAgain)
{
    kit::KitEnvironment kit;
    ChatMarkdownText text(nullptr, kit);
    text.setMarkdown(u"x"_qs, false);
    text.flush();
    const int before = text.textView()->renderCount();
    text.setAppearance(kit::Appearance::dark);
    text.flush();
    EXPECT_EQ(text.textView()->renderCount(), before + 1);
    text.setMetrics(kit::InterfaceMetrics{1.2});
    text.flush();
    EXPECT_EQ(text.textView()->renderCount(), before + 2);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ChatSelectableTextView, AStreamedRenderReusesUnchangedFormulasAndCode)
{
    ChatSelectableTextView view;
    view.resize(500, 400);
    const QString start = u"$$\\frac{1}{2}$$\n\n```cpp\nint x;\n```\n\nmore"_qs;
    view.update(sourceOf(start));
    const int before = view.reusedCount();
    view.update(sourceOf(start + u" words $y$"_qs));
    EXPECT_EQ(view.reusedCount(), before + 2);
    // The output is what a fresh render gives.
    QTextDocument fresh;
    const auto source = sourceOf(start + u" words $y$"_qs);
    ChatMarkdownRenderer(source).render(fresh);
    EXPECT_EQ(fresh.toPlainText(), view.document()->toPlainText());
}

// The bar of a quote runs beside every row of a table in it, and no further than the table when
// the table ends the quote.
TEST(ChatSelectableTextView, AQuoteBarRunsBesideATableInTheQuote)
{
    ChatSelectableTextView view;
    view.setFrameStyle(QFrame::NoFrame);
    view.resize(400, 300);
    view.show();
    view.update(sourceOf(u"> | a | b |\n> |---|---|\n> | 1 | 2 |\n> | 3 | 4 |\n\nafter"_qs));
    QTextTable* table = nullptr;
    for (QTextFrame* frame : view.document()->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_TRUE(table);
    auto* layout = view.document()->documentLayout();
    const QRectF first = layout->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block());
    const QRectF last = layout->blockBoundingRect(table->cellAt(2, 0).firstCursorPosition().block());
    const QRectF after = layout->blockBoundingRect(view.document()->lastBlock());
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.viewport()->render(&image);
    const QColor background = image.pixelColor(200, qRound(after.top()) - 2);
    auto barAt = [&](double y) { return image.pixelColor(1, qRound(y)) != background; };
    EXPECT_TRUE(barAt(first.top() - 3));
    EXPECT_TRUE(barAt((first.bottom() + last.top()) / 2));
    EXPECT_TRUE(barAt(last.bottom() + 3));
    EXPECT_FALSE(barAt(after.top() - 2));
}

// The lines between table rows are drawn by the layout instead of as collapsed cell borders; the
// pixels must be those the collapsed borders gave. Each render is drawn again after its tables are
// turned back into that form: collapsed, every cell padded s(6) above and below and s(10) at the
// sides (its text without margins), and each body cell with a 1 px top border.
TEST(ChatSelectableTextView, TableRowLinesLookAsCollapsedCellBordersDid)
{
    const QString reply = u"Before.\n\n| Name | Value | Note |\n|:--|--:|:-:|\n| alpha | 1 | `code` and **bold** |\n"
                          u"| beta | 22 | a note long enough to wrap onto a second line in its narrow cell |\n| gamma | 333 | $a_1 * b_2$ |\n\n"
                          u"> In a quote:\n>\n> | k | v |\n> |---|---|\n> | one | 1 |\n> | two | 2 |\n\n"
                          u"| only | a header |\n|---|---|\n\n- item\n\n  | x | y |\n  |---|---|\n  | 1 | 2 |\n\nAfter."_qs;
    auto paint = [](ChatSelectableTextView& view, kit::Appearance appearance) {
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(kit::DesignTokens::windowBackground().resolve(appearance));
        view.viewport()->render(&image);
        return image;
    };
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        for (const double scale : {1.0, 1.2}) {
            for (const bool failed : {false, true}) {
                SCOPED_TRACE(::testing::Message() << int(appearance) << ' ' << scale << ' ' << failed);
                ChatSelectableTextView view;
                view.setFrameStyle(QFrame::NoFrame);
                view.resize(420, 900);
                view.show();
                ChatMarkdownSource source = sourceOf(reply);
                source.appearance = appearance;
                source.metrics = kit::InterfaceMetrics{scale};
                if (failed)
                    source.failedFrom = 1;
                view.update(source);
                const QImage drawn = paint(view, appearance);
                // Proof that lines are drawn at all: the same tables without them.
                std::vector<std::pair<QTextTable*, QColor>> tables;
                for (QTextFrame* frame : view.document()->rootFrame()->childFrames()) {
                    if (auto* table = qobject_cast<QTextTable*>(frame)) {
                        tables.emplace_back(table, table->format().property(ChatTextProperty::rowRuleColor).value<QColor>());
                        QTextTableFormat format = table->format();
                        format.clearProperty(ChatTextProperty::rowRuleColor);
                        table->setFormat(format);
                    }
                }
                ASSERT_EQ(tables.size(), 4u);
                EXPECT_NE(paint(view, appearance), drawn);
                for (const auto& [table, color] : tables) {
                    QTextTableFormat format = table->format();
                    format.setBorderCollapse(true);
                    format.setCellPadding(0);
                    table->setFormat(format);
                    for (int r = 0; r < table->rows(); ++r) {
                        for (int c = 0; c < table->columns(); ++c) {
                            QTextTableCell cell = table->cellAt(r, c);
                            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                            cellFormat.setTopPadding(source.metrics.scaled(6));
                            cellFormat.setBottomPadding(source.metrics.scaled(6));
                            cellFormat.setLeftPadding(source.metrics.scaled(10));
                            cellFormat.setRightPadding(source.metrics.scaled(10));
                            if (r > 0) {
                                cellFormat.setTopBorder(1);
                                cellFormat.setTopBorderBrush(color);
                                cellFormat.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                            }
                            cell.setFormat(cellFormat);
                            // The room beside the text is all padding there.
                            QTextCursor text = cell.firstCursorPosition();
                            QTextBlockFormat blockFormat = text.blockFormat();
                            blockFormat.setLeftMargin(0);
                            blockFormat.setRightMargin(0);
                            text.setBlockFormat(blockFormat);
                        }
                    }
                }
                EXPECT_TRUE(paint(view, appearance) == drawn);
            }
        }
    }
}

// A streamed reply rebuilds only its end; at every step the document must hold exactly what a
// whole render gives. The reply ends, on the way, in each kind of block.
TEST(ChatSelectableTextView, RebuildingOnlyTheEndOfAGrowingReplyGivesAWholeRender)
{
    const QString reply = u"# Title\n\nText with $x_1$ and **bold**.\n\n```py\nprint(1)\n```\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n"
                          u"| 3 | 4 |\n\n> quoted\n>\n> more $$y$$\n\n>\n\n- one\n- [x] two\n  1. inner\n\n---\n\n$$\\frac{a}{b}$$\n\n"
                          u"```\ncode at the end\n```\n\nlast words"_qs;
    ChatSelectableTextView view;
    view.resize(480, 300);
    for (qsizetype end = 1; end <= reply.size(); ++end) {
        ChatMarkdownSource source;
        source.blocks = MarkdownBlock::parse(reply.left(end), end < reply.size());
        view.update(source);
        QTextDocument fresh;
        const ChatRenderedText whole = ChatMarkdownRenderer(source).render(fresh);
        ASSERT_EQ(rendering_test::documentDump(*view.document()), rendering_test::documentDump(fresh)) << end;
        ASSERT_EQ(view.rendered().codeBlocks, whole.codeBlocks) << end;
    }
}

// The text cursor and a selection go with the text as a reply grows: where the render kept the
// text they stay, and in the part it rebuilt they move past the new text, as text put in before
// them moves them.
TEST(ChatSelectableTextView, TheTextCursorFollowsTheTextAsAReplyGrows)
{
    ChatSelectableTextView view;
    view.resize(480, 300);
    auto grow = [&](const QString& text) {
        ChatMarkdownSource source;
        source.blocks = MarkdownBlock::parse(text, true);
        view.update(source);
    };
    auto end = [&] { return view.document()->characterCount() - 1; };
    grow(u"First words here.\n\nThen"_qs);
    EXPECT_EQ(view.textCursor().position(), end());
    EXPECT_FALSE(view.textCursor().hasSelection());

    QTextCursor first(view.document());
    first.setPosition(0);
    first.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(first);
    grow(u"First words here.\n\nThen more"_qs);
    EXPECT_EQ(view.textCursor().selectedText(), u"First"_qs);

    // From the kept text into the rebuilt part: where the text up to the selection's end came back
    // as it was, the end stays; where it changed, the end goes past the new text.
    QTextCursor across(view.document());
    across.setPosition(6);
    across.setPosition(end() - 2, QTextCursor::KeepAnchor);
    view.setTextCursor(across);
    grow(u"First words here.\n\nThen more and more"_qs);
    EXPECT_EQ(view.textCursor().selectedText(), u"words here."_qs + QChar::ParagraphSeparator + u"Then mo"_qs);
    grow(u"First words here.\n\nThen, more and more"_qs);
    EXPECT_EQ(view.textCursor().anchor(), 6);
    EXPECT_EQ(view.textCursor().position(), end());
}

// Dragging over a reply while it streams selects what the pointer went over, in the paragraph that
// grows as well: each render in between keeps the selection.
TEST(ChatSelectableTextView, ADragOverAStreamingReplySelects)
{
    ChatSelectableTextView view;
    view.resize(480, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto grow = [&](const QString& text) {
        ChatMarkdownSource source;
        source.blocks = MarkdownBlock::parse(text, true);
        view.update(source);
    };
    auto pointAt = [&](int position) {
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        return view.cursorRect(cursor).center() + QPoint(1, 0);
    };
    grow(u"First words here and more words"_qs);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointAt(0));
    QTest::mouseMove(view.viewport(), pointAt(11));
    grow(u"First words here and more words and"_qs);
    EXPECT_EQ(view.textCursor().selectedText(), u"First words"_qs);
    QTest::mouseMove(view.viewport(), pointAt(20));
    grow(u"First words here and more words and so on"_qs);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointAt(20));
    EXPECT_EQ(view.textCursor().selectedText(), u"First words here and"_qs);
    // The end of the text, where nothing is selected, still follows the text.
    view.moveCursor(QTextCursor::End);
    grow(u"First words here and more words and so on, to the end."_qs);
    EXPECT_EQ(view.textCursor().position(), view.document()->characterCount() - 1);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ChatMarkdownText, FollowsTheProgramsAppearanceAndInterfaceSize)
{
    kit::KitEnvironment environment;
    ChatMarkdownText text(nullptr, environment);
    text.setMarkdown(u"x"_qs, false);
    text.flush();
    EXPECT_EQ(text.textView()->source()->appearance, kit::Appearance::light);
    environment.setAppearance(kit::Appearance::dark);
    environment.setInterfaceSize(kit::InterfaceSize::large);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.textView()->source()->appearance == kit::Appearance::dark; }, 5000));
    EXPECT_EQ(text.textView()->source()->metrics, environment.metrics());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ChatSelectableTextView, CopiesThroughThePasteboard)
{
    MemoryPasteboard pasteboard;
    ChatSelectableTextView view;
    view.setTextWriter(pasteboardTextWriter(pasteboard));
    view.update(sourceOf(u"The sum $\\sum_i x_i$ **now**"_qs));
    view.selectAll();
    ASSERT_TRUE(view.copySelection());
    EXPECT_EQ(pasteboard.dataFor(u"text/plain;charset=utf-8"_qs), QByteArray("The sum $\\sum_i x_i$ now"));
    // Beside the text, the formatting as shown, for a rich editor; the formula as its source.
    const QString html = QString::fromUtf8(pasteboard.dataFor(u"text/html"_qs).value_or(QByteArray()));
    EXPECT_TRUE(html.contains(u"$\\sum_i x_i$"_qs)) << html.toStdString();
    EXPECT_FALSE(html.contains(QChar::ObjectReplacementCharacter));
    EXPECT_TRUE(html.contains(u"font-weight:"_qs)) << "the bold word lost its weight";
    // Body text takes the page's own colour where it is pasted, whichever appearance it was copied in.
    EXPECT_FALSE(html.contains(u"color:"_qs)) << html.toStdString();
    ChatMarkdownSource dark = sourceOf(u"The sum $\\sum_i x_i$ **now**"_qs);
    dark.appearance = kit::Appearance::dark;
    view.update(dark);
    view.selectAll();
    ASSERT_TRUE(view.copySelection());
    EXPECT_FALSE(QString::fromUtf8(pasteboard.dataFor(u"text/html"_qs).value_or(QByteArray())).contains(u"color:"_qs));
    pasteboard.refusesWrites = true;
    EXPECT_FALSE(view.copySelection());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ChatSelectableTextView, AClickOnALinkOpensIt)
{
    ChatSelectableTextView view;
    view.resize(400, 200);
    view.show();
    QList<QUrl> opened;
    view.setLinkOpener([&](const QUrl& url) { opened << url; });
    view.update(sourceOf(u"[docs](https://example.com/d) and [file](file:///etc/passwd)"_qs));
    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    const QPoint onLink = view.cursorRect(cursor).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/d"_qs)});
    cursor.setPosition(view.document()->toPlainText().indexOf(u"file"_qs) + 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(cursor).center());
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A code box right after a table starts below the table's last row (it was laid over it), in a
// whole render and in one that rebuilds only the end of a growing reply.
TEST(ChatSelectableTextView, ACodeBoxAfterATableStartsBelowItsLastRow)
{
    for (const QString& before : {QString(), u"# Heading\n\n"_qs}) {
        SCOPED_TRACE(before.toStdString());
        ChatSelectableTextView view;
        view.resize(600, 400);
        view.show();
        const QString table = before + u"| a | b |\n|---|---|\n| 1 | 2 |\n\n"_qs;
        view.update(sourceOf(table + u"Then:"_qs));
        view.update(sourceOf(table + u"```cpp\nint x;\n```"_qs));
        ChatSelectableTextView whole;
        whole.resize(600, 400);
        whole.show();
        whole.update(sourceOf(table + u"```cpp\nint x;\n```"_qs));
        for (ChatSelectableTextView* shown : {&view, &whole}) {
            ASSERT_EQ(shown->codeBoxes().size(), 1u);
            const QTextBlock lastRow = shown->document()->find(u"2"_qs).block();
            const QRectF row = shown->document()->documentLayout()->blockBoundingRect(lastRow);
            EXPECT_GE(shown->codeBoxes()[0].top(), row.bottom());
        }
        EXPECT_EQ(view.codeBoxes(), whole.codeBoxes());
    }
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A view shown on screen at `size`, with `markdown` rendered in it.
std::unique_ptr<ChatSelectableTextView> shownView(QSize size, const QString& markdown)
{
    auto view = std::make_unique<ChatSelectableTextView>();
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->update(rendering_test::sourceOf(markdown));
    return view;
}

// A reply is read, not edited: a click in it places no blinking caret, while the keyboard can
// still select from where the click went.
TEST(ChatSelectableTextView, AClickInAReplyDrawsNoCaret)
{
    const auto shown = shownView({480, 200}, u"Some words to click between."_qs);
    ChatSelectableTextView& view = *shown;
    QTextCursor between(view.document());
    between.setPosition(4);
    const QRect caret = view.cursorRect(between).adjusted(-2, 0, 2, 0);
    const QImage unfocused = view.viewport()->grab(caret).toImage();
    view.activateWindow();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, caret.center());
    ASSERT_EQ(view.textCursor().position(), 4);
    ASSERT_TRUE(view.hasFocus());
    EXPECT_EQ(view.viewport()->grab(caret).toImage(), unfocused);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.textCursor().selectedText(), u" "_qs);
}

// Quote bars, rules and code boxes come out the same whatever part of the view is painted: a
// paint reads only the blocks beside its area, a bar beside the gap between two blocks included.
TEST(ChatSelectableTextView, APartOfTheViewPaintsAsInTheWhole)
{
    const auto shown = shownView({420, 900}, u"Before.\n\n> One quoted paragraph.\n>\n> Another, after a gap.\n>\n> | a | b |\n"
                                             u"> |--|--|\n> | 1 | 2 |\n>\n> Last quoted.\n\n---\n\n```\ncode\n```\n\nAfter."_qs);
    ChatSelectableTextView& view = *shown;
    const QImage whole = view.viewport()->grab().toImage();
    const int height = static_cast<int>(view.document()->size().height());
    ASSERT_GT(height, 100);
    for (int top = 0; top < height; top += 3) {
        const QRect strip(0, top, view.viewport()->width(), 7);
        // Edges drawn smooth may come out a shade apart under a clip.
        ASSERT_LE(testing::largestDifference(view.viewport()->grab(strip).toImage(), whole.copy(strip)), 1) << top;
    }
}

} // namespace
} // namespace kv
