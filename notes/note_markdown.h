#pragma once
// The parsed form of a note: a flat list of lines with their kinds and the ranges of their
// syntax, plus the fenced code blocks, rebuilt from the whole text after every edit. Inline
// spans are found on demand for one stretch by NoteInlineScanner. Every position counts UTF-16
// code units of the note's text, the units QString and QTextDocument use. Plain C++ over the
// units; no Qt beyond QString.

#include "markdown/markdown_rules.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace kv {

struct NoteRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const NoteRange&, const NoteRange&) = default;
};

class NoteMarkdown {
public:
    struct Line {
        enum class Kind { heading, ordered, task, quote, fenceOpen, blank, paragraph, bullet, rule, fenceClose, code, table };
        Kind kind = Kind::blank;
        // Payloads: heading level (1-6), ordered number, quote depth; task `checked`;
        // fence language.
        int value = 0;
        bool checked = false;
        std::optional<QString> language;
        NoteRange range;
        NoteRange contentRange;
        std::optional<NoteRange> markerRange;
        std::optional<NoteRange> checkboxRange;
        int level = 0;
        friend bool operator==(const Line&, const Line&) = default;
        bool isList() const { return kind == Kind::ordered || kind == Kind::task || kind == Kind::bullet; }
    };

    struct Inline {
        enum class Kind { link, strong, emphasis, strongEmphasis, strikethrough, code, autolink };
        Kind kind = Kind::code;
        QString destination; // links only
        NoteRange range;
        NoteRange contentRange;
        std::vector<NoteRange> markerRanges;
        friend bool operator==(const Inline&, const Inline&) = default;
    };

    NoteMarkdown() = default;
    explicit NoteMarkdown(QStringView units);

    const std::vector<Line>& lines() const { return m_lines; }
    // Inclusive line spans, from the opening fence to its close (or the last parsed line).
    const std::vector<std::pair<int, int>>& fenceBlocks() const { return m_fenceBlocks; }

    std::optional<int> lineIndex(qsizetype location) const;
    // Half-open [first, second) line indices.
    std::pair<int, int> lineIndices(NoteRange range) const;
    std::optional<std::pair<int, int>> fenceBlock(std::pair<int, int> lines) const;
    std::vector<int> textLineIndices(std::pair<int, int> lines) const;

    friend bool operator==(const NoteMarkdown&, const NoteMarkdown&) = default;

private:
    std::vector<Line> m_lines;
    std::vector<std::pair<int, int>> m_fenceBlocks;
};

class NoteInlineScanner {
public:
    explicit NoteInlineScanner(QStringView units) : m_units(units) {}
    // The spans of [start, end), sorted by start, enclosing spans first.
    std::vector<NoteMarkdown::Inline> inlines(qsizetype start, qsizetype end) const;

    static bool isWordCharacter(char16_t unit);

private:
    QStringView m_units;
};


// Placeholder names: "Untitled" alone, or followed by one space and ASCII digits.
bool isUntitledTitle(QStringView title);
// The visible text of one line (markers of the line and of its inlines left out), trimmed.
QString notePlainText(const NoteMarkdown::Line& line, QStringView text);
// The first visible line within the first 1024 characters, cut to 120 characters.
std::optional<QString> noteTitle(QStringView text);

} // namespace kv
