// AI chat in the running program; see ai_chat.h.

#include "app/features/ai_chat.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/codex/codex_agent_status.h"
#include "ai/codex/codex_installed_provider.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/ai_provider_registry.h"
#include "ai/transcript/ui/chat_history_screen.h"
#include "ai/usage/plan_usage_coordinator.h"
#include "ai/usage/plan_usage_readers.h"
#include "ai/usage/plan_usage_tray.h"
#include "ai/window/chat_palette_menus.h"
#include "ai/window/ui/ai_chat_window.h"
#include "ai/window/ui/ai_palette_screen.h"
#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/chat/chat_history_store.h"
#include "ai/chat/chat_preset_store.h"
#include "ai/providers/ai_settings_store.h"
#include "app/kernel/app_core_environment.h"
#include "launcher/app_index.h"
#include "platform/user_defaults.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"
#include "palette/core/palette_window_controller.h"
#include "app/kernel/app_window.h"
#include "core/app_version.h"
#include "core/executable_locator.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/pasteboard.h"
#include "settings/kit/settings_anchor.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QUrl>

#include <utility>

namespace kv {

namespace {

// Marks the window as the chat window, the name the program finds it by.
class AIChatWindowChrome final : public WindowChrome {
public:
    void apply(QWidget& window) override { window.setObjectName(QStringLiteral("AIChatWindow")); }
};

// The time comes from the Clock passed in, so prepareWindow() and the chat window's now() share
// one source of time. The cast to milliseconds cuts off anything finer: 1500.9 ms after the epoch
// becomes 1500 ms, which reads 00:00:01.500. The result is in UTC, so code that shows it as local
// time has to convert it.
QDateTime wallDate(const Clock& clock)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count(), Qt::UTC);
}

// The lookup runs at each call, so the text follows the translator installed at that moment. The
// context must stay "AIChat", the same one the direct translate() calls in this file use, or the
// strings lose their translations.
QString chatText(const char* text)
{
    return QCoreApplication::translate("AIChat", text);
}

// Shared by the chat window and the palette's chat history screen; pinned chats stay.
void confirmDeleteAllChats(CoreServices& core, AIChatSurfacesState& chats)
{
    // Nothing is deleted here: the dialog's answer arrives later through the callback, and
    // anything but a confirmation leaves the chats alone. The callback holds the chats by
    // reference, so they must still exist when the user answers.
    core.confirm(chatText("Delete all chats?"),
                            chatText("Every saved conversation except pinned ones will be removed. This can't be undone."),
                            QStringLiteral("trash"), chatText("Delete All"), kit::DialogTone::danger, kit::DialogAction::Role::destructive,
                            [&chats](bool confirmed) {
                                if (confirmed)
                                    chats.deleteAllConversations();
                            });
}

} // namespace

// Construction only keeps the services and the stores. The coordinator, the agents' manager, the
// Codex client, the provider registry and the MCP object are each built by their accessor at the
// first call, so a method that must not cause such a build tests the member pointer and doesn't
// call the accessor.
AIChatFeature::AIChatFeature(CoreServices& services, AIChatStores stores) : m_services(services), m_stores(std::move(stores)) {}

AIChatFeature::~AIChatFeature()
{
    // Quick AI was given a reference to this feature and to its stores, so it goes first, while
    // everything it may call is still whole.
    m_quickAI.reset();
    // The chat surfaces are the core's and outlive the feature: their hooks into it go first.
    if (m_aiChat) {
        // Both hooks capture this feature and are installed only in aiChatCoordinator(), together
        // with m_aiChat; without a coordinator there is nothing to take back. Empty functions
        // replace them, so the stored chats hold no pointer to a destroyed feature.
        m_stores.chats.setConversationForgetter({});
        m_stores.chats.setReplyFinishedHandler({});
    }
}

QuickAICoordinator& AIChatFeature::quickAI()
{
    // Built at the first use and kept, so the shortcut, the link text, the palette screen and the
    // settings buttons all work on the same coordinator.
    if (!m_quickAI)
        m_quickAI = std::make_unique<QuickAICoordinator>(m_services, m_stores, *this);
    return *m_quickAI;
}

bool AIChatFeature::bringWindowForward()
{
    // The window may never have been built, may have no widget at the moment, or may be hidden. In
    // each case the answer is false and nothing is created, which tells the caller that no window
    // came forward.
    if (!m_aiChatWindow || !m_aiChatWindow->window() || !m_aiChatWindow->window()->isVisible())
        return false;
    m_aiChatWindow->bringToFront();
    return true;
}

void AIChatFeature::askQuickAI(const QString& query)
{
    quickAI().ask(query);
}

std::vector<FeatureStep> AIChatFeature::startSteps()
{
    // The closures capture this feature, so the steps must not outlive it. Only the first one does
    // its work when the step runs; the other four hand theirs to afterFirstFrame() and return.
    // Code placed after these steps can't rely on the agents, the Codex client, the plan usage or
    // MCP being up.
    return {
        // The commands, the presets, the conversation list and the retention prune.
        {"aiChat", [this] { start(); }},
        // The agents, the Codex app server, the plan usage and the MCP servers start once a start
        // that shows a window has its first frame on screen: the first frame shows none of them,
        // and building them (a ChatGPT subscription, the MCP stores and managers, the agents'
        // checks and the local model server's probe where AI is on) would hold it up.
        // Installed agents: the ones turned on are checked now and after each change.
        {"installedAI", [this] { m_services.afterFirstFrame([this] { startInstalledAI(); }); }},
        // ChatGPT: the Codex agent's app server runs while AI and Codex are on.
        {"chatGPT", [this] { m_services.afterFirstFrame([this] { startChatGPT(); }); }},
        // Plan usage: the tray item follows the AI and usage-item switches.
        {"planUsage", [this] { m_services.afterFirstFrame([this] { startPlanUsage(); }); }},
        // MCP: the enabled servers connect while AI and MCP are on.
        {"mcp", [this] { m_services.afterFirstFrame([this] { mcp().start(); }); }},
    };
}

