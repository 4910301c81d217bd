// Kestrova under the two desktops most Debian users log into, their real compositors run headless
// with XWayland, a private session bus and a fresh home: GNOME Shell 43 (Mutter) and KWin 5.27
// (Plasma). Seen from the compositor's side: `kestrova toggle` maps the palette with the keyboard
// and hides it again; another program's copy lands in the clipboard history where the README's
// table says it does; a question asked while the palette is open maps above it, with the keyboard;
// a copy chosen in the clipboard history is pasted into another program (under GNOME once its
// remote desktop question is answered); the switcher lists other programs' windows, and window
// commands, rooms and menu search work on the one in front (under GNOME the X11 ones).

#include "app/kernel/deep_link.h"
#include "core/deep_link_input.h"
#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_model_store.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/modifier_flags.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/kwin_script_toplevels.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/window_frames.h"
#include "platform/scheduler.h"
#include "testing/atspi_list_items.h"
#include "launcher/app_entry.h"
#include "windows/rooms/room.h"
#include "windows/rooms/room_layout.h"
#include "windows/window_layout.h"
#include "testing/clipboard_history_file.h"
#include "testing/event_loop.h"
#include "testing/fake_shortcuts_portal.h"
#include "testing/kestrova_child.h"
#include "testing/private_bus.h"
#include "testing/private_pulse.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"
#include "testing/wayland_compositor.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <array>
#include <cstring>
#include <expected>
#include <functional>
#include <thread>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::WaylandCompositor;

// A window as the compositor lists it.
struct ShellWindow {
    QString title;
    QString appId;
    bool focused = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Place in the stacking order, bottom first; -1 where the compositor does not tell.
    int stackIndex = -1;
    // Full screen, where the compositor tells (KWin).
    bool fullScreen = false;
};

std::string describe(const QList<ShellWindow>& windows)
{
    std::string text;
    for (const ShellWindow& window : windows)
        text += "  \"" + window.title.toStdString() + "\" app " + window.appId.toStdString() + (window.focused ? " focused" : "") + (window.fullScreen ? " full screen" : "") + " " +
                std::to_string(window.width) + "x" + std::to_string(window.height) + " stack " + std::to_string(window.stackIndex) + "\n";
    return text.empty() ? "  (no windows)\n" : text;
}

using GnomeWindowMap = QMap<quint64, QVariantMap>;

// A plain X11 window of the test's own on XWayland, on a connection of its own, that tells when
// Mutter has done with mapping it: Mutter maps the window, decides whether it takes the keyboard
// (giving it the X focus if so) and only then writes the window's _NET_WM_STATE, so a change of
// that property after the map means any focus Mutter meant to give it has already arrived.
class MutterMappedProbeWindow {
public:
    MutterMappedProbeWindow(const QString& display, const QString& title)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        m_clock.start();
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_netWmState = xcbAtom(m_connection, "_NET_WM_STATE");
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                                 XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 480, 320, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const QByteArray name = title.toUtf8();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, name.size(), name.constData());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, xcbAtom(m_connection, "_NET_WM_NAME"),
                            xcbAtom(m_connection, "UTF8_STRING"), 8, name.size(), name.constData());
        static constexpr char kWmClass[] = "mapped-probe\0MappedProbe";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kWmClass, kWmClass);
        xcb_flush(m_connection);
    }
    ~MutterMappedProbeWindow()
    {
        if (m_window != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    MutterMappedProbeWindow(const MutterMappedProbeWindow&) = delete;
    MutterMappedProbeWindow& operator=(const MutterMappedProbeWindow&) = delete;

    bool isOpen() const { return m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection); }

    void map()
    {
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    // Reads what arrived (its focus too, for a failure's message); true once Mutter has mapped the
    // window and done with its focus.
    bool settled()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_MAP_NOTIFY:
                m_mapped = true;
                note("mapped");
                break;
            case XCB_EXPOSE:
                note("exposed");
                break;
            case XCB_FOCUS_IN:
                if (reinterpret_cast<xcb_focus_in_event_t*>(event)->detail != XCB_NOTIFY_DETAIL_POINTER)
                    note("focus in");
                break;
            case XCB_FOCUS_OUT: {
                const std::uint8_t detail = reinterpret_cast<xcb_focus_out_event_t*>(event)->detail;
                if (detail != XCB_NOTIFY_DETAIL_POINTER && detail != XCB_NOTIFY_DETAIL_INFERIOR)
                    note("focus out");
                break;
            }
            case XCB_PROPERTY_NOTIFY:
                if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == m_netWmState) {
                    note("state written");
                    m_settled = m_settled || m_mapped;
                }
                break;
            default:
                break;
            }
            std::free(event);
        }
        return m_settled;
    }

    // What arrived and when, for a failure's message.
    const std::string& history() const { return m_history; }

private:
    void note(const char* what) { m_history += "  " + std::to_string(m_clock.elapsed()) + " ms: " + what + "\n"; }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_netWmState = XCB_ATOM_NONE;
    QElapsedTimer m_clock;
    bool m_mapped = false;
    bool m_settled = false;
    std::string m_history;
};

// The light rectangle the palette draws over GNOME's blue background, in screen pixels: the
// rows that hold a run of at least `minimumRun` light grey pixels, and the columns those runs
// span. GNOME's black top bar and its dark banners (white text, short runs) hold none.
std::optional<QRect> lightRectangleOf(const QImage& screen, int minimumRun)
{
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    std::optional<QRect> found;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool light = x < image.width() && qGray(row[x]) > 200 && std::abs(qRed(row[x]) - qBlue(row[x])) < 40;
            if (light && start < 0)
                start = x;
            if (!light && start >= 0) {
                if (x - start >= minimumRun) {
                    const QRect run(start, y, x - start, 1);
                    found = found ? found->united(run) : run;
                }
                start = -1;
            }
        }
    }
    return found;
}

// The rectangle a window draws over a terminal in pure black and white whose window lies at the
// screen's left edge: the rows below the terminal's title bar that hold a run of at least
// `minimumRun` pixels of neither colour, and the columns those runs span.
std::optional<QRect> rectangleOverTerminalOf(const QImage& screen, int minimumRun)
{
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    const auto terminal = [](QRgb pixel) { return (pixel & 0xffffff) == 0 || (pixel & 0xffffff) == 0xffffff; };
    // Down the left edge: the desktop's top bar, the title bar, then the terminal's black border.
    int top = 0;
    while (top < image.height() && qGray(image.pixel(0, top)) < 40)
        ++top;
    while (top < image.height() && (image.pixel(0, top) & 0xffffff) != 0)
        ++top;
    std::optional<QRect> found;
    for (int y = top; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool drawn = x < image.width() && !terminal(row[x]);
            if (drawn && start < 0)
                start = x;
            if (!drawn && start >= 0) {
                if (x - start >= minimumRun) {
                    const QRect run(start, y, x - start, 1);
                    found = found ? found->united(run) : run;
                }
                start = -1;
            }
        }
    }
    return found;
}

// Whether a light area `drawn` pixels across stands for a palette window `window` pixels across
// at `scale`: the search capsule and its round buttons are drawn with the desktop showing around
// them, a few points inside the window's edges. Their light runs are at least 40 points long.
bool drawnAcross(int drawn, int window, int scale)
{
    return drawn <= window + 8 && drawn >= window - 24 * scale;
}

// How crisply `area` is drawn, read along its rows where the brightness changes by more than 60
// within two pixels. `steepness`: the mean share of that change the steeper one-pixel step takes;
// a window drawn at the screen's density changes within one pixel (about 0.85 for the palette's
// text and edges), one drawn at half of it and smoothed up by the compositor spreads every edge
// over two (about 0.65). `pairedShare`: the share of those edges whose pixels come in equal pairs,
// as one blown up without smoothing has them (1; about 0.25 for a crisp one).
struct Sharpness {
    double steepness = 0;
    double pairedShare = 0;
};

Sharpness sharpnessOf(const QImage& area)
{
    const QImage image = area.convertToFormat(QImage::Format_Grayscale8);
    double steep = 0;
    qsizetype edges = 0;
    std::array<qsizetype, 2> paired{};
    std::array<qsizetype, 2> pairEdges{};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 1; x + 2 < image.width(); ++x) {
            const int step = std::max(std::abs(row[x + 1] - row[x]), std::abs(row[x] - row[x - 1]));
            const int across = std::abs(row[x + 1] - row[x - 1]);
            if (across > 60) {
                steep += double(step) / across;
                ++edges;
            }
            if (std::abs(row[x + 2] - row[x - 1]) > 60) {
                ++pairEdges[std::size_t(x % 2)];
                if (std::abs(row[x + 1] - row[x]) <= 2)
                    ++paired[std::size_t(x % 2)];
            }
        }
    }
    Sharpness sharpness;
    sharpness.steepness = edges ? steep / double(edges) : 0;
    for (std::size_t parity = 0; parity < 2; ++parity)
        if (pairEdges[parity])
            sharpness.pairedShare = std::max(sharpness.pairedShare, double(paired[parity]) / double(pairEdges[parity]));
    return sharpness;
}

