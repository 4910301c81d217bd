// Built-in commands, shortcuts and live edits from settings.json, and the settings window.
#include "testing/desktop/desktop_fixture.h"
#include "platform/linux/xcb_helpers.h"
#include "snippets/testing/typing_window.h"

namespace kv::desktop_test {
namespace {

TEST_F(KestrovaCommandsDesktopTest, ReturnOnQuitKestrovaEndsTheProcess)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
    // "quit" alone also finds "Quit All Applications".
    ASSERT_TRUE(typeIntoPalette(kestrova, QStringLiteral("quit kes")));
    const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    screenshot().save((binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app"))
                      + QStringLiteral("/palette-quit-query.png"));
    press({kXReturn});
    ASSERT_TRUE(kestrova.waitForFinished(15000)) << "Quit Kestrova did not end the program\n" << m_output.toStdString();
    m_output += kestrova.readAll();
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrova.exitCode(), 0);
    EXPECT_EQ(m_output.count("shutting down"), 1) << m_output.toStdString();
}
TEST_F(KestrovaCommandsDesktopTest, AShortcutFromSettingsJsonRunsItsCommand)
{
    writePreferences({});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"commands": {"builtIn": {"support": {"shortcut": "cmd+alt+j"}}}})"); // Ctrl+Alt+J
    QProcess kestrova;
    startKestrova(kestrova);
    EXPECT_FALSE(showsWindowTitled(kestrova, QStringLiteral("Support Kestrova")));
    // The file is read once the applications are known, just before the program says it is ready.
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXKeyJ});
        return testing::waitUntil([&] { return showsWindowTitled(kestrova, QStringLiteral("Support Kestrova")); }, 1s);
    }, 15s)) << "the shortcut from settings.json did not open the support window\n" << m_output.toStdString();
    // Ctrl+W closes it, as it closes a window on the desktop.
    EXPECT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXKeyW});
        return testing::waitUntil([&] { return !showsWindowTitled(kestrova, QStringLiteral("Support Kestrova")); }, 1s);
    }, 10s)) << "Ctrl+W did not close the support window\n" << m_output.toStdString();
    stop(kestrova);
}
TEST_F(KestrovaCommandsDesktopTest, EditingSettingsJsonChangesTheRunningProgram)
{
    writePreferences({{QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("light"))}});
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile()); })) << "settings.json was not written";
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteFrame(kestrova).isValid(); })) << "the palette did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    const QRect frame = paletteFrame(kestrova);
    EXPECT_GT(meanLightness(screenshot(), frame), 150) << "the palette is not light";

    // The user's editor writes the file: the palette turns dark.
    QElapsedTimer sinceEdit;
    sinceEdit.start();
    ASSERT_NO_FATAL_FAILURE(editTheme("light", "dark"));
    ASSERT_TRUE(testing::waitUntil([&] { return meanLightness(screenshot(), paletteFrame(kestrova)) < 100; }, 10s))
        << "the palette did not follow the edit\n" << m_output.toStdString();
    // Measured, not required here: the target is under a second.
    std::printf("settings.json edit to dark palette: %lld ms\n", static_cast<long long>(sinceEdit.elapsed()));

    // A file that does not parse is left as the user wrote it, and the problem is shown.
    const QByteArray broken = "{\"appearance\": {\"theme\": \"light\",}\n";
    EXPECT_TRUE(managedWindowsOf(kestrova).empty());
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"), broken);
    EXPECT_TRUE(testing::waitUntil([&] { return !managedWindowsOf(kestrova).empty(); }, 10s))
        << "no message about the broken file\n" << m_output.toStdString();
    testing::spinFor(500ms);
    QFile after(settingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), broken);
    EXPECT_LT(meanLightness(screenshot(), paletteFrame(kestrova)), 100) << "the broken file changed the settings";
    stop(kestrova);
    // Quitting does not overwrite it either.
    QFile atQuit(settingsFile());
    ASSERT_TRUE(atQuit.open(QIODevice::ReadOnly));
    EXPECT_EQ(atQuit.readAll(), broken);
}
// kill -9 at random moments while settings change through settings.json, which the program
// applies and writes to its preferences: after each restart both files read whole, no store is
// reported damaged, and every change the preferences had shown before the kill is still there.
TEST_F(KestrovaCommandsDesktopTest, KilledAtRandomWhileSettingsChangeLosesNothingAcknowledged)
{
    const int rounds = qEnvironmentVariableIsSet("KESTROVA_ATTACK_ROUNDS") ? qEnvironmentVariableIntValue("KESTROVA_ATTACK_ROUNDS") : 30;
    writePreferences({{QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("light"))}});
    const QString preferences = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    const auto storedTheme = [&]() -> std::optional<QString> {
        QFile file(preferences);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        int skipped = 0;
        auto values = FileUserDefaults::decode(file.readAll(), skipped);
        if (!values)
            return std::nullopt;
        const auto it = values->find(QStringLiteral("appearance"));
        return it == values->end() || !it->second.asString() ? std::nullopt : std::optional<QString>(*it->second.asString());
    };
    QString acknowledged = QStringLiteral("light");
    int lost = 0;
    int wronglyReported = 0;
    int failedStarts = 0;
    QRandomGenerator random(20261228);
    for (int round = 0; round < rounds; ++round) {
        QProcess kestrova;
        startKestrova(kestrova);
        if (HasFatalFailure() || !testing::waitUntil([&] { return QFile::exists(settingsFile()); }, 20s)) {
            ++failedStarts;
            kestrova.kill();
            kestrova.waitForFinished(5000);
            continue;
        }
        if (!keptDamagedCopies().isEmpty() || windowShowsWithin(kestrova, 1s))
            ++wronglyReported;
        // Changes that the preferences show (acknowledged), then one more that may or may not
        // land: the kill comes at a random moment of its save.
        const int edits = 1 + int(random.bounded(3));
        QString pending = acknowledged;
        for (int edit = 0; edit <= edits; ++edit) {
            QFile file(settingsFile());
            if (!file.open(QIODevice::ReadOnly))
                break;
            QByteArray text = file.readAll();
            file.close();
            const QByteArray from = "\"theme\": \"" + pending.toUtf8() + '"';
            pending = pending == QStringLiteral("light") ? QStringLiteral("dark") : QStringLiteral("light");
            if (!text.contains(from))
                break;
            text.replace(from, "\"theme\": \"" + pending.toUtf8() + '"');
            home.writeFile(QStringLiteral(".config/kestrova/settings.json"), text);
            if (edit == edits) {
                testing::spinFor(std::chrono::milliseconds(random.bounded(900)));
                break;
            }
            if (testing::waitUntil([&] { return storedTheme() == pending; }, 10s))
                acknowledged = pending;
            else
                break;
        }
        ::kill(pid_t(kestrova.processId()), SIGKILL);
        kestrova.waitForFinished(5000);
        const auto after = storedTheme();
        if (!after || (*after != acknowledged && *after != pending))
            ++lost;
        else
            acknowledged = *after;
        QFile json(settingsFile());
        if (json.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(json.readAll()).isObject())
            ++lost;
    }
    std::printf("kill -9 while settings change: rounds=%d lost=%d wrongly-reported=%d failed-starts=%d\n", rounds, lost,
                wronglyReported, failedStarts);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wronglyReported, 0);
    EXPECT_EQ(failedStarts, 0);
}
TEST_F(KestrovaDesktopTest, SettingsLinkOpensTheWindowWhoseSearchEditsASetting)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type into the settings window";
    QProcess kestrova;
    startKestrova(kestrova);
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());

    // Ctrl+F, "animations", Return shows the row; Tab reaches its switch and Space turns it off.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("animations"), {"Return", "Tab", "space"}));
    saveShot(screenshot(), QStringLiteral("settings-window-search"));

    // The main application writes the edit into its defaults file.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto value = mainDefault(home.paths(), QStringLiteral("animationsEnabled"));
            return value && value->asBool() == false;
        },
        10s))
        << "animationsEnabled did not reach the main application's defaults\n" << m_output.toStdString();
    stop(kestrova);
}
// "Support…" on the About pane reaches the main program, which shows its support window.
TEST_F(KestrovaCommandsDesktopTest, SupportInTheAboutPaneShowsTheSupportWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    QProcess kestrova;
    startKestrova(kestrova);
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    EXPECT_FALSE(showsWindowTitled(kestrova, QStringLiteral("Support Kestrova")));

    // Return shows the search's "Support" result, Tab reaches the row's button and Space presses it.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("support"), {"Return", "Tab", "space"}));
    EXPECT_TRUE(testing::waitUntil([&] { return showsWindowTitled(kestrova, QStringLiteral("Support Kestrova")); }, 10s))
        << "Support… did not open the support window\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("settings-about-support"));
    stop(kestrova);
}
TEST_F(KestrovaDesktopTest, ALauncherShortcutRecordedInSettingsReplacesTheOldOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    {
        // The launcher starts on Ctrl+Alt+Q.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({12, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess kestrova;
    startKestrova(kestrova);
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window);
    ASSERT_TRUE(screenSettles());

    // The "Show Launcher" recorder sits at the right end of the General pane's first row.
    const QRect frame = frameOf(window->id);
    ASSERT_TRUE(frame.isValid());
    const QPoint recorder(frame.right() - 80, frame.top() + 120);
    ASSERT_TRUE(screenAfter([&] {
        xdotool({QStringLiteral("mousemove"), QString::number(recorder.x()), QString::number(recorder.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    })) << "the recorder did not start recording";
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXAltL, kXKeyK}); })) << "the recorder showed no shortcut";
    saveShot(screenshot(), QStringLiteral("settings-window-recorded"));

    // The main application took the new shortcut over: it shows the palette.
    const QByteArray wanted = HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto value = mainDefault(home.paths(), HotKeyAction::togglePalette().identifier());
            return value && value->asString() && value->asString()->toUtf8() == wanted;
        },
        10s))
        << "the recorded shortcut did not reach the main application\n" << m_output.toStdString();
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXKeyK});
    EXPECT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the new shortcut did not show the palette";
    ASSERT_TRUE(paletteSettles(kestrova));
    press({kXEscape});
    ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "Escape did not close the palette";
    press({kXCtrlL, kXAltL, kXLetters.at('q')});
    EXPECT_FALSE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); }, 800ms)) << "the old shortcut still shows the palette";

    stop(kestrova);
}
// The theme written into settings.json while the settings window is open turns that window
// dark, with Dark in its Appearance picker (the search scrolls the row into view first).
TEST_F(KestrovaCommandsDesktopTest, AThemeEditedInSettingsJsonDarkensTheSettingsWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    writePreferences({{QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("light"))}});
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile()); })) << "settings.json was not written";
    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}); })) << "no settings search";
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("appearance")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const QRect frame = frameOf(window->id);
    ASSERT_TRUE(frame.isValid());
    int light = -1;
    ASSERT_TRUE(testing::waitUntil([&] { return (light = meanLightness(screenshot(), frame)) > 150; }, 10s))
        << "the settings window is not light: mean lightness " << light;
    saveShot(screenshot(), QStringLiteral("settings-window-theme-light"));

    ASSERT_NO_FATAL_FAILURE(editTheme("light", "dark"));
    int dark = -1;
    EXPECT_TRUE(testing::waitUntil([&] { return (dark = meanLightness(screenshot(), frameOf(window->id))) < light - 80; }, 10s))
        << "the settings window did not turn dark: mean lightness " << dark << " against " << light << " when light\n"
        << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("settings-window-theme-dark"));
    // The main application took the file's theme into its own settings.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto stored = mainDefault(home.paths(), QStringLiteral("appearance"));
            return stored && stored->asString() && *stored->asString() == QStringLiteral("dark");
        },
        10s));
    stop(kestrova);
}
// ---- Hand edits of settings.json next to changes made in the settings window -----------------

