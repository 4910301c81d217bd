// The first start: onboarding and the first day.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Onboarding: the first start walks through the first-run window ---
class OnboardingDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    // Both halves of a first start are undone here: the marker that says onboarding was finished
    // and the stored launcher shortcut. The removal is flushed to disk before the test body starts
    // the program, which is another process and can know only what the file holds. Tests may
    // therefore take any later value from storedLauncherBinding() as written by the program.
    void SetUp() override
    {
        KestrovaCommandsDesktopTest::SetUp();
        // GTEST_SKIP in the base SetUp() returns from that function alone, so without this check
        // the lines below would run on a fixture that was never fully set up.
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
    // Runs after a failed ASSERT too, so neither helper outlives its test. Both members are null
    // unless a test set them. Closing the holder's connection is what frees its keys: the X server
    // drops a client's grabs when the client disconnects. A compositor that ignores the terminate
    // for 3 s is killed when its QProcess is destroyed.
    void TearDown() override
    {
        if (m_compositor) {
            m_compositor->terminate();
            m_compositor->waitForFinished(3000);
        }
        if (m_holder)
            xcb_disconnect(m_holder);
    }

    // The tests look at whether this file exists, not at what it contains.
    QString markerPath() const { return home.paths().applicationSupport() + QStringLiteral("/onboarded"); }

    // Found by its exact title among the process's managed windows. The result is empty both
    // before the window has come and after it has gone, so tests wait on it in either direction; a
    // change of the title breaks all of them at once.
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
        // Read from the pixels on the screen, since the page number is not visible from outside
        // the program. The answer is empty when there is no window, when something covers the
        // dots, or while no dot is drawn wide, so callers poll it instead of trusting one reading.
        const auto window = onboardingWindow(process);
        if (!window)
            return std::nullopt;
        const QRect frame = frameOf(*window);
        const QImage shot = screenshot();
        // The row of dots is 20 + 3 * 6 + 3 * 6 = 56 wide and centred in the window. In a window
        // 600 wide whose left edge is at 100 it begins at 100 + 272 = 372.
        const double left = frame.left() + (frame.width() - 56) / 2.0;
        const int y = frame.top() + frame.height() - int(onboarding::kFooterHeight) + 1 + 20 + 12 + 2;
        int first = -1, last = -1;
        // One line of pixels is scanned, from 2 before the row to 4 past its end, which leaves
        // room for rounding of the centre.
        for (int x = int(left) - 2; x <= int(left) + 60; ++x) {
            const QColor c(shot.pixel(x, y));
            // Strong blue with some red and little green. Greys and white have equal channels, so
            // they can't pass both the blue and the green test, and a grey dot or the footer's
            // ground is not counted.
            if (c.blue() > 200 && c.red() > 90 && c.green() < 130) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        // A wide dot gives last - first = 19, a narrow one 5; 14 lies between them. Before the
        // wide dot of page n stand n narrow ones, each taking 6 + 6 = 12, so with the row starting
        // at 372 a wide dot found at 408 gives (408 - 372) / 12 = 3. Rounding absorbs a few pixels
        // at the dot's soft edge.
        if (first >= 0 && last - first >= 14)
            return int(std::lround((first - left) / 12.0));
        return std::nullopt;
    }

    // Return, until the page after `step` shows.
    bool returnTo(const QProcess& process, int step)
    {
        // The page is looked at before each press, so a page that is already there is not left by
        // one press too many. On the way to a later page each press in between uses up its 2 s
        // wait: from page 0 to page 3 that is two full waits and a short one, well within the 20
        // s. Return goes forward, and on the last page it ends onboarding, so `step` must be the
        // current page or a later one.
        return testing::waitUntil([&] {
            if (pageOf(process) == step)
                return true;
            press({kXReturn});
            return testing::waitUntil([&] { return pageOf(process) == step; }, 2s);
        }, 20s);
    }

    // Takes screen coordinates, cut to whole pixels, and blocks until xdotool has ended. It can't
    // tell whether the click had an effect, which is why callers repeat it inside waitUntil()
    // until they see the result.
    void click(QPointF global)
    {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(int(global.x())),
                                                     QString::number(int(global.y())), QStringLiteral("click"),
                                                     QStringLiteral("1")});
    }

    // With KESTROVA_BINARY_DIR set to /build, the name onboarding-intro.png becomes
    // /build/app/onboarding-intro.png; without the variable the picture goes to the current
    // directory.
    QString renderPath(const QString& name) const
    {
        const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
        return (binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app")) + QLatin1Char('/') + name;
    }

    // Builds a new store on each call, so a test that polls it while the program runs holds on to
    // no value from an earlier call. A missing value, one that is not a string and text that does
    // not parse all come back empty, and an empty result compares unequal to any expected binding.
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

    // A connection apart from the driver's, playing another program that owns a key. It has to
    // stay open for as long as the key should count as taken.
    xcb_connection_t* m_holder = nullptr;
    std::unique_ptr<QProcess> m_compositor;
};
// The chord pressed on the shortcut page is followed through all its stages: recorded, confirmed,
// stored on disk, and still working in a second process that starts from the same home.
TEST_F(OnboardingDesktopTest, TheFirstStartWalksThroughOnboardingAndTheTypedShortcutOpensThePalette)
{
    QProcess kestrova;
    startKestrova(kestrova);
    // Searches the whole screen by title; xdotool ends with 0 once it finds a match. It does not
    // depend on the window manager having listed the window yet, as onboardingWindow() does.
    ASSERT_TRUE(testing::waitUntil([&] {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                             QStringLiteral("Welcome to Kestrova")}) == 0;
    })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 0)) << "the welcome page is not showing";
    // The result is kept and judged after the picture is saved, so a run that stops on the wrong
    // page still leaves an image showing which one it was.
    const bool onShortcutPage = returnTo(kestrova, 3);
    screenshot().save(renderPath(QStringLiteral("onboarding-shortcut-page.png")));
    ASSERT_TRUE(onShortcutPage) << "Return did not lead to the shortcut page\n" << kestrova.readAll().toStdString();
    screenshot().save(renderPath(QStringLiteral("onboarding-shortcut-page.png")));
    // Typed once it becomes the launcher's shortcut; pressed again it is confirmed.
    ASSERT_TRUE(testing::waitUntil([&] {
        // Two passes are the normal course: after the first press the window stays and the 1.5 s
        // run out, then the second press closes it.
        press({kXCtrlL, kXAltL, kXKeyK});
        return testing::waitUntil([&] { return !onboardingWindow(kestrova); }, 1500ms);
    }, 20s)) << "the typed shortcut did not finish onboarding\n" << m_output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
    stop(kestrova);
    // Read after the program has stopped, so this is what it left on disk. Ctrl is stored as the
    // Carbon Command flag and Alt as Option, hence Ctrl+Alt+K is expected as key 40 with both of
    // them.
    EXPECT_EQ(storedLauncherBinding(), HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}));

    // The next start shows no onboarding, and the shortcut toggles the palette.
    QProcess again;
    m_output.clear();
    startKestrova(again);
    // Nothing should happen here, so a passing run spends the whole half second waiting.
    EXPECT_FALSE(testing::waitUntil([&] { return onboardingWindow(again).has_value(); }, 500ms));
    EXPECT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXKeyK});
        return testing::waitUntil([&] { return paletteFrame(again).isValid(); }, 1500ms);
    }, 15s)) << "Ctrl+Alt+K did not open the palette";
    stop(again);
}
// A quit at each moment of a start, on a desktop with a keyring and the accessibility bus: right
// after the program says it is ready (on the first day, before its first-run window is up, and
// on a later day), while the first-run window shows, and with the palette shown, by SIGTERM or
// by "Quit Kestrova". Each ends by itself with 0, leaves no program of its own and no half-written
// file, and the next start runs.
TEST_F(OnboardingDesktopTest, AQuitAtEachMomentOfAStartEndsCleanlyAndTheNextStartRuns)
{
    // Declared ahead of the processes below and so destroyed after them: the bus they talk to is
    // still there while they are being stopped.
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    QProcessEnvironment onKeyringBus = childEnvironment();
    onKeyringBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    // Its settings schemas are the system's, wherever the test's home puts its data.
    onKeyringBus.insert(QStringLiteral("XDG_DATA_DIRS"),
                        onKeyringBus.value(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share")) + QStringLiteral(":/usr/share"));
    // With --print-reply dbus-send waits for the answer and ends with an error if the call failed.
    // Without it the command would end once the message was sent, and success would say nothing
    // about the service.
    const auto send = [&](const QStringList& arguments) {
        QProcess call;
        call.setProcessEnvironment(onKeyringBus);
        call.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
        return call.waitForFinished(20000) && call.exitCode() == 0;
    };
    QProcess accessibilityBus;
    accessibilityBus.setProcessEnvironment(onKeyringBus);
    accessibilityBus.setProcessChannelMode(QProcess::MergedChannels);
    accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!accessibilityBus.waitForStarted(5000))
        GTEST_SKIP() << "at-spi2-core is needed for the accessibility bus";
    // Set up as soon as the launcher runs, because the ASSERTs below leave the function at once.
    // It asks first, kills after 10 s, and waits again so that the process is gone when its
    // QProcess is destroyed.
    const auto stopAccessibilityBus = qScopeGuard([&] {
        accessibilityBus.terminate();
        if (!accessibilityBus.waitForFinished(10000))
            accessibilityBus.kill();
        accessibilityBus.waitForFinished(5000);
    });
    // The wait also ends when the launcher dies, so a launcher that can't run fails the test at
    // once and not after 30 s. The second look at its state tells that case from a bus that
    // answered.
    ASSERT_TRUE(testing::waitUntil([&] {
        return accessibilityBus.state() != QProcess::Running
               || send({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
    }, 30s) && accessibilityBus.state() == QProcess::Running) << accessibilityBus.readAll().toStdString();
    // Toolkits read this flag to decide whether to put their windows on the accessibility bus. It
    // is set before the first case, so each start in the loop finds it on.
    ASSERT_TRUE(send({QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                      QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")}));

    // `ready` adds no wait after the program's ready line, so the quit falls into whatever the
    // start is still doing; the other two wait until the window named is on the screen.
    enum class Moment { ready, firstRunWindow, paletteShown };
    // `command` types into the palette, so a case that uses it must also have
    // Moment::paletteShown.
    enum class Way { signal, command };
    struct Case {
        const char* shown;
        bool firstDay;
        Moment moment;
        Way way;
    };
    // The cases run in one home and on one keyring bus, in this order. What one leaves behind is
    // found by the next; the marker and the shortcut are all that is set afresh for each.
    const Case cases[] = {
        {"the first day, right after ready", true, Moment::ready, Way::signal},
        {"the first-run window", true, Moment::firstRunWindow, Way::signal},
        {"a later day, right after ready", false, Moment::ready, Way::signal},
        {"the palette, by SIGTERM", false, Moment::paletteShown, Way::signal},
        {"the palette, by Quit Kestrova", false, Moment::paletteShown, Way::command},
    };
    // What an interrupted write leaves: a save's temporary file beside the one it replaces, a
    // temporary or a database's journal of one not closed.
    const QRegularExpression saveBeside(QStringLiteral(R"(\.[A-Za-z0-9]{6}$)"));
    // Matches by ending: "history.tmp", "store.sqlite-wal" or "notes.md~". SQLite removes its -wal
    // and -shm files when the last connection closes properly, so finding one after the exit means
    // that a database was not closed.
    const QRegularExpression halfWritten(QStringLiteral(R"((\.tmp|\.new|-journal|-wal|-shm|~)$)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        {
            // The store lives in a block of its own, so it is flushed and gone before the program
            // opens the same file.
            QtScheduler scheduler;
            FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
            if (c.firstDay) {
                QFile::remove(markerPath());
                defaults.removeValue(HotKeyAction::togglePalette().identifier());
            } else {
                // A later day needs both the marker and a stored shortcut, the two things SetUp()
                // takes away. The chord is the one that the first test types, Ctrl+Alt+K.
                home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
                defaults.setValue(HotKeyAction::togglePalette().identifier(),
                                  DefaultsValue::string(QString::fromUtf8(
                                      HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
            }
            ASSERT_TRUE(defaults.flush().has_value());
        }
        // Marks what this start runs, whatever it starts in turn.
        const QString mark = QStringLiteral("KESTROVA_QUIT_TEST_START=%1-%2").arg(::getpid()).arg(QString::fromLatin1(c.shown));
        // Child processes inherit the environment, so the mark finds helpers that have detached
        // from the program as well as its direct children. It holds this test's process id and the
        // case's name, which keeps a parallel run or an earlier case from being mistaken for this
        // one.
        QProcessEnvironment environment = onKeyringBus;
        // Split at the first "=": with process id 4711 the name is KESTROVA_QUIT_TEST_START and
        // the value "4711-the first-run window". The search further down compares the two joined
        // again, so a case's name may hold spaces.
        environment.insert(mark.section(u'=', 0, 0), mark.section(u'=', 1));
        QProcess kestrova;
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        // Must be emptied for each case. The last run's output already contains "ready", so the
        // wait below would end at once, and "shutting down" would be counted twice.
        m_output.clear();
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        // The word is looked for in all the output gathered so far, not in the latest piece, since
        // a read can end in the middle of a line.
        ASSERT_TRUE(testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return m_output.contains("ready");
        }, 60s)) << "the start did not get ready\n" << m_output.toStdString();
        if (c.moment == Moment::firstRunWindow) {
            ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); }, 60s)) << m_output.toStdString();
        }
        if (c.moment == Moment::paletteShown) {
            ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear\n" << m_output.toStdString();
        }
        if (c.way == Way::command) {
            // The letters narrow the palette's rows down to the quit command, and Return runs the
            // selected one.
            ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("quit kes")));
            press({kXReturn});
        } else {
            ::kill(pid_t(kestrova.processId()), SIGTERM);
        }
        // The program's own bound is 10 s; a loaded machine gets more before it counts as hung.
        const bool ended = testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return kestrova.state() == QProcess::NotRunning;
        }, 60s);
        // Killed before the assertion, which would leave the test with the program still running;
        // its last output is then read so that the failure message has it.
        if (!ended) {
            kestrova.kill();
            kestrova.waitForFinished(10000);
        }
        m_output += kestrova.readAll();
        ASSERT_TRUE(ended) << "the quit hung\n" << m_output.toStdString();
        // A program that SIGTERM simply killed would be reported as CrashExit. A normal exit with
        // 0 shows that the signal was taken and the program ended by its own path.
        EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit) << m_output.toStdString();
        EXPECT_EQ(kestrova.exitCode(), 0) << m_output.toStdString();
        // Exactly once: none means that the program ended without its shutdown, two that it went
        // through it twice.
        EXPECT_EQ(m_output.count("shutting down"), 1) << m_output.toStdString();
        EXPECT_FALSE(m_output.contains("quitting took longer than")) << m_output.toStdString();
        // Nothing it started runs on; a program of its own still ending gets the time a loaded
        // machine needs.
        QStringList left;
        // The list is built anew on each pass, so after a timeout it names those still running at
        // the last look and not helpers that ended meanwhile.
        EXPECT_TRUE(testing::waitUntil([&] {
            left.clear();
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
                // Entries of /proc that are not processes give 0 from toInt(), and processes of
                // other users can't be opened; both are passed over. The environment is a run of
                // NUL-ended entries, compared whole, so a mark that merely begins the same way
                // does not match.
                if (pid.toInt() > 0 && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark.toUtf8())) {
                    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
                    command.open(QIODevice::ReadOnly);
                    // The arguments in cmdline are separated by NUL as well; they become spaces so
                    // that the failure message can be read.
                    left << pid + u' ' + QString::fromUtf8(command.readAll().replace('\0', ' '));
                }
            }
            return left.isEmpty();
        }, 30s)) << "still running: " << left.join(QStringLiteral(", ")).toStdString();
        // Searched after the wait above, when no process of this start should be left that could
        // be in the middle of a save. Hidden entries count too, since most of a home's data lies
        // under dotted folders.
        QStringList stray;
        for (QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo entry(it.next());
            const QString name = entry.fileName();
            // A dot and six letters or digits can also end an ordinary name: "notes.backup" fits
            // the pattern. It counts as a leftover when the name without those 7 characters exists
            // beside it, as "settings.json" does beside "settings.json.aB3xY9".
            const bool saveLeftOver = saveBeside.match(name).hasMatch() && QFileInfo::exists(entry.filePath().chopped(7));
            if (!entry.isDir() && (saveLeftOver || halfWritten.match(name).hasMatch()))
                stray << entry.filePath().mid(home.path().size() + 1);
        }
        EXPECT_TRUE(stray.isEmpty()) << "left behind: " << stray.join(QStringLiteral(", ")).toStdString();
        // The instance's lock file stays for the next start to take; its socket goes.
        QStringList running = QDir(home.path() + QStringLiteral("/run/com.lornquist.kestrova"))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Removing a name that is not in the list does nothing, so a folder without the lock file,
        // or no folder at all, passes as well.
        running.removeAll(QStringLiteral("instance.lock"));
        EXPECT_TRUE(running.isEmpty()) << "left in the runtime folder: " << running.join(QStringLiteral(", ")).toStdString();
    }
    // Starts on the home the last case left, with the same keyring bus, to show that the five
    // quits spoiled nothing the program needs.
    QProcess next;
    m_output.clear();
    startKestrova(next, {}, keyring.busAddress());
    stop(next);
}
// The program file replaced while it runs (an update), `kestrova settings` asks to relaunch: the
// question comes up over the first-run window with the keyboard, where a question mapped under
// it left the command looking as if it did nothing.
TEST_F(OnboardingDesktopTest, TheRelaunchQuestionComesUpInFrontOfTheFirstRunWindowWithTheKeyboard)
{
    // The program runs from a copy in a folder of its own, so replacing its file does not touch
    // the binary that the other tests start. QFile::copy() carries the permissions over, which
    // keeps the copy executable.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("kestrova"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_BINARY), program));
    QProcess kestrova;
    kestrova.setProcessEnvironment(childEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    testing::keepCoreOnCrash(kestrova);
    kestrova.start(program, {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    // The first-run window must have the keyboard before the question comes; otherwise the check
    // below could pass without the question having taken it from anyone.
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(kestrova); })) << "the first-run window never had the keyboard";
    // An update puts a new file in the program's place, as a package manager does.
    const QString update = folder.filePath(QStringLiteral("kestrova.new"));
    // Copied beside the program first and then moved over it, so the move stays within one file
    // system and the path has a complete file at all times. The running process keeps the old file
    // open.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_BINARY), update));
    // The system's rename() is used because it replaces an existing target; QFile::rename()
    // refuses to.
    ASSERT_EQ(::rename(QFile::encodeName(update).constData(), QFile::encodeName(program).constData()), 0);
    QProcess command;
    command.setProcessEnvironment(childEnvironment());
    command.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("settings")});
    ASSERT_TRUE(command.waitForFinished(30000));

    xcb_connection_t* c = m_driver->connection();
    // The window manager lists its windows in _NET_CLIENT_LIST_STACKING from the bottom to the
    // top, so the last entry is the one in front. Empty when the property is missing or has no
    // entry. Replies from xcb belong to the caller and are freed here.
    const auto topWindow = [&]() -> std::optional<xcb_window_t> {
        // The 1 asks for the atom only if it exists already, and 25 is the length of the name that
        // follows.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 25, "_NET_CLIENT_LIST_STACKING"), nullptr);
        if (!atom)
            return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        std::free(atom);
        std::optional<xcb_window_t> top;
        // At least one whole id must be there, or the index would be -1. Three windows make 12
        // bytes, and 12 / 4 - 1 = 2 is the last of them.
        if (reply && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t)))
            top = static_cast<const xcb_window_t*>(xcb_get_property_value(reply))[xcb_get_property_value_length(reply) / sizeof(xcb_window_t) - 1];
        std::free(reply);
        return top;
    };
    const QString question = QStringLiteral("Relaunch Kestrova?");
    // Stacking, title and keyboard are checked in one pass against the same window id, so a
    // question that is in front without the keyboard, or has it while lying underneath, does not
    // pass.
    const bool inFront = testing::waitUntil([&] {
        const auto top = topWindow();
        const quintptr active = m_windows->activeWindow();
        return top && titleOf(*top) == question && active == *top;
    }, 30s);
    EXPECT_TRUE(inFront) << "on top: " << (topWindow() ? titleOf(*topWindow()).toStdString() : std::string("none"))
                         << ", with the keyboard: " << titleOf(m_windows->activeWindow()).toStdString() << "\n"
                         << m_output.toStdString();
    EXPECT_TRUE(onboardingWindow(kestrova).has_value()) << "the first-run window went";
    const std::optional<QString> wrong = testing::stopAndJudge(kestrova, 20s);
    EXPECT_FALSE(wrong) << wrong.value_or(QString()).toStdString() << "\n" << (m_output + kestrova.readAll()).toStdString();
}