class KestrovaDesktopShellTest : public ::testing::TestWithParam<WaylandCompositor::Kind> {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        // The test of the login overview keeps it up (its name says so); the others start a while
        // after login, with the overview closed.
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const bool overview = name.contains(QLatin1String("LoginOverview"));
        // The tests at twice the scale get GNOME's 1280×800 screen drawn at double density, as a
        // HiDPI laptop's: 2560×1600 pixels at scale 2.
        const bool twice = gnome() && name.startsWith(QLatin1String("UnderGnome")) && name.contains(QLatin1String("TwiceTheScale"));
        // Those on a wide screen get a full-HD one, wider than twice a 750-point window.
        const bool wide = name.contains(QLatin1String("WideScreen"));
        // Those about the names the top bar shows share the home's data folder with the desktop.
        const bool sharedData = name.contains(QLatin1String("TopBar"));
        // The tests at one and a half times the scale run KWin's output at Plasma's 150 %.
        double scale = name.contains(QLatin1String("OneAndAHalf")) ? 1.5 : 1;
        // And those at twice the output scale at Plasma's 200 %.
        if (name.contains(QLatin1String("TwiceTheOutputScale")))
            scale = 2;
        // Under KWin the program holds the grant its installed desktop entry asks for (KWin's
        // fake keys), and so does the test, whose keys stand in for the user's.
        m_compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Options{
            .kind = GetParam(),
            .resolution = twice ? QStringLiteral("2560x1600") : wide ? QStringLiteral("1920x1080") : QStringLiteral("1280x800"),
            .sessionBus = m_bus.address(),
            .keepGnomeOverview = overview,
            .kwinFakeInputPrograms = {QStringLiteral(KESTROVA_BINARY), QCoreApplication::applicationFilePath()},
            .gnomeScale = twice ? 2 : 1,
            .kwinScale = scale,
            .kwinScreenshotPrograms = {QCoreApplication::applicationFilePath()},
            .gnomeDataHome = sharedData ? home.paths().dataHome() : QString()});
        if (!m_compositor->isRunning())
            GTEST_SKIP() << m_compositor->error().toStdString();
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        for (const char* feature : {"windowManagementEnabled", "clipboardEnabled", "navigationEnabled"})
            defaults.setValue(QString::fromLatin1(feature), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});

        // GNOME Shell answers its window list only to the portal backends' own names: the test
        // speaks as the GTK one does, leaving GNOME's to the real backend, whose questions the
        // desktop asks on this compositor, as the session's start tells the bus to.
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("shell-test-") + QUuid::createUuid().toString(QUuid::Id128)));
        ASSERT_TRUE(m_connection->isConnected());
        if (gnome()) {
            ASSERT_TRUE(m_connection->registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.gtk")));
            qDBusRegisterMetaType<QMap<QString, QString>>();
            QDBusMessage activation = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
            activation.setArguments({QVariant::fromValue(QMap<QString, QString>{
                {QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket()},
                {QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(m_compositor->socket()).absolutePath()},
                {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
                {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
                {QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland")},
                {QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share")}})});
            const QDBusMessage updated = m_connection->call(activation, QDBus::Block, 10000);
            ASSERT_EQ(updated.type(), QDBusMessage::ReplyMessage) << updated.errorMessage().toStdString();
            // A headless Mutter has no input devices, and a seat without a keyboard takes no
            // copy (wl-copy refuses). A remote-desktop session of the test's, as the portal
            // would hold for a user, gives the seat the virtual keyboard a desktop has for real.
            const QDBusMessage created = m_connection->call(
                QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                               QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession")),
                QDBus::Block, 10000);
            ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << created.errorMessage().toStdString();
            m_remoteDesktop = created.arguments().value(0).value<QDBusObjectPath>().path();
            const QString& session = m_remoteDesktop;
            const QDBusMessage started = m_connection->call(
                QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session,
                                               QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Start")),
                QDBus::Block, 10000);
            ASSERT_EQ(started.type(), QDBusMessage::ReplyMessage) << started.errorMessage().toStdString();
            ASSERT_TRUE(press({0xffe1u})); // Shift_L: a key no window acts on

        }
        qDBusRegisterMetaType<GnomeWindowMap>();
    }

    void TearDown() override
    {
        m_kestrova.reset();
        m_keySession.reset();
        if (m_connection) {
            const QString name = m_connection->name();
            m_connection.reset();
            QDBusConnection::disconnectFromBus(name);
        }
    }

    bool gnome() const { return GetParam() == WaylandCompositor::Kind::gnome; }

    // Presses the keys (X keysyms) in order and lets them go in reverse, through the test's
    // remote-desktop session of Mutter's, as a keyboard would. Every event goes out before the
    // first answer is awaited: a key let go only once GNOME Shell has answered its press would
    // be held as long as a loaded GNOME Shell takes to answer, past the repeat delay, and the
    // program would rightly take it as held down and repeat it.
    bool press(std::initializer_list<quint32> keysyms)
    {
        std::vector<QDBusPendingCall> sent;
        const auto send = [&](quint32 keysym, bool pressed) {
            QDBusMessage key = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_remoteDesktop,
                                                              QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                              QStringLiteral("NotifyKeyboardKeysym"));
            key.setArguments({keysym, pressed});
            sent.push_back(m_connection->asyncCall(key, 10000));
        };
        for (const quint32 keysym : keysyms)
            send(keysym, true);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            send(*it, false);
        bool all = true;
        for (QDBusPendingCall& call : sent) {
            call.waitForFinished();
            if (call.isError()) {
                m_lastProblem = call.error().message();
                all = false;
            }
        }
        return all;
    }

    // Types `text` key by key through the test's remote-desktop session (GNOME).
    bool typeKeys(const QString& text)
    {
        for (const char32_t character : text.toStdU32String())
            if (!press({character == U'\n' ? 0xff0du : quint32(xkb_utf32_to_keysym(character))}))
                return false;
        return true;
    }

    // The question GNOME's portal backend asks before it hands a program a keyboard, answered
    // as the user would through the accessibility bus: Share with remote interaction allowed,
    // or Cancel. True once the question was there and has gone.
    // The dialog is read and pressed only while GNOME Shell lists it mapped with the keyboard,
    // and its going is read from that list too: the accessibility bridge of the portal's GTK 4.8
    // crashes now and then on a question about a window on its way up or down (a null object
    // path), and the portal then ends the question as "ended some other way" whatever was pressed.
    bool answerRemoteDesktopQuestion(bool share)
    {
        // Listed at all, and with the keyboard: as GNOME Shell shows the question.
        const auto question = [&]() -> std::optional<bool> {
            m_everything = gnomeWindows();
            for (const ShellWindow& window : std::as_const(m_everything))
                if (window.title == QStringLiteral("Remote desktop") && window.appId.contains(QLatin1String("xdg-desktop-portal-gnome")))
                    return window.focused;
            return std::nullopt;
        };
        if (!testing::waitUntil([&] { return question() == true; }, 120s))
            return false;
        // The switch is turned once and read back before the button: a second turn while the
        // first is still on its way would turn it off again. The button is pressed once; a press
        // the dialog did not take (it still has the keyboard a good while later) is pressed again.
        std::optional<QElapsedTimer> turned;
        std::optional<QElapsedTimer> pressed;
        return testing::waitUntil(
            [&] {
                const std::optional<bool> shown = question();
                if (!shown)
                    return true;
                if (!*shown || (pressed && !pressed->hasExpired(15000)) || (turned && !turned->hasExpired(1000)))
                    return false;
                const bool mayTurn = !turned || turned->hasExpired(10000);
                // What the reader did: "" nothing (no dialog), "read", "turned" (the switch), "pressed".
                const QString done = testing::readOverAtspi([share, mayTurn] {
                    AtspiAccessible* dialog = portalDialog();
                    if (!dialog)
                        return QString();
                    QString did = QStringLiteral("read");
                    bool allowed = true;
                    if (share) {
                        AtspiAccessible* allow = findAccessible(dialog, 0, ATSPI_ROLE_CHECK_BOX, {});
                        AtspiStateSet* states = allow ? atspi_accessible_get_state_set(allow) : nullptr;
                        allowed = states && atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
                        if (allow && !allowed && mayTurn) {
                            atspi_action_do_action(ATSPI_ACTION(allow), 0, nullptr);
                            did = QStringLiteral("turned");
                        }
                        if (states)
                            g_object_unref(states);
                        if (allow)
                            g_object_unref(allow);
                    }
                    if (allowed)
                        if (AtspiAccessible* button = findAccessible(dialog, 0, ATSPI_ROLE_PUSH_BUTTON, share ? QStringLiteral("Share") : QStringLiteral("Cancel"))) {
                            atspi_action_do_action(ATSPI_ACTION(button), 0, nullptr);
                            g_object_unref(button);
                            did = QStringLiteral("pressed");
                        }
                    g_object_unref(dialog);
                    return did;
                });
                if (done == QStringLiteral("turned"))
                    turned.emplace().start();
                if (done == QStringLiteral("pressed"))
                    pressed.emplace().start();
                return false;
            },
            120s);
    }

    static AtspiAccessible* findAccessible(AtspiAccessible* node, int depth, AtspiRole role, const QString& name)
    {
        if (!node || depth > 16)
            return nullptr;
        if (atspi_accessible_get_role(node, nullptr) == role &&
            (name.isEmpty() || testing::atspiText(atspi_accessible_get_name(node, nullptr)).contains(name)))
            return static_cast<AtspiAccessible*>(g_object_ref(node));
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count && i < 64; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            AtspiAccessible* found = findAccessible(child, depth + 1, role, name);
            if (child)
                g_object_unref(child);
            if (found)
                return found;
        }
        return nullptr;
    }

    // The remote desktop question's window, read afresh; null while none is up. In a reader,
    // as `findAccessible`.
    static AtspiAccessible* portalDialog()
    {
        AtspiAccessible* found = nullptr;
        testing::forEachApplication(0, [&](AtspiAccessible* app) {
            if (testing::atspiText(atspi_accessible_get_name(app, nullptr)) == QStringLiteral("xdg-desktop-portal-gnome"))
                found = findAccessible(app, 0, ATSPI_ROLE_FRAME, QStringLiteral("Remote desktop"));
            return !found;
        });
        return found;
    }

    // File search on, with its rows in the launcher, over the home with one file to paste, whose
    // path `file` gets.
    void writeFileToPaste(QString& file)
    {
        file = home.writeFile(QStringLiteral("Documents/zephyr-notes.txt"), "calm\n");
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("fileSearchEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("fileSearchShowInLauncher"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }

    void startKestrova()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "SWAYSOCK"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), gnome() ? QStringLiteral("GNOME") : QStringLiteral("KDE"));
        if (!gnome())
            environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket());
        // As in a desktop session: XWayland's display is named beside the Wayland one.
        environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
        environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        if (m_accessible)
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        for (const auto& [name, value] : m_extraEnvironment.asKeyValueRange())
            environment.insert(name, value);
        m_kestrova = std::make_unique<testing::KestrovaChild>(QStringLiteral(KESTROVA_BINARY), environment);
        ASSERT_TRUE(m_kestrova->start()) << m_kestrova->outputText();
    }

    // Kestrova's windows as the compositor shows them; empty when it could not be asked.
    QList<ShellWindow> kestrovaWindows()
    {
        QList<ShellWindow> all = gnome() ? gnomeWindows() : kwinWindows();
        m_everything = all;
        all.removeIf([](const ShellWindow& window) { return !window.appId.contains(QLatin1String("kestrova"), Qt::CaseInsensitive); });
        return all;
    }

    QList<ShellWindow> gnomeWindows()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("/org/gnome/Shell/Introspect"),
                                                           QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("GetWindows"));
        const QDBusReply<GnomeWindowMap> reply = m_connection->call(call, QDBus::Block, 10000);
        QList<ShellWindow> windows;
        if (!reply.isValid()) {
            m_lastProblem = reply.error().message();
            return windows;
        }
        for (const QVariantMap& properties : reply.value())
            windows.append({.title = properties.value(QStringLiteral("title")).toString(),
                            .appId = properties.value(QStringLiteral("wm-class")).toString() + QLatin1Char(' ') +
                                     properties.value(QStringLiteral("app-id")).toString(),
                            .focused = properties.value(QStringLiteral("has-focus")).toBool(),
                            .width = int(properties.value(QStringLiteral("width")).toUInt()),
                            .height = int(properties.value(QStringLiteral("height")).toUInt()),
                            .stackIndex = -1});
        return windows;
    }

    // What `expression` comes to in a script of the test's that KWin runs, printed on KWin's
    // standard error; empty when KWin ran none in time.
    QByteArray kwinPrinted(const QString& expression)
    {
        const QString marker = QStringLiteral("kv-print-") + QUuid::createUuid().toString(QUuid::Id128);
        const QString path = m_scripts.path() + QLatin1Char('/') + marker + QStringLiteral(".js");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(QStringLiteral("print('%1 ' + (%2));\n").arg(marker, expression).toUtf8());
        script.close();
        const auto scripting = [&](const QString& method, const QVariantList& arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                               QStringLiteral("org.kde.kwin.Scripting"), method);
            call.setArguments(arguments);
            return m_connection->call(call, QDBus::Block, 10000);
        };
        const QDBusMessage loaded = scripting(QStringLiteral("loadScript"), {path, marker});
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) {
            m_lastProblem = loaded.errorMessage();
            return {};
        }
        scripting(QStringLiteral("start"), {});
        QByteArray line;
        testing::waitUntil(
            [&] {
                const QByteArray log = m_compositor->log();
                const qsizetype at = log.indexOf(marker.toUtf8() + ' ');
                if (at < 0)
                    return false;
                const qsizetype end = log.indexOf('\n', at);
                line = log.mid(at + marker.size() + 1, end < 0 ? -1 : end - at - marker.size() - 1);
                return true;
            },
            10s);
        scripting(QStringLiteral("unloadScript"), {marker});
        return line;
    }

    // KWin tells scripts what it shows: a script of the test's prints the stacking order on
    // KWin's standard error, one line a run.
    QList<ShellWindow> kwinWindows()
    {
        const QByteArray line = kwinPrinted(QStringLiteral(
            "JSON.stringify(workspace.clientList().map(function (c) {\n"
            "  return {title: String(c.caption), app: String(c.resourceClass) + ' ' + String(c.desktopFileName),\n"
            "          focused: c.active, x: c.x, y: c.y, width: c.width, height: c.height, stack: c.stackingOrder,\n"
            "          fullScreen: c.fullScreen};\n"
            "}))"));
        QList<ShellWindow> windows;
        const QJsonArray stack = QJsonDocument::fromJson(line).array();
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const QJsonObject window = stack.at(i).toObject();
            windows.append({.title = window.value(QStringLiteral("title")).toString(),
                            .appId = window.value(QStringLiteral("app")).toString(),
                            .focused = window.value(QStringLiteral("focused")).toBool(),
                            .x = window.value(QStringLiteral("x")).toInt(),
                            .y = window.value(QStringLiteral("y")).toInt(),
                            .width = window.value(QStringLiteral("width")).toInt(),
                            .height = window.value(QStringLiteral("height")).toInt(),
                            .stackIndex = window.value(QStringLiteral("stack")).toInt(),
                            .fullScreen = window.value(QStringLiteral("fullScreen")).toBool()});
        }
        if (stack.isEmpty())
            m_lastProblem = QStringLiteral("KWin's script printed: ") + QString::fromUtf8(line);
        return windows;
    }

    // Another program's window: a GTK dialog of zenity's on the compositor's Wayland socket
    // (foot stops at start under KWin's virtual output).
    void startGtkDialog(QProcess& dialog, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(m_compositor->socket()).absolutePath());
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        // GTK's icons and image loaders, which the test's home hides.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
        dialog.setProcessEnvironment(environment);
        dialog.start(QStringLiteral("zenity"), arguments);
    }

    // KWin's output as it shows it, in its own pixels (1920×1200 at 150 %); none when KWin took
    // no screenshot.
    std::optional<QImage> kwinScreenshot()
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return std::nullopt;
        QDBusMessage reply;
        {
            // The message holds a copy of the pipe's end: gone with it, so that KWin's close ends the pipe.
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                               QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureScreen"));
            call.setArguments({QStringLiteral("Virtual-0"), QVariantMap{{QStringLiteral("native-resolution"), true}},
                               QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]))});
            reply = m_connection->call(call, QDBus::Block, 10000);
        }
        ::close(pipe[1]);
        QByteArray data;
        char buffer[65536];
        // KWin writes the pixels after its answer and closes the pipe when done.
        for (pollfd ready{pipe[0], POLLIN, 0}; reply.type() == QDBusMessage::ReplyMessage && ::poll(&ready, 1, 10000) > 0;) {
            const ssize_t read = ::read(pipe[0], buffer, sizeof buffer);
            if (read <= 0)
                break;
            data.append(buffer, read);
        }
        ::close(pipe[0]);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            m_lastProblem = QStringLiteral("no screenshot: ") + reply.errorMessage();
            return std::nullopt;
        }
        const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        const int width = results.value(QStringLiteral("width")).toInt();
        const int height = results.value(QStringLiteral("height")).toInt();
        const int stride = results.value(QStringLiteral("stride")).toInt();
        const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
        if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) {
            m_lastProblem = QStringLiteral("a screenshot of %1 bytes").arg(data.size());
            return std::nullopt;
        }
        return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format).copy();
    }

    // The window KWin shows with this title, once it has the keyboard.
    bool kwinWindowFocused(const QString& title)
    {
        m_everything = kwinWindows();
        return std::ranges::any_of(m_everything, [&](const ShellWindow& window) { return window.title == title && window.focused; });
    }

    // KWin's fake keys, which the test holds the grant of.
    std::unique_ptr<WaylandKeySynthesizer> kwinKeys()
    {
        m_keySession = nullptr;
        auto session = WaylandSession::open(m_compositor->socket());
        if (!session)
            return nullptr;
        m_keySession = std::move(*session);
        return WaylandKeySynthesizer::create(*m_keySession);
    }

    // Opens the palette and types `query`, until rows for it show.
    void openQuery(WaylandKeySynthesizer& keys, const QString& query)
    {
        const auto paletteHeight = [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused ? m_shown.constFirst().height : 0;
        };
        // A toggle that comes while the palette of the command chosen before is still on its
        // way down (a loaded machine) closes it: the next one opens it.
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            ASSERT_TRUE(m_kestrova->toggle());
            shown = testing::waitUntil([&] { return paletteHeight() > 0; }, 15s);
        }
        ASSERT_TRUE(shown) << "the palette did not take the keyboard\n" << seen();
        const int searchHeight = paletteHeight();
        // Keys that come before the search field takes them (a loaded machine) are lost: what did
        // come is erased and the query typed again.
        bool again = false;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                for (qsizetype i = 0; again && i < query.size() + 2; ++i)
                    if (!keys.pressKey(KeySynthesizer::Key::backspace))
                        return false;
                again = true;
                return keys.typeText(query) &&
                       testing::waitUntil([&] { const int height = paletteHeight(); return height > 0 && height != searchHeight; }, 15s);
            },
            60s))
            << "no rows for " << query.toStdString() << "\n" << seen();
    }

    // Menu search open over the menu fixture in front: once its menus are listed (Return before
    // them would choose nothing), "save as" is typed and Return presses the item, which writes
    // "save-as" to `marker`. `type` sends keys through the compositor's keyboard for tests.
    void pressSaveAsInMenuSearch(const QString& marker, const std::function<bool(const QString&)>& type)
    {
        const auto rows = [&] { return testing::listItemsOf(m_kestrova->process().processId()); };
        const auto listed = [&] { return ::testing::PrintToString(rows()); };
        ASSERT_TRUE(type(QStringLiteral("\n"))) << m_lastProblem.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] {
            return std::ranges::any_of(rows(), [](const testing::ListItem& row) { return row.name.contains(QStringLiteral("Save As")); });
        }, 30s)) << "the fixture's menus were not listed; rows: " << listed() << "\n" << seen();
        ASSERT_TRUE(type(QStringLiteral("save as"))) << m_lastProblem.toStdString();
        ASSERT_TRUE(testing::waitUntil([&] {
            const auto now = rows();
            return !now.empty() && now.front().name.contains(QStringLiteral("Save As")) && now.front().selected;
        }, 30s)) << "Save As was not the row chosen; rows: " << listed() << "\n" << seen();
        ASSERT_TRUE(type(QStringLiteral("\n"))) << m_lastProblem.toStdString();
        const auto written = [&] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "save-as";
        };
        EXPECT_TRUE(testing::waitUntil(written, 30s)) << "the menu item did not run\n" << seen();
    }

    // The text field of the program's that has the keyboard, as a screen reader reads it: its
    // name and its text; none when no field of the program's has it.
    struct FocusedField {
        QString name;
        QString text;
    };
    // `ofPid`: another process's of the program's (the settings process) instead of the main one.
    std::optional<FocusedField> focusedField(qint64 ofPid = 0)
    {
        const qint64 pid = ofPid ? ofPid : m_kestrova->process().processId();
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
                    QString text;
                    if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                        text = testing::atspiText(atspi_text_get_text(content, 0, -1, nullptr));
                        g_object_unref(content);
                    }
                    found = {testing::atspiText(atspi_accessible_get_name(node, nullptr)), text};
                    return false;
                });
                return found.isEmpty();
            });
            return found;
        });
        if (read.size() != 2)
            return std::nullopt;
        return FocusedField{read.at(0), read.at(1)};
    }

    // Types `text` into the field that has the keyboard, once it is the field named `field`
    // (any but `notField` when that is given), until it holds `text`: what came before the field
    // took the keys, or came twice (a key held past the repeat delay on a loaded machine), is
    // erased and typed again. Needs the accessibility bridge.
    void typeIntoField(const QString& text, const std::function<bool(const FocusedField&)>& isTheField)
    {
        std::optional<FocusedField> field;
        ASSERT_TRUE(testing::waitUntil([&] { return (field = focusedField()) && isTheField(*field); }, 30s))
            << "the field did not take the keyboard; the focused one: " << (field ? (field->name + u'|' + field->text).toStdString() : std::string("none"))
            << "\n" << seen();
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                field = focusedField();
                if (!field || !isTheField(*field))
                    return false;
                for (qsizetype i = 0; i < field->text.size(); ++i)
                    if (!press({0xff08u})) // BackSpace
                        return false;
                if (!typeKeys(text))
                    return false;
                return testing::waitUntil([&] { return (field = focusedField()) && isTheField(*field) && field->text == text; }, 10s);
            },
            90s))
            << "the field did not take \"" << text.toStdString() << "\"; it holds: " << (field ? field->text.toStdString() : std::string("(no field)"))
            << "\n" << seen();
    }

    // Under GNOME: opens the palette and types `query` through the test's keyboard, until rows
    // for it show.
    void openGnomeQuery(const QString& query)
    {
        const auto paletteHeight = [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused ? m_shown.constFirst().height : 0;
        };
        // A toggle that comes while the palette of the command chosen before is still on its
        // way down (a loaded machine) closes it: the next one opens it.
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            ASSERT_TRUE(m_kestrova->toggle());
            shown = testing::waitUntil([&] { return paletteHeight() > 0; }, 15s);
        }
        ASSERT_TRUE(shown) << "the palette did not take the keyboard\n" << seen();
        const int searchHeight = paletteHeight();
        // Keys that come before the search field takes them (a loaded machine, the accessibility
        // bridge starting) are lost: what did come is erased and the query typed again.
        bool again = false;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                // With the accessibility bridge on, what the field holds is erased, however
                // long: a key held past the repeat delay on a loaded machine comes more than once.
                const std::optional<FocusedField> field = again && m_accessible ? focusedField() : std::nullopt;
                const qsizetype erased = field ? field->text.size() : query.size() + 2;
                for (qsizetype i = 0; again && i < erased; ++i)
                    if (!press({0xff08u})) // BackSpace
                        return false;
                again = true;
                if (!typeKeys(query))
                    return false;
                // With the accessibility bridge on, the selected row must hold every word typed:
                // rows for a query that lost keys (the fallbacks), or for the first keys only while
                // the others are still on their way, would make Return run something else.
                return testing::waitUntil(
                    [&] {
                        const int height = paletteHeight();
                        if (height <= 0 || height == searchHeight)
                            return false;
                        if (!m_accessible)
                            return true;
                        const auto rows = testing::listItemsOf(m_kestrova->process().processId());
                        const QStringList words = query.split(u' ', Qt::SkipEmptyParts);
                        return std::ranges::any_of(rows, [&](const testing::ListItem& row) {
                            return row.selected && std::ranges::all_of(words, [&](const QString& word) {
                                       return row.name.contains(word, Qt::CaseInsensitive);
                                   });
                        });
                    },
                    15s);
            },
            90s))
            << "no rows for " << query.toStdString() << "\nrows: " << ::testing::PrintToString(testing::listItemsOf(m_kestrova->process().processId()))
            << "\nthe field: " << (m_accessible ? focusedField().value_or(FocusedField{QStringLiteral("(none)"), {}}).text.toStdString() : std::string("?"))
            << "\n" << m_lastProblem.toStdString() << "\n" << seen();
    }

    // `monitor` prints every desktop notification a program of the session asks for, as GNOME
    // Shell shows it (its text among the call's arguments).
    void watchNotifications(QProcess& monitor)
    {
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), m_bus.address(),
                                                       QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
        ASSERT_TRUE(monitor.waitForStarted(30000)) << "dbus-monitor is not installed";
    }

    // Whether what the program says (`said`) is out, with the palette gone: as a window of
    // Kestrova's titled with it (or `windowTitle`), or as a desktop notification `monitor` saw
    // asked for (gathered in `notified`).
    bool noticeOut(QProcess& monitor, QByteArray& notified, const QString& said, const QString& windowTitle = {})
    {
        notified += monitor.readAll();
        m_shown = kestrovaWindows();
        const QString title = windowTitle.isEmpty() ? said : windowTitle;
        // Listed before it maps (no size yet), the window could not have taken the keyboard.
        const bool asWindow = std::ranges::any_of(m_shown, [&](const ShellWindow& window) {
            return window.title.contains(title) && window.width > 0 && window.height > 0;
        });
        const bool paletteGone = std::ranges::none_of(m_shown, [&](const ShellWindow& window) { return !window.title.contains(title); });
        return paletteGone && (asWindow || QString::fromUtf8(notified).contains(said));
    }

    // The keys typed next reach the text field of `entry` (a zenity entry, whose Return hands
    // its text back).
    void expectTypedInto(QProcess& entry)
    {
        ASSERT_TRUE(typeKeys(QStringLiteral("typed on\n"))) << m_lastProblem.toStdString();
        // The entry may have ended, and been reaped, while the keys were being typed.
        EXPECT_TRUE(entry.state() == QProcess::NotRunning || entry.waitForFinished(30000)) << "the keys went elsewhere than the text field\n" << seen();
        EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("typed on")) << seen();
    }

    // A GTK entry of zenity's in front with the keyboard, whose text field the keys typed next
    // should reach (`expectTypedInto`).
    void startTypingFixture(QProcess& entry)
    {
        startGtkDialog(entry, {QStringLiteral("--entry"), QStringLiteral("--title=Typing Fixture"), QStringLiteral("--text=Type here")});
        ASSERT_TRUE(entry.waitForStarted(30000));
        const QString title = QStringLiteral("Typing Fixture");
        const auto focused = gnome() ? gnomeFocused(title) : std::function<bool()>([this, title] { return kwinWindowFocused(title); });
        ASSERT_TRUE(testing::waitUntil(focused, 60s)) << "the text field's window did not map with the keyboard\n" << seen();
    }

    // Dictation on, with its model's files there (empty: nothing is transcribed here) and its
    // shortcut Ctrl+Alt+J from the hand-edited settings file; returns the shortcut's name as the
    // desktop's shortcut service has it.
    QString setUpDictation()
    {
        const QString folder = QDir(DictationModelStore::defaultRoot(home.paths())).filePath(folderName(DictationModel::redux));
        for (const QString& entry : installedEntries(DictationModel::redux)) {
            QDir().mkpath(QFileInfo(QDir(folder).filePath(entry)).absolutePath());
            QFile file(QDir(folder).filePath(entry));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("dictationEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("settingsFileEnabled"), DefaultsValue::boolean(true));
        EXPECT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"dictation": {"mode": "toggle", "shortcut": "cmd+alt+j"}})");
        return QStringLiteral("kestrova-38-%1").arg(modflags::kCarbonCommand | modflags::kCarbonOption);
    }

    // What the program says (`said`, or its window `windowTitle`) comes out with the palette gone
    // (`noticeOut`), the keys typed next still reach `entry`'s text field, and `processes` stop.
    void expectSaidWithTheKeyboardLeftWith(QProcess& entry, QProcess& notifications, const QString& said, const QString& windowTitle,
                                           std::initializer_list<QProcess*> processes)
    {
        QByteArray notified;
        const bool out = testing::waitUntil([&] { return noticeOut(notifications, notified, said, windowTitle); }, 30s);
        EXPECT_TRUE(out) << "\"" << said.toStdString() << "\" was not shown\n" << notified.toStdString() << seen();
        if (out)
            expectTypedInto(entry);
        for (QProcess* process : processes) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    // A private PulseAudio for the program: a silent output "speakers", and with `microphone` a
    // silent source of its own, as a real microphone is. True once it answers.
    bool startPulse(QProcess& pulse, bool microphone = false)
    {
        if (!testing::startPrivatePulse(pulse, home.path(), microphone))
            return false;
        m_extraEnvironment.insert(QStringLiteral("PULSE_SERVER"), testing::privatePulseServer(home.path()));
        return true;
    }

    // A layout "Terminal Right" putting an xterm's desktop entry on the right half of `display`,
    // with its deep link allowed; returns the layout's launcher row.
    AppEntry writeTerminalRightLayout(const WindowLayoutDisplay& display)
    {
        WindowLayout layout;
        layout.name = QStringLiteral("Terminal Right");
        WindowLayoutEntry terminal;
        terminal.bundleID = QStringLiteral("org.example.Terminal");
        terminal.display = display;
        terminal.widthFraction = 0.5;
        terminal.anchor = WindowLayoutAnchor::right;
        layout.entries = {terminal};
        layout.frontmostEntryID = terminal.id;
        const AppEntry row = AppEntry::windowLayoutEntry(layout.id, layout.name, std::nullopt);
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("windowLayouts"), DefaultsValue::data(QJsonDocument(QJsonArray{layout.toJson()}).toJson(QJsonDocument::Compact)));
        defaults.setValue(QStringLiteral("allowedDeepLinks"), DefaultsValue::stringArray({DeepLink::linkKey(row.id, DeepLinkInput())}));
        EXPECT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".local/share/applications/org.example.Terminal.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nStartupWMClass=XTerm\n");
        return row;
    }

    // An X11 program's window on XWayland (an xterm titled `title`, with xterm's `options` after
    // the title), once the desktop gives it the keyboard.
    void startXterm(QProcess& xterm, const QString& title, const QStringList& options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
        environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
        xterm.setProcessEnvironment(environment);
        xterm.start(QStringLiteral("xterm"), QStringList{QStringLiteral("-T"), title} + options);
        ASSERT_TRUE(xterm.waitForStarted(30000)) << "xterm is not installed";
        const auto focused = gnome() ? gnomeFocused(title) : std::function<bool()>([this, title] { return kwinWindowFocused(title); });
        ASSERT_TRUE(testing::waitUntil(focused, 60s))
            << "the X11 program's window did not map: " << xterm.readAllStandardError().toStdString() << "\n" << seen();
    }

    // A connection of the test's to XWayland, to read X11 windows as Mutter leaves them.
    std::expected<std::unique_ptr<X11Session>, QString> openXWayland()
    {
        qputenv("XAUTHORITY", m_compositor->xAuthority().toLocal8Bit());
        return X11Session::open(m_compositor->xDisplay());
    }

    // The current desktop's work area Mutter sets on XWayland's root (_NET_WORKAREA).
    static std::optional<QRect> workAreaOf(X11Session& session)
    {
        const QByteArray area = xcbProperty(session.connection(), session.root(), xcbAtom(session.connection(), "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 4);
        if (area.size() < 16)
            return std::nullopt;
        std::uint32_t a[4];
        std::memcpy(a, area.constData(), sizeof a);
        return QRect{int(a[0]), int(a[1]), int(a[2]), int(a[3])};
    }

    // The outer frame of the X11 window with this title, as XWayland has it.
    static std::optional<QRect> x11FrameOf(const WindowFrames& frames, const QString& title)
    {
        for (const auto& described : frames.describe(frames.clientList()))
            if (described && described->title == title)
                return described->frame;
        return std::nullopt;
    }

    std::function<bool()> gnomeFocused(const QString& title)
    {
        return [this, title] {
            m_everything = gnomeWindows();
            return std::ranges::any_of(m_everything, [&](const ShellWindow& window) { return window.title == title && window.focused; });
        };
    }

    // The whole screen as GNOME Shell draws it, in its pixels, through its screenshot service,
    // which answers the portal backends' names as its window list does; null when refused.
    QImage gnomeScreenshot()
    {
        const QString path = m_scripts.path() + QStringLiteral("/screen-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".png");
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                                                           QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
        call.setArguments({false, false, path});
        const QDBusMessage taken = m_connection->call(call, QDBus::Block, 30000);
        if (taken.type() != QDBusMessage::ReplyMessage || taken.arguments().isEmpty() || !taken.arguments().constFirst().toBool()) {
            m_lastProblem = QStringLiteral("GNOME Shell took no screenshot: ") + taken.errorMessage();
            return {};
        }
        QImage image(path);
        QFile::remove(path);
        return image;
    }

    // Under Plasma at `scale`: the Notes window, dark as a user's at night, opens as a rounded
    // card (`expectCardWithClearCorners`).
    void expectNotesCardWithClearCorners(double scale)
    {
        {
            QtScheduler scheduler;
            FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
            defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
            defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("dark")));
            ASSERT_TRUE(defaults.flush().has_value());
        }
        startKestrova();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_kestrova->handOver({QStringLiteral("kestrova://command/show-notes")})) << output();
        expectCardWithClearCorners(scale, QStringLiteral("notes"));
    }

    // Under Plasma at `scale`, Kestrova's one window shown (or the one titled `title`) is a rounded
    // card, read from KWin's screenshot: at each corner of the frame KWin gives it the desktop
    // shows as it does beside the window, the card is drawn along its edges, and its left and
    // right edges look alike. `name` names the screenshot kept when it is not.
    void expectCardWithClearCorners(double scale, const QString& name, const QString& title = {})
    {
        std::optional<QImage> shot;
        QString problem;
        const auto clearCorners = [&] {
            m_shown = kestrovaWindows();
            shot = kwinScreenshot();
            const auto card = std::ranges::find_if(m_shown, [&](const ShellWindow& window) {
                return title.isEmpty() ? m_shown.size() == 1 : window.title == title;
            });
            if (card == m_shown.end() || card->width <= 0 || !shot) {
                problem = QStringLiteral("no window or screenshot");
                return false;
            }
            const QRect frame(int(std::lround(card->x * scale)), int(std::lround(card->y * scale)), int(std::lround(card->width * scale)),
                              int(std::lround(card->height * scale)));
            const QImage& screen = *shot;
            if (!QRect(QPoint(4, 4), screen.size() - QSize(8, 8)).contains(frame)) {
                problem = QStringLiteral("the window is not wholly on the output");
                return false;
            }
            const auto grey = [&](int x, int y) { return qGray(screen.pixel(x, y)); };
            const int desktop = grey(frame.left() - 3, frame.center().y());
            const int drawn = grey(frame.center().x(), frame.top() + int(30 * scale));
            if (std::abs(drawn - desktop) < 12) {
                problem = QStringLiteral("the card is not drawn (%1 against the desktop's %2)").arg(drawn).arg(desktop);
                return false;
            }
            const int inset = int(std::ceil(2 * scale));
            for (const QPoint corner : {QPoint(frame.left() + inset, frame.top() + inset), QPoint(frame.right() - inset, frame.top() + inset),
                                        QPoint(frame.left() + inset, frame.bottom() - inset), QPoint(frame.right() - inset, frame.bottom() - inset)})
                if (std::abs(grey(corner.x(), corner.y()) - desktop) > 6) {
                    problem = QStringLiteral("the corner at %1,%2 is filled (%3 against the desktop's %4)")
                                  .arg(corner.x()).arg(corner.y()).arg(grey(corner.x(), corner.y())).arg(desktop);
                    return false;
                }
            // Across the middle row the first and the last pixels of the window mirror each other.
            const int row = frame.center().y();
            for (int step = 0; step < inset + 2; ++step)
                if (std::abs(grey(frame.left() + step, row) - grey(frame.right() - step, row)) > 12) {
                    problem = QStringLiteral("the right edge differs from the left %1 pixels in (%2 against %3)")
                                  .arg(step).arg(grey(frame.right() - step, row)).arg(grey(frame.left() + step, row));
                    return false;
                }
            return true;
        };
        const bool cut = testing::waitUntil(clearCorners, 60s);
        if (!cut && shot)
            shot->save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/plasma-%1-%2.png").arg(name).arg(scale));
        EXPECT_TRUE(cut) << problem.toStdString() << "\n" << seen();
    }

    // Waits until our window `title` shows under KWin without the keyboard, centred at the foot of
    // the output, with the typing fixture's field holding the keyboard (KWin gives every new
    // window the keyboard and centres it; our script hands the keyboard back and moves the
    // window); says where the window was last seen when it does not.
    ::testing::AssertionResult settlesAtTheFootWithoutTheKeyboard(const QString& title)
    {
        const QRect output(0, 0, 1280, 800);
        std::optional<ShellWindow> lastSeen;
        const auto settled = [&] {
            m_shown = kestrovaWindows();
            std::optional<ShellWindow> shown;
            for (const ShellWindow& window : m_shown)
                if (window.title == title && window.width > 0)
                    shown = window;
            if (shown)
                lastSeen = *shown;
            if (!shown || shown->focused)
                return false;
            const QRect frame(shown->x, shown->y, shown->width, shown->height);
            const bool fieldHasKeyboard = std::ranges::any_of(
                m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Typing Fixture") && window.focused; });
            return fieldHasKeyboard && std::abs(frame.center().x() - output.center().x()) <= 2 && output.contains(frame) &&
                   frame.top() > output.height() * 3 / 4;
        };
        if (testing::waitUntil(settled, 30s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "it took the keyboard or sits where KWin put it: "
               << (lastSeen ? std::to_string(lastSeen->x) + "," + std::to_string(lastSeen->y) + (lastSeen->focused ? " with the keyboard" : "")
                            : std::string("not shown"))
               << "\n" << seen();
    }

    std::string output() { return m_kestrova ? m_kestrova->outputText() : std::string(); }
    std::string seen()
    {
        return describe(m_shown) + "every window:\n" + describe(m_everything) + m_lastProblem.toStdString() + "\n" + output();
    }

    testing::TemporaryHome home;
    testing::PrivateBus m_bus;
    QTemporaryDir m_scripts;
    std::unique_ptr<WaylandCompositor> m_compositor;
    std::unique_ptr<QDBusConnection> m_connection;
    std::unique_ptr<testing::KestrovaChild> m_kestrova;
    std::unique_ptr<WaylandSession> m_keySession;
    QList<ShellWindow> m_shown;
    QList<ShellWindow> m_everything;
    QString m_lastProblem;
    QString m_remoteDesktop;
    bool m_accessible = false;
    // More of the program's environment, for a test's own services.
    QMap<QString, QString> m_extraEnvironment;
};

TEST_P(KestrovaDesktopShellTest, ToggleMapsThePaletteWithTheKeyboardAndHidesItAgain)
{
    startKestrova();
    m_shown = kestrovaWindows();
    EXPECT_TRUE(m_shown.isEmpty()) << "a window showed before it was asked for\n" << seen(); // started as at login
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the palette was not mapped with the keyboard\n" << seen();
    EXPECT_GT(m_shown.constFirst().width, 400) << seen();
    ASSERT_TRUE(m_kestrova->toggle());
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.isEmpty();
        },
        30s))
        << "the palette stayed\n" << seen();
}

