#include "ai/rendering/ui/chat_selectable_text_view.h"

#include "palette/kit/ui/web_link_opening.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/pasteboard.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QUrl>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QSet>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include <cmath>

namespace kv {

namespace {
QAccessibleInterface* chatTextAccessible(const QString& className, QObject* object);

constexpr int kHeaderHeight = 16;
constexpr auto kCopiedFor = std::chrono::milliseconds(1200);

bool writeToClipboard(const QString& text, const QString& html = QString())
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    if (html.isEmpty()) {
        clipboard->setText(text, QClipboard::Clipboard);
        return true;
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setHtml(html);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

QColor overlay(double dark, double light, kit::Appearance appearance)
{
    return kit::dynamicOverlayColor(dark, light).resolve(appearance);
}

} // namespace

ChatTextWriter pasteboardTextWriter(Pasteboard& pasteboard)
{
    return ChatTextWriter::rich([&pasteboard](const QString& text, const QString& html) {
        std::vector<PasteboardRepresentation> representations{{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}};
        if (!html.isEmpty())
            representations.push_back({QStringLiteral("text/html"), html.toUtf8()});
        return pasteboard.write(std::move(representations));
    });
}

// --- code header ---

ChatCodeHeader::ChatCodeHeader(QWidget* parent, ChatTextWriter writer)
    : QWidget(parent), m_writer(std::move(writer)), m_label(new QLabel(this)), m_button(new QToolButton(this))
{
    setCursor(Qt::ArrowCursor);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setIconSize(QSize(14, 14));
    m_button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    connect(m_button, &QToolButton::clicked, this, &ChatCodeHeader::copyCode);
    m_reset.setSingleShot(true);
    m_reset.setInterval(kCopiedFor);
    connect(&m_reset, &QTimer::timeout, this, &ChatCodeHeader::showIdle);
    showIdle();
}

void ChatCodeHeader::setBlock(const QString& code, const std::optional<QString>& language, const QFont& labelFont, kit::Appearance appearance)
{
    m_code = code;
    m_language = language.value_or(QString());
    m_label->setFont(labelFont);
    fitLabel();
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, overlay(0.4, 0.42, appearance));
    m_label->setPalette(palette);
    if (m_appearance != appearance) {
        m_appearance = appearance;
        refreshIcon();
    }
}

QString ChatCodeHeader::labelText() const
{
    return m_language;
}

void ChatCodeHeader::fitLabel()
{
    // A language too long for the header ends in an ellipsis rather than being cut mid-letter
    // under the copy button; a screen reader still reads it whole.
    m_label->setText(m_label->fontMetrics().elidedText(m_language, Qt::ElideRight, m_label->width()));
    m_label->setAccessibleName(m_language);
}

void ChatCodeHeader::copyCode()
{
    const bool written = m_writer ? m_writer(m_code) : writeToClipboard(m_code);
    if (!written) {
        // Only a write that took is confirmed.
        Q_EMIT copyFailed();
        return;
    }
    showCopied();
    m_reset.start();
}

void ChatCodeHeader::showIdle()
{
    m_copied = false;
    const QString text = QCoreApplication::translate("ChatCodeHeader", "Copy Code");
    m_button->setToolTip(text);
    m_button->setAccessibleName(text);
    refreshIcon();
}

void ChatCodeHeader::showCopied()
{
    m_copied = true;
    const QString text = QCoreApplication::translate("ChatCodeHeader", "Copied");
    m_button->setToolTip(text);
    m_button->setAccessibleName(text);
    refreshIcon();
}

void ChatCodeHeader::refreshIcon()
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::drawSymbol(painter, m_copied ? QStringLiteral("checkmark") : QStringLiteral("square.on.square"), QRectF(1, 1, 14, 14),
                    overlay(0.6, 0.6, m_appearance));
    painter.end();
    m_button->setIcon(QIcon(pixmap));
}

