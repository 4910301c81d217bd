// The editor's commands over whole lines (lists, quotes, code blocks, headings, the typing keys)
// and over one line's text (links, pasted addresses), the joining of several small edits into
// one replacement, the renumbering of ordered lists, and the formatting state at a selection.
#include "notes/note_editing.h"

#include <QUrl>

#include <limits>
#include <map>

namespace kv {

namespace {

using LineKind = NoteMarkdown::Line::Kind;
using InlineKind = NoteMarkdown::Inline::Kind;
using Line = NoteMarkdown::Line;

// One small change, in positions of the text before any edit. A range of length 0 inserts and an
// empty replacement deletes. Lists of edits must be in text order and must not overlap, because
// mapThrough and joined walk them once from front to back.
struct Edit {
    NoteRange range;
    QString replacement;
};

bool isIndentUnit(QChar unit)
{
    return unit == u' ' || unit == u'\t';
}

// The first unit of a line that is not a space or tab, looking no further than its content's end.
qsizetype firstNonBlank(const Line& line, QStringView text)
{
    // On a line with nothing but blanks this returns the end of the content, not of the line, so
    // an insertion there lands before the terminator.
    qsizetype at = line.range.location;
    while (at < line.contentRange.end() && isIndentUnit(text[at]))
        ++at;
    return at;
}

// There is no bounds check: callers pass indices taken from lineIndices, lineIndex, fenceBlock or
// textLineIndices of the same model, or from a loop they have bounded themselves.
const Line& lineAt(const NoteMarkdown& model, int index)
{
    return model.lines()[static_cast<std::size_t>(index)];
}

// Where a position of the old text lands once the edits are made.
qsizetype mapThrough(const std::vector<Edit>& edits, qsizetype position)
{
    // Sums up how much the edits already passed have lengthened or shortened the text.
    qsizetype shift = 0;
    for (const Edit& edit : edits) {
        // An edit that ends exactly at the position counts as before it, so text inserted at the
        // caret pushes the caret right: with "- " inserted at 0, a caret at 0 moves to 2.
        if (edit.range.end() <= position) {
            shift += edit.replacement.size() - edit.range.length;
            continue;
        }
        if (edit.range.location >= position)
            break;
        // The position lies inside a replaced range, so it keeps its distance from the start as
        // far as the new text reaches. With units 4 to 10 replaced by "1. ", position 8 is 4 units
        // in, is cut to 3, and lands at 7.
        return edit.range.location + std::min<qsizetype>(edit.replacement.size(), position - edit.range.location) + shift;
    }
    return position + shift;
}

// Joins edits made in text order into one replacement; none when nothing changes.
std::optional<NoteEditPlan> joined(std::vector<Edit> edits, NoteRange selection, QStringView text)
{
    // Edits that neither remove nor add anything are dropped first, since they would otherwise
    // stretch the replaced range or turn a command without effect into a plan.
    std::erase_if(edits, [](const Edit& edit) { return edit.range.length == 0 && edit.replacement.isEmpty(); });
    if (edits.empty())
        return std::nullopt;
    const qsizetype start = edits.front().range.location;
    QString replacement;
    qsizetype at = start;
    for (const Edit& edit : edits) {
        // The untouched text between two edits is copied into the replacement. For "a\nb" with ">
        // " inserted at 0 and at 2, the result replaces units 0 to 2 with "> a\n> ", and the final
        // "b" stays outside the plan.
        replacement += text.mid(at, edit.range.location - at);
        replacement += edit.replacement;
        at = edit.range.end();
    }
    // The selection comes in as positions of the old text and leaves as positions of the new one.
    // Both ends are mapped separately, so the selection grows or shrinks with the edits made
    // inside it.
    const qsizetype from = mapThrough(edits, selection.location);
    const qsizetype to = mapThrough(edits, selection.end());
    return NoteEditPlan{{start, at - start}, replacement, from, std::max<qsizetype>(to - from, 0)};
}

// Finds the digits to change so that ordered items count up by one. The text and the model must
// belong together, and the range only says where to look: the scan itself covers the whole list
// around it.
std::vector<Edit> renumberingEdits(NoteRange range, QStringView text, const NoteMarkdown& model)
{
    auto [first, last] = model.lineIndices(range);
    if (first >= last)
        return {};
    const int count = static_cast<int>(model.lines().size());
    const auto listOrBlank = [&](int index) {
        const Line& line = lineAt(model, index);
        return line.isList() || line.kind == LineKind::blank;
    };
    // The start moves up over list items and blank lines, since counting must begin at the list's
    // first item and not at the first line that changed.
    while (first > 0 && listOrBlank(first - 1))
        --first;
    // Items below the change need new numbers too, so the end moves down over the same kinds of
    // line and stops at the first other one.
    while (last < count && listOrBlank(last))
        ++last;
    std::vector<Edit> edits;
    // The next number due at each nesting level, with the level as key. It is 64 bits wide so that
    // adding one to the largest int a line can hold does not overflow.
    std::map<int, qint64> expected;
    for (int index = first; index < last; ++index) {
        const Line& line = lineAt(model, index);
        if (line.kind == LineKind::ordered) {
            // An item closes the lists nested deeper than itself, so their counts are forgotten
            // and a later nested list starts from its own first number.
            expected.erase(expected.upper_bound(line.level), expected.end());
            const auto found = expected.find(line.level);
            // The first item at a level keeps the number it has and the rest follow it: items 3, 3
            // and 7 become 3, 4 and 5.
            const qint64 number = found != expected.end() ? found->second : line.value;
            expected[line.level] = number + 1;
            if (number != line.value) {
                // Only the digits are replaced. The indentation before them and the delimiter
                // after them stay as typed.
                const qsizetype digits = firstNonBlank(line, text);
                qsizetype end = digits;
                while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
                    ++end;
                edits.push_back({{digits, end - digits}, QString::number(number)});
            }
        } else if (line.kind == LineKind::task || line.kind == LineKind::bullet) {
            // A bullet or task ends the ordered run at its own level as well as deeper ones, hence
            // lower_bound here where an ordered item uses upper_bound. Shallower counts go on.
            expected.erase(expected.lower_bound(line.level), expected.end());
        } else if (line.kind != LineKind::blank) {
            // Other text ends every run. A blank line does not reach this branch, so a list goes
            // on counting across blank lines.
            expected.clear();
        }
    }
    return edits;
}

// The plan, widened to also renumber the ordered items around what it changed.
NoteEditPlan withRenumbering(const NoteEditPlan& plan, QStringView text)
{
    // The numbers depend on how the lines parse after the plan, so it is applied to a copy and
    // that copy is parsed afresh. The given plan's caret is already a position in this copy, which
    // is why it is passed to joined as the selection.
    QString after = text.toString();
    after.replace(plan.replace.location, plan.replace.length, plan.with);
    const NoteMarkdown model(after);
    const auto renumber = joined(renumberingEdits({plan.replace.location, plan.with.size()}, after, model),
                                 {plan.caret, plan.selectionLength}, after);
    if (!renumber)
        return plan;
    // The two replacements use different coordinates: the plan's are in the old text, the
    // renumbering's in the text after the plan. This difference in length converts positions
    // behind the plan from the second to the first.
    const qsizetype delta = plan.with.size() - plan.replace.length;
    // The smaller start needs no conversion, since text in front of the plan has the same
    // positions before and after it.
    const qsizetype start = std::min(renumber->replace.location, plan.replace.location);
    const qsizetype end = renumber->replace.end() > plan.replace.location + plan.with.size() ? renumber->replace.end() - delta
                                                                                             : plan.replace.end();
    QString finished = after;
    finished.replace(renumber->replace.location, renumber->replace.length, renumber->with);
    // The old range plus both changes in length gives the slice of the finished text. For "1.
    // a\n2. b" with "\n2. " inserted at 4, the item below has its digit changed at 9. The old
    // range is then 4 to 6, the slice has 2 + 4 + 0 = 6 units, and the plan replaces "\n2" with
    // "\n2. \n3".
    const qsizetype length = (end - start) + delta + (renumber->with.size() - renumber->replace.length);
    return NoteEditPlan{{start, end - start}, finished.mid(start, length), renumber->caret, renumber->selectionLength};
}

// Lets a command hand on its result without testing it: no plan stays no plan, and a real one is
// widened by the renumbering.
std::optional<NoteEditPlan> renumbered(std::optional<NoteEditPlan> plan, QStringView text)
{
    if (!plan)
        return plan;
    return withRenumbering(*plan, text);
}

// The caret is a position in the text after the replacement, with nothing selected.
NoteEditPlan replacing(NoteRange range, QString with, qsizetype caret)
{
    return NoteEditPlan{range, std::move(with), caret, 0};
}

// Line kinds that are not list items give no style, and callers use that to tell them apart.
std::optional<NoteListStyle> listStyleOf(const Line& line)
{
    switch (line.kind) {
    case LineKind::bullet: return NoteListStyle::bullet;
    case LineKind::ordered: return NoteListStyle::ordered;
    case LineKind::task: return NoteListStyle::task;
    default: return std::nullopt;
    }
}

// The marker for the item after this one, without indentation, which newlinePlan puts in front.
// The line must be a list item, because its first non-blank unit is taken to be the bullet or the
// first digit.
QString continuationMarker(const Line& line, QStringView text)
{
    const qsizetype first = firstNonBlank(line, text);
    if (line.kind == LineKind::ordered) {
        qsizetype end = first;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            ++end;
        // The delimiter is copied from the line, so "9. x" is followed by "10. ". The number is
        // widened before adding one so that the largest int does not overflow.
        return QString::number(qint64(line.value) + 1) + text[end] + u' ';
    }
    // The bullet character is kept, and a new task starts unticked whatever the state of this one:
    // "* [x] done" is followed by "* [ ] ".
    return QString(text[first]) + (line.kind == LineKind::task ? QStringLiteral(" [ ] ") : QStringLiteral(" "));
}

// Takes one step of indentation off each selected item and renumbers. One line that is not a list
// item, even a blank one, refuses the whole command, so a selection is not moved in part because
// of mixed content.
std::optional<NoteEditPlan> outdentPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto [first, last] = model.lineIndices(selection);
    if (first >= last)
        return std::nullopt;
    std::vector<Edit> edits;
    for (int index = first; index < last; ++index) {
        const Line& line = lineAt(model, index);
        if (!line.isList())
            return std::nullopt;
        const qsizetype start = line.range.location;
        // An item already at the margin is passed over while the others still move. When none can
        // move there are no edits, and joined returns no plan.
        if (start >= text.size() || !isIndentUnit(text[start]))
            continue;
        qsizetype end = start + 1;
        // One tab or up to four spaces make a step: six leading spaces become two, and three
        // become none. Spaces are counted only when the line starts with one, so a tab comes off
        // alone.
        if (text[start] == u' ')
            while (end < text.size() && end - start < 4 && text[end] == u' ')
                ++end;
        edits.push_back({{start, end - start}, QString()});
    }
    return renumbered(joined(std::move(edits), selection, text), text);
}

std::optional<NoteEditPlan> indentPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto [first, last] = model.lineIndices(selection);
    if (first >= last)
        return std::nullopt;
    // The level is checked for all lines before any edit is built. Level 5 may still move to 6 and
    // deeper items may not, so one item that is too deep stops the whole selection.
    for (int index = first; index < last; ++index)
        if (!lineAt(model, index).isList() || lineAt(model, index).level > 5)
            return std::nullopt;
    // Looks past blank lines for the item that the selection would be nested under.
    int above = first - 1;
    while (above >= 0 && lineAt(model, above).kind == LineKind::blank)
        --above;
    // Without a list item above at the same level or deeper, the extra indentation would have no
    // parent, so the first item of a list cannot be indented.
    if (above < 0 || !lineAt(model, above).isList() || lineAt(model, above).level < lineAt(model, first).level)
        return std::nullopt;
    std::vector<Edit> edits;
    // Four spaces are the same step outdentPlan removes, so the two commands undo each other on
    // items indented with spaces.
    for (int index = first; index < last; ++index)
        edits.push_back({{lineAt(model, index).range.location, 0}, QStringLiteral("    ")});
    return renumbered(joined(std::move(edits), selection, text), text);
}

