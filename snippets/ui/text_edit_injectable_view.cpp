#include "snippets/ui/text_edit_injectable_view.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace kv {

TextEditInjectableView::TextEditInjectableView(QTextEdit& editor) : m_rich(&editor) {}

TextEditInjectableView::TextEditInjectableView(QPlainTextEdit& editor) : m_plain(&editor) {}

namespace {

QTextDocument* documentOf(QTextEdit* rich, QPlainTextEdit* plain)
{
    return rich ? rich->document() : plain ? plain->document() : nullptr;
}

} // namespace

QString TextEditInjectableView::text() const
{
    // Block ends count as one position in the document, as a line feed here, so offsets in
    // this text are the document's cursor positions. The raw text, not the plain one, which
    // turns no-break spaces into spaces and line separators into line feeds and so would
    // change a selection a snippet takes in.
    const QTextDocument* document = documentOf(m_rich, m_plain);
    if (!document)
        return {};
    QString text = document->toRawText();
    for (QChar& c : text) {
        // Paragraph ends and the frame marks of tables become line feeds, as in the plain text.
        if (c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1)
            c = u'\n';
    }
    return text;
}

qsizetype TextEditInjectableView::selectionStart() const
{
    if (m_rich)
        return m_rich->textCursor().selectionStart();
    return m_plain ? m_plain->textCursor().selectionStart() : 0;
}

qsizetype TextEditInjectableView::selectionLength() const
{
    const QTextCursor cursor = m_rich ? m_rich->textCursor() : m_plain ? m_plain->textCursor() : QTextCursor();
    return cursor.isNull() ? 0 : cursor.selectionEnd() - cursor.selectionStart();
}

bool TextEditInjectableView::isEditable() const
{
    if (m_rich)
        return !m_rich->isReadOnly() && m_rich->isEnabled();
    return m_plain && !m_plain->isReadOnly() && m_plain->isEnabled();
}

void TextEditInjectableView::replace(qsizetype start, qsizetype length, const QString& text, qsizetype caret)
{
    QWidget* editor = m_rich ? static_cast<QWidget*>(m_rich.data()) : static_cast<QWidget*>(m_plain.data());
    QTextDocument* document = documentOf(m_rich, m_plain);
    if (!editor || !document)
        return;
    if (editor->window() && editor->window()->focusWidget() != editor)
        editor->setFocus(Qt::OtherFocusReason);
    // The last position is after the final block's end, which no cursor can pass.
    const qsizetype end = document->characterCount() - 1;
    const qsizetype from = std::clamp<qsizetype>(start, 0, end);
    const qsizetype to = std::clamp<qsizetype>(start + length, from, end);
    QTextCursor cursor(document);
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    // One undo step, through the editor's own change handling (the note editor restyles).
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // The caret is an offset into `text`, but the document makes each CR LF one line break:
    // one position fewer for every pair before the caret.
    if (caret > start) {
        const qsizetype into = std::min<qsizetype>(caret - start, text.size());
        caret -= QStringView(text).left(into).count(u"\r\n");
    }
    cursor.setPosition(int(std::clamp<qsizetype>(caret, 0, document->characterCount() - 1)));
    if (m_rich) {
        m_rich->setTextCursor(cursor);
        m_rich->ensureCursorVisible();
    } else {
        m_plain->setTextCursor(cursor);
        m_plain->ensureCursorVisible();
    }
}

void TextEditInjectableView::takeFocus()
{
    QWidget* editor = m_rich ? static_cast<QWidget*>(m_rich.data()) : static_cast<QWidget*>(m_plain.data());
    if (!editor || !editor->window() || !editor->window()->isVisible())
        return;
    editor->window()->activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
}

std::shared_ptr<InjectableTextView> injectableTextEditor(QTextEdit& editor)
{
    return std::make_shared<TextEditInjectableView>(editor);
}

std::shared_ptr<InjectableTextView> injectableTextEditor(QPlainTextEdit& editor)
{
    return std::make_shared<TextEditInjectableView>(editor);
}

} // namespace kv
