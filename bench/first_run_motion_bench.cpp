// Whether the first-run window's moving rows stop when nobody can see them. The real `kestrova`
// starts in a fresh install's home under a private Xvfb with openbox and shows its first-run
// window; its wake-ups (context switches of all its threads, from /proc) and CPU time are counted
// over 10 s in each state a user leaves it in: open and untouched, covered whole by another
// window, minimized, on another workspace, and open again; then a second fresh start with the
// desktop asking for less motion ("enable-animations" false in the settings portal, which this
// benchmark serves on its private session bus), open and untouched.
//
// Peer: a bare Qt Widgets window of the same form (toolkit_floor_window framed: a search field
// and a list, the first-run window's size) put through the same states, doing nothing but
// blinking its caret. Open, the rows move, as they should: that row has no target. Everywhere
// else the target is the absolute one, at most 1 wake-up a second, which the peer shows the
// toolkit meets; the peer's figure is there to compare.
// Run it inside a private session bus: `dbus-run-session -- bench/bench_first_run_motion`.
// KV_BENCH_MOTION_SECONDS changes the length of each spell (10).
#include "bench/bench_home.h"
#include "bench/process_usage.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace kv {
namespace {

using MotionClock = std::chrono::steady_clock;

// The settings portal's Read for one key, "enable-animations" of org.gnome.desktop.interface;
// every other call is refused as a portal without the key refuses it.
class MotionPortal final : public QDBusVirtualObject {
public:
    bool animations = true;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.portal.Settings") && message.member() == QLatin1String("Read")
            && args.size() == 2 && args[0].toString() == QLatin1String("org.gnome.desktop.interface")
            && args[1].toString() == QLatin1String("enable-animations")) {
            // Read wraps the value in a second variant.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(animations))))));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not served here")));
        return true;
    }
};

// Runs this process's event loop (the portal answers from it) for `ms` milliseconds.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct SpellRate {
    double perSecond = 0;
    double cpuMsPerMinute = 0;
};

SpellRate measureSpell(qint64 pid, int seconds)
{
    const bench::ProcessUsage before = bench::processUsageOf(pid);
    const auto start = MotionClock::now();
    runEventsFor(seconds * 1000);
    const bench::ProcessUsage after = bench::processUsageOf(pid);
    const double elapsed = std::chrono::duration<double>(MotionClock::now() - start).count();
    // The threads alive at the end, each from its count at the start (0 for one started since): a
    // pool thread that ended meanwhile takes its switches with it.
    double switches = 0;
    for (const auto& [task, thread] : after.threads) {
        const auto earlier = before.threads.find(task);
        switches += thread.second - (earlier == before.threads.end() ? 0 : earlier->second.second);
    }
    return {switches / elapsed, (after.cpuMs - before.cpuMs) * 60 / elapsed};
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

class Desktop {
public:
    Desktop() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        m_rootVisual = screen->root_visual;
        m_clientList = atomNamed(m_c, "_NET_CLIENT_LIST");
        m_pid = atomNamed(m_c, "_NET_WM_PID");
        m_currentDesktop = atomNamed(m_c, "_NET_CURRENT_DESKTOP");
        m_desktopCount = atomNamed(m_c, "_NET_NUMBER_OF_DESKTOPS");
        m_changeState = atomNamed(m_c, "WM_CHANGE_STATE");
        m_activeWindow = atomNamed(m_c, "_NET_ACTIVE_WINDOW");
    }
    ~Desktop() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }

    // The managed window of a process, once the window manager lists it and it is viewable.
    std::optional<xcb_window_t> windowOf(qint64 pid)
    {
        for (std::uint32_t window : cardinals(m_c, m_root, m_clientList, XCB_ATOM_WINDOW)) {
            const auto owner = cardinals(m_c, window, m_pid, XCB_ATOM_CARDINAL);
            if (owner.empty() || owner[0] != std::uint32_t(pid))
                continue;
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (viewable)
                return window;
        }
        return std::nullopt;
    }

    // A managed window as large as the screen, mapped above everything (a new window goes on top).
    void cover()
    {
        m_cover = xcb_generate_id(m_c);
        const std::uint32_t values[] = {0x303030};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_cover, m_root, 0, 0, m_width, m_height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_rootVisual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_c, m_cover);
        xcb_flush(m_c);
    }
    void uncover()
    {
        xcb_destroy_window(m_c, m_cover);
        xcb_flush(m_c);
    }
    void minimize(xcb_window_t window) { clientMessage(window, m_changeState, {3 /* IconicState */}); }
    // Restored by the window manager's activation, as a task bar does it.
    void activate(xcb_window_t window) { clientMessage(window, m_activeWindow, {2, XCB_CURRENT_TIME, 0}); }
    void showWorkspace(std::uint32_t index)
    {
        clientMessage(m_root, m_desktopCount, {std::max<std::uint32_t>(2, index + 1)});
        clientMessage(m_root, m_currentDesktop, {index, XCB_CURRENT_TIME});
    }
    bool viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }

private:
    void clientMessage(xcb_window_t window, xcb_atom_t type, std::vector<std::uint32_t> data)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        for (std::size_t i = 0; i < data.size() && i < 5; ++i)
            event.data.data32[i] = data[i];
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0, m_cover = 0;
    std::uint16_t m_width = 0, m_height = 0;
    xcb_visualid_t m_rootVisual = 0;
    xcb_atom_t m_clientList = 0, m_pid = 0, m_currentDesktop = 0, m_desktopCount = 0, m_changeState = 0, m_activeWindow = 0;
};