void ChatCodeHeader::resizeEvent(QResizeEvent*)
{
    m_button->setGeometry(std::max(0, width() - kHeaderHeight), 0, kHeaderHeight, kHeaderHeight);
    m_label->setGeometry(0, 0, std::max(0, width() - 2 * kHeaderHeight), kHeaderHeight);
    fitLabel();
}

// --- text view ---

ChatSelectableTextView::ChatSelectableTextView(QWidget* parent)
    : QTextEdit(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(chatTextAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    installMathObjects(*document());
    // A reply is read, not edited: the keyboard selects from where a click went, and no caret blinks
    // (the width is kept by the document's layout, so it is set once that layout is in place).
    setCursorWidth(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { updateGeometry(); });
}

void ChatSelectableTextView::update(const ChatMarkdownSource& source)
{
    if (m_source && *m_source == source)
        return;
    const std::optional<ChatMarkdownSource> shown = std::exchange(m_source, source);
    const int scroll = verticalScrollBar()->value();
    const int position = textCursor().position();
    const int anchor = textCursor().anchor();
    const int oldEnd = document()->characterCount() - 1;
    // A cursor or selection inside the text (someone reading, or dragging over a streaming reply)
    // is kept where the text up to it comes back unchanged: the text before is needed to tell.
    const QString before = position != oldEnd || anchor != oldEnd ? document()->toRawText() : QString();
    m_rendered = ChatMarkdownRenderer(*m_source, &m_cache).render(*document(), shown ? &*shown : nullptr);
    // Laid out whole before the scroll position is given back, so that it is not clamped.
    (void)document()->documentLayout()->documentSize();
    // The render leaves the text cursor where it was, at the start of the part it rebuilt if it was
    // there. A place in that part whose text up to it is as it was stays; any other goes past that
    // part, as it went when the text went in before it (the end of the text follows the text).
    const int from = m_rendered.rebuiltFrom;
    if (position >= from || anchor >= from) {
        const int end = document()->characterCount() - 1;
        qsizetype same = from;
        if (!before.isEmpty()) {
            const QString after = document()->toRawText();
            const qsizetype length = std::min(before.size(), after.size());
            while (same < length && before[same] == after[same])
                ++same;
        }
        auto follow = [&](int at) { return at < from || (at <= same && at != oldEnd) ? at : end; };
        QTextCursor cursor(document());
        cursor.setPosition(follow(anchor));
        cursor.setPosition(follow(position), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    verticalScrollBar()->setValue(scroll);
    ++m_renderCount;
    m_measured.clear();
    updateGeometry();
    refreshDecorations();
    viewport()->update();
}

void ChatSelectableTextView::setTextWriter(ChatTextWriter writer)
{
    m_writer = std::move(writer);
}

QSizeF ChatSelectableTextView::measure(std::optional<double> width)
{
    for (const Measured& measured : m_measured)
        if (measured.width == width)
            return measured.size;
    // A layout asks for a few widths in turn (with and without a scroll bar, say): each is kept
    // until the text changes.
    const auto keep = [this, width](QSizeF size) {
        if (m_measured.size() >= 4)
            m_measured.erase(m_measured.begin());
        m_measured.push_back(Measured{width, size});
        return size;
    };
    if (width && !m_painted && !isVisible() && window() != this && window()->isVisible() && document()->textWidth() > 0
        && *width != document()->textWidth()) {
        // New, and hidden in a shown window until the part of the list it is in shows (a part of
        // a long reply just built): what is asked now is asked again at the width it shows at,
        // and laying the text out at each guess on the way would cost more than a frame. The
        // text keeps its area.
        const double laidOut = document()->textWidth();
        const double height = document()->documentLayout()->documentSize().height();
        return QSizeF(std::ceil(*width), std::ceil(height * laidOut / std::max(1.0, *width)));
    }
    if (width && (!isVisible() || !m_painted) && *width != document()->textWidth()) {
        // Not on screen yet: nothing there to disturb, and the width asked is the one it will
        // be shown at, so the view's own layout is done once instead of a copy's every time, and
        // its resize then finds it done.
        document()->setTextWidth(*width);
    }
    if (width && *width == document()->textWidth()) {
        // The width the view lays its text out at: its own layout answers.
        const QSizeF own = document()->documentLayout()->documentSize();
        return keep(QSizeF(std::ceil(*width), std::ceil(own.height())));
    }
    // A copy of the document keeps the visible layout undisturbed.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    installMathObjects(*copy);
    copy->setDocumentMargin(0);
    copy->setTextWidth(width.value_or(-1));
    QSizeF size = copy->documentLayout()->documentSize();
    if (!width)
        size.setWidth(copy->idealWidth());
    return keep(QSizeF(std::ceil(width.value_or(size.width())), std::ceil(size.height())));
}

int ChatSelectableTextView::heightForWidth(int width) const
{
    return static_cast<int>(const_cast<ChatSelectableTextView*>(this)->measure(width).height());
}

QSize ChatSelectableTextView::sizeHint() const
{
    // The width the text is laid out at; a view not yet placed has only the default size, which
    // would lay the whole text out again at a hundred pixels.
    const double laidOut = document()->textWidth();
    const int width = laidOut > 0 ? int(laidOut) : this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : 640;
    return {width, heightForWidth(width)};
}

void ChatSelectableTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // The text edit makes the view's font the document's default font, from which the reply's
    // formats may take the font properties they leave out: a new font renders the reply anew.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) && m_source)
        update(*std::exchange(m_source, std::nullopt));
}

void ChatSelectableTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    refreshDecorations();
}

void ChatSelectableTextView::refreshDecorations()
{
    if (width() <= 0)
        return;
    auto* layout = document()->documentLayout();
    const kit::InterfaceMetrics metrics = m_source ? m_source->metrics : kit::InterfaceMetrics{};
    const kit::Appearance appearance = m_source ? m_source->appearance : kit::Appearance::light;
    std::vector<QRectF> boxes;
    for (const ChatRenderedText::CodeBlock& block : m_rendered.codeBlocks) {
        const QTextBlock first = document()->findBlock(block.start);
        const QTextBlock last = document()->findBlock(block.end);
        const QRectF top = layout->blockBoundingRect(first);
        const QRectF bottom = layout->blockBoundingRect(last);
        // Block rectangles leave out their margins: the header room above, the padding below.
        const double y = top.top() - first.blockFormat().doubleProperty(ChatTextProperty::codeHeaderRoom);
        const double end = bottom.bottom() + last.blockFormat().bottomMargin();
        boxes.emplace_back(block.boxX, y, std::max(0.0, viewport()->width() - block.boxX), end - y);
    }
    if (boxes != m_codeBoxes) {
        m_codeBoxes = std::move(boxes);
        viewport()->update();
    }
    while (m_headers.size() > m_rendered.codeBlocks.size()) {
        delete m_headers.back();
        m_headers.pop_back();
    }
    while (m_headers.size() < m_rendered.codeBlocks.size()) {
        auto* header = new ChatCodeHeader(viewport(), [this](const QString& text) { return m_writer ? m_writer(text) : writeToClipboard(text); });
        connect(header, &ChatCodeHeader::copyFailed, this, &ChatSelectableTextView::copyFailed);
        header->show();
        m_headers.push_back(header);
    }
    const double h = metrics.scaled(12);
    const double v = metrics.scaled(8);
    const QFont labelFont = kit::InterfaceMetrics::scaledFont(kit::TextStyle::caption, metrics.scale);
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (size_t k = 0; k < m_headers.size(); ++k) {
        const ChatRenderedText::CodeBlock& block = m_rendered.codeBlocks[k];
        m_headers[k]->setBlock(block.code, block.language, labelFont, appearance);
        const QRectF& box = m_codeBoxes[k];
        m_headers[k]->setGeometry(QRectF(box.left() + h, box.top() + v, std::max(0.0, box.width() - 2 * h), kHeaderHeight)
                                      .toRect()
                                      .translated(-scroll));
    }
    std::optional<QRectF> match;
    if (m_rendered.current) {
        QTextCursor cursor(document());
        cursor.setPosition(m_rendered.current->first);
        QRectF rect = cursorRect(cursor);
        cursor.setPosition(m_rendered.current->second);
        rect = rect.united(cursorRect(cursor));
        match = rect.translated(scroll);
    }
    if (match != m_reportedMatch) {
        m_reportedMatch = match;
        // Reported after this update has finished.
        QTimer::singleShot(0, this, [this, match] { Q_EMIT currentMatchChanged(match); });
    }
}

void ChatSelectableTextView::paintDecorations(QPainter& painter, const QRectF& area)
{
    if (!m_source)
        return;
    const kit::Appearance appearance = m_source->appearance;
    const double radius = m_source->metrics.scaled(14);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRectF& box : m_codeBoxes) {
        if (!box.intersects(area))
            continue;
        // The kit's continuous corners, as every other box of the chat has.
        const QPainterPath path = kit::roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), radius);
        painter.fillPath(path, overlay(0.05, 0.04, appearance));
        painter.strokePath(path, QPen(overlay(0.1, 0.1, appearance), 1));
    }
    auto* layout = document()->documentLayout();
    // Quote bars: runs of blocks that carry the same bar, drawn from the first block's top to the
    // last one's bottom.
    const QColor barColor = overlay(0.2, 0.18, appearance);
    QHash<int, QRectF> open; // bar x (whole points) -> its run so far
    auto flush = [&](int key) {
        const QRectF run = open.take(key);
        painter.fillRect(QRectF(run.left(), run.top(), 2, run.height()), barColor);
    };
    // Only the blocks beside the painted area are read (a long reply has thousands, and every
    // paint would read them all): from the last block that starts above the area, so that a bar
    // beside the gap before the first block in the area is drawn, to the first one below it.
    const int hit = layout->hitTest(QPointF(0, area.top()), Qt::FuzzyHit);
    QTextBlock first = hit >= 0 ? document()->findBlock(hit) : document()->begin();
    while (first.previous().isValid() && layout->blockBoundingRect(first).top() >= area.top())
        first = first.previous();
    QTextBlock end; // past the last block read; none when the reply's last block is read
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const QList<double> bars = format.property(ChatTextProperty::quoteBars).value<QList<double>>();
        QSet<int> here;
        QRectF rect = layout->blockBoundingRect(block);
        const bool below = rect.top() > area.bottom();
        if (format.boolProperty(ChatTextProperty::quotedCell)) {
            // A cell's text lies inside its padding; the bar runs beside the whole cell.
            if (QTextTable* table = QTextCursor(block).currentTable()) {
                const QTextTableCellFormat cell = table->cellAt(block.position()).format().toTableCellFormat();
                // A cell without paddings of its own has the table's.
                const double padding = table->format().cellPadding();
                rect.adjust(0, cell.hasProperty(QTextFormat::TableCellTopPadding) ? -cell.topPadding() : -padding, 0,
                            cell.hasProperty(QTextFormat::TableCellBottomPadding) ? cell.bottomPadding() : padding);
            }
        }
        for (double x : bars) {
            const int key = qRound(x * 4);
            here.insert(key);
            // The cells of a row end at different heights: the run ends at the lowest.
            if (open.contains(key))
                open[key].setBottom(std::max(open[key].bottom(), rect.bottom()));
            else
                open.insert(key, QRectF(x, rect.top(), 2, rect.height()));
        }
        for (int key : open.keys()) {
            if (!here.contains(key))
                flush(key);
        }
        if (below) {
            end = block.next();
            break;
        }
    }
    for (int key : open.keys())
        flush(key);
    for (QTextBlock block = first; block.isValid() && block != end; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(ChatTextProperty::ruleX))
            continue;
        const QRectF rect = layout->blockBoundingRect(block);
        const double x = format.doubleProperty(ChatTextProperty::ruleX);
        painter.fillRect(QRectF(x, rect.top() + format.topMargin(), std::max(0.0, viewport()->width() - x), 1), overlay(0.1, 0.12, appearance));
    }
}

