/*
 * Turns a tree of math nodes into one positioned MathBox by recursion: layout picks a routine by
 * the node's case, the routine lays out the children in the style and crampedness their place
 * calls for, and then places their boxes in a new one. Coordinates run right and up from the
 * baseline; ascent and descent are distances above and below it, and a rule's rectangle is given
 * by its lower left corner. The only state is three fonts of decreasing size, chosen by style,
 * whose constants supply most distances. Delimiters and radicals share one stretching routine,
 * which tries ready-made variants before building a glyph from parts.
 */
#include "ai/rendering/math/math_layout_engine.h"

#include <cmath>

namespace kv {

namespace {

using Style = MathNode::Style;
using Kind = MathNode::Kind;
using Case = MathNode::Case;

// Display and text both go to script, and both script sizes go to the smallest, so deeper nesting
// shrinks no further.
Style scriptStyle(Style s)
{
    return s == Style::display || s == Style::text ? Style::script : Style::scriptScript;
}

// Differs from scriptStyle in display: the parts of a display fraction are set in text style and
// keep the full font size.
Style fractionStyle(Style s)
{
    return s == Style::display ? Style::text : s == Style::text ? Style::script : Style::scriptScript;
}

// The class decides the space between neighbours in a row. None means the node takes no part in
// that spacing, as if the atoms around it were adjacent.
std::optional<Kind> atomClass(const MathNode& node)
{
    switch (node.kind) {
    case Case::symbol:
    case Case::text:
    case Case::delimiter: return node.atom;
    case Case::operatorName:
    case Case::largeOperator: return Kind::op;
    case Case::scripts:
    // Scripts and stacks behave like their base, so a relation with something set above it is
    // still spaced as a relation. A base without a class counts as ordinary.
    case Case::stack: return node.first ? atomClass(*node.first).value_or(Kind::ord) : Kind::ord;
    case Case::fraction:
    case Case::fenced: return Kind::inner;
    case Case::space: return std::nullopt;
    default: return Kind::ord;
    }
}

// TeX's spacing between atoms in mu; negative entries apply in display and text styles only.
constexpr int kSpacing[8][8] = {
    {0, 3, -4, -5, 0, 0, 0, -3},     // ord
    {3, 3, 0, -5, 0, 0, 0, -3},      // op
    {-4, -4, 0, 0, -4, 0, 0, -4},    // bin
    {-5, -5, 0, 0, -5, 0, 0, -5},    // rel
    {0, 0, 0, 0, 0, 0, 0, 0},        // open
    {0, 3, -4, -5, 0, 0, 0, -3},     // close
    {-3, -3, 0, -3, -3, -3, -3, -3}, // punct
    {-3, 3, -4, -5, -3, 0, -3, -3},  // inner
};

} // namespace

std::optional<MathLayoutEngine> MathLayoutEngine::create(double size)
{
    // The text font comes first because its table holds the percentages for the other two: at size
    // 20 with 70 percent, the script font has size 14. If one of the three fails, there is no
    // engine.
    auto text = MathFont::create(size);
    if (!text)
        return std::nullopt;
    auto script = MathFont::create(size * text->constant(MathTable::Constant::scriptPercentScaleDown) / 100.0);
    auto scriptScript = MathFont::create(size * text->constant(MathTable::Constant::scriptScriptPercentScaleDown) / 100.0);
    if (!script || !scriptScript)
        return std::nullopt;
    return MathLayoutEngine({std::move(*text), std::move(*script), std::move(*scriptScript)});
}

MathLayoutEngine::MathLayoutEngine(std::array<MathFont, 3> fonts)
    : m_fonts(std::move(fonts))
{
}

const MathFont& MathLayoutEngine::font(Style style) const
{
    // Display and text share the first font; they differ in the constants and glyph variants
    // chosen, not in size.
    return m_fonts[style == Style::script ? 1 : style == Style::scriptScript ? 2 : 0];
}

MathBox MathLayoutEngine::layout(const MathNode& node, Style style, bool cramped) const
{
    switch (node.kind) {
    case Case::symbol: return layoutSymbol(node.text, style);
    case Case::text:
    case Case::operatorName: return MathBox::text(node.text, font(style).font());
    case Case::largeOperator: return layoutLargeOperator(node.text, style);
    case Case::row: return layoutRow(node.items, style, cramped);
    case Case::scripts: return layoutScripts(node, style, cramped);
    // The base keeps the current style; layoutLimits shrinks the parts above and below, either of
    // which may be absent.
    case Case::stack: return layoutLimits(layout(*node.first, style, cramped), node.second.get(), node.third.get(), style, cramped);
    case Case::fraction: return layoutFraction(node, node.style.value_or(style), cramped);
    case Case::radical: return layoutRadical(node, style);
    case Case::fenced: return layoutFenced(node.text, layout(*node.first, style, cramped), node.close, style);
    case Case::delimiter: {
        // An empty delimiter draws nothing but still takes up 0.12 of the font size.
        if (node.text.isEmpty()) {
            MathBox empty;
            empty.width = 0.12 * font(style).size();
            return empty;
        }
        static constexpr double factors[] = {1.2, 1.8, 2.4, 3.0};
        // Sizes outside 1 to 4 are pulled to the nearest end. Size 2 at 10 points asks for a
        // delimiter at least 18 points high.
        const double factor = factors[std::clamp(node.size, 1, 4) - 1];
        return centerOnAxis(stretchVertically(node.text, font(style).size() * factor, style), style);
    }
    case Case::accent: return layoutAccent(node, style);
    case Case::overline: return layoutOverline(*node.first, style);
    case Case::underline: return layoutUnderline(*node.first, style, cramped);
    case Case::boxed: return layoutBoxed(*node.first, style, cramped);
    case Case::space: {
        MathBox space;
        space.width = mu(style) * node.mu;
        return space;
    }
    // Only the style changes; crampedness is still inherited. The node must carry a style.
    case Case::styled: return layout(*node.first, *node.style, cramped);
    case Case::table: return layoutTable(*node.table, cramped);
    }
    return {};
}

MathBox MathLayoutEngine::layoutSymbol(const QString& text, Style style) const
{
    const MathFont& f = font(style);
    // Counts code points, not UTF-16 units, so a math letter outside the basic plane, stored as a
    // surrogate pair, still takes the single-glyph path and gets its italic correction.
    if (text.toUcs4().size() == 1) {
        if (const auto glyph = f.glyph(text)) {
            MathBox box = MathBox::glyph(*glyph, f.rawFont());
            box.italicCorrection = f.italicCorrection(*glyph);
            return box;
        }
    }
    return MathBox::text(text, f.font());
}

MathBox MathLayoutEngine::centerOnAxis(MathBox box, Style style) const
{
    // Moves the middle of the box to the axis. With ascent 10, descent 2 and axis 3, the middle is
    // at 4, so the shift is -1 and the result has ascent 9 and descent 3.
    const double shift = constant(style, C::axisHeight) - (box.ascent - box.descent) / 2;
    MathBox moved;
    moved.place(box, 0, shift);
    moved.width = box.width;
    // The metrics are set from the shifted box, so ascent or descent may become negative for a box
    // that lies wholly on one side of the baseline.
    moved.ascent = box.ascent + shift;
    moved.descent = box.descent - shift;
    moved.italicCorrection = box.italicCorrection;
    return moved;
}

MathBox MathLayoutEngine::layoutLargeOperator(const QString& text, Style style) const
{
    const MathFont& f = font(style);
    const auto glyph = f.glyph(text);
    if (!glyph)
        return MathBox::text(text, f.font());
    quint16 chosen = *glyph;
    if (style == Style::display) {
        const auto variants = f.verticalVariants(*glyph);
        // Fallback when no variant reaches the minimum: the last one listed. The list holds at
        // least the glyph itself, so back() is valid.
        chosen = variants.back();
        for (quint16 variant : variants) {
            const QRectF bounds = f.rawFont().boundingRect(variant);
            if (bounds.height() >= f.constant(C::displayOperatorMinHeight)) {
                chosen = variant;
                break;
            }
        }
    }
    MathBox box = MathBox::glyph(chosen, f.rawFont());
    // The correction must belong to the chosen variant, since scripts and limits are offset by it.
    box.italicCorrection = f.italicCorrection(chosen);
    return centerOnAxis(std::move(box), style);
}

MathBox MathLayoutEngine::layoutRow(const MathNode::List& nodes, Style style, bool cramped) const
{
    std::vector<std::optional<Kind>> classes;
    classes.reserve(nodes.size());
    for (const MathNode& node : nodes)
        classes.push_back(atomClass(node));
    // TeX's reclassification of binary operators.
    std::optional<size_t> previous;
    // Runs left to right and edits the classes in place, so each test sees the corrected class of
    // the atom before. Entries without a class are skipped, and previous points to the last real
    // atom.
    for (size_t i = 0; i < classes.size(); ++i) {
        if (!classes[i])
            continue;
        Kind& kind = *classes[i];
        if (kind == Kind::bin) {
            // A binary operator needs a left operand: the minus in "-x" or in "a = -b" becomes
            // ordinary and loses its operator spacing.
            if (!previous) {
                kind = Kind::ord;
            } else {
                const Kind before = *classes[*previous];
                if (before == Kind::bin || before == Kind::op || before == Kind::rel || before == Kind::open || before == Kind::punct)
                    kind = Kind::ord;
            }
        } else if ((kind == Kind::rel || kind == Kind::close || kind == Kind::punct) && previous && *classes[*previous] == Kind::bin) {
            *classes[*previous] = Kind::ord;
        }
        previous = i;
    }
    // The same for an operator that ends the row, which no later atom could correct.
    if (previous && *classes[*previous] == Kind::bin)
        *classes[*previous] = Kind::ord;

    MathBox row;
    double x = 0;
    std::optional<Kind> before;
    const bool small = style == Style::script || style == Style::scriptScript;
    double lastItalic = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (classes[i]) {
            if (before) {
                // Indexed by left class, then right class, so the rows and columns must follow the
                // order of Kind. Ordinary before binary gives -4, which means 4 mu in display and
                // text and nothing in the script styles; ordinary before an operator gives 3 mu in
                // all of them.
                const int v = kSpacing[static_cast<int>(*before)][static_cast<int>(*classes[i])];
                if (v > 0 || (v < 0 && !small))
                    x += std::abs(v) * mu(style);
            }
            // Left alone by explicit spaces, so their width is added to the spacing between the
            // atoms around them instead of replacing it.
            before = classes[i];
        }
        const MathBox child = layout(nodes[i], style, cramped);
        row.place(child, x, 0);
        x += child.width;
        lastItalic = child.italicCorrection;
    }
    // Child widths may sum to less than zero; the row then reports zero so that its parent doesn't
    // move backwards.
    row.width = std::max(0.0, x);
    row.ascent = std::max(0.0, row.ascent);
    row.descent = std::max(0.0, row.descent);
    // The last child's correction becomes the row's, so a superscript on a whole group still
    // clears a slanted last letter.
    row.italicCorrection = nodes.empty() ? 0 : lastItalic;
    return row;
}

