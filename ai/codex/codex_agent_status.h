#pragma once
// The ChatGPT subscription as the Codex row of the coding agents: its phase, account, models
// and executable as an agent status, its models as the model menus offer them, and the binding
// that keeps an agent manager's Codex row in step with the subscription. Main thread.

#include "ai/agents/installed_ai.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/providers/model_menu.h"

#include <vector>

namespace kv {

class InstalledAIManager;

InstalledAIStatus codexAgentStatus(const ChatGPTSubscriptionManager& manager);
// Empty unless the subscription is connected.
std::vector<AIAgentModel> codexAgentModels(const ChatGPTSubscriptionManager& manager);
// The agents' Codex row follows the subscription; enabling Codex starts it, disabling stops it,
// and "Check Again" checks it again.
void bindCodexAgentStatus(ChatGPTSubscriptionManager& manager, InstalledAIManager& agents);

} // namespace kv