void ChatSelectableTextView::paintEvent(QPaintEvent* event)
{
    m_painted = true;
    {
        QPainter painter(viewport());
        const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
        painter.translate(-scroll);
        paintDecorations(painter, QRectF(event->rect()).translated(scroll));
    }
    QTextEdit::paintEvent(event);
}

QString ChatSelectableTextView::plainText(int from, int to, std::vector<int>* positions) const
{
    auto standFor = [&](int position, qsizetype count) {
        if (positions)
            positions->insert(positions->end(), count, position);
    };
    QString text;
    QTextBlock block = document()->findBlock(from);
    bool firstBlock = true;
    while (block.isValid() && block.position() <= to) {
        // The empty block that only keeps a code box clear of what is above it is no line of text.
        if (block.length() <= 1 && block.blockFormat().boolProperty(ChatTextProperty::layoutGap)) {
            block = block.next();
            continue;
        }
        if (!firstBlock) {
            text += u'\n';
            standFor(block.position() - 1, 1);
        }
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(ChatTextProperty::mathSource)) {
                // A formula is one character drawn as a picture; text holds its source.
                const QString source = format.stringProperty(ChatTextProperty::mathSource);
                for (int k = start; k < end; ++k) {
                    text += source;
                    standFor(k, source.size());
                }
            } else {
                text += fragment.text().mid(start - fragment.position(), end - start);
                for (int k = start; k < end; ++k)
                    standFor(k, 1);
            }
        }
        block = block.next();
    }
    return text;
}

