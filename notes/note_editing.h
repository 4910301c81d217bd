#pragma once
// What the note editor does with the markdown model, decided without a window: the styles of
// one line (which the editor turns into character formats) and the single replacement an
// editing command makes. A plan never reaches outside the text it was made for.

#include "notes/note_markdown.h"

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
// the selection or caret lies in a span of that style. None outside a text line's content.
std::optional<NoteEditPlan> noteInlineTogglePlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteInlineStyle style);
// Makes the caret's line a heading of `level`, or a paragraph again for level 0 or its own level.
std::optional<NoteEditPlan> noteHeadingPlan(const NoteMarkdown& model, QStringView text, qsizetype caret, int level);
// Ticks or clears the box of the task on line `index`.
std::optional<NoteEditPlan> noteTaskTogglePlan(const NoteMarkdown& model, QStringView text, int index);

} // namespace kv