// The taken key is the test's starting point, so the grab has to be in place before the program
// starts and tries for the same chord.
TEST_F(OnboardingDesktopTest, ATakenCtrlSpaceOffersAFreeChordThatTheUserTakes)
{
    // Another program (an input method, say) holds Ctrl+Space.
    m_holder = xcb_connect(nullptr, nullptr);
    // xcb_connect() never returns null; a failed connection shows itself through this call.
    ASSERT_EQ(xcb_connection_has_error(m_holder), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_holder)).data->root;
    constexpr std::uint8_t kXSpace = 65;
    // X matches a grabbed key against the exact modifier state. With Num Lock on, which is usually
    // Mod2, Ctrl+Space arrives as Control plus Mod2 and would slip past a plain Control grab, so
    // all four combinations with Caps Lock and Num Lock are taken. Each is checked, since a grab
    // refused by the server would leave the chord free.
    for (int extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        ASSERT_EQ(xcb_request_check(m_holder, xcb_grab_key_checked(m_holder, 1, root, std::uint16_t(XCB_MOD_MASK_CONTROL | extra), kXSpace,
                                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
                  nullptr);
    xcb_flush(m_holder);

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(returnTo(kestrova, 3));
    ASSERT_TRUE(screenSettles());
    screenshot().save(renderPath(QStringLiteral("onboarding-ctrl-space-taken.png")));
    // "Ctrl Space is already in use", offering "Use Ctrl Alt Space": the card's button lies
    // where the page's layout puts it.
    const QRect frame = frameOf(*onboardingWindow(kestrova));
    // The program's own layout function gives the button's place for this window size, so the
    // click follows a change of the layout. The rectangle is relative to the window, hence the
    // frame's corner is added.
    const onboarding::ReadyPageGeometry g = onboarding::readyPageGeometry(QSizeF(frame.size()), {});
    // SetUp() removed the stored shortcut, so any binding that turns up here came from the click;
    // which one it is gets checked after the loop.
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
// Closing counts as finishing even with a page still to come: the marker is written and the
// palette opens, just as at the end of the walk.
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
    // Waited for, because the window can be gone from the screen a moment before the file is
    // there.
    EXPECT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(markerPath()); }));
    EXPECT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
    stop(kestrova);
}
// Both closing the window and quitting the program make the window disappear. The palette opening
// and the process still running are what tell the two apart.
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
// A wrong passphrase is tried before the right one, so the test covers a failed import, another
// try on the same page and going on to the last page after it.
TEST_F(OnboardingDesktopTest, TheImportPageImportsARaycastExportWithItsPassphrase)
{
    const QByteArray json = R"({"snippets":{"snippets":[{"title":"Raycast Sig","text":"Brought over at first start","keyword":";rs"}]}})";
    const QString exportPath = home.path() + QStringLiteral("/first.rayconfig");
    {
        // The block closes the file, which writes out what QFile has buffered before the program
        // opens the export.
        QFile file(exportPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(RaycastExportWriter::write(json, "correct horse", QByteArray(16, '\x11'), QByteArray(16, '\x22')));
    }
    const QString snippets = home.paths().applicationSupport() + QStringLiteral("/Snippets");
    // Looks for the snippet's text in any Markdown file of the folder, so it does not depend on
    // how the program names the file. A folder that does not exist yet lists nothing and gives
    // false.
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
    // The file panel is known by its title. Hidden windows are left out, so a panel that has been
    // closed but not destroyed counts as gone.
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
    ASSERT_TRUE(screenSettles());
    // Selects whatever the name field already holds, so that the typed path replaces it. The "--"
    // below ends xdotool's options, and the 40 ms between keys give the panel time to take each
    // one.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), exportPath});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(testing::waitUntil([&] { return !panelOpen(); }, 10s)) << "the file panel stayed open";
    ASSERT_TRUE(screenSettles());
    screenshot().save(renderPath(QStringLiteral("onboarding-import-chosen.png")));

    // Tab reaches the passphrase; Return in it runs the import. A wrong one brings nothing.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), QStringLiteral("wrong horse")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // The failure line is recognised by its colour in the picture. Waiting for it comes first:
    // until the attempt has failed visibly, an empty Snippets folder would prove nothing.
    EXPECT_TRUE(testing::waitUntil([&] { return cautionPixels(screenshot()) > 50; }, 20s)) << "no failure line";
    EXPECT_FALSE(imported());
    // Without selecting the old text the field would hold "wrong horsecorrect horse", and the
    // second try would fail as well.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), QStringLiteral("correct horse")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil(imported, 20s)) << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    screenshot().save(renderPath(QStringLiteral("onboarding-import-done.png")));
    // The window stays on its page; onboarding goes on, and Return (pressed once) goes on to
    // the last page although the import took the passphrase field away.
    EXPECT_TRUE(onboardingWindow(kestrova).has_value());
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
    // Sent once and not through returnTo(), which presses again when nothing happens and would
    // hide a Return lost along with the passphrase field.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 3; }, 10s)) << "Return did nothing after the import";
    stop(kestrova);
}
TEST_F(OnboardingDesktopTest, UnderACompositorTheIntroPlaysBeforeTheWindow)
{
    // Started before the program, with a short pause, so that a compositor is already running when
    // the program decides whether to play the intro.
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
    // Looked at once, without waiting: by the time the intro has gone the window must already be
    // there, or the user would see an empty desktop between them.
    EXPECT_TRUE(onboardingWindow(kestrova).has_value()) << "the window did not take over";
    stop(kestrova);
}

// --- The first day: the first-run window ends with a working shortcut and sits still ---
class FirstDayDesktopTest : public OnboardingDesktopTest {
protected:
    // Another program (an input method, say) grabs Ctrl+Space before Kestrova starts.
    void holdCtrlSpace()
    {
        // Call before startKestrova(). The grabs live on the fixture's connection until
        // TearDown(). The ASSERTs here return from this helper alone, so after a failure the test
        // carries on with the failure recorded.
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
        // `expected` and `keys` must name the same chord in their two forms, such as key 49 with
        // Command and "ctrl+space". The order matters: the palette is put away first, because a
        // press that finds it open would toggle it off, and an open palette would pass the last
        // check without the shortcut doing anything.
        ASSERT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not open";
        ASSERT_TRUE(testing::waitUntil([&] { return storedLauncherBinding() == expected; }))
            << "no launcher shortcut was stored\n" << m_output.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] {
            // Repeated, since one Escape may be spent on something else in the palette before the
            // next one hides it.
            press({kXEscape});
            return testing::waitUntil([&] { return !paletteFrame(kestrova).isValid(); }, 1500ms);
        }, 15s)) << "Escape did not hide the palette";
        EXPECT_TRUE(testing::waitUntil([&] {
            // Sent as a key press from another program while no palette is open, so it can work
            // only if the program really holds the chord.
            xdotool({QStringLiteral("key"), keys});
            return testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); }, 1500ms);
        }, 15s)) << keys.toStdString() << " did not open the palette\n" << m_output.toStdString();
    }

    // Voluntary and involuntary context switches so far, per thread (by id, with its name).
    static std::map<QString, std::pair<QString, double>> contextSwitches(qint64 pid)
    {
        // The kernel keeps these counts in each thread's status file. They only grow, so two
        // readings subtracted give the wakes in between.
        std::map<QString, std::pair<QString, double>> threads;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks.filePath(task + QStringLiteral("/status")));
            // A thread can end between the listing and this line; it is left out.
            if (!status.open(QIODevice::ReadOnly))
                continue;
            // Looking up the id creates the entry with an empty name and 0, and both kinds are
            // added to it: 150 voluntary and 7 involuntary switches give 157.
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
// Checks the shortcut of a user who never chose one: Return alone, from the first page to the end,
// has to leave Ctrl+Space stored and working.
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
// The window is closed on the welcome page, so the user never sees that Ctrl+Space is taken. The
// program has to find and store the free chord by itself, and Ctrl+Alt+Space is the one expected.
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
    // Waits without pressing anything, unlike returnTo(), since the window has to be untouched for
    // the count to mean something.
    ASSERT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 0; })) << "the welcome page is not showing";
    testing::spinFor(1s); // the first frames and the window manager's settling are not counted
    const auto before = contextSwitches(kestrova.processId());
    // A span to count over, not a wait for something to happen.
    testing::spinFor(10s);
    const auto after = contextSwitches(kestrova.processId());
    ASSERT_TRUE(onboardingWindow(kestrova).has_value()) << "the window closed meanwhile";
    double switches = 0;
    std::string byThread;
    // A thread born during the span counts from 0, so its whole figure is taken. One that ended
    // during the span is missing from the second reading and adds nothing.
    for (const auto& [task, thread] : after) {
        const auto earlier = before.find(task);
        const double d = thread.second - (earlier == before.end() ? 0 : earlier->second.second);
        switches += d;
        if (d > 0)
            byThread += " " + thread.first.toStdString() + " " + std::to_string(int(d));
    }
    // An average of 100 switches a second over all threads together. The message lists the threads
    // that woke, so a failure shows which one is busy.
    EXPECT_LT(switches, 1000) << "the untouched first-run window woke the program " << switches << " times in 10 s:" << byThread;
    stop(kestrova);
}

