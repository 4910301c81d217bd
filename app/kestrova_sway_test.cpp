// The program in a Wayland session, against a headless sway with foot terminals and a private
// session bus, seen from outside: "Left Half" moves the focused window through sway's IPC (read
// back with swaymsg), and the launcher's shortcut bound through a shortcuts portal of the test's
// own toggles the palette when the portal says it was pressed; a snippet chosen in the palette
// arrives in a foot terminal that had the keyboard before the palette opened; a menu item found
// by menu search runs in the Qt program that was in front.
#include "app/kernel/deep_link.h"
#include "app/kernel/deep_link_coordinator.h"
#include "core/deep_link_input.h"
#include "core/sqlite.h"
#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_model_store.h"
#include "dictation/dictation_text_formatter.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "notes/notes_coordinator.h"
#include "palette/kit/message_hud.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/atspi_list_items.h"
#include "testing/clipboard_history_file.h"
#include "testing/event_loop.h"
#include "testing/fake_shortcuts_portal.h"
#include "testing/kestrova_child.h"
#include "testing/private_bus.h"
#include "testing/private_pulse.h"
#include "testing/screenshots.h"
#include "testing/sway_session.h"
#include "testing/temp_home.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <iostream>

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The con ids of the process's windows in swaymsg's tree.
std::vector<qint64> windowsOfProcess(const QJsonObject& node, qint64 pid)
{
    std::vector<qint64> found;
    if (node.value(QStringLiteral("pid")).toInteger() == pid)
        found.push_back(node.value(QStringLiteral("id")).toInteger());
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
            const auto more = windowsOfProcess(child.toObject(), pid);
            found.insert(found.end(), more.begin(), more.end());
        }
    return found;
}

// The process's windows in swaymsg's tree: name, content rectangle, focus and full screen.
struct SwayShown {
    QString name;
    QRect rect;
    bool focused = false;
    bool fullScreen = false;
};
void collectShownOf(const QJsonObject& node, qint64 pid, std::vector<SwayShown>& found)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        found.push_back({node.value(QStringLiteral("name")).toString(),
                         QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                               r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt()),
                         node.value(QStringLiteral("focused")).toBool(), node.value(QStringLiteral("fullscreen_mode")).toInt() != 0});
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            collectShownOf(child.toObject(), pid, found);
}

class KestrovaSwayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_session = new testing::SwaySession; }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override
    {
        if (!s_session->isRunning())
            GTEST_SKIP() << s_session->error().toStdString();
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        // The launcher shortcut: Ctrl+Alt+K (stored with the Command and Option bits).
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("navigationEnabled"), DefaultsValue::boolean(true));
        // The link the test opens was allowed for good earlier.
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({DeepLink::linkKey(QStringLiteral("window-command:left-half"), DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    }

    void TearDown() override
    {
        kestrova.reset();
        // The session outlives the test: a terminal left mapped would be found, focused and
        // typed into by the next test that starts one with the same app ID.
        for (const auto& [appID, terminal] : m_terminals) {
            terminal->kill();
            terminal->waitForFinished(10000);
            EXPECT_TRUE(testing::waitUntil([&] { return !s_session->window(appID).has_value(); }, 30s)) << appID.toStdString();
        }
    }

    QProcessEnvironment childEnvironment(const testing::SwaySession* session = nullptr) const
    {
        QProcessEnvironment environment = (session ? session : s_session)->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        if (accessible)
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (withoutSwayIpc)
            for (const char* name : {"SWAYSOCK", "I3SOCK"})
                environment.remove(QString::fromLatin1(name));
        for (const QString& name : extraEnvironment.keys())
            environment.insert(name, extraEnvironment.value(name));
        return environment;
    }

    // Notes on in the preferences the start reads; `fitsNote` off keeps the window at the size
    // it was given, which a test can then check.
    void turnNotesOn(bool fitsNote)
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        if (!fitsNote)
            defaults.setValue(QStringLiteral("notesWindowFitsNote"), DefaultsValue::boolean(false));
        ASSERT_TRUE(defaults.flush().has_value());
    }

    // Snippets are on, so a start in a Wayland session says that their keywords cannot expand
    // here, in a notice that sway maps as a window without the keyboard. It may map after the
    // start says it is ready, and counts among the program's windows while it shows. So the
    // tests go on once it has come and gone, as a user would after reading it.
    // `whileNoticeShows` looks at the notice while it is up.
    void startKestrova(const std::function<void()>& whileNoticeShows = {})
    {
        kestrova = std::make_unique<testing::KestrovaChild>(QStringLiteral(KESTROVA_BINARY), childEnvironment());
        ASSERT_TRUE(kestrova->start()) << kestrova->outputText();
        bool shown = false;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                const bool showing = !kestrovaWindows().empty();
                if (showing && whileNoticeShows)
                    whileNoticeShows();
                shown = shown || showing;
                return shown && !showing;
            },
            30s))
            << (shown ? "the start's notice stayed up\n" : "the start's notice did not show\n") << output();
    }
    bool openLink(const QString& link) { return kestrova->handOver({link}); }
    bool toggle() { return kestrova->toggle(); }
    std::string output() { return kestrova ? kestrova->outputText() : std::string(); }

    // The palette's window in sway's tree, when it is mapped.
    std::optional<QJsonObject> paletteWindow() const
    {
        const auto tree = s_session->swaymsgTree();
        return tree ? testing::visibleSwayWindowOf(*tree, kestrova->processId()) : std::nullopt;
    }
    bool paletteFocused() const
    {
        const auto palette = paletteWindow();
        return palette && palette->value(QStringLiteral("focused")).toBool();
    }
    int paletteHeight() const
    {
        const auto palette = paletteWindow();
        return palette ? palette->value(QStringLiteral("rect")).toObject().value(QStringLiteral("height")).toInt() : 0;
    }

    // Opens the palette with `kestrova toggle` and types the query; answers once the rows for it
    // show (the panel changes height: it grows below a compact search field, or takes the rows'
    // height where it opened expanded).
    void openQuery(WaylandKeySynthesizer& keys, const QString& query)
    {
        ASSERT_TRUE(toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return paletteFocused(); }, 30s)) << "the palette did not take the keyboard\n"
                                                                               << output();
        const int searchHeight = paletteHeight();
        ASSERT_TRUE(keys.typeText(query));
        ASSERT_TRUE(testing::waitUntil([&] { return paletteHeight() != searchHeight && paletteHeight() > 0; }, 30s))
            << "no rows for " << query.toStdString() << " (height " << searchHeight << " → " << paletteHeight() << ", focused "
            << paletteFocused() << ")\n" << output();
    }

    // A foot terminal whose keys go to `cat` as they come, without echo, so `path` holds
    // exactly what was typed or pasted into the window; answers once it is mapped and ready.
    void startCatTerminal(const QString& appID, const QString& path)
    {
        m_terminals.emplace_back(appID, s_session->startTerminal(appID, appID + QStringLiteral("-fixture"),
                                                                 {QStringLiteral("sh"), QStringLiteral("-c"),
                                                                  QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(path)}));
        ASSERT_TRUE(testing::waitUntil([&] { return s_session->window(appID).has_value(); }, 30s)) << "foot did not map";
        ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(path); }, 30s)) << "the terminal's command did not run";
    }
    static QString contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Whether the window comes to the output's left half (1280×720 with no bar), floating.
    static bool landsOnTheLeftHalf(const QString& appID)
    {
        return testing::waitUntil(
            [&] {
                const auto w = s_session->window(appID);
                return w && w->floating && w->frame == QRect(0, 0, 640, 720);
            },
            30s);
    }
    // Gives the window the keyboard, as the user's click would.
    static void focus(const QString& appID)
    {
        ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(s_session->window(appID)->id)));
        ASSERT_TRUE(testing::waitUntil([&] { return s_session->window(appID)->focused; }, 30s));
    }

    // A virtual keyboard of the test's own in the session, as a user's keyboard.
    std::unique_ptr<WaylandKeySynthesizer> keyboard()
    {
        auto session = WaylandSession::open(s_session->runtimeDir() + u'/' + s_session->waylandDisplay());
        if (!session)
            return nullptr;
        m_wayland = std::move(*session);
        return WaylandKeySynthesizer::create(*m_wayland);
    }

    // The session's accessibility bus with a screen reader's wish on, as a desktop with
    // assistive technology runs it; false when at-spi2-core is missing.
    bool startAccessibilityBus()
    {
        accessible = testing::enableAccessibilityBus(bus.address());
        return accessible;
    }

    std::vector<qint64> kestrovaWindows() const
    {
        const auto tree = s_session->swaymsgTree();
        return tree ? windowsOfProcess(*tree, kestrova->processId()) : std::vector<qint64>{};
    }

    void pasteACopyChosenInClipboardHistoryIntoFoot()
    {
        // foot's own app ID: the paste chord follows it (Ctrl+Shift+V in a terminal).
        const QString marker = home.path() + QStringLiteral("/pasted");
        startCatTerminal(QStringLiteral("foot"), marker);
        if (HasFatalFailure())
            return;
        startKestrova();
        const QString copied = QStringLiteral("zebra crossing 42");
        s_session->start(QStringLiteral("wl-copy"), {copied});
        const auto recorded = [&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), copied) == 1; };
        ASSERT_TRUE(testing::waitUntil(recorded, 30s)) << "the copy was not recorded\n" << output();
        focus(QStringLiteral("foot"));
        auto keys = keyboard();
        ASSERT_TRUE(keys) << "no virtual keyboard in the session";

        openQuery(*keys, QStringLiteral("Clipboard History"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
        ASSERT_TRUE(keys->typeText(QStringLiteral("zebra")));
        ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
        EXPECT_TRUE(testing::waitUntil([&] { return contents(marker) == copied; }, 30s))
            << "the terminal received: \"" << contents(marker).toStdString() << "\"\n" << output();
    }

    static testing::SwaySession* s_session;
    testing::TemporaryHome home;
    testing::PrivateBus bus;
    std::unique_ptr<WaylandSession> m_wayland;
    std::unique_ptr<testing::KestrovaChild> kestrova;
    // Added to the program's environment (a sound server of the test's own).
    QProcessEnvironment extraEnvironment;
    bool withoutSwayIpc = false;
    bool accessible = false;
    std::vector<std::pair<QString, QProcess*>> m_terminals;
};
testing::SwaySession* KestrovaSwayTest::s_session = nullptr;

