// AI settings, the AI chat window, Quick AI, the chat history and Claude through its command.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// AI providers: the AI settings of the running program keep a stored connection list with one
// unreadable element as it is (and the default model that names it), and a start, an idle
// while and a quit send nothing to the connection's server. The idle while is 3 s here;
// KESTROVA_AI_IDLE_SECONDS=60 runs the full idle minute by hand.
TEST_F(KestrovaDesktopTest, AISettingsKeepWhatTheyCannotReadAndSendNothing)
{
    const int idleSeconds = qEnvironmentVariableIsSet("KESTROVA_AI_IDLE_SECONDS")
                                ? qEnvironmentVariableIntValue("KESTROVA_AI_IDLE_SECONDS")
                                : 3;
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    const QString domain = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    const QByteArray goodID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const QByteArray lostID = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    const QByteArray connections = "[{\"id\":\"" + goodID + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                   "\"baseURL\":\"" + provider.url(QStringLiteral("/v1")).toUtf8() + "\",\"models\":[\"llama\"],"
                                   "\"visionModels\":[]},{\"id\":\"" + lostID + "\",\"name\":\"Future\",\"provider\":\"newKind\"}]";
    const QByteArray defaultModel = "{\"api\":{\"connection\":\"" + lostID + "\",\"model\":\"m\"}}";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(domain, scheduler);
        defaults.setValue(QStringLiteral("aiConnections"), DefaultsValue::data(connections));
        defaults.setValue(QStringLiteral("aiDefaultModel"), DefaultsValue::data(defaultModel));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    testing::spinFor(std::chrono::seconds(idleSeconds));
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
    EXPECT_TRUE(provider.requests().empty());
    EXPECT_EQ(provider.acceptedConnections(), 0);

    QtScheduler scheduler;
    FileUserDefaults after(domain, scheduler);
    ASSERT_TRUE(after.value(QStringLiteral("aiConnections")));
    EXPECT_EQ(*after.value(QStringLiteral("aiConnections"))->asData(), connections);
    ASSERT_TRUE(after.value(QStringLiteral("aiDefaultModel")));
    EXPECT_EQ(*after.value(QStringLiteral("aiDefaultModel"))->asData(), defaultModel);
}
// AI providers: the "ai" section of settings.json is the running program's AI settings. The
// values stored at start appear in the file the program writes; a value the user's editor
// writes reaches the AI settings (and the preferences file) within about a second; a token the
// setting does not take leaves the file as written and shows the problem.
TEST_F(KestrovaCommandsDesktopTest, AISettingsFollowSettingsJson)
{
    const QString domain = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    writePreferences({{QStringLiteral("aiRetentionDays"), DefaultsValue::integer(7)}});
    const auto storedRetention = [&]() -> std::optional<std::int64_t> {
        QtScheduler scheduler;
        FileUserDefaults defaults(domain, scheduler, FileUserDefaults::Access::readOnly);
        const auto value = defaults.value(QStringLiteral("aiRetentionDays"));
        return value ? value->asInteger() : std::nullopt;
    };
    const auto readFile = [&] {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return readFile().contains("\"retentionDays\": 7"); }))
        << "the stored retention is not in settings.json\n" << readFile().toStdString();

    QByteArray text = readFile();
    text.replace("\"retentionDays\": 7", "\"retentionDays\": 30");
    QElapsedTimer sinceEdit;
    sinceEdit.start();
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"), text);
    ASSERT_TRUE(testing::waitUntil([&] { return storedRetention() == 30; }, 10s))
        << "the edited retention did not reach the AI settings\n" << m_output.toStdString();
    // Measured, not required here (a loaded machine may be slower): the aim is within a second.
    std::printf("settings.json edit to the AI settings in the preferences file: %lld ms\n",
                static_cast<long long>(sinceEdit.elapsed()));

    EXPECT_TRUE(managedWindowsOf(kestrova).empty());
    QByteArray wrong = text;
    wrong.replace("\"retentionDays\": 30", "\"retentionDays\": \"30\"");
    ASSERT_NE(wrong, text);
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"), wrong);
    EXPECT_TRUE(testing::waitUntil([&] { return !managedWindowsOf(kestrova).empty(); }, 10s))
        << "no message about the token the setting does not take\n" << m_output.toStdString();
    testing::spinFor(500ms);
    EXPECT_EQ(readFile(), wrong);
    EXPECT_EQ(storedRetention(), 30);
    stop(kestrova);
    EXPECT_EQ(storedRetention(), 30);
}
// --- AI chat ---

// The ids of the stored chats, read with a connection of the test's own.
std::set<QString> storedChats(const QString& databasePath)
{
    std::set<QString> ids;
    auto db = sql::Database::open(databasePath, sql::Database::Mode::readOnly, 2000);
    if (!db)
        return ids;
    if (auto rows = db->prepare(QStringLiteral("SELECT id FROM conversations")))
        while (rows->step() == 100 /* SQLITE_ROW */)
            ids.insert(rows->text(0).value_or(QString()));
    return ids;
}
// AI on with the installed Claude agent and its "sonnet" model as the default, written before
// the program starts.
bool storeClaudeAsTheDefaultModel(const testing::TemporaryHome& home)
{
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
    defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
    defaults.setValue(QStringLiteral("aiInstalledProviders"), DefaultsValue::data("[\"claude\"]"));
    defaults.setValue(QStringLiteral("aiDefaultModel"), DefaultsValue::data("{\"claude\":{\"model\":\"sonnet\"}}"));
    return defaults.flush().has_value();
}