void AIChatFeature::start()
{
    // The connection is tied to m_context, so it ends when that object is destroyed and the lambda
    // can't be called with a dangling feature afterwards.
    QObject::connect(&m_stores.history, &ChatHistoryStore::saveFailed, &m_context, [this] {
        m_services.showFailure(QCoreApplication::translate("AIChat", "The chat could not be saved. It will be saved whole at its next change."));
    });
    // A changed retention setting prunes the saved chats at once, without waiting for the next
    // start. The other settings are ignored here. The subscription is kept in a member because the
    // observer has to last as long as the feature.
    m_retentionSubscription = m_stores.aiSettings.observe([this](AISettingsProperty property) {
        if (property == AISettingsProperty::retention)
            aiChatCoordinator().pruneByRetention();
    });
    aiChatCoordinator().start();
}

std::vector<FeatureStep> AIChatFeature::shutdownSteps()
{
    return {
        // Running replies end as cancelled and are saved; the database closes.
        {"stopAIChats",
         [this] {
             // The accessor would build a coordinator, and with it a window controller, just to
             // shut them down, so the step first asks whether one exists. The later steps test
             // their member pointers for the same reason.
             if (hasAIChatCoordinator())
                 aiChatCoordinator().shutdown();
             // Closing comes after the coordinator's shutdown, since the cancelled replies are
             // still written to this store. It runs whether or not a coordinator was ever built.
             m_stores.history.close();
         }},
        // The Codex app server's process group ends.
        {"stopChatGPT",
         [this] {
             if (m_chatGPT)
                 m_chatGPT->stop();
         }},
        // Running checks and turns stop with their process groups.
        {"resetInstalledAI",
         [this] {
             if (m_installedAI) {
                 // The checks and the turns are ended by separate calls; dropping either one would
                 // leave that kind of agent process to run on past this step.
                 m_installedAI->resetStatuses();
                 m_installedAI->endTurns();
             }
         }},
        // Every server's process group ends.
        {"stopMCP",
         [this] {
             if (m_mcp)
                 m_mcp->stop();
         }},
    };
}

void AIChatFeature::fillTables(FeatureTables& tables)
{
    tables.bringWindowForward["aiChat"] = [this] { return bringWindowForward(); };
    tables.openChat = [this](const QUuid& id) { openAIChat(id); };
    // Its shortcut, its launcher row or its compact-bar button while the chat window has the
    // keyboard (or had it until the palette showed) puts the window away, as Close Window does.
    tables.commands[CommandID::aiChat] = [this] {
        // This has to be read before the palette is hidden. While the palette is up, the answer
        // comes from the widget that had the keyboard before it, and once the palette is gone that
        // question can no longer be put the same way.
        const bool chatHasKeyboard = aiChatWindowHasKeyboard();
        // The service is a function that may be unset, so it is tested before it is called.
        // Without it the palette counts as not visible and is left alone.
        if (m_services.isPaletteVisible && m_services.isPaletteVisible())
            m_services.hidePalette(false);
        // The controller can't be null here: aiChatWindowHasKeyboard() answers true only when the
        // controller exists and has a visible window.
        if (chatHasKeyboard)
            return m_aiChatWindow->close();
        showAIChatWindow(true);
    };
    // A link comes from another program, whose window had the keyboard when it was opened there:
    // here the link may be handed over while the chat window still has it, and it opens the
    // window all the same.
    tables.linkCommands[CommandID::aiChat] = [this] {
        if (m_services.isPaletteVisible && m_services.isPaletteVisible())
            m_services.hidePalette(false);
        showAIChatWindow(true);
    };
    tables.commands[CommandID::quickAI] = [this] { quickAI().open(); };
    // A link's text goes into the window chat's draft, on a line after what the user had typed
    // there, or into Quick AI's field. Neither does anything while AI is switched off.
    tables.linkTexts[CommandID::aiChat] = [this](const QString& text) {
        // The check is needed although showAIChatWindow() makes it too: that method would merely
        // return, and the lines after it would still change the draft of a window that was not
        // shown.
        if (!m_services.settings.aiEnabled.value())
            return;
        // The window is shown first because showing it may pick another chat through
        // prepareWindow(). Reading the window's chat before that could put the text into a chat
        // the user doesn't see.
        showAIChatWindow(true);
        AIChatState& chat = m_stores.chats.window();
        // An empty draft becomes the text itself, without a leading line break. With "Hello" in
        // the draft and "world" in the link, the result is "Hello", a line break and "world".
        chat.setDraft(chat.draft().isEmpty() ? text : chat.draft() + u'\n' + text);
    };
    tables.linkTexts[CommandID::quickAI] = [this](const QString& text) {
        if (m_services.settings.aiEnabled.value())
            quickAI().openWithQuery(text);
    };
}

void AIChatFeature::followSettings()
{
    // Switched on it starts again, switched off it stops and closes the database.
    m_services.observe({trackValue(m_services.settings.aiEnabled)}, [this] {
        // The call is made for both directions of the switch. The coordinator was given a function
        // that reads aiEnabled, so it sees the new value itself. The call also makes sure that the
        // window controller exists before it is looked at below.
        aiChatCoordinator().start();
        // Off: the chat window closes, its chats gone with the database, and the palette leaves
        // the AI screens for the launcher.
        if (!m_services.settings.aiEnabled.value()) {
            // The controller can exist without a window, for example when the chat was never
            // opened in this run, and then there is nothing to close.
            if (m_aiChatWindow && m_aiChatWindow->window())
                m_aiChatWindow->close();
            quickAI().leaveAI();
        }
    });
}

