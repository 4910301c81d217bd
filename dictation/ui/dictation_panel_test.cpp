#include "dictation/ui/dictation_panel.h"
#include "palette/kit/ui/kit_widget.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kv {
namespace {

class RecordingKeys : public DictationPanelKeys {
public:
    void grab(std::function<void()> accept, std::function<void()> cancel) override
    {
        ++grabs;
        onAccept = std::move(accept);
        onCancel = std::move(cancel);
    }
    void release() override { ++releases; }
    bool held() const { return grabs > releases; }

    int grabs = 0, releases = 0;
    std::function<void()> onAccept, onCancel;
};

struct PanelRig {
    PanelRig()
        : controller({[this] { return screen; }, [this] { return reduceMotion; }}, keys, environment)
    {
    }
    std::optional<QRect> screen = QRect(0, 0, 1280, 800);
    bool reduceMotion = false;
    RecordingKeys keys;
    kit::KitEnvironment environment;
    DictationPanelController controller;
};

TEST(DictationPanelController, GrabsTheKeysOnlyWhileShownAndRunsTheActionsOfTheShow)
{
    PanelRig rig;
    int accepted = 0, cancelled = 0;
    rig.controller.onAccept = [&] { ++accepted; };
    rig.controller.onCancel = [&] { ++cancelled; };
    rig.controller.state().phase.set(DictationDisplayState::Phase::transcribing);
    rig.controller.show();
    ASSERT_NE(rig.controller.panel(), nullptr);
    EXPECT_TRUE(rig.keys.held());
    EXPECT_EQ(rig.controller.panel()->geometry(), QRect(640 - 72, 800 - 80 - 22, 144, 44));
    EXPECT_EQ(rig.controller.state().phase.value(), DictationDisplayState::Phase::listening);
    EXPECT_FALSE(rig.controller.panel()->isActiveWindow());
    rig.keys.onAccept();
    rig.keys.onCancel();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(cancelled, 1);

    // A new action applies from the next show on; showing again keeps one grab.
    rig.controller.onAccept = [&] { accepted += 10; };
    rig.controller.panel()->onAccept();
    EXPECT_EQ(accepted, 2);
    rig.controller.show();
    EXPECT_TRUE(rig.keys.held());
    EXPECT_EQ(rig.keys.grabs - rig.keys.releases, 1);
    rig.keys.onAccept();
    EXPECT_EQ(accepted, 12);

    rig.controller.hide();
    EXPECT_FALSE(rig.keys.held());
    EXPECT_EQ(rig.controller.panel(), nullptr);
    rig.controller.hide(); // nothing to hide
    EXPECT_FALSE(rig.keys.held());
}

// Where a window of ours would take the keyboard from the app being dictated into, the desktop's
// notification says what the panel shows, follows the phase and goes with the hide; the panel
// comes only where no notification was taken.
TEST(DictationPanelController, WhereANoticeStandsForThePanelItFollowsThePhaseAndNoWindowShows)
{
    PanelRig rig;
    QStringList said;
    int dismissed = 0, cancelled = 0;
    std::function<void()> cancel, undelivered;
    DictationPanelController::Services services{[&] { return rig.screen; }, [] { return false; }};
    services.showNotice = [&](const QString& text, std::function<void()> onCancel, std::function<void()> otherwise) {
        said << text;
        cancel = std::move(onCancel);
        undelivered = std::move(otherwise);
    };
    services.dismissNotice = [&] { ++dismissed; };
    DictationPanelController controller(std::move(services), rig.keys, rig.environment);
    controller.onCancel = [&] { ++cancelled; };
    controller.show();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_TRUE(rig.keys.held());
    controller.state().phase.set(DictationDisplayState::Phase::transcribing);
    EXPECT_EQ(said, (QStringList{QStringLiteral("Dictation listening"), QStringLiteral("Transcribing dictation")}));
    ASSERT_TRUE(cancel);
    cancel();
    EXPECT_EQ(cancelled, 1);
    controller.hide();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(rig.keys.held());
    controller.state().phase.set(DictationDisplayState::Phase::listening);
    EXPECT_EQ(said.size(), 2) << "a notice came after the hide";
    // No notification server: the panel shows while the dictation runs, and not after it.
    undelivered();
    EXPECT_EQ(controller.panel(), nullptr);
    controller.show();
    ASSERT_TRUE(undelivered);
    undelivered();
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
}

// Where the compositor gives every new window the keyboard unless told otherwise (sway), the
// panel maps as a window that takes none, so the dictated text reaches the window in front, and
// is put where the program placed it.
TEST(DictationPanelController, MapsAsAWindowThatTakesNoKeyboardWhereTheCompositorWouldGiveItOne)
{
    struct Seen : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                appIDAtMap = QGuiApplication::desktopFileName();
            return false;
        }
        QString appIDAtMap;
    };
    const QString own = QGuiApplication::desktopFileName();
    std::vector<std::pair<QString, QRect>> placed;
    kit::setUnfocusedWindows({QStringLiteral("com.example.unfocused"),
                              [&placed](const QString& appID, const QRect& frame) { placed.emplace_back(appID, frame); }});
    const std::shared_ptr<void> restore(nullptr, [](void*) { kit::setUnfocusedWindows({}); });
    PanelRig rig;
    Seen seen;
    // The panel is made at its first show: watch every window that shows.
    qApp->installEventFilter(&seen);
    rig.controller.show();
    qApp->removeEventFilter(&seen);
    ASSERT_NE(rig.controller.panel(), nullptr);
    // An app ID of its own, so that a message's placement never moves the panel.
    EXPECT_EQ(seen.appIDAtMap, QStringLiteral("com.example.unfocused.dictation"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), own);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.back(), std::pair(QStringLiteral("com.example.unfocused.dictation"), rig.controller.panel()->geometry()));
    EXPECT_FALSE(rig.controller.panel()->isActiveWindow());
}

