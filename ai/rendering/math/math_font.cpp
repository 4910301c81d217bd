/*
 * Finds an installed font with a usable MATH table, parses that table once and serves its values
 * at a requested pixel size. The parsed table stays in font units and is shared by the fonts made
 * from it; each of those keeps its own scale and converts as values are asked for. Offsets in the
 * table are relative to the subtable that holds them, so the readers pass a base position along.
 * Fields cut off by the end of the data read as 0 instead of reading past it.
 */
#include "ai/rendering/math/math_font.h"

#include <QFontDatabase>

namespace kv {

namespace {

// Big-endian fields; a field that does not lie wholly inside the table reads as 0.
quint16 u16(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || at + 1 >= bytes.size())
        return 0;
    // The casts to unsigned keep a byte of 0x80 or more from being sign-extended over the other
    // one.
    return static_cast<quint16>((static_cast<quint8>(bytes[at]) << 8) | static_cast<quint8>(bytes[at + 1]));
}

// The same two bytes taken as signed: 0xFF9C reads as -100, not 65436.
qint16 s16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<qint16>(u16(bytes, at));
}

// Pairs the i-th covered glyph with the i-th value record. Records start 4 bytes in and take 4
// bytes each, of which only the leading value is used: record 3 is at start + 16.
QHash<quint16, qint16> readGlyphValues(const QByteArray& bytes, qsizetype base, quint16 offset)
{
    QHash<quint16, qint16> values;
    if (offset == 0)
        return values;
    const qsizetype start = base + offset;
    const auto coverage = MathTable::readCoverage(bytes, start + u16(bytes, start));
    for (size_t i = 0; i < coverage.size(); ++i)
        values.insert(coverage[i], s16(bytes, start + 4 + 4 * static_cast<qsizetype>(i)));
    return values;
}

QHash<quint16, MathTable::Construction> readConstructions(const QByteArray& bytes, qsizetype variants, const std::vector<quint16>& coverage,
                                                          qsizetype firstOffset, quint16 count)
{
    QHash<quint16, MathTable::Construction> constructions;
    // The offsets run parallel to the coverage list; if the two lengths differ, the surplus of the
    // longer is ignored.
    const size_t n = std::min<size_t>(count, coverage.size());
    for (size_t i = 0; i < n; ++i) {
        const qsizetype c = variants + u16(bytes, firstOffset + 2 * static_cast<qsizetype>(i));
        MathTable::Construction construction;
        const quint16 variantCount = u16(bytes, c + 2);
        for (quint16 k = 0; k < variantCount; ++k) {
            const quint16 glyph = u16(bytes, c + 4 + 4 * k);
            // The base glyph is left out because verticalVariants and horizontalVariants put it
            // first themselves; kept here, it would appear twice.
            if (glyph != coverage[i])
                construction.variants.push_back(glyph);
        }
        // The assembly's offset counts from this construction, not from the variants table, and 0
        // means there is none.
        if (const quint16 assembly = u16(bytes, c); assembly != 0) {
            const qsizetype a = c + assembly;
            const quint16 partCount = u16(bytes, a + 4);
            for (quint16 k = 0; k < partCount; ++k) {
                // Parts follow a 6-byte header and take 10 bytes each, so part 1 starts at a + 16.
                // The lowest bit of the last byte marks a part that may be repeated.
                const qsizetype p = a + 6 + 10 * k;
                construction.parts.push_back({u16(bytes, p), u16(bytes, p + 2), u16(bytes, p + 4), u16(bytes, p + 6),
                                              p + 9 < bytes.size() && (static_cast<quint8>(bytes[p + 9]) & 1) != 0});
            }
        }
        constructions.insert(coverage[i], std::move(construction));
    }
    return constructions;
}

// A null table means that no suitable font was found; callers test it before using the font.
struct Located {
    QRawFont font;
    std::shared_ptr<const MathTable> table;
    QString family;
};

