// Starting and ending the program: the launcher shortcut and Return, second starts handing their
// link over, kill -9, private files, orderly shutdown, the menu-bar item, the first press during
// the start and the stored shortcut after one, also with a desktop's keyring, accessibility bus
// and tray running.
#include "testing/desktop/desktop_fixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv::desktop_test {
namespace {

TEST_F(KestrovaDesktopTest, ShortcutPaletteTypeReturnStartsTheApplication)
{
    const QString marker = home.path() + QStringLiteral("/quokka-started");
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/touch " + marker.toUtf8() + "\n");
    {
        // The palette follows the user's appearance.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("dark")));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    EXPECT_TRUE(windowsOf(kestrova).empty()); // started in the background

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QImage empty = paletteShot(kestrova);
    type(QStringLiteral("quok"));
    ASSERT_TRUE(paletteTakes(kestrova, empty)) << "the typed query drew no rows";
    const QImage shot = screenshot();
    ASSERT_FALSE(shot.isNull());
    // The build folder's app/ (CTest runs the test there).
    const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    const QString shotFolder = binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app");
    QDir().mkpath(shotFolder);
    const QString shotPath = shotFolder + QStringLiteral("/palette-main-road.png");
    EXPECT_TRUE(shot.save(shotPath)) << shotPath.toStdString();
    const std::vector<quintptr> shown = windowsOf(kestrova);
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(meanLightness(shot, frameOf(shown.front())), 100) << "the palette is not dark";

    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); })) << "Return did not start the application";
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrova.exitCode(), 0);
}
// A Return typed into the palette and, right after it, a toggle: the desktop's shortcut running
// `kestrova toggle`, or the launcher shortcut itself. On a loaded machine both wait while the
// program is not running (held here with SIGSTOP), and the toggle, which comes over the
// hand-over socket or the shortcut's own X connection, can be read before the key. The Return
// still runs its command. Which the program reads first once it runs again is the kernel's
// choice: a toggle read first waits for the Return and leaves the palette gone, and one read
// after the Return has put the palette away shows it again, as any toggle of a hidden palette.
TEST_F(KestrovaDesktopTest, AToggleReadBeforeTheReturnTypedJustBeforeItLetsTheReturnRunItsCommand)
{
    const QString marker = home.path() + QStringLiteral("/quokka-started");
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/touch " + marker.toUtf8() + "\n");
    QProcess kestrova;
    startKestrova(kestrova);
    for (const bool handedOver : {true, false}) {
        SCOPED_TRACE(handedOver ? "kestrova toggle" : "the launcher shortcut");
        QFile::remove(marker);
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage empty = paletteShot(kestrova);
        type(QStringLiteral("quok"));
        ASSERT_TRUE(paletteTakes(kestrova, empty)) << "the typed query drew no rows";
        ASSERT_TRUE(paletteSettles(kestrova));

        const pid_t program = pid_t(kestrova.processId());
        ASSERT_EQ(::kill(program, SIGSTOP), 0);
        press({kXReturn});
        int toggle = -1;
        bool written = true;
        if (handedOver) {
            // The hand-over a second start writes; the kernel keeps it for the held listener.
            toggle = testing::connectRawLocalClient(home.path() + QStringLiteral("/run/com.lornquist.kestrova/instance"));
            const QByteArray line = QByteArrayLiteral("--toggle\n");
            written = toggle >= 0 && ::write(toggle, line.constData(), std::size_t(line.size())) == line.size()
                      && ::shutdown(toggle, SHUT_WR) == 0;
        } else {
            press({kXCtrlL, kXAltL, kXKeyK});
        }
        m_driver->sync(); // the server has sent the keys on to the held program
        ::kill(program, SIGCONT);
        ASSERT_TRUE(written) << "the hand-over socket took no toggle";
        if (toggle >= 0) {
            pollfd answer{toggle, POLLIN, 0};
            EXPECT_EQ(::poll(&answer, 1, 30000), 1) << "the toggle was not answered";
            ::close(toggle);
        }
        EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 20s)) << "the Return did not start the application\n"
                                                                                    << m_output.toStdString();
        if (HasFailure())
            break;
        if (paletteShown(kestrova)) {
            press({kXCtrlL, kXAltL, kXKeyK});
            EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 30s)) << "the palette stayed";
        }
    }
    stop(kestrova);
}

