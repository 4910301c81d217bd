// The user's path of a Quick AI question in one process: the core's own stores and coordinator,
// the real HTTP provider against a stand-in service on loopback, the key in gnome-keyring on a
// private D-Bus session, and a real "ai-chats.sqlite3".

#include "app/kernel/app_core.h"
#include "app/features/quick_actions_app.h"
#include "app/kernel/deep_link_coordinator.h"
#include "app/kernel/deep_link_wiring.h"
#include "app/kernel/built_in_commands.h"
#include "app/features/built_in_commands.h"
#include "app/features/ai_chat.h"
#include "app/features/quick_actions.h"
#include "app/features/launcher.h"

#include "ai/agents/installed_cli_provider.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/providers/ai_provider_registry.h"
#include "core/sqlite.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/kit_environment.h"
#include "platform/hot_key_backends.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/memory/memory_application_windows.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"
#include "testing/secret_service.h"
#include "testing/temp_home.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

QByteArray fragment(const QString& text)
{
    const QJsonObject delta{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject event{{QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// 20 fragments 50 ms apart, then the end of the stream.
testing::FakeResponse answer(const QStringList& parts, bool finish = true)
{
    testing::FakeResponse response;
    for (const QString& part : parts)
        response.chunks.push_back({fragment(part), 50ms});
    if (finish)
        response.chunks.push_back({"data: [DONE]\n\n", 10ms});
    return response;
}

struct ChatFlow : ::testing::Test {
    // One keyring for the suite: the keyring client keeps its session-bus connection.
    static inline testing::PrivateSecretService* s_keyring = nullptr;
    static inline QtKeychainSecretStore* s_secrets = nullptr;
    static void SetUpTestSuite()
    {
        s_keyring = new testing::PrivateSecretService();
        if (s_keyring->isRunning())
            s_secrets = new QtKeychainSecretStore(std::chrono::seconds(20));
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(s_secrets, nullptr);
        delete std::exchange(s_keyring, nullptr);
    }

    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    QtScheduler scheduler;
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    MemoryWindowSystem windows;
    MemoryApplicationWindows applicationWindows;
    kit::KitEnvironment kit;
    MemoryPasteboard pasteboard;
    testing::FakeProvider service;
    QStringList messages;
    std::unique_ptr<AppCore> core;
    QUuid connection;

    void SetUp() override
    {
        if (!s_secrets)
            GTEST_SKIP() << s_keyring->problem().toStdString();
        ASSERT_TRUE(service.listen());
        AppCoreEnvironment environment{defaults, login, scheduler, SystemClock::instance(), backends, windows,
                                       applicationWindows, kit, home.paths()};
        environment.scanInput = [] {
            ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
            input.dataDirs.clear();
            return input;
        };
        environment.showMessage = [this](const QString& m, kit::DialogTone) { messages << m; };
        environment.presentDialog = [](kit::DialogRequest, std::function<void(int)>) {};
        environment.secrets = s_secrets;
        pasteboard.announces = true;
        environment.pasteboard = &pasteboard;
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        core = std::make_unique<AppCore>(std::move(environment));
        core->settings.aiEnabled.set(true);

        AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
        local.name = QStringLiteral("Local");
        local.baseURL = service.url(QStringLiteral("/v1"));
        local.models = {QStringLiteral("llama")};
        core->aiSettings.saveConnection(local);
        core->aiSettings.setDefaultModel(AIModelSelection::api(local.id, QStringLiteral("llama")));
        connection = local.id;
        ASSERT_TRUE(core->feature<AIChatFeature>().aiProviders().apiKeys().write(QStringLiteral("sk-flow-key"), local.id));
        core->start();
    }

    QString databasePath() const { return home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3"); }
    const ChatMessage& reply() const { return core->aiChats.quickAI().session().messages.back(); }
};

TEST_F(ChatFlow, AQuickAIQuestionStreamsIsStoredAndNamed)
{
    QStringList parts;
    for (int i = 0; i < 20; ++i)
        parts << QStringLiteral("word%1 ").arg(i);
    // The question and the request that names the chat go out side by side.
    testing::FakeResponse streamed = answer(parts);
    streamed.bodyContains = "general-purpose assistant";
    testing::FakeResponse naming = answer({QStringLiteral("Title: Counting words.")});
    naming.bodyContains = "Name this conversation";
    service.enqueue(streamed);
    service.enqueue(naming);

    AIChatState& quick = core->aiChats.quickAI();
    ASSERT_TRUE(core->feature<AIChatFeature>().aiChatCoordinator().send(QStringLiteral("Count to twenty?"), quick));
    ASSERT_TRUE(testing::waitUntil([&] { return !quick.isStreaming(); }, 30s));

    // One streaming request with the question, the built-in instructions and the keyring's key.
    const auto& requests = service.requests();
    const auto question = std::find_if(requests.begin(), requests.end(), [](const testing::RecordedRequest& r) {
        return r.body.contains("general-purpose assistant");
    });
    ASSERT_NE(question, requests.end());
    const testing::RecordedRequest& request = *question;
    EXPECT_EQ(request.headers.at("authorization"), QByteArray("Bearer sk-flow-key"));
    EXPECT_EQ(request.headers.at("accept"), QByteArray("text/event-stream"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_TRUE(body.value(QStringLiteral("stream")).toBool());
    const QJsonArray sent = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].toObject().value(QStringLiteral("content")).toString().startsWith(
        QStringLiteral("You are a general-purpose assistant.")));
    EXPECT_EQ(sent[1].toObject().value(QStringLiteral("content")).toString(), QStringLiteral("Count to twenty?"));

    // The stored reply is the fragments joined, complete, and the chat gets its title.
    EXPECT_EQ(reply().text, parts.join(QString()));
    EXPECT_EQ(reply().state, ChatMessage::State::complete);
    ChatHistoryStore reader(databasePath());
    const auto stored = reader.session(quick.session().id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages.back().text, parts.join(QString()));
    EXPECT_EQ(stored->messages.back().state, ChatMessage::State::complete);
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto listed = core->chatHistory.conversation(quick.session().id);
        return listed && listed->generatedTitle;
    }, 30s));
    EXPECT_EQ(core->chatHistory.conversation(quick.session().id)->generatedTitle, QStringLiteral("Counting words"));
    reader.reload();
    EXPECT_EQ(reader.conversation(quick.session().id)->generatedTitle, QStringLiteral("Counting words"));
}

TEST_F(ChatFlow, ARateLimitIsStoredAsAFailedReply)
{
    testing::FakeResponse limited = testing::FakeResponse::json(429, R"({"error":{"message":"slow down"}})");
    limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("7")));
    // The request that names the chat goes out beside the question, and either may come in
    // first: both are refused, so the question always meets the limit.
    limited.repeat = true;
    service.enqueue(limited);
    AIChatState& quick = core->aiChats.quickAI();
    ASSERT_TRUE(core->feature<AIChatFeature>().aiChatCoordinator().send(QStringLiteral("Hello?"), quick));
    ASSERT_TRUE(testing::waitUntil([&] { return !quick.isStreaming(); }, 30s));
    EXPECT_EQ(reply().state, ChatMessage::State::failed);
    // The sentence, then what the service said.
    EXPECT_EQ(reply().text, QStringLiteral("Rate limit reached — retry after 7 seconds.\n\nslow down"));
    ChatHistoryStore reader(databasePath());
    EXPECT_EQ(reader.session(quick.session().id)->messages.back().text, reply().text);
}