// Run from its build tree, which installs no desktop entry, the program names itself in GNOME's
// top bar by the hidden entry it keeps for that copy: GNOME Shell finds the application of the
// palette's window there, not only its raw application id.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheTopBarNamesTheCopyRunFromTheBuildTree)
{
    if (!gnome())
        GTEST_SKIP() << "GNOME Shell's naming";
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().appId.endsWith(QLatin1String(" com.lornquist.kestrova.desktop"));
        },
        30s))
        << "GNOME Shell found no application for the palette's window (its app id follows the window class)\n" << seen();
    QFile entry(home.paths().userApplicationsFolder() + QStringLiteral("/com.lornquist.kestrova.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"" + QFile::encodeName(QFileInfo(QStringLiteral(KESTROVA_BINARY)).canonicalFilePath()) + "\"\n"));
}

// A window that maps over the palette and takes the keyboard puts the palette away, as any loss of
// the keyboard does, and the shortcut then brings it back in front with the keyboard: left shown
// under that window, the palette took the next press for one to hide it.
TEST_P(KestrovaDesktopShellTest, UnderGnomeAWindowTakingTheKeyboardOverThePaletteHidesItAndTheShortcutBringsItBack)
{
    if (!gnome())
        GTEST_SKIP() << "Mutter gives a newly mapped X11 window the keyboard";
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the palette was not mapped with the keyboard\n" << seen();
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Mapped Over"));
    const auto stop = qScopeGuard([&] {
        xterm.kill();
        xterm.waitForFinished(10000);
    });
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.isEmpty();
        },
        30s))
        << "the palette stayed under the window that took the keyboard\n" << seen();
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the shortcut did not bring the palette back with the keyboard\n" << seen();

    // Another window mapping just as the palette comes, which may take the keyboard the palette was
    // given a moment before: whichever has it in the end, the palette is not left shown without it.
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().isEmpty(); }, 30s)) << seen();
    ASSERT_TRUE(m_kestrova->toggle());
    // The window maps once the palette is on the desktop's list, whether or not it has the keyboard
    // yet; the palette's state is read only once Mutter is done with the window's focus: listed but
    // not yet given it, the window would take it afterwards, and the palette with it.
    ASSERT_TRUE(testing::waitUntil([&] { return !kestrovaWindows().isEmpty(); }, 30s)) << "the palette did not map\n" << seen();
    qputenv("XAUTHORITY", m_compositor->xAuthority().toLocal8Bit());
    MutterMappedProbeWindow racing(m_compositor->xDisplay(), QStringLiteral("Mapped Along"));
    ASSERT_TRUE(racing.isOpen()) << "no connection to XWayland " << m_compositor->xDisplay().toStdString();
    racing.map();
    bool paletteInFront = false;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            if (!racing.settled())
                return false;
            m_shown = kestrovaWindows();
            paletteInFront = m_shown.size() == 1 && m_shown.constFirst().focused;
            return m_shown.isEmpty() || paletteInFront;
        },
        30s))
        << "the palette stayed shown without the keyboard\nthe window mapped along:\n" << racing.history() << seen();
    // The shortcut then does what it says: it hides a palette in front and brings one put away.
    ASSERT_TRUE(m_kestrova->toggle());
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return paletteInFront ? m_shown.isEmpty() : m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << (paletteInFront ? "the palette in front did not hide\n" : "the palette did not come back with the keyboard\n") << "the window mapped along:\n"
        << racing.history() << seen();
}

// Over a busy window the palette stays readable: the desktop blurs nothing behind it (Mutter
// never does; KWin only for a program asking through its blur protocol), so its glass is opaque
// and the terminal's text behind it does not show through its rows. Read from the compositor's
// screenshots: the palette looks the same before and after the terminal behind it is cleared.
TEST_P(KestrovaDesktopShellTest, TheTextOfTheWindowBehindThePaletteDoesNotShowThroughIt)
{
    // A page of white text on black over the whole screen, cleared once the test says so.
    QString page;
    for (int line = 0; line < 60; ++line)
        page += QStringLiteral("The quick brown fox jumps over the lazy dog %1 ").arg(line).repeated(4).left(198) + QLatin1Char('\n');
    const QString pagePath = m_scripts.path() + QStringLiteral("/page.txt");
    const QString clearPath = m_scripts.path() + QStringLiteral("/clear");
    {
        QFile file(pagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(page.toUtf8());
    }
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Busy Terminal"),
               {QStringLiteral("-geometry"), QStringLiteral("200x60+0+0"), QStringLiteral("-bg"), QStringLiteral("black"), QStringLiteral("-fg"),
                QStringLiteral("white"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("cat '%1'; while [ ! -e '%2' ]; do sleep 0.2; done; clear; exec sleep 600").arg(pagePath, clearPath)});
    if (HasFatalFailure())
        return;
    startKestrova();
    // The palette with rows, for a query typed as the user does.
    std::unique_ptr<WaylandKeySynthesizer> keys = gnome() ? nullptr : kwinKeys();
    if (gnome())
        openGnomeQuery(QStringLiteral("window"));
    else if (keys)
        openQuery(*keys, QStringLiteral("window"));
    else
        FAIL() << "KWin's fake keys are out of reach";
    if (HasFatalFailure())
        return;

    // The palette's frame on the screenshot. GNOME does not tell where a window is: the palette
    // is what the terminal's window shows in colours other than its own, with GNOME's banner of
    // the session's start, if it is still up, over its top (the palette's left and bottom edges
    // are its own), as large as GNOME says.
    const auto shoot = [&]() -> QImage { return gnome() ? gnomeScreenshot() : kwinScreenshot().value_or(QImage()); };
    const auto frameOn = [&](const QImage& screen) -> std::optional<QRect> {
        m_shown = kestrovaWindows();
        if (gnome()) {
            const std::optional<QRect> drawn = rectangleOverTerminalOf(screen, 100);
            if (!drawn || m_shown.size() != 1)
                return std::nullopt;
            const QSize size(m_shown.constFirst().width, m_shown.constFirst().height);
            return QRect(QPoint(drawn->left(), drawn->bottom() - size.height() + 1), size);
        }
        if (m_shown.size() != 1)
            return std::nullopt;
        return QRect(m_shown.constFirst().x, m_shown.constFirst().y, m_shown.constFirst().width, m_shown.constFirst().height);
    };
    // The palette's lower half, below where GNOME's banner of the session's start may lie and
    // inside its rounded corners, where the desktop shows, once two screenshots in a row show it
    // alike.
    QImage screen;
    std::optional<QRect> palette;
    QImage lowerHalf;
    const auto atRest = [&] {
        screen = shoot();
        const std::optional<QRect> frame = screen.isNull() ? std::nullopt : frameOn(screen);
        if (!frame || frame->left() < 24 || frame->height() < 40)
            return false;
        const QRect half(frame->left() + 44, frame->center().y(), frame->width() - 88, frame->height() / 2 - 44);
        const QImage now = screen.copy(half).convertToFormat(QImage::Format_RGB32);
        const bool same = palette == frame && now == lowerHalf;
        palette = frame;
        lowerHalf = now;
        return same;
    };
    const QString folder = testing::screenshotFolder(QStringLiteral("desktop_shells"));
    const QString kind = gnome() ? QStringLiteral("gnome") : QStringLiteral("plasma");
    const auto frameSeen = [&] {
        if (!screen.isNull())
            screen.save(folder + QStringLiteral("/%1-palette-not-at-rest.png").arg(kind));
        return palette ? std::to_string(palette->x()) + "," + std::to_string(palette->y()) + " " + std::to_string(palette->width()) + "x" +
                             std::to_string(palette->height())
                       : std::string("none");
    };
    ASSERT_TRUE(testing::waitUntil(atRest, 90s)) << "no two screenshots showed the palette alike; its frame: " << frameSeen() << "\n" << seen();
    const QImage over = lowerHalf;
    const QImage overScreen = screen;
    const auto lightPixels = [](const QImage& image) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        qsizetype light = 0;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                light += qGray(rgb.pixel(x, y)) > 160;
        return light;
    };
    const QRect strip(0, palette->center().y(), palette->left() - 8, palette->height() / 2 - 16);
    ASSERT_GT(lightPixels(screen.copy(strip)), strip.width() * strip.height() / 50) << "the terminal's text is not beside the palette\n" << seen();

    QFile(clearPath).open(QIODevice::WriteOnly);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            screen = shoot();
            return !screen.isNull() && lightPixels(screen.copy(strip)) == 0;
        },
        30s))
        << "the terminal was not cleared\n" << seen();
    palette.reset();
    ASSERT_TRUE(testing::waitUntil(atRest, 90s)) << "no two screenshots showed the palette alike; its frame: " << frameSeen() << "\n" << seen();
    qsizetype changed = 0;
    for (int y = 0; y < over.height() && lowerHalf.size() == over.size(); ++y)
        for (int x = 0; x < over.width(); ++x)
            changed += std::abs(qGray(over.pixel(x, y)) - qGray(lowerHalf.pixel(x, y))) > 6;
    const qsizetype all = qsizetype(over.width()) * over.height();
    const bool readable = lowerHalf.size() == over.size() && changed * 1000 <= all;
    if (!readable) {
        overScreen.save(folder + QStringLiteral("/%1-palette-over-text.png").arg(kind));
        screen.save(folder + QStringLiteral("/%1-palette-over-cleared.png").arg(kind));
    }
    EXPECT_TRUE(readable) << changed << " of the " << all << " pixels of the palette's lower half changed with the text behind it\n" << seen();
    xterm.kill();
    xterm.waitForFinished(10000);
}

// Under GNOME the palette opens centred on the screen also with another program's window in
// front that leaves no room beside it, maximised or as large as the screen: Mutter puts a new
// window at the work area's top left then, unless it takes it for a dialog of its own.
TEST_P(KestrovaDesktopShellTest, UnderGnomeThePaletteOpensCentredOverAWindowThatFillsTheScreen)
{
    if (!gnome())
        GTEST_SKIP() << "KWin centres every new window";
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "as large as the screen");
        QProcess xterm;
        const QStringList size = maximised ? QStringList{QStringLiteral("-maximized")} : QStringList{QStringLiteral("-geometry"), QStringLiteral("200x60+0+0")};
        // A title of each terminal's own: the one before, killed, stays listed with the keyboard
        // until a loaded GNOME Shell has read its end, and a palette shown before the new one
        // has mapped loses the keyboard to it as it maps (and closes, or stays under it).
        const QString title = maximised ? QStringLiteral("Maximised Terminal") : QStringLiteral("Screen-Sized Terminal");
        startXterm(xterm, title, size + QStringList{QStringLiteral("-bg"), QStringLiteral("black"), QStringLiteral("-fg"), QStringLiteral("white")});
        if (HasFatalFailure())
            return;
        if (!m_kestrova)
            startKestrova();
        ASSERT_TRUE(m_kestrova->toggle());
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                m_shown = kestrovaWindows();
                return m_shown.size() == 1 && m_shown.constFirst().focused;
            },
            30s))
            << "the palette was not mapped with the keyboard\n" << seen();
        // Where the palette is drawn over the terminal's black, its left edge and width as GNOME
        // gives them, once two screenshots in a row agree.
        QImage screen;
        std::optional<QRect> drawn;
        std::optional<QRect> before;
        const bool atRest = testing::waitUntil(
            [&] {
                screen = gnomeScreenshot();
                if (screen.isNull())
                    return false;
                const std::optional<QRect> previous = std::exchange(before, rectangleOverTerminalOf(screen, 40));
                drawn = before;
                return drawn && drawn == previous && drawnAcross(drawn->width(), m_shown.constFirst().width, 1);
            },
            90s);
        if (!atRest && !screen.isNull())
            screen.save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/gnome-palette-over-a-large-window.png"));
        ASSERT_TRUE(atRest) << "no two screenshots showed the palette alike\n" << seen();
        EXPECT_LE(std::abs(drawn->center().x() - screen.width() / 2), 4) << "the palette is at " << drawn->x() << "," << drawn->y() << "\n" << seen();
        ASSERT_TRUE(m_kestrova->toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().isEmpty(); }, 30s)) << "the palette stayed\n" << seen();
        xterm.kill();
        xterm.waitForFinished(10000);
    }
}

// On a HiDPI screen (GNOME at scale 2, 2560×1600 pixels) the palette opens with the keyboard
// where Mutter puts the first window, centred across the top of the screen below the top bar,
// wholly on it, and drawn at the screen's density: read from GNOME Shell's own screenshot.
TEST_P(KestrovaDesktopShellTest, UnderGnomeAtTwiceTheScaleThePaletteOpensCentredOnScreenAndSharp)
{
    if (!gnome())
        GTEST_SKIP() << "KWin at twice the scale: UnderPlasmaThePaletteGrownAtTwiceTheScale…";
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the palette was not mapped with the keyboard\n" << seen();
    // The palette grows into place as it comes: the screenshot is read until it shows the whole
    // palette at rest. GNOME's banner of the session's start ("Screen Lock disabled", without its
    // display manager) lies over the palette's middle for as long as nobody types, so the light
    // runs counted are those its ends leave beside it.
    QImage screen;
    std::optional<QRect> palette;
    std::optional<QRect> before;
    const auto wholeAtRest = [&] {
        m_shown = kestrovaWindows();
        screen = gnomeScreenshot();
        if (m_shown.size() != 1 || screen.isNull())
            return false;
        const std::optional<QRect> previous = std::exchange(before, lightRectangleOf(screen, 40 * 2));
        palette = before;
        return palette && palette == previous && drawnAcross(palette->width(), m_shown.constFirst().width, 2) &&
               drawnAcross(palette->height(), m_shown.constFirst().height, 2);
    };
    const bool atRest = testing::waitUntil(wholeAtRest, 90s);
    if (!atRest && !screen.isNull())
        screen.save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/gnome-scale-2-palette.png"));
    ASSERT_TRUE(atRest)
        << "no screenshot showed the whole palette of " << (m_shown.isEmpty() ? 0 : m_shown.constFirst().width) << "x"
        << (m_shown.isEmpty() ? 0 : m_shown.constFirst().height) << "; the light area is "
        << (palette ? std::to_string(palette->width()) + "x" + std::to_string(palette->height()) : std::string("none")) << "\n" << seen();
    ASSERT_EQ(screen.size(), QSize(2560, 1600)) << "GNOME's screen is not 2560×1600 pixels";
    // At twice the scale the 758-point palette spans about 1516 pixels.
    EXPECT_GT(palette->width(), 1400) << "the palette is not drawn at twice the scale";
    EXPECT_LE(std::abs(palette->center().x() - screen.width() / 2), 4) << "the palette is at " << palette->x() << "," << palette->y();
    EXPECT_TRUE(QRect(QPoint(0, 1), screen.size()).contains(*palette)) << "the palette is at " << palette->x() << "," << palette->y();
    const Sharpness sharpness = sharpnessOf(screen.copy(*palette));
    EXPECT_GT(sharpness.steepness, 0.77) << "the palette is drawn at half the screen's density and smoothed up";
    EXPECT_LT(sharpness.pairedShare, 0.6) << "the palette is drawn at half the screen's density and blown up";
}