// The entries of one kind ("start", "input", "mark", …) the fake agent wrote to its log, in order.
std::vector<QJsonObject> fakeAgentEvents(const QString& log, const char* event)
{
    std::vector<QJsonObject> entries;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const QJsonObject entry = QJsonDocument::fromJson(line).object(); entry.value("event").toString() == QLatin1String(event))
                entries.push_back(entry);
    return entries;
}

// Whether a descriptor of the process names the file.
bool holdsFile(const QProcess& process, const QString& name)
{
    QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget().contains(name))
            return true;
    return false;
}
// Old chats go at start by the retention setting (pinned ones stay), a shorter retention set in
// settings.json while running prunes at once, and with AI off the chat database is closed.
TEST_F(KestrovaCommandsDesktopTest, ChatRetentionPrunesAndAIOffClosesTheChatDatabase)
{
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    const auto chatOf = [](int daysAgo) {
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
        ChatSession session{QUuid::createUuid(), when, when, {}, {}, {}};
        ChatMessage question;
        question.id = QUuid::createUuid();
        question.text = QStringLiteral("question");
        question.sentAt = when;
        session.messages.push_back(question);
        return session;
    };
    const ChatSession old = chatOf(40), pinned = chatOf(40), eightDays = chatOf(8), fresh = chatOf(0);
    {
        ChatHistoryStore seed(database);
        for (const ChatSession& s : {old, pinned, eightDays, fresh})
            ASSERT_TRUE(seed.save(s));
        seed.setPinned(true, pinned.id);
    }
    const auto id = [](const ChatSession& s) { return chatUUIDText(s.id); };
    writePreferences({{QStringLiteral("aiEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("aiRetentionDays"), DefaultsValue::integer(30)}});
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return storedChats(database) == std::set{id(pinned), id(eightDays), id(fresh)}; }, 15s))
        << "the 40-day-old unpinned chat was not pruned at start\n" << m_output.toStdString();
    EXPECT_TRUE(holdsFile(kestrova, QStringLiteral("ai-chats.sqlite3")));

    const auto editSettings = [&](const std::function<void(QJsonObject&)>& edit) {
        ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile()); }));
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject ai = root.value(QStringLiteral("ai")).toObject();
        edit(ai);
        root.insert(QStringLiteral("ai"), ai);
        home.writeFile(QStringLiteral(".config/kestrova/settings.json"), QJsonDocument(root).toJson());
    };
    editSettings([](QJsonObject& ai) { ai.insert(QStringLiteral("retentionDays"), 7); });
    EXPECT_TRUE(testing::waitUntil([&] { return storedChats(database) == std::set{id(pinned), id(fresh)}; }, 15s))
        << "a retention of 7 days set while running did not prune the 8-day-old chat\n" << m_output.toStdString();

    editSettings([](QJsonObject& ai) { ai.insert(QStringLiteral("enabled"), false); });
    EXPECT_TRUE(testing::waitUntil([&] { return !holdsFile(kestrova, QStringLiteral("ai-chats.sqlite3")); }, 15s))
        << "switching AI off left the chat database open\n" << m_output.toStdString();
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);

    // A start with AI off never opens it, and the launcher does not offer the chat: "AI Chat"
    // typed and run opens no chat window.
    QProcess off;
    startKestrova(off);
    testing::spinFor(2s);
    EXPECT_FALSE(holdsFile(off, QStringLiteral("ai-chats.sqlite3")));
    if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        QProcess search;
        search.setProcessEnvironment(off.processEnvironment());
        search.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search")});
        ASSERT_TRUE(search.waitForFinished(kSecondStart));
        ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(off).empty(); }, 10s)) << "the launcher did not appear";
        ASSERT_TRUE(paletteSettles(off));
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("AI Chat")}); }));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        testing::spinFor(2s);
        // Another row runs instead (a fallback may open a window of its own), never the chat,
        // whose window would carry the title of the newest stored chat ("question") or a new one.
        for (quintptr window : managedWindowsOf(off))
            EXPECT_FALSE(QStringList({QStringLiteral("AI Chat"), QStringLiteral("New Chat"), QStringLiteral("question")})
                             .contains(titleOf(window)))
                << "the chat window opened from the launcher with AI off";
        EXPECT_FALSE(holdsFile(off, QStringLiteral("ai-chats.sqlite3")));
    }
    stop(off);
    EXPECT_EQ(storedChats(database), (std::set{id(pinned), id(fresh)}));
}
// "AI Chat" from the launcher opens the chat window; a question typed there streams its reply
// from a stand-in service on loopback (100 tokens a second), the window takes the question's
// words as its title, Ctrl+Shift+C puts the reply's Markdown with its TeX on the clipboard, a
// rate-limited second question shows the service's sentence, and after a restart the window
// opens the stored chat again.
TEST_F(KestrovaCommandsDesktopTest, AIChatWindowStreamsAReplyAndKeepsTheChat)
{
    for (const char* tool : {"xdotool", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    const QString reply = QStringLiteral("# Squares\n\nThe integral:\n\n```cpp\nint square(int x) { return x * x; }\n```\n\n"
                                         "$$\\int_0^1 x^2\\,dx$$\n\nequals one third.");
    // The answer and the naming request (whichever comes first) both get the answer, in small
    // pieces 10 ms apart; the next request is refused with HTTP 429.
    enqueueChatReplies(provider, reply, 2, 3);
    testing::FakeResponse limited = testing::FakeResponse::json(429, R"({"error":{"message":"slow down"}})");
    limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("7")));
    provider.enqueue(limited);

    const QByteArray connectionID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    {
        // AI on with one connection to the stand-in service as the default model.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("aiConnections"),
                          DefaultsValue::data("[{\"id\":\"" + connectionID + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                              "\"baseURL\":\"" + provider.url(QStringLiteral("/v1")).toUtf8()
                                              + "\",\"models\":[\"llama\"],\"visionModels\":[]}]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"),
                          DefaultsValue::data("{\"api\":{\"connection\":\"" + connectionID + "\",\"model\":\"llama\"}}"));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    const auto start = [&](QProcess& process) {
        QProcessEnvironment environment = childEnvironment();
        // The keyring's bus, where the connection's (empty) key is looked up.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(process)) << m_output.toStdString();
    };
    const auto chatWindow = [&](const QProcess& process) -> std::optional<quintptr> {
        for (quintptr window : managedWindowsOf(process))
            if (!titleOf(window).isEmpty() && titleOf(window) != QStringLiteral("Kestrova"))
                return window;
        return std::nullopt;
    };
    const auto activateChatWindow = [&](QProcess& process) {
        ASSERT_TRUE(testing::waitUntil([&] { return chatWindow(process).has_value(); }, 15s))
            << "no chat window\n" << m_output.toStdString();
        const QString id = QString::number(*chatWindow(process));
        ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}); }));
        ASSERT_TRUE(screenSettles());
    };
    // "AI Chat" typed into the launcher (opened by its link), then Return.
    const auto openFromLauncher = [&](QProcess& process) {
        ASSERT_TRUE(openLink(process.processEnvironment(), QStringLiteral("kestrova://search")));
        ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(process).empty(); }, 10s)) << "the launcher did not appear";
        ASSERT_TRUE(paletteSettles(process));
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("AI Chat")}); }));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        activateChatWindow(process);
    };
    // The command's link, handed over by a second start.
    const auto openFromLink = [&](QProcess& process) {
        ASSERT_TRUE(openLink(process.processEnvironment(), QStringLiteral("kestrova://command/ai-chat-window")));
        activateChatWindow(process);
    };

    QProcess kestrova;
    start(kestrova);
    openFromLauncher(kestrova);
    EXPECT_TRUE(showsWindowTitled(kestrova, QStringLiteral("New Chat")));

    const QString question = QStringLiteral("integral of x squared");
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), question}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // While the answer streams the window is named after the question (the generated title may
    // follow once the naming request is answered).
    EXPECT_TRUE(testing::waitUntil([&] { return showsWindowTitled(kestrova, question); }, 10s))
        << "the title did not take the question's words\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return storedMessages(database).contains(QStringLiteral("assistant complete ") + reply); }, 20s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-window-reply"));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+c")}));
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip().contains(QStringLiteral("\\int_0^1 x^2\\,dx")); }, 10s))
        << readClipboardWithXclip().toStdString();
    EXPECT_TRUE(readClipboardWithXclip().contains(QStringLiteral("```cpp")));

    // A refused second question: the failure is the reply, never an empty one.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("and cubed")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const QStringList rows = storedMessages(database);
            return !rows.isEmpty() && rows.last().startsWith(QStringLiteral("assistant failed ")) && rows.last().contains(u'7');
        },
        15s))
        << storedMessages(database).join(u'\n').toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-window-rate-limited"));
    stop(kestrova);
    EXPECT_EQ(storedChats(database).size(), 1u);

    // After a restart the command's link opens the stored chat (it was active a moment ago).
    QProcess again;
    start(again);
    openFromLink(again);
    EXPECT_TRUE(testing::waitUntil([&] { return chatWindow(again) && titleOf(*chatWindow(again)) != QStringLiteral("New Chat"); }, 10s))
        << "the stored chat was not opened again";
    saveShot(screenshot(), QStringLiteral("ai-chat-window-restarted"));

    // Quick AI answers in the palette the same way, in a chat of its own.
    enqueueChatReplies(provider, reply, 2, 3);
    {
        QProcess launcher;
        launcher.setProcessEnvironment(again.processEnvironment());
        launcher.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search")});
        ASSERT_TRUE(launcher.waitForFinished(kSecondStart));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(again); }, 10s)) << "the launcher did not appear";
    ASSERT_TRUE(paletteSettles(again));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Quick AI")}); }));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("square it")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil([&] { return storedChats(database).size() == 2u
                                                && storedMessages(database).count(QStringLiteral("assistant complete ") + reply) == 2; }, 20s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-quick-ai-reply"));
    stop(again);
}
// The chat window's composer by keyboard in the running program: Tab reaches the model picker,
// whose menu lists the connection's models; Up and Return pick the last, "mistral", which also
// becomes the default model, and the reasoning picker then offers that model's efforts, the
// last of them "High". The
// next question goes to the stand-in service for that model with that effort.
TEST_F(KestrovaCommandsDesktopTest, AIChatWindowComposerPicksAModelAndItsReasoningEffort)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    enqueueChatReplies(provider, QStringLiteral("Four."), 2);
    const QByteArray connectionID = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    const QString defaultsPath = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(defaultsPath, scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("aiConnections"),
                          DefaultsValue::data("[{\"id\":\"" + connectionID + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                              "\"baseURL\":\"" + provider.url(QStringLiteral("/v1")).toUtf8()
                                              + "\",\"models\":[\"llama\",\"mistral\"],\"visionModels\":[],"
                                                "\"reasoningOptions\":{\"mistral\":{\"efforts\":[\"default\",\"low\",\"high\"],"
                                                "\"defaultEffort\":\"default\"}}}]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"),
                          DefaultsValue::data("{\"api\":{\"connection\":\"" + connectionID + "\",\"model\":\"llama\"}}"));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    // The default model as the program last saved it.
    const auto savedDefaultModel = [&]() -> QJsonObject {
        QtScheduler scheduler;
        FileUserDefaults defaults(defaultsPath, scheduler, FileUserDefaults::Access::readOnly);
        const auto value = defaults.value(QStringLiteral("aiDefaultModel"));
        if (!value || !value->asData())
            return {};
        return QJsonDocument::fromJson(*value->asData()).object().value(QStringLiteral("api")).toObject();
    };

    QProcess kestrova;
    startKestrova(kestrova, {}, keyring.busAddress());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(kestrova.processEnvironment(), QStringLiteral("kestrova://command/ai-chat-window")));
    ASSERT_TRUE(testing::waitUntil([&] { return showsWindowTitled(kestrova, QStringLiteral("New Chat")); }, 15s))
        << "no chat window\n" << m_output.toStdString();
    std::optional<quintptr> window;
    for (quintptr candidate : managedWindowsOf(kestrova))
        if (titleOf(candidate) == QStringLiteral("New Chat"))
            window = candidate;
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)}); }));
    ASSERT_TRUE(screenSettles());
    const auto key = [&](const QString& name) {
        EXPECT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), name}); })) << name.toStdString();
    };

    // The composer has the keyboard and Tab would type into it: Shift+Tab passes the idle send
    // button and the reasoning picker to the model picker.
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-window-model-menu"));
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(testing::waitUntil([&] { return savedDefaultModel().value(QStringLiteral("model")).toString() == QStringLiteral("mistral"); }, 10s))
        << "choosing mistral did not make it the default model\n" << m_output.toStdString();

    // The reasoning picker, next in line, now offers mistral's efforts.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-window-reasoning-menu"));
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(testing::waitUntil([&] { return savedDefaultModel().value(QStringLiteral("effort")).toString() == QStringLiteral("high"); }, 10s))
        << "choosing High did not reach the model's effort\n" << m_output.toStdString();

    // Back to the composer, past the idle send button, and ask: the request names both.
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("two plus two")}));
    key(QStringLiteral("Return"));
    // The reply's request, not the naming one that starts beside it: its last message is the question.
    QJsonObject body;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            for (const auto& request : provider.requests()) {
                const QJsonObject candidate = QJsonDocument::fromJson(request.body).object();
                if (candidate.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content"))
                    == QStringLiteral("two plus two"))
                    body = candidate;
            }
            return !body.isEmpty();
        },
        15s))
        << m_output.toStdString();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("mistral"));
    EXPECT_EQ(body.value(QStringLiteral("reasoning_effort")).toString(), QStringLiteral("high"));
    // The window takes the question's words, then the name the service gave the chat.
    EXPECT_TRUE(testing::waitUntil([&] { return showsWindowTitled(kestrova, QStringLiteral("Four")); }, 10s));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-window-model-picked"));
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
}
// Quick AI's model button in the palette header, clicked in the running program: its menu opens on
// the chat's model, Down and Return pick "mistral", and the next question goes to the stand-in
// service for that model. Had the click opened no menu, or the reasoning one, the question would
// still name "llama".
TEST_F(KestrovaCommandsDesktopTest, QuickAIHeaderModelButtonOpensTheModelMenuAndTheChoiceReachesTheService)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    enqueueChatReplies(provider, QStringLiteral("Four."), 3);
    seedLocalAIConnection("5C4E28BA-2FA1-11D2-883F-0016D3CCA427", provider.url(QStringLiteral("/v1")), "[\"llama\",\"mistral\"]");
    if (HasFatalFailure())
        return;

    QProcess kestrova;
    startKestrova(kestrova, {}, keyring.busAddress());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(kestrova.processEnvironment(), QStringLiteral("kestrova://command/ai-chat")));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) << "Quick AI did not open\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    const QRect frame = shownPaletteFrame(kestrova);
    ASSERT_TRUE(frame.isValid());
    const QImage header = screenshot();
    saveShot(header, QStringLiteral("ai-quick-ai-header"));

    // The header's buttons, read off the screen from the right: runs of ink along the middle of
    // the 56-point header, apart by more than the 6 points inside a button. The rightmost is the
    // reasoning button (this connection's models offer efforts), the next one the model button.
    const int middle = frame.top() + 28;
    const int paper = header.pixelColor(frame.right() - 6, middle).lightness();
    const auto inked = [&](int x) {
        for (int y = middle - 8; y <= middle + 8; ++y)
            if (std::abs(header.pixelColor(x, y).lightness() - paper) > 60)
                return true;
        return false;
    };
    std::vector<std::pair<int, int>> runs; // right and left edge
    int gap = 0;
    for (int x = frame.right() - 12; x > frame.center().x(); --x) {
        if (!inked(x)) {
            ++gap;
            continue;
        }
        if (runs.empty() || gap > 14)
            runs.push_back({x, x});
        else
            runs.back().second = x;
        gap = 0;
    }
    ASSERT_GE(runs.size(), 2u) << "the header shows no model and reasoning buttons";
    const QPoint model((runs[1].first + runs[1].second) / 2, middle);
    ASSERT_TRUE(screenAfter([&] {
        xdotool({QStringLiteral("mousemove"), QString::number(model.x()), QString::number(model.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    })) << "the model menu did not open";
    saveShot(screenshot(), QStringLiteral("ai-quick-ai-model-menu"));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Down")}); }));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }));

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("two plus two")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QJsonObject body;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            for (const auto& request : provider.requests()) {
                const QJsonObject candidate = QJsonDocument::fromJson(request.body).object();
                if (candidate.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content"))
                    == QStringLiteral("two plus two"))
                    body = candidate;
            }
            return !body.isEmpty();
        },
        15s))
        << m_output.toStdString();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("mistral"));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-quick-ai-after-model-choice"));
    stop(kestrova);
}
// A Quick AI reply in the running program, used with the mouse: part of it dragged over and
// Ctrl+C puts that part on the clipboard with the formula as its TeX; after a click into it
// Ctrl+A selects the whole reply (drawn selected) for the next Ctrl+C, and text typed then is
// the next question.
TEST_F(KestrovaCommandsDesktopTest, QuickAIReplySelectedWithTheMouseIsCopiedWithItsTeX)
{
    for (const char* tool : {"xdotool", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    const QString reply = QStringLiteral("Here $$x^2$$ is the square of x.\n\nThe second paragraph ends it.");
    enqueueChatReplies(provider, reply, 4);
    seedLocalAIConnection("7D444840-9DC0-11D1-B245-5FFDCE74FAD2", provider.url(QStringLiteral("/v1")));
    if (HasFatalFailure())
        return;
    QProcess kestrova;
    startKestrova(kestrova, {}, keyring.busAddress());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(kestrova.processEnvironment(), QStringLiteral("kestrova://command/ai-chat")));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) << "Quick AI did not open\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    const auto asked = [&](const QString& question) {
        for (const auto& request : provider.requests()) {
            const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
            if (!messages.isEmpty() && messages.last().toObject().value(QStringLiteral("content")).toString() == question)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("square")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(testing::waitUntil([&] { return asked(QStringLiteral("square")); }, 15s)) << m_output.toStdString();
    testing::spinFor(1500ms); // the reply's two pieces, 10 ms apart, drawn
    const QRect frame = shownPaletteFrame(kestrova);
    ASSERT_TRUE(frame.isValid());

    // The reply's lines: runs of ink rows in the body's left half (the question's bubble is on
    // the right), below the 56-point header; the first is the reply's first paragraph.
    std::vector<std::pair<int, int>> lines; // top and bottom row
    int left = frame.right();
    ASSERT_TRUE(testing::waitUntil([&] {
        const QImage shot = screenshot();
        const int paper = shot.pixelColor(frame.left() + 6, frame.top() + 70).lightness();
        lines.clear();
        left = frame.right();
        for (int y = frame.top() + 60; y < frame.bottom() - 60; ++y) {
            bool ink = false;
            for (int x = frame.left() + 4; x < frame.center().x(); ++x)
                if (std::abs(shot.pixelColor(x, y).lightness() - paper) > 90) {
                    ink = true;
                    left = std::min(left, x);
                    break;
                }
            if (ink && (lines.empty() || y > lines.back().second + 1))
                lines.push_back({y, y});
            else if (ink)
                lines.back().second = y;
        }
        return lines.size() >= 2;
    }, 15s)) << "no reply drawn in the palette";
    const int firstLine = (lines[0].first + lines[0].second) / 2;
    const auto clipboardHolds = [&](const QString& text) {
        return testing::waitUntil([&] { return readClipboardWithXclip() == text; }, 5s);
    };
    // The first paragraph, dragged over from its first letter to well past its end.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(left + 1), QString::number(firstLine), QStringLiteral("mousedown"), QStringLiteral("1")}));
    testing::spinFor(200ms);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(firstLine)}));
    testing::spinFor(100ms);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(frame.right() - 40), QString::number(firstLine), QStringLiteral("mouseup"), QStringLiteral("1")}));
    testing::spinFor(300ms);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
    EXPECT_TRUE(clipboardHolds(QStringLiteral("Here $$x^2$$ is the square of x."))) << readClipboardWithXclip().toStdString();

    // A click into the reply, then Ctrl+A: the whole reply is selected and drawn so.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(left + 20), QString::number(firstLine), QStringLiteral("click"), QStringLiteral("1")}));
    testing::spinFor(300ms);
    const QImage unselected = screenshot();
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}); }));
    const QImage selected = screenshot();
    const int secondLine = (lines[1].first + lines[1].second) / 2;
    int changed = 0;
    for (int x = left; x < frame.center().x(); ++x)
        changed += unselected.pixel(x, secondLine) != selected.pixel(x, secondLine);
    EXPECT_GT(changed, 40) << "the selection of the whole reply was not drawn";
    saveShot(selected, QStringLiteral("ai-quick-ai-reply-selected"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
    EXPECT_TRUE(testing::waitUntil([&] {
        const QString copied = readClipboardWithXclip();
        return copied.startsWith(QStringLiteral("Here $$x^2$$ is the square of x.")) && copied.endsWith(QStringLiteral("The second paragraph ends it."));
    }, 5s)) << readClipboardWithXclip().toStdString();

    // Typed after the click, text is the next question, its first letter too.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("cube")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil([&] { return asked(QStringLiteral("cube")); }, 15s)) << "the typed question was not sent";

    // Tab after a click into a reply is the palette's: the clipboard history replaces the AI
    // screen, and the header's right end (the AI screen's buttons, then the history's own) is
    // drawn anew. Taken by the reply, Tab would leave the header as it was.
    testing::spinFor(1000ms);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(left + 20), QString::number(firstLine), QStringLiteral("click"), QStringLiteral("1")}));
    testing::spinFor(300ms);
    const QImage beforeTab = screenshot();
    const auto headerChanged = [&](const QImage& shot) {
        int differing = 0;
        for (int x = frame.right() - 200; x < frame.right() - 8; ++x)
            for (int y = frame.top() + 20; y <= frame.top() + 36; ++y)
                differing += std::abs(shot.pixelColor(x, y).lightness() - beforeTab.pixelColor(x, y).lightness()) > 60;
        return differing;
    };
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    EXPECT_TRUE(testing::waitUntil([&] { return headerChanged(screenshot()) > 20; }, 10s))
        << "Tab after a click into the reply did not leave the AI screen";
    stop(kestrova);
}
// The palette's chat history in the running program: Quick AI, then Ctrl+Y lists the stored
// chats; typing filters them, Super+X deletes the selected one without asking, Ctrl+J continues
// the chosen one in the AI Chat window, which is named after it, and Return opens a chat in the
// palette unless the window shows it.
TEST_F(KestrovaCommandsDesktopTest, TheChatHistoryScreenDeletesAndOpensStoredChats)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    const auto chatOf = [](const QString& question, int hoursAgo) {
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo);
        ChatSession session{QUuid::createUuid(), when, when, {}, {}, {}};
        for (const auto& [role, text] : {std::pair{ChatMessage::Role::user, question},
                                         std::pair{ChatMessage::Role::assistant, QStringLiteral("Here is what I know.")}}) {
            ChatMessage message;
            message.id = QUuid::createUuid();
            message.role = role;
            message.text = text;
            message.state = ChatMessage::State::complete;
            message.sentAt = when;
            session.messages.push_back(message);
        }
        return session;
    };
    const ChatSession bread = chatOf(QStringLiteral("Sourdough starter"), 30), rust = chatOf(QStringLiteral("Rust lifetimes"), 0),
                      pasta = chatOf(QStringLiteral("Salting pasta water"), 60);
    {
        ChatHistoryStore seed(database);
        for (const ChatSession& s : {bread, rust, pasta})
            ASSERT_TRUE(seed.save(s));
    }
    writePreferences({{QStringLiteral("aiEnabled"), DefaultsValue::boolean(true)}});
    QProcess kestrova;
    startKestrova(kestrova);
    // Quick AI from the launcher, then Ctrl+Y.
    const auto openHistory = [&] {
        QProcess launcher;
        launcher.setProcessEnvironment(kestrova.processEnvironment());
        launcher.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search")});
        ASSERT_TRUE(launcher.waitForFinished(kSecondStart));
        ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 10s)) << "the launcher did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Quick AI")}); }));
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }));
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+y")}); }));
    };
    openHistory();
    saveShot(screenshot(), QStringLiteral("ai-chat-history-screen"));

    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("rust")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("super+x")}));
    EXPECT_TRUE(testing::waitUntil([&] { return storedChats(database) == std::set{chatUUIDText(bread.id), chatUUIDText(pasta.id)}; }, 10s))
        << "Super+X did not delete the chat the query found\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-history-no-match"));

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+j")}));
    EXPECT_TRUE(testing::waitUntil([&] { return showsWindowTitled(kestrova, QStringLiteral("Sourdough starter")); }, 15s))
        << "Ctrl+J did not open the chat in the AI Chat window\n" << m_output.toStdString();
    EXPECT_FALSE(paletteShown(kestrova)) << "the palette stays up behind the chat window";
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-chat-history-continued"));

    // Return on a chat no other surface shows takes it into the palette's AI screen.
    openHistory();
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("pasta")}); }));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }));
    EXPECT_TRUE(paletteShown(kestrova)) << "Return on a stored chat left the palette";
    saveShot(screenshot(), QStringLiteral("ai-chat-history-opened-in-palette"));
    // Return on the chat the window shows brings the window forward and hides the palette.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+y")}); }));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("sourdough")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 10s))
        << "Return on the window's chat did not hand it to the window";
    EXPECT_TRUE(showsWindowTitled(kestrova, QStringLiteral("Sourdough starter")));
    stop(kestrova);
}
// --- Installed agents ---
// A Claude model as the default: the fake claude first on the search path is checked (version,
// sign-in, models), and a question in the chat window runs a turn of it whose deltas are the
// stored reply; the question reaches it on standard input, never in its arguments, and no
// process of the turn is left afterwards. The AI pane shows the agent's rows.
TEST_F(KestrovaCommandsDesktopTest, AClaudeModelAnswersThroughTheInstalledCommand)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "xdotool or python3 is not installed";
    QTemporaryDir agents;
    const QString log = agents.filePath(QStringLiteral("log.jsonl"));
    const auto out = [](const QString& text) { return QJsonObject{{"out", text}}; };
    const QString delta = QStringLiteral(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"%1"}}})" "\n");
    const QJsonArray control = QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false));
    ASSERT_TRUE(installFakeClaude(
        agents, {},
        QJsonArray{QJsonObject{{"argsPrefix", QJsonArray{"-p"}},
                               {"steps", QJsonArray{QJsonObject{{"readLine", true}}, out(delta.arg("Hel") + delta.arg("lo")),
                                                    out(R"({"type":"result","subtype":"success","is_error":false})" "\n")}}}},
        log));
    ASSERT_TRUE(storeClaudeAsTheDefaultModel(home));
    const auto logged = [&](const char* event) { return fakeAgentEvents(log, event); };
    const auto turns = [&] {
        std::vector<QJsonObject> found;
        for (const QJsonObject& start : logged("start"))
            if (start.value("argv").toArray().first().toString() == QStringLiteral("-p"))
                found.push_back(start);
        return found;
    };

    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithAgents(kestrova, agents, environment));
    // The check at start: the version, the sign-in and the models.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const QJsonObject& start : logged("start"))
            if (start.value("argv").toArray() == control)
                return true;
        return false;
    }, 20s)) << "claude was not checked at start\n" << m_output.toStdString();

    const QString question = QStringLiteral("hello agent");
    ASSERT_TRUE(askInChatWindow(kestrova, environment, question));
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] { return storedMessages(database).contains(QStringLiteral("assistant complete Hello")); }, 30s))
        << storedMessages(database).join(u'\n').toStdString() << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-agent-reply"));

    ASSERT_FALSE(turns().empty());
    for (const QJsonValue& argument : turns().front().value("argv").toArray())
        EXPECT_FALSE(argument.toString().contains(question)) << "the question is in the arguments";
    bool heard = false;
    for (const QJsonObject& input : logged("input"))
        heard = heard || input.value("text").toString().contains(question);
    EXPECT_TRUE(heard) << "the question did not reach the agent's standard input";
    // Every process the agent started has ended.
    EXPECT_TRUE(testing::waitUntil([&] {
        for (const QJsonObject& start : logged("start"))
            if (QFile::exists(QStringLiteral("/proc/%1").arg(start.value("pid").toInt())))
                return false;
        return true;
    }, 15s)) << "a process of the agent is still running";

    // The AI pane: the agent's switch is on and its status rows follow the settings process's check.
    ASSERT_TRUE(openLink(environment, QStringLiteral("kestrova://settings/ai")));
    EXPECT_TRUE(testing::waitUntil([&] {
        int controls = 0;
        for (const QJsonObject& start : logged("start"))
            if (start.value("argv").toArray() == control)
                ++controls;
        return controls >= 2;
    }, 30s)) << "the settings window did not check claude";
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-pane-agents"));
    stop(kestrova);
}
// A Claude turn whose agent ignores SIGTERM, keeps a helper holding its output open and prints
// for ever: Ctrl+. in the chat window stops the reply and no process of the turn's group is
// left.
TEST_F(KestrovaCommandsDesktopTest, StoppingAClaudeReplyEndsAnAgentThatIgnoresSIGTERM)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "xdotool or python3 is not installed";
    QTemporaryDir agents;
    const QString log = agents.filePath(QStringLiteral("log.jsonl"));
    const QString delta = QStringLiteral(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"%1"}}})" "\n");
    ASSERT_TRUE(installFakeClaude(
        agents, {},
        QJsonArray{QJsonObject{{"argsPrefix", QJsonArray{"-p"}},
                               {"ignoreTerm", true},
                               {"steps", QJsonArray{QJsonObject{{"readLine", true}},
                                                    // The conversation's title is asked the same way.
                                                    QJsonObject{{"exitIfInput", "Name this conversation"}},
                                                    QJsonObject{{"spawn", QJsonArray{"sleep", "300"}}},
                                                    QJsonObject{{"out", delta.arg("Hel")}},
                                                    QJsonObject{{"mark", "streaming"}},
                                                    QJsonObject{{"forever", delta.arg("lo")}}}}}},
        log));
    ASSERT_TRUE(storeClaudeAsTheDefaultModel(home));
    const auto logged = [&](const char* event) { return fakeAgentEvents(log, event); };
    const auto marked = [&] {
        for (const QJsonObject& mark : logged("mark"))
            if (mark.value("name").toString() == QStringLiteral("streaming"))
                return true;
        return false;
    };
    // The agent's runs with "-p" (the check's control session, the title, the turn) and the helper.
    const auto turnProcesses = [&] {
        std::vector<int> pids;
        for (const QJsonObject& start : logged("start"))
            if (start.value("argv").toArray().first().toString() == QStringLiteral("-p"))
                pids.push_back(start.value("pid").toInt());
        for (const QJsonObject& spawned : logged("spawned"))
            pids.push_back(spawned.value("pid").toInt());
        return pids;
    };
    const auto running = [](const std::vector<int>& pids) {
        std::vector<int> alive;
        for (int pid : pids) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A zombie has ended; only its parent's wait is missing.
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
                alive.push_back(pid);
        }
        return alive;
    };

    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithAgents(kestrova, agents, environment));
    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("talk for ever")));
    ASSERT_TRUE(testing::waitUntil(marked, 40s)) << "the turn did not start streaming\n" << m_output.toStdString();
    // The check's control session and the title's run end by themselves; the turn and its helper stay.
    const std::vector<int> pids = turnProcesses();
    ASSERT_EQ(logged("spawned").size(), 1u);
    ASSERT_TRUE(testing::waitUntil([&] { return running(pids).size() == 2; }, 15s)) << running(pids).size();
    testing::spinFor(500ms);

    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+period")}));
    EXPECT_TRUE(testing::waitUntil([&] { return running(pids).empty(); }, 20s))
        << "still running after the stop: " << running(pids).size() << " of the turn's processes";
    RecordProperty("processesGoneAfterStopMs", static_cast<int>(sinceStop.elapsed()));
    // The agent's trap logged the SIGTERM: it was asked to stop before its group was killed.
    EXPECT_FALSE(logged("term").empty()) << "the agent got no SIGTERM before it was killed";
    // The reply ended because it was stopped, keeping what had arrived.
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    EXPECT_TRUE(testing::waitUntil([&] {
        for (const QString& row : storedMessages(database))
            if (row.startsWith(QStringLiteral("assistant failed Hello")))
                return true;
        return false;
    }, 15s)) << storedMessages(database).join(u'\n').toStdString();
    EXPECT_TRUE(kestrova.state() == QProcess::Running) << m_output.toStdString();
    stop(kestrova);
}