// The search runs on the first call and its result, even an empty one, is kept for the life of the
// process. A font installed later is not noticed.
const Located& located()
{
    static const Located found = [] {
        // Looked up by family through fontconfig: STIX Two Math when installed, else the TeX
        // Gyre Termes Math that Debian ships.
        for (const char* name : {"STIX Two Math", "TeX Gyre Termes Math"}) {
            const QString family = QString::fromLatin1(name);
            if (!QFontDatabase::families().contains(family))
                continue;
            QFont font(family);
            // The size is arbitrary, as the table is in font units; create and unitXHeight set
            // their own on a copy.
            font.setPixelSize(12);
            QRawFont raw = QRawFont::fromFont(font);
            // Qt may answer with a substitute font, so the family actually loaded is compared with
            // the one asked for.
            if (!raw.isValid() || raw.familyName() != family)
                continue;
            auto table = MathTable::read(raw.fontTable("MATH"), static_cast<quint32>(raw.unitsPerEm()));
            if (table)
                return Located{raw, std::make_shared<const MathTable>(std::move(*table)), family};
        }
        return Located{};
    }();
    return found;
}

} // namespace

// Byte offset of a constant within the constants subtable. The enum's value is the index, so the
// list must keep the enum's order: index 3 gives byte 12. There is no range check.
int MathTable::constantOffset(Constant constant)
{
    static constexpr int offsets[constantCount] = {0,   2,   6,   12,  16,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,
                                                   68,  72,  76,  80,  84,  88,  92,  96,  100, 120, 124, 128, 132, 136, 140, 144,
                                                   148, 152, 164, 168, 172, 176, 180, 184, 188, 192, 196, 200, 204, 208, 212};
    return offsets[static_cast<int>(constant)];
}

// Lists the covered glyphs in order; a glyph's place in the list is its index into the parallel
// records. Ranges 10 to 12 and 20 to 20 give 10, 11, 12, 20, so glyph 20 has index 3. An unknown
// format gives an empty list.
std::vector<quint16> MathTable::readCoverage(const QByteArray& bytes, qsizetype position)
{
    std::vector<quint16> glyphs;
    if (position < 0 || position + 1 >= bytes.size())
        return glyphs;
    const quint16 format = u16(bytes, position);
    const quint16 count = u16(bytes, position + 2);
    if (format == 1) {
        for (quint16 k = 0; k < count; ++k)
            glyphs.push_back(u16(bytes, position + 4 + 2 * k));
    } else if (format == 2) {
        for (quint16 k = 0; k < count; ++k) {
            const quint16 start = u16(bytes, position + 4 + 6 * k);
            const quint16 end = u16(bytes, position + 4 + 6 * k + 2);
            // The counter is wider than a glyph number so that a range ending at 0xFFFF terminates
            // instead of wrapping to 0. A reversed range adds nothing.
            for (quint32 g = start; g <= end && end >= start; ++g)
                glyphs.push_back(static_cast<quint16>(g));
        }
    }
    return glyphs;
}

// Fails only when the 10-byte header is short or one of its three subtable offsets is 0; other
// gaps show up as zeros or empty lists.
std::optional<MathTable> MathTable::read(const QByteArray& bytes, quint32 unitsPerEm)
{
    if (bytes.size() < 10)
        return std::nullopt;
    const quint16 constantsAt = u16(bytes, 4);
    const quint16 glyphInfoAt = u16(bytes, 6);
    const quint16 variantsAt = u16(bytes, 8);
    if (constantsAt == 0 || glyphInfoAt == 0 || variantsAt == 0)
        return std::nullopt;
    MathTable table;
    table.unitsPerEm = unitsPerEm;
    for (int c = 0; c < constantCount; ++c)
        table.constants[static_cast<size_t>(c)] = s16(bytes, constantsAt + constantOffset(static_cast<Constant>(c)));
    table.italicCorrections = readGlyphValues(bytes, glyphInfoAt, u16(bytes, glyphInfoAt));
    table.topAccentAttachments = readGlyphValues(bytes, glyphInfoAt, u16(bytes, glyphInfoAt + 2));
    const qsizetype v = variantsAt;
    table.minConnectorOverlap = u16(bytes, v);
    const auto verticalCoverage = readCoverage(bytes, v + u16(bytes, v + 2));
    const auto horizontalCoverage = readCoverage(bytes, v + u16(bytes, v + 4));
    const quint16 verticalCount = u16(bytes, v + 6);
    const quint16 horizontalCount = u16(bytes, v + 8);
    table.vertical = readConstructions(bytes, v, verticalCoverage, v + 10, verticalCount);
    // The horizontal offsets follow the vertical ones directly: with 3 vertical glyphs they start
    // at v + 16.
    table.horizontal = readConstructions(bytes, v, horizontalCoverage, v + 10 + 2 * verticalCount, horizontalCount);
    return table;
}

