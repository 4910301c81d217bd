// Kestrova as a user meets it, on a private Xvfb with openbox and a private D-Bus session: the
// launcher shortcut shows the palette, typing finds a fixture application and Return starts it;
// a second start hands its link to the running one; termination runs one orderly shutdown; the
// menu-bar item registers with the desktop's StatusNotifier host.
#include "app/desktop_test/desktop_fixture.h"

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
        if (!askInChatWindow(kestrova, environment, question)
            || !testing::waitUntil([&] {
                   for (const auto& [id, turn] : turns())
                       if (turn.role == QStringLiteral("user") && turn.text == question)
                           return true;
                   return false;
               }, 15s)) {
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
// --- end backup ---

// --- Onboarding: the first start walks through the first-run window ---
class OnboardingDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaCommandsDesktopTest::SetUp();
        if (IsSkipped())
            return;
        // A fresh home: no marker, no launcher shortcut.
        QFile::remove(markerPath());
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.removeValue(HotKeyAction::togglePalette().identifier());
        ASSERT_TRUE(defaults.flush().has_value());
    }
    void TearDown() override
    {
        if (m_compositor) {
            m_compositor->terminate();
            m_compositor->waitForFinished(3000);
        }
        if (m_holder)
            xcb_disconnect(m_holder);
    }

    QString markerPath() const { return home.paths().applicationSupport() + QStringLiteral("/onboarded"); }

    std::optional<quintptr> onboardingWindow(const QProcess& process) const
    {
        for (quintptr window : managedWindowsOf(process))
            if (titleOf(window) == QStringLiteral("Welcome to Kestrova"))
                return window;
        return std::nullopt;
    }

    // The page shown: the footer's one wide accent dot (four dots, 20 and 6 points wide, 6 apart).
    std::optional<int> pageOf(const QProcess& process) const
    {
        const auto window = onboardingWindow(process);
        if (!window)
            return std::nullopt;
        const QRect frame = frameOf(*window);
        const QImage shot = screenshot();
        const double left = frame.left() + (frame.width() - 56) / 2.0;
        const int y = frame.top() + frame.height() - int(onboarding::kFooterHeight) + 1 + 20 + 12 + 2;
        int first = -1, last = -1;
        for (int x = int(left) - 2; x <= int(left) + 60; ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.blue() > 200 && c.red() > 90 && c.green() < 130) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0 && last - first >= 14)
            return int(std::lround((first - left) / 12.0));
        return std::nullopt;
    }

    // Return, until the page after `step` shows.
    bool returnTo(const QProcess& process, int step)
    {
        return testing::waitUntil([&] {
            if (pageOf(process) == step)
                return true;
            press({kXReturn});
            return testing::waitUntil([&] { return pageOf(process) == step; }, 2s);
        }, 20s);
    }

    void click(QPointF global)
    {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(int(global.x())),
                                                     QString::number(int(global.y())), QStringLiteral("click"),
                                                     QStringLiteral("1")});
    }

    QString renderPath(const QString& name) const
    {
        const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
        return (binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app")) + QLatin1Char('/') + name;
    }

    std::optional<HotKeyBinding> storedLauncherBinding() const
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        const auto value = defaults.value(HotKeyAction::togglePalette().identifier());
        if (!value || !value->asString())
            return std::nullopt;
        auto binding = HotKeyBinding::fromJsonText(value->asString()->toUtf8());
        return binding ? std::optional<HotKeyBinding>(*binding) : std::nullopt;
    }

    xcb_connection_t* m_holder = nullptr;
    std::unique_ptr<QProcess> m_compositor;
};
TEST_F(OnboardingDesktopTest, TheFirstStartWalksThroughOnboardingAndTheTypedShortcutOpensThePalette)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                             QStringLiteral("Welcome to Kestrova")}) == 0;
    })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 0)) << "the welcome page is not showing";
    const bool onShortcutPage = returnTo(kestrova, 3);
    screenshot().save(renderPath(QStringLiteral("onboarding-shortcut-page.png")));
    ASSERT_TRUE(onShortcutPage) << "Return did not lead to the shortcut page\n" << kestrova.readAll().toStdString();
    screenshot().save(renderPath(QStringLiteral("onboarding-shortcut-page.png")));
    // Typed once it becomes the launcher's shortcut; pressed again it is confirmed.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXKeyK});
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 1500ms);
    }, 20s)) << "the typed shortcut did not finish onboarding\n" << m_output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
    stop(kestrova);
    EXPECT_EQ(storedLauncherBinding(), HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}));

    // The next start shows no onboarding, and the shortcut toggles the palette.
    QProcess again;
    m_output.clear();
    startKestrova(again);
    testing::spinFor(500ms);
    EXPECT_FALSE(onboardingWindow(again).has_value());
    EXPECT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXKeyK});
        return testing::waitUntil([&] { return paletteFrame(again).isValid(); }, 1500ms);
    }, 15s)) << "Ctrl+Alt+K did not open the palette";
    stop(again);
}
TEST_F(OnboardingDesktopTest, ATakenCtrlSpaceOffersAFreeChordThatTheUserTakes)
{
    // Another program (an input method, say) holds Ctrl+Space.
    m_holder = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(m_holder), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_holder)).data->root;
    constexpr std::uint8_t kXSpace = 65;
    for (int extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        ASSERT_EQ(xcb_request_check(m_holder, xcb_grab_key_checked(m_holder, 1, root, std::uint16_t(XCB_MOD_MASK_CONTROL | extra), kXSpace,
                                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
                  nullptr);
    xcb_flush(m_holder);

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 3));
    testing::spinFor(300ms);
    screenshot().save(renderPath(QStringLiteral("onboarding-ctrl-space-taken.png")));
    // "Ctrl Space is already in use", offering "Use Ctrl Alt Space": the card's button lies
    // where the page's layout puts it.
    const QRect frame = frameOf(*onboardingWindow(kestrova));
    const onboarding::ReadyPageGeometry g = onboarding::readyPageGeometry(QSizeF(frame.size()), {});
    ASSERT_TRUE(testing::waitUntil([&] {
        click(frame.topLeft() + g.noticeButton.center());
        return testing::waitUntil([&] { return storedLauncherBinding().has_value(); }, 2s);
    }, 15s)) << "the offered chord was not bound\n" << m_output.toStdString();
    const HotKeyBinding ctrlAltSpace = HotKeyBinding::combo({49, modflags::kCarbonCommand | modflags::kCarbonOption});
    EXPECT_EQ(storedLauncherBinding(), ctrlAltSpace);
    // Pressing it confirms and ends onboarding; the binding stays.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXSpace});
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 1500ms);
    }, 20s)) << m_output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    stop(kestrova);
    EXPECT_EQ(storedLauncherBinding(), ctrlAltSpace);
}
TEST_F(OnboardingDesktopTest, TheCloseButtonOnTheImportPageFinishesOnboarding)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 2));
    const QRect frame = frameOf(*onboardingWindow(kestrova));
    ASSERT_TRUE(testing::waitUntil([&] {
        click(frame.topLeft() + onboarding::closeButtonRect().center());
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 2s);
    }, 15s)) << "the close button did not close the window";
    EXPECT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(markerPath()); }));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
    stop(kestrova);
}
TEST_F(OnboardingDesktopTest, CtrlQClosesTheFirstRunWindowAndFinishesOnboarding)
{
    constexpr std::uint8_t kXKeyQ = 24;
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 1)) << "Return did not lead to the accessibility page";
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXKeyQ});
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 2s);
    }, 15s)) << "Ctrl+Q did not close the first-run window\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(markerPath()); }));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
    EXPECT_EQ(kestrova.state(), QProcess::Running) << "Ctrl+Q quit the program instead of closing the window";
    stop(kestrova);
}
TEST_F(OnboardingDesktopTest, TheImportPageImportsARaycastExportWithItsPassphrase)
{
    const QByteArray json = R"({"snippets":{"snippets":[{"title":"Raycast Sig","text":"Brought over at first start","keyword":";rs"}]}})";
    const QString exportPath = home.path() + QStringLiteral("/first.rayconfig");
    {
        QFile file(exportPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(RaycastExportWriter::write(json, "correct horse", QByteArray(16, '\x11'), QByteArray(16, '\x22')));
    }
    const QString snippets = home.paths().applicationSupport() + QStringLiteral("/Snippets");
    const auto imported = [&] {
        for (const QString& name : QDir(snippets).entryList({QStringLiteral("*.md")}, QDir::Files)) {
            QFile file(snippets + u'/' + name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Brought over at first start"))
                return true;
        }
        return false;
    };
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 2));
    const QRect frame = frameOf(*onboardingWindow(kestrova));
    // The file card sits just below the middle of the page area, above the footer.
    const QPointF card(frame.center().x(), frame.top() + (frame.height() - onboarding::kFooterHeight) / 2.0 + 32);
    const auto panelOpen = [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("Choose a Raycast Export")});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    ASSERT_TRUE(testing::waitUntil([&] {
        click(card);
        return testing::waitUntil(panelOpen, 3s);
    }, 20s)) << "the file panel did not open";
    testing::spinFor(500ms);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), exportPath});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(testing::waitUntil([&] { return !panelOpen(); }, 10s)) << "the file panel stayed open";
    testing::spinFor(500ms);
    screenshot().save(renderPath(QStringLiteral("onboarding-import-chosen.png")));

    // Tab reaches the passphrase; Return in it runs the import. A wrong one brings nothing.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), QStringLiteral("wrong horse")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return cautionPixels(screenshot()) > 50; }, 20s)) << "no failure line";
    EXPECT_FALSE(imported());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), QStringLiteral("correct horse")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil(imported, 20s)) << m_output.toStdString();
    testing::spinFor(500ms);
    screenshot().save(renderPath(QStringLiteral("onboarding-import-done.png")));
    // The window stays on its page; onboarding goes on, and Return (pressed once) goes on to
    // the last page although the import took the passphrase field away.
    EXPECT_TRUE(onboardingWindow(kestrova).has_value());
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 3; }, 10s)) << "Return did nothing after the import";
    stop(kestrova);
}
TEST_F(OnboardingDesktopTest, UnderACompositorTheIntroPlaysBeforeTheWindow)
{
    m_compositor = std::make_unique<QProcess>();
    m_compositor->start(QStringLiteral("xcompmgr"), {});
    if (!m_compositor->waitForStarted(3000))
        GTEST_SKIP() << "xcompmgr is not installed";
    testing::spinFor(300ms);
    QProcess kestrova;
    startKestrova(kestrova);
    const auto introShown = [&] {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--name"), QStringLiteral("Kestrova Intro")}) == 0;
    };
    ASSERT_TRUE(testing::waitUntil(introShown, 10s)) << "the intro panel did not map\n" << m_output.toStdString();
    testing::spinFor(1800ms); // to look at the glow turning into the mark, not to wait for it
    screenshot().save(renderPath(QStringLiteral("onboarding-intro.png")));
    EXPECT_TRUE(testing::waitUntil([&] { return !introShown(); }, 20s)) << "the intro panel stayed";
    EXPECT_TRUE(onboardingWindow(kestrova).has_value()) << "the window did not take over";
    stop(kestrova);
}
// --- end onboarding ---

