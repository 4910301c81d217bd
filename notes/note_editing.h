#pragma once
// What the note editor does with the markdown model, decided without a window: the styles of
// one line (which the editor turns into character formats) and the single replacement an
// editing command makes. A plan never reaches outside the text it was made for.

#include "notes/note_markdown.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv {

enum class NoteStyle { marker, heading, strong, emphasis, strikethrough, code, link, quote, codeBlock, taskDone, rule, table };

struct NoteStyleSpan {
    qsizetype start = 0; // in the whole text
    qsizetype length = 0;
    NoteStyle style = NoteStyle::marker;
    int level = 0; // headings
    friend bool operator==(const NoteStyleSpan&, const NoteStyleSpan&) = default;
};

// The styles of line `index` of `model`, parsed from `text`; later spans are drawn over earlier ones.
std::vector<NoteStyleSpan> noteLineStyles(const NoteMarkdown& model, int index, QStringView text);

struct NoteEditPlan {
    NoteRange replace;
    QString with;
    qsizetype caret = 0;
    qsizetype selectionLength = 0; // selected from `caret` after the edit
    friend bool operator==(const NoteEditPlan&, const NoteEditPlan&) = default;
};

// Return in a list item continues the list (the next number, an open box); Return in an empty
// item ends the list. None: an ordinary line break.
std::optional<NoteEditPlan> noteReturnPlan(const NoteMarkdown& model, QStringView text, NoteRange selection);
enum class NoteInlineStyle { bold, italic, strikethrough, code };
// Wraps the selection (or the word at the caret) in the style's markers, or removes them when
// the caret lies in a span of that style or the selection is such a span, with or without its
// markers; of a bold-and-italic span only the style asked for goes. Over text that partly has
// the style, the span grows over the selection, or, when all of it has the style, the style
// comes off that part and the span splits; a span of another kind that the selection cuts is
// taken in whole. None beyond one text line, or where no markers would pair up as meant.
std::optional<NoteEditPlan> noteInlineTogglePlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteInlineStyle style);
// Makes the caret's line a heading of `level`, or a paragraph again for level 0 or its own level.
std::optional<NoteEditPlan> noteHeadingPlan(const NoteMarkdown& model, QStringView text, qsizetype caret, int level);
// Ticks or clears the box of the task on line `index`.
std::optional<NoteEditPlan> noteTaskTogglePlan(const NoteMarkdown& model, QStringView text, int index);

enum class NoteListStyle { bullet, ordered, task };

// One command of the note editor: a key, a bar button or a heading menu row.
struct NoteEditAction {
    enum class Kind {
        newline, deleteBackward, indent, outdent, typedSpace, setHeading, toggleList, toggleTask, toggleQuote, toggleCodeBlock,
        toggleInline, toggleLink, pasteURL
    };
    Kind kind = Kind::newline;
    int value = 0; // setHeading: the level; toggleTask: the line index
    NoteListStyle list = NoteListStyle::bullet;
    NoteInlineStyle style = NoteInlineStyle::bold;
    QString pasted;
    friend bool operator==(const NoteEditAction&, const NoteEditAction&) = default;

    static NoteEditAction of(Kind kind) { return {kind}; }
    static NoteEditAction heading(int level) { return {Kind::setHeading, level}; }
    static NoteEditAction listOf(NoteListStyle style) { return {Kind::toggleList, 0, style}; }
    static NoteEditAction task(int lineIndex) { return {Kind::toggleTask, lineIndex}; }
    static NoteEditAction inlineOf(NoteInlineStyle style) { return {Kind::toggleInline, 0, NoteListStyle::bullet, style}; }
    static NoteEditAction paste(QString text) { return {Kind::pasteURL, 0, NoteListStyle::bullet, NoteInlineStyle::bold, std::move(text)}; }
};

// The one replacement a command makes at `selection` of `text` (whose model is `model`), or
// none when the command means nothing there and the editor behaves as a plain text field.
// Commands that can change lists renumber the ordered items around the change in the same plan.
std::optional<NoteEditPlan> notePlan(const NoteEditAction& action, const NoteMarkdown& model, QStringView text, NoteRange selection);

// What is active at a selection: the formatting bar lights these and the heading menu ticks the level.
struct NoteFormatting {
    std::optional<int> headingLevel; // 0: all body text; none: mixed or no text lines
    unsigned inlineStyles = 0;       // bits of NoteInlineStyle
    bool isLink = false;
    bool isCodeBlock = false;
    bool isQuote = false;
    std::optional<NoteListStyle> list;
    bool has(NoteInlineStyle style) const { return inlineStyles & (1u << static_cast<unsigned>(style)); }
    friend bool operator==(const NoteFormatting&, const NoteFormatting&) = default;
};
NoteFormatting noteFormatting(const NoteMarkdown& model, QStringView text, NoteRange selection);

// The address a click at `position` opens: a link's text or a bare web address whose scheme is
// http, https or mailto. None elsewhere, and for any other scheme.
struct NoteLinkHit {
    QString address;
    NoteRange range; // the link's visible text
    friend bool operator==(const NoteLinkHit&, const NoteLinkHit&) = default;
};
std::optional<NoteLinkHit> noteLinkAt(const NoteMarkdown& model, QStringView text, qsizetype position);

// "http://" or "https://" and more, with no white space.
bool isNoteWebURL(QStringView text);

// Where a caret proposed at `proposed` may land, coming from `current`, when the lines for which
// `revealed` answers true show their marks: a caret inside a hidden mark is moved out of it, to
// the start of a line's text (or, when a one-character step left starts there, to the end of
// the previous line's text), and out of an inline span's mark on the side the mark faces.
qsizetype noteAdjustedCaret(const NoteMarkdown& model, QStringView text, const std::function<bool(int line)>& revealed,
                            qsizetype current, qsizetype proposed, bool steppingByCharacter);

} // namespace kv