MathBox MathLayoutEngine::layoutScripts(const MathNode& node, Style style, bool cramped) const
{
    const MathNode& baseNode = *node.first;
    MathBox base = layout(baseNode, style, cramped);
    const bool isOperator = baseNode.kind == Case::operatorName || baseNode.kind == Case::largeOperator;
    // In display style an operator with the flag set takes its scripts above and below. In other
    // styles, or without the flag, they go to the side.
    if (style == Style::display && isOperator && baseNode.flag)
        return layoutLimits(std::move(base), node.second.get(), node.third.get(), style, cramped);
    const Style small = scriptStyle(style);
    std::optional<MathBox> sup;
    std::optional<MathBox> sub;
    if (node.second)
        sup = layout(*node.second, small, cramped);
    // A subscript is always cramped, while a superscript is so only if its surroundings are.
    if (node.third)
        sub = layout(*node.third, small, true);
    const bool symbolBase = baseNode.kind == Case::symbol;
    double u = 0;
    double w = 0;
    if (sup) {
        // u is the rise of the superscript's baseline: at least the font's standard shift, and
        // enough to keep the superscript's bottom at the required height above the baseline.
        u = std::max(constant(style, cramped ? C::superscriptShiftUpCramped : C::superscriptShiftUp), constant(style, C::superscriptBottomMin) + sup->descent);
        // For anything but a single symbol the script also follows the top of the base, so it
        // stays near the upper corner of a tall fraction or fence.
        if (!symbolBase)
            u = std::max(u, base.ascent - constant(style, C::superscriptBaselineDropMax));
    }
    if (sub) {
        // w is the drop of the subscript's baseline, counted positive downwards. It grows when a
        // tall subscript would otherwise rise above its permitted top.
        w = std::max(constant(style, C::subscriptShiftDown), sub->ascent - constant(style, C::subscriptTopMax));
        if (!symbolBase)
            w = std::max(w, base.descent + constant(style, C::subscriptBaselineDropMin));
    }
    if (sup && sub) {
        const double gap = (u - sup->descent) - (sub->ascent - w);
        const double minimum = constant(style, C::subSuperscriptGapMin);
        // The subscript is first lowered until the gap is met; then, if the superscript's bottom
        // is too low, both rise by the same r, which keeps the gap. With the superscript's bottom
        // at 3, the subscript's top at 2 and a minimum of 2, w grows by 1; a bottom limit of 3.5
        // then lifts both by 0.5.
        if (gap < minimum) {
            w += minimum - gap;
            const double r = constant(style, C::superscriptBottomMaxWithSubscript) - (u - sup->descent);
            if (r > 0) {
                u += r;
                w -= r;
            }
        }
    }
    const bool largeOperator = baseNode.kind == Case::largeOperator;
    MathBox box;
    box.place(base, 0, 0);
    double right = base.width;
    if (sup) {
        // The two scripts are staggered by the italic correction in either case. With width 10 and
        // correction 3, a symbol puts them at 13 and 10, a large operator at 10 and 7, tucking the
        // subscript under the slant.
        const double x = base.width + (largeOperator ? 0 : base.italicCorrection);
        box.place(*sup, x, u);
        right = std::max(right, x + sup->width);
    }
    if (sub) {
        const double x = largeOperator ? base.width - base.italicCorrection : base.width;
        box.place(*sub, x, -w);
        right = std::max(right, x + sub->width);
    }
    box.width = right + constant(style, C::spaceAfterScript);
    // The correction has been used up in placing the scripts, so a parent must not apply it again.
    box.italicCorrection = 0;
    return box;
}

