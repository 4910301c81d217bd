// Extension commands in the program: no-view commands, links, selection, menu-bar items and
// the first folder added through Settings.
#include "testing/desktop/desktop_fixture.h"

#include <sys/stat.h>

namespace kv::desktop_test {
namespace {

// How long a quit of `kestrova` took, from the moment `ask` asked for it (kept for a person to
// read), and whether it ended as a quit while a script spins should: by itself, with status 0,
// within the quit's own bound, and without the script, which the quit did not wait on until
// its time limit stopped it.
qint64 quitTook(QProcess& kestrova, QByteArray& output, const std::function<void()>& ask)
{
    const qsizetype before = output.size();
    QElapsedTimer quitting;
    quitting.start();
    ask();
    const bool ended = testing::waitUntil([&] {
        output += kestrova.readAll();
        return kestrova.state() == QProcess::NotRunning;
    }, 60s);
    const qint64 ms = quitting.elapsed();
    if (!ended) {
        kestrova.kill();
        kestrova.waitForFinished(10000);
    }
    output += kestrova.readAll();
    EXPECT_TRUE(ended) << "the quit hung\n" << output.toStdString();
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(kestrova.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("quitting took longer than")) << output.toStdString();
    EXPECT_GE(output.indexOf("ending without it", before), 0) << "the quit waited for the script\n" << output.toStdString();
    return ms;
}

TEST_F(ExtensionsDesktopTest, ReturnOnANoViewCommandCopiesConcealedTextAndShowsTheHUD)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("copy greeting"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Kestrova says hi"); }, 30s))
        << "the command's text is not on the clipboard\n" << m_output.toStdString();
    // Marked concealed, so clipboard histories (ours included) pass it by.
    EXPECT_TRUE(readClipboardWithXclip({QStringLiteral("-t"), QStringLiteral("TARGETS")})
                    .contains(QStringLiteral("x-kde-passwordManagerHint")));
    // The palette stepped aside; the HUD says what the command did.
    EXPECT_TRUE(testing::waitUntil([&] { return !managedWindows(kestrova).empty(); }, 10s)) << "no HUD";
    saveShot(screenshot(), QStringLiteral("extension-no-view-hud"));
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
}
// An extension folder whose manifest is a named pipe (left by a tool, or made by mistake) is
// passed by: the program starts, runs the other extensions' commands and quits, where reading
// the manifest waited for a writer that never came.
TEST_F(ExtensionsDesktopTest, AManifestThatIsAPipeHoldsNeitherTheStartNorTheQuit)
{
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/piped");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/package.json")).constData(), 0600), 0);
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("copy greeting"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Kestrova says hi"); }, 30s))
        << "the other extension's command did not run\n" << m_output.toStdString();
    stop(kestrova);
    EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrova.exitCode(), 0) << m_output.toStdString();
}

