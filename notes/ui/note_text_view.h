#pragma once
// The note editor: a QTextEdit that styles markdown as it is typed. After every change the whole
// text is parsed again and only the lines whose model changed are restyled, through the lines'
// layout formats and paragraph formats set outside the undo history, so styling makes no undo
// entries. Lines away from the caret hide their marks: list items, quotes, rules and code blocks
// are then drawn as decorations (bullets, numbers, boxes, bars, a background) in the indents the
// paragraphs keep for them. Every markdown command (keys, the
// formatting bar, the heading menu) goes through perform() as one undo step. The note's own line
// ends are kept (NoteLineEnds).

#include "notes/note_editing.h"
#include "notes/note_line_ends.h"
#include "notes/note_types.h"

#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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
    // Runs a markdown command on the selection as one undo step; false when it means nothing here.
    bool perform(const NoteEditAction& action);
    // The formatting key map: Ctrl+B, Ctrl+Shift+7 and the rest.
    static std::optional<NoteEditAction> editAction(const QKeyEvent& event);
    // The lines whose marks show, ascending: the caret's lines while the editor has focus, and
    // both fence lines of a code block the caret is in.
    const std::vector<int>& revealedLines() const { return m_revealed; }
    NoteFormatting formatting() const;
    // The body text's size in the layout's pixels, which the drawn marks are measured from, and
    // the indent of one list level.
    qreal bodyPointSize() const;
    int listIndentUnit() const;
    // The text as the editor holds it (line breaks as "\n"), which selections count in.
    QString editorText() const;
    // Replaces the selection by `text` as one undo step, the caret after it; false, changing
    // nothing, when the editor is read-only, the range is empty, or the text or the selection
    // are no longer `expectedText` and [start, start + length).
    bool replaceSelection(const QString& text, const QString& expectedText, qsizetype start, qsizetype length);

    std::function<void(const QString& source)> onSourceChange;
    std::function<void(int characters)> onCharacterCountChange;
    std::function<void(const NoteFormatting&)> onFormattingChange;
    // A click on a link of a line away from the caret.
    std::function<void(const QString& address)> onOpenLink;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void applyInk();
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Every install starts the document afresh, which puts its frame back to a uniform margin.
    void applyTextMargins();
    void paintPlaceholder(QPainter& painter);
    void contentsChanged(int position, int removed, int added);
    void reparse(std::optional<std::pair<int, int>> edited);
    // Styles the paragraph holding the line again, with every line of the note it holds. The
    // document range the layout must take again grows `dirty` (from, to) rather than being laid
    // out at once, so that a run of lines is laid out in one pass.
    void restyleBlock(int lineIndex, std::pair<int, int>& dirty);
    // Styles the lines (in ascending order) again and lays out each stretch of adjacent
    // paragraphs once: a layout pass per paragraph costs the whole document below it each
    // time, which a note of tens of thousands of lines cannot pay on the main thread.
    void restyleLines(const std::vector<int>& lines);
    // Space before and after, the indent of the paragraph's lines, of its first line and at its
    // end, in the layout's pixels.
    struct ParagraphStyle {
        qreal before = 0;
        qreal after = 0;
        qreal head = 0;
        qreal firstLine = 0;
        qreal tail = 0;
    };
    ParagraphStyle paragraphStyle(int lineIndex) const;
    // Gives the paragraph the spacing and indents of its first line; false when it had them.
    bool applyParagraph(const QTextBlock& block);
    // Where a task line's box is drawn and clicked, in viewport coordinates.
    QRectF taskBox(const QTextBlock& block, const NoteMarkdown::Line& line) const;
    // The note's lines [first, end) that lie in a paragraph of the editor.
    std::pair<int, int> linesOfBlock(const QTextBlock& block) const;
    void selectionMoved();
    // The text position under a point of the viewport, or none off the text.
    std::optional<int> characterAt(QPoint point) const;
    std::optional<NoteLinkHit> clickableLinkAt(QPoint point) const;
    // The task line whose box is under a point of the viewport; a click there ticks it.
    std::optional<int> taskLineAt(QPoint point) const;
    std::vector<int> wantedRevealedLines(const NoteMarkdown& model) const;
    bool isRevealed(int index) const { return std::binary_search(m_revealed.begin(), m_revealed.end(), index); }
    // Every line styled again, for colours that depend on the palette.
    void restyleAll();
    bool apply(const NoteEditPlan& plan);
    // Runs the text view's own handling of a key or a paste; right after a command it is grouped
    // on its own, so undo never takes the command back together with the typing after it.
    template <typename Base> void runBase(Base&& base);
    void reportFormatting();
    void paintDecorations(QPainter& painter, bool background);
    std::pair<QTextBlock, QTextBlock> shownBlocks() const;

    NoteEditorInput m_input;
    NoteLineEnds m_lineEnds;
    NoteMarkdown m_model;
    QString m_text;
    bool m_rendersMarkdown = true;
    bool m_applyingInk = false;
    bool m_installing = false;
    // Set while a command or a put-back result changes the text, and from its end until the next
    // change: the document would merge the next typed characters into the command's undo step.
    bool m_applying = false;
    bool m_commandEnded = false;
    // Set by an edit until control returns to the event loop: the caret an edit places is kept.
    bool m_editPending = false;
    bool m_adjustingCaret = false;
    // True while a one-character Left or Right move runs.
    bool m_steppingByCharacter = false;
    // True from a left-button press until its release: the revealed lines wait for the drag's end.
    bool m_dragSelecting = false;
    int m_caret = 0;
    std::vector<int> m_revealed;
    std::optional<NoteFormatting> m_reported;
    int m_lastRestyled = 0;
};

} // namespace kv
