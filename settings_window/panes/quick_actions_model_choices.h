#pragma once
// How the Quick Actions pane keeps its model choices in step with the models on offer: which
// sources cannot be used now, the name a row gives an action's own model, and the reconciling
// of the stored choices after the agents, the subscription or the switches changed. Plain code
// over the stores' values. Main thread.

#include "ai/agents/installed_ai.h"
#include "ai/codex/chatgpt_subscription.h"
#include "ai/providers/model_menu.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class QuickActionSettingsStore;

// An agent that is switched off, signed out or not installed, and Codex while it is off or its
// subscription is signed out or unavailable. API connections and the on-device model never are.
// `codexPhase`: none where this process does not watch the subscription.
std::vector<AIModelSource> quickActionUnavailableSources(const std::set<InstalledAIKind>& enabled,
                                                         const std::optional<ChatGPTSubscription::Phase::Kind>& codexPhase,
                                                         const std::map<InstalledAIKind, InstalledAIStatus>& statuses);

// The offered option's title for the same source and model, else the model id; an effort
// follows in parentheses.
QString quickActionModelLabel(const AIModelSelection& selection, const std::vector<AIModelOption>& options);

// Every offered option, in menu order.
std::vector<AIModelOption> quickActionModelOptions(const AISettingsStore& settings, const AIAgentOffers& offers);

// Re-points the stored model and overrides against what is offered now, with AI chat's
// default model as the fallback.
void reconcileQuickActionModels(QuickActionSettingsStore& store, const AISettingsStore& settings, const AIAgentOffers& offers,
                                const std::optional<ChatGPTSubscription::Phase::Kind>& codexPhase,
                                const std::map<InstalledAIKind, InstalledAIStatus>& statuses);

} // namespace kv
