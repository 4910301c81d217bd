#pragma once
// What the search field shows and how wide it may grow beside a row's argument fields.

#include "palette/core/palette_menu.h"
#include "palette/core/palette_mode.h"

#include <QString>

#include <optional>

namespace kv {

// Argument fields after the query carry their own hints, so the field's placeholder gives way
// to them (except on the AI screen); an extension may name its own placeholder.
QString searchFieldPlaceholder(PaletteMode mode, const std::optional<PaletteHeaderAccessory>& accessory,
                               const std::optional<QString>& extensionPlaceholder = std::nullopt);

// The widest the field may be beside the selected row's argument fields, at interface scale
// `scale`; `textWidth` is the typed text (or, when empty, the placeholder) measured in the
// search font. None: no limit.
std::optional<double> searchFieldWidthLimit(bool compact, bool hidesSearchField,
                                            const std::optional<PaletteHeaderAccessory>& accessory, double textWidth,
                                            double scale);

// The search text's point size at an interface scale.
double searchFieldFontSize(double scale);

} // namespace kv