QString ChatSelectableTextView::selectedPlainText() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return {};
    return plainText(cursor.selectionStart(), cursor.selectionEnd());
}

ChatSelectableTextView::SpokenText ChatSelectableTextView::spokenText() const
{
    SpokenText spoken;
    const int end = std::max(0, document()->characterCount() - 1);
    spoken.text = plainText(0, end, &spoken.positions);
    return spoken;
}

namespace {

// What a screen reader reads of a reply: its text with every formula's source where the formula
// stands, instead of the object character the document keeps there. Offsets are those of that
// text; the view's cursor and selection are mapped to and from the document's.
class ChatTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChatTextAccessible(ChatSelectableTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->spokenText().text;
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        const QTextCursor cursor = view()->textCursor();
        if (index != 0 || !cursor.hasSelection())
            return;
        const auto spoken = view()->spokenText();
        *start = toSpoken(spoken, cursor.selectionStart());
        *end = toSpoken(spoken, cursor.selectionEnd());
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        view()->setTextCursor(cursor);
    }
    void setSelection(int, int start, int end) override
    {
        const auto spoken = view()->spokenText();
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(toDocument(spoken, start));
        cursor.setPosition(toDocument(spoken, end), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return toSpoken(view()->spokenText(), view()->textCursor().position()); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(toDocument(view()->spokenText(), position));
        view()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override
    {
        const QString all = view()->spokenText().text;
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(view()->spokenText().text.size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString all = view()->spokenText().text;
        const auto [from, to] = unitAt(all, offset, type);
        if (from <= 0) {
            *start = *end = 0;
            return {};
        }
        std::tie(*start, *end) = unitAt(all, from - 1, type);
        return all.mid(*start, *end - *start);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString all = view()->spokenText().text;
        const auto [from, to] = unitAt(all, offset, type);
        if (to >= all.size()) {
            *start = *end = int(all.size());
            return {};
        }
        std::tie(*start, *end) = unitAt(all, to, type);
        return all.mid(*start, *end - *start);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        const QString all = view()->spokenText().text;
        std::tie(*start, *end) = unitAt(all, offset, type);
        return all.mid(*start, *end - *start);
    }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(toDocument(view()->spokenText(), offset));
        const QRect rect = view()->cursorRect(cursor);
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        return toSpoken(view()->spokenText(), view()->cursorForPosition(local).position());
    }
    void scrollToSubstring(int start, int) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(toDocument(view()->spokenText(), start));
        view()->setTextCursor(cursor);
        view()->ensureCursorVisible();
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset + 1;
        return {};
    }

private:
    ChatSelectableTextView* view() const { return static_cast<ChatSelectableTextView*>(widget()); }

    // The first character that stands for `position` or a later one of the document.
    static int toSpoken(const ChatSelectableTextView::SpokenText& spoken, int position)
    {
        return int(std::lower_bound(spoken.positions.begin(), spoken.positions.end(), position) - spoken.positions.begin());
    }
    // The document position just after the character before `offset`: a formula's source counts
    // whole, wherever in it the offset falls.
    static int toDocument(const ChatSelectableTextView::SpokenText& spoken, int offset)
    {
        offset = std::clamp(offset, 0, int(spoken.positions.size()));
        if (offset == 0)
            return spoken.positions.empty() ? 0 : spoken.positions.front();
        if (offset < int(spoken.positions.size()) && spoken.positions[offset] == spoken.positions[offset - 1])
            return spoken.positions[offset - 1];
        return spoken.positions[offset - 1] + 1;
    }
    static std::pair<int, int> unitAt(const QString& text, int offset, QAccessible::TextBoundaryType type)
    {
        const int size = int(text.size());
        offset = std::clamp(offset, 0, size);
        switch (type) {
        case QAccessible::NoBoundary: return {0, size};
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary: {
            const int from = offset == 0 ? 0 : int(text.lastIndexOf(u'\n', offset - 1)) + 1;
            const int newline = int(text.indexOf(u'\n', offset));
            return {from, newline < 0 ? size : newline + 1};
        }
        default: break;
        }
        if (offset == size)
            return {size, size};
        const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                       : type == QAccessible::SentenceBoundary
                                                           ? QTextBoundaryFinder::Sentence
                                                           : QTextBoundaryFinder::Grapheme;
        QTextBoundaryFinder finder(kind, text);
        finder.setPosition(offset + 1);
        const int from = int(finder.toPreviousBoundary());
        finder.setPosition(offset);
        const int to = int(finder.toNextBoundary());
        return {std::max(0, from), to < 0 ? size : to};
    }
};

QAccessibleInterface* chatTextAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ChatSelectableTextView::staticMetaObject.className()))
        if (auto* view = qobject_cast<ChatSelectableTextView*>(object))
            return new ChatTextAccessible(view);
    return nullptr;
}

} // namespace

