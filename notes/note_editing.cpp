/*
 * Turns a parsed markdown model into the styles of one line, into single-replacement edit plans,
 * and into caret positions that stay out of hidden marks. Positions are offsets into the whole
 * text, so the model must have been parsed from the same text that is passed beside it. Return,
 * inline and heading commands are wrapped as a NoteEditAction and decided by notePlan, while the
 * task box toggle builds its own plan. Nothing here keeps state or changes the text; the caller
 * applies what it gets back.
 */
#include "notes/note_editing.h"

namespace kv {

namespace {

using Kind = NoteMarkdown::Line::Kind;

// Drops empty ranges, so callers can pass the range of an empty line or mark without checking it
// first.
void add(std::vector<NoteStyleSpan>& spans, NoteRange range, NoteStyle style, int level = 0)
{
    if (range.length > 0)
        spans.push_back({range.location, range.length, style, level});
}

} // namespace

// Spans are pushed from the broadest to the narrowest: line style, line marker, then inline styles
// with their marks. Since later spans are drawn over earlier ones, that order must hold. An index
// outside the model gives an empty list.
std::vector<NoteStyleSpan> noteLineStyles(const NoteMarkdown& model, int index, QStringView text)
{
    std::vector<NoteStyleSpan> spans;
    if (index < 0 || index >= static_cast<int>(model.lines().size()))
        return spans;
    const auto& line = model.lines()[static_cast<std::size_t>(index)];
    const NoteRange content = line.contentRange;
    // Runs from the start of the line to whichever ends later, text or marker, so a line with a
    // marker and no text is still covered.
    const NoteRange whole{line.range.location, std::max<qsizetype>(content.end(), line.markerRange ? line.markerRange->end() : 0) - line.range.location};
    switch (line.kind) {
    case Kind::heading: add(spans, whole, NoteStyle::heading, line.value); break;
    case Kind::quote: add(spans, whole, NoteStyle::quote); break;
    case Kind::code:
    case Kind::fenceOpen:
    case Kind::fenceClose: add(spans, whole, NoteStyle::codeBlock); break;
    case Kind::task:
        if (line.checked)
            add(spans, content, NoteStyle::taskDone);
        break;
    case Kind::rule: add(spans, whole, NoteStyle::rule); break;
    case Kind::table: add(spans, whole, NoteStyle::table); break;
    default: break;
    }
    if (line.markerRange && line.kind != Kind::code)
        add(spans, *line.markerRange, NoteStyle::marker);
    // Table rows are shown as typed, like code: no inline styling.
    if (line.kind == Kind::code || line.kind == Kind::fenceOpen || line.kind == Kind::fenceClose || line.kind == Kind::rule
        || line.kind == Kind::blank || line.kind == Kind::table)
        return spans;
    // The scanner gets the whole text plus the line's bounds, so its ranges need no shifting
    // before they are stored.
    for (const auto& span : NoteInlineScanner(text).inlines(content.location, content.end())) {
        using IKind = NoteMarkdown::Inline::Kind;
        switch (span.kind) {
        case IKind::strong: add(spans, span.contentRange, NoteStyle::strong); break;
        case IKind::emphasis: add(spans, span.contentRange, NoteStyle::emphasis); break;
        case IKind::strongEmphasis:
            add(spans, span.contentRange, NoteStyle::strong);
            add(spans, span.contentRange, NoteStyle::emphasis);
            break;
        case IKind::strikethrough: add(spans, span.contentRange, NoteStyle::strikethrough); break;
        case IKind::code: add(spans, span.contentRange, NoteStyle::code); break;
        case IKind::link:
        case IKind::autolink: add(spans, span.contentRange, NoteStyle::link); break;
        }
        for (const NoteRange& marker : span.markerRanges) {
            // A shown mark is set in its span's own weight and slant.
            if (span.kind == IKind::strong || span.kind == IKind::strongEmphasis)
                add(spans, marker, NoteStyle::strong);
            if (span.kind == IKind::emphasis || span.kind == IKind::strongEmphasis)
                add(spans, marker, NoteStyle::emphasis);
            // Comes after the weight and slant so that the marker style is drawn over them. Each
            // mark of "***x***" gets strong, emphasis and marker, in that order.
            add(spans, marker, NoteStyle::marker);
        }
    }
    return spans;
}

std::optional<NoteEditPlan> noteReturnPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    return notePlan(NoteEditAction::of(NoteEditAction::Kind::newline), model, text, selection);
}