// The process's windows in swaymsg's tree with where they are and whether they float.
struct SwayWindowState {
    qint64 id = 0;
    bool floating = false;
    QRect rect;
};
void collectWindowsOfProcess(const QJsonObject& node, qint64 pid, bool floating, std::vector<SwayWindowState>& found)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        found.push_back({node.value(QStringLiteral("id")).toInteger(),
                         floating || node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con"),
                         QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                               r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt())});
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            collectWindowsOfProcess(child.toObject(), pid, floating || qstrcmp(list, "floating_nodes") == 0, found);
}

// A message maps without taking the keyboard from the window in front, so what the user goes on
// typing lands there, and sits at the foot of the output, centred, where the program puts it
// rather than where sway centres floating windows (over the palette's search field).
TEST_F(KestrovaSwayTest, TheStartsMessageLeavesTheKeyboardWithTheTerminalAndSitsAtTheFoot)
{
    const QString marker = home.path() + QStringLiteral("/typed");
    startCatTerminal(QStringLiteral("fixture.message"), marker);
    if (HasFatalFailure())
        return;
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    const QString typed = QStringLiteral("typed while the message shows");
    bool keyboardTaken = false;
    bool typing = false;
    std::optional<QRect> placed;
    // The start's notice about snippet keywords is the message.
    startKestrova([&] {
        const auto terminal = s_session->window(QStringLiteral("fixture.message"));
        keyboardTaken = keyboardTaken || !terminal || !terminal->focused;
        const auto tree = s_session->swaymsgTree();
        const auto message = tree ? testing::visibleSwayWindowOf(*tree, kestrova->processId()) : std::nullopt;
        if (message) {
            const QJsonObject r = message->value(QStringLiteral("rect")).toObject();
            const QRect rect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                             r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
            const int inset = int(kit::messageHUDEdgeInset);
            if (std::abs(rect.center().x() - 640) <= 1 && rect.bottom() + 1 == 720 - inset)
                placed = rect;
        }
        if (!typing) {
            typing = true;
            keys->typeText(typed);
        }
    });
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(keyboardTaken) << "the message took the keyboard from the terminal";
    EXPECT_TRUE(placed.has_value()) << "the message was never at the foot of the output";
    EXPECT_TRUE(testing::waitUntil([&] { return contents(marker) == typed; }, 30s))
        << "the terminal received: \"" << contents(marker).toStdString() << "\"\n" << output();
}

// The process's visible window titled `title` in swaymsg's tree.
std::optional<QJsonObject> windowTitled(const QJsonObject& node, qint64 pid, const QString& title)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid && node.value(QStringLiteral("name")).toString() == title
        && node.value(QStringLiteral("visible")).toBool())
        return node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            if (auto found = windowTitled(child.toObject(), pid, title))
                return found;
    return std::nullopt;
}

// The titles of the program's visible windows, the focused one marked, for a failure's message.
QStringList visibleWindowTitles(const QJsonObject& node, qint64 pid)
{
    QStringList titles;
    if (node.value(QStringLiteral("pid")).toInteger() == pid && node.value(QStringLiteral("visible")).toBool())
        titles << node.value(QStringLiteral("name")).toString() + (node.value(QStringLiteral("focused")).toBool() ? QStringLiteral(" (focused)") : QString());
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            titles << visibleWindowTitles(child.toObject(), pid);
    return titles;
}

