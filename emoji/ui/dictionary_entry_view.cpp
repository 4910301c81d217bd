/*
 * Shows a dictionary entry as rich text, or a centred message when there is none. setEntry() turns
 * the blocks into HTML, lays them out, and then finds the parts rich text can't draw by itself:
 * raised homographs, rules under section titles and rounded note boxes. Those are kept as handles
 * into the document, and paintEvent() works out their places from the layout at each paint. A
 * non-empty message switches both painting and shownText() away from the document.
 */
#include "emoji/ui/dictionary_entry_view.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include "palette/kit/ui/kit_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>

namespace kv {
namespace {

// Gives the colour in the form the HTML styles take, alpha to two decimals: white at 0.6 becomes
// rgba(255,255,255,0.60).
QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF(), 0, 'f', 2);
}

// An invisible marker: entryHTML() writes it as an anchor name and setEntry() looks for it in the
// laid-out text. Both go through this function so that they can't drift apart.
QString sectionAnchor()
{
    return QStringLiteral("kv-section-title");
}

QString homographAnchor()
{
    return QStringLiteral("kv-homograph");
}

} // namespace

DictionaryEntryView::DictionaryEntryView(kit::KitEnvironment& kit, QWidget* parent, Scheduler* scheduler)
    : QTextBrowser(parent), m_kit(kit)
{
    // The native scroller hidden, the edges fading, the palette's thin bar over the text; the
    // search field keeps the keyboard: the word is typed there and Return acts on the entry.
    kit::preparePaintedList(this, kit);
    // Anchors in the entry serve only as markers, so the browser must not navigate on its own.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Drawn over the palette's own background.
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    setFont(kit.font(kit::DesignTokens::bodyFont));
    // The space around the text comes from the root frame's margins in setEntry() instead, where
    // it can differ by side.
    document()->setDocumentMargin(0);
    // Without a scheduler the view works, but has no thin scroll bar.
    if (scheduler)
        new kit::ThinScrollbar(this, kit, *scheduler);
}