void AIChatFeature::registerScreens(PaletteAssembly& assembly)
{
    // Quick AI: the palette's AI screen.
    assembly.screens.registerScreen(PaletteMode::ai, [this, root = &assembly.root, chatView = std::make_shared<QPointer<QWidget>>()] {
        // This runs whenever the palette needs the screen built, not at registration. The chatView
        // holder was made once with the closure, so every screen built here shares it. It wraps a
        // QPointer, which turns null by itself when the chat widget is destroyed.
        AIScreenServices services;
        services.chatView = chatView;
        services.coordinator = &aiChatCoordinator();
        services.palette = &m_services.palette;
        services.kit = &m_services.kit;
        services.writeText = pasteboardTextWriter(m_services.pasteboard);
        services.openSettings = [this] { quickAI().openAISettings(); };
        services.showFailure = [this](const QString& message) { m_services.showFailure(message); };
        services.continueInChatWindow = [this] { quickAI().moveToChatWindow(); };
        services.copyLastResponse = [this] { quickAI().copyLastResponse(); };
        // Models and tool servers are brought up to date when the screen appears, as
        // showAIChatWindow() does for the window, so both surfaces offer the same things.
        services.onAppear = [this] {
            aiChatCoordinator().refreshModelsIfNeeded();
            mcp().coordinator().syncServers();
        };
        services.openAttachments = [root] { root->toggleHeaderMenu(OpenMenu::Kind::aiAttachments); };
        // openMenu() is empty while no menu is open, so it has to be tested before its kind is
        // read.
        services.isMenuOpen = [root](OpenMenu::Kind kind) { return root->openMenu() && root->openMenu()->kind == kind; };
        services.toggleMenu = [root](OpenMenu::Kind kind) { root->toggleHeaderMenu(kind); };
        services.refreshHeader = [this] {
            // The order of the tests matters: hasPalette() comes before the palette and its
            // assembly are touched, and the panel may still be null. In any other mode the request
            // is dropped, as the AI header isn't on screen.
            if (m_services.hasPalette() && m_services.palette.mode() == PaletteMode::ai)
                if (PalettePanel* panel = m_services.paletteAssembly().panel())
                    panel->requestRefresh();
        };
        return std::make_unique<AIScreen>(std::move(services));
    });

    // The cache is made outside the factory and shared with each history screen built later. Made
    // inside it, the previews would be lost whenever the screen is built again.
    auto previews = std::make_shared<ChatHistoryPreviewCache>();
    assembly.screens.registerScreen(PaletteMode::aiHistory, [this, previews, root = &assembly.root] {
        ChatHistoryScreenServices services;
        services.chats = &m_stores.chats;
        services.palette = &m_services.palette;
        services.kit = &m_services.kit;
        services.scheduler = &m_services.scheduler;
        services.writeText = pasteboardTextWriter(m_services.pasteboard);
        services.openActions = [root] { root->openActions(); };
        services.openChatConversation = [this](const QUuid& id) { quickAI().openConversation(id); };
        services.confirmDeleteAll = [this] { confirmDeleteAllChats(m_services, m_stores.chats); };
        services.previews = previews;
        // This is read once, when the screen is built. A change of the setting reaches the history
        // when the next screen is made, not the one already open.
        services.expandsReasoning = m_stores.aiSettings.expandsReasoning();
        services.primaryActionTitle = chatText("Open Chat");
        return std::make_unique<ChatHistoryScreen>(std::move(services));
    });
    // The history screen follows the store: a rename, a new reply or a deletion anywhere.
    const auto refreshHistory = [this] {
        if (m_services.hasPalette() && m_services.palette.mode() == PaletteMode::aiHistory)
            if (PalettePanel* panel = m_services.paletteAssembly().panel())
                panel->requestRefresh();
    };
    QObject::connect(&m_stores.history, &ChatHistoryStore::conversationsChanged, &m_context, refreshHistory);
    QObject::connect(&m_stores.history, &ChatHistoryStore::availabilityChanged, &m_context, refreshHistory);
}

void AIChatFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The Quick AI header's model, reasoning and attachments menus, over the palette's chat.
        {
            // The menus are put together anew at each call and never kept, so they show the
            // models, agents and attachments as they are at that moment. The coordinator is built
            // here if nothing has needed it yet.
            const auto aiMenus = [this] {
                AIChatCoordinator& coordinator = aiChatCoordinator();
                return AIChatPaletteMenus{coordinator, coordinator.chats().quickAI(),
                                          aiModelOptionGroups(m_stores.aiSettings, agentOffers()),
                                          [this] { quickAI().openAISettings(); }};
            };
            const auto isAIMenu = [this](OpenMenu::Kind kind) {
                // While AI is off even the three AI kinds are not claimed, so they go to the hook
                // that was there before, or give no menu.
                return m_services.settings.aiEnabled.value() && (kind == OpenMenu::Kind::aiModel || kind == OpenMenu::Kind::aiReasoning ||
                                                      kind == OpenMenu::Kind::aiAttachments);
            };
            // The hook already in place is moved into the new closure before the closure is
            // assigned over it, which makes a chain: kinds that are not AI menus are passed on to
            // it. An unset earlier hook is allowed and gives no content. Assigning without keeping
            // it would drop the menus of other features.
            hooks.menuModel = [aiMenus, isAIMenu, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
                if (!isAIMenu(kind))
                    return earlier ? earlier(kind) : std::nullopt;
                const AIChatPaletteMenus menus = aiMenus();
                if (kind == OpenMenu::Kind::aiModel)
                    return menus.modelMenuItems();
                if (kind == OpenMenu::Kind::aiReasoning)
                    return menus.reasoningMenuItems();
                return menus.attachmentMenuItems();
            };
            const auto refreshMenuAgents = [this] {
                // The refresh runs in sequence: the installed agents answer, then the Codex client
                // leaves its starting phase, then the open menu is updated. Codex waits separately
                // because recheckInstalledAI() leaves it out of the set whose checks it waits for.
                recheckInstalledAI([this] { whenCodexSettled([this] { refreshOpenModelMenu(); }); });
            };
            hooks.headerMenuRow = [aiMenus, isAIMenu, refreshMenuAgents,
                                       earlier = std::move(hooks.headerMenuRow)](OpenMenu::Kind kind) -> std::optional<int> {
                if (!isAIMenu(kind))
                    return earlier ? earlier(kind) : std::nullopt;
                const AIChatPaletteMenus menus = aiMenus();
                if (kind == OpenMenu::Kind::aiModel) {
                    // The model menu opens: the agents are asked again, and once they have
                    // answered an open model menu shows what they offer now.
                    refreshMenuAgents();
                    // The selection returned here rests on what is known now. The recheck started
                    // above doesn't hold up the opening; later answers reach the menu through
                    // refreshOpenModelMenu().
                    return menus.modelMenuSelection();
                }
                if (kind == OpenMenu::Kind::aiReasoning)
                    return menus.reasoningMenuSelection();
                // The attachments menu is offered only while files are staged.
                if (menus.chat.pendingAttachments().empty())
                    return std::nullopt;
                return 0;
            };
        }
}

