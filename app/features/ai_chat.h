#pragma once
// AI chat in the running program: the chat coordinator and its window, the palette's AI and chat
// history screens and the Quick AI header's menus, and what the replies run on: the providers'
// factory, the installed coding agents, the ChatGPT subscription through Codex, the plan usage
// monitor with its tray item, and the MCP servers whose tools a reply may call. Each is made on
// first use, so a start that uses no AI sets up no network. The start steps (the chat, then the
// agents, ChatGPT, plan usage and MCP) and the shutdown steps run where the core's orders name
// them. The chat stores (presets, history, the two surfaces) and the AI settings stay in the
// core, which backup, sync and the settings process read, and are handed in. Main thread only.

#include "ai/agents/installed_cli_turn_runner.h"
#include "ai/mcp/mcp_coordinator.h"
#include "ai/mcp/mcp_settings_calls.h"
#include "ai/mcp/oauth/mcp_oauth_manager.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_provider_factory.h"
#include "ai/providers/model_menu.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "palette/kit/dialog_request.h"
#include "platform/subscription.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QUuid;

namespace kv {

class AIChatCoordinator;
class SleepWatch;
class AIChatFeature;
struct AIModelSelection;
class AIProvider;
class AIProviderRegistry;
class AISettingsStore;
class AIChatSurfacesState;
class ActivationPolicy;
class AppWindowController;
class ChatHistoryStore;
class ChatPresetStore;
class ChatGPTSubscriptionManager;
class InstalledAIManager;
enum class PaletteMode;
class Pasteboard;
class PlanUsageCoordinator;
class PlanUsageMonitor;
class ProcessChannelLauncher;
struct ChatComposerDictation;

// What the chat works with beyond the services: the core's AI settings and chat stores, the task
// bar's policy for its window, the dictation of the window's composer, and the end of the
// window switcher's run, which Quick AI ends as it hides the palette.
struct AIChatStores {
    AISettingsStore& aiSettings;
    ChatPresetStore& presets;
    ChatHistoryStore& history;
    AIChatSurfacesState& chats;
    ActivationPolicy& activation;
    std::function<ChatComposerDictation()> composerDictation;
    std::function<void()> endWindowSwitch;
};

// The question asked before a server's tools first run in a chat, as the program's dialog.
kit::DialogRequest mcpConsentDialogRequest(const MCPConsentQuestion& question);

// The MCP servers: the list the user keeps, its secrets in the keyring, the per-computer
// approvals, the connections and the coordinator that offers their tools to a chat reply and asks
// before a server's tools run. Made on first use; the servers connect only while AI and MCP are
// both on.
class AppMCP {
public:
    // `chat`: the feature that makes it, whose chats and ChatGPT subscription it follows.
    AppMCP(CoreServices& services, const AIChatStores& stores, AIChatFeature& chat);
    ~AppMCP();

    MCPSettingsStore& settings() { return m_settings; }
    MCPCoordinator& coordinator() { return *m_coordinator; }
    MCPServerManager& manager() { return *m_manager; }
    MCPSecretStore& secrets() { return *m_secrets; }
    // The OAuth sign-in of HTTP servers and the bearer tokens of their connections.
    MCPOAuthManager& oauth() { return *m_oauth; }
    // The calls of the settings window's MCP section and server editor.
    MCPSettingsCalls& settingsCalls() { return *m_settingsCalls; }

    // Connects the enabled servers now and follows the list and the switches from here on.
    void start();
    // Every server's process group ends.
    void stop();
    // A reply of `base` that may call the ready servers' tools (only the mentioned server's, none
    // of the excluded servers'), round after round; `base` itself when MCP is off or no tool is
    // ready.
    std::shared_ptr<AIProvider> withTools(std::shared_ptr<AIProvider> base, std::set<QString> excluded,
                                          std::optional<QString> mention);
    // The servers and consent offered to an agent's reply in one chat, none while MCP is off:
    // the mentioned server or all enabled ones, less the excluded ones,
    // consent asked for that chat, or every call refused without asking (a naming request, which
    // gets one round).
    std::optional<AIToolServerSession> agentToolSession(std::optional<QString> mention, std::set<QString> excluded,
                                                        const QUuid& chat, bool refuseCalls);
    // The tools of the ready servers (the mentioned one's, none of the excluded ones') for an
    // agent that calls them through its own loop, asking for that chat where a server's trust
    // says so; none while MCP is off or no tool is ready.
    std::optional<AIToolSession> agentToolCalls(const std::optional<QString>& mention, const std::set<QString>& excluded,
                                                const QUuid& chat);
    // The handles a chat message may address with "@"; none while MCP is off.
    std::set<QString> toolHandles() const;

private:
    CoreServices& m_services;
    const AIChatStores& m_stores;
    AIChatFeature& m_chat;
    // The sign-in page's browser answers after MCP has gone reach nothing.
    QObject m_linkContext;
    MCPSettingsStore m_settings;
    MCPLocalApprovals m_approvals;
    std::unique_ptr<ProcessChannelLauncher> m_processes;
    std::unique_ptr<MCPSecretStore> m_secrets;
    std::unique_ptr<MCPOAuthManager> m_oauth;
    std::unique_ptr<MCPServerManager> m_manager;
    // Tells the manager of each wake, so that its idle close counts the time asleep.
    std::unique_ptr<SleepWatch> m_wake;
    std::unique_ptr<MCPCoordinator> m_coordinator;
    std::unique_ptr<MCPSettingsCalls> m_settingsCalls;
    std::vector<Subscription> m_subscriptions;
    // Whether the chats' agents start the local servers themselves, as last seen; none before
    // the first look. A change connects or stops those servers.
    std::optional<bool> m_chatsRunTheirOwnTools;
    std::vector<QMetaObject::Connection> m_chatConnections;
    void followChats();
    void checkOwnTools();
};

// What the clipboard holds for a paste in the palette, read off the main thread whenever its
// owner changes, so that Ctrl+V can tell at once whether it carries files (or only an image)
// and otherwise leave the paste to the search field. Main thread.
class ClipboardAttachmentWatch : public std::enable_shared_from_this<ClipboardAttachmentWatch> {
public:
    static std::shared_ptr<ClipboardAttachmentWatch> start(Pasteboard& pasteboard);

