/*
 * Turns the subscription manager's phase into the status that the agents manager holds for Codex,
 * and carries start and stop requests back the other way. Each status is a fresh snapshot, so
 * nothing is cached here. The binding pushes one snapshot at once and another on each changed
 * signal.
 */
#include "ai/codex/codex_agent_status.h"

#include "ai/agents/installed_ai_manager.h"

namespace kv {

namespace {

std::vector<AIEffortChoice> effortChoices(const ChatGPTSubscription::Model& model)
{
    std::vector<AIEffortChoice> choices;
    for (const auto& effort : model.efforts)
        choices.push_back({effort.id, effort.detail});
    return choices;
}

} // namespace

InstalledAIStatus codexAgentStatus(const ChatGPTSubscriptionManager& manager)
{
    using Kind = ChatGPTSubscription::Phase::Kind;
    InstalledAIStatus status;
    status.executable = manager.executable();
    switch (manager.phase().kind) {
    case Kind::idle: status.phase = InstalledAIStatus::Phase::idle(); break;
    case Kind::starting: status.phase = InstalledAIStatus::Phase::checking(); break;
    case Kind::signedOut: status.phase = InstalledAIStatus::Phase::signInRequired(); break;
    case Kind::unavailable: status.phase = InstalledAIStatus::Phase::notInstalled(); break;
    case Kind::failed: status.phase = InstalledAIStatus::Phase::failed(manager.phase().message); break;
    // Models and account are filled in for this phase alone. The account is added only when access
    // is of the account kind; with other access the status is ready without one.
    case Kind::connected:
        status.phase = InstalledAIStatus::Phase::ready();
        for (const auto& model : manager.models())
            status.models.push_back({model.id, model.name, effortChoices(model), true, true});
        if (manager.access() && manager.access()->kind == ChatGPTSubscription::Access::Kind::account) {
            const auto& account = manager.access()->account;
            status.account = InstalledAIAccount {account.email, ChatGPTSubscription::planTitle(account.plan)};
        }
        break;
    }
    return status;
}

std::vector<AIAgentModel> codexAgentModels(const ChatGPTSubscriptionManager& manager)
{
    std::vector<AIAgentModel> models;
    if (!manager.isConnected())
        return models;
    for (const auto& model : manager.models())
        models.push_back({model.id, model.name, effortChoices(model), model.defaultEffort, model.isDefault});
    return models;
}

void bindCodexAgentStatus(ChatGPTSubscriptionManager& manager, InstalledAIManager& agents)
{
    // The signal reports later changes only, so the present state has to be pushed once by hand.
    agents.setCodexStatus(codexAgentStatus(manager));
    QObject::connect(&manager, &ChatGPTSubscriptionManager::changed, &agents,
                     [&manager, &agents] { agents.setCodexStatus(codexAgentStatus(manager)); });
    // The callback holds the manager by reference, so the manager must outlive its use. Without
    // force, only an idle manager is started: a failed or signed-out one stays as it is.
    agents.setCodexControl([&manager](bool wanted, bool force) {
        using Kind = ChatGPTSubscription::Phase::Kind;
        if (!wanted) {
            if (manager.phase().kind != Kind::idle)
                manager.stop();
        } else if (force || manager.phase().kind == Kind::idle) {
            manager.start();
        }
    });
}

} // namespace kv