// Empty content counts as blank too, since the loop then never runs.
bool isBlankContent(const Line& line, QStringView text)
{
    for (qsizetype at = line.contentRange.location; at < line.contentRange.end(); ++at)
        if (!markdown_rules::isWhiteSpace(text[at].unicode()))
            return false;
    return true;
}

// Continues a list or quote on the next line, or ends it when its current line is empty. No plan
// means this command has nothing to offer at the caret.
std::optional<NoteEditPlan> newlinePlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto index = model.lineIndex(selection.location);
    if (selection.length != 0 || !index)
        return std::nullopt;
    const Line& line = lineAt(model, *index);
    // A caret in front of the content stands within the marker, where a split would tear the
    // marker apart.
    if (!line.markerRange || selection.location < line.contentRange.location)
        return std::nullopt;
    const qsizetype start = line.range.location;
    const bool empty = isBlankContent(line, text);
    if (line.isList()) {
        // An empty nested item climbs one level for each press instead of leaving the list at
        // once. At level 0 the next branch then removes the marker.
        if (empty && line.level > 0)
            return outdentPlan(model, text, selection);
        // The marker range starts at the line's start, so any indentation goes with it and the
        // caret returns to that start.
        if (empty)
            return renumbered(replacing(*line.markerRange, QString(), start), text);
        // The new line repeats the indentation, so the item stays at its level. Text right of the
        // caret moves into the new item: in "- ab" with the caret at 4, "\n- " is inserted and the
        // caret goes to 7.
        const QString inserted = u'\n' + text.mid(start, firstNonBlank(line, text) - start).toString() + continuationMarker(line, text);
        return renumbered(replacing(selection, inserted, selection.location + inserted.size()), text);
    }
    if (line.kind == LineKind::quote) {
        if (empty)
            return replacing(*line.markerRange, QString(), start);
        // The quote marker is copied exactly as it stands, including its indentation and any space
        // after the sign.
        const QString inserted = u'\n' + text.mid(line.markerRange->location, line.markerRange->length).toString();
        return replacing(selection, inserted, selection.location + inserted.size());
    }
    return std::nullopt;
}

