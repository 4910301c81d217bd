#pragma once
// AI chat in the running program: the chat coordinator and its window, the palette's AI and chat
// history screens and the Quick AI header's menus, and what the replies run on: the providers'
// factory, the installed coding agents, the ChatGPT subscription through Codex, the plan usage
// monitor with its tray item, and the MCP servers whose tools a reply may call. Each is made on
// first use, so a start that uses no AI sets up no network. The start steps (the chat, then the
// agents, ChatGPT, plan usage and MCP) and the shutdown steps run where the core's orders name
// them. The chat stores (presets, history, the two surfaces) and the AI settings stay in the
// core, which backup, sync and the settings process read. Main thread only.

#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_provider_factory.h"
#include "ai/providers/model_menu.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/subscription.h"

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QUuid;

namespace kv {

class AppCore;
class AppMCP;
class AppWindowController;
class AIChatCoordinator;
class AIProviderRegistry;
class ChatGPTSubscriptionManager;
class InstalledAIManager;
class PlanUsageCoordinator;
class PlanUsageMonitor;
class QuickAICoordinator;
class ProcessChannelLauncher;

class AIChatFeature final : public FeatureModule {
public:
    AIChatFeature(CoreServices& services, AppCore& core);
    ~AIChatFeature() override;

    std::string_view name() const override { return "aiChat"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void followSettings() override;
    bool bringWindowForward();

    // The coordinator and its window, made on first use (at the start step at the latest).
    AIChatCoordinator& aiChatCoordinator();
    bool hasAIChatCoordinator() const { return m_aiChat != nullptr; }
    AppWindowController* aiChatWindow() const { return m_aiChatWindow.get(); }
    // "AI Chat": brings the window forward, or makes it (choosing its chat when `pickChat`).
    void showAIChatWindow(bool pickChat);
    // Whether the chat window has the keyboard, or had it until the palette showed over it.
    bool aiChatWindowHasKeyboard();
    // A stored chat opened from its link.
    void openAIChat(const QUuid& id);

    // AI providers: the provider factory, model discovery and the keyring stores of keys and
    // headers.
    AIProviderRegistry& aiProviders();
    // Installed coding agents: their checks and the providers of their models.
    // `refreshInstalledAI` checks the agents the user turned on (none while AI and quick
    // actions are both off); `done` runs once those checks have ended.
    InstalledAIManager& installedAI();
    void refreshInstalledAI(std::function<void()> done = {});
    // Probes every agent the user turned on anew, also those already answered (a check still
    // running is joined); `done` runs once they have all answered. The palette's model menu
    // asks this as it opens.
    void recheckInstalledAI(std::function<void()> done = {});
    // The ChatGPT subscription through the Codex agent: running while AI and Codex are both on.
    // `applyChatGPT` starts or stops it by those switches (`force`: check again even when it
    // runs).
    ChatGPTSubscriptionManager& chatGPT();
    bool hasChatGPT() const { return m_chatGPT != nullptr; }
    void applyChatGPT(bool force = false);
    // The models the agents and the ChatGPT subscription offer the model menus now.
    AIAgentOffers agentOffers() const;
    // Plan usage: the monitor of the Claude and ChatGPT plans, and its coordinator, which shows
    // the tray item while AI and the usage item are on.
    PlanUsageMonitor& planUsage();
    PlanUsageCoordinator& planUsageCoordinator();
    // Quick AI, the chat of the palette's AI screen; made on first use.
    QuickAICoordinator& quickAI();
    // Asks Quick AI the typed text (the fallback row's way).
    void askQuickAI(const QString& query);
    // MCP servers: their list, connections and the tools they offer to chat replies.
    AppMCP& mcp();
    bool hasMCP() const { return m_mcp != nullptr; }

private:
    // The providers of the agents' models, handed `toolServers` when they connect to those
    // themselves, and `toolCalls` when they call this program's tools (OpenCode).
    AIAgentProviderMaker agentProviders(std::optional<AIToolServerSession> toolServers,
                                        std::optional<AIToolSession> toolCalls = std::nullopt);
    void start();
    void startInstalledAI();
    void startChatGPT();
    void startPlanUsage();

    CoreServices& m_services;
    AppCore& m_core;
    // Each goes before what it holds: the chats' coordinator, made last, asks MCP for tools; MCP
    // tells the ChatGPT subscription of its servers; the subscription and the agents run on the
    // agents' process launcher.
    std::unique_ptr<AIProviderRegistry> m_aiProviders;
    std::unique_ptr<ProcessChannelLauncher> m_agentProcesses;
    std::unique_ptr<InstalledAIManager> m_installedAI;
    // Before the plan usage: the coordinator lets go of it when it ends.
    std::unique_ptr<ChatGPTSubscriptionManager> m_chatGPT;
    std::vector<Subscription> m_chatGPTSubscriptions;
    // The coordinator holds the monitor by reference: it is declared after it, so it goes first.
    std::unique_ptr<PlanUsageMonitor> m_planUsage;
    std::unique_ptr<PlanUsageCoordinator> m_planUsageCoordinator;
    std::vector<Subscription> m_planUsageSubscriptions;
    std::map<InstalledAIKind, qint64> m_appliedLaunchRevisions;
    std::vector<Subscription> m_installedAISubscriptions;
    std::unique_ptr<AppMCP> m_mcp;
    std::unique_ptr<AppWindowController> m_aiChatWindow;
    std::unique_ptr<AIChatCoordinator> m_aiChat;
    std::unique_ptr<QuickAICoordinator> m_quickAI;
    Subscription m_retentionSubscription;
    // The failed-save report and the history screen's refresh go with the feature, not with the
    // chat database.
    QObject m_context;
};

} // namespace kv
