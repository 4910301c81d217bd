#include "palette/core/palette_placement.h"
#include "palette/core/root_palette_controller.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The palette (y up) on a screen whose visible frame is (0, 0, 1440, 875).
const QRectF kPalette(345, 242.5, 750, 475);
const QRectF kVisible(0, 0, 1440, 875);

TEST(MenuPanelPlacement, Corners)
{
    const QSizeF size(300, 200);
    using K = MenuPanelCorner::Kind;
    EXPECT_EQ(menuPanelFrame({K::bottomLeading}, size, kPalette, kVisible, 1), QRectF(353, 250.5, 300, 200));
    EXPECT_EQ(menuPanelFrame({K::bottomTrailing}, size, kPalette, kVisible, 1), QRectF(1095 - 8 - 300, 250.5, 300, 200));
    EXPECT_EQ(menuPanelFrame({K::belowHeaderTrailing}, size, kPalette, kVisible, 1),
              QRectF(1095 - 16 - 300, 717.5 - 46 - 200, 300, 200));
    // At 1.1: margin 9 (8.8), header offset 40 + 11.
    EXPECT_EQ(menuPanelFrame({K::belowHeaderTrailing}, size, kPalette, kVisible, 1.1),
              QRectF(1095 - 18 - 300, 717.5 - 51 - 200, 300, 200));
    EXPECT_FALSE(menuPanelFrame({K::bottomLeading}, QSizeF(0, 10), kPalette, kVisible, 1));
}

TEST(MenuPanelPlacement, BelowAControlFlipsAboveOnlyWhenItFits)
{
    const QSizeF size(200, 150);
    // A control 20 points high near the palette's bottom; the palette sits low on the screen.
    const QRectF low(100, 40, 750, 475);
    const auto flipped = menuPanelFrame(MenuPanelCorner::below(QRectF(50, 420, 120, 20), false), size, low, kVisible, 1);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->y(), 515 - 420 + 8); // above the control
    EXPECT_EQ(flipped->x(), 150);
    // No room above either: stays below, clamped into the inset visible frame.
    const QRectF tall(100, 40, 750, 830);
    const auto clamped = menuPanelFrame(MenuPanelCorner::below(QRectF(700, 10, 120, 800), true), size, tall, kVisible, 1);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->y(), 8);
    EXPECT_EQ(clamped->x(), 100 + 820 - 200);
}

TEST(MenuPanelPlacement, AnchorsAndWidthsPerMenu)
{
    using K = OpenMenu::Kind;
    EXPECT_EQ(menuCorner({K::actions}).kind, MenuPanelCorner::Kind::bottomTrailing);
    EXPECT_EQ(menuCorner({K::app}).kind, MenuPanelCorner::Kind::bottomLeading);
    EXPECT_EQ(menuCorner({K::clipboardFilter}).kind, MenuPanelCorner::Kind::belowHeaderTrailing);
    const auto control = MenuPanelCorner::below(QRectF(0, 0, 260, 30), false);
    EXPECT_EQ(menuCorner({K::inputOptions, control}), control);

    EXPECT_EQ(menuWidth({K::actions}, 1), std::nullopt);
    EXPECT_EQ(menuWidth({K::clipboardFilter}, 1), 200);
    EXPECT_EQ(menuWidth({K::emojiCategory}, 1.2), 264);
    EXPECT_EQ(menuWidth({K::aiModel}, 1.1), 304); // 303.6 rounds up
    EXPECT_EQ(menuWidth({K::inputOptions, control}, 1), 260); // as wide as its control
    EXPECT_EQ(menuWidth({K::inputOptions, MenuPanelCorner::below(QRectF(0, 0, 90, 30), false)}, 1), 200);
}

} // namespace
} // namespace kv