// Acts only when the caret stands exactly where the content begins, so that one press undoes the
// marker instead of deleting its last unit. Elsewhere there is no plan.
std::optional<NoteEditPlan> deleteBackwardPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto index = model.lineIndex(selection.location);
    if (selection.length != 0 || !index)
        return std::nullopt;
    const Line& line = lineAt(model, *index);
    if (!line.markerRange || line.markerRange->length == 0 || line.range.location >= selection.location
        || selection.location != line.contentRange.location)
        return std::nullopt;
    if (line.kind == LineKind::quote)
        return replacing(*line.markerRange, QString(), line.range.location);
    // Headings and other lines with a marker get no plan here. Only quotes and list items have
    // theirs removed as a whole.
    if (!line.isList())
        return std::nullopt;
    // A nested item loses one level before it loses its marker, in the same steps newlinePlan
    // takes for an empty item.
    if (line.level > 0)
        return outdentPlan(model, text, selection);
    return renumbered(replacing(*line.markerRange, QString(), line.range.location), text);
}

// Turns a paragraph that begins with "[]" or "[ ]" into a task when a space is typed right behind
// it.
std::optional<NoteEditPlan> typedSpacePlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto index = model.lineIndex(selection.location);
    if (selection.length != 0 || !index || lineAt(model, *index).kind != LineKind::paragraph)
        return std::nullopt;
    const qsizetype first = firstNonBlank(lineAt(model, *index), text);
    if (first > selection.location)
        return std::nullopt;
    // Only the text between the indentation and the caret is compared, so whatever follows the
    // caret may be anything and stays behind the new marker.
    const QStringView typed = text.mid(first, selection.location - first);
    if (typed != u"[]" && typed != u"[ ]")
        return std::nullopt;
    const QString task = QStringLiteral("- [ ] ");
    // The new marker ends in a space of its own. For "[]" with the caret at 2, units 0 to 2 become
    // "- [ ] " and the caret goes to 6. Indentation lies before the replaced range and is kept.
    return replacing({first, typed.size()}, task, first + task.size());
}

// Works line by line and leaves alone the lines that are neither headings nor paragraphs. A level
// below 1 means plain text, and the marker has at most six signs.
std::optional<NoteEditPlan> headingPlan(const NoteMarkdown& model, QStringView text, NoteRange selection, int level)
{
    const auto [first, last] = model.lineIndices(selection);
    const QString marker = level >= 1 ? QString(std::min(level, 6), u'#') + u' ' : QString();
    std::vector<Edit> edits;
    for (int index = first; index < last; ++index) {
        const Line& line = lineAt(model, index);
        // A heading that already has the level loses its marker, so the command also switches it
        // off. With level 2, the lines "# a" and "## b" become "## a" and "b".
        if (line.kind == LineKind::heading && line.markerRange)
            edits.push_back({*line.markerRange, level < 1 || level == line.value ? QString() : marker});
        else if (line.kind == LineKind::paragraph && level >= 1)
            edits.push_back({{line.range.location, firstNonBlank(line, text) - line.range.location}, marker});
    }
    return joined(std::move(edits), selection, text);
}

// Sets, changes or removes the list marker of each selected line. Kinds without a list style, such
// as headings and quotes, stay as they are.
std::optional<NoteEditPlan> listPlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteListStyle style)
{
    const auto [first, last] = model.lineIndices(selection);
    static const auto markerOf = [](NoteListStyle wanted) {
        switch (wanted) {
        case NoteListStyle::bullet: return QStringLiteral("- ");
        case NoteListStyle::ordered: return QStringLiteral("1. ");
        case NoteListStyle::task: break;
        }
        return QStringLiteral("- [ ] ");
    };
    std::vector<Edit> edits;
    for (int index = first; index < last; ++index) {
        const Line& line = lineAt(model, index);
        const qsizetype at = firstNonBlank(line, text);
        // A blank line gets a marker only when it is the whole selection. Among several lines it
        // stays blank, so no empty items appear between the paragraphs.
        if (line.kind == LineKind::paragraph || (line.kind == LineKind::blank && last - first == 1)) {
            edits.push_back({{at, 0}, markerOf(style)});
        } else if (const auto current = listStyleOf(line)) {
            // The marker is measured from behind the indentation up to the content, so a change of
            // style keeps the item's level.
            const NoteRange marker{at, line.contentRange.location - at};
            // An ordered item has no bullet to keep and gets a dash. Bullets and tasks pass their
            // own character on, so "* a" becomes "* [ ] a".
            const QString bullet = line.kind == LineKind::ordered ? QStringLiteral("-") : QString(text[at]);
            if (*current == style)
                edits.push_back({marker, QString()});
            else if (style == NoteListStyle::ordered)
                edits.push_back({marker, QStringLiteral("1. ")});
            else
                edits.push_back({marker, bullet + (style == NoteListStyle::task ? QStringLiteral(" [ ] ") : QStringLiteral(" "))});
        }
    }
    // New ordered items are all written as "1. " and get their real numbers here: three paragraphs
    // first become 1, 1, 1 and then 1, 2, 3.
    return renumbered(joined(std::move(edits), selection, text), text);
}

// One decision holds for all the lines: if each is a quote already, the marks come off; otherwise
// the lines without a mark get one and the existing quotes are not marked twice.
std::optional<NoteEditPlan> quotePlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const std::vector<int> lines = model.textLineIndices(model.lineIndices(selection));
    // all_of is true for an empty list, so having no lines must be settled before it is asked.
    if (lines.empty())
        return std::nullopt;
    const bool allQuotes = std::all_of(lines.begin(), lines.end(), [&](int index) { return lineAt(model, index).kind == LineKind::quote; });
    std::vector<Edit> edits;
    for (int index : lines) {
        const Line& line = lineAt(model, index);
        const qsizetype at = firstNonBlank(line, text);
        if (allQuotes) {
            // The sign goes together with one space behind it when there is one, and further
            // spaces stay as part of the text. The bounds test covers a sign that is the last unit
            // of the text.
            const qsizetype length = at + 1 < text.size() && text[at + 1] == u' ' ? 2 : 1;
            edits.push_back({{at, length}, QString()});
        } else if (line.kind != LineKind::quote) {
            edits.push_back({{at, 0}, QStringLiteral("> ")});
        }
    }
    return joined(std::move(edits), selection, text);
}

