/*
 * Derives form geometry from the interface scale and masks text. Masking hashes the whole value
 * into a seed and steps a generator from it, so equal values give equal masks and no state
 * survives between calls.
 */
#include "palette/kit/forms.h"

#include "palette/kit/interface_metrics.h"

#include <QTextBoundaryFinder>

namespace kv::kit {

double FormMetrics::labelWidth() const
{
    if (scale == 1.0)
        return 120;
    // At scale 1.25, 937.5 rounds to 938, and 16 % of that, 150.08, gives 150.
    return roundHalfAwayFromZero(roundHalfAwayFromZero(750 * scale) * 0.16);
}

double FormMetrics::columnSpacing() const { return InterfaceMetrics{scale}.scaled(20); }

double FormMetrics::labelTopPadding(FormRowAlignment alignment, std::optional<double> labelInset) const
{
    if (labelInset)
        return *labelInset;
    return alignment == FormRowAlignment::top ? InterfaceMetrics{scale}.scaled(10) : 0;
}

double FormMetrics::chromeRadius() const { return InterfaceMetrics{scale}.scaled(10); }
double FormMetrics::borderWidth(bool focused) const { return focused ? InterfaceMetrics{scale}.scaled(2) : 1; }

double FormMetrics::textInputHeight() const
{
    if (scale == 1.0)
        return 34;
    // Each term is rounded before subtracting: at scale 1.25, 45 minus 3 gives 42.
    return roundHalfAwayFromZero(36 * scale) - roundHalfAwayFromZero(2 * scale);
}

double FormMetrics::textInputInset() const { return InterfaceMetrics{scale}.scaled(12); }
double FormMetrics::textAreaInsetX() const { return InterfaceMetrics{scale}.scaled(12); }
double FormMetrics::textAreaInsetY() const { return InterfaceMetrics{scale}.scaled(8); }

namespace RedactedText {

std::uint32_t maskSeed(const QString& value)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : value.toUtf8()) {
        // Plain char may be signed; without the cast, bytes above 127 would sign-extend and alter
        // the upper hash bits.
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return hash;
}

QString maskedValue(const QString& value)
{
    std::uint32_t state = maskSeed(value);
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype start = 0;
    while (start < value.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0)
            next = value.size();
        const QString character = value.mid(start, next - start);
        start = next;
        if (character == QLatin1String("@") || character == QLatin1String(".") || character == QLatin1String("-")
            || character == QLatin1String("_")) {
            // Kept characters do not advance the state, though they did count in the seed.
            result += character;
            continue;
        }
        state ^= state >> 13;
        state *= 2246822507u;
        state ^= state >> 16;
        state *= 3266489909u;
        // The divisor equals the alphabet's length, so the index runs from 0 to 30; both must
        // change together.
        result += QLatin1Char(maskAlphabet[state % 31]);
    }
    return result;
}

} // namespace RedactedText
} // namespace kv::kit
