#pragma once
// The one main-thread object behind both chat surfaces: sending a message with its model,
// instructions and history budget, regenerating, the reply-finished hook and the chat's
// generated title, start-up (the commands, the conversation list, the retention prune) and the
// teardown when AI is switched off. It owns no chat: every operation acts on the chat state it is
// given. The program reaches it through its environment; tests give it scripted providers.

#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/chat_model_menu.h"
#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_provider.h"
#include "ai/providers/ai_settings_store.h"

#include <QObject>

#include <expected>
#include <functional>
#include <set>
#include <map>
#include <memory>

namespace kv {

class ChatPresetStore;
class Pasteboard;
struct ChatPreset;
enum class ChatPresetError;

// What the next request of a chat carries, for the context card.
struct ChatContextReport {
    QString modelTitle;
    qint64 historyBytes = 0;
    qint64 budget = 0;
    int sentMessages = 0;
    int totalMessages = 0;
    int stagedFiles = 0;
    qint64 stagedBytes = 0;
    std::optional<AIUsage> usage;
    bool systemPrompt = false;
    bool webSearch = false;
    int toolServers = 0;
    bool operator==(const ChatContextReport&) const = default;
};

// The tool servers handed to an agent that runs the tools itself (Codex and Claude connect to the
// servers, OpenCode calls the tools this program offers): those of the addressed server or all
// enabled ones, less the chat's excluded servers, with consent asked for the chat. A naming
// request sees them too but may run no tool, in at most one round.
struct ChatAgentToolServers {
    std::optional<QString> mention;
    std::set<QString> excluded;
    QUuid chat;
    bool refuseCalls = false;
    bool operator==(const ChatAgentToolServers&) const = default;
};

struct AIChatCoordinatorEnvironment {
    AIChatSurfacesState& chats;
    AISettingsStore& aiSettings;
    const Clock& clock;
    std::function<bool()> aiEnabled;
    // The provider of a model; an agent that runs the tools itself is handed `toolServers`.
    std::function<std::expected<std::shared_ptr<AIProvider>, AIProviderError>(
        const AIModelSelection&, const std::optional<ChatAgentToolServers>& toolServers)>
        makeProvider;
    // The message HUD with its danger tone.
    std::function<void(const QString&)> showFailure;
    // Shows or hides Quick AI and AI Chat in the launcher.
    std::function<void(bool shown)> showAICommands;
    ChatPresetStore* presets = nullptr;
    // The clipboard for copies and pasted images; none where there is no desktop.
    Pasteboard* pasteboard = nullptr;
    // A short confirmation in the message HUD.
    std::function<void(const QString&)> showSuccess;
    // The file dialogs: files to attach (none when cancelled), and where to save an export.
    std::function<QStringList()> chooseFiles;
    std::function<std::optional<QString>(const QString& suggestedName)> chooseSaveFile;
    // What the installed agents offer now; none where the program runs no agents.
    std::function<AIAgentOffers()> agentOffers;
    // Checks the installed agents again (`done` once they have answered), and whether the check
    // of one agent is still running.
    std::function<void(std::function<void()> done)> refreshInstalledAI;
    std::function<bool(InstalledAIKind)> isCheckingAgent;
    // The handles a message may address with "@" (the enabled tool servers); none without tools.
    std::function<std::set<QString>()> toolHandles;
    // The reply provider with the chat's tools: those of every ready server, or of the addressed
    // one, less the excluded servers; `base` itself when there are none. Agents run their tool
    // servers themselves and are never passed here.
    std::function<std::shared_ptr<AIProvider>(std::shared_ptr<AIProvider> base, const ChatToolScope& scope,
                                              const std::optional<QString>& mention)>
        withTools;
    // Asks the Claude agent to name a conversation from its transcript; `done` gets the cleaned
    // title or none. The result stops the agent's run. None where the program runs no agents.
    std::function<std::function<void()>(const QString& transcript, std::function<void(std::optional<QString>)> done)>
        claudeTitle;
    // Whether the ChatGPT subscription that brings the Codex models is still starting.
    std::function<bool()> isCodexStarting;
};

class AIChatCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kHistoryBudget = 100000;
    static constexpr qint64 kOnDeviceHistoryBudget = 6000;

    explicit AIChatCoordinator(AIChatCoordinatorEnvironment environment, QObject* parent = nullptr);
    ~AIChatCoordinator() override;

    AIChatSurfacesState& chats() const { return m_env.chats; }
    AISettingsStore& aiSettings() const { return m_env.aiSettings; }