// Dictation under sway: the panel shows while the terminal in front keeps the keyboard, and what
// was said into the microphone (a private PulseAudio whose microphone plays a spoken sentence)
// lands in the terminal when the shortcut, pressed through the shortcuts portal, ends it. A
// message of another feature shown meanwhile maps under an app ID of its own kind and leaves the
// panel where it was.
TEST_F(KestrovaSwayTest, DictationListensWithoutTakingTheKeyboardFromTheTerminalAndTypesThere)
{
    for (const char* program : {"pulseaudio", "pactl", "paplay", "espeak-ng"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils, espeak-ng are needed)";
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        GTEST_SKIP() << "python3 with numpy is needed to write the model";
    QProcess pulse;
    const std::shared_ptr<void> stopPulse(nullptr, [&pulse](void*) {
        pulse.terminate();
        if (!pulse.waitForFinished(5000)) {
            pulse.kill();
            pulse.waitForFinished(2000);
        }
    });
    ASSERT_TRUE(testing::startPrivatePulse(pulse, home.path(), true)) << pulse.readAll().toStdString();
    const auto pulseClient = [&](const QString& program, const QStringList& arguments) {
        return testing::runPulseClient(home.path(), program, arguments, childEnvironment());
    };
    const QString speech = home.path() + QStringLiteral("/speech.wav");
    QProcess speak;
    speak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, QStringLiteral("hello world, this is a dictation into another window")});
    ASSERT_TRUE(speak.waitForFinished(30000) && speak.exitCode() == 0) << speak.readAllStandardError().toStdString();
    // A tiny model of the test's own, whose words are known.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KESTROVA_SOURCE_DIR "/workers/voxscribe/testdata/tiny_parakeet.py"),
                  QDir(DictationModelStore::defaultRoot(home.paths())).filePath(folderName(DictationModel::redux)),
                  home.path() + QStringLiteral("/reference"), QStringLiteral("1"), QStringLiteral("steady")});
    ASSERT_TRUE(writer.waitForFinished(120000) && writer.exitCode() == 0) << writer.readAll().toStdString();
    QFile reference(home.path() + QStringLiteral("/reference/reference.json"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QString said = QJsonDocument::fromJson(reference.readAll()).object().value(QStringLiteral("text")).toString();
    ASSERT_FALSE(said.isEmpty());
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("dictationEnabled"), DefaultsValue::boolean(true));
        // Ctrl+Alt+J (stored with the Command and Option bits).
        defaults.setValue(HotKeyAction::dictation().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({38, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"dictation": {"mode": "toggle", "shortcut": "cmd+alt+j"}})");

    testing::FakeShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.isServing());
    const QString marker = home.path() + QStringLiteral("/dictated");
    startCatTerminal(QStringLiteral("fixture.dictation"), marker);
    if (HasFatalFailure())
        return;
    extraEnvironment.insert(QStringLiteral("PULSE_SERVER"), testing::privatePulseServer(home.path()));
    extraEnvironment.insert(QStringLiteral("KESTROVA_VOXSCRIBE_TEST_MODELS"), QStringLiteral("1"));
    startKestrova();
    if (HasFatalFailure())
        return;
    // Ctrl+Alt+J, bound through the portal.
    QString id;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const auto& bound : portal.boundShortcuts())
            if (bound.preferredTrigger == QStringLiteral("CTRL+ALT+j"))
                id = bound.id;
        return !id.isEmpty();
    }, 30s)) << [&] {
        std::string bound;
        for (const auto& shortcut : portal.boundShortcuts())
            bound += shortcut.id.toStdString() + " " + shortcut.preferredTrigger.toStdString() + "; ";
        return bound;
    }() << output();
    focus(QStringLiteral("fixture.dictation"));
    if (HasFatalFailure())
        return;

    portal.press(id);
    portal.release(id);
    bool keyboardTaken = false;
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto terminal = s_session->window(QStringLiteral("fixture.dictation"));
        keyboardTaken = keyboardTaken || !terminal || !terminal->focused;
        const auto tree = s_session->swaymsgTree();
        return tree && windowTitled(*tree, kestrova->processId(), QStringLiteral("Kestrova Dictation")).has_value();
    }, 30s)) << "the dictation panel did not show\n" << output();
    const auto rectOf = [](const QJsonObject& window) {
        const QJsonObject r = window.value(QStringLiteral("rect")).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    };
    const auto panelRect = [&]() -> std::optional<QRect> {
        const auto tree = s_session->swaymsgTree();
        const auto panel = tree ? windowTitled(*tree, kestrova->processId(), QStringLiteral("Kestrova Dictation")) : std::nullopt;
        return panel ? std::optional(rectOf(*panel)) : std::nullopt;
    };
    // Put where the program placed it once sway has moved it (centred, above the foot).
    std::optional<QRect> panelAt;
    ASSERT_TRUE(testing::waitUntil([&] {
        panelAt = panelRect();
        return panelAt && std::abs(panelAt->center().x() - 640) <= 1 && panelAt->bottom() < 720 && panelAt->top() > 360;
    }, 30s)) << "the dictation panel is not where the program put it: "
             << (panelAt ? QStringLiteral("%1,%2").arg(panelAt->x()).arg(panelAt->y()).toStdString() : std::string("gone"));
    // Another feature's message while the panel shows: it sits at its own place, takes no
    // keyboard, and leaves the panel where it was.
    // The start that hands the link over reports the refusal; the message is what counts here.
    (void)openLink(QStringLiteral("kestrova://no-such-place"));
    const QString refusal = DeepLinkCoordinator::cannotOpenMessage();
    std::optional<QRect> messageAt;
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto tree = s_session->swaymsgTree();
        const auto message = tree ? windowTitled(*tree, kestrova->processId(), refusal) : std::nullopt;
        if (!message)
            return false;
        messageAt = rectOf(*message);
        return messageAt->bottom() + 1 == 720 - int(kit::messageHUDEdgeInset);
    }, 30s)) << "the message never sat at the foot of the output\n" << output();
    const auto terminalDuringMessage = s_session->window(QStringLiteral("fixture.dictation"));
    keyboardTaken = keyboardTaken || !terminalDuringMessage || !terminalDuringMessage->focused;
    const auto panelAfter = panelRect();
    const auto describe = [](const std::optional<QRect>& r) {
        return r ? QStringLiteral("%1,%2 %3×%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString() : std::string("gone");
    };
    EXPECT_EQ(panelAfter, panelAt) << "the message moved the dictation panel from " << describe(panelAt) << " to "
                                   << describe(panelAfter) << " (the message at " << describe(messageAt) << ")";
    ASSERT_TRUE(pulseClient(QStringLiteral("paplay"), {QStringLiteral("--device=mic"), speech}));
    const auto terminal = s_session->window(QStringLiteral("fixture.dictation"));
    keyboardTaken = keyboardTaken || !terminal || !terminal->focused;
    EXPECT_FALSE(keyboardTaken) << "the dictation panel or the message took the keyboard from the terminal";
    portal.press(id);
    portal.release(id);
    const QString expected = DictationTextFormatter::format(said, std::nullopt, true);
    EXPECT_TRUE(testing::waitUntil([&] { return contents(marker) == expected; }, 60s))
        << "the terminal received \"" << contents(marker).toStdString() << "\", not \"" << expected.toStdString() << "\"\n" << output();
}

// The Notes window floats whole whatever its note's title holds, percent signs and digits too,
// which must not stand in for the numbers of sway's command.
TEST_F(KestrovaSwayTest, TheNotesWindowFloatsWhateverItsNotesTitleHolds)
{
    turnNotesOn(true);
    if (HasFatalFailure())
        return;
    // The window is titled after the note's file.
    const QString title = QStringLiteral("Sale 50%1 off");
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/") + title + QStringLiteral(".md"), "Prices.");
    startKestrova();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openLink(QStringLiteral("kestrova://note/")
                         + QString::fromLatin1(QUrl::toPercentEncoding(title + QStringLiteral(".md")))))
        << output();
    std::optional<QJsonObject> notes;
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto tree = s_session->swaymsgTree();
        notes = tree ? windowTitled(*tree, kestrova->processId(), title) : std::nullopt;
        return notes && notes->value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
    }, 30s)) << (notes ? "the Notes window was tiled" : "no Notes window showed") << "\n" << output();
}

