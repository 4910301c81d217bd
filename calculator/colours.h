#pragma once
// Colours written as text: "#f80", "rgb(255 128 0 / 50%)", "hsl(30deg, 100%, 50%)",
// "oklch(73% 0.19 53)". Pure code shared by the launcher, the clipboard history and extensions.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::calc {

enum class ColorFormat { hex, hexWithAlpha, rgba, hsl, hslWithAlpha, oklch };

std::string colorFormatTitle(ColorFormat format);
// The formats offered for a colour of this alpha: the with-alpha ones only when translucent.
std::span<const ColorFormat> availableColorFormats(double alpha);

struct ColorValue {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static std::optional<ColorValue> parse(std::string_view text);
    // Channels clamped into 0...1; a non-finite channel becomes 0.
    static ColorValue clamped(double red, double green, double blue, double alpha);

    bool isOpaque() const;
    std::string text(ColorFormat format) const;
    ColorFormat defaultFormat() const { return isOpaque() ? ColorFormat::hex : ColorFormat::hexWithAlpha; }
    bool operator==(const ColorValue&) const = default;
};

} // namespace kv::calc
