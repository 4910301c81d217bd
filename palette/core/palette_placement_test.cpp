#include "palette/core/palette_placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace kv {
namespace {

const PaletteDisplay kLaptop{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), QStringLiteral("d1"), 2};

TEST(PalettePlacementTest, HomeAndFramesAtStandardSize)
{
    const auto sizes = paletteSizes(InterfaceSize::standard);
    const QPointF home = homeAnchor(kLaptop, sizes);
    EXPECT_EQ(home, QPointF(345, 717.5));
    EXPECT_EQ(panelFrame(home, sizes, false).frame, QRectF(345, 242.5, 750, 475));
    const auto compact = panelFrame(home, sizes, true);
    EXPECT_EQ(compact.frame, QRectF(341, 657.5, 758, 64));
    EXPECT_EQ(compact.renderingOutset, 4);
}

TEST(PalettePlacementTest, SizesScaleWithRounding)
{
    struct Case {
        InterfaceSize size;
        double w, h, c;
    } cases[] = {{InterfaceSize::standard, 750, 475, 56}, {InterfaceSize::large, 825, 523, 62},
                 {InterfaceSize::larger, 900, 570, 67}};
    for (const auto& c : cases) {
        const auto s = paletteSizes(c.size);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.fullHeight, c.h);
        EXPECT_EQ(s.compactHeight, c.c);
        EXPECT_EQ(s.width, paletteWidth(c.size));
    }
}

TEST(PalettePlacementTest, SavedPositions)
{
    const auto sizes = paletteSizes(InterfaceSize::standard);
    EXPECT_EQ(savedAnchor(kLaptop, sizes, QPointF(100, 50), false), QPointF(100, 825));
    // Expanded centre ignores the stored numbers: home x, full palette centred vertically.
    EXPECT_EQ(savedAnchor(kLaptop, sizes, QPointF(0, 0), true), QPointF(345, 437.5 + 237.5));
    // Less than 44 × 44 points of the compact bar left on screen: home instead.
    EXPECT_FALSE(savedAnchor(kLaptop, sizes, QPointF(1400, 50), false));
    EXPECT_TRUE(savedAnchor(kLaptop, sizes, QPointF(1440 - 44, 50), false));
    EXPECT_FALSE(savedAnchor(kLaptop, sizes, QPointF(100, 875 - 40), false));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(savedAnchor(kLaptop, sizes, QPointF(nan, 10), false));
    EXPECT_FALSE(savedAnchor(kLaptop, sizes, QPointF(10, inf), false));
    EXPECT_FALSE(savedAnchor(kLaptop, sizes, std::nullopt, false));
}

// A scale factor of 2 on a 1920 × 1080 screen leaves 960 × 540 points (a panel takes 20): the
// expanded palette, at any interface size, fits inside with its footer; a screen it fits on
// keeps the sizes and the home position as they were.
TEST(PalettePlacementTest, SizesAndAnchorsFitASmallScreen)
{
    const PaletteDisplay scaled{QRectF(0, 0, 960, 540), QRectF(0, 0, 960, 520), QStringLiteral("d2"), 2};
    for (InterfaceSize size : {InterfaceSize::standard, InterfaceSize::large, InterfaceSize::larger}) {
        const PaletteSizes chosen = paletteSizes(size);
        const PaletteSizes s = fittedPaletteSizes(chosen, scaled);
        EXPECT_EQ(s.compactHeight, chosen.compactHeight);
        EXPECT_EQ(s.width, std::min(chosen.width, 944.0));
        EXPECT_EQ(s.fullHeight, std::min(chosen.fullHeight, 504.0));
        for (const QPointF anchor : {homeAnchor(scaled, s), QPointF(-300, 80), QPointF(700, 900)}) {
            const QPointF fitted = anchorWithinScreen(scaled, s, anchor);
            EXPECT_TRUE(scaled.visibleFrame.contains(panelFrame(fitted, s, false).frame)) << anchor.x() << "," << anchor.y();
            EXPECT_TRUE(scaled.visibleFrame.contains(panelFrame(fitted, s, true).frame.adjusted(4, 4, -4, -4)));
        }
    }
    const PaletteSizes standard = paletteSizes(InterfaceSize::standard);
    const PaletteSizes kept = fittedPaletteSizes(standard, kLaptop);
    EXPECT_EQ(kept.width, standard.width);
    EXPECT_EQ(kept.fullHeight, standard.fullHeight);
    EXPECT_EQ(anchorWithinScreen(kLaptop, standard, homeAnchor(kLaptop, standard)), homeAnchor(kLaptop, standard));
}

