// Custom commands run from the launcher into their output window.
#include "hotkeys/hot_key_manager.h"
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// ---- Custom commands --------------------------------------------------------------------------

class CustomCommandsDesktopTest : public KestrovaDesktopTest {
protected:
    static constexpr const char* kStampCommandID = "66666666-2222-3333-4444-555555555555";
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        if (IsSkipped())
            return;
        auto command = [](const char* id, const char* name, const QString& text, bool showsOutput) {
            CustomCommand c;
            c.id = QUuid::fromString(QLatin1String(id));
            c.name = QLatin1String(name);
            c.command = text;
            c.showsOutput = showsOutput;
            return c;
        };
        CustomCommand greet = command("11111111-2222-3333-4444-555555555555", "Greet",
                                      QStringLiteral("printf 'hello \\033[31mred\\033[0m\\n'; echo \"$1\""), true);
        greet.arguments = {{QStringLiteral("who"), false}};
        CustomCommand touch = command("22222222-2222-3333-4444-555555555555", "Touchmark",
                                      QStringLiteral("touch \"$HOME/ran\"; echo marked"), false);
        touch.showsConfirmation = true;
        const CustomCommand sleeper = command("33333333-2222-3333-4444-555555555555", "Sleeper",
                                              QStringLiteral("sleep 6001"), true);
        // The sleep inherits the ignored SIGTERM: only SIGKILL ends these.
        const CustomCommand stubbornLive = command("44444444-2222-3333-4444-555555555555", "Stubborn Live",
                                                   QStringLiteral("trap '' TERM; sleep 6003"), true);
        const CustomCommand stubbornSilent = command("55555555-2222-3333-4444-555555555555", "Stubborn Silent",
                                                     QStringLiteral("trap '' TERM; sleep 6004"), false);
        const CustomCommand stamp = command(kStampCommandID, "Stamp", QStringLiteral("printf s >> \"$HOME/stamps\""), false);
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("customCommandsEnabled"), DefaultsValue::boolean(true));
        // Stamp's shortcut: Ctrl+Alt+J.
        const HotKeyAction stampAction = HotKeyAction::customCommand(QUuid::fromString(QLatin1String(kStampCommandID)));
        defaults.setValue(stampAction.identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({38, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        defaults.setValue(HotKeyManager::boundListKey(HotKeyAction::Kind::customCommand),
                          DefaultsValue::stringArray({QString::fromLatin1(kStampCommandID)}));
        defaults.setValue(QStringLiteral("customCommands"), DefaultsValue::data(encodeCustomCommands({greet, touch, sleeper, stubbornLive, stubbornSilent, stamp})));
        ASSERT_TRUE(defaults.flush().has_value());
    }

    // Opens the launcher and runs the row the typed text finds first.
    void runFromLauncher(const QString& text, const std::optional<QString>& argument = std::nullopt)
    {
        press({kXCtrlL, kXAltL, kXKeyK});
        ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(*m_kestrova).empty(); })) << "the palette did not appear";
        ASSERT_TRUE(paletteAfter(*m_kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }));
        if (argument) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
            ASSERT_TRUE(paletteSettles(*m_kestrova));
            ASSERT_TRUE(paletteAfter(*m_kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), *argument}); }));
        }
        press({kXReturn});
    }

    // The client window titled "Command Output", once the window manager lists it.
    std::optional<quintptr> outputWindow()
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Command Output$")});
        if (!search.waitForFinished(5000))
            return std::nullopt;
        const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            for (const ApplicationWindow& window : m_windows->clientWindows())
                if (window.id == id.toULongLong() && window.pid == m_kestrova->processId())
                    return window.id;
        return std::nullopt;
    }

    // The processes of the temporary home running `sleep <seconds>`.
    std::vector<int> sleepers(const QByteArray& seconds = "6001") const
    {
        std::vector<int> found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isNumber = false;
            const int pid = entry.toInt(&isNumber);
            if (!isNumber)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
                continue;
            if (cmdline.readAll() == QByteArray("sleep", 6) + seconds + QByteArray(1, '\0')
                && environ.readAll().contains(QByteArray("HOME=") + home.path().toUtf8() + '\0'))
                found.push_back(pid);
        }
        return found;
    }

    QProcess* m_kestrova = nullptr;
};
TEST_F(CustomCommandsDesktopTest, ACommandRunsFromTheLauncherIntoTheOutputWindow)
{
    QProcess kestrova;
    m_kestrova = &kestrova;
    startKestrova(kestrova);

    runFromLauncher(QStringLiteral("greet"), QStringLiteral("world"));
    std::optional<quintptr> window;
    ASSERT_TRUE(testing::waitUntil([&] { return (window = outputWindow()).has_value(); }, 15s))
        << "no Command Output window" << m_output.toStdString();
    ASSERT_TRUE(screenSettles()); // the output and its repaint
    const QImage shot = screenshot();
    saveShot(shot, QStringLiteral("command-output-desktop"));
    const QRect frame = frameOf(*window);
    EXPECT_GE(frame.width(), 720);
    EXPECT_GE(frame.height(), 460);
    int red = 0;
    const QRect inside = frame.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    EXPECT_GT(red, 20) << "no red text in the output window";

    // A silent command: its marker file, and its last line in the message HUD.
    runFromLauncher(QStringLiteral("touchmark"));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(home.path() + QStringLiteral("/ran")); }, 15s));

    // A long command, stopped from the window's stop button: its process group goes.
    runFromLauncher(QStringLiteral("sleeper"));
    ASSERT_TRUE(testing::waitUntil([&] { return !sleepers().empty(); }, 15s)) << "sleep 6001 did not start";
    ASSERT_TRUE(testing::waitUntil([&] { return (window = outputWindow()).has_value(); }, 15s));
    ASSERT_TRUE(screenSettles());
    const QRect outputFrame = frameOf(*window);
    // The stop button is the header's last control: 20 points from the right edge, about 30
    // wide, centred on the two title lines below the 8-point top margin.
    const QPoint stopButton(outputFrame.right() - 20 - 15, outputFrame.top() + 8 + 17);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(stopButton.x()), QString::number(stopButton.y())}));
    testing::spinFor(200ms);
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(testing::waitUntil([&] { return sleepers().empty(); }, 15s)) << "the stopped command is still running";
    saveShot(screenshot(), QStringLiteral("command-output-stopped-desktop"));

    // A typed command through the "Run Shell Command" row under the search.
    runFromLauncher(QStringLiteral("printf typed > ~/typed.txt"));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(home.path() + QStringLiteral("/typed.txt")); }, 15s))
        << "Run Shell Command did not run the typed text";

    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
}