// Builds the whole entry as one HTML string. Sizes and colours are written into it, so a change of
// scale or look yields a different string, which setEntry() relies on to know when to lay out
// again.
QString DictionaryEntryView::entryHTML(const DictionaryEntry& entry, kit::KitEnvironment& kit)
{
    // Lengths are cut to whole pixels: 22.6 becomes 22.
    auto scaled = [&](double length) { return int(kit.scaled(length)); };
    const QString primary = cssColor(kit.color(kit::dynamicOverlayColor(1, 1)));
    const QString secondary = cssColor(kit.color(kit::dynamicOverlayColor(0.6, 0.6)));
    const QString tertiary = cssColor(kit.color(kit::dynamicOverlayColor(0.4, 0.42)));
    // The palette's text styles at the interface size: Body, Callout, Title 1, Caption 1 and
    // Subheadline.
    const int body = kit.font(kit::DesignTokens::bodyFont).pixelSize();
    const int callout = kit.font(kit::DesignTokens::calloutFont).pixelSize();
    const int title = kit.font(kit::FontToken{kit::TextStyle::title, QFont::Bold}).pixelSize();
    const int caption = kit.font(kit::FontToken{kit::TextStyle::caption}).pixelSize();
    const int subheadline = kit.font(kit::DesignTokens::subheadlineMediumFont).pixelSize();
    // The real width of a space, subtracted further down so that one space plus its word spacing
    // fills an exact gap.
    const double spaceAdvance = QFontMetricsF(kit.font(kit::DesignTokens::bodyFont)).horizontalAdvance(u' ');
    const double captionSpaceAdvance = QFontMetricsF(kit.font(kit::FontToken{kit::TextStyle::caption})).horizontalAdvance(u' ');

    // Turns styled runs into inline HTML. `base` colours the plain and italic runs, while the
    // other styles bring their own colour. Colour and text go in with one arg() call, so a text
    // that itself contains "%1" is not taken for a placeholder.
    auto runs = [&](const DictionaryEntry::Runs& list, const QString& base) {
        QString html;
        for (const DictionaryEntry::Run& run : list) {
            const QString text = run.text.toHtmlEscaped();
            switch (run.style) {
            case DictionaryEntry::Style::plain: html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(base, text); break;
            case DictionaryEntry::Style::example: html += QStringLiteral("<i style=\"color:%1\">%2</i>").arg(secondary, text); break;
            case DictionaryEntry::Style::label: html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(secondary, text); break;
            case DictionaryEntry::Style::strong: html += QStringLiteral("<b style=\"color:%1\">%2</b>").arg(primary, text); break;
            case DictionaryEntry::Style::italic: html += QStringLiteral("<i style=\"color:%1\">%2</i>").arg(base, text); break;
            }
        }
        return html;
    };
    // Where the text of a sense begins: the number column of 20 and a gap of 6, so 26 at a scale
    // of 1. Subsenses, notes and paragraphs line up with it.
    const int inset = scaled(20) + scaled(6);
    QString html;
    bool first = true;
    // Extra space owed to the block after a section title, for the rule painted between them. It
    // is used once and then reset.
    int underRule = 0;
    for (const DictionaryEntry::Block& block : entry.blocks) {
        const bool isExample = std::holds_alternative<DictionaryEntry::RunsBlock>(block) &&
                               std::get<DictionaryEntry::RunsBlock>(block).kind == DictionaryEntry::RunsBlock::Kind::example;
        // Space above the block, as paragraphs have no bottom margin. The first block gets none,
        // an example sits 2 under what it illustrates, and others get 8. After a section title at
        // a scale of 1, an ordinary block gets 8 + 5 = 13.
        int above = (first ? 0 : (isExample ? scaled(2) : scaled(8))) + underRule;
        underRule = 0;
        if (const auto* head = std::get_if<DictionaryEntry::Headword>(&block)) {
            // A further headword starts a new part of the entry, so at a scale of 1 it stands 8 +
            // 28 = 36 below the last block.
            above += first ? 0 : scaled(28);
            html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px\"><b style=\"font-size:%2px;color:%3\">%4</b>")
                        .arg(above).arg(title).arg(primary, head->headword.toHtmlEscaped());
            // The homograph in Caption 1 itself (a superscript would shrink it by a third), 2
            // after the headword; the view raises it by 8 once the text is laid out.
            if (head->homograph)
                html += QStringLiteral("<span style=\"font-size:%1px;word-spacing:%2px\"> </span>"
                                       "<a name=\"%3\" style=\"font-size:%1px;color:%4\">%5</a>")
                            .arg(caption)
                            .arg(std::round(kit.scaled(2)) - captionSpaceAdvance, 0, 'f', 2)
                            .arg(homographAnchor(), secondary, head->homograph->toHtmlEscaped());
            // Rich text has no gap of a given width between runs: one space, widened or narrowed
            // by its word spacing to the headword's 8, which a copy of the text keeps as a space.
            if (head->pronunciation)
                html += QStringLiteral("<span style=\"font-size:%1px;word-spacing:%2px\"> </span>"
                                       "<span style=\"font-size:%1px;color:%3\">| %4 |</span>")
                            .arg(body)
                            .arg(std::round(kit.scaled(8)) - spaceAdvance, 0, 'f', 2)
                            .arg(secondary, head->pronunciation->toHtmlEscaped());
            html += QStringLiteral("</p>");
        } else if (const auto* sense = std::get_if<DictionaryEntry::Sense>(&block)) {
            // Two columns keep wrapped lines clear of the number. A sense without a number still
            // gets the empty column, so its text lines up with the others. Having two columns also
            // keeps it from being taken for a note, which is a table of one cell.
            html += QStringLiteral("<table style=\"margin-top:%1px\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                                   "<td width=\"%2\" align=\"right\" style=\"color:%3;font-weight:600\">%4</td>"
                                   "<td style=\"padding-left:%5px\">%6</td></tr></table>")
                        .arg(above).arg(scaled(20)).arg(secondary, sense->number.value_or(QString()).toHtmlEscaped())
                        .arg(scaled(6)).arg(runs(sense->runs, primary));
        } else if (const auto* section = std::get_if<DictionaryEntry::Section>(&block)) {
            // The rule under the title is painted by the view (rich text's rule takes a line of
            // its own); the block after it starts below the rule.
            html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px;font-size:%2px;color:%3;font-weight:500\"><a name=\"%5\">%4</a></p>")
                        .arg(above + scaled(12))
                        .arg(subheadline)
                        .arg(tertiary, section->title.toHtmlEscaped(), sectionAnchor());
            first = false;
            // The gap of 4 and the rule's own height of 1 must agree with sectionRules(), or the
            // rule would touch the next block.
            underRule = scaled(4) + 1;
            // Skips the end of the loop, which is why `first` is cleared just above.
            continue;
        } else {
            // Whatever is left must be a RunsBlock. A new kind of block needs its own branch
            // before this one, since std::get throws on any other alternative.
            const auto& runsBlock = std::get<DictionaryEntry::RunsBlock>(block);
            using K = DictionaryEntry::RunsBlock::Kind;
            switch (runsBlock.kind) {
            case K::partOfSpeech:
                html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px;font-size:%2px\">%3</p>")
                            .arg(above + scaled(4)).arg(callout).arg(runs(runsBlock.runs, secondary));
                break;
            case K::subsense:
                // The space after the bullet is stretched to 6: with a space 4 wide, the word
                // spacing is 2.00.
                html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px;margin-left:%2px\"><span style=\"color:%3\">•</span><span style=\"word-spacing:%5px\"> </span>%4</p>")
                            .arg(above).arg(inset).arg(tertiary, runs(runsBlock.runs, primary))
                            .arg(std::round(kit.scaled(6)) - spaceAdvance, 0, 'f', 2);
                break;
            case K::note:
                // A one-cell table: the view draws it as the note's rounded box.
                html += QStringLiteral("<table style=\"margin-top:%1px;margin-left:%2px\" cellspacing=\"0\" width=\"100%\">"
                                       "<tr><td style=\"font-size:%3px\">%4</td></tr></table>")
                            .arg(above).arg(inset).arg(callout).arg(runs(runsBlock.runs, secondary));
                break;
            case K::phrase:
                html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px\">%2</p>").arg(above + scaled(4)).arg(runs(runsBlock.runs, primary));
                break;
            case K::example:
                // An example is set in by 8 more than the sense's text, which makes 34 at a scale
                // of 1.
                html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px;margin-left:%2px\">%3</p>")
                            .arg(above).arg(scaled(6) + scaled(20) + scaled(8)).arg(runs(runsBlock.runs, primary));
                break;
            case K::paragraph:
                html += QStringLiteral("<p style=\"margin-bottom:0;margin-top:%1px;margin-left:%2px\">%3</p>")
                            .arg(above).arg(inset).arg(runs(runsBlock.runs, primary));
                break;
            }
        }
        first = false;
    }
    // The body size on the outer element applies to each block that sets no size of its own.
    return QStringLiteral("<div style=\"font-size:%1px\">%2</div>").arg(body).arg(html);
}