// --- The first day: the first-run window ends with a working shortcut and sits still ---
class FirstDayDesktopTest : public OnboardingDesktopTest {
protected:
    // Another program (an input method, say) grabs Ctrl+Space before Kestrova starts.
    void holdCtrlSpace()
    {
        m_holder = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_holder), 0);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_holder)).data->root;
        for (int extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
            ASSERT_EQ(xcb_request_check(m_holder, xcb_grab_key_checked(m_holder, 1, root, std::uint16_t(XCB_MOD_MASK_CONTROL | extra),
                                                                       kXSpace, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
                      nullptr);
        xcb_flush(m_holder);
    }

    // Once onboarding has ended with the palette open: the stored launcher shortcut is `expected`,
    // and after the palette is dismissed, that shortcut pressed from outside brings it back.
    void expectShortcutOpensThePalette(QProcess& kestrova, const HotKeyBinding& expected, const QString& keys)
    {
        ASSERT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
        ASSERT_TRUE(testing::waitUntil([&] { return storedLauncherBinding() == expected; }))
            << "no launcher shortcut was stored\n" << m_output.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] {
            press({kXEscape});
            return testing::waitUntil([&] { return !paletteFrame(kestrova).isValid(); }, 1500ms);
        }, 15s)) << "Escape did not hide the palette";
        EXPECT_TRUE(testing::waitUntil([&] {
            xdotool({QStringLiteral("key"), keys});
            return testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); }, 1500ms);
        }, 15s)) << keys.toStdString() << " did not open the palette\n" << m_output.toStdString();
    }

    // Voluntary and involuntary context switches so far, per thread (by id, with its name).
    static std::map<QString, std::pair<QString, double>> contextSwitches(qint64 pid)
    {
        std::map<QString, std::pair<QString, double>> threads;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks.filePath(task + QStringLiteral("/status")));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            auto& [name, switches] = threads[task];
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Name:"))
                    name = QString::fromUtf8(line.mid(5).trimmed());
                else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            }
        }
        return threads;
    }

    static constexpr std::uint8_t kXSpace = 65;
};
TEST_F(FirstDayDesktopTest, ReturnThroughTheFirstRunWindowLeavesCtrlSpaceOpeningThePalette)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 3)) << "Return did not lead to the shortcut page";
    // "Get Started", without touching the card that offers Ctrl+Space.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXReturn});
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 2s);
    }, 20s)) << "Return on the shortcut page did not finish onboarding\n" << m_output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    expectShortcutOpensThePalette(kestrova, HotKeyBinding::combo({49, modflags::kCarbonCommand}), QStringLiteral("ctrl+space"));
    stop(kestrova);
}
TEST_F(FirstDayDesktopTest, ClosedEarlyWithCtrlSpaceTakenTheFirstFreeChordOpensThePalette)
{
    holdCtrlSpace();
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 0)) << "the welcome page is not showing";
    const QRect frame = frameOf(*onboardingWindow(kestrova));
    ASSERT_TRUE(testing::waitUntil([&] {
        click(frame.topLeft() + onboarding::closeButtonRect().center());
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 2s);
    }, 15s)) << "the close button did not close the window";
    expectShortcutOpensThePalette(kestrova, HotKeyBinding::combo({49, modflags::kCarbonCommand | modflags::kCarbonOption}),
                                  QStringLiteral("ctrl+alt+space"));
    stop(kestrova);
}
TEST_F(FirstDayDesktopTest, TheFirstRunWindowLeftAloneBarelyWakes)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 0; })) << "the welcome page is not showing";
    testing::spinFor(1s); // the first frames and the window manager's settling are not counted
    const auto before = contextSwitches(kestrova.processId());
    // A span to count over, not a wait for something to happen.
    testing::spinFor(10s);
    const auto after = contextSwitches(kestrova.processId());
    ASSERT_TRUE(onboardingWindow(kestrova).has_value()) << "the window closed meanwhile";
    double switches = 0;
    std::string byThread;
    for (const auto& [task, thread] : after) {
        const auto earlier = before.find(task);
        const double d = thread.second - (earlier == before.end() ? 0 : earlier->second.second);
        switches += d;
        if (d > 0)
            byThread += " " + thread.first.toStdString() + " " + std::to_string(int(d));
    }
    EXPECT_LT(switches, 1000) << "the untouched first-run window woke the program " << switches << " times in 10 s:" << byThread;
    stop(kestrova);
}
// --- end of the first day ---