std::shared_ptr<const MathTable> MathFont::sharedTable()
{
    return located().table;
}

QString MathFont::family()
{
    return located().family;
}

// The x-height at a pixel size of 1, worked out once. It is at least 0.01, also without a font, so
// dividing by it is possible.
double MathFont::unitXHeight()
{
    static const double value = [] {
        const Located& found = located();
        if (!found.table)
            return 0.01;
        QRawFont one = found.font;
        one.setPixelSize(1);
        return std::max(0.01, one.xHeight());
    }();
    return value;
}

std::optional<MathFont> MathFont::create(double size)
{
    const Located& found = located();
    if (!found.table)
        return std::nullopt;
    return create(found.font, found.table, size);
}

std::optional<MathFont> MathFont::create(const QRawFont& font, std::shared_ptr<const MathTable> table, double size)
{
    if (!table || !font.isValid() || size <= 0)
        return std::nullopt;
    MathFont math;
    math.m_raw = font;
    math.m_raw.setPixelSize(size);
    math.m_font = QFont(font.familyName());
    // The QFont gets whole pixels and at least 1, while the raw font keeps the exact size: 13.4
    // becomes 13 here.
    math.m_font.setPixelSize(std::max(1, qRound(size)));
    math.m_size = size;
    math.m_table = std::move(table);
    // Pixels per font unit: size 20 with 1000 units per em gives 0.02. The lower bound of 1 avoids
    // dividing by zero.
    math.m_scale = size / std::max<quint32>(1, math.m_table->unitsPerEm);
    return math;
}

double MathFont::constant(MathTable::Constant constant) const
{
    using C = MathTable::Constant;
    const double value = m_table->constant(constant);
    // Percentages do not depend on the size: at a scale of 0.02 a length of 250 becomes 5 pixels,
    // but 70 percent stays 70.
    if (constant == C::scriptPercentScaleDown || constant == C::scriptScriptPercentScaleDown || constant == C::radicalDegreeBottomRaisePercent)
        return value;
    return value * m_scale;
}

std::optional<quint16> MathFont::glyph(QStringView text) const
{
    if (text.isEmpty())
        return std::nullopt;
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(text.toString());
    // Index 0 is the font's missing glyph, and the table's glyph numbers have 16 bits, so larger
    // ones could not be looked up. Of several glyphs only the first is returned.
    if (glyphs.isEmpty() || glyphs.front() == 0 || glyphs.front() > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(glyphs.front());
}

// The glyph itself, then its variants in table order, so the list is never empty.
std::vector<quint16> MathFont::verticalVariants(quint16 glyph) const
{
    std::vector<quint16> variants{glyph};
    if (const auto it = m_table->vertical.constFind(glyph); it != m_table->vertical.constEnd())
        variants.insert(variants.end(), it->variants.begin(), it->variants.end());
    return variants;
}

std::vector<quint16> MathFont::horizontalVariants(quint16 glyph) const
{
    std::vector<quint16> variants{glyph};
    if (const auto it = m_table->horizontal.constFind(glyph); it != m_table->horizontal.constEnd())
        variants.insert(variants.end(), it->variants.begin(), it->variants.end());
    return variants;
}

// The pieces for building a taller glyph, in table order with lengths in pixels; empty when the
// table has no assembly for it.
std::vector<MathFont::Part> MathFont::verticalParts(quint16 glyph) const
{
    std::vector<Part> parts;
    if (const auto it = m_table->vertical.constFind(glyph); it != m_table->vertical.constEnd()) {
        for (const MathTable::RawPart& raw : it->parts)
            parts.push_back({raw.glyph, raw.startConnector * m_scale, raw.endConnector * m_scale, raw.fullAdvance * m_scale, raw.isExtender});
    }
    return parts;
}

std::optional<double> MathFont::topAccentAttachment(quint16 glyph) const
{
    const auto it = m_table->topAccentAttachments.constFind(glyph);
    // An absent entry gives no value, which keeps it distinct from a stored 0.
    return it == m_table->topAccentAttachments.constEnd() ? std::nullopt : std::optional(*it * m_scale);
}

} // namespace kv
