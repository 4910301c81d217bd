/*
 * Supplies the kit's colours, gradients, timing curves and springs as named values. The helpers at
 * the top turn hex or channel values into colours and pair a dark with a light one; the token
 * macros wrap such a value in a function that builds it at its first call and then returns the
 * same reference. A token made from others calls their functions, so the order of building follows
 * use, and such references must not form a circle. Curves and springs turn time into progress, and
 * the icon tile functions at the end combine the gradients into a tile and its glyph.
 */
#include "palette/kit/design_tokens.h"

#include <mutex>
#include <vector>

#include <algorithm>
#include <cmath>

namespace kv::kit {

// Takes the colour as 0xRRGGBB and ignores bits above the lowest 24, so an alpha written into the
// number is lost and has to come through the second parameter. 0x0A84FF gives 10, 132 and 255,
// each divided by 255.
QColor hexColor(std::uint32_t rgb, double alpha)
{
    QColor c;
    c.setRgbF(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f,
              static_cast<float>(alpha));
    return c;
}

static QColor grey(double v, double a = 1.0)
{
    QColor c;
    c.setRgbF(float(v), float(v), float(v), float(a));
    return c;
}
static QColor rgb(double r, double g, double b, double a = 1.0)
{
    QColor c;
    c.setRgbF(float(r), float(g), float(b), float(a));
    return c;
}
// Replaces the alpha and does not multiply it: 0.5 on a colour already at 0.2 gives 0.5. The
// colour comes by value, so the caller's own is unchanged.
static QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

DynamicColor DynamicColor::withAlpha(double alpha) const
{
    // The qualifier is needed: inside this member, the plain name would find the member itself and
    // hide the free function.
    return {kit::withAlpha(dark, alpha), kit::withAlpha(light, alpha)};
}

// White for the dark look and black for the light one, so the same token stands out from its
// background in both.
DynamicColor dynamicOverlayColor(double darkAlpha, double lightAlpha)
{
    return {grey(1, darkAlpha), grey(0, lightAlpha)};
}

DynamicColor dynamicHexColor(std::uint32_t darkHex, std::uint32_t lightHex)
{
    return {hexColor(darkHex), hexColor(lightHex)};
}

DynamicColor staticColor(const QColor& color) { return {color, color}; }

namespace {
// A colour in Oklab: L is lightness, a runs from green to red and b from blue to yellow. Equal
// steps in it look about equal to the eye.
struct Oklab { double L, a, b; };
// The sRGB transfer curve and, below it, its inverse. Both have a straight piece near black; in
// toGamma it also takes negative input, which a fractional power would turn into NaN.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
// Leaves the alpha out, so a caller that needs it has to carry it separately, as mixPerceptual
// does.
Oklab toOklab(const QColor& c)
{
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    // The weights of each of these three rows add up to 1, so a grey gives three equal values; the
    // last step then yields almost no a or b, and greys stay neutral in a mix.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
// Runs the steps of toOklab backwards, with cubes undoing the cube roots.
QColor fromOklab(const Oklab& o, double alpha)
{
    const double l = std::pow(o.L + 0.3963377774 * o.a + 0.2158037573 * o.b, 3);
    const double m = std::pow(o.L - 0.1055613458 * o.a - 0.0638541728 * o.b, 3);
    const double s = std::pow(o.L - 0.0894841775 * o.a - 1.2914855480 * o.b, 3);
    // A point between two displayable colours may itself lie outside sRGB, so each channel is cut
    // to 0..1.
    auto ch = [](double v) { return std::clamp(toGamma(v), 0.0, 1.0); };
    return rgb(ch(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
               ch(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
               ch(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), alpha);
}
} // namespace

// Mixing in Oklab avoids the dull or dark middle tones that mixing raw sRGB channels gives. A
// fraction of 0 returns the first colour and 1 the second, up to rounding.
QColor mixPerceptual(const QColor& a, const QColor& b, double fraction)
{
    const Oklab x = toOklab(a), y = toOklab(b);
    // Values beyond the ends are held there, so a caller cannot run past either colour.
    const double f = std::clamp(fraction, 0.0, 1.0);
    // Alpha is mixed in a straight line on its own: from 1.0 to 0.85 at 0.4 it becomes 0.94, as in
    // the dark brandVioletInk.
    return fromOklab({x.L + (y.L - x.L) * f, x.a + (y.a - x.a) * f, x.b + (y.b - x.b) * f},
                     a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

QLinearGradient VerticalGradient::in(const QRectF& rect) const
{
    // The end points are in the coordinates of the rectangle itself, so a gradient made for one
    // rectangle does not fit another at a different height. Both share one x, hence the colour
    // varies only downwards.
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setStops(stops);
    return g;
}

VerticalGradient verticalHexGradient(std::uint32_t topHex, std::uint32_t bottomHex)
{
    return {{{0.0, hexColor(topHex)}, {1.0, hexColor(bottomHex)}}};
}

// Cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1): solve x(s) = t, return y(s).
double TimingCurve::value(double t) const
{
    // t is a fraction of the duration and not a time: the curve's duration is not used here, so
    // the caller has to divide first.
    t = std::clamp(t, 0.0, 1.0);
    // One coordinate of the curve. The term of the start point is 0 and drops out, and the end
    // point counts as 1, which leaves only the two control values.
    auto bez = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    // Halving needs x(s) to rise steadily, which holds while x1 and x2 lie in 0..1. It also copes
    // with flat stretches, where steps based on the slope would jump; 60 halvings exhaust the
    // precision of a double.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    // Only the input is limited to 0..1: control values y1 or y2 outside that range can carry the
    // result past the ends.
    return bez(y1, y2, s);
}

TimingCurve easeOut(double duration) { return {0, 0, 0.58, 1, duration}; }
TimingCurve easeIn(double duration) { return {0.42, 0, 1, 1, duration}; }

// A unit-mass spring whose undamped period is `response`.
double Spring::value(double seconds) const
{
    // Before its start the spring rests at 0; the formulas below would swing or blow up for
    // negative times.
    if (seconds <= 0)
        return 0;
    // The lower bound keeps a response of 0 from dividing by zero; such a spring arrives almost at
    // once.
    const double omega = 2 * M_PI / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    // This is critical damping, the fastest approach without overshoot. Fractions above 1 use it
    // too, so 1.5 moves just like 1. It also keeps the root below from being negative or zero, and
    // wd is a divisor.
    if (zeta >= 1) {
        return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
    }
    // Below 1 the spring swings past its target, so callers must accept values over 1: a fraction
    // of 0.62 peaks at about 1.08.
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * seconds)
                   * (std::cos(wd * seconds) + zeta * omega / wd * std::sin(wd * seconds));
}

// Looks the answer up by the exact response and damping, and runs searchSettlingDuration() only
// when no entry matches.
double Spring::settlingDuration() const
{
    // Animations ask at every frame, and the search below evaluates the spring some 2,400
    // times: each spring's answer is kept (the program uses a handful of them).
    struct Settled {
        double response, dampingFraction, seconds;
    };
    // Shared by all springs until the program ends, and nothing is removed. That suits a fixed set
    // of springs; one whose parameters changed continually would add an entry for each new pair.
    static std::mutex mutex;
    static std::vector<Settled> settled;
    {
        // The lock covers the lookup only and is free again during the search, so a slow first
        // answer does not hold up threads asking for other springs.
        std::scoped_lock lock(mutex);
        for (const Settled& s : settled)
            if (s.response == response && s.dampingFraction == dampingFraction)
                return s.seconds;
    }
    // Two threads may both get here for the same new spring. Both compute the same number and both
    // append it; the lookup stops at the first match, so the duplicate changes nothing.
    const double seconds = searchSettlingDuration();
    std::scoped_lock lock(mutex);
    settled.push_back({response, dampingFraction, seconds});
    return seconds;
}

// Returns one step after the last sample that lies more than 0.001 from the target. The first
// sample inside would not do, as a swinging spring passes through the target and leaves it again.
double Spring::searchSettlingDuration() const
{
    constexpr double tolerance = 0.001;
    // The distance from 1 stays under an envelope that only falls, so the scan stops where the
    // envelope is below the tolerance (with a margin): no later step can be outside, and the
    // steps before it are the same sums as in a scan to 10 s. An undamped spring never settles.
    const double omega = 2 * M_PI / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    // Stays at 10 only for a damping of 0, where no envelope falls and the scan runs to its full
    // length.
    double horizon = 10;
    if (zeta >= 1) {
        // (1 + ωt)·e^(−ωt) falls from 1 to the tolerance at one ωt.
        double lo = 0, hi = 64;
        // Solves for x = ωt, which does not depend on the response: it comes to about 9.23. A
        // response of 0.28 has ω near 22.4, so that spring's horizon is about 0.41 s. The upper
        // bound of 64 lies far beyond the solution.
        for (int i = 0; i < 80; ++i) {
            const double x = (lo + hi) / 2;
            ((1 + x) * std::exp(-x) > tolerance ? lo : hi) = x;
        }
        horizon = hi / omega;
    } else if (zeta > 0) {
        // e^(−ζωt)·|cos + (ζω/ω_d)·sin| ≤ e^(−ζωt)·√(1 + (ζω/ω_d)²).
        const double ratio = zeta / std::sqrt(1 - zeta * zeta);
        // For a response of 0.44 and a damping of 0.62 the root is about 1.27 and ζω about 8.85,
        // so the horizon is ln(1270) / 8.85, roughly 0.81 s.
        horizon = std::log(std::sqrt(1 + ratio * ratio) / tolerance) / (zeta * omega);
    }
    // One percent and a sixtieth of a second on top absorb rounding, so the scan does not stop
    // just short of a sample that is still outside; 0.81 s becomes about 0.83 s.
    horizon = horizon * 1.01 + 1.0 / 60;
    double t = 0;
    double lastOutside = 0;
    const double step = 1.0 / 240;
    // The 10 s limit also holds for springs damped so weakly that their horizon lies beyond it;
    // their result is then close to 10 and not the true settling time.
    for (; t < 10 && t <= horizon; t += step)
        if (std::abs(1 - value(t)) > tolerance)
            lastOutside = t;
    // At time 0 the spring is a full 1 away from its target, so the shortest possible answer is
    // one step, 1/240 s, and not 0.
    return lastOutside + step;
}

namespace DesignTokens {

// Defines an accessor around a function-local static, which C++ builds once, at the first call,
// even when several threads arrive together. The value is variadic because the preprocessor splits
// arguments at commas inside braces; __VA_ARGS__ puts them together again.
#define KV_TOKEN(name, ...)                                                                   \
    const DynamicColor& name()                                                                \
    {                                                                                         \
        static const DynamicColor value = __VA_ARGS__;                                        \
        return value;                                                                         \
    }

// In each pair the dark value comes first and the light one second; swapping them compiles without
// a word. A token given as another token copies its value at first use, so the two are separate
// objects holding the same colours.
KV_TOKEN(systemRed, dynamicHexColor(0xFF453A, 0xFF3B30))
KV_TOKEN(systemGreen, dynamicHexColor(0x30D158, 0x28CD41))
KV_TOKEN(systemOrange, dynamicHexColor(0xFF9F0A, 0xFF9500))
KV_TOKEN(systemBlue, dynamicHexColor(0x0A84FF, 0x007AFF))
KV_TOKEN(systemYellow, dynamicHexColor(0xFFD60A, 0xFFCC00))
KV_TOKEN(accentColor, systemBlue())
KV_TOKEN(windowBackground, dynamicHexColor(0x323232, 0xECECEC))
KV_TOKEN(primaryLabel, (DynamicColor{grey(1, 0.85), grey(0, 0.85)}))
KV_TOKEN(secondaryLabel, (DynamicColor{grey(1, 0.55), grey(0, 0.5)}))

KV_TOKEN(textPrimary, dynamicOverlayColor(1.0, 1.0))
KV_TOKEN(textSecondary, dynamicOverlayColor(0.6, 0.6))
KV_TOKEN(textTertiary, dynamicOverlayColor(0.4, 0.42))
KV_TOKEN(menuIcon, dynamicOverlayColor(0.7, 0.7))
KV_TOKEN(noteText, dynamicOverlayColor(0.9, 0.85))

KV_TOKEN(rowSelectedFill, dynamicOverlayColor(0.10, 0.09))
KV_TOKEN(rowHoverFill, dynamicOverlayColor(0.05, 0.045))
KV_TOKEN(menuRowSelectedFill, dynamicOverlayColor(0.10, 0.09))
KV_TOKEN(separator, dynamicOverlayColor(0.10, 0.12))
KV_TOKEN(chipFill, dynamicOverlayColor(0.10, 0.08))
KV_TOKEN(controlStroke, dynamicOverlayColor(0.20, 0.18))
KV_TOKEN(fieldFill, dynamicOverlayColor(0.05, 0.04))
KV_TOKEN(cardStroke, dynamicOverlayColor(0.10, 0.10))
KV_TOKEN(iconPlaceholderFill, dynamicOverlayColor(0.06, 0.06))
KV_TOKEN(buttonFill, dynamicOverlayColor(0.16, 0.14))
KV_TOKEN(buttonFillPressed, dynamicOverlayColor(0.24, 0.20))
KV_TOKEN(panelTint, (DynamicColor{grey(0, 0.40), grey(1, 0.55)}))
KV_TOKEN(scrim, (DynamicColor{grey(0, 0.34), grey(0, 0.34)}))
KV_TOKEN(softShadow, (DynamicColor{grey(0, 0.18), grey(0, 0.18)}))

KV_TOKEN(statusDanger, systemRed())
KV_TOKEN(statusSuccess, systemGreen())
KV_TOKEN(statusCaution, systemOrange())
KV_TOKEN(statusInfo, systemBlue())
KV_TOKEN(prominentFill, systemBlue())

KV_TOKEN(brandViolet, staticColor(rgb(0.525, 0.231, 1.0)))
KV_TOKEN(brandLavender, staticColor(rgb(0.87, 0.79, 1.0)))
KV_TOKEN(brandInk, staticColor(rgb(0.038, 0.025, 0.072)))
KV_TOKEN(brandAtmosphereBase, (DynamicColor{rgb(0.051, 0.044, 0.073), windowBackground().light}))
KV_TOKEN(brandVioletInk, (DynamicColor{mixPerceptual(brandViolet().dark, primaryLabel().dark, 0.4),
                                       mixPerceptual(brandViolet().light, primaryLabel().light, 0.4)}))
KV_TOKEN(brandVioletSoftFill, brandViolet().withAlpha(0.28))
KV_TOKEN(brandVioletFaintFill, brandViolet().withAlpha(0.14))

const DynamicColor& syntaxColor(SyntaxKind kind)
{
    // Indexed by the number of the SyntaxKind, so the entries must stand in the order of that
    // enum. A new kind needs an entry here and a larger array size, because operator[] does not
    // check the range.
    static const std::array<DynamicColor, 11> table{
        dynamicHexColor(0xFC5FA3, 0xAD3DA4), dynamicHexColor(0xFC6A5D, 0xD12F1B),
        dynamicHexColor(0xD0BF69, 0x272AD8), dynamicHexColor(0x7F8C98, 0x5D6C79),
        dynamicHexColor(0x5DD8FF, 0x1F7A85), dynamicHexColor(0x67B7A4, 0x2B6A72),
        dynamicHexColor(0xD0A8FF, 0x6C36A9), dynamicHexColor(0xFD8F3F, 0x78492A),
        dynamicHexColor(0x6BBCDD, 0x0F68A0), dynamicHexColor(0x67D97E, 0x1F7F3A),
        dynamicHexColor(0xFC6A5D, 0xC0301F)};
    return table[static_cast<std::size_t>(kind)];
}

// Ordinary matches are translucent, so the text keeps its own colour over them. The current match
// is nearly opaque yellow in both looks, which is why findCurrentMatchText is black in both.
KV_TOKEN(findMatchHighlight, (DynamicColor{withAlpha(systemYellow().dark, 0.32), withAlpha(systemYellow().light, 0.40)}))
KV_TOKEN(findCurrentMatchHighlight, (DynamicColor{withAlpha(systemYellow().dark, 0.90), withAlpha(systemYellow().light, 0.95)}))
KV_TOKEN(findCurrentMatchText, (DynamicColor{grey(0), grey(0)}))

KV_TOKEN(dropGuideStroke, dynamicOverlayColor(0.35, 0.35))
KV_TOKEN(dropGuideAccent, systemBlue())
KV_TOKEN(compactBarGlassTint, (DynamicColor{grey(0.55), grey(0, 0.40)}))
KV_TOKEN(compactBarForeground, (DynamicColor{grey(1), grey(1)}))
KV_TOKEN(terminalBackground, (DynamicColor{grey(0.07), grey(0.99)}))
KV_TOKEN(emojiCellFill, dynamicOverlayColor(0.045, 0.04))
KV_TOKEN(emojiCellRing, dynamicOverlayColor(0.42, 0.34))
KV_TOKEN(emojiCellStrongRing, dynamicOverlayColor(0.92, 0.72))
KV_TOKEN(emojiCellInnerRing, (DynamicColor{grey(0, 0.72), grey(1, 0.72)}))
KV_TOKEN(chatSendButtonFill, dynamicOverlayColor(0.92, 0.92))
KV_TOKEN(chatSendButtonGlyph, (DynamicColor{grey(0, 0.85), grey(1, 1.0)}))
KV_TOKEN(chatAccent, accentColor())
KV_TOKEN(roomPreviewShadow, (DynamicColor{grey(0, 0.18), grey(0, 0.18)}))
KV_TOKEN(roomPreviewCardFill, (DynamicColor{grey(0.16, 0.94), grey(0.98, 0.94)}))
KV_TOKEN(roomSelectionAccent, accentColor())
KV_TOKEN(roomPreviewDeepShadow, (DynamicColor{grey(0, 0.25), grey(0, 0.25)}))
KV_TOKEN(roomPreviewDot, dynamicOverlayColor(0.25, 0.25))
KV_TOKEN(layoutPreviewTileFill, (DynamicColor{grey(1, 0.22), grey(1, 0.28)}))
KV_TOKEN(layoutPreviewTileFillSelected, (DynamicColor{grey(1, 0.38), grey(1, 0.44)}))
KV_TOKEN(layoutPreviewShade, (DynamicColor{grey(0, 0.55), grey(0, 0.50)}))
KV_TOKEN(settingsMatchHighlight, accentColor().withAlpha(0.35))
KV_TOKEN(checkerboardLight, staticColor(grey(1, 0.22)))
KV_TOKEN(checkerboardDark, staticColor(grey(0, 0.22)))

KV_TOKEN(onboardingCardFill, (DynamicColor{grey(1, 0.05 * 0.74), grey(0, 0.04 * 0.74)}))
KV_TOKEN(onboardingStroke, staticColor(grey(1, 0.45)))
KV_TOKEN(onboardingKeyFace, (DynamicColor{grey(0.125, 0.78), grey(1)}))
KV_TOKEN(onboardingKeyFacePressed, (DynamicColor{grey(0.09, 0.78), grey(0.955)}))
KV_TOKEN(onboardingKeyGlow, (DynamicColor{withAlpha(brandViolet().dark, 0.16), withAlpha(brandViolet().light, 0.07)}))
KV_TOKEN(onboardingKeyTopEdge, (DynamicColor{grey(1, 0.055), grey(1, 0)}))
KV_TOKEN(onboardingKeySide, (DynamicColor{grey(0, 0.85), grey(0, 0.11)}))
KV_TOKEN(onboardingKeyShadow, (DynamicColor{grey(0, 0.50), grey(0, 0.12)}))
KV_TOKEN(onboardingKeyContactShadow, (DynamicColor{grey(0, 0.35), grey(0, 0.08)}))
KV_TOKEN(onboardingKeyLabelPressed, (DynamicColor{grey(1), grey(0.10)}))
KV_TOKEN(onboardingKeyLabel, (DynamicColor{grey(0.88), grey(0.26)}))
KV_TOKEN(onboardingCapFill, (DynamicColor{grey(1, 0.05), grey(0, 0.04)}))
KV_TOKEN(onboardingCapStroke, (DynamicColor{grey(1, 0.06), grey(0, 0.06)}))
KV_TOKEN(onboardingButtonFill, (DynamicColor{grey(1, 0.12), grey(0, 0.07)}))
KV_TOKEN(onboardingButtonFillHover, (DynamicColor{grey(1, 0.16), grey(0, 0.10)}))
KV_TOKEN(onboardingButtonFillPressed, (DynamicColor{grey(1, 0.20), grey(0, 0.13)}))

const DynamicGradient& onboardingKeySheen()
{
    // The dark key is lit from above by white that fades out. The light one starts clear and ends
    // in a trace of black at the bottom, as white would hardly show on a white face.
    static const DynamicGradient value{{{{0.0, grey(1, 0.045)}, {1.0, grey(1, 0)}}},
                                       {{{0.0, grey(1, 0)}, {1.0, grey(0, 0.025)}}}};
    return value;
}

const DynamicGradient& onboardingKeyFaceGradient()
{
    // The light look begins with opaque white and is fully clear from 0.6 down. The dark one stays
    // faint throughout and rises slightly at the end, from 0.015 to 0.03.
    static const DynamicGradient value{
        {{{0.0, grey(1, 0.2)}, {0.18, grey(1, 0.05)}, {0.6, grey(1, 0.015)}, {1.0, grey(1, 0.03)}}},
        {{{0.0, grey(1, 1.0)}, {0.18, grey(1, 0.6)}, {0.6, grey(1, 0)}, {1.0, grey(1, 0)}}}};
    return value;
}

#undef KV_TOKEN

// Works like KV_TOKEN but also takes the type, since both curves and springs are defined through
// it.
#define KV_MOTION(type, name, ...)                                                            \
    const type& name()                                                                        \
    {                                                                                         \
        static const type value = __VA_ARGS__;                                                \
        return value;                                                                         \
    }
// A curve lists its two control points as x1, y1, x2, y2 and then its duration, the order that
// easeOut and easeIn use as well.
KV_MOTION(TimingCurve, chevronTurn, {0.16, 1, 0.3, 1, 0.34})
KV_MOTION(TimingCurve, roomPreviewCurve, {0.2, 0, 0, 1, 0.32})
KV_MOTION(Spring, compactBarRevealSpring, {0.44, 0.62})
KV_MOTION(Spring, compactBarItemSpring, {0.44, 0.86})
KV_MOTION(TimingCurve, chordRevealFade, easeOut(0.15))
KV_MOTION(Spring, onboardingStepSpring, {0.28, 1.0})
KV_MOTION(TimingCurve, keyPressDown, easeOut(0.06))
KV_MOTION(Spring, keyPressRelease, {0.2, 0.8})
KV_MOTION(TimingCurve, introRiseCurve, {0.16, 0, 0.35, 1, 1})
KV_MOTION(TimingCurve, introSettleCurve, {0.72, 0, 0.28, 1, 1})
#undef KV_MOTION

double compactBarItemDelay(int index) { return 0.055 * index + 0.12; }

// Transparent at both ends and opaque from 0.22 to 0.78, with seven stops for each slope, since a
// gradient runs straight between its stops.
const QGradientStops& edgeFadeMask()
{
    static const QGradientStops stops = [] {
        QGradientStops s;
        for (int i = 0; i <= 6; ++i) {
            const double t = i / 6.0;
            // (3 − 2t)·t² is flat at both ends, so neither end of the fade shows as a line. The
            // stop for i = 2 lies at about 0.073 with an alpha of about 0.26; the one for i = 3
            // lies at 0.11 with 0.5.
            s.append({0.22 * t, grey(0, (3 - 2 * t) * t * t)});
        }
        // Counts down so that the positions still rise, from 0.78 to 1, as gradient stops have to
        // be in ascending order.
        for (int i = 6; i >= 0; --i) {
            const double t = i / 6.0;
            s.append({1 - 0.22 * t, grey(0, (3 - 2 * t) * t * t)});
        }
        return s;
    }();
    return stops;
}

// The same accessor pattern for gradients whose two looks are separate functions, so the caller
// picks dark or light itself.
#define KV_GRADIENT(name, ...)                                                                \
    const VerticalGradient& name()                                                            \
    {                                                                                         \
        static const VerticalGradient value = __VA_ARGS__;                                    \
        return value;                                                                         \
    }
KV_GRADIENT(iconTileGloss, {{{0.0, grey(1, 0.26)}, {0.6, grey(1, 0.03)}}})
KV_GRADIENT(iconTileWhiteGlyph, {{{0.0, grey(1)}, {1.0, grey(1)}}})
KV_GRADIENT(iconTileDarkTile, verticalHexGradient(0x2E2E31, 0x0F0F10))
KV_GRADIENT(iconTileMonoDarkTile, verticalHexGradient(0x2B2B2B, 0x2B2B2B))
KV_GRADIENT(iconTileMonoDarkGlyph, verticalHexGradient(0xF7F7F7, 0xC8C8C8))
KV_GRADIENT(iconTileMonoLightTile, verticalHexGradient(0x7D7D7D, 0x7D7D7D))
KV_GRADIENT(iconTileMonoLightGlyph, verticalHexGradient(0xFCFCFC, 0xDCDCDC))
#undef KV_GRADIENT

VerticalGradient iconTileTintGradient(IconTint tint, bool dark)
{
    // Each pair is a top and a bottom colour, looked up by the number of the IconTint. The order
    // must follow that enum, and a new tint needs a pair here.
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 13> table{{
        {0xA9A9AF, 0x77777D}, {0x55555B, 0x1F1F22}, {0x4AA3FF, 0x0B6BF5}, {0x5CC8F7, 0x1B9BE0},
        {0x56D6C4, 0x12B2A0}, {0x5FDD70, 0x2DBB49}, {0xFFD43B, 0xF5AB00}, {0xFFAD42, 0xFF8600},
        {0xFF6A60, 0xEE3B31}, {0xFF6B87, 0xF52E57}, {0xC96BF7, 0xA235DB}, {0x8583FF, 0x5451E0},
        {0xC2A07A, 0x96744F}}};
    // On the dark tile a graphite glyph would vanish, so it takes the grey pair.
    const IconTint effective = (dark && tint == IconTint::graphite) ? IconTint::gray : tint;
    const auto [top, bottom] = table[static_cast<std::size_t>(effective)];
    return verticalHexGradient(top, bottom);
}

// Settles a custom colour in three steps: a preset, then explicit channels, and for anything else
// the accent colour of the look asked for.
static QColor resolveCustom(const CustomTileColor& color, bool dark)
{
    if (const auto* preset = std::get_if<PresetAccent>(&color)) {
        // There is no default branch, so a compiler can warn when a preset is added without a
        // case. A value that matches none leaves the switch and ends at the accent colour below.
        switch (*preset) {
        case PresetAccent::red: return hexColor(dark ? 0xFF5257 : 0xE0383E);
        case PresetAccent::orange: return hexColor(0xF7821B);
        case PresetAccent::yellow: return hexColor(dark ? 0xFFC600 : 0xFFC726);
        case PresetAccent::green: return hexColor(0x62BA46);
        case PresetAccent::blue: return hexColor(0x007AFF);
        case PresetAccent::purple: return hexColor(dark ? 0xA550A7 : 0x953D96);
        case PresetAccent::pink: return hexColor(0xF74F9E);
        case PresetAccent::graphite: return hexColor(dark ? 0x8C8C8C : 0x989898);
        }
    }
    // Channels outside 0..1 are cut to the range, so a red of 1.4 becomes 1 and an opacity of -0.2
    // becomes 0.
    if (const auto* e = std::get_if<ExplicitColor>(&color))
        return rgb(std::clamp(e->red, 0.0, 1.0), std::clamp(e->green, 0.0, 1.0),
                   std::clamp(e->blue, 0.0, 1.0), std::clamp(e->opacity, 0.0, 1.0));
    return accentColor().resolve(dark ? Appearance::dark : Appearance::light);
}

VerticalGradient iconTileCustomGradient(const CustomTileColor& color, bool dark)
{
    const QColor bottom = resolveCustom(color, dark);
    // The top is the same colour moved a fifth of the way to white. The white takes the alpha of
    // the bottom colour, so a translucent tile keeps one opacity from top to bottom and only the
    // shade changes.
    return {{{0.0, mixPerceptual(bottom, grey(1, bottom.alphaF()), 0.2)}, {1.0, bottom}}};
}

// The tint changes places with the look: on dark it colours the glyph over a neutral tile, on
// light it colours the tile under a white glyph. In a TileFill the tile comes first and the glyph
// second.
TileFill iconTileTinted(IconTint tint, bool dark)
{
    if (dark)
        return {iconTileDarkTile(), iconTileTintGradient(tint, true)};
    return {iconTileTintGradient(tint, false), iconTileWhiteGlyph()};
}

TileFill iconTileMonochrome(bool dark)
{
    return dark ? TileFill{iconTileMonoDarkTile(), iconTileMonoDarkGlyph()}
                : TileFill{iconTileMonoLightTile(), iconTileMonoLightGlyph()};
}

// Follows the same exchange as iconTileTinted, so custom and built-in tints look alike side by
// side; dark is also passed on because some presets have a colour of their own there.
TileFill iconTileCustom(const CustomTileColor& color, bool dark)
{
    if (dark)
        return {iconTileDarkTile(), iconTileCustomGradient(color, true)};
    return {iconTileCustomGradient(color, false), iconTileWhiteGlyph()};
}

} // namespace DesignTokens
} // namespace kv::kit