TEST_F(CustomCommandsDesktopTest, ACommandMadeInTheEditorRunsFromTheListAndQuittingStopsIt)
{
    QProcess kestrova;
    m_kestrova = &kestrova;
    startKestrova(kestrova);

    // "Create Custom Command": the editor opens on the name; Tab passes the icon to the command.
    runFromLauncher(QStringLiteral("Create Custom Command"));
    testing::spinFor(800ms);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Made Here")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                         QStringLiteral("touch \"$HOME/made\"; sleep 6002")}));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("custom-command-editor-desktop"));
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}); }));
    saveShot(screenshot(), QStringLiteral("custom-command-saved-desktop"));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto stored = mainDefault(home.paths(), QStringLiteral("customCommands"));
            if (!stored || !stored->asData())
                return false;
            const auto commands = decodeCustomCommands(*stored->asData()).commands;
            return std::any_of(commands.begin(), commands.end(), [](const CustomCommand& c) {
                return c.name == QStringLiteral("Made Here") && c.command == QStringLiteral("touch \"$HOME/made\"; sleep 6002");
            });
        },
        15s))
        << "the editor did not save the command" << m_output.toStdString();
    // Saving returns to the launcher the editor was opened from; the shortcut puts it away.
    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); }, 15s)) << "the palette stayed";

    // "Search Custom Commands" lists it; Return runs the selected row, silently.
    runFromLauncher(QStringLiteral("Search Custom Commands"));
    testing::spinFor(800ms);
    ASSERT_TRUE(paletteAfter(*m_kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("made")}); }));
    saveShot(screenshot(), QStringLiteral("custom-commands-list-desktop"));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(home.path() + QStringLiteral("/made")); }, 15s))
        << "the command chosen in the list did not run";
    ASSERT_TRUE(testing::waitUntil([&] { return !sleepers("6002").empty(); }, 15s));

    // Quitting stops the silent run's process group.
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(testing::waitUntil([&] { return sleepers("6002").empty(); }, 15s)) << "a silent run outlived the program";
}