AIChatCoordinator& AIChatFeature::aiChatCoordinator()
{
    // The window controller, the coordinator and the two chat hooks are built as one unit. Other
    // methods rely on this: after a call to this accessor they use m_aiChatWindow without a null
    // test.
    if (!m_aiChat) {
            m_aiChatWindow = std::make_unique<AppWindowController>(AppWindowSettings{
            QCoreApplication::translate("AIChat", "AI Chat"), QSize(960, 660), QSize(680, 440), true,
            QStringLiteral("AIChatWindow"), &m_stores.activation, true, {}, &m_services.defaults});
        // The values are matched by position, so a new one must go exactly where the environment
        // declares its field; several neighbours are lambdas of similar shape and easy to swap.
        // Those that capture this feature read the switches and members when called, so later
        // changes are seen.
        m_aiChat = std::make_unique<AIChatCoordinator>(AIChatCoordinatorEnvironment{
            m_stores.chats, m_stores.aiSettings, m_services.clock, [this] { return m_services.settings.aiEnabled.value(); },
            [this](const AIModelSelection& model, const std::optional<ChatAgentToolServers>& tools) {
                // An agent that connects to the tool servers itself gets the chat's, or none.
                std::optional<AIToolServerSession> session;
                // At most one of the two is filled. An openCode model gets calls, any other agent
                // model gets a session, and a request without tools leaves both empty. Both are
                // made for this one provider and handed to it through agentProviders().
                std::optional<AIToolSession> calls;
                if (tools && model.kind == AIModelSelection::Case::openCode)
                    calls = mcp().agentToolCalls(tools->mention, tools->excluded, tools->chat);
                else if (tools)
                    session = mcp().agentToolSession(tools->mention, tools->excluded, tools->chat, tools->refuseCalls);
                return aiProviders().make(model, agentProviders(std::move(session), std::move(calls)));
            },
            [this](const QString& message) { m_services.showFailure(message); },
            [this](bool shown) { m_services.appIndex.setCommandsHidden({CommandID::quickAI, CommandID::aiChat}, shown); },
            &m_stores.presets, &m_services.pasteboard,
            [this](const QString& message) { m_services.showMessage(message, kit::DialogTone::success); },
            [] {
                // exec() doesn't return until the dialog is closed. Cancelling gives an empty
                // list, which stands for no files chosen.
                QFileDialog dialog(nullptr, QCoreApplication::translate("AIChat", "Choose images, PDFs or text files to send with your next message."));
                dialog.setFileMode(QFileDialog::ExistingFiles);
                dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("AIChat", "Attach"));
                return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
            },
            [](const QString& suggestedName) -> std::optional<QString> {
                // Qt reports a cancelled save dialog as an empty path. It is turned into an empty
                // optional here, so the caller can't take it for a file name.
                const QString path = QFileDialog::getSaveFileName(nullptr, QString(), suggestedName);
                return path.isEmpty() ? std::nullopt : std::optional(path);
            },
            [this] { return agentOffers(); },
            [this](std::function<void()> done) { refreshInstalledAI(std::move(done)); },
            [this](InstalledAIKind kind) {
                // The member is tested directly, so asking whether an agent is being checked
                // doesn't build the manager. Without a manager the answer is false.
                return m_installedAI && m_installedAI->status(kind).phase.kind == InstalledAIStatus::Phase::Case::checking;
            },
            [this] { return mcp().toolHandles(); },
            [this](std::shared_ptr<AIProvider> base, const ChatToolScope& scope, const std::optional<QString>& mention) {
                return mcp().withTools(std::move(base), scope.excluded, mention);
            },
            [this](const QString& transcript, std::function<void(std::optional<QString>)> done) -> std::function<void()> {
                // The handle is shared between the title request and the cancel function that is
                // returned. It stays valid until both have let go of it, so the caller may cancel
                // even after the title has arrived.
                auto run = std::make_shared<InstalledAIProbe::ProcessHandle>();
                installedAI().claudeSessionTitle(transcript, std::move(done), run);
                return [run] { run->cancel(); };
            },
            [this] { return m_chatGPT && m_chatGPT->phase().kind == ChatGPTSubscription::Phase::Kind::starting; }});
        // A deleted chat's Codex thread goes with it; no Codex client, no thread to forget.
        m_stores.chats.setConversationForgetter([this](const QUuid& id) {
            if (m_chatGPT)
                m_chatGPT->turns()->forgetConversation(id);
        });
        // The surfaces and the coordinator are members: the hook never outlives either.
        m_stores.chats.setReplyFinishedHandler([this](AIChatState& state) {
            if (!m_aiChat)
                return;
            m_aiChat->replyFinished(state);
            // A Claude agent reply used the plan: its usage is read again (at most every 30 s).
            if (m_planUsageCoordinator)
                m_planUsageCoordinator->replyFinished(m_aiChat->currentModel(state));
        });
    }
    return *m_aiChat;
}

bool AIChatFeature::aiChatWindowHasKeyboard()
{
    QWidget* window = m_aiChatWindow ? m_aiChatWindow->window() : nullptr;
    if (!window || !window->isVisible())
        return false;
    // The palette over it has the keyboard for now; hiding the palette hands it back.
    if (m_services.hasPalette() && m_services.paletteAssembly().window.isPanelVisible()) {
        // With the palette up, the chat window is never the active one, so the widget that had the
        // keyboard before the palette is compared instead. If that was some other window, the
        // answer is false although the chat window is visible.
        return m_services.paletteAssembly().previousOwnWidget() == window;
    }
    return window->isActiveWindow();
}