TEST(DictationPanelController, WithoutAScreenNothingShowsAndNothingIsGrabbed)
{
    PanelRig rig;
    rig.screen.reset();
    rig.controller.state().phase.set(DictationDisplayState::Phase::transcribing);
    rig.controller.show();
    EXPECT_EQ(rig.controller.panel(), nullptr);
    EXPECT_EQ(rig.keys.grabs, 0);
    EXPECT_EQ(rig.controller.state().phase.value(), DictationDisplayState::Phase::transcribing);
}

TEST(DictationPanelController, DestroyingAShownPanelReleasesItsKeys)
{
    RecordingKeys keys;
    kit::KitEnvironment environment;
    {
        DictationPanelController controller({[] { return std::optional<QRect>(QRect(0, 0, 800, 600)); }, {}}, keys, environment);
        controller.show();
        EXPECT_TRUE(keys.held());
    }
    EXPECT_FALSE(keys.held());
}

TEST(DictationPanelRender, ListeningAndTranscribingInLightAndDark)
{
    PanelRig rig;
    rig.reduceMotion = true;
    rig.controller.show();
    DictationPanel& panel = *rig.controller.panel();
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        rig.environment.setAppearance(appearance);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        std::vector<float> voice(21);
        for (std::size_t i = 0; i < voice.size(); ++i)
            voice[i] = float(0.3 + 0.7 * std::abs(std::sin(double(i) * 0.6)));
        rig.controller.state().phase.set(DictationDisplayState::Phase::listening);
        rig.controller.state().levels.set(voice);
        panel.levelsEase().setCurrentTime(panel.levelsEase().duration());
        QImage listening(panel.size() * 4, QImage::Format_ARGB32);
        listening.setDevicePixelRatio(4);
        listening.fill(rig.environment.color(kit::DesignTokens::windowBackground()));
        panel.render(&listening);
        listening.save(testing::screenshotFolder(QStringLiteral("dictation")) + QStringLiteral("/panel-listening") + suffix + QStringLiteral(".png"));
        EXPECT_GT(testing::distinctColours(listening), 8);

        rig.controller.state().phase.set(DictationDisplayState::Phase::transcribing);
        QImage transcribing(panel.size() * 4, QImage::Format_ARGB32);
        transcribing.setDevicePixelRatio(4);
        transcribing.fill(rig.environment.color(kit::DesignTokens::windowBackground()));
        panel.render(&transcribing);
        transcribing.save(testing::screenshotFolder(QStringLiteral("dictation")) + QStringLiteral("/panel-transcribing") + suffix +
                          QStringLiteral(".png"));
        EXPECT_NE(listening, transcribing);
        // The still wave lights the bars around the middle one.
        EXPECT_EQ(panel.drawnLevels()[10], 1.0f);
    }
}

