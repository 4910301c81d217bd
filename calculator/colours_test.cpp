// Colour text: the parse table, the exact output texts and print-parse round trips.
#include "calculator/colours.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kv::calc {
namespace {

// Builds the value directly, without clamping, so expectations do not depend on the code under
// test.
ColorValue rgb(double r, double g, double b, double a = 1) { return ColorValue{r, g, b, a}; }

// A failed ASSERT leaves only this helper, so a loop calling it goes on to its next case. The text
// is printed with each failure to identify the row.
void expectNear(const std::optional<ColorValue>& got, const ColorValue& want, const char* text, double eps = 1e-9)
{
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_NEAR(got->red, want.red, eps) << text;
    EXPECT_NEAR(got->green, want.green, eps) << text;
    EXPECT_NEAR(got->blue, want.blue, eps) << text;
    EXPECT_NEAR(got->alpha, want.alpha, eps) << text;
}

TEST(ColourValues, ParsesTheAcceptedForms)
{
    const ColorValue red = rgb(1, 0, 0), halfRed = rgb(1, 0, 0, 0.5), green = rgb(0, 1, 0);
    struct Case {
        const char* text;
        ColorValue want;
        double eps;
    };
    // The rows cover digit doubling, both separators, letter case, out-of-range channels and hue
    // forms. The Oklch rows need a wider tolerance because their inputs are themselves rounded
    // descriptions of red.
    const Case cases[] = {
        {"#abc", rgb(170 / 255.0, 187 / 255.0, 204 / 255.0), 1e-12},
        {"#ABCD", rgb(170 / 255.0, 187 / 255.0, 204 / 255.0, 221 / 255.0), 1e-12},
        {"  #FF0000  ", red, 0},
        {"#ff880080", rgb(1, 136 / 255.0, 0, 128 / 255.0), 1e-12},
        {"rgb(255, 0, 0)", red, 0},
        {"rgba(255,0,0,1)", red, 0},
        {"rgb(255 0 0)", red, 0},
        {"RGB(100%, 0%, 0%)", red, 0},
        {"rgb(255 0 0 / 50%)", halfRed, 0},
        {"rgb(255, 0, 0, 0.5)", halfRed, 0},
        {"rgba(255, 0, 0)", red, 0},
        {"rgb(300, -20, 0)", red, 0},
        {"hsl(120, 100%, 50%)", green, 1e-12},
        {"hsl(120DEG, 100%, 50%)", green, 1e-12},
        {"hsl(-240deg 100% 50%)", green, 1e-12},
        {"hsl(1.2e2 100% 50%)", green, 1e-12},
        {"oklch(62.8% 0.258 29.23)", red, 2e-3},
        {"oklch(0.628 64.5% 29.23deg)", red, 2e-3},
    };
    // An eps of 0 in the table stands for the default of 1e-12, not for exact equality.
    for (const auto& c : cases)
        expectNear(ColorValue::parse(c.text), c.want, c.text, c.eps == 0 ? 1e-12 : c.eps);
}

TEST(ColourValues, RefusesTheRest)
{
    // This is 65 bytes, one over the limit on trimmed text; the next string exceeds the limit on
    // raw input.
    const std::string longText = "rgb(" + std::string(60, '1') + ")";
    const std::string hugeText = "#" + std::string(3000, 'f');
    // Near misses of accepted forms: wrong digit counts, mixed separators, empty items, a sign or
    // exponent in a channel, missing percent signs, and units or functions that are not supported.
    for (const std::string text : {"#12345", "#1234567", "#", "# FF0000", "#ff00zz", "rgb(255, 0, 0 / 0.5)",
             "rgb(255 0 0 0.5)", "rgb(255,,0,0)", "rgb(255, 0, 0,)", "rgb(+255, 0, 0)", "rgb(2.55e2, 0, 0)",
             "rgb (255, 0, 0)", "hsl(120, 100, 50)", "oklch(62.8% 0.258 0.5turn)", "lab(50% 40 59)",
             "color(srgb 1 0 0)", "\u00a0#FF0000", "", "   ", "rgb(., 0, 0)", "rgb(1-2, 0, 0)", "rgb(5%%, 0, 0)",
             "hsl(1turn, 100%, 50%)", "hsl(inf, 100%, 50%)"})
        EXPECT_FALSE(ColorValue::parse(text).has_value()) << text;
    EXPECT_FALSE(ColorValue::parse(longText).has_value());
    EXPECT_FALSE(ColorValue::parse(hugeText).has_value());
}

TEST(ColourValues, HueNormalisation)
{
    // 725 is 5; -360 becomes 360, the same hue as 0.
    const auto a = ColorValue::parse("hsl(725, 100%, 50%)");
    const auto b = ColorValue::parse("hsl(5, 100%, 50%)");
    ASSERT_TRUE(a && b);
    expectNear(a, *b, "725", 1e-12);
    // The hue comes out as 360 and not 0, which must still land on red.
    expectNear(ColorValue::parse("hsl(-360, 100%, 50%)"), rgb(1, 0, 0), "-360", 1e-12);
}

TEST(ColourValues, OutputTexts)
{
    const ColorValue red = rgb(1, 0, 0);
    EXPECT_EQ(red.text(ColorFormat::hex), "#FF0000");
    EXPECT_EQ(red.text(ColorFormat::rgba), "rgba(255, 0, 0, 1)");
    EXPECT_EQ(red.text(ColorFormat::hsl), "hsl(0deg, 100%, 50%)");
    EXPECT_EQ(red.text(ColorFormat::oklch), "oklch(62.8% 0.258 29.2deg)");
    // A span has no equality operator, so it is copied into a vector; this checks the order as
    // well as the contents.
    const auto formats = availableColorFormats(red.alpha);
    EXPECT_EQ(std::vector<ColorFormat>(formats.begin(), formats.end()),
        (std::vector<ColorFormat>{ColorFormat::hex, ColorFormat::rgba, ColorFormat::hsl, ColorFormat::oklch}));
    EXPECT_EQ(availableColorFormats(0.5).size(), 6u);

    // Green is 128 / 255 = 0.50196, slightly more than half, so the hue is 30.1 and not 30. The
    // alpha byte 80 is the same fraction and prints as 0.502.
    const auto orange = *ColorValue::parse("#FF800080");
    EXPECT_EQ(orange.text(ColorFormat::hex), "#FF8000");
    EXPECT_EQ(orange.text(ColorFormat::hexWithAlpha), "#FF800080");
    EXPECT_EQ(orange.text(ColorFormat::rgba), "rgba(255, 128, 0, 0.502)");
    EXPECT_EQ(orange.text(ColorFormat::hsl), "hsl(30.1deg, 100%, 50%)");
    EXPECT_EQ(orange.text(ColorFormat::hslWithAlpha), "hsl(30.1deg, 100%, 50%, 0.502)");
    EXPECT_EQ(orange.text(ColorFormat::oklch), "oklch(73.2% 0.186 53deg / 0.502)");
    EXPECT_EQ(orange.defaultFormat(), ColorFormat::hexWithAlpha);

    // White and the grey below have no real hue; the printed 0deg shows that rounding noise in the
    // conversion is suppressed.
    EXPECT_EQ(rgb(1, 1, 1).text(ColorFormat::oklch), "oklch(100% 0 0deg)");
    const ColorValue grey = rgb(0.5, 0.5, 0.5, 128 / 255.0);
    EXPECT_EQ(grey.text(ColorFormat::hsl), "hsl(0deg, 0%, 50%)");
    EXPECT_TRUE(grey.text(ColorFormat::oklch).ends_with(" 0deg / 0.502)")) << grey.text(ColorFormat::oklch);

    // Alpha rounds to 255, so the colour counts as opaque: Oklch omits it and the with-alpha
    // formats are not offered, yet rgba still prints the stored 0.999.
    const ColorValue nearlyOpaque = rgb(0, 0, 1, 0.999);
    EXPECT_TRUE(nearlyOpaque.isOpaque());
    EXPECT_EQ(nearlyOpaque.text(ColorFormat::rgba), "rgba(0, 0, 255, 0.999)");
    EXPECT_EQ(nearlyOpaque.text(ColorFormat::oklch).find('/'), std::string::npos);
    EXPECT_EQ(availableColorFormats(0.999).size(), 4u);
}

TEST(ColourValues, OutputTextsIgnoreTheCLocale)
{
    // On success setlocale returns the name of the locale just set, so old serves only as a
    // success flag. Where the German locale is not installed it is null, and the text is checked
    // under the current locale instead.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const auto text = rgb(1, 0.5, 0, 0.25).text(ColorFormat::hslWithAlpha);
    // Puts the decimal point back before the assertion so that later tests do not run with a
    // decimal comma.
    if (old)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, "hsl(30deg, 100%, 50%, 0.25)");
}

