/*
 * Checks the MATH table reader and the font wrapper at three levels. A small table built by hand,
 * with known numbers at known offsets, is read back field by field; damaged headers and lone
 * coverage tables go through the same reader. The synthetic table is then paired with an arbitrary
 * font to check scaling to points. Last, the installed math font, if there is one, is read by this
 * code and by HarfBuzz, and the two results are compared in design units.
 */
#include "ai/rendering/math/math_font.h"

#include <QFile>
#include <QProcess>

#include <hb-ot.h>
#include <hb.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

using C = MathTable::Constant;

// A MATH table written field by field (big-endian), growing as fields are set.
struct TableBytes {
    QByteArray bytes;
    // Writes may come in any order: a write past the end grows the array and fills the gap with
    // zeros, so a field that is never set reads as zero. A rewrite replaces the old value, which
    // the header test uses to zero one offset.
    void u16(qsizetype at, quint16 value)
    {
        if (bytes.size() < at + 2)
            bytes.resize(at + 2, '\0');
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    }
};

// Header at 0; constants at 16; glyph info at 300; variants at 400.
TableBytes syntheticTable()
{
    TableBytes t;
    t.u16(4, 16);
    t.u16(6, 300);
    t.u16(8, 400);
    t.u16(16 + MathTable::constantOffset(C::axisHeight), 250);
    // The constants are signed 16-bit values, so 0xFFFF must come back as -1.
    t.u16(16 + MathTable::constantOffset(C::fractionRuleThickness), 0xFFFF);
    t.u16(16 + MathTable::constantOffset(C::scriptPercentScaleDown), 70);
    // Italic corrections: glyph info + 0 -> offset 10 (at 310): coverage offset 20 (at 330), values.
    t.u16(300, 10);
    t.u16(310, 20);
    // Each value record takes four bytes, the value and then a device offset left at zero, so the
    // second value is at 318 and not 316.
    t.u16(314, 17); // value of the first covered glyph
    t.u16(318, 23); // value of the second
    t.u16(330, 2);  // coverage format 2
    t.u16(332, 2);  // two ranges
    t.u16(334, 10), t.u16(336, 11), t.u16(338, 0); // 10-11
    // A range whose end lies before its start must add no glyph; the test looks for glyph 20 to
    // prove it.
    t.u16(340, 20), t.u16(342, 19), t.u16(344, 0); // 20-19: empty
    // Variants: overlap 7, vertical coverage at +20, one vertical construction at +40.
    t.u16(400, 7);
    t.u16(402, 20);
    t.u16(404, 0);
    t.u16(406, 1);
    t.u16(408, 0);
    // Offsets in the variants subtable count from its own start: 400 + 40 gives the construction
    // at 440.
    t.u16(410, 40);
    t.u16(420, 1), t.u16(422, 1), t.u16(424, 5); // coverage format 1: glyph 5
    // Construction at 440: assembly at +20, three variants (the glyph itself first).
    t.u16(440, 20);
    t.u16(442, 3);
    // Variant records are four bytes each, glyph then advance; the advances stay zero here.
    t.u16(444, 5), t.u16(448, 6), t.u16(452, 7);
    // Assembly at 460: two parts from 466.
    t.u16(464, 2);
    // A part is five 16-bit fields: glyph, start connector, end connector, full advance, flags.
    // Bit 0 of the flags marks an extender, so glyph 30 is fixed and glyph 31 repeats.
    t.u16(466, 30), t.u16(468, 1), t.u16(470, 2), t.u16(472, 500), t.u16(474, 0);
    t.u16(476, 31), t.u16(478, 3), t.u16(480, 4), t.u16(482, 600), t.u16(484, 1);
    return t;
}

