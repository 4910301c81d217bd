// Notes are files any program can write: parsing one, scanning its lines and taking its title
// must never crash or hand out a range outside the text, whatever it holds.
#include "notes/note_markdown.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const NoteMarkdown model(text);
    const qsizetype length = text.size();
    const auto inside = [&](const NoteRange& r) { return r.location >= 0 && r.length >= 0 && r.end() <= length; };
    check(!model.lines().empty());
    qsizetype expected = 0;
    for (const auto& line : model.lines()) {
        check(line.range.location == expected);
        expected = line.range.end();
        check(inside(line.range) && inside(line.contentRange));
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
    for (const auto& block : model.fenceBlocks())
        check(block.first <= block.second && block.second < static_cast<int>(model.lines().size()));
    (void)model.lineIndex(length);
    (void)noteTitle(text);
    return 0;
}
