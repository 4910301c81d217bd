// Killed at random while stores are written: what was acknowledged is kept.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// ---- kill -9 at random moments on the real program while the clipboard captures, snippets are
// saved and a chat streams, round after round: after each restart every store opens without being
// reported damaged, and nothing the program had shown before the kill (in its database or its
// folder) is lost. KESTROVA_ATTACK_ROUNDS sets the number of rounds. ----

class KestrovaKillRunsTest : public KestrovaCommandsDesktopTest {
protected:
    static int attackRounds()
    {
        const int asked = qEnvironmentVariableIntValue("KESTROVA_ATTACK_ROUNDS");
        return asked > 0 ? asked : 30;
    }
    static void killNow(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }
    // A kill leaves nothing that cannot be read: a store named damaged, or a copy of one kept
    // aside, is a wrong report. The window comes up at the start, so by the time a round has done
    // its work it would be showing.
    bool reportsDamage(const QProcess& kestrova) const
    {
        return !keptDamagedCopies().isEmpty() || showsWindowTitled(kestrova, QStringLiteral("Kestrova Couldn't Read Some of Your Data"));
    }
    void report(const char* run, int rounds, int lost, int wronglyReported, const QString& more = {}) const
    {
        std::printf("kill -9 while %s: rounds=%d lost=%d wrongly-reported=%d%s\n", run, rounds, lost, wronglyReported,
                    more.isEmpty() ? "" : qPrintable(u' ' + more));
    }
};
TEST_F(KestrovaKillRunsTest, KilledWhileTheClipboardCapturesKeepsEveryRecordedCopy)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    const int rounds = attackRounds();
    const QString database = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    // Every copy the history database listed before a kill; one that goes missing counts once.
    std::set<QString> recorded;
    int lost = 0, wronglyReported = 0, copies = 0, everRecorded = 0;
    const auto countMissing = [&] {
        const QStringList rows = clipboardRows(database);
        for (auto it = recorded.begin(); it != recorded.end();) {
            if (rows.contains(*it)) {
                ++it;
                continue;
            }
            ++lost;
            it = recorded.erase(it);
        }
    };
    const auto takeRecorded = [&] {
        for (const QString& row : clipboardRows(database))
            if (row.startsWith(QStringLiteral("burst ")) && recorded.insert(row).second)
                ++everRecorded;
    };
    QRandomGenerator random(20261228);
    int round = 0;
    for (; round < rounds; ++round) {
        QProcess kestrova;
        startKestrova(kestrova);
        if (HasFatalFailure()) {
            killNow(kestrova);
            break;
        }
        countMissing();
        // A burst of copies from another program, 60 to 400 ms apart, across the program's looks
        // at the clipboard; the kill comes at a random moment of it or just after.
        const int burst = 3 + int(random.bounded(5));
        for (int i = 0; i < burst; ++i) {
            copyWithXclip(QStringLiteral("burst %1.%2 %3").arg(round).arg(i).arg(random.generate()));
            ++copies;
            testing::spinFor(std::chrono::milliseconds(60 + random.bounded(340)));
            takeRecorded();
        }
        takeRecorded();
        if (reportsDamage(kestrova))
            ++wronglyReported;
        killNow(kestrova);
        countMissing();
    }
    // What the last kill left opens too.
    QProcess last;
    startKestrova(last);
    testing::spinFor(1s);
    if (reportsDamage(last))
        ++wronglyReported;
    countMissing();
    stop(last);
    report("the clipboard captures", round, lost, wronglyReported,
           QStringLiteral("copies=%1 recorded-before-a-kill=%2").arg(copies).arg(everRecorded));
    EXPECT_EQ(round, rounds);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    EXPECT_GT(everRecorded, rounds) << "the program hardly recorded the copies\n" << m_output.toStdString();
}
TEST_F(KestrovaKillRunsTest, KilledWhileSnippetsAreSavedKeepsEverySavedSnippetWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type into the snippet editor";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/Snippets");
    // The snippet files by the name their front matter gives.
    const auto filesByName = [&] {
        std::map<QString, QByteArray> files;
        static const QRegularExpression nameLine(QStringLiteral("\nname: \"([^\"]*)\"\n"));
        for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.md")}, QDir::Files)) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            const auto match = nameLine.match(QString::fromUtf8(bytes));
            files[match.hasMatch() ? match.captured(1) : info.fileName()] = bytes;
        }
        return files;
    };
    const auto whole = [](const QByteArray& file, const QString& text) { return file.endsWith("\n---\n" + text.toUtf8()); };
    std::map<QString, QString> saved; // name → text, for every save the folder showed
    std::map<QString, QString> typed; // every save begun, also the one a kill cut
    int lost = 0, wronglyReported = 0, torn = 0, notSaved = 0;
    const auto check = [&] {
        const auto files = filesByName();
        for (auto it = saved.begin(); it != saved.end();) {
            const auto file = files.find(it->first);
            if (file != files.end() && whole(file->second, it->second)) {
                ++it;
                continue;
            }
            ++lost;
            it = saved.erase(it);
        }
        // A file is a whole snippet or none: the one a kill cut short is there whole or not at all.
        for (const auto& [name, bytes] : files)
            if (const auto it = typed.find(name); it == typed.end() || !whole(bytes, it->second)) {
                ++torn;
                ADD_FAILURE() << "a cut snippet file: " << name.toStdString() << "\n" << bytes.toStdString();
            }
    };
    QRandomGenerator random(20261228);
    int round = 0;
    for (; round < attackRounds(); ++round) {
        QProcess kestrova;
        startKestrova(kestrova);
        if (HasFatalFailure()) {
            killNow(kestrova);
            break;
        }
        check();
        // One or two saves the folder shows, then one more that the kill lands in.
        const int shown = 1 + int(random.bounded(2));
        for (int i = 0; i <= shown; ++i) {
            const QString name = QStringLiteral("Kill %1 %2").arg(round).arg(i);
            const QString text = QStringLiteral("Saved in round %1, save %2: %3").arg(round).arg(i).arg(random.generate());
            if (!openLink(childEnvironment(), QStringLiteral("kestrova://command/create-snippet"))
                || !testing::waitUntil([&] { return paletteShown(kestrova); }, 15s)) {
                ++notSaved;
                break;
            }
            testing::spinFor(500ms);
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), text});
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), name});
            typed[name] = text;
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
            if (i == shown) {
                testing::spinFor(std::chrono::milliseconds(random.bounded(400)));
                break;
            }
            if (!testing::waitUntil([&] { return filesByName().contains(name); }, 15s)) {
                ++notSaved;
                break;
            }
            saved[name] = text;
        }
        if (reportsDamage(kestrova))
            ++wronglyReported;
        killNow(kestrova);
        check();
    }
    QProcess last;
    startKestrova(last);
    testing::spinFor(1s);
    if (reportsDamage(last))
        ++wronglyReported;
    check();
    stop(last);
    report("snippets are saved", round, lost, wronglyReported,
           QStringLiteral("torn=%1 saves-not-shown=%2 saved-before-a-kill=%3").arg(torn).arg(notSaved).arg(saved.size()));
    EXPECT_EQ(round, attackRounds());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    EXPECT_EQ(notSaved, 0) << m_output.toStdString();
}
TEST_F(KestrovaKillRunsTest, KilledWhileAChatStreamsKeepsEveryStoredTurn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type the questions";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    // Every request (the answers and the chat's naming) streams the same reply over about two
    // seconds, so a kill finds it anywhere from before the first piece to after the last.
    testing::FakeResponse slow;
    const QString reply = QStringLiteral("Pieces of an answer that takes a while to arrive. ").repeated(4);
    for (qsizetype at = 0; at < reply.size(); at += 5)
        slow.chunks.push_back({chatCompletionFragment(reply.mid(at, 5)), 50ms});
    slow.chunks.push_back({"data: [DONE]\n\n", 10ms});
    slow.repeat = true;
    provider.enqueue(slow);
    seedLocalAIConnection("6F9619FF-8B86-D011-B42D-00C04FC964FF", provider.url(QStringLiteral("/v1")));
    if (HasFatalFailure())
        return;
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    struct Turn {
        QString role, state, text;
    };
    const auto turns = [&] {
        std::map<QString, Turn> rows;
        auto db = sql::Database::open(database, sql::Database::Mode::readOnly, 2000);
        if (!db)
            return rows;
        if (auto query = db->prepare(QStringLiteral("SELECT id, role, state, text FROM messages")))
            while (query->step() == 100 /* SQLITE_ROW */)
                rows[query->text(0).value_or(QString())] = {query->text(1).value_or(QString()), query->text(2).value_or(QString()),
                                                            query->text(3).value_or(QString())};
        return rows;
    };
    // What the store showed before a kill; a turn is lost when it is gone or lost text: a
    // question or a finished reply changed, or a reply caught mid-stream lost what had arrived.
    std::map<QString, Turn> shown;
    int lost = 0, wronglyReported = 0, notAsked = 0, finished = 0;
    const auto countLost = [&] {
        const auto now = turns();
        for (auto it = shown.begin(); it != shown.end();) {
            const auto after = now.find(it->first);
            const Turn& before = it->second;
            const bool kept = after != now.end()
                && (before.role != QStringLiteral("assistant") || before.state != QStringLiteral("streaming")
                        ? after->second.text == before.text && after->second.state == before.state
                        : after->second.text.contains(before.text));
            if (kept) {
                it->second = after->second;
                ++it;
                continue;
            }
            ++lost;
            ADD_FAILURE() << before.role.toStdString() << ' ' << before.state.toStdString() << " \"" << before.text.toStdString()
                          << "\" became "
                          << (after == now.end() ? std::string("nothing")
                                                 : after->second.state.toStdString() + " \"" + after->second.text.toStdString() + '"');
            it = shown.erase(it);
        }
    };
    QRandomGenerator random(20261228);
    int round = 0;
    for (; round < attackRounds(); ++round) {
        QProcess kestrova;
        QProcessEnvironment environment;
        if (!startWithKeyring(kestrova, keyring, environment)) {
            ADD_FAILURE() << "round " << round << ": the program did not start";
            killNow(kestrova);
            break;
        }
        countLost();
        const QString question = QStringLiteral("question %1").arg(round);
        const ::testing::AssertionResult asked = askInChatWindow(kestrova, environment, question);
        if (!asked
            || !testing::waitUntil([&] {
                   for (const auto& [id, turn] : turns())
                       if (turn.role == QStringLiteral("user") && turn.text == question)
                           return true;
                   return false;
               }, 15s)) {
            // What the round met, for the failure below: the step that failed, or the questions
            // the store holds and the window as it was.
            QStringList stored;
            for (const auto& [id, turn] : turns())
                if (turn.role == QStringLiteral("user"))
                    stored << turn.text;
            std::printf("round %d: \"%s\" not stored: %s; stored questions: %s\n", round, qPrintable(question),
                        asked ? "typed" : asked.message(), qPrintable(stored.join(QStringLiteral(", "))));
            screenshot().save(QDir::currentPath() + QStringLiteral("/kill-chat-not-asked-%1.png").arg(round));
            ++notAsked;
            killNow(kestrova);
            continue;
        }
        testing::spinFor(std::chrono::milliseconds(random.bounded(2800)));
        const auto before = turns();
        if (reportsDamage(kestrova))
            ++wronglyReported;
        killNow(kestrova);
        for (const auto& [id, turn] : before) {
            finished += turn.role == QStringLiteral("assistant") && turn.state == QStringLiteral("complete") && !shown.contains(id);
            shown[id] = turn;
        }
        countLost();
    }
    QProcess last;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyring(last, keyring, environment));
    // The chat store opens with the chat window.
    ASSERT_TRUE(openLink(environment, QStringLiteral("kestrova://command/ai-chat-window")));
    testing::spinFor(2s);
    if (reportsDamage(last))
        ++wronglyReported;
    countLost();
    stop(last);
    report("a chat streams", round, lost, wronglyReported,
           QStringLiteral("questions-not-stored=%1 replies-finished-before-a-kill=%2 turns=%3").arg(notAsked).arg(finished).arg(shown.size()));
    EXPECT_EQ(round, attackRounds());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    EXPECT_EQ(notAsked, 0) << m_output.toStdString();
}
// MCP servers that send garbage (not JSON, half a frame, 9 MiB without a line feed, answers to
// other requests, null and junk tool lists), at the handshake or at the tool list: the program
// stays up and answers its shortcut, and lets every such server go instead of waiting on it.
TEST_F(KestrovaKillRunsTest, MCPServersThatSendGarbageLeaveTheProgramUpAndAreLetGo)
{
    for (const char* tool : {"python3", "pgrep"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QJsonArray servers;
    std::vector<MCPServer> approved;
    int count = 0;
    for (const char* phase : {"garbage_handshake_", "garbage_"})
        for (const char* fault : {"not_json", "cut", "huge", "wrong_id", "null", "tools_string", "tools_junk"}) {
            const QString mode = QString::fromLatin1(phase) + QString::fromLatin1(fault);
            MCPServer server;
            server.id = QUuid::createUuid();
            server.name = mode;
            server.slug = mode;
            server.transport = MCPTransportKind{MCPTransportKind::Stdio{QStringLiteral("python3"), {QStringLiteral(KV_MCP_STDIO_SERVER), mode}, {}}};
            servers.append(server.toJson());
            approved.push_back(server);
            ++count;
        }
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("mcpEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("mcpServers"), DefaultsValue::data(QJsonDocument(servers).toJson(QJsonDocument::Compact)));
        // Added on this computer, as through the settings window: their commands need no review.
        MCPLocalApprovals approvals(defaults);
        for (const MCPServer& server : approved)
            approvals.approve(server);
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const auto running = [] { return processesRunning(QStringLiteral(KV_MCP_STDIO_SERVER " garbage_")); };
    QProcess kestrova;
    QProcessEnvironment environment;
    ASSERT_TRUE(startWithKeyring(kestrova, keyring, environment));
    // The servers start with the program; garbage then ends each connection, and its server goes.
    EXPECT_TRUE(testing::waitUntil([&] { return !running().isEmpty(); }, 20s)) << "no server was started\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return running().isEmpty(); }, 90s))
        << running().size() << " of " << count << " servers still run\n" << m_output.toStdString();
    EXPECT_EQ(kestrova.state(), QProcess::Running) << m_output.toStdString();
    EXPECT_TRUE(showPalette(kestrova)) << "the program no longer answers its shortcut\n" << m_output.toStdString();
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
}

} // namespace
} // namespace kv::desktop_test
