/*
 * Checks the width formulas at their limits and between them, at several scales, and the character
 * count they rest on.
 */
#include "launcher/ui/argument_widths.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

TEST(ArgumentWidths, InlineFieldsAtEachScale)
{
    struct Case { int characters; double scale; double width; };
    // Fractional scales show that the constants are rounded before they are combined: at 1.25, 34
    // becomes 43 and 7 becomes 9, so ten characters need 43 + 10 * 9 = 133, where rounding only
    // the sum would give 130.
    const Case cases[] = {
        {0, 1.0, 72}, {5, 1.0, 72}, {6, 1.0, 76}, {18, 1.0, 160}, {30, 1.0, 160},
        {10, 1.25, 133}, {10, 1.1, 37 + 10 * 8}, {0, 1.2, 86}, {40, 1.2, 192},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlineArgumentTextWidth(QString(c.characters, u'x'), c.scale), c.width)
            << c.characters << " characters at " << c.scale;
}

TEST(ArgumentWidths, CommandFieldsAndReservedWidths)
{
    EXPECT_EQ(commandArgumentTextWidth("abc", 1.0), 62);
    EXPECT_EQ(commandArgumentTextWidth("abcdefg", 1.0), 69);
    EXPECT_EQ(commandArgumentTextWidth("abcdefghij", 1.0), 90);
    EXPECT_EQ(commandArgumentTextWidth(QString(19, u'x'), 1.0), 150);
    // Fields of 62 and 90, two gaps of 4 (the icon adds one) and 26 for the icon make 186.
    EXPECT_EQ(commandArgumentsReservedWidth({"abc", "abcdefghij"}, true, 1.0), 186);
    // Larger interface: every constant scaled on its own (4 → 5, 26 → 31, 62 → 74).
    EXPECT_EQ(commandArgumentsReservedWidth({"abc"}, true, 1.2), 74 + 5 + 31);

    EXPECT_EQ(inlineArgumentsReservedWidth({"a", "b"}, true, 1.0), 72 + 72 + 4 * 2 + 26);
    EXPECT_EQ(inlineArgumentsReservedWidth({"a", "b"}, false, 1.0), 72 + 72 + 4);
}

TEST(ArgumentWidths, CountsPerceivedCharacters)
{
    // Combining accents and a family emoji are one character each.
    EXPECT_EQ(perceivedLength(QString::fromUtf8("e\u0301te\u0301")), 3);
    // Five code points joined by U+200D form a single grapheme cluster.
    EXPECT_EQ(perceivedLength(QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")), 1);
}

} // namespace
} // namespace kv::launcher_ui
