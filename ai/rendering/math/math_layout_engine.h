#pragma once
// Typesets a formula's node tree into a box with the math font's MATH constants, variants and
// assemblies, following TeX's rules for atom spacing, styles, scripts, fractions, radicals and
// delimiters.

#include "ai/rendering/math/math_box.h"
#include "ai/rendering/math/math_font.h"
#include "ai/rendering/math/math_node.h"

#include <array>
#include <optional>

namespace kv {

class MathLayoutEngine {
public:
    // None without a math font.
    static std::optional<MathLayoutEngine> create(double size);
    // Over the given fonts for the text, script and script-script sizes (tests).
    explicit MathLayoutEngine(std::array<MathFont, 3> fonts);

    MathBox layout(const MathNode& node, MathNode::Style style, bool cramped) const;
    const MathFont& font(MathNode::Style style) const;

private:
    using Style = MathNode::Style;
    using C = MathTable::Constant;

    double constant(Style style, C c) const { return font(style).constant(c); }
    double mu(Style style) const { return font(style).size() / 18.0; }

    MathBox layoutSymbol(const QString& text, Style style) const;
    MathBox layoutLargeOperator(const QString& text, Style style) const;
    MathBox layoutRow(const MathNode::List& nodes, Style style, bool cramped) const;
    MathBox layoutScripts(const MathNode& node, Style style, bool cramped) const;
    MathBox layoutLimits(MathBox base, const MathNode* over, const MathNode* under, Style style, bool cramped) const;
    MathBox layoutFraction(const MathNode& node, Style style, bool cramped) const;
    MathBox layoutRadical(const MathNode& node, Style style) const;
    MathBox layoutFenced(const QString& open, const MathBox& body, const QString& close, Style style) const;
    MathBox layoutAccent(const MathNode& node, Style style) const;
    MathBox layoutOverline(const MathNode& body, Style style) const;
    MathBox layoutUnderline(const MathNode& body, Style style, bool cramped) const;
    MathBox layoutBoxed(const MathNode& body, Style style, bool cramped) const;
    MathBox layoutTable(const MathNode::Table& table, bool cramped) const;
    MathBox stretchVertically(const QString& text, double target, Style style) const;
    std::optional<MathBox> verticalAssembly(quint16 glyph, double target, Style style) const;
    MathBox centerOnAxis(MathBox box, Style style) const;

    std::array<MathFont, 3> m_fonts;
};

} // namespace kv