TEST(ColourValues, EveryFormatReadsBackToTheWrittenColour)
{
    // A spread of colours, opaque and translucent; each written text parses back to the
    // colour within the rounding of its format.
    const ColorValue samples[] = {rgb(1, 0.5, 0, 128 / 255.0), rgb(0.1, 0.2, 0.3), rgb(0, 0, 0), rgb(1, 1, 1),
        rgb(0.25, 0.75, 0.5, 0.25), rgb(0.9, 0.05, 0.6), rgb(0.33, 0.33, 0.34, 0.7)};
    // The allowed error per channel. Formats written in bytes can be off by half a step of 1/255;
    // the HSL and Oklch texts are rounded in their own coordinates, so the error in RGB is larger.
    struct Tolerance {
        ColorFormat format;
        double channel;
    };
    const Tolerance tolerances[] = {{ColorFormat::hex, 0.5 / 255 + 1e-12}, {ColorFormat::hexWithAlpha, 0.5 / 255 + 1e-12},
        {ColorFormat::rgba, 0.5 / 255 + 1e-12}, {ColorFormat::hsl, 0.003}, {ColorFormat::hslWithAlpha, 0.003},
        {ColorFormat::oklch, 0.01}};
    for (const auto& c : samples) {
        for (const auto& t : tolerances) {
            // An opaque colour is never offered these two formats, so they are not tried for it.
            if (c.isOpaque() && (t.format == ColorFormat::hexWithAlpha || t.format == ColorFormat::hslWithAlpha))
                continue;
            const std::string text = c.text(t.format);
            const auto back = ColorValue::parse(text);
            ASSERT_TRUE(back.has_value()) << text;
            EXPECT_NEAR(back->red, c.red, t.channel) << text;
            EXPECT_NEAR(back->green, c.green, t.channel) << text;
            EXPECT_NEAR(back->blue, c.blue, t.channel) << text;
            // When the format leaves alpha out, parse fills in 1, so that is what must come back
            // even for a translucent sample.
            const bool alphaWritten = t.format != ColorFormat::hex && t.format != ColorFormat::hsl && !(t.format == ColorFormat::oklch && c.isOpaque());
            EXPECT_NEAR(back->alpha, alphaWritten ? c.alpha : 1.0, 0.5 / 255 + 1e-12) << text;
        }
    }
}

// With no translator installed, translate returns the source text, which is why English titles can
// be compared directly.
TEST(ColourValues, FormatTitles)
{
    EXPECT_EQ(colorFormatTitle(ColorFormat::hex), "Hex");
    EXPECT_EQ(colorFormatTitle(ColorFormat::hexWithAlpha), "Hex with Alpha");
    EXPECT_EQ(colorFormatTitle(ColorFormat::rgba), "RGBA");
    EXPECT_EQ(colorFormatTitle(ColorFormat::hslWithAlpha), "HSL with Alpha");
    EXPECT_EQ(colorFormatTitle(ColorFormat::oklch), "Oklch");
}

} // namespace
} // namespace kv::calc
