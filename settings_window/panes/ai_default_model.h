#pragma once
// Keeps the chat's default model usable while the installed agents come and go: Codex by the
// ChatGPT subscription's phase and models, the other agents by their detected status. Settings
// process, main thread; one run reads everything and calls the store in one go.

#include "ai/agents/installed_ai.h"
#include "ai/codex/chatgpt_subscription.h"

#include <functional>
#include <vector>

namespace kv {

class AISettingsStore;
class ChatGPTSubscriptionManager;
class InstalledAIManager;

// What one run looks at besides the store: the subscription (its phase and models) and each
// agent's status.
struct AIDefaultModelInputs {
    ChatGPTSubscription::Phase::Kind codexPhase = ChatGPTSubscription::Phase::Kind::idle;
    std::vector<ChatGPTSubscription::Model> codexModels;
    std::function<InstalledAIStatus(InstalledAIKind)> status;
};

void reconcileDefaultModel(const AIDefaultModelInputs& inputs, AISettingsStore& settings);
// Without a subscription Codex reads as idle with no models; without agents each reads as idle.
void reconcileDefaultModel(const ChatGPTSubscriptionManager* subscription, const InstalledAIManager* installedAI,
                           AISettingsStore& settings);

} // namespace kv