// Where a compositor shows a window's transparent parts, the capsule casts a soft shadow below
// it (the window grows around it and the capsule stays where it was placed); without one the
// window is the capsule alone, as its corners would reach the screen black.
TEST(DictationPanelRender, TheCapsuleCastsAShadowWhereTheDesktopCanShowOne)
{
    kit::setTranslucentWindowsAvailable(true);
    {
        PanelRig rig;
        rig.controller.show();
        DictationPanel& panel = *rig.controller.panel();
        const QRectF capsule = panel.capsuleRect();
        EXPECT_EQ(capsule.size(), QSizeF(144, 44));
        EXPECT_EQ(panel.mapToGlobal(capsule.center().toPoint()), QPoint(640, 800 - 80)) << "the capsule moved";
        QImage shot(panel.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        panel.render(&shot);
        {
            // For review: the panel over a light ground.
            QImage review(shot.size() * 4, QImage::Format_ARGB32);
            review.setDevicePixelRatio(4);
            review.fill(QColor(0xF2, 0xF2, 0xF4));
            panel.render(&review);
            review.save(testing::screenshotFolder(QStringLiteral("dictation")) + QStringLiteral("/panel-shadow-light.png"));
        }
        const auto opacity = [&](qreal x, qreal y) { return qAlpha(shot.pixel(int(x), int(y))); };
        const qreal middle = capsule.center().x();
        EXPECT_GT(opacity(middle, capsule.bottom() + 2), 25) << "no shadow under the capsule";
        EXPECT_GT(opacity(middle, capsule.bottom() + 2), opacity(middle, capsule.bottom() + 10)) << "the shadow does not fade";
        EXPECT_LT(opacity(middle, capsule.top() - 3), opacity(middle, capsule.bottom() + 3)) << "the shadow is not cast downwards";
        EXPECT_EQ(opacity(0, 0), 0) << "the window's corner is not clear";
        EXPECT_EQ(opacity(shot.width() - 1, shot.height() - 1), 0);
    }
    kit::setTranslucentWindowsAvailable(false);
    PanelRig rig;
    rig.controller.show();
    EXPECT_EQ(rig.controller.panel()->size(), QSize(144, 44));
}

TEST(DictationPanelRender, TheWaveStandsStillWhileLessMotionIsWantedAndSweepsOnceItIsNot)
{
    PanelRig rig;
    rig.reduceMotion = true;
    rig.controller.show();
    DictationPanel& panel = *rig.controller.panel();
    rig.controller.state().phase.set(DictationDisplayState::Phase::transcribing);
    const std::vector<float> still = panel.drawnLevels();
    ASSERT_EQ(still[10], 1.0f);
    rig.reduceMotion = false; // lifted while the panel transcribes
    // The sweep's centre stays on bar 10 for no more than a frame of the 1.2 s sweep.
    EXPECT_TRUE(testing::waitUntil([&] { return panel.drawnLevels() != still; }));
}

TEST(DictationPanelRender, BarsEaseOutBetweenSetsOfLevelsUnlessMotionIsOff)
{
    PanelRig rig;
    rig.controller.show();
    DictationPanel& panel = *rig.controller.panel();
    QVariantAnimation& ease = panel.levelsEase();
    const std::size_t middle = 10; // untapered, so drawn level = level
    const auto levelsAt = [&](int ms) {
        ease.pause();
        ease.setCurrentTime(ms);
        return panel.drawnLevels()[middle];
    };

    rig.controller.state().levels.set(std::vector<float>(21, 1.0f));
    EXPECT_EQ(ease.duration(), 60);
    EXPECT_EQ(levelsAt(0), 0.0f) << "starts where the bars were";
    const float half = levelsAt(30);
    EXPECT_GT(half, 0.5f) << "eases out: more than half the way at half the time";
    EXPECT_LT(half, 1.0f);
    EXPECT_LT(levelsAt(15), half);
    EXPECT_EQ(levelsAt(60), 1.0f);

    // A new set mid-way starts from the bars as drawn, not from the last target.
    rig.controller.state().levels.set(std::vector<float>(21, 0.0f));
    levelsAt(30);
    const float between = panel.drawnLevels()[middle];
    rig.controller.state().levels.set(std::vector<float>(21, 0.5f));
    EXPECT_FLOAT_EQ(levelsAt(0), between);
    EXPECT_EQ(levelsAt(60), 0.5f);

    kit::Motion::setAnimationsEnabled(false);
    rig.controller.state().levels.set(std::vector<float>(21, 0.25f));
    EXPECT_EQ(panel.drawnLevels()[middle], 0.25f) << "no ease while animations are off";
    kit::Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv
