#pragma once
// The program under a private Xvfb with openbox and a private D-Bus session, as the desktop
// tests drive it: starting Kestrova in a fresh home, keys, waits, screenshots, the X clipboard,
// window lookups and the fixture applications.
#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_model_store.h"
#include "ai/agents/claude_control_protocol.h"
#include "ai/mcp/mcp_tool_bridge.h"
#include "ai/mcp/oauth/oauth_test_server.h"
#include "calendar/meeting_event.h"
#include "core/deep_link_input.h"
#include "hotkeys/hot_key_action.h"
#include "commands/custom_command.h"
#include <QRandomGenerator>
#include "platform/window_system.h"
#include "platform/pasteboard.h"
#include "core/sqlite.h"
#include "ai/chat/chat_history_store.h"
#include "testing/raw_local_client.h"
#include "testing/fake_provider.h"
#include "testing/secret_service.h"
#include "hotkeys/hot_key_binding.h"
#include "onboarding/onboarding_layout.h"
#include "platform/application_windows.h"
#include "platform/linux/autostart_login_item.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "calculator/calc_memo.h"
#include "testing/atspi_list_items.h"
#include "testing/clipboard_history_file.h"
#include "testing/event_loop.h"
#include "testing/fake_status_notifier_watcher.h"
#include "testing/kestrova_child.h"
#include "testing/private_bus.h"
#include "testing/rig_processes.h"
#include "testing/loopback_http_server.h"
#include "testing/zip_writer.h"
#include "testing/temp_home.h"
#include "testing/secret_service.h"
#include "testing/x_screen_image.h"
#include "testing/x_server.h"
#include "testing/xsettings_manager.h"
#include "quicklinks/quicklink_store.h"
#include "launcher/app_entry.h"
#include "windows/custom_window_size.h"
#include "windows/window_layout.h"
#include "windows/rooms/room.h"
#include "testing/screenshots.h"
#include "platform/window_frames.h"
#include "settings/app_settings.h"
#include "backup/raycast/raycast_export_writer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QColor>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include <unistd.h>
#include "dictation/dictation_text_formatter.h"
#include <QJsonObject>

namespace kv::desktop_test {

using namespace std::chrono_literals;
// Milliseconds a second start may take to hand its request to the running one and exit: a whole
// program start, which a loaded two-core machine can stretch to many seconds.
constexpr int kSecondStart = 30000;
// X keycodes (evdev + 8) of the keys the test presses.
constexpr std::uint8_t kXCtrlL = 37, kXAltL = 64, kXKeyK = 45, kXReturn = 36;
// The US layout's letters and the space bar.
inline const std::map<QChar, std::uint8_t> kXLetters{
    {'a', 38}, {'b', 56}, {'c', 54}, {'d', 40}, {'e', 26}, {'f', 41}, {'g', 42}, {'h', 43}, {'i', 31}, {'j', 44},
    {'k', 45}, {'l', 46}, {'m', 58}, {'n', 57}, {'o', 32}, {'p', 33}, {'q', 24}, {'r', 27}, {'s', 39}, {'t', 28},
    {'u', 30}, {'v', 55}, {'w', 25}, {'x', 53}, {'y', 29}, {'z', 52}, {' ', 65}};

// A second start with `link`, as a desktop opens one: true once it has handed the link over
// and exited.
bool openLink(const QProcessEnvironment& environment, const QString& link);

// What below `root` gives the group or others any right (a relative path and its mode), not
// following links; `skip` names what the test itself made, `skipTrees` the folders that other
// programs of the session keep in the home.
QStringList openToOthers(const QString& root, const QStringList& skip, const QStringList& skipTrees);

// What the X clipboard holds as text (or what `more` asks of it, such as its targets).
QString readClipboardWithXclip(const QStringList& more = {});

// How many pixels differ between two pictures of one place, over the part both cover.
int changedPixels(const QImage& now, const QImage& then);

// Runs xdotool on the test's X server; false when it failed.
bool xdotool(const QStringList& arguments);

// Pixels in a light appearance's caution orange: a failure line is on screen.
int cautionPixels(const QImage& image);

// Saves a screenshot as <name>.png in the build folder's app/ (CTest runs the test there).
void saveShot(const QImage& shot, const QString& name);

// A value of the main application's defaults file as it is on disk now.
std::optional<DefaultsValue> mainDefault(const Paths& paths, const QString& key);

// Hands "kestrova://settings/general" to the running Kestrova (pid `mainPid`) from a second
// start and waits for the settings process's window, which it then activates.
std::optional<ApplicationWindow> openSettingsThroughLink(ApplicationWindows& windows, const QProcessEnvironment& environment,
                                                         qint64 mainPid, const QString& tab = QStringLiteral("general"));

// In the active settings window: Ctrl+F, `text` typed into the search, then `keys` one by one.
bool searchSettingsThenPress(const QString& text, std::initializer_list<const char*> keys);

// What the marker opener wrote last, or nothing.
QString readMarker(const QString& marker);
// The home's default handler of https links: a fixture "browser" that writes the address it is
// given to the marker file whose path it returns.
QString installFakeBrowser(testing::TemporaryHome& home);

// One streamed piece of a Chat Completions answer.
QByteArray chatCompletionFragment(const QString& text);

// `count` streamed answers of `reply`, in pieces of `piece` characters 10 ms apart (whole when 0).
void enqueueChatReplies(testing::FakeProvider& provider, const QString& reply, int count, qsizetype piece = 0);

// The rows of the stored messages as "role state text", oldest first.
QStringList storedMessages(const QString& databasePath);

// The texts of the rows of the clipboard database, newest first.
QStringList clipboardRows(const QString& databasePath);

void copyWithXclip(const QString& text, const QStringList& extra = {});

// The outer frame as `xwininfo -frame` reports it: what the user sees of the window.
std::optional<QRect> xwininfoFrame(quintptr window);
using testing::FakeStatusNotifierWatcher;

class KestrovaDesktopTest : public ::testing::Test {
protected:
    // The suite's tests share one X server: a key this test left held (a press whose release
    // never reached the server) would make the next test's press of it a repeat, which the
    // palette ignores. It fails this test and is let go, so that the next one starts with no
    // key down. Here rather than in TearDown, which the fixtures below override; their
    // programs have ended by now.
    ~KestrovaDesktopTest() override
    {
        if (!m_driver)
            return;
        xcb_connection_t* c = m_driver->connection();
        xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        if (!keymap)
            return;
        QStringList held;
        for (int code = 8; code < 256; ++code)
            if (keymap->keys[code / 8] & (1u << (code % 8))) {
                held << QString::number(code);
                m_driver->postKey(std::uint8_t(code), false);
            }
        std::free(keymap);
        m_driver->flush();
        EXPECT_TRUE(held.isEmpty()) << "the test left keys held on the X server (X keycodes "
                                    << held.join(QStringLiteral(", ")).toStdString() << ")";
    }

