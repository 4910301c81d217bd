/*
 * Turns stored appearance preferences into the colours of icon tiles, then paints those tiles.
 * Text values from the defaults are parsed into a SystemIconTheme of material, shade and tint,
 * where missing or malformed input falls back to a default theme or the accent tint instead of an
 * error. IconStyleSignal holds the parsed theme and reads it again on each bump. For a tile,
 * theme() picks the system's theme or a plain one, colors() turns it into background and symbol
 * gradients, and paint() draws background, symbol and rim in that order.
 */
#include "launcher/apps/icon_style.h"

#include "palette/kit/ui/kit_widget.h"
#include "platform/user_defaults.h"

#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kv {

namespace {

// A missing key and a value that is not a string both give nothing, so the parsers have a single
// absent case to handle.
std::optional<QString> defaultsText(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.value(QString::fromLatin1(key));
    if (!value)
        return std::nullopt;
    if (const QString* text = value->asString())
        return *text;
    return std::nullopt;
}

// The whole text must be one finite number: "0.5" and "+0.5" pass, while "", "0.5x" and "inf" give
// nothing. from_chars ignores the locale, so the decimal separator is a point whatever the user's
// language.
std::optional<double> decimalNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    double value = 0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes no sign "+"; a leading one is allowed as a decimal number may carry it.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Takes 0xRRGGBB and gives an opaque colour: 0xFF8600 becomes 255, 134, 0.
QColor rgb(unsigned hex) { return QColor::fromRgb((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff); }

// Mixing in OKLab, a perceptual colour space.
struct OkLab {
    double l, a, b;
};
// The OKLab matrices work on linear light, so sRGB channels are decoded here first and encoded
// again by toGamma on the way back. Both curves have a straight piece near black.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
OkLab okLab(const QColor& color)
{
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
// The inverse of okLab: the cubes undo its cube roots, and the second matrix leads back to linear
// RGB. Alpha takes no part in the mixing and is passed through.
QColor fromOkLab(const OkLab& lab, double alpha)
{
    const double l = std::pow(lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    // A mixed colour can fall outside sRGB, hence the clamp. A negative channel takes toGamma's
    // straight piece, so pow never gets a negative base, which would yield NaN.
    const auto channel = [](double linear) { return std::clamp(toGamma(linear), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
                            float(channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
                            float(channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)), float(alpha));
}
// Moves each OKLab coordinate the same share of the way to white: 0 keeps the colour and 1 gives
// white. Black at 0.2 gets a lightness of 0.2, which comes back as a grey of about 22 out of 255.
// The colour's own alpha is kept.
QColor mixTowardWhite(const QColor& color, double amount)
{
    const OkLab from = okLab(color), white = okLab(Qt::white);
    return fromOkLab({from.l + (white.l - from.l) * amount, from.a + (white.a - from.a) * amount,
                      from.b + (white.b - from.b) * amount},
                     color.alphaF());
}

std::pair<QColor, QColor> gradient(unsigned top, unsigned bottom) { return {rgb(top), rgb(bottom)}; }

} // namespace

// Preset names are tried first and must match exactly, case included. The custom text is looked at
// only when the colour is "Other".
SystemIconTheme::Tint SystemIconTheme::Tint::parse(const std::optional<QString>& color,
                                                   const std::optional<QString>& customColor)
{
    if (!color)
        return accent();
    static const std::pair<const char*, Preset> presets[] = {
        {"Red", Preset::red},       {"Orange", Preset::orange}, {"Yellow", Preset::yellow}, {"Green", Preset::green},
        {"Blue", Preset::blue},     {"Purple", Preset::purple}, {"Pink", Preset::pink},     {"Graphite", Preset::graphite},
    };
    for (const auto& [text, preset] : presets)
        if (*color == QLatin1String(text))
            return ofPreset(preset);
    if (*color != u"Other" || !customColor)
        return accent();
    // Skipping empty parts tolerates runs of whitespace and whitespace at either end: " 1 0.5 0  1
    // " still gives four pieces.
    const QStringList pieces = customColor->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return accent();
    double components[4];
    for (int i = 0; i < 4; ++i) {
        const auto number = decimalNumber(pieces[i]);
        // One bad component rejects the whole colour, so a half-read tint never gets out. Both 0
        // and 1 are accepted.
        if (!number || *number < 0 || *number > 1)
            return accent();
        components[i] = *number;
    }
    return custom(components[0], components[1], components[2], components[3]);
}

// The theme's name is a material followed directly by a shade: "TintedDark" splits into "Tinted"
// and "Dark". A bare "Tinted" leaves an empty rest that matches no shade, and so gives the default
// theme.
SystemIconTheme SystemIconTheme::parse(const std::optional<QString>& theme, const std::optional<QString>& color,
                                       const std::optional<QString>& customColor)
{
    if (!theme)
        return {};
    static const std::pair<const char*, Material> materials[] = {
        {"Regular", Material::regular}, {"Clear", Material::clear}, {"Tinted", Material::tinted}};
    static const std::pair<const char*, Shade> shades[] = {
        {"Light", Shade::light}, {"Dark", Shade::dark}, {"Automatic", Shade::automatic}};
    for (const auto& [prefix, material] : materials) {
        if (!theme->startsWith(QLatin1String(prefix)))
            continue;
        const QStringView rest = QStringView(*theme).mid(qsizetype(std::strlen(prefix)));
        // The colour texts are parsed for the tinted material alone; the others carry the accent
        // tint whatever is stored.
        for (const auto& [text, shade] : shades)
            if (rest == QLatin1String(text))
                return {material, shade, material == Material::tinted ? Tint::parse(color, customColor) : Tint::accent()};
        // No material name is the beginning of another, so once a prefix has matched, the
        // remaining ones need no try.
        return {};
    }
    return {};
}

SystemIconTheme SystemIconTheme::read(const UserDefaults& defaults)
{
    return parse(defaultsText(defaults, "AppleIconAppearanceTheme"), defaultsText(defaults, "AppleIconAppearanceTintColor"),
                 defaultsText(defaults, "AppleIconAppearanceCustomTintColor"));
}

// A fixed shade overrides the caller's scheme; the automatic one follows it.
bool SystemIconTheme::isDark(bool schemeIsDark) const
{
    switch (shade) {
    case Shade::light: return false;
    case Shade::dark: return true;
    case Shade::automatic: return schemeIsDark;
    }
    return false;
}

// A stored value that is not a list of strings is treated like a missing one, and the locale's
// languages are used.
QStringList systemLanguages(const UserDefaults& defaults)
{
    if (const auto value = defaults.value(QStringLiteral("AppleLanguages")))
        if (const auto list = value->asStringArray())
            return *list;
    return QLocale().uiLanguages();
}

// The pointer is kept and read again by bump(), so the defaults must outlive this object or be
// replaced by another call first. Null brings back the default theme. The generation does not
// change here.
void IconStyleSignal::setDefaults(const UserDefaults* defaults)
{
    m_defaults = defaults;
    systemTheme.set(m_defaults ? SystemIconTheme::read(*m_defaults) : SystemIconTheme{});
}

// The stored theme is read again together with the rise, so a preference changed since the last
// read is picked up here.
void IconStyleSignal::bump()
{
    generation.set(generation.value() + 1);
    systemTheme.set(m_defaults ? SystemIconTheme::read(*m_defaults) : SystemIconTheme{});
}

namespace IconTile {

// The first colour is the top of the gradient, the second the bottom.
std::pair<QColor, QColor> lightGradient(IconTint tint)
{
    switch (tint) {
    case IconTint::gray: return gradient(0xA9A9AF, 0x77777D);
    case IconTint::graphite: return gradient(0x55555B, 0x1F1F22);
    case IconTint::blue: return gradient(0x4AA3FF, 0x0B6BF5);
    case IconTint::cyan: return gradient(0x5CC8F7, 0x1B9BE0);
    case IconTint::mint: return gradient(0x56D6C4, 0x12B2A0);
    case IconTint::green: return gradient(0x5FDD70, 0x2DBB49);
    case IconTint::yellow: return gradient(0xFFD43B, 0xF5AB00);
    case IconTint::orange: return gradient(0xFFAD42, 0xFF8600);
    case IconTint::red: return gradient(0xFF6A60, 0xEE3B31);
    case IconTint::pink: return gradient(0xFF6B87, 0xF52E57);
    case IconTint::purple: return gradient(0xC96BF7, 0xA235DB);
    case IconTint::indigo: return gradient(0x8583FF, 0x5451E0);
    case IconTint::brown: return gradient(0xC2A07A, 0x96744F);
    }
    return gradient(0xA9A9AF, 0x77777D);
}

// These colours are for a symbol on the nearly black background that colors() picks. Graphite ends
// at 0x1F1F22, which would hardly show there, so grey stands in for it.
std::pair<QColor, QColor> darkGradient(IconTint tint)
{
    return lightGradient(tint == IconTint::graphite ? IconTint::gray : tint);
}

// The bottom colour is the tint itself and the top is the same tint a fifth of the way to white.
// Some presets differ between dark and light; accent and custom colours are used as given.
std::pair<QColor, QColor> tintGradient(const SystemIconTheme::Tint& tint, bool dark, const QColor& accent)
{
    using Preset = SystemIconTheme::Tint::Preset;
    QColor color = accent;
    switch (tint.kind) {
    case SystemIconTheme::Tint::Case::accent: break;
    case SystemIconTheme::Tint::Case::custom:
        color = QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue), float(tint.opacity));
        break;
    case SystemIconTheme::Tint::Case::preset:
        switch (tint.preset) {
        case Preset::red: color = rgb(dark ? 0xFF5257 : 0xE0383E); break;
        case Preset::orange: color = rgb(0xF7821B); break;
        case Preset::yellow: color = rgb(dark ? 0xFFC600 : 0xFFC726); break;
        case Preset::green: color = rgb(0x62BA46); break;
        case Preset::blue: color = rgb(0x007AFF); break;
        case Preset::purple: color = rgb(dark ? 0xA550A7 : 0x953D96); break;
        case Preset::pink: color = rgb(0xF74F9E); break;
        case Preset::graphite: color = rgb(dark ? 0x8C8C8C : 0x989898); break;
        }
        break;
    }
    return {mixTowardWhite(color, 0.2), color};
}

// The square is centred and sized by the shorter side: 100 × 60 at an extent of 0.8 gives a side
// of 48 at (26, 6).
QRectF tileRect(const QRectF& offered, double extent)
{
    const double side = std::min(offered.width(), offered.height()) * extent;
    return {offered.center().x() - side / 2, offered.center().y() - side / 2, side, side};
}

void paint(QPainter& painter, const QRectF& offered, double extent, const IconTileColors& colors, const QImage& symbol)
{
    const QRectF tile = tileRect(offered, extent);
    if (tile.isEmpty())
        return;
    const double side = tile.width();
    const double radius = 0.26 * side;
    // The gradient runs over the rectangle it is given, so the symbol goes through its full range
    // of colours within its own height, not the tile's.
    const auto vertical = [&](const std::pair<QColor, QColor>& stops, const QRectF& rect) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, stops.first);
        gradient.setColorAt(1, stops.second);
        return gradient;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(vertical(colors.background, tile));
    // Continuous corners, as an application icon's.
    painter.drawPath(kit::roundedRectPath(tile, radius));

    if (!symbol.isNull()) {
        // The symbol is fitted, enlarged if need be, into six tenths of the tile with its
        // proportions kept: on a side of 100, a 40 × 20 symbol becomes 60 × 30.
        const double box = 0.6 * side;
        QSizeF size = symbol.size();
        size.scale(box, box, Qt::KeepAspectRatio);
        const QRectF target(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2, size.width(),
                            size.height());
        // The symbol's shape, filled with the symbol gradient.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels so that the symbol stays sharp on dense screens. At least one
        // pixel each way keeps the image from being null, which could not be painted on.
        QImage filled(QSize(qMax(1, qRound(target.width() * ratio)), qMax(1, qRound(target.height() * ratio))),
                      QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so that the coordinates below are in the same units as the target
        // rectangle.
        filled.setDevicePixelRatio(ratio);
        filled.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image it draws on is used.
            QPainter fill(&filled);
            fill.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF local(0, 0, target.width(), target.height());
            fill.drawImage(local, symbol);
            // SourceIn keeps the alpha already drawn and replaces the colour, so only the symbol's
            // transparency matters, not its own colours.
            fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
            fill.fillRect(local, vertical(colors.symbol, local));
        }
        painter.drawImage(target, filled);
    }

    // The rim: white from 26 % at the top to 3 % at six tenths of the height.
    QLinearGradient rim(tile.topLeft(), tile.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, qRound(0.26 * 255)));
    rim.setColorAt(0.6, QColor(255, 255, 255, qRound(0.03 * 255)));
    rim.setColorAt(1, QColor(255, 255, 255, qRound(0.03 * 255)));
    const double line = 0.02 * side;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(rim), line));
    // A stroke is centred on its path, so the path is inset by half the line to keep the rim
    // inside the tile, and the radius shrinks equally to keep the corners parallel. A side of 100
    // gives a line of 2, an inset of 1 and a radius of 25.
    painter.drawPath(kit::roundedRectPath(tile.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2));
    painter.restore();
}