// The verbs a desktop's shortcut settings bind: each is handed to the running instance, which
// acts on it before the second process exits; a mistake exits 2 and starts nothing; a link the
// instance refuses exits 1.
TEST_F(KestrovaDesktopTest, TheCommandLineShowsHidesAndTogglesThePaletteOfTheRunningInstance)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const auto run = [&](const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess verb;
        verb.setProcessEnvironment(childEnvironment());
        verb.setProcessChannelMode(QProcess::MergedChannels);
        verb.start(QStringLiteral(KESTROVA_BINARY), arguments);
        if (!verb.waitForFinished(kSecondStart))
            return -1;
        if (output)
            *output = verb.readAll();
        return verb.exitStatus() == QProcess::NormalExit ? verb.exitCode() : -1;
    };
    ASSERT_EQ(run({QStringLiteral("hide")}), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 10s)) << "hide left the palette";
    ASSERT_EQ(run({QStringLiteral("toggle")}), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 10s)) << "toggle did not show the palette";
    ASSERT_EQ(run({QStringLiteral("toggle")}), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 10s)) << "toggle did not hide the palette";
    ASSERT_EQ(run({QStringLiteral("show")}), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 10s)) << "show did not show the palette";
    QByteArray said;
    EXPECT_EQ(run({QStringLiteral("frobnicate")}, &said), 2);
    EXPECT_TRUE(said.contains("unknown command: frobnicate")) << said.toStdString();
    EXPECT_EQ(run({QStringLiteral("--version")}, &said), 0);
    EXPECT_TRUE(said.startsWith("Kestrova ")) << said.toStdString();
    // A pane the window does not have is a mistake of the command line, told with the panes it has.
    EXPECT_EQ(run({QStringLiteral("settings"), QStringLiteral("nosuchpane")}, &said), 2);
    EXPECT_TRUE(said.contains("not a settings pane: nosuchpane")) << said.toStdString();
    EXPECT_TRUE(said.contains("window-management")) << said.toStdString();
    // A link the running instance will not open fails the command that handed it over.
    EXPECT_EQ(run({QStringLiteral("open"), QStringLiteral("kestrova://nonsense/thing")}, &said), 1) << said.toStdString();
    EXPECT_TRUE(QString::fromUtf8(said).contains(u"can’t open this link")) << said.toStdString();
    EXPECT_EQ(kestrova.state(), QProcess::Running);
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
}
TEST_F(KestrovaDesktopTest, ASecondStartHandsItsLinkToTheRunningInstance)
{
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess second;
    second.setProcessEnvironment(childEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://settings/general")});
    ASSERT_TRUE(second.waitForFinished(kSecondStart));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("handed over to the running instance"));
    EXPECT_TRUE(waitForOutput(kestrova, "a link arrived from another start")) << m_output.toStdString();
    EXPECT_EQ(kestrova.state(), QProcess::Running);

    // The settings link opens the settings window, in a process of its own.
    auto settingsWindows = [&] {
        std::vector<ApplicationWindow> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid != 0 && window.pid != kestrova.processId())
                found.push_back(window);
        return found;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return !settingsWindows().empty(); }, 15s))
        << "the settings window did not appear\n" << m_output.toStdString();
    EXPECT_TRUE(windowsOf(kestrova).empty()); // no palette instead
    const std::int64_t settingsPid = settingsWindows().front().pid;
    stop(kestrova);
    // The settings process ends with the main application.
    EXPECT_TRUE(testing::waitUntil([&] { return ::kill(static_cast<pid_t>(settingsPid), 0) != 0; }, 10s));
}
int connectSilently(const QString& path)
{
    return testing::connectRawLocalClient(path);
}
// Connections other programs hold open on the instance socket keep no link out.
TEST_F(KestrovaDesktopTest, AHandOverArrivesWhileIdleConnectionsAreHeld)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const QString socket = home.path() + QStringLiteral("/run/com.lornquist.kestrova/instance");
    std::vector<int> held;
    const auto closeHeld = qScopeGuard([&] {
        for (int fd : held)
            ::close(fd);
    });
    for (int i = 0; i < 40; ++i) {
        const int fd = connectSilently(socket);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    for (int round = 0; round < 5; ++round) {
        const qsizetype before = m_output.count("a link arrived from another start");
        QProcess second;
        second.setProcessEnvironment(childEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search?fallbackText=held%1").arg(round)});
        ASSERT_TRUE(second.waitForFinished(kSecondStart));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
        // Acknowledged means taken: the running one has it by the time the start exits.
        EXPECT_TRUE(testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return m_output.count("a link arrived from another start") > before;
        }, 5s)) << round << "\n" << m_output.toStdString();
    }
    EXPECT_EQ(kestrova.state(), QProcess::Running);
    stop(kestrova);
}
// kill -9 and a start at once, round after round: the start never hands its link to the dead
// process, and afterwards exactly one Kestrova runs, which takes the next start's link.
TEST_F(KestrovaDesktopTest, AStartRightAfterKillMinusNineRunsInPlaceOfTheDeadOne)
{
    constexpr int kRounds = 10;
    int lost = 0;
    int wronglyReported = 0;
    auto running = std::make_unique<QProcess>();
    startKestrova(*running);
    for (int round = 0; round < kRounds; ++round) {
        running->kill(); // SIGKILL
        auto next = std::make_unique<QProcess>();
        next->setProcessEnvironment(childEnvironment());
        next->setProcessChannelMode(QProcess::MergedChannels);
        next->start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search?fallbackText=after-kill-%1").arg(round)});
        ASSERT_TRUE(next->waitForStarted(5000));
        ASSERT_TRUE(running->waitForFinished(10000));
        const qsizetype from = m_output.size();
        const bool ready = testing::waitUntil([&] {
            m_output += next->readAll();
            return m_output.indexOf("ready", from) >= 0 || next->state() == QProcess::NotRunning;
        }, 30s);
        if (!ready || next->state() != QProcess::Running) {
            m_output += next->readAll();
            if (next->state() == QProcess::NotRunning && next->exitCode() == 0)
                ++wronglyReported;
            else
                ++lost;
            ADD_FAILURE() << "round " << round << ": no Kestrova runs\n" << m_output.mid(from).toStdString();
            startKestrova(*next);
        }
        // The one that runs is the instance: a later start hands over to it.
        const qsizetype arrived = m_output.count("a link arrived from another start");
        QProcess probe;
        probe.setProcessEnvironment(childEnvironment());
        probe.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search?fallbackText=probe-%1").arg(round)});
        ASSERT_TRUE(probe.waitForFinished(kSecondStart));
        EXPECT_EQ(probe.exitCode(), 0) << round;
        EXPECT_TRUE(testing::waitUntil([&] {
            m_output += next->readAll();
            return m_output.count("a link arrived from another start") > arrived;
        }, 5s)) << round;
        running = std::move(next);
    }
    std::printf("kill -9 then a start of the program: %d rounds, %d lost, %d wrongly reported\n", kRounds, lost, wronglyReported);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    stop(*running);
}
// Everything the program writes under the home is the user's alone: a start in a fresh home
// with the settings window opened leaves nothing the group or others may read.
TEST_F(KestrovaDesktopTest, WhatTheProgramWritesUnderTheHomeIsPrivate)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("general")))
        << m_output.toStdString();
    testing::spinFor(1500ms);
    stop(kestrova);
    const QStringList open = openToOthers(home.path(), kTestHomesOwn, kOtherPrograms);
    EXPECT_TRUE(open.isEmpty()) << open.join(u'\n').toStdString();
}
// A setting changed in the settings window while the program has stopped answering (SIGSTOP),
// and the program then killed: the change never reached it, and the settings window, which does
// not write the preferences itself, says so as it ends, and how to go on.
TEST_F(KestrovaDesktopTest, ASettingChangedWhileTheProgramIsStoppedAndThenKilledIsSaidToBeUnconfirmed)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const auto window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId(), QStringLiteral("general"));
    ASSERT_TRUE(window) << m_output.toStdString();
    const qint64 settingsProcess = window->pid;
    ASSERT_NE(settingsProcess, 0);
    ASSERT_TRUE(screenSettles());
    ASSERT_EQ(::kill(pid_t(kestrova.processId()), SIGSTOP), 0);
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Show animations"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(screenSettles());
    ::kill(pid_t(kestrova.processId()), SIGKILL);
    kestrova.waitForFinished(30000);
    const auto nameOf = [](quintptr shown) {
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(shown)});
        return name.waitForFinished(30000) ? QString::fromUtf8(name.readAllStandardOutput()).trimmed() : QString();
    };
    std::optional<quintptr> told;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& shown : m_windows->clientWindows())
            if (shown.pid == settingsProcess && nameOf(shown.id).startsWith(QStringLiteral("Changes Not Confirmed")))
                told = shown.id;
        return told.has_value();
    }, 60s)) << "nothing said the change was not confirmed";
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("settings-changes-not-confirmed"));
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*told)}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(testing::waitUntil([&] { return ::kill(pid_t(settingsProcess), 0) != 0; }, 60s)) << "the settings process did not end";
}
// Two quit requests through the core are checked in app_core_test; here each way the desktop
// asks a program to end (SIGTERM as a session ends, SIGINT as Ctrl+C in the terminal it was
// started from, SIGHUP as that terminal closes) runs one orderly shutdown. A second signal while
// it runs ends the process at once by design, so it is not sent here.
TEST_F(KestrovaDesktopTest, TerminationRunsOneOrderlyShutdown)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        QProcess kestrova;
        startKestrova(kestrova);
        const qsizetype from = m_output.size();
        ::kill(static_cast<pid_t>(kestrova.processId()), signal);
        ASSERT_TRUE(kestrova.waitForFinished(8000));
        m_output += kestrova.readAll();
        EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kestrova.exitCode(), 0);
        EXPECT_EQ(m_output.mid(from).count("shutting down"), 1) << m_output.mid(from).toStdString();
    }
}
// With thousands of applications the rows' icons are still being looked up for a while after
// the start: a quit then ends cleanly, not with a crash under the lookups.
TEST_F(KestrovaDesktopTest, AQuitWhileThousandsOfApplicationIconsAreLookedUpEndsCleanly)
{
    for (int i = 0; i < 4000; ++i)
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Many%1.desktop").arg(i),
                       QStringLiteral("[Desktop Entry]\nType=Application\nName=Many %1\nExec=true\nIcon=org.example.none%1\n")
                           .arg(i).toUtf8());
    // The system's icon themes, whose many folders each name is looked for in.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/icons"), home.path() + QStringLiteral("/usr/share/icons")));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QProcess kestrova;
        startKestrova(kestrova);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ::kill(static_cast<pid_t>(kestrova.processId()), SIGTERM);
        ASSERT_TRUE(kestrova.waitForFinished(20000));
        m_output += kestrova.readAll();
        EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit) << m_output.toStdString();
        EXPECT_EQ(kestrova.exitCode(), 0);
    }
}
// A backup's staging folder that an earlier run left behind (here 3,000 folders deep, deeper
// than any path the system takes) is gone once the program has started again.
TEST_F(KestrovaDesktopTest, AStartSweepsStagingThatAnEarlierRunLeft)
{
    const QString left = home.paths().caches() + QStringLiteral("/backup-staging/0B9E3D5C-1111-4222-8333-944455556666");
    ASSERT_TRUE(QDir().mkpath(left));
    int fd = ::open(QFile::encodeName(left).constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 3000 && fd >= 0; ++i) {
        ::mkdirat(fd, "dd", 0755);
        const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(::openat(fd, "settings.json", O_WRONLY | O_CREAT, 0644));
    ::close(fd);
    const qint64 earlier = QDateTime::currentSecsSinceEpoch() - 3600;
    struct utimbuf times {earlier, earlier};
    ::utime(QFile::encodeName(left).constData(), &times);

    QProcess kestrova;
    startKestrova(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(left); }, 30s)) << m_output.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(home.paths().caches() + QStringLiteral("/backup-staging")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, TheMenuBarItemRegistersWithTheDesktop)
{
    QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-panel"));
    ASSERT_TRUE(bus.isConnected());
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess kestrova;
    startKestrova(kestrova);
    EXPECT_TRUE(testing::waitUntil([&] { return !watcher.registered.isEmpty(); })) << m_output.toStdString();
    // The program's own item is called by the program's name; every item has an id of its own,
    // under which the desktop keeps whether the user shows it.
    const auto property = [](const QString& registered, const QString& name) {
        return dbusSend({QStringLiteral("--dest=") + registered.section(u'/', 0, 0), QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierItem"),
                         QStringLiteral("string:") + name});
    };
    QStringList titles, ids;
    for (const QString& registered : watcher.registered) {
        titles << property(registered, QStringLiteral("Title")).trimmed();
        ids << property(registered, QStringLiteral("Id")).trimmed();
    }
    EXPECT_TRUE(titles.join(u'\n').contains(QStringLiteral("string \"Kestrova\""))) << titles.join(u'\n').toStdString();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << ids.join(u'\n').toStdString();
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-panel"));
}
// The launcher shortcut pressed once at any moment of a start, from another program: the press
// reaches the window that has the keyboard (the program has not taken the chord yet) or shows
// the palette, and is never swallowed by a grab that nothing answers.
class KestrovaFirstPressTest : public KestrovaDesktopTest {};
// Waits until the window manager has handled every event before this call: it answers a frame
// extents request with a property on the asking window, after what came before it.
bool windowManagerCaughtUp(xcb_connection_t* c, const xcb_screen_t* screen)
{
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    const bool answered = testing::waitUntil([&] {
        // Asked again each time: a window manager still starting may not hear the first request.
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        const bool has = reply && reply->value_len == 4;
        std::free(reply);
        return has;
    }, 30s);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}
