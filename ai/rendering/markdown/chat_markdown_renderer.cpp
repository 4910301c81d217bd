#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include "ai/rendering/markdown/chat_citations.h"
#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/markdown/markdown_math.h"
#include "ai/rendering/math/math_box.h"
#include "ai/rendering/math/math_layout_engine.h"
#include "ai/rendering/syntax/syntax_language.h"
#include "ai/rendering/text/word_shaping_cache.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QUrl>

#include <QtGui/private/qtextdocument_p.h>
#include <QtGui/private/qtextdocumentlayout_p.h>
#include <QtGui/private/qtextformat_p.h>

#include <array>
#include <deque>
#include <map>
#include <tuple>

#include <cmath>
#include <span>

namespace kv {

// --- find ---

namespace {

// The text as the search compares it: every unit decomposed, marks dropped, case folded, with
// the source unit each folded unit came from.
struct FoldedText {
    QString units;
    std::vector<qsizetype> origin;
};

FoldedText fold(QStringView text)
{
    FoldedText folded;
    folded.units.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString piece = text[i].isSurrogate() ? QString(text[i]) : QString(text[i]).normalized(QString::NormalizationForm_KD);
        for (QChar c : piece) {
            const auto category = c.category();
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
                continue;
            for (QChar f : QString(c).toCaseFolded()) {
                folded.units += f;
                folded.origin.push_back(i);
            }
        }
    }
    return folded;
}

} // namespace

std::vector<std::pair<qsizetype, qsizetype>> findRanges(QStringView text, QStringView query)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    const FoldedText needle = fold(query);
    if (needle.units.isEmpty())
        return ranges;
    const FoldedText hay = fold(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = hay.units.indexOf(needle.units, from);
        if (at < 0)
            break;
        const qsizetype start = hay.origin[static_cast<size_t>(at)];
        const qsizetype lastUnit = hay.origin[static_cast<size_t>(at + needle.units.size() - 1)];
        qsizetype end = lastUnit + 1;
        if (text[lastUnit].isHighSurrogate() && end < text.size())
            ++end;
        // A match ends after the marks that follow its last letter.
        while (end < text.size() && text[end].category() == QChar::Mark_NonSpacing)
            ++end;
        if (ranges.empty() || start >= ranges.back().first + ranges.back().second)
            ranges.push_back({start, end - start});
        from = at + needle.units.size();
    }
    return ranges;
}

// --- formulas ---

namespace {

using MathBoxPtr = std::shared_ptr<const MathBox>;

MathBoxPtr boxOf(const QTextFormat& format)
{
    return format.property(ChatTextProperty::mathBox).value<MathBoxPtr>();
}

// A formula wider than its line is shrunk to the line, never enlarged.
double fitFactor(const QTextDocument& document, int position, double width)
{
    const QTextBlock block = document.findBlock(position);
    const QTextBlockFormat format = block.blockFormat();
    const double available = document.textWidth() - format.leftMargin() - format.rightMargin() - 2 * document.documentMargin();
    return available > 0 && available < width ? available / width : 1.0;
}

class MathObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override
    {
        const MathBoxPtr box = boxOf(format);
        if (!box)
            return {};
        const double k = fitFactor(*document, position, box->width);
        return {box->width * k, (box->ascent + box->descent) * k};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        const MathBoxPtr box = boxOf(format);
        if (!box || box->width <= 0)
            return;
        const double k = rect.width() / box->width;
        box->draw(*painter, QPointF(rect.left(), rect.top() + box->ascent * k), format.toCharFormat().foreground().color(), k);
    }
};

// The text system sets an inline object on the baseline; a formula reaches below it by its depth.
// Every entry point that may lay text out runs inside a shaping cache scope: our documents do not
// use design metrics, which is what lets shaped words be reused (text/word_shaping_cache.h).
class ChatDocumentLayout : public QTextDocumentLayout {
public:
    using QTextDocumentLayout::QTextDocumentLayout;

    bool usesCache() const { return !document()->useDesignMetrics(); }

    void draw(QPainter* painter, const PaintContext& context) override
    {
        ShapingCacheScope scope(usesCache());
        const std::vector<QTextTable*> tables = ruledTables();
        // The lines are drawn from the finished layout; the text system draws only what it has
        // laid out so far, and must not draw less.
        if (!tables.empty() && layoutStatus() < 100)
            (void)QTextDocumentLayout::documentSize();
        QTextDocumentLayout::draw(painter, context);
        drawRowRules(painter, context, tables);
    }
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override
    {
        ShapingCacheScope scope(usesCache());
        return QTextDocumentLayout::hitTest(point, accuracy);
    }
    int pageCount() const override
    {
        ShapingCacheScope scope(usesCache());
        return QTextDocumentLayout::pageCount();
    }
    QSizeF documentSize() const override
    {
        ShapingCacheScope scope(usesCache());
        return QTextDocumentLayout::documentSize();
    }
    QRectF frameBoundingRect(QTextFrame* frame) const override
    {
        ShapingCacheScope scope(usesCache());
        return QTextDocumentLayout::frameBoundingRect(frame);
    }
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        ShapingCacheScope scope(usesCache());
        return QTextDocumentLayout::blockBoundingRect(block);
    }

private:
    std::vector<QTextTable*> ruledTables() const
    {
        std::vector<QTextTable*> tables;
        for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (table && table->format().hasProperty(ChatTextProperty::rowRuleColor))
                tables.push_back(table);
        }
        return tables;
    }

    // The lines between table rows, drawn as Qt drew collapsed 1 px cell borders: a table is drawn
    // at its position rounded to whole pixels, each cell's border in the cell's rectangle rounded
    // to whole pixels, and the line in the pixel row above a row's top was drawn twice, as the
    // bottom border of the cell above and as the top border of the cell below (the colour is
    // translucent, so it shows as twice).
    void drawRowRules(QPainter* painter, const PaintContext& context, const std::vector<QTextTable*>& tables) const
    {
        const QRectF& clip = context.clip;
        for (QTextTable* table : tables) {
            const int rows = table->rows();
            const int columns = table->columns();
            if (rows < 2)
                continue;
            const QRectF tableRect = tableBoundingRect(table);
            const QPointF origin(tableRect.topLeft().toPoint());
            if (clip.isValid() && (origin.y() > clip.bottom() || origin.y() + tableRect.height() < clip.top() || origin.x() > clip.right() ||
                                   origin.x() + tableRect.width() < clip.left()))
                continue;
            const QPointF shift = origin - tableRect.topLeft();
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(table->format().property(ChatTextProperty::rowRuleColor).value<QColor>());
            for (int c = 0; c < columns; ++c) {
                QRectF above = tableCellBoundingRect(table, table->cellAt(0, c)).translated(shift);
                for (int r = 1; r < rows; ++r) {
                    const QRectF below = tableCellBoundingRect(table, table->cellAt(r, c)).translated(shift);
                    // Which cells Qt drew: those that met the clip with half of each line around them.
                    if (!clip.isValid() || above.adjusted(0, r > 1 ? -0.5 : 0, 0, 0.5).intersects(clip)) {
                        const QRectF pixels(above.toRect());
                        painter->drawRect(QRectF(pixels.left(), pixels.bottom() - 1, pixels.right() - pixels.left(), 1));
                    }
                    if (!clip.isValid() || below.adjusted(0, -0.5, 0, r + 1 < rows ? 0.5 : 0).intersects(clip)) {
                        const QRectF pixels(below.toRect());
                        painter->drawRect(QRectF(pixels.left(), pixels.top() - 1, pixels.right() - pixels.left(), 1));
                    }
                    above = below;
                }
            }
            painter->restore();
        }
    }