TEST(MathTable, ReadsConstantsCoverageVariantsAndAssemblies)
{
    const auto table = MathTable::read(syntheticTable().bytes, 1000);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->constant(C::axisHeight), 250);
    EXPECT_EQ(table->constant(C::fractionRuleThickness), -1);
    EXPECT_EQ(table->constant(C::radicalKernAfterDegree), 0);
    EXPECT_EQ(table->italicCorrections.value(10), 17);
    EXPECT_EQ(table->italicCorrections.value(11), 23);
    EXPECT_FALSE(table->italicCorrections.contains(20));
    EXPECT_EQ(table->minConnectorOverlap, 7);
    ASSERT_TRUE(table->vertical.contains(5));
    // The table lists 5, 6 and 7, but the glyph itself is dropped on reading; MathFont puts it
    // back at the front of its list.
    EXPECT_EQ(table->vertical[5].variants, (std::vector<quint16>{6, 7}));
    ASSERT_EQ(table->vertical[5].parts.size(), 2u);
    EXPECT_EQ(table->vertical[5].parts[1], (MathTable::RawPart{31, 3, 4, 600, true}));
    EXPECT_FALSE(table->vertical[5].parts[0].isExtender);
}

TEST(MathTable, CoverageFormatTwoListsRangesInOrder)
{
    TableBytes t;
    t.u16(0, 2), t.u16(2, 2);
    t.u16(4, 10), t.u16(6, 12), t.u16(8, 0);
    t.u16(10, 20), t.u16(12, 20), t.u16(14, 3);
    // Both ends of a range are included: 10-12 gives three glyphs and 20-20 gives one.
    EXPECT_EQ(MathTable::readCoverage(t.bytes, 0), (std::vector<quint16>{10, 11, 12, 20}));
    EXPECT_TRUE(MathTable::readCoverage(t.bytes, 100).empty());
}

TEST(MathTable, MissingOrTruncatedHeadersGiveNoTable)
{
    EXPECT_FALSE(MathTable::read(QByteArray(), 1000));
    // One byte short of the ten-byte header. The filler is non-zero, so it is the length that
    // rejects it and not a zero offset.
    EXPECT_FALSE(MathTable::read(QByteArray(9, '\1'), 1000));
    TableBytes t = syntheticTable();
    t.u16(6, 0);
    EXPECT_FALSE(MathTable::read(t.bytes, 1000));
    // Fields past the end read as zero instead of failing.
    TableBytes shortTable;
    // All three subtables start exactly where the ten bytes end, so the header is valid and
    // everything behind it is out of range.
    shortTable.u16(4, 10), shortTable.u16(6, 10), shortTable.u16(8, 10);
    const auto table = MathTable::read(shortTable.bytes, 1000);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->constant(C::axisHeight), 0);
}

TEST(MathFont, ScalesPartsAndListsTheGlyphFirst)
{
    const auto table = std::make_shared<const MathTable>(*MathTable::read(syntheticTable().bytes, 1000));
    QFont any;
    any.setPixelSize(12);
    // The glyph numbers belong to the synthetic table, not to this font; the checks below depend
    // only on the table and the size.
    const auto font = MathFont::create(QRawFont::fromFont(any), table, 12);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->verticalVariants(5), (std::vector<quint16>{5, 6, 7}));
    EXPECT_EQ(font->verticalVariants(9), (std::vector<quint16>{9}));
    ASSERT_EQ(font->verticalParts(5).size(), 2u);
    // The scale is 12 / 1000 points per unit, so the advance of 500 units becomes 6 and the axis
    // height of 250 becomes 3. The percentage further down stays 70 because it is not a length.
    EXPECT_DOUBLE_EQ(font->verticalParts(5)[0].fullAdvance, 6.0);
    EXPECT_TRUE(font->verticalParts(9).empty());
    EXPECT_DOUBLE_EQ(font->constant(C::axisHeight), 3.0);
    EXPECT_DOUBLE_EQ(font->constant(C::scriptPercentScaleDown), 70);
}