// Settings → AI → Providers "Manage…" in a fresh home without a keyring: the providers panel is
// painted each time it opens, from a settings process the link starts and from one already up.
TEST_F(KestrovaDesktopTest, TheAIProvidersPanelPaintsEveryTimeItOpens)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    QProcess kestrova;
    startKestrova(kestrova);
    std::optional<ApplicationWindow> window =
        openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("ai"));
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    const auto panelOf = [&](const ApplicationWindow& settings) {
        std::optional<ApplicationWindow> panel;
        testing::waitUntil([&] {
            for (const ApplicationWindow& w : m_windows->clientWindows())
                if (w.pid == settings.pid && w.id != settings.id)
                    panel = w;
            return panel.has_value();
        }, 15s);
        return panel;
    };
    const auto expectPainted = [&](const ApplicationWindow& panel, const QString& name) {
        ASSERT_TRUE(screenSettles());
        const QImage shot = screenshot();
        saveShot(shot, name);
        const QRect frame = frameOf(panel.id);
        ASSERT_TRUE(frame.isValid());
        EXPECT_GT(testing::distinctColours(shot.copy(frame)), 8) << name.toStdString() << ": the providers panel did not paint";
    };
    const auto panelGone = [&](const ApplicationWindow& panel) {
        return testing::waitUntil([&] {
            for (const ApplicationWindow& w : m_windows->clientWindows())
                if (w.id == panel.id)
                    return false;
            return true;
        }, 15s);
    };

    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Providers"), {"Return", "Tab", "space"}));
    std::optional<ApplicationWindow> panel = panelOf(*window);
    ASSERT_TRUE(panel) << "the providers panel did not open\n" << m_output.toStdString();
    expectPainted(*panel, QStringLiteral("ai-providers-fresh-first"));
    // Done, then "Manage…" again (the focus is back on it).
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(panelGone(*panel));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    panel = panelOf(*window);
    ASSERT_TRUE(panel) << "the providers panel did not open again\n" << m_output.toStdString();
    expectPainted(*panel, QStringLiteral("ai-providers-fresh-second"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(panelGone(*panel));

    // The settings process already up: the link brings its window to the pane again.
    window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("ai"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Providers"), {"Return", "Tab", "space"}));
    panel = panelOf(*window);
    ASSERT_TRUE(panel) << "the providers panel did not open from the running settings\n" << m_output.toStdString();
    expectPainted(*panel, QStringLiteral("ai-providers-running-settings"));
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