MathBox MathLayoutEngine::layoutLimits(MathBox base, const MathNode* overNode, const MathNode* underNode, Style style, bool cramped) const
{
    const Style small = scriptStyle(style);
    std::optional<MathBox> over;
    std::optional<MathBox> under;
    if (overNode)
        over = layout(*overNode, small, cramped);
    if (underNode)
        under = layout(*underNode, small, true);
    // The widest of the three pieces sets the width, and the others are centred in it.
    double width = std::max(0.0, base.width);
    if (over)
        width = std::max(width, over->width);
    if (under)
        width = std::max(width, under->width);
    MathBox box;
    box.place(base, (width - base.width) / 2, 0);
    if (over) {
        // The larger of two demands wins: a minimum distance from the base's top to the upper
        // baseline, and a minimum clear gap under the upper part's descent.
        const double rise = base.ascent + std::max(constant(style, C::upperLimitBaselineRiseMin), over->descent + constant(style, C::upperLimitGapMin));
        // Limits follow the slant of the operator, half the correction to the right above and half
        // to the left below. In a width of 20, parts 10 wide with a correction of 2 start at 6 and
        // 4.
        box.place(*over, (width - over->width + base.italicCorrection) / 2, rise);
    }
    if (under) {
        const double drop = base.descent + std::max(constant(style, C::lowerLimitBaselineDropMin), under->ascent + constant(style, C::lowerLimitGapMin));
        box.place(*under, (width - under->width - base.italicCorrection) / 2, -drop);
    }
    box.width = width;
    box.italicCorrection = 0;
    return box;
}