// Commands whose script runs away (a loop that never yields). Closing one leaves the palette
// answering at once while the script spins on; quitting, by "Quit Kestrova" or by SIGTERM, ends
// as quickly as any other quit, with status 0, rather than waiting for the script's time limit
// (10 s of its own processor time, which had nearly all of it still before it); the next start
// runs commands again.
TEST_F(ExtensionsDesktopTest, ACommandThatRunsAwayHoldsNeitherThePaletteNorTheQuit)
{
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/runaway");
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{
        {"name", "runaway"},
        {"title", "Runaway"},
        {"commands", QJsonArray{QJsonObject{{"name", "spin"}, {"title", "Spin Without End"}, {"mode", "no-view"}},
                                QJsonObject{{"name", "view"}, {"title", "Spin In A View"}, {"mode", "view"}}}}}).toJson());
    manifest.close();
    const auto writeScript = [&](const QString& name, const QByteArray& text) {
        QFile script(folder + u'/' + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text);
    };
    writeScript(QStringLiteral("spin.js"), R"JS("use strict";
const { Clipboard } = require("@raycast/api");
module.exports.default = async function Command() {
  await Clipboard.copy("spinning");
  while (true) {}
};
)JS");
    writeScript(QStringLiteral("view.js"), R"JS("use strict";
const { Clipboard } = require("@raycast/api");
module.exports.default = function Command() {
  Clipboard.copy("spinning in a view");
  while (true) {}
};
)JS");
    const auto quitTakes = [&](QProcess& kestrova, const std::function<void()>& ask) { return quitTook(kestrova, m_output, ask); };

    QProcess inView;
    startKestrova(inView);
    ASSERT_TRUE(runFromLauncher(inView, QStringLiteral("spin in a view"))) << "the palette did not appear";
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("spinning in a view"); }, 30s))
        << "the command did not start\n" << m_output.toStdString();
    // Closed, the command's session ends behind the script; the palette answers meanwhile.
    press({kXEscape});
    ASSERT_TRUE(hidePalette(inView)) << m_output.toStdString();
    ASSERT_TRUE(showPalette(inView)) << "the palette did not come back while the script spins\n" << m_output.toStdString();
    if (!typeIntoPalette(inView, QStringLiteral("quit kes"))) {
        const std::string where = keyboardDiagnosis(inView);
        const bool second = typeIntoPalette(inView, QStringLiteral("quit kes"));
        FAIL() << "the palette took no typing while the script spins\n" << where << "\ntyped again, taken: " << second << "\n"
               << (m_output + inView.readAll()).toStdString();
    }
    const qint64 byCommandMs = quitTakes(inView, [&] { press({kXReturn}); });
    RecordProperty("quitByCommandWhileSpinningMs", int(byCommandMs));

    QProcess noView;
    startKestrova(noView);
    ASSERT_TRUE(runFromLauncher(noView, QStringLiteral("spin without end"))) << "the palette did not appear";
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("spinning"); }, 30s))
        << "the command did not start\n" << m_output.toStdString();
    const qint64 bySignalMs = quitTakes(noView, [&] { ::kill(pid_t(noView.processId()), SIGTERM); });
    RecordProperty("quitBySignalWhileSpinningMs", int(bySignalMs));

    QProcess next;
    startKestrova(next);
    ASSERT_TRUE(runFromLauncher(next, QStringLiteral("copy greeting"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Kestrova says hi"); }, 30s))
        << "the next start ran no command\n" << m_output.toStdString();
    stop(next);
}
// A command that asks its question later, while the user types in the palette: the question waits
// until the palette is put away, where it took the keyboard and the letters typed went to it; then
// it shows, and Return answers it.
TEST_F(ExtensionsDesktopTest, AQuestionAskedWhileThePaletteIsTypedInWaitsUntilItIsPutAway)
{
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/asker");
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{
        {"name", "asker"},
        {"title", "Asker"},
        {"commands", QJsonArray{QJsonObject{{"name", "ask"}, {"title", "Ask Later"}, {"mode", "no-view"}}}}}).toJson());
    manifest.close();
    QFile script(folder + QStringLiteral("/ask.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // It asks once the test says so, by a file.
    const QString askNow = home.path() + QStringLiteral("/ask-now");
    script.write(R"JS("use strict";
const { Clipboard, confirmAlert } = require("@raycast/api");
const fs = require("fs");
module.exports.default = async function Command() {
  await Clipboard.copy("waiting");
  while (!fs.existsSync()JS" + QJsonDocument(QJsonArray{askNow}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + R"JS()) await new Promise((resolve) => setTimeout(resolve, 100));
  await Clipboard.copy("asking");
  const keep = await confirmAlert({ title: "Keep the Draft?" });
  await Clipboard.copy(keep ? "kept" : "dropped");
};
)JS");
    script.close();
    const auto questionShown = [&](const QProcess& kestrova) {
        for (quintptr window : windowsOf(kestrova))
            if (xdotoolName(window) == QStringLiteral("Keep the Draft?"))
                return true;
        return false;
    };

    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("ask later"))) << "the palette did not appear";
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("waiting"); }, 30s))
        << "the command did not start\n" << m_output.toStdString();
    ASSERT_TRUE(hidePalette(kestrova));
    ASSERT_TRUE(showPalette(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("cal")}); }))
        << "the palette took no typing";
    home.writeFile(QStringLiteral("ask-now"), "");
    ASSERT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("asking"); }, 30s)) << m_output.toStdString();
    testing::spinFor(1s); // time for a question that should not come up now
    EXPECT_FALSE(questionShown(kestrova)) << "the question came up over the palette being typed in";
    EXPECT_TRUE(paletteAfter(kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("endar")}); }))
        << "the letters typed after the question did not reach the palette";
    saveShot(screenshot(), QStringLiteral("extension-question-held"));

    ASSERT_TRUE(hidePalette(kestrova));
    ASSERT_TRUE(testing::waitUntil([&] { return questionShown(kestrova); }, 30s))
        << "the question did not come once the palette went (palette " << paletteShown(kestrova) << ", clipboard "
        << readClipboardWithXclip().toStdString() << ", windows " << [&] {
               QStringList names;
               for (quintptr window : windowsOf(kestrova))
                   names << xdotoolName(window);
               return names.join(u',').toStdString();
           }() << ")\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("extension-question-after"));
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(kestrova); }, 15s)) << "the question did not take the keyboard";
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("kept"); }, 30s))
        << "Return did not answer the question\n" << m_output.toStdString();
    stop(kestrova);
}

