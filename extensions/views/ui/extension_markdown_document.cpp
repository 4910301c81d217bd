/*
 * Turns markdown into a QTextDocument styled by the fonts, colours and scale of the look it is
 * given. Parsed blocks are appended in order at one cursor: headings, paragraphs, list items,
 * images and rules become text blocks, while quotes, code and tables become QTextTable frames. The
 * text of all but code and images passes through insertInline, which turns spans into character
 * formats. A code block only reserves room and carries its text as a property; its lines are laid
 * out in a second document built by buildMarkdownCodeDocument. Both take their line height from
 * markdownCodeLineHeight, so the reserved room and the drawn lines have to change together.
 */
#include "extensions/views/ui/extension_markdown_document.h"

#include "extensions/views/extension_markdown.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::extensions {

// At scale 1 the length passes through untouched, fractions included; at other scales it is
// rounded to whole units, so 6 at 1.25 gives 8 (7.5 rounded).
double ExtensionMarkdownLook::scaled(double length) const
{
    return scale == 1 ? length : std::round(length * scale);
}

// Fits a picture into its limits with one factor for both sides, so its proportions hold. A
// picture of 800 by 400 without hints in 600 available pixels gets the factor 0.75 and becomes 600
// by 300; with a height hint of 100 the factor is min(0.75, 0.25), which gives 200 by 100.
QSize markdownImageSize(QSize natural, std::optional<double> widthHint, std::optional<double> heightHint, double available)
{
    // An empty size is handed back as it came, which also keeps the divisions below from dividing
    // by zero.
    if (natural.isEmpty())
        return natural;
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    // Without hints the natural width is the limit, so a picture is never enlarged. With a height
    // hint alone the width is left open, so the picture may grow to that height as far as the
    // available width lets it.
    double maxWidth = widthHint ? *widthHint : heightHint ? unbounded : double(natural.width());
    maxWidth = std::min(maxWidth, std::max(1.0, available));
    const double maxHeight = heightHint.value_or(unbounded);
    const double factor = std::min(maxWidth / natural.width(), maxHeight / natural.height());
    // A very flat or narrow picture would round to nothing on one side: 1000 by 1 at the factor
    // 0.1 becomes 100 by 1, not 100 by 0.
    return QSize(std::max(1, int(std::lround(natural.width() * factor))), std::max(1, int(std::lround(natural.height() * factor))));
}

// Rounded up to a whole number, so that a count of lines times this height is exactly the height
// of that many fixed-height blocks.
double markdownCodeLineHeight(const QFont& mono)
{
    return std::ceil(QFontMetricsF(mono).lineSpacing());
}

void buildMarkdownCodeDocument(QTextDocument& document, const QString& code, const ExtensionMarkdownLook& look)
{
    document.clear();
    document.setDefaultFont(look.mono);
    // The same length as the cell padding of the code frame in buildMarkdownDocument, so the lines
    // here are inset as far as the room reserved there.
    document.setDocumentMargin(look.scaled(6));
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    QTextCursor cursor(&document);
    QTextBlockFormat line;
    line.setLineHeight(markdownCodeLineHeight(look.mono), QTextBlockFormat::FixedHeight);
    line.setNonBreakableLines(true);
    QTextCharFormat mono;
    mono.setFont(look.mono);
    mono.setFontFixedPitch(true);
    mono.setForeground(look.primary);
    // The empty block a cleared document starts with becomes the first line, so it needs the
    // formats that insertBlock gives the later ones.
    cursor.setBlockFormat(line);
    cursor.setBlockCharFormat(mono);
    // Every line a block of its own, so each takes the fixed line height.
    const QStringList lines = code.split(u'\n');
    // Splitting keeps empty parts, so "a\n" makes two blocks. That agrees with the newline count
    // plus one by which buildMarkdownDocument reserves the room.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(line, mono);
        cursor.insertText(lines[i], mono);
    }
}