// A new note floats at the Notes window's own size, not at the tiled size sway told
// the window while mapping it, which would leave it as large as the output and hanging off its
// foot wherever the program put it.
TEST_F(KestrovaSwayTest, ANewNoteFloatsAtTheNotesWindowsOwnSize)
{
    // Fitting the window to its note would ask for a size of its own after the tiled one.
    turnNotesOn(false);
    if (HasFatalFailure())
        return;
    startKestrova();
    if (HasFatalFailure())
        return;
    // The user's keyboard, which closes the window.
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    std::optional<QJsonObject> notes;
    const auto floats = [&] { return notes && notes->value(QStringLiteral("type")).toString() == QLatin1String("floating_con"); };
    const auto size = [&] {
        const QJsonObject r = notes ? notes->value(QStringLiteral("rect")).toObject() : QJsonObject();
        return QSize(r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    };
    QString title;
    const auto findNotes = [&] {
        const auto tree = s_session->swaymsgTree();
        notes = tree ? windowTitled(*tree, kestrova->processId(), title) : std::nullopt;
    };
    // An empty note: the smallest size.
    const QSize expected(int(notes_window::kMinimumWidth), int(notes_window::kMinimumHeight));
    // Twice, the window hidden in between, as the user closes the Notes window and makes another
    // note: each showing maps the window anew.
    for (const QString& made : {QStringLiteral("Untitled"), QStringLiteral("Untitled 2")}) {
        title = made;
        SCOPED_TRACE(made.toStdString());
        ASSERT_TRUE(openLink(QStringLiteral("kestrova://command/create-note"))) << output();
        EXPECT_TRUE(testing::waitUntil([&] {
            findNotes();
            return floats() && size() == expected;
        }, 30s)) << (!notes ? "no Notes window showed" : !floats() ? "the Notes window was tiled" : "the Notes window floats at ")
                 << (notes && floats() ? QStringLiteral("%1×%2").arg(size().width()).arg(size().height()).toStdString() : std::string())
                 << "\n" << output();
        ASSERT_TRUE(keys->typeText(QStringLiteral("\x1b")));
        ASSERT_TRUE(testing::waitUntil([&] {
            findNotes();
            return !notes;
        }, 30s)) << "Escape left the Notes window up";
    }
}

// The first-run window under sway is its rounded translucent card, the output showing at its
// four corners, and it comes alone with the keyboard: no full-screen intro that sway would place
// and focus itself, covering the window it was meant to hand over to.
TEST_F(KestrovaSwayTest, TheFirstRunWindowIsARoundedCardWithTheKeyboardAndNoFullScreenIntro)
{
    if (QStandardPaths::findExecutable(QStringLiteral("grim")).isEmpty())
        GTEST_SKIP() << "grim is not installed";
    ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded")));
    kestrova = std::make_unique<testing::KestrovaChild>(QStringLiteral(KESTROVA_BINARY), childEnvironment());
    ASSERT_TRUE(kestrova->start()) << kestrova->outputText();
    std::vector<SwayShown> shown;
    std::optional<SwayShown> welcome;
    bool wholeOutput = false;
    const auto look = [&] {
        shown.clear();
        if (const auto tree = s_session->swaymsgTree())
            collectShownOf(*tree, kestrova->processId(), shown);
        welcome.reset();
        for (const SwayShown& window : shown) {
            wholeOutput = wholeOutput || window.fullScreen || (window.rect.width() >= 1200 && window.rect.height() >= 650);
            if (window.name == QStringLiteral("Welcome to Kestrova") && window.focused)
                welcome = window;
        }
    };
    ASSERT_TRUE(testing::waitUntil([&] { look(); return welcome.has_value(); }, 60s))
        << "the first-run window did not take the keyboard\n" << output();
    // Past the time an intro would play.
    for (int i = 0; i < 20; ++i) {
        look();
        testing::spinFor(250ms);
    }
    EXPECT_FALSE(wholeOutput) << "a window of the program covered the output";
    ASSERT_TRUE(welcome) << "the first-run window lost the keyboard";
    const QRect frame = welcome->rect;
    QString problem;
    QImage screen;
    const auto clearCorners = [&] {
        const QString path = home.path() + QStringLiteral("/sway-first-run.png");
        QProcess grim;
        grim.setProcessEnvironment(s_session->environment());
        grim.start(QStringLiteral("grim"), {path});
        if (!grim.waitForFinished(30000) || grim.exitCode() != 0) {
            problem = QStringLiteral("grim failed: ") + QString::fromUtf8(grim.readAllStandardError());
            return false;
        }
        screen = QImage(path);
        if (screen.isNull() || !QRect(QPoint(30, 30), screen.size() - QSize(60, 60)).contains(frame)) {
            problem = QStringLiteral("no screenshot with the window inside it");
            return false;
        }
        const auto grey = [&](int x, int y) { return qGray(screen.pixel(x, y)); };
        const int desktop = grey(frame.left() - 20, frame.center().y());
        const int drawn = grey(frame.center().x(), frame.top() + 30);
        if (std::abs(drawn - desktop) < 12) {
            problem = QStringLiteral("the card is not drawn (%1 against the output's %2)").arg(drawn).arg(desktop);
            return false;
        }
        for (const QPoint corner : {QPoint(frame.left() + 2, frame.top() + 2), QPoint(frame.right() - 2, frame.top() + 2),
                                    QPoint(frame.left() + 2, frame.bottom() - 2), QPoint(frame.right() - 2, frame.bottom() - 2)})
            if (std::abs(grey(corner.x(), corner.y()) - desktop) > 6) {
                problem = QStringLiteral("the corner at %1,%2 is filled (%3 against the output's %4)")
                              .arg(corner.x()).arg(corner.y()).arg(grey(corner.x(), corner.y())).arg(desktop);
                return false;
            }
        return true;
    };
    const bool cut = testing::waitUntil(clearCorners, 60s);
    if (!cut && !screen.isNull())
        screen.save(testing::screenshotFolder(QStringLiteral("sway")) + QStringLiteral("/first-run.png"));
    EXPECT_TRUE(cut) << problem.toStdString() << "\n" << output();
}

// sway tells no program where the pointer is: the palette opens centred on the output that has
// the keyboard focus, the one the user works on, not on the first output. A session of its own,
// with a second output beside the first.
TEST_F(KestrovaSwayTest, ThePaletteOpensOnTheFocusedOutput)
{
    testing::SwaySession sway;
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("create_output")));
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("output HEADLESS-1 position 0 0")));
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("output HEADLESS-2 mode 1280x720 position 1280 0")));
    testing::KestrovaChild program(QStringLiteral(KESTROVA_BINARY), childEnvironment(&sway));
    ASSERT_TRUE(program.start()) << program.outputText();
    const auto shownWindows = [&] {
        const auto tree = sway.swaymsgTree();
        return tree && testing::visibleSwayWindowOf(*tree, program.processId()).has_value();
    };
    // The start's notice first, as a user reads it.
    bool noticeShown = false;
    ASSERT_TRUE(testing::waitUntil([&] {
        const bool showing = shownWindows();
        noticeShown = noticeShown || showing;
        return noticeShown && !showing;
    }, 30s)) << program.outputText();
    const auto palette = [&]() -> std::optional<QRect> {
        const auto tree = sway.swaymsgTree();
        const auto found = tree ? testing::visibleSwayWindowOf(*tree, program.processId()) : std::nullopt;
        if (!found || !found->value(QStringLiteral("focused")).toBool())
            return std::nullopt;
        const QJsonObject r = found->value(QStringLiteral("rect")).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(), r.value(QStringLiteral("width")).toInt(),
                     r.value(QStringLiteral("height")).toInt());
    };
    for (const auto& [output, left] : {std::pair{"HEADLESS-2", 1280}, std::pair{"HEADLESS-1", 0}}) {
        ASSERT_TRUE(sway.swaymsg(QStringLiteral("focus output %1").arg(QLatin1String(output))));
        ASSERT_TRUE(program.toggle());
        std::optional<QRect> shown;
        EXPECT_TRUE(testing::waitUntil([&] {
            shown = palette();
            return shown && std::abs(shown->center().x() - (left + 640)) <= 1;
        }, 30s)) << output << ": the palette is at " << (shown ? shown->x() : -1) << "\n" << program.outputText();
        ASSERT_TRUE(program.toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return !shownWindows(); }, 30s)) << "the palette stayed";
    }
}

// A window hidden just as the compositor answers its last frame: Qt 6.4 destroys that frame's
// callback on its own thread as the answer comes, and again on the main thread as the window
// hides, and libwayland aborts the program. A preloaded library holds the toolkit's thread between
// its destroying and its forgetting, as a loaded machine does now and then, so that a few shows
// and hides of the palette meet that moment; the program must end as it should after them.
TEST_F(KestrovaSwayTest, WindowsHiddenAsTheCompositorAnswersTheirFrameLeaveTheProgramRunning)
{
    extraEnvironment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SLOW_FRAME_FORGETTING));
    startKestrova();
    if (HasFatalFailure())
        return;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(toggle()) << output();
        ASSERT_TRUE(testing::waitUntil([&] { return paletteFocused(); }, 30s)) << "the palette did not show\n" << output();
        ASSERT_TRUE(toggle()) << output();
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteWindow().has_value(); }, 30s)) << "the palette stayed\n" << output();
    }
    // A crash meanwhile, or on the way out, fails the test here with the program's stacks.
    kestrova->stop();
}