protected:
    void documentChanged(int from, int oldLength, int length) override
    {
        ShapingCacheScope scope(usesCache());
        QTextDocumentLayout::documentChanged(from, oldLength, length);
    }
    void timerEvent(QTimerEvent* event) override
    {
        ShapingCacheScope scope(usesCache());
        QTextDocumentLayout::timerEvent(event);
    }
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override
    {
        QTextDocumentLayout::resizeInlineObject(item, position, format);
        if (format.objectType() != kMathObjectType)
            return;
        const MathBoxPtr box = boxOf(format);
        if (!box)
            return;
        const double k = fitFactor(*document(), position, box->width);
        item.setWidth(box->width * k);
        item.setAscent(box->ascent * k);
        item.setDescent(box->descent * k);
    }
};

} // namespace

void installMathObjects(QTextDocument& document)
{
    if (!dynamic_cast<ChatDocumentLayout*>(document.documentLayout()))
        document.setDocumentLayout(new ChatDocumentLayout(&document));
    auto* layout = document.documentLayout();
    if (layout->handlerForObject(kMathObjectType))
        return;
    layout->registerHandler(kMathObjectType, new MathObjectHandler(&document));
}

// --- rendering ---

namespace {

using Kind = MarkdownBlock::Kind;

struct Segment {
    QString text;
    QTextCharFormat format;
    // For a format shared by many segments: where the document's number for it is kept once
    // known (-1 until then); none for a format of its own.
    int* number = nullptr;
};
using Line = std::vector<Segment>;

QString lineText(const Line& line)
{
    QString text;
    for (const Segment& segment : line)
        text += segment.text;
    return text;
}

// Splits the line so that a segment boundary falls at `unit`; returns the index of the segment
// that starts there.
size_t splitAt(Line& line, qsizetype unit)
{
    qsizetype position = 0;
    for (size_t k = 0; k < line.size(); ++k) {
        const qsizetype length = line[k].text.size();
        if (unit == position)
            return k;
        if (unit < position + length) {
            Segment tail{line[k].text.mid(unit - position), line[k].format};
            line[k].text.truncate(unit - position);
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(tail));
            return k + 1;
        }
        position += length;
    }
    return line.size();
}

struct Context {
    QList<int> path;
    double base = 0; // left offset of the enclosing quotes' content
    QList<double> bars; // x of the bars of the enclosing quotes, outermost first
    bool inQuote = false;
    bool failed = false;
    int start = 0;
    double indent = 0;
    std::optional<double> spacing;
};

QColor resolve(const kit::DynamicColor& color, kit::Appearance appearance)
{
    return color.resolve(appearance);
}

// While a render builds the document, the document moves no cursor as text goes in: it would walk
// over every cursor of the document at each insertion. The renderer moves its own; every other
// cursor stays where it was, those in the part rebuilt at its start (ChatRenderedText::rebuiltFrom).
class FixedCursors {
public:
    explicit FixedCursors(QTextDocument& document)
        : m_document(QTextDocumentPrivate::get(&document))
    {
        m_document->blockCursorAdjustment = true;
    }
    ~FixedCursors() { release(); }
    FixedCursors(const FixedCursors&) = delete;
    FixedCursors& operator=(const FixedCursors&) = delete;
    void release()
    {
        if (m_document)
            m_document->blockCursorAdjustment = false;
        m_document = nullptr;
    }

private:
    QTextDocumentPrivate* m_document;
};

class Renderer {
public:
    Renderer(const ChatMarkdownSource& source, QTextDocument& document, ChatRenderCache* cache)
        : m_source(source), m_cache(cache), m_store(cache ? cache : &m_ownStore), m_metrics(source.metrics), m_appearance(source.appearance),
          m_document(document), m_cursor(&document)
    {
    }

    bool partial() const { return m_partial; }

    // The index of the first top-level block to rebuild after `shown`, when the document still
    // shows it and only blocks differ (a reply that grows); none for a whole render.
    std::optional<size_t> resumeAt(const ChatMarkdownSource* shown) const
    {
        if (!shown || !m_cache || !m_cache->shown())
            return std::nullopt;
        const ChatRenderCache::Shown& last = *m_cache->shown();
        if (last.document != &m_document || last.characters != m_document.characterCount())
            return std::nullopt;
        // A failed part, the settings and the highlight reach every block: those render whole.
        if (shown->failedFrom || m_source.failedFrom || shown->highlight != m_source.highlight || shown->citations != m_source.citations ||
            shown->prefix != m_source.prefix || shown->firstBlock != m_source.firstBlock || shown->metrics != m_source.metrics || shown->appearance != m_source.appearance)
            return std::nullopt;
        if (last.marks.size() != shown->blocks.size())
            return std::nullopt;
        if (shown->blocks.empty())
            return std::nullopt;
        size_t k = 0;
        const size_t common = std::min(shown->blocks.size(), m_source.blocks.size());
        while (k < common && shown->blocks[k] == m_source.blocks[k])
            ++k;
        // The last block shown is rebuilt even when unchanged: the end of a render differs from
        // the middle.
        k = std::min(k, shown->blocks.size() - 1);
        if (k == 0)
            return std::nullopt;
        return k;
    }