    static void SetUpTestSuite() { startSuite({}); }
    // The suite's X server (openbox on Xvfb, or as `options` ask) and its private session bus.
    static void startSuite(const testing::XServer::Options& options)
    {
        s_server = new testing::XServer(options);
        if (!s_server->isRunning())
            return;
        // A private session bus for this suite. What it starts on demand (portals, the
        // document and cache services) keeps its files in a home of the suite's own, never in
        // the user's.
        s_bus = new QProcess();
        s_busRig = new testing::RigProcess(*s_bus);
        s_busHome = new QTemporaryDir();
        QProcessEnvironment busEnvironment = QProcessEnvironment::systemEnvironment();
        if (s_busHome->isValid()) {
            const QString home = s_busHome->path();
            busEnvironment.insert(QStringLiteral("HOME"), home);
            busEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            busEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            busEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            busEnvironment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        }
        s_busRig->prepare(busEnvironment);
        s_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        s_busAddress = testing::busAddressOf(*s_bus);
    }
    static void TearDownTestSuite()
    {
        if (s_bus) {
            // The daemon and the portals it started on demand.
            s_busRig->stopOrFail("the suite's session bus", std::chrono::seconds(3));
            delete s_busRig;
            s_busRig = nullptr;
            delete s_bus;
            s_bus = nullptr;
        }
        delete s_busHome;
        s_busHome = nullptr;
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        if (s_busAddress.isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        auto driver = X11Session::open();
        ASSERT_TRUE(driver.has_value()) << driver.error().toStdString();
        m_driver = std::move(*driver);
        m_windows = ApplicationWindows::x11(*m_driver);
        // The launcher shortcut: Ctrl+Alt+K (stored with the Command and Option bits).
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        // The first start's suggestion of a launcher shortcut (and its message) is for a home
        // without one; these tests set their own.
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
        // A user who has been through the first-run flow: the marker the flow writes when it ends.
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    }

    // dbus-send on the test's session bus; what it printed. The watchers these tests register
    // live in this process, so their answers need the event loop while dbus-send waits.
    static QString dbusSend(const QStringList& arguments)
    {
        QProcess send;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_busAddress);
        send.setProcessEnvironment(environment);
        send.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
        testing::waitUntil([&] { return send.state() == QProcess::NotRunning; }, 10s);
        return QString::fromUtf8(send.readAllStandardOutput());
    }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_busAddress);
        // Started as the session's autostart would: the palette waits for the shortcut.
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
        return environment;
    }

    // The session's accessibility bus, as a desktop with assistive technology support runs it;
    // false when at-spi2-core is missing.
    bool startAccessibilityBus() const
    {
        QProcess busLauncher;
        busLauncher.setProcessEnvironment(childEnvironment());
        busLauncher.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                                        QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.a11y.Bus.GetAddress")});
        return busLauncher.waitForFinished(10000) && busLauncher.exitCode() == 0;
    }

    // Starts Kestrova and waits until it has scanned the applications.
    // `bus`: a session bus of the test's own (a private keyring's), instead of the fixture's.
    void startKestrova(QProcess& process, const QStringList& arguments = {}, const QString& bus = {})
    {
        QProcessEnvironment environment = childEnvironment();
        if (!bus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        testing::keepCoreOnCrash(process);
        process.start(QStringLiteral(KESTROVA_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(process)) << m_output.toStdString();
    }

    // AI on before the start, with one connection to the stand-in service at `service` whose
    // first model, "llama", is the default; `models` is the connection's model list in JSON.
    void seedLocalAIConnection(const QByteArray& id, const QString& service, const QByteArray& models = "[\"llama\"]")
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("aiConnections"),
                          DefaultsValue::data("[{\"id\":\"" + id + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                              "\"baseURL\":\"" + service.toUtf8() + "\",\"models\":" + models + ",\"visionModels\":[]}]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"),
                          DefaultsValue::data("{\"api\":{\"connection\":\"" + id + "\",\"model\":\"llama\"}}"));
        ASSERT_TRUE(defaults.flush().has_value());
    }

    // Waits for this start's "ready"; the output of an earlier run in the same test does not count.
    bool waitForReady(QProcess& process)
    {
        const qsizetype from = m_output.size();
        return testing::waitUntil(
            [&] {
                m_output += process.readAll();
                return m_output.indexOf("ready", from) >= 0;
            },
            10s);
    }

    bool waitForOutput(QProcess& process, const QByteArray& text, std::chrono::milliseconds timeout = 10s)
    {
        return testing::waitUntil(
            [&] {
                m_output += process.readAll();
                return m_output.contains(text);
            },
            timeout);
    }

    // Waits for the process's managed window and activates it until the window manager reports it
    // active.
    bool activateWindowOfProcess(const QProcess& process)
    {
        auto windows = WindowSystem::x11(*m_driver);
        quintptr window = 0;
        if (!testing::waitUntil([&] {
                for (const ApplicationWindow& w : m_windows->clientWindows())
                    if (w.pid == process.processId())
                        window = w.id;
                return window != 0;
            }, 10s))
            return false;
        return testing::waitUntil([&] {
            windows->activateWindow(window);
            m_driver->sync();
            const auto active = windows->activeWindow();
            return active && active->id == window;
        }, 10s);
    }

    // The windows the process shows: the ones the window manager lists, and the palette, which
    // is mapped straight onto the root window without it.
    std::vector<quintptr> windowsOf(const QProcess& process) const
    {
        std::vector<quintptr> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == process.processId())
                found.push_back(window.id);
        xcb_connection_t* c = m_driver->connection();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 11, "_NET_WM_PID"), nullptr);
        if (!atom)
            return found;
        const xcb_atom_t wmPid = atom->atom;
        std::free(atom);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_driver->root()), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool shown = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!shown)
                continue;
            xcb_get_property_reply_t* pid =
                xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (pid && xcb_get_property_value_length(pid) == 4
                && *static_cast<const std::uint32_t*>(xcb_get_property_value(pid)) == std::uint32_t(process.processId()))
                found.push_back(children[i]);
            std::free(pid);
        }
        std::free(tree);
        return found;
    }

    // The launcher shortcut (Ctrl+Alt+K), then the wait until the palette shows: any window of the
    // process would do no longer once a command has shown its HUD, and keys typed then go nowhere.
    bool showPalette(const QProcess& kestrova)
    {
        press({kXCtrlL, kXAltL, kXKeyK});
        return testing::waitUntil([&] { return paletteShown(kestrova); }, 30s);
    }

    // The palette is the process's one unmanaged window (the message HUD is a managed one).
    std::optional<quintptr> paletteWindow(const QProcess& kestrova) const
    {
        std::vector<quintptr> managed;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == kestrova.processId())
                managed.push_back(window.id);
        for (quintptr window : windowsOf(kestrova))
            if (std::find(managed.begin(), managed.end(), window) == managed.end())
                return window;
        return std::nullopt;
    }
    bool paletteShown(const QProcess& kestrova) const { return paletteWindow(kestrova).has_value(); }

    // The palette's pixels, or a null image while it is hidden.
    QImage paletteShot(const QProcess& kestrova) const
    {
        const QRect frame = shownPaletteFrame(kestrova);
        return frame.isValid() ? screenshot().copy(frame) : QImage();
    }
    // Waits until the palette's pixels differ from `before`: the program has taken the input
    // that was sent after `before` was taken. A loaded machine may take seconds.
    bool paletteChangesFrom(const QProcess& kestrova, const QImage& before, std::chrono::milliseconds timeout = 20s)
    {
        return testing::waitUntil([&] { return paletteShot(kestrova) != before; }, timeout);
    }
    // Waits until the palette has held still for a moment: rows, animations and repaints done.
    // The caret blinks every half second, so a still moment comes between its blinks.
    bool paletteSettles(const QProcess& kestrova, std::chrono::milliseconds timeout = 10s)
    {
        QImage last = paletteShot(kestrova);
        QElapsedTimer still;
        still.start();
        return testing::waitUntil(
            [&] {
                QImage now = paletteShot(kestrova);
                if (now != last) {
                    last = std::move(now);
                    still.restart();
                    return false;
                }
                return still.elapsed() >= 200;
            },
            timeout);
    }

    // Waits until the palette differs from `before` by more than its blinking caret and then holds
    // still: the keys sent after `before` was taken are handled and their rows drawn.
    bool paletteTakes(const QProcess& kestrova, const QImage& before, std::chrono::milliseconds timeout = 20s)
    {
        const bool changed = testing::waitUntil(
            [&] {
                const QImage now = paletteShot(kestrova);
                return !now.isNull() && (now.size() != before.size() || changedPixels(now, before) > 100);
            },
            timeout);
        return changed && paletteSettles(kestrova, timeout);
    }

    // Runs `send`, which sends keys to the shown palette, and waits until the palette has drawn
    // what they brought.
    template <typename Send>
    bool paletteAfter(const QProcess& kestrova, Send&& send)
    {
        if (!paletteSettles(kestrova))
            return false;
        const QImage before = paletteShot(kestrova);
        send();
        return paletteTakes(kestrova, before);
    }
    bool typeIntoPalette(const QProcess& kestrova, const QString& text)
    {
        return paletteAfter(kestrova, [&] { type(text); });
    }
    // The window's title as the window manager reads it.
    QString titleOf(quintptr window) const
    {
        xcb_connection_t* c = m_driver->connection();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 12, "_NET_WM_NAME"), nullptr);
        if (!atom)
            return {};
        const xcb_atom_t name = atom->atom;
        std::free(atom);
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        QString title;
        if (reply)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }
    // Where keys go at this moment, for a test whose typing the palette did not take: the X input
    // focus against the palette's window, the window manager's active window, whether some client
    // holds the keyboard grabbed, the keys held down, and what the program's threads are doing
    // (their states and the main thread's stack).
    std::string keyboardDiagnosis(const QProcess& kestrova)
    {
        xcb_connection_t* c = m_driver->connection();
        QStringList lines;
        const auto palette = paletteWindow(kestrova);
        lines << QStringLiteral("palette window: %1").arg(palette ? QString::number(*palette, 16) : QStringLiteral("none"));
        if (auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            lines << QStringLiteral("X input focus: %1 (revert %2)%3")
                         .arg(QString::number(focus->focus, 16))
                         .arg(focus->revert_to)
                         .arg(palette && focus->focus == *palette ? QStringLiteral(", the palette")
                                                                  : QStringLiteral(", \"%1\"").arg(titleOf(focus->focus)));
            std::free(focus);
        }
        // The program's windows, the window manager's and its own: where the focus could have gone.
        const auto describeWindow = [&](quintptr id, const char* kind) {
            QString state = QStringLiteral("gone");
            if (auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(id)), nullptr)) {
                state = attributes->map_state == XCB_MAP_STATE_VIEWABLE ? QStringLiteral("viewable")
                        : attributes->map_state == XCB_MAP_STATE_UNVIEWABLE ? QStringLiteral("unviewable")
                                                                             : QStringLiteral("unmapped");
                std::free(attributes);
            }
            lines << QStringLiteral("  %1 %2 \"%3\" %4").arg(QString::fromLatin1(kind), QString::number(id, 16), titleOf(id), state);
        };
        lines << QStringLiteral("the program's windows:");
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == kestrova.processId())
                describeWindow(window.id, "managed");
        for (quintptr id : windowsOf(kestrova))
            if (!palette || id != *palette)
                if (std::ranges::none_of(m_windows->clientWindows(), [&](const ApplicationWindow& w) { return w.id == id; }))
                    describeWindow(id, "unmanaged");
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        lines << QStringLiteral("active window: %1, pid %2").arg(active ? QString::number(active->id, 16) : QStringLiteral("none"))
                     .arg(active ? active->pid : 0);
        // A grab of our own succeeds only while nobody else holds the keyboard.
        if (auto* grab = xcb_grab_keyboard_reply(
                c, xcb_grab_keyboard(c, 0, m_driver->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr)) {
            lines << QStringLiteral("keyboard grab by another client: %1")
                         .arg(grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED ? QStringLiteral("yes")
                              : grab->status == XCB_GRAB_STATUS_SUCCESS        ? QStringLiteral("no")
                                                                               : QString::number(grab->status));
            if (grab->status == XCB_GRAB_STATUS_SUCCESS)
                xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            std::free(grab);
            xcb_flush(c);
        }
        if (auto* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
            QStringList held;
            for (int code = 8; code < 256; ++code)
                if (keymap->keys[code / 8] & (1u << (code % 8)))
                    held << QString::number(code);
            lines << QStringLiteral("keys held: %1").arg(held.isEmpty() ? QStringLiteral("none") : held.join(u' '));
            std::free(keymap);
        }
        const QString pid = QString::number(kestrova.processId());
        const QDir tasks(QStringLiteral("/proc/") + pid + QStringLiteral("/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            QFile wchan(tasks.filePath(task + QStringLiteral("/wchan")));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const qsizetype close = text.lastIndexOf(')');
                const QList<QByteArray> fields = text.mid(close + 2).split(' ');
                lines << QStringLiteral("thread %1 %2: state %3, utime %4, wchan %5")
                             .arg(task, QString::fromUtf8(text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1)),
                                  QString::fromUtf8(fields.value(0)), QString::fromUtf8(fields.value(11)),
                                  wchan.open(QIODevice::ReadOnly) ? QString::fromUtf8(wchan.readAll()) : QString());
            }
        }
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), pid, QStringLiteral("-batch"), QStringLiteral("-ex"),
                                          QStringLiteral("thread apply 1 bt 40")});
        if (gdb.waitForFinished(60000))
            lines << QStringLiteral("main thread:") << QString::fromUtf8(gdb.readAllStandardOutput()).split(u'\n').filter(QRegularExpression(QStringLiteral("^#|^Thread")));
        else
            gdb.kill();
        return lines.join(u'\n').toStdString();
    }
    bool pressInPalette(const QProcess& kestrova, std::initializer_list<std::uint8_t> chord)
    {
        return paletteAfter(kestrova, [&] { press(chord); });
    }
    // Runs `send`, which acts on some window, and waits until the screen has changed and then held
    // still: the window has drawn what `send` brought.
    template <typename Send>
    bool screenAfter(Send&& send, std::chrono::milliseconds timeout = 20s)
    {
        if (!screenSettles(timeout))
            return false;
        const QImage before = screenshot();
        send();
        return testing::waitUntil([&] { return screenshot() != before; }, timeout) && screenSettles(timeout);
    }

    // Waits until nothing on the screen has changed for a moment: windows drawn, animations done.
    bool screenSettles(std::chrono::milliseconds timeout = 10s) const
    {
        QImage last = screenshot();
        QElapsedTimer still;
        still.start();
        return testing::waitUntil(
            [&] {
                QImage now = screenshot();
                if (now != last) {
                    last = std::move(now);
                    still.restart();
                    return false;
                }
                return still.elapsed() >= 200;
            },
            timeout);
    }

    // The palette's frame on screen, or an empty one while it is hidden.
    QRect shownPaletteFrame(const QProcess& kestrova) const
    {
        const auto window = paletteWindow(kestrova);
        return window ? frameOf(*window) : QRect();
    }

    // Ink in the palette's list (below the search bar, above the action bar): pixels far from
    // the list's own background, which an empty list has none of.
    int paletteListInk(const QProcess& kestrova) const
    {
        const QRect frame = shownPaletteFrame(kestrova);
        if (!frame.isValid() || frame.height() < 200)
            return 0;
        const QImage shot = screenshot();
        const QRect list = QRect(frame.x() + 12, frame.y() + 64, frame.width() - 24, frame.height() - 128).intersected(shot.rect());
        if (list.isEmpty())
            return 0;
        const int ground = QColor(shot.pixel(frame.x() + 4, list.center().y())).lightness();
        int ink = 0;
        for (int y = list.top(); y <= list.bottom(); ++y)
            for (int x = list.left(); x <= list.right(); ++x)
                if (std::abs(QColor(shot.pixel(x, y)).lightness() - ground) > 90)
                    ++ink;
        return ink;
    }

    // Puts the palette away. It may be hiding itself as we look (a HUD took the focus), and a
    // shortcut pressed then shows it again, so each press is followed by a fresh look.
    bool hidePalette(const QProcess& kestrova)
    {
        for (int attempt = 0; attempt < 4 && paletteShown(kestrova); ++attempt) {
            if (testing::waitUntil([&] { return !paletteShown(kestrova); }, 1s))
                break;
            press({kXCtrlL, kXAltL, kXKeyK});
            if (testing::waitUntil([&] { return !paletteShown(kestrova); }, 5s))
                break;
        }
        return !paletteShown(kestrova);
    }

    // The paste-target fixture (a text field that writes its text to `marker`), started and
    // waited for until it has the keyboard.
    bool startPasteTarget(QProcess& target, const QString& marker)
    {
        target.setProcessEnvironment(childEnvironment());
        target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {marker});
        return target.waitForStarted(5000) && testing::waitUntil([&] { return hasKeyboard(target); }, 10s);
    }

    bool hasKeyboard(const QProcess& process) const
    {
        const auto active = WindowSystem::x11(*m_driver)->activeWindow();
        return active && active->pid == process.processId();
    }

    void press(std::initializer_list<std::uint8_t> chord)
    {
        for (std::uint8_t key : chord)
            m_driver->postKey(key, true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            m_driver->postKey(*it, false);
        m_driver->flush();
    }

    void type(const QString& text)
    {
        for (QChar c : text) {
            press({kXLetters.at(c)});
            testing::spinFor(30ms);
        }
    }

    // The screen as the X server holds it (see testing/x_screen_image.h: the grown palette laid
    // over the first-run window is one case xwd gets wrong).
    QImage screenshot() const { return testing::screenImage(m_driver->connection(), m_driver->root()); }

    // The window's rectangle on the root window.
    QRect frameOf(quintptr window) const
    {
        xcb_connection_t* c = m_driver->connection();
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xcb_window_t(window), m_driver->root(), 0, 0), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr);
        QRect frame;
        if (origin && geometry)
            frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(origin);
        std::free(geometry);
        return frame;
    }

    static int meanLightness(const QImage& image, const QRect& area)
    {
        const QRect inside = area.intersected(image.rect());
        if (inside.isEmpty())
            return -1;
        qint64 sum = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                sum += QColor(image.pixel(x, y)).lightness();
        return int(sum / (qint64(inside.width()) * inside.height()));
    }

    // Asks `process` to quit and waits for it; kills it when it does not end in time. The program
    // itself that did not end as it should (testing::abnormalEnd) fails the test, with its output.
    void stop(QProcess& process)
    {
        // An orderly quit is quick; the deadline is for a loaded machine.
        const std::optional<QString> wrong = testing::stopAndJudge(process, std::chrono::seconds(20));
        if (process.program() != QStringLiteral(KESTROVA_BINARY))
            return;
        if (wrong) {
            m_output += process.readAll();
            ADD_FAILURE() << wrong->toStdString() << "\n" << m_output.toStdString();
        }
    }

    static testing::XServer* s_server;
    static QProcess* s_bus;
    static QTemporaryDir* s_busHome;
    static inline testing::RigProcess* s_busRig = nullptr;
    static QString s_busAddress;
    testing::TemporaryHome home;
    std::unique_ptr<X11Session> m_driver;
    std::unique_ptr<ApplicationWindows> m_windows;
    QByteArray m_output;
};
// The test home's own folders and files, and what the session's other programs keep there.
inline const QStringList kTestHomesOwn{QStringLiteral(".config"), QStringLiteral(".local"), QStringLiteral(".local/share"),
                                QStringLiteral(".local/state"), QStringLiteral(".cache"), QStringLiteral("run"), QStringLiteral("usr"),
                                QStringLiteral("usr/share"), QStringLiteral(".local/share/com.lornquist.kestrova/onboarded")};
