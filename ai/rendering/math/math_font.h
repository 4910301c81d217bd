#pragma once
// The math font and the part of its OpenType MATH table that layout needs: constants, italic
// corrections, top-accent attachments, glyph variants and assemblies. The table is read once
// per process; a MathFont is the font at one size with the factor from design units to points.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QRawFont>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

struct MathTable {
    enum class Constant {
        scriptPercentScaleDown, scriptScriptPercentScaleDown, displayOperatorMinHeight, axisHeight, accentBaseHeight,
        subscriptShiftDown, subscriptTopMax, subscriptBaselineDropMin, superscriptShiftUp, superscriptShiftUpCramped,
        superscriptBottomMin, superscriptBaselineDropMax, subSuperscriptGapMin, superscriptBottomMaxWithSubscript, spaceAfterScript,
        upperLimitGapMin, upperLimitBaselineRiseMin, lowerLimitGapMin, lowerLimitBaselineDropMin, stackTopShiftUp,
        stackTopDisplayStyleShiftUp, stackBottomShiftDown, stackBottomDisplayStyleShiftDown, stackGapMin, stackDisplayStyleGapMin,
        fractionNumeratorShiftUp, fractionNumeratorDisplayStyleShiftUp, fractionDenominatorShiftDown,
        fractionDenominatorDisplayStyleShiftDown, fractionNumeratorGapMin, fractionNumDisplayStyleGapMin, fractionRuleThickness,
        fractionDenominatorGapMin, fractionDenomDisplayStyleGapMin, overbarVerticalGap, overbarRuleThickness, overbarExtraAscender,
        underbarVerticalGap, underbarRuleThickness, underbarExtraDescender, radicalVerticalGap, radicalDisplayStyleVerticalGap,
        radicalRuleThickness, radicalExtraAscender, radicalKernBeforeDegree, radicalKernAfterDegree, radicalDegreeBottomRaisePercent,
    };
    static constexpr int constantCount = 47;
    // The byte offset of each constant's field in the MathConstants subtable.
    static int constantOffset(Constant constant);

    struct RawPart {
        quint16 glyph = 0;
        quint16 startConnector = 0;
        quint16 endConnector = 0;
        quint16 fullAdvance = 0;
        bool isExtender = false;
        bool operator==(const RawPart&) const = default;
    };
    struct Construction {
        std::vector<quint16> variants;
        std::vector<RawPart> parts;
        bool operator==(const Construction&) const = default;
    };

    quint32 unitsPerEm = 1000;
    std::array<qint16, constantCount> constants{};
    QHash<quint16, qint16> italicCorrections;
    QHash<quint16, qint16> topAccentAttachments;
    QHash<quint16, Construction> vertical;
    QHash<quint16, Construction> horizontal;
    quint16 minConnectorOverlap = 0;

    qint16 constant(Constant c) const { return constants[static_cast<size_t>(c)]; }

    // None without a usable table (shorter than its header, or a zero offset in it).
    static std::optional<MathTable> read(const QByteArray& bytes, quint32 unitsPerEm);
    static std::vector<quint16> readCoverage(const QByteArray& bytes, qsizetype position);
};

class MathFont {
public:
    struct Part {
        quint16 glyph = 0;
        double startConnector = 0;
        double endConnector = 0;
        double fullAdvance = 0;
        bool isExtender = false;
    };

    // The font at a size; none when no math font with a MATH table is installed.
    static std::optional<MathFont> create(double size);
    // The same over a given font (tests, and the layout of other math fonts).
    static std::optional<MathFont> create(const QRawFont& font, std::shared_ptr<const MathTable> table, double size);
    static std::shared_ptr<const MathTable> sharedTable();
    // The family the program found ("STIX Two Math", else "TeX Gyre Termes Math"), or empty.
    static QString family();
    // The font's x-height at one point, at least 0.01.
    static double unitXHeight();

    const QRawFont& rawFont() const { return m_raw; }
    const QFont& font() const { return m_font; }
    double size() const { return m_size; }
    double scale() const { return m_scale; }
    const MathTable& table() const { return *m_table; }

    // A constant in points (a percent constant as its number).
    double constant(MathTable::Constant constant) const;
    std::optional<quint16> glyph(QStringView text) const;
    std::vector<quint16> verticalVariants(quint16 glyph) const;
    std::vector<quint16> horizontalVariants(quint16 glyph) const;
    std::vector<Part> verticalParts(quint16 glyph) const;
    double italicCorrection(quint16 glyph) const { return m_table->italicCorrections.value(glyph, 0) * m_scale; }
    std::optional<double> topAccentAttachment(quint16 glyph) const;

private:
    QRawFont m_raw;
    QFont m_font;
    double m_size = 0;
    double m_scale = 0;
    std::shared_ptr<const MathTable> m_table;
};

} // namespace kv
