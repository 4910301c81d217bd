#include "system/ui/volume_hud.h"

#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

struct VolumeHUDFixture : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    kit::KitEnvironment environment;
    double scale = 1.0;
    VolumeHUDController hud{environment, scheduler, clock, [] { return std::optional(QRect(0, 0, 1600, 1000)); },
                            [this] { return scale; }};
    VolumeHUDView* view() { return qobject_cast<VolumeHUDView*>(hud.presenter().panel()->content()); }
};

TEST_F(VolumeHUDFixture, ShowsTheLevelAndStaysAfterTheLastChange)
{
    hud.show(0.6, true);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->levelText(), QStringLiteral("Muted"));
    EXPECT_EQ(volumeHUDSymbol(0.6, true), QStringLiteral("speaker.slash.fill"));
    scheduler.advance(1000ms);
    VolumeHUDView* first = view();
    hud.show(0.45, false);
    EXPECT_EQ(view(), first); // the same panel, no second entrance
    EXPECT_EQ(view()->levelText(), QStringLiteral("45%"));
    scheduler.advance(1500ms); // 2.5 s after the first show
    EXPECT_TRUE(hud.presenter().panel()->isVisible());
    scheduler.advance(400ms);
    EXPECT_FALSE(hud.presenter().panel()->isVisible());

    const std::vector<std::tuple<double, bool, const char*>> symbols{
        {0, false, "speaker.slash.fill"}, {0.49, false, "speaker.wave.1.fill"}, {0.5, false, "speaker.wave.2.fill"}};
    for (const auto& [level, muted, symbol] : symbols)
        EXPECT_EQ(volumeHUDSymbol(level, muted), QString::fromLatin1(symbol)) << level;
}

TEST_F(VolumeHUDFixture, TheLargerInterfaceGrowsThePanelNotTheContent)
{
    scale = 1.2;
    hud.show(1.3, false);
    EXPECT_EQ(hud.presenter().panel()->size(), QSize(240, 120));
    EXPECT_EQ(hud.state().level, 1.0);
    EXPECT_EQ(view()->levelText(), QStringLiteral("100%"));
}

TEST_F(VolumeHUDFixture, Screenshots)
{
    for (const bool dark : {false, true}) {
        environment.setAppearance(dark ? kit::Appearance::dark : kit::Appearance::light);
        hud.show(0.55, false);
        const QImage image = view()->grab().toImage();
        EXPECT_GT(testing::distinctColours(image), 4);
        image.save(testing::screenshotFolder(QStringLiteral("system")) + (dark ? "/volume-hud-dark.png" : "/volume-hud-light.png"));
    }
}

} // namespace
} // namespace kv