// A letter typed the moment `kestrova toggle` has the palette on screen goes to it, not to the
// terminal the user was in: sway hands the keyboard over as it maps the palette, and nothing of
// the X11 session's key hold runs here.
TEST_F(KestrovaSwayTest, ALetterTypedTheMomentToggleShowsThePaletteReachesIt)
{
    const QString marker = home.path() + QStringLiteral("/typed-behind");
    startCatTerminal(QStringLiteral("fixture.palette-early"), marker);
    if (HasFatalFailure())
        return;
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        focus(QStringLiteral("fixture.palette-early"));
        ASSERT_TRUE(toggle()) << output();
        ASSERT_TRUE(testing::waitUntil([&] { return paletteWindow().has_value(); }, 30s)) << "the palette did not show\n" << output();
        const int shownHeight = paletteHeight();
        ASSERT_TRUE(keys->typeText(QStringLiteral("l")));
        EXPECT_TRUE(testing::waitUntil([&] { return paletteHeight() != shownHeight && paletteHeight() > 0; }, 30s))
            << "the letter did not reach the palette (height " << shownHeight << " → " << paletteHeight() << ", focused "
            << paletteFocused() << ")\n" << output();
        ASSERT_TRUE(keys->pressKey(KeySynthesizer::Key::backspace));
        ASSERT_TRUE(testing::waitUntil([&] { return paletteHeight() == shownHeight; }, 30s)) << "the palette did not take Backspace";
        ASSERT_TRUE(toggle()) << output();
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteWindow().has_value(); }, 30s)) << "the palette stayed\n" << output();
    }
    EXPECT_EQ(contents(marker), QString()) << "keys meant for the palette reached the terminal";
    kestrova->stop();
}

// With two outputs: the Notes window first opens on the output with the keyboard focus, not on
// the first one; shown again from the palette over a terminal on the other output it opens where
// it was left, and closing it gives the keyboard back to the terminal, not to the palette that
// is gone (which would leave it on the Notes window's empty workspace). A session of its own.
TEST_F(KestrovaSwayTest, TheNotesWindowOpensOnTheFocusedOutputAndGivesTheKeyboardBackAcrossOutputs)
{
    turnNotesOn(false);
    if (HasFatalFailure())
        return;
    testing::SwaySession sway;
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("create_output")));
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("output HEADLESS-1 position 0 0")));
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("output HEADLESS-2 mode 1280x720 position 1280 0")));
    const QString terminal = QStringLiteral("fixture.notes");
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("focus output HEADLESS-1")));
    sway.startTerminal(terminal, QStringLiteral("notes-fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return sway.window(terminal).has_value(); }, 30s)) << "foot did not map";
    testing::KestrovaChild program(QStringLiteral(KESTROVA_BINARY), childEnvironment(&sway));
    ASSERT_TRUE(program.start()) << program.outputText();
    const auto shownWindow = [&]() -> std::optional<QJsonObject> {
        const auto tree = sway.swaymsgTree();
        return tree ? testing::visibleSwayWindowOf(*tree, program.processId()) : std::nullopt;
    };
    bool noticeShown = false;
    ASSERT_TRUE(testing::waitUntil([&] {
        const bool showing = shownWindow().has_value();
        noticeShown = noticeShown || showing;
        return noticeShown && !showing;
    }, 30s)) << program.outputText();
    auto wayland = WaylandSession::open(sway.runtimeDir() + u'/' + sway.waylandDisplay());
    ASSERT_TRUE(wayland.has_value()) << wayland.error().toStdString();
    auto keys = WaylandKeySynthesizer::create(**wayland);
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";

    // The Notes window while it floats with the keyboard, titled as `title` or, without one, as a
    // new note: its frame.
    const auto focusedNotes = [&](const QString& title) -> std::optional<QRect> {
        const auto tree = sway.swaymsgTree();
        const auto found = tree ? testing::visibleSwayWindowOf(*tree, program.processId()) : std::nullopt;
        const QString name = found ? found->value(QStringLiteral("name")).toString() : QString();
        if (!found || !(title.isEmpty() ? name.startsWith(QStringLiteral("Untitled")) : name == title)
            || found->value(QStringLiteral("type")).toString() != QLatin1String("floating_con")
            || !found->value(QStringLiteral("focused")).toBool())
            return std::nullopt;
        const QJsonObject r = found->value(QStringLiteral("rect")).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(), r.value(QStringLiteral("width")).toInt(),
                     r.value(QStringLiteral("height")).toInt());
    };
    const auto onSecondOutput = [](const std::optional<QRect>& frame) { return frame && frame->left() >= 1280 && frame->right() < 2560; };
    const auto describe = [](const std::optional<QRect>& frame) {
        return frame ? QStringLiteral("%1,%2 %3×%4").arg(frame->x()).arg(frame->y()).arg(frame->width()).arg(frame->height()).toStdString()
                     : std::string("not focused");
    };

    // sway itself centres the new window on the focused output as it maps it, before the program
    // places it: the place is read once the note has taken what was typed into it.
    ASSERT_TRUE(sway.swaymsg(QStringLiteral("focus output HEADLESS-2")));
    ASSERT_TRUE(program.handOver({QStringLiteral("kestrova://command/create-note")})) << program.outputText();
    ASSERT_TRUE(testing::waitUntil([&] { return focusedNotes({}).has_value(); }, 30s))
        << "the Notes window did not take the keyboard\n" << program.outputText();
    ASSERT_TRUE(keys->typeText(QStringLiteral("Plan")));
    std::optional<QRect> notes;
    ASSERT_TRUE(testing::waitUntil([&] {
        notes = focusedNotes(QStringLiteral("Plan"));
        return notes.has_value();
    }, 30s)) << "the note did not take the typing\n" << program.outputText();
    EXPECT_TRUE(onSecondOutput(notes)) << "the Notes window is at " << describe(notes) << "\n" << program.outputText();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\x1b")));
    ASSERT_TRUE(testing::waitUntil([&] { return !shownWindow(); }, 30s)) << "Escape left the Notes window up";

    ASSERT_TRUE(sway.swaymsg(QStringLiteral("[con_id=%1] focus").arg(sway.window(terminal)->id)));
    ASSERT_TRUE(testing::waitUntil([&] { return sway.window(terminal)->focused; }, 30s));
    ASSERT_TRUE(program.toggle());
    int searchHeight = 0;
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto palette = shownWindow();
        searchHeight = palette ? palette->value(QStringLiteral("rect")).toObject().value(QStringLiteral("height")).toInt() : 0;
        return palette && palette->value(QStringLiteral("focused")).toBool();
    }, 30s)) << "the palette did not take the keyboard\n" << program.outputText();
    ASSERT_TRUE(keys->typeText(QStringLiteral("Create Note")));
    // Its rows show: the panel changes height.
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto palette = shownWindow();
        const int height = palette ? palette->value(QStringLiteral("rect")).toObject().value(QStringLiteral("height")).toInt() : 0;
        return height > 0 && height != searchHeight;
    }, 30s)) << "no rows for Create Note\n" << program.outputText();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    // Where it was left, away from the terminal (sway first maps it beside the palette).
    ASSERT_TRUE(testing::waitUntil([&] {
        notes = focusedNotes({});
        return onSecondOutput(notes);
    }, 30s)) << "the Notes window is at " << describe(notes) << "\n" << program.outputText();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\x1b")));
    EXPECT_TRUE(testing::waitUntil([&] { return sway.window(terminal) && sway.window(terminal)->focused; }, 30s))
        << "the terminal did not get the keyboard back\n" << program.outputText();
}