// A menu-bar command whose script runs away, run at the start as every menu-bar command that never
// ran: a quit, by "Quit Kestrova" or by SIGTERM, ends within the quit's own bound with status 0
// while the script spins, and the program says that it ended without the script.
TEST_F(ExtensionsDesktopTest, AMenuBarCommandThatRunsAwayHoldsNoQuit)
{
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/runaway-bar");
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{
        {"name", "runaway-bar"},
        {"title", "Runaway Bar"},
        {"commands", QJsonArray{QJsonObject{{"name", "spin"}, {"title", "Spinning Item"}, {"mode", "menu-bar"}, {"interval", "10m"}}}}})
                       .toJson());
    manifest.close();
    const QString marker = home.path() + QStringLiteral("/menu-bar-spinning");
    QFile script(folder + QStringLiteral("/spin.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(R"JS("use strict";
const fs = require("node:fs");
module.exports.default = function Command() {
  fs.appendFileSync(%1, "spinning\n");
  while (true) {}
};
)JS").arg(QString::fromUtf8(QJsonDocument(QJsonArray{marker}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)).toUtf8());
    script.close();
    const auto spins = [&](QProcess& kestrova) {
        // Never run before, so due at the start.
        QFile metadata(home.paths().applicationSupport() + QStringLiteral("/extension-commands.json"));
        if (!metadata.open(QIODevice::WriteOnly) || metadata.write(R"({"runaway-bar":{"spin":{"menuBarEnabled":true}}})") < 0)
            return false;
        metadata.close();
        QFile::remove(marker);
        startKestrova(kestrova);
        return testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return QFile::exists(marker);
        }, 60s);
    };

    QProcess byCommand;
    ASSERT_TRUE(spins(byCommand)) << "the menu-bar command did not start\n" << m_output.toStdString();
    ASSERT_TRUE(showPalette(byCommand)) << "the palette did not appear while the script spins\n" << m_output.toStdString();
    ASSERT_TRUE(typeIntoPalette(byCommand, QStringLiteral("quit kes")))
        << "the palette took no typing while the script spins\n" << (m_output + byCommand.readAll()).toStdString();
    const qint64 byCommandMs = quitTook(byCommand, m_output, [&] { press({kXReturn}); });
    RecordProperty("quitByCommandWhileMenuBarSpinsMs", int(byCommandMs));

    m_output.clear();
    QProcess bySignal;
    ASSERT_TRUE(spins(bySignal)) << "the menu-bar command did not start again\n" << m_output.toStdString();
    const qint64 bySignalMs = quitTook(bySignal, m_output, [&] { ::kill(pid_t(bySignal.processId()), SIGTERM); });
    RecordProperty("quitBySignalWhileMenuBarSpinsMs", int(bySignalMs));
}
// A command's paste is no copy of the user's: the text carries our own marker, which keeps it
// out of the clipboard history, while a plain copy of a command is recorded like any other.
TEST_F(ExtensionsDesktopTest, APasteOfACommandCarriesOurOwnMarker)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("paste fixture text"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Pasted by the fixture"); }, 30s))
        << "the command's text is not on the clipboard\n" << m_output.toStdString();
    EXPECT_TRUE(readClipboardWithXclip({QStringLiteral("-t"), QStringLiteral("TARGETS")})
                    .contains(QString::fromLatin1(kOwnPasteboardType)));
    stop(kestrova);
}
// The installed program carries everything it reads: installed into a prefix and started with
// the build tree hidden under an empty folder (a mount namespace of its own), it still runs an
// extension, whose runtime script comes only from the installation.
TEST_F(ExtensionsDesktopTest, TheInstalledProgramRunsAnExtensionWithTheBuildTreeOutOfSight)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "hiding the build tree needs root and unshare";
    const QString prefix = home.path() + QStringLiteral("/prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(KESTROVA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    for (const char* file : {"bin/kestrova", "libexec/kestrova/treescan", "libexec/kestrova/inkgleaner", "libexec/kestrova/voxscribe",
                             "lib/kestrova/libkestrova-keychain.so", "lib/kestrova/libkestrova-pdf.so",
                             "share/kestrova/RaycastRuntime.generated.js", "share/applications/com.lornquist.kestrova.desktop",
                             "share/icons/hicolor/scalable/apps/com.lornquist.kestrova.svg",
                             "share/icons/hicolor/48x48/apps/com.lornquist.kestrova.png", "share/man/man1/kestrova.1.gz"})
        EXPECT_TRUE(QFileInfo::exists(prefix + u'/' + QString::fromLatin1(file))) << file << " is not installed";

    QProcess kestrova;
    kestrova.setProcessEnvironment(childEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral("unshare"),
                   {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("mount -t tmpfs none \"$1\" && exec \"$2\""), QStringLiteral("sh"),
                    QStringLiteral(KESTROVA_BUILD_DIR), prefix + QStringLiteral("/bin/kestrova")});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("copy greeting"))) << "the palette did not appear";
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Kestrova says hi"); }, 30s))
        << "the installed program did not run the extension\n" << m_output.toStdString();
    stop(kestrova);
}
TEST_F(ExtensionsDesktopTest, ALinkFromAnotherProgramAsksBeforeItRunsACommand)
{
    QProcess kestrova;
    startKestrova(kestrova);
    sendLink(link());
    const QString question = QStringLiteral("Run “Copy Greeting” from a link?");
    auto asking = [&] {
        for (quintptr window : managedWindows(kestrova))
            if (xdotoolName(window) == question)
                return true;
        return false;
    };
    ASSERT_TRUE(testing::waitUntil(asking, 15s)) << "no question\n" << m_output.toStdString();
    press({kXEscape});
    EXPECT_TRUE(testing::waitUntil([&] { return !asking(); }, 10s));
    EXPECT_FALSE(testing::waitUntil([&] { return QFile::exists(linkMarker()); }, 1500ms)) << "a refused link ran its command";

    // Answered from the keyboard: the focus starts on "Cancel", the default; Shift+Tab moves to
    // "Run Once" and Space presses it. The command runs with the link's arguments.
    constexpr std::uint8_t kXShiftL = 50, kXTab = 23, kXSpace = 65;
    sendLink(link());
    ASSERT_TRUE(testing::waitUntil(asking, 15s)) << "no question\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(screenAfter([&] { press({kXShiftL, kXTab}); })) << "the focus did not move to Run";
    press({kXSpace});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(linkMarker()) == QStringLiteral("from a link"); }, 30s))
        << "the accepted link did not run its command\n" << m_output.toStdString();
    stop(kestrova);
    QFile::remove(linkMarker());
    {
        // Run Once, not Always Allow: nothing was remembered.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        EXPECT_TRUE(defaults.stringArrayValue(QStringLiteral("allowedDeepLinks")).value_or(QStringList{}).isEmpty());
    }

    // A link the user always allows runs at once, with its arguments.
    DeepLinkInput input;
    input.arguments = DeepLinkInput::Arguments::named({{"text", "from a link"}, {"marker", linkMarker()}});
    setPreference(QStringLiteral("allowedDeepLinks"),
                  DefaultsValue::array({DefaultsValue::string(deepLinkKey(QStringLiteral("extension:fixture/greet"), input))}));
    m_output.clear();
    startKestrova(kestrova);
    sendLink(link());
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(linkMarker()) == QStringLiteral("from a link"); }, 30s))
        << m_output.toStdString();
    stop(kestrova);
}
TEST_F(ExtensionsDesktopTest, ACommandReadsTheSelectionAndTheWindowInFront)
{
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess target;
    target.setProcessEnvironment(childEnvironment());
    target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {home.path() + QStringLiteral("/unused.txt")});
    ASSERT_TRUE(target.waitForStarted(5000));
    std::unique_ptr<WindowSystem> windows = WindowSystem::x11(*m_driver);
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto active = windows->activeWindow();
        return active && active->pid == target.processId();
    }, 10s)) << "the fixture window did not come forward";
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary")});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write("selected words");
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
    }
    ASSERT_TRUE(runFromLauncher(kestrova, QStringLiteral("desktop facts")));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(factsMarker()); }, 30s)) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return QJsonDocument::fromJson(readMarker(factsMarker()).toUtf8()).isObject(); }))
        << readMarker(factsMarker()).toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(readMarker(factsMarker()).toUtf8()).object();
    EXPECT_EQ(facts["selected"].toString(), QStringLiteral("selected words")) << readMarker(factsMarker()).toStdString();
    const QJsonObject frontmost = facts["frontmost"].toObject();
    EXPECT_FALSE(frontmost["name"].toString().isEmpty()) << readMarker(factsMarker()).toStdString();
    EXPECT_TRUE(frontmost["path"].toString().endsWith(QFileInfo(QStringLiteral(PASTE_TARGET_FIXTURE)).fileName()))
        << readMarker(factsMarker()).toStdString();
    target.kill();
    target.waitForFinished(3000);
    stop(kestrova);
}
TEST_F(ExtensionsDesktopTest, AMenuBarCommandBecomesATrayItemWhoseMenuRunsItsHandler)
{
    QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-tray"));
    ASSERT_TRUE(bus.isConnected());
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    // A menu-bar command, switched on, refreshing every ten seconds.
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/fixture");
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    const QString marker = home.path() + QStringLiteral("/tray-clicked");
    manifest.write(QJsonDocument(QJsonObject{
        {"name", "fixture"},
        {"commands", QJsonArray{QJsonObject{{"name", "tray"}, {"title", "Tray"}, {"mode", "menu-bar"}, {"interval", "10s"},
                                            {"preferences", QJsonArray{QJsonObject{{"name", "marker"}, {"default", marker}}}}}}}}).toJson());
    manifest.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/tray.js"), folder + QStringLiteral("/tray.js")));
    QFile metadata(home.paths().applicationSupport() + QStringLiteral("/extension-commands.json"));
    ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
    metadata.write(R"({"fixture":{"tray":{"menuBarEnabled":true}}})");
    metadata.close();

    QProcess kestrova;
    startKestrova(kestrova);
    // The tray item whose menu holds the command's item.
    QString service, layout;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const QString& registered : watcher.registered) {
            const QString text = dbusSend({QStringLiteral("--dest=") + registered.section(u'/', 0, 0), QStringLiteral("/MenuBar"),
                                           QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("int32:0"),
                                           QStringLiteral("int32:-1"), QStringLiteral("array:string:")});
            if (text.contains(QStringLiteral("Write Marker"))) {
                service = registered.section(u'/', 0, 0);
                layout = text;
                return true;
            }
        }
        return false;
    }, 30s)) << "no tray menu with the command's item\n" << watcher.registered.join(u' ').toStdString() << "\n"
             << dbusSend({QStringLiteral("--dest=") + watcher.registered.value(watcher.registered.size() - 1).section(u'/', 0, 0),
                          QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("int32:0"),
                          QStringLiteral("int32:-1"), QStringLiteral("array:string:")}).toStdString()
             << (m_output + kestrova.readAll()).toStdString();
    // The desktop calls the item by the command's title, and keeps it under the command's id.
    const auto itemProperty = [&](const char* name) {
        return dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/StatusNotifierItem"),
                         QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierItem"),
                         QStringLiteral("string:") + QLatin1String(name)});
    };
    EXPECT_TRUE(itemProperty("Title").contains(QStringLiteral("string \"Tray\""))) << itemProperty("Title").toStdString();
    EXPECT_TRUE(itemProperty("Id").contains(QStringLiteral("extension:fixture/tray"))) << itemProperty("Id").toStdString();
    // The item's id: the last structure opened before its label.
    const QString before = layout.left(layout.indexOf(QStringLiteral("Write Marker")));
    const QRegularExpression id(QStringLiteral("struct \\{\\s*int32 (\\d+)"));
    QString itemID;
    for (auto match = id.globalMatch(before); match.hasNext();)
        itemID = match.next().captured(1);
    ASSERT_FALSE(itemID.isEmpty()) << layout.toStdString();
    dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.Event"),
              QStringLiteral("int32:") + itemID, QStringLiteral("string:clicked"), QStringLiteral("variant:int32:0"), QStringLiteral("uint32:0")});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker) == QStringLiteral("clicked"); }, 30s))
        << "the item's handler did not run\n" << m_output.toStdString();

    // A later run's menu keeps the item the desktop knows: the same id, so a menu open on the
    // screen is updated where it changed instead of being built anew. Opening the menu once the
    // last run has ended runs the command again (so does its ten-second interval).
    const auto menuEvent = [&](const char* event) {
        dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.Event"),
                  QStringLiteral("int32:0"), QStringLiteral("string:") + QLatin1String(event), QStringLiteral("variant:int32:0"),
                  QStringLiteral("uint32:0")});
    };
    const QRegularExpression runsLabel(QStringLiteral("Runs: (\\d+)"));
    const int firstRuns = runsLabel.match(layout).captured(1).toInt();
    ASSERT_GE(firstRuns, 1) << layout.toStdString();
    QString later;
    ASSERT_TRUE(testing::waitUntil([&] {
        menuEvent("opened");
        later = dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                          QStringLiteral("int32:0"), QStringLiteral("int32:-1"), QStringLiteral("array:string:")});
        menuEvent("closed");
        return runsLabel.match(later).captured(1).toInt() > firstRuns;
    }, 60s)) << "no later run's menu\n" << later.toStdString() << m_output.toStdString();
    // The last structure opened before a label is its item's.
    const auto idOf = [&](const QString& text, const QString& label) {
        QString found;
        for (auto match = id.globalMatch(text.left(text.indexOf(label))); match.hasNext();)
            found = match.next().captured(1);
        return found;
    };
    EXPECT_EQ(idOf(later, QStringLiteral("Write Marker")), itemID) << later.toStdString();
    // So does an item of a submenu.
    ASSERT_TRUE(layout.contains(QStringLiteral("Inner Item"))) << layout.toStdString();
    EXPECT_EQ(idOf(later, QStringLiteral("Inner Item")), idOf(layout, QStringLiteral("Inner Item"))) << later.toStdString();
    dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.Event"),
              QStringLiteral("int32:") + idOf(later, QStringLiteral("Inner Item")), QStringLiteral("string:clicked"),
              QStringLiteral("variant:int32:0"), QStringLiteral("uint32:0")});
    EXPECT_TRUE(testing::waitUntil([&] { return readMarker(marker) == QStringLiteral("inner"); }, 30s))
        << "the submenu item's handler did not run\n" << m_output.toStdString();
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-tray"));
}

