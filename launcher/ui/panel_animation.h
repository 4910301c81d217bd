#pragma once
// Floating panels follow the animations setting: animated as document windows when it is on,
// not animated at all when it is off. The application core writes the process-wide value;
// panels, the compact bar and view transitions read it.

#include <QWidget>

#include <vector>

namespace kv {

enum class PanelAnimationBehavior { none = 2, documentWindow = 3 };

// Main thread only; true until the core first applies the setting.
bool motionEnabled();
void setMotionEnabled(bool enabled);
PanelAnimationBehavior panelAnimationBehavior();

// Implemented only by panel windows; other windows are never touched by the rule.
class AnimatedPanel {
public:
    virtual ~AnimatedPanel() = default;
    virtual void setAnimationBehavior(PanelAnimationBehavior behavior) = 0;
    void applyAnimationBehavior() { setAnimationBehavior(panelAnimationBehavior()); }
};

// Stores the setting, then updates every panel among `windows`, hidden ones included.
void applyAnimationsSetting(bool animationsEnabled, const std::vector<QWidget*>& windows);

} // namespace kv