TEST(PalettePlacementTest, OneConversionToQtCoordinates)
{
    const QRectF yUp(345, 242.5, 750, 475);
    const QRectF qt = toQtRect(yUp, 900);
    EXPECT_EQ(qt, QRectF(345, 900 - 717.5, 750, 475));
    EXPECT_EQ(fromQtRect(qt, 900), yUp);
    EXPECT_EQ(fromQtPoint(toQtPoint(QPointF(3, 4), 900), 900), QPointF(3, 4));
}

class PaletteDragTest : public ::testing::Test {
protected:
    PaletteSizes sizes = paletteSizes(InterfaceSize::standard);
    QPointF home = homeAnchor(kLaptop, sizes); // (345, 717.5)
    double t = 0;
    PaletteDragSession::Sample slow(PaletteDragSession& s, QPointF p)
    {
        t += 1.0; // a second per sample keeps any of these moves below the speed limit
        return s.sample(p, t, kLaptop);
    }
};

TEST_F(PaletteDragTest, SlowDragCatchesTheColumnAndHoldsIt)
{
    PaletteDragSession s(kLaptop, sizes, QPointF(335, 500)); // the first sample counts as 1/60 s
    EXPECT_FALSE(s.snap().centeredX);
    auto first = slow(s, QPointF(338, 500));
    EXPECT_EQ(first.point, QPointF(345, 500));
    EXPECT_TRUE(first.haptic);
    EXPECT_TRUE(first.showGuides);
    EXPECT_EQ(first.flash, PaletteDragSession::GuideAxis::vertical);
    auto held = slow(s, QPointF(360, 520)); // 15 points away: still held
    EXPECT_EQ(held.point.x(), 345);
    EXPECT_FALSE(held.haptic);
    EXPECT_FALSE(held.showGuides);
    auto free = slow(s, QPointF(362, 540)); // 17 points: let go
    EXPECT_EQ(free.point, QPointF(362, 540));
    EXPECT_FALSE(s.snap().centeredX);
}

TEST_F(PaletteDragTest, FastSwipeDoesNotCatchButASnappedPaletteStays)
{
    PaletteDragSession s(kLaptop, sizes, QPointF(100, 500));
    const auto fast = s.sample(QPointF(346, 500), 0.01, kLaptop); // far over 600 points per second
    EXPECT_EQ(fast.point, QPointF(346, 500));

    PaletteDragSession atHome(kLaptop, sizes, home);
    EXPECT_TRUE(atHome.snap().centeredX);
    EXPECT_EQ(atHome.snap().height, PalettePlacement::HeightSnap::home);
    const auto shaken = atHome.sample(QPointF(350, 713), 0.001, kLaptop);
    EXPECT_EQ(shaken.point, home);
}

TEST_F(PaletteDragTest, HomeHeightFlashesBothGuidesOnlyRightAfterEnteringTheColumn)
{
    PaletteDragSession soon(kLaptop, sizes, QPointF(336, 703));
    slow(soon, QPointF(340, 705)); // enters the column at y 705
    auto reached = slow(soon, QPointF(344, 710)); // home height within 6 points
    EXPECT_EQ(reached.point, home);
    EXPECT_EQ(reached.flash, PaletteDragSession::GuideAxis::both);
    EXPECT_TRUE(reached.haptic);

    PaletteDragSession later(kLaptop, sizes, QPointF(336, 600));
    slow(later, QPointF(340, 600));
    slow(later, QPointF(344, 650));
    auto late = slow(later, QPointF(344, 712));
    EXPECT_EQ(late.point, home);
    EXPECT_EQ(late.flash, PaletteDragSession::GuideAxis::horizontal);
}