// The first day, from a shell: the first-run window is up when the command line toggles the
// palette, and the first key typed grows the palette over the whole window. The palette shows
// the key and its rows, and the first-run window shows again once the palette is put away.
TEST_F(FirstDayDesktopTest, OverTheFirstRunWindowTheToggledPaletteShowsTheFirstKeyTyped)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 0; })) << "the welcome page is not showing";
    // The id is kept for the whole test, so the same window can be measured again after the
    // palette has covered it.
    const quintptr welcome = *onboardingWindow(kestrova);
    const auto welcomeShot = [&] {
        const QRect frame = frameOf(welcome);
        return frame.isValid() ? screenshot().copy(frame) : QImage();
    };
    // A window that was mapped but not painted shows a plain fill of very few colours; more than 8
    // means that text and images are there.
    EXPECT_GT(testing::distinctColours(welcomeShot()), 8) << "the first-run window did not paint";
    // The whole screen, not just the window: the part under the palette is cut from it later, once
    // the size of the grown palette is known.
    const QImage beforePalette = screenshot();

    QProcess verb;
    verb.setProcessEnvironment(childEnvironment());
    verb.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("toggle")});
    ASSERT_TRUE(verb.waitForFinished(kSecondStart));
    ASSERT_EQ(verb.exitCode(), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(kestrova); }, 30s)) << "toggle did not show the palette";
    ASSERT_TRUE(paletteSettles(kestrova));
    // The placeholder's grey ink, in the field's span right of where the first character goes.
    const auto placeholderInk = [&] {
        // Counts pixels darker than a lightness of 200 in a field 300 wide and 44 high. It starts
        // 100 to the right of the palette's edge, so a single typed character lies outside it and
        // the count falls to about nothing when the placeholder goes.
        const QRect frame = shownPaletteFrame(kestrova);
        const QImage shot = screenshot();
        int ink = 0;
        for (int y = frame.y() + 8; y < frame.y() + 52; ++y)
            for (int x = frame.x() + 100; x < frame.x() + 400; ++x)
                if (QColor(shot.pixel(x, y)).lightness() < 200)
                    ++ink;
        return ink;
    };
    // Taken before the key is pressed, as the picture that paletteTakes() compares with.
    const QImage empty = paletteShot(kestrova);
    ASSERT_GT(placeholderInk(), 100) << "the empty field shows no placeholder";

    constexpr std::uint8_t kXDigit2 = 11; // the US layout's "2"
    press({kXDigit2});
    ASSERT_TRUE(paletteTakes(kestrova, empty)) << "the palette did not draw the key typed\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return paletteListInk(kestrova) > 0; }, 20s))
        << "no rows for the key typed\n" << m_output.toStdString();
    // Kept for the end of the test, where the part over the first-run window shows what stale
    // pixels would look like.
    const QImage typedScreen = screenshot();
    const QImage typed = paletteShot(kestrova);
    saveShot(typed, QStringLiteral("first-day-palette-typed"));
    EXPECT_GE(typed.height(), frameOf(welcome).height()) << "the palette did not grow over the first-run window";
    EXPECT_GT(testing::distinctColours(typed), 8) << "the grown palette did not paint";
    // A palette that grew without painting would leave the first-run window's pixels showing.
    const QRect grown = shownPaletteFrame(kestrova);
    EXPECT_GT(changedPixels(typed, beforePalette.copy(grown)), grown.width() * grown.height() / 2)
        << "the grown palette shows the first-run window's pixels, not its own";
    EXPECT_LT(placeholderInk(), 10) << "the field still shows its placeholder, not the key typed";

    // Escape empties the field, then puts the palette away.
    ASSERT_TRUE(testing::waitUntil([&] {
        // The palette is still up after the Escape that empties the field, so the first pass is
        // expected to time out and the second to succeed.
        press({kXEscape});
        return testing::waitUntil([&] { return !paletteShown(kestrova); }, 1500ms);
    }, 15s)) << "Escape did not put the palette away";
    // Its rows drift on, so the screen never holds still: the window is waited for to paint.
    // Not painted again, it would keep the palette's last pixels.
    const QRect frame = frameOf(welcome);
    const QImage paletteOver = typedScreen.copy(frame);
    QImage shown;
    // Two conditions together: many colours rule out a blank window, and more than half of the
    // pixels differing from the palette's picture rule out one that still shows what the palette
    // left there.
    EXPECT_TRUE(testing::waitUntil([&] {
        shown = welcomeShot();
        return testing::distinctColours(shown) > 8 && changedPixels(shown, paletteOver) > frame.width() * frame.height() / 2;
    }, 20s)) << "the first-run window did not paint again";
    saveShot(shown, QStringLiteral("first-day-welcome-again"));
    stop(kestrova);
}