// Gives no plan for a bad index, a line that is not a task, or a box that ends past the text.
std::optional<NoteEditPlan> noteTaskTogglePlan(const NoteMarkdown& model, QStringView text, int index)
{
    if (index < 0 || index >= static_cast<int>(model.lines().size()))
        return std::nullopt;
    const auto& line = model.lines()[static_cast<std::size_t>(index)];
    if (line.kind != Kind::task || !line.checkboxRange || line.checkboxRange->end() > text.size())
        return std::nullopt;
    // The one character between the brackets. In "- [ ] a" the box starts at 2, so the character
    // at 3 is replaced and the caret lands at 4, before the "]". One character replaces one, so
    // later offsets stay valid.
    const NoteRange mark{line.checkboxRange->location + 1, 1};
    return NoteEditPlan{mark, line.checked ? QStringLiteral(" ") : QStringLiteral("x"), mark.end()};
}

std::optional<NoteEditPlan> noteInlineTogglePlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteInlineStyle style)
{
    return notePlan(NoteEditAction::inlineOf(style), model, text, selection);
}

std::optional<NoteEditPlan> noteHeadingPlan(const NoteMarkdown& model, QStringView text, qsizetype caret, int level)
{
    return notePlan(NoteEditAction::heading(level), model, text, {caret, 0});
}

// Handles the line's own marker first, then inline marks. A position on no line comes back
// unchanged, without calling revealed.
qsizetype noteAdjustedCaret(const NoteMarkdown& model, QStringView text, const std::function<bool(int line)>& revealed,
                            qsizetype current, qsizetype proposed, bool steppingByCharacter)
{
    using Kind = NoteMarkdown::Line::Kind;
    const auto index = model.lineIndex(proposed);
    if (!index)
        return proposed;
    const auto& lines = model.lines();
    const auto& line = lines[static_cast<std::size_t>(*index)];
    const bool shown = revealed(*index);
    const qsizetype content = line.contentRange.location;
    if (line.markerRange && line.markerRange->location <= proposed && proposed < content) {
        // A bullet's dash is drawn as a dot even on the caret's line.
        if (!shown || line.kind == Kind::bullet) {
            // Leaving the text start by one character to the left is the only move that crosses
            // the marker backwards. In "- one\n- two", stepping from 8 to 7 gives 5, the end of
            // "one"; sending it to the text start would hold the caret at 8 forever. Stepping
            // right from 5 to 6 gives 8.
            if (!steppingByCharacter || current != content)
                return content;
            // The first line has no line before it to index, so the caret stays put.
            if (*index == 0)
                return current;
            const auto& previous = lines[static_cast<std::size_t>(*index - 1)];
            return previous.contentRange.end();
        }
    }
    if (shown)
        return proposed;
    // Code, fence, rule, blank and table lines take the default, matching noteLineStyles, which
    // gives them no inline styles.
    switch (line.kind) {
    case Kind::heading:
    case Kind::ordered:
    case Kind::task:
    case Kind::quote:
    case Kind::paragraph:
    case Kind::bullet: break;
    default: return proposed;
    }
    const NoteInlineScanner scanner(text);
    for (const NoteMarkdown::Inline& span : scanner.inlines(line.contentRange.location, line.contentRange.end())) {
        for (const NoteRange& mark : span.markerRanges) {
            // Both comparisons are strict, so the edges of a mark are valid places and a
            // one-character mark has no inside. With "**bold**" at 12, the opening mark spans 12
            // to 14 and moves 13 to 14, while the closing one spans 18 to 20 and moves 19 to 18.
            if (mark.location < proposed && proposed < mark.end())
                return mark.end() <= span.contentRange.location ? mark.end() : mark.location;
        }
    }
    return proposed;
}

} // namespace kv
