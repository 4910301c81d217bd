#pragma once
// The three menus of the palette's AI header: the model menu (grouped by source, a loading row
// while agents are checked, "Configure AI" without models), the reasoning menu of the chat's
// model with "✓" on its effort, and the attachments menu with "✕" on each staged file. Rebuilt
// from the stores on every ask; they keep no state. Main thread.

#include "ai/providers/model_menu.h"
#include "palette/kit/popover_menu.h"

#include <functional>
#include <vector>

namespace kv {

class AIChatCoordinator;
class AIChatState;

struct AIChatPaletteMenus {
    AIChatCoordinator& coordinator;
    AIChatState& chat;
    // The option groups as the stores give them now.
    std::vector<AIModelOptionGroup> groups;
    std::function<void()> openSettings;

    kit::PopoverMenuContent modelMenuItems() const;
    // The chat's model's row (any effort), after the loading row when there is one; else the first.
    int modelMenuSelection() const;
    kit::PopoverMenuContent reasoningMenuItems() const;
    int reasoningMenuSelection() const;
    kit::PopoverMenuContent attachmentMenuItems() const;
};

} // namespace kv