namespace {

using Block = ExtensionMarkdown::Block;

QFont sized(QFont font, double pixels)
{
    font.setPixelSize(int(std::lround(pixels)));
    return font;
}

// Only the ASCII digits count, the same ten that figureCell measures. A digit of another script
// could be wider than the cell and would get a negative spacing.
bool isFigure(QChar c) { return c >= u'0' && c <= u'9'; }

// The advance of the font's widest figure.
double figureCell(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char16_t figure = u'0'; figure <= u'9'; ++figure)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(figure)));
    return widest;
}

// Text whose figures take the advance of the widest figure each (spacing after a narrower one
// makes up the difference), so numbers stand in columns even where the font's own figures are
// proportional.
void insertWithEqualFigures(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    const QFontMetricsF metrics(format.font());
    const double cell = figureCell(metrics);
    QTextCharFormat figure = format;
    // Kerning would shift neighbouring figures by pair and undo the equal advances.
    figure.setFontKerning(false);
    // Makes the spacing set below a length in pixels; by default it would be read as a percentage.
    figure.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    qsizetype run = 0;
    // Runs one step past the end so that text after the last figure is written too. For "a12b" it
    // inserts "a", "1" and "2" one by one, and "b" at i = 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isFigure(text[i]))
            continue;
        if (i > run)
            cursor.insertText(text.mid(run, i - run), format);
        if (i < text.size()) {
            QTextCharFormat one = figure;
            // With a widest figure of 8 pixels, a "1" that is 6 wide gets 2 pixels of spacing
            // after it. The widest figure itself gets 0.
            one.setFontLetterSpacing(cell - metrics.horizontalAdvance(text[i]));
            cursor.insertText(QString(text[i]), one);
        }
        run = i + 1;
    }
}

// Writes the spans of one text at the cursor, each starting from a fresh copy of `base`, so no
// style leaks into the next span. It starts no block: the caller must have placed the cursor in
// the block or cell meant for the text.
void insertInline(QTextCursor& cursor, const QString& text, const QTextCharFormat& base, const ExtensionMarkdownLook& look,
                  bool equalFigures = false)
{
    for (const ExtensionMarkdown::Span& span : ExtensionMarkdown::inlineText(text)) {
        QTextCharFormat format = base;
        if (span.emphasis)
            format.setFontItalic(true);
        // In text that is already demi-bold, such as a heading or a table's first row, strong text
        // steps up to bold, or it would not stand out.
        if (span.strong)
            format.setFontWeight(base.fontWeight() >= QFont::DemiBold ? QFont::Bold : QFont::DemiBold);
        if (span.strikethrough)
            format.setFontStrikeOut(true);
        if (span.code) {
            // Only the family changes, so inline code keeps the size and weight of the text around
            // it.
            format.setFontFamilies({look.mono.family()});
            format.setFontFixedPitch(true);
            format.setBackground(look.subtleFill);
        }
        if (span.link) {
            format.setAnchor(true);
            format.setAnchorHref(*span.link);
            format.setForeground(look.link);
        }
        if (equalFigures)
            insertWithEqualFigures(cursor, span.text, format);
        else
            cursor.insertText(span.text, format);
    }
}

} // namespace