// Leaves message mode and shows the entry. Layout work is done only when the HTML differs from
// what is shown, and the handles to notes and titles are collected afresh each time, as setHtml()
// replaces the document's content.
void DictionaryEntryView::setEntry(const DictionaryEntry& entry)
{
    m_message.clear();
    m_detail.clear();
    setAccessibleName(QString());
    // The text's own colour in the look now.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_kit.color(kit::dynamicOverlayColor(1, 1)));
    setPalette(palette);
    // The same entry again (a render for anything else) keeps the place it was scrolled to.
    const QString html = entryHTML(entry, m_kit);
    if (html != m_html) {
        m_html = html;
        setHtml(html);
        // The frame format is set after setHtml(), which builds a new root frame. sectionRules()
        // reads the side margins back from it.
        QTextFrameFormat frame = document()->rootFrame()->frameFormat();
        frame.setLeftMargin(m_kit.scaled(20));
        frame.setRightMargin(m_kit.scaled(20));
        frame.setTopMargin(m_kit.scaled(8));
        frame.setBottomMargin(m_kit.scaled(20));
        document()->rootFrame()->setFrameFormat(frame);
        takeNoteTables();
        m_sectionTitles.clear();
        // Rich text has no baseline offset of its own: the homograph's is a share of its font's
        // height, so it stands 8 above the headword's baseline.
        const double raise = 100 * m_kit.scaled(8) / QFontMetricsF(m_kit.font(kit::FontToken{kit::TextStyle::caption})).height();
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            // Only the first fragment is tested, because a section title is its block's sole
            // content. The begin and end check keeps an empty block from being dereferenced.
            if (block.begin() != block.end() && block.begin().fragment().charFormat().anchorNames().contains(sectionAnchor()))
                m_sectionTitles.push_back(block);
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().anchorNames().contains(homographAnchor()))
                    continue;
                QTextCursor cursor(document());
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                // Only the offset is set in this format, so merging it leaves the homograph's size
                // and colour as the HTML gave them.
                QTextCharFormat raised;
                raised.setBaselineOffset(raise);
                cursor.mergeCharFormat(raised);
            }
        }
    }
    viewport()->update();
}