// Removes the fences when the selection lies in a block, and otherwise puts new ones around the
// selected lines.
std::optional<NoteEditPlan> codeBlockPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto lines = model.lineIndices(selection);
    const auto [first, last] = lines;
    if (first >= last)
        return std::nullopt;
    if (const auto block = model.fenceBlock(lines)) {
        const Line& open = lineAt(model, block->first);
        // The range of the opening line includes its terminator, so the line vanishes whole and
        // leaves no empty one behind.
        std::vector<Edit> edits{{open.range, QString()}};
        // A block left open at the end has no closing fence, and then only the opening line is
        // removed.
        if (block->second > block->first && lineAt(model, block->second).kind == LineKind::fenceClose) {
            const Line& close = lineAt(model, block->second);
            NoteRange range = close.range;
            // A closing fence that ends the text has no terminator of its own, so the one before
            // it is removed instead. Otherwise an empty last line would remain.
            if (close.contentRange.end() >= close.range.end())
                range = {range.location - 1, range.length + 1};
            // A closing fence right under the opening one: the terminator between them goes once.
            const qsizetype from = std::max(range.location, open.range.end());
            edits.push_back({{from, range.end() - from}, QString()});
        }
        return joined(std::move(edits), selection, text);
    }
    // Past the branch above, a selection that still touches a fence or code would put a fence
    // inside a fence and pair the wrong ones, so it is refused.
    for (int index = first; index < last; ++index) {
        const LineKind kind = lineAt(model, index).kind;
        if (kind == LineKind::fenceOpen || kind == LineKind::fenceClose || kind == LineKind::code)
            return std::nullopt;
    }
    const qsizetype start = lineAt(model, first).range.location;
    // On an empty line the caret goes behind the first three backticks and their line break, which
    // is the empty line between the fences.
    if (last - first == 1 && lineAt(model, first).kind == LineKind::blank)
        return replacing({start, 0}, QStringLiteral("```\n\n```"), start + 4);
    // The last line's terminator stays outside the replaced range and follows the new closing
    // fence, so the text below keeps its own line.
    const qsizetype end = lineAt(model, last - 1).contentRange.end();
    const QString inner = text.mid(start, end - start).toString();
    const QString wrapped = QStringLiteral("```\n") + inner + QStringLiteral("\n```");
    // After wrapping a selection, all the wrapped lines are selected, even if the selection
    // covered only part of them. A caret just moves by the 4 units of the opening fence and its
    // line break.
    if (selection.length > 0)
        return NoteEditPlan{{start, end - start}, wrapped, start + 4, inner.size()};
    return replacing({start, end - start}, wrapped, selection.location + 4);
}

// The one line inline commands act on, and the selection cut at that line's content end.
struct Target {
    // The line's index in the model.
    int index = 0;
    // The selection without anything past the line's content. It is a caret when its length is 0.
    NoteRange working;
    // The line's spans as scanned, and empty for a blank line. inlineOfStyle, spansMet and
    // linkAround return pointers into this vector, so the target must outlive them and the vector
    // must not change meanwhile.
    std::vector<NoteMarkdown::Inline> inlines;
};

// Gives nothing for a selection over several lines, because inline markers must open and close on
// the same line.
std::optional<Target> targetOf(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto [first, last] = model.lineIndices(selection);
    if (last - first != 1)
        return std::nullopt;
    const Line& line = lineAt(model, first);
    // Lines with literal or structural content, such as code, fences, tables and rules, fall to
    // the default and take no inline style.
    switch (line.kind) {
    case LineKind::heading:
    case LineKind::ordered:
    case LineKind::task:
    case LineKind::quote:
    case LineKind::blank:
    case LineKind::paragraph:
    case LineKind::bullet: break;
    default: return std::nullopt;
    }
    const qsizetype contentEnd = line.contentRange.end();
    // A caret behind the content, within the terminator, belongs to no text that could be styled.
    if (selection.location > contentEnd)
        return std::nullopt;
    Target target{first, {selection.location, std::min(selection.end(), contentEnd) - selection.location}, {}};
    // A blank line has nothing to scan but is still a valid target, so an empty pair of markers
    // can be put on it.
    if (line.kind != LineKind::blank)
        target.inlines = NoteInlineScanner(text).inlines(line.contentRange.location, contentEnd);
    return target;
}

// A bold-and-italic span answers to both styles, so code that takes a style off must remove only
// that style's share of its markers.
bool styleMatches(InlineKind kind, NoteInlineStyle style)
{
    switch (style) {
    case NoteInlineStyle::bold: return kind == InlineKind::strong || kind == InlineKind::strongEmphasis;
    case NoteInlineStyle::italic: return kind == InlineKind::emphasis || kind == InlineKind::strongEmphasis;
    case NoteInlineStyle::strikethrough: return kind == InlineKind::strikethrough;
    case NoteInlineStyle::code: return kind == InlineKind::code;
    }
    return false;
}

// Cuts white space off both ends, since markers next to it would not open or close. A range of
// nothing but white space comes back with length 0, which callers test for.
NoteRange trimmedRange(NoteRange range, QStringView text)
{
    qsizetype start = range.location, end = range.end();
    const auto trims = [&](qsizetype at) {
        const char16_t unit = text[at].unicode();
        // Half of a surrogate pair is not a character of its own, so it is never looked up as
        // white space and the trim cannot split a pair.
        return !QChar::isSurrogate(unit) && markdown_rules::isWhiteSpace(unit);
    };
    while (start < end && trims(start))
        ++start;
    while (end > start && trims(end - 1))
        --end;
    return {start, end - start};
}

// The inline of a style at the working range: for a caret, the last whose content holds it
// (both ends included); for a selection, the last whose content or whole span is the trimmed
// selection.
const NoteMarkdown::Inline* inlineOfStyle(const Target& target, NoteInlineStyle style, QStringView text)
{
    const NoteRange working = target.working;
    const NoteRange trimmed = trimmedRange(working, text);
    // A selection of only white space must stop here, because its trimmed range is empty and could
    // equal the empty content of a span.
    if (working.length > 0 && trimmed.length == 0)
        return nullptr;
    for (auto span = target.inlines.rbegin(); span != target.inlines.rend(); ++span) {
        if (!styleMatches(span->kind, style))
            continue;
        if (working.length == 0 ? span->contentRange.location <= working.location && working.location <= span->contentRange.end()
                                : span->contentRange == trimmed || span->range == trimmed)
            return &*span;
    }
    return nullptr;
}