// The style passed in is that of the fraction itself and selects the constants; numerator and
// denominator are set one step down, the denominator always cramped.
MathBox MathLayoutEngine::layoutFraction(const MathNode& node, Style s, bool cramped) const
{
    const Style inner = fractionStyle(s);
    const MathBox numerator = layout(*node.first, inner, cramped);
    const MathBox denominator = layout(*node.second, inner, true);
    const double a = constant(s, C::axisHeight);
    const bool display = s == Style::display;
    double up = 0;
    double down = 0;
    const double t = constant(s, C::fractionRuleThickness);
    if (node.flag) {
        // The rule is centred on the axis. The numerator rises until its descent clears the rule's
        // upper edge by the minimum gap, and the denominator drops likewise from the lower edge.
        up = std::max(constant(s, display ? C::fractionNumeratorDisplayStyleShiftUp : C::fractionNumeratorShiftUp),
                      a + t / 2 + constant(s, display ? C::fractionNumDisplayStyleGapMin : C::fractionNumeratorGapMin) + numerator.descent);
        down = std::max(constant(s, display ? C::fractionDenominatorDisplayStyleShiftDown : C::fractionDenominatorShiftDown),
                        constant(s, display ? C::fractionDenomDisplayStyleGapMin : C::fractionDenominatorGapMin) + denominator.ascent + t / 2 - a);
    } else {
        up = constant(s, display ? C::stackTopDisplayStyleShiftUp : C::stackTopShiftUp);
        down = constant(s, display ? C::stackBottomDisplayStyleShiftDown : C::stackBottomShiftDown);
        // Without a rule only the distance between the two parts counts, and any shortfall is
        // split evenly: a gap of 3 against a minimum of 7 moves each part by 2.
        const double gap = (up - numerator.descent) - (denominator.ascent - down);
        const double minimum = constant(s, display ? C::stackDisplayStyleGapMin : C::stackGapMin);
        if (minimum > gap) {
            up += (minimum - gap) / 2;
            down += (minimum - gap) / 2;
        }
    }
    // Space on both sides, so that the rules of neighbouring fractions don't run together.
    const double p = 0.12 * font(s).size();
    const double width = std::max(numerator.width, denominator.width);
    MathBox box;
    box.place(numerator, p + (width - numerator.width) / 2, up);
    box.place(denominator, p + (width - denominator.width) / 2, -down);
    if (node.flag) {
        MathBox rule;
        rule.marks.push_back(QRectF(p, a - t / 2, width, t));
        rule.width = p + width;
        rule.ascent = a + t / 2;
        rule.descent = std::max(0.0, -(a - t / 2));
        box.place(rule, 0, 0);
    }
    box.width = width + 2 * p;
    box.italicCorrection = 0;
    return box;
}

