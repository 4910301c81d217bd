/*
 * Checks the calculations behind the onboarding window: its size and place, footer, page slide and
 * dots, the intro and reveal animations, the symbol carousel and the row of key caps. Elapsed
 * time, screen size and held keys are passed in as plain arguments, so the tests need no window,
 * clock or keyboard. Tables of cases run in a loop and compare against literal numbers, so
 * changing a layout or timing constant means changing the number here too. The tests share no
 * mutable state.
 */
#include "onboarding/onboarding_layout.h"

#include "onboarding/onboarding_keys.h"
#include "onboarding/onboarding_motion.h"

#include <gmock/gmock.h>

namespace kv::onboarding {
namespace {

using Step = OnboardingModel::Step;
using Status = OnboardingModel::ImportStatus::Kind;
using namespace modflags;

// Both places can be worked out by hand. In the first, (1440 − 750) / 2 = 345 and 0.18 × 860 =
// 154.8, added to the visible top at 40. In the second, 0.18 × 500 = 90 would put the bottom edge
// at 565, past 500, so the top moves up to 500 − 475 = 25.
TEST(OnboardingLayout, WindowSizeAndPlace)
{
    EXPECT_EQ(contentSize(InterfaceSize::standard, std::nullopt), QSizeF(750, 475));
    // The standard size times 1.1, in whole units: 475 × 1.1 = 522.5 comes out as 523.
    EXPECT_EQ(contentSize(InterfaceSize::large, std::nullopt), QSizeF(825, 523));
    EXPECT_EQ(contentSize(InterfaceSize::larger, std::nullopt), QSizeF(900, 570));
    // The limit only ever shrinks: on 1440 × 860 the larger size fits as it is.
    EXPECT_EQ(contentSize(InterfaceSize::larger, QSizeF(1440, 860)), QSizeF(900, 570));
    // The limit is reduced by 72 in each direction: 800 − 72 = 728 and 600 − 72 = 528. Width and
    // height are cut separately, so the aspect ratio is not kept.
    EXPECT_EQ(contentSize(InterfaceSize::larger, QSizeF(800, 600)), QSizeF(728, 528));

    // Its top 18 % of the visible height down, centred across.
    EXPECT_EQ(windowOrigin(QRectF(0, 40, 1440, 860), QSizeF(750, 475)), QPointF(345, 40 + 154.8));
    // Never below the visible bottom.
    EXPECT_EQ(windowOrigin(QRectF(100, 0, 1000, 500), QSizeF(750, 475)), QPointF(225, 25));
}

// The pair 339.9 and 340 pins a strict comparison: 340 itself is still roomy. The welcome and
// ready pages stay roomy even at 200.
TEST(OnboardingLayout, CompactBelow340)
{
    EXPECT_TRUE(isCompact(Step::accessibility, 339.9));
    EXPECT_FALSE(isCompact(Step::accessibility, 340));
    EXPECT_TRUE(isCompact(Step::importData, 200));
    EXPECT_FALSE(isCompact(Step::welcome, 200));
    EXPECT_FALSE(isCompact(Step::ready, 200));
    EXPECT_EQ(verticalPadding(true), 12);
    EXPECT_EQ(verticalPadding(false), 28);
}

// Return follows the highlighted button. It goes to skip when skip is the primary choice, to the
// primary button when that one is enabled, and nowhere when the primary button or the whole footer
// is disabled.
TEST(OnboardingLayout, FooterTable)
{
    // Rows are filled by position, so a new field has to go into each row at the same place.
    struct Case {
        const char* name;
        FooterInput in;
        bool back, skip, skipPrimary, primary;
        const char* title;
        bool primaryEnabled, enabled;
        ReturnTarget returns;
    };
    // Each input starts as a plain page with an importer present. The variants below copy one
    // another and change a field or two, so a row's result can be put down to that change.
    const auto in = [](Step step) {
        FooterInput i;
        i.step = step;
        i.canImportAtAll = true;
        return i;
    };
    auto trusted = in(Step::accessibility);
    trusted.accessibilityTrusted = true;
    auto notExport = in(Step::importData);
    auto exportEmpty = in(Step::importData);
    exportEmpty.isRaycastExport = true;
    auto exportReady = exportEmpty;
    exportReady.canImport = true;
    auto importing = exportEmpty;
    importing.importing = true;
    // Built from exportEmpty, because the model clears the passphrase on success and canImport no
    // longer holds. Next must be enabled all the same.
    auto imported = exportEmpty;
    imported.status = Status::success;
    // The model keeps the passphrase after a failure, so canImport still holds and Import is
    // offered again.
    auto failed = exportReady;
    failed.status = Status::failure;
    // canImport is still true here, which shows that a missing importer wins over a ready export.
    auto noImporter = exportReady;
    noImporter.canImportAtAll = false;
    auto confirmed = in(Step::ready);
    confirmed.confirmed = true;
    const std::vector<Case> cases{
        {"welcome", in(Step::welcome), false, false, false, true, "Next", true, true, ReturnTarget::primary},
        {"untrusted", in(Step::accessibility), true, true, true, false, "Next", true, true, ReturnTarget::skip},
        {"trusted", trusted, true, false, false, true, "Next", true, true, ReturnTarget::primary},
        {"no export", notExport, true, true, true, false, "Import", false, true, ReturnTarget::skip},
        {"export, no passphrase", exportEmpty, true, true, false, true, "Import", false, true, ReturnTarget::none},
        {"export ready", exportReady, true, true, false, true, "Import", true, true, ReturnTarget::primary},
        {"importing", importing, true, true, false, true, "Importing…", false, false, ReturnTarget::none},
        {"imported", imported, true, false, false, true, "Next", true, true, ReturnTarget::primary},
        {"failed", failed, true, true, false, true, "Import", true, true, ReturnTarget::primary},
        {"no importer", noImporter, true, true, true, false, "Import", true, true, ReturnTarget::skip},
        {"ready", in(Step::ready), true, false, false, true, "Get Started", true, true, ReturnTarget::primary},
        {"confirmed", confirmed, true, false, false, true, "Get Started", true, false, ReturnTarget::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OnboardingFooter f = OnboardingFooter::make(c.in);
        EXPECT_EQ(f.showsBack, c.back);
        EXPECT_EQ(f.showsSkip, c.skip);
        EXPECT_EQ(f.skipIsPrimary, c.skipPrimary);
        EXPECT_EQ(f.hasPrimary, c.primary);
        // Without a primary button its title and state mean nothing. The values in those rows,
        // such as "Next" for the untrusted page, are fillers and are not compared.
        if (c.primary) {
            EXPECT_EQ(f.primaryTitle, QString::fromUtf8(c.title));
            EXPECT_EQ(f.primaryEnabled, c.primaryEnabled);
        }
        EXPECT_EQ(f.enabled, c.enabled);
        EXPECT_EQ(f.returnTarget, c.returns);
    }
}

// The first argument is the page's place in the slide: −1 for the page coming in, 1 for the one
// going out. Forward, the new page starts at +48 while the old one leaves towards −48; going back
// flips both signs.
TEST(OnboardingLayout, SlideAndFinishDelay)
{
    EXPECT_EQ(pageOffset(-1, true), 48) << "forward: the new page comes from the right";
    EXPECT_EQ(pageOffset(1, true), -48);
    EXPECT_EQ(pageOffset(-1, false), -48) << "back: from the left";
    EXPECT_EQ(pageOpacity(0), 1);
    EXPECT_EQ(pageOpacity(-1), 0);
    // Only the pair true, false gives a delay; the second flag cancels it even when the first is
    // set.
    EXPECT_DOUBLE_EQ(finishDelay(true, false), 0.44);
    EXPECT_EQ(finishDelay(false, false), 0);
    EXPECT_EQ(finishDelay(true, true), 0);
}

// A dot is 6 wide at rest and 20 when current, and emphasis is the same progress from 0 to 1: a
// width of 13 gives (13 − 6) / 14 = 0.5. The row is therefore 20 + 3 × 6 = 38 wide throughout.
TEST(OnboardingLayout, PageDotsHandTheirEmphasisOverWithTheSlide)
{
    struct Case {
        int from, to;
        double amount;
        std::array<double, 4> widths;
    };
    // From 3 to 2 at 0.25, dot 3 gives up a quarter of its extra 14 (20 − 3.5 = 16.5) and dot 2
    // gains it (6 + 3.5 = 9.5). An amount of 7 must give the same as 1.
    for (const Case& c : {Case{1, 1, 1, {6, 20, 6, 6}}, Case{0, 1, 0, {20, 6, 6, 6}}, Case{0, 1, 0.5, {13, 13, 6, 6}},
                          Case{0, 1, 1, {6, 20, 6, 6}}, Case{3, 2, 0.25, {6, 6, 9.5, 16.5}}, Case{0, 1, 7, {6, 20, 6, 6}}}) {
        const auto dots = pageDots(c.from, c.to, c.amount);
        double total = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(dots[i].width, c.widths[i]) << c.from << "→" << c.to << " at " << c.amount << ", dot " << i;
            EXPECT_DOUBLE_EQ(dots[i].emphasis, (c.widths[i] - 6) / 14);
            total += dots[i].width;
        }
        EXPECT_DOUBLE_EQ(total, 38) << "the row keeps its width while a dot grows and another shrinks";
    }
}

TEST(OnboardingMotion, IntroValuesOverTime)
{
    const QSizeF screen(1440, 900);
    const QPointF landing(720, 300);
    // A negative dim means the opacity is not compared in that row. A true glow checks just the
    // drawing flag, not the strength.
    struct Case {
        double t;
        double dim;
        bool glow, masked, mark;
        double iconSize;
    };
    // At 1.3 s the contraction is (1.3 − 0.99) / 1.41 ≈ 0.22 of the way, so the glow is masked.
    // Eased, that is only about 0.07, still short of the 0.48 at which the mark begins.
    const std::vector<Case> cases{
        {0, 0, true, false, false, 96},     // only the dim layer is starting
        {0.14, -1, true, false, false, 96}, // the glow starts to rise, unmasked
        {0.99, -1, true, false, false, 96}, // the contraction starts
        {1.3, 0.94, true, true, false, 96}, // the dim layer is full
        {2.08, 0.94, false, true, true, 96},
        {3.16, 0.94, false, true, true, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const IntroFrame f = introFrame(c.t, screen, landing, false, true);
        if (c.dim >= 0) {
            EXPECT_NEAR(f.dimOpacity, c.dim, 1e-9);
        }
        // At 2.08 s the hand-over is a hair short of complete, so drawsGlow is still true although
        // nothing can be seen. The opacity is checked instead of the flag for that reason.
        if (c.glow)
            EXPECT_TRUE(f.drawsGlow);
        else
            EXPECT_NEAR(f.glowOpacity, 0, 1e-3) << "the glow has given way to the mark";
        EXPECT_EQ(f.glowMasked, c.masked);
        EXPECT_EQ(f.drawsMark, c.mark);
        EXPECT_NEAR(f.iconSize, c.iconSize, 1e-9);
    }
    EXPECT_NEAR(introFrame(0.14, screen, landing, false, true).glowOpacity, 0, 1e-12) << "the glow rises from 0.14 s";
    EXPECT_GT(introFrame(0.5, screen, landing, false, true).glowOpacity, 0);
    // The contraction begins at 0.99 s, so the scale still has its full starting value, about 77.8
    // on this screen.
    EXPECT_NEAR(introFrame(0.5, screen, landing, false, true).scale, 4.4 * std::hypot(1440, 900) / 96, 1e-6);
    const IntroFrame end = introFrame(10, screen, landing, false, true);
    EXPECT_EQ(end.markCenter, landing);
    EXPECT_NEAR(end.scale, 1, 1e-12);
    EXPECT_NEAR(end.markOpacity, 1, 1e-12);
    // Fading the backdrop jumps to the end at once while the dim layer goes.
    const IntroFrame faded = introFrame(1.0, screen, landing, true, true);
    EXPECT_EQ(faded.t, kIntroDuration);
    EXPECT_EQ(faded.dimOpacity, 0);
    EXPECT_EQ(faded.markCenter, landing);
    EXPECT_FALSE(introFrame(3, screen, landing, false, false).drawsMark);
    // x is taken from the screen's left edge, 1500 − 1440 = 60, and y is flipped to run downwards,
    // 900 − 200 = 700.
    EXPECT_EQ(panelPoint(QPointF(1500, 200), 1440, 900), QPointF(60, 700));
}

// After the hand-off the dim layer holds for 0.6 s, then eases in and out to nothing over 0.6 s
// on the system's ease-in-ease-out curve (0.42, 0, 0.58, 1), not a smoothstep.
TEST(OnboardingMotion, TheBackdropFadesOnTheEaseInOutCurveAfterItsDelay)
{
    EXPECT_DOUBLE_EQ(backdropFadeRemaining(0), 1);
    EXPECT_DOUBLE_EQ(backdropFadeRemaining(0.6), 1);
    // Halfway through the fade, (0.9 − 0.6) / 0.6 = 0.5, and the curve is symmetric about its
    // midpoint, so half remains.
    EXPECT_NEAR(backdropFadeRemaining(0.9), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(backdropFadeRemaining(1.2), 0);
    EXPECT_DOUBLE_EQ(backdropFadeRemaining(5), 0);
    // A quarter of the way: the cubic Bézier gives 1 − 0.1291; a smoothstep would give 1 − 0.15625.
    EXPECT_NEAR(backdropFadeRemaining(0.75), 1 - 0.1291, 0.002);
}

TEST(OnboardingMotion, RevealGrowsFromTheMarkToTheFarthestCorner)
{
    const QSizeF size(750, 475);
    const QPointF anchor(375, 120);
    const RevealMask start = revealMask(anchor, size, 0);
    // From (375, 120) the farthest corner is 375 across and 475 − 120 = 355 down, about 516.4
    // away. The other 480 of the radius is the soft edge.
    const double d = std::hypot(375.0, 355.0);
    EXPECT_NEAR(start.radius, d + 480, 1e-9);
    // One opaque stop at the centre and thirteen along the soft edge, all gathered at the centre
    // when the reveal starts.
    ASSERT_EQ(start.stops.size(), 14u);
    for (const auto& [location, alpha] : start.stops)
        EXPECT_NEAR(location, 0, 1e-12);
    const RevealMask end = revealMask(anchor, size, 1.2);
    const double r = d / (d + 480);
    // stops[k + 1] is step k of 12 along the soft edge, so index 1 is where the fade begins, 7 its
    // middle and 13 its end.
    EXPECT_NEAR(end.stops[1].first, r, 1e-9) << "opaque out to the farthest corner";
    EXPECT_NEAR(end.stops[13].first, 1, 1e-9);
    EXPECT_EQ(end.stops[1].second, 1);
    EXPECT_NEAR(end.stops[7].second, 0.5, 1e-9);
    EXPECT_EQ(end.stops[13].second, 0);
    EXPECT_GT(revealMask(anchor, size, 0.6).stops[13].first, 0);
    EXPECT_LT(revealMask(anchor, size, 0.6).stops[13].first, 1);
}

TEST(OnboardingMotion, CarouselRowsDriftApartWithoutASeam)
{
    // Half of the 24 symbols make up a strip: 12 × 45 = 540, the length of one cycle in both rows.
    // Row 0 moves left at 13 a second, row 1 right at 0.85 × 13 = 11.05.
    ASSERT_EQ(carouselSymbols().size(), 24u);
    EXPECT_EQ(carouselSymbols()[19], QStringLiteral("plus.forwardslash.minus"));
    EXPECT_EQ(carouselOffset(0, 5, false), 0);
    EXPECT_EQ(carouselOffset(1, 5, false), -22.5);
    EXPECT_NEAR(carouselOffset(0, 1, true), -13, 1e-9);
    EXPECT_NEAR(carouselOffset(1, 1, true), -22.5 + 11.05 - 540, 1e-9);
    // One cycle later the strip stands where it started.
    EXPECT_NEAR(carouselOffset(0, 540.0 / 13 + 1, true), carouselOffset(0, 1, true), 1e-6);
    EXPECT_NEAR(carouselOffset(1, 540.0 / 11.05 + 1, true), carouselOffset(1, 1, true), 1e-6);
    // A frame when the faster row has moved one device pixel, and no sooner.
    for (const double dpr : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(dpr);
        // The interval is in whole milliseconds, here 77, 51 and 38, so the step misses one pixel
        // by up to 1.2 %. The tolerance below allows for that.
        const double seconds = carouselFrameInterval(dpr) / 1000.0;
        EXPECT_NEAR(std::abs(carouselOffset(0, 1 + seconds, true) - carouselOffset(0, 1, true)) * dpr, 1, 0.02);
    }
}

TEST(OnboardingKeys, KeyRows)
{
    // Key 49 is drawn as Space, kCarbonCommand as Ctrl and kCarbonOption as Alt.
    const auto combo = [](int key, std::uint32_t mods) { return HotKeyBinding::combo(KeyShortcut{key, mods}); };
    const QString ctrl = QStringLiteral("Ctrl"), alt = QStringLiteral("Alt"), space = QStringLiteral("Space");
    // No shortcut: Ctrl+Space, dimmed.
    KeyRow row = keyRow(std::nullopt, {}, false);
    // The extra parentheses are needed: the macro would otherwise split its arguments at the comma
    // inside the braces.
    EXPECT_EQ(row.caps, (std::vector<QString>{ctrl, space}));
    EXPECT_TRUE(row.isCombo);
    EXPECT_TRUE(row.dimmed);
    EXPECT_EQ(widthFactor(ctrl), 1.22);
    EXPECT_EQ(widthFactor(space), 3.0);
    // Alt+Space while Alt is held: Alt down, the space bar up.
    row = keyRow(combo(49, kCarbonOption), {alt}, false);
    EXPECT_EQ(row.caps, (std::vector<QString>{alt, space}));
    EXPECT_EQ(row.pressed, (std::vector<bool>{true, false}));
    EXPECT_FALSE(row.dimmed);
    // Holding Ctrl instead shows what is held.
    row = keyRow(combo(49, kCarbonOption), {ctrl}, false);
    // Ctrl is no part of Alt+Space, so the caps come from the held keys and the row no longer
    // counts as a combination.
    EXPECT_EQ(row.caps, (std::vector<QString>{ctrl}));
    EXPECT_EQ(row.pressed, (std::vector<bool>{true}));
    EXPECT_FALSE(row.isCombo);
    // Confirmed: every key down.
    row = keyRow(combo(40, kCarbonCommand | kCarbonOption), {}, true);
    EXPECT_EQ(row.pressed, (std::vector<bool>(3, true)));
    // The right Ctrl alone: one modifier key with its side.
    row = keyRow(HotKeyBinding::modifier(ModifierKey::rightCommand), {}, false);
    ASSERT_EQ(row.caps.size(), 1u);
    EXPECT_EQ(row.caps[0], ctrl);
    EXPECT_EQ(row.prefix, QStringLiteral("R"));
    // The row shrinks to fit.
    row = keyRow(combo(49, kCarbonCommand | kCarbonOption | kCarbonShift), {}, false);
    // Each width after this is one short of what the previous unit needs, which forces the next
    // step down: 92, then 0.72 × 92 = 66.24, then 0.52 × 92 = 47.84.
    EXPECT_EQ(fittingUnit(row, 2000), 92);
    EXPECT_EQ(fittingUnit(row, rowWidth(row, 92) - 1), 66.24);
    EXPECT_EQ(fittingUnit(row, rowWidth(row, 66.24) - 1), 47.84);
}

} // namespace
} // namespace kv::onboarding