QString ChatSelectableTextView::selectedHtml() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return {};
    // The selection as the text edit itself would copy it, every formula (one object character
    // drawn as a picture) replaced by its source in the formula's text format.
    QTextDocument copy;
    copy.setDefaultFont(document()->defaultFont());
    QTextCursor(&copy).insertFragment(QTextDocumentFragment(selection));
    struct Formula {
        int position;
        int length;
        QString source;
        QTextCharFormat format;
    };
    // Body text keeps no colour of its own: it would be white in a page pasted from a dark view.
    const QColor label = kit::DesignTokens::primaryLabel().resolve(m_source ? m_source->appearance : kit::Appearance::light);
    std::vector<std::tuple<int, int, QTextCharFormat>> uncoloured;
    std::vector<Formula> formulas;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().color() == label) {
                format.clearForeground();
                uncoloured.emplace_back(fragment.position(), fragment.length(), format);
            }
            if (!format.hasProperty(ChatTextProperty::mathSource))
                continue;
            const QString source = format.stringProperty(ChatTextProperty::mathSource);
            for (int property : {int(QTextFormat::ObjectType), int(ChatTextProperty::mathSource), int(ChatTextProperty::mathBox),
                                 int(ChatTextProperty::mathFormula), int(ChatTextProperty::mathDisplay), int(QTextFormat::TextToolTip)})
                format.clearProperty(property);
            formulas.push_back({fragment.position(), fragment.length(), source, format});
        }
    for (const auto& [position, length, format] : uncoloured) {
        QTextCursor cursor(&copy);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    // From the last, so that the places of those before stay.
    for (auto it = formulas.rbegin(); it != formulas.rend(); ++it) {
        QTextCursor cursor(&copy);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->source.repeated(it->length), it->format);
    }
    return copy.toHtml();
}