bool inlineOfStyleAt(const Target& target, NoteInlineStyle style, QStringView text)
{
    return inlineOfStyle(target, style, text) != nullptr;
}

// Surrogates count as no word unit, so the word around a caret ends at characters outside the
// basic plane.
bool isWordUnit(QChar unit)
{
    return !unit.isSurrogate() && markdown_rules::isWordCharacter(unit.unicode());
}

// The markers of a style around `content`, with `before` and `after` the units that will touch
// them. An underscore beside a letter or digit neither opens nor closes, so italic there takes
// stars. `alternate` asks for the other delimiter of bold and italic, for when the usual one
// would pair with stars or underscores around it.
std::pair<QString, QString> markersOf(NoteInlineStyle style, QStringView content, std::optional<QChar> before, std::optional<QChar> after,
                                      bool alternate)
{
    switch (style) {
    case NoteInlineStyle::bold:
        if (alternate)
            return {QStringLiteral("__"), QStringLiteral("__")};
        return {QStringLiteral("**"), QStringLiteral("**")};
    case NoteInlineStyle::strikethrough: return {QStringLiteral("~~"), QStringLiteral("~~")};
    case NoteInlineStyle::italic:
        // The comparison works as an exclusive or. Italic takes underscores in open text and stars
        // beside a word, and `alternate` swaps the two: styling the end of a word gives stars
        // first and underscores on the second try.
        if (alternate != ((before && isWordUnit(*before)) || (after && isWordUnit(*after))))
            return {QStringLiteral("*"), QStringLiteral("*")};
        return {QStringLiteral("_"), QStringLiteral("_")};
    case NoteInlineStyle::code:
        // Text that holds a backtick needs a longer fence, spaced off so it can start or end with one.
        if (content.contains(u'`'))
            return {QStringLiteral("`` "), QStringLiteral(" ``")};
        return {QStringLiteral("`"), QStringLiteral("`")};
    }
    return {};
}

// Whether markers put around `range` would cut through `span` and leave its own markers
// unpaired: the range takes in part of the span without holding all of it, and does not lie
// inside its text. Code spans and bare addresses have literal text, so nothing may go inside.
bool cutsThrough(const NoteMarkdown::Inline& span, NoteRange range)
{
    const NoteRange whole = span.range;
    // A caret on a span's edge does not overlap it, but one strictly within does. Ranges that
    // merely touch do not overlap either.
    const bool overlaps = range.length == 0 ? whole.location < range.location && range.location < whole.end()
                                            : whole.location < range.end() && range.location < whole.end();
    // Holding the whole span is harmless, because its markers then lie together inside the new
    // ones.
    if (!overlaps || (range.location <= whole.location && whole.end() <= range.end()))
        return false;
    const bool literal = span.kind == InlineKind::code || span.kind == InlineKind::autolink;
    // In "a **bc** d" the content is units 4 to 6. A range from 5 to 10 starts in the content and
    // runs past the closing marker, so it cuts; the range 4 to 5 lies within the content and does
    // not.
    return literal || range.location < span.contentRange.location || range.end() > span.contentRange.end();
}

// The range grown until it cuts through no span of another style (of any kind without a style).
NoteRange widenedOverOtherSpans(NoteRange range, const std::vector<NoteMarkdown::Inline>& inlines, std::optional<NoteInlineStyle> style)
{
    // Growing over one span can make the range cut another that this pass has already checked, so
    // passes repeat until one changes nothing. The loop ends because a cut span is never fully
    // held yet, so each step makes the range larger, and the spans are finite.
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& span : inlines) {
            // Spans of the style itself are left out, as restyledPlan drops their markers and
            // writes them anew.
            if ((style && styleMatches(span.kind, *style)) || !cutsThrough(span, range))
                continue;
            const qsizetype from = std::min(range.location, span.range.location);
            range = {from, std::max(range.end(), span.range.end()) - from};
            grown = true;
        }
    }
    return range;
}