// --- Uninstaller ---
// "Uninstall Application" on an application row: the screen lists the application's files,
// Return moves the checked ones to the Trash after the question, and a packaged application is
// locked with the command that removes it.
class UninstallDesktopTest : public KestrovaCalculatorTest {
protected:
    QString trashed(const QString& name) const { return home.path() + QStringLiteral("/.local/share/Trash/files/") + name; }
    // The action menu of the selected row, its item found by typing, then Return.
    // Opens the row's action menu, filters it to `item` and runs the item, each step once the
    // palette shows the one before it.
    void runAction(const QProcess& kestrova, const QString& item)
    {
        const QImage before = paletteShot(kestrova);
        press({kXCtrlL, kXKeyK});
        testing::spinFor(500ms);
        EXPECT_TRUE(paletteChangesFrom(kestrova, before)) << "the action menu did not open";
        paletteSettles(kestrova);
        const QImage menu = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), item});
        testing::spinFor(500ms);
        EXPECT_TRUE(paletteChangesFrom(kestrova, menu)) << "the action menu was not filtered";
        paletteSettles(kestrova);
        press({kXReturn});
    }
};
TEST_F(UninstallDesktopTest, TheApplicationAndItsFilesGoToTheTrashAndAPackageIsLocked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xdotool and xclip are needed";
    const QString image = home.writeFile(QStringLiteral("Applications/Fixture.AppImage"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + image.toUtf8() + "\n");
    const QString config = home.writeFile(QStringLiteral(".config/org.example.Fixture/settings.ini"), "a=1\n");
    const QString cache = home.writeFile(QStringLiteral(".cache/Fixture/blob"), "cached\n");
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    const QString link = home.path() + QStringLiteral("/.local/bin/fixture");
    ASSERT_TRUE(QFile::link(image, link));
    // The system's own entries too, where a package owns XTerm's.
    const bool packaged = QFile::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop"))
        && !QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty();
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/usr/share:/usr/share")).toUtf8());

    QProcess kestrova;
    startKestrova(kestrova);
    typeQuery(kestrova, QStringLiteral("fixture"));
    runAction(kestrova, QStringLiteral("uninstall"));
    // The search for the application's files runs in the background; Return acts on its rows.
    EXPECT_TRUE(testing::waitUntil([&] { return paletteListInk(kestrova) > 150; }, 20s)) << "the screen listed no files";
    testing::spinFor(300ms); // for the screenshot, not to wait for anything
    const QImage shot = screenshot();
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("uninstall-screen.png"))));
    press({kXReturn}); // the screen: the checked files
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Uninstall “Fixture”?"))) << visibleTitles(kestrova).join(u',').toStdString();
    press({kXReturn}); // the question: "Move to Trash"
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(trashed(QStringLiteral("Fixture.AppImage"))); }, 15s))
        << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(link) && !QFileInfo(link).isSymLink(); }, 15s));
    for (const QString& gone : {image, entry, config})
        EXPECT_FALSE(QFile::exists(gone)) << gone.toStdString();
    for (const char* name : {"org.example.Fixture.desktop", "org.example.Fixture", "fixture"})
        EXPECT_TRUE(QFileInfo(trashed(QString::fromLatin1(name))).exists() || QFileInfo(trashed(QString::fromLatin1(name))).isSymLink())
            << name;
    EXPECT_TRUE(QFile::exists(cache)) << "a file matched only by name was moved";

    // The palette comes back without the application (the message HUD may still show).
    ASSERT_TRUE(hidePalette(kestrova)) << "the palette did not hide";
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s));
    typeQuery(kestrova, QStringLiteral("fixture"));
    screenshot().save(shotPath(QStringLiteral("uninstall-launcher-after.png")));
    if (packaged) {
        // XTerm's entry is locked behind its package, whose removal command can be copied.
        typeQuery(kestrova, QStringLiteral("xterm"));
        runAction(kestrova, QStringLiteral("uninstall"));
        EXPECT_TRUE(testing::waitUntil([&] { return paletteListInk(kestrova) > 150; }, 20s)) << "the screen listed no files";
        testing::spinFor(300ms);
        screenshot().save(shotPath(QStringLiteral("uninstall-packaged.png")));
        runAction(kestrova, QStringLiteral("copy removal"));
        EXPECT_TRUE(clipboardBecomes(QStringLiteral("sudo apt remove xterm"))) << clipboard().toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop")));
        // "Show Info in File Manager" asks the desktop's file manager for the file's properties.
        QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-uninstall"));
        FakeFileManager manager;
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        runAction(kestrova, QStringLiteral("show info"));
        EXPECT_TRUE(testing::waitUntil([&] { return !manager.properties.isEmpty(); }, 10s));
        EXPECT_EQ(manager.properties,
                  QStringList{QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/debian-xterm.desktop")).toString(QUrl::FullyEncoded)});
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-uninstall"));
    }
    stop(kestrova);
    EXPECT_EQ(kestrova.exitCode(), 0);
}
// --- end Uninstaller ---

// --- Updates ---
// A per-user installation of 1.0.0 (scripts/install.sh) checks the loopback release list,
// downloads 1.0.1 signed with its key and, on "Relaunch", runs from lib/kestrova-1.0.1 with the
// old folder gone; a release signed with another key fails with nothing left beside it.
class UpdatesDesktopTest : public KestrovaCalculatorTest {
protected:
    static int run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {},
                   QByteArray* output = nullptr)
    {
        QProcess process;
        if (!environment.isEmpty())
            process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(120000);
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString newKey(const QString& name) const
    {
        const QString pem = home.path() + u'/' + name + QStringLiteral(".pem");
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                        QStringLiteral("-out"), pem});
        return pem;
    }
    static QString publicKeyOf(const QString& pem)
    {
        QByteArray der;
        run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), pem, QStringLiteral("-pubout"),
                                        QStringLiteral("-outform"), QStringLiteral("DER")}, {}, &der);
        return QString::fromLatin1(der.right(32).toBase64());
    }
    // A copy of the installed folder as `version`, packed, signed with `key` and served with
    // the release list.
    void publish(const QString& version, const QString& key)
    {
        const QString source = home.path() + QStringLiteral("/release-") + version;
        const QString tree = source + QStringLiteral("/kestrova-") + version;
        QDir().mkpath(source);
        ASSERT_EQ(run(QStringLiteral("cp"), {QStringLiteral("-a"), installedFolder, tree}), 0);
        QFile json(tree + QStringLiteral("/share/kestrova/app.json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        QByteArray text = json.readAll();
        json.close();
        text.replace("\"version\":\"1.0.0\"", "\"version\":\"" + version.toUtf8() + "\"");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(text);
        json.close();
        const QString name = QStringLiteral("Kestrova-") + version + QStringLiteral("-Linux-") + machine() + QStringLiteral("-.tar.gz");
        const QString archive = home.path() + u'/' + name;
        ASSERT_EQ(run(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), source,
                                              QStringLiteral("kestrova-") + version}), 0);
        ASSERT_EQ(run(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                                                  QStringLiteral("-inkey"), key, QStringLiteral("-in"), archive,
                                                  QStringLiteral("-out"), archive + QStringLiteral(".bin")}), 0);
        QFile bytes(archive), signature(archive + QStringLiteral(".bin"));
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        const QByteArray body = bytes.readAll();
        server.answers[u'/' + name] = {200, body};
        server.answers[u'/' + name + QStringLiteral(".sig")] = {200, signature.readAll().toBase64() + "\n"};
        const QByteArray base = server.base().toString().toUtf8();
        server.answers[QStringLiteral("/releases")] = {
            200, R"([{"tag_name":"v)" + version.toUtf8() + R"(","prerelease":false,"draft":false,"assets":[{"name":")"
                     + name.toUtf8() + R"(","size":)" + QByteArray::number(body.size()) + R"(,"browser_download_url":")" + base
                     + "/" + name.toUtf8() + R"("},{"name":")" + name.toUtf8() + R"(.sig","size":90,"browser_download_url":")"
                     + base + "/" + name.toUtf8() + R"(.sig"}]}])"};
    }
    static QString machine()
    {
        QByteArray out;
        run(QStringLiteral("uname"), {QStringLiteral("-m")}, {}, &out);
        return QString::fromLatin1(out).trimmed();
    }
    // The pill's pixels in the palette's footer: tinted towards `hue` (0 blue, 1 green, 2 red).
    std::optional<QRect> pill(const QProcess& kestrova, int hue)
    {
        // The palette's footer only: the message HUD below it, with its blue progress glyph, is
        // no pill, and a click aimed at it reaches the desktop, which puts the palette away.
        const QRect frame = shownPaletteFrame(kestrova);
        if (!frame.isValid())
            return std::nullopt;
        const QImage shot = screenshot();
        QRect found;
        for (int y = std::max(0, frame.bottom() - 50); y <= std::min(frame.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(0, frame.left()); x <= std::min(frame.right(), shot.width() - 1); ++x) {
                const QColor c(shot.pixel(x, y));
                const bool tinted = hue == 0   ? c.blue() - c.red() > 25 && c.blue() > c.green()
                                    : hue == 1 ? c.green() - c.red() > 25 && c.green() > c.blue()
                                               : c.red() - c.green() > 25 && c.red() > c.blue();
                if (tinted)
                    found = found.united(QRect(x, y, 1, 1));
            }
        if (found.width() < 60)
            return std::nullopt;
        return found;
    }
    // A window of the program besides the palette: the message HUD.
    bool hudShown(const QProcess& kestrova) const
    {
        const auto palette = paletteWindow(kestrova);
        const auto shown = windowsOf(kestrova);
        return std::any_of(shown.begin(), shown.end(), [&](quintptr window) { return window != palette; });
    }
    // The pill once it has stopped moving: it grows in and springs between titles, and a click
    // aimed at a frame of that would miss its button.
    std::optional<QRect> settledPill(const QProcess& kestrova, int hue)
    {
        const std::optional<QRect> first = pill(kestrova, hue);
        if (!first)
            return std::nullopt;
        testing::spinFor(100ms);
        const std::optional<QRect> second = pill(kestrova, hue);
        return second == first ? second : std::nullopt;
    }
    void clickActionOf(const QRect& pill)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(pill.right() - 46), QString::number(pill.center().y())});
        testing::spinFor(200ms);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Processes whose program is `path`.
    static std::vector<qint64> processesOf(const QString& path)
    {
        std::vector<qint64> found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget() == path)
                found.push_back(pid);
        }
        return found;
    }

    testing::LoopbackHttpServer server;
    QString prefix;
    QString installedFolder;
};
TEST_F(UpdatesDesktopTest, ASignedReleaseIsSwappedInAtRelaunchAndAnotherKeysIsRefused)
{
    for (const char* tool : {"openssl", "tar", "xdotool", "python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is needed";
    ASSERT_TRUE(server.listen());
    const QString key = newKey(QStringLiteral("release"));
    prefix = home.path() + QStringLiteral("/prefix");
    QProcessEnvironment install = QProcessEnvironment::systemEnvironment();
    install.insert(QStringLiteral("KESTROVA_BUILD_DIR"), QStringLiteral(KESTROVA_BUILD_DIR));
    install.insert(QStringLiteral("KESTROVA_INSTALL_VERSION"), QStringLiteral("1.0.0"));
    install.insert(QStringLiteral("KESTROVA_UPDATE_PUBLIC_KEY"), publicKeyOf(key));
    install.insert(QStringLiteral("KESTROVA_UPDATE_FEED"), server.base().toString() + QStringLiteral("/releases"));
    ASSERT_EQ(run(QStringLiteral(KESTROVA_SOURCE_DIR "/scripts/install.sh"), {prefix}, install), 0);
    installedFolder = prefix + QStringLiteral("/lib/kestrova-1.0.0");
    publish(QStringLiteral("1.0.1"), key);

    QProcess kestrova;
    kestrova.setProcessEnvironment(childEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(prefix + QStringLiteral("/bin/kestrova"));
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    typeQuery(kestrova, QStringLiteral("check for updates"));
    press({kXReturn});
    std::optional<QRect> offered;
    const bool shown = testing::waitUntil([&] { return (offered = settledPill(kestrova, 0)).has_value(); }, 20s);
    screenshot().save(shotPath(QStringLiteral("update-pill-available.png")));
    ASSERT_TRUE(shown) << m_output.toStdString();
    // The offered update takes the progress message down: it stays neither beside the pill nor
    // after it.
    EXPECT_TRUE(testing::waitUntil([&] { return !hudShown(kestrova); }, 10s)) << "the progress message stayed";
    EXPECT_TRUE(paletteShown(kestrova));
    clickActionOf(*offered); // "Update"
    std::optional<QRect> ready;
    const bool staged = testing::waitUntil([&] { return (ready = settledPill(kestrova, 1)).has_value(); }, 60s);
    screenshot().save(shotPath(QStringLiteral("update-pill-ready.png")));
    ASSERT_TRUE(staged) << m_output.toStdString();
    clickActionOf(*ready); // "Relaunch"
    ASSERT_TRUE(kestrova.waitForFinished(20000)) << "the program did not quit";
    EXPECT_EQ(kestrova.exitCode(), 0);
    const QString next = prefix + QStringLiteral("/lib/kestrova-1.0.1/bin/kestrova");
    std::vector<qint64> relaunched;
    EXPECT_TRUE(testing::waitUntil([&] { return !(relaunched = processesOf(next)).empty(); }, 20s)) << "no 1.0.1 process";
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/lib/kestrova")).symLinkTarget(), prefix + QStringLiteral("/lib/kestrova-1.0.1"));
    EXPECT_FALSE(QFile::exists(installedFolder)) << "the old folder stayed";

    // 1.0.2 signed by another key: "Update failed" and lib/ as it was.
    testing::spinFor(3s); // the relaunched program starts
    for (qint64 pid : relaunched)
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(testing::waitUntil([&] { return processesOf(next).empty(); }, 15s));
    installedFolder = prefix + QStringLiteral("/lib/kestrova-1.0.1");
    publish(QStringLiteral("1.0.2"), newKey(QStringLiteral("other")));
    const QStringList before = QDir(prefix + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QProcess second;
    m_output.clear();
    second.setProcessEnvironment(childEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(prefix + QStringLiteral("/bin/kestrova"));
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(second)) << m_output.toStdString();
    // The message of the update at the last quit may show; the palette comes with its shortcut.
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(second); }));
    typeQuery(second, QStringLiteral("check for updates"));
    press({kXReturn});
    const bool offeredAgain = testing::waitUntil([&] { return (offered = settledPill(second, 0)).has_value(); }, 20s);
    screenshot().save(shotPath(QStringLiteral("update-pill-offered-again.png")));
    ASSERT_TRUE(offeredAgain) << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !hudShown(second); }, 10s)) << "the progress message stayed";
    clickActionOf(*offered);
    EXPECT_TRUE(testing::waitUntil([&] { return pill(second, 2).has_value(); }, 60s)) << "no failure shown";
    screenshot().save(shotPath(QStringLiteral("update-pill-failed.png")));
    EXPECT_EQ(QDir(prefix + QStringLiteral("/lib")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    stop(second);
}
// --- end Updates ---

// --- Calendar ---
// A fixture calendar file with a meeting three minutes ahead; a fixture "browser" (the default
// for https links through mimeapps.list) writes the address it is given to a marker.
TEST_F(KestrovaDesktopTest, TheNextMeetingCountsDownInTheLauncherAndReturnOpensItsLink)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        // The lead card sits above the list of an empty query, which a compact palette does not show.
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const QDateTime end = start.addSecs(1800);
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\n"
                   "UID:fixture-standup\r\nDTSTAMP:" + stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(end) +
                       "\r\nSUMMARY:Fixture Standup\r\nLOCATION:https://acme.zoom.us/j/4242?pwd=fixture\r\n"
                       "DESCRIPTION:<p>Daily round &amp; blockers</p>\r\nORGANIZER;CN=Lea Brandt:mailto:lea@example.com\r\n"
                       "ATTENDEE;CN=Lea Brandt;PARTSTAT=ACCEPTED:mailto:lea@example.com\r\n"
                       "ATTENDEE;PARTSTAT=TENTATIVE:mailto:kim@example.com\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
    const QString marker = home.path() + QStringLiteral("/opened-link.txt");
    const QString browser = home.path() + QStringLiteral("/fake-browser");
    home.writeFile(QStringLiteral("fake-browser"), QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > %1\n").arg(marker).toUtf8());
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/fake-browser.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                       .arg(browser)
                       .toUtf8());
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(1500ms); // the calendar reloads as the palette shows
    const QImage card = screenshot();
    saveShot(card, QStringLiteral("calendar-meeting-card"));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile opened(marker);
            return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://acme.zoom.us/j/4242?pwd=fixture";
        },
        20s))
        << "the meeting link did not open in the browser\n" << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";

    // "My Schedule" lists the meeting under today's header.
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("my schedule"));
    testing::spinFor(600ms);
    press({kXReturn});
    testing::spinFor(1000ms);
    const QImage schedule = screenshot();
    saveShot(schedule, QStringLiteral("calendar-my-schedule"));
    QFile::remove(marker);
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "Return in the schedule did not join";

    // Ctrl+I on the schedule's meeting shows its details; Return there joins as well.
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("my schedule"));
    testing::spinFor(600ms);
    press({kXReturn});
    testing::spinFor(1000ms);
    constexpr std::uint8_t kXKeyI = 31;
    press({kXCtrlL, kXKeyI});
    testing::spinFor(1000ms);
    const QImage details = screenshot();
    saveShot(details, QStringLiteral("calendar-meeting-details"));
    EXPECT_NE(details, schedule) << "Ctrl+I left the schedule as it was";
    QFile::remove(marker);
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "Return in the meeting's details did not join";

    // Ctrl+I on the launcher's meeting card shows the same details.
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(1000ms);
    press({kXCtrlL, kXKeyI});
    testing::spinFor(1000ms);
    const QImage cardDetails = screenshot();
    EXPECT_NE(cardDetails, card) << "Ctrl+I left the launcher as it was";
    saveShot(cardDetails, QStringLiteral("calendar-card-details"));
    press({kXEscape});
    testing::spinFor(300ms);
    press({kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "Escape did not leave the details";

    // The meeting's own link, handed over by a second start, joins it too.
    QFile::remove(marker);
    const QString link = QStringLiteral("kestrova://meeting/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(meetingEventID(QStringLiteral("fixture-standup"), start), {}, "-._~"));
    ASSERT_TRUE(openLink(childEnvironment(), link));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "the meeting link did not join\n" << m_output.toStdString();
    stop(kestrova);
}
// With "Camera Preview" on, Return on the meeting first shows the preview (no camera under Xvfb,
// so it says so); Return there joins.
TEST_F(KestrovaDesktopTest, TheCameraPreviewAsksBeforeTheMeetingOpens)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("cameraPreview"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:fixture-review\r\nDTSTAMP:" + stamp(start) +
                       "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nSUMMARY:Fixture Review\r\nLOCATION:https://meet.example.org/review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString marker = home.path() + QStringLiteral("/opened-link.txt");
    const QString browser = home.path() + QStringLiteral("/fake-browser");
    home.writeFile(QStringLiteral("fake-browser"), QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > %1\n").arg(marker).toUtf8());
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/fake-browser.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                       .arg(browser)
                       .toUtf8());
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(1500ms); // the calendar reloads as the palette shows
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            for (const quintptr window : windowsOf(kestrova)) {
                QProcess tool;
                tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
                tool.waitForFinished(3000);
                if (QString::fromUtf8(tool.readAllStandardOutput()).trimmed() == QLatin1String("Camera Preview"))
                    return true;
            }
            return false;
        },
        20s))
        << "no camera preview\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "the meeting opened before the answer";
    testing::spinFor(500ms);
    saveShot(screenshot(), QStringLiteral("calendar-camera-preview"));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile opened(marker);
            return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://meet.example.org/review";
        },
        20s))
        << "Join in the preview did not open the meeting\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
}
// "Create Event": a title typed in the editor and Ctrl+Return write the event to "Kestrova.ics".
TEST_F(KestrovaDesktopTest, CreateEventWritesTheEventToTheProgramsCalendarFile)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString file = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/calendars/Kestrova.ics");
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("create event"));
    testing::spinFor(600ms);
    press({kXReturn});
    testing::spinFor(800ms);
    type(QStringLiteral("fixture lunch"));
    testing::spinFor(500ms);
    saveShot(screenshot(), QStringLiteral("calendar-event-editor"));
    press({kXCtrlL, kXReturn});
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile written(file);
            return written.open(QIODevice::ReadOnly) && written.readAll().contains("SUMMARY:fixture lunch");
        },
        20s))
        << "the event was not written\n" << (m_output + kestrova.readAll()).toStdString();
    stop(kestrova);
}
// The desktop's calendars (a private Evolution Data Server on the test's bus, with a local
// calendar holding a meeting three minutes ahead): the meeting's own link joins it through the
// fake browser, and "Create Event" writes to the desktop's calendar, not to a file.
TEST_F(KestrovaDesktopTest, TheDesktopsCalendarsJoinTheFiles)
{
    for (const char* service : {"/usr/libexec/evolution-source-registry", "/usr/libexec/evolution-calendar-factory",
                                "/usr/libexec/evolution-addressbook-factory"})
        ASSERT_TRUE(QFileInfo(QString::fromLatin1(service)).isExecutable()) << service << " (evolution-data-server) is missing";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("calendarEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 180, QTimeZone::utc());
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".config/evolution/sources/fixture-team.source"),
                   "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n");
    home.writeFile(QStringLiteral(".local/share/evolution/calendar/fixture-team/calendar.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nBEGIN:VEVENT\r\nUID:eds-standup\r\nDTSTAMP:" +
                       stamp(start) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nSUMMARY:Desktop Standup\r\nLOCATION:https://acme.zoom.us/j/5151?pwd=desktop\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString marker = home.path() + QStringLiteral("/opened-link.txt");
    const QString browser = home.path() + QStringLiteral("/fake-browser");
    home.writeFile(QStringLiteral("fake-browser"), QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > %1\n").arg(marker).toUtf8());
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    home.writeFile(QStringLiteral(".local/share/applications/fake-browser.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%1 %u\nMimeType=x-scheme-handler/https;\n")
                       .arg(browser)
                       .toUtf8());
    home.writeFile(QStringLiteral(".config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");

    // The home's data folders hold no settings schemas; EDS and its client libraries need them.
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    qputenv("GSETTINGS_BACKEND", "memory");
    std::vector<std::unique_ptr<QProcess>> services;
    const auto cleanUp = qScopeGuard([&] {
        for (auto& service : services)
            stop(*service);
        qunsetenv("GSETTINGS_SCHEMA_DIR");
        qunsetenv("GSETTINGS_BACKEND");
    });
    const auto owned = [&](const QString& name) {
        QProcess ask;
        ask.setProcessEnvironment(childEnvironment());
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        return ask.waitForFinished(5000) && ask.readAll().contains("boolean true");
    };
    // The sources service first: the factories ask for it, and the bus would start one of its
    // own, in its own environment, that knows nothing of this home.
    for (const auto& [service, name] : {std::pair{"/usr/libexec/evolution-source-registry", "Sources5"},
                                        std::pair{"/usr/libexec/evolution-calendar-factory", "Calendar8"},
                                        std::pair{"/usr/libexec/evolution-addressbook-factory", "AddressBook10"}}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(childEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromLatin1(service), {});
        ASSERT_TRUE(process->waitForStarted(5000)) << service;
        services.push_back(std::move(process));
        ASSERT_TRUE(testing::waitUntil([&] { return owned(QStringLiteral("org.gnome.evolution.dataserver.") + QLatin1String(name)); }, 30s))
            << name;
    }

    QProcess kestrova;
    startKestrova(kestrova);
    const QString link = QStringLiteral("kestrova://meeting/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(meetingEventID(QStringLiteral("eds-standup"), start), {}, "-._~"));
    // The first reload runs as the program starts; until it has read the desktop's calendar the
    // link finds no meeting, so it is handed over again until it joins.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            openLink(childEnvironment(), link);
            return testing::waitUntil(
                [&] {
                    QFile opened(marker);
                    return opened.open(QIODevice::ReadOnly) && opened.readAll() == "https://acme.zoom.us/j/5151?pwd=desktop";
                },
                3s);
        },
        60s))
        << "the desktop calendar's meeting did not join\n" << (m_output + kestrova.readAll()).toStdString();

    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("create event"));
    testing::spinFor(600ms);
    press({kXReturn});
    testing::spinFor(800ms);
    type(QStringLiteral("desktop lunch"));
    testing::spinFor(500ms);
    press({kXCtrlL, kXReturn});
    const QString personal = home.path() + QStringLiteral("/.local/share/evolution/calendar/system/calendar.ics");
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile written(personal);
            return written.open(QIODevice::ReadOnly) && written.readAll().contains("SUMMARY:desktop lunch");
        },
        30s))
        << "the event did not reach the desktop's calendar\n" << (m_output + kestrova.readAll()).toStdString();
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/calendars/Kestrova.ics")));
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, OpenCameraWithoutADeviceSaysSo)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("open camera"));
    testing::spinFor(600ms);
    press({kXReturn});
    // The palette goes and the camera panel comes, titled "Camera".
    QString title;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            for (const quintptr window : windowsOf(kestrova)) {
                QProcess tool;
                tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
                tool.waitForFinished(3000);
                title = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
                if (title == QLatin1String("Camera"))
                    return true;
            }
            return false;
        },
        20s))
        << "no camera panel\n" << m_output.toStdString();
    testing::spinFor(500ms);
    saveShot(screenshot(), QStringLiteral("camera-no-device"));
    press({kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "Escape did not close the panel";
    stop(kestrova);
}
// The camera panel survives the palette hiding under it (the window manager hands focus back to
// the window the user came from, here an xterm), and closes once another window takes the keyboard.
TEST_F(KestrovaDesktopTest, TheCameraPanelClosesWhenAnotherWindowTakesTheKeyboard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    const auto startXterm = [&](QProcess& xterm, const char* geometry) {
        xterm.setProcessEnvironment(childEnvironment());
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QString::fromLatin1(geometry)});
        return xterm.waitForStarted(5000);
    };
    const auto activePid = [&]() -> std::int64_t {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        return active ? active->pid : 0;
    };
    QProcess before;
    ASSERT_TRUE(startXterm(before, "40x6+40+40"));
    ASSERT_TRUE(testing::waitUntil([&] { return activePid() == before.processId(); }, 20s)) << "the xterm did not come to the front";

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova));
    testing::spinFor(300ms);
    type(QStringLiteral("open camera"));
    testing::spinFor(600ms);
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return activePid() == kestrova.processId(); }, 20s))
        << "the camera panel did not take the keyboard\n" << m_output.toStdString();
    // Long past the focus settling that follows the palette's hide: the panel is still there.
    testing::spinFor(1500ms);
    ASSERT_FALSE(windowsOf(kestrova).empty()) << "the panel closed without the user going anywhere\n" << m_output.toStdString();

    QProcess other;
    ASSERT_TRUE(startXterm(other, "40x6+400+300"));
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); }, 20s))
        << "the panel stayed after another window took the keyboard\n" << m_output.toStdString();
    for (QProcess* xterm : {&other, &before}) {
        xterm->terminate();
        xterm->waitForFinished(5000);
    }
    stop(kestrova);
}
class KestrovaScaleDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    static void SetUpTestSuite()
    {
        testing::XServer::Options options;
        options.screen = QStringLiteral("1920x1080x24");
        startSuite(options);
    }

    // The window with the window manager's title bar and borders around it.
    QRect outerFrameOf(quintptr window) const
    {
        const QRect inner = frameOf(window);
        xcb_connection_t* c = m_driver->connection();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_FRAME_EXTENTS"), nullptr);
        if (!atom)
            return inner;
        const xcb_atom_t extents = atom->atom;
        std::free(atom);
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        QRect outer = inner;
        if (reply && xcb_get_property_value_length(reply) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            outer = inner.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        std::free(reply);
        return outer;
    }

    // Waits until the window's frame is within the screen and has held still, saves a
    // screenshot and says where it is.
    ::testing::AssertionResult fitsTheScreen(quintptr window, const QString& shot, bool managed = true)
    {
        const QRect screen(0, 0, 1920, 1080);
        QRect last;
        QElapsedTimer still;
        still.start();
        const bool settled = testing::waitUntil(
            [&] {
                const QRect now = managed ? outerFrameOf(window) : frameOf(window);
                if (now != last) {
                    last = now;
                    still.restart();
                    return false;
                }
                return still.elapsed() >= 500 && screen.contains(now);
            },
            15s);
        saveShot(screenshot(), shot);
        if (settled)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shot.toStdString() << " at " << last.x() << "," << last.y() << " "
                                             << last.width() << "x" << last.height();
    }

    void startScaled(QProcess& kestrova, const QString& scale)
    {
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(kestrova.waitForStarted(5000));
    }

    // The first managed window of the process with a title other than `except`.
    std::optional<quintptr> titledWindow(const QProcess& kestrova, const QString& title)
    {
        std::optional<quintptr> found;
        testing::waitUntil(
            [&] {
                for (quintptr window : managedWindowsOf(kestrova))
                    if (titleOf(window) == title)
                        found = window;
                return found.has_value();
            },
            20s);
        return found;
    }
};
TEST_F(KestrovaScaleDesktopTest, EveryWindowFitsTheScreenAtEachScaleFactor)
{
    seedLocalAIConnection("local", QStringLiteral("http://127.0.0.1:9/v1"));
    QtScheduler scheduler;
    {
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Fit.md"), "Fit\nA note that opens on a small screen.");
    const QString onboarded = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded");
    for (const QString scale : {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}) {
        SCOPED_TRACE(scale.toStdString());
        const QString prefix = QStringLiteral("scale-%1-").arg(QString(scale).replace(u'.', u'_'));

        // A first start: the first-run window.
        ASSERT_TRUE(QFile::remove(onboarded));
        {
            QProcess kestrova;
            startScaled(kestrova, scale);
            const auto welcome = titledWindow(kestrova, QStringLiteral("Welcome to Kestrova"));
            ASSERT_TRUE(welcome) << "no first-run window\n" << kestrova.readAll().toStdString();
            EXPECT_TRUE(fitsTheScreen(*welcome, prefix + QStringLiteral("first-run")));
            stop(kestrova);
        }
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});

        QProcess kestrova;
        startScaled(kestrova, scale);
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
        // The palette, compact and then expanded by Down.
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        const quintptr palette = *paletteWindow(kestrova);
        EXPECT_TRUE(fitsTheScreen(palette, prefix + QStringLiteral("palette-compact"), false));
        press({kXDown});
        EXPECT_TRUE(testing::waitUntil([&] { return frameOf(palette).height() > kCompactPaletteHeight * scale.toDouble(); }));
        EXPECT_TRUE(fitsTheScreen(palette, prefix + QStringLiteral("palette-expanded"), false));
        ASSERT_TRUE(hidePalette(kestrova));

        // The settings process's window.
        const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
        ASSERT_TRUE(settings) << "no settings window";
        EXPECT_TRUE(fitsTheScreen(settings->id, prefix + QStringLiteral("settings")));
        // Ended, so that the next scale's link opens a window of its own.
        ::kill(pid_t(settings->pid), SIGTERM);
        EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settings->pid), 0) != 0; }, 20s));

        // The AI chat window and a note.
        ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://command/ai-chat-window")));
        std::optional<quintptr> chat;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                for (quintptr window : managedWindowsOf(kestrova))
                    if (!titleOf(window).isEmpty() && titleOf(window) != QStringLiteral("Kestrova"))
                        chat = window;
                return chat.has_value();
            },
            20s))
            << "no chat window";
        EXPECT_TRUE(fitsTheScreen(*chat, prefix + QStringLiteral("ai-chat")));
        ASSERT_TRUE(openLink(childEnvironment(), QStringLiteral("kestrova://note/Fit.md")));
        const auto note = titledWindow(kestrova, QStringLiteral("Fit"));
        ASSERT_TRUE(note) << "no notes window";
        EXPECT_TRUE(fitsTheScreen(*note, prefix + QStringLiteral("notes")));
        stop(kestrova);
    }
}
// ---- Memory over an hour of ordinary use, compressed: a thousand palette shows with queries,
// copies, the clipboard history, the emoji grid and the settings window opened and closed.
// It prints the resident figures at the start, at the highest and at the end. ----