// Mutter centres the compact palette on a screen 800 points high (2560×1600 at scale 2) and keeps
// a window it grows on screen by pushing it up: the palette grown by its first rows must end
// above the screen's bottom edge, so that the search field stays where the user is typing.
TEST_P(KestrovaDesktopShellTest, UnderGnomeAtTwiceTheScaleTheSearchFieldStaysPutAsTheFirstRowsCome)
{
    if (!gnome())
        GTEST_SKIP() << "KWin lets the program place the palette itself";
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    int compactHeight = 0;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            compactHeight = m_shown.size() == 1 && m_shown.constFirst().focused ? m_shown.constFirst().height : 0;
            return compactHeight > 0;
        },
        30s))
        << "the palette was not mapped with the keyboard\n" << seen();
    // The palette's light area once two screenshots in a row agree and the window is as many
    // pixels high as `sized` asks.
    QImage screen;
    const auto atRest = [&](const std::function<bool(int height)>& sized) {
        std::optional<QRect> before;
        std::optional<QRect> drawn;
        const bool rested = testing::waitUntil(
            [&] {
                m_shown = kestrovaWindows();
                screen = gnomeScreenshot();
                if (m_shown.size() != 1 || screen.isNull() || !sized(m_shown.constFirst().height))
                    return false;
                const std::optional<QRect> previous = std::exchange(before, lightRectangleOf(screen, 40 * 2));
                drawn = before;
                return drawn && drawn == previous && drawnAcross(drawn->height(), m_shown.constFirst().height, 2);
            },
            90s);
        return rested ? drawn : std::nullopt;
    };
    const std::optional<QRect> compact = atRest([&](int height) { return height == compactHeight; });
    if (!compact && !screen.isNull())
        screen.save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/gnome-scale-2-compact-palette.png"));
    ASSERT_TRUE(compact) << "no two screenshots showed the compact palette alike\n" << seen();
    ASSERT_TRUE(typeKeys(QStringLiteral("e")));
    const std::optional<QRect> grown = atRest([&](int height) { return height > compactHeight + 100; });
    if (!grown && !screen.isNull())
        screen.save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/gnome-scale-2-grown-palette.png"));
    ASSERT_TRUE(grown) << "no two screenshots showed the grown palette alike\n" << seen();
    // The search field stays where the compact bar had it: neither up nor to the left by the
    // bar's shadow outset.
    EXPECT_LE(std::abs(grown->top() - compact->top()), 2)
        << "the compact palette's top is at " << compact->top() << " pixels, the grown one's at " << grown->top() << " ("
        << grown->width() << "x" << grown->height() << ")\n" << seen();
    EXPECT_LE(std::abs(grown->left() - compact->left()), 2)
        << "the compact palette's left edge is at " << compact->left() << " pixels, the grown one's at " << grown->left() << "\n" << seen();
    EXPECT_LE(std::abs(grown->right() - compact->right()), 2)
        << "the compact palette's right edge is at " << compact->right() << " pixels, the grown one's at " << grown->right() << "\n" << seen();
    EXPECT_LT(grown->bottom(), screen.height() - 8) << "the grown palette sits on the screen's bottom edge, where GNOME pushed it";
}

TEST_P(KestrovaDesktopShellTest, AQuestionAskedOverThePaletteMapsAboveItWithTheKeyboard)
{
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    ASSERT_TRUE(testing::waitUntil([&] { return !(m_shown = kestrovaWindows()).isEmpty(); }, 30s)) << seen();
    // A link from outside asks before it moves a window; the second start waits for the answer,
    // so it runs on its own.
    QProcess link;
    link.setProcessEnvironment(m_kestrova->environment());
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://window-command/left-half")});
    ASSERT_TRUE(link.waitForStarted(30000));
    const auto question = [&] {
        for (const ShellWindow& window : m_shown)
            if (window.title.startsWith(QStringLiteral("Run ")))
                return std::optional<ShellWindow>(window);
        return std::optional<ShellWindow>();
    };
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            const std::optional<ShellWindow> asked = question();
            if (!asked || !asked->focused)
                return false;
            // Above every other window of Kestrova's, where the compositor says the order.
            return std::ranges::all_of(m_shown, [&](const ShellWindow& window) { return window.stackIndex <= asked->stackIndex; });
        },
        30s))
        << "the question did not map above the palette with the keyboard\n" << seen();
    link.kill();
    link.waitForFinished(10000);
}

// A Wayland program's copy and an X11 program's each land in the history. wl-copy is a Wayland
// client, whose copy GNOME hands to XWayland's clipboard, which Kestrova reads, and KWin offers
// the data-control protocol. xclip copies on XWayland, as an X11 program does while its window
// is in front (an xterm's here): KWin hands XWayland's clipboard to the Wayland side only then.
TEST_P(KestrovaDesktopShellTest, AnotherProgramsCopyLandsInTheClipboardHistory)
{
    startKestrova();
    QProcess xterm;
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
        environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
        xterm.setProcessEnvironment(environment);
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("Copying Terminal")});
        ASSERT_TRUE(xterm.waitForStarted(30000)) << "xterm is not installed";
        const auto focused = gnome() ? gnomeFocused(QStringLiteral("Copying Terminal"))
                                     : std::function<bool()>([this] { return kwinWindowFocused(QStringLiteral("Copying Terminal")); });
        ASSERT_TRUE(testing::waitUntil(focused, 60s)) << "the xterm did not map with the keyboard\n" << seen();
    }
    struct Copy {
        const char* kind;
        QString program;
        QStringList arguments;
        QString text;
    };
    const std::vector<Copy> copies{
        {"Wayland", QStringLiteral("wl-copy"), {QStringLiteral("zebra crossing 42")}, QStringLiteral("zebra crossing 42")},
        {"X11", QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-loops"), QStringLiteral("3")},
         QStringLiteral("pelican crossing 7")}};
    for (const Copy& made : copies) {
        SCOPED_TRACE(made.kind);
        QProcess copy;
        QProcessEnvironment environment = m_kestrova->environment();
        if (made.program == QStringLiteral("xclip"))
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        copy.setProcessEnvironment(environment);
        copy.start(made.program, made.arguments);
        ASSERT_TRUE(copy.waitForStarted(30000)) << made.program.toStdString() << " is not installed";
        if (made.program == QStringLiteral("xclip")) {
            copy.write(made.text.toUtf8());
            copy.closeWriteChannel();
        }
        const auto recorded = [&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), made.text) == 1; };
        EXPECT_TRUE(testing::waitUntil(recorded, 30s)) << "the copy was not recorded\n" << output() << made.program.toStdString() << ": "
                                                       << copy.readAllStandardError().toStdString();
        copy.kill();
        copy.waitForFinished(30000);
    }
    xterm.kill();
    xterm.waitForFinished(10000);
}

// The calculator's answer and a colour's hex chosen in the palette are on the clipboard for the
// next paste, as another program reads it (an X11 one, through XWayland's clipboard, which Mutter
// keeps in step with the Wayland one). The palette has let the keyboard go by the time they are
// copied, and GNOME takes no copy from a Wayland program without the keyboard. So has it when a
// file pasted into a terminal from its row is offered as PRIMARY, which xterm's Shift+Insert reads.
TEST_P(KestrovaDesktopShellTest, UnderGnomeACalculatorAnswerOrColourChosenInThePaletteIsOnTheClipboard)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    // The card Return copies is read over the accessibility bus, as a screen reader reads it.
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    m_extraEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QString file;
    writeFileToPaste(file);
    if (HasFatalFailure())
        return;
    startKestrova();
    const auto selection = [&](const QString& which) {
        QProcess paste;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
        environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
        paste.setProcessEnvironment(environment);
        paste.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), which});
        if (!paste.waitForFinished(10000))
            paste.kill();
        paste.waitForFinished(5000);
        return paste.readAllStandardOutput();
    };
    const auto clipboard = [&] { return selection(QStringLiteral("clipboard")); };
    const auto rows = [&] { return testing::listItemsOf(m_kestrova->process().processId()); };
    const auto selectedRowHolds = [&](const QString& text, std::chrono::seconds deadline) {
        return testing::waitUntil(
            [&] {
                return std::ranges::any_of(rows(), [&](const testing::ListItem& row) {
                    return row.selected && (row.name + row.description).contains(text);
                });
            },
            deadline);
    };
    // A key lost on a loaded machine leaves a query with no row for it: the field is made to
    // hold the whole query.
    const auto openWholeQuery = [&](const QString& query) {
        openGnomeQuery(query);
        if (!HasFatalFailure())
            typeIntoField(query, [](const FocusedField&) { return true; });
    };
    const std::pair<QString, QByteArray> cases[] = {{QStringLiteral("12*7"), "84"}, {QStringLiteral("#FF0080"), "#FF0080"}};
    for (const auto& [query, copied] : cases) {
        SCOPED_TRACE(query.toStdString());
        openWholeQuery(query);
        if (HasFatalFailure())
            return;
        // Rows for the first keys come before the card for the whole query: Return waits for it.
        ASSERT_TRUE(selectedRowHolds(QString::fromUtf8(copied), 30s))
            << "no card selected for " << query.toStdString() << "; rows: " << ::testing::PrintToString(rows()) << "\n" << seen();
        ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
        QByteArray pasted;
        EXPECT_TRUE(testing::waitUntil([&] { return (pasted = clipboard()) == copied; }, 30s))
            << "the clipboard holds \"" << pasted.toStdString() << "\"\n" << seen();
    }

    // The file's row, chosen with Ctrl+Shift+V over the terminal the palette came from.
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Pasting Terminal"));
    if (HasFatalFailure())
        return;
    openWholeQuery(QStringLiteral("zephyr"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(selectedRowHolds(QStringLiteral("zephyr-notes"), 60s))
        << "no file row selected; rows: " << ::testing::PrintToString(rows()) << "\n" << seen();
    ASSERT_TRUE(press({0xffe3u, 0xffe1u, 0x56u})); // Control_L, Shift_L, V
    QByteArray offered;
    EXPECT_TRUE(testing::waitUntil([&] { return (offered = selection(QStringLiteral("primary"))) == file.toUtf8(); }, 30s))
        << "PRIMARY holds \"" << offered.toStdString() << "\"\n" << seen();
    xterm.kill();
    xterm.waitForFinished(10000);
}

// A question asked from the palette's Actions menu comes after the menu has closed inside the
// palette: it still maps above the palette with the keyboard, and Return answers it.
TEST_P(KestrovaDesktopShellTest, DeleteAllChosenFromTheActionsMenuAsksAboveThePaletteAndReturnDeletes)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    // Each key waits for the screen it is meant for, as the user looks before typing: read over
    // the accessibility bus.
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    m_accessible = true;
    startKestrova();
    const QString text = QStringLiteral("walrus on the ice 19");
    QProcess copy;
    copy.setProcessEnvironment(m_kestrova->environment());
    copy.start(QStringLiteral("wl-copy"), {text});
    ASSERT_TRUE(copy.waitForStarted(30000)) << "wl-copy is not installed";
    const auto entries = [&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), text); };
    ASSERT_TRUE(testing::waitUntil([&] { return entries() == 1; }, 30s)) << "the copy was not recorded\n" << output();
    openGnomeQuery(QStringLiteral("Clipboard History"));
    if (HasFatalFailure())
        return;
    const std::optional<FocusedField> search = focusedField();
    ASSERT_TRUE(search) << "the palette's search field does not have the keyboard\n" << seen();
    ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
    // The history with its entry selected, and its search field empty, before the menu is asked for.
    std::vector<testing::ListItem> rows;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            rows = testing::listItemsOf(m_kestrova->process().processId());
            const auto field = focusedField();
            return field && field->text.isEmpty() &&
                   std::ranges::any_of(rows, [&](const testing::ListItem& row) { return row.selected && row.name.contains(text); });
        },
        30s))
        << "the clipboard history did not show its entry; rows: " << ::testing::PrintToString(rows) << "\n" << seen();
    ASSERT_TRUE(press({0xffe3u, 0x6bu})); // Ctrl+K: the Actions menu
    // Typed into the menu's own search field, once it has the keyboard.
    typeIntoField(QStringLiteral("Delete All"), [&](const FocusedField& field) { return field.name != search->name; });
    if (HasFatalFailure())
        return;
    const auto question = [&] {
        for (const ShellWindow& window : m_shown)
            if (window.title == QStringLiteral("Delete All Entries"))
                return std::optional<ShellWindow>(window);
        return std::optional<ShellWindow>();
    };
    ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            const std::optional<ShellWindow> asked = question();
            return asked && asked->focused
                   && std::ranges::all_of(m_shown, [&](const ShellWindow& window) { return window.stackIndex <= asked->stackIndex; });
        },
        30s))
        << "the question did not map above the palette with the keyboard\n" << seen();
    ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil([&] { return entries() == 0; }, 30s)) << "the entry stayed\n" << seen();
    copy.kill();
    copy.waitForFinished(10000);
}

// Settings chosen in the palette and letters typed at once, a key every 60-120 ms, as a user who
// knows what to look for does: the palette goes once the settings window has the keyboard (not
// after waiting seconds over it) and the letters reach the window's search field, in order,
// wherever they were typed.
TEST_P(KestrovaDesktopShellTest, SettingsChosenInThePaletteTakesTheKeyboardAndTheLettersTypedAtOnce)
{
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    m_accessible = true;
    startKestrova();
    std::unique_ptr<WaylandKeySynthesizer> keys;
    if (!gnome()) {
        keys = kwinKeys();
        ASSERT_TRUE(keys) << "KWin gave the test no keys";
    }
    const auto type = [&](const QString& text) { return gnome() ? typeKeys(text) : keys->typeText(text); };
    const QString query = QStringLiteral("kestrova settings");
    if (gnome())
        openGnomeQuery(query);
    else
        openQuery(*keys, query);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(m_shown.size(), 1) << seen();
    const QString paletteTitle = m_shown.constFirst().title;
    const QString typed = QStringLiteral("keyb");
    QElapsedTimer sinceChoice;
    qint64 paletteGone = -1;
    qint64 settingsFocused = -1;
    // Read between the keys too: the palette may go while they are typed.
    const auto observe = [&] {
        m_shown = kestrovaWindows();
        const qint64 now = sinceChoice.elapsed();
        if (paletteGone < 0 && std::ranges::none_of(m_shown, [&](const ShellWindow& window) { return window.title == paletteTitle; }))
            paletteGone = now;
        if (settingsFocused < 0 && std::ranges::any_of(m_shown, [&](const ShellWindow& window) { return window.title != paletteTitle && window.focused; }))
            settingsFocused = now;
        return paletteGone >= 0 && settingsFocused >= 0;
    };
    sinceChoice.start();
    ASSERT_TRUE(type(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const qint64 next = sinceChoice.elapsed() + 60 + 20 * (i % 4);
        while (sinceChoice.elapsed() < next) {
            observe();
            testing::spinFor(std::chrono::milliseconds(std::clamp<qint64>(next - sinceChoice.elapsed(), 0, 10)));
        }
        ASSERT_TRUE(type(typed.mid(i, 1))) << m_lastProblem.toStdString();
    }
    const qint64 typedAfter = sinceChoice.elapsed();
    // The settings process is the main one's child.
    const auto settingsPid = [&]() -> qint64 {
        const qint64 main = m_kestrova->process().processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(main));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& child : children.readAll().split(' ')) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && command.open(QIODevice::ReadOnly) && command.readAll().contains("--role=settings"))
                return child.trimmed().toLongLong();
        }
        return 0;
    };
    ASSERT_TRUE(testing::waitUntil(observe, 30s))
        << "palette gone after " << paletteGone << " ms, settings window with the keyboard after " << settingsFocused << " ms\n" << seen();
    std::optional<FocusedField> field;
    qint64 pid = 0;
    const bool arrived = testing::waitUntil([&] { return (pid = pid ? pid : settingsPid()) && (field = focusedField(pid)) && field->text == typed; }, 30s);
    std::cout << "[ figures ] " << (gnome() ? "GNOME" : "Plasma") << ": letters typed by " << typedAfter << " ms; palette gone after " << paletteGone
              << " ms; settings window with the keyboard after " << settingsFocused << " ms; its field holds \""
              << (field ? field->text.toStdString() : std::string("(none)")) << "\"\n";
    EXPECT_TRUE(arrived) << "the settings window's field holds \"" << (field ? field->text.toStdString() : std::string("(no field)")) << "\"\n" << seen();
}


// AI Chat asked for by its link (a desktop shortcut's `kestrova open`) maps with the keyboard under
// both desktops; under GNOME it goes when closed as GNOME closes the window in front, and the
// program runs on.
TEST_P(KestrovaDesktopShellTest, TheAIChatWindowOpensWithTheKeyboardAndClosesAsTheDesktopClosesWindows)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startKestrova();
    ASSERT_TRUE(m_kestrova->handOver({QStringLiteral("open"), QStringLiteral("kestrova://command/ai-chat-window")})) << output();
    const auto chatFocused = [&] {
        m_shown = kestrovaWindows();
        return std::ranges::any_of(m_shown, [](const ShellWindow& window) { return window.focused && window.title == QStringLiteral("New Chat"); });
    };
    ASSERT_TRUE(testing::waitUntil(chatFocused, 60s)) << "AI Chat did not map with the keyboard\n" << seen();
    if (!gnome())
        return;
    ASSERT_TRUE(press({0xffe9u, 0xffc1u})); // Alt_L, F4
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return std::ranges::none_of(m_shown, [](const ShellWindow& window) { return window.title == QStringLiteral("New Chat"); });
        },
        30s))
        << "AI Chat stayed\n" << seen();
    EXPECT_EQ(m_kestrova->process().state(), QProcess::Running) << output();
}

// Right after a login GNOME Shell shows its overview, which keeps the keyboard from a window mapped
// under it: the palette the user asked for closes it and takes the keyboard.
TEST_P(KestrovaDesktopShellTest, ThePaletteCalledOverTheLoginOverviewTakesTheKeyboard)
{
    if (!gnome())
        GTEST_SKIP() << "KWin opens no overview at login";
    startKestrova();
    ASSERT_TRUE(m_kestrova->toggle());
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the palette did not get the keyboard over the overview\n" << seen();
}

// Neither desktop shows a program the keys typed in other windows: with snippets on, the start
// says keywords cannot expand there (the sentence the Snippets pane shows), and the program runs on.
TEST_P(KestrovaDesktopShellTest, SnippetKeywordsSayWhyTheyDoNotExpand)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startKestrova();
    EXPECT_TRUE(testing::waitUntil([&] { return QString::fromStdString(output()).contains(waylandKeywordsUnavailableReason()); }, 30s))
        << output();
    EXPECT_EQ(m_kestrova->process().state(), QProcess::Running) << output();
}