TEST_F(ChatFlow, AStoreOpenedMidReplyReadsItAsInterrupted)
{
    // Whichever of the question and the naming request comes in first, both get the slow stream.
    testing::FakeResponse slow = answer({QStringLiteral("partial"), QStringLiteral(" answer")}, false);
    slow.repeat = true;
    service.enqueue(slow);
    AIChatState& quick = core->aiChats.quickAI();
    ASSERT_TRUE(core->feature<AIChatFeature>().aiChatCoordinator().send(QStringLiteral("Slow one?"), quick));
    ASSERT_TRUE(testing::waitUntil([&] { return reply().text == QStringLiteral("partial"); }, 30s));
    ChatHistoryStore second(databasePath());
    const auto loaded = second.session(quick.session().id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->messages.back().text, QStringLiteral("Response interrupted."));
    EXPECT_EQ(loaded->messages.back().state, ChatMessage::State::failed);
    quick.stopReply();
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// Quick AI: nothing while AI is off; a question goes to the palette chat; reopening continues the
// last chat or starts afresh by the "opens to" setting; the chat moves to the window whole; AI
// switched off takes the palette off its AI screen.
TEST_F(ChatFlow, QuickAIAsksContinuesAndHandsOverToTheWindow)
{
    QuickAICoordinator& quickAI = core->feature<AIChatFeature>().quickAI();
    AIChatState& quick = core->aiChats.quickAI();
    core->settings.aiEnabled.set(false);
    quickAI.ask(QStringLiteral("Hello?"));
    EXPECT_FALSE(quickAI.pasteAttachments({home.paths().home() + QStringLiteral("/a.txt")}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(quick.session().messages.empty());
    core->settings.aiEnabled.set(true);

    // Only spaces: the AI screen opens, nothing is sent.
    quickAI.ask(QStringLiteral("   "));
    EXPECT_EQ(core->palette.mode(), PaletteMode::ai);
    EXPECT_TRUE(service.requests().empty());

    // Without a model the question is not lost: it stays in the field under the notice.
    const auto model = core->aiSettings.defaultModel();
    core->aiSettings.setDefaultModel(std::nullopt);
    core->palette.setQuery(QStringLiteral("Hello?"));
    quickAI.ask(core->palette.query());
    EXPECT_EQ(core->palette.query(), QStringLiteral("Hello?"));
    EXPECT_EQ(core->aiChats.quickAI().notice(), QStringLiteral("Choose a default AI model in Settings."));
    EXPECT_TRUE(service.requests().empty());
    core->aiSettings.setDefaultModel(model);

    // The question and the request that names the chat go out side by side, in either order.
    testing::FakeResponse naming = answer({QStringLiteral("Title: Greeting.")});
    naming.bodyContains = "Name this conversation";
    service.enqueue(naming);
    service.enqueue(answer({QStringLiteral("Hi there.")}));
    // Tab in the launcher hands over the palette's own query, which asking empties.
    core->palette.setQuery(QStringLiteral("Hello?"));
    quickAI.ask(core->palette.query());
    AIChatState& asked = core->aiChats.quickAI();
    ASSERT_TRUE(testing::waitUntil([&] { return !asked.session().messages.empty() && !asked.isStreaming(); }, 30s));
    EXPECT_EQ(asked.session().messages.front().text, QStringLiteral("Hello?"));
    EXPECT_TRUE(core->palette.query().isEmpty());
    const QUuid first = asked.session().id;
    ASSERT_TRUE(testing::waitUntil([&] { return core->chatHistory.conversation(first).has_value(); }, 30s));

    // Ctrl+Shift+C copies the answer without a word; a clipboard that refuses it is reported.
    const qsizetype told = messages.size();
    quickAI.copyLastResponse();
    EXPECT_EQ(pasteboard.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("Hi there."));
    EXPECT_EQ(messages.size(), told);
    pasteboard.refusesWrites = true;
    quickAI.copyLastResponse();
    pasteboard.refusesWrites = false;
    EXPECT_EQ(messages.mid(told), QStringList{QStringLiteral("The response could not be copied.")});
    // The block of suggested replies is the chips' markup, not part of the answer the user reads.
    {
        const ChatSession answered = asked.session();
        ChatSession withChoices = answered;
        withChoices.messages.back().text = QStringLiteral("Hi there.\n\n```choices\nTell me more\n```");
        asked.replaceSession(withChoices);
        quickAI.copyLastResponse();
        EXPECT_EQ(pasteboard.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("Hi there."));
        asked.replaceSession(answered);
    }

    // "Opens to" the recent chat, never timed out: the chat is kept.
    core->aiSettings.setOpensTo(AIOpensTo::recent);
    core->aiSettings.setNewChatAfter(AINewChatAfter::never);
    quickAI.prepareChat();
    EXPECT_EQ(core->aiChats.quickAI().session().id, first);
    // A new conversation each time: a chat with messages is replaced by an empty one.
    core->aiSettings.setOpensTo(AIOpensTo::newConversation);
    quickAI.prepareChat();
    EXPECT_NE(core->aiChats.quickAI().session().id, first);
    EXPECT_TRUE(core->aiChats.quickAI().session().messages.empty());
    // Back to the recent chat: the empty palette chat reopens the stored conversation.
    core->aiSettings.setOpensTo(AIOpensTo::recent);
    quickAI.prepareChat();
    EXPECT_EQ(core->aiChats.quickAI().session().id, first);

    // ⌘J: the chat goes to the window whole, with what was typed as its draft.
    core->palette.setQuery(QStringLiteral("and then?"));
    quickAI.moveToChatWindow();
    EXPECT_EQ(core->aiChats.window().session().id, first);
    EXPECT_EQ(core->aiChats.window().draft(), QStringLiteral("and then?"));
    // A link with a text for the chat adds it on a line of its own; the draft typed stays.
    DeepLinkInput link;
    link.fallbackText = QStringLiteral("from a link");
    ASSERT_TRUE(performCommandLink(*core, CommandID::aiChat, link));
    EXPECT_EQ(core->aiChats.window().draft(), QStringLiteral("and then?\nfrom a link"));
    EXPECT_TRUE(core->palette.query().isEmpty());
    EXPECT_TRUE(core->aiChats.quickAI().session().messages.empty());
    ASSERT_TRUE(core->feature<AIChatFeature>().aiChatWindow()->window());

    // AI off: the palette leaves its AI screens and the chat window, whose chats are gone, closes.
    core->palette.reset(PaletteMode::aiHistory);
    core->settings.aiEnabled.set(false);
    ASSERT_TRUE(testing::waitUntil([&] { return core->palette.mode() == PaletteMode::launcher; }));
    EXPECT_TRUE(testing::waitUntil([&] { return !core->feature<AIChatFeature>().aiChatWindow()->window(); }));
}

// The chat window closes with Escape and with Ctrl+Q from its composer, and comes back with
// the chat it had.
TEST_F(ChatFlow, TheChatWindowClosesWithItsKeysAndKeepsItsChat)
{
    AIChatFeature& feature = core->feature<AIChatFeature>();
    core->aiChats.window().setDraft(QStringLiteral("kept draft"));
    const QUuid chat = core->aiChats.window().session().id;
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        feature.showAIChatWindow(false);
        QWidget* window = feature.aiChatWindow()->window();
        if (!window)
            return false;
        if (!testing::waitUntil([&] { return QApplication::activeWindow() == window && QApplication::focusWidget(); }))
            return false;
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        return testing::waitUntil([&] { return !feature.aiChatWindow()->window(); });
    };
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier)) << "Escape did not close the window";
    EXPECT_TRUE(press(Qt::Key_Q, Qt::ControlModifier)) << "Ctrl+Q did not close the window";
    EXPECT_EQ(core->aiChats.window().session().id, chat);
    EXPECT_EQ(core->aiChats.window().draft(), QStringLiteral("kept draft"));
    EXPECT_EQ(core->activationPolicy.openWindowCount(), 0u);
}