    // Only what was read for the clipboard's present owner counts.
    bool isCurrent() const;
    // Runs `then` once what the clipboard holds now has been read: at once when it has. False,
    // and `then` never runs, where the clipboard cannot be read at all.
    bool whenCurrent(std::function<void()> then);
    const QStringList& files() const { return m_files; }
    bool holdsOnlyAnImage() const { return m_imageOnly; }

private:
    explicit ClipboardAttachmentWatch(Pasteboard& pasteboard) : m_pasteboard(pasteboard) {}
    void read();

    Pasteboard& m_pasteboard;
    Subscription m_changes;
    QStringList m_files;
    bool m_imageOnly = false;
    std::int64_t m_readCount = -1;
    bool m_reading = false;
    std::vector<std::function<void()>> m_waiting;
};

// Quick AI: the chat of the palette's AI screen, entered with the palette's query (Tab, the
// Quick AI fallback row), opened and closed by its command, continued or started fresh by the AI
// settings' "opens to" rules, handed over to the chat window, and left when AI is switched off.
// The chats are the AI chat core's; Quick AI holds nothing of its own.
class QuickAICoordinator {
public:
    QuickAICoordinator(CoreServices& services, const AIChatStores& stores, AIChatFeature& chat)
        : m_services(services), m_stores(stores), m_chat(chat)
    {
    }

    // By value: callers pass the palette's own query, which asking empties.
    void ask(QString query);
    // A toggle: hides the AI screen when it shows, else prepares the chat and shows it.
    void open();
    // Not a toggle: a link's text lands in the AI screen's field, whatever shows now.
    void openWithQuery(const QString& query);
    void prepareChat();
    bool pasteAttachments(const QStringList& paths);
    void moveToChatWindow();
    // The AI settings, opened from a chat: a palette on screen goes away first, without handing
    // the keyboard back, its window-switch session ended.
    void openAISettings(std::optional<QJsonObject> target = std::nullopt);
    void copyLastResponse();
    void openConversation(const QUuid& id);
    void leaveAI();
    // Ctrl+V in the palette: on the launcher the clipboard's files go to Quick AI; on the AI
    // screen its files, or an image without text, become the chat's attachments. False: the
    // search field pastes as usual. The handler watches the clipboard from its creation on.
    std::function<bool(PaletteMode)> palettePasteHandler();

private:
    void endSessions();
    void hidePalette(bool restoreFocus);

    CoreServices& m_services;
    const AIChatStores& m_stores;
    AIChatFeature& m_chat;
};

class AIChatFeature final : public FeatureModule {
public:
    AIChatFeature(CoreServices& services, AIChatStores stores);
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
    // Looks again for a model server on this computer, unless the local model is turned off.
    void probeLocalModel();
    // The ChatGPT subscription through the Codex agent: running while AI and Codex are both on.
    // `applyChatGPT` starts or stops it by those switches (`force`: check again even when it
    // runs).
    ChatGPTSubscriptionManager& chatGPT();
    bool hasChatGPT() const { return m_chatGPT != nullptr; }
    void applyChatGPT(bool force = false);
    // The palette's open model menu asks its rows and preselected row again.
    void refreshOpenModelMenu();
    // `done` runs at once, or once a ChatGPT subscription that is starting has started or failed.
    void whenCodexSettled(std::function<void()> done);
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
    AIChatStores m_stores;
    // Each goes before what it holds: the chats' coordinator, made last, asks MCP for tools; MCP
    // tells the ChatGPT subscription of its servers; the subscription and the agents run on the
    // agents' process launcher.
    std::unique_ptr<AIProviderRegistry> m_aiProviders;
    std::unique_ptr<ProcessChannelLauncher> m_agentProcesses;
    std::unique_ptr<InstalledAIManager> m_installedAI;
    // Before the plan usage: the coordinator lets go of it when it ends.
    std::unique_ptr<ChatGPTSubscriptionManager> m_chatGPT;
    std::vector<Subscription> m_chatGPTSubscriptions;
    qint64 m_appliedCodexLaunchRevision = 0;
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
