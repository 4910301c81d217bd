/*
 * Lays out formulas and checks the measures of the resulting boxes. Most tests parse a TeX string
 * with the reader, run the tree through the engine and compare widths, ascents and descents with
 * sums of the parts or with the font's own constants. A few build a node by hand for what TeX
 * source does not reach directly, and the last one exercises box placement alone, without an
 * engine.
 */
#include "ai/rendering/math/math_layout_engine.h"
#include "ai/rendering/math/tex_reader.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using S = MathNode::Style;
using N = MathNode;

// Expectations are taken from the loaded MATH table, so they hold for whichever math font is
// installed.
class MathLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the bodies can dereference the
        // optional engine without a check of their own.
        engine = MathLayoutEngine::create(20);
        if (!engine)
            GTEST_SKIP() << "no math font installed";
    }
    MathBox laid(const char16_t* tex, S style = S::text) const
    {
        const auto node = TeXReader::parse(QString::fromUtf16(tex));
        EXPECT_TRUE(node);
        // EXPECT_TRUE does not stop the test, so a refused formula is reported and an empty row is
        // laid out instead of reading an empty optional.
        return engine->layout(node.value_or(N::row({})), style, false);
    }
    double mu(S style) const { return engine->font(style).size() / 18.0; }
    double constant(MathTable::Constant c, S style = S::text) const { return engine->font(style).constant(c); }

    std::optional<MathLayoutEngine> engine;
};

TEST_F(MathLayout, EmptyRowsAndSpaces)
{
    const MathBox empty = laid(u"");
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.marks.empty());
    // A bare space node keeps its negative width, while the same space read into a row must give a
    // box of width 0.
    EXPECT_DOUBLE_EQ(engine->layout(N::space(-3), S::text, false).width, -3 * mu(S::text));
    EXPECT_EQ(laid(u"\\!").width, 0);
}

TEST_F(MathLayout, BinaryOperatorsGetMediumSpacesOnlyBetweenAtoms)
{
    const double parts = laid(u"a").width + laid(u"+").width + laid(u"b").width;
    // The 8 mu are 4 on each side of the plus. In script style the next check expects none.
    EXPECT_NEAR(laid(u"a+b").width, parts + 8 * mu(S::text), 1e-6);
    EXPECT_NEAR(laid(u"a+b", S::script).width,
                laid(u"a", S::script).width + laid(u"+", S::script).width + laid(u"b", S::script).width, 1e-6);
    // A leading plus, or one after a relation, is an ordinary atom.
    EXPECT_NEAR(laid(u"+b").width, laid(u"+").width + laid(u"b").width, 1e-6);
    // The 5 mu stand once, between the relation and the plus; an ordinary plus adds nothing before
    // b.
    EXPECT_NEAR(laid(u"=+b").width, laid(u"=").width + laid(u"+").width + laid(u"b").width + 5 * mu(S::text), 1e-6);
}

TEST_F(MathLayout, ScriptsAndLimits)
{
    const MathBox base = laid(u"x", S::display);
    const MathBox raised = laid(u"x^2", S::display);
    EXPECT_GE(raised.ascent, constant(MathTable::Constant::superscriptShiftUp, S::display));
    EXPECT_GT(raised.width, base.width);
    // A sum takes limits above and below in display style, at the side in text style.
    const MathBox displaySum = laid(u"\\sum_{i=1}^{n}", S::display);
    const MathBox textSum = laid(u"\\sum_{i=1}^{n}", S::text);
    EXPECT_GT(displaySum.ascent + displaySum.descent, textSum.ascent + textSum.descent);
    EXPECT_GT(textSum.width, laid(u"\\sum", S::text).width);
}

TEST_F(MathLayout, FractionsAndDelimiters)
{
    const double size = engine->font(S::text).size();
    const MathBox fraction = laid(u"\\frac{a}{bb}");
    const MathBox wider = engine->layout(*TeXReader::parse(u"bb"_qs)->items.begin(), S::script, true);
    EXPECT_GE(fraction.width, 0.24 * size);
    // The denominator is the wider part, so it sets the width. The extra 0.24 is twice the 0.12
    // checked below for an empty delimiter.
    EXPECT_NEAR(fraction.width, laid(u"bb", S::script).width + 0.24 * size, 1e-6);
    (void)wider;
    EXPECT_NEAR(engine->layout(N::delimiter(QString(), 2, MathNode::Kind::open), S::text, false).width, 0.12 * size, 1e-9);
    const MathBox big = laid(u"\\Bigg(");
    EXPECT_GE(big.ascent + big.descent, 3.0 * size * 0.9);
    // A body taller than every variant of the parenthesis gets an assembly.
    const MathBox tall = laid(u"\\left(\\begin{matrix}a\\\\b\\\\c\\\\d\\\\e\\\\f\\\\g\\end{matrix}\\right)");
    const MathBox body = laid(u"\\begin{matrix}a\\\\b\\\\c\\\\d\\\\e\\\\f\\\\g\\end{matrix}");
    EXPECT_GE(tall.ascent + tall.descent, (body.ascent + body.descent) * 0.9);
}

TEST_F(MathLayout, TablesCentreOnTheAxis)
{
    const double size = engine->font(S::text).size();
    const MathBox single = laid(u"\\begin{matrix}\\end{matrix}");
    // Even without content the matrix has one row, whose height is 1.2 times the font size.
    EXPECT_NEAR(single.ascent + single.descent, 1.2 * size, 1e-6);
    EXPECT_NEAR((single.ascent - single.descent) / 2, constant(MathTable::Constant::axisHeight), 1e-6);
    N::Table empty;
    empty.alignments = {N::Table::Alignment::center};
    // This table has no rows at all, unlike the empty matrix above.
    empty.gaps = {0};
    EXPECT_EQ(engine->layout(N::makeTable(empty), S::text, false).width, 0);
}

TEST_F(MathLayout, AnAccentWithoutAGlyphShowsTheBaseAlone)
{
    const MathBox base = laid(u"x");
    const MathBox accented = engine->layout(N::accent(*TeXReader::parse(u"x"_qs), QString(QChar(0xE123)), false), S::text, false);
    EXPECT_EQ(accented.width, base.width);
    EXPECT_EQ(accented.marks.size(), base.marks.size());
}

TEST(MathBox, PlacingGrowsTheBoxAndMovesMarks)
{
    MathBox child;
    child.width = 10;
    child.ascent = 5;
    child.descent = 2;
    child.marks.push_back(QRectF(1, 1, 2, 2));
    MathBox box;
    box.place(child, 3, 4);
    // The child is shifted right by 3 and raised by 4: width 3 + 10, ascent 5 + 4, and a descent
    // of 2 - 4 that stays at 0.
    EXPECT_EQ(box.width, 13);
    EXPECT_EQ(box.ascent, 9);
    EXPECT_EQ(box.descent, 0);
    EXPECT_EQ(std::get<QRectF>(box.marks[0]), QRectF(4, 5, 2, 2));
    box.place(child, 0, -3);
    // Lowered by 3, the child now reaches 2 + 3 below the baseline.
    EXPECT_EQ(box.descent, 5);
    const MathBox spaces = MathBox::text(u"   "_qs, QFont());
    EXPECT_EQ(spaces.ascent, 0);
    EXPECT_EQ(spaces.descent, 0);
    EXPECT_GT(spaces.width, 0);
}

} // namespace
} // namespace kv
