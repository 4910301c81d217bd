#pragma once
// A formula as it travels through the rendering of a reply: the TeX it is typeset from, the text
// that stands for it wherever text is needed (its label, what copying writes) and whether it is
// set on a line of its own.

#include <QString>

#include <optional>

namespace kv {

struct MathFormula {
    QString source;
    QString tex;
    bool display = false;

    // The longest TeX text, in characters, that is typeset; longer formulas stay text.
    static constexpr qsizetype maximumLength = 4000;

    // None when the TeX is too long to be typeset.
    static std::optional<MathFormula> parse(const QString& tex, const QString& source, bool display);

    bool operator==(const MathFormula&) const = default;
};

// The name of the character-format property that carries a formula's source on its object.
inline constexpr char kMathFormulaAttribute[] = "KestrovaMathFormula";

} // namespace kv
