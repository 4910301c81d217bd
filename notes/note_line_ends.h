#pragma once
// The editor's document knows one line separator; a note keeps its own. A note is handed to the
// editor with every CR LF, CR, LF and U+2029 folded into LF (one unit each, so positions in the
// editor are positions in the folded text), and comes back with the note's own line end, the
// first one it uses (LF when it has none).

#include <QString>
#include <QStringView>

namespace kv {

class NoteLineEnds {
public:
    static NoteLineEnds of(QStringView source);

    QStringView separator() const { return m_separator; }
    QString toEditor(QStringView source) const;
    // The editor's text (LF or U+2029 between lines) with the note's line end.
    QString fromEditor(QStringView editorText) const;
    // Where an offset of the folded editor text lies in the note's own text.
    qsizetype sourceOffset(QStringView editorText, qsizetype editorOffset) const;

private:
    QString m_separator = QStringLiteral("\n");
};

} // namespace kv
