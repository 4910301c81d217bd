#include "notes/note_line_ends.h"

namespace kv {

NoteLineEnds NoteLineEnds::of(QStringView source)
{
    NoteLineEnds ends;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\r') {
            ends.m_separator = i + 1 < source.size() && source[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
        if (c == u'\n' || c == QChar::ParagraphSeparator) {
            ends.m_separator = QString(c);
            break;
        }
    }
    return ends;
}

QString NoteLineEnds::toEditor(QStringView source) const
{
    QString text;
    text.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\r') {
            if (i + 1 < source.size() && source[i + 1] == u'\n')
                ++i;
            text += u'\n';
        } else if (c == QChar::ParagraphSeparator) {
            text += u'\n';
        } else {
            text += c;
        }
    }
    return text;
}

QString NoteLineEnds::fromEditor(QStringView editorText) const
{
    QString text;
    text.reserve(editorText.size());
    for (QChar c : editorText) {
        if (c == u'\n' || c == QChar::ParagraphSeparator)
            text += m_separator;
        else
            text += c;
    }
    return text;
}

qsizetype NoteLineEnds::sourceOffset(QStringView editorText, qsizetype editorOffset) const
{
    qsizetype offset = 0;
    for (qsizetype i = 0; i < editorOffset && i < editorText.size(); ++i)
        offset += (editorText[i] == u'\n' || editorText[i] == QChar::ParagraphSeparator) ? m_separator.size() : 1;
    return offset;
}

} // namespace kv