SystemIconTheme theme(bool followSystem, const SystemIconTheme& systemTheme)
{
    return followSystem ? systemTheme : SystemIconTheme{};
}

// The tint counts for the regular material and the accent for the tinted one; clear uses neither.
// In both coloured materials the colour changes place with the shade: light puts it in the
// background under a white symbol, dark puts it in the symbol.
IconTileColors colors(IconTint tint, const SystemIconTheme& theme, bool dark, const QColor& accent)
{
    const bool drawnDark = theme.isDark(dark);
    const auto white = gradient(0xFFFFFF, 0xFFFFFF);
    const auto darkBackground = gradient(0x2E2E31, 0x0F0F10);
    switch (theme.material) {
    case SystemIconTheme::Material::regular:
        return drawnDark ? IconTileColors{darkBackground, darkGradient(tint)} : IconTileColors{lightGradient(tint), white};
    case SystemIconTheme::Material::clear:
        return drawnDark ? IconTileColors{gradient(0x2B2B2B, 0x2B2B2B), gradient(0xF7F7F7, 0xC8C8C8)}
                         : IconTileColors{gradient(0x7D7D7D, 0x7D7D7D), gradient(0xFCFCFC, 0xDCDCDC)};
    case SystemIconTheme::Material::tinted:
        return drawnDark ? IconTileColors{darkBackground, tintGradient(theme.tint, true, accent)}
                         : IconTileColors{tintGradient(theme.tint, false, accent), white};
    }
    return {lightGradient(tint), white};
}

} // namespace IconTile

} // namespace kv
