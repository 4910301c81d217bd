/*
 * Runs the launcher against a real X server: it writes desktop files into a temporary home, scans
 * or launches them, and watches the effects from outside through windows, a marker file, a log
 * file, startup messages and D-Bus calls. Most results arrive after the call that caused them, so
 * the tests poll with waitUntil() and a generous limit instead of checking at once. Tests that do
 * not call followChanges() have to refresh the monitor themselves in each poll. The environment
 * and any listener must be set up before the launch, since a child inherits the first and X events
 * sent earlier are not delivered to a later listener.
 */
#include "launcher/apps/app_launcher.h"

#include "launcher/apps/application_scan.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/linux/x11_session.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/scoped_environment.h"
#include "testing/temp_home.h"
#include "testing/x_server_suite.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <map>

namespace kv {
namespace {

// The startup messages sent to the root window, read through a connection of the test's own
// as a window manager reads them.
class StartupMessages {
public:
    // Opens a connection separate from the session under test, so reading events here takes none
    // away from the launcher.
    explicit StartupMessages(const QString& display) : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        // xcb_connect() does not return null on failure but a connection in an error state, which
        // still has to be released by the destructor. Both atoms then stay XCB_ATOM_NONE.
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // Startup messages are sent to the root window with the property-change mask, so a client
        // that selects this mask there receives them.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // This request only sits in the output buffer. The atom lookups that follow wait for
        // replies and so flush it, which means the selection is in force once the constructor
        // returns.
        xcb_change_window_attributes(m_c, root, XCB_CW_EVENT_MASK, &mask);
        m_begin = atom("_NET_STARTUP_INFO_BEGIN");
        m_more = atom("_NET_STARTUP_INFO");
    }
    ~StartupMessages() { xcb_disconnect(m_c); }

    // The whole messages that arrived so far, in order.
    const std::vector<std::string>& read()
    {
        // Polling does not block: the loop takes what has arrived and stops. Each event is
        // allocated by xcb and has to be freed, whether it was of interest or not.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            // The top bit of response_type marks events sent by another client, as these messages
            // are, so it is masked off before the comparison.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->format == 8 && (message->type == m_begin || message->type == m_more)) {
                    // Pieces are gathered per sending window, because messages of two senders can
                    // arrive interleaved.
                    std::string& partial = m_partial[message->window];
                    // A begin message drops whatever an unfinished message from the same window
                    // left behind.
                    if (message->type == m_begin)
                        partial.clear();
                    const char* data = reinterpret_cast<const char*>(message->data.data8);
                    // Each event carries 20 bytes and the text ends at the first zero byte. A text
                    // of 45 bytes comes as 20, 20 and 5. One of exactly 40 needs a third event
                    // that starts with the zero byte, giving length 0. strnlen() keeps a full
                    // piece, which has no zero byte, from being read past its end.
                    const std::size_t length = strnlen(data, 20);
                    partial.append(data, length);
                    // Fewer than 20 bytes means that the terminating zero was in this piece, so
                    // the message is whole.
                    if (length < 20) {
                        m_complete.push_back(partial);
                        partial.clear();
                    }
                }
            }
            std::free(event);
        }
        // The list is not emptied between calls, so each caller sees the messages from the
        // beginning again. The reference is to the member itself, which a later read() may extend.
        return m_complete;
    }
    // The first message that starts with `prefix`, once it came.
    std::optional<std::string> waitFor(const std::string& prefix)
    {
        // Stays empty when the time runs out, which callers have to check before they use the
        // text.
        std::optional<std::string> found;
        testing::waitUntil([&] {
            for (const std::string& message : read())
                if (message.starts_with(prefix))
                    found = message;
            return found.has_value();
        }, std::chrono::seconds(30));
        return found;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create the atom if it does not exist yet, so the number is
        // valid even before a launcher has sent its first message. The call waits for the server's
        // answer.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_connection_t* m_c;
    xcb_atom_t m_begin = XCB_ATOM_NONE, m_more = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::string> m_partial;
    std::vector<std::string> m_complete;
};

// Finds the ID in either form: ID="a b" fills the first group and ID=abc the second. The word
// boundary keeps APPLICATION_ID= from matching, since an underscore counts as a word character.
// Without a match both groups are empty and so is the result.
QString startupIDOf(const std::string& message)
{
    // Quoted as we send it, or bare as some toolkits end a sequence.
    static const QRegularExpression id(QStringLiteral("\\bID=(?:\"([^\"]*)\"|([^ \"]+))"));
    const auto match = id.match(QString::fromStdString(message));
    return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
}

