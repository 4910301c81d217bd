#include "launcher/ui/panel_animation.h"

#include "palette/kit/kit_environment.h"

namespace kv {

// One process-wide value: the kit's motion switch, which fades and view animations read too.
bool motionEnabled() { return kit::Motion::animationsEnabled(); }
void setMotionEnabled(bool enabled) { kit::Motion::setAnimationsEnabled(enabled); }

PanelAnimationBehavior panelAnimationBehavior()
{
    return motionEnabled() ? PanelAnimationBehavior::documentWindow : PanelAnimationBehavior::none;
}

void applyAnimationsSetting(bool animationsEnabled, const std::vector<QWidget*>& windows)
{
    setMotionEnabled(animationsEnabled);
    for (auto* window : windows)
        if (auto* panel = dynamic_cast<AnimatedPanel*>(window))
            panel->applyAnimationBehavior();
}

} // namespace kv
