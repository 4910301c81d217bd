/*
 * A plain text editor that sets its own height from its content and sorts out the Return keys and
 * file drags before the base class sees them. Each change of the document's size leads to a new
 * height between one line and the maximum, with a scrollbar only beyond it. Submitting, dropped
 * files and the drag highlight leave as signals; the view itself neither sends nor stages
 * anything.
 */
#include "ai/transcript/ui/chat_composer_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QUrl>

#include <cmath>

namespace kv {

ChatComposerTextView::ChatComposerTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Tab is the text's own: it types a tab, and neither it nor Shift+Tab moves the focus.
    setTabChangesFocus(false);
    setAcceptDrops(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // With no margin and no frame, a one-line draft is exactly `lineHeight()` tall.
    document()->setDocumentMargin(0);
    setAccessibleName(QCoreApplication::translate("ChatComposer", "Message"));
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
    fitHeight();
}

int ChatComposerTextView::lineHeight() const
{
    const QFontMetricsF metrics(font());
    return int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
}

void ChatComposerTextView::setMaximumTextHeight(int height)
{
    if (height == m_maximumTextHeight)
        return;
    m_maximumTextHeight = height;
    fitHeight();
}

void ChatComposerTextView::fitHeight()
{
    // The blocks are summed because the plain text layout reports its document height in lines,
    // not pixels. With lines of 20 and a maximum of 60, ten lines want 200 and get 60 plus the
    // frame.
    int wanted = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        wanted += int(std::ceil(blockBoundingRect(block).height()));
    wanted = std::max(wanted, lineHeight());
    const int height = std::min(wanted, std::max(lineHeight(), m_maximumTextHeight)) + 2 * frameWidth();
    setVerticalScrollBarPolicy(wanted > m_maximumTextHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (height != this->height())
        setFixedHeight(height);
    updateGeometry();
}

QSize ChatComposerTextView::sizeHint() const
{
    // The height is the one `fitHeight` has set, not the base class's default for an editor.
    return {QPlainTextEdit::sizeHint().width(), height()};
}

QSize ChatComposerTextView::minimumSizeHint() const
{
    return {40, lineHeight()};
}

void ChatComposerTextView::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter count alike; the keypad modifier is not in the mask below, so
    // Enter submits too.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers passed = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (isReturn && !(event->modifiers() & passed)) {
        Q_EMIT submitted();
        event->accept();
        return;
    }
    // Shift+Return breaks the line, and so does Alt+Return, which the text would otherwise drop.
    if (isReturn && (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // Ctrl+Return is a command chord, not text: it goes on to the window and leaves the draft.
    if (isReturn && (event->modifiers() & Qt::ControlModifier)) {
        // An ignored key event goes on to the parent. Shift and Alt were tested first, so
        // Ctrl+Shift+Return still breaks the line.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QStringList ChatComposerTextView::localFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Web addresses are skipped, so a mixed drag yields just its local files.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    return paths;
}

void ChatComposerTextView::setDragTargeted(bool targeted)
{
    if (targeted == m_dragTargeted)
        return;
    m_dragTargeted = targeted;
    Q_EMIT fileDragTargetedChanged(targeted);
}

void ChatComposerTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty()) {
        setDragTargeted(true);
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void ChatComposerTextView::dragMoveEvent(QDragMoveEvent* event)
{
    // Relies on the answer from the drag's entry instead of reading its data on each move.
    if (m_dragTargeted) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void ChatComposerTextView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragTargeted(false);
    QPlainTextEdit::dragLeaveEvent(event);
}

void ChatComposerTextView::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    // No leave event follows a drop, so the highlight is cleared here, before the files are
    // announced.
    setDragTargeted(false);
    if (!files.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT filesDropped(files);
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

bool ChatComposerTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void ChatComposerTextView::insertFromMimeData(const QMimeData* source)
{
    // Text only: a paste of files is the window's to stage, never their paths as text.
    if (source->hasText())
        insertPlainText(source->text());
}

} // namespace kv