// The AI Chat command puts the chat window away while that window has the keyboard (or had it
// until the palette showed over it) and opens it otherwise; the command's link only opens it.
TEST_F(ChatFlow, TheAIChatCommandPutsAwayTheChatWindowThatHasTheKeyboard)
{
    AIChatFeature& feature = core->feature<AIChatFeature>();
    const auto chatWindow = [&] { return feature.aiChatWindow()->window(); };
    const auto focusChat = [&] {
        QWidget* window = chatWindow();
        if (!window)
            return false;
        window->activateWindow();
        return testing::waitUntil([&] { return window->isActiveWindow(); });
    };
    const auto run = [&] { core->feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::aiChat); };

    run();
    ASSERT_TRUE(focusChat()) << "the command opens the window";
    run();
    EXPECT_TRUE(testing::waitUntil([&] { return !chatWindow(); })) << "its shortcut over the window puts it away";
    run();
    ASSERT_TRUE(focusChat()) << "and brings it back";

    core->deepLinkCoordinator().open(QUrl(QStringLiteral("kestrova://command/ai-chat-window")), DeepLinkSource::outside);
    EXPECT_TRUE(chatWindow()) << "a link handed over while the window has the keyboard leaves it open";

    // From the palette over the chat window: the window it hands the keyboard back to counts.
    windows.active = DesktopWindow{quintptr(chatWindow()->winId()), QCoreApplication::applicationPid(), {}};
    core->openLauncher(std::nullopt, true);
    ASSERT_TRUE(core->windowController().isPanelVisible());
    run();
    EXPECT_FALSE(core->windowController().isPanelVisible());
    EXPECT_TRUE(testing::waitUntil([&] { return !chatWindow(); })) << "the palette's row over the window puts it away";

    // Over another program's window the open chat window stays and comes forward.
    run();
    ASSERT_TRUE(chatWindow());
    windows.active = DesktopWindow{4242, 1, QStringLiteral("Other")};
    core->openLauncher(std::nullopt, true);
    ASSERT_TRUE(core->windowController().isPanelVisible());
    run();
    EXPECT_FALSE(core->windowController().isPanelVisible());
    EXPECT_TRUE(chatWindow());
}