TEST_F(PaletteDragTest, WhatEndingADragStores)
{
    PaletteDragSession still(kLaptop, sizes, QPointF(100, 500));
    EXPECT_FALSE(still.finish(QPointF(100, 500)).store);

    PaletteDragSession toHome(kLaptop, sizes, QPointF(336, 709));
    slow(toHome, QPointF(340, 712));
    const auto homeOutcome = toHome.finish(home);
    EXPECT_TRUE(homeOutcome.store);
    EXPECT_FALSE(homeOutcome.position);

    PaletteDragSession toCentre(kLaptop, sizes, QPointF(336, 680));
    slow(toCentre, QPointF(340, 680));
    const auto centre = slow(toCentre, QPointF(345, 672));
    EXPECT_EQ(centre.point, QPointF(345, 675));
    const auto centreOutcome = toCentre.finish(centre.point);
    EXPECT_TRUE(centreOutcome.expandedCenter);
    EXPECT_EQ(centreOutcome.position, QPointF(345, 200));

    PaletteDragSession elsewhere(kLaptop, sizes, QPointF(100, 500));
    const auto moved = slow(elsewhere, QPointF(120, 480));
    const auto outcome = elsewhere.finish(moved.point);
    EXPECT_EQ(outcome.position, QPointF(120, 395));
    EXPECT_FALSE(outcome.expandedCenter);
}

// A palette the desktop centres (GNOME under Wayland, its 32-point top bar unseen by the toolkit
// or left out of the visible frame) grows from the compact window's centred top and ends at least
// 8 points above the bottom edge; a screen with room keeps the whole height.
TEST(PalettePlacementTest, ACentredPaletteGrowsNoLowerThanTheScreensBottom)
{
    struct Case {
        const char* screen;
        double height;       // points: pixels / scale
        double hiddenTop;    // the part of the screen's top the visible frame leaves out
        InterfaceSize size;
        double fullHeight;
    } cases[] = {
        {"2560x1600 at 2", 800, 0, InterfaceSize::standard, 404},
        {"2560x1600 at 2, the bar left out", 800, 32, InterfaceSize::standard, 404},
        {"1366x768 at 1", 768, 0, InterfaceSize::standard, 388},
        {"2880x1800 at 2", 900, 0, InterfaceSize::standard, 454},
        {"1920x1080 at 2", 540, 0, InterfaceSize::standard, 274},
        {"1920x1080 at 1", 1080, 0, InterfaceSize::standard, 475},
        {"1920x1080 at 1, larger", 1080, 0, InterfaceSize::larger, 549},
        {"2560x1440 at 1, larger", 1440, 0, InterfaceSize::larger, 570},
        {"a sliver", 60, 0, InterfaceSize::standard, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const PaletteDisplay screen{QRectF(0, 0, 1280, c.height), QRectF(0, 0, 1280, c.height - c.hiddenTop), QStringLiteral("d"), 2};
        const PaletteSizes fitted = fittedPaletteSizes(paletteSizes(c.size), screen);
        const PaletteSizes centred = centredPaletteSizes(fitted, screen);
        EXPECT_EQ(centred.fullHeight, c.fullHeight);
        EXPECT_EQ(centred.width, fitted.width);
        EXPECT_EQ(centred.compactHeight, fitted.compactHeight);
        if (c.height < 100)
            continue;
        // Mutter's centring in the work area below the bar, y down; the palette's content starts
        // the outset below the window's top, and the window ends the outset below it.
        const double compactTop = 32 + (c.height - 32 - (centred.compactHeight + 8)) / 2;
        EXPECT_LE(compactTop + 4 + centred.fullHeight, c.height - 8);
        EXPECT_LE(compactTop + 8 + centred.fullHeight, c.height - 4);
    }
}

} // namespace
} // namespace kv