    ChatRenderedText run(const ChatMarkdownSource* shown)
    {
        if (const auto k = resumeAt(shown))
            return resume(*k);
        if (m_cache)
            m_cache->shown().reset();
        // One edit block, no undo: the document is laid out once, after the whole reply is in.
        // While it is built the page has no size, so that the text system lays nothing out;
        // given its size back, it lays out from the top as far as it is asked to.
        m_document.setUndoRedoEnabled(false);
        const QSizeF page = m_document.pageSize();
        m_document.setPageSize(QSizeF(0, 0));
        m_document.clear();
        installMathObjects(m_document);
        m_document.setDocumentMargin(0);
        m_cursor = QTextCursor(&m_document);
        m_cursor.beginEditBlock();
        m_rendered.rebuiltFrom = 0;
        FixedCursors fixed(m_document);
        m_pendingBlock = true;
        m_afterTable = false;
        const auto count = static_cast<int>(m_source.blocks.size());
        const int m = std::min(m_source.failedFrom.value_or(count), count);
        Context top{m_source.prefix, 0, {}, false, false, 0, 0, std::nullopt};
        renderTopBlocks(0, static_cast<size_t>(m), top);
        Context failed = top;
        failed.failed = true;
        failed.start = m_source.firstBlock + m;
        renderBlocks(std::span(m_source.blocks).subspan(static_cast<size_t>(m)), failed);
        removeTrailingEmptyBlock();
        settleTextDirection();
        fixed.release();
        m_cursor.endEditBlock();
        m_document.setPageSize(page);
        m_rendered.current = currentMatch();
        rememberShown(m == count);
        return std::move(m_rendered);
    }

private:
    // Rebuilds the document from top-level block `k` on: what follows its start goes, the block
    // there gets back the formats it had, and rendering goes on as a whole render would.
    ChatRenderedText resume(size_t k)
    {
        m_partial = true;
        ChatRenderCache::Shown& last = *m_cache->shown();
        const ChatRenderCache::Mark mark = last.marks[k];
        m_marks.assign(last.marks.begin(), last.marks.begin() + static_cast<std::ptrdiff_t>(k));
        m_rendered.codeBlocks.assign(last.codeBlocks.begin(), last.codeBlocks.begin() + static_cast<std::ptrdiff_t>(mark.codeBlocks));
        m_cache->countReused(mark.lookups);
        m_lookups = mark.lookups;
        m_cursor = QTextCursor(&m_document);
        m_cursor.beginEditBlock();
        m_cursor.setPosition(mark.position);
        m_cursor.setPosition(m_document.characterCount() - 1, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
        m_rendered.rebuiltFrom = mark.position;
        FixedCursors fixed(m_document);
        m_cursor.setBlockFormat(mark.blockFormat);
        m_cursor.setBlockCharFormat(mark.blockCharFormat);
        m_cursor.setCharFormat(mark.cursorFormat);
        m_pendingBlock = mark.pendingBlock;
        m_afterTable = mark.afterTable;
        Context top{m_source.prefix, 0, {}, false, false, 0, 0, std::nullopt};
        renderTopBlocks(k, m_source.blocks.size(), top);
        removeTrailingEmptyBlock();
        settleTextDirection();
        fixed.release();
        m_cursor.endEditBlock();
        m_rendered.current = currentMatch();
        rememberShown(true);
        return std::move(m_rendered);
    }

    void renderTopBlocks(size_t from, size_t to, Context context)
    {
        for (size_t i = from; i < to; ++i) {
            // Only a render with a cache can be resumed.
            if (m_cache)
                m_marks.push_back({m_cursor.position(), m_pendingBlock, m_afterTable, m_rendered.codeBlocks.size(), m_lookups, m_cursor.blockFormat(),
                                   m_cursor.blockCharFormat(), m_cursor.charFormat()});
            context.start = m_source.firstBlock + static_cast<int>(i);
            renderBlocks(std::span(m_source.blocks).subspan(i, 1), context);
        }
    }

    // What a later render needs to rebuild only the end; only a render without a failed part
    // leaves it.
    void rememberShown(bool resumable)
    {
        if (!m_cache)
            return;
        if (!resumable) {
            m_cache->shown().reset();
            return;
        }
        m_cache->shown() = ChatRenderCache::Shown{&m_document, m_document.characterCount(), std::move(m_marks), m_rendered.codeBlocks};
    }

    double s(double v) const { return m_metrics.scaled(v); }

    QColor labelColor() const { return resolve(kit::DesignTokens::primaryLabel(), m_appearance); }
    QColor secondaryColor() const { return resolve(kit::dynamicOverlayColor(0.6, 0.6), m_appearance); }
    QColor textColor(const Context& context) const
    {
        if (context.failed)
            return resolve(kit::DesignTokens::systemRed(), m_appearance);
        return context.inQuote ? secondaryColor() : labelColor();
    }

    // The fonts of the roles are made once per render: blocks, items and cells ask for them
    // again and again.
    struct Fonts {
        QFont body;
        QFont heading1;
        QFont heading2;
        QFont heading;
        QFont tiny;
    };
    const Fonts& fonts() const
    {
        if (!m_fonts) {
            Fonts f;
            f.body = ChatMarkdownRenderer::bodyFont(m_metrics);
            // The point sizes of the title 2 and title 3 text styles (17 and 15), semibold.
            f.heading1 = semibold(17);
            f.heading2 = semibold(15);
            f.heading = kit::InterfaceMetrics::scaledFont(kit::TextStyle::headline, m_metrics.scale);
            f.tiny = f.body;
            f.tiny.setPixelSize(1);
            m_fonts = std::move(f);
        }
        return *m_fonts;
    }
    const QFont& body() const { return fonts().body; }
    QFont semibold(double size) const
    {
        return m_metrics.font(kit::FontToken{kit::TextStyle::body, QFont::DemiBold, false, size});
    }
    const QFont& headingFont(int level) const
    {
        if (level == 1)
            return fonts().heading1;
        if (level == 2)
            return fonts().heading2;
        return fonts().heading;
    }
    const QFont& tinyFont() const { return fonts().tiny; }

    double codeHeaderRoom() const { return s(8) + 16 + s(6); }

    QTextBlockFormat paragraphStyle(const Context& context, double indent) const
    {
        QTextBlockFormat format;
        format.setLineHeight(s(4), QTextBlockFormat::LineDistanceHeight);
        format.setLeftMargin(context.base + indent);
        format.setTextIndent(0);
        markQuoted(format, context);
        return format;
    }

    // Quotes are no frames (many sibling frames make the text system's layout slow): every
    // block inside one carries the bars the view draws beside it.
    static void markQuoted(QTextBlockFormat& format, const Context& context)
    {
        if (!context.bars.isEmpty())
            format.setProperty(ChatTextProperty::quoteBars, QVariant::fromValue(context.bars));
    }

    // Formats of one font and colour are made once and shared: filling a format with a font
    // is costly, and the document matches a shared format at once.
    QTextCharFormat charFormat(const QFont& font, const QColor& color) const { return sharedFormat(font, color).format; }

    // Text in one of those formats, going in by the document's number for it.
    Segment sharedText(const QString& text, const QFont& font, const QColor& color) const
    {
        SharedCharFormat& shared = sharedFormat(font, color);
        return {text, shared.format, &shared.number};
    }

    struct SharedCharFormat {
        QFont font;
        QColor color;
        QTextCharFormat format;
        int number = -1; // the document's number for the format, once known
    };
    SharedCharFormat& sharedFormat(const QFont& font, const QColor& color) const
    {
        for (SharedCharFormat& shared : m_charFormats) {
            if (shared.color == color && shared.font == font)
                return shared;
        }
        QTextCharFormat format;
        setFormatFont(format, font);
        format.setForeground(color);
        return m_charFormats.emplace_back(SharedCharFormat{font, color, format});
    }

    // A format names only the font properties its font sets, where the document's default font
    // gives the others the values the font has: the text system looks properties up one by one
    // in every format it reads, so a format of fewer properties is read faster. Where the default
    // would change one (a desktop font with a style name or letter spacing), the format names
    // them all.
    void setFormatFont(QTextCharFormat& format, const QFont& font) const
    {
        const bool inherits = font.resolve(m_document.defaultFont()) == font;
        format.setFont(font, inherits ? QTextCharFormat::FontPropertiesSpecifiedOnly : QTextCharFormat::FontPropertiesAll);
    }

    void beginBlock(const QTextBlockFormat& block, const QTextCharFormat& chars, int number = -1)
    {
        m_afterTable = false;
        if (m_pendingBlock) {
            m_cursor.setBlockFormat(block);
            m_cursor.setBlockCharFormat(chars);
            m_cursor.setCharFormat(chars);
            m_pendingBlock = false;
        } else {
            // As the cursor inserts a block, with the number of the shared text format found once.
            QTextDocumentPrivate* document = QTextDocumentPrivate::get(&m_document);
            const int at = m_cursor.position();
            document->insertBlock(at, number >= 0 ? number : document->formatCollection()->indexForFormat(block), numberOf(chars));
            m_cursor.setPosition(at + 1);
        }
    }

    // The block formats of one kind of block at one place (every paragraph of a list's items, the
    // space after each code box) are made once per render, with the document's number for them:
    // a reply has thousands of such blocks and a few such formats. `key` says what the format
    // depends on besides the quotes around it.
    struct BlockStyle {
        std::array<double, 6> key;
        QList<double> bars;
        QTextBlockFormat format;
        int number = -1;
    };
    template <typename Make>
    void beginStyledBlock(const std::array<double, 6>& key, const Context& context, const QTextCharFormat& chars, Make make)
    {
        BlockStyle* style = nullptr;
        for (BlockStyle& known : m_blockStyles) {
            if (known.key == key && known.bars == context.bars) {
                style = &known;
                break;
            }
        }
        if (!style) {
            style = &m_blockStyles.emplace_back(BlockStyle{key, context.bars, make(), -1});
            style->number = QTextDocumentPrivate::get(&m_document)->formatCollection()->indexForFormat(style->format);
        }
        beginBlock(style->format, chars, style->number);
    }

    // The document's number for a text format of the few a render uses for whole blocks.
    int numberOf(const QTextCharFormat& format) const
    {
        for (const auto& [known, number] : m_charNumbers) {
            if (known == format)
                return number;
        }
        QTextCharFormat clean = format;
        clean.clearProperty(QTextFormat::ObjectIndex);
        const int number = QTextDocumentPrivate::get(&m_document)->formatCollection()->indexForFormat(clean);
        m_charNumbers.emplace_back(format, number);
        return number;
    }

    void insertLine(const Line& line) { m_cursor.setPosition(insertSegments(m_cursor.position(), line)); }

    // Text goes in as the cursor would put it there, by the document directly: text of a shared
    // format by the document's number for the format (the text system would otherwise copy and
    // match the format again for every piece), neighbours of one shared format as one piece, and
    // line breaks with the block format of the block the text starts in and the text's format.
    // Returns where the text ends (the document moves no cursor while it is built, see
    // FixedCursors).
    int insertSegments(const int lineStart, const Line& line)
    {
        QTextDocumentPrivate* document = QTextDocumentPrivate::get(&m_document);
        int at = lineStart;
        int blockFormat = -1;
        QString merged;
        for (size_t i = 0; i < line.size(); ++i) {
            const Segment& segment = line[i];
            if (segment.text.isEmpty())
                continue;
            if (!segment.number) {
                QTextCharFormat format = segment.format;
                format.clearProperty(QTextFormat::ObjectIndex);
                insertShared(lineStart, at, segment.text, document->formatCollection()->indexForFormat(format), blockFormat);
                continue;
            }
            if (*segment.number < 0) {
                QTextCharFormat format = segment.format;
                format.clearProperty(QTextFormat::ObjectIndex);
                *segment.number = document->formatCollection()->indexForFormat(format);
            }
            const int number = *segment.number;
            size_t next = i + 1;
            while (next < line.size() && (line[next].text.isEmpty() || line[next].number == segment.number))
                ++next;
            const QString* text = &segment.text;
            if (next > i + 1) {
                merged.clear();
                for (size_t k = i; k < next; ++k)
                    merged += line[k].text;
                text = &merged;
            }
            i = next - 1;
            insertShared(lineStart, at, *text, number, blockFormat);
        }
        return at;
    }

    // Inserts the text at `at` and moves `at` past it. `blockFormat` is the document's number for
    // the format of the block the line began in (at `lineStart`), found at the first line break
    // (-1 until then): the blocks the line makes all get it.
    void insertShared(int lineStart, int& at, const QString& text, int format, int& blockFormat)
    {
        QTextDocumentPrivate* document = QTextDocumentPrivate::get(&m_document);
        const qsizetype size = text.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const qsizetype end = i;
            char16_t u = text[i].unicode();
            if (u == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                u = text[++i].unicode();
            if (u != u'\n' && u != u'\r' && u != QChar::ParagraphSeparator && u != QTextBeginningOfFrame && u != QTextEndOfFrame)
                continue;
            if (blockFormat < 0)
                blockFormat = document->formatCollection()->indexForFormat(m_document.findBlock(lineStart).blockFormat());
            if (end > start) {
                document->insert(at, text.mid(start, end - start), format);
                at += static_cast<int>(end - start);
            }
            document->insertBlock(at, blockFormat, format);
            ++at;
            start = i + 1;
        }
        if (start < size) {
            document->insert(at, start == 0 ? text : text.mid(start), format);
            at += static_cast<int>(size - start);
        }
    }

    // The rendered text never ends in a line feed; the block the text system keeps after a
    // final frame or table takes no height.
    void removeTrailingEmptyBlock()
    {
        const QTextBlock last = m_document.lastBlock();
        if (last.length() > 1 || last.blockFormat().hasProperty(ChatTextProperty::ruleX) || !last.previous().isValid())
            return;
        QTextCursor cursor(last);
        QTextBlockFormat format;
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat(tinyFont(), labelColor()));
    }