// A quick action's request asks for no tools: an agent that runs it is handed no tool servers.
TEST_F(ChatFlow, AQuickActionHandsItsAgentNoToolServers)
{
    core->settings.mcpEnabled.set(true);
    core->aiSettings.setEnabledInstalledProviders({InstalledAIKind::claude});
    core->aiSettings.setDefaultModel(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet")));
    const auto made = core->feature<QuickActionsFeature>().quickActions().makeProvider(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    ASSERT_TRUE(made) << made.error().message.toStdString();
    const auto* agent = dynamic_cast<const InstalledCLIProvider*>(made->get());
    ASSERT_NE(agent, nullptr);
    EXPECT_FALSE(agent->runner()->settings().toolServers);
}

// Only Codex's own command or variables restart the ChatGPT connection: a new path for another
// agent leaves a running Codex app server (and a reply it serves) alone.
TEST_F(ChatFlow, AnotherAgentsNewCommandLeavesTheCodexConnectionRunning)
{
    AIChatFeature& chat = core->feature<AIChatFeature>();
    core->aiSettings.setEnabledInstalledProviders({InstalledAIKind::codex, InstalledAIKind::claude});
    ASSERT_TRUE(chat.hasChatGPT());
    ASSERT_TRUE(testing::waitUntil([&] { return chat.chatGPT().phase().kind != ChatGPTSubscription::Phase::Kind::idle; }));
    int changes = 0;
    QObject::connect(&chat.chatGPT(), &ChatGPTSubscriptionManager::changed, &chat.chatGPT(), [&] { ++changes; });

    core->aiSettings.setCommandPath(home.path() + QStringLiteral("/bin/claude"), InstalledAIKind::claude);
    EXPECT_EQ(changes, 0);

    core->aiSettings.setCommandPath(home.path() + QStringLiteral("/bin/codex"), InstalledAIKind::codex);
    EXPECT_GT(changes, 0);
}

// Ctrl+V in the palette: files on the clipboard open Quick AI with them from the launcher and are
// attached on the AI screen; text is left to the search field, and with AI off nothing is taken.
TEST_F(ChatFlow, PastedFilesGoToTheQuickAIChat)
{
    MemoryPasteboard* board = &pasteboard;
    const QString path = home.paths().home() + QStringLiteral("/notes.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("three notes");
    file.close();
    const RootPaletteHooks hooks = launcherPaletteHooks(core->feature<LauncherFeature>().reach());
    ASSERT_TRUE(hooks.pasteAttachments);
    AIChatState& quick = core->aiChats.quickAI();

    board->copyText(QStringLiteral("just words"));
    core->palette.reset(PaletteMode::launcher);
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::launcher)) << "text pastes into the search field";
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::ai));

    board->copy({{QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n"}});
    core->settings.aiEnabled.set(false);
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::launcher));
    core->settings.aiEnabled.set(true);
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::clipboard)) << "other screens paste as usual";
    EXPECT_TRUE(hooks.pasteAttachments(PaletteMode::launcher));
    EXPECT_EQ(core->palette.mode(), PaletteMode::ai);
    ASSERT_TRUE(testing::waitUntil([&] { return quick.pendingAttachments().size() == 1; }, 30s));
    EXPECT_EQ(quick.pendingAttachments().front().name, QStringLiteral("notes.txt"));

    // On the AI screen the same files are added again, and an image without text is taken too.
    EXPECT_TRUE(hooks.pasteAttachments(PaletteMode::ai));
    ASSERT_TRUE(testing::waitUntil([&] { return quick.pendingAttachments().size() == 2; }, 30s));
    board->copy({{QStringLiteral("image/png"), QByteArray("not really a png")}});
    EXPECT_TRUE(hooks.pasteAttachments(PaletteMode::ai));
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::launcher)) << "Quick AI takes files only";
}

