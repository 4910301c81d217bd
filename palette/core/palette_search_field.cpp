/*
 * Works out the search field's placeholder, width limit and font size from the values passed in,
 * keeping no state.
 */
#include "palette/core/palette_search_field.h"

#include "palette/core/palette_placement.h"

#include <algorithm>
#include <cmath>

namespace kv {

QString searchFieldPlaceholder(PaletteMode mode, const std::optional<PaletteHeaderAccessory>& accessory,
                               const std::optional<QString>& extensionPlaceholder)
{
    // Checked first, so argument fields after the query also displace a placeholder named by an
    // extension.
    if (accessory && accessory->placement == PaletteHeaderAccessory::Placement::afterQuery && mode != PaletteMode::ai)
        return QString();
    if (mode == PaletteMode::extensionCommand && extensionPlaceholder)
        return *extensionPlaceholder;
    return searchPlaceholder(mode);
}

std::optional<double> searchFieldWidthLimit(bool compact, bool hidesSearchField,
                                            const std::optional<PaletteHeaderAccessory>& accessory, double textWidth,
                                            double scale)
{
    // The compact form ignores hidesSearchField and goes on to compute a limit.
    if (!compact && hidesSearchField)
        return std::nullopt;
    if (!accessory)
        return std::nullopt;
    // The field's own insets: the leading symbol and the header's spacing.
    const double insets = scaledLength(22, scale) + (scale == 1.0 ? 24.0 : 3.0 * std::round(8.0 * scale));
    const double room = std::max(scaledLength(750, scale) - accessory->width - scaledLength(12, scale) - insets,
                                 scaledLength(60, scale));
    // At scale 1 a 440-point accessory leaves room for 750 − 440 − 12 − 46 = 252: text of 300
    // needs 303 and is held to 252, while text of 100 gets 103.
    const double need = std::max(textWidth + scaledLength(3, scale), scaledLength(18, scale));
    return std::min(room, need);
}

double searchFieldFontSize(double scale)
{
    return scaledLength(20, scale);
}

} // namespace kv
