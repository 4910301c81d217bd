/*
 * Turns a QTextEdit into a form field that takes its height from its text. User edits and updates
 * from the program raise the same document signals; m_updating tells them apart, so setBoundText
 * emits neither textEdited nor selectionEdited. Changes to the text, look or minimum height call
 * updateGeometry, which has the layout ask for the height again. Keys are sorted in keyPressEvent
 * before the base class sees them: composing first, then Tab, line breaks and undo.
 */
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/form_fields.h"

#include "palette/kit/forms.h"
#include "palette/kit/ui/kit_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>

namespace kv::kit {

FormTextArea::FormTextArea(KitEnvironment& environment, QWidget* parent)
    : QTextEdit(parent), m_environment(environment)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth and would go by the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyLook();
    followEnvironment(this, environment, [this] { applyLook(); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        updateGeometry();
        if (!m_updating)
            Q_EMIT textEdited(toPlainText());
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_updating)
            return;
        // The start is the lower position whichever way the user dragged: anchor 7 and cursor 3
        // give start 3 and length 4.
        const QTextCursor c = textCursor();
        Q_EMIT selectionEdited(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    });
}

void FormTextArea::applyLook()
{
    const FormMetrics fm{m_environment.metrics().scale};
    QFont font = m_environment.font(DesignTokens::bodyFont);
    if (m_code) {
        // The monospace font starts at a default size, so the body font's pixel size is carried
        // over.
        const int px = font.pixelSize();
        font = QFont(QStringLiteral("monospace"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(px);
    }
    if (this->font() != font)
        setFont(font);
    QPalette pal = palette();
    const QColor text = m_environment.color(DesignTokens::textPrimary());
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    const int x = int(fm.textAreaInsetX()), y = int(fm.textAreaInsetY());
    setViewportMargins(x, y, x, y);
    updateGeometry();
}

void FormTextArea::setBoundText(const QString& text, std::optional<std::pair<int, int>> selection)
{
    if (toPlainText() == text)
        return;
    m_updating = true;
    QTextCursor cursor(document());
    // Editing through a cursor keeps the undo history, which setPlainText would clear.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    QTextCursor caret(document());
    const int length = int(text.size());
    // For a text of length 5, (3, 2) ends at 5 and is selected, while (4, 2) would end at 6 and
    // puts the caret at the end instead.
    if (selection && selection->first >= 0 && selection->second >= 0 && selection->first + selection->second <= length) {
        caret.setPosition(selection->first);
        caret.setPosition(selection->first + selection->second, QTextCursor::KeepAnchor);
    } else {
        caret.movePosition(QTextCursor::End);
    }
    setTextCursor(caret);
    // Cleared after setTextCursor, which can emit cursorPositionChanged as well.
    m_updating = false;
}

void FormTextArea::setCodeMode(bool code)
{
    m_code = code;
    applyLook();
}

void FormTextArea::setFieldEnabled(bool enabled)
{
    setReadOnly(!enabled);
    // Set after setReadOnly, which on its own would leave the text selectable by mouse.
    setTextInteractionFlags(enabled ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
}

void FormTextArea::setMinimumFieldHeight(int height)
{
    m_minimumHeight = height;
    updateGeometry();
}

// Lays out a clone, so that measuring a trial width does not disturb the live document. At least
// one line is counted, even for an empty text. With a vertical inset of 8, content of 70.5 gives
// 86.5, rounded up to 87; a minimum height of 100 would win over that.
int FormTextArea::heightForWidth(int width) const
{
    const FormMetrics fm{m_environment.metrics().scale};
    const int textWidth = std::max(1, width - 2 * int(fm.textAreaInsetX()));
    QTextDocument* doc = document()->clone();
    doc->setTextWidth(textWidth);
    const double content = std::max(doc->size().height(), double(QFontMetrics(font()).lineSpacing()));
    delete doc;
    return std::max(m_minimumHeight, int(std::ceil(2 * fm.textAreaInsetY() + content)));
}

QSize FormTextArea::sizeHint() const
{
    const int w = width() > 0 ? width() : 240;
    return QSize(w, heightForWidth(w));
}

void FormTextArea::inputMethodEvent(QInputMethodEvent* event)
{
    m_composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

void FormTextArea::keyPressEvent(QKeyEvent* event)
{
    // Taken here, so that neither the form nor the palette moves the focus, saves or closes.
    if (m_composing && isFormKeyWhileComposing(*event)) {
        event->accept();
        return;
    }
    const auto mods = event->modifiers();
    // Tested before the plain Tab case, which would otherwise take this key as a focus move.
    if (event->key() == Qt::Key_Tab && mods.testFlag(Qt::AltModifier)) {
        textCursor().insertText(QStringLiteral("\t"));
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool backward = event->key() == Qt::Key_Backtab || mods.testFlag(Qt::ShiftModifier);
        // As in the single-line field: the form's own order, else the window's focus chain.
        if (moveFocus)
            moveFocus(backward);
        else
            QWidget::focusNextPrevChild(!backward);
        return;
    }
    // The event stays accepted, so the refused key does not travel on to a parent widget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_allowsLineBreaks)
        return;
    if (event->key() == Qt::Key_Z && mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier)
        && !mods.testFlag(Qt::MetaModifier) && !isReadOnly()) {
        // Holding the key down undoes once.
        if (event->isAutoRepeat())
            return;
        if (mods.testFlag(Qt::ShiftModifier))
            redo();
        else
            undo();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void FormTextArea::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void FormTextArea::focusOutEvent(QFocusEvent* event)
{
    m_composing = false;
    QTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

} // namespace kv::kit