    // The text system finds a block's direction from its first strong letter each time it lays
    // the block out or draws it. A document without right-to-left letters is left to right in
    // every block, which it is told once instead; the renderer owns the document's direction.
    // The text a render removed may still be in the document's buffer: it can only leave the
    // direction to be found per block, as it was.
    void settleTextDirection()
    {
        QTextDocumentPrivate* document = QTextDocumentPrivate::get(&m_document);
        const Qt::LayoutDirection direction = hasRightToLeftLetters(document->buffer()) ? Qt::LayoutDirectionAuto : Qt::LeftToRight;
        // Set in place: nothing is laid out while the document is being built, and the blocks laid
        // out before a partial render hold no right-to-left letter either way.
        document->defaultTextOption.setTextDirection(direction);
    }

    static bool hasRightToLeftLetters(QStringView text)
    {
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            // No letter below Hebrew's block is right to left.
            if (units[i] < 0x0590)
                continue;
            char32_t code = units[i];
            if (QChar::isHighSurrogate(code) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
                code = QChar::surrogateToUcs4(units[i], units[i + 1]);
                ++i;
            }
            const QChar::Direction direction = QChar::direction(code);
            if (direction == QChar::DirR || direction == QChar::DirAL)
                return true;
        }
        return false;
    }

    std::optional<std::pair<int, int>> currentMatch() const
    {
        if (!m_source.highlight)
            return std::nullopt;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().boolProperty(ChatTextProperty::findCurrent))
                    return std::pair(fragment.position(), fragment.position() + fragment.length());
            }
        }
        // Cells live in tables, which the walk over blocks covers too.
        return std::nullopt;
    }

    // --- inline text ---

    Line inlineText(const StyledText& text, const QFont& base, const QColor& color) const
    {
        Line line;
        line.reserve(text.runs.size());
        for (const StyledRun& run : text.runs) {
            // Runs without a formula share a few formats per text font and colour, links one per
            // address besides: filling a format with a font is the costly part of building a run.
            const bool shared = !run.style.formula;
            const int k = int(run.style.emphasized) | int(run.style.stronglyEmphasized) << 1 | int(run.style.code) << 2 |
                          int(run.style.strikethrough) << 3;
            SharedFormats* slots = nullptr;
            SharedFormats::Shared* slot = nullptr;
            if (shared) {
                for (SharedFormats& entry : m_formatsFor) {
                    if (entry.color == color && entry.base == base) {
                        slots = &entry;
                        break;
                    }
                }
                if (!slots)
                    slots = &m_formatsFor.emplace_back(SharedFormats{base, color, {}, {}});
                slot = run.style.link.isEmpty() ? &slots->formats[k] : &slots->links[{k, run.style.link}];
                if (slot->format) {
                    line.push_back({run.text, *slot->format, &slot->number});
                    continue;
                }
            }
            QTextCharFormat format;
            format.setForeground(color);
            QFont font = base;
            if (run.style.hasIntent()) {
                if (run.style.stronglyEmphasized)
                    font.setWeight(QFont::Bold);
                if (run.style.emphasized)
                    font.setItalic(true);
                if (run.style.code) {
                    font = m_metrics.font(kit::FontToken{kit::TextStyle::body, QFont::Normal, true, 0});
                    format.setBackground(resolve(kit::dynamicOverlayColor(0.1, 0.08), m_appearance));
                }
                if (run.style.strikethrough)
                    font.setStrikeOut(true);
            }
            if (!run.style.link.isEmpty()) {
                const QUrl url(run.style.link);
                const QString scheme = url.scheme().toLower();
                if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
                    format.setAnchor(true);
                    format.setAnchorHref(run.style.link);
                    format.setForeground(resolve(kit::DesignTokens::accentColor(), m_appearance));
                }
            }
            setFormatFont(format, font);
            if (run.style.formula) {
                for (qsizetype n = 0; n < run.text.size(); ++n)
                    line.push_back(mathSegment(*run.style.formula, font, format));
            } else {
                slot->format = format;
                slot->number = -1;
                line.push_back({run.text, format, &slot->number});
            }
        }
        return line;
    }

    // One layout engine per text size and render; fonts of one size share it.
    const MathLayoutEngine* engineFor(const QFont& font) const
    {
        const int key = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF());
        if (const auto it = m_engines.find(key); it != m_engines.end())
            return it->second ? &*it->second : nullptr;
        double size = QFontMetricsF(font).xHeight() / MathFont::unitXHeight();
        if (size <= 0)
            size = key;
        auto engine = MathLayoutEngine::create(size);
        auto& slot = m_engines[key];
        if (engine)
            slot = std::move(*engine);
        return slot ? &*slot : nullptr;
    }

    // The part of a formula's key that its font gives, made once per font and render.
    const QString& fontKey(const QFont& font) const
    {
        for (const auto& [known, key] : m_fontKeys) {
            if (known == font)
                return key;
        }
        return m_fontKeys.emplace_back(font, QString::number(font.pixelSize()) + u'|' + font.key() + u'|').second;
    }

    Segment mathSegment(const MathFormula& formula, const QFont& font, QTextCharFormat format) const
    {
        // A formula's box depends on its tree, its style and the text size (or the text font when
        // no math font is installed).
        const QString key = fontKey(font) + QString::number(formula.display) + u'|' + formula.source;
        ++m_lookups;
        std::shared_ptr<const MathBox> box = m_store->box(key);
        if (!box) {
            MathBox laid;
            if (const MathLayoutEngine* engine = engineFor(font); engine && formula.root)
                laid = engine->layout(*formula.root, formula.display ? MathNode::Style::display : MathNode::Style::text, false);
            else
                laid = MathBox::text(formula.source, font);
            box = std::make_shared<const MathBox>(std::move(laid));
            m_store->storeBox(key, box);
        }
        format.setProperty(ChatTextProperty::mathBox, QVariant::fromValue(box));
        format.setObjectType(kMathObjectType);
        // Both callers hand in a format of `font` already.
        format.setProperty(ChatTextProperty::mathSource, formula.source);
        format.setProperty(ChatTextProperty::mathFormula, QVariant::fromValue(formula));
        format.setProperty(ChatTextProperty::mathDisplay, formula.display);
        format.setToolTip(formula.source);
        return {QString(QChar::ObjectReplacementCharacter), format};
    }

    void applyFindHighlights(Line& line, const QList<int>& path) const
    {
        if (!m_source.highlight)
            return;
        const ChatTextHighlight& highlight = *m_source.highlight;
        const auto ranges = findRanges(lineText(line), highlight.query);
        const bool dark = m_appearance == kit::Appearance::dark;
        QColor match = resolve(kit::DesignTokens::systemYellow(), m_appearance);
        QColor current = match;
        match.setAlphaF(dark ? 0.32f : 0.4f);
        current.setAlphaF(dark ? 0.9f : 0.95f);
        for (size_t i = 0; i < ranges.size(); ++i) {
            const bool isCurrent = highlight.current && highlight.current->leaf == path && highlight.current->index == static_cast<int>(i);
            const size_t from = splitAt(line, ranges[i].first);
            const size_t to = splitAt(line, ranges[i].first + ranges[i].second);
            for (size_t k = from; k < to; ++k) {
                QTextCharFormat& format = line[k].format;
                line[k].number = nullptr;
                format.setBackground(isCurrent ? current : match);
                if (isCurrent) {
                    format.setForeground(QColor(0, 0, 0));
                    format.setProperty(ChatTextProperty::findCurrent, true);
                }
            }
        }
    }

    void insertCitations(Line& line, const StyledText& styled) const
    {
        const auto anchors = ChatCitations::anchors(styled, m_source.citations);
        if (anchors.empty())
            return;
        const QString plain = styled.plainText();
        const auto characters = graphemeClusters(plain);
        for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
            qsizetype unit = 0;
            for (qsizetype k = 0; k < it->offset && k < static_cast<qsizetype>(characters.size()); ++k)
                unit += characters[static_cast<size_t>(k)].size();
            QTextCharFormat format;
            const QFont font = kit::InterfaceMetrics::scaledFont(kit::TextStyle::caption, m_metrics.scale);
            setFormatFont(format, font);
            // Raised 4 points (scaled and rounded like every length) at the caption's own size:
            // Qt's superscript would shrink it further. Qt takes the offset as a share of the
            // font's height.
            format.setBaselineOffset(100.0 * s(4) / QFontMetricsF(font).height());
            format.setAnchor(true);
            format.setAnchorHref(it->url.toString());
            format.setForeground(resolve(kit::DesignTokens::accentColor(), m_appearance));
            const size_t at = splitAt(line, unit);
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), Segment{QStringLiteral("[") + QString::number(it->number) + QStringLiteral("]"), format});
        }
    }

    Line textLine(const QString& markdown, const QFont& font, const QColor& color, const QList<int>& path) const
    {
        const StyledText styled = markdownAttributedString(markdown);
        Line line = inlineText(styled, font, color);
        applyFindHighlights(line, path);
        insertCitations(line, styled);
        return line;
    }

    // --- blocks ---

    void renderBlocks(std::span<const MarkdownBlock> blocks, const Context& context)
    {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const MarkdownBlock& block = blocks[i];
            const int a = context.start + static_cast<int>(i);
            QList<int> path = context.path;
            path.push_back(a);
            const double E = context.spacing.value_or(s(10));
            const QColor color = textColor(context);
            switch (block.kind) {
            case Kind::heading:
            case Kind::paragraph: {
                const QFont font = block.kind == Kind::heading ? headingFont(block.level) : body();
                const bool heading = block.kind == Kind::heading;
                beginStyledBlock({1, double(heading), double(heading && a > 0), context.base, context.indent, E}, context, charFormat(font, color),
                                 [&] {
                                     QTextBlockFormat format = paragraphStyle(context, context.indent);
                                     if (heading)
                                         format.setTopMargin(a > 0 ? s(6) : 0);
                                     format.setBottomMargin(E);
                                     return format;
                                 });
                insertLine(textLine(block.text, font, color, path));
                break;
            }
            case Kind::bulletList:
            case Kind::numberedList:
                renderList(block.items, block.kind == Kind::numberedList ? std::optional(block.start) : std::nullopt, path, context);
                break;
            case Kind::code: renderCode(block.language, block.text, path, context); break;
            case Kind::quote: {
                Context inner{path, context.base + context.indent + 2 + s(10), context.bars, true, context.failed, 0, 0, s(6)};
                inner.bars.push_back(context.base + context.indent);
                renderBlocks(block.blocks, inner);
                if (!m_pendingBlock) {
                    QTextBlockFormat last = m_cursor.blockFormat();
                    last.setBottomMargin(E);
                    m_cursor.setBlockFormat(last);
                }
                break;
            }
            case Kind::table: renderTable(block.table, path, context); break;
            case Kind::math: {
                beginStyledBlock({2, 0, 0, context.base, context.indent, E}, context, charFormat(body(), color), [&] {
                    QTextBlockFormat format = paragraphStyle(context, context.indent);
                    format.setAlignment(Qt::AlignHCenter);
                    format.setBottomMargin(E);
                    return format;
                });
                insertLine({mathSegment(*block.formula, body(), charFormat(body(), color))});
                break;
            }
            case Kind::pendingMath: {
                beginStyledBlock({2, 0, 0, context.base, context.indent, E}, context, charFormat(body(), color), [&] {
                    QTextBlockFormat format = paragraphStyle(context, context.indent);
                    format.setAlignment(Qt::AlignHCenter);
                    format.setBottomMargin(E);
                    return format;
                });
                insertLine({sharedText(QStringLiteral("\u2026"), body(), resolve(kit::dynamicOverlayColor(0.4, 0.42), m_appearance))});
                break;
            }
            case Kind::rule: {
                QTextBlockFormat format = paragraphStyle(context, context.indent);
                format.setLineHeight(1, QTextBlockFormat::FixedHeight);
                format.setBottomMargin(E);
                format.setProperty(ChatTextProperty::ruleX, context.base + context.indent);
                beginBlock(format, charFormat(tinyFont(), color));
                break;
            }
            }
        }
    }

    void renderList(const std::vector<MarkdownBlock::Item>& items, std::optional<int> start, const QList<int>& listPath, const Context& context)
    {
        int width = 1;
        if (start) {
            const int last = *start + std::max(static_cast<int>(items.size()) - 1, 0);
            width = static_cast<int>(QString::number(last).size()) + 1;
        }
        const double p = body().pixelSize();
        const double textIndent = std::ceil(width * p * 0.62) + s(8) + context.indent;
        const double E = context.spacing.value_or(s(10));
        for (size_t k = 0; k < items.size(); ++k) {
            const MarkdownBlock::Item& item = items[k];
            QString marker;
            if (item.checked)
                marker = *item.checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            else if (start)
                marker = QString::number(*start + static_cast<int>(k)) + u'.';
            else
                marker = QStringLiteral("\u2022");
            QList<int> itemPath = listPath;
            itemPath.push_back(static_cast<int>(k));
            for (size_t o = 0; o < item.blocks.size(); ++o) {
                const MarkdownBlock& block = item.blocks[o];
                const double after = (k + 1 == items.size() && o + 1 == item.blocks.size()) ? E : s(4);
                if (o == 0 && block.kind == Kind::paragraph) {
                    QList<int> paragraphPath = itemPath;
                    paragraphPath.push_back(0);
                    Line text = textLine(block.text, body(), textColor(context), paragraphPath);
                    // The marker stands where the item's text starts: on the right of a right-to-left
                    // item, whose hanging indent is mirrored. Left-hand, it would push the item's start
                    // past the right edge, marker and first letter cut off.
                    const bool rightToLeft = lineText(text).isRightToLeft();
                    beginStyledBlock({3, double(rightToLeft), textIndent, context.base, context.indent, after}, context,
                                     charFormat(body(), textColor(context)), [&] {
                                         QTextBlockFormat format = paragraphStyle(context, rightToLeft ? 0 : textIndent);
                                         if (rightToLeft) {
                                             format.setLayoutDirection(Qt::RightToLeft);
                                             format.setRightMargin(textIndent);
                                         }
                                         format.setTextIndent(context.indent - textIndent);
                                         // Tab stops count from where the first line starts. The text system swaps
                                         // left and right tabs in a right-to-left line, so that one is asked for
                                         // as a right tab.
                                         format.setTabPositions({QTextOption::Tab(textIndent - context.indent,
                                                                                  rightToLeft ? QTextOption::RightTab : QTextOption::LeftTab)});
                                         format.setBottomMargin(after);
                                         return format;
                                     });
                    Line line{sharedText(marker + u'\t', body(), secondaryColor())};
                    line.insert(line.end(), text.begin(), text.end());
                    insertLine(line);
                    continue;
                }
                Context inner{itemPath, context.base, context.bars, context.inQuote, context.failed, static_cast<int>(o), textIndent, after};
                renderBlocks(std::span(&block, 1), inner);
            }
        }
    }

    void renderCode(const std::optional<QString>& language, const QString& code, const QList<int>& path, const Context& context)
    {
        const double E = context.spacing.value_or(s(10));
        const double boxX = context.base + context.indent;
        const QFont font = ChatMarkdownRenderer::codeFont(m_metrics);
        QTextBlockFormat format;
        format.setLineHeight(s(4), QTextBlockFormat::LineDistanceHeight);
        format.setLeftMargin(boxX + s(12));
        format.setRightMargin(s(12));
        format.setProperty(ChatTextProperty::codeBoxX, boxX);
        markQuoted(format, context);
        const QTextCharFormat base = charFormat(font, textColor(context));
        Line line{sharedText(code, font, textColor(context))};
        if (!context.failed)
            applySyntaxColours(line, code, language);
        applyFindHighlights(line, path);
        // Right after a table the text system lays a block out over the table's last row and
        // space after, its top margin (the header room) left out: a block of no height between
        // them is what the box's first line follows instead. The text's first block has its top
        // margin left out too, so a reply opening with code gets the same block before its box.
        if (m_pendingBlock && (m_afterTable || m_cursor.position() == 0)) {
            beginStyledBlock({4, 0, 0, context.base, context.indent, 0}, context, charFormat(tinyFont(), labelColor()), [&] {
                QTextBlockFormat gap = paragraphStyle(context, context.indent);
                gap.setLineHeight(0, QTextBlockFormat::FixedHeight);
                gap.setProperty(ChatTextProperty::layoutGap, true);
                return gap;
            });
        }
        beginBlock(format, base);
        const int start = m_cursor.position();
        insertLine(line);
        const int end = m_cursor.position();
        // The box leaves room above the first line for the language and the copy button.
        // The text system keeps the larger of two touching margins, so the space after the block
        // before is added to the header room, which the view subtracts again.
        const QTextBlock firstBlock = m_document.findBlock(start);
        const double before = firstBlock.previous().isValid() ? firstBlock.previous().blockFormat().bottomMargin() : 0;
        QTextCursor first(firstBlock);
        QTextBlockFormat firstFormat = first.blockFormat();
        firstFormat.setTopMargin(before + codeHeaderRoom());
        firstFormat.setProperty(ChatTextProperty::codeHeaderRoom, codeHeaderRoom());
        first.setBlockFormat(firstFormat);
        QTextBlockFormat lastFormat = m_cursor.blockFormat();
        lastFormat.setBottomMargin(s(10));
        m_cursor.setBlockFormat(lastFormat);
        m_rendered.codeBlocks.push_back({boxX, start, end, code, language});
        // The block after the box is its space after.
        beginStyledBlock({5, 0, 0, context.base, context.indent, E}, context, charFormat(tinyFont(), labelColor()), [&] {
            QTextBlockFormat spacer = paragraphStyle(context, context.indent);
            spacer.setLineHeight(E, QTextBlockFormat::FixedHeight);
            return spacer;
        });
    }

    void applySyntaxColours(Line& line, const QString& code, const std::optional<QString>& word) const
    {
        const auto language = SyntaxLanguage::lookup(word);
        if (!language || code.size() > 40000)
            return;
        const QString key = word.value_or(QString()) + QChar(0) + code;
        ++m_lookups;
        std::shared_ptr<const std::vector<SyntaxToken>> cached = m_store->tokens(key);
        if (!cached) {
            cached = std::make_shared<const std::vector<SyntaxToken>>(syntaxTokens(syntaxUnits(code), *language));
            m_store->storeTokens(key, cached);
        }
        const std::vector<SyntaxToken>& tokens = *cached;
        if (tokens.empty())
            return;
        // The formats of the kinds are made once per render for each text format of code, and
        // the document's numbers for them found once: a reply holds many code blocks.
        const QTextCharFormat base = line.front().format;
        CodeFormats* entry = nullptr;
        for (CodeFormats& known : m_codeFormats) {
            if (known.base == base) {
                entry = &known;
                break;
            }
        }
        if (!entry) {
            static const std::pair<std::uint32_t, std::uint32_t> hex[11] = {
                {0xFC5FA3, 0xAD3DA4}, {0xFC6A5D, 0xD12F1B}, {0xD0BF69, 0x272AD8}, {0x7F8C98, 0x5D6C79},
                {0x5DD8FF, 0x1F7A85}, {0x67B7A4, 0x2B6A72}, {0xD0A8FF, 0x6C36A9}, {0xFD8F3F, 0x78492A},
                {0x6BBCDD, 0x0F68A0}, {0x67D97E, 0x1F7F3A}, {0xFC6A5D, 0xC0301F}};
            entry = &m_codeFormats.emplace_back();
            entry->base = base;
            for (int k = 0; k < 11; ++k) {
                entry->formats[k] = base;
                entry->formats[k].setForeground(resolve(kit::dynamicHexColor(hex[k].first, hex[k].second), m_appearance));
            }
        }
        const QTextCharFormat* formats = entry->formats;
        int* const baseNumber = &entry->baseNumber;
        int* const numbers = entry->numbers;
        Line coloured;
        coloured.reserve(tokens.size() * 2 + 1);
        // The spaces and tabs right before a token draw nothing, and every format of code has the
        // code's font: they take the token's colour, so that the text system, which itemizes
        // and shapes every run of one format apart, meets fewer runs. Line breaks, and what comes
        // before them, keep the code's own format (a block takes the format of its break).
        qsizetype at = 0;
        for (const SyntaxToken& token : tokens) {
            const int kind = static_cast<int>(token.kind);
            if (token.location > at) {
                const QStringView gap = QStringView(code).mid(at, token.location - at);
                qsizetype indent = gap.size();
                while (indent > 0 && (gap[indent - 1] == u' ' || gap[indent - 1] == u'\t'))
                    --indent;
                if (indent > 0)
                    coloured.push_back({gap.left(indent).toString(), base, baseNumber});
                if (indent < gap.size())
                    coloured.push_back({gap.mid(indent).toString(), formats[kind], &numbers[kind]});
            }
            coloured.push_back({code.mid(token.location, token.length), formats[kind], &numbers[kind]});
            at = token.location + token.length;
        }
        if (at < code.size())
            coloured.push_back({code.mid(at), base, baseNumber});
        line = std::move(coloured);
    }

    void renderTable(const MarkdownBlock::Table& table, const QList<int>& path, const Context& context)
    {
        const double E = context.spacing.value_or(s(10));
        const int columns = std::max(1, static_cast<int>(table.header.size()));
        const int rows = 1 + static_cast<int>(table.rows.size());
        QTextTableFormat format;
        format.setBorder(0);
        // No collapsed borders: with them the text system looks up every neighbour of every cell
        // for each padding it asks for.
        format.setBorderCollapse(false);
        format.setCellSpacing(0);
        // The paddings most cells have above and below (the halves of the lines between rows are
        // added in the text system's 1/64 px units, as it added them itself); the rest of the
        // room beside a cell's text is its blocks' margins. A cell format without paddings of its
        // own is smaller, and the text system copies a cell's format at each of its many look-ups.
        const double padding = std::trunc(s(6) * 64) / 64 + 0.5;
        format.setCellPadding(padding);
        format.setMargin(0);
        format.setLeftMargin(context.base + context.indent);
        format.setBottomMargin(E);
        // The text system drops the space after the block before a table; the table keeps it.
        if (!m_pendingBlock)
            format.setTopMargin(m_cursor.blockFormat().bottomMargin());
        const QColor separator = resolve(kit::dynamicOverlayColor(0.1, 0.1), m_appearance);
        // Rows are parted by 1 px lines, which the layout draws (ChatDocumentLayout::drawRowRules)
        // where collapsed cell borders were drawn before: half of each line's width was room taken
        // from the row above, half from the row below, and the paddings keep that room.
        format.setProperty(ChatTextProperty::rowRuleColor, separator);
        QTextTable* textTable = m_cursor.insertTable(rows, columns, format);
        const QFont headerFont = m_metrics.font(kit::FontToken{kit::TextStyle::subheadline, QFont::Medium, false, 0});
        const QColor headerFill = resolve(kit::dynamicOverlayColor(0.05, 0.04), m_appearance);
        // The formats of the cells, made once per table: [header, body][last row]; a body cell
        // above the last row keeps the format the table gave it. A new cell's format holds nothing
        // the cell does not get again here.
        QTextTableCellFormat cellFormats[2][2];
        for (int r = 0; r < 2; ++r) {
            for (int last = 0; last < 2; ++last) {
                QTextTableCellFormat& cellFormat = cellFormats[r][last];
                if (r == 0)
                    cellFormat.setTopPadding(s(6));
                if (last)
                    cellFormat.setBottomPadding(s(6));
                if (r == 0)
                    cellFormat.setBackground(headerFill);
            }
        }
        std::vector<QTextBlockFormat> blockFormats(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            QTextBlockFormat& blockFormat = blockFormats[static_cast<size_t>(c)];
            blockFormat.setLineHeight(s(4), QTextBlockFormat::LineDistanceHeight);
            blockFormat.setLeftMargin(s(10) - padding);
            blockFormat.setRightMargin(s(10) - padding);
            const auto alignment = c < static_cast<int>(table.alignments.size()) ? table.alignments[static_cast<size_t>(c)]
                                                                                  : MarkdownBlock::Table::Alignment::leading;
            // Leading follows the cell's writing direction; trailing is the right edge in every
            // direction (a plain right alignment would be mirrored in a right-to-left cell).
            blockFormat.setAlignment(alignment == MarkdownBlock::Table::Alignment::center ? Qt::Alignment(Qt::AlignHCenter)
                                     : alignment == MarkdownBlock::Table::Alignment::trailing
                                         ? Qt::Alignment(Qt::AlignRight | Qt::AlignAbsolute)
                                         : Qt::Alignment(Qt::AlignLeft));
            // The quotes around the table reach over its cells.
            markQuoted(blockFormat, context);
            if (!context.bars.isEmpty())
                blockFormat.setProperty(ChatTextProperty::quotedCell, true);
        }
        QTextDocumentPrivate* document = QTextDocumentPrivate::get(&m_document);
        QTextFormatCollection* collection = document->formatCollection();
        int cellNumbers[2][2];
        for (int r = 0; r < 2; ++r) {
            for (int last = 0; last < 2; ++last) {
                QTextCharFormat cellFormat = cellFormats[r][last];
                cellFormat.setObjectIndex(textTable->objectIndex());
                cellFormat.setObjectType(QTextFormat::TableCellObject);
                cellNumbers[r][last] = collection->indexForFormat(cellFormat);
            }
        }
        std::vector<int> blockNumbers;
        for (const QTextBlockFormat& blockFormat : blockFormats)
            blockNumbers.push_back(collection->indexForFormat(blockFormat));
        for (int r = 0; r < rows; ++r) {
            const QStringList& cells = r == 0 ? table.header : table.rows[static_cast<size_t>(r - 1)];
            const QFont& font = r == 0 ? headerFont : body();
            const QColor color = context.failed ? resolve(kit::DesignTokens::systemRed(), m_appearance)
                                 : (r == 0 || context.inQuote) ? secondaryColor()
                                                               : labelColor();
            for (int c = 0; c < columns; ++c) {
                QTextTableCell cell = textTable->cellAt(r, c);
                // The cell's format and its block's, set as the table would set them, by the
                // document's numbers for them found once per table.
                QTextDocumentPrivate::FragmentMap& fragments = document->fragmentMap();
                const int first = cell.firstPosition();
                if (r == 0 || r + 1 == rows)
                    fragments.fragment(document->find(first - 1).n)->format = cellNumbers[r > 0 ? 1 : 0][r + 1 == rows ? 1 : 0];
                const QTextBlock block = m_document.findBlock(first);
                document->blockMap().fragment(static_cast<uint>(block.fragmentIndex()))->format = blockNumbers[static_cast<size_t>(c)];
                QList<int> cellPath = path;
                cellPath << r << c;
                const QString text = c < cells.size() ? cells[c] : QString();
                insertSegments(first, textLine(text, font, color, cellPath));
            }
        }
        m_cursor.setPosition(textTable->lastPosition() + 1);
        m_pendingBlock = true;
        m_afterTable = true;
    }

    const ChatMarkdownSource& m_source;
    ChatRenderCache* m_cache = nullptr;
    // Formulas and code blocks met again in one render share their box or tokens even without
    // a cache from the caller: a reply repeating a formula would otherwise have each copy
    // typeset anew and matched against every earlier copy's format, which grows with the
    // square of their number.
    ChatRenderCache m_ownStore;
    ChatRenderCache* m_store = nullptr;
    kit::InterfaceMetrics m_metrics;
    kit::Appearance m_appearance;
    QTextDocument& m_document;
    QTextCursor m_cursor;
    bool m_pendingBlock = true;
    // The pending block is the one right after a table.
    bool m_afterTable = false;
    ChatRenderedText m_rendered;
    mutable std::map<int, std::optional<MathLayoutEngine>> m_engines;
    std::vector<ChatRenderCache::Mark> m_marks;
    struct SharedFormats {
        struct Shared {
            std::optional<QTextCharFormat> format;
            int number = -1; // the document's number for the format, once known
        };
        QFont base;
        QColor color;
        Shared formats[16]; // by style
        // Links by style and address; a map keeps each entry where it is as it grows, and
        // segments point at the numbers.
        std::map<std::pair<int, QString>, Shared> links;
    };
    struct CodeFormats {
        QTextCharFormat base;
        int baseNumber = -1;
        QTextCharFormat formats[11];
        int numbers[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    };
    // Few per render (one per text format of code); the list keeps each where it is as it grows.
    mutable std::deque<CodeFormats> m_codeFormats;
    std::vector<BlockStyle> m_blockStyles;
    // Few per render (one per text font and colour); a list is searched faster than hashed.
    mutable std::deque<SharedFormats> m_formatsFor;
    // A list: segments point at the numbers.
    mutable std::deque<SharedCharFormat> m_charFormats;
    mutable std::vector<std::pair<QTextCharFormat, int>> m_charNumbers;
    // A list: the entries are referred to while it stays as it is.
    mutable std::deque<std::pair<QFont, QString>> m_fontKeys;
    mutable std::optional<Fonts> m_fonts;
    mutable int m_lookups = 0;
    bool m_partial = false;
};

} // namespace

