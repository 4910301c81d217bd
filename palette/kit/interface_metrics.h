#pragma once
// The user's interface size and the scale every kit view applies to its base lengths and fonts.

#include "settings/values/interface_size.h"
#include "palette/kit/design_tokens.h"

#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace kv::kit {

// The size type is the one the settings store keeps under "interfaceSize".
using kv::InterfaceSize;

inline constexpr std::array<InterfaceSize, 3> allInterfaceSizes{
    InterfaceSize::standard, InterfaceSize::large, InterfaceSize::larger};

QString interfaceSizeRawValue(InterfaceSize size);
// Exactly "standard", "large" or "larger"; anything else gives no value.
std::optional<InterfaceSize> interfaceSizeFromRawValue(const QString& raw);
QString interfaceSizeTitle(InterfaceSize size);
double interfaceSizeScale(InterfaceSize size);

// Rounds to the nearest whole point, halves away from zero, without lifting a product that
// lands a hair below one half.
double roundHalfAwayFromZero(double value);

struct InterfaceMetrics {
    double scale = 1.0;

    static InterfaceMetrics forSize(InterfaceSize size) { return {interfaceSizeScale(size)}; }

    // A base length as drawn: unchanged at scale 1 (so 0.5 stays 0.5), else rounded.
    double scaled(double base) const { return scale == 1.0 ? base : roundHalfAwayFromZero(base * scale); }
    int scaledInt(double base) const { return static_cast<int>(scaled(base)); }

    // The system font of a text style at this scale (pixel sizes, our points are logical pixels).
    static QFont scaledFont(TextStyle style, double scale);
    // A font token as drawn at this scale: text-style tokens scale with their style, fixed-size
    // tokens by the length rule.
    QFont font(const FontToken& token) const;
    // A fixed-size token drawn without scaling.
    static QFont unscaledFont(const FontToken& token);

    bool operator==(const InterfaceMetrics&) const = default;
};

// Point size of a text style at scale 1.
double textStylePointSize(TextStyle style);
// The family the kit draws with.
QString kitFontFamily();
// Makes the kit's family the application's: every widget that keeps the default font (a note,
// a settings row, a dialog) draws in the face of the palette's own text, at the desktop's size.
void useKitFontFamily();

} // namespace kv::kit