// Switches to a drawn message. The kept HTML is cleared too, so the same entry set afterwards is
// laid out again and not taken for already shown.
void DictionaryEntryView::setMessage(const QString& text, const QString& detail)
{
    m_message = text;
    m_detail = detail;
    m_html.clear();
    // The tables and blocks belong to the document, so their handles are dropped before clear()
    // destroys the content.
    m_notes.clear();
    m_sectionTitles.clear();
    clear();
    // Drawn, so assistive technology hears it from the view.
    setAccessibleName(detail.isEmpty() ? text : text + QStringLiteral(". ") + detail);
    viewport()->update();
}

// The notes come out of the rich text as one-cell tables: their fill and frame are drawn here as
// the rounded box the text sits in, 12 in at the sides and 8 above and below.
void DictionaryEntryView::takeNoteTables()
{
    m_notes.clear();
    for (QTextFrame* child : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(child);
        // One row and one column mark a note; the table of a sense has two columns and is passed
        // over.
        if (!table || table->rows() != 1 || table->columns() != 1)
            continue;
        QTextTableCell cell = table->cellAt(0, 0);
        QTextTableFormat tableFormat = table->format();
        // Border and table padding go to zero so that only the cell's padding, set below,
        // surrounds the text. noteBoxes() adds the same 12 and 8 back, so both places must change
        // together.
        tableFormat.setBorder(0);
        tableFormat.setCellPadding(0);
        table->setFormat(tableFormat);
        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        cellFormat.setLeftPadding(m_kit.scaled(12));
        cellFormat.setRightPadding(m_kit.scaled(12));
        cellFormat.setTopPadding(m_kit.scaled(8));
        cellFormat.setBottomPadding(m_kit.scaled(8));
        cell.setFormat(cellFormat);
        m_notes.push_back(table);

    }
}