TEST_F(KestrovaSwayTest, LeftHalfMovesTheFocusedWindowThroughSwaysIpc)
{
    s_session->startTerminal(QStringLiteral("fixture.layout"), QStringLiteral("layout-fixture"));
    ASSERT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.layout")).has_value(); }, 30s));
    startKestrova();
    focus(QStringLiteral("fixture.layout"));

    ASSERT_TRUE(openLink(QStringLiteral("kestrova://window-command/left-half"))) << output();
    EXPECT_TRUE(landsOnTheLeftHalf(QStringLiteral("fixture.layout")))
        << [] {
               const auto w = s_session->window(QStringLiteral("fixture.layout")).value_or(testing::SwaySession::Window{});
               return QStringLiteral("%1,%2 %3×%4 floating %5").arg(w.frame.x()).arg(w.frame.y()).arg(w.frame.width()).arg(w.frame.height()).arg(w.floating).toStdString();
           }()
        << " " << output();
}

// A tiling window manager tiles what it is not told to float: the link's confirmation floats at
// its own size instead of splitting the workspace, and the palette that grows below its search
// field keeps its footer on the 1280×720 output.
TEST_F(KestrovaSwayTest, TheConfirmationFloatsAndTheGrownPaletteStaysOnTheOutput)
{
    const auto windows = [&] {
        std::vector<SwayWindowState> found;
        if (const auto tree = s_session->swaymsgTree())
            collectWindowsOfProcess(*tree, kestrova->processId(), false, found);
        return found;
    };
    // The start's notice too: a message, not a window to give the whole output.
    std::vector<SwayWindowState> tiledNotices;
    startKestrova([&] {
        for (const SwayWindowState& w : windows())
            if (!w.floating || w.rect.width() >= 1280)
                tiledNotices.push_back(w);
    });
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(tiledNotices.empty()) << "the notice was tiled at " << tiledNotices.front().rect.width() << " px";
    const auto describe = [&] {
        std::string text;
        for (const SwayWindowState& w : windows())
            text += QStringLiteral("%1: %2,%3 %4×%5 floating %6\n").arg(w.id).arg(w.rect.x()).arg(w.rect.y())
                        .arg(w.rect.width()).arg(w.rect.height()).arg(w.floating).toStdString();
        return text;
    };
    // Not allowed for good, so it asks first.
    ASSERT_TRUE(openLink(QStringLiteral("kestrova://window-command/right-half"))) << output();
    ASSERT_TRUE(testing::waitUntil([&] { return !windows().empty(); }, 30s)) << "no confirmation showed\n" << output();
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto shown = windows();
        return !shown.empty() && std::ranges::all_of(shown, [](const SwayWindowState& w) { return w.floating && w.rect.width() < 1280; });
    }, 30s)) << describe() << output();
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n"))); // Return: the default answer, Cancel
    ASSERT_TRUE(testing::waitUntil([&] { return windows().empty(); }, 30s)) << "the confirmation stayed\n" << describe();

    openQuery(*keys, QStringLiteral("s"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto palette = paletteWindow();
        if (!palette)
            return false;
        const QJsonObject r = palette->value(QStringLiteral("rect")).toObject();
        return r.value(QStringLiteral("height")).toInt() > 300
               && r.value(QStringLiteral("y")).toInt() + r.value(QStringLiteral("height")).toInt() <= 720;
    }, 30s)) << describe() << output();
}

TEST_F(KestrovaSwayTest, ThePortalsPressOfTheLauncherShortcutTogglesThePalette)
{
    testing::FakeShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.isServing());
    startKestrova();
    const QString id = QStringLiteral("kestrova-40-%1").arg(modflags::kCarbonCommand | modflags::kCarbonOption);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto bound = portal.boundShortcuts();
            return std::ranges::any_of(bound, [&](const auto& s) { return s.id == id && s.preferredTrigger == QStringLiteral("CTRL+ALT+k"); });
        },
        30s))
        << output();
    const auto before = kestrovaWindows();

    portal.press(id);
    portal.release(id);
    ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().size() > before.size(); }, 30s)) << output();

    portal.press(id);
    portal.release(id);
    EXPECT_TRUE(testing::waitUntil([&] { return kestrovaWindows().size() == before.size(); }, 30s)) << output();
}

// Conditions that last (no global shortcuts without a portal that offers them, no window opacity
// on Qt's Wayland platform) are said once, not at every show of the palette.
TEST_F(KestrovaSwayTest, ALastingConditionIsLoggedOnceHoweverOftenThePaletteShows)
{
    startKestrova();
    for (int show = 0; show < 4; ++show) {
        ASSERT_TRUE(toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return paletteFocused(); }, 30s)) << "the palette did not show\n" << output();
        ASSERT_TRUE(toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return !paletteWindow().has_value(); }, 30s)) << "the palette stayed\n" << output();
    }
    const QString said = QString::fromUtf8(kestrova->output());
    EXPECT_LE(said.count(u"could not register hotkey") + said.count(u"no hotkey is registered"), 1) << output();
    EXPECT_EQ(said.count(u"does not support setting window opacity"), 0) << output();
}

// A short snippet is typed through the virtual keyboard; a long or multi-line one goes through
// the clipboard and the terminal's paste chord, which follows the app ID (foot's desktop entry
// ID here, reverse-DNS as Wayland app IDs often are).
struct SnippetDelivery {
    const char* name;
    const char* appID;
    const char* text;
    friend void PrintTo(const SnippetDelivery& delivery, std::ostream* os) { *os << delivery.name; }
};
class KestrovaSwaySnippetTest : public KestrovaSwayTest, public ::testing::WithParamInterface<SnippetDelivery> {};

TEST_P(KestrovaSwaySnippetTest, ASnippetChosenInThePaletteArrivesInTheFocusedTerminal)
{
    const SnippetDelivery delivery = GetParam();
    const QString text = QString::fromUtf8(delivery.text);
    const QString appID = QString::fromLatin1(delivery.appID);
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/only.md"),
                   "---\nname: \"Only\"\n---\n" + text.toUtf8());
    const QString marker = home.path() + QStringLiteral("/typed");
    startCatTerminal(appID, marker);
    if (HasFatalFailure())
        return;
    startKestrova();
    focus(appID);
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";

    openQuery(*keys, QStringLiteral("Search Snippets"));
    if (HasFatalFailure())
        return;
    // Return opens the snippets; the one snippet is the row that Return then inserts, before or
    // after the filter follows the name.
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("Only")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil([&] { return contents(marker) == text; }, 30s))
        << "the terminal received: \"" << contents(marker).toStdString() << "\"\n" << output();
    EXPECT_TRUE(testing::waitUntil([&] { return s_session->window(appID)->focused; }, 30s)) << "the terminal did not get the keyboard back";
}

INSTANTIATE_TEST_SUITE_P(
    TypedAndPasted, KestrovaSwaySnippetTest,
    ::testing::Values(SnippetDelivery{"Typed", "fixture.snippet", "1 Main Street, Springfield"},
                      SnippetDelivery{"Pasted", "org.codeberg.dnkl.foot", "Dear Ann,\nthe parcel left today.\nBest regards, Bo"}),
    [](const ::testing::TestParamInfo<SnippetDelivery>& info) { return std::string(info.param.name); });

