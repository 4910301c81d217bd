#pragma once
// The three menus of the palette's AI header: the model menu (grouped by source, a loading row
// while agents are checked, "Configure AI" without models), the reasoning menu of the chat's
// model with "✓" on its effort, and the attachments menu with "✕" on each staged file; and the
// chat window composer's reasoning picker. Rebuilt from the stores on every ask; they keep no
// state. Main thread.

#include "ai/chat/chat_message.h"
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

// The composer's reasoning picker for a chat: one toggle per effort of the chat's model, on only
// for the model's own effort; its label and help tag, and whether it can open at all.
struct AIReasoningPickerItem {
    QString id;
    QString title;
    bool isOn = false;
    bool operator==(const AIReasoningPickerItem&) const = default;
};

struct AIReasoningPickerContent {
    QString title;
    QString helpTag;
    bool isEnabled = false;
    std::vector<AIReasoningPickerItem> items;
};

AIReasoningPickerContent aiReasoningPicker(const AIChatCoordinator& coordinator, const AIChatState& chat);
// Choosing an item: an effort that is off becomes the chat's; the one that is on stays, so one
// effort is always chosen.
void chooseReasoningItem(AIChatCoordinator& coordinator, AIChatState& chat, const AIReasoningPickerItem& item);

// The tools submenu of the composer's add menu: which MCP servers the chat's next message may
// use. The servers are those the user enabled, and none while AI or MCP is switched off.
struct AIToolServerEntry {
    QString slug;
    QString name;
};

struct AIToolsMenuServerItem {
    QString slug;
    QString title; // the name, else the slug
    bool isOn = false;
    bool isEnabled = false;
    bool operator==(const AIToolsMenuServerItem&) const = default;
};

struct AIToolsMenuContent {
    QString title;    // "Tools · …"
    bool isEnabled = false; // false when the model cannot call tools
    // "Use Tools" and the servers, only when there are servers; otherwise the empty-list text.
    std::optional<bool> useTools;
    std::vector<AIToolsMenuServerItem> servers;
    std::optional<QString> emptyText;
};

AIToolsMenuContent aiToolsMenu(const std::vector<AIToolServerEntry>& servers, bool toolsAllowed, const ChatToolScope& scope);
// "Use Tools" chosen: the scope is switched; the exclusions stay for when it comes back on.
void setChatToolsEnabled(AIChatState& chat, bool enabled);

} // namespace kv