// GNOME lets programs list, move and name in front only X11 programs' windows: with none in
// front, each command that cannot run says so, every time, and the program runs on.
TEST_P(KestrovaDesktopShellTest, WindowCommandsSayWhatTheDesktopKeepsFromPrograms)
{
    if (!gnome())
        GTEST_SKIP() << "KWin moves windows and names the one in front to a script of ours (the tests under Plasma below)";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({DeepLink::linkKey(QStringLiteral("window-command:left-half"), DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startKestrova();
    struct Refusal {
        const char* link;
        QString said;
    };
    // No X11 program's window is in front: a Wayland one (or none) has the keyboard.
    const std::vector<Refusal> refusals{
        {"kestrova://window-command/left-half", QStringLiteral("GNOME doesn't let Kestrova move or resize Wayland programs' windows, only X11 programs'")},
        {"kestrova://command/search-menu-items", QStringLiteral("only X11 programs' menus can be searched here")}};
    for (const auto& refusal : refusals)
        EXPECT_TRUE(m_kestrova->handOverAndHear({QString::fromLatin1(refusal.link)}, refusal.said))
            << refusal.link << " did not say: " << refusal.said.toStdString() << "\n" << output();
    EXPECT_EQ(m_kestrova->process().state(), QProcess::Running) << output();
}

// KWin keeps its window list from programs but runs a script of ours that reports it: the window
// switcher lists another program's window, read as a screen reader reads the rows.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaTheSwitcherListsAnotherProgramsWindow)
{
    if (gnome())
        GTEST_SKIP() << "GNOME lends no program its window list (its X11 windows: UnderGnomeTheSwitcher…)";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    QProcess other;
    startGtkDialog(other, {QStringLiteral("--info"), QStringLiteral("--title=Plasma Fixture"), QStringLiteral("--text=Plasma Fixture")});
    ASSERT_TRUE(other.waitForStarted(30000));
    const auto otherShown = [&] {
        m_everything = kwinWindows();
        return std::ranges::any_of(m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Plasma Fixture"); });
    };
    ASSERT_TRUE(testing::waitUntil(otherShown, 60s)) << "the other program's window did not map: " << other.readAllStandardError().toStdString() << "\n" << seen();
    m_accessible = true;
    startKestrova();
    ASSERT_TRUE(m_kestrova->handOver({QStringLiteral("kestrova://command/switch-windows")})) << output();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    std::vector<testing::ListItem> rows;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            rows = testing::listItemsOf(m_kestrova->process().processId());
            return std::ranges::any_of(rows, [](const testing::ListItem& row) { return row.name.contains(QStringLiteral("Plasma Fixture")); });
        },
        60s))
        << "the switcher did not list the other window; its rows: " << ::testing::PrintToString(rows) << "\n" << seen();
    other.kill();
    other.waitForFinished(10000);
}

// Under Plasma a window command chosen in the palette moves the window that was in front,
// through KWin's script: Left Half gives it the left half of the screen.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaAWindowCommandFromThePaletteMovesTheWindowInFront)
{
    if (gnome())
        GTEST_SKIP() << "GNOME lets no program move other programs' windows";
    QProcess other;
    startGtkDialog(other, {QStringLiteral("--text-info"), QStringLiteral("--title=Moved Fixture")});
    ASSERT_TRUE(other.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil([&] { return kwinWindowFocused(QStringLiteral("Moved Fixture")); }, 60s))
        << "the other program's window did not map with the keyboard\n" << seen();
    startKestrova();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin gave the test no keys";
    openQuery(*keys, QStringLiteral("Left Half"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    const auto moved = [&] {
        m_everything = kwinWindows();
        return std::ranges::any_of(m_everything, [](const ShellWindow& window) {
            return window.title == QStringLiteral("Moved Fixture") && window.x == 0 && window.y == 0 && window.width == 640 && window.height == 800;
        });
    };
    EXPECT_TRUE(testing::waitUntil(moved, 30s)) << "the window in front did not take the left half of the screen\n" << seen();
    EXPECT_TRUE(testing::waitUntil([&] { return kwinWindowFocused(QStringLiteral("Moved Fixture")); }, 30s))
        << "the window did not get the keyboard back\n" << seen();
    other.kill();
    other.waitForFinished(10000);
}

// Under Plasma, Toggle Fullscreen chosen in the palette takes another program's window into full
// screen and, chosen again, back to the frame it had; chosen twice in a row it ends as it began.
// Switch to Next Space and Previous Space go one of KWin's desktops along and back, and a quit
// right after a toggle ends at once, leaving KWin nothing of ours to run later.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaWindowCommandsFromThePaletteToggleFullScreenAndSwitchDesktops)
{
    if (gnome())
        GTEST_SKIP() << "GNOME lets no program change other programs' windows";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({DeepLink::linkKey(QStringLiteral("window-command:toggle-fullscreen"), DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    ASSERT_EQ(kwinPrinted(QStringLiteral("(workspace.desktops = 2, workspace.desktops)")), "2") << m_lastProblem.toStdString();
    QProcess other;
    startGtkDialog(other, {QStringLiteral("--text-info"), QStringLiteral("--title=Full Fixture")});
    ASSERT_TRUE(other.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil([&] { return kwinWindowFocused(QStringLiteral("Full Fixture")); }, 60s))
        << "the other program's window did not map with the keyboard\n" << seen();
    const auto fixture = [&]() -> std::optional<ShellWindow> {
        m_everything = kwinWindows();
        for (const ShellWindow& window : m_everything)
            if (window.title == QStringLiteral("Full Fixture"))
                return window;
        return std::nullopt;
    };
    const std::optional<ShellWindow> before = fixture();
    ASSERT_TRUE(before && !before->fullScreen) << seen();
    const auto fullScreen = [&] {
        const auto now = fixture();
        return now && now->fullScreen && now->x == 0 && now->y == 0 && now->width == 1280 && now->height == 800 && now->focused;
    };
    const auto asBefore = [&] {
        const auto now = fixture();
        return now && !now->fullScreen && now->x == before->x && now->y == before->y && now->width == before->width &&
               now->height == before->height && now->focused;
    };
    startKestrova();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin gave the test no keys";
    const auto choose = [&](const QString& command) {
        openQuery(*keys, command);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
        // Chosen once the palette has taken the Return and gone: the next choice's toggle, sent
        // another way than the key, could otherwise reach the program first and close the
        // palette without running the command.
        ASSERT_TRUE(testing::waitUntil([&] {
            return std::ranges::none_of(kestrovaWindows(), [](const ShellWindow& w) { return w.appId == QLatin1String("com.lornquist.kestrova"); });
        }, 30s)) << "the palette stayed after Return\n" << seen();
    };
    choose(QStringLiteral("Toggle Fullscreen"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(testing::waitUntil(fullScreen, 30s)) << "the window did not go full screen\n" << seen();
    choose(QStringLiteral("Toggle Fullscreen"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(testing::waitUntil(asBefore, 30s)) << "the window did not come back to its frame\n" << seen();
    // As before for twenty reads in a row, each a script KWin runs after those it was handed
    // before: a window seen as before while the toggles are still on their way changes again.
    const auto settlesAsBefore = [&] {
        int inARow = 0;
        return testing::waitUntil([&] { return (inARow = asBefore() ? inARow + 1 : 0) >= 20; }, 60s);
    };
    // Twice in a row, the second chosen before the first is seen through.
    choose(QStringLiteral("Toggle Fullscreen"));
    choose(QStringLiteral("Toggle Fullscreen"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(settlesAsBefore()) << "two toggles in a row did not leave the window as it was\n" << seen() << output();
    // And twice while KWin is held (SIGSTOP) for a second, as a busy KWin takes a while, so
    // that the second comes before KWin has taken the first and the first is not confirmed in
    // the time the program gives it: the program takes both at once, and the window ends as it was.
    const pid_t kwin = pid_t(m_compositor->processId());
    {
        ASSERT_EQ(::kill(kwin, SIGSTOP), 0);
        QElapsedTimer held;
        held.start();
        const bool first = m_kestrova->handOver({QStringLiteral("kestrova://window-command/toggle-fullscreen")});
        const bool second = first && m_kestrova->handOver({QStringLiteral("kestrova://window-command/toggle-fullscreen")});
        testing::waitUntil([&] { return held.hasExpired(1000); }, 5s);
        ::kill(kwin, SIGCONT);
        ASSERT_TRUE(second) << "the program did not take the toggles while KWin was held\n" << output();
    }
    EXPECT_TRUE(settlesAsBefore()) << "two toggles before KWin's answer did not leave the window as it was\n" << seen();

    const auto desktop = [&] { return kwinPrinted(QStringLiteral("workspace.currentDesktop")); };
    choose(QStringLiteral("Switch to Next Space"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(testing::waitUntil([&] { return desktop() == "2"; }, 30s)) << "KWin stayed on desktop " << desktop().toStdString() << "\n" << seen();
    choose(QStringLiteral("Switch to Previous Space"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(testing::waitUntil([&] { return desktop() == "1"; }, 30s)) << "KWin stayed on desktop " << desktop().toStdString() << "\n" << seen();
    ASSERT_TRUE(testing::waitUntil([&] { return kwinWindowFocused(QStringLiteral("Full Fixture")); }, 30s)) << seen();

    // A toggle and a quit right after it, both asked for while KWin is held (SIGSTOP), so the
    // quit comes before KWin has answered: what KWin was handed runs then or never, not at the
    // start of a later script (the test's own reads here), where it would change the window of
    // a program that has quit.
    ASSERT_EQ(::kill(kwin, SIGSTOP), 0);
    const bool handed = m_kestrova->handOver({QStringLiteral("kestrova://window-command/toggle-fullscreen")}) &&
                        ::kill(pid_t(m_kestrova->processId()), SIGTERM) == 0; // as the session's end asks
    const bool quitting = handed && testing::waitUntil([&] { return m_kestrova->output().contains("com.kestrova.main: quit"); }, 30s);
    ::kill(kwin, SIGCONT);
    ASSERT_TRUE(quitting) << "the toggle and the quit were not taken\n" << output();
    ASSERT_TRUE(m_kestrova->process().waitForFinished(30000)) << "the program did not quit\n" << seen();
    std::optional<ShellWindow> after;
    for (int i = 0; i < 10; ++i) {
        after = fixture();
        ASSERT_TRUE(after) << seen();
        EXPECT_TRUE(asBefore()) << "the window changed after the program had quit\n" << seen();
    }
    other.kill();
    other.waitForFinished(10000);
}

// Under Plasma menu search reads the menus of the program KWin has in front, a Qt program with
// its menu bar on the accessibility bus, and presses the item chosen there.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaSearchMenuItemsPressesSaveAsInTheQtProgramInFront)
{
    if (gnome())
        GTEST_SKIP() << "GNOME doesn't tell programs which one is in front";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    m_accessible = true;
    const QString marker = home.path() + QStringLiteral("/menu-marker");
    QProcess fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(m_compositor->socket()).absolutePath());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    fixture.setProcessEnvironment(environment);
    fixture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fixture.start(QStringLiteral(MENU_FIXTURE_APP), {marker});
    ASSERT_TRUE(fixture.waitForStarted(10000));
    ASSERT_TRUE(testing::waitUntil([&] { return kwinWindowFocused(QStringLiteral("Menu Fixture")); }, 60s))
        << "the fixture did not map with the keyboard\n" << seen();
    startKestrova();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin gave the test no keys";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    openQuery(*keys, QStringLiteral("Search Menu Items"));
    if (HasFatalFailure())
        return;
    pressSaveAsInMenuSearch(marker, [&](const QString& text) { return keys->typeText(text); });
    fixture.kill();
    fixture.waitForFinished(10000);
}

// GNOME lends no program its window list, but X11 programs' windows are XWayland's, which
// Mutter manages by the X11 window manager's conventions: the switcher lists an xterm's window,
// read as a screen reader reads the rows, and choosing it gives that window the keyboard.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheSwitcherListsAndFocusesAnX11ProgramsWindow)
{
    if (!gnome())
        GTEST_SKIP() << "KWin's windows are listed through its scripts";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    // Two X11 windows, the one to choose behind the other: what the choice brings forward is
    // the switcher's doing, not where GNOME puts the keyboard when the palette goes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
    environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
    const auto focused = [&](const QString& title) {
        return [this, title] {
            m_everything = gnomeWindows();
            return std::ranges::any_of(m_everything, [&](const ShellWindow& window) { return window.title == title && window.focused; });
        };
    };
    QProcess xterm;
    QProcess other;
    for (auto [process, title] : {std::pair{&xterm, QStringLiteral("X11 Fixture")}, std::pair{&other, QStringLiteral("X11 Other")}}) {
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral("xterm"), {QStringLiteral("-T"), title});
        ASSERT_TRUE(process->waitForStarted(30000)) << "xterm is not installed";
        ASSERT_TRUE(testing::waitUntil(focused(title), 60s))
            << "the X11 program's window did not map: " << process->readAllStandardError().toStdString() << "\n" << seen();
    }
    const auto xtermFocused = focused(QStringLiteral("X11 Fixture"));
    m_accessible = true;
    startKestrova();
    ASSERT_TRUE(m_kestrova->handOver({QStringLiteral("kestrova://command/switch-windows")})) << output();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    std::vector<testing::ListItem> rows;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            rows = testing::listItemsOf(m_kestrova->process().processId());
            return std::ranges::any_of(rows, [](const testing::ListItem& row) { return row.name.contains(QStringLiteral("X11 Fixture")); });
        },
        60s))
        << "the switcher did not list the X11 window; its rows: " << ::testing::PrintToString(rows) << "\n" << seen();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().focused;
        },
        30s))
        << "the switcher did not take the keyboard\n" << seen();
    ASSERT_TRUE(typeKeys(QStringLiteral("X11 Fixture\n"))) << m_lastProblem.toStdString();
    EXPECT_TRUE(testing::waitUntil(xtermFocused, 30s)) << "choosing the row did not give the X11 window the keyboard\n" << seen();
    for (QProcess* process : {&xterm, &other}) {
        process->kill();
        process->waitForFinished(10000);
    }
}

// Under GNOME an X11 program's window is XWayland's, which Mutter moves as an X11 window manager
// does: Left Half and Bottom Half chosen in the palette over an xterm, maximised and then full
// screen, give it those halves of the work area (without GNOME's top bar), read back from
// XWayland, and hand it the keyboard back.
TEST_P(KestrovaDesktopShellTest, UnderGnomeWindowCommandsFromThePaletteMoveTheX11WindowInFront)
{
    if (!gnome())
        GTEST_SKIP() << "KWin's windows move through its scripts (UnderPlasmaAWindowCommand…)";
    QProcess xterm;
    startXterm(xterm, QStringLiteral("X11 Moved"));
    if (HasFatalFailure())
        return;
    auto opened = openXWayland();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& session = **opened;
    const auto found = workAreaOf(session);
    ASSERT_TRUE(found) << "Mutter set no work area on XWayland";
    const QRect workArea = *found;
    EXPECT_GT(workArea.top(), 0) << "GNOME's top bar is left out of the work area";
    const auto frames = WindowFrames::x11(session);
    const auto frameOf = [&] { return x11FrameOf(*frames, QStringLiteral("X11 Moved")); };
    ASSERT_TRUE(frameOf()) << "XWayland does not list the xterm";

    // The xterm's state as the user would set it with Mutter's own keys (maximised, full screen).
    xcb_window_t xtermWindow = XCB_WINDOW_NONE;
    for (const auto& described : frames->describe(frames->clientList()))
        if (described && described->title == QStringLiteral("X11 Moved"))
            xtermWindow = xcb_window_t(described->window);
    xcb_connection_t* c = session.connection();
    const auto setState = [&](const std::vector<const char*>& states) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xtermWindow;
        event.type = xcbAtom(c, "_NET_WM_STATE");
        event.data.data32[0] = 1; // add
        std::uint32_t* next = &event.data.data32[1];
        for (const char* state : states)
            *next++ = xcbAtom(c, state);
        event.data.data32[3] = 2;
        xcb_send_event(c, 0, session.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    };
    const auto hasState = [&](const char* state) {
        const QByteArray states = xcbProperty(c, xtermWindow, xcbAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 16);
        const xcb_atom_t wanted = xcbAtom(c, state);
        for (qsizetype at = 0; at + 4 <= states.size(); at += 4)
            if (std::memcmp(states.constData() + at, &wanted, 4) == 0)
                return true;
        return false;
    };

    startKestrova();
    // Bottom Half shows the work area's own top: half of the whole screen lies lower.
    const int middle = workArea.top() + workArea.height() / 2;
    struct Command {
        QString name;
        std::vector<const char*> stateBefore;
        QRect expected;
    };
    const std::vector<Command> commands{
        {QStringLiteral("Left Half"), {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"},
         QRect(workArea.left(), workArea.top(), workArea.width() / 2, workArea.height())},
        {QStringLiteral("Bottom Half"), {"_NET_WM_STATE_FULLSCREEN"}, QRect(workArea.left(), middle, workArea.width(), workArea.bottom() + 1 - middle)}};
    for (const auto& [command, stateBefore, expected] : commands) {
        SCOPED_TRACE(command.toStdString());
        setState(stateBefore);
        ASSERT_TRUE(testing::waitUntil([&] { return hasState(stateBefore.front()); }, 30s)) << "Mutter did not set " << stateBefore.front();
        openGnomeQuery(command);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
        // An xterm sizes itself in whole character cells: up to one short of the target.
        std::optional<QRect> landed;
        const auto moved = [&] {
            landed = frameOf();
            return landed && landed->topLeft() == expected.topLeft() && landed->width() <= expected.width() &&
                   landed->width() > expected.width() - 24 && landed->height() <= expected.height() && landed->height() > expected.height() - 24;
        };
        EXPECT_TRUE(testing::waitUntil(moved, 30s))
            << "the xterm did not take " << expected.x() << "," << expected.y() << " " << expected.width() << "x" << expected.height()
            << "; it is at " << (landed ? landed->x() : -1) << "," << (landed ? landed->y() : -1) << " " << (landed ? landed->width() : -1)
            << "x" << (landed ? landed->height() : -1) << "\n" << seen();
        EXPECT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("X11 Moved")), 30s)) << "the xterm did not get the keyboard back\n" << seen();
    }
    xterm.kill();
    xterm.waitForFinished(10000);
}

// With a Wayland program in front (a GTK dialog), the same command says GNOME keeps its window
// from being moved, and leaves the window where it was.
TEST_P(KestrovaDesktopShellTest, UnderGnomeAWindowCommandOverAWaylandProgramSaysGnomeKeepsItsWindowFromBeingMoved)
{
    if (!gnome())
        GTEST_SKIP() << "KWin moves Wayland programs' windows through its scripts";
    // An X11 window behind it: the command must not take it for the one in front.
    QProcess xterm;
    startXterm(xterm, QStringLiteral("X11 Behind"));
    if (HasFatalFailure())
        return;
    QProcess dialog;
    startGtkDialog(dialog, {QStringLiteral("--text-info"), QStringLiteral("--title=Wayland Fixture")});
    ASSERT_TRUE(dialog.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Wayland Fixture")), 60s)) << "the GTK dialog did not map with the keyboard\n" << seen();
    const auto sizeOf = [&](const QString& title) {
        for (const ShellWindow& window : gnomeWindows())
            if (window.title == title)
                return QSize(window.width, window.height);
        return QSize();
    };
    const QSize before = sizeOf(QStringLiteral("X11 Behind"));
    startKestrova();
    openGnomeQuery(QStringLiteral("Left Half"));
    if (HasFatalFailure())
        return;
    const qsizetype heard = output().size();
    ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    const QString said = QStringLiteral("GNOME doesn't let Kestrova move or resize Wayland programs' windows, only X11 programs'");
    EXPECT_TRUE(testing::waitUntil([&] { return QString::fromStdString(output().substr(std::size_t(heard))).contains(said); }, 30s))
        << "the command did not say why nothing moved\n" << seen();
    EXPECT_EQ(sizeOf(QStringLiteral("X11 Behind")), before) << "the X11 window behind was moved\n" << seen();
    EXPECT_EQ(m_kestrova->process().state(), QProcess::Running) << output();
    for (QProcess* process : {&dialog, &xterm}) {
        process->kill();
        process->waitForFinished(10000);
    }
}

// A message the program shows while another program has the keyboard leaves it there: the keys
// the user types on go on into that program's text field (a GTK entry, whose Return hands its
// text back), not into the message. The message is seen out either as a window of Kestrova's or
// as the desktop notification GNOME Shell shows for it.
TEST_P(KestrovaDesktopShellTest, UnderGnomeAMessageLeavesTheKeyboardWithTheProgramInFront)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard (under Plasma: UnderPlasmaAMessageLeaves…)";
    QProcess notifications;
    watchNotifications(notifications);
    if (HasFatalFailure())
        return;
    QProcess entry;
    startTypingFixture(entry);
    if (HasFatalFailure())
        return;
    startKestrova();
    // A window command over a Wayland program answers with a message at once.
    openGnomeQuery(QStringLiteral("Left Half"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    const QString said = QStringLiteral("GNOME doesn't let Kestrova move or resize");
    expectSaidWithTheKeyboardLeftWith(entry, notifications, said, {}, {&entry, &notifications});
}

// The badge that says a room was entered leaves the keyboard where the room put it: with the
// room's window, a zenity entry on XWayland here, whose field takes the keys typed next.
TEST_P(KestrovaDesktopShellTest, UnderGnomeARoomsBadgeLeavesTheKeyboardWithTheRoomsWindow)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    Room room;
    room.name = QStringLiteral("Zebra Entry");
    room.layout = RoomLayoutKind::custom;
    room.windows.push_back(RoomWindow{QStringLiteral("org.example.Entry"), QStringLiteral("Entry"), QStringLiteral("Room Entry"), {},
                                      QRectF(0, 0, 1, 1), RoomGrid::Cell{0, 12, 0, 12}});
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("windowRooms"), DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Entry.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Entry\nExec=zenity --entry\nStartupWMClass=Zenity\n");
    QProcess notifications;
    watchNotifications(notifications);
    if (HasFatalFailure())
        return;
    // GTK on XWayland: rooms arrange X11 programs' windows under GNOME.
    QProcess entry;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
    environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    entry.setProcessEnvironment(environment);
    entry.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Room Entry"), QStringLiteral("--text=Type here")});
    ASSERT_TRUE(entry.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Room Entry")), 60s)) << "the entry's window did not map with the keyboard\n" << seen();
    startKestrova();
    openGnomeQuery(QStringLiteral("Zebra Entry"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    expectSaidWithTheKeyboardLeftWith(entry, notifications, room.name, {}, {&entry, &notifications});
}

// The volume a volume command set is shown without taking the keyboard from the program in
// front: the keys typed next go on into its text field. The sound server is a private
// PulseAudio with one silent output.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheVolumeSetLeavesTheKeyboardWithTheProgramInFront)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    for (const char* program : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils)";
    QProcess pulse;
    ASSERT_TRUE(startPulse(pulse)) << pulse.readAll().toStdString();
    QProcess notifications;
    watchNotifications(notifications);
    if (HasFatalFailure())
        return;
    QProcess entry;
    startTypingFixture(entry);
    if (HasFatalFailure())
        return;
    // The row chosen must be the one for 50 %, read as a screen reader reads it.
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    m_accessible = true;
    startKestrova();
    openGnomeQuery(QStringLiteral("set volume to 50"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    expectSaidWithTheKeyboardLeftWith(entry, notifications, QStringLiteral("Volume 50%"), QStringLiteral("Volume"), {&entry, &notifications, &pulse});
}

// Dictation, started by its shortcut through the desktop's portal, shows that it listens without
// taking the keyboard from the program in front, into which its text goes: the keys typed
// meanwhile reach that program's text field. The microphone is a private PulseAudio's; the
// model's files are there (empty: nothing is transcribed here).
TEST_P(KestrovaDesktopShellTest, UnderGnomeDictationListensWithoutTakingTheKeyboardFromTheProgramInFront)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    for (const char* program : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils)";
    QProcess pulse;
    ASSERT_TRUE(startPulse(pulse, true)) << pulse.readAll().toStdString();
    const QString shortcut = setUpDictation();
    if (HasFailure())
        return;
    // The desktop's shortcuts portal, whose press of the dictation shortcut (Ctrl+Alt+J) stands
    // for the user's.
    testing::FakeShortcutsPortal portal(m_bus.address());
    ASSERT_TRUE(portal.isServing());
    QProcess notifications;
    watchNotifications(notifications);
    if (HasFatalFailure())
        return;
    QProcess entry;
    startTypingFixture(entry);
    if (HasFatalFailure())
        return;
    startKestrova();
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::ranges::any_of(portal.boundShortcuts(), [&](const auto& bound) { return bound.id == shortcut; });
    }, 60s)) << "the dictation shortcut was not bound; session " << portal.sessionPath().toStdString() << " binds " << portal.bindCount() << "\n" << output();
    portal.press(shortcut);
    portal.release(shortcut);
    expectSaidWithTheKeyboardLeftWith(entry, notifications, QStringLiteral("Dictation listening"), QStringLiteral("Kestrova Dictation"),
                                      {&entry, &notifications, &pulse});
}

// The first-run window's end opens the palette and tells the user which shortcut opens it: the
// palette comes centred across the screen with the keyboard, the message beside it taking neither
// the keyboard nor the place GNOME gives the first new window.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheFirstRunWindowEndsWithThePaletteCentredWithTheKeyboardAndItsMessage)
{
    if (!gnome())
        GTEST_SKIP() << "KWin places and focuses windows of its own kind";
    QProcess notifications;
    watchNotifications(notifications);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded")));
    startKestrova();
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Welcome to Kestrova")), 60s)) << "the first-run window did not map with the keyboard\n" << seen();
    // Closed as GNOME closes the window in front.
    ASSERT_TRUE(press({0xffe9u, 0xffc1u})); // Alt_L, F4
    // The message says which shortcut opens Kestrova, or why none can.
    const auto isMessage = [](const QString& text) { return text.contains(QStringLiteral("open Kestrova")) || text.contains(QStringLiteral("opens Kestrova")); };
    QByteArray notified;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            notified += notifications.readAll();
            m_shown = kestrovaWindows();
            return isMessage(QString::fromUtf8(notified)) || std::ranges::any_of(m_shown, [&](const ShellWindow& window) { return isMessage(window.title); });
        },
        30s))
        << "the first-run window's end told nothing\n" << notified.toStdString() << seen();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            m_shown.removeIf([&](const ShellWindow& window) { return isMessage(window.title); });
            return m_shown.size() == 1 && m_shown.constFirst().focused && m_shown.constFirst().title != QStringLiteral("Welcome to Kestrova");
        },
        30s))
        << "the palette did not open with the keyboard\n" << seen();
    QImage screen;
    std::optional<QRect> palette;
    std::optional<QRect> before;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            screen = gnomeScreenshot();
            if (screen.isNull())
                return false;
            const std::optional<QRect> previous = std::exchange(before, lightRectangleOf(screen, 40));
            palette = before;
            return palette && palette == previous && drawnAcross(palette->width(), m_shown.constFirst().width, 1);
        },
        90s))
        << "no screenshot showed the palette at rest\n" << seen();
    EXPECT_LE(std::abs(palette->center().x() - screen.width() / 2), 4) << "the palette is at " << palette->x() << "," << palette->y();
    m_shown = kestrovaWindows();
    EXPECT_TRUE(std::ranges::any_of(m_shown, [&](const ShellWindow& window) { return window.focused && !isMessage(window.title); }))
        << "the palette lost the keyboard\n" << seen();
    notifications.kill();
    notifications.waitForFinished(10000);
}

