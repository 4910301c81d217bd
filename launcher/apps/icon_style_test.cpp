/*
 * Checks the tile styling rules from stored preference texts to drawn pixels. The first tests
 * cover how preferences become a theme and a language list; the next feed hand-built themes
 * through the colour rule and then paint one tile into an image to sample single pixels. The last
 * drives the signal, which rereads the defaults when bumped and tells theme observers only of a
 * real change. Each test builds its own defaults, images and signal, so no state passes between
 * them and they can run in any order.
 */
#include "launcher/apps/icon_style.h"

#include "platform/memory/memory_user_defaults.h"

#include <QLocale>
#include <QPainter>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Theme = SystemIconTheme;
using Tint = SystemIconTheme::Tint;
using M = SystemIconTheme::Material;
using S = SystemIconTheme::Shade;

TEST(SystemIconThemeTest, ParsesThemeAndTint)
{
    struct Case {
        std::optional<QString> theme, color, custom;
        Theme expected;
    };
    // Theme names match whole and by exact case, so "regulardark" and "RegularDarkish" both yield
    // the default theme, not a dark one. The tint counts only for tinted themes: "RegularDark"
    // with "Red" keeps accent. A custom tint needs four numbers, separated by any run of spaces or
    // tabs; three numbers, a non-number or an out-of-range 1.5 falls back to accent while the
    // material and shade are kept.
    const std::vector<Case> cases{
        {std::nullopt, "Red", std::nullopt, Theme{}},
        {"TintedDark", "Graphite", std::nullopt, {M::tinted, S::dark, Tint::ofPreset(Tint::Preset::graphite)}},
        {"TintedAutomatic", "Other", "0.2 0.4  0.6\t1", {M::tinted, S::automatic, Tint::custom(0.2, 0.4, 0.6, 1)}},
        {"TintedLight", "Other", "0.2 0.4 1.5 1", {M::tinted, S::light, Tint::accent()}},
        {"TintedLight", "Other", "0.2 0.4 0.6", {M::tinted, S::light, Tint::accent()}},
        {"TintedLight", "Other", "0.2 x 0.6 1", {M::tinted, S::light, Tint::accent()}},
        {"TintedLight", "Other", std::nullopt, {M::tinted, S::light, Tint::accent()}},
        {"TintedLight", "red", std::nullopt, {M::tinted, S::light, Tint::accent()}},
        {"RegularDark", "Red", std::nullopt, {M::regular, S::dark, Tint::accent()}},
        {"ClearAutomatic", std::nullopt, std::nullopt, {M::clear, S::automatic, Tint::accent()}},
        {"regulardark", std::nullopt, std::nullopt, Theme{}},
        {"RegularGray", std::nullopt, std::nullopt, Theme{}},
        {"RegularDarkish", std::nullopt, std::nullopt, Theme{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.value_or("none").toStdString() + " " + c.custom.value_or("").toStdString());
        EXPECT_EQ(Theme::parse(c.theme, c.color, c.custom), c.expected);
    }
    // An automatic shade takes the window's scheme, while a fixed dark shade stays dark even when
    // the scheme is light.
    const Theme automatic{M::regular, S::automatic, Tint::accent()};
    EXPECT_TRUE(automatic.isDark(true));
    EXPECT_FALSE(automatic.isDark(false));
    EXPECT_TRUE((Theme{M::regular, S::dark, {}}).isDark(false));
}

TEST(SystemIconThemeTest, ReadsDefaultsAndLanguages)
{
    MemoryUserDefaults defaults;
    EXPECT_EQ(Theme::read(defaults), Theme{});
    defaults.setValue("AppleIconAppearanceTheme", DefaultsValue::string("ClearDark"));
    EXPECT_EQ(Theme::read(defaults), (Theme{M::clear, S::dark, Tint::accent()}));
    // A value of the wrong type replaces the earlier text, so the result is the default theme and
    // not the ClearDark read before.
    defaults.setValue("AppleIconAppearanceTheme", DefaultsValue::boolean(true));
    EXPECT_EQ(Theme::read(defaults), Theme{});

    // A single text is not a list, even though it names a language, so the locale's languages are
    // used.
    defaults.setValue("AppleLanguages", DefaultsValue::string("de"));
    EXPECT_EQ(systemLanguages(defaults), QLocale().uiLanguages());
    defaults.setValue("AppleLanguages", DefaultsValue::array({DefaultsValue::string("de-DE"), DefaultsValue::string("en")}));
    EXPECT_EQ(systemLanguages(defaults), (QStringList{"de-DE", "en"}));
}

TEST(IconTileTest, ColoursFollowTheStyle)
{
    // QColor ignores the alpha bits of a plain RGB number, so six-digit values like this are
    // opaque.
    const QColor accent(0x007AFF);
    const auto white = std::pair{QColor(Qt::white), QColor(Qt::white)};
    // Colourful tiles ignore the system style and never darken.
    const Theme clearDark{M::clear, S::dark, Tint::accent()};
    const Theme colourful = IconTile::theme(false, clearDark);
    for (bool dark : {false, true}) {
        const IconTileColors red = IconTile::colors(IconTint::red, colourful, dark, accent);
        EXPECT_EQ(red.background, (std::pair{QColor(0xFF6A60), QColor(0xEE3B31)}));
        EXPECT_EQ(red.symbol, white);
    }
    // A clear, dark system style makes every tile dark grey, whatever its tint.
    const Theme followed = IconTile::theme(true, clearDark);
    // The window is light here (false), so the dark grey comes from the theme's own shade. The
    // whole colour sets are compared, symbol included.
    EXPECT_EQ(IconTile::colors(IconTint::red, followed, false, accent), IconTile::colors(IconTint::blue, followed, false, accent));
    EXPECT_EQ(IconTile::colors(IconTint::red, followed, false, accent).background, (std::pair{QColor(0x2B2B2B), QColor(0x2B2B2B)}));

    // Tinted, automatic: the tint moves from the tile to the symbol in a dark window.
    const Theme tinted{M::tinted, S::automatic, Tint::ofPreset(Tint::Preset::red)};
    // The entry's own green plays no part: a tinted theme puts its preset red on the tile.
    const IconTileColors light = IconTile::colors(IconTint::green, tinted, false, accent);
    EXPECT_EQ(light.background.second, QColor(0xE0383E));
    EXPECT_EQ(light.symbol, white);
    const IconTileColors dark = IconTile::colors(IconTint::green, tinted, true, accent);
    EXPECT_EQ(dark.background, (std::pair{QColor(0x2E2E31), QColor(0x0F0F10)}));
    EXPECT_EQ(dark.symbol.second, QColor(0xFF5257));
    // The top of a tint gradient is lighter than its bottom.
    EXPECT_GT(dark.symbol.first.lightnessF(), dark.symbol.second.lightnessF());

    // Regular and dark: graphite takes gray's pair on the symbol.
    const Theme regularDark{M::regular, S::dark, Tint::accent()};
    EXPECT_EQ(IconTile::colors(IconTint::graphite, regularDark, false, accent).symbol, IconTile::lightGradient(IconTint::gray));
    // The accent itself is the bottom colour of its gradient in light mode, unchanged.
    EXPECT_EQ(IconTile::tintGradient(Tint::accent(), false, accent).second, accent);
}

TEST(IconTileTest, DrawsACentredSquareWithTheSymbolInTheSymbolColour)
{
    // The shorter side is 30, so the tile is centred across the width: (40 - 30) / 2 = 5.
    EXPECT_EQ(IconTile::tileRect(QRectF(0, 0, 40, 30), 1), QRectF(5, 0, 30, 30));
    // The extent is 103/128, which a double holds exactly, so comparing without a tolerance works.
    EXPECT_EQ(IconTile::tileRect(QRectF(0, 0, 100, 100), IconTile::kRowExtent).width(), 80.46875);

    QImage symbol(20, 20, QImage::Format_ARGB32_Premultiplied);
    symbol.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is used; an image can have only one
        // active painter.
        QPainter p(&symbol);
        // Black on purpose: white in the drawn tile then proves that only the symbol's alpha is
        // used.
        p.fillRect(QRectF(5, 5, 10, 10), Qt::black);
    }
    const IconTileColors colors = IconTile::colors(IconTint::red, Theme{}, false, QColor(0x007AFF));
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the corner check would read
    // garbage.
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        IconTile::paint(p, QRectF(0, 0, 100, 100), 1, colors, symbol);
    }
    EXPECT_EQ(qAlpha(canvas.pixel(1, 1)), 0); // outside the rounded corner
    // The corner is continuous, not a quarter circle: on the diagonal it reaches to 0.267 of the
    // 26-point radius from the corner, where a circle stops at 0.293, so the pixel at (7, 7) is
    // whole.
    EXPECT_GE(qAlpha(canvas.pixel(7, 7)), 240) << qAlpha(canvas.pixel(7, 7));
    // The symbol square spans 20 to 80, so this point above it shows only background. The opaque
    // part of the symbol covers 35 to 65, which includes the centre sampled below.
    const QColor background = canvas.pixelColor(50, 10);
    EXPECT_GT(background.red(), 200);
    EXPECT_LT(background.green(), 150);
    const QColor middle = canvas.pixelColor(50, 50); // inside the symbol: white
    EXPECT_GT(middle.green(), 240);
    EXPECT_GT(middle.blue(), 240);

    // No symbol: the bare tile.
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        IconTile::paint(p, QRectF(0, 0, 100, 100), 1, colors, QImage());
    }
    // Red's green channel stays between 0x3B and 0x6A, so a value under 150 rules out a white
    // symbol.
    EXPECT_LT(canvas.pixelColor(50, 50).green(), 150);
}