void AIChatFeature::showAIChatWindow(bool pickChat)
{
    if (!m_services.settings.aiEnabled.value())
        return;
    // This must come before the first use of m_aiChatWindow below, because the accessor is what
    // creates the controller.
    AIChatCoordinator& coordinator = aiChatCoordinator();
    coordinator.refreshModelsIfNeeded();
    mcp().coordinator().syncServers();
    // A window that already exists is only brought forward. The chat shown in it stays, whatever
    // pickChat says, so using the command again doesn't move the user to another conversation.
    if (m_aiChatWindow->window()) {
        m_aiChatWindow->bringToFront();
        return;
    }
    // The chat is chosen before the content is built, so the window comes up with the right one.
    // openAIChat() passes false because it opens a given conversation right afterwards.
    if (pickChat)
        m_stores.chats.prepareWindow(m_stores.aiSettings.opensTo(), m_stores.aiSettings.newChatAfter(), wallDate(m_services.clock));
    const QString splitKey = QStringLiteral("AIChatSplitView");
    m_aiChatWindow->show(
        [this, &coordinator, splitKey]() -> QWidget* {
            // The leading values are matched by position and the empty ones only fill the places
            // after them; the real functions are assigned by name below. The coordinator is held
            // by reference, which works because this feature owns it and keeps it for its whole
            // life.
            AIChatWindowEnvironment env{coordinator, m_stores.aiSettings, m_services.kit, pasteboardTextWriter(m_services.pasteboard), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
            env.agentOffers = [this] { return agentOffers(); };
            env.toolServers = [this] {
                std::vector<AIToolServerEntry> servers;
                // Both switches have to be on. With either one off the list is empty, even if
                // servers are enabled in the MCP settings.
                if (!(m_services.settings.aiEnabled.value() && m_services.settings.mcpEnabled.value()))
                    return servers;
                for (const MCPServer& server : mcp().settings().enabledServers())
                    servers.push_back({server.slug, server.name});
                return servers;
            };
            env.readClipboard = [this](std::function<void(const QStringList&, const std::optional<QString>&)> answer) {
                // Reading and answering happen in two separate callbacks, so the results live in
                // shared holders that both own. The locals of this function may be gone by the
                // time either callback runs.
                auto files = std::make_shared<QStringList>();
                auto text = std::make_shared<std::optional<QString>>();
                m_services.pasteboard.read(
                    [files, text](PasteboardReader& reader) {
                        const QStringList types = reader.types();
                        // Files win over text: once one local file is found, the text types are
                        // not read. A list without any local file, such as one of web addresses,
                        // falls through to the text below.
                        if (types.contains(QStringLiteral("text/uri-list")))
                            for (const QByteArray& line : reader.data(QStringLiteral("text/uri-list"), 1024 * 1024).value_or(QByteArray()).split('\n')) {
                                // The lines of a URI list end in CR LF, so splitting at LF leaves
                                // a CR that trimmed() removes; it would otherwise end up in the
                                // file name. Empty lines, comments and web addresses are not local
                                // files and drop out. An entry for /tmp/a.png gives just that
                                // path.
                                const QUrl url(QString::fromUtf8(line.trimmed()));
                                if (url.isLocalFile())
                                    *files << url.toLocalFile();
                            }
                        if (!files->isEmpty())
                            return;
                        // The types are tried from the most exact to the oldest, and the first one
                        // on offer settles it. If its data can't be read, the text stays unset and
                        // the remaining types are not tried.
                        for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"})
                            if (types.contains(QLatin1String(type))) {
                                if (auto bytes = reader.data(QLatin1String(type), 32 * 1024 * 1024))
                                    *text = QString::fromUtf8(*bytes);
                                return;
                            }
                    },
                    [files, text, answer = std::move(answer)] { answer(*files, *text); });
            };
            env.openSettings = [this] { quickAI().openAISettings(); };
            env.confirmDelete = [this](const QUuid& id) {
                // The title is looked up when the dialog opens. A conversation the store doesn't
                // return is called "This chat", so the question still reads properly. The id is
                // copied into the callback, so the answer applies to this chat even if another is
                // selected meanwhile.
                const auto stored = m_stores.history.conversation(id);
                const QString name = stored ? stored->shownTitle() : chatText("This chat");
                m_services.confirm(chatText("Delete chat?"), chatText("“%1” will be removed. This can't be undone.").arg(name),
                                        QStringLiteral("trash"), chatText("Delete"), kit::DialogTone::danger, kit::DialogAction::Role::destructive,
                                        [this, id](bool confirmed) {
                                            if (confirmed)
                                                m_stores.chats.deleteConversation(id);
                                        });
            };
            env.confirmDeleteAll = [this] { confirmDeleteAllChats(m_services, m_stores.chats); };
            env.showFailure = [this](const QString& message) { m_services.showFailure(message); };
            env.showSuccess = [this](const QString& message) { m_services.showMessage(message, kit::DialogTone::success); };
            env.closeWindow = [this] { m_aiChatWindow->close(); };
            env.loadSplit = [this, splitKey] {
                // A missing value and one of another type are treated alike: both give an empty
                // array, meaning that there is no saved split. saveSplit writes under the same
                // key, so the two must change together.
                const auto value = m_services.defaults.value(splitKey);
                const QByteArray* bytes = value ? value->asData() : nullptr;
                return bytes ? *bytes : QByteArray();
            };
            env.saveSplit = [this, splitKey](const QByteArray& state) {
                m_services.defaults.setValue(splitKey, DefaultsValue::data(state));
            };
            env.now = [this] { return wallDate(m_services.clock); };
            env.presets = [this] { return m_stores.presets.presets(); };
            env.openPresetSettings = [this] {
                const SettingsTarget target = SettingsTarget::section(SettingsAnchor{SettingsTab::ai, "Chat Presets"});
                quickAI().openAISettings(encodeSettingsTarget(target));
            };
            env.dictation = m_stores.composerDictation();
            return new AIChatWindowContent(std::move(env));
        },
        std::make_shared<AIChatWindowChrome>());
}

void AIChatFeature::openAIChat(const QUuid& id)
{
    if (!m_services.settings.aiEnabled.value())
        return;
    showAIChatWindow(false);
    // The conversation is opened after the window is shown, which also works for a window that was
    // already open: showAIChatWindow() then just brings it forward and this call changes the chat.
    aiChatCoordinator().openConversation(id);
}

AIProviderRegistry& AIChatFeature::aiProviders()
{
    if (!m_aiProviders) {
        // The version may be unavailable; the registry then gets an empty string in its place.
        const auto version = AppVersion::current();
        m_aiProviders = std::make_unique<AIProviderRegistry>(m_stores.aiSettings, m_services.secretStore(), m_services.bundleIdentifier,
                                                             version ? version->description() : QString());
        m_aiProviders->setAgentProviders([this](InstalledAIKind kind, const QString& model, const std::optional<QString>& effort) {
            // Made outside a chat (a quick action): the request asks for no tools, so the agent is
            // handed no tool servers either.
            return agentProviders(std::nullopt)(kind, model, effort);
        });
        LocalModelServer& local = m_aiProviders->localModel();
        // The store is given a function and not a value, so it asks the server for its state each
        // time it needs it. Any state other than available counts as not available.
        m_stores.aiSettings.setOnDeviceAvailability(
            [&local] { return local.availability() == OnDeviceModel::Availability::available; });
        QObject::connect(&local, &LocalModelServer::availabilityChanged, &m_context,
                         [this] {
                             m_stores.aiSettings.onDeviceAvailabilityChanged();
                             // With no default yet, a model server found now is one to answer with.
                             m_stores.aiSettings.ensureDefaultModel();
                             // If the model menu is open, its rows and selection were built before
                             // this change, so it is refreshed last, after the settings have taken
                             // in the new availability.
                             refreshOpenModelMenu();
                         });
    }
    return *m_aiProviders;
}

AIAgentProviderMaker AIChatFeature::agentProviders(std::optional<AIToolServerSession> toolServers,
                                                   std::optional<AIToolSession> toolCalls)
{
    // The maker keeps the sessions and can be called more than once. It also keeps a pointer to
    // this feature and so must not outlive it. Nothing is built until it is called: only then does
    // the chosen kind bring up the Codex client or the agents' manager.
    return [this, toolServers = std::move(toolServers), toolCalls = std::move(toolCalls)](
               InstalledAIKind kind, const QString& model,
               const std::optional<QString>& effort) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
        // Codex goes through its own client's turns and takes only the server session. The tool
        // calls are not passed to it; they are filled for openCode models alone, which take the
        // other branch.
        if (kind == InstalledAIKind::codex)
            return std::make_shared<CodexInstalledProvider>(chatGPT().turns(), model, effort, toolServers);
        return installedAI().provider(kind, model, effort, toolServers, toolCalls);
    };
}

