/*
 * Pushes the animations setting through the process-wide switch to the panels among the
 * application's windows.
 */
#include "launcher/ui/panel_animation.h"

#include <QApplication>

namespace kv {

void applyAnimationsSetting(bool animationsEnabled, const std::vector<QWidget*>& windows)
{
    // Written first, because applyAnimationBehavior reads the switch back for each panel.
    setMotionEnabled(animationsEnabled);
    for (auto* window : windows)
        if (auto* panel = dynamic_cast<AnimatedPanel*>(window))
            panel->applyAnimationBehavior();
}

void applyAnimationsSetting(bool animationsEnabled)
{
    const auto windows = QApplication::topLevelWidgets();
    applyAnimationsSetting(animationsEnabled, std::vector<QWidget*>(windows.begin(), windows.end()));
}

} // namespace kv
