/*
 * Pins the panel geometry to worked numbers: bar heights and opacities, the moving and still
 * waves, and the placed rectangle.
 */
#include "dictation/dictation_panel_geometry.h"

#include <gtest/gtest.h>

namespace kv::dictation_panel {
namespace {

TEST(DictationPanelGeometry, FullLevelsGiveTaperedHeightsFromEachEndInwards)
{
    const std::vector<float> shaped = taperedLevels(std::vector<float>(21, 1.0f));
    // Full levels make each height 25 times the taper factor plus 3; bar 1 gives 25 * 0.325 + 3 =
    // 11.125, and bars 4 and 5 are both past the taper.
    const double expected[] = {8, 11.125, 18, 24.875, 28, 28};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(barHeight(shaped[i], false), expected[i], 1e-4) << i;
        EXPECT_NEAR(barHeight(shaped[20 - i], false), expected[i], 1e-4) << i;
    }
    // At rest every bar is 3 points high, the outer ones dimmer.
    EXPECT_EQ(barHeight(0, false), 3);
    EXPECT_DOUBLE_EQ(barOpacity(0, 21, 0, false), 0.4);
    EXPECT_DOUBLE_EQ(barOpacity(1, 21, 0, false), 0.6);
    EXPECT_DOUBLE_EQ(barOpacity(3, 21, 0, false), 1.0);
    EXPECT_DOUBLE_EQ(barOpacity(10, 21, 0, false), 1.0);
}

TEST(DictationPanelGeometry, TheWaveSweepsAndStandsStillWithReducedMotion)
{
    const std::vector<float> still = processingLevels(123.4, true);
    const std::vector<float> expected = {0, 0, 0, 0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(still, expected);
    // The sweep starts left of the first bar and passes bar 10 halfway through.
    EXPECT_EQ(processingLevels(0, false)[0], 0.0f);
    // Halfway through the 1.2 s sweep the centre is 0.5 * 28 - 4 = 10, exactly on bar 10.
    EXPECT_EQ(processingLevels(0.6, false)[10], 1.0f);
    EXPECT_DOUBLE_EQ(barHeight(1.0f, true), 12);
    EXPECT_DOUBLE_EQ(barOpacity(4, 21, 0.5f, true), 0.7);
}

TEST(DictationPanelGeometry, SitsCentredATenthAboveTheBottomOfTheVisibleFrame)
{
    // A non-zero origin catches a result that ignores the frame's own position.
    const QRectF frame = frameIn(QRectF(1920, 30, 1280, 1000));
    EXPECT_EQ(frame, QRectF(1920 + 640 - 72, 30 + 1000 - 100 - 22, 144, 44));
}

} // namespace
} // namespace kv::dictation_panel