inline const QStringList kOtherPrograms{QStringLiteral(".cache/fontconfig"), QStringLiteral(".cache/mesa_shader_cache"), QStringLiteral("usr/share")};
// The calculator in the launcher: answers copied with Return land on the clipboard and in the
// history, exchange rates come from the configured feed and stay usable offline, the history
// screen lists past calculations, and a typed colour copies as hexadecimal text.
class KestrovaCalculatorTest : public KestrovaDesktopTest {
protected:
    // The titles of the process's visible windows, as the window manager sees them.
    QStringList visibleTitles(const QProcess& process) const
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(process.processId())});
        search.waitForFinished(5000);
        QStringList titles;
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QProcess name;
            name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())});
            name.waitForFinished(5000);
            titles << QString::fromUtf8(name.readAllStandardOutput()).trimmed();
        }
        return titles;
    }
    // Waits for a window of the process with this title to be mapped.
    bool windowShows(const QProcess& process, const QString& title)
    {
        return testing::waitUntil([&] { return visibleTitles(process).contains(title); }, 60s);
    }
    QString clipboard() const { return readClipboardWithXclip(); }
    bool clipboardBecomes(const QString& text)
    {
        return testing::waitUntil([&] { return clipboard() == text; }, 15s);
    }
    static void xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(15000);
    }
    // Opens the palette and types `text` into an emptied search field.
    void typeQuery(QProcess& kestrova, const QString& text)
    {
        if (windowsOf(kestrova).empty()) {
            ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear";
        }
        // Keys go to the palette once it has drawn itself.
        ASSERT_TRUE(paletteSettles(kestrova));
        xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("--delay"),
                 QStringLiteral("5"), QStringLiteral("BackSpace")});
        ASSERT_TRUE(paletteSettles(kestrova));
        const QImage cleared = paletteShot(kestrova);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        ASSERT_TRUE(paletteTakes(kestrova, cleared)) << "the palette did not take " << text.toStdString();
    }
    QString supportFile(const QString& name) const
    {
        return home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/") + name;
    }
    QString ratesFile() const { return home.path() + QStringLiteral("/.cache/com.lornquist.kestrova/currency-rates.json"); }
    QString shotPath(const QString& name) const
    {
        const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
        const QString folder = binaryDir.isEmpty() ? QDir::currentPath() : binaryDir + QStringLiteral("/app");
        QDir().mkpath(folder);
        return folder + QStringLiteral("/") + name;
    }
};
class KestrovaCommandsDesktopTest : public KestrovaDesktopTest {
protected:
    // X keycodes (evdev + 8) of the letters these tests type, and of J and W.
    static constexpr std::uint8_t kXKeyJ = 44;
    static constexpr std::uint8_t kXKeyW = 25;