// The palette opened over a note: the snippet chosen there goes into the note's editor, which
// the program finds although sway's id for the window in front names none of its widgets.
TEST_F(KestrovaSwayTest, ASnippetChosenInThePaletteOverANoteGoesIntoTheNote)
{
    turnNotesOn(false);
    if (HasFatalFailure())
        return;
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/only.md"), "---\nname: \"Only\"\n---\nroad 42");
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    // The note's window, titled after its first line, while it has the keyboard.
    const auto noteFocused = [&](const QString& title) {
        const auto tree = s_session->swaymsgTree();
        const auto found = tree ? windowTitled(*tree, kestrova->processId(), title) : std::nullopt;
        return found && found->value(QStringLiteral("focused")).toBool();
    };
    ASSERT_TRUE(openLink(QStringLiteral("kestrova://command/create-note"))) << output();
    ASSERT_TRUE(testing::waitUntil([&] { return noteFocused(QStringLiteral("Untitled")); }, 30s))
        << "the Notes window did not take the keyboard\n" << output();
    ASSERT_TRUE(keys->typeText(QStringLiteral("Plan ")));
    ASSERT_TRUE(testing::waitUntil([&] { return noteFocused(QStringLiteral("Plan")); }, 30s)) << "the note did not take the typing\n"
                                                                                               << output();

    openQuery(*keys, QStringLiteral("Search Snippets"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("Only")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil([&] { return noteFocused(QStringLiteral("Plan road 42")); }, 30s))
        << "the note did not get the snippet; windows: " << [&] {
               const auto tree = s_session->swaymsgTree();
               return tree ? visibleWindowTitles(*tree, kestrova->processId()).join(QStringLiteral(", ")).toStdString() : std::string("?");
           }() << "\n" << output();
    // Closed, so that the next test's program starts without it.
    ASSERT_TRUE(keys->typeText(QStringLiteral("\x1b")));
}

// Settings chosen in the palette and letters typed at once, a key every 60-120 ms: the palette
// goes once the settings window, another process's, has the keyboard, and the letters reach that
// window's search field in order, those typed while it was on its way too.
TEST_F(KestrovaSwayTest, SettingsChosenInThePaletteTakesTheKeyboardAndTheLettersTypedAtOnce)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    openQuery(*keys, QStringLiteral("kestrova settings"));
    if (HasFatalFailure())
        return;
    // The settings process is the main one's child, with windows of its own in sway's tree.
    const auto settingsPid = [&]() -> qint64 {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(kestrova->processId()));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& child : children.readAll().split(' ')) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && command.open(QIODevice::ReadOnly) && command.readAll().contains("--role=settings"))
                return child.trimmed().toLongLong();
        }
        return 0;
    };
    qint64 paletteGone = -1;
    qint64 settingsFocused = -1;
    QElapsedTimer sinceChoice;
    const auto observe = [&] {
        const qint64 now = sinceChoice.elapsed();
        if (paletteGone < 0 && !paletteWindow())
            paletteGone = now;
        if (settingsFocused < 0) {
            const qint64 pid = settingsPid();
            const auto tree = pid ? s_session->swaymsgTree() : std::nullopt;
            std::vector<SwayShown> shown;
            if (tree)
                collectShownOf(*tree, pid, shown);
            if (std::ranges::any_of(shown, [](const SwayShown& window) { return window.focused; }))
                settingsFocused = now;
        }
        return paletteGone >= 0 && settingsFocused >= 0;
    };
    const QString typed = QStringLiteral("keyb");
    sinceChoice.start();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const qint64 next = sinceChoice.elapsed() + 60 + 20 * (i % 4);
        while (sinceChoice.elapsed() < next) {
            observe();
            testing::spinFor(std::chrono::milliseconds(std::clamp<qint64>(next - sinceChoice.elapsed(), 0, 10)));
        }
        ASSERT_TRUE(keys->typeText(typed.mid(i, 1)));
    }
    const qint64 typedAfter = sinceChoice.elapsed();
    ASSERT_TRUE(testing::waitUntil(observe, 30s))
        << "palette gone after " << paletteGone << " ms, settings window with the keyboard after " << settingsFocused << " ms\n" << output();
    // The text of the settings process's focused field, as a screen reader reads it.
    const auto fieldText = [&]() -> std::optional<QString> {
        const qint64 pid = settingsPid();
        const QStringList read = testing::readOverAtspi([pid] {
            QStringList found;
            testing::forEachApplication(pid, [&](AtspiAccessible* app) {
                testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                    const AtspiRole role = atspi_accessible_get_role(node, nullptr);
                    if (role != ATSPI_ROLE_TEXT && role != ATSPI_ROLE_ENTRY)
                        return true;
                    AtspiStateSet* states = atspi_accessible_get_state_set(node);
                    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
                    if (states)
                        g_object_unref(states);
                    if (!focused)
                        return true;
                    if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                        found = {testing::atspiText(atspi_text_get_text(content, 0, -1, nullptr))};
                        g_object_unref(content);
                    }
                    return false;
                });
                return found.isEmpty();
            });
            return found;
        });
        return read.size() == 1 ? std::optional<QString>(read.front()) : std::nullopt;
    };
    std::optional<QString> field;
    const bool arrived = testing::waitUntil([&] { return (field = fieldText()) && *field == typed; }, 30s);
    std::cout << "[ figures ] sway: letters typed by " << typedAfter << " ms; palette gone after " << paletteGone
              << " ms; settings window with the keyboard after " << settingsFocused << " ms; its field holds \""
              << field.value_or(QStringLiteral("(none)")).toStdString() << "\"\n";
    EXPECT_TRUE(arrived) << "the settings window's field holds \"" << field.value_or(QStringLiteral("(no field)")).toStdString() << "\"\n" << output();
}

TEST_F(KestrovaSwayTest, AnotherProgramsCopyChosenInClipboardHistoryIsPastedIntoTheTerminal)
{
    pasteACopyChosenInClipboardHistoryIntoFoot();
}

// Other wlroots compositors have no IPC of sway's; the window that gets the paste is found
// through the compositor's list of toplevels, which sway offers as well.
TEST_F(KestrovaSwayTest, WithoutSwaysIpcTheCopyIsPastedIntoTheTerminalFoundInTheToplevelList)
{
    withoutSwayIpc = true;
    pasteACopyChosenInClipboardHistoryIntoFoot();
}

// Without sway's IPC the window switcher lists the windows from the compositor's toplevel list:
// the one whose title the query finds gets the keyboard on Return; moving it is refused.
TEST_F(KestrovaSwayTest, WithoutSwaysIpcTheSwitcherFocusesTheWindowItsQueryFindsAndMovesAreRefused)
{
    withoutSwayIpc = true;
    for (const char* appID : {"fixture.one", "fixture.two"}) {
        s_session->startTerminal(QString::fromLatin1(appID), QString::fromLatin1(appID) + QStringLiteral("-window"));
        ASSERT_TRUE(testing::waitUntil([&] { return s_session->window(QString::fromLatin1(appID)).has_value(); }, 30s));
    }
    startKestrova();
    focus(QStringLiteral("fixture.one"));
    focus(QStringLiteral("fixture.two"));
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";

    ASSERT_TRUE(openLink(QStringLiteral("kestrova://command/switch-windows"))) << output();
    ASSERT_TRUE(testing::waitUntil([&] { return paletteFocused(); }, 30s)) << "the switcher did not open\n" << output();
    // The rows follow once the list is read; Return before them would choose nothing.
    ASSERT_TRUE(testing::waitUntil([&] { return paletteHeight() > 100; }, 30s)) << "no rows in the switcher\n" << output();
    // The query filters the rows as each key arrives, so Return after it takes the one left.
    ASSERT_TRUE(keys->typeText(QStringLiteral("one-window\n")));
    EXPECT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.one"))->focused; }, 30s))
        << "the chosen window did not get the keyboard\n" << output();

    // The list has no frames to move and doesn't say which program is in front.
    const struct {
        const char* link;
        QString said;
    } refusals[] = {
        {"kestrova://window-command/left-half", QStringLiteral("lets apps list and focus other apps' windows, but not move or resize them")},
        {"kestrova://command/search-menu-items", QStringLiteral("doesn't tell apps which app is in front")},
    };
    for (const auto& refusal : refusals) {
        const qsizetype before = kestrova->output().size();
        ASSERT_TRUE(openLink(QString::fromLatin1(refusal.link))) << refusal.link;
        EXPECT_TRUE(testing::waitUntil([&] { return QString::fromUtf8(kestrova->output().mid(before)).contains(refusal.said); }, 30s))
            << refusal.link << " did not say: " << refusal.said.toStdString() << "\n" << output();
    }
    EXPECT_FALSE(s_session->window(QStringLiteral("fixture.one"))->floating) << "a window was moved after all";
}