InstalledAIManager& AIChatFeature::installedAI()
{
    if (!m_installedAI) {
        // The launcher is built before the manager, which gets only a raw pointer to it. chatGPT()
        // lends the same launcher to the Codex client, so it must stay alive as long as either of
        // them.
        m_agentProcesses = std::make_unique<LinuxProcessChannelLauncher>(m_services.scheduler);
        InstalledAIManager::Dependencies dependencies;
        dependencies.launcher = m_agentProcesses.get();
        dependencies.scheduler = &m_services.scheduler;
        dependencies.environment = currentEnvironment();
        dependencies.homeFolder = m_services.paths.home();
        dependencies.cleanTitle = [](const QString& title) { return ChatTitle::clean(title); };
        m_installedAI = std::make_unique<InstalledAIManager>(m_services.paths.applicationSupport(), std::move(dependencies));
        // The agents' variables come from the keyring off the main thread, before each check.
        m_stores.aiSettings.setLaunchReadContext(QCoreApplication::instance());
        // The work is asynchronous: the launch goes on when ready is called. The function must
        // therefore be passed on in every case, or the check for that agent would wait without
        // end.
        m_installedAI->setLaunchPreparation([this](InstalledAIKind kind, std::function<void()> ready) {
            m_stores.aiSettings.prepareLaunch(kind, std::move(ready));
        });
        m_installedAI->setLaunchSettings([this](InstalledAIKind kind) {
            auto [path, environment] = m_stores.aiSettings.launchEnvironment(kind);
            return InstalledAILaunch{path, environment};
        });
        // Claude's readiness decides whether its plan is tracked.
        QObject::connect(m_installedAI.get(), &InstalledAIManager::statusesChanged, m_installedAI.get(), [this] {
            // The member is tested and the accessor avoided, so a status change can't start plan
            // usage before its own start step has run.
            if (m_planUsageCoordinator)
                m_planUsageCoordinator->providersChanged();
            // An agent that answers while the model menu is open shows its models there.
            refreshOpenModelMenu();
        });
    }
    return *m_installedAI;
}

ChatGPTSubscriptionManager& AIChatFeature::chatGPT()
{
    if (!m_chatGPT) {
        // The call is needed even apart from the reference it returns: it creates
        // m_agentProcesses, whose pointer is taken a few lines below and would otherwise be null.
        InstalledAIManager& agents = installedAI(); // its process launcher serves Codex too
        CodexAppServerClient::Context context;
        context.launcher = m_agentProcesses.get();
        context.scheduler = &m_services.scheduler;
        context.environment = currentEnvironment();
        context.homeFolder = m_services.paths.home();
        context.locate = installedAILocator(context.environment, context.homeFolder);
        m_chatGPT = std::make_unique<ChatGPTSubscriptionManager>(m_services.paths.applicationSupport(), context,
                                                                 continuousClockNow);
        // Command and variables are read through a function, not copied once, so a start after a
        // change in the settings can use the new ones. The Codex kind is fixed here because this
        // client serves no other agent.
        m_chatGPT->setLaunchSettings([this] {
            auto [path, environment] = m_stores.aiSettings.launchEnvironment(InstalledAIKind::codex);
            return InstalledAILaunch {path, environment};
        });
        m_chatGPT->setLaunchPreparation([this](std::function<void()> ready) {
            m_stores.aiSettings.prepareLaunch(InstalledAIKind::codex, std::move(ready));
        });
        bindCodexAgentStatus(*m_chatGPT, agents);
        QObject::connect(m_chatGPT.get(), &ChatGPTSubscriptionManager::changed, m_chatGPT.get(), [this] { refreshOpenModelMenu(); });
        // Here the AI and Codex switches decide, whatever the agents' checks ask for.
        agents.setCodexControl([this](bool, bool force) { applyChatGPT(force); });
    }
    return *m_chatGPT;
}

void AIChatFeature::refreshOpenModelMenu()
{
    // This is called from many signals, often with no menu open. It returns early unless a
    // palette, a coordinator and an open model menu are all there, and so builds nothing as a side
    // effect.
    if (!m_services.hasPalette() || !m_aiChat)
        return;
    RootPaletteController& root = m_services.paletteAssembly().root;
    if (!root.openMenu() || root.openMenu()->kind != OpenMenu::Kind::aiModel)
        return;
    AIChatCoordinator& coordinator = aiChatCoordinator();
    const AIChatPaletteMenus menus{coordinator, coordinator.chats().quickAI(), aiModelOptionGroups(m_stores.aiSettings, agentOffers()),
                                   [this] { quickAI().openAISettings(); }};
    // The rows are asked again with the view; the loading row goes once nothing is checked.
    root.setMenuSelection(menus.modelMenuSelection());
}

