/*
 * Checks the kit's visual constants, length and font scaling, symbol drawing, spring timing and
 * settings binding against fixed numbers, known pixels or a slower reference calculation. Token
 * tests resolve a colour, gradient or curve and compare components, while symbol tests draw into
 * small in-memory images and then compare or count pixels. Most cases build what they need
 * locally, but the application font and the animation flag are process-wide, so the tests that
 * change them set them again before they end. Widgets and the application font need a live
 * QApplication while these tests run.
 */
#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QTextEdit>
#include <gmock/gmock.h>

#include <cmath>
#include <vector>

namespace kv::kit {
namespace {

using namespace DesignTokens;

// Takes one grey level for all three channels, so a tinted colour fails even if its brightness is
// right. The tolerance is needed because QColor keeps 16-bit components: an alpha of 0.42 does not
// read back as exactly 0.42.
void expectColor(const QColor& c, double grey, double alpha)
{
    EXPECT_NEAR(c.redF(), grey, 1e-3);
    EXPECT_NEAR(c.greenF(), grey, 1e-3);
    EXPECT_NEAR(c.blueF(), grey, 1e-3);
    EXPECT_NEAR(c.alphaF(), alpha, 1e-3);
}

TEST(DesignTokens, OverlayTokensResolvePerAppearance)
{
    struct Case { const DynamicColor& token; double darkAlpha; double lightAlpha; };
    // Each case binds a reference to the token its accessor returns, so the table copies no
    // colours.
    const Case cases[] = {
        {textTertiary(), 0.4, 0.42}, {separator(), 0.10, 0.12}, {chipFill(), 0.10, 0.08},
        {controlStroke(), 0.20, 0.18}, {rowHoverFill(), 0.05, 0.045}, {buttonFillPressed(), 0.24, 0.20}};
    for (const Case& c : cases) {
        // Overlays flip from white to black with the appearance. The separator, for example, must
        // be white at 0.10 in the dark and black at 0.12 in the light.
        expectColor(c.token.resolve(Appearance::dark), 1.0, c.darkAlpha);
        expectColor(c.token.resolve(Appearance::light), 0.0, c.lightAlpha);
    }
}

TEST(DesignTokens, PanelTintIsNotAnOverlay)
{
    expectColor(panelTint().resolve(Appearance::dark), 0.0, 0.40);
    expectColor(panelTint().resolve(Appearance::light), 1.0, 0.55);
}

TEST(DesignTokens, SyntaxColoursDifferPerKind)
{
    using K = SyntaxKind;
    // These two kinds share their dark value and differ only in the light one, so a comparison in
    // the dark appearance cannot tell them apart.
    EXPECT_EQ(syntaxColor(K::string).dark, syntaxColor(K::deleted).dark);
    EXPECT_NE(syntaxColor(K::string).light, syntaxColor(K::deleted).light);
    EXPECT_EQ(syntaxColor(K::keyword).dark, hexColor(0xFC5FA3));
    EXPECT_EQ(syntaxColor(K::number).light, hexColor(0x272AD8));
}

TEST(DesignTokens, GraphiteTileLooksGreyInTheDark)
{
    EXPECT_EQ(iconTileTintGradient(IconTint::graphite, true), iconTileTintGradient(IconTint::gray, true));
    EXPECT_NE(iconTileTintGradient(IconTint::graphite, false), iconTileTintGradient(IconTint::gray, false));
    // The first stop is the top colour and the last the bottom one, the order in which
    // verticalHexGradient takes them.
    const auto blue = iconTileTintGradient(IconTint::blue, false);
    EXPECT_EQ(blue.stops.front().second, hexColor(0x4AA3FF));
    EXPECT_EQ(blue.stops.back().second, hexColor(0x0B6BF5));
    // Dark tiles put the tint on the glyph.
    EXPECT_EQ(iconTileTinted(IconTint::red, true).fill, iconTileDarkTile());
    EXPECT_EQ(iconTileTinted(IconTint::red, false).glyph, iconTileWhiteGlyph());
}

// The chosen colour itself sits at the bottom stop, and the top stop is a lighter colour. Both
// presets are checked with their dark-appearance values.
TEST(DesignTokens, CustomTileGradientEndsInTheColourAndStartsLighter)
{
    const auto g = iconTileCustomGradient(PresetAccent::red, true);
    EXPECT_EQ(g.stops.back().second, hexColor(0xFF5257));
    EXPECT_GT(g.stops.front().second.lightnessF(), g.stops.back().second.lightnessF());
    EXPECT_EQ(iconTileCustomGradient(PresetAccent::orange, true).stops.back().second, hexColor(0xF7821B));
}

TEST(DesignTokens, EdgeFadeMaskIsSymmetricAndOpaqueInTheMiddle)
{
    const auto& stops = edgeFadeMask();
    // Seven stops form each ramp: indices 0 to 6 rise from transparent to opaque at 0.22, and 7 to
    // 13 fall from 0.78 back to transparent. The loop below relies on this count when it pairs i
    // with 13 - i.
    ASSERT_EQ(stops.size(), 14);
    EXPECT_DOUBLE_EQ(stops.front().second.alphaF(), 0);
    EXPECT_DOUBLE_EQ(stops.back().second.alphaF(), 0);
    EXPECT_NEAR(stops[6].first, 0.22, 1e-9);
    EXPECT_NEAR(stops[6].second.alphaF(), 1, 1e-3);
    EXPECT_NEAR(stops[7].first, 0.78, 1e-9);
    for (int i = 0; i < 7; ++i) {
        // Mirrored locations add up to 1, as 0.22 and 0.78 do for i = 6. Locations are doubles and
        // can be held to 1e-9, while alpha needs the looser bound of a QColor component.
        EXPECT_NEAR(stops[i].first, 1 - stops[13 - i].first, 1e-9);
        EXPECT_NEAR(stops[i].second.alphaF(), stops[13 - i].second.alphaF(), 1e-3);
    }
}

TEST(DesignTokens, MotionCurves)
{
    EXPECT_NEAR(chevronTurn().value(0), 0, 1e-6);
    EXPECT_NEAR(chevronTurn().value(1), 1, 1e-6);
    // (0.16, 1), (0.3, 1) rises fast: well past half at a fifth of the time.
    EXPECT_GT(chevronTurn().value(0.2), 0.7);
    const Spring bouncy = compactBarRevealSpring();
    // Samples two seconds in 5 ms steps and keeps the highest progress, since the moment of the
    // overshoot is not fixed here.
    double peak = 0;
    for (double t = 0; t < 2; t += 0.005)
        peak = std::max(peak, bouncy.value(t));
    EXPECT_GT(peak, 1.0); // underdamped springs overshoot
    EXPECT_NEAR(onboardingStepSpring().value(3), 1, 1e-4);
    EXPECT_LE(onboardingStepSpring().value(0.1), 1.0);
    EXPECT_NEAR(compactBarItemDelay(2), 0.23, 1e-12);
}

// At scale 1.0 a length comes back unrounded, so 0.5 stays 0.5. At other scales the product goes
// to the nearest whole number: 28 × 1.1 = 30.8 gives 31, 6 × 1.2 = 7.2 gives 7, and 0.5 × 1.1 =
// 0.55 gives 1.
TEST(InterfaceMetrics, ScaledLengthRounding)
{
    struct Case { double base; double large; double larger; };
    const Case cases[] = {{28, 31, 34}, {8, 9, 10}, {6, 7, 7}, {12, 13, 14}, {26, 29, 31}, {0.5, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(InterfaceMetrics{1.0}.scaled(c.base), c.base);
        EXPECT_EQ(InterfaceMetrics{1.1}.scaled(c.base), c.large) << c.base;
        EXPECT_EQ(InterfaceMetrics{1.2}.scaled(c.base), c.larger) << c.base;
    }
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
    // This is the largest double below one half. Adding 0.5 to it rounds up to 1.0, so an
    // implementation that takes the floor of x + 0.5 would return 1 instead of 0.
    EXPECT_EQ(roundHalfAwayFromZero(0.49999999999999994), 0);
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
}

TEST(InterfaceMetrics, SizesAndRawValues)
{
    EXPECT_EQ(allInterfaceSizes, (std::array{InterfaceSize::standard, InterfaceSize::large, InterfaceSize::larger}));
    EXPECT_EQ(interfaceSizeFromRawValue("large"), InterfaceSize::large);
    // Raw values match case-sensitively, and an unknown one gives nullopt rather than a default
    // size.
    EXPECT_EQ(interfaceSizeFromRawValue("Large"), std::nullopt);
    EXPECT_EQ(interfaceSizeFromRawValue(""), std::nullopt);
    EXPECT_EQ(interfaceSizeTitle(InterfaceSize::standard), "Default");
    EXPECT_EQ(interfaceSizeScale(InterfaceSize::larger), 1.2);
}

TEST(InterfaceMetrics, FontsScaleByTextStyleAndFixedSize)
{
    EXPECT_EQ(InterfaceMetrics{1.0}.font(calloutMediumFont).pixelSize(), 12);
    EXPECT_EQ(InterfaceMetrics{1.0}.font(calloutMediumFont).weight(), QFont::Medium);
    EXPECT_EQ(InterfaceMetrics{1.2}.font(bodyFont).pixelSize(), 16);
    // A token with a fixed point size scales as well: 20 × 1.1 = 22 and 20 × 1.2 = 24 pixels.
    EXPECT_EQ(InterfaceMetrics{1.1}.font(searchFieldFont).pixelSize(), 22);
    EXPECT_EQ(InterfaceMetrics{1.2}.font(searchFieldFont).pixelSize(), 24);
}

// Widgets left in the default font (a note's text, a settings row) draw in the kit's face, at
// the size the desktop gave them.
TEST(InterfaceMetrics, TheApplicationFontTakesTheKitsFaceAtTheDesktopsSize)
{
    const QFont before = QApplication::font();
    // The guard puts the font back on every way out of the test, so later widgets do not inherit
    // the kit's face.
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    useKitFontFamily();
    QLabel label;
    QTextEdit text;
    for (QWidget* widget : {static_cast<QWidget*>(&label), static_cast<QWidget*>(&text)}) {
        // QFontInfo reports the family actually matched, so a face that is requested but not
        // available fails here.
        EXPECT_EQ(QFontInfo(widget->font()).family(), kitFontFamily());
        // A QFont holds its size in points or in pixels and reports -1 for the other. Comparing
        // both also catches a change of unit.
        EXPECT_EQ(widget->font().pointSizeF(), before.pointSizeF());
        EXPECT_EQ(widget->font().pixelSize(), before.pixelSize());
    }
}

// Lookup must match the whole name: a prefix, a longer name and a real name followed by a null
// character are all refused. The last would pass if the name were compared as a C string.
TEST(Symbols, EveryKitSymbolResolves)
{
    for (const char* name : {"chevron.down", "face.smiling", "face.smiling.inverse", "speaker.wave.2",
                             "curlybraces", "info", "checkmark", "exclamationmark", "progress.indicator",
                             "xmark", "eye", "eye.slash", "speaker.fill", "speaker.wave.3.fill"}) {
        EXPECT_TRUE(symbolExists(name)) << name;
    }
    // Names beside real ones, before the first and after the last in order, and non-ASCII.
    for (const QString& name : {QString(), QStringLiteral("no.such.symbol"), QStringLiteral("chevron"),
                                QStringLiteral("chevron.down.extra"), QStringLiteral("!"), QStringLiteral("~~~"),
                                QStringLiteral("xmark\u00e9"), QString(QStringLiteral("xmark")).append(QChar(0))})
        EXPECT_FALSE(symbolExists(name)) << name.toStdString();
    // With the flag set the mapping works in both directions, swapping a symbol and its inverse;
    // without it the name passes through unchanged.
    EXPECT_EQ(effectiveSymbolName("face.smiling", true), "face.smiling.inverse");
    EXPECT_EQ(effectiveSymbolName("face.smiling.inverse", true), "face.smiling");
    EXPECT_EQ(effectiveSymbolName("face.smiling", false), "face.smiling");
}

TEST(Symbols, DrawsTintedAndNothingForUnknownNames)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A QImage created by size has undefined contents, so it is cleared before any pixel is
    // counted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_FALSE(drawSymbol(p, "no.such.symbol", QRectF(0, 0, 24, 24), Qt::red));
    EXPECT_TRUE(drawSymbol(p, "xmark", QRectF(0, 0, 24, 24), Qt::red));
    p.end();
    // Counts only nearly opaque, strongly red pixels, which leaves out faint antialiased edges.
    int red = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 50)
                ++red;
    EXPECT_GT(red, 10);
}

// A symbol rendered on other threads is the one the painter draws through its cache, at 1x and
// 2x and at another stroke weight; an unknown name renders nothing.
TEST(Symbols, RenderedOnAnyThreadIsTheDrawnSymbol)
{
    EXPECT_TRUE(renderSymbol("no.such.symbol", QSize(14, 14), Qt::red).isNull());
    struct Case {
        const char* name;
        qreal ratio;
        int weight;
    };
    for (const Case& c : {Case{"xmark", 1, 500}, Case{"xmark", 2, 500}, Case{"magnifyingglass", 2, 700}}) {
        SCOPED_TRACE(c.name);
        // renderSymbol takes its size in device pixels, whereas drawSymbol takes a logical
        // rectangle. At ratio 2 the 14-point rectangle covers 28 × 28 pixels.
        const QSize pixels(int(std::ceil(14 * c.ratio)), int(std::ceil(14 * c.ratio)));
        QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(c.ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            ASSERT_TRUE(drawSymbol(p, c.name, QRectF(0, 0, 14, 14), QColor(90, 60, 200), c.weight));
        }
        // Only the number of elements matters: it asks for twelve renderings, and the callback
        // ignores the values.
        std::vector<int> copies(12);
        const auto rendered = mapInParallel<std::vector<QImage>>(copies, [&](int) {
            return renderSymbol(c.name, pixels, QColor(90, 60, 200), c.weight);
        });
        for (const QImage& image : rendered)
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// The product mark for a 2x screen has the pixels of a mark twice the size, not those of the 1x
// one stretched, and keeps its logical size.
TEST(Symbols, TheBrandMarkIsSharpAtTwiceTheScale)
{
    const QImage sharp = brandMarkImage(32, Qt::black, 2);
    EXPECT_EQ(sharp.size(), QSize(64, 64));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(32, 32));
    QImage twice = brandMarkImage(64, Qt::black);
    EXPECT_EQ(twice.devicePixelRatio(), 1);
    twice.setDevicePixelRatio(2);
    // QImage equality compares pixels, so a stretched 32-pixel mark would differ from one rendered
    // at 64.
    EXPECT_EQ(sharp, twice);
}

// The same pixel size at another device pixel ratio is another logical size: a symbol drawn at
// 20 points on a 1x image and then at 10 points on a 2x one stays within its 10 points.
TEST(Symbols, SamePixelsAtAnotherRatioKeepTheirLogicalSize)
{
    QImage once(20, 20, QImage::Format_ARGB32_Premultiplied);
    once.fill(Qt::transparent);
    {
        QPainter p(&once);
        ASSERT_TRUE(drawSymbol(p, "xmark", QRectF(0, 0, 20, 20), Qt::red));
    }
    // Ten points at ratio 2 are again 20 pixels, the size drawn just before. The canvas is twice
    // that, so a symbol reused with ratio 1 would spread over 40 pixels and be counted as outside.
    QImage sharp(40, 40, QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    {
        QPainter p(&sharp);
        ASSERT_TRUE(drawSymbol(p, "xmark", QRectF(0, 0, 10, 10), Qt::red));
    }
    int outside = 0, inside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (qAlpha(sharp.pixel(x, y)) > 0)
                ++(x < 20 && y < 20 ? inside : outside);
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

// The settling search stops early where no later step can be outside the tolerance; it must
// find what a scan of every step up to 10 s finds, to the bit.
TEST(DesignTokens, SpringSettlingMatchesAScanOfEveryStep)
{
    // Returns one step past the last sample that is more than 0.001 from the target, so a brief
    // crossing of the target does not count as settled. An undamped spring never settles; its
    // result is bounded only by the 10 s limit. Because t is a running sum and the results are
    // compared exactly, its accumulated rounding is part of the expected value.
    auto scanned = [](const Spring& spring) {
        double t = 0, lastOutside = 0;
        const double step = 1.0 / 240;
        for (; t < 10; t += step)
            if (std::abs(1 - spring.value(t)) > 0.001)
                lastOutside = t;
        return lastOutside + step;
    };
    std::vector<Spring> springs = {compactBarRevealSpring(), compactBarItemSpring(), onboardingStepSpring(), keyPressRelease(),
                                   Spring{0.28, 0.85}};
    // Adds 7 × 9 = 63 springs to the five above, from undamped through critically damped to
    // heavily overdamped.
    for (double response : {0.02, 0.1, 0.28, 0.55, 1.0, 2.5, 6.0})
        for (double damping : {0.0, 0.05, 0.3, 0.6, 0.85, 0.99, 1.0, 1.2, 3.0})
            springs.push_back(Spring{response, damping});
    for (const Spring& spring : springs)
        EXPECT_EQ(spring.settlingDuration(), scanned(spring)) << spring.response << " " << spring.dampingFraction;
}

TEST(DesignTokens, SpringSettlingIsTheSameWhenAskedAgain)
{
    const Spring spring{0.37, 0.71};
    const double first = spring.settlingDuration();
    EXPECT_GT(first, 0.3);
    EXPECT_LT(first, 2.0);
    EXPECT_NEAR(std::abs(1 - spring.value(first + 0.01)), 0, 0.001);
    // A separate spring with equal parameters must give the identical result, and one that differs
    // only in damping must not. A result remembered by response alone would fail the second check.
    EXPECT_EQ(Spring({0.37, 0.71}).settlingDuration(), first);
    EXPECT_NE(Spring({0.37, 1.0}).settlingDuration(), first);
}

} // namespace
} // namespace kv::kit

#include "palette/kit/kit_settings_binding.h"

namespace kv::kit {
namespace {

TEST(KitSettingsBinding, FollowsSizeAnimationsAndAppearance)
{
    Observable<InterfaceSize> size{InterfaceSize::large};
    Observable<bool> animations{false};
    Observable<bool> dark{true};
    KitEnvironment environment;
    int changes = 0;
    QObject::connect(&environment, &KitEnvironment::changed, [&] { ++changes; });
    {
        // The binding applies the current values on construction, before any of them changes. The
        // inner scope ends its life while the observables and the environment live on.
        KitSettingsBinding binding(environment, size, animations, dark);
        EXPECT_EQ(environment.metrics().scale, 1.1);
        EXPECT_TRUE(environment.isDark());
        EXPECT_FALSE(Motion::animationsEnabled());
        size.set(InterfaceSize::larger);
        EXPECT_EQ(environment.scaled(28), 34);
        dark.set(false);
        EXPECT_FALSE(environment.isDark());
        animations.set(true);
        EXPECT_TRUE(Motion::animationsEnabled());
        // Construction and the three sets above add up to four signals.
        EXPECT_EQ(changes, 4);
        size.set(InterfaceSize::larger); // no change, no signal
        EXPECT_EQ(changes, 4);
    }
    size.set(InterfaceSize::standard); // unbound once the binding is gone
    // Still the scale for the larger size, since the last set no longer reaches the environment.
    EXPECT_EQ(environment.metrics().scale, 1.2);
    // The animation flag belongs to neither the binding nor the environment, so it is left enabled
    // explicitly for tests that run later in the process.
    Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv::kit

namespace kv::kit {
namespace {

TEST(Symbols, EveryTableEntryHasItsArtwork)
{
    QFile table(QStringLiteral(KESTROVA_KIT_SOURCE_DIR "/symbol_table.inc"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    int entries = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // An entry is recognised by {" in the first column, so an indented entry would be skipped
        // without notice.
        if (!line.startsWith("{\""))
            continue;
        // Splitting at the quotes puts the name at index 1: {"xmark", … yields {, then xmark.
        const QString name = QString::fromUtf8(line.split('"').value(1));
        const auto resource = symbolResource(name);
        // Must be an assertion that stops the test, because the optional is dereferenced next.
        ASSERT_TRUE(resource) << name.toStdString();
        EXPECT_TRUE(QFile::exists(*resource)) << name.toStdString();
        ++entries;
    }
    // Without this, a change in the table's layout that matched no line would let the test pass
    // having checked nothing.
    EXPECT_GT(entries, 0);
}

} // namespace
} // namespace kv::kit
