/*
 * Checks the placeholder choice and the width limit as plain calculations. Most expected
 * placeholders come from searchPlaceholder itself, so the tests pin which source is used and not
 * its wording. Widths are worked out by hand at scales 1 and 1.2.
 */
#include "palette/core/palette_search_field.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Sets just the two fields that the tested functions read.
PaletteHeaderAccessory accessoryOf(double width, PaletteHeaderAccessory::Placement placement)
{
    PaletteHeaderAccessory accessory;
    accessory.width = width;
    accessory.placement = placement;
    return accessory;
}

TEST(PaletteSearchField, PlaceholderGivesWayToFieldsAfterTheQuery)
{
    using P = PaletteHeaderAccessory::Placement;
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::launcher, std::nullopt), searchPlaceholder(PaletteMode::launcher));
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::launcher, accessoryOf(200, P::afterQuery)), QString());
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::ai, accessoryOf(200, P::afterQuery)), searchPlaceholder(PaletteMode::ai));
    // The placement decides, not the mere presence of an accessory.
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::launcher, accessoryOf(200, P::besideSearchField)),
              searchPlaceholder(PaletteMode::launcher));
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::extensionCommand, std::nullopt, QStringLiteral("Search repos…")),
              QStringLiteral("Search repos…"));
    // The extension's text counts only in extensionCommand mode, so another mode must ignore it.
    EXPECT_EQ(searchFieldPlaceholder(PaletteMode::emoji, std::nullopt, QStringLiteral("ignored")),
              searchPlaceholder(PaletteMode::emoji));
}

// Covers both bounds and both floors. The 740-point accessory would leave 750 − 740 − 12 − 46 =
// −48, which the floor of 60 replaces.
TEST(PaletteSearchField, WidthBesideArgumentFields)
{
    const auto beside = accessoryOf(300, PaletteHeaderAccessory::Placement::besideSearchField);
    // Scale 1: room 750 − 300 − 12 − 46 = 392; an 80-point placeholder needs 83.
    EXPECT_EQ(searchFieldWidthLimit(false, false, beside, 80, 1.0), 83);
    // The text needs 1003, more than the room of 392, so the room is the limit.
    EXPECT_EQ(searchFieldWidthLimit(false, false, beside, 1000, 1.0), 392);
    // 2 + 3 = 5 lies below the floor of 18, which applies instead.
    EXPECT_EQ(searchFieldWidthLimit(false, false, beside, 2, 1.0), 18);
    // Scale 1.2: insets 26 + 30, room 900 − 300 − 14 − 56.
    EXPECT_EQ(searchFieldWidthLimit(false, false, beside, 1000, 1.2), 530);
    // A very wide accessory still leaves 60 points.
    EXPECT_EQ(searchFieldWidthLimit(false, false, accessoryOf(740, beside.placement), 1000, 1.0), 60);
    EXPECT_EQ(searchFieldWidthLimit(false, false, std::nullopt, 80, 1.0), std::nullopt);
    // A hidden field outside the compact form has no limit, even with an accessory.
    EXPECT_EQ(searchFieldWidthLimit(false, true, beside, 80, 1.0), std::nullopt);
    EXPECT_EQ(searchFieldWidthLimit(true, true, beside, 80, 1.0), 83); // the compact bar keeps its field
    EXPECT_EQ(searchFieldFontSize(1.0), 20);
    EXPECT_EQ(searchFieldFontSize(1.1), 22);
    EXPECT_EQ(searchFieldFontSize(1.2), 24);
}

} // namespace
} // namespace kv
