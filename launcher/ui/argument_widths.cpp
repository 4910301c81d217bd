/*
 * Computes how much room argument fields take, from the character count of their labels and the
 * interface scale. Both field kinds clamp a linear width between a minimum and a maximum, then
 * share one formula for gaps and icon.
 */
#include "launcher/ui/argument_widths.h"

#include "palette/kit/interface_metrics.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv::launcher_ui {

namespace {
// Each constant is scaled on its own before any arithmetic, as the layout does.
double scaledLength(double base, double scale) { return kit::InterfaceMetrics{scale}.scaled(base); }

double reservedWidthOf(double textWidths, int count, bool withIcon, double scale)
{
    const int t = withIcon ? 1 : 0;
    // Without this exit, zero fields and no icon would give one negative gap. An icon alone goes
    // on and reserves 26 at scale 1, with no gap.
    if (count == 0 && !withIcon)
        return 0;
    return textWidths + scaledLength(4, scale) * (count - 1 + t) + t * scaledLength(26, scale);
}
} // namespace

int perceivedLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

double inlineArgumentTextWidth(const QString& title, double scale)
{
    const double n = perceivedLength(title);
    // At scale 1, six characters give 34 + 6 * 7 = 76; five give 69 and are raised to 72, and
    // eighteen reach the cap of 160.
    return std::min(scaledLength(160, scale),
                    std::max(scaledLength(72, scale), scaledLength(34, scale) + n * scaledLength(7, scale)));
}

double inlineArgumentsReservedWidth(const QStringList& titles, bool hasSymbol, double scale)
{
    double sum = 0;
    for (const auto& title : titles)
        sum += inlineArgumentTextWidth(title, scale);
    return reservedWidthOf(sum, static_cast<int>(titles.size()), hasSymbol, scale);
}

double commandArgumentTextWidth(const QString& placeholder, double scale)
{
    const double n = perceivedLength(placeholder);
    // Seven characters give 20 + 7 * 7 = 69, while nineteen would give 153 and are cut to 150.
    return std::min(scaledLength(150, scale),
                    std::max(scaledLength(62, scale), scaledLength(20, scale) + n * scaledLength(7, scale)));
}

double commandArgumentsReservedWidth(const QStringList& placeholders, bool hasIcon, double scale)
{
    double sum = 0;
    for (const auto& placeholder : placeholders)
        sum += commandArgumentTextWidth(placeholder, scale);
    return reservedWidthOf(sum, static_cast<int>(placeholders.size()), hasIcon, scale);
}

} // namespace kv::launcher_ui