// An edit saved to settings.json from outside applies to the running program; a change made in
// the settings window afterwards is written into the file beside it and never puts the older
// value back. The stores' own folder says which file to edit.
TEST_F(KestrovaCommandsDesktopTest, AnOutsideEditOfSettingsJsonSurvivesAChangeInTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to type into the settings window";
    writePreferences({});
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile()); }, 15s)) << "settings.json was not written";
    const auto fileText = [&] {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFile readme(home.path() + QStringLiteral("/.config/com.lornquist.kestrova/README"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << "no README in the stores' folder";
    EXPECT_TRUE(readme.readAll().contains(settingsFile().toUtf8()));

    QByteArray edited = fileText();
    ASSERT_TRUE(edited.contains("\"gap\": 0,")) << edited.toStdString();
    ASSERT_TRUE(edited.contains("\"animations\": true")) << edited.toStdString();
    edited.replace("\"gap\": 0,", "\"gap\": 24,");
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"), edited);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto gap = mainDefault(home.paths(), QStringLiteral("windowManagementGap"));
            return gap && gap->asInteger() == 24;
        },
        10s))
        << "the edit did not reach the running program\n" << m_output.toStdString();

    const std::optional<ApplicationWindow> window = openSettingsThroughLink(*m_windows, childEnvironment(), kestrova.processId());
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("animations"), {"Return", "Tab", "space"}));
    EXPECT_TRUE(testing::waitUntil([&] { return fileText().contains("\"animations\": false"); }, 10s))
        << "the change made in the window did not reach settings.json\n" << fileText().toStdString();
    EXPECT_TRUE(fileText().contains("\"gap\": 24,")) << "the outside edit was written over\n" << fileText().toStdString();
    stop(kestrova);
    EXPECT_TRUE(fileText().contains("\"gap\": 24,")) << "quitting wrote an older state";
}

