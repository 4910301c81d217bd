/*
 * Reduces the Codex subscription and each detected agent to the same two facts, a list of
 * AIAgentModel and an unusable flag, and passes them to the settings store. The pointer overload
 * copies the managers' current state into AIDefaultModelInputs and calls the other overload, which
 * makes one store call for Codex and then one per remaining agent. No state is kept between runs.
 */
#include "settings_window/panes/ai_default_model.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/providers/ai_settings_store.h"

namespace kv {

namespace {

std::vector<AIAgentModel> codexModelList(const std::vector<ChatGPTSubscription::Model>& models)
{
    std::vector<AIAgentModel> list;
    for (const auto& model : models) {
        AIAgentModel entry {model.id, model.name, {}, model.defaultEffort, model.isDefault};
        for (const auto& effort : model.efforts)
            entry.efforts.push_back({effort.id, effort.detail});
        list.push_back(std::move(entry));
    }
    return list;
}

// Detected agents carry no default effort and no marked default, so those fields stay nullopt and
// false, unlike the Codex list.
std::vector<AIAgentModel> agentModelList(const std::vector<InstalledAIModel>& models)
{
    std::vector<AIAgentModel> list;
    for (const InstalledAIModel& model : models)
        list.push_back({model.id, model.name, model.efforts, std::nullopt, false});
    return list;
}

} // namespace

void reconcileDefaultModel(const AIDefaultModelInputs& inputs, AISettingsStore& settings)
{
    using CodexPhase = ChatGPTSubscription::Phase::Kind;
    using AgentPhase = InstalledAIStatus::Phase::Case;
    const std::set<InstalledAIKind> enabled = settings.enabledInstalledProviders();

    const bool codexOn = enabled.contains(InstalledAIKind::codex);
    // Only off, unavailable or signed out count as unusable. A phase such as starting or failed
    // passes false even with an empty list, which lets the stored default survive a temporary gap.
    const bool codexUnusable = !codexOn || inputs.codexPhase == CodexPhase::unavailable ||
                               inputs.codexPhase == CodexPhase::signedOut;
    settings.reconcileCodexDefault(codexOn ? codexModelList(inputs.codexModels) : std::vector<AIAgentModel>{},
                                   codexUnusable);

    // Codex is absent because the subscription call above covers it. A new kind must be added here
    // by hand.
    for (const InstalledAIKind kind :
         {InstalledAIKind::claude, InstalledAIKind::grok, InstalledAIKind::openCode, InstalledAIKind::cursor}) {
        // Calling an empty std::function would throw, so a missing lookup becomes a default
        // status.
        const InstalledAIStatus status = inputs.status ? inputs.status(kind) : InstalledAIStatus{};
        const bool on = enabled.contains(kind);
        const bool unusable = !on || status.phase.kind == AgentPhase::signInRequired ||
                              status.phase.kind == AgentPhase::notInstalled;
        settings.reconcileAgentDefault(kind, on ? agentModelList(status.models) : std::vector<AIAgentModel>{}, unusable);
    }
}

void reconcileDefaultModel(const ChatGPTSubscriptionManager* subscription, const InstalledAIManager* installedAI,
                           AISettingsStore& settings)
{
    AIDefaultModelInputs inputs;
    if (subscription) {
        inputs.codexPhase = subscription->phase().kind;
        inputs.codexModels = subscription->models();
    }
    if (installedAI)
        inputs.status = [installedAI](InstalledAIKind kind) { return installedAI->status(kind); };
    reconcileDefaultModel(inputs, settings);
}

} // namespace kv