QMimeData* ChatSelectableTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedPlainText());
    data->setHtml(selectedHtml());
    return data;
}

bool ChatSelectableTextView::copySelection()
{
    const QString text = selectedPlainText();
    if (text.isEmpty())
        return false;
    const QString html = selectedHtml();
    const bool written = m_writer ? m_writer(text, html) : writeToClipboard(text, html);
    if (!written)
        Q_EMIT copyFailed();
    return written;
}

void ChatSelectableTextView::setLinkOpener(std::function<void(const QUrl&)> opener)
{
    m_linkOpener = std::move(opener);
}

void ChatSelectableTextView::mousePressEvent(QMouseEvent* event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    QTextEdit::mousePressEvent(event);
}

void ChatSelectableTextView::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    // A click (not a drag that selected text) on a link opens it.
    const QString link = anchorAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || link.isEmpty() || link != m_pressedLink || textCursor().hasSelection())
        return;
    const QUrl url(link);
    if (m_linkOpener)
        m_linkOpener(url);
    else
        kit::openWebLinkFromWindow(url, this);
}

void ChatSelectableTextView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// --- ChatMarkdownText ---

ChatMarkdownText::ChatMarkdownText(QWidget* parent, kit::KitEnvironment& environment)
    : QWidget(parent), m_view(new ChatSelectableTextView(this)), m_environment(&environment)
{
    connect(m_environment, &kit::KitEnvironment::changed, this, &ChatMarkdownText::followEnvironment);
    m_pending.appearance = m_environment->appearance();
    m_pending.metrics = m_environment->metrics();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_view->setSizePolicy(policy);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ChatMarkdownText::flush);
}