TEST(IconStyleSignalTest, BumpRaisesTheGenerationAndRereadsTheTheme)
{
    MemoryUserDefaults defaults;
    IconStyleSignal signal;
    signal.setDefaults(&defaults);
    int generations = 0, themes = 0;
    // Observers are attached after the defaults are set, so the counts cover only the bumps. The
    // counters are declared first and therefore outlive both subscriptions, whose callbacks refer
    // to them.
    const Subscription a = signal.generation.observe([&](const std::int64_t&) { ++generations; });
    const Subscription b = signal.systemTheme.observe([&](const Theme&) { ++themes; });
    const std::int64_t before = *signal.generation;
    signal.bump();
    EXPECT_EQ(*signal.generation, before + 1);
    EXPECT_EQ(generations, 1);
    EXPECT_EQ(themes, 0); // unchanged preference: no notice
    defaults.setValue("AppleIconAppearanceTheme", DefaultsValue::string("TintedLight"));
    // The new text is picked up by this bump, which rereads the defaults.
    signal.bump();
    EXPECT_EQ(themes, 1);
    EXPECT_EQ(signal.systemTheme->material, M::tinted);
    // The signal holds a plain pointer and does not own the defaults, so it is detached while they
    // still exist.
    signal.setDefaults(nullptr);
}

} // namespace
} // namespace kv