// Under GNOME the first-run window opens centred on a wide screen too, where Mutter, placing a
// window itself, would tile it from the top left of the work area.
TEST_P(KestrovaDesktopShellTest, UnderGnomeOnAWideScreenTheFirstRunWindowOpensCentred)
{
    if (!gnome())
        GTEST_SKIP() << "KWin centres every new window";
    ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded")));
    startKestrova();
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Welcome to Kestrova")), 60s)) << "the first-run window did not map with the keyboard\n" << seen();
    QImage screen;
    std::optional<QRect> card;
    std::optional<QRect> before;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            screen = gnomeScreenshot();
            if (screen.isNull())
                return false;
            const std::optional<QRect> previous = std::exchange(before, lightRectangleOf(screen, 200));
            card = before;
            return card && card == previous;
        },
        90s))
        << "no screenshot showed the first-run window at rest\n" << seen();
    EXPECT_EQ(screen.width(), 1920);
    EXPECT_LE(std::abs(card->center().x() - screen.width() / 2), 4) << "the first-run window is at " << card->x() << "," << card->y();
    // Below GNOME's top bar, about as far from the bottom of the screen as from the bar.
    EXPECT_LE(std::abs((card->top() - 32) - (screen.height() - card->bottom())), 40) << "the first-run window is at " << card->x() << "," << card->y();
}

// The first-run window is its rounded translucent card under both desktops, and comes alone
// with the keyboard: no full-screen intro that the compositor would place and focus itself,
// covering the window it was meant to hand over to. Under Plasma the corners are read against
// the frame KWin tells; GNOME tells none, and the card is found in its screenshot as what differs
// from the desktop below the top bar.
TEST_P(KestrovaDesktopShellTest, TheFirstRunWindowIsARoundedCardWithTheKeyboardAndNoFullScreenIntro)
{
    ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded")));
    startKestrova();
    if (HasFatalFailure())
        return;
    bool wholeOutput = false;
    const auto welcomeFocused = [&] {
        m_shown = kestrovaWindows();
        bool focused = false;
        for (const ShellWindow& window : std::as_const(m_shown)) {
            wholeOutput = wholeOutput || window.fullScreen || (window.width >= 1200 && window.height >= 700);
            focused = focused || (window.title == QStringLiteral("Welcome to Kestrova") && window.focused);
        }
        return focused;
    };
    ASSERT_TRUE(testing::waitUntil(welcomeFocused, 60s)) << "the first-run window did not map with the keyboard\n" << seen();
    // Past the time an intro would play.
    for (int i = 0; i < 10; ++i) {
        welcomeFocused();
        testing::spinFor(500ms);
    }
    EXPECT_FALSE(wholeOutput) << "a window of the program covered the output\n" << seen();
    EXPECT_TRUE(welcomeFocused()) << "the first-run window lost the keyboard\n" << seen();
    if (!gnome()) {
        expectCardWithClearCorners(1, QStringLiteral("first-run"), QStringLiteral("Welcome to Kestrova"));
        return;
    }
    const auto card = std::ranges::find_if(m_shown, [](const ShellWindow& window) { return window.title == QStringLiteral("Welcome to Kestrova"); });
    ASSERT_NE(card, m_shown.end());
    const QSize size(card->width, card->height);
    QImage screen;
    QString problem;
    const auto clearCorners = [&] {
        screen = gnomeScreenshot().convertToFormat(QImage::Format_RGB32);
        if (screen.isNull()) {
            problem = m_lastProblem;
            return false;
        }
        // The desktop's colour, low on the left, and what differs from it below the top bar.
        const QRgb desktop = screen.pixel(4, screen.height() - 4);
        const auto differs = [&](QRgb pixel) {
            return std::abs(qRed(pixel) - qRed(desktop)) + std::abs(qGreen(pixel) - qGreen(desktop)) + std::abs(qBlue(pixel) - qBlue(desktop)) > 30;
        };
        // GNOME's banner of the session's start ("Screen Lock disabled") can lie above the card
        // for as long as nobody types: the card is the band of rows that differ around the widest
        // row, which the banner, narrower and apart from it, is not part of.
        std::vector<std::optional<std::pair<int, int>>> rows(screen.height());
        int widest = -1;
        for (int y = 33; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x)
                if (differs(screen.pixel(x, y)))
                    rows[y] = rows[y] ? std::pair(rows[y]->first, x) : std::pair(x, x);
            if (rows[y] && (widest < 0 || rows[y]->second - rows[y]->first > rows[widest]->second - rows[widest]->first))
                widest = y;
        }
        std::optional<QRect> found;
        if (widest >= 0) {
            int top = widest;
            int bottom = widest;
            while (top > 33 && rows[top - 1])
                --top;
            while (bottom + 1 < screen.height() && rows[bottom + 1])
                ++bottom;
            for (int y = top; y <= bottom; ++y) {
                const QRect run(QPoint(rows[y]->first, y), QPoint(rows[y]->second, y));
                found = found ? found->united(run) : run;
            }
        }
        if (!found || std::abs(found->width() - size.width()) > 4 || std::abs(found->height() - size.height()) > 4) {
            problem = QStringLiteral("no card of %1×%2 in the screenshot (%3×%4 differ from the desktop)")
                          .arg(size.width()).arg(size.height()).arg(found ? found->width() : 0).arg(found ? found->height() : 0);
            return false;
        }
        for (const QPoint corner : {found->topLeft() + QPoint(2, 2), found->topRight() + QPoint(-2, 2), found->bottomLeft() + QPoint(2, -2),
                                    found->bottomRight() + QPoint(-2, -2)})
            if (differs(screen.pixel(corner))) {
                problem = QStringLiteral("the corner at %1,%2 is filled").arg(corner.x()).arg(corner.y());
                return false;
            }
        return true;
    };
    const bool cut = testing::waitUntil(clearCorners, 60s);
    if (!cut && !screen.isNull())
        screen.save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/gnome-first-run.png"));
    EXPECT_TRUE(cut) << problem.toStdString() << "\n" << seen();
}

// GNOME hands a program the keyboard only once the user answers its remote desktop question, at
// the first paste: the first-run window's accessibility page says so, as a screen reader reads it,
// instead of "Granted".
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheFirstRunWindowSaysTypingIsAskedAtTheFirstPaste)
{
    if (!gnome())
        GTEST_SKIP() << "KWin grants its fake keys to the installed program";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/onboarded")));
    m_accessible = true;
    startKestrova();
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Welcome to Kestrova")), 60s)) << "the first-run window did not map with the keyboard\n" << seen();
    // The state of the page's "Accessibility" capsule, which reads as its description.
    const qint64 pid = m_kestrova->process().processId();
    const auto capsuleState = [pid] {
        return testing::readOverAtspi([pid] {
            QString state;
            testing::forEachApplication(pid, [&](AtspiAccessible* app) {
                testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                    if (testing::atspiText(atspi_accessible_get_name(node, nullptr)) == QStringLiteral("Accessibility"))
                        state = testing::atspiText(atspi_accessible_get_description(node, nullptr));
                    return state.isEmpty();
                });
                return state.isEmpty();
            });
            return state;
        });
    };
    // Return goes from the welcome page to the accessibility page; a press the window takes
    // before it is ready is pressed again.
    QString state;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            press({0xff0du}); // Return
            return testing::waitUntil([&] { return !(state = capsuleState()).isEmpty(); }, 10s);
        },
        60s))
        << "the accessibility page did not show\n" << seen();
    EXPECT_EQ(state.toStdString(), "Asked at first paste");
    // A read that came back empty (its reader stuck and ended) is read again.
    QStringList texts;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            texts = testing::accessibleTexts();
            return std::ranges::any_of(texts, [](const QString& text) { return text.contains(QStringLiteral("GNOME asks whether Kestrova may control the keyboard")); });
        },
        60s))
        << "no hint said when GNOME asks; shown: " << texts.join(u'|').toStdString();
}

// Under GNOME the program in front is named only when it is an X11 one, through XWayland, with
// its process: menu search reads that program's menus over the accessibility bus (a Qt program
// on XWayland here) and presses the item chosen there.
TEST_P(KestrovaDesktopShellTest, UnderGnomeSearchMenuItemsPressesSaveAsInTheX11ProgramInFront)
{
    if (!gnome())
        GTEST_SKIP() << "KWin names the program in front to a script of ours (UnderPlasmaSearchMenuItems…)";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    m_accessible = true;
    const QString marker = home.path() + QStringLiteral("/menu-marker");
    QProcess fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), m_compositor->xDisplay());
    environment.insert(QStringLiteral("XAUTHORITY"), m_compositor->xAuthority());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    fixture.setProcessEnvironment(environment);
    fixture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fixture.start(QStringLiteral(MENU_FIXTURE_APP), {marker});
    ASSERT_TRUE(fixture.waitForStarted(10000));
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Menu Fixture")), 60s)) << "the fixture did not map with the keyboard\n" << seen();
    startKestrova();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    openGnomeQuery(QStringLiteral("Search Menu Items"));
    if (HasFatalFailure())
        return;
    pressSaveAsInMenuSearch(marker, [&](const QString& text) { return typeKeys(text); });
    fixture.kill();
    fixture.waitForFinished(10000);
}

// Under GNOME a room arranges X11 programs' windows: entered from its row in the palette with a
// Wayland program in front, its two xterms take their cells of the work area, read back from
// XWayland, and the Wayland program's window is left as it is.
TEST_P(KestrovaDesktopShellTest, UnderGnomeARoomChosenInThePalettePlacesItsX11Windows)
{
    if (!gnome())
        GTEST_SKIP() << "KWin's windows move through its scripts";
    Room room;
    room.name = QStringLiteral("Zebra Pair");
    room.layout = RoomLayoutKind::custom;
    for (const auto& [title, cell] : {std::pair{"room-a", RoomGrid::Cell{0, 6, 0, 12}}, std::pair{"room-b", RoomGrid::Cell{6, 6, 0, 12}}})
        room.windows.push_back(RoomWindow{QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal"), QString::fromLatin1(title), {},
                                          QRectF(0, 0, 1, 1), cell});
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("windowRooms"), DefaultsValue::data(QJsonDocument(QJsonArray{room.toJson()}).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Terminal.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nStartupWMClass=XTerm\n");
    QProcess a, b, dialog;
    for (auto [process, title] : {std::pair{&a, QStringLiteral("room-a")}, std::pair{&b, QStringLiteral("room-b")}}) {
        startXterm(*process, title);
        if (HasFatalFailure())
            return;
    }
    startGtkDialog(dialog, {QStringLiteral("--text-info"), QStringLiteral("--title=Wayland Stays")});
    ASSERT_TRUE(dialog.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil(gnomeFocused(QStringLiteral("Wayland Stays")), 60s)) << "the GTK dialog did not map with the keyboard\n" << seen();
    auto opened = openXWayland();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const auto workArea = workAreaOf(**opened);
    ASSERT_TRUE(workArea) << "Mutter set no work area on XWayland";
    const auto frames = WindowFrames::x11(**opened);
    const auto cells = RoomGrid::frames({room.windows[0].cell.value(), room.windows[1].cell.value()}, {}, QRectF(*workArea), 0);
    ASSERT_TRUE(cells);

    startKestrova();
    // The room's own row in the launcher.
    openGnomeQuery(QStringLiteral("Zebra Pair"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
    // Within 4 pixels, less at most one character cell where the xterm rounds its size.
    const auto sits = [](const std::optional<QRect>& f, const QRectF& t) {
        return f && std::abs(f->x() - t.x()) <= 4 && std::abs(f->y() - t.y()) <= 4 && f->width() <= t.width() + 4 && f->width() >= t.width() - 24 &&
               f->height() <= t.height() + 4 && f->height() >= t.height() - 24;
    };
    std::optional<QRect> left, right;
    EXPECT_TRUE(testing::waitUntil([&] {
        left = x11FrameOf(*frames, QStringLiteral("room-a"));
        right = x11FrameOf(*frames, QStringLiteral("room-b"));
        return sits(left, (*cells)[0]) && sits(right, (*cells)[1]);
    }, 30s)) << "the room's xterms are not in their cells: left " << (left ? left->x() : -1) << "," << (left ? left->y() : -1) << " "
             << (left ? left->width() : -1) << "x" << (left ? left->height() : -1) << ", right " << (right ? right->x() : -1) << ","
             << (right ? right->y() : -1) << "\n" << seen();
    EXPECT_TRUE(std::ranges::any_of(gnomeWindows(), [](const ShellWindow& window) { return window.title == QStringLiteral("Wayland Stays"); }))
        << "the Wayland program's window went\n" << seen();
    for (QProcess* process : {&dialog, &a, &b}) {
        process->kill();
        process->waitForFinished(10000);
    }
}

// Under GNOME a saved layout arranges X11 programs' windows: its link puts the xterm on the right
// half of the work area of the display it names, read back from XWayland.
TEST_P(KestrovaDesktopShellTest, UnderGnomeALayoutsLinkPutsTheX11TerminalOnTheRightHalf)
{
    if (!gnome())
        GTEST_SKIP() << "KWin's windows move through its scripts";
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Layout Terminal"));
    if (HasFatalFailure())
        return;
    auto opened = openXWayland();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const auto workArea = workAreaOf(**opened);
    ASSERT_TRUE(workArea) << "Mutter set no work area on XWayland";
    const auto frames = WindowFrames::x11(**opened);
    const auto displays = frames->displays();
    ASSERT_FALSE(displays.empty());
    ASSERT_TRUE(displays.front().uuid) << "XWayland's screen has no identity";
    const AppEntry row = writeTerminalRightLayout({displays.front().uuid->toString(QUuid::WithoutBraces).toLower(), displays.front().name});
    startKestrova();
    const QRect right(workArea->x() + workArea->width() / 2, workArea->y(), workArea->width() / 2, workArea->height());
    std::optional<QRect> landed;
    // The link is handed over again until the first scan has found the terminal's desktop entry.
    EXPECT_TRUE(testing::waitUntil([&] {
        if (!m_kestrova->handOver({row.url.toString()}))
            return false;
        return testing::waitUntil([&] {
            landed = x11FrameOf(*frames, QStringLiteral("Layout Terminal"));
            return landed && landed->topLeft() == right.topLeft() && landed->width() <= right.width() && landed->width() > right.width() - 24 &&
                   landed->height() <= right.height() && landed->height() > right.height() - 24;
        }, 5s);
    }, 60s)) << "the layout: " << (landed ? landed->x() : -1) << "," << (landed ? landed->y() : -1) << " " << (landed ? landed->width() : -1) << "x"
             << (landed ? landed->height() : -1) << "\n" << seen();
    xterm.kill();
    xterm.waitForFinished(10000);
}

// Under GNOME "Switch to Next Space" and "Switch to Previous Space" go one workspace along
// through XWayland's desktops (_NET_CURRENT_DESKTOP), which Mutter keeps in step with its own
// workspaces; read back from XWayland's root. GNOME's workspaces come and go with their windows:
// with the xterm on the first there is an empty one after it. Before the first switch Mutter
// counts the workspaces there but names none current.
TEST_P(KestrovaDesktopShellTest, UnderGnomeNextAndPreviousSpaceGoOneWorkspaceAlong)
{
    if (!gnome())
        GTEST_SKIP() << "KWin's desktops are switched through its own windows' script";
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Space Terminal"));
    if (HasFatalFailure())
        return;
    auto opened = openXWayland();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& session = **opened;
    const auto cardinal = [&](const char* name) -> std::optional<std::uint32_t> {
        const QByteArray value = xcbProperty(session.connection(), session.root(), xcbAtom(session.connection(), name), XCB_ATOM_CARDINAL, 1);
        if (value.size() < 4)
            return std::nullopt;
        std::uint32_t number = 0;
        std::memcpy(&number, value.constData(), 4);
        return number;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return cardinal("_NET_NUMBER_OF_DESKTOPS").value_or(0) >= 2; }, 30s))
        << "Mutter keeps " << cardinal("_NET_NUMBER_OF_DESKTOPS").value_or(0) << " desktops on XWayland";
    // Mutter names no current desktop on XWayland before the first switch.
    ASSERT_EQ(cardinal("_NET_CURRENT_DESKTOP").value_or(0), 0u);

    startKestrova();
    struct Step {
        QString command;
        std::uint32_t desktop;
    };
    const std::vector<Step> steps{{QStringLiteral("Switch to Next Space"), 1}, {QStringLiteral("Switch to Previous Space"), 0}};
    for (const auto& [command, desktop] : steps) {
        SCOPED_TRACE(command.toStdString());
        openGnomeQuery(command);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(typeKeys(QStringLiteral("\n"))) << m_lastProblem.toStdString();
        EXPECT_TRUE(testing::waitUntil([&] { return cardinal("_NET_CURRENT_DESKTOP") == desktop; }, 30s))
            << "the current desktop is " << cardinal("_NET_CURRENT_DESKTOP").value_or(99) << " of "
            << cardinal("_NET_NUMBER_OF_DESKTOPS").value_or(0) << "\n" << seen();
        EXPECT_TRUE(testing::waitUntil([&] { return kestrovaWindows().isEmpty(); }, 30s)) << "the palette stayed\n" << seen();
    }
    xterm.kill();
    xterm.waitForFinished(10000);
}

// KWin places a Wayland program's window when it maps and leaves it there as it grows: the
// palette, opened as a compact search field in the middle of the output, asks KWin's script to
// put it back where its footer stays on the output once rows follow the query. At twice the
// scale (QT_SCALE_FACTOR=2) it grows to nearly the whole 1280×800 output, whose bottom it would
// otherwise pass by half its height.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaThePaletteGrownAtTwiceTheScaleStaysOnTheOutput)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are (the palette's size under GNOME: the tests above)";
    qputenv("QT_SCALE_FACTOR", "2");
    startKestrova();
    qunsetenv("QT_SCALE_FACTOR");
    if (HasFatalFailure())
        return;
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    openQuery(*keys, QStringLiteral("Empty Trash"));
    if (HasFatalFailure())
        return;
    const QRect output(0, 0, 1280, 800);
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().height > 600 &&
                   output.contains(QRect(m_shown.constFirst().x, m_shown.constFirst().y, m_shown.constFirst().width, m_shown.constFirst().height));
        },
        30s))
        << "the grown palette is at " << (m_shown.isEmpty() ? -1 : m_shown.constFirst().x) << "," << (m_shown.isEmpty() ? -1 : m_shown.constFirst().y)
        << "\n" << seen();
}

