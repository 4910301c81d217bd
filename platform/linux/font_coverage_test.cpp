#include "platform/font_coverage.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FontCoverage, TheInstalledFontsDrawLettersAndNoUnassignedCharacter)
{
    const FontCoverage fonts = FontCoverage::installed();
    EXPECT_TRUE(fonts.covers(U'A'));
    // A private-use character of the last plane: no font of a Debian system draws it.
    EXPECT_FALSE(fonts.covers(0x10FFFD));
    EXPECT_FALSE(fonts.drawsAll(QString::fromUcs4(U"A\U0010FFFD")));
    // Joiners and selectors combine with their neighbours and are never asked about.
    EXPECT_TRUE(FontCoverage([](char32_t c) { return c == U'A'; }).drawsAll(QString::fromUcs4(U"A\u200D\uFE0FA")));
}

} // namespace
} // namespace kv