// The shortcut of a command that shows no window, with letters typed straight after it and the
// shortcut pressed again at once: the letters reach the window the user types into, in order and
// none lost, and the command runs each time.
TEST_F(CustomCommandsDesktopTest, KeysTypedAfterTheShortcutOfACommandWithoutWindowReachTheWindowInOrder)
{
    QProcess kestrova;
    m_kestrova = &kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    const QString marker = home.path() + QStringLiteral("/target-text");
    QProcess target;
    target.setProcessEnvironment(childEnvironment());
    target.start(QStringLiteral(SNIPPET_TARGET_BINARY), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    const auto targetText = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto stamps = [&] {
        QFile file(home.path() + QStringLiteral("/stamps"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(activateWindowOfProcess(target));
    type(QStringLiteral("z"));
    ASSERT_TRUE(testing::waitUntil([&] { return targetText() == "z"; }, 10s)) << targetText().toStdString();
    QByteArray expected = "z";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press({kXCtrlL, kXAltL, kXLetters.at('j')});
        press({kXLetters.at('a')});
        press({kXLetters.at('b')});
        press({kXCtrlL, kXAltL, kXLetters.at('j')});
        press({kXLetters.at('c')});
        expected += "abc";
        EXPECT_TRUE(testing::waitUntil([&] { return targetText() == expected; }, 15s))
            << "the window holds \"" << targetText().toStdString() << '"' << m_output.toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return stamps() == QByteArray(2 * (round + 1), 's'); }, 15s))
            << "the command ran " << stamps().size() << " times";
        EXPECT_TRUE(hasKeyboard(target));
    }
    EXPECT_EQ(kestrova.state(), QProcess::Running) << m_output.toStdString();
    target.kill();
    target.waitForFinished(5000);
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
}

// Quitting ends runs whose commands ignore SIGTERM too, windowed and silent: the program waits
// for the SIGKILL that follows instead of leaving them running without it.
TEST_F(CustomCommandsDesktopTest, QuittingEndsRunsThatIgnoreSIGTERM)
{
    QProcess kestrova;
    m_kestrova = &kestrova;
    startKestrova(kestrova);

    runFromLauncher(QStringLiteral("stubborn silent"));
    ASSERT_TRUE(testing::waitUntil([&] { return !sleepers("6004").empty(); }, 15s)) << "the silent run did not start";
    runFromLauncher(QStringLiteral("stubborn live"));
    ASSERT_TRUE(testing::waitUntil([&] { return !sleepers("6003").empty(); }, 15s)) << "the windowed run did not start";

    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
    // Nothing of the program is left to end them later: what outlived it stays.
    EXPECT_TRUE(testing::waitUntil([&] { return sleepers("6003").empty(); }, 10s)) << "a windowed run outlived the program";
    EXPECT_TRUE(testing::waitUntil([&] { return sleepers("6004").empty(); }, 10s)) << "a silent run outlived the program";
    for (const QByteArray& seconds : {QByteArray("6003"), QByteArray("6004")})
        for (const int pid : sleepers(seconds))
            ::kill(pid, SIGKILL);
}

} // namespace
} // namespace kv::desktop_test