    QString settingsFile() const { return home.path() + QStringLiteral("/.config/kestrova/settings.json"); }

    // The user's editor changes the theme in settings.json from `from` to `to`.
    void editTheme(const QByteArray& from, const QByteArray& to)
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        const QByteArray before = "\"theme\": \"" + from + '"';
        ASSERT_TRUE(text.contains(before)) << text.toStdString();
        text.replace(before, "\"theme\": \"" + to + '"');
        home.writeFile(QStringLiteral(".config/kestrova/settings.json"), text);
    }

    // An application "org.example.Terminal" whose windows are xterms.
    void writeTerminalEntry()
    {
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Terminal.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nStartupWMClass=XTerm\n");
    }

    // Preferences written before the start: the settings file switched on, and `more`.
    void writePreferences(const std::map<QString, DefaultsValue>& more)
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("settingsFileEnabled"), DefaultsValue::boolean(true));
        for (const auto& [key, value] : more)
            defaults.setValue(key, value);
        ASSERT_TRUE(defaults.flush().has_value());
    }


    // The managed windows of the process (the palette is not one of them; the message HUD is).
    std::vector<quintptr> managedWindowsOf(const QProcess& process) const
    {
        std::vector<quintptr> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == process.processId())
                found.push_back(window.id);
        return found;
    }

    // The copies the program keeps of stores it could not read, in every folder that holds one.
    QStringList keptDamagedCopies() const
    {
        QStringList kept;
        const QString preferences = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
        for (const QString& folder : {QFileInfo(preferences).absolutePath(), home.paths().applicationSupport(),
                                      home.paths().applicationSupport() + QStringLiteral("/Snippets"), QFileInfo(settingsFile()).absolutePath()})
            kept += QDir(folder).entryList({QStringLiteral("*.unreadable-*"), QStringLiteral("*.corrupt-*"), QStringLiteral("*.damaged-*")},
                                           QDir::Files);
        return kept;
    }

    // Whether the window naming damaged stores comes up within `timeout`.
    bool windowShowsWithin(const QProcess& process, std::chrono::milliseconds timeout)
    {
        return testing::waitUntil([&] { return showsWindowTitled(process, QStringLiteral("Kestrova Couldn't Read Some of Your Data")); },
                                  timeout);
    }

    bool showsWindowTitled(const QProcess& process, const QString& title) const
    {
        for (quintptr window : managedWindowsOf(process))
            if (titleOf(window) == title)
                return true;
        return false;
    }

    // The fake agent installed as "claude" in `folder`, playing a scenario read from beside it:
    // its check answers version 2.1.0, signed in and the model "sonnet" (the control session
    // then prints `controlLines` too), and `runs` follow.
    static ::testing::AssertionResult installFakeClaude(const QTemporaryDir& folder, const QStringList& controlLines,
                                                        const QJsonArray& runs, const QString& log = {})
    {
        const QString claude = folder.filePath(QStringLiteral("claude"));
        if (!QFile::copy(QStringLiteral(KV_FAKE_AGENT_SCRIPT), claude))
            return ::testing::AssertionFailure() << "the fake agent could not be copied";
        QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto out = [](const QString& text) { return QJsonObject{{"out", text}}; };
        QJsonArray control{QJsonObject{{"readLine", true}},
                           out(QStringLiteral(R"({"type":"control_response","response":{"subtype":"success","request_id":"kestrova-models",)"
                                              R"("response":{"models":[{"value":"sonnet","displayName":"Sonnet 4.5"}],)"
                                              R"("account":{"email":"a@b.c","subscriptionType":"max"}}}})" "\n"))};
        for (const QString& line : controlLines)
            control.append(out(line));
        QJsonArray all{
            QJsonObject{{"args", QJsonArray{"--version"}}, {"steps", QJsonArray{out(QStringLiteral("2.1.0 (Claude Code)\n"))}}},
            QJsonObject{{"args", QJsonArray{"auth", "status", "--json"}}, {"steps", QJsonArray{out(QStringLiteral("{\"loggedIn\": true}\n"))}}},
            QJsonObject{{"args", QJsonArray::fromStringList(ClaudeControlProtocol::controlSessionArguments(false))}, {"steps", control}}};
        for (const QJsonValue& run : runs)
            all.append(run);
        QJsonObject scenario{{"runs", all}, {"default", QJsonObject{{"steps", QJsonArray{}}}}};
        if (!log.isEmpty())
            scenario.insert(QStringLiteral("log"), log);
        // Read by the fake from beside its command, whatever environment it is started with.
        QFile file(folder.filePath(QStringLiteral("scenario.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(scenario).toJson()) < 0)
            return ::testing::AssertionFailure() << "the scenario could not be written";
        return ::testing::AssertionSuccess();
    }

    // Starts the program with `folder` first on its search path; `environment` is the one it runs with.
    ::testing::AssertionResult startWithAgents(QProcess& kestrova, const QTemporaryDir& folder, QProcessEnvironment& environment)
    {
        return startWith(kestrova, nullptr, &folder, environment);
    }

    // Starts the program on the private keyring's session bus, where its secrets are kept;
    // `environment` is the one it runs with (for links sent to it).
    ::testing::AssertionResult startWithKeyring(QProcess& kestrova, const testing::PrivateSecretService& keyring,
                                                QProcessEnvironment& environment)
    {
        return startWith(kestrova, &keyring, nullptr, environment);
    }

    // Both: the private keyring's bus, and `folder` first on the search path.
    ::testing::AssertionResult startWithKeyringAndAgents(QProcess& kestrova, const testing::PrivateSecretService& keyring,
                                                         const QTemporaryDir& folder, QProcessEnvironment& environment)
    {
        return startWith(kestrova, &keyring, &folder, environment);
    }

    // Settings opened on the AI pane through its link, then "Add MCP Server" found by the search
    // and pressed: the server editor is open over `settings`.
    ::testing::AssertionResult openMCPServerEditor(const QProcess& kestrova, const QProcessEnvironment& environment,
                                                   std::optional<ApplicationWindow>& settings)
    {
        settings = openSettingsThroughLink(*m_windows, environment, kestrova.processId(), QStringLiteral("ai"));
        if (!settings)
            return ::testing::AssertionFailure() << "the settings window did not appear\n" << m_output.toStdString();
        if (!screenSettles() || !searchSettingsThenPress(QStringLiteral("Add MCP Server"), {"Return", "Tab", "space"}) || !screenSettles())
            return ::testing::AssertionFailure() << "the MCP server editor did not open";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult startWith(QProcess& kestrova, const testing::PrivateSecretService* keyring, const QTemporaryDir* agents,
                                         QProcessEnvironment& environment)
    {
        environment = childEnvironment();
        if (keyring)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        if (agents)
            environment.insert(QStringLiteral("PATH"), agents->path() + u':' + environment.value(QStringLiteral("PATH")));
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        if (!kestrova.waitForStarted(5000) || !waitForReady(kestrova))
            return ::testing::AssertionFailure() << "the program did not start\n" << m_output.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The processes whose command line holds `pattern`.
    static QStringList processesRunning(const QString& pattern)
    {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), pattern});
        pgrep.waitForFinished(5000);
        return QString::fromLatin1(pgrep.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Opens the AI Chat window through its link and sends `question` from its composer.
    ::testing::AssertionResult askInChatWindow(const QProcess& kestrova, const QProcessEnvironment& environment,
                                               const QString& question)
    {
        if (!openLink(environment, QStringLiteral("kestrova://command/ai-chat-window")))
            return ::testing::AssertionFailure() << "the link did not return";
        std::optional<quintptr> chat;
        if (!testing::waitUntil([&] {
                for (quintptr window : managedWindowsOf(kestrova))
                    if (!titleOf(window).isEmpty() && titleOf(window) != QStringLiteral("Kestrova"))
                        chat = window;
                return chat.has_value();
            }, 15s))
            return ::testing::AssertionFailure() << "no chat window\n" << m_output.toStdString();
        if (!testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*chat)}); }))
            return ::testing::AssertionFailure() << "the chat window was not activated";
        testing::spinFor(300ms);
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), question}) ||
            !xdotool({QStringLiteral("key"), QStringLiteral("Return")}))
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    QRect paletteFrame(const QProcess& process) const
    {
        const std::vector<quintptr> managed = managedWindowsOf(process);
        for (quintptr window : windowsOf(process))
            if (std::find(managed.begin(), managed.end(), window) == managed.end())
                return frameOf(window);
        return {};
    }
};
// Keys that tests of many features press in the palette.
constexpr std::uint8_t kXEscape = 9, kXBackspace = 22, kXDown = 116;
// The compact bar is 56 high with 4 around it; the expanded palette is far taller.
constexpr int kCompactPaletteHeight = 80;
// The desktop's file manager, as a file manager would answer on the session bus: it records the
// items it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QStringList properties;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
    void ShowItemProperties(const QStringList& uris, const QString&) { properties << uris; }
};
// An xterm in front, framed by the window manager, and the frame it first had.
class WindowCommandsDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    bool isActive(quintptr candidate) const
    {
        xcb_connection_t* c = m_driver->connection();
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        bool active = false;
        if (atom) {
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(c, xcb_get_property(c, 0, m_driver->root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            active = reply && xcb_get_property_value_length(reply) == 4
                     && *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == candidate;
            std::free(reply);
        }
        std::free(atom);
        return active;
    }

    void startXtermInFront()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            GTEST_SKIP() << "xterm is not installed";
        m_xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("60x20+100+120")});
        ASSERT_TRUE(m_xterm.waitForStarted(5000));
        // Managed, framed and in front.
        ASSERT_TRUE(testing::waitUntil([&] {
            // xterm does not name its process on its window; it is the one XTerm of this test.
            for (const ApplicationWindow& w : m_windows->clientWindows())
                if (w.className == QStringLiteral("XTerm"))
                    m_window = w.id;
            if (!m_window)
                return false;
            const bool active = isActive(m_window);
            m_frameWindow = frameWindowOf(m_window);
            m_first = xwininfoFrame(m_frameWindow);
            return active && m_first && m_first->width() > frameOf(m_window).width();
        }, 20s)) << "the xterm did not come to the front";
    }

    // The window manager's frame around a client window: the root's child that holds it.
    quintptr frameWindowOf(quintptr window) const
    {
        xcb_connection_t* c = m_driver->connection();
        quintptr frame = window;
        while (true) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(frame)), nullptr);
            const xcb_window_t parent = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            std::free(tree);
            if (parent == XCB_WINDOW_NONE || parent == m_driver->root())
                return frame;
            frame = parent;
        }
    }

    // The xterm sizes itself in whole character cells (6 x 13 pixels), so its size lands within a cell.
    bool xtermTakes(const QRect& target, std::optional<QRect>& landed) const { return xtermTakes(m_frameWindow, target, landed); }
    bool xtermTakes(quintptr frameWindow, const QRect& target, std::optional<QRect>& landed) const
    {
        return testing::waitUntil([&] {
            landed = xwininfoFrame(frameWindow);
            return landed && std::abs(landed->x() - target.x()) <= 2 && std::abs(landed->y() - target.y()) <= 2
                   && landed->width() <= target.width() + 2 && landed->width() > target.width() - 6 - 2
                   && landed->height() <= target.height() + 2 && landed->height() > target.height() - 13 - 2;
        }, 10s);
    }

    // Where it was before the first command, within two pixels.
    bool xtermIsBack(std::optional<QRect>& landed) const
    {
        return testing::waitUntil([&] {
            landed = xwininfoFrame(m_frameWindow);
            return landed && std::abs(landed->x() - m_first->x()) <= 2 && std::abs(landed->y() - m_first->y()) <= 2
                   && std::abs(landed->width() - m_first->width()) <= 2 && std::abs(landed->height() - m_first->height()) <= 2;
        }, 10s);
    }

    void TearDown() override
    {
        if (m_xterm.state() != QProcess::NotRunning) {
            m_xterm.kill();
            m_xterm.waitForFinished(5000);
        }
        KestrovaCommandsDesktopTest::TearDown();
    }

    QProcess m_xterm;
    quintptr m_window = 0;
    quintptr m_frameWindow = 0; // the window manager's frame around it, a child of the root
    std::optional<QRect> m_first;
};
// --- Extensions: fixture commands built as the store ships them, installed in the home's
// extensions folder; the feature switched on.
class ExtensionsDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        const QString folder = home.paths().applicationSupport() + QStringLiteral("/extensions/fixture");
        QDir().mkpath(folder);
        QFile manifest(folder + QStringLiteral("/package.json"));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(QJsonDocument(QJsonObject{
            {"name", "fixture"},
            {"title", "Fixture"},
            {"commands", QJsonArray{
                QJsonObject{{"name", "greet"}, {"title", "Copy Greeting"}, {"mode", "no-view"},
                            {"preferences", QJsonArray{QJsonObject{{"name", "text"}, {"type", "textfield"}, {"default", "Kestrova says hi"}},
                                                       QJsonObject{{"name", "concealed"}, {"type", "checkbox"}, {"default", true}}}}},
                QJsonObject{{"name", "facts"}, {"title", "Desktop Facts"}, {"mode", "no-view"},
                            {"preferences", QJsonArray{QJsonObject{{"name", "marker"}, {"type", "textfield"}, {"default", factsMarker()}}}}},
                QJsonObject{{"name", "paste"}, {"title", "Paste Fixture Text"}, {"mode", "no-view"}}}}}).toJson());
        manifest.close();
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/copy.js"), folder + QStringLiteral("/greet.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/paste.js"), folder + QStringLiteral("/paste.js")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EXTENSION_FIXTURES_DIR "/desktop.js"), folder + QStringLiteral("/facts.js")));
        setPreference(QStringLiteral("extensionsEnabled"), DefaultsValue::boolean(true));
    }
    void setPreference(const QString& key, const DefaultsValue& value)
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(key, value);
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QString factsMarker() const { return home.path() + QStringLiteral("/facts.json"); }
    QString linkMarker() const { return home.path() + QStringLiteral("/link.txt"); }
    QString link() const
    {
        const QJsonObject arguments{{"text", "from a link"}, {"marker", linkMarker()}};
        return QStringLiteral("kestrova://extensions/fixture/greet?arguments=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))));
    }
    void sendLink(const QString& url)
    {
        ASSERT_TRUE(openLink(childEnvironment(), url));
    }
    bool runFromLauncher(const QProcess& kestrova, const QString& title)
    {
        if (!showPalette(kestrova))
            return false;
        // The waits are for the typed title to be drawn before Return; a palette that keeps
        // moving (a row's icon still loading under load) is given Return after the deadline, as
        // a user would press it, and the test then looks at what the command did.
        paletteSettles(kestrova);
        const QImage empty = paletteShot(kestrova);
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), title}))
            return false;
        paletteTakes(kestrova, empty);
        press({kXReturn});
        return true;
    }
    std::vector<quintptr> managedWindows(const QProcess& process) const
    {
        std::vector<quintptr> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == process.processId())
                found.push_back(window.id);
        return found;
    }
    static QString xdotoolName(quintptr window)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
        if (!xdotool.waitForFinished(5000))
            return {};
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }
};
// --- Notes ---
class KestrovaNotesTest : public KestrovaCalculatorTest {
protected:
    void SetUp() override
    {
        KestrovaCalculatorTest::SetUp();
        if (IsSkipped())
            return;
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QString noteFile(const QString& name) const
    {
        return home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/Notes/") + name;
    }
    QByteArray noteBytes(const QString& name) const
    {
        QFile file(noteFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The palette opens over the notes window (one more window of the process) and runs `command`.
    void runFromPalette(QProcess& kestrova, const QString& command)
    {
        const std::size_t before = windowsOf(kestrova).size();
        press({kXCtrlL, kXAltL, kXKeyK});
        ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).size() > before; }))
            << "the palette did not appear over " << visibleTitles(kestrova).join(QStringLiteral(", ")).toStdString();
        typeQuery(kestrova, command);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    void typeText(const QString& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), text});
    }
    // Where the window manager shows the process's window of this title; empty when none.
    QRect windowGeometry(const QProcess& process, const QString& title) const
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(process.processId()), QStringLiteral("--name"), u'^' + title + u'$'});
        search.waitForFinished(5000);
        const QByteArray id = search.readAllStandardOutput().split('\n').value(0).trimmed();
        if (id.isEmpty())
            return {};
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
        geometry.waitForFinished(5000);
        std::map<QByteArray, int> values;
        for (const QByteArray& line : geometry.readAllStandardOutput().split('\n'))
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                values[line.left(equals)] = line.mid(equals + 1).toInt();
        return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }
    // Starts the program and runs "Create Note" from the palette: the empty note's window shows.
    void startWithNewNote(QProcess& kestrova)
    {
        startKestrova(kestrova);
        runFromPalette(kestrova, QStringLiteral("Create Note"));
        ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Untitled"))) << m_output.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(kestrova); })) << "the note window did not take the keyboard";
    }
    void clickAt(int x, int y)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }
};

} // namespace kv::desktop_test