// org.freedesktop.Application as a DBusActivatable application offers it, recording its calls.
class FakeBusApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // Both lists grow together in record(), so the startup ID at an index belongs to the call at
    // the same index.
    QStringList calls;
    QStringList startupIDs;
public Q_SLOTS:
    void Activate(const QVariantMap& platformData) { record("Activate", platformData); }
    void Open(const QStringList& uris, const QVariantMap& platformData) { record("Open " + uris.join(u' '), platformData); }
    void ActivateAction(const QString& action, const QVariantList&, const QVariantMap& platformData)
    {
        record("ActivateAction " + action, platformData);
    }

private:
    void record(const QString& call, const QVariantMap& platformData)
    {
        calls << call;
        // A call that brings no startup ID adds an empty string, which keeps the two lists the
        // same length.
        startupIDs << platformData.value("desktop-startup-id").toString();
    }
};

// Gives each test its own session and window access on the suite's shared server.
class AppLauncherX11Test : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        // Without a server the test is skipped, not failed. m_session is then still null, which
        // tells TearDown() that the environment was not touched.
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session) << session.error().toStdString();
        m_session = std::move(*session);
        m_windows = ApplicationWindows::x11(*m_session);
        // Has to be read before the next line overwrites it. Programs launched by the test inherit
        // the new value.
        m_savedPlatform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "xcb"); // the launched fixture draws a real window
    }
    void TearDown() override
    {
        if (m_session)
            qputenv("QT_QPA_PLATFORM", m_savedPlatform);
    }

    // Declared before m_windows, which is built on it: members are destroyed in reverse order, so
    // the session goes last.
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<ApplicationWindows> m_windows;
    QByteArray m_savedPlatform;
};


