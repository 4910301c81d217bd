// System actions reaching their desktop services.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- System actions: a private PulseAudio with a null sink, and a private system bus with a
// stand-in for logind; the volume, the lock and the Trash as the user meets them.
// A screen locker listens to it: the session reads locked once it was asked.
class DesktopFakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    // Counts the calls, so a test can tell one request from several; the locked hint is derived
    // from it.
    int locks = 0;
    bool lockedHint() const { return locks > 0; }
public Q_SLOTS:
    // The slot's name is the D-Bus method name, since the object is registered with its slots
    // exported.
    void Lock() { ++locks; }
};
// Gives each test its own sound server and a second bus in the role of the system bus, so that
// volume and lock requests do not reach the real desktop. SetUp starts both, startWithServices
// hands their addresses to the program under test, and the helpers then drive the palette and read
// the results back from outside.
class SystemActionsDesktopTest : public KestrovaDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        // A skip or a failed assertion in the base class returns from its SetUp only, so it has to
        // be checked for here before more is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            GTEST_SKIP() << "pulseaudio and pactl are needed";
        const QString pulseDir = home.path() + QStringLiteral("/pulse");
        QDir().mkpath(pulseDir);
        m_pulseSocket = pulseDir + QStringLiteral("/native");
        QProcessEnvironment pulseEnvironment = QProcessEnvironment::systemEnvironment();
        pulseEnvironment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pulseDir);
        pulseEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), pulseDir);
        pulseEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_pulse.setProcessEnvironment(pulseEnvironment);
        // Puts the server's error output into the same stream, so that the failure message below
        // can show it.
        m_pulse.setProcessChannelMode(QProcess::MergedChannels);
        m_pulse.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--load=module-native-protocol-unix socket=") + m_pulseSocket + QStringLiteral(" auth-anonymous=1"),
                       QStringLiteral("--load=module-null-sink sink_name=kestrova_test")});
        ASSERT_TRUE(m_pulse.waitForStarted(5000));
        // A started process may not accept connections yet. Asking it for its info until it
        // answers proves that the socket works, not just that it exists.
        ASSERT_TRUE(testing::waitUntil([&] { return pactl({QStringLiteral("info")}).has_value(); }, 15s))
            << m_pulse.readAll().toStdString();
        // A second bus stands in for the system bus.
        m_systemBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                           QStringLiteral("--print-address")});
        // The daemon prints its address once it has set up its socket, so this line is both the
        // signal to go on and the address to connect to.
        ASSERT_TRUE(m_systemBus.waitForReadyRead(5000));
        m_systemBusAddress = QString::fromUtf8(m_systemBus.readLine()).trimmed();
        // A connection under its own name, kept apart from the process's default buses, which
        // TearDown can close by that name.
        m_logind = QDBusConnection::connectToBus(m_systemBusAddress, QStringLiteral("kestrova-test-logind"));
        ASSERT_TRUE(m_logind.isConnected());
        // The object is registered before the service name, so whoever sees the name appear finds
        // the session already there.
        ASSERT_TRUE(m_logind.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &m_session,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(m_logind.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // Also runs when SetUp was skipped or failed halfway, which is why the connection and each
    // process are checked before they are touched.
    void TearDown() override
    {
        // Leaves the bus before its daemon is stopped below, so the connection is not cut from the
        // other side.
        if (m_logind.isConnected())
            QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-logind"));
        for (QProcess* process : {&m_systemBus, &m_pulse}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            // A process that ignores the polite request for five seconds is killed, so that it
            // does not outlive the test.
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    // Runs pactl against the private server and waits for it. A timeout, a failed start or a
    // non-zero exit code all give nullopt, so callers can poll with it while the server is still
    // starting.
    std::optional<QString> pactl(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_pulseSocket);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The first channel's per cent of the default sink.
    std::optional<int> sinkPercent() const
    {
        const auto text = pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")});
        if (!text)
            return std::nullopt;
        const qsizetype percent = text->indexOf(u'%');
        // Looks backwards from the first per cent sign for the slash before it. In "front-left:
        // 32768 / 50% / -18.06 dB" the text between the two is " 50", which is trimmed and read as
        // 50.
        const qsizetype slash = text->lastIndexOf(u'/', percent);
        if (percent < 0 || slash < 0)
            return std::nullopt;
        bool ok = false;
        const int value = text->mid(slash + 1, percent - slash - 1).trimmed().toInt(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    // The assertions here return from this helper only, so a test has to check HasFatalFailure
    // after the call.
    void startWithServices(QProcess& process)
    {
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_pulseSocket);
        // Makes the program take the private bus for the system bus, so its lock request arrives
        // at the session object of this fixture.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(process)) << m_output.toStdString();
    }

    void runFromPalette(const QProcess& kestrova, const QString& text, const QString& shot = {})
    {
        ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        ASSERT_TRUE(paletteSettles(kestrova));
        // The palette as it looks before typing, once it has settled; the wait below needs it to
        // tell that the typed text has changed something.
        const QImage empty = paletteShot(kestrova);
        type(text);
        ASSERT_TRUE(paletteTakes(kestrova, empty)) << "no rows for " << text.toStdString();
        // The picture is taken before Return is pressed, while the rows are still on the screen.
        if (!shot.isEmpty())
            saveShot(screenshot(), shot);
        press({kXReturn});
    }

    // A window of the process as large as the volume HUD.
    bool showsVolumeHUD(const QProcess& kestrova) const
    {
        // The HUD is recognised by its exact size alone, so a change of its size has to be made
        // here too, or the tests will no longer find it.
        for (quintptr window : windowsOf(kestrova))
            if (frameOf(window).size() == QSize(200, 100))
                return true;
        return false;
    }

    QProcess m_pulse;
    QProcess m_systemBus;
    QString m_pulseSocket;
    QString m_systemBusAddress;
    // QDBusConnection has no default constructor, so the member needs some name until SetUp
    // assigns the connection to the private bus.
    QDBusConnection m_logind{QString()};
    DesktopFakeLogindSession m_session;
};
TEST_F(SystemActionsDesktopTest, VolumeUpLockAndEmptyTrashReachTheirServices)
{
    // A known start: 50% is ten twentieths, so one step up must read 55%.
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("50%")}).has_value());
    // The Trash: a file, a folder, and a link whose target outside the Trash must stay.
    const QString trash = home.path() + QStringLiteral("/.local/share/Trash");
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files/folder")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/kept")));
    for (const QString& path : {trash + QStringLiteral("/files/note.txt"), trash + QStringLiteral("/files/folder/inner.txt"),
                                home.path() + QStringLiteral("/kept/target.txt")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    // The link in the Trash points to the kept folder. Emptying must remove the link itself and
    // not follow it to the file inside.
    ASSERT_TRUE(QFile::link(home.path() + QStringLiteral("/kept"), trash + QStringLiteral("/files/link")));

    QProcess kestrova;
    startWithServices(kestrova);
    if (HasFatalFailure())
        return;

    runFromPalette(kestrova, QStringLiteral("turn volume up"), QStringLiteral("system-action-rows-desktop"));
    // The level is asked from the server and not from the program. An unreadable level is nullopt,
    // which is unequal to 55, so the wait goes on.
    EXPECT_TRUE(testing::waitUntil([&] { return sinkPercent() == 55; }, 15s)) << "volume: " << sinkPercent().value_or(-1);
    EXPECT_TRUE(testing::waitUntil([&] { return showsVolumeHUD(kestrova); })) << "no volume HUD";
    saveShot(screenshot(), QStringLiteral("volume-hud-desktop"));

    // The HUD has to be gone before the palette is opened again, so that the next action starts
    // from a clear screen.
    ASSERT_TRUE(testing::waitUntil([&] { return !showsVolumeHUD(kestrova); }, 10s));
    runFromPalette(kestrova, QStringLiteral("lock screen"));
    // Compared with exactly one, so a second request that has already arrived would not pass.
    EXPECT_TRUE(testing::waitUntil([&] { return m_session.locks == 1; }, 15s)) << "logind was not asked to lock";

    runFromPalette(kestrova, QStringLiteral("empty trash"));
    // The question is a window of its own the window manager gives the keyboard to; Return sent
    // before that reaches another window.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        if (!active || active->pid != kestrova.processId())
            return false;
        // Belonging to the program is not enough: the active window must also be among those the
        // window manager lists as clients.
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.id == active->id)
                return true;
        return false;
    }, 30s)) << "the question did not take the keyboard";
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/note.txt"))) << "emptied without asking";
    press({kXReturn}); // "Empty Trash", the default button
    EXPECT_TRUE(testing::waitUntil([&] {
        // The filter includes hidden and system entries, so a leftover dot file or a broken link
        // still counts as not empty.
        return QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }, 15s)) << "the Trash was not emptied";
    // Still there only if the emptying did not go through the link.
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/kept/target.txt")));

    stop(kestrova);
}