// One rectangle per section title, in document coordinates; the painter shifts them by the scroll
// position. They are worked out at each paint, so they follow the text when a new width wraps it
// differently.
std::vector<QRectF> DictionaryEntryView::sectionRules() const
{
    std::vector<QRectF> rules;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const double left = frame.leftMargin(), width = document()->size().width() - frame.leftMargin() - frame.rightMargin();
    for (const QTextBlock& title : m_sectionTitles) {
        const QTextLayout* text = title.layout();
        // A title that has no lines laid out has no bottom edge to measure from, so it gets no
        // rule.
        if (!text || text->lineCount() == 0)
            continue;
        // The bottom of the last line, not the first, so a title that wraps has its rule under all
        // of it.
        const double bottom = layout->blockBoundingRect(title).top() + text->lineAt(text->lineCount() - 1).rect().bottom();
        // On a whole pixel, so the hairline is one crisp row.
        rules.emplace_back(left, std::round(bottom + m_kit.scaled(4)), width, 1);
    }
    return rules;
}

std::vector<QRectF> DictionaryEntryView::noteBoxes() const
{
    // The box is the note's lines with the cell's padding around them.
    std::vector<QRectF> boxes;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextTable* table : m_notes) {
        const QTextTableCell cell = table->cellAt(0, 0);
        QRectF lines;
        const QTextBlock last = cell.lastCursorPosition().block();
        for (QTextBlock block = cell.firstCursorPosition().block(); block.isValid(); block = block.next()) {
            // Joins the blocks of a note of several paragraphs. Starting from a null rectangle is
            // fine, as uniting with one returns the other. Lines from 40 to 58 give a box from 32
            // to 66 at a scale of 1.
            lines = lines.united(layout->blockBoundingRect(block));
            if (block == last)
                break;
        }
        boxes.push_back(lines.adjusted(-m_kit.scaled(12), -m_kit.scaled(8), m_kit.scaled(12), m_kit.scaled(8)));
    }
    return boxes;
}

// Rules and boxes are painted first, and the base class then draws the text over them. This needs
// the transparent background set in the constructor.
void DictionaryEntryView::paintEvent(QPaintEvent* event)
{
    if (m_message.isEmpty()) {
        if (!m_sectionTitles.empty()) {
            // Each painter lives in its own block, so it has ended before the next one, or the
            // base class, starts painting on the viewport.
            QPainter painter(viewport());
            painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
            for (const QRectF& rule : sectionRules())
                painter.fillRect(rule, m_kit.color(kit::dynamicOverlayColor(0.1, 0.12)));
        }
        if (!m_notes.empty()) {
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
            const double radius = m_kit.scaled(10);
            for (const QRectF& box : noteBoxes()) {
                const QPainterPath shape = kit::roundedRectPath(box, radius);
                painter.fillPath(shape, m_kit.color(kit::dynamicOverlayColor(0.05, 0.04)));
                // The 1-point line lies inside the shape's edge.
                painter.setPen(QPen(m_kit.color(kit::dynamicOverlayColor(0.1, 0.1)), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(kit::roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
            }
        }
        QTextBrowser::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = viewport()->rect();
    kit::paintEmptyListMessage(painter, area, m_message, m_kit);
    if (m_detail.isEmpty())
        return;
    // The reason a lookup failed, under the sentence in the caption colour.
    const QFont body = m_kit.font(kit::DesignTokens::bodyFont);
    const QFont callout = m_kit.font(kit::DesignTokens::calloutFont);
    const double line = std::ceil(QFontMetricsF(body).height());
    // Starts below the centred message: half of 30 + 8 + one body line under the middle, then 6
    // more. With a line of 18 at a scale of 1 that is 28 + 6 = 34.
    const double top = area.center().y() + (30 + 8 + line) / 2 + m_kit.scaled(6);
    painter.setFont(callout);
    painter.setPen(m_kit.color(kit::DesignTokens::textTertiary()));
    painter.drawText(QRectF(area.left() + m_kit.scaled(40), top, area.width() - 2 * m_kit.scaled(40), area.bottom() - top),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_detail);
}

// In message mode the document is empty, so the drawn text is returned, with the detail on a
// second line if there is one.
QString DictionaryEntryView::shownText() const
{
    if (!m_message.isEmpty())
        return m_detail.isEmpty() ? m_message : m_message + u'\n' + m_detail;
    return toPlainText();
}

} // namespace kv