TEST_F(AppLauncherX11Test, LaunchSeeActivateAndQuit)
{
    testing::TemporaryHome home;
    const QString marker = home.path() + "/marker";
    const QString fixture = QStringLiteral(KESTROVA_FIXTURE_APP);
    // An argument that a shell would run stays one literal argument.
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + fixture.toUtf8() + "\" \""
                       + marker.toUtf8() + "\" \"\\$(touch " + home.path().toUtf8() + "/pwned); x\" %U\n");

    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    // The data folders from the environment are replaced, so the scan finds the one entry written
    // above and no application installed on the machine.
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    // Each call copies the identities out of the scan result, so `scan` has to live as long as the
    // monitor may ask for them.
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    EXPECT_FALSE(monitor.isRunning(scan.entries.front()));
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);

    ASSERT_TRUE(launcher.launch(scan.entries.front().url.toLocalFile()));
    // The fixture program gets the marker path as its first argument. Once the file exists the
    // program has really run, not merely been started.
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(60)));
    // This monitor does not follow changes, so without the refresh in the condition it would keep
    // its first answer until the time ran out.
    ASSERT_TRUE(testing::waitUntil([&] { monitor.refresh(); return monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The backslash before the dollar sign belongs to the quoting of the Exec line and is gone
    // from the argument, while the rest, including the semicolon, arrives as one piece.
    EXPECT_EQ(written.readAll(), "$(touch " + home.path().toUtf8() + "/pwned); x");
    EXPECT_FALSE(QFile::exists(home.path() + "/pwned"));
    // The ID is the name of the desktop file without its suffix.
    EXPECT_EQ(*monitor.runningBundleIDs(), std::set<QString>{"fixture"});

    const auto windows = monitor.windowsOf("fixture");
    ASSERT_EQ(windows.size(), 1u);
    // The X server has to name a process for the window, since quitting by force depends on it.
    EXPECT_GT(windows.front().pid, 0);
    EXPECT_TRUE(launcher.activate("fixture"));
    // activate() only asks. The window becomes the active one when the window manager has acted,
    // so this is polled.
    EXPECT_TRUE(testing::waitUntil([&] { return m_windows->activeWindow() == windows.front().id; }, std::chrono::seconds(30)));

    std::optional<bool> quitResult;
    // quit() answers in two steps: the return value says that there was something to ask, and the
    // callback says later whether the application ended.
    ASSERT_TRUE(launcher.quit("fixture", [&](bool ended) { quitResult = ended; }));
    ASSERT_TRUE(testing::waitUntil([&] { return quitResult.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*quitResult);
    monitor.refresh();
    EXPECT_TRUE(monitor.runningBundleIDs()->empty());
    // Nothing is running under this ID any more, so there is no window to ask and the return value
    // is false.
    EXPECT_FALSE(launcher.quit("fixture"));
}

// "Quit" asks the windows to close and never forces: an application that keeps its window (it
// asks whether to save) is still running after the deadline and nothing killed it; only
// "Force Quit" ends it.
TEST_F(AppLauncherX11Test, QuitNeverForcesAnApplicationThatKeepsItsWindow)
{
    testing::TemporaryHome home;
    // Has to stand before the launch, because the fixture program reads its environment as a child
    // process. It stays set until the end of the test.
    testing::ScopedEnvironment keeps("KESTROVA_FIXTURE_KEEPS_WINDOW", "1");
    const QString marker = home.path() + "/marker";
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + QByteArray(KESTROVA_FIXTURE_APP) + "\" \""
                       + marker.toUtf8() + "\"\n");
    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    ASSERT_TRUE(launcher.launch(scan.entries.front().url.toLocalFile()));
    ASSERT_TRUE(testing::waitUntil([&] { monitor.refresh(); return monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));

    std::optional<bool> quitResult;
    // The request itself succeeds, since there is a window to ask. The refusal shows only in the
    // callback, which is given false after the deadline.
    ASSERT_TRUE(launcher.quit("fixture", [&](bool ended) { quitResult = ended; }));
    ASSERT_TRUE(testing::waitUntil([&] { return quitResult.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(*quitResult);
    monitor.refresh();
    EXPECT_TRUE(monitor.isRunning(scan.entries.front())) << "a polite quit ended an application that had not agreed";

    // The return value does not mean that the window is gone already, so its end is awaited below.
    EXPECT_TRUE(launcher.forceQuit("fixture"));
    EXPECT_TRUE(testing::waitUntil([&] { monitor.refresh(); return !monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));
}

// A window may write any process id into its _NET_WM_PID. "Force Quit" ends the program that
// really owns the window, as the display server knows it, and never the process the property
// names.
TEST_F(AppLauncherX11Test, ForceQuitEndsTheWindowsOwnerNotTheProcessItClaims)
{
    testing::TemporaryHome home;
    testing::ScopedEnvironment keeps("KESTROVA_FIXTURE_KEEPS_WINDOW", "1");
    const QString marker = home.path() + "/marker";
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + QByteArray(KESTROVA_FIXTURE_APP) + "\" \""
                       + marker.toUtf8() + "\"\n");
    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);

    // Another program of the user's, which the window will claim to be.
    QProcess bystander;
    // Sleeps longer than the waits of this test together, so it cannot end by itself and be
    // mistaken for a killed process.
    bystander.start("sleep", {"600"});
    ASSERT_TRUE(bystander.waitForStarted(30000));
    // A killed child keeps its /proc entry as a zombie until its parent collects it, so an
    // existing file is not enough. "4321 (sleep) S 4300" counts as alive and "4321 (sleep) Z 4300"
    // does not.
    const auto bystanderAlive = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(bystander.processId()));
        return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
    };

    ASSERT_TRUE(launcher.launch(scan.entries.front().url.toLocalFile()));
    ASSERT_TRUE(testing::waitUntil([&] { monitor.refresh(); return monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));
    const auto windows = monitor.windowsOf("fixture");
    ASSERT_EQ(windows.size(), 1u);
    // Kept from before the property is changed, to compare with afterwards.
    const std::int64_t owner = windows.front().pid;
    ASSERT_GT(owner, 0);
    // Shows that the process ID is that of the fixture program itself. Both sides are resolved, so
    // a symbolic link in the build path makes no difference.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(owner)).canonicalFilePath(),
              QFileInfo(QStringLiteral(KESTROVA_FIXTURE_APP)).canonicalFilePath());

    // The lie, written as the program itself could write it.
    xcb_connection_t* c = xcb_connect(s_server->display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const char name[] = "_NET_WM_PID";
    // The length leaves out the closing zero byte: sizeof is 12 and the name has 11 characters.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    const std::uint32_t claimed = std::uint32_t(bystander.processId());
    // Replaces the value the toolkit wrote with a single 32-bit number. The server handles the
    // requests of one connection in order, so the reply awaited below also proves that this one
    // was handled.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(windows.front().id), atom->atom, XCB_ATOM_CARDINAL, 32, 1, &claimed);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the change is in before going on
    xcb_disconnect(c);

    // Reads the windows anew with the false property in place. The window must still belong to the
    // fixture entry and still show its real owner.
    monitor.refresh();
    ASSERT_EQ(monitor.windowsOf("fixture").size(), 1u);
    EXPECT_EQ(monitor.windowsOf("fixture").front().pid, owner);
    EXPECT_TRUE(launcher.forceQuit("fixture"));
    EXPECT_TRUE(testing::waitUntil([&] { monitor.refresh(); return !monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));
    // Checked only after the fixture is gone, when a signal sent to the wrong process would have
    // had time to show.
    EXPECT_TRUE(bystanderAlive()) << "force quit ended the process the window named";
    // Ends the helper and collects it, so that no process is left running after the test.
    bystander.kill();
    bystander.waitForFinished(30000);
}

// The palette as the coordinator sees it, recording what it is asked.
class PaletteLog final : public LauncherFeatures, public LauncherPalette {
public:
    // One list for everything the coordinator asks, so a comparison also checks the order and that
    // no failure was shown.
    std::vector<QString> log;
    // The same object is both the features and the palette, which is why calls to either end up in
    // one log.
    LauncherPalette* palette() override { return this; }
    void openURL(const QUrl& url) override { log.push_back("open " + url.toString()); }
    void showFailure(const QString& message) override { log.push_back("failure " + message); }
    void hide(bool focusBack) override { log.push_back(focusBack ? "hide, focus back" : "hide"); }
    // There is no earlier application, paste target or command argument here, so the coordinator
    // has only the entry and the typed text to go by.
    std::optional<QString> previousApplicationPath() const override { return std::nullopt; }
    std::optional<LauncherPasteTarget> pasteTarget() const override { return std::nullopt; }
    const std::map<QString, QString>& commandArguments() const override { return m_arguments; }

private:
    std::map<QString, QString> m_arguments;
};

TEST_F(AppLauncherX11Test, TheCoordinatorRunsAndQuitsAnApplication)
{
    testing::TemporaryHome home;
    const QString marker = home.path() + "/marker";
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + QByteArray(KESTROVA_FIXTURE_APP) + "\" \""
                       + marker.toUtf8() + "\"\n");
    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    const AppEntry& entry = scan.entries.front();

    QtScheduler scheduler;
    SystemClock clock;
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    // From here on the monitor updates itself while the event loop turns, so the waits in this
    // test do not call refresh().
    monitor.followChanges(scheduler);
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    // Kept inside the temporary home, so the user's own ranking is neither read nor changed.
    LauncherRankingStore ranking(QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock);
    PaletteLog palette;
    LauncherCoordinator coordinator(ranking, launcher, palette);

    coordinator.activate(entry, QString("fix"), {});
    // The palette is hidden before activate() returns, and without giving the focus back, unlike
    // when quitting below.
    EXPECT_EQ(palette.log, std::vector<QString>{"hide"});
    // The use is recorded under the entry's ID at once, without waiting for the program to show a
    // window.
    EXPECT_TRUE(ranking.hasRecord("fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(60)));
    // The monitor notices on its own, without being asked.
    ASSERT_TRUE(testing::waitUntil([&] { return monitor.isRunning(entry); }, std::chrono::seconds(60)));

    coordinator.quitApplication(entry, false);
    EXPECT_EQ(palette.log, (std::vector<QString>{"hide", "hide, focus back"}));
    EXPECT_TRUE(testing::waitUntil([&] { return !monitor.isRunning(entry); }, std::chrono::seconds(60)));
    // Lets the store finish its file while the temporary home still exists.
    ranking.waitForWrites();
}

TEST_F(AppLauncherX11Test, LaunchErrorsAreReported)
{
    testing::TemporaryHome home;
    // Each of the three files provokes one error of its own: a program that is not on the search
    // path, a quote that is not closed, and a terminal program with no terminal to run it in.
    const QString missing = home.writeFile("a.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=no-such-program-here\n");
    const QString broken = home.writeFile("b.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=app \"open\n");
    const QString terminal = home.writeFile("c.desktop", "[Desktop Entry]\nType=Application\nName=C\nExec=true\nTerminal=true\n");
    RunningAppsMonitor monitor(*m_windows, {});
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    // Cleared by hand, so that a terminal installed on the machine cannot turn the expected error
    // into a launch.
    launcher.launchContext.terminal = {};
    // This file was not written, so the entry itself is what cannot be found, unlike the missing
    // program in the next check.
    EXPECT_EQ(launcher.launch(home.path() + "/none.desktop").error(), AppLaunchError::notFound);
    EXPECT_EQ(launcher.launch(missing).error(), AppLaunchError::programMissing);
    EXPECT_EQ(launcher.launch(broken).error(), AppLaunchError::invalidCommand);
    EXPECT_EQ(launcher.launch(terminal).error(), AppLaunchError::noTerminal);
    launcher.launchContext.terminal = {"my-term", "-e"};
    LaunchContext context = launcher.launchContext;
    // The terminal's words are put in front of the program's own. Only the command is built here,
    // so my-term does not have to exist.
    EXPECT_EQ(launchCommandForFile(terminal, context)->arguments, (QStringList{"my-term", "-e", "true"}));
}

TEST_F(AppLauncherX11Test, ALaunchIsAnnouncedAndItsOutputGoesToTheSessionLog)
{
    testing::TemporaryHome home;
    // Created before the launch, because the announcement goes out once and is not repeated for a
    // listener that comes later.
    StartupMessages messages(s_server->display());
    const QString marker = home.path() + "/marker";
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nIcon=fixture-icon\nExec=\"" KESTROVA_FIXTURE_APP "\" \""
                       + marker.toUtf8() + "\"\n");
    const QString desktopFile = home.path() + "/data/applications/fixture.desktop";
    RunningAppsMonitor monitor(*m_windows, {});
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    launcher.launchContext.startupNotification = StartupNotification::x11(*m_session);
    const QString log = home.path() + "/.xsession-errors";
    // The first path does not exist, so the output has to go to the second, the session log in the
    // temporary home.
    launcher.launchContext.output = {(home.path() + "/no-journal").toStdString(), log.toStdString()};

    ASSERT_TRUE(launcher.launch(desktopFile));
    const auto announced = messages.waitFor("new:");
    ASSERT_TRUE(announced);
    const QString id = startupIDOf(*announced);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_NE(announced->find("NAME=\"Fixture\""), std::string::npos) << *announced;
    // BIN holds the file name of the program without its folder, while APPLICATION_ID below holds
    // the full path of the desktop file.
    EXPECT_NE(announced->find("BIN=\"launcher_apps_fixture_app\""), std::string::npos) << *announced;
    EXPECT_NE(announced->find("ICON=\"fixture-icon\""), std::string::npos) << *announced;
    EXPECT_NE(announced->find("APPLICATION_ID=\"" + desktopFile.toStdString() + "\""), std::string::npos) << *announced;

    // The program was handed the same ID, and what it printed reached the log instead of nowhere.
    const QByteArray expected = "fixture started with DESKTOP_STARTUP_ID=" + id.toUtf8() + "\n";
    // The program writes whenever it gets there, so the log is opened and read afresh in each
    // round.
    EXPECT_TRUE(testing::waitUntil([&] {
        QFile written(log);
        return written.open(QIODevice::ReadOnly) && written.readAll().contains(expected);
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(60)));

    // The toolkit ends the sequence once its window maps; the window is closed again after.
    const auto fixtureWindow = [&]() -> std::optional<quintptr> {
        // The monitor of this test was given no identities and cannot name the window, so it is
        // found by its class in the list of client windows.
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.className.contains("fixture", Qt::CaseInsensitive))
                return window.id;
        return std::nullopt;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return fixtureWindow().has_value(); }, std::chrono::seconds(60)));
    // A missing end message is not a failure. If one came, it must carry the ID that was
    // announced.
    if (const std::optional<std::string> removed = messages.waitFor("remove:")) {
        EXPECT_EQ(startupIDOf(*removed), id);
    }
    m_windows->close(*fixtureWindow());
    EXPECT_TRUE(testing::waitUntil([&] { return !fixtureWindow().has_value(); }, std::chrono::seconds(60)));
}

TEST_F(AppLauncherX11Test, ABusActivatableEntryIsAskedOverTheBus)
{
    // A bus of its own keeps the test from meeting services of the user's session.
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "fake-application");
    FakeBusApplication application;
    // The object path is the application ID with dots turned into slashes. The dash becomes an
    // underscore, since object paths do not allow dashes.
    ASSERT_TRUE(service.registerObject("/org/kestrova/Fixture_App", &application, QDBusConnection::ExportAllSlots));
    // The name is taken after the object is in place, so whoever finds the name on the bus also
    // finds the object.
    ASSERT_TRUE(service.registerService("org.kestrova.Fixture-App"));

    testing::TemporaryHome home;
    StartupMessages messages(s_server->display());
    const QString marker = home.path() + "/marker";
    // The Exec line is for launchers without the bus: it must not run while the bus answers.
    home.writeFile("data/applications/org.kestrova.Fixture-App.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nDBusActivatable=true\nActions=new-window;\n"
                   "Exec=\"" KESTROVA_FIXTURE_APP "\" \"" + marker.toUtf8() + "\" %F\n"
                   "[Desktop Action new-window]\nName=New Window\nExec=\"" KESTROVA_FIXTURE_APP "\" \"" + marker.toUtf8() + "\"\n");
    // An entry nothing on the bus answers for, with no Exec line to fall back on.
    home.writeFile("data/applications/org.kestrova.Absent.desktop",
                   "[Desktop Entry]\nType=Application\nName=Absent\nDBusActivatable=true\n");
    const QString applications = home.path() + "/data/applications/";
    RunningAppsMonitor monitor(*m_windows, {});
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    launcher.launchContext.startupNotification = StartupNotification::x11(*m_session);
    launcher.launchContext.busActivator = BusApplicationActivator::sessionBus(bus.address());
    std::vector<AppLaunchError> laterFailures;
    // Failures that turn up after launch() has returned arrive here.
    launcher.launchContext.laterFailure = [&](AppLaunchError error) { laterFailures.push_back(error); };

    const QString desktopFile = applications + "org.kestrova.Fixture-App.desktop";
    ASSERT_TRUE(launcher.launch(desktopFile));
    // The file does not have to exist. Its path reaches the application as a URL, with the space
    // written as %20.
    ASSERT_TRUE(launcher.launch(desktopFile, ExecFields{.files = {"/tmp/a b.txt"}}));
    ASSERT_TRUE(launcher.launchAction(desktopFile, "new-window"));
    // The entry has no such action, so the error comes back at once and nothing goes to the bus:
    // the wait below still expects 3 calls.
    EXPECT_EQ(launcher.launchAction(desktopFile, "gone").error(), AppLaunchError::notFound);
    // The fake application lives in this thread, so its slots run only while waitUntil() turns the
    // event loop.
    ASSERT_TRUE(testing::waitUntil([&] { return application.calls.size() == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(application.calls,
              (QStringList{"Activate", "Open file:///tmp/a%20b.txt", "ActivateAction new-window"}));
    // Each call carries the startup ID the desktop was told of. The announcements come over the X
    // server, the calls over the bus: the last announcement can still be on its way.
    QStringList announced;
    EXPECT_TRUE(testing::waitUntil([&] {
        // read() returns all messages from the start each time, so without clearing, the IDs of
        // earlier rounds would be counted twice.
        announced.clear();
        for (const std::string& message : messages.read())
            if (message.starts_with("new:"))
                announced << startupIDOf(message);
        // Waits for at least as many as there were calls. The comparison that follows then also
        // fails on an announcement too many.
        return announced.size() >= application.startupIDs.size();
    }, std::chrono::seconds(30)));
    EXPECT_EQ(announced, application.startupIDs);

    // Succeeds although nobody owns the name: that is known only when the bus has answered, so the
    // error comes through laterFailure.
    ASSERT_TRUE(launcher.launch(applications + "org.kestrova.Absent.desktop"));
    ASSERT_TRUE(testing::waitUntil([&] { return !laterFailures.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(laterFailures, std::vector<AppLaunchError>{AppLaunchError::startFailed});
    // The fake application ends no sequence, so the first end message belongs to the failed
    // launch. Without it a desktop would go on showing the application as starting.
    const auto removed = messages.waitFor("remove:");
    ASSERT_TRUE(removed);
    QString lastAnnounced;
    // Each match overwrites the one before, which leaves the ID of the newest announcement, that
    // of the absent application.
    for (const std::string& message : messages.read())
        if (message.starts_with("new:"))
            lastAnnounced = startupIDOf(message);
    EXPECT_EQ(startupIDOf(*removed), lastAnnounced);
    // The marker would exist if any of the launches had run the Exec line instead of using the
    // bus.
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
} // namespace kv

#include "app_launcher_x11_test.moc"
