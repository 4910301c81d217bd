// The small services: panel animation and secure input.
#include "launcher/ui/panel_animation.h"
#include "launcher/ui/secure_input_tracker.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class TestPanel : public QWidget, public AnimatedPanel {
public:
    PanelAnimationBehavior behavior{};
    void setAnimationBehavior(PanelAnimationBehavior b) override { behavior = b; }
};

TEST(PanelAnimation, FollowsTheSettingOnPanelsOnly)
{
    EXPECT_EQ(panelAnimationBehavior(), PanelAnimationBehavior::documentWindow); // before the first apply
    TestPanel panel;
    QWidget plain;
    applyAnimationsSetting(false, {&panel, &plain});
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_EQ(static_cast<int>(panel.behavior), 2);
    applyAnimationsSetting(true, {&panel, &plain});
    EXPECT_EQ(static_cast<int>(panel.behavior), 3);

    // The core's form walks the application's windows itself; a hidden panel is updated too.
    ASSERT_FALSE(panel.isVisible());
    applyAnimationsSetting(false);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_FALSE(motionEnabled());
    applyAnimationsSetting(true);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::documentWindow);
}

TEST(SecureInputTracker, ReportsRealChangesOnceAndNeverOutlivesItsOwner)
{
    bool system = true;
    std::vector<std::function<void()>> queued;
    std::vector<bool> changes;
    auto tracker = std::make_unique<SecureInputTracker>([&system] { return system; },
                                                        [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
    tracker->onChange = [&changes](bool on) { changes.push_back(on); };
    tracker->start();
    EXPECT_EQ(changes, std::vector<bool>{true});

    const auto notify = tracker->notifier();
    system = false;
    notify();
    notify(); // two notifications for one change
    for (auto& task : queued)
        task();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // A notification queued before the tracker went away does nothing afterwards.
    system = true;
    notify();
    tracker.reset();
    queued.back()();
    EXPECT_EQ(changes.size(), 2u);

    SecureInputTracker onX11; // the system probe: never on
    onX11.onChange = [&changes](bool on) { changes.push_back(on); };
    onX11.start();
    EXPECT_FALSE(onX11.isActive());
    EXPECT_EQ(changes.size(), 2u);
}

} // namespace
} // namespace kv