// Replaces the whole content of the document. `fresh` says that the cursor stands in an empty
// block still to be used; each block kind has to go through startBlock, or through beforeFrame and
// afterFrame, to keep it true to the document.
void buildMarkdownDocument(QTextDocument& document, const QString& markdown, const ExtensionMarkdownLook& look)
{
    document.clear();
    document.setDefaultFont(look.body);
    QTextCursor cursor(&document);
    // Groups the insertions into one edit, so the layout is not brought up to date after each of
    // them. It has to be matched by endEditBlock at the end.
    cursor.beginEditBlock();
    const double gap = look.scaled(6);
    QTextCharFormat text;
    text.setFont(look.body);
    text.setForeground(look.primary);
    QTextCharFormat secondary = text;
    secondary.setForeground(look.secondary);
    // The document starts with one empty block, and a table or frame leaves one after it: the
    // next block takes that one instead of adding another.
    bool fresh = true;
    auto startBlock = [&](const QTextBlockFormat& format, const QTextCharFormat& chars) {
        if (fresh) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(chars);
            cursor.setCharFormat(chars);
            fresh = false;
        } else {
            cursor.insertBlock(format, chars);
        }
    };
    // An empty block where a frame goes (the document's first, or the one a frame leaves behind)
    // takes no room.
    QTextBlockFormat collapsed;
    collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
    auto beforeFrame = [&] {
        if (fresh)
            cursor.setBlockFormat(collapsed);
    };
    // insertTable leaves the cursor inside the first cell. Without the move to the end, the
    // following blocks would land in that cell.
    auto afterFrame = [&] {
        cursor.movePosition(QTextCursor::End);
        fresh = true;
    };
    QTextBlockFormat plain;
    plain.setBottomMargin(gap);
    plain.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
    // A list item: its mark, then the text hanging beside it. The digits of a number take the
    // advance of the widest digit each, so the numbers of successive items stand in the same
    // columns even where the font's own figures are proportional.
    const QFontMetricsF bodyMetrics(look.body);
    const double digitCell = figureCell(bodyMetrics);
    auto item = [&](const QString& mark, const QString& body, bool tabularDigits) {
        // Measured the way the mark is drawn below, without kerning and with digits in equal
        // cells, or text and tab stop would not meet. With digits 8 wide and a period of 3 at
        // scale 1, "9." is indented by 17 and "10." by 25.
        double markWidth = 0;
        for (const QChar c : mark)
            markWidth += tabularDigits && isFigure(c) ? digitCell : bodyMetrics.horizontalAdvance(c);
        const double indent = markWidth + look.scaled(6);
        QTextBlockFormat format = plain;
        format.setLeftMargin(indent);
        // Pulls the first line back to the edge, where the mark stands. The tab then brings the
        // text to the indent at which wrapped lines start.
        format.setTextIndent(-indent);
        format.setTabPositions({QTextOption::Tab(indent, QTextOption::LeftTab)});
        startBlock(format, text);
        QTextCharFormat markFormat = secondary;
        markFormat.setFontKerning(false);
        if (tabularDigits)
            insertWithEqualFigures(cursor, mark, markFormat);
        else
            cursor.insertText(mark, markFormat);
        cursor.insertText(QStringLiteral("\t"), secondary);
        insertInline(cursor, body, text, look);
    };
    for (const Block& block : ExtensionMarkdown::parseBlocks(markdown)) {
        switch (block.kind) {
        case Block::Kind::heading: {
            static constexpr double sizes[] = {20, 17, 15, 14};
            QTextBlockFormat format = plain;
            format.setHeadingLevel(block.level);
            format.setTopMargin(look.scaled(4));
            QTextCharFormat heading = text;
            // Level 1 takes 20 pixels and level 4 takes 14; deeper levels are clamped to 14 as
            // well. The weight is set after the font, since setting the font would overwrite it.
            heading.setFont(sized(look.body, sizes[std::clamp(block.level, 1, 4) - 1]));
            heading.setFontWeight(QFont::DemiBold);
            startBlock(format, heading);
            insertInline(cursor, block.text, heading, look);
            break;
        }
        case Block::Kind::paragraph:
            startBlock(plain, text);
            insertInline(cursor, block.text, text, look);
            break;
        case Block::Kind::bullet: item(QStringLiteral("•"), block.text, false); break;
        case Block::Kind::numbered: item(QString::number(block.index) + u'.', block.text, true); break;
        case Block::Kind::quote: {
            beforeFrame();
            QTextTableFormat format;
            format.setBorderCollapse(true);
            format.setBorder(0);
            format.setCellSpacing(0);
            format.setCellPadding(0);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setBottomMargin(gap);
            // A table of one cell, whose left border is the bar beside the quote. The cursor is
            // now in the cell, so insertInline writes there without startBlock.
            QTextTable* table = cursor.insertTable(1, 1, format);
            QTextTableCellFormat cell;
            cell.setLeftBorder(2);
            cell.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cell.setLeftBorderBrush(look.separator);
            cell.setLeftPadding(look.scaled(6));
            table->cellAt(0, 0).setFormat(cell);
            insertInline(cursor, block.text, secondary, look);
            afterFrame();
            break;
        }
        case Block::Kind::code: {
            beforeFrame();
            QTextTableFormat format;
            format.setBorder(0);
            format.setCellSpacing(0);
            format.setCellPadding(look.scaled(6));
            format.setProperty(kMarkdownCodeBlockProperty, true);
            // The code is kept only here; the cell's own block stays empty and just holds the
            // height.
            format.setProperty(kMarkdownCodeTextProperty, block.text);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setBottomMargin(gap);
            cursor.insertTable(1, 1, format);
            // The room of the lines, which the block's own scrolling child draws.
            QTextBlockFormat room;
            // "a\nb" has one newline and so takes two line heights.
            room.setLineHeight(markdownCodeLineHeight(look.mono) * double(block.text.count(u'\n') + 1),
                               QTextBlockFormat::FixedHeight);
            cursor.setBlockFormat(room);
            afterFrame();
            break;
        }
        case Block::Kind::image: {
            QTextBlockFormat format = plain;
            format.setAlignment(Qt::AlignHCenter);
            // The 120 percent of `plain` would apply to the picture's height too, adding 40 pixels
            // under a picture 200 high.
            format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
            startBlock(format, text);
            QTextImageFormat image;
            // The image carries just its name; no size is set on it here.
            image.setName(block.text);
            cursor.insertImage(image);
            break;
        }
        case Block::Kind::table: {
            beforeFrame();
            // The longest row sets the number of columns, so no row loses cells.
            int columns = 1;
            for (const QStringList& row : block.rows)
                columns = std::max(columns, int(row.size()));
            QTextTableFormat format;
            format.setBorderCollapse(true);
            format.setBorder(0.5);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(look.separator);
            format.setCellSpacing(0);
            format.setCellPadding(0);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setBottomMargin(gap);
            QTextTable* table = cursor.insertTable(int(block.rows.size()), columns, format);
            QTextCharFormat header = text;
            header.setFontWeight(QFont::DemiBold);
            for (int r = 0; r < int(block.rows.size()); ++r)
                for (int c = 0; c < columns; ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                    cellFormat.setTopPadding(look.scaled(10));
                    cellFormat.setBottomPadding(look.scaled(10));
                    cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    if (r == 0)
                        cellFormat.setBackground(look.subtleFill);
                    cell.setFormat(cellFormat);
                    // A short row leaves its last cells without text, but only after they got
                    // their padding and, in the first row, their fill.
                    if (c >= int(block.rows[size_t(r)].size()))
                        continue;
                    // A cursor of its own for each cell; the main one is moved on by afterFrame.
                    QTextCursor inside = cell.firstCursorPosition();
                    QTextBlockFormat centred;
                    centred.setAlignment(Qt::AlignHCenter);
                    inside.setBlockFormat(centred);
                    insertInline(inside, block.rows[size_t(r)][c], r == 0 ? header : text, look, true);
                }
            afterFrame();
            break;
        }
        case Block::Kind::rule: {
            // An empty block one pixel high on the separator's colour.
            QTextBlockFormat format;
            format.setLineHeight(1, QTextBlockFormat::FixedHeight);
            format.setBackground(look.separator);
            format.setTopMargin(look.scaled(2));
            format.setBottomMargin(gap + look.scaled(2));
            QTextCharFormat tiny = text;
            tiny.setFont(sized(look.body, 1));
            // No text follows, so the block stays empty and shows only its background.
            startBlock(format, tiny);
            break;
        }
        }
    }
    // True when the document ends in a frame or the markdown gave no blocks: the unused empty
    // block is collapsed so that it adds no blank line at the bottom.
    if (fresh)
        cursor.setBlockFormat(collapsed);
    cursor.endEditBlock();
}

} // namespace kv::extensions