// At Plasma's 150 % (an output of 1920×1200 pixels, 1280×800 logical) the palette stays in the
// middle of the output, whole and drawn, once rows follow the query: Qt on Wayland takes the
// grown window for one at the output's corner, where it must not send it.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaAtOneAndAHalfTheScaleThePaletteStaysCentredAsRowsFollowTheQuery)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are";
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    openQuery(*keys, QStringLiteral("Empty Trash"));
    if (HasFatalFailure())
        return;
    const QRect output(0, 0, 1280, 800);
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            if (m_shown.size() != 1)
                return false;
            const QRect palette(m_shown.constFirst().x, m_shown.constFirst().y, m_shown.constFirst().width, m_shown.constFirst().height);
            return output.contains(palette) && std::abs(palette.center().x() - output.center().x()) <= 2;
        },
        30s))
        << "the palette is at " << (m_shown.isEmpty() ? -1 : m_shown.constFirst().x) << "," << (m_shown.isEmpty() ? -1 : m_shown.constFirst().y)
        << "\n" << seen();
    // Drawn there: KWin's pixels inside the palette's frame hold its text, not a flat fill.
    const std::optional<QImage> shot = kwinScreenshot();
    ASSERT_TRUE(shot) << m_lastProblem.toStdString();
    ASSERT_EQ(shot->size(), QSize(1920, 1200));
    shot->save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/plasma-150-palette.png"));
    const ShellWindow& palette = m_shown.constFirst();
    const QRect inside = QRect(palette.x * 3 / 2, palette.y * 3 / 2, palette.width * 3 / 2, palette.height * 3 / 2).marginsRemoved({12, 12, 12, 12});
    EXPECT_GT(testing::distinctColours(shot->copy(inside)), 20) << "the palette's frame shows a flat fill on the output";
}

// Opened again within the pop-to-root time, the palette comes back with its query selected, so
// that what is typed replaces it. KWin gives a window the keyboard a moment before the program
// hears it is active: keys typed as KWin reports the palette focused, before the program has
// taken that in, replace the kept query too, rather than going in after it and being selected
// with it for the next key to wipe out (what a user typing at once after the shortcut met).
TEST_P(KestrovaDesktopShellTest, UnderPlasmaKeysTypedAsThePaletteTakesTheKeyboardReplaceItsKeptQuery)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's keyboard goes through its remote desktop session, one key a round trip";
    // The search field's text is read over the accessibility bus.
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    {
        // The palette keeps its query a minute and a half after it hides.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("popToRootTimeout"), DefaultsValue::integer(90));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    m_accessible = true;
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    openQuery(*keys, QStringLiteral("Empty Trash"));
    if (HasFatalFailure())
        return;
    const auto fieldText = [&] { return focusedField().value_or(FocusedField{}).text; };
    ASSERT_TRUE(testing::waitUntil([&] { return fieldText() == QStringLiteral("Empty Trash"); }, 30s)) << fieldText().toStdString() << "\n" << seen();
    const auto paletteFocused = [&] {
        m_shown = kestrovaWindows();
        return m_shown.size() == 1 && m_shown.constFirst().focused;
    };
    const pid_t program = pid_t(m_kestrova->process().processId());
    const pid_t kwin = pid_t(m_compositor->processId());
    // Each round keeps the query the one before typed.
    const QStringList typedNext{QStringLiteral("calc"), QStringLiteral("notes"), QStringLiteral("trash")};
    for (int round = 0; round < typedNext.size(); ++round) {
        ASSERT_TRUE(m_kestrova->toggle());
        ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().isEmpty(); }, 30s)) << "the palette stayed\n" << seen();
        // KWin is held (SIGSTOP) as the palette shows, and the program once it has had time to
        // draw it, so that KWin's word that the palette has the keyboard waits unread beside the
        // keys typed next. Where it had not drawn it yet, it runs a millisecond at a time until
        // KWin reports the palette focused.
        ASSERT_EQ(::kill(kwin, SIGSTOP), 0);
        const bool toggled = m_kestrova->toggle();
        std::this_thread::sleep_for(500ms);
        ::kill(program, SIGSTOP);
        ::kill(kwin, SIGCONT);
        const bool focused = toggled && testing::waitUntil(
            [&] {
                if (paletteFocused())
                    return true;
                ::kill(program, SIGCONT);
                std::this_thread::sleep_for(1ms);
                ::kill(program, SIGSTOP);
                return false;
            },
            60s);
        const bool typed = focused && keys->typeText(typedNext.at(round));
        ::kill(program, SIGCONT);
        ASSERT_TRUE(toggled) << output();
        ASSERT_TRUE(focused) << "the palette did not take the keyboard\n" << seen();
        ASSERT_TRUE(typed);
        EXPECT_TRUE(testing::waitUntil([&] { return fieldText() == typedNext.at(round); }, 30s))
            << "round " << round << ": the search field holds \"" << fieldText().toStdString() << "\"\n" << seen();
        if (HasFailure())
            return;
    }
}

// Under Plasma a calculator answer or a colour copied from the palette is on the clipboard for
// other programs: the palette has gone by then, and KWin takes a new clipboard only from the
// program with the keyboard, or through its clipboard control, which the copy goes through. So
// does a file pasted into a terminal from its row, offered as PRIMARY for xterm's Shift+Insert.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaACalculatorAnswerOrColourCopiedFromThePaletteIsOnTheClipboard)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's clipboard for other programs is XWayland's (AnotherProgramsCopyLands…)";
    // The rows are read over the accessibility bus, as a screen reader reads them.
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    m_accessible = true;
    QString file;
    writeFileToPaste(file);
    if (HasFatalFailure())
        return;
    startKestrova();
    if (HasFatalFailure())
        return;
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    const struct {
        QString query;
        QByteArray copied;
    } cases[] = {{QStringLiteral("6*7+1"), "43"}, {QStringLiteral("#ff8800"), "#FF8800"}};
    for (const auto& copy : cases) {
        openQuery(*keys, copy.query);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
        ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().isEmpty(); }, 30s)) << "the palette stayed\n" << seen();
        QByteArray pasted;
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                pasted = m_compositor->run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, 10s).value_or(QByteArray());
                return pasted == copy.copied;
            },
            30s))
            << copy.query.toStdString() << ": the clipboard holds \"" << pasted.toStdString() << "\"\n" << seen();
    }

    // The file's row, the only one for its name, chosen with Ctrl+Shift+V over the terminal the
    // palette came from.
    QProcess xterm;
    startXterm(xterm, QStringLiteral("Pasting Terminal"));
    if (HasFatalFailure())
        return;
    openQuery(*keys, QStringLiteral("zephyr"));
    if (HasFatalFailure())
        return;
    // The commands that take the query are listed before the file index answers, and
    // Ctrl+Shift+V on one of them pastes nothing: the chord waits for the file's row, chosen.
    const auto rows = [&] { return testing::listItemsOf(m_kestrova->process().processId()); };
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return std::ranges::any_of(rows(), [](const testing::ListItem& row) {
                return row.selected && row.name.contains(QStringLiteral("zephyr-notes.txt"));
            });
        },
        60s))
        << "the file's row was not the one chosen; rows: " << ::testing::PrintToString(rows()) << "\n" << seen();
    ASSERT_TRUE(keys->pressChord(KeySynthesizer::Chord::terminalPaste));
    QByteArray offered;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            offered = m_compositor->run(QStringLiteral("wl-paste"), {QStringLiteral("--primary"), QStringLiteral("--no-newline")}, 10s)
                          .value_or(QByteArray());
            return offered == file.toUtf8();
        },
        30s))
        << "PRIMARY holds \"" << offered.toStdString() << "\"\n" << seen();
    if (offered != file.toUtf8())
        if (const std::optional<QImage> shot = kwinScreenshot())
            shot->save(testing::screenshotFolder(QStringLiteral("desktop_shells")) + QStringLiteral("/plasma-file-not-pasted.png"));
    xterm.kill();
    xterm.waitForFinished(10000);
}

// A layout names its output; under Plasma Kestrova knows KWin's outputs by the toolkit's names
// for them, at Plasma's 150 % and where Qt scales its own windows on top (QT_SCALE_FACTOR), whose
// screens are then KWin's divided by that factor: either way the layout's link puts the xterm
// on the right half of the output.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaAtOneAndAHalfTheScaleALayoutsLinkPutsTheX11TerminalOnTheRightHalf)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's X11 windows: UnderGnomeALayoutsLink…";
    // KWin's virtual output, which the toolkit knows by KWin's name for it.
    const QString output = QStringLiteral("Virtual-0");
    const AppEntry row = writeTerminalRightLayout({kwinDisplayIdentity(output).toString(QUuid::WithoutBraces).toLower(), output});
    const QRect right(640, 0, 640, 800);
    for (const char* qtScale : {"", "1.5"}) {
        SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + qtScale);
        // A fresh terminal each time, where KWin places a new window.
        QProcess xterm;
        startXterm(xterm, QStringLiteral("Layout Terminal"));
        if (HasFatalFailure())
            return;
        m_kestrova.reset();
        if (*qtScale)
            qputenv("QT_SCALE_FACTOR", qtScale);
        startKestrova();
        qunsetenv("QT_SCALE_FACTOR");
        if (HasFatalFailure())
            return;
        const auto onTheRight = [&] {
            m_everything = kwinWindows();
            return std::ranges::any_of(m_everything, [&](const ShellWindow& window) {
                return window.title == QStringLiteral("Layout Terminal") && window.x == right.x() && window.y == right.y() &&
                       window.width <= right.width() && window.width > right.width() - 24 && window.height <= right.height() &&
                       window.height > right.height() - 24;
            });
        };
        // The link is handed over again until the first scan has found the terminal's desktop entry.
        EXPECT_TRUE(testing::waitUntil([&] { return m_kestrova->handOver({row.url.toString()}) && testing::waitUntil(onTheRight, 5s); }, 60s))
            << "the layout did not put the terminal on the right half\n" << seen();
        xterm.kill();
        xterm.waitForFinished(10000);
        ASSERT_TRUE(testing::waitUntil([&] {
            m_everything = kwinWindows();
            return std::ranges::none_of(m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Layout Terminal"); });
        }, 30s)) << seen();
    }
}

// Under Plasma an installed Kestrova pastes through KWin's fake keys: a copy chosen in the
// clipboard history lands in the text field of the program that was in front.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaACopyChosenInClipboardHistoryIsPastedIntoTheAppInFront)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's keys come through its remote desktop portal (GnomeRemoteDesktopTest)";
    QProcess entry;
    startGtkDialog(entry, {QStringLiteral("--entry"), QStringLiteral("--title=Paste Fixture"), QStringLiteral("--text=Paste here")});
    ASSERT_TRUE(entry.waitForStarted(30000));
    const auto entryFocused = [&] {
        m_everything = kwinWindows();
        return std::ranges::any_of(m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Paste Fixture") && window.focused; });
    };
    ASSERT_TRUE(testing::waitUntil(entryFocused, 60s)) << "the text field's window did not map with the keyboard\n" << seen();

    startKestrova();
    const QString copied = QStringLiteral("zebra crossing 42");
    QProcess copy;
    copy.setProcessEnvironment(m_kestrova->environment());
    copy.start(QStringLiteral("wl-copy"), {copied});
    ASSERT_TRUE(copy.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil([&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), copied) == 1; }, 30s))
        << "the copy was not recorded\n" << output();
    copy.waitForFinished(30000);
    ASSERT_TRUE(testing::waitUntil(entryFocused, 30s)) << seen();

    auto session = WaylandSession::open(m_compositor->socket());
    ASSERT_TRUE(session) << session.error().toStdString();
    auto keys = WaylandKeySynthesizer::create(**session);
    std::string offered;
    for (const auto& global : (*session)->globals())
        offered += global.interface.toStdString() + " ";
    ASSERT_TRUE(keys) << "KWin gave the test no keys; it offers: " << offered;
    ASSERT_TRUE(m_kestrova->toggle());
    const auto paletteHeight = [&] {
        m_shown = kestrovaWindows();
        return m_shown.size() == 1 && m_shown.constFirst().focused ? m_shown.constFirst().height : 0;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return paletteHeight() > 0; }, 30s)) << "the palette did not take the keyboard\n" << seen();
    const int searchHeight = paletteHeight();
    ASSERT_TRUE(keys->typeText(QStringLiteral("Clipboard History")));
    ASSERT_TRUE(testing::waitUntil([&] { const int height = paletteHeight(); return height > 0 && height != searchHeight; }, 30s))
        << "no rows for the query\n" << seen();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("zebra")));
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    // The paste lands in the field; the field's own Return then hands its text back.
    ASSERT_TRUE(testing::waitUntil(entryFocused, 30s)) << "the keyboard did not go back to the text field\n" << seen();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            keys->typeText(QStringLiteral("\n"));
            return entry.waitForFinished(2000);
        },
        30s))
        << "the field's window did not end\n" << seen();
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), copied) << seen();
}

// GNOME gives a program keys only through its remote desktop portal, whose question the user
// answers: from the palette over a GTK text field, a copy chosen in the clipboard history goes
// on the clipboard and the question comes up. The accessibility bus reads it as a screen
// reader would, and is where the test answers it.
class GnomeRemoteDesktopTest : public KestrovaDesktopShellTest {
protected:
    void SetUp() override
    {
        KestrovaDesktopShellTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!testing::enableAccessibilityBus(m_bus.address()))
            GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-desktop-portal"), {QStringLiteral("/usr/libexec")}).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdg-desktop-portal-gnome"), {QStringLiteral("/usr/libexec")}).isEmpty())
            GTEST_SKIP() << "the desktop portal with GNOME's backend is not installed (xdg-desktop-portal, xdg-desktop-portal-gnome)";
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        ASSERT_GE(testing::startAtspi(), 0);
    }

    // After a refused keyboard: the sentence says the text was copied and how to go on, and the
    // user does so, Ctrl+V in the field pasting `expected`.
    void goesOnAsTheRefusalSays(QProcess& entry, const QString& expected)
    {
        QStringList texts;
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                texts = testing::accessibleTexts();
                return std::ranges::any_of(texts, [](const QString& text) {
                    return text.contains(QStringLiteral("Copied to clipboard. Kestrova didn't paste or type")) && text.contains(QStringLiteral("Ctrl+V"));
                });
            },
            30s))
            << "no sentence said why nothing was pasted; shown: " << texts.join(u'|').toStdString() << "\n" << seen();
        ASSERT_TRUE(testing::waitUntil(entryFocused(), 30s)) << "the keyboard did not go back to the text field\n" << seen();
        ASSERT_TRUE(press({0xffe3u, 0x76u})); // Control_L, v
        EXPECT_EQ(fieldText(entry, expected), expected) << seen();
    }

    // Up to the paste: a text field in front, a copy recorded, the palette called over the
    // field and the copy chosen in the clipboard history.
    // `filter` empty: the command acts at once, nothing is typed after it.
    void chooseCopyOverTextField(QProcess& entry, const QString& copied, const QString& command = QStringLiteral("Clipboard History"),
                                 const QString& filter = QStringLiteral("zebra"))
    {
        startGtkDialog(entry, {QStringLiteral("--entry"), QStringLiteral("--title=Paste Fixture"), QStringLiteral("--text=Paste here")});
        ASSERT_TRUE(entry.waitForStarted(30000));
        ASSERT_TRUE(testing::waitUntil(entryFocused(), 60s)) << "the text field's window did not map with the keyboard\n" << seen();
        m_accessible = true;
        startKestrova();
        QProcess copy;
        copy.setProcessEnvironment(m_kestrova->environment());
        copy.start(QStringLiteral("wl-copy"), {copied});
        ASSERT_TRUE(copy.waitForStarted(30000));
        ASSERT_TRUE(testing::waitUntil([&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), copied) == 1; }, 30s))
            << "the copy was not recorded\n" << output();
        copy.waitForFinished(30000);
        ASSERT_TRUE(testing::waitUntil(entryFocused(), 30s)) << seen();
        chooseInPalette(command, filter);
    }

    // Up to the snippet's delivery: a text field in front, and the snippet chosen in the palette
    // called over it.
    void chooseSnippetOverTextField(QProcess& entry, const QString& name, const QByteArray& text)
    {
        {
            QtScheduler scheduler;
            FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
            defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
            ASSERT_TRUE(defaults.flush().has_value());
        }
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/greeting.md"),
                       "---\nname: \"" + name.toUtf8() + "\"\n---\n" + text);
        startGtkDialog(entry, {QStringLiteral("--entry"), QStringLiteral("--title=Paste Fixture"), QStringLiteral("--text=Paste here")});
        ASSERT_TRUE(entry.waitForStarted(30000));
        ASSERT_TRUE(testing::waitUntil(entryFocused(), 60s)) << "the text field's window did not map with the keyboard\n" << seen();
        m_accessible = true;
        startKestrova();
        chooseInPalette(QStringLiteral("Search Snippets"), name);
    }

    // The palette called over the window in front, `command` run from it, `filter` typed into
    // what it opens, and Return.
    void chooseInPalette(const QString& command, const QString& filter)
    {
        openGnomeQuery(command);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
        if (filter.isEmpty())
            return;
        // Keys typed before the command's screen shows go to the launcher's query, and a Return
        // before the rows follow the filter runs whatever row is selected there.
        const auto rowsHold = [&](bool selected) {
            const auto rows = testing::listItemsOf(m_kestrova->process().processId());
            return std::ranges::any_of(rows, [&](const testing::ListItem& row) { return row.name.contains(filter) && (row.selected || !selected); });
        };
        ASSERT_TRUE(testing::waitUntil([&] { return rowsHold(false); }, 30s)) << "the screen of " << command.toStdString() << " did not show\n" << paletteRows();
        typeIntoField(filter, [](const FocusedField&) { return true; });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testing::waitUntil([&] { return rowsHold(true); }, 30s)) << "no selected row for " << filter.toStdString() << "\n" << paletteRows();
        ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
    }

    // What the palette shows, as a screen reader reads it.
    std::string paletteRows()
    {
        return "rows: " + ::testing::PrintToString(testing::listItemsOf(m_kestrova->process().processId())) +
               "\nlabels: " + ::testing::PrintToString(testing::labelsOf(m_kestrova->process().processId())) + "\n";
    }

    std::function<bool()> entryFocused()
    {
        return [this] {
            m_everything = gnomeWindows();
            return std::ranges::any_of(m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Paste Fixture") && window.focused; });
        };
    }

    // What the text field of the dialog with this process id shows, as a screen reader reads it.
    static QString shownInField(qint64 pid)
    {
        return testing::readOverAtspi([pid] { return shownInFieldInReader(pid); });
    }
    static QString shownInFieldInReader(qint64 pid)
    {
        QString shown;
        testing::forEachApplication(pid, [&](AtspiAccessible* app) {
            testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT)
                    if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                        shown = testing::atspiText(atspi_text_get_text(content, 0, -1, nullptr));
                        g_object_unref(content);
                    }
                return shown.isEmpty();
            });
            return shown.isEmpty();
        });
        return shown;
    }

    // The field's own Return hands its text back as the dialog ends. The keyboard comes back to
    // the field before the text is typed or pasted into it: Return waits until the field shows
    // `expected` (or the time is up, the text then being what the field got).
    QString fieldText(QProcess& entry, const QString& expected)
    {
        testing::waitUntil([&] { return shownInField(entry.processId()) == expected; }, 30s);
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                typeKeys(QStringLiteral("\n"));
                return entry.waitForFinished(2000);
            },
            30s))
            << "the field's window did not end\n" << seen();
        return QString::fromUtf8(entry.readAllStandardOutput()).trimmed();
    }
};

TEST_P(GnomeRemoteDesktopTest, ACopyChosenInClipboardHistoryIsPastedOnceTheUserAllowsTheKeyboard)
{
    const QString copied = QStringLiteral("zebra crossing 42");
    QProcess entry;
    chooseCopyOverTextField(entry, copied);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(answerRemoteDesktopQuestion(true)) << "GNOME's remote desktop question did not come up\n" << paletteRows() << seen();
    ASSERT_TRUE(testing::waitUntil(entryFocused(), 30s)) << "the keyboard did not go back to the text field\n" << seen();
    EXPECT_EQ(fieldText(entry, copied), copied) << seen();
}