// A style asked for over text that partly has it already. When every selected character has the
// style it comes off them, splitting a span; otherwise the style goes over the selection and the
// spans it meets together. The spans' markers are dropped and written anew around each run of
// styled text, so they pair up again and no text is lost. `caret` (a caret command over the word
// `range`) keeps the caret between the same characters.
std::optional<NoteEditPlan> restyledPlan(const std::vector<const NoteMarkdown::Inline*>& spans, QStringView text, NoteRange line,
                                         NoteRange range, NoteInlineStyle style, std::optional<qsizetype> caret, bool alternate)
{
    // The rebuilt part covers the range and all the spans it meets in full, so no marker of theirs
    // is left outside without its partner. The arrays below have one entry for each unit of it,
    // counted from `from`.
    qsizetype from = range.location, to = range.end();
    for (const auto* span : spans) {
        from = std::min(from, span->range.location);
        to = std::max(to, span->range.end());
    }
    const auto count = static_cast<std::size_t>(to - from);
    // Shown is text, dropped is a marker unit that goes, and kept is a marker unit that stays, as
    // the star left over from a bold-and-italic marker. Markers of other styles inside the part
    // count as shown, so they are carried along unchanged.
    enum class Role : char { shown, dropped, kept };
    std::vector<Role> role(count, Role::shown);
    // Marks the units that already have the style, which means the content of the given spans.
    std::vector<char> covered(count, 0);
    const auto at = [&](qsizetype position) { return static_cast<std::size_t>(position - from); };
    for (const auto* span : spans) {
        for (qsizetype p = span->contentRange.location; p < span->contentRange.end(); ++p)
            covered[at(p)] = 1;
    }
    for (const auto* span : spans) {
        // Of a bold-and-italic span only the asked style's part of each marker goes.
        const qsizetype owned = span->kind != InlineKind::strongEmphasis ? std::numeric_limits<qsizetype>::max()
                                : style == NoteInlineStyle::bold        ? 2
                                                                        : 1;
        for (const NoteRange& marker : span->markerRanges)
            for (qsizetype p = marker.location; p < marker.end(); ++p)
                role[at(p)] = p - marker.location < owned ? Role::dropped : Role::kept;
    }
    // Only shown units decide the direction: if all the selected ones are covered the style comes
    // off, and one uncovered unit is enough to put it on all of them. With only markers selected,
    // both values stay empty and no unit is styled.
    std::optional<std::size_t> firstSelected, lastSelected;
    bool allCovered = true;
    for (qsizetype p = range.location; p < range.end(); ++p) {
        if (role[at(p)] != Role::shown)
            continue;
        firstSelected = firstSelected.value_or(at(p));
        lastSelected = at(p);
        allCovered = allCovered && covered[at(p)];
    }
    std::vector<char> styled(count, 0);
    // Selecting "bc" in "**abcd**" takes the style off those two and leaves a and d styled, giving
    // "**a**bc**d**". Selecting "b** cd" in "**ab** cd" meets unstyled text, so all of it is
    // styled as one run, giving "**ab cd**".
    for (std::size_t i = 0; i < count; ++i) {
        const bool selected = from + static_cast<qsizetype>(i) >= range.location && from + static_cast<qsizetype>(i) < range.end();
        // Only markers selected: the spans they belong to go.
        styled[i] = firstSelected && role[i] == Role::shown && (allCovered ? covered[i] && !selected : covered[i] || selected);
    }
    // Runs of styled text, white space trimmed off their ends so the markers can open and close.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // The first and last units of the open run that are not white space. Both are set or both are
    // empty.
    std::optional<std::size_t> runStart, runEnd;
    const auto flush = [&] {
        if (runStart)
            runs.emplace_back(*runStart, *runEnd);
        runStart.reset();
        runEnd.reset();
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Marker units neither extend nor end a run, so styled text on both sides of a dropped
        // marker joins into one run.
        if (role[i] != Role::shown)
            continue;
        if (!styled[i]) {
            flush();
            continue;
        }
        // White space inside a run does not end it, but it does not move the run's end either, so
        // trailing white space stays outside the markers.
        if (markdown_rules::isWhiteSpace(text[from + static_cast<qsizetype>(i)].unicode()))
            continue;
        runStart = runStart.value_or(i);
        runEnd = i;
    }
    flush();
    // Dropped markers will be gone from the result, so the neighbour is the nearest unit that
    // remains. Past the rebuilt part the search looks at the unchanged text, but not beyond the
    // line's content.
    const auto unitBefore = [&](std::size_t i) -> std::optional<QChar> {
        while (i > 0)
            if (role[--i] != Role::dropped)
                return text[from + static_cast<qsizetype>(i)];
        return from > line.location ? std::optional(text[from - 1]) : std::nullopt;
    };
    const auto unitAfter = [&](std::size_t i) -> std::optional<QChar> {
        while (++i < count)
            if (role[i] != Role::dropped)
                return text[from + static_cast<qsizetype>(i)];
        return to < line.end() ? std::optional(text[to]) : std::nullopt;
    };
    QString out;
    // For each old unit, its offset in the new text, taken after an opening marker is written. A
    // dropped unit gets the offset where the next one would go, so it can still be used to place a
    // caret.
    std::vector<qsizetype> placed(count + 1, 0);
    std::size_t run = 0;
    QString close;
    for (std::size_t i = 0; i < count; ++i) {
        // Runs are in order and never overlap, so one counter is enough. A run of a single unit
        // opens and closes in the same turn of the loop.
        if (run < runs.size() && i == runs[run].first) {
            QString content;
            for (std::size_t j = runs[run].first; j <= runs[run].second; ++j)
                if (role[j] != Role::dropped)
                    content += text[from + static_cast<qsizetype>(j)];
            auto markers = markersOf(style, content, unitBefore(i), unitAfter(runs[run].second), alternate);
            out += markers.first;
            close = markers.second;
        }
        placed[i] = out.size();
        if (role[i] != Role::dropped)
            out += text[from + static_cast<qsizetype>(i)];
        if (run < runs.size() && i == runs[run].second) {
            out += close;
            ++run;
        }
    }
    placed[count] = out.size();
    // Markers may be rewritten exactly as they were, and then the command has nothing to do.
    if (out == text.mid(from, to - from))
        return std::nullopt;
    if (caret) {
        const qsizetype position = *caret > range.location ? placed[at(*caret - 1)] + 1 : placed[at(range.location)];
        return NoteEditPlan{{from, to - from}, out, from + position, 0};
    }
    // Nothing but markers was selected, so there is no text to select again and a caret takes its
    // place.
    if (!firstSelected)
        return NoteEditPlan{{from, to - from}, out, from + placed[at(range.location)], 0};
    // The new selection runs from the first to the last selected text unit, and markers at its
    // ends are left out. In the "**ab cd**" case it starts at 3 and is 4 units long, which is "b
    // cd".
    const qsizetype start = placed[*firstSelected], end = placed[*lastSelected] + 1;
    return NoteEditPlan{{from, to - from}, out, from + start, end - start};
}

// The spans of a style that `range` meets: overlapping it, or for a selection, touching it.
std::vector<const NoteMarkdown::Inline*> spansMet(const Target& target, NoteRange range, NoteInlineStyle style)
{
    // The pointers refer to the target's own spans and are valid only as long as it is.
    std::vector<const NoteMarkdown::Inline*> met;
    for (const auto& span : target.inlines)
        if (styleMatches(span.kind, style) && span.range.location <= range.end() && range.location <= span.range.end())
            met.push_back(&span);
    return met;
}

// Takes the style off when the selection or caret already has it, and otherwise puts it on.
// `unchecked` tells checkedInlineTogglePlan that the plan must be used without comparing the
// visible text.
std::optional<NoteEditPlan> inlineTogglePlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteInlineStyle style,
                                             bool alternate, bool& unchecked)
{
    unchecked = false;
    const auto target = targetOf(model, text, selection);
    if (!target)
        return std::nullopt;
    const NoteRange working = target->working;
    const NoteRange trimmed = trimmedRange(working, text);
    if (working.length > 0 && trimmed.length == 0)
        return std::nullopt;
    const auto removal = [&](const NoteMarkdown::Inline& span) {
        unchecked = true;
        // Of a bold-and-italic span only the style asked for goes: two units of each marker for
        // bold, one for italic.
        std::vector<Edit> edits;
        for (const NoteRange& marker : span.markerRanges) {
            qsizetype length = marker.length;
            // Markers of a bold-and-italic span are only shortened: taking bold off "***a***"
            // removes two units at each end and leaves "*a*".
            if (span.kind == InlineKind::strongEmphasis)
                length = style == NoteInlineStyle::bold ? 2 : 1;
            edits.push_back({{marker.location, length}, QString()});
        }
        return joined(std::move(edits), working.length == 0 ? working : trimmed, text);
    };
    // The exact match is tried first, since plain removal of its markers is enough. Partial
    // overlaps are left to restyledPlan.
    if (const auto* span = inlineOfStyle(*target, style, text))
        return removal(*span);
    const Line& line = lineAt(model, target->index);
    const NoteRange content = line.contentRange;
    if (working.length == 0) {
        // A caret inside a marker of the style, where the line shows its marks, is in that span too.
        for (auto span = target->inlines.rbegin(); span != target->inlines.rend(); ++span)
            if (styleMatches(span->kind, style) && span->range.location < working.location && working.location < span->range.end())
                return removal(*span);
        // The caret stands for the word around it. The search stays within the content, so it
        // cannot run into the line's marker or the next line.
        qsizetype a = working.location, b = working.location;
        while (a > content.location && isWordUnit(text[a - 1]))
            --a;
        while (b < content.end() && isWordUnit(text[b]))
            ++b;
        // The word may touch markers of other styles, so it is widened before anything is placed
        // around it. Without a word on either side it usually stays empty and gives an empty pair
        // of markers.
        const NoteRange word = widenedOverOtherSpans({a, b - a}, target->inlines, style);
        if (word.length > 0) {
            if (const auto met = spansMet(*target, word, style); !met.empty())
                return restyledPlan(met, text, content, word, style, working.location, alternate);
        }
        // An empty pair of markers shows as text until the user types between them.
        unchecked = word.length == 0;
        const QStringView inner = text.mid(word.location, word.length);
        const auto [open, close] = markersOf(style, inner, word.location > content.location ? std::optional(text[word.location - 1]) : std::nullopt,
                                             word.end() < content.end() ? std::optional(text[word.end()]) : std::nullopt, alternate);
        // The caret moves only by the opening marker, so it stays between the same letters: in
        // "hello" with the caret at 2, italic gives "_hello_" with the caret at 3.
        return NoteEditPlan{word, open + inner.toString() + close, working.location + open.size(), 0};
    }
    // Starts from the trimmed selection, so the new markers touch text and not white space.
    const NoteRange range = widenedOverOtherSpans(trimmed, target->inlines, style);
    // Markers of the style inside or beside the new ones would pair up with them.
    if (const auto met = spansMet(*target, range, style); !met.empty())
        return restyledPlan(met, text, content, range, style, std::nullopt, alternate);
    const QStringView inner = text.mid(range.location, range.length);
    const auto [open, close] = markersOf(style, inner, range.location > content.location ? std::optional(text[range.location - 1]) : std::nullopt,
                                         range.end() < content.end() ? std::optional(text[range.end()]) : std::nullopt, alternate);
    // The selected text stays selected inside the markers.
    const qsizetype selectedFrom = trimmed.location - range.location + open.size();
    // In "a _bc_ d" with "c_ d" selected, bold widens the range from 4 to 2 so it holds the italic
    // span. The selection then starts 4 - 2 + 2 = 4 units into the replacement, at position 6,
    // which is still the c.
    return NoteEditPlan{range, open + inner.toString() + close, range.location + selectedFrom, trimmed.length};
}

