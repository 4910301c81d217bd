#pragma once
// The editor's document knows one line separator; a note keeps its own. A note is handed to the
// editor with every CR LF, CR, LF and U+2029 folded into LF (one unit each, so positions in the
// editor are positions in the folded text), and comes back with each line's own end where the
// user did not type, and the note's first line end (LF when it has none) on lines that are new
// or were typed over.

#include <QString>
#include <QStringView>

#include <vector>

namespace kv {

class NoteLineEnds {
public:
    static NoteLineEnds of(QStringView source);

    QStringView separator() const { return m_separator; }
    QString toEditor(QStringView source) const;
    // The editor's text (LF or U+2029 between lines) with the note's line ends.
    QString fromEditor(QStringView editorText) const;
    // Where an offset of the folded editor text lies in the note's own text.
    qsizetype sourceOffset(QStringView editorText, qsizetype editorOffset) const;

private:
    QString convert(QStringView editorText, qsizetype stopAt, qsizetype* stoppedAt) const;

    QString m_separator = QStringLiteral("\n");
    // The note as the editor first got it, and the end each of its lines had in the note.
    QString m_editor;
    std::vector<QString> m_ends;
};

} // namespace kv