// A message stays above other windows on every workspace: the user who switches workspace while
// it shows still reads it. Asked of the window manager, which keeps it in the window's state.
TEST_F(KestrovaCommandsDesktopTest, AMessageStaysOnEveryWorkspace)
{
    writePreferences({{QStringLiteral("clipboardEnabled"), DefaultsValue::boolean(false)}});
    QProcess kestrova;
    startKestrova(kestrova);
    const QString message = QStringLiteral("“Clipboard History” is turned off");
    std::optional<quintptr> shown;
    QStringList titles;
    ASSERT_TRUE(testing::waitUntil([&] {
        if (!openLink(childEnvironment(), QStringLiteral("kestrova://command/clipboard-history")))
            return false;
        return testing::waitUntil([&] {
            for (quintptr window : managedWindowsOf(kestrova)) {
                if (!titles.contains(titleOf(window)))
                    titles << titleOf(window);
                if (titleOf(window) == message)
                    shown = window;
            }
            return shown.has_value();
        }, 10s);
    }, 60s)) << "no message\n" << titles.join(u'|').toStdString() << m_output.toStdString();
    xcb_connection_t* c = m_driver->connection();
    // The desktop 0xFFFFFFFF is every desktop (openbox keeps no sticky state beside it).
    const xcb_atom_t desktop = xcbAtom(c, "_NET_WM_DESKTOP");
    const auto onEveryWorkspace = [&] {
        std::optional<std::uint32_t> on;
        if (auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(*shown), desktop, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
                on = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            std::free(reply);
        }
        return on == 0xFFFFFFFFu;
    };
    EXPECT_TRUE(testing::waitUntil(onEveryWorkspace, 10s)) << "the message stays on the workspace it showed on";
    stop(kestrova);
}

