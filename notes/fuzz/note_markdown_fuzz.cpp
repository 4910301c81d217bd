// Notes are files any program can write: parsing one, scanning its lines and taking its title
// must never crash or hand out a range outside the text, whatever it holds.
#include "notes/note_editing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborting ends the process, which the fuzzer records as a failing input, and unlike assert it
// stays active in builds that define NDEBUG.
void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv;
    // Invalid UTF-8 turns into replacement characters, so arbitrary bytes always yield a text. All
    // ranges below count UTF-16 units of this text, not input bytes.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const NoteMarkdown model(text);
    const qsizetype length = text.size();
    const auto inside = [&](const NoteRange& r) { return r.location >= 0 && r.length >= 0 && r.end() <= length; };
    check(!model.lines().empty());
    // The lines must tile the text: each starts where the one before ended, and the last ends at
    // the text's length. Even an empty text must have a line.
    qsizetype expected = 0;
    for (const auto& line : model.lines()) {
        check(line.range.location == expected);
        expected = line.range.end();
        check(inside(line.range) && inside(line.contentRange));
        // The content may be shorter than its line, which also holds the marker and the
        // terminator, but it never reaches into a neighbouring line.
        check(line.contentRange.location >= line.range.location && line.contentRange.end() <= line.range.end());
        if (line.markerRange)
            check(inside(*line.markerRange) && line.markerRange->location == line.range.location);
        check(line.level >= 0 && line.level <= 6);
        for (const auto& span : NoteInlineScanner(text).inlines(line.contentRange.location, line.contentRange.end())) {
            check(span.range.location >= line.contentRange.location && span.range.end() <= line.contentRange.end());
            for (const auto& marker : span.markerRanges)
                check(marker.location >= span.range.location && marker.end() <= span.range.end());
        }
        (void)notePlainText(line, text);
    }
    check(expected == length);
    // Every plan stays inside the text it was made for.
    const auto inText = [&](const std::optional<NoteEditPlan>& plan) {
        // The caret and selection are positions in the text after the edit, so the limit is the
        // new length: in a text of 10 units, replacing 2 with 5 allows up to 13.
        check(!plan || (inside(plan->replace) && plan->caret >= 0 && plan->caret + plan->selectionLength <= length - plan->replace.length + plan->with.size()));
    };
    // The start, middle and end cover the edges. The style selection takes at most 3 units and
    // shrinks near the end so that it stays inside the text.
    for (qsizetype at : {qsizetype(0), length / 2, length}) {
        inText(noteReturnPlan(model, text, {at, 0}));
        inText(noteHeadingPlan(model, text, at, 2));
        for (auto style : {NoteInlineStyle::bold, NoteInlineStyle::italic, NoteInlineStyle::strikethrough, NoteInlineStyle::code})
            inText(noteInlineTogglePlan(model, text, {at, std::min<qsizetype>(3, length - at)}, style));
    }
    for (int i = 0; i < static_cast<int>(model.lines().size()); ++i)
        inText(noteTaskTogglePlan(model, text, i));
    using K = NoteEditAction::Kind;
    const NoteEditAction actions[] = {
        NoteEditAction::of(K::newline), NoteEditAction::of(K::deleteBackward), NoteEditAction::of(K::indent),
        NoteEditAction::of(K::outdent), NoteEditAction::of(K::typedSpace), NoteEditAction::heading(1),
        NoteEditAction::heading(0), NoteEditAction::listOf(NoteListStyle::ordered), NoteEditAction::listOf(NoteListStyle::task),
        NoteEditAction::of(K::toggleQuote), NoteEditAction::of(K::toggleCodeBlock), NoteEditAction::of(K::toggleLink),
        NoteEditAction::paste(QStringLiteral("https://example.org")),
    };
    // Whole text, a middle part, and carets at the end and the middle. On an empty text all four
    // become the same caret at 0.
    for (const NoteRange selection : {NoteRange{0, length}, NoteRange{length / 3, length / 3}, NoteRange{length, 0}, NoteRange{length / 2, 0}}) {
        for (const NoteEditAction& action : actions)
            inText(notePlan(action, model, text, selection));
        (void)noteFormatting(model, text, selection);
    }
    // Both ends of a block are line indices and inclusive, so the second must itself be an
    // existing line.
    for (const auto& block : model.fenceBlocks())
        check(block.first <= block.second && block.second < static_cast<int>(model.lines().size()));
    (void)model.lineIndex(length);
    (void)noteTitle(text);
    return 0;
}