TEST_F(KestrovaSwayTest, LeftHalfRunFromThePaletteMovesTheWindowInFront)
{
    const QString marker = home.path() + QStringLiteral("/unused");
    startCatTerminal(QStringLiteral("fixture.palette-layout"), marker);
    if (HasFatalFailure())
        return;
    startKestrova();
    focus(QStringLiteral("fixture.palette-layout"));
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";

    openQuery(*keys, QStringLiteral("Left Half"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(landsOnTheLeftHalf(QStringLiteral("fixture.palette-layout"))) << output();
    EXPECT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.palette-layout"))->focused; }, 30s))
        << "the window did not get the keyboard back";
    EXPECT_EQ(contents(marker), QString()) << "keys meant for the palette reached the window";
}

// The Notes window, a panel of the program's own with no window it belongs to, in front as
// "Left Half" runs from the palette: a panel goes where its owner goes, so it stays where it is
// and the user hears there is nothing to arrange, although sway's id for it names no widget.
TEST_F(KestrovaSwayTest, LeftHalfRunFromThePaletteOverTheNotesWindowLeavesThePanelWhereItIs)
{
    turnNotesOn(false);
    if (HasFatalFailure())
        return;
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    const auto notes = [&]() -> std::optional<QJsonObject> {
        const auto tree = s_session->swaymsgTree();
        return tree ? windowTitled(*tree, kestrova->processId(), QStringLiteral("Untitled")) : std::nullopt;
    };
    const auto frame = [](const QJsonObject& w) {
        const QJsonObject r = w.value(QStringLiteral("rect")).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(), r.value(QStringLiteral("width")).toInt(),
                     r.value(QStringLiteral("height")).toInt());
    };
    ASSERT_TRUE(openLink(QStringLiteral("kestrova://command/create-note"))) << output();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto w = notes();
            return w && w->value(QStringLiteral("focused")).toBool()
                   && w->value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
        },
        30s))
        << "the Notes window did not float with the keyboard\n" << output();
    const QRect before = frame(*notes());

    openQuery(*keys, QStringLiteral("Left Half"));
    if (HasFatalFailure())
        return;
    const qsizetype said = kestrova->output().size();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil(
        [&] { return QString::fromUtf8(kestrova->output().mid(said)).contains(QStringLiteral("There is no window to arrange.")); }, 30s))
        << output();
    const auto after = notes();
    const auto titles = [&] {
        const auto tree = s_session->swaymsgTree();
        return tree ? visibleWindowTitles(*tree, kestrova->processId()).join(QStringLiteral(", ")).toStdString() : std::string();
    };
    ASSERT_TRUE(after) << "the Notes window went away; the program's windows: " << titles() << "\n" << output();
    EXPECT_EQ(frame(*after), before) << "the panel was moved";
    // Closed, so that the next test's program starts without it.
    ASSERT_TRUE(testing::waitUntil([&] { return notes() && notes()->value(QStringLiteral("focused")).toBool(); }, 30s));
    ASSERT_TRUE(keys->typeText(QStringLiteral("\x1b")));
}

// wtype, like an on-screen keyboard or remote input, types through a keymap of its own that puts
// the letters it needs at the first keys, where a real keyboard has Escape and the digits: the
// query's first letter, on Escape's place, is typed like the rest and the palette stays with it,
// as it does for a key there that types nothing.
TEST_F(KestrovaSwayTest, AQueryTypedThroughAVirtualKeyboardsOwnKeymapStaysInThePalette)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        GTEST_SKIP() << "wtype is not installed";
    const QString marker = home.path() + QStringLiteral("/unused");
    startCatTerminal(QStringLiteral("fixture.palette-wtype"), marker);
    if (HasFatalFailure())
        return;
    startKestrova();
    focus(QStringLiteral("fixture.palette-wtype"));
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";

    ASSERT_TRUE(toggle());
    ASSERT_TRUE(testing::waitUntil([&] { return paletteFocused(); }, 30s)) << "the palette did not take the keyboard\n" << output();
    const auto runWtype = [](const QStringList& arguments) {
        QProcess wtype;
        wtype.setProcessEnvironment(s_session->environment());
        wtype.setProcessChannelMode(QProcess::MergedChannels);
        wtype.start(QStringLiteral("wtype"), arguments);
        ASSERT_TRUE(wtype.waitForFinished(60000) && wtype.exitStatus() == QProcess::NormalExit && wtype.exitCode() == 0)
            << wtype.readAll().toStdString();
    };
    runWtype({QStringLiteral("-d"), QStringLiteral("60"), QStringLiteral("Left Half")});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(paletteFocused()) << "the palette went away while the query was typed\n" << output();
    // A key that types nothing goes to Escape's place too: Home moves the caret and no more.
    runWtype({QStringLiteral("-k"), QStringLiteral("Home")});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(landsOnTheLeftHalf(QStringLiteral("fixture.palette-wtype"))) << output();
    EXPECT_EQ(contents(marker), QString()) << "keys meant for the palette reached the window";
}

// The program in front is a Qt program on Wayland with its menu bar on the accessibility bus;
// the one the palette came up over is taken from sway's focus and matched to it by its process.
TEST_F(KestrovaSwayTest, SearchMenuItemsPressesSaveAsInTheQtProgramInFront)
{
    if (!startAccessibilityBus())
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    const QString marker = home.path() + QStringLiteral("/menu-marker");
    QProcess fixture;
    QProcessEnvironment environment = childEnvironment();
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    fixture.setProcessEnvironment(environment);
    fixture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fixture.start(QStringLiteral(MENU_FIXTURE_APP), {marker});
    ASSERT_TRUE(fixture.waitForStarted(10000));
    std::vector<qint64> shown;
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto tree = s_session->swaymsgTree();
        shown = tree ? windowsOfProcess(*tree, fixture.processId()) : std::vector<qint64>{};
        return !shown.empty();
    }, 30s)) << "the fixture did not map";
    startKestrova();
    // As the user's click would.
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(shown.front())));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto tree = s_session->swaymsgTree();
        const auto window = tree ? testing::visibleSwayWindowOf(*tree, fixture.processId()) : std::nullopt;
        return window && window->value(QStringLiteral("focused")).toBool();
    }, 30s)) << "the fixture did not get the keyboard";
    auto keys = keyboard();
    ASSERT_TRUE(keys) << "no virtual keyboard in the session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    const auto rows = [&] { return testing::listItemsOf(kestrova->processId()); };
    const auto describe = [&] {
        std::string out;
        for (const testing::ListItem& row : rows())
            out += row.name.toStdString() + (row.selected ? " [selected]" : "") + "\n";
        return out;
    };

    openQuery(*keys, QStringLiteral("Search Menu Items"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    // The fixture's menus are listed once read; Return before them would choose nothing.
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::ranges::any_of(rows(), [](const testing::ListItem& row) { return row.name.contains(QStringLiteral("Save As")); });
    }, 30s)) << "the fixture's menus were not listed; rows:\n" << describe() << output();
    ASSERT_TRUE(keys->typeText(QStringLiteral("save as")));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto now = rows();
        return !now.empty() && now.front().name.contains(QStringLiteral("Save As")) && now.front().selected;
    }, 30s)) << "Save As was not the row chosen; rows:\n" << describe() << output();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil([&] { return contents(marker) == QStringLiteral("save-as"); }, 30s))
        << "the menu item did not run\n" << output();
    fixture.kill();
    fixture.waitForFinished(10000);
}

} // namespace
} // namespace kv