MathBox MathLayoutEngine::layoutRadical(const MathNode& node, Style style) const
{
    const MathBox radicand = layout(*node.first, style, true);
    const double t = constant(style, C::radicalRuleThickness);
    const double g = constant(style, style == Style::display ? C::radicalDisplayStyleVerticalGap : C::radicalVerticalGap);
    const double target = radicand.ascent + radicand.descent + g + t;
    const MathBox surd = stretchVertically(QString(QChar(0x221A)), target, style);
    const double surdHeight = surd.ascent + surd.descent;
    // The surd comes in steps and may be taller than needed. Half of the excess goes above the
    // radicand: for a target of 10 and a surd of 12, the rule rises by 1.
    const double ruleBottom = radicand.ascent + g + (surdHeight > target ? (surdHeight - target) / 2 : 0);
    const double ruleTop = ruleBottom + t;
    // Aligns the top of the surd with the top of the rule so that the two join, whatever baseline
    // the stretched glyph has.
    const double surdBaseline = ruleTop - surd.ascent;
    MathBox box;
    double surdX = 0;
    if (node.second) {
        const MathBox degree = layout(*node.second, Style::scriptScript, true);
        const double kernBefore = constant(style, C::radicalKernBeforeDegree);
        // This constant is a percentage, not a length, hence the division by 100. At 60 percent,
        // the degree's baseline sits 12 above the bottom of a surd 20 high.
        const double raise = font(style).constant(C::radicalDegreeBottomRaisePercent) / 100.0;
        const double surdBottom = surdBaseline - surd.descent;
        box.place(degree, kernBefore, surdBottom + surdHeight * raise);
        // The kern after the degree is negative in common math fonts and pulls the surd under it;
        // the lower bound keeps the surd from starting left of the box.
        surdX = std::max(0.0, kernBefore + degree.width + constant(style, C::radicalKernAfterDegree));
    }
    box.place(surd, surdX, surdBaseline);
    const double radicandX = surdX + surd.width;
    MathBox rule;
    rule.marks.push_back(QRectF(radicandX, ruleBottom, radicand.width, t));
    rule.width = radicandX + radicand.width;
    rule.ascent = ruleTop;
    box.place(rule, 0, 0);
    box.place(radicand, radicandX, 0);
    box.width = radicandX + radicand.width;
    box.ascent = std::max(box.ascent, ruleTop + constant(style, C::radicalExtraAscender));
    box.italicCorrection = 0;
    return box;
}

