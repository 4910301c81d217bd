// The AI Chat window of the running program: its content over the core's coordinator, the
// clipboard and the settings, on the window layer of the program's ordinary windows.

#include "ai/agents/installed_ai_manager.h"
#include "ai/mcp/mcp_settings_store.h"
#include "app/app_core.h"
#include "app/app_mcp.h"
#include "app/app_quick_ai.h"

#include "ai/transcript/ui/chat_history_screen.h"
#include "ai/window/ui/ai_chat_window.h"
#include "ai/window/ui/ai_palette_screen.h"
#include "palette/core/palette_coordinator.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/pasteboard.h"

#include <QCoreApplication>
#include <QUrl>

namespace kv {

namespace {

// Marks the window as the chat window, the name the program finds it by.
class AIChatWindowChrome final : public WindowChrome {
public:
    void apply(QWidget& window) override { window.setObjectName(QStringLiteral("AIChatWindow")); }
};

// Turns the program's clock into a UTC date, cut to whole milliseconds. Both the choice of chat in
// showAIChatWindow and the window's own `now` go through it, so they share one source of time.
QDateTime wallDate(const Clock& clock)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count(), Qt::UTC);
}

QString chatText(const char* text)
{
    return QCoreApplication::translate("AIChat", text);
}

// Shared by the chat window and the palette's chat history screen; pinned chats stay.
void confirmDeleteAllChats(AppCore& core)
{
    core.confirm(chatText("Delete all chats?"),
                 chatText("Every saved conversation except pinned ones will be removed. This can't be undone."),
                 QStringLiteral("trash"), chatText("Delete All"), kit::DialogTone::danger, kit::DialogAction::Role::destructive,
                 [&core](bool confirmed) {
                     // The dialog answers through this callback, and nothing is deleted before it
                     // brings a yes. It holds `core` by reference, so the core has to outlive the
                     // open dialog.
                     if (confirmed)
                         core.aiChats.deleteAllConversations();
                 });
}

} // namespace