void ChatMarkdownText::followEnvironment()
{
    if (!m_environment)
        return;
    m_pending.appearance = m_environment->appearance();
    m_pending.metrics = m_environment->metrics();
    schedule();
}

void ChatMarkdownText::setBlocks(std::vector<MarkdownBlock> blocks, std::optional<int> failedFrom)
{
    m_pending.blocks = std::move(blocks);
    m_pending.failedFrom = failedFrom;
    schedule();
}

void ChatMarkdownText::setMarkdown(const QString& text, bool streaming)
{
    setBlocks(MarkdownBlock::parse(text, streaming));
}

void ChatMarkdownText::setMetrics(const kit::InterfaceMetrics& metrics)
{
    m_pending.metrics = metrics;
    schedule();
}

void ChatMarkdownText::setAppearance(kit::Appearance appearance)
{
    m_pending.appearance = appearance;
    schedule();
}

void ChatMarkdownText::setHighlight(std::optional<ChatTextHighlight> highlight)
{
    m_pending.highlight = std::move(highlight);
    schedule();
}

void ChatMarkdownText::setCitations(QHash<QString, int> citations)
{
    m_pending.citations = std::move(citations);
    schedule();
}

void ChatMarkdownText::setPath(QList<int> path)
{
    m_pending.prefix = std::move(path);
    schedule();
}

void ChatMarkdownText::setFirstBlock(int first)
{
    m_pending.firstBlock = first;
    schedule();
}

void ChatMarkdownText::setTextWriter(ChatTextWriter writer)
{
    m_view->setTextWriter(std::move(writer));
}

void ChatMarkdownText::schedule()
{
    // At most one render per frame: a burst of streamed changes waits for the next frame.
    constexpr qint64 frame = 16;
    if (m_frame.isActive())
        return;
    if (!m_sinceRender.isValid() || m_sinceRender.elapsed() >= frame) {
        m_frame.start(0);
        return;
    }
    m_frame.start(static_cast<int>(frame - m_sinceRender.elapsed()));
}

void ChatMarkdownText::flush()
{
    m_frame.stop();
    m_sinceRender.start();
    m_view->update(m_pending);
    updateGeometry();
}

} // namespace kv