MathBox MathLayoutEngine::layoutFenced(const QString& open, const MathBox& body, const QString& close, Style style) const
{
    const double a = constant(style, C::axisHeight);
    // Delimiters are centred on the axis, so the side of the body reaching farther from it
    // decides, and the height needed is twice that.
    const double e = std::max(body.ascent - a, body.descent + a);
    const double size = font(style).size();
    // TeX's rule: a delimiter may fall a little short, covering at least 90.1 percent and missing
    // at most half the font size. At size 10, a full height of 20 gives 18.02 from the first term,
    // while 60 gives 55 from the second.
    const double target = std::max(2 * e * 0.901, 2 * e - 0.5 * size);
    auto delimiter = [&](const QString& text) {
        if (text.isEmpty()) {
            MathBox empty;
            empty.width = 0.12 * size;
            return empty;
        }
        return centerOnAxis(stretchVertically(text, target, style), style);
    };
    const MathBox left = delimiter(open);
    const MathBox right = delimiter(close);
    MathBox box;
    box.place(left, 0, 0);
    box.place(body, left.width, 0);
    box.place(right, left.width + body.width, 0);
    box.width = left.width + body.width + right.width;
    box.italicCorrection = 0;
    return box;
}

// Returns the first variant that is tall enough, then an assembly, then the last variant even if
// too short. The result isn't centred; callers place it by its ascent and descent.
MathBox MathLayoutEngine::stretchVertically(const QString& text, double target, Style style) const
{
    const MathFont& f = font(style);
    const auto glyph = f.glyph(text);
    if (!glyph)
        return MathBox::text(text, f.font());
    MathBox last;
    for (quint16 variant : f.verticalVariants(*glyph)) {
        last = MathBox::glyph(variant, f.rawFont());
        if (last.ascent + last.descent >= target)
            return last;
    }
    if (auto assembly = verticalAssembly(*glyph, target, style))
        return std::move(*assembly);
    return last;
}

std::optional<MathBox> MathLayoutEngine::verticalAssembly(quint16 glyph, double target, Style style) const
{
    const MathFont& f = font(style);
    const auto parts = f.verticalParts(glyph);
    // Without a repeatable part the assembly has a fixed height and can't be stretched. This also
    // covers a glyph with no parts.
    if (std::none_of(parts.begin(), parts.end(), [](const MathFont::Part& p) { return p.isExtender; }))
        return std::nullopt;
    const double overlap = f.table().minConnectorOverlap * f.scale();
    std::vector<MathFont::Part> chosen;
    // All extenders are repeated the same number of times, n, until the sum is enough; at the
    // limit of 200 the tallest attempt is kept. A fixed part of 500 and an extender of 600 with
    // overlap 7 give 1686 units at n = 2: 500 + 1200 - 2 * 7.
    for (int n = 1; n <= 200; ++n) {
        chosen.clear();
        for (const MathFont::Part& part : parts) {
            for (int k = 0; k < (part.isExtender ? n : 1); ++k)
                chosen.push_back(part);
        }
        double height = -overlap * (static_cast<double>(chosen.size()) - 1);
        for (const MathFont::Part& part : chosen)
            height += part.fullAdvance;
        if (height >= target)
            break;
    }
    MathBox box;
    double start = 0;
    // Parts are stacked from the bottom up in the order of the table, each starting one overlap
    // below the end of the last so that no seam shows.
    for (size_t k = 0; k < chosen.size(); ++k) {
        const MathBox piece = MathBox::glyph(chosen[k].glyph, f.rawFont());
        if (k == 0)
            start = piece.descent; // the first part's ink bottom sits at height 0
        box.place(piece, 0, start);
        start += chosen[k].fullAdvance - overlap;
    }
    if (box.marks.empty())
        return std::nullopt;
    return box;
}

