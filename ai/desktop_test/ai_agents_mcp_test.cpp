// Codex through its app server, the usage item and MCP servers in a chat and in Settings.
#include "testing/desktop/desktop_fixture.h"

#include <QScopeGuard>

namespace kv::desktop_test {
namespace {

// The fake Codex agent: `codex` in `folder` runs the fake app server with the variables given
// (such as FAKE_CODEX_LOG='…') before it.
bool writeFakeCodex(const QString& folder, const QString& variables)
{
    QFile codex(QDir(folder).filePath(QStringLiteral("codex")));
    if (!codex.open(QIODevice::WriteOnly))
        return false;
    codex.write(QStringLiteral("#!/bin/sh\n%1 exec python3 '%2' \"$@\"\n").arg(variables, QStringLiteral(KV_FAKE_CODEX_SCRIPT)).toUtf8());
    codex.close();
    return codex.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
// AI on, with the Codex agent's fake model as the default.
bool chooseFakeCodex(const Paths& paths)
{
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
    defaults.setValue(QStringLiteral("aiInstalledProviders"), DefaultsValue::data("[\"codex\"]"));
    defaults.setValue(QStringLiteral("aiDefaultModel"), DefaultsValue::data("{\"codex\":{\"model\":\"gpt-fake\"}}"));
    return defaults.flush().has_value();
}
// AI and MCP servers on before the start.
bool turnOnMCP(const Paths& paths)
{
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(paths, QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
    defaults.setValue(QStringLiteral("mcpEnabled"), DefaultsValue::boolean(true));
    return defaults.flush().has_value();
}
// Codex: the fake agent on the search path serves the ChatGPT account through its app server; a
// Codex model answers in the chat window; the AI pane's own check reads the account; turning
// Codex off in the pane leaves no Codex process behind.
TEST_F(KestrovaCommandsDesktopTest, ACodexModelAnswersThroughItsAppServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "xdotool or python3 is not installed";
    QTemporaryDir agents;
    const QString log = agents.filePath(QStringLiteral("codex-log.jsonl"));
    ASSERT_TRUE(writeFakeCodex(agents.path(), QStringLiteral("FAKE_CODEX_LOG='%1'").arg(log)));
    ASSERT_TRUE(chooseFakeCodex(home.paths()));
    // The fake's log: what each app server received, with its process.
    struct Received {
        qint64 pid;
        QJsonObject message;
    };
    const auto received = [&] {
        std::vector<Received> entries;
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (const QJsonObject entry = QJsonDocument::fromJson(line).object(); entry.contains("received"))
                    entries.push_back({entry.value("pid").toInteger(), entry.value("received").toObject()});
        return entries;
    };
    const auto readersOfTheAccount = [&] {
        std::set<qint64> pids;
        for (const Received& entry : received())
            if (entry.message.value("method") == QStringLiteral("account/read"))
                pids.insert(entry.pid);
        return pids;
    };
    const auto appServers = [&] {
        std::set<qint64> pids;
        for (const Received& entry : received())
            pids.insert(entry.pid);
        return pids;
    };

    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithAgents(kestrova, agents, environment));
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const Received& entry : received())
            if (entry.message.value("method") == QStringLiteral("account/rateLimits/read"))
                return true;
        return false;
    }, 30s)) << "Codex was not checked at start\n" << m_output.toStdString();

    const QString question = QStringLiteral("hello codex");
    ASSERT_TRUE(askInChatWindow(kestrova, environment, question));
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] {
        return storedMessages(database).contains(QStringLiteral("assistant complete Hello from Codex"));
    }, 30s)) << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    bool asked = false;
    for (const Received& entry : received())
        if (entry.message.value("method") == QStringLiteral("turn/start"))
            asked = asked || QJsonDocument(entry.message).toJson().contains(question.toUtf8());
    EXPECT_TRUE(asked) << "the question did not reach turn/start";

    // The AI pane checks Codex in its own process and shows the account.
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, environment, kestrova.processId(), QStringLiteral("ai"));
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return readersOfTheAccount().size() >= 2; }, 30s))
        << "the settings window did not read the Codex account";
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-pane-codex"));

    // Codex off in the pane (its switch heads the Coding Agents section): the main application's
    // defaults follow and every app server ends.
    const QRect frame = frameOf(window->id);
    ASSERT_TRUE(frame.isValid());
    const QPoint codexSwitch(frame.right() - 69, frame.top() + 623);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(codexSwitch.x()), QString::number(codexSwitch.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("aiInstalledProviders"));
        return value && value->asData() && !value->asData()->contains("codex");
    }, 15s)) << "Codex was not turned off\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("ai-pane-codex-off"));
    const std::set<qint64> servers = appServers();
    ASSERT_FALSE(servers.empty());
    EXPECT_TRUE(testing::waitUntil([&] {
        for (qint64 pid : appServers())
            if (QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
                return false;
        return true;
    }, 4s)) << "a Codex process is still running 4 s after Codex was turned off";
    stop(kestrova);
}
// A Codex agent that dies in the middle of a reply: the chat keeps the reply as failed, never as
// a finished answer, and the next question starts the agent again and is answered.
TEST_F(KestrovaCommandsDesktopTest, ACodexReplyWhoseAgentDiesIsKeptAsFailed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "xdotool or python3 is not installed";
    QTemporaryDir agents;
    // It dies at the first "turn/start" only (the fake marks its log when it has).
    ASSERT_TRUE(writeFakeCodex(agents.path(), QStringLiteral("FAKE_CODEX_CRASH=turn/start FAKE_CODEX_LOG='%1'")
                                                  .arg(agents.filePath(QStringLiteral("codex-log.jsonl")))));
    ASSERT_TRUE(chooseFakeCodex(home.paths()));
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithAgents(kestrova, agents, environment));
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    const auto assistantRows = [&] { return storedMessages(database).filter(QRegularExpression(QStringLiteral("^assistant "))); };

    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("hello codex")));
    ASSERT_TRUE(testing::waitUntil([&] { return assistantRows().size() == 1 && !assistantRows()[0].startsWith("assistant streaming"); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    EXPECT_TRUE(assistantRows()[0].startsWith(QStringLiteral("assistant failed"))) << assistantRows()[0].toStdString();

    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("and again")));
    EXPECT_TRUE(testing::waitUntil([&] { return assistantRows().contains(QStringLiteral("assistant complete Hello from Codex")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    stop(kestrova);
}
// A Codex reply that wants one of the user's MCP tools asks first; "Don't Allow" (Escape) sends
// "decline" back to the agent, which the fake then answers with.
TEST_F(KestrovaCommandsDesktopTest, ACodexToolCallTheUserDeclinesIsDeclined)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "xdotool or python3 is not installed";
    QTemporaryDir agents;
    ASSERT_TRUE(writeFakeCodex(agents.path(), QStringLiteral("FAKE_CODEX_MODE=elicit")));
    const QJsonObject serverJson{
        {"id", "7E1C1B2A-1D5B-4C55-9A53-3A8E7B1C2D3F"}, {"name", "Everything"}, {"slug", "everything"}, {"isEnabled", true},
        {"trust", "ask"},
        {"transport", QJsonObject{{"stdio", QJsonObject{{"command", "python3"},
                                                       {"arguments", QJsonArray{QStringLiteral(KV_MCP_STDIO_SERVER), "echo"}},
                                                       {"environmentKeys", QJsonArray{}}}}}}};
    const auto server = MCPServer::fromJson(serverJson);
    ASSERT_TRUE(server.has_value());
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("mcpEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("aiInstalledProviders"), DefaultsValue::data("[\"codex\"]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"), DefaultsValue::data("{\"codex\":{\"model\":\"gpt-fake\"}}"));
        defaults.setValue(QStringLiteral("mcpServers"), DefaultsValue::data(QJsonDocument(QJsonArray{serverJson}).toJson(QJsonDocument::Compact)));
        MCPLocalApprovals(defaults).approve(*server);
        ASSERT_TRUE(defaults.flush().has_value());
    }
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyringAndAgents(kestrova, keyring, agents, environment));

    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("use the tool")));
    std::optional<quintptr> asking;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindowsOf(kestrova))
            if (titleOf(window) == QStringLiteral("Let Everything run its tools?"))
                asking = window;
        return asking.has_value();
    }, 30s)) << "no consent question\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] { return storedMessages(database).join(u'\n').contains(QStringLiteral("action:decline")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    stop(kestrova);
}