    bool send(const QString& text, AIChatState& state);
    // The tool server a draft addresses by its "@handle", if it names one that is set up.
    std::optional<QString> addressedServer(const QString& draft) const;
    void regenerate(AIChatState& state);
    std::optional<AIModelSelection> currentModel(const AIChatState& state) const;
    bool isModelAvailable(const AIModelSelection& model) const;
    std::optional<QString> instructions(const AIChatState& state) const;
    static qint64 historyBudget(const std::optional<AIModelSelection>& model);
    std::optional<QString> resolveProvider(const AIChatState& state) const;
    // What an agent that connects to the tool servers itself is handed with the chat's reply.
    std::optional<ChatAgentToolServers> toolServerSession(const AIChatState& state,
                                                         const std::optional<QString>& mention) const;

    void start();
    void pruneByRetention();
    void replyFinished(AIChatState& state);
    void startNamingIfNeeded(AIChatState& state);
    std::size_t runningNamingTasks() const { return m_naming.size(); }
    void openConversation(const QUuid& id);
    // Stops every reply and naming request (the program quits).
    void shutdown();

    // The model menus: every option in one list, the button's title and icon, choosing a model
    // (it becomes the default too, unless it is an API model its connection no longer offers)
    // and choosing an effort for the chat's current model.
    std::vector<AIModelOption> modelOptions() const;
    QString modelTitle(const std::optional<AIModelSelection>& selection, const std::vector<AIModelOption>& options) const;
    AIMenuIcon modelIcon(const std::optional<AIModelSelection>& selection) const;
    void chooseModel(const AIModelOption& option, AIChatState& state);
    std::vector<AIEffortChoice> effortOptions(const AIChatState& state) const;
    void chooseEffort(const std::optional<QString>& effort, AIChatState& state);
    QString effortTitle(const AIChatState& state) const;
    void toggleToolServer(const QString& slug, AIChatState& state);
    // True while the model list may still grow: an agent the user turned on is being checked.
    bool isLoadingModels() const;
    // True when every live chat (or none) answers through Codex or Claude, which start the
    // user's local MCP servers themselves: the program then keeps none of those running.
    bool chatsRunTheirOwnTools() const;
    // When a chat surface shows: without a default model the agents are checked and the
    // settings pick one from what answered; with an agent as the default the agents are checked.
    void refreshModelsIfNeeded();

    ChatContextReport contextReport(const AIChatState& state) const;
    // What the chat's current model can read and do.
    AIModelCapabilities capabilities(const AIChatState& state) const;
    // Attachments: chosen in the file dialog, added as files, or pasted (files, else a PNG or
    // TIFF image on the clipboard). Files are read off the main thread; a result that arrives
    // after the message was sent is dropped and says so.
    void chooseAttachments(AIChatState& state);
    void addAttachments(const QStringList& paths, AIChatState& state);
    // True when files were given; otherwise the clipboard is read for an image in the background.
    bool pasteAttachments(const QStringList& paths, AIChatState& state);
    std::optional<ChatAttachmentRefusal> precheckAttachments(const QStringList& paths, const AIChatState& state) const;

    // Chat commands on one chat.
    struct ExportText {
        QString title;
        QString markdown;
    };
    std::optional<ExportText> exportText(const QUuid& id);
    void copyConversation(const QUuid& id);
    void exportConversation(const QUuid& id);
    void togglePin(const QUuid& id);
    // "kestrova://chat/<uuid>" on the clipboard, confirmed only when the write took.
    void copyDeeplink(const QUuid& id);
    // The stored chat's shown title, else the session's own ("New Chat" before a question).
    QString chatTitle(const AIChatState& state) const;
    bool isStored(const AIChatState& state) const;
    bool isPinned(const AIChatState& state) const;
    // Opens the next (+1) or previous (-1) stored chat of the list in the window, wrapping.
    void openAdjacentChat(int step);

    // Presets edited in the settings window reach the open empty chats.
    std::optional<QString> savePreset(const ChatPreset& preset);
    void deletePreset(const QUuid& id);

private:
    AIAgentOffers agentOffers() const;
    // The chat's model, and the default model too when the model's connection still offers it.
    void adoptModel(const AIModelSelection& model, AIChatState& state);
    std::expected<std::shared_ptr<AIProvider>, AIProviderError> replyProvider(const AIChatState& state,
                                                                              const std::optional<QString>& mention) const;
    struct NamingTask;
    void cancelNaming();
    void cancelNaming(const QUuid& id, const std::shared_ptr<NamingTask>& task);
    void streamTitle(const std::shared_ptr<NamingTask>& task, const QUuid& id, const AIModelSelection& model,
                     const QString& transcript, const std::optional<ChatAgentToolServers>& tools);
    // The web-search switch of a request: on in the settings and offered by the chat's model.
    bool searchesWeb(const AIChatState& state) const;
    void stage(QStringList paths, QByteArray imageData, AIChatState& state);

    AIChatCoordinatorEnvironment m_env;
    // The naming request of each chat, while it runs.
    std::map<QUuid, std::shared_ptr<NamingTask>> m_naming;
};

} // namespace kv
