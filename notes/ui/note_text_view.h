#pragma once
// The note editor: a QTextEdit that styles markdown as it is typed. After every change the whole
// text is parsed again and only the lines whose model changed are restyled, through the lines'
// layout formats, so styling makes no undo entries. Return continues lists and a click on a
// task's box ticks it, each as one undo step. The note's own line ends are kept (NoteLineEnds).

#include "notes/note_editing.h"
#include "notes/note_line_ends.h"
#include "notes/note_types.h"

#include <QTextEdit>

#include <functional>

namespace kv {

class NoteTextView : public QTextEdit {
public:
    explicit NoteTextView(QWidget* parent = nullptr);

    // Installs a note when its id or epoch differs from the one shown; a new source under the
    // same id and epoch is the echo of the user's own typing and changes nothing.
    void setInput(const NoteEditorInput& input);
    const NoteEditorInput& input() const { return m_input; }
    void setRendersMarkdown(bool renders);
    // The note's text with its own line ends.
    QString source() const;
    const NoteMarkdown& model() const { return m_model; }
    // How many lines were restyled by the last change (tests and the benchmark).
    int lastRestyledLines() const { return m_lastRestyled; }

    std::function<void(const QString& source)> onSourceChange;
    std::function<void(int characters)> onCharacterCountChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void contentsChanged(int position, int removed, int added);
    void reparse(std::optional<std::pair<int, int>> edited);
    void restyleBlock(int index);
    bool apply(const NoteEditPlan& plan);
    std::optional<NoteEditPlan> formattingPlan(QKeyEvent* event) const;
    static bool isFormattingKey(QKeyEvent* event);
    QString editorText() const;

    NoteEditorInput m_input;
    NoteLineEnds m_lineEnds;
    NoteMarkdown m_model;
    QString m_text;
    bool m_rendersMarkdown = true;
    bool m_installing = false;
    int m_lastRestyled = 0;
};

} // namespace kv