// The inline scanner pairs any star run that follows a letter as a closer, so new markers beside
// other stars or underscores can pair with the wrong ones and show marks as text. A toggle that
// would change the text the reader sees is tried with the other delimiter, and otherwise not
// made; taking a span's markers off, and an empty pair for the caret, are always made.
std::optional<NoteEditPlan> checkedInlineTogglePlan(const NoteMarkdown& model, QStringView text, NoteRange selection, NoteInlineStyle style)
{
    bool unchecked = false;
    auto plan = inlineTogglePlan(model, text, selection, style, false, unchecked);
    // Code needs no second try, because it has no other delimiter to offer.
    if (!plan || unchecked || style == NoteInlineStyle::code)
        return plan;
    const auto index = model.lineIndex(selection.location);
    if (!index)
        return plan;
    const QString before = notePlainText(lineAt(model, *index), text);
    // Applies the candidate to a copy and parses it again, because only the scanner can tell how
    // the new markers pair up.
    const auto keepsText = [&](const NoteEditPlan& candidate) {
        QString after = text.toString();
        after.replace(candidate.replace.location, candidate.replace.length, candidate.with);
        const NoteMarkdown changed(after);
        // The line's index means the same line only if the number of lines is unchanged, so this
        // comes before the lookup.
        if (changed.lines().size() != model.lines().size())
            return false;
        const Line& line = lineAt(changed, *index);
        // The kind is compared as well, since a marker placed at the start of a line could turn it
        // into another kind of line.
        return line.kind == lineAt(model, *index).kind && notePlainText(line, after) == before;
    };
    if (keepsText(*plan))
        return plan;
    // Strikethrough has the same markers with and without `alternate`, so a second try would
    // repeat the first.
    if (style == NoteInlineStyle::strikethrough)
        return std::nullopt;
    plan = inlineTogglePlan(model, text, selection, style, true, unchecked);
    if (plan && keepsText(*plan))
        return plan;
    return std::nullopt;
}

// The link must hold the whole working range, with both edges included, so a caret right before or
// after the link also counts as in it.
const NoteMarkdown::Inline* linkAround(const Target& target)
{
    for (auto span = target.inlines.rbegin(); span != target.inlines.rend(); ++span)
        if (span->kind == InlineKind::link && span->range.location <= target.working.location && target.working.end() <= span->range.end())
            return &*span;
    return nullptr;
}

std::optional<NoteEditPlan> linkPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    const auto target = targetOf(model, text, selection);
    if (!target)
        return std::nullopt;
    // Within a link the command takes it off: its marker ranges are deleted and the rest of the
    // text stays. The selection is mapped along by joined.
    if (const auto* link = linkAround(*target)) {
        std::vector<Edit> edits;
        for (const NoteRange& marker : link->markerRanges)
            edits.push_back({marker, QString()});
        return joined(std::move(edits), target->working, text);
    }
    // Brackets inside a code span or across a span's markers would be no link and leave the
    // span's markers unpaired: the link takes in the whole span.
    const NoteRange working = widenedOverOtherSpans(target->working, target->inlines, std::nullopt);
    const QString selected = text.mid(working.location, working.length).toString();
    // A selected address becomes the destination and not the text. With that, or with nothing
    // selected, the brackets are empty and the caret is placed between them, one unit in.
    if (selected.isEmpty() || isNoteWebURL(selected))
        return replacing(working, QStringLiteral("[](") + (selected.isEmpty() ? QStringLiteral("url") : selected) + u')', working.location + 1);
    // The placeholder is left selected so that typing replaces it. For "site" at 0 the result is
    // "[site](url)", and the selection starts at 0 + 4 + 3 = 7 with length 3.
    return NoteEditPlan{working, u'[' + selected + QStringLiteral("](url)"), working.location + selected.size() + 3, 3};
}

// Turns the selected text into a link when the pasted text is one web address. Without a selection
// there is no text to link, so there is no plan.
std::optional<NoteEditPlan> pasteURLPlan(const NoteMarkdown& model, QStringView text, NoteRange selection, const QString& pasted)
{
    const QString url = pasted.trimmed();
    if (!isNoteWebURL(url) || selection.length == 0)
        return std::nullopt;
    const auto target = targetOf(model, text, selection);
    // targetOf may have cut the selection at the content's end. Such a selection reaches into the
    // terminator, and a link over it would span two lines, so it is refused.
    if (!target || target->working != selection)
        return std::nullopt;
    // Nor over part of a span: its markers would end up on both sides of the link's bracket.
    for (const auto& span : target->inlines)
        if (((span.kind == InlineKind::link || span.kind == InlineKind::code) && span.range.location < selection.end()
             && selection.location < span.range.end())
            || cutsThrough(span, selection))
            return std::nullopt;
    const QString link = u'[' + text.mid(selection.location, selection.length).toString() + QStringLiteral("](") + url + u')';
    // The caret goes behind the closing bracket, so typing continues after the link.
    return replacing(selection, link, selection.location + link.size());
}

} // namespace