// Paste Sequentially run from the palette pastes the newest copy into the field in front.
TEST_P(GnomeRemoteDesktopTest, PasteSequentiallyFromThePalettePastesIntoTheAppInFrontOnceAllowed)
{
    const QString copied = QStringLiteral("zebra crossing 42");
    QProcess entry;
    chooseCopyOverTextField(entry, copied, QStringLiteral("Paste Sequentially"), QString());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(answerRemoteDesktopQuestion(true)) << "GNOME's remote desktop question did not come up\n" << paletteRows() << seen();
    ASSERT_TRUE(testing::waitUntil(entryFocused(), 30s)) << "the keyboard did not go back to the text field\n" << seen();
    EXPECT_EQ(fieldText(entry, copied), copied) << output() << seen();
}

// Paste and keep the palette open cannot reach another app there (keys go to whatever has the
// keyboard, the palette): the copy is made, the palette stays, and the sentence says why.
TEST_P(GnomeRemoteDesktopTest, PasteKeepingThePaletteOpenCopiesAndSaysWhyItCannotPaste)
{
    const QString copied = QStringLiteral("zebra crossing 42");
    QProcess entry;
    chooseCopyOverTextField(entry, copied, QStringLiteral("Clipboard History"), QString());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("zebra")));
    ASSERT_TRUE(press({0xffe9u, 0xff0du})); // Alt_L, Return
    QStringList texts;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            texts = testing::accessibleTexts();
            return std::ranges::any_of(texts, [](const QString& text) {
                return text.contains(QStringLiteral("can't paste into another app while the palette stays open"));
            });
        },
        30s))
        << "no sentence said why nothing was pasted; shown: " << texts.join(u'|').toStdString() << "\n" << seen();
    m_shown = kestrovaWindows();
    EXPECT_EQ(m_shown.size(), 1) << "the palette did not stay open\n" << seen();
}

TEST_P(GnomeRemoteDesktopTest, ARefusedKeyboardLeavesTheCopyOnTheClipboardAndSaysHowToGoOn)
{
    const QString copied = QStringLiteral("zebra crossing 42");
    QProcess entry;
    chooseCopyOverTextField(entry, copied);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(answerRemoteDesktopQuestion(false)) << "GNOME's remote desktop question did not come up\n" << paletteRows() << seen();
    goesOnAsTheRefusalSays(entry, copied);
}

// A snippet chosen in the palette goes the same way: typed into the field in front once the
// question is answered with Share; after a Cancel it waits on the clipboard for Ctrl+V.
TEST_P(GnomeRemoteDesktopTest, ASnippetChosenInThePaletteIsTypedOnceTheUserAllowsTheKeyboard)
{
    QProcess entry;
    chooseSnippetOverTextField(entry, QStringLiteral("Greeting"), "Greetings from the shell");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(answerRemoteDesktopQuestion(true)) << "GNOME's remote desktop question did not come up\n" << paletteRows() << seen();
    ASSERT_TRUE(testing::waitUntil(entryFocused(), 30s)) << "the keyboard did not go back to the text field\n" << seen();
    EXPECT_EQ(fieldText(entry, QStringLiteral("Greetings from the shell")), QStringLiteral("Greetings from the shell")) << output() << seen();
}

TEST_P(GnomeRemoteDesktopTest, ARefusedKeyboardLeavesTheSnippetOnTheClipboardAndSaysHowToGoOn)
{
    QProcess entry;
    chooseSnippetOverTextField(entry, QStringLiteral("Greeting"), "Greetings from the shell");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(answerRemoteDesktopQuestion(false)) << "GNOME's remote desktop question did not come up\n" << paletteRows() << seen();
    goesOnAsTheRefusalSays(entry, QStringLiteral("Greetings from the shell"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, GnomeRemoteDesktopTest, ::testing::Values(WaylandCompositor::Kind::gnome),
                         [](const ::testing::TestParamInfo<WaylandCompositor::Kind>&) { return std::string("GnomeShell"); });

// GNOME binds no keys for programs on Wayland: the shortcut the first-run window adds to GNOME's
// own custom shortcuts is what opens the palette, pressed on the keyboard with GNOME's keyboard
// daemon running as in a session.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheShortcutAddedToTheDesktopsOwnSettingsOpensThePalette)
{
    if (!gnome())
        GTEST_SKIP() << "Plasma binds it in its own shortcut service";
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::gnome, shortcutProgram(QStringLiteral(KESTROVA_BINARY), QString()));
    ASSERT_EQ(guidance.addableBinding, QStringLiteral("<Control>space")) << "GNOME's shortcut settings are not installed";
    ASSERT_TRUE(addDesktopShortcut(guidance).has_value());
    startKestrova();

    QProcess keys;
    QProcessEnvironment environment = m_kestrova->environment();
    environment.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral("/usr/share/glib-2.0/schemas"));
    keys.setProcessEnvironment(environment);
    keys.setProcessChannelMode(QProcess::MergedChannels);
    keys.start(QStringLiteral("/usr/libexec/gsd-media-keys"), {});
    ASSERT_TRUE(keys.waitForStarted(30000)) << "GNOME's keyboard daemon (gnome-settings-daemon) did not start";
    // Pressed until the daemon has taken the shortcut from GNOME Shell, which it does soon after
    // its start; each press of a taken shortcut toggles, so one that opened it ends the wait.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            if (!(m_shown = kestrovaWindows()).isEmpty())
                return m_shown.constFirst().focused;
            press({0xffe3u, 0x20u}); // Control_L, space
            return testing::waitUntil([&] { return !(m_shown = kestrovaWindows()).isEmpty(); }, 3s) && m_shown.constFirst().focused;
        },
        60s))
        << "Ctrl+Space did not open the palette with the keyboard\n" << seen() << "\ngsd-media-keys: " << keys.readAll().toStdString();
    keys.terminate();
    keys.waitForFinished(10000);
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

// Plasma binds the launcher's shortcut in its own shortcut service, where System Settings →
// Shortcuts lists it under Kestrova; a press of it (the service's own invocation, as KWin's key
// handling makes it) toggles the palette.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaTheShortcutIsPlasmasOwnAndItsPressOpensThePalette)
{
    if (gnome())
        GTEST_SKIP() << "GNOME has no shortcut service for programs";
    {
        // The launcher on Ctrl+Space, as the first start binds it.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(HotKeyBinding::combo({49, modflags::kCarbonCommand}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startKestrova();
    const auto kglobalaccel = [&](const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
        call.setArguments(arguments);
        return m_connection->call(call, QDBus::Block, 10000);
    };
    // Ctrl+Space as Qt's key code, the form the service keeps.
    const int ctrlSpace = 0x04000000 | 0x20;
    const QStringList action{QStringLiteral("com.lornquist.kestrova"), QStringLiteral("kestrova-49-256"), QStringLiteral("Kestrova"), QStringLiteral("Open Kestrova")};
    QDBusMessage keys;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            keys = kglobalaccel(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"), {action});
            return keys.type() == QDBusMessage::ReplyMessage && !keys.arguments().isEmpty() &&
                   qdbus_cast<QList<int>>(keys.arguments().constFirst()).contains(ctrlSpace);
        },
        30s))
        << "Ctrl+Space was not bound in Plasma's shortcut service: " << keys.errorMessage().toStdString() << "\n" << output();
    const QDBusMessage pressed = kglobalaccel(QStringLiteral("/component/com_lornquist_kestrova"), QStringLiteral("org.kde.kglobalaccel.Component"),
                                              QStringLiteral("invokeShortcut"), {QStringLiteral("kestrova-49-256")});
    ASSERT_EQ(pressed.type(), QDBusMessage::ReplyMessage) << pressed.errorMessage().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !(m_shown = kestrovaWindows()).isEmpty() && m_shown.constFirst().focused; }, 30s))
        << "the press did not open the palette with the keyboard\n" << seen();
}

// The heading menu of the Notes window's formatting bar, opened as a screen reader presses its
// button, shows beside the editor without taking the keyboard from it: Escape closes the menu
// and what is typed next lands in the note.
TEST_P(KestrovaDesktopShellTest, UnderGnomeTheHeadingMenuLeavesTheKeyboardWithTheNoteEditor)
{
    if (!gnome())
        GTEST_SKIP() << "typed through GNOME's remote-desktop keyboard";
    if (!testing::enableAccessibilityBus(m_bus.address()))
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) in this session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ASSERT_GE(testing::startAtspi(), 0);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("notesEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    m_accessible = true;
    startKestrova();
    openGnomeQuery(QStringLiteral("Create Note"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(typeKeys(QStringLiteral("\n")));
    // The Notes window alone, with the keyboard: the palette has gone, and a menu that mapped as
    // a window of its own would be listed (and given the keyboard).
    const auto notesFocused = [&] {
        m_shown = kestrovaWindows();
        return m_shown.size() == 1 && m_shown.constFirst().focused && m_shown.constFirst().title != QStringLiteral("Kestrova");
    };
    ASSERT_TRUE(testing::waitUntil(notesFocused, 30s)) << "the Notes window did not take the keyboard\n" << seen();
    const qint64 pid = m_kestrova->process().processId();
    // The editor's text as the accessibility bus reads it.
    const auto noteText = [pid] {
        return testing::readOverAtspi([pid] {
            QString text;
            testing::forEachApplication(pid, [&](AtspiAccessible* app) {
                testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT)
                        if (AtspiText* content = atspi_accessible_get_text_iface(node)) {
                            text = testing::atspiText(atspi_text_get_text(content, 0, -1, nullptr));
                            g_object_unref(content);
                        }
                    return text.isEmpty();
                });
                return text.isEmpty();
            });
            return text;
        });
    };
    // Keys typed before the editor took them are typed again.
    QString text;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            if (!text.isEmpty())
                for (qsizetype i = 0; i < text.size(); ++i)
                    press({0xff08u}); // BackSpace
            typeKeys(QStringLiteral("milk"));
            return testing::waitUntil([&] { return (text = noteText()) == QStringLiteral("milk"); }, 10s);
        },
        60s))
        << "the note did not take the keys: " << text.toStdString() << "\n" << seen();
    ASSERT_TRUE(press({0xffe3u, 0xffe9u, 0x74u})); // Ctrl+Alt+T: the formatting bar
    // The Heading button pressed through its accessible action, once the bar shows it.
    const auto pressHeading = [pid] {
        return testing::readOverAtspi([pid] {
            bool pressed = false;
            testing::forEachApplication(pid, [&](AtspiAccessible* app) {
                testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                    if (testing::atspiText(atspi_accessible_get_name(node, nullptr)) == QStringLiteral("Heading")) {
                        AtspiStateSet* states = atspi_accessible_get_state_set(node);
                        AtspiAction* action = atspi_accessible_get_action_iface(node);
                        if (action && states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING))
                            pressed = atspi_action_do_action(action, 0, nullptr);
                        if (action)
                            g_object_unref(action);
                        if (states)
                            g_object_unref(states);
                    }
                    return !pressed;
                });
                return !pressed;
            });
            return pressed;
        });
    };
    ASSERT_TRUE(testing::waitUntil(pressHeading, 60s)) << "no Heading button to press; shown: " << testing::accessibleTexts().join(u'|').toStdString();
    // The menu's rows, shown.
    const auto menuShown = [pid] {
        return testing::readOverAtspi([pid] {
            bool shown = false;
            testing::forEachApplication(pid, [&](AtspiAccessible* app) {
                testing::visitAccessibles(app, 24, 64, [&](AtspiAccessible* node) {
                    if (testing::atspiText(atspi_accessible_get_name(node, nullptr)) == QStringLiteral("Heading 1")) {
                        AtspiStateSet* states = atspi_accessible_get_state_set(node);
                        shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
                        if (states)
                            g_object_unref(states);
                    }
                    return !shown;
                });
                return !shown;
            });
            return shown;
        });
    };
    ASSERT_TRUE(testing::waitUntil(menuShown, 30s)) << "the heading menu did not show\n" << seen();
    EXPECT_TRUE(notesFocused()) << "the heading menu took the keyboard from the Notes window\n" << seen();
    ASSERT_TRUE(press({0xff1bu})); // Escape
    EXPECT_TRUE(testing::waitUntil([&] { return !menuShown(); }, 30s)) << "Escape did not close the heading menu\n" << seen();
    // A key held past the repeat delay on a loaded machine comes twice: what came after "milk"
    // is erased and typed again.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            text = noteText();
            if (!text.startsWith(QStringLiteral("milk")))
                return false;
            for (qsizetype i = 4; i < text.size(); ++i)
                press({0xff08u}); // BackSpace
            typeKeys(QStringLiteral(" tea"));
            return testing::waitUntil([&] { return (text = noteText()) == QStringLiteral("milk tea"); }, 10s);
        },
        60s))
        << "the keys did not land in the note: " << text.toStdString() << "\n" << seen();
}


// Under Plasma the Notes window is a rounded card: KWin shows the desktop at its corners, as a
// mask cuts no shape from a Wayland window, at Plasma's 100 %, 150 % and 200 % alike.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaTheNotesWindowShowsTheDesktopAtItsRoundedCorners)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are";
    expectNotesCardWithClearCorners(1);
}

TEST_P(KestrovaDesktopShellTest, UnderPlasmaAtOneAndAHalfTheScaleTheNotesWindowShowsTheDesktopAtItsRoundedCorners)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are";
    expectNotesCardWithClearCorners(1.5);
}

TEST_P(KestrovaDesktopShellTest, UnderPlasmaAtTwiceTheOutputScaleTheNotesWindowShowsTheDesktopAtItsRoundedCorners)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are";
    expectNotesCardWithClearCorners(2);
}

// Under Plasma the palette and a question it asks are rounded cards too: their glass is painted
// with alpha on a Wayland window, so KWin shows the desktop at their corners, not a dark square.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaThePaletteAndItsQuestionShowTheDesktopAtTheirRoundedCorners)
{
    if (gnome())
        GTEST_SKIP() << "GNOME tells no program where windows are";
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QStringLiteral("dark")));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    startKestrova();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    openQuery(*keys, QStringLiteral("Empty Trash"));
    if (HasFatalFailure())
        return;
    expectCardWithClearCorners(1, QStringLiteral("palette"));
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().title == QStringLiteral("Empty Trash?") && m_shown.constFirst().focused;
        },
        30s))
        << "the question did not map with the keyboard\n" << seen();
    expectCardWithClearCorners(1, QStringLiteral("question"), QStringLiteral("Empty Trash?"));
}

// Under Plasma a message takes no keyboard from the program in front and sits at the foot of the
// output, as on X11: KWin gives every new window the keyboard and centres it, and Kestrova's
// script hands the keyboard back and moves the message. Emptying an empty Trash says so.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaAMessageLeavesTheKeyboardWithTheProgramInFrontAtTheFootOfTheOutput)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's messages are its notification banners (UnderGnomeAMessageLeaves…)";
    QProcess entry;
    startTypingFixture(entry);
    if (HasFatalFailure())
        return;
    startKestrova();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    openQuery(*keys, QStringLiteral("Empty Trash"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            return m_shown.size() == 1 && m_shown.constFirst().title == QStringLiteral("Empty Trash?") && m_shown.constFirst().focused;
        },
        30s))
        << "the question did not map with the keyboard\n" << seen();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    // Seen from KWin while the message shows: the keyboard back with the text field (it may pass
    // through the message as it maps), and the message moved from where KWin put it.
    ASSERT_TRUE(settlesAtTheFootWithoutTheKeyboard(QStringLiteral("Trash Is Already Empty"))) << "the message";
    ASSERT_TRUE(keys->typeText(QStringLiteral("typed on\n")));
    // Which window KWin gave the keyboard to from the keys on, each change once: keys that went
    // elsewhere went where the keyboard was then.
    QStringList keyboardWent;
    const auto entryEnded = [&] {
        if (entry.state() == QProcess::NotRunning)
            return true;
        m_everything = kwinWindows();
        const auto focused = std::ranges::find_if(m_everything, [](const ShellWindow& window) { return window.focused; });
        const QString holder = focused == m_everything.end() ? QStringLiteral("(none)") : focused->title;
        if (keyboardWent.isEmpty() || keyboardWent.constLast() != holder)
            keyboardWent.append(holder);
        return false;
    };
    EXPECT_TRUE(testing::waitUntil(entryEnded, 30s) || entry.waitForFinished(1000))
        << "the keys went elsewhere than the text field; the keyboard went to: " << keyboardWent.join(QStringLiteral(" → ")).toStdString()
        << "\n" << seen();
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("typed on")) << seen();
}

// Under Plasma dictation, started by its shortcut in Plasma's own shortcut service, shows that it
// listens without taking the keyboard from the program in front and at the foot of the output,
// where the program puts its panel: KWin gives every new window the keyboard and centres it, and
// Kestrova's script hands the keyboard back and moves the panel. The keys typed meanwhile reach
// the program's text field. The microphone is a private PulseAudio's.
TEST_P(KestrovaDesktopShellTest, UnderPlasmaDictationListensAtTheFootOfTheOutputWithoutTakingTheKeyboard)
{
    if (gnome())
        GTEST_SKIP() << "GNOME's shortcuts come through its portal (UnderGnomeDictationListens…)";
    for (const char* program : {"pulseaudio", "pactl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils)";
    QProcess pulse;
    ASSERT_TRUE(startPulse(pulse, true)) << pulse.readAll().toStdString();
    const QString shortcut = setUpDictation();
    if (HasFailure())
        return;
    QProcess entry;
    startTypingFixture(entry);
    if (HasFatalFailure())
        return;
    startKestrova();
    const auto component = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/com_lornquist_kestrova"),
                                                           QStringLiteral("org.kde.kglobalaccel.Component"), method);
        call.setArguments(arguments);
        return m_connection->call(call, QDBus::Block, 10000);
    };
    QDBusMessage names;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            names = component(QStringLiteral("shortcutNames"), {});
            return names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                   names.arguments().constFirst().toStringList().contains(shortcut);
        },
        60s))
        << "the dictation shortcut was not bound in Plasma's shortcut service: " << names.errorMessage().toStdString() << "\n" << output();
    const QDBusMessage pressed = component(QStringLiteral("invokeShortcut"), {shortcut});
    ASSERT_EQ(pressed.type(), QDBusMessage::ReplyMessage) << pressed.errorMessage().toStdString();
    ASSERT_TRUE(settlesAtTheFootWithoutTheKeyboard(QStringLiteral("Kestrova Dictation"))) << "the dictation panel";
    // Return, Plasma's shortcut of the panel's while it shows, ends the dictation; the next one
    // reaches the text field again once the service has let the shortcut go and the sentence
    // that ends the dictation (nothing was said into the silent microphone) has handed the
    // keyboard back: KWin gives the sentence's window the keyboard as it maps.
    const QString panelReturn = QStringLiteral("kestrova-36-0");
    const auto returnBound = [&] {
        names = component(QStringLiteral("shortcutNames"), {});
        return names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
               names.arguments().constFirst().toStringList().contains(panelReturn);
    };
    ASSERT_TRUE(testing::waitUntil(returnBound, 30s)) << "the panel's Return was not bound: " << names.errorMessage().toStdString();
    auto keys = kwinKeys();
    ASSERT_TRUE(keys) << "KWin's fake keys were not granted to the test";
    const qsizetype before = m_kestrova->output().size();
    ASSERT_TRUE(keys->typeText(QStringLiteral("typed on\n")));
    // An empty list is KWin not answering, not the panel gone: the text field is in every answer.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            const bool answered = std::ranges::any_of(m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Typing Fixture"); });
            return answered &&
                   std::ranges::none_of(m_shown, [](const ShellWindow& window) { return window.title == QStringLiteral("Kestrova Dictation"); }) &&
                   !returnBound() && names.type() == QDBusMessage::ReplyMessage;
        },
        60s))
        << "Return did not end the dictation\n" << seen();
    QString said;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const QString log = QString::fromUtf8(m_kestrova->output().mid(before));
            const QString marker = QStringLiteral("Dictation: ");
            const qsizetype at = log.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : log.indexOf(QLatin1Char('\n'), at);
            if (end < 0)
                return false;
            said = log.mid(at + marker.size(), end - at - marker.size()).trimmed();
            return true;
        },
        30s))
        << "the dictation ended without a sentence\n" << seen();
    // It shows for a few seconds: seen once and gone, it gave the keyboard back as it went.
    bool saidShown = false;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            m_shown = kestrovaWindows();
            const auto sentence = std::ranges::find_if(m_shown, [&](const ShellWindow& window) { return window.title == said; });
            saidShown = saidShown || sentence != m_shown.end();
            const bool fieldHasKeyboard = std::ranges::any_of(
                m_everything, [](const ShellWindow& window) { return window.title == QStringLiteral("Typing Fixture") && window.focused; });
            return fieldHasKeyboard && (sentence != m_shown.end() ? !sentence->focused : saidShown);
        },
        30s))
        << "the sentence \"" << said.toStdString() << "\" kept the keyboard or never showed\n" << seen();
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(entry.waitForFinished(30000)) << "the keys went elsewhere than the text field\n" << seen();
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), QStringLiteral("typed on")) << seen();
    pulse.kill();
    pulse.waitForFinished(10000);
}


INSTANTIATE_TEST_SUITE_P(Desktops, KestrovaDesktopShellTest,
                         ::testing::Values(WaylandCompositor::Kind::gnome, WaylandCompositor::Kind::kwin),
                         [](const ::testing::TestParamInfo<WaylandCompositor::Kind>& info) {
                             return info.param == WaylandCompositor::Kind::gnome ? std::string("GnomeShell") : std::string("KWin");
                         });


} // namespace
} // namespace kv