// Plan usage: Claude checked ready, the usage item switched on, the tray item (a StatusNotifier
// item on the test's watcher) reads the fake's usage answer, 42 % of the five-hour window, in
// its tool tip; activating it opens the popup.
TEST_F(KestrovaCommandsDesktopTest, TheUsageItemShowsClaudesPlanAndOpensItsPopup)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        GTEST_SKIP() << "python3 or dbus-send is not installed";
    QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-usage-tray"));
    ASSERT_TRUE(bus.isConnected());
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QTemporaryDir agents;
    // The control session answers both questions it is asked: the models and the usage.
    ASSERT_TRUE(installFakeClaude(
        agents,
        {QStringLiteral(R"({"type":"control_response","response":{"subtype":"success","request_id":"kestrova-usage",)"
                        R"("response":{"rate_limits_available":true,"subscription_type":"claude max",)"
                        R"("rate_limits":{"five_hour":{"utilization":42,"resets_at":")")
             + QDateTime::currentDateTimeUtc().addSecs(3 * 3600).toString(Qt::ISODate) + QStringLiteral(R"("}}}}})" "\n")},
        {}));
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("aiInstalledProviders"), DefaultsValue::data("[\"claude\"]"));
        defaults.setValue(QStringLiteral("aiUsageMenuBar"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithAgents(kestrova, agents, environment));

    // The tool tip's texts (its icon's bytes print as numbers too, so only the strings count).
    const auto toolTipOf = [](const QString& service) {
        const QString reply = dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                        QStringLiteral("string:org.kde.StatusNotifierItem"), QStringLiteral("string:ToolTip")});
        QStringList texts;
        static const QRegularExpression text(QStringLiteral("string \"([^\"]*)\""));
        for (auto match = text.globalMatch(reply); match.hasNext();)
            texts << match.next().captured(1);
        return texts.join(u'|');
    };
    QString item;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const QString& registered : watcher.registered)
            if (toolTipOf(registered.section(u'/', 0, 0)).contains(QStringLiteral("42"))) {
                item = registered.section(u'/', 0, 0);
                return true;
            }
        return false;
    }, 40s)) << "no tray item showing the plan's 42 %\n" << watcher.registered.join(u' ').toStdString() << "\n"
             << (watcher.registered.isEmpty() ? std::string() : toolTipOf(watcher.registered.last().section(u'/', 0, 0)).toStdString())
             << m_output.toStdString();
    EXPECT_TRUE(toolTipOf(item).contains(QStringLiteral("Claude"))) << toolTipOf(item).toStdString();
    // The desktop's tray settings and a screen reader call the item by its own name.
    const QString title = dbusSend({QStringLiteral("--dest=") + item, QStringLiteral("/StatusNotifierItem"),
                                    QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierItem"),
                                    QStringLiteral("string:Title")});
    EXPECT_TRUE(title.contains(QStringLiteral("string \"AI Usage\""))) << title.toStdString();

    const std::size_t before = windowsOf(kestrova).size();
    dbusSend({QStringLiteral("--dest=") + item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem.Activate"),
              QStringLiteral("int32:800"), QStringLiteral("int32:20")});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() > before; }, 15s))
        << "the usage popup did not open\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("plan-usage-popup"));
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-usage-tray"));
}
// --- MCP ---
// A chat model that calls the echo tool of "Fault", a standard-I/O MCP server saved on this
// computer whose trust asks first: the call's first chunk comes `callDelay` after the request,
// the chat's naming and one reply after the tool's answer follow. The program runs once the
// server has listed its tools.
// The contents of the tool messages the chat sent the model: what each tool call answered. (The
// calls' own arguments come back with every later request too, so they tell nothing.)
QStringList toolAnswersSentToTheModel(const testing::FakeProvider& provider)
{
    QStringList answers;
    for (const auto& request : provider.requests())
        for (const QJsonValue& message : QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray())
            if (message[QStringLiteral("role")] == QStringLiteral("tool"))
                answers << message[QStringLiteral("content")].toString();
    return answers;
}