// A menu-bar command that shows only a title has a tray item whose menu offers nothing, not a
// "Loading…" that never ends.
TEST_F(ExtensionsDesktopTest, ATitleOnlyMenuBarCommandsTrayItemOffersNoMenu)
{
    QDBusConnection bus = QDBusConnection::connectToBus(s_busAddress, QStringLiteral("kestrova-test-tray-title"));
    ASSERT_TRUE(bus.isConnected());
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/fixture");
    QFile manifest(folder + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{
        {"name", "fixture"},
        {"commands", QJsonArray{QJsonObject{{"name", "clock"}, {"title", "Clock"}, {"mode", "menu-bar"}, {"interval", "10s"}}}}}).toJson());
    manifest.close();
    ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/tray_title.js"), folder + QStringLiteral("/clock.js")));
    QFile metadata(home.paths().applicationSupport() + QStringLiteral("/extension-commands.json"));
    ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
    metadata.write(R"({"fixture":{"clock":{"menuBarEnabled":true}}})");
    metadata.close();

    QProcess kestrova;
    startKestrova(kestrova);
    // The command's item: the one whose tooltip is the command's.
    QString service;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const QString& registered : watcher.registered) {
            const QString tip = dbusSend({QStringLiteral("--dest=") + registered.section(u'/', 0, 0), QStringLiteral("/StatusNotifierItem"),
                                          QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierItem"),
                                          QStringLiteral("string:ToolTip")});
            if (tip.contains(QStringLiteral("Fixture clock"))) {
                service = registered.section(u'/', 0, 0);
                return true;
            }
        }
        return false;
    }, 30s)) << "no tray item for the command\n" << (m_output + kestrova.readAll()).toStdString();
    const QString layout = dbusSend({QStringLiteral("--dest=") + service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                                     QStringLiteral("int32:0"), QStringLiteral("int32:-1"), QStringLiteral("array:string:")});
    EXPECT_FALSE(layout.contains(QStringLiteral("Loading"))) << layout.toStdString();
    EXPECT_FALSE(layout.contains(QStringLiteral("string \"label\""))) << "the menu offers an item\n" << layout.toStdString();
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-tray-title"));
}