// Settings opened by its own shortcut from another program's window, and a setting's name typed
// straight after, a key every 60-120 ms: the letters go to the settings window's search, in order,
// and none to the window the user was in (the settings window is another process, which the held
// keys cannot be typed into again).
TEST_F(KestrovaCommandsDesktopTest, LettersTypedAfterTheSettingsShortcutReachTheSettingsSearch)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    writePreferences({});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"commands": {"builtIn": {"settings": {"shortcut": "cmd+alt+j"}}}})"); // Ctrl+Alt+J
    QProcess kestrova;
    startKestrova(kestrova);
    testing::TypingWindow behind(*m_driver);
    const auto settingsPid = [&]() -> qint64 {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(kestrova.processId()));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& child : children.readAll().split(' ')) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && command.open(QIODevice::ReadOnly) && command.readAll().contains("--role=settings"))
                return child.trimmed().toLongLong();
        }
        return 0;
    };
    // The X keyboard focus is in a window of `pid` (the focus window or one it lies in names it).
    const auto focusedByProcess = [&](qint64 pid) {
        xcb_connection_t* c = m_driver->connection();
        const xcb_atom_t pidAtom = xcbAtom(c, "_NET_WM_PID");
        auto focus = xcbReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_window_t window = focus ? focus->focus : XCB_NONE;
        for (int depth = 0; depth < 8 && window > XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
            auto property = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            if (property && xcb_get_property_value_length(property.get()) == 4)
                return qint64(*static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()))) == pid;
            auto tree = xcbReply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree || tree->parent == tree->root)
                return false;
            window = tree->parent;
        }
        return false;
    };
    // Nobody holds the keyboard (the program's hold for the window on its way has ended).
    const auto keyboardIsFree = [&] {
        xcb_connection_t* c = m_driver->connection();
        auto grab = xcbReply(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, m_driver->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        const bool free = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
        if (free)
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        m_driver->flush();
        return free;
    };
    const QString typed = QStringLiteral("animations");
    struct Round {
        const char* pace;
        bool keyByKey; // a key every 60-120 ms, or all at once
        bool animationsAfter; // each round's Space turns the switch over
    };
    for (const Round round : {Round{"a key every 60-120 ms", true, false}, Round{"all at once", false, true}}) {
        SCOPED_TRACE(round.pace);
        ASSERT_TRUE(testing::waitUntil([&] {
            xcb_set_input_focus(m_driver->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, behind.id(), XCB_CURRENT_TIME);
            m_driver->sync();
            auto focus = xcbReply(xcb_get_input_focus_reply(m_driver->connection(), xcb_get_input_focus(m_driver->connection()), nullptr));
            return focus && focus->focus == behind.id();
        }, 30s));
        press({kXCtrlL, kXAltL, kXKeyJ});
        for (qsizetype i = 0; i < typed.size(); ++i) {
            if (round.keyByKey)
                testing::spinFor(std::chrono::milliseconds(60 + 20 * (i % 3)));
            press({kXLetters.at(typed.at(i))});
        }
        qint64 pid = 0;
        ASSERT_TRUE(testing::waitUntil([&] { return (pid = settingsPid()) && focusedByProcess(pid) && keyboardIsFree(); }, 60s))
            << "the settings window did not take the keyboard\n" << m_output.toStdString();
        // Return shows the setting the search found; Tab reaches its switch and Space turns it over.
        for (const char* key : {"Return", "Tab", "space"}) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(key)}));
            testing::spinFor(250ms);
        }
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                const auto value = mainDefault(home.paths(), QStringLiteral("animationsEnabled"));
                return value && value->asBool() == round.animationsAfter;
            },
            20s))
            << "the letters typed after the shortcut did not reach the settings search\n" << m_output.toStdString();
        EXPECT_EQ(behind.text, QString()) << "letters meant for Settings reached the window behind";
        saveShot(screenshot(), round.keyByKey ? QStringLiteral("settings-shortcut-typed-ahead") : QStringLiteral("settings-shortcut-typed-at-once"));
        if (!round.keyByKey)
            break;
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")}));
        ASSERT_TRUE(testing::waitUntil([&] { return !focusedByProcess(pid); }, 30s)) << "Ctrl+W left the settings window open";
    }
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