MathBox MathLayoutEngine::layoutAccent(const MathNode& node, Style style) const
{
    const MathFont& f = font(style);
    MathBox base = layout(*node.first, style, true);
    const auto mark = f.glyph(node.text);
    // Without a glyph for the accent, the base is returned alone.
    if (!mark)
        return base;
    quint16 glyph = *mark;
    if (node.flag) {
        const auto variants = f.horizontalVariants(*mark);
        // A stretchable accent takes the first variant at least as wide as the base, or the last
        // one if none is.
        glyph = variants.back();
        for (quint16 variant : variants) {
            const QList<QPointF> advance = f.rawFont().advancesForGlyphIndexes(QList<quint32>{variant});
            if (!advance.isEmpty() && advance.front().x() >= base.width) {
                glyph = variant;
                break;
            }
        }
    }
    // The accent is aligned point to point: half the base's width by default, or the font's
    // attachment point when the base is a single symbol, which allows for slanted letters.
    double baseX = base.width / 2;
    if (node.first->kind == Case::symbol) {
        if (const auto baseGlyph = f.glyph(node.first->text)) {
            if (const auto attachment = f.topAccentAttachment(*baseGlyph))
                baseX = *attachment;
        }
    }
    const MathBox accent = MathBox::glyph(glyph, f.rawFont());
    double accentX = 0;
    if (const auto attachment = f.topAccentAttachment(glyph)) {
        accentX = *attachment;
    } else {
        // Uses the middle of the ink, because accent glyphs often have no advance width to halve.
        const QRectF bounds = f.rawFont().boundingRect(glyph);
        accentX = bounds.center().x();
    }
    MathBox box;
    box.place(base, 0, 0);
    // Accents are drawn for a base of accentBaseHeight, so only the height above that is added. A
    // base of 7 against 4.5 lifts the accent by 2.5, and a lower base leaves it where it is.
    box.place(accent, baseX - accentX, std::max(0.0, base.ascent - constant(style, C::accentBaseHeight)));
    // The width stays that of the base, so an overhanging accent doesn't push its neighbours
    // apart.
    box.width = base.width;
    box.italicCorrection = base.italicCorrection;
    return box;
}

MathBox MathLayoutEngine::layoutOverline(const MathNode& body, Style style) const
{
    const MathBox inner = layout(body, style, true);
    const double t = constant(style, C::overbarRuleThickness);
    const double gap = constant(style, C::overbarVerticalGap);
    MathBox box;
    box.place(inner, 0, 0);
    box.marks.push_back(QRectF(0, inner.ascent + gap, inner.width, t));
    box.width = inner.width;
    // The rule was added to the marks directly and not through place, so the height must be set
    // here, including the blank strip above it.
    box.ascent = inner.ascent + gap + t + constant(style, C::overbarExtraAscender);
    return box;
}

MathBox MathLayoutEngine::layoutUnderline(const MathNode& body, Style style, bool cramped) const
{
    const MathBox inner = layout(body, style, cramped);
    const double t = constant(style, C::underbarRuleThickness);
    const double gap = constant(style, C::underbarVerticalGap);
    MathBox box;
    box.place(inner, 0, 0);
    // The rectangle starts at its lower edge: with descent 2, gap 1 and thickness 0.5 it runs from
    // -3.5 up to -3.
    box.marks.push_back(QRectF(0, -(inner.descent + gap) - t, inner.width, t));
    box.width = inner.width;
    box.descent = inner.descent + gap + t + constant(style, C::underbarExtraDescender);
    return box;
}