// Finds the address under a position, for lines whose text is scanned for inlines. The returned
// range is the area that belongs to the link.
std::optional<NoteLinkHit> noteLinkAt(const NoteMarkdown& model, QStringView text, qsizetype position)
{
    const auto index = model.lineIndex(position);
    // The end of the text is a valid caret place but has no unit under it, so it hits nothing.
    if (!index || position >= text.size())
        return std::nullopt;
    const Line& line = lineAt(model, *index);
    if (line.kind == LineKind::code || line.kind == LineKind::fenceOpen || line.kind == LineKind::fenceClose || line.kind == LineKind::table
        || line.kind == LineKind::rule || line.kind == LineKind::blank)
        return std::nullopt;
    for (const auto& span : NoteInlineScanner(text).inlines(line.contentRange.location, line.contentRange.end())) {
        // A bare address is active over its whole length, but a link with brackets only over its
        // text, so its brackets and destination do not respond. The end is exclusive.
        const NoteRange area = span.kind == InlineKind::autolink ? span.range : span.contentRange;
        if ((span.kind != InlineKind::link && span.kind != InlineKind::autolink) || position < area.location || position >= area.end())
            continue;
        const QString address = span.kind == InlineKind::link ? span.destination : text.mid(span.range.location, span.range.length).toString();
        // The scheme is compared in lower case, so "HTTPS" is accepted. A relative address or one
        // with another scheme gives no hit, and the search ends there without trying later spans.
        const QString scheme = QUrl(address).scheme().toLower();
        if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
            return NoteLinkHit{address, area};
        return std::nullopt;
    }
    return std::nullopt;
}

bool isNoteWebURL(QStringView text)
{
    const QString lower = text.toString().toLower();
    // The length of the scheme part doubles as the answer: 8 for https, 7 for http and 0 for
    // anything else. An address with nothing behind that part is refused.
    const qsizetype prefix = lower.startsWith(u"https://") ? 8 : lower.startsWith(u"http://") ? 7 : 0;
    if (prefix == 0 || text.size() <= prefix)
        return false;
    // White space anywhere refuses the text, so a sentence that merely begins with an address is
    // not taken for one.
    for (QChar unit : text)
        if (unit.isSpace())
            return false;
    // Strict mode makes QUrl report malformed input as invalid instead of repairing it.
    return QUrl(text.toString(), QUrl::StrictMode).isValid();
}

// The single entry for all actions. The commands behind it index the text directly from the
// selection, so the range is checked here once for all of them.
std::optional<NoteEditPlan> notePlan(const NoteEditAction& action, const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    if (selection.location < 0 || selection.length < 0 || selection.end() > text.size() || model.lines().empty())
        return std::nullopt;
    using K = NoteEditAction::Kind;
    // The action's value depends on its kind: a level for headings and a line index for tasks.
    switch (action.kind) {
    case K::newline: return newlinePlan(model, text, selection);
    case K::deleteBackward: return deleteBackwardPlan(model, text, selection);
    case K::indent: return indentPlan(model, text, selection);
    case K::outdent: return outdentPlan(model, text, selection);
    case K::typedSpace: return typedSpacePlan(model, text, selection);
    case K::setHeading: return headingPlan(model, text, selection, action.value);
    case K::toggleList: return listPlan(model, text, selection, action.list);
    case K::toggleTask: return noteTaskTogglePlan(model, text, action.value);
    case K::toggleQuote: return quotePlan(model, text, selection);
    case K::toggleCodeBlock: return codeBlockPlan(model, text, selection);
    case K::toggleInline: return checkedInlineTogglePlan(model, text, selection, action.style);
    case K::toggleLink: return linkPlan(model, text, selection);
    case K::pasteURL: return pasteURLPlan(model, text, selection, action.pasted);
    }
    return std::nullopt;
}

// Reports what the selected lines and the selected text have in common. An invalid selection gives
// the default state, under the same test as in notePlan.
NoteFormatting noteFormatting(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    NoteFormatting formatting;
    if (selection.location < 0 || selection.length < 0 || selection.end() > text.size() || model.lines().empty())
        return formatting;
    const auto lines = model.lineIndices(selection);
    const auto [first, last] = lines;
    bool mixedLevels = false;
    std::optional<NoteListStyle> list;
    bool anyList = false, mixedList = false;
    for (int index = first; index < last; ++index) {
        const Line& line = lineAt(model, index);
        // Paragraphs count as level 0, so a heading and a paragraph together are mixed and give no
        // level. Lists, quotes, code and blank lines have no level and do not disturb the others.
        const std::optional<int> level = line.kind == LineKind::heading ? std::optional(line.value)
                                         : line.kind == LineKind::paragraph ? std::optional(0)
                                                                            : std::nullopt;
        if (level) {
            mixedLevels = mixedLevels || (formatting.headingLevel && *formatting.headingLevel != *level);
            formatting.headingLevel = level;
        }
        // Blank lines between items do not break a list selection. A single blank line is counted
        // and, having no list style, reports no list.
        if (line.kind == LineKind::blank && last - first >= 2)
            continue;
        const auto style = listStyleOf(line);
        // One line without a list style, or two with different styles, makes the selection mixed.
        // The flag set next records that a line has been compared, so the first one has nothing to
        // differ from.
        mixedList = mixedList || !style || (anyList && style != list);
        anyList = true;
        list = style;
    }
    if (mixedLevels)
        formatting.headingLevel.reset();
    if (anyList && !mixedList)
        formatting.list = list;
    const std::vector<int> textLines = model.textLineIndices(lines);
    // all_of is true for no lines at all, so the test for emptiness keeps such a selection from
    // being reported as a quote.
    formatting.isQuote = !textLines.empty()
                         && std::all_of(textLines.begin(), textLines.end(), [&](int index) { return lineAt(model, index).kind == LineKind::quote; });
    formatting.isCodeBlock = model.fenceBlock(lines).has_value();
    // Inline styles and links are reported only within one line, under the same rules the toggles
    // use. The state therefore shows what inlineOfStyle and linkAround would find for the command.
    if (const auto target = targetOf(model, text, selection)) {
        // Each style sets the bit numbered by its enum value, so a bold-and-italic span sets two
        // bits.
        for (auto style : {NoteInlineStyle::bold, NoteInlineStyle::italic, NoteInlineStyle::strikethrough, NoteInlineStyle::code})
            if (inlineOfStyleAt(*target, style, text))
                formatting.inlineStyles |= 1u << static_cast<unsigned>(style);
        formatting.isLink = linkAround(*target) != nullptr;
    }
    return formatting;
}

} // namespace kv