struct FaultServerChat {
    testing::FakeProvider provider;
    std::unique_ptr<testing::PrivateSecretService> keyring;
    QTemporaryDir marks;
    QProcess kestrova;
    QProcessEnvironment environment;
    QString serverPid;
};
class FaultMCPChatTest : public KestrovaCommandsDesktopTest {
protected:
    void startWithFaultServer(FaultServerChat& chat, std::chrono::milliseconds callDelay)
    {
        for (const char* tool : {"xdotool", "python3"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        testing::FakeProvider& provider = chat.provider;
        ASSERT_TRUE(provider.listen());
        {
            const QJsonObject call{{"index", 0}, {"id", "call_1"}, {"type", "function"},
                                   {"function", QJsonObject{{"name", "fault__echo"}, {"arguments", R"({"text":"ping from the model"})"}}}};
            const QJsonObject asks{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"tool_calls", QJsonArray{call}}}}}}}};
            const QJsonObject ends{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{}}, {"finish_reason", "tool_calls"}}}}};
            testing::FakeResponse toolCall;
            // Only a request that offers the tool: the chat's first, not its naming.
            toolCall.bodyContains = "fault__echo";
            toolCall.chunks.push_back({"data: " + QJsonDocument(asks).toJson(QJsonDocument::Compact) + "\n\n", callDelay});
            toolCall.chunks.push_back({"data: " + QJsonDocument(ends).toJson(QJsonDocument::Compact) + "\n\n", 10ms});
            toolCall.chunks.push_back({"data: [DONE]\n\n", 10ms});
            provider.enqueue(toolCall);
        }
        testing::FakeResponse title;
        title.bodyContains = "Name this conversation";
        title.chunks = {{chatCompletionFragment(QStringLiteral("Echoing through Fault")), 10ms}, {"data: [DONE]\n\n", 10ms}};
        provider.enqueue(title);
        enqueueChatReplies(provider, QStringLiteral("The server answered."), 1); // after the tool's answer
        const QByteArray connectionID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        const QJsonObject serverJson{
            {"id", "6E1C1B2A-1D5B-4C55-9A53-3A8E7B1C2D3E"}, {"name", "Fault"}, {"slug", "fault"}, {"isEnabled", true}, {"trust", "ask"},
            {"transport", QJsonObject{{"stdio", QJsonObject{{"command", "python3"},
                                                           {"arguments", QJsonArray{QStringLiteral(KV_MCP_STDIO_SERVER), "echo"}},
                                                           {"environmentKeys", QJsonArray{}}}}}}};
        const auto server = MCPServer::fromJson(serverJson);
        ASSERT_TRUE(server.has_value()) << server.error().toStdString();
        {
            QtScheduler scheduler;
            FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                      scheduler);
            defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
            defaults.setValue(QStringLiteral("mcpEnabled"), DefaultsValue::boolean(true));
            defaults.setValue(QStringLiteral("aiConnections"),
                              DefaultsValue::data("[{\"id\":\"" + connectionID + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                                  "\"baseURL\":\"" + provider.url(QStringLiteral("/v1")).toUtf8()
                                                  + "\",\"models\":[\"llama\"],\"visionModels\":[]}]"));
            defaults.setValue(QStringLiteral("aiDefaultModel"),
                              DefaultsValue::data("{\"api\":{\"connection\":\"" + connectionID + "\",\"model\":\"llama\"}}"));
            defaults.setValue(QStringLiteral("mcpServers"), DefaultsValue::data(QJsonDocument(QJsonArray{serverJson}).toJson(QJsonDocument::Compact)));
            // Saved on this computer, so its command may run here.
            MCPLocalApprovals(defaults).approve(*server);
            ASSERT_TRUE(defaults.flush().has_value());
        }
        chat.keyring = std::make_unique<testing::PrivateSecretService>();
        if (!chat.keyring->isRunning())
            GTEST_SKIP() << chat.keyring->problem().toStdString();
        ASSERT_TRUE(chat.marks.isValid());
        const QString listed = chat.marks.filePath(QStringLiteral("tools-listed"));
        QProcess& kestrova = chat.kestrova;
        QProcessEnvironment& environment = chat.environment;
        environment = childEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), chat.keyring->busAddress());
        environment.insert(QStringLiteral("TOOLS_LISTED_FILE"), listed);
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();
        // The server runs as a child of the program once it has started. A reply offers only the
        // tools of servers that are ready when it starts, and the process alone is not ready: its
        // interpreter and handshake take a while on a busy machine (and other tests run this script
        // too). The server says when its whole tool list is out, and the question is typed after.
        QString& serverPid = chat.serverPid;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                QFile file(listed);
                if (file.open(QIODevice::ReadOnly))
                    serverPid = QString::fromLatin1(file.readAll()).trimmed();
                return !serverPid.isEmpty();
            },
            20s))
            << "the MCP server did not list its tools\n" << (m_output += kestrova.readAll()).toStdString();
    }
};
// A standard-I/O MCP server approved on this computer gives the chat its tools: the model's call
// of its echo tool asks first ("Let Fault run its tools?"), Return allows it for this chat, the
// next request carries the server's answer, and the reply that follows is stored. The server's
// process ends with the program. The chat's naming request goes out beside its first reply, in
// no fixed order, so each scripted answer names the request it is for.
TEST_F(FaultMCPChatTest, AnMCPServersToolRunsInAChatOnceTheUserAllowsIt)
{
    FaultServerChat chat;
    startWithFaultServer(chat, 10ms);
    if (IsSkipped() || HasFatalFailure())
        return;
    testing::FakeProvider& provider = chat.provider;
    QProcess& kestrova = chat.kestrova;
    const QProcessEnvironment& environment = chat.environment;
    const QString& serverPid = chat.serverPid;
    const auto serverRunning = [&] { return processesRunning(QStringLiteral(KV_MCP_STDIO_SERVER)).contains(serverPid); };
    EXPECT_TRUE(serverRunning());
    // What each request was, for the failure messages: the naming, or a chat request with or
    // without the tool.
    const auto requestsSeen = [&] {
        std::string seen = "\nrequests:";
        for (const auto& request : provider.requests())
            seen += request.body.contains("Name this conversation") ? " naming"
                    : request.body.contains("fault__echo")          ? " chat-with-tool"
                                                                    : " chat-without-tool";
        return seen;
    };

    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("use the tool")));
    const QString question = QStringLiteral("Let Fault run its tools?");
    std::optional<quintptr> asking;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindowsOf(kestrova))
            if (titleOf(window) == question)
                asking = window;
        return asking.has_value();
    }, 20s)) << "no consent question" << requestsSeen() << "\n" << (m_output += kestrova.readAll()).toStdString();
    testing::spinFor(300ms);
    saveShot(screenshot(), QStringLiteral("mcp-consent"));
    // A window manager busy mapping the question may refuse the first activation.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] { return storedMessages(database).join(u'\n').contains(QStringLiteral("The server answered.")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << requestsSeen() << m_output.toStdString();
    ASSERT_GE(provider.requests().size(), 2u);
    const auto firstChat = std::find_if(provider.requests().begin(), provider.requests().end(),
                                        [](const auto& request) { return !request.body.contains("Name this conversation"); });
    ASSERT_NE(firstChat, provider.requests().end());
    EXPECT_TRUE(firstChat->body.contains("fault__echo")) << "the tool was not offered";
    for (const auto& request : provider.requests()) {
        // The chat's title is asked for without tools.
        if (request.body.contains("Name this conversation")) {
            EXPECT_FALSE(request.body.contains("fault__echo")) << request.body.toStdString();
        }
    }
    const QStringList toolAnswers = toolAnswersSentToTheModel(provider);
    const bool answered = std::ranges::any_of(toolAnswers, [](const QString& answer) { return answer.contains(QStringLiteral("ping from the model")); });
    EXPECT_TRUE(answered) << "the tool's answer never reached the model: " << toolAnswers.join(u'|').toStdString();
    stop(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return !serverRunning(); }, 15s)) << "the MCP server outlived the program";
}
// The user asks in Quick AI and goes on typing there while the model works: the consent its
// tool call asks for is the screen's own question and comes up over the palette at once (it
// waited until the palette was put away, and the chat with it); allowed, the reply follows.
TEST_F(FaultMCPChatTest, QuickAIsOwnToolConsentShowsWhileTheUserGoesOnTyping)
{
    FaultServerChat chat;
    startWithFaultServer(chat, 2500ms);
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess& kestrova = chat.kestrova;
    ASSERT_TRUE(openLink(chat.environment, QStringLiteral("kestrova://command/ai-chat")));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) << "Quick AI did not open\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("use the tool")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // The next question, typed while the model is still at the first.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("110"), QStringLiteral("and then")}));
    const QString question = QStringLiteral("Let Fault run its tools?");
    std::optional<quintptr> asking;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindowsOf(kestrova))
            if (titleOf(window) == question)
                asking = window;
        return asking.has_value();
    }, 20s)) << "the question waits for the palette to go\n" << (m_output += kestrova.readAll()).toStdString();
    EXPECT_TRUE(paletteShown(kestrova));
    saveShot(screenshot(), QStringLiteral("mcp-consent-over-quick-ai"));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); }));
    // A Return that comes on the heels of the typing is taken for more of it: pressed again after
    // a pause, as a user who has read the question does, it answers.
    const auto asks = [&] {
        const std::vector<quintptr> windows = managedWindowsOf(kestrova);
        return std::find(windows.begin(), windows.end(), *asking) != windows.end();
    };
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return testing::waitUntil([&] { return !asks(); }, 3s);
        },
        60s))
        << "Return never answered the question";
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    EXPECT_TRUE(testing::waitUntil([&] { return storedMessages(database).join(u'\n').contains(QStringLiteral("The server answered.")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    // Allowed: the model heard the tool's own answer, not a refusal.
    EXPECT_TRUE(toolAnswersSentToTheModel(chat.provider).join(u'|').contains(QStringLiteral("ping from the model")))
        << toolAnswersSentToTheModel(chat.provider).join(u'|').toStdString();
    stop(kestrova);
}

// The user goes on typing as the consent comes up over Quick AI: the question takes the keyboard
// with its default, "Allow This Chat", focused, and the words, spaces and Return of the next
// question land on it. They answer nothing (a Space there pressed the focused button and let an
// untrusted server's tool run); the answer the user then gives, Escape ("Don't Allow"), holds.
// The words themselves reach the composer: Return there sends the whole sentence typed.
TEST_F(FaultMCPChatTest, TheWordsTypedOnAsTheConsentComesDoNotAnswerIt)
{
    FaultServerChat chat;
    startWithFaultServer(chat, 1500ms);
    if (IsSkipped() || HasFatalFailure())
        return;
    QProcess& kestrova = chat.kestrova;
    ASSERT_TRUE(openLink(chat.environment, QStringLiteral("kestrova://command/ai-chat")));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) << "Quick AI did not open\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("use the tool")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // The next question, a key every 60 ms from before the consent comes until long after.
    const QString nextQuestion = QStringLiteral("and then say it again please ").repeated(8);
    {
        testing::FakeResponse heard;
        heard.bodyContains = "say it again please and then";
        heard.chunks = {{chatCompletionFragment(QStringLiteral("Heard it.")), 10ms}, {"data: [DONE]\n\n", 10ms}};
        chat.provider.enqueue(heard);
    }
    QProcess typing;
    typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), nextQuestion});
    ASSERT_TRUE(typing.waitForStarted(5000));
    const auto stopTyping = qScopeGuard([&] {
        if (typing.state() != QProcess::NotRunning) {
            typing.kill();
            typing.waitForFinished(5000);
        }
    });
    const QString question = QStringLiteral("Let Fault run its tools?");
    std::optional<quintptr> asking;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (quintptr window : managedWindowsOf(kestrova))
            if (titleOf(window) == question)
                asking = window;
        return asking.has_value();
    }, 30s)) << "no consent question\n" << (m_output += kestrova.readAll()).toStdString();
    ASSERT_EQ(typing.state(), QProcess::Running) << "the typing ended before the question came: it shows nothing";
    // The question has the keyboard while the words go on, as it takes it when it shows.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*asking)}); }));
    ASSERT_TRUE(typing.waitForFinished(120000));
    const auto asks = [&] {
        const std::vector<quintptr> windows = managedWindowsOf(kestrova);
        return std::find(windows.begin(), windows.end(), *asking) != windows.end();
    };
    EXPECT_TRUE(asks()) << "the words typed on answered the question";
    if (asks()) {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(testing::waitUntil([&] { return !asks(); }, 20s)) << "Escape did not answer the question";
    }
    // The chat goes on with the answer, and the reply after it comes.
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    EXPECT_TRUE(testing::waitUntil([&] { return storedMessages(database).join(u'\n').contains(QStringLiteral("The server answered.")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    const QStringList toolAnswers = toolAnswersSentToTheModel(chat.provider);
    EXPECT_FALSE(toolAnswers.isEmpty()) << "the model never heard the answer";
    for (const QString& answer : toolAnswers)
        EXPECT_FALSE(answer.contains(QStringLiteral("ping from the model"))) << "the tool ran without the user allowing it: " << answer.toStdString();
    // None of the words went to the question: all of them wait in the composer, which Return sends.
    ASSERT_TRUE(paletteShown(kestrova)) << "Quick AI went with the question";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil([&] { return storedMessages(database).join(u'\n').contains(QStringLiteral("Heard it.")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString();
    const QStringList asked = storedMessages(database).filter(QRegularExpression(QStringLiteral("^user ")));
    ASSERT_EQ(asked.size(), 2) << asked.join(u'\n').toStdString();
    EXPECT_TRUE(asked[1].endsWith(u' ' + nextQuestion.trimmed())) << "the composer sent: " << asked[1].toStdString();
    stop(kestrova);
}
// Settings → AI → "Add MCP Server": the editor's Command segment, the command and its arguments
// typed with xdotool, Return saves. The main application stores the server, approves its
// command on this computer and starts it; the row in Settings shows its tools. The server is
// npm's server-everything from the build folder where it is installed, else the Python one.
TEST_F(KestrovaCommandsDesktopTest, AStdioServerAddedInSettingsRunsInTheMainApplication)
{
    for (const char* tool : {"xdotool", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QString program = QStringLiteral("python3");
    QStringList arguments{QStringLiteral(KV_MCP_STDIO_SERVER), QStringLiteral("echo")};
#ifdef KV_MCP_REFERENCE_BIN
    const QString everything = QStringLiteral(KV_MCP_REFERENCE_BIN "/mcp-server-everything");
    if (QFileInfo(everything).isExecutable() && !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        program = everything;
        arguments = {QStringLiteral("stdio")};
    }
#endif
    ASSERT_TRUE(turnOnMCP(home.paths()));
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyring(kestrova, keyring, environment));
    // The search shows the add button and Tab reaches it; Space opens the editor.
    std::optional<ApplicationWindow> window;
    ASSERT_TRUE(openMCPServerEditor(kestrova, environment, window));
    // The Command segment of the 620 × 560 editor centred over the window; then Tab walks the
    // fields from the name on.
    const QRect frame = frameOf(window->id);
    ASSERT_TRUE(frame.isValid());
    const QPoint panel(std::max(0, frame.width() / 2 - 310), std::max(0, frame.height() / 2 - 280));
    const QPoint command = frame.topLeft() + panel + QPoint(250, 140);
    ASSERT_TRUE(screenAfter([&] {
        xdotool({QStringLiteral("mousemove"), QString::number(command.x()), QString::number(command.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    })) << "the Command segment was not chosen";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Echo Tools")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), program}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QStringLiteral("\"") + argument + QStringLiteral("\"");
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), quoted.join(u' ')}); }));
    saveShot(screenshot(), QStringLiteral("mcp-settings-editor"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    // Stored by the main application, with the arguments as typed.
    std::optional<MCPServer> stored;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto value = mainDefault(home.paths(), QStringLiteral("mcpServers"));
            const QByteArray* data = value ? value->asData() : nullptr;
            if (!data)
                return false;
            for (const QJsonValue entry : QJsonDocument::fromJson(*data).array())
                if (auto server = MCPServer::fromJson(entry); server && server->name == QStringLiteral("Echo Tools"))
                    stored = *server;
            return stored.has_value();
        },
        15s))
        << "the server did not reach the main application's defaults\n" << m_output.toStdString();
    ASSERT_TRUE(stored->transport.stdio());
    EXPECT_EQ(stored->transport.stdio()->command, program);
    EXPECT_EQ(stored->transport.stdio()->arguments, arguments);
    EXPECT_EQ(stored->slug, QStringLiteral("echo-tools"));

    // Saved here, so it runs at once, and keeps running: its handshake and listing went through.
    const auto serverPids = [&] { return processesRunning(program + u' ' + arguments.join(u' ')); };
    ASSERT_TRUE(testing::waitUntil([&] { return !serverPids().isEmpty(); }, 20s))
        << "the MCP server was not started\n" << m_output.toStdString();
    testing::spinFor(1500ms);
    EXPECT_FALSE(serverPids().isEmpty()) << "the MCP server did not stay up";
    saveShot(screenshot(), QStringLiteral("mcp-settings-connected"));
    stop(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return serverPids().isEmpty(); }, 15s)) << "the MCP server outlived the program";
}
// With an editor open over the settings window, a drag on the dimmed window around it, and one
// on the editor's empty margin, move the window, as a drag on its background would; a plain
// click there moves nothing and leaves the keyboard with the editor.
TEST_F(KestrovaCommandsDesktopTest, DraggingAroundOrOnAnOpenEditorMovesTheSettingsWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(turnOnMCP(home.paths()));
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyring(kestrova, keyring, environment));
    std::optional<ApplicationWindow> window;
    ASSERT_TRUE(openMCPServerEditor(kestrova, environment, window));

    // The editor's surface is 664 × 604, centred over the window.
    const QRect before = frameOf(window->id);
    ASSERT_TRUE(before.isValid());
    const int panelLeft = before.width() / 2 - 332;
    if (panelLeft < 16)
        GTEST_SKIP() << "the settings window leaves no dimmed room beside the editor";
    // Press, then keep the pointer moving in small steps, as a hand would, until the window has
    // followed it most of the way (the window manager takes over only once the drag has begun);
    // then release, and wait for the window to come to rest. `way` is +1 (down and right) or -1
    // (back up and left): the second drag brings the window back, so that neither pushes it
    // against a screen edge, where the window manager holds a window back.
    const auto drag = [&](QPoint from, int way) {
        const QRect start = frameOf(window->id);
        if (!xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
                      QStringLiteral("1")}))
            return false;
        int step = 0;
        const bool followed = testing::waitUntil([&] {
            step = std::min(step + 1, 20);
            xdotool({QStringLiteral("mousemove"), QString::number(from.x() + way * 3 * step), QString::number(from.y() + way * 2 * step)});
            const QPoint shift = (frameOf(window->id).topLeft() - start.topLeft()) * way;
            return shift.x() >= 30 && shift.y() >= 20;
        }, 15s);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return followed && testing::waitUntil([&] {
            const QRect now = frameOf(window->id);
            testing::spinFor(300ms);
            return frameOf(window->id) == now;
        }, 15s);
    };

    // A plain click on the dimmed window only brings the editor back.
    const QPoint dimmed = before.topLeft() + QPoint(panelLeft / 2, before.height() / 2);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(dimmed.x()), QString::number(dimmed.y()), QStringLiteral("click"),
                         QStringLiteral("1")}));
    ASSERT_TRUE(screenSettles());
    EXPECT_EQ(frameOf(window->id).topLeft(), before.topLeft()) << "a click moved the window";

    ASSERT_TRUE(drag(dimmed, +1)) << "a drag on the dimmed window did not move it";
    ASSERT_TRUE(screenSettles());

    const QRect moved = frameOf(window->id);
    const QPoint margin = moved.topLeft() + QPoint(moved.width() / 2, moved.height() / 2 - 302 + 8);
    EXPECT_TRUE(drag(margin, -1)) << "a drag on the editor's empty margin did not move the window from "
                                  << moved.x() << "," << moved.y() << " " << moved.width() << "x" << moved.height();

    // The keyboard is still the editor's: Escape closes it.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); })) << "the editor lost the keyboard";
    stop(kestrova);
}