// "Quit All Applications" asks the other programs to quit, and Kestrova's own Settings window,
// a process of its own, is not one of them.
TEST_F(SystemActionsDesktopTest, QuitAllApplicationsLeavesKestrovasOwnSettingsWindowOpen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is needed";
    QProcess kestrova;
    startWithServices(kestrova);
    if (HasFatalFailure())
        return;
    // Opened before xterm, because the closing check at the end relies on the Settings window
    // being the older one.
    const auto settings = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(settings) << "the Settings window did not open";

    QProcess other;
    other.setProcessEnvironment(childEnvironment());
    other.start(QStringLiteral("xterm"), {});
    ASSERT_TRUE(other.waitForStarted(5000));
    // Waits for the window and not just the process: the action asks programs through their
    // windows, so xterm has to have one by then.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == other.processId())
                return true;
        return false;
    }, 30s)) << "xterm showed no window";

    runFromPalette(kestrova, QStringLiteral("quit all applications"));
    // Return must go to the question, so it is held back until the active window belongs to the
    // program.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        return active && active->pid == kestrova.processId();
    }, 30s)) << "the question did not take the keyboard";
    saveShot(screenshot(), QStringLiteral("quit-all-applications-desktop"));
    press({kXReturn}); // "Quit All", the default button
    EXPECT_TRUE(testing::waitUntil([&] { return other.state() == QProcess::NotRunning; }, 30s)) << "xterm was not asked to quit";

    // The windows are asked in the window manager's order, oldest first: a request to close the
    // Settings window would have gone out before xterm's, and xterm has ended since.
    const auto listed = m_windows->clientWindows();
    // Compared by window id, so another window of the same process would not pass for the one
    // opened above.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const ApplicationWindow& w) { return w.id == settings->id; }))
        << "the Settings window was closed";
    // The expectation above does not end the test when it fails, so an xterm that is still running
    // is stopped here.
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished(5000);
    }
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test

#include "system_actions_test.moc"