// Brings up the one chat window, or does nothing while AI is switched off. `pickChat` lets the
// settings decide which chat a new window opens with; openAIChat passes false because it chooses
// the conversation itself.
void AppCore::showAIChatWindow(bool pickChat)
{
    if (!settings.aiEnabled.value())
        return;
    AIChatCoordinator& coordinator = aiChatCoordinator();
    coordinator.refreshModelsIfNeeded();
    // An open window only comes to the front: `pickChat` is ignored here, so the conversation in
    // it stays as it is.
    if (m_aiChatWindow->window()) {
        m_aiChatWindow->bringToFront();
        return;
    }
    if (pickChat)
        aiChats.prepareWindow(aiSettings.opensTo(), aiSettings.newChatAfter(), wallDate(m_environment.clock));
    const QString splitKey = QStringLiteral("AIChatSplitView");
    m_aiChatWindow->show(
        [this, &coordinator, splitKey]() -> QWidget* {
            // The callbacks start empty and are filled in by name below. They capture `this` and
            // look up settings and stores when called, so a change made while the window is open
            // shows at the next call.
            AIChatWindowEnvironment env{coordinator, aiSettings, &m_environment.kit, pasteboardTextWriter(pasteboard()), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
            env.agentOffers = [this] { return agentOffers(); };
            env.toolServers = [this] {
                std::vector<AIToolServerEntry> servers;
                // Both switches have to be on; otherwise the list is empty, whatever servers are
                // enabled in the store.
                if (!(settings.aiEnabled.value() && settings.mcpEnabled.value()))
                    return servers;
                for (const MCPServer& server : mcp().settings().enabledServers())
                    servers.push_back({server.slug, server.name});
                return servers;
            };
            env.readClipboard = [this](std::function<void(const QStringList&, const std::optional<QString>&)> answer) {
                // Two callbacks share these results: the first fills them from the clipboard, the
                // second hands them to `answer`. Shared pointers keep them alive after this
                // function has returned.
                auto files = std::make_shared<QStringList>();
                auto text = std::make_shared<std::optional<QString>>();
                pasteboard().read(
                    [files, text](PasteboardReader& reader) {
                        const QStringList types = reader.types();
                        // Files win over text. Lines of a URI list end in CRLF, hence the
                        // trimming, and entries that are not file URLs are passed over: a list
                        // holding just a web link leaves `files` empty, and the text types below
                        // are tried.
                        if (types.contains(QStringLiteral("text/uri-list")))
                            for (const QByteArray& line : reader.data(QStringLiteral("text/uri-list"), 1024 * 1024).value_or(QByteArray()).split('\n')) {
                                const QUrl url(QString::fromUtf8(line.trimmed()));
                                if (url.isLocalFile())
                                    *files << url.toLocalFile();
                            }
                        if (!files->isEmpty())
                            return;
                        // The first of these types on offer decides, in this order. If reading it
                        // gives nothing, the later ones are not tried and the text stays unset.
                        for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"})
                            if (types.contains(QLatin1String(type))) {
                                if (auto bytes = reader.data(QLatin1String(type), 32 * 1024 * 1024))
                                    *text = QString::fromUtf8(*bytes);
                                return;
                            }
                    },
                    [files, text, answer = std::move(answer)] { answer(*files, *text); });
            };
            env.openSettings = [this] { showSettings(SettingsRequest{QStringLiteral("ai"), {}, {}}); };
            env.confirmDelete = [this](const QUuid& id) {
                // The title is read when the question is asked. A chat that is not in the store is
                // still asked about, as "This chat", and a yes then passes its id on for deletion.
                const auto stored = chatHistory.conversation(id);
                const QString name = stored ? stored->shownTitle() : chatText("This chat");
                confirm(chatText("Delete chat?"), chatText("“%1” will be removed. This can't be undone.").arg(name),
                        QStringLiteral("trash"), chatText("Delete"), kit::DialogTone::danger, kit::DialogAction::Role::destructive,
                        [this, id](bool confirmed) {
                            if (confirmed)
                                aiChats.deleteConversation(id);
                        });
            };
            env.confirmDeleteAll = [this] { confirmDeleteAllChats(*this); };
            env.showFailure = [this](const QString& message) { showFailure(message); };
            env.showSuccess = [this](const QString& message) { showMessage(message, kit::DialogTone::success); };
            env.closeWindow = [this] { m_aiChatWindow->close(); };
            // Gives an empty array when nothing is stored under the key or the stored value is not
            // data. saveSplit writes to the same key, so the two have to keep using `splitKey`
            // together.
            env.loadSplit = [this, splitKey] {
                const auto value = m_environment.defaults.value(splitKey);
                const QByteArray* bytes = value ? value->asData() : nullptr;
                return bytes ? *bytes : QByteArray();
            };
            env.saveSplit = [this, splitKey](const QByteArray& state) {
                m_environment.defaults.setValue(splitKey, DefaultsValue::data(state));
            };
            env.now = [this] { return wallDate(m_environment.clock); };
            // The environment is moved into the content here, so its fields have to be set above
            // this line.
            return new AIChatWindowContent(std::move(env));
        },
        std::make_shared<AIChatWindowChrome>());
}

void AppCore::openAIChat(const QUuid& id)
{
    // Checked here as well as in showAIChatWindow: the early return there would not keep the
    // conversation below from being opened.
    if (!settings.aiEnabled.value())
        return;
    // The window comes first, without picking a chat, and then the coordinator switches to the
    // wanted conversation. This works the same for a new window and for one already open.
    showAIChatWindow(false);
    aiChatCoordinator().openConversation(id);
}

// Registers the factories of the palette's two AI screens and ties the history screen to the
// store. The factories keep a pointer to the assembly's root, so the assembly has to live as long
// as they can be called.
void AppCore::registerAIScreen(PaletteAssembly& assembly)
{
    assembly.screens.registerScreen(PaletteMode::ai, [this, root = &assembly.root, chatView = std::make_shared<QPointer<QWidget>>()] {
        AIScreenServices services;
        // The slot is made once, at registration, and shared by the screens this factory makes. As
        // a QPointer it turns null by itself when the widget in it is destroyed.
        services.chatView = chatView;
        services.coordinator = &aiChatCoordinator();
        services.palette = &palette;
        services.kit = &m_environment.kit;
        services.writeText = pasteboardTextWriter(pasteboard());
        services.openSettings = [this] { showSettings(SettingsRequest{QStringLiteral("ai"), {}, {}}); };
        services.showFailure = [this](const QString& message) { showFailure(message); };
        services.continueInChatWindow = [this] { quickAICoordinator().moveToChatWindow(); };
        services.copyLastResponse = [this] { quickAICoordinator().copyLastResponse(); };
        services.openAttachments = [root] { root->toggleHeaderMenu(OpenMenu::Kind::aiAttachments); };
        // openMenu() is tested before its kind is read, so with no menu open the answer is false.
        services.isMenuOpen = [root](OpenMenu::Kind kind) { return root->openMenu() && root->openMenu()->kind == kind; };
        services.toggleMenu = [root](OpenMenu::Kind kind) { root->toggleHeaderMenu(kind); };
        services.refreshHeader = [this] {
            // The order matters: whether there is a palette is asked before its mode and its panel
            // are touched. The panel itself may still be null, and then there is nothing to
            // refresh.
            if (hasPalette() && palette.mode() == PaletteMode::ai)
                if (PalettePanel* panel = paletteAssembly().panel())
                    panel->requestRefresh();
        };
        return std::make_unique<AIScreen>(std::move(services));
    });

    // Created outside the factory, so previews already made are still there when the history
    // screen is built again.
    auto previews = std::make_shared<ChatHistoryPreviewCache>();
    assembly.screens.registerScreen(PaletteMode::aiHistory, [this, previews, root = &assembly.root] {
        ChatHistoryScreenServices services;
        services.chats = &aiChats;
        services.palette = &palette;
        services.kit = &m_environment.kit;
        services.scheduler = &m_environment.scheduler;
        services.writeText = pasteboardTextWriter(pasteboard());
        services.openActions = [root] { root->openActions(); };
        // A chat picked in the palette opens through the quick AI coordinator, not in the chat
        // window as openAIChat does.
        services.openChatConversation = [this](const QUuid& id) { quickAICoordinator().openConversation(id); };
        services.confirmDeleteAll = [this] { confirmDeleteAllChats(*this); };
        services.previews = previews;
        // Read while the screen is being built: a later change of this setting reaches the next
        // screen, not the one already open.
        services.expandsReasoning = aiSettings.expandsReasoning();
        services.primaryActionTitle = chatText("Open Chat");
        return std::make_unique<ChatHistoryScreen>(std::move(services));
    });
    // The history screen follows the store: a rename, a new reply or a deletion anywhere.
    const auto refreshHistory = [this] {
        // A hidden or different screen needs no refresh, so store signals that arrive outside the
        // history mode are dropped.
        if (hasPalette() && palette.mode() == PaletteMode::aiHistory)
            if (PalettePanel* panel = paletteAssembly().panel())
                panel->requestRefresh();
    };
    // The store is sender and context at once, so the connections last as long as it does. Each
    // call of registerAIScreen adds its own pair.
    QObject::connect(&chatHistory, &ChatHistoryStore::conversationsChanged, &chatHistory, refreshHistory);
    QObject::connect(&chatHistory, &ChatHistoryStore::availabilityChanged, &chatHistory, refreshHistory);
}

} // namespace kv