// An HTTP server behind an authorization server, both Python on 127.0.0.1: Settings → "Add MCP
// Server", its address typed with OAuth chosen, Sign In. The browser is a fake `xdg-open` first on
// the search path that follows the authorization page's redirect to the program's loopback
// callback. Signed in and saved, the main application connects with the token. The token is in
// the keyring only: not in the defaults or any file of the home, not in the program's output, not
// on any process's command line.
TEST_F(KestrovaCommandsDesktopTest, SigningInToAnHTTPServerKeepsItsTokenInTheKeyringOnly)
{
    for (const char* tool : {"xdotool", "python3", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    testing::OAuthTestServer authorization;
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened.log"));
    {
        // Follows the authorization page's redirect as a browser would, without any proxy.
        QFile open(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("#!/usr/bin/env python3\n"
                   "import sys, urllib.request\n"
                   "log = open(" + QJsonDocument(QJsonArray{opened}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ", 'a')\n"
                   "log.write('url ' + sys.argv[1] + '\\n'); log.flush()\n"
                   "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
                   "answer = opener.open(sys.argv[1], timeout=60)\n"
                   "log.write('status %d %s\\n' % (answer.status, answer.geturl())); log.flush()\n");
        open.close();
        QFile::setPermissions(open.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto openedLog = [&] { return readMarker(opened); };
    ASSERT_TRUE(turnOnMCP(home.paths()));
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyringAndAgents(kestrova, keyring, bin, environment));
    std::optional<ApplicationWindow> window;
    ASSERT_TRUE(openMCPServerEditor(kestrova, environment, window));
    // The editor (620 × 560) centred over the window opens on HTTP; the name field first.
    const QRect frame = frameOf(window->id);
    ASSERT_TRUE(frame.isValid());
    const QPoint panel(std::max(0, frame.width() / 2 - 310), std::max(0, frame.height() / 2 - 280));
    const QPoint segment = frame.topLeft() + panel + QPoint(160, 112);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(segment.x()), QString::number(segment.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    testing::spinFor(300ms);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Secure Tools")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), authorization.url(QStringLiteral("/mcp"))}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")})); // Authentication: OAuth
    testing::spinFor(300ms);
    // Three Tabs on, past the client fields, is Sign In.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    ASSERT_TRUE(testing::waitUntil([&] { return openedLog().contains(QStringLiteral("status 200")); }, 30s))
        << "the browser did not come back to the program\n" << openedLog().toStdString() << m_output.toStdString();
    EXPECT_TRUE(openedLog().contains(QStringLiteral("url ") + authorization.url(QStringLiteral("/authorize?"))))
        << openedLog().toStdString();
    const auto issued = [&] {
        QStringList tokens;
        const QJsonObject all = QJsonDocument::fromJson(authorization.get(QStringLiteral("/_tokens"))).object();
        for (const char* kind : {"access", "refresh"})
            for (const QJsonValue token : all.value(QLatin1String(kind)).toArray())
                tokens << token.toString();
        return tokens;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return issued().size() == 2; }, 30s)) << "no token was issued";
    const QStringList tokens = issued();
    testing::spinFor(1000ms);
    saveShot(screenshot(), QStringLiteral("mcp-settings-editor-signed-in"));
    // Save, then the main application connects with the token: its listing is authorised.
    const QPoint save = segment + QPoint(296, 411);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(save.x()), QString::number(save.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(testing::waitUntil([&] { return authorization.count(QStringLiteral("authorized tools/list")) > 0; }, 30s))
        << "the saved server was not connected with the token\n" << m_output.toStdString();
    testing::spinFor(1000ms);
    saveShot(screenshot(), QStringLiteral("mcp-settings-oauth-connected"));

    // In the keyring …
    QByteArray keyringText;
    for (const QStringList& attributes : {QStringList{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                          QStringList{QStringLiteral("type"), QStringLiteral("base64")},
                                          QStringList{QStringLiteral("type"), QStringLiteral("plaintext")}}) {
        QProcess lookup;
        lookup.setProcessEnvironment(environment);
        lookup.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock")} + attributes);
        ASSERT_TRUE(lookup.waitForStarted(5000));
        lookup.waitForFinished(10000);
        const QByteArray found = lookup.readAllStandardOutput();
        keyringText += found;
        for (const QByteArray& line : found.split('\n'))
            if (line.startsWith("secret = "))
                keyringText += QByteArray::fromBase64(line.mid(9).trimmed());
    }
    EXPECT_TRUE(keyringText.contains(tokens[0].toUtf8())) << "the token is not in the keyring";
    // … and nowhere else: no file of the home (defaults, logs, caches), not the program's output,
    // not a command line.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int filesRead = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++filesRead;
        const QByteArray bytes = file.readAll();
        for (const QString& token : tokens)
            EXPECT_FALSE(bytes.contains(token.toUtf8())) << "a token is in " << file.fileName().toStdString();
    }
    EXPECT_GT(filesRead, 0);
    EXPECT_TRUE(mainDefault(home.paths(), QStringLiteral("mcpServers")).has_value()) << "the server was not saved";
    const auto onCommandLines = [&] {
        int seen = 0;
        for (const QFileInfo& process : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(process.filePath() + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            ++seen;
            const QByteArray line = cmdline.readAll();
            for (const QString& token : tokens)
                if (line.contains(token.toUtf8()))
                    return -1;
        }
        return seen;
    };
    EXPECT_GT(onCommandLines(), 0) << "a token is on a process's command line";
    stop(kestrova);
    for (const QString& token : tokens)
        EXPECT_FALSE(m_output.contains(token.toUtf8())) << "a token is in the program's output";
}

} // namespace
} // namespace kv::desktop_test
