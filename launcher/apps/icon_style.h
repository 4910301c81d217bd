#pragma once
// How symbol tiles are coloured: the system's icon style as the user's defaults describe it,
// the process-wide signal that icon views watch (its generation rises on every icon cache
// invalidation), and the colour rule of a tile. Linux desktops have no restyled application
// icons, so unless the defaults say otherwise the system style is regular, light, accent.

#include "launcher/entry_icon.h"
#include "platform/observable.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace kv {

class UserDefaults;

struct SystemIconTheme {
    enum class Material { regular, clear, tinted };
    enum class Shade { light, dark, automatic };
    struct Tint {
        enum class Preset { red, orange, yellow, green, blue, purple, pink, graphite };
        enum class Case { preset, custom, accent };
        Case kind = Case::accent;
        Preset preset = Preset::red;
        double red = 0, green = 0, blue = 0, opacity = 0;

        static Tint accent() { return {}; }
        static Tint ofPreset(Preset p) { return {Case::preset, p, 0, 0, 0, 0}; }
        static Tint custom(double r, double g, double b, double a) { return {Case::custom, Preset::red, r, g, b, a}; }
        static Tint parse(const std::optional<QString>& color, const std::optional<QString>& customColor);
        friend bool operator==(const Tint&, const Tint&) = default;
    };

    Material material = Material::regular;
    Shade shade = Shade::light;
    Tint tint;

    static SystemIconTheme parse(const std::optional<QString>& theme, const std::optional<QString>& color,
                                 const std::optional<QString>& customColor);
    // Reads "AppleIconAppearanceTheme", "AppleIconAppearanceTintColor" and
    // "AppleIconAppearanceCustomTintColor"; values that are not texts count as missing.
    static SystemIconTheme read(const UserDefaults& defaults);
    bool isDark(bool schemeIsDark) const;
    friend bool operator==(const SystemIconTheme&, const SystemIconTheme&) = default;
};

// The user's interface languages: "AppleLanguages" when the defaults hold a list of texts
// there, else the locale's languages.
QStringList systemLanguages(const UserDefaults& defaults);

// One per icon cache, which the program has one of; main thread only (it may be created on
// any thread).
class IconStyleSignal {
public:
    Observable<std::int64_t> generation{0};
    Observable<bool> tilesFollowSystem{true};
    Observable<SystemIconTheme> systemTheme;

    // Where the system theme is read; none reads as the default theme.
    void setDefaults(const UserDefaults* defaults);
    // The generation rises (observers always hear it), then the theme is read again.
    void bump();

private:
    const UserDefaults* m_defaults = nullptr;
};

// The colours of a symbol tile: two top-to-bottom gradients, each as (top, bottom).
struct IconTileColors {
    std::pair<QColor, QColor> background;
    std::pair<QColor, QColor> symbol;
    friend bool operator==(const IconTileColors&, const IconTileColors&) = default;
};

namespace IconTile {
// The share of a row icon's side that a tile spans, so tiles line up with application icons.
constexpr double kRowExtent = 0.8046875;

// The theme a tile follows: the system's when tiles follow it, else regular, light, accent.
SystemIconTheme theme(bool followSystem, const SystemIconTheme& systemTheme);
// `accent` is the desktop's accent colour, used by the accent tint.
IconTileColors colors(IconTint tint, const SystemIconTheme& theme, bool dark, const QColor& accent);

// The square a tile takes in an offered rectangle: the shorter side × `extent`, centred.
QRectF tileRect(const QRectF& offered, double extent);
// Draws a tile into `offered`: the background gradient in a rounded square (corner radius
// 0.26 × side), the symbol (a template image: only its alpha counts) filled with the symbol
// gradient in the centred 0.6 × side square, and the rim. A null symbol draws the bare tile.
void paint(QPainter& painter, const QRectF& offered, double extent, const IconTileColors& colors, const QImage& symbol);

// The design tokens behind the rule.
std::pair<QColor, QColor> lightGradient(IconTint tint);
std::pair<QColor, QColor> darkGradient(IconTint tint);
std::pair<QColor, QColor> tintGradient(const SystemIconTheme::Tint& tint, bool dark, const QColor& accent);
} // namespace IconTile

} // namespace kv
