/*
 * Turns colour text into a ColorValue and writes a ColorValue back out in any ColorFormat. Parsing
 * runs from cheap end-byte checks through trimming to either the hex reader or the function
 * reader, and both finish in ColorValue::clamped, so a parsed channel lies in 0...1. Writing goes
 * the other way: channels are converted to HSL or Oklch where needed, then rounded by the small
 * text helpers. The helpers keep no state between calls. One opacity rule decides both which
 * formats are offered and whether Oklch text carries alpha.
 */
#include "calculator/colours.h"

#include "platform/numbers.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kv::calc {

namespace {

// NaN would fail both comparisons below and pass straight through, so finiteness is tested first.
// Infinity also becomes 0, not 1.
double colourClamp01(double x)
{
    if (!std::isfinite(x))
        return 0;
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

bool colourAsciiSpace(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool colourHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have passed the byte through colourHexDigit first: anything that is neither a
// digit nor a lower-case letter is treated as A to F.
int colourHexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

bool colourAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Trims every Unicode white space and line break, as a user pasting a colour would expect.
std::string colourTrimUnicode(std::string_view text)
{
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    return s.toStdString();
}

std::string colourTrimAscii(std::string_view text)
{
    std::size_t a = 0, b = text.size();
    while (a < b && colourAsciiSpace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && colourAsciiSpace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

// Takes the digits without the "#". The length picks the layout: 3 or 4 digits are one per
// channel, 6 or 8 are two per channel, and other lengths are refused. Alpha starts at 1 and stays
// there when the text has no fourth channel.
std::optional<ColorValue> colourFromHex(std::string_view digits)
{
    for (char c : digits)
        if (!colourHexDigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    std::array<double, 4> channel{0, 0, 0, 1};
    const std::size_t n = digits.size();
    if (n == 3 || n == 4) {
        // Multiplying by 17 doubles the digit: "a" is 10, and 10 * 17 = 170, the same as "aa".
        for (std::size_t i = 0; i < n; ++i)
            channel[i] = colourHexValue(static_cast<unsigned char>(digits[i])) * 17 / 255.0;
    } else if (n == 6 || n == 8) {
        for (std::size_t i = 0; i < n / 2; ++i)
            channel[i] = (colourHexValue(static_cast<unsigned char>(digits[2 * i])) * 16
                             + colourHexValue(static_cast<unsigned char>(digits[2 * i + 1])))
                / 255.0;
    } else {
        return std::nullopt;
    }
    return ColorValue::clamped(channel[0], channel[1], channel[2], channel[3]);
}

// A component: digits, ".", "-" and "%" only; a percentage is a fraction whatever the scale.
std::optional<double> colourItem(std::string_view item, double scale)
{
    // This filter also keeps out "+" and exponents, which the hue reader does not filter, so
    // "2.55e2" is refused here while "1.2e2" works as a hue.
    for (char c : item)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '%'))
            return std::nullopt;
    std::optional<double> v;
    // With scale 255, "50%" gives 0.5 and "300" gives about 1.18. Values outside 0...1 are
    // returned as they are; clamping comes when the colour is built.
    if (!item.empty() && item.back() == '%') {
        v = kv::parseDouble(item.substr(0, item.size() - 1));
        if (v)
            *v /= 100;
    } else {
        v = kv::parseDouble(item);
        if (v)
            *v /= scale;
    }
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Reads degrees with an optional "deg" in either case and wraps them into 0...360, both ends
// possible. No other unit is stripped, so it stays in the text handed to parseDouble.
std::optional<double> colourHue(std::string_view item)
{
    std::string lower;
    for (char c : item)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower.size() >= 3 && lower.ends_with("deg"))
        lower.resize(lower.size() - 3);
    const auto v = kv::parseDouble(lower);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    // fmod keeps the sign of its input, so negative hues need a full turn added: -240 becomes 120.
    // A hue of -360 leaves -0 and ends at 360, which colourFromHsl treats like 0.
    double h = std::fmod(*v, 360.0);
    if (*v < 0)
        h += 360;
    return h;
}

// Expects h in 0...360. Each sixth of the circle has one channel at full chroma, one at the
// in-between value X and one at zero. For h = 120, s = 1, l = 0.5: hp = 2, C = 1 and X = 0, so the
// third branch gives pure green.
ColorValue colourFromHsl(double h, double s, double l, double alpha)
{
    s = colourClamp01(s);
    l = colourClamp01(l);
    const double hp = h / 60;
    const double C = (1 - std::fabs(2 * l - 1)) * s;
    const double X = (1 - std::fabs(hp - 2 * std::trunc(hp / 2) - 1)) * C;
    double r = 0, g = 0, b = 0;
    if (hp < 1) { r = C; g = X; }
    else if (hp < 2) { r = X; g = C; }
    else if (hp < 3) { g = C; b = X; }
    else if (hp < 4) { g = X; b = C; }
    else if (hp < 5) { r = X; b = C; }
    else { r = C; b = X; }
    // Shifts the three channels equally so that the midpoint of the largest and smallest is the
    // lightness. An hp of 6 has taken the last branch above with X = 0, which is red again.
    const double m = l - C / 2;
    return ColorValue::clamped(r + m, g + m, b + m, alpha);
}

// Linear light to the sRGB curve. Negative input takes the straight-line branch, so pow never gets
// a negative base; the result stays negative until it is clamped.
double colourEncode(double x)
{
    return x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x;
}

// Goes from polar to a/b coordinates, then to cone responses, linear RGB and encoded sRGB. Cubing
// undoes the cube roots taken in colourToOklch. Oklch can describe colours sRGB cannot show; those
// channels are cut off one by one in clamped.
ColorValue colourFromOklch(double L, double C, double h, double alpha)
{
    const double rad = h * M_PI / 180;
    const double a = C * std::cos(rad), b = C * std::sin(rad);
    const double lp = L + 0.3963377774 * a + 0.2158037573 * b;
    const double mp = L - 0.1055613458 * a - 0.0638541728 * b;
    const double sp = L - 0.0894841775 * a - 1.291485548 * b;
    const double l = lp * lp * lp, m = mp * mp * mp, s = sp * sp * sp;
    const double R = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double G = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double B = -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s;
    return ColorValue::clamped(colourEncode(R), colourEncode(G), colourEncode(B), alpha);
}

// With keepEmpty, "255,,0" gives an empty middle piece and a trailing separator gives an empty
// last one, which lets the caller refuse both. Text without a separator comes back as a single
// piece, even when empty.
std::vector<std::string> colourSplit(std::string_view text, char sep, bool keepEmpty)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The index runs one past the end so that the last piece is stored by the same branch as the
    // others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            if (keepEmpty || i > start)
                out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A run of white space separates tokens without producing empty ones, and QChar::isSpace covers
// Unicode spaces too.
std::vector<std::string> colourWhitespaceTokens(std::string_view text)
{
    std::vector<std::string> out;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::string current;
    for (const QChar ch : s) {
        if (ch.isSpace()) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // token is collected.
            current.clear();
        } else {
            current += QString(ch).toStdString();
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// Accepts two layouts: comma-separated items with an optional fourth for alpha, or three
// space-separated items with alpha after a slash. Both end up as three or four strings in items,
// after which the function name decides how they are read.
std::optional<ColorValue> colourFromFunction(std::string_view text)
{
    const std::size_t open = text.find('(');
    // Requires the closing bracket to come after the opening one, otherwise the length computed
    // for args would wrap around.
    if (open == std::string_view::npos || text.empty() || text.back() != ')' || text.size() - 1 < open + 1)
        return std::nullopt;
    // The name is everything before the bracket, spaces included, so "rgb (" matches no name
    // below.
    std::string name;
    for (char c : text.substr(0, open))
        name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    const std::string_view args = text.substr(open + 1, text.size() - open - 2);

    std::vector<std::string> items;
    // A single comma selects the comma layout, and a slash is then refused: "255, 0, 0 / 0.5"
    // mixes the two.
    if (args.find(',') != std::string_view::npos) {
        if (args.find('/') != std::string_view::npos)
            return std::nullopt;
        for (const auto& piece : colourSplit(args, ',', true))
            items.push_back(colourTrimUnicode(piece));
    } else {
        const auto pieces = colourSplit(args, '/', true);
        if (pieces.size() == 1) {
            // Four tokens without a slash are refused, so "255 0 0 0.5" does not pass as a colour
            // with alpha.
            items = colourWhitespaceTokens(pieces[0]);
            if (items.size() != 3)
                return std::nullopt;
        } else if (pieces.size() == 2) {
            items = colourWhitespaceTokens(pieces[0]);
            const auto tail = colourWhitespaceTokens(pieces[1]);
            if (items.size() != 3 || tail.size() != 1)
                return std::nullopt;
            items.push_back(tail[0]);
        } else {
            return std::nullopt;
        }
    }
    for (const auto& item : items)
        if (item.empty())
            return std::nullopt;
    double alpha = 1;
    if (items.size() == 4) {
        const auto a = colourItem(items[3], 1);
        if (!a)
            return std::nullopt;
        alpha = *a;
    } else if (items.size() != 3) {
        return std::nullopt;
    }

    // Both names accept three or four items. Each item is read on its own, so plain numbers and
    // percentages may be mixed.
    if (name == "rgb" || name == "rgba") {
        const auto r = colourItem(items[0], 255), g = colourItem(items[1], 255), b = colourItem(items[2], 255);
        if (!r || !g || !b)
            return std::nullopt;
        return ColorValue::clamped(*r, *g, *b, alpha);
    }
    if (name == "hsl" || name == "hsla") {
        const auto h = colourHue(items[0]);
        // The percent sign is mandatory here because colourItem would read a bare "100" with scale
        // 1 as 100 and not as 1.
        if (!h || !items[1].ends_with('%') || !items[2].ends_with('%'))
            return std::nullopt;
        const auto s = colourItem(items[1], 1), l = colourItem(items[2], 1);
        if (!s || !l)
            return std::nullopt;
        return colourFromHsl(*h, *s, *l, alpha);
    }
    if (name == "oklch") {
        const auto L = colourItem(items[0], 1);
        auto C = colourItem(items[1], 1);
        const auto h = colourHue(items[2]);
        if (!L || !C || !h)
            return std::nullopt;
        // 100% chroma means 0.4. colourItem has already divided by 100, so "64.5%" arrives as
        // 0.645 and becomes 0.258.
        if (items[1].ends_with('%'))
            *C *= 0.4;
        return colourFromOklch(*L, *C, *h, alpha);
    }
    return std::nullopt;
}

double colourRound(double x)
{
    return std::round(x); // std::round already rounds halves away from zero
}

// Writes at most one decimal and drops a zero one: 30.1176 gives 301 tenths and "30.1", while
// 30.02 gives "30".
std::string colourOneDecimal(double v)
{
    if (!std::isfinite(v))
        return "0";
    const double r = colourRound(v * 10) / 10;
    if (r == std::trunc(r))
        return std::to_string(static_cast<long long>(r));
    // Integer arithmetic keeps the decimal mark a full stop whatever the C locale says.
    const long long tenths = static_cast<long long>(colourRound(v * 10));
    const long long whole = tenths / 10;
    const long long frac = std::llabs(tenths % 10);
    // Integer division turns -5 tenths into a whole part of 0, which has no sign, so the minus is
    // written by hand to get "-0.5".
    std::string out = (tenths < 0 && whole == 0) ? "-0" : std::to_string(whole);
    return out + "." + std::to_string(frac);
}

std::string colourThreeDecimals(double v)
{
    if (!std::isfinite(v))
        return "0";
    const double r = colourRound(v * 1000) / 1000;
    if (r == std::trunc(r))
        return std::to_string(static_cast<long long>(r));
    // Shortest round-trip text of the rounded value is what "%g" gives for three decimals.
    return kv::formatDouble(r);
}

// Clamping keeps the value within 0...255, so two digits and the terminator fit the buffer. 0.5 *
// 255 = 127.5 rounds up to 128, written "80".
std::string colourByte(double x)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(colourRound(colourClamp01(x) * 255)));
    return buf;
}

struct ColourHsl {
    double h, s, l;
};

// Greys have no hue and return 0 for hue and saturation. The check on k also prevents a division
// by zero at black and white.
ColourHsl colourToHsl(const ColorValue& c)
{
    const double mx = std::max({c.red, c.green, c.blue});
    const double mn = std::min({c.red, c.green, c.blue});
    const double l = (mx + mn) / 2, d = mx - mn;
    const double k = 1 - std::fabs(2 * l - 1);
    if (d > 0 && k > 0) {
        double h;
        if (c.red == mx)
            h = std::fmod((c.green - c.blue) / d, 6);
        else if (c.green == mx)
            h = (c.blue - c.red) / d + 2;
        else
            h = (c.red - c.green) / d + 4;
        h *= 60;
        if (h < 0)
            h += 360;
        // Rounding can push d / k slightly above 1, hence the min.
        return {h, std::min(d / k, 1.0), l};
    }
    return {0, 0, l};
}

struct ColourLch {
    double L, C, h;
};

ColourLch colourToOklch(const ColorValue& c)
{
    auto lin = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
    const double r = lin(c.red), g = lin(c.green), b = lin(c.blue);
    const double l = 0.4122215 * r + 0.5363325 * g + 0.051446 * b;
    const double m = 0.2119035 * r + 0.6806995 * g + 0.107397 * b;
    const double s = 0.0883025 * r + 0.2817188 * g + 0.6299787 * b;
    // pow returns NaN for a negative base with a fractional exponent, so the sign is taken out and
    // put back.
    auto cbrt = [](double x) { return x < 0 ? -std::pow(-x, 1.0 / 3) : std::pow(x, 1.0 / 3); };
    const double lc = cbrt(l), mc = cbrt(m), sc = cbrt(s);
    const double L = 0.2104543 * lc + 0.7936178 * mc - 0.004072 * sc;
    const double A = 1.9779985 * lc - 2.4285922 * mc + 0.4505937 * sc;
    const double B = 0.025904 * lc + 0.7827718 * mc - 0.8086758 * sc;
    double h = 0;
    // For a grey, A and B should be zero but may hold rounding noise, and atan2 would turn that
    // into an arbitrary hue. Below the threshold the hue stays 0.
    if (std::fabs(A) > 0.000001 || std::fabs(B) > 0.000001) {
        h = std::atan2(B, A) * 180 / M_PI;
        if (h < 0)
            h += 360;
    }
    return {L, std::sqrt(A * A + B * B), h};
}

// These arrays have static storage, so the spans returned by availableColorFormats stay valid for
// the whole program. Their order is the order in which formats are offered.
constexpr std::array<ColorFormat, 6> kAllColourFormats{ColorFormat::hex, ColorFormat::hexWithAlpha, ColorFormat::rgba,
    ColorFormat::hsl, ColorFormat::hslWithAlpha, ColorFormat::oklch};
constexpr std::array<ColorFormat, 4> kOpaqueColourFormats{ColorFormat::hex, ColorFormat::rgba, ColorFormat::hsl, ColorFormat::oklch};

// Opaque means that alpha rounds to the byte 255: 0.999 * 255 = 254.7 counts as opaque, though
// alpha itself is not changed.
bool colourAlphaOpaque(double alpha)
{
    return colourRound(alpha * 255) == 255;
}

} // namespace

// The descriptive titles are looked up on each call, so they follow the translator installed at
// that moment; the bare notation names are not translated.
std::string colorFormatTitle(ColorFormat format)
{
    switch (format) {
    case ColorFormat::hex: return QCoreApplication::translate("ColorFormat", "Hex").toStdString();
    case ColorFormat::hexWithAlpha: return QCoreApplication::translate("ColorFormat", "Hex with Alpha").toStdString();
    case ColorFormat::rgba: return "RGBA";
    case ColorFormat::hsl: return "HSL";
    case ColorFormat::hslWithAlpha: return QCoreApplication::translate("ColorFormat", "HSL with Alpha").toStdString();
    case ColorFormat::oklch: return "Oklch";
    }
    return {};
}

std::span<const ColorFormat> availableColorFormats(double alpha)
{
    if (colourAlphaOpaque(alpha))
        return kOpaqueColourFormats;
    return kAllColourFormats;
}

ColorValue ColorValue::clamped(double red, double green, double blue, double alpha)
{
    return ColorValue{colourClamp01(red), colourClamp01(green), colourClamp01(blue), colourClamp01(alpha)};
}

bool ColorValue::isOpaque() const
{
    return colourAlphaOpaque(alpha);
}

std::optional<ColorValue> ColorValue::parse(std::string_view text)
{
    // Runs for every launcher query and clipboard row: reject before allocating.
    if (text.size() > 2048)
        return std::nullopt;
    std::size_t a = 0, b = text.size();
    while (a < b && colourAsciiSpace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && colourAsciiSpace(static_cast<unsigned char>(text[b - 1])))
        --b;
    if (a == b)
        return std::nullopt;
    // Looking at the two end bytes rejects most ordinary text without allocating. A leading
    // non-breaking space is refused here too, since its first byte is neither "#" nor an ASCII
    // letter.
    const auto first = static_cast<unsigned char>(text[a]);
    const auto last = static_cast<unsigned char>(text[b - 1]);
    if (first == '#') {
        if (!colourHexDigit(last))
            return std::nullopt;
    } else if (!colourAsciiLetter(first) || last != ')') {
        return std::nullopt;
    }
    const std::string rest = colourTrimUnicode(colourTrimAscii(text));
    // This limit counts the trimmed text, while the earlier one covers the raw input with its
    // padding.
    if (rest.empty() || rest.size() > 64)
        return std::nullopt;
    if (rest[0] == '#')
        return colourFromHex(std::string_view(rest).substr(1));
    return colourFromFunction(rest);
}

// Plain hex and hsl drop alpha, and rgba writes it even when it is 1. Hue may round up to
// "360deg", which parse reads as 0.
std::string ColorValue::text(ColorFormat format) const
{
    switch (format) {
    case ColorFormat::hex:
        return "#" + colourByte(red) + colourByte(green) + colourByte(blue);
    case ColorFormat::hexWithAlpha:
        return "#" + colourByte(red) + colourByte(green) + colourByte(blue) + colourByte(alpha);
    case ColorFormat::rgba: {
        auto i = [](double x) { return std::to_string(static_cast<int>(colourRound(colourClamp01(x) * 255))); };
        return "rgba(" + i(red) + ", " + i(green) + ", " + i(blue) + ", " + colourThreeDecimals(alpha) + ")";
    }
    case ColorFormat::hsl:
    case ColorFormat::hslWithAlpha: {
        const ColourHsl h = colourToHsl(*this);
        std::string out = "hsl(" + colourOneDecimal(h.h) + "deg, " + colourOneDecimal(h.s * 100) + "%, " + colourOneDecimal(h.l * 100) + "%";
        if (format == ColorFormat::hslWithAlpha)
            out += ", " + colourThreeDecimals(alpha);
        return out + ")";
    }
    case ColorFormat::oklch: {
        const ColourLch o = colourToOklch(*this);
        std::string out = "oklch(" + colourOneDecimal(o.L * 100) + "% " + colourThreeDecimals(o.C) + " " + colourOneDecimal(o.h) + "deg";
        // Uses the same rule as availableColorFormats, so an alpha of 0.999 is left out here
        // although rgba would show it.
        if (!isOpaque())
            out += " / " + colourThreeDecimals(alpha);
        return out + ")";
    }
    }
    return {};
}

} // namespace kv::calc
