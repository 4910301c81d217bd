/*
 * Drives the controller on a manual clock, so dwell and easing are checked at exact times without
 * waiting, and reads the results from the view inside the presented panel. Advancing the scheduler
 * is what runs the animation frames and the dismissal. Further tests cover the translated
 * accessible name, the panel's growth around content of fixed size, and screenshots in both
 * appearances.
 */
#include "system/ui/volume_hud.h"

#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QCoreApplication>
#include <QImage>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Member order matters: the scheduler is built on the clock, and the controller on the members
// before it. view() dereferences the panel, so call it only after a show().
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
    // Now 1.9 s after the second show, past the 1.6 s dwell with 0.3 s for the panel to leave.
    scheduler.advance(400ms);
    EXPECT_FALSE(hud.presenter().panel()->isVisible());

    const std::vector<std::tuple<double, bool, const char*>> symbols{
        {0, false, "speaker.slash.fill"}, {0.49, false, "speaker.wave.1.fill"}, {0.5, false, "speaker.wave.2.fill"}};
    for (const auto& [level, muted, symbol] : symbols)
        EXPECT_EQ(volumeHUDSymbol(level, muted), QString::fromLatin1(symbol)) << level;
}

// The panel's name for assistive technology is in the user's language, like its words.
TEST_F(VolumeHUDFixture, ItsAccessibleNameIsTranslated)
{
    struct German final : QTranslator {
        QString translate(const char*, const char* source, const char*, int) const override
        {
            // A null string makes Qt fall back to the source text, so other words stay as written.
            return QString::fromUtf8(source) == u"Volume" ? QStringLiteral("Lautstärke") : QString();
        }
        bool isEmpty() const override { return false; }
    } german;
    // The view takes its name once, in its constructor, so the translator has to be installed
    // before show().
    QCoreApplication::installTranslator(&german);
    hud.show(0.5, false);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->accessibleName(), QStringLiteral("Lautstärke"));
    QCoreApplication::removeTranslator(&german);
}

// A new level eases out over 0.12 s from where the bar stands; muting empties it and dims the
// fill the same way. Without motion the bar jumps.
TEST_F(VolumeHUDFixture, TheBarEasesOutToANewLevel)
{
    ASSERT_TRUE(kit::Motion::animationsEnabled());
    hud.show(0.2, false);
    ASSERT_NE(view(), nullptr);
    EXPECT_DOUBLE_EQ(view()->shownFraction(), 0.2) << "the first level is there at once";
    hud.show(0.8, false);
    // The first tick runs inside show() with no time elapsed, so the bar has not moved yet.
    EXPECT_DOUBLE_EQ(view()->shownFraction(), 0.2);
    scheduler.advance(50ms);
    const double early = view()->shownFraction();
    EXPECT_GT(early, 0.2);
    EXPECT_LT(early, 0.8);
    // A linear bar would have covered 0.6 * 50 / 120 = 0.25 by now and stand at 0.45.
    EXPECT_GT(early - 0.2, (0.8 - 0.2) * 50 / 120) << "eased out: more than its share of the way early on";
    scheduler.advance(100ms);
    EXPECT_DOUBLE_EQ(view()->shownFraction(), 0.8);

    hud.show(0.8, true);
    scheduler.advance(60ms);
    EXPECT_GT(view()->shownFraction(), 0);
    EXPECT_LT(view()->shownOpacity(), 0.85);
    scheduler.advance(100ms);
    EXPECT_DOUBLE_EQ(view()->shownFraction(), 0);
    EXPECT_DOUBLE_EQ(view()->shownOpacity(), 0.35);

    // The motion switch is static and reaches beyond this fixture, so its value is put back
    // afterwards.
    const bool animations = kit::Motion::animationsEnabled();
    kit::Motion::setAnimationsEnabled(false);
    hud.show(0.5, false);
    EXPECT_DOUBLE_EQ(view()->shownFraction(), 0.5);
    kit::Motion::setAnimationsEnabled(animations);
}

TEST_F(VolumeHUDFixture, TheLargerInterfaceGrowsThePanelNotTheContent)
{
    scale = 1.2;
    // A level of 1.3 checks the clamp to 1, and a scale of 1.2 turns 200 × 100 into 240 × 120.
    hud.show(1.3, false);
    EXPECT_EQ(hud.presenter().panel()->size(), QSize(240, 120));
    EXPECT_EQ(hud.state().level, 1.0);
    EXPECT_EQ(view()->levelText(), QStringLiteral("100%"));

    // The level text keeps its size with the content: as wide at the larger interface size.
    hud.show(0.5, false);
    const auto inkWidth = [&] {
        QImage image(view()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view()->render(&image);
        // Right of the bar: the 38-point text box at the frame's right edge less 12.
        const int right = (view()->width() + 200) / 2 - 12, left = right - 38;
        const int top = (view()->height() - 100) / 2;
        // This pixel lies above the text row, which starts 62 below the frame's top, so it is
        // plain backdrop to compare with.
        const QRgb backdrop = image.pixel(left, top + 50);
        int first = -1, last = -1;
        // A column with a differing pixel counts as ink: the comma expression records its x as
        // last, and as first if none came before, then yields true to leave the column.
        for (int x = left; x < right; ++x)
            for (int y = top + 50; y < top + 100 - 5; ++y)
                if (image.pixel(x, y) != backdrop && (first = first < 0 ? x : first, last = x, true))
                    break;
        return last - first;
    };
    const int standard = inkWidth();
    environment.setInterfaceSize(InterfaceSize::larger);
    EXPECT_EQ(inkWidth(), standard);
    environment.setInterfaceSize(InterfaceSize::standard);
    EXPECT_EQ(inkWidth(), standard);
}

TEST_F(VolumeHUDFixture, Screenshots)
{
    for (const bool dark : {false, true}) {
        environment.setAppearance(dark ? kit::Appearance::dark : kit::Appearance::light);
        // The clock stands still here, so the second pass reuses the visible panel and repaints
        // the same view in the dark appearance.
        hud.show(0.55, false);
        const QImage image = view()->grab().toImage();
        EXPECT_GT(testing::distinctColours(image), 4);
        image.save(testing::screenshotFolder(QStringLiteral("system")) + (dark ? "/volume-hud-dark.png" : "/volume-hud-light.png"));
    }
}

} // namespace
} // namespace kv
