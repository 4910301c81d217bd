// The small services: panel animation.
#include "launcher/ui/panel_animation.h"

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

} // namespace
} // namespace kv