void AIChatFeature::whenCodexSettled(std::function<void()> done)
{
    const bool wanted = m_services.settings.aiEnabled.value()
                        && m_stores.aiSettings.enabledInstalledProviders().contains(InstalledAIKind::codex);
    // There is nothing to wait for when Codex is off, has no client or is in any phase other than
    // starting, a failed one included. The callback then runs before this method returns, so
    // callers must be ready for both an immediate and a later call.
    if (!wanted || !m_chatGPT || m_chatGPT->phase().kind != ChatGPTSubscription::Phase::Kind::starting) {
        done();
        return;
    }
    // The Codex models come with the subscription: wait until it has started (or failed).
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(m_chatGPT.get(), &ChatGPTSubscriptionManager::changed, m_chatGPT.get(),
                                   [this, connection, done = std::move(done)] {
                                       if (m_chatGPT->phase().kind == ChatGPTSubscription::Phase::Kind::starting)
                                           return;
                                       // Disconnecting comes before the callback, so a further
                                       // change that the callback sets off can't run it a second
                                       // time.
                                       QObject::disconnect(*connection);
                                       done();
                                   });
}

void AIChatFeature::applyChatGPT(bool force)
{
    const bool wanted = m_services.settings.aiEnabled.value()
                        && m_stores.aiSettings.enabledInstalledProviders().contains(InstalledAIKind::codex);
    if (!wanted) {
        // Stopping uses the member, so switching Codex off doesn't build a client just to stop it.
        if (m_chatGPT)
            m_chatGPT->stop();
        return;
    }
    // Without force only an idle client is started; one that is starting, running or failed is
    // left as it is, so repeated calls do no harm to a running session. With force, start() is
    // called in any phase. The client is built here if there is none.
    if (force || chatGPT().phase().kind == ChatGPTSubscription::Phase::Kind::idle)
        chatGPT().start();
}

void AIChatFeature::startChatGPT()
{
    const auto codexRevision = [this] {
        const auto revisions = m_stores.aiSettings.launchRevisions();
        const auto it = revisions.find(InstalledAIKind::codex);
        return it == revisions.end() ? qint64(0) : it->second;
    };
    // The baseline is taken before the observer is added, so the first notice is compared with the
    // revision in force at the start. An agent without an entry counts as revision 0.
    m_appliedCodexLaunchRevision = codexRevision();
    m_chatGPTSubscriptions.push_back(m_stores.aiSettings.observe([this, codexRevision](AISettingsProperty property) {
        if (property == AISettingsProperty::enabledInstalledProviders) {
            applyChatGPT();
        } else if (property == AISettingsProperty::launchRevisions) {
            // Another agent's new command is no reason to drop Codex's app server and what it serves.
            const qint64 revision = codexRevision();
            // exchange() stores the new revision and returns the old one in a single step. With 3
            // applied and 4 arriving, 3 is compared with 4 and the work goes on; a second notice
            // still at 4 finds them equal and returns.
            if (revision == std::exchange(m_appliedCodexLaunchRevision, revision))
                return;
            if (m_chatGPT && m_chatGPT->phase().kind != ChatGPTSubscription::Phase::Kind::idle) {
                // A changed command or variables: the running app server goes, and the check runs with them.
                m_chatGPT->stop();
                // This call is not forced, so it starts the client only if it is idle after the
                // stop and both switches are still on.
                applyChatGPT();
            }
        }
    }));
    m_chatGPTSubscriptions.push_back(m_services.settings.aiEnabled.observe([this](const bool&) { applyChatGPT(); }));
    applyChatGPT();
}

AIAgentOffers AIChatFeature::agentOffers() const
{
    AIAgentOffers offers = m_installedAI ? m_installedAI->agentOffers() : AIAgentOffers {};
    // The Codex models come from one source only, its own client. Whatever the manager lists for
    // it is removed first, and an entry is added back only when the client has models, so the
    // menus get no empty Codex group.
    offers.models.erase(InstalledAIKind::codex);
    if (m_chatGPT) {
        if (auto models = codexAgentModels(*m_chatGPT); !models.empty())
            offers.models[InstalledAIKind::codex] = std::move(models);
    }
    return offers;
}

PlanUsageMonitor& AIChatFeature::planUsage()
{
    if (!m_planUsage) {
        PlanUsageMonitor::Dependencies dependencies;
        dependencies.clock = &m_services.clock;
        dependencies.scheduler = &m_services.scheduler;
        m_planUsage = std::make_unique<PlanUsageMonitor>(dependencies);
    }
    return *m_planUsage;
}

PlanUsageCoordinator& AIChatFeature::planUsageCoordinator()
{
    if (m_planUsageCoordinator)
        return *m_planUsageCoordinator;
    // The lambdas below read the settings when they are called, not now. They hold references to
    // the store and to this feature, so the coordinator that keeps them must not outlive either.
    AISettingsStore& aiSettings = m_stores.aiSettings;
    PlanUsageCoordinator::Host host;
    host.aiEnabled = [this] { return m_services.settings.aiEnabled.value(); };
    host.usageMenuBarEnabled = [&aiSettings] { return aiSettings.usageMenuBarEnabled(); };
    host.usageAlertsEnabled = [&aiSettings] { return aiSettings.usageAlertsEnabled(); };
    host.codexEnabled = [&aiSettings] { return aiSettings.enabledInstalledProviders().contains(InstalledAIKind::codex); };
    // Asking for a status never starts the agents' machinery.
    host.claudeStatus = [this] {
        return m_installedAI ? m_installedAI->status(InstalledAIKind::claude) : InstalledAIStatus {};
    };
    host.readClaudeUsage = [this](CancellationToken cancel, std::function<void(PlanUsageReading)> done) {
        auto handle = std::make_shared<InstalledAIProbe::ProcessHandle>();
        // The cancel hook is set before the process is launched, so a cancellation at any later
        // point reaches the handle. A run without output still answers, with an unavailable
        // reading, so the caller isn't left waiting.
        cancel.onCancel([handle] { handle->cancel(); });
        installedAI().claudeUsageOutput(
            [done = std::move(done)](std::optional<QString> output) {
                done(output ? PlanUsageReaders::claudeReading(*output) : PlanUsageReading::unavailable());
            },
            handle);
    };
    // This builds the Codex client, and through it the agents' manager, if they don't exist yet.
    // Building is not starting: that is left to applyChatGPT(), which looks at the switches.
    host.chatGPT = &chatGPT();
    host.storedPin = [this] { return m_services.defaults.stringValue(QString::fromLatin1(PlanUsagePin::defaultsKey)); };
    host.storePin = [this](const std::optional<QString>& value) {
        const QString key = QString::fromLatin1(PlanUsagePin::defaultsKey);
        // No value removes the key, so storedPin doesn't find a leftover string at the next read.
        if (value)
            m_services.defaults.setValue(key, DefaultsValue::string(*value));
        else
            m_services.defaults.removeValue(key);
    };
    host.showMessage = [this](const QString& message, kit::DialogTone tone) { m_services.showMessage(message, tone); };
    host.askDialog = [this](const kit::DialogRequest& request, std::function<void(std::optional<int>)> answer) {
        m_services.presentDialog(request, [answer = std::move(answer)](int index) { answer(index); });
    };
    host.showAISettings = [this](const QString& section) {
        const SettingsTarget target = SettingsTarget::section(SettingsAnchor {SettingsTab::ai, section});
        m_services.showSettings(SettingsRequest {QStringLiteral("ai"), encodeSettingsTarget(target), std::nullopt});
    };
    host.makeMenuBar = [](PlanUsageCoordinator& coordinator) { return std::make_unique<PlanUsageTray>(coordinator); };
    m_planUsageCoordinator = std::make_unique<PlanUsageCoordinator>(planUsage(), std::move(host));
    return *m_planUsageCoordinator;
}