// A new user's way to a first extension: extensions are off in a fresh home; the launcher's
// "Extension Settings" row opens their pane, whose switch turns them on and whose "Add from
// folder" takes a built extension through the folder dialog. The command then runs from the
// launcher, and its list searches and acts.
class ExtensionFirstUseDesktopTest : public KestrovaDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"xclip", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        // Built as the store ships a command, in a folder of the user's own.
        QDir().mkpath(builtFolder());
        QFile manifest(builtFolder() + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(QJsonObject{
            {"name", "orchard"},
            {"title", "Orchard"},
            {"commands", QJsonArray{QJsonObject{
                {"name", "fruits"}, {"title", "Browse Orchard"}, {"mode", "view"},
                {"preferences", QJsonArray{QJsonObject{{"name", "marker"}, {"type", "textfield"}, {"default", marker()}}}}}}}}).toJson());
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/views_list.js"), builtFolder() + QStringLiteral("/fruits.js")));
    }
    QString builtFolder() const { return home.path() + QStringLiteral("/projects/orchard/build"); }
    QString marker() const { return home.path() + QStringLiteral("/orchard-marker"); }
    QString selected() const { return readMarker(marker() + QStringLiteral(".selected")); }

    std::vector<ApplicationWindow> settingsWindows(const QProcess& kestrova) const
    {
        std::vector<ApplicationWindow> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid != 0 && window.pid != kestrova.processId())
                found.push_back(window);
        return found;
    }
    static bool titled(const QString& title)
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QRegularExpression::escape(title)});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }
    static bool xdotoolKey(const char* key)
    {
        const bool sent = xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        testing::spinFor(250ms);
        return sent;
    }
};
TEST_F(ExtensionFirstUseDesktopTest, AFolderAddedThroughTheSettingsPaneRunsFromTheLauncherAndItsListSearchesAndCopies)
{
    QProcess kestrova;
    startKestrova(kestrova);
    const auto extensionsOn = [&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("extensionsEnabled"));
        return value && value->asBool().value_or(false);
    };
    EXPECT_FALSE(extensionsOn()) << "extensions are on in a fresh home";

    // "extension" in the launcher finds the row that leads to the pane.
    ASSERT_TRUE(showPalette(kestrova));
    ASSERT_TRUE(paletteAfter(kestrova, [&] {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("extension settings")});
    }));
    press({kXReturn});
    ASSERT_TRUE(testing::waitUntil([&] { return !settingsWindows(kestrova).empty(); }, 20s))
        << "the settings window did not appear\n" << m_output.toStdString();
    const QString window = QString::number(settingsWindows(kestrova).front().id);
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}); }));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-first-use-pane"));

    // The switch asks first; its default answer, "Enable", turns extensions on.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Enable extensions"), {"Return", "Tab", "space"}));
    ASSERT_TRUE(testing::waitUntil([&] { return titled(QStringLiteral("Enable extensions?")); }, 15s))
        << "no question before extensions go on\n" << m_output.toStdString();
    saveShot(screenshot(), QStringLiteral("extension-first-use-consent"));
    ASSERT_TRUE(xdotoolKey("Return"));
    ASSERT_TRUE(testing::waitUntil(extensionsOn, 15s)) << "extensions did not go on\n" << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return !titled(QStringLiteral("Enable extensions?")); }, 10s));

    // "Add from folder": its "Choose…" opens the folder dialog, which takes the typed folder.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Add from folder"), {"Return", "Tab", "space"}));
    const QString dialog = QStringLiteral("Choose built extension folders.");
    ASSERT_TRUE(testing::waitUntil([&] { return titled(dialog); }, 15s)) << "the folder dialog did not open\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    ASSERT_TRUE(xdotoolKey("ctrl+a"));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), builtFolder()}));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-first-use-folder-dialog"));
    ASSERT_TRUE(xdotoolKey("Return"));
    ASSERT_TRUE(testing::waitUntil([&] { return !titled(dialog); }, 10s)) << "the folder dialog stayed open";
    const QString installed = home.paths().applicationSupport() + QStringLiteral("/extensions/orchard/fruits.js");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(installed); }, 30s)) << "the folder was not added\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("extension-first-use-added"));
    for (const ApplicationWindow& open : settingsWindows(kestrova))
        xdotool({QStringLiteral("windowclose"), QString::number(open.id)});
    ASSERT_TRUE(testing::waitUntil([&] { return settingsWindows(kestrova).empty(); }, 15s));

    // The command from the launcher: its list shows, a search filters it, Return copies.
    ASSERT_TRUE(testing::waitUntil([&] {
        if (!showPalette(kestrova))
            return false;
        if (!paletteAfter(kestrova, [&] { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("browse orchard")}); }))
            return false;
        press({kXReturn});
        if (testing::waitUntil([&] { return selected() == QStringLiteral("apple"); }, 15s))
            return true;
        hidePalette(kestrova); // the catalogue had not heard of the command yet
        return false;
    }, 60s)) << "the command's list did not show\n" << m_output.toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    EXPECT_GT(paletteListInk(kestrova), 500) << "the list is empty on screen";
    saveShot(screenshot(), QStringLiteral("extension-first-use-list"));
    type(QStringLiteral("sour"));
    ASSERT_TRUE(testing::waitUntil([&] { return selected() == QStringLiteral("lemon"); }, 15s)) << selected().toStdString();
    ASSERT_TRUE(paletteSettles(kestrova));
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return readClipboardWithXclip() == QStringLiteral("Lemon"); }, 15s))
        << readClipboardWithXclip().toStdString() << "\n" << m_output.toStdString();
    stop(kestrova);
}

} // namespace
} // namespace kv::desktop_test