// A Ctrl+V that comes while the clipboard's new owner is still being read waits for the read:
// a copied file still reaches Quick AI instead of its path landing in the search as text.
TEST_F(ChatFlow, APasteDuringTheClipboardReadWaitsForIt)
{
    MemoryPasteboard* board = &pasteboard;
    const QString path = home.paths().home() + QStringLiteral("/late.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("late");
    file.close();
    const RootPaletteHooks hooks = launcherPaletteHooks(core->feature<LauncherFeature>().reach());
    AIChatState& quick = core->aiChats.quickAI();
    core->palette.reset(PaletteMode::launcher);

    board->holdsReads = true;
    board->copy({{QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n"}});
    EXPECT_FALSE(hooks.pasteAttachments(PaletteMode::clipboard)) << "other screens paste as usual";
    EXPECT_TRUE(hooks.pasteAttachments(PaletteMode::launcher)) << "the key is held, not pasted as text";
    EXPECT_EQ(core->palette.mode(), PaletteMode::launcher);
    board->releaseReads();
    EXPECT_EQ(core->palette.mode(), PaletteMode::ai);
    ASSERT_TRUE(testing::waitUntil([&] { return quick.pendingAttachments().size() == 1; }, 30s));

    // Text read late is left alone: nothing is attached and the screen stays.
    core->palette.reset(PaletteMode::launcher);
    board->copyText(QStringLiteral("just words"));
    EXPECT_TRUE(hooks.pasteAttachments(PaletteMode::launcher));
    board->releaseReads();
    EXPECT_EQ(core->palette.mode(), PaletteMode::launcher);
    EXPECT_EQ(quick.pendingAttachments().size(), 1u);
}

} // namespace
} // namespace kv