// Another window over the whole first-run window (which the toolkit still calls exposed): its
// feature rows stop, and the program's main thread sleeps until the window shows again, when
// they drift on.
TEST_F(FirstDayDesktopTest, TheFirstRunWindowCoveredByAnotherStopsItsRows)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return onboardingWindow(kestrova).has_value(); })) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return pageOf(kestrova) == 0; })) << "the welcome page is not showing";
    // The main thread's id is the process id, which picks it out of the per-thread counts. The
    // other threads are not judged in this test.
    const auto mainThreadSwitches = [&] {
        const auto threads = contextSwitches(kestrova.processId());
        const auto main = threads.find(QString::number(kestrova.processId()));
        return main == threads.end() ? 0.0 : main->second.second;
    };
    // Counted over a span, not waited for: the rows drift at a frame per device pixel.
    const auto switchesOver = [&](std::chrono::milliseconds span) {
        const double before = mainThreadSwitches();
        testing::spinFor(span);
        return mainThreadSwitches() - before;
    };
    xcb_connection_t* c = m_driver->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The cover takes up the whole screen and is override-redirect, so the window manager neither
    // frames it nor moves it, and does not give it the keyboard. What the first-run window notices
    // is being covered, not a change of focus.
    const xcb_window_t cover = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, m_driver->root(), 0, 0, screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, cover);
    m_driver->flush();
    testing::spinFor(1s); // the word of the window's visibility arrives
    const double covered = switchesOver(4s);
    // The cover is unmapped and not yet destroyed, and the second span begins after the same pause
    // of 1 s, so both counts are taken under like conditions.
    xcb_unmap_window(c, cover);
    m_driver->flush();
    testing::spinFor(1s);
    const double shown = switchesOver(4s);
    xcb_destroy_window(c, cover);
    m_driver->flush();
    ASSERT_TRUE(onboardingWindow(kestrova).has_value()) << "the window closed meanwhile";
    EXPECT_LT(covered, 40) << "the covered first-run window woke the main thread " << covered << " times in 4 s";
    // The second count guards the first: a program that hung, or a count that read nothing, would
    // also stay below 40 while covered. With 12 wakes covered, more than 52 are needed once the
    // window shows again.
    EXPECT_GT(shown, covered + 40) << "the rows did not drift again once the window showed (" << shown << " wakes in 4 s)";
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
