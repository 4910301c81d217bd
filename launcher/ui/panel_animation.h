#pragma once
// Floating panels follow the animations setting: animated as document windows when it is on,
// not animated at all when it is off. The application core writes the process-wide value;
// panels, the compact bar and view transitions read it.
//
// The value is the kit's motion switch, so the rule is inline here: a panel that only reads it
// needs nothing beyond the kit.

#include "palette/kit/kit_environment.h"

#include <QWidget>

#include <vector>

namespace kv {

// The lowest bit is the motion flag; no other value is ever given.
enum class PanelAnimationBehavior { none = 2, documentWindow = 3 };

// Main thread only; true until the core first applies the setting.
inline bool motionEnabled() { return kit::Motion::animationsEnabled(); }
inline void setMotionEnabled(bool enabled) { kit::Motion::setAnimationsEnabled(enabled); }
inline PanelAnimationBehavior panelAnimationBehavior()
{
    return motionEnabled() ? PanelAnimationBehavior::documentWindow : PanelAnimationBehavior::none;
}

// Implemented only by panel windows; other windows are never touched by the rule. A panel
// applies the rule when it is made, so one made after the last change starts with the current
// behaviour.
class AnimatedPanel {
public:
    virtual ~AnimatedPanel() = default;
    virtual void setAnimationBehavior(PanelAnimationBehavior behavior) = 0;
    void applyAnimationBehavior() { setAnimationBehavior(panelAnimationBehavior()); }
};

// Stores the setting, then updates every panel among `windows`, hidden ones included.
void applyAnimationsSetting(bool animationsEnabled, const std::vector<QWidget*>& windows);
// The same over the application's whole window list, in its order.
void applyAnimationsSetting(bool animationsEnabled);

} // namespace kv
