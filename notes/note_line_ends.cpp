#include "notes/note_line_ends.h"

#include <algorithm>

namespace kv {

namespace {

bool isBreak(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator; }

} // namespace

NoteLineEnds NoteLineEnds::of(QStringView source)
{
    NoteLineEnds ends;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\r') {
            ends.m_separator = i + 1 < source.size() && source[i + 1] == u'\n' ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
        if (isBreak(c)) {
            ends.m_separator = QString(c);
            break;
        }
    }
    ends.m_editor.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\r') {
            const bool pair = i + 1 < source.size() && source[i + 1] == u'\n';
            ends.m_ends.push_back(pair ? QStringLiteral("\r\n") : QStringLiteral("\r"));
            if (pair)
                ++i;
            ends.m_editor += u'\n';
        } else if (isBreak(c)) {
            ends.m_ends.push_back(QString(c));
            ends.m_editor += u'\n';
        } else {
            ends.m_editor += c;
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

// The text before and after the part the user changed is the note as it came, so its lines keep
// the ends they had; the changed part takes the note's first line end.
QString NoteLineEnds::convert(QStringView editorText, qsizetype stopAt, qsizetype* stoppedAt) const
{
    const QStringView original(m_editor);
    const qsizetype shorter = std::min(original.size(), editorText.size());
    qsizetype prefix = 0;
    while (prefix < shorter && (original[prefix] == editorText[prefix] || (isBreak(original[prefix]) && isBreak(editorText[prefix]))))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix) {
        const QChar a = original[original.size() - 1 - suffix], b = editorText[editorText.size() - 1 - suffix];
        if (a != b && !(isBreak(a) && isBreak(b)))
            break;
        ++suffix;
    }
    const qsizetype suffixStart = editorText.size() - suffix;
    // The index of the first original line end in the suffix.
    std::size_t suffixEnd = static_cast<std::size_t>(std::count_if(original.begin(), original.end() - suffix, isBreak));
    std::size_t prefixEnd = 0;
    QString text;
    text.reserve(editorText.size() + editorText.size() / 8);
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        if (i == stopAt && stoppedAt)
            *stoppedAt = text.size();
        const QChar c = editorText[i];
        if (!isBreak(c)) {
            text += c;
        } else if (i < prefix) {
            text += prefixEnd < m_ends.size() ? m_ends[prefixEnd] : m_separator;
            ++prefixEnd;
        } else if (i >= suffixStart) {
            text += suffixEnd < m_ends.size() ? m_ends[suffixEnd] : m_separator;
            ++suffixEnd;
        } else {
            text += m_separator;
        }
    }
    if (stopAt >= editorText.size() && stoppedAt)
        *stoppedAt = text.size();
    return text;
}

QString NoteLineEnds::fromEditor(QStringView editorText) const
{
    return convert(editorText, -1, nullptr);
}

qsizetype NoteLineEnds::sourceOffset(QStringView editorText, qsizetype editorOffset) const
{
    qsizetype offset = 0;
    convert(editorText, std::max<qsizetype>(editorOffset, 0), &offset);
    return offset;
}

} // namespace kv
