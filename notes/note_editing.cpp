#include "notes/note_editing.h"

namespace kv {

namespace {

using Kind = NoteMarkdown::Line::Kind;

void add(std::vector<NoteStyleSpan>& spans, NoteRange range, NoteStyle style, int level = 0)
{
    if (range.length > 0)
        spans.push_back({range.location, range.length, style, level});
}

} // namespace

std::vector<NoteStyleSpan> noteLineStyles(const NoteMarkdown& model, int index, QStringView text)
{
    std::vector<NoteStyleSpan> spans;
    if (index < 0 || index >= static_cast<int>(model.lines().size()))
        return spans;
    const auto& line = model.lines()[static_cast<std::size_t>(index)];
    const NoteRange content = line.contentRange;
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
    if (line.kind == Kind::code || line.kind == Kind::fenceOpen || line.kind == Kind::fenceClose || line.kind == Kind::rule
        || line.kind == Kind::blank)
        return spans;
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
        for (const NoteRange& marker : span.markerRanges)
            add(spans, marker, NoteStyle::marker);
    }
    return spans;
}

std::optional<NoteEditPlan> noteReturnPlan(const NoteMarkdown& model, QStringView text, NoteRange selection)
{
    if (selection.location < 0 || selection.end() > text.size())
        return std::nullopt;
    const auto index = model.lineIndex(selection.location);
    if (!index)
        return std::nullopt;
    const auto& line = model.lines()[static_cast<std::size_t>(*index)];
    if (!line.isList() || !line.markerRange || selection.end() > line.contentRange.end() || selection.location < line.contentRange.location)
        return std::nullopt;
    if (line.contentRange.length == 0 || text.mid(line.contentRange.location, line.contentRange.length).trimmed().isEmpty()) {
        // An empty item: the marker goes and the list ends.
        return NoteEditPlan{{line.range.location, line.contentRange.end() - line.range.location}, QString(), line.range.location};
    }
    const qsizetype markerStart = line.markerRange->location;
    QString indentation;
    for (qsizetype i = markerStart; i < text.size() && (text[i] == u' ' || text[i] == u'\t'); ++i)
        indentation += text[i];
    const qsizetype first = markerStart + indentation.size();
    QString marker;
    if (line.kind == Kind::ordered) {
        qsizetype d = first;
        while (d < text.size() && text[d].isDigit())
            ++d;
        marker = QString::number(line.value + 1) + text[d] + u' ';
    } else {
        marker = QString(text[first]) + u' ';
        if (line.kind == Kind::task)
            marker += QStringLiteral("[ ] ");
    }
    const QString inserted = u'\n' + indentation + marker;
    return NoteEditPlan{selection, inserted, selection.location + inserted.size()};
}

std::optional<NoteEditPlan> noteTaskTogglePlan(const NoteMarkdown& model, QStringView text, int index)
{
    if (index < 0 || index >= static_cast<int>(model.lines().size()))
        return std::nullopt;
    const auto& line = model.lines()[static_cast<std::size_t>(index)];
    if (line.kind != Kind::task || !line.checkboxRange || line.checkboxRange->end() > text.size())
        return std::nullopt;
    const NoteRange mark{line.checkboxRange->location + 1, 1};
    return NoteEditPlan{mark, line.checked ? QStringLiteral(" ") : QStringLiteral("x"), mark.end()};
}

} // namespace kv