// The window manager gives the keyboard to a window of its own when the window that had it goes
// (the palette of the start before): the test's window takes the keyboard after that, or the
// press would go to the window manager's.
TEST_F(KestrovaFirstPressTest, APressDuringTheStartReachesTheFocusedWindowOrShowsThePalette)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to press the shortcut as another program";
    for (int delay : {0, 10, 20, 30, 40, 50, 60, 80, 120, 250}) {
        SCOPED_TRACE(delay);
        // A window of the test's own has the keyboard and hears the K of the chord when no grab takes it.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        const auto closeConnection = qScopeGuard([c] { xcb_disconnect(c); });
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t focused = xcb_generate_id(c);
        // Unmanaged, so that the window manager neither moves the focus nor delays the map.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, focused, screen->root, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, focused);
        xcb_flush(c);
        ASSERT_TRUE(windowManagerCaughtUp(c, screen)) << "the window manager did not answer";
        ASSERT_TRUE(testing::waitUntil([&] {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, focused, XCB_CURRENT_TIME);
            xcb_get_input_focus_reply_t* now = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool has = now && now->focus == focused;
            std::free(now);
            return has;
        }, 10s));

        QProcess kestrova;
        // Started as the session's autostart starts it, in the background: a start by hand shows
        // the palette, and a press after that rightly puts it away.
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("kestrova-first-press"));
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        testing::spinFor(std::chrono::milliseconds(delay));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
        const bool shown = testing::waitUntil([&] { return paletteShown(kestrova); }, 15s);
        bool reachedTheWindow = false;
        xcb_get_input_focus_reply_t* focusNow = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const std::string keyboard = "the keyboard is with window " + std::to_string(focusNow ? focusNow->focus : 0)
                                     + ", the test's is " + std::to_string(focused) + "\n";
        std::free(focusNow);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            reachedTheWindow = reachedTheWindow
                || ((event->response_type & 0x7f) == XCB_KEY_PRESS && reinterpret_cast<xcb_key_press_event_t*>(event)->detail == kXKeyK);
            std::free(event);
        }
        EXPECT_TRUE(shown || reachedTheWindow) << "the press was swallowed\n" << keyboard << (m_output += kestrova.readAll()).toStdString();
        stop(kestrova);
    }
}
// What a user meets at start when the program's own files are damaged, and the first press of
// the launcher shortcut.
class KestrovaStartDesktopTest : public KestrovaCalculatorTest {};
TEST_F(KestrovaStartDesktopTest, ABrokenSettingsStoreAtStartIsNamedInADialogAndKeptAsItWas)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to read window titles";
    const QString store = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // One syntax error, as a hand edit leaves it.
    QByteArray damaged = good;
    damaged.replace(damaged.lastIndexOf('}'), 1, ",");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();

    QProcess kestrova;
    startKestrova(kestrova);
    EXPECT_TRUE(windowShows(kestrova, QStringLiteral("Kestrova Couldn't Read Some of Your Data"))) << m_output.toStdString();
    const QString kept = store + QStringLiteral(".unreadable-1");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly)) << kept.toStdString();
    EXPECT_EQ(keptFile.readAll(), damaged);
    // The one error cost no setting: once the user has seen the dialog, the file is written
    // again with every entry the damaged one held.
    int skipped = 0;
    const auto before = FileUserDefaults::decode(good, skipped);
    ASSERT_TRUE(before && !before->empty());
    std::optional<std::map<QString, DefaultsValue>> after;
    EXPECT_TRUE(kv::testing::waitUntil([&] {
        QFile rewritten(store);
        if (!rewritten.open(QIODevice::ReadOnly))
            return false;
        auto decoded = FileUserDefaults::decode(rewritten.readAll(), skipped);
        if (decoded)
            after = std::move(*decoded);
        return decoded.has_value();
    }, 30s)) << m_output.toStdString();
    if (after) {
        for (const auto& [key, value] : *before)
            EXPECT_TRUE(after->contains(key)) << key.toStdString();
    }
    // Return takes the dialog's OK, as in any dialog.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return hasKeyboard(kestrova); }, 30s)) << "the dialog did not get the keyboard";
    press({kXReturn});
    EXPECT_TRUE(kv::testing::waitUntil(
        [&] { return !visibleTitles(kestrova).contains(QStringLiteral("Kestrova Couldn't Read Some of Your Data")); }, 30s))
        << "Return left the dialog up";
    stop(kestrova);
}
// A store damaged in its middle, as a hand edit or a bad sector leaves it: what can be read stays
// in use, and the dialog names each value that could not be read and what the file held there.
class KestrovaDamagedStoreDesktopTest : public KestrovaStartDesktopTest {};
TEST_F(KestrovaDamagedStoreDesktopTest, AStoreDamagedMidFileNamesEveryValueItCouldNotKeep)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    ASSERT_TRUE(dbusSend({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                          QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")})
                    .contains(QStringLiteral("method return")));
    const QString store = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(store, scheduler);
        defaults.setValue(QStringLiteral("favoriteApps"), DefaultsValue::stringArray({QStringLiteral("org.gnome.Terminal"),
                                                                                     QStringLiteral("firefox")}));
        defaults.setValue(QStringLiteral("customCommandsEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("quicklinksEnabled"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // Two damaged places: a key's opening quote, and the closing quote of one favourite.
    QByteArray damaged = good;
    ASSERT_TRUE(damaged.contains("        \"customCommandsEnabled\": {"));
    damaged.replace("        \"customCommandsEnabled\": {", "        customCommandsEnabled\": {");
    ASSERT_TRUE(damaged.contains("\"string\": \"firefox\""));
    damaged.replace("\"string\": \"firefox\"", "\"string\": \"firefox");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Kestrova Couldn't Read Some of Your Data"))) << m_output.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", s_busAddress.toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    std::vector<QString> labels;
    const auto shows = [&](const QString& part) {
        return std::any_of(labels.begin(), labels.end(), [&](const QString& label) { return label.contains(part); });
    };
    EXPECT_TRUE(testing::waitUntil([&] {
        labels = testing::labelsOf(kestrova.processId());
        return shows(QStringLiteral("favoriteApps, item 2, which held: { \"string\": \"firefox }"))
               && shows(QStringLiteral("which held: customCommandsEnabled\": { \"bool\": true }"));
    }, 30s)) << "the dialog read: " << ::testing::PrintToString(labels);
    EXPECT_TRUE(shows(QStringLiteral(".unreadable-1"))) << "the kept copy to restore from is not named";

    // Everything else is kept: once the user has seen the dialog the file is written again with
    // every value that could be read.
    int skipped = 0;
    std::optional<std::map<QString, DefaultsValue>> after;
    EXPECT_TRUE(kv::testing::waitUntil([&] {
        QFile rewritten(store);
        if (!rewritten.open(QIODevice::ReadOnly))
            return false;
        auto decoded = FileUserDefaults::decode(rewritten.readAll(), skipped);
        if (decoded)
            after = std::move(*decoded);
        return decoded.has_value();
    }, 30s)) << m_output.toStdString();
    const auto before = FileUserDefaults::decode(good, skipped);
    ASSERT_TRUE(before.has_value());
    if (after) {
        for (const auto& [key, value] : *before) {
            if (key != QLatin1String("customCommandsEnabled") && key != QLatin1String("favoriteApps")) {
                EXPECT_TRUE(after->contains(key)) << key.toStdString();
            }
        }
        EXPECT_EQ(after->at(QStringLiteral("favoriteApps")), DefaultsValue::stringArray({QStringLiteral("org.gnome.Terminal")}));
    }
    stop(kestrova);
}
TEST_F(KestrovaStartDesktopTest, TheFirstPressOfTheStoredShortcutShowsThePalette)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to press the shortcut as another program";
    // The shortcut a first start offers: Ctrl+Space (the stored Space key with the Command bit).
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(HotKeyBinding::combo({49, modflags::kCarbonCommand}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    // Each start from a terminal, as the README says: one press, from a client of its own, as a
    // user's keyboard or a test tool sends it.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        QProcess kestrova;
        QProcessEnvironment environment = childEnvironment();
        environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
        // Started by the user, the palette comes up; another window then takes the keyboard.
        ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 20s));
        QProcess target;
        ASSERT_TRUE(startPasteTarget(target, home.path() + QStringLiteral("/target-text")));
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova); }, 20s));
        ASSERT_TRUE(desktop_test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")}));
        EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s)) << (m_output += kestrova.readAll()).toStdString();
        stop(kestrova);
        target.kill();
        target.waitForFinished(5000);
    }
}
// A start on a desktop with its usual services: the login keyring on the session bus, the
// accessibility bus switched on, and a panel's tray that the menu-bar item registers with. Each
// start, as at each login, answers the first press of the shortcut.
TEST_F(KestrovaStartDesktopTest, WithTheKeyringTheAccessibilityBusAndATrayEveryStartAnswersTheFirstPress)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to press the shortcut as another program";
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(HotKeyBinding::combo({49, modflags::kCarbonCommand}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcessEnvironment onKeyringBus = childEnvironment();
    onKeyringBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    QString sendError;
    const auto send = [&](const QStringList& arguments) {
        QProcess call;
        call.setProcessEnvironment(onKeyringBus);
        call.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
        const bool done = call.waitForFinished(20000) && call.exitCode() == 0;
        sendError = QString::fromUtf8(call.readAllStandardError());
        return done;
    };
    // The accessibility bus on the keyring's session, as a desktop session starts it.
    QProcess accessibilityBus;
    QProcessEnvironment withSchemas = onKeyringBus;
    // Its settings schemas are the system's, wherever the test's home puts its data.
    withSchemas.insert(QStringLiteral("XDG_DATA_DIRS"),
                       withSchemas.value(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share")) + QStringLiteral(":/usr/share"));
    accessibilityBus.setProcessEnvironment(withSchemas);
    accessibilityBus.setProcessChannelMode(QProcess::MergedChannels);
    accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!accessibilityBus.waitForStarted(5000))
        GTEST_SKIP() << "at-spi2-core is needed for the accessibility bus";
    const bool busUp = testing::waitUntil([&] {
        return accessibilityBus.state() != QProcess::Running
               || send({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
    }, 30s) && accessibilityBus.state() == QProcess::Running;
    if (!busUp)
        GTEST_SKIP() << "the accessibility bus did not come up: " << accessibilityBus.readAll().toStdString() << sendError.toStdString();
    ASSERT_TRUE(send({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                      QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                      QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")}));
    const QString panel = QStringLiteral("kestrova-test-keyring-panel");
    QDBusConnection bus = QDBusConnection::connectToBus(keyring.busAddress(), panel);
    ASSERT_TRUE(bus.isConnected());
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        const qsizetype itemsBefore = watcher.registered.size();
        QProcess kestrova;
        startKestrova(kestrova, {}, keyring.busAddress());
        ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.size() > itemsBefore; }, 30s))
            << "the menu-bar item did not reach the tray\n" << (m_output += kestrova.readAll()).toStdString();
        EXPECT_FALSE(paletteShown(kestrova)) << "a start as at login opened the palette";
        ASSERT_TRUE(desktop_test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")}));
        EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s))
            << "the first press was lost\n" << (m_output += kestrova.readAll()).toStdString();
        stop(kestrova);
    }
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(panel);
    accessibilityBus.terminate();
    accessibilityBus.waitForFinished(5000);
}
// "Launch at login" starts the program as its autostart entry says, in a session that need not
// say it autostarted the program: the palette stays away until the first press shows it.
TEST_F(KestrovaStartDesktopTest, StartedFromItsAutostartEntryItWaitsForTheFirstPress)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to press the shortcut as another program";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(HotKeyBinding::combo({49, modflags::kCarbonCommand}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    AutostartLoginItem entry(home.paths(), QStringLiteral(KESTROVA_BINARY));
    ASSERT_TRUE(entry.setEnabled(true));
    QFile file(entry.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList command;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            command = QProcess::splitCommand(QString::fromUtf8(line.mid(5)));
    ASSERT_FALSE(command.isEmpty());

    QProcess kestrova;
    QProcessEnvironment environment = childEnvironment();
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(command.takeFirst(), command);
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    // The start shows what it shows before it says it is ready.
    EXPECT_FALSE(paletteShown(kestrova)) << "the palette opened at login";
    ASSERT_TRUE(desktop_test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")}));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s)) << (m_output += kestrova.readAll()).toStdString();
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