// Our reading of each installed math font against HarfBuzz's.
TEST(MathFont, InstalledFontAgreesWithHarfBuzz)
{
    if (!MathFont::sharedTable())
        GTEST_SKIP() << "no math font installed";
    QProcess match;
    // The format prints the bare file path without a newline, so the output can be used as a path
    // unchanged.
    match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), MathFont::family()});
    ASSERT_TRUE(match.waitForFinished(30000));
    const QByteArray path = match.readAllStandardOutput();
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
    hb_blob_t* blob = hb_blob_create_from_file(path.constData());
    hb_face_t* face = hb_face_create(blob, 0);
    // A new HarfBuzz font is scaled to its units per em, so its values are design units and
    // compare directly with the unscaled table.
    hb_font_t* hb = hb_font_create(face);
    ASSERT_TRUE(hb_ot_math_has_data(face));
    const MathTable& table = *MathFont::sharedTable();
    EXPECT_EQ(table.unitsPerEm, hb_face_get_upem(face));
    const std::pair<C, hb_ot_math_constant_t> pairs[] = {
        {C::scriptPercentScaleDown, HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN},
        {C::displayOperatorMinHeight, HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT},
        {C::axisHeight, HB_OT_MATH_CONSTANT_AXIS_HEIGHT},
        {C::subscriptShiftDown, HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN},
        {C::superscriptShiftUpCramped, HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED},
        {C::spaceAfterScript, HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT},
        {C::stackDisplayStyleGapMin, HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN},
        {C::fractionNumeratorShiftUp, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP},
        {C::fractionRuleThickness, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS},
        {C::overbarVerticalGap, HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP},
        {C::radicalExtraAscender, HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER},
        {C::radicalDegreeBottomRaisePercent, HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT},
    };
    for (const auto& [ours, theirs] : pairs)
        EXPECT_EQ(table.constant(ours), hb_ot_math_get_constant(hb, theirs)) << static_cast<int>(ours);
    EXPECT_EQ(table.minConnectorOverlap, hb_ot_math_get_min_connector_overlap(hb, HB_DIRECTION_TTB));
    int checked = 0;
    for (auto it = table.italicCorrections.constBegin(); it != table.italicCorrections.constEnd() && checked < 200; ++it, ++checked)
        EXPECT_EQ(it.value(), hb_ot_math_get_glyph_italics_correction(hb, it.key())) << it.key();
    checked = 0;
    for (auto it = table.vertical.constBegin(); it != table.vertical.constEnd() && checked < 100; ++it, ++checked) {
        hb_ot_math_glyph_variant_t variants[64];
        // The count goes in as the capacity of the array and comes back as the number of entries
        // written.
        unsigned count = 64;
        hb_ot_math_get_glyph_variants(hb, it.key(), HB_DIRECTION_TTB, 0, &count, variants);
        std::vector<quint16> theirs;
        for (unsigned k = 0; k < count; ++k) {
            // HarfBuzz reports the glyph itself among its variants where the font lists it, while
            // the table leaves it out.
            if (variants[k].glyph != it.key())
                theirs.push_back(static_cast<quint16>(variants[k].glyph));
        }
        EXPECT_EQ(it->variants, theirs) << it.key();
        hb_ot_math_glyph_part_t parts[32];
        unsigned partCount = 32;
        hb_ot_math_get_glyph_assembly(hb, it.key(), HB_DIRECTION_TTB, 0, &partCount, parts, nullptr);
        // Stops the test on a mismatch, since the loop below indexes both lists up to this count.
        ASSERT_EQ(it->parts.size(), partCount) << it.key();
        for (unsigned k = 0; k < partCount; ++k) {
            EXPECT_EQ(it->parts[k].glyph, parts[k].glyph);
            EXPECT_EQ(it->parts[k].fullAdvance, parts[k].full_advance);
            EXPECT_EQ(it->parts[k].isExtender, (parts[k].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0);
        }
    }
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

} // namespace
} // namespace kv
