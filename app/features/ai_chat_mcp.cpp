// The MCP servers of the AI chat module; see ai_chat.h.

#include "app/features/ai_chat.h"

#include "ai/codex/chatgpt_subscription_manager.h"

#include "ai/providers/ai_preferences.h"
#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_surfaces.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/providers/tool_loop.h"
#include "app/kernel/app_core_environment.h"
#include "settings/app_settings.h"
#include "core/executable_locator.h"
#include "core/keychain_secret_store.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/sleep_watch.h"
#include "platform/web_link.h"

#include <QCoreApplication>

namespace kv {

namespace {

// A reply that offers the tools ready when it starts; its calls go back to the servers they
// came from, asking first where the server's trust says so.
class MCPChatProvider final : public AIProvider {
public:
    // Base provider and limits are fixed for the life of this object, while the tools are looked
    // up anew for each request. The coordinator is held by reference, so it has to outlive the
    // provider.
    MCPChatProvider(std::shared_ptr<AIProvider> base, MCPCoordinator& coordinator, std::optional<int> rounds,
                    std::set<QString> excluded, std::optional<QString> mention)
        : m_base(std::move(base)), m_coordinator(coordinator), m_rounds(rounds), m_excluded(std::move(excluded)),
          m_mention(std::move(mention))
    {
    }

    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override
    {
        // Requests outside a chat (a chat's title) call no tools.
        if (!request.conversationID)
            return m_base->stream(request);
        // Taken per request, not in the constructor, so a server that becomes ready between two
        // replies can be offered in the second one.
        MCPToolOffer offer = m_coordinator.toolsForModel(m_mention);
        // The exclusions come before the emptiness check: when they leave no tools, the request
        // goes straight to the base provider, without the tool loop around it.
        offer.dropServers(m_excluded);
        if (offer.tools.empty())
            return m_base->stream(request);
        // The fallback is not reached here, because requests without a conversation ID have
        // already returned above.
        const QUuid chat = request.conversationID.value_or(QUuid());
        AIToolLoopProvider loop(
            m_base, offer.tools,
            [coordinator = &m_coordinator, offer, chat](const AIToolCall& call, std::function<void(AIToolResult)> done) {
                // The offer is captured by value, so a call made late in the reply is matched
                // against the tools this reply was given, even if the servers have changed since.
                // The coordinator is captured as a plain pointer and must still exist when a call
                // arrives.
                coordinator->invokeTool(offer, call, chat, std::move(done));
            },
            m_rounds);
        return loop.stream(request);
    }

private:
    std::shared_ptr<AIProvider> m_base;
    MCPCoordinator& m_coordinator;
    std::optional<int> m_rounds;
    std::set<QString> m_excluded;
    std::optional<QString> m_mention;
};

} // namespace

// Keeps the actions in the order of the question, because the dialog answers with an index and
// that index is read against the question's own list.
kit::DialogRequest mcpConsentDialogRequest(const MCPConsentQuestion& question)
{
    kit::DialogRequest request;
    request.title = question.title;
    request.message = question.message;
    request.symbol = question.symbol;
    // Three actions with a cancelIndex of 2 get the roles standard, standard, cancel. A
    // cancelIndex that matches no action leaves them all standard.
    for (int i = 0; i < question.actions.size(); ++i)
        request.actions.push_back({question.actions[i], i == question.cancelIndex ? kit::DialogAction::Role::cancel
                                                                                  : kit::DialogAction::Role::standard});
    request.defaultIndex = question.defaultIndex;
    request.cancelIndex = question.cancelIndex;
    return request;
}

// Builds the parts in order of dependence: secrets, sign-in, transport context, server manager,
// coordinator, settings calls. Later parts hold references or plain pointers to earlier ones, so
// reordering these steps would hand out pointers to objects that do not exist yet. Settings are
// first applied in start().
AppMCP::AppMCP(CoreServices& core, const AIChatStores& stores, AIChatFeature& chat)
    : m_services(core), m_stores(stores),
      m_chat(chat),
      m_settings(core.environment.defaults),
      m_approvals(core.environment.defaults),
      m_processes(std::make_unique<LinuxProcessChannelLauncher>(core.environment.scheduler))
{
    m_secrets = std::make_unique<MCPSecretStore>(KeychainSecretStore(
        core.secretStore(), KeychainSecretStore::serviceName(QString::fromLatin1(MCPSecretStore::serviceSuffix),
                                                            core.environment.bundleIdentifier)));
    MCPOAuthManager::Options oauthOptions;
    // Only the browser's answer tells whether the sign-in page opened: one that none took says
    // so and gives the address to open by hand, while the sign-in waits for it.
    oauthOptions.openURL = [this](const QUrl& url) {
        openWebLink(url, &m_linkContext, [this, url](std::optional<QString> failure) {
            if (failure && m_services.showFailure)
                m_services.showFailure(*failure + QStringLiteral("\n\n")
                                       + QCoreApplication::translate("AppMCP", "To sign in, open this address in a browser: %1")
                                             .arg(url.toString(QUrl::FullyEncoded)));
        });
        // Returned before the browser has answered; the outcome arrives later in the callback
        // above.
        return true;
    };
    m_oauth = std::make_unique<MCPOAuthManager>(*m_secrets, core.environment.scheduler, core.environment.clock,
                                                std::move(oauthOptions));
    // This local is copied into the lambdas that outlive the constructor, but the launcher,
    // scheduler and sign-in pointers inside it still refer to objects that must stay alive.
    MCPTransportContext context;
    context.launcher = m_processes.get();
    context.tokenProvider = [oauth = m_oauth.get()](const MCPServer& server) { return oauth->tokenProvider(server); };
    context.scheduler = &core.environment.scheduler;
    // Both environments are read once, here. A variable that changes while the program runs does
    // not reach connections made from this context.
    context.searchEnvironment = currentEnvironment();
    context.processEnvironment = currentEnvironment();
    // A server that demands a sign-in its token cannot give shows as needing one in its editor.
    const auto toldToSignIn = [oauth = m_oauth.get()](MCPServerConnection& connection) {
        connection.setSignInRequiredHandler([oauth](const MCPServer& server) { oauth->markSignInRequired(server); });
    };
    // Wraps the ordinary connection maker so that each connection has its sign-in handler before
    // the manager receives it.
    m_manager = std::make_unique<MCPServerManager>(
        [make = MCPServerManager::connectionMaker(*m_secrets, context), toldToSignIn](const MCPServer& server) {
            auto connection = make(server);
            toldToSignIn(*connection);
            return connection;
        },
        core.environment.scheduler);
    m_wake = SleepWatch::watchWake([manager = m_manager.get()] { manager->woke(); });
    MCPCoordinator::Hooks hooks;
    // Both switches are read at the time of the call, so the hook follows the settings without
    // being installed again.
    hooks.mcpOn = [&core] { return core.settings.aiEnabled.value() && core.settings.mcpEnabled.value(); };
    // With no chat coordinator yet the answer is false. checkOwnTools() makes the same check
    // before it asks.
    hooks.chatsRunTheirOwnTools = [&chat] { return chat.hasAIChatCoordinator() && chat.aiChatCoordinator().chatsRunTheirOwnTools(); };
    // A Codex app server started with a server that is no longer usable is released.
    hooks.shareHandles = [&chat](const std::set<QString>& handles) {
        if (chat.hasChatGPT())
            chat.chatGPT().toolServersChanged(handles);
    };
    hooks.ask = [&core, chats = &stores.chats](const MCPConsentQuestion& question, std::function<void(int)> answer) {
        // The palette's chat asking for its own tool is the screen the user is in.
        core.presentScreenDialog(mcpConsentDialogRequest(question), std::move(answer), [&core, chats, chat = question.chat] {
            // All three must hold: the question belongs to a chat, the palette shows its AI
            // screen, and that screen still has the same chat. Only the chat's ID is captured, so
            // moving the palette to another chat turns the answer to false.
            return !chat.isNull() && core.isPaletteShowing(PaletteMode::ai) && chats->quickAI().session().id == chat;
        });
    };
    hooks.withdraw = [&core] { core.dismissDialog(); };
    hooks.accessToken = [oauth = m_oauth.get()](const MCPServer& server, int minimumValidity,
                                                std::function<void(MCPOAuth::Result<QString>)> done) {
        oauth->accessToken(server, std::nullopt, minimumValidity, std::move(done));
    };
    // Does nothing when no sign-in is under way.
    hooks.cancelSignIn = [oauth = m_oauth.get()] {
        if (const auto signingIn = oauth->signingIn())
            oauth->cancelSignIn(*signingIn);
    };
    hooks.forgetSignIn = [oauth = m_oauth.get()](const QUuid& id) { oauth->forget(id); };
    m_coordinator = std::make_unique<MCPCoordinator>(m_settings, *m_manager, *m_secrets, m_approvals, std::move(hooks));
    MCPSettingsCalls::Hooks callHooks;
    callHooks.mcpOn = [&core] { return core.settings.aiEnabled.value() && core.settings.mcpEnabled.value(); };
    // Uses the secrets passed in by the caller instead of reading the stored ones, and returns the
    // connection to the caller without registering it with the manager. It gets the same sign-in
    // handler as a managed connection.
    callHooks.makeTestConnection = [context, toldToSignIn](const MCPServer& server, const MCPSecretStore::Secrets& secrets) {
        auto connection = std::make_unique<MCPServerConnection>(server, makeMCPTransportFactory(secrets, context));
        toldToSignIn(*connection);
        return connection;
    };
    callHooks.signIn = [oauth = m_oauth.get()](const MCPServer& server, const QJsonObject& credentials,
                                               std::function<void(std::optional<QString>)> done) {
        // Credentials in the full JSON form win; otherwise they are built from the two typed
        // fields. A field that is absent reads as an empty string.
        const auto typed = MCPOAuth::Credentials::fromJson(credentials)
                               .value_or(MCPOAuth::Credentials::typed(credentials.value("clientID").toString(),
                                                                      credentials.value("clientSecret").toString()));
        // The settings side expects an optional error text: success becomes no value, failure
        // becomes the error's description. Sign-out below follows the same convention.
        return oauth->signIn(server, typed, [done = std::move(done)](MCPOAuth::Result<void> result) {
            done(result ? std::nullopt : std::optional<QString>(result.error().description()));
        });
    };
    callHooks.forgetSignIn = [oauth = m_oauth.get()](const QUuid& id) { oauth->forget(id); };
    callHooks.signOut = [oauth = m_oauth.get()](const QUuid& id, std::function<void(std::optional<QString>)> done) {
        oauth->signOut(id, [done = std::move(done)](MCPOAuth::Result<void> result) {
            done(result ? std::nullopt : std::optional<QString>(result.error().description()));
        });
    };
    m_settingsCalls = std::make_unique<MCPSettingsCalls>(m_settings, *m_coordinator, *m_manager, *m_secrets, std::move(callHooks));
}

AppMCP::~AppMCP() = default;

// Observers are connected first, then the current state is applied once, and last the answer to
// who runs the tools is recorded as the baseline for later comparisons.
void AppMCP::start()
{
    m_subscriptions.push_back(m_settings.observe([this](const std::vector<MCPServer>&) { m_coordinator->applySettings(); }));
    m_subscriptions.push_back(m_services.settings.aiEnabled.observe([this](const bool&) { m_coordinator->applySettings(); }));
    m_subscriptions.push_back(m_services.settings.mcpEnabled.observe([this](const bool&) { m_coordinator->applySettings(); }));
    // The default model and each live chat's model decide whether the agents run the servers.
    m_subscriptions.push_back(m_stores.aiSettings.observe([this](AISettingsProperty) { checkOwnTools(); }));
    // The receiver is the chats object, so this connection does not end with AppMCP. Since the
    // lambda uses this, stop() has to cut it. The chats are followed again before the check, so
    // newly live ones are already watched.
    QObject::connect(&m_stores.chats, &AIChatSurfacesState::surfacesChanged, &m_stores.chats, [this] {
        followChats();
        checkOwnTools();
    });
    followChats();
    m_coordinator->applySettings();
    checkOwnTools();
}

// Rebuilds the connections from scratch whenever the set of live chats changes. Without the
// disconnect, a chat that stays live through two changes would call checkOwnTools() several times
// for one session change.
void AppMCP::followChats()
{
    for (const auto& connection : m_chatConnections)
        QObject::disconnect(connection);
    m_chatConnections.clear();
    for (AIChatState* state : m_stores.chats.liveStates())
        m_chatConnections.push_back(QObject::connect(state, &AIChatState::sessionChanged, state, [this] { checkOwnTools(); }));
}

// Applies the settings only when the answer flips. From unset to true it is just recorded, true to
// true does nothing, and true to false applies the settings. This keeps ordinary session changes,
// which can be frequent, from reapplying the servers each time.
void AppMCP::checkOwnTools()
{
    if (!m_chat.hasAIChatCoordinator())
        return;
    const bool now = m_chat.aiChatCoordinator().chatsRunTheirOwnTools();
    const bool changed = m_chatsRunTheirOwnTools && *m_chatsRunTheirOwnTools != now;
    // Stored before the settings are applied, so a call that came back here in the meantime would
    // compare with the new value.
    m_chatsRunTheirOwnTools = now;
    if (changed)
        m_coordinator->applySettings();
}

// Cuts the sources of change before stopping the servers. In the other order, a late settings or
// chat change could apply the settings again after stopAll().
void AppMCP::stop()
{
    // A lambda cannot be named when disconnecting, so the null slot removes every connection of
    // this signal whose receiver is the chats object.
    QObject::disconnect(&m_stores.chats, &AIChatSurfacesState::surfacesChanged, &m_stores.chats, nullptr);
    for (const auto& connection : m_chatConnections)
        QObject::disconnect(connection);
    m_chatConnections.clear();
    m_subscriptions.clear();
    if (const auto signingIn = m_oauth->signingIn())
        m_oauth->cancelSignIn(*signingIn);
    m_manager->stopAll();
}

// With either switch off the base provider comes back unwrapped. With both on it is wrapped even
// if no tool is ready now, because the wrapper looks for tools at each request.
std::shared_ptr<AIProvider> AppMCP::withTools(std::shared_ptr<AIProvider> base, std::set<QString> excluded,
                                              std::optional<QString> mention)
{
    if (!(m_services.settings.aiEnabled.value() && m_services.settings.mcpEnabled.value()))
        return base;
    // The round limit is read now and stays with this provider; a later change of the setting
    // applies to providers made after it.
    return std::make_shared<MCPChatProvider>(std::move(base), *m_coordinator, aiToolRoundsLimit(m_stores.aiSettings.toolRounds()),
                                             std::move(excluded), std::move(mention));
}

// For agents that connect to the tool servers themselves: they get the server list and a consent
// callback instead of ready-made tool calls. A session is returned even if the list later turns
// out empty, as the list is only fetched when asked for.
std::optional<AIToolServerSession> AppMCP::agentToolSession(std::optional<QString> mention, std::set<QString> excluded,
                                                            const QUuid& chat, bool refuseCalls)
{
    if (!(m_services.settings.aiEnabled.value() && m_services.settings.mcpEnabled.value()))
        return std::nullopt;
    AIToolServerSession session;
    session.servers = [this, mention = std::move(mention),
                       excluded = std::move(excluded)](std::function<void(std::vector<AIToolServer>)> done) {
        m_coordinator->agentToolServers(mention, [excluded, done = std::move(done)](std::vector<AIToolServer> servers) {
            // Exclusions are applied to the delivered list, by server handle, so they hold for
            // whatever servers are available at that moment.
            std::erase_if(servers, [&](const AIToolServer& server) { return excluded.contains(server.handle); });
            done(std::move(servers));
        });
    };
    // The servers are still listed in this mode, but each call that asks for consent is refused at
    // once, without a dialog. The returned function is empty because no question is left open.
    if (refuseCalls) {
        session.consent = [](const AIToolServerCall&, std::function<void(bool)> done) -> std::function<void()> {
            done(false);
            return {};
        };
        session.rounds = 1;
        return session;
    }
    // The program shows one dialog at a time and refuses a second: calls an agent wants at
    // once are asked one after another.
    session.consent = oneQuestionAtATime([this, chat](const AIToolServerCall& call, std::function<void(bool)> done) {
        return m_coordinator->mayAgentCallTool(call.handle, call.tool, chat, std::move(done));
    });
    session.rounds = aiToolRoundsLimit(m_stores.aiSettings.toolRounds());
    return session;
}

// For agents whose tool calls come back to this program to be run. Unlike agentToolSession(), the
// tools are gathered immediately, so no tools means no session.
std::optional<AIToolSession> AppMCP::agentToolCalls(const std::optional<QString>& mention,
                                                    const std::set<QString>& excluded, const QUuid& chat)
{
    if (!(m_services.settings.aiEnabled.value() && m_services.settings.mcpEnabled.value()))
        return std::nullopt;
    MCPToolOffer offer = m_coordinator->toolsForModel(mention);
    offer.dropServers(excluded);
    if (offer.tools.empty())
        return std::nullopt;
    AIToolSession session;
    session.tools = offer.tools;
    // Without a limit in the settings, maxCalls keeps its default. The number here bounds calls: a
    // limit of 5 becomes 5 calls.
    if (const auto rounds = aiToolRoundsLimit(m_stores.aiSettings.toolRounds()))
        session.maxCalls = *rounds;
    // Holds its own copy of the offer, so calls are resolved against exactly the tools listed in
    // this session.
    session.invoke = [coordinator = m_coordinator.get(), offer, chat](const AIToolCall& call,
                                                                       std::function<void(AIToolResult)> done) {
        coordinator->invokeTool(offer, call, chat, std::move(done));
    };
    return session;
}

// Passes on the coordinator's answer without checking the AI and MCP switches itself, unlike the
// methods above that hand out tools.
std::set<QString> AppMCP::toolHandles() const
{
    return m_coordinator->addressableHandles();
}

} // namespace kv
