// Kestrova as a user meets it, on a private Xvfb with openbox and a private D-Bus session: the
// launcher shortcut shows the palette, typing finds a fixture application and Return starts it;
// a second start hands its link to the running one; termination runs one orderly shutdown; the
// menu-bar item registers with the desktop's StatusNotifier host.
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/application_windows.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace kv {
namespace {

using namespace std::chrono_literals;

// X keycodes (evdev + 8) of the keys the test presses.
constexpr std::uint8_t kXCtrlL = 37, kXAltL = 64, kXKeyK = 45, kXReturn = 36;
const std::map<QChar, std::uint8_t> kXLetters{{'q', 24}, {'u', 30}, {'o', 32}, {'k', 45}};

// The desktop's StatusNotifier watcher, as a panel would run it: it records the items that
// register.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
    QStringList registered;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void RegisterStatusNotifierHost(const QString&) {}
};

class KestrovaDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new testing::XServer();
        if (!s_server->isRunning())
            return;
        // A private session bus for this suite.
        s_bus = new QProcess();
        s_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (s_bus->waitForReadyRead(5000))
            s_busAddress = QString::fromUtf8(s_bus->readLine()).trimmed();
    }
    static void TearDownTestSuite()
    {
        if (s_bus) {
            s_bus->terminate();
            s_bus->waitForFinished(3000);
            delete s_bus;
            s_bus = nullptr;
        }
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
        ASSERT_TRUE(defaults.flush().has_value());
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

    // Starts Kestrova and waits until it has scanned the applications.
    void startKestrova(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(childEnvironment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitForOutput(process, "ready")) << m_output.toStdString();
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

    QImage screenshot() const
    {
        xcb_connection_t* c = m_driver->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_driver->root(), 0, 0, screen->width_in_pixels,
                             screen->height_in_pixels, ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
        QImage copy = image.copy();
        std::free(reply);
        return copy;
    }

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

    void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(8000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    static testing::XServer* s_server;
    static QProcess* s_bus;
    static QString s_busAddress;
    testing::TemporaryHome home;
    std::unique_ptr<X11Session> m_driver;
    std::unique_ptr<ApplicationWindows> m_windows;
    QByteArray m_output;
};

testing::XServer* KestrovaDesktopTest::s_server = nullptr;
QProcess* KestrovaDesktopTest::s_bus = nullptr;
QString KestrovaDesktopTest::s_busAddress;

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

    press({kXCtrlL, kXAltL, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the palette did not appear";
    type(QStringLiteral("quok"));
    testing::spinFor(300ms); // rows and the repaint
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

TEST_F(KestrovaDesktopTest, ASecondStartHandsItsLinkToTheRunningInstance)
{
    QProcess kestrova;
    startKestrova(kestrova);
    QProcess second;
    second.setProcessEnvironment(childEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://settings/general")});
    ASSERT_TRUE(second.waitForFinished(10000));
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

// Two quit requests through the core are checked in app_core_test; here the desktop's request
// (SIGTERM, as a session ends) runs one orderly shutdown. A second signal while it runs ends the
// process at once by design, so it is not sent here.
TEST_F(KestrovaDesktopTest, TerminationRunsOneOrderlyShutdown)
{
    QProcess kestrova;
    startKestrova(kestrova);
    ::kill(static_cast<pid_t>(kestrova.processId()), SIGTERM);
    ASSERT_TRUE(kestrova.waitForFinished(8000));
    m_output += kestrova.readAll();
    EXPECT_EQ(kestrova.exitCode(), 0);
    EXPECT_EQ(m_output.count("shutting down"), 1) << m_output.toStdString();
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
    stop(kestrova);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kestrova-test-panel"));
}

// ---- Window commands ------------------------------------------------------------------------

// X keycodes of the letters the window-command test types (US layout).
const std::map<QChar, std::uint8_t> kXWindowCommandKeys{{'l', 46}, {'e', 26}, {'f', 41}, {'t', 28}, {' ', 65},
                                                         {'h', 43}, {'a', 38}, {'r', 27}, {'s', 39}, {'o', 32}};

// The outer frame as `xwininfo -frame` reports it: what the user sees of the window.
std::optional<QRect> xwininfoFrame(quintptr window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-frame"), QStringLiteral("-id"), QString::number(window)});
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return std::nullopt;
    std::map<QString, int> values;
    for (const QString& line : QString::fromLocal8Bit(info.readAllStandardOutput()).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
    }
    if (!values.contains(QStringLiteral("Width")))
        return std::nullopt;
    return QRect(values[QStringLiteral("Absolute upper-left X")], values[QStringLiteral("Absolute upper-left Y")],
                 values[QStringLiteral("Width")], values[QStringLiteral("Height")]);
}

TEST_F(KestrovaDesktopTest, PaletteLeftHalfAndRestoreArrangeTheWindowInFront)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm is not installed";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("60x20+100+120")});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    auto isActive = [this](quintptr candidate) {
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
    };
    quintptr window = 0;
    quintptr frameWindow = 0; // the window manager's frame around it, a child of the root
    std::optional<QRect> first;
    // Managed, framed and in front.
    ASSERT_TRUE(testing::waitUntil([&] {
        // xterm does not name its process on its window; it is the one XTerm of this test.
        for (const ApplicationWindow& w : m_windows->clientWindows())
            if (w.className == QStringLiteral("XTerm"))
                window = w.id;
        if (!window)
            return false;
        xcb_connection_t* c = m_driver->connection();
        const bool active = isActive(window);
        frameWindow = window;
        while (true) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(frameWindow)), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_WINDOW_NONE;
            std::free(tree);
            if (parent == XCB_WINDOW_NONE || parent == m_driver->root())
                break;
            frameWindow = parent;
        }
        first = xwininfoFrame(frameWindow);
        return active && first && first->width() > frameOf(window).width();
    }, 20s)) << "the xterm did not come to the front";

    QProcess kestrova;
    startKestrova(kestrova);
    auto runFromPalette = [&](const QString& text) {
        // Focus came back to the xterm when the palette last hid: it is active and has the keyboard.
        ASSERT_TRUE(testing::waitUntil([&] {
            xcb_connection_t* c = m_driver->connection();
            xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool focused = focus && focus->focus == window;
            std::free(focus);
            return focused && isActive(window);
        })) << "the xterm is not in front";
        press({kXCtrlL, kXAltL, kXKeyK});
        ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "the palette did not appear";
        for (QChar c : text) {
            press({kXWindowCommandKeys.at(c)});
            testing::spinFor(30ms);
        }
        testing::spinFor(300ms); // the rows
        press({kXReturn});
        ASSERT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "the palette stayed";
    };

    runFromPalette(QStringLiteral("left half"));
    // The screen has no docks, so the visible frame is the whole 1280 x 800 screen. The xterm
    // sizes itself in whole character cells (6 x 13 pixels), so its size lands within a cell.
    const QRect half(0, 0, 640, 800);
    std::optional<QRect> landed;
    EXPECT_TRUE(testing::waitUntil([&] {
        landed = xwininfoFrame(frameWindow);
        return landed && std::abs(landed->x() - half.x()) <= 2 && std::abs(landed->y() - half.y()) <= 2
               && landed->width() <= half.width() + 2 && landed->width() > half.width() - 6 - 2
               && landed->height() <= half.height() + 2 && landed->height() > half.height() - 13 - 2;
    }, 10s)) << "left half: " << landed->x() << "," << landed->y() << " " << landed->width() << "x" << landed->height();

    // The palette shown again at once after it handed focus back loses the keyboard on openbox
    // after a few keys and hides; a user pauses between commands, and so does the test.
    testing::spinFor(1500ms);
    runFromPalette(QStringLiteral("restore"));
    EXPECT_TRUE(testing::waitUntil([&] {
        landed = xwininfoFrame(frameWindow);
        return landed && std::abs(landed->x() - first->x()) <= 2 && std::abs(landed->y() - first->y()) <= 2
               && std::abs(landed->width() - first->width()) <= 2 && std::abs(landed->height() - first->height()) <= 2;
    }, 10s)) << "restore: " << landed->x() << "," << landed->y() << " " << landed->width() << "x" << landed->height();

    stop(kestrova);
    xterm.kill();
    xterm.waitForFinished(5000);
}

} // namespace
} // namespace kv

#include "kestrova_desktop_test.moc"