MathBox MathLayoutEngine::layoutBoxed(const MathNode& body, Style style, bool cramped) const
{
    const MathBox inner = layout(body, style, cramped);
    const double t = constant(style, C::fractionRuleThickness);
    // Includes the line's own thickness, so a quarter of the font size stays clear between frame
    // and content.
    const double pad = 0.25 * font(style).size() + t;
    const double bottom = -(inner.descent + pad);
    const double width = inner.width + 2 * pad;
    const double height = inner.ascent + inner.descent + 2 * pad;
    MathBox box;
    box.place(inner, pad, 0);
    MathBox frame;
    // Bottom, top, left and right edges, each over the full side, so they overlap at the corners
    // and leave no notch.
    frame.marks = {QRectF(0, bottom, width, t), QRectF(0, bottom + height - t, width, t), QRectF(0, bottom, t, height),
                   QRectF(width - t, bottom, t, height)};
    frame.width = width;
    frame.ascent = bottom + height;
    frame.descent = -bottom;
    box.place(frame, 0, 0);
    box.width = width;
    return box;
}

MathBox MathLayoutEngine::layoutTable(const MathNode::Table& table, bool cramped) const
{
    // A table brings its own style, whatever the style around it; only crampedness is inherited.
    const Style style = table.style;
    const double f = font(style).size();
    size_t columns = 0;
    // Rows may differ in length; the longest sets the number of columns, and missing cells stay
    // blank.
    for (const auto& row : table.rows)
        columns = std::max(columns, row.size());
    // Also ensures that there is at least one row and one column for the front() and back() calls
    // below.
    if (columns == 0)
        return {};
    std::vector<std::vector<MathBox>> cells;
    std::vector<double> widths(columns, 0);
    for (const auto& row : table.rows) {
        std::vector<MathBox> laid;
        for (size_t c = 0; c < row.size(); ++c) {
            laid.push_back(layout(row[c], style, cramped));
            widths[c] = std::max(widths[c], laid.back().width);
        }
        cells.push_back(std::move(laid));
    }
    std::vector<double> xs(columns, 0);
    const double muSize = f / 18.0;
    // Gaps are in mu and repeat when there are more columns than entries: with two gaps, the third
    // is the first again. Gaps and alignments must each hold at least one entry, since both are
    // indexed modulo their size.
    for (size_t c = 1; c < columns; ++c)
        xs[c] = xs[c - 1] + widths[c - 1] + table.gaps[(c - 1) % table.gaps.size()] * muSize;
    const double tableWidth = xs.back() + widths.back();
    std::vector<double> ascents;
    std::vector<double> descents;
    for (const auto& row : cells) {
        // Each row is at least 1.2 font sizes high, split around the baseline, so rows of small
        // letters keep an even line distance.
        double ascent = 0.84 * f;
        double descent = 0.36 * f;
        for (const MathBox& cell : row) {
            ascent = std::max(ascent, cell.ascent);
            descent = std::max(descent, cell.descent);
        }
        ascents.push_back(ascent);
        descents.push_back(descent);
    }
    const double extra = style == Style::display ? 0.3 * f : 0;
    std::vector<double> baselines(cells.size(), 0);
    // The first baseline is 0 and later ones are negative, going down.
    for (size_t r = 1; r < cells.size(); ++r)
        baselines[r] = baselines[r - 1] - (descents[r - 1] + ascents[r] + extra);
    const double bottom = baselines.back() - descents.back();
    const double top = ascents.front();
    // Centres the whole table on the axis. Two plain rows in text style at size 10 run from 8.4 to
    // -15.6, so with an axis of 2.5 the shift is 6.1.
    const double shift = constant(style, C::axisHeight) - (top + bottom) / 2;
    MathBox box;
    for (size_t r = 0; r < cells.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            const MathBox& cell = cells[r][c];
            const auto alignment = table.alignments[c % table.alignments.size()];
            double x = xs[c];
            if (alignment == MathNode::Table::Alignment::center)
                x += (widths[c] - cell.width) / 2;
            else if (alignment == MathNode::Table::Alignment::trailing)
                x += widths[c] - cell.width;
            box.place(cell, x, baselines[r] + shift);
        }
    }
    box.width = tableWidth;
    // The cells' ink may be lower than the minimum row height, so the extent is widened to the
    // full rows.
    box.ascent = std::max(box.ascent, top + shift);
    box.descent = std::max(box.descent, -(bottom + shift));
    box.italicCorrection = 0;
    return box;
}

} // namespace kv