// The process's resident memory in kB, from /proc; 0 once it is gone.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
// Resident kB by mapping: a file's path, "[heap]", "[stack]", or "anonymous" for the rest
// (thread heaps and stacks, images, the X shared-memory buffers).
std::map<QString, qint64> residentByMapping(qint64 pid)
{
    std::map<QString, qint64> found;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return found;
    QString current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Rss:")) {
            found[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [name]".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':'))
            current = fields.size() >= 6 ? QString::fromUtf8(fields[5]) : QStringLiteral("anonymous");
    }
    return found;
}
// The mappings that grew most from `before` to `after`, largest first, as "name +N kB".
std::string largestGrowth(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after, int count)
{
    std::vector<std::pair<qint64, QString>> growth;
    for (const auto& [name, kb] : after) {
        const auto earlier = before.find(name);
        growth.emplace_back(kb - (earlier == before.end() ? 0 : earlier->second), name);
    }
    std::sort(growth.begin(), growth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (int i = 0; i < count && i < int(growth.size()); ++i)
        out += "  " + growth[std::size_t(i)].second.toStdString() + " +" + std::to_string(growth[std::size_t(i)].first) + " kB (now " +
               std::to_string(after.at(growth[std::size_t(i)].second)) + " kB)\n";
    return out;
}
TEST_F(KestrovaCommandsDesktopTest, AnHourOfUseCompressedGivesBackWhatThePaletteHeld)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    for (int i = 0; i < 40; ++i)
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Hour%1.desktop").arg(i),
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Hourly Tool %1\nIcon=utilities-terminal\nExec=/bin/true\n")
                           .arg(i)
                           .toUtf8());
    QProcess kestrova;
    startKestrova(kestrova);
    const qint64 pid = kestrova.processId();
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteSettles(kestrova));
    // The program's other unmanaged windows (its notices) are narrower than the palette: the
    // widest one shown is the palette.
    const auto widestShown = [&]() -> quintptr {
        quintptr widest = 0;
        int width = 0;
        std::vector<quintptr> managed;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == kestrova.processId())
                managed.push_back(window.id);
        for (quintptr window : windowsOf(kestrova))
            if (std::find(managed.begin(), managed.end(), window) == managed.end() && frameOf(window).width() > width) {
                width = frameOf(window).width();
                widest = window;
            }
        return widest;
    };
    // The resident palette is one window mapped and unmapped: asking for its state alone keeps
    // a thousand rounds from spending their time listing the screen's windows. A notice taken
    // for it would go away and leave the rounds waiting for a palette that is there, or be
    // taken for a palette that is not and have the shortcut pressed once too often.
    quintptr paletteId = widestShown();
    ASSERT_NE(paletteId, quintptr(0));
    ASSERT_TRUE(hidePalette(kestrova));
    const qint64 atStart = residentKilobytes(pid);
    const auto mappingsAtStart = residentByMapping(pid);

    const auto shown = [&] {
        xcb_connection_t* c = m_driver->connection();
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(paletteId)), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool gone = !attributes;
        std::free(attributes);
        if (gone) {
            // A palette made anew: the widest window again, once it shows.
            paletteId = widestShown();
            return paletteId != 0;
        }
        return viewable;
    };
    // The shortcut puts the palette away as it brought it.
    const auto putAway = [&] {
        for (int attempt = 0; attempt < 3 && shown(); ++attempt) {
            press({kXCtrlL, kXAltL, kXKeyK});
            if (testing::waitUntil([&] { return !shown(); }, 10s))
                return true;
        }
        return !shown();
    };
    QString lastStep;
    const auto showAndHide = [&](const std::function<void()>& whileShown) {
        press({kXCtrlL, kXAltL, kXKeyK});
        if (!testing::waitUntil(shown, 20s)) {
            lastStep = QStringLiteral("the shortcut did not show the palette within 20 s");
            return false;
        }
        if (whileShown)
            whileShown();
        if (!putAway()) {
            lastStep = QStringLiteral("the shortcut pressed three times did not put the palette away");
            return false;
        }
        return true;
    };
    const auto opened = [&](const QString& link) {
        if (!openLink(childEnvironment(), link) || !testing::waitUntil(shown, 20s))
            return false;
        testing::spinFor(300ms); // its rows and images
        for (int i = 0; i < 20; ++i)
            press({kXDown});
        testing::spinFor(200ms);
        return putAway();
    };
    qint64 highest = atStart;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        std::function<void()> whileShown;
        if (round % 10 == 0)
            whileShown = [&, round] {
                type(round % 20 == 0 ? QStringLiteral("ho") : QStringLiteral("se"));
                testing::spinFor(100ms);
            };
        ASSERT_TRUE(showAndHide(whileShown)) << "the palette did not come and go: " << lastStep.toStdString() << "\n"
                                             << m_output.toStdString();
        if (round % 20 == 5)
            copyWithXclip(QStringLiteral("copied text %1 ").arg(round).repeated(40));
        if (round % 100 == 50) {
            ASSERT_TRUE(opened(QStringLiteral("kestrova://command/clipboard-history")));
            ASSERT_TRUE(opened(QStringLiteral("kestrova://command/search-emoji")));
        }
        if (round % 250 == 100) {
            const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), pid);
            ASSERT_TRUE(settings) << "no settings window";
            testing::spinFor(500ms);
            // Closed as its title bar's button closes it.
            QProcess close;
            close.start(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(settings->id)});
            ASSERT_TRUE(close.waitForFinished(10000));
            EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settings->pid), 0) != 0; }, 20s)) << "the settings process stayed";
        }
        highest = std::max(highest, residentKilobytes(pid));
        if (round % 100 == 99)
            std::printf("after %d shows: %.1f MB\n", round + 1, residentKilobytes(pid) / 1024.0), std::fflush(stdout);
    }
    // Bounds, not timings: what the program gives back once the palette is put away (its heaps
    // from a second after, its caches after three) may take a while on a loaded machine. Kept
    // images, caches and the worker threads' heaps held 30 MB more than at the start; what stays
    // is code and data touched once (the emoji catalogue, ICU's tables).
    constexpr qint64 kGrowthBound = 22 * 1024, kResidentBound = 60 * 1024;
    qint64 atEnd = residentKilobytes(pid);
    testing::waitUntil(
        [&] {
            atEnd = residentKilobytes(pid);
            return atEnd == 0 || (atEnd < kResidentBound && atEnd < atStart + kGrowthBound);
        },
        60s);
    // A program that went away holds nothing, and that is no pass.
    ASSERT_EQ(kestrova.state(), QProcess::Running) << "the program ended after the hour\n"
                                                   << (m_output + kestrova.readAll()).toStdString();
    std::printf("resident memory: %.1f MB at start, %.1f MB at the highest, %.1f MB after 1000 shows\n", atStart / 1024.0,
                highest / 1024.0, atEnd / 1024.0);
    std::printf("grown most:\n%s", largestGrowth(mappingsAtStart, residentByMapping(pid), 10).c_str());
    EXPECT_LT(atEnd, kResidentBound) << "start " << atStart << " kB, highest " << highest << " kB";
    EXPECT_LT(atEnd, atStart + kGrowthBound) << "start " << atStart << " kB, highest " << highest << " kB";
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
