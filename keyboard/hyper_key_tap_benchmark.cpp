// A quick tap of Caps Lock to the Escape a client window receives, on a private Xvfb: our hyper
// key (the keymap change, raw key events and the posted Escape) against xcape doing the same
// (`xcape -e Caps_Lock=Escape`) on the same server in the same run. Both clocks start when the
// tap's release has been sent through XTest and stop when the client reads the Escape press;
// p50 and p99 over 2,000 taps each, after a warm-up. The two sides take turns in ten rounds of
// 200 taps, so a change in the machine's load during the run falls on both alike. Prints "@row"
// lines for bench/run-all.sh.

#include "keyboard/hyper_key_manager.h"
#include "platform/hyper_keymap.h"
#include "platform/linux/x11_session.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::uint8_t kCapsLock = 66;
constexpr std::uint8_t kEscape = 9;
constexpr int kTaps = 200; // a round
constexpr int kRounds = 10;
constexpr int kWarmUp = 10;

// A focused window that reads its key presses.
struct Client {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;

    explicit Client(const QString& display)
    {
        connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_aux_sync();
    }
    ~Client()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    bool ok() const { return connection && !xcb_connection_has_error(connection) && window; }

    // Whether an Escape press arrived; drains what is queued.
    bool readEscape()
    {
        bool escape = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS && reinterpret_cast<xcb_key_press_event_t*>(event)->detail == kEscape)
                escape = true;
            std::free(event);
        }
        return escape;
    }

    void tap()
    {
        xcb_test_fake_input(connection, XCB_KEY_PRESS, kCapsLock, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, kCapsLock, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
};

// Milliseconds from a tap to the Escape at the client; none when none came within two seconds.
// `pump` runs the side under test when it lives in this process; `fd` is its connection.
std::optional<double> measureTap(Client& client, const std::function<void()>& pump, int fd)
{
    client.readEscape();
    client.tap();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        if (pump)
            pump();
        if (client.readEscape())
            return double(clock.nsecsElapsed()) / 1e6;
        pollfd fds[2] = {{xcb_get_file_descriptor(client.connection), POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, fd >= 0 ? 2 : 1, 1);
    }
    return std::nullopt;
}

std::optional<std::vector<double>> run(Client& client, const std::function<void()>& pump, int fd)
{
    // Ready once a tap comes through; then a few more before the clock counts.
    QElapsedTimer ready;
    ready.start();
    while (!measureTap(client, pump, fd))
        if (ready.elapsed() > 10000)
            return std::nullopt;
    for (int i = 0; i < kWarmUp; ++i)
        measureTap(client, pump, fd);
    std::vector<double> times;
    for (int i = 0; i < kTaps; ++i)
        if (const auto ms = measureTap(client, pump, fd))
            times.push_back(*ms);
    if (times.size() < std::size_t(kTaps * 9 / 10))
        return std::nullopt;
    return times;
}

// xcape puts itself in the background at once, so the process started is not the one that
// answers. Its daemons on `display` are found by their environment and stopped, lest one round's
// xcape answer the next round's taps (and outlive the benchmark).
void stopXcape(const QString& display)
{
    const QByteArray marker = "DISPLAY=" + display.toLocal8Bit();
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "xcape")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker)) {
            ::kill(pid, SIGTERM);
            found.push_back(pid);
        }
    }
    QElapsedTimer clock;
    clock.start();
    for (pid_t pid : found) {
        while (::kill(pid, 0) == 0 && clock.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::kill(pid, 0) == 0)
            ::kill(pid, SIGKILL);
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication application(argc, argv);
    // No window manager: the client window has the focus from its mapping on, for both sides.
    testing::XServer server(testing::XServer::Options{false});
    if (!server.isRunning()) {
        bench::reportFailure("hyper key tap to Escape", server.error().toStdString());
        return 1;
    }
    auto opened = X11Session::open(server.display());
    if (!opened) {
        bench::reportFailure("hyper key tap to Escape", opened.error().toStdString());
        return 1;
    }
    std::unique_ptr<X11Session> session = std::move(*opened);
    Client client(server.display());
    if (!client.ok()) {
        bench::reportFailure("hyper key tap to Escape", "the client window cannot be made");
        return 1;
    }

    // Ours: Caps Lock as the hyper key, a lone press typing Escape.
    std::optional<std::vector<double>> ours = std::vector<double>{}, peer = std::vector<double>{};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    for (int round = 0; round < kRounds && ours; ++round) {
        {
            MemoryUserDefaults defaults;
            MemoryLoginItem login;
            AppSettings settings{defaults, std::nullopt, login};
            settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
            settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
            auto keymap = HyperKeymap::x11(*session);
            HyperKeyManager manager(settings, defaults, keymap.get(), [] { return QStringLiteral("bench"); });
            manager.start();
            const auto times = run(client, [&session] { session->dispatchPending(); }, xcb_get_file_descriptor(session->connection()));
            manager.stop(true);
            if (times)
                ours->insert(ours->end(), times->begin(), times->end());
            else
                ours.reset();
        }
        if (!peer)
            continue;
        QProcess xcape;
        xcape.setProcessEnvironment(environment);
        xcape.start(QStringLiteral("xcape"), {QStringLiteral("-e"), QStringLiteral("Caps_Lock=Escape")});
        std::optional<std::vector<double>> times;
        if (xcape.waitForStarted(5000)) {
            times = run(client, {}, -1);
            xcape.waitForFinished(3000);
        }
        stopXcape(server.display());
        if (times)
            peer->insert(peer->end(), times->begin(), times->end());
        else
            peer.reset();
    }

    if (!ours) {
        bench::reportFailure("hyper key tap to Escape", "our Escape did not arrive");
        return 1;
    }
    std::printf("hyper key tap to Escape: ours p50 %.3f ms p99 %.3f ms over %zu taps\n", bench::percentile(*ours, 0.5),
                bench::percentile(*ours, 0.99), ours->size());
    if (!peer) {
        bench::reportFailure("hyper key tap to Escape p99", "xcape is not installed or gave no Escape");
        return 0;
    }
    const double ourP99 = bench::percentile(*ours, 0.99), peerP99 = bench::percentile(*peer, 0.99);
    std::printf("xcape tap to Escape: p50 %.3f ms p99 %.3f ms over %zu taps\n", bench::percentile(*peer, 0.5), peerP99, peer->size());
    bench::reportRow("hyper key tap to Escape p99", bench::Figure{ourP99, "ms"}, bench::Figure{peerP99, "ms"}, "<= 1.0x",
                     ourP99 <= peerP99);
    return 0;
}