int spellSeconds()
{
    const char* value = std::getenv("KV_BENCH_MOTION_SECONDS");
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : 10;
}

// Waits, running events, until `done` or 30 s.
template <typename Done>
bool waitWhileServing(Done done)
{
    const auto deadline = MotionClock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (MotionClock::now() > deadline)
            return false;
        runEventsFor(100);
    }
    return true;
}

void stopStarted(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

using StateRates = std::map<std::string, SpellRate>;

// Starts `program`, waits for its managed window and puts it through the states. Only "open"
// when `openOnly`. Empty with `failure` set when the window never showed.
StateRates walkStates(Desktop& desktop, const QString& program, const QStringList& arguments, bool openOnly, std::string& failure)
{
    StateRates rates;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    std::optional<xcb_window_t> window;
    if (!waitWhileServing([&] { return (window = desktop.windowOf(process.processId())).has_value(); })) {
        failure = program.toStdString() + " showed no window";
        stopStarted(process);
        return rates;
    }
    // The start's own work (and an intro, where one plays) is over well before this.
    runEventsFor(5000);
    const qint64 pid = process.processId();
    const int seconds = spellSeconds();
    rates["open"] = measureSpell(pid, seconds);
    if (!openOnly) {
        desktop.cover();
        runEventsFor(1000);
        rates["covered"] = measureSpell(pid, seconds);
        desktop.uncover();
        runEventsFor(1000);
        desktop.minimize(*window);
        if (!waitWhileServing([&] { return !desktop.viewable(*window); }))
            failure = "the window did not minimize";
        runEventsFor(1000);
        rates["minimized"] = measureSpell(pid, seconds);
        desktop.activate(*window);
        waitWhileServing([&] { return desktop.viewable(*window); });
        runEventsFor(1000);
        desktop.showWorkspace(1);
        if (!waitWhileServing([&] { return !desktop.viewable(*window); }))
            failure = "the other workspace did not take the window off screen";
        runEventsFor(1000);
        rates["other workspace"] = measureSpell(pid, seconds);
        desktop.showWorkspace(0);
        waitWhileServing([&] { return desktop.viewable(*window); });
        runEventsFor(1000);
        rates["open again"] = measureSpell(pid, seconds);
    }
    stopStarted(process);
    return rates;
}

int run()
{
    const std::string what = "first-run window";
    testing::XServer server;
    if (!server.isRunning())
        return bench::reportFailure(what, "no X server: " + server.error().toStdString()), 1;
    Desktop desktop;
    if (!desktop.ok())
        return bench::reportFailure(what, "no connection to the X server"), 1;
    MotionPortal portal;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        std::fprintf(stderr, "could not serve the settings portal: the reduced-motion row reads the real one\n");

    testing::TemporaryHome home;
    bench::writeProgramHome(home);
    std::string failure;
    bench::removeProgramState(home);
    const StateRates ours = walkStates(desktop, QStringLiteral(KESTROVA_BINARY), {}, false, failure);
    const StateRates peer = walkStates(desktop, QStringLiteral(TOOLKIT_FLOOR_BINARY), {QStringLiteral("framed")}, false, failure);
    portal.animations = false;
    bench::removeProgramState(home);
    const StateRates reduced = walkStates(desktop, QStringLiteral(KESTROVA_BINARY), {}, true, failure);
    if (!failure.empty() && (ours.empty() || peer.empty() || reduced.empty()))
        return bench::reportFailure(what, failure), 1;
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());

    using bench::Figure;
    for (const auto& [state, rate] : ours)
        std::printf("%-16s ours %6.1f/s (%.0f ms CPU a minute), bare window %6.1f/s\n", state.c_str(), rate.perSecond,
                    rate.cpuMsPerMinute, peer.count(state) ? peer.at(state).perSecond : -1.0);
    std::printf("%-16s ours %6.1f/s (%.0f ms CPU a minute)\n", "reduced motion", reduced.at("open").perSecond,
                reduced.at("open").cpuMsPerMinute);
    const auto rowFor = [&](const std::string& label, const SpellRate& rate, const std::string& peerState) {
        const Figure peerFigure{peer.count(peerState) ? peer.at(peerState).perSecond : 0, "/s"};
        bench::reportRow(what + " " + label + ": wake-ups per second (peer: a bare Qt window of the same form, " + peerState + ")",
                         Figure{rate.perSecond, "/s"}, peerFigure, "≤ 1/s", rate.perSecond <= 1);
    };
    // Open, the rows must still move: a window whose frames never resume wakes no more than a
    // hidden one.
    bench::reportRow(what + " open, untouched, its rows moving: wake-ups per second (peer: a bare Qt window of the same form)",
                     Figure{ours.at("open").perSecond, "/s"}, Figure{peer.at("open").perSecond, "/s"}, "motion kept (> 1/s)",
                     ours.at("open").perSecond > 1);
    rowFor("covered whole by another window", ours.at("covered"), "covered");
    rowFor("minimized", ours.at("minimized"), "minimized");
    rowFor("on another workspace", ours.at("other workspace"), "other workspace");
    rowFor("open with reduced motion on (the settings portal's enable-animations false)", reduced.at("open"), "open");
    bench::reportRow(what + " open again after those: wake-ups per second (its rows move again)", Figure{ours.at("open again").perSecond, "/s"},
                     Figure{peer.at("open again").perSecond, "/s"}, "motion kept (> 1/s)", ours.at("open again").perSecond > 1);
    return 0;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return kv::run();
}
