// The program left alone after a session that touched most of what it runs in the background: a
// calendar read from an .ics file, an image copied, an extension command run, an MCP server
// started, a chat answered, sync on against a loopback WebDAV server and the palette, Clipboard
// History and Settings opened and put away. Left alone, it must sleep: a timer that never stops
// or a loop that spins shows as processor time and wakeups, read from /proc.
#include "testing/desktop/desktop_fixture.h"
#include "testing/desktop/idle_figures.h"
#include "ai/mcp/mcp_tool_bridge.h"
#include "ai/mcp/mcp_server.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "sync/cloud_sync_account_store.h"
#include "testing/apache_webdav.h"

namespace kv::desktop_test {
namespace {

TEST_F(ExtensionsDesktopTest, AfterASessionThatUsedEachBackgroundFeatureTheIdleProgramSleeps)
{
    for (const char* tool : {"xdotool", "python3", "wmctrl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    // Seeded from this process, whose keyring library keeps the session bus it first reached:
    // the service every test of this process that writes to the keyring shares.
    testing::PrivateSecretService& keyring = testing::PrivateSecretService::forThisProcess();
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::ApacheWebDAV webdav;
    if (!webdav.isRunning())
        GTEST_SKIP() << webdav.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    enqueueChatReplies(provider, QStringLiteral("An answer streamed in pieces."), 4, 6);

    // A meeting later today, recurring, in a calendar file.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/calendars/work.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Fixture//EN\r\nBEGIN:VEVENT\r\nUID:idle-standup\r\nDTSTAMP:" + stamp(start) +
                       "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
                       "\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Idle Standup\r\nLOCATION:https://acme.zoom.us/j/4242\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/idle.md"),
                   "---\nname: \"Idle greeting\"\n---\nHello from the idle test\n");
    QTemporaryDir marks;
    ASSERT_TRUE(marks.isValid());
    const QString listed = marks.filePath(QStringLiteral("tools-listed"));
    const QJsonObject serverJson{
        {"id", "5A1C1B2A-1D5B-4C55-9A53-3A8E7B1C2D3F"}, {"name", "Quiet"}, {"slug", "quiet"}, {"isEnabled", true}, {"trust", "ask"},
        {"transport", QJsonObject{{"stdio", QJsonObject{{"command", "python3"},
                                                       {"arguments", QJsonArray{QStringLiteral(KV_MCP_STDIO_SERVER), "echo"}},
                                                       {"environmentKeys", QJsonArray{}}}}}}};
    const auto server = MCPServer::fromJson(serverJson);
    ASSERT_TRUE(server.has_value()) << server.error().toStdString();
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    environment.insert(QStringLiteral("TOOLS_LISTED_FILE"), listed);
    {
        QtKeychainSecretStore store(60s);
        CloudSyncAccountStore accounts(store);
        auto written = accounts.write(CloudSyncAccount{webdav.address().toString(), QLatin1String(testing::ApacheWebDAV::kUser),
                                                       QLatin1String(testing::ApacheWebDAV::kPassword), QStringLiteral("correct horse")});
        ASSERT_TRUE(written) << written.error().toStdString();
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("iCloudSyncEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("mcpEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("mcpServers"),
                          DefaultsValue::data(QJsonDocument(QJsonArray{serverJson}).toJson(QJsonDocument::Compact)));
        MCPLocalApprovals(defaults).approve(*server);
        ASSERT_TRUE(defaults.flush().has_value());
    }
    seedLocalAIConnection("1F8FAD5B-D9CB-469F-A165-70867728950F", provider.url(QStringLiteral("/v1")));

    QProcess kestrova;
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    testing::keepCoreOnCrash(kestrova);
    kestrova.start(QStringLiteral(KESTROVA_BINARY));
    ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();
    const qint64 pid = kestrova.processId();
    const auto outputSoFar = [&] { return (m_output += kestrova.readAll()).toStdString(); };
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(listed); }, 30s)) << "the MCP server did not start\n" << outputSoFar();
    ASSERT_TRUE(testing::waitUntil([&] { return QDir(webdav.folder() + QStringLiteral("/Kestrova/records")).entryList(QDir::Files).size() > 0; },
                                   90s))
        << "sync sent nothing\n" << outputSoFar();

    // An image on the clipboard, recorded in the history.
    const QString picture = home.path() + QStringLiteral("/picture.png");
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 90));
    ASSERT_TRUE(image.save(picture, "PNG"));
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("image/png"), QStringLiteral("-i"), picture});
    ASSERT_TRUE(xclip.waitForFinished(5000));
    const QString clipboardDatabase = home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] { return !clipboardRows(clipboardDatabase).isEmpty(); }, 20s)) << "the image was not recorded";

    // The palette with the meeting and a calculation, the extension's command, the history.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("idle standup")));
    ASSERT_TRUE(hidePalette(kestrova));
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("2+3*4")}));
    ASSERT_TRUE(hidePalette(kestrova));
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("copy greeting")));
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Kestrova says hi"); }, 30s))
        << "the extension's command did not run\n" << outputSoFar();
    ASSERT_TRUE(openLink(environment, QStringLiteral("kestrova://command/clipboard-history")));
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 20s)) << "no clipboard history";
    ASSERT_TRUE(hidePalette(kestrova));

    // A chat answered in streamed pieces, then its window closed.
    ASSERT_TRUE(askInChatWindow(kestrova, environment, QStringLiteral("say something")));
    const QString chats = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    ASSERT_TRUE(testing::waitUntil([&] { return storedMessages(chats).join(u'\n').contains(QStringLiteral("streamed in pieces")); }, 30s))
        << storedMessages(chats).join(u'\n').toStdString() << outputSoFar();
    // Settings, its own process, opened and closed.
    const auto settings = openSettingsThroughLink(*m_windows, environment, pid, QStringLiteral("ai"));
    ASSERT_TRUE(settings) << "no settings window";
    for (quintptr window : managedWindowsOf(kestrova))
        QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
    QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(settings->id)});
    ASSERT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settings->pid), 0) != 0 && windowsOf(kestrova).empty(); }, 30s))
        << "a window stayed\n" << outputSoFar();

    // What the session started settles first: the workers' threads end, the caches are let go
    // and the first sync passes are over. Then a minute alone is counted.
    testing::spinFor(15s);
    const IdleReading before = readIdleFigures(pid);
    testing::spinFor(60s); // a span to count over, not a wait for something to happen
    const IdleReading after = readIdleFigures(pid);
    ASSERT_EQ(kestrova.state(), QProcess::Running) << outputSoFar();
    const auto [switches, byThread] = switchesBetween(before, after);
    const double cpuMs = after.cpuMs - before.cpuMs;
    std::printf("idle for 60 s: %.0f ms of processor time, %.0f wakeups:%s\n", cpuMs, switches, byThread.c_str());
    // A quiet program costs a few ms and wakes about once a second; a timer left running at
    // animation speed wakes thousands of times a minute and a loop costs whole seconds. The
    // bounds leave room for a loaded machine.
    EXPECT_LT(cpuMs, 3000) << "the idle program used the processor:" << byThread;
    EXPECT_LT(switches, 3000) << "the idle program woke " << switches << " times in a minute:" << byThread;
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