ChatRenderCache::ChatRenderCache() = default;
ChatRenderCache::~ChatRenderCache() = default;

namespace {

// An entry of this render, else one of the last render carried over into this one.
template <typename Value>
Value carriedOver(QHash<QString, Value>& current, const QHash<QString, Value>& previous, const QString& key, int& hits)
{
    Value found = current.value(key);
    if (!found) {
        found = previous.value(key);
        if (found)
            current.insert(key, found);
    }
    hits += found ? 1 : 0;
    return found;
}

} // namespace

std::shared_ptr<const MathBox> ChatRenderCache::box(const QString& key)
{
    return carriedOver(m_boxes, m_previousBoxes, key, m_hits);
}

void ChatRenderCache::storeBox(const QString& key, std::shared_ptr<const MathBox> box)
{
    m_boxes.insert(key, std::move(box));
}

std::shared_ptr<const std::vector<SyntaxToken>> ChatRenderCache::tokens(const QString& key)
{
    return carriedOver(m_tokens, m_previousTokens, key, m_hits);
}

void ChatRenderCache::storeTokens(const QString& key, std::shared_ptr<const std::vector<SyntaxToken>> tokens)
{
    m_tokens.insert(key, std::move(tokens));
}

void ChatRenderCache::endRender(bool partial)
{
    if (partial) {
        for (auto it = m_previousBoxes.begin(); it != m_previousBoxes.end(); ++it)
            m_boxes.insert(it.key(), it.value());
        for (auto it = m_previousTokens.begin(); it != m_previousTokens.end(); ++it)
            m_tokens.insert(it.key(), it.value());
    }
    m_previousBoxes = std::exchange(m_boxes, {});
    m_previousTokens = std::exchange(m_tokens, {});
}

ChatMarkdownRenderer::ChatMarkdownRenderer(const ChatMarkdownSource& source, ChatRenderCache* cache)
    : m_source(source), m_cache(cache)
{
}

ChatRenderedText ChatMarkdownRenderer::render(QTextDocument& document, const ChatMarkdownSource* shown)
{
    Renderer renderer(m_source, document, m_cache);
    ChatRenderedText rendered = renderer.run(shown);
    if (m_cache)
        m_cache->endRender(renderer.partial());
    return rendered;
}

QFont ChatMarkdownRenderer::bodyFont(const kit::InterfaceMetrics& metrics)
{
    return kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, metrics.scale);
}

QFont ChatMarkdownRenderer::codeFont(const kit::InterfaceMetrics& metrics)
{
    return metrics.font(kit::FontToken{kit::TextStyle::callout, QFont::Normal, true, 0});
}

} // namespace kv

#include "chat_markdown_renderer.moc"
