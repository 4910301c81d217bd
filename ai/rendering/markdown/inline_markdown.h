#pragma once
// Inline Markdown of one heading, paragraph, item or cell: markers removed, emphasis, strong
// emphasis, code spans, strikethrough and links recorded per run, and every inline formula
// replaced by one object-replacement character (U+FFFC) that carries it. Block syntax, line
// feeds and runs of spaces stay text.

#include "ai/rendering/math/math_formula.h"

#include <QString>
#include <QVarLengthArray>

#include <optional>
#include <vector>

namespace kv {

struct InlineStyle {
    bool emphasized = false;
    bool stronglyEmphasized = false;
    bool code = false;
    bool strikethrough = false;
    QString link; // empty: no link
    std::optional<MathFormula> formula; // only on a U+FFFC standing for a formula

    bool hasIntent() const { return emphasized || stronglyEmphasized || code || strikethrough; }
    bool operator==(const InlineStyle&) const = default;
};

struct StyledRun {
    QString text;
    InlineStyle style;
    bool operator==(const StyledRun&) const = default;
};

struct StyledText {
    // Most texts are a few runs (a plain text one, an item or a cell with one code span or
    // emphasis three): they are kept in place, without an allocation of their own.
    QVarLengthArray<StyledRun, 4> runs;

    QString plainText() const;
    // Appends, merging with the last run when the style is the same (formulas never merge).
    void append(const QString& text, const InlineStyle& style);
    bool operator==(const StyledText&) const = default;
};

inline constexpr char16_t kObjectReplacementCharacter = u'\uFFFC';

// Inline Markdown with formulas typeset; never fails.
StyledText markdownAttributedString(QStringView text);
// The same; a text without any inline syntax becomes one run that shares the text's characters.
StyledText markdownAttributedString(const QString& text);
// Inline Markdown alone: placeholders and other private-use characters pass as text.
StyledText parseInlineMarkdown(QStringView text);
// The placeholder of the n-th substitute of one text, or none past U+F8FF.
std::optional<QChar> standInCharacter(qsizetype n);

} // namespace kv