void AIChatFeature::startPlanUsage()
{
    // start() is called again after every change of either switch, and the coordinator reads both
    // through its host functions. The call at the end covers the state at startup, for which no
    // notice comes.
    m_planUsageSubscriptions.push_back(m_stores.aiSettings.observe([this](AISettingsProperty property) {
        if (property == AISettingsProperty::usageMenuBarEnabled)
            planUsageCoordinator().start();
    }));
    m_planUsageSubscriptions.push_back(m_services.settings.aiEnabled.observe([this](const bool&) { planUsageCoordinator().start(); }));
    planUsageCoordinator().start();
}

AppMCP& AIChatFeature::mcp()
{
    if (!m_mcp)
        m_mcp = std::make_unique<AppMCP>(m_services, m_stores, *this);
    return *m_mcp;
}

void AIChatFeature::refreshInstalledAI(std::function<void()> done)
{
    std::set<InstalledAIKind> wanted;
    // Either switch is enough, because quick actions use the agents too. With both off the set
    // stays empty and the local model server is not probed.
    if (m_services.settings.aiEnabled.value() || m_services.settings.quickActionsEnabled.value()) {
        wanted = m_stores.aiSettings.enabledInstalledProviders();
        probeLocalModel();
    }
    // Codex is served by its own client, which this program does not run.
    wanted.erase(InstalledAIKind::codex);
    // With nothing to check and no manager, the callback runs at once and no manager is built. If
    // there is one, it is still called with the empty set, so it learns that no agent is wanted
    // any more. With claude and codex enabled, the set passed on holds claude alone.
    if (wanted.empty() && !m_installedAI) {
        if (done)
            done();
        return;
    }
    installedAI().refreshAll(wanted, std::move(done));
}

// The setting is tested first because aiProviders() would build the whole registry, which is not
// wanted while this source is off. The result comes back later through availabilityChanged, not
// from this call.
void AIChatFeature::probeLocalModel()
{
    // A model server started or stopped since the last look shows in the menus.
    if (m_stores.aiSettings.isEnabled(AIModelSource{AIModelSource::Case::appleIntelligence, {}}))
        aiProviders().localModel().probe();
}

void AIChatFeature::recheckInstalledAI(std::function<void()> done)
{
    std::set<InstalledAIKind> wanted;
    if (m_services.settings.aiEnabled.value() || m_services.settings.quickActionsEnabled.value()) {
        wanted = m_stores.aiSettings.enabledInstalledProviders();
        probeLocalModel();
    }
    wanted.erase(InstalledAIKind::codex);
    if (wanted.empty())
        return refreshInstalledAI(std::move(done));
    InstalledAIManager& agents = installedAI();
    for (const InstalledAIKind kind : wanted) {
        const auto phase = agents.status(kind).phase.kind;
        // Only agents whose last check has ended are asked again here. An idle one is started by
        // refreshAll() below, and one being checked is left to finish, so opening the menu several
        // times doesn't restart a running check.
        if (phase != InstalledAIStatus::Phase::Case::idle && phase != InstalledAIStatus::Phase::Case::checking)
            agents.refresh(kind);
    }
    applyChatGPT();
    // Starts the idle ones and waits for every check now running.
    agents.refreshAll(wanted, std::move(done));
}

void AIChatFeature::startInstalledAI()
{
    // The subscriptions are members: the observers never outlive the feature.
    AISettingsStore& aiSettings = m_stores.aiSettings;
    m_appliedLaunchRevisions = aiSettings.launchRevisions();
    m_installedAISubscriptions.push_back(aiSettings.observe([this, &aiSettings](AISettingsProperty property) {
        if (property == AISettingsProperty::enabledInstalledProviders) {
            refreshInstalledAI();
        } else if (property == AISettingsProperty::launchRevisions) {
            // An agent whose command or variables changed is checked again with them.
            const auto current = aiSettings.launchRevisions();
            // Changes made while both switches are off start no checks. They need none: the
            // observers of the two switches call refreshInstalledAI() when either comes on.
            const bool active = m_services.settings.aiEnabled.value() || m_services.settings.quickActionsEnabled.value();
            for (const auto& [kind, revision] : current) {
                const auto applied = m_appliedLaunchRevisions.find(kind);
                // A kind without an applied entry counts as changed, as does one with another
                // revision. With claude applied at 2 and now at 3, claude is checked again, while
                // an agent still at its old number is left alone. Codex is skipped because
                // startChatGPT() watches its revision itself.
                if ((applied == m_appliedLaunchRevisions.end() || applied->second != revision) && active
                    && kind != InstalledAIKind::codex && aiSettings.enabledInstalledProviders().contains(kind))
                    installedAI().refresh(kind);
            }
            // The new revisions are taken over even if nothing was checked, so the same change
            // isn't acted on again at the next notice.
            m_appliedLaunchRevisions = current;
        }
    }));
    m_installedAISubscriptions.push_back(m_services.settings.aiEnabled.observe([this](const bool&) { refreshInstalledAI(); }));
    m_installedAISubscriptions.push_back(m_services.settings.quickActionsEnabled.observe([this](const bool&) { refreshInstalledAI(); }));
    // The observers report changes only, so the state at startup needs this first call.
    refreshInstalledAI();
}

} // namespace kv
