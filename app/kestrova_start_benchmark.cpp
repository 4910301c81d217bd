// The program's start and its resident shortcut, under a private Xvfb with openbox, over the
// same 500 desktop entries for both sides (real-looking names, generic names, keywords, some
// translated names, theme icons) in a temporary home. Not run by CI.
//
//   start → first frame    `kestrova` launched cold (as a user does, so the start shows the
//                          palette and builds its panel) until the palette's window is mapped
//                          and its first frame is drawn into it (the first X DAMAGE report
//                          inside the window), against `rofi -show drun` launched until its
//                          window is mapped and exposed
//   shortcut → frame       resident kestrova: XTest presses the launcher shortcut until the
//                          palette's window is mapped and drawn (the shortcut hides it between
//                          presses); compared with one 60 Hz frame, not with a cold start
//
// Every wait blocks on the X connection (poll on its descriptor) with a deadline; nothing spins.
// KV_BENCH_EXPANDED=1 opens the palette expanded, its rows and icons on screen at every show;
// KV_BENCH_KESTROVA_LOG names a file that receives the resident program's output (its signposts).
#include "app/bench_home.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <poll.h>

namespace kv {
namespace {


bench::Samples g_samples;
testing::TemporaryHome* g_home = nullptr;

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

// Watches the top-level windows of the display from a connection of its own: which are created
// (with their geometry), mapped, exposed and drawn into. Drawing is seen through one DAMAGE
// object on the root window, which reports rectangles drawn into any window of the screen.
class WindowWatch {
public:
    struct Window {
        xcb_window_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false;
        std::optional<SteadyClock::time_point> created, mapped, unmapped, exposed, drawn;
    };

    WindowWatch()
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = screen->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (damage && damage->present) {
            m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
            std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
            m_damage = xcb_generate_id(m_c);
            xcb_damage_create(m_c, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        }
        xcb_flush(m_c);
        m_ok = damage && damage->present;
    }
    ~WindowWatch() { xcb_disconnect(m_c); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool ok() const { return m_ok; }
    // Forgets what was seen so far (after reading what is queued).
    void reset()
    {
        pump(0);
        m_windows.clear();
        m_order.clear();
    }
    // The first top-level window mapped since the last reset that satisfies `done`, waiting
    // until `deadline`; none when the deadline passes.
    template <typename Done>
    const Window* waitFor(SteadyClock::time_point deadline, Done done)
    {
        for (;;) {
            for (xcb_window_t id : m_order) {
                const Window& w = m_windows[id];
                if (w.mapped && done(w))
                    return &w;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0 || !pump(static_cast<int>(left)))
                return nullptr;
        }
    }

    // Handles events until `length` has passed (blocked on the connection meanwhile).
    void settle(std::chrono::milliseconds length)
    {
        const auto until = SteadyClock::now() + length;
        for (auto left = length; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()))
            pump(static_cast<int>(left.count()));
    }

private:
    // Blocks until events arrive or `timeoutMs` passes; handles every queued event.
    bool pump(int timeoutMs)
    {
        if (xcb_connection_has_error(m_c))
            return false;
        xcb_generic_event_t* event = xcb_poll_for_event(m_c);
        if (!event && timeoutMs > 0) {
            pollfd fd {xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, timeoutMs);
            event = xcb_poll_for_event(m_c);
        }
        for (; event; event = xcb_poll_for_event(m_c)) {
            handle(event);
            std::free(event);
        }
        return true;
    }

    void handle(xcb_generic_event_t* event)
    {
        const auto now = SteadyClock::now();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent != m_root)
                return;
            Window& w = m_windows[e->window];
            w = Window{e->window, e->x, e->y, e->width, e->height, e->override_redirect != 0, now, {}, {}, {}, {}};
            m_order.push_back(e->window);
            // Exposure is not exclusive: the watch hears the window's Expose beside its owner.
            const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, e->window, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(m_c);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end()) {
                it->second.x = e->x;
                it->second.y = e->y;
                it->second.width = e->width;
                it->second.height = e->height;
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (e->event != m_root)
                return;
            auto it = m_windows.find(e->window);
            if (it == m_windows.end()) {
                // A window created before the last reset and mapped again (the resident palette).
                Window w;
                w.id = e->window;
                w.overrideRedirect = e->override_redirect != 0;
                readGeometry(w);
                it = m_windows.emplace(e->window, w).first;
                m_order.push_back(e->window);
            }
            it->second.mapped = now;
            it->second.drawn.reset();
            it->second.exposed.reset();
        } else if (type == XCB_UNMAP_NOTIFY) {
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end() && e->event == m_root)
                it->second.unmapped = now;
        } else if (type == XCB_EXPOSE) {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            if (auto it = m_windows.find(e->window); it != m_windows.end() && it->second.mapped && !it->second.exposed)
                it->second.exposed = now;
        } else if (m_damageEvent && type == m_damageEvent) {
            auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            for (auto& [id, w] : m_windows) {
                if (!w.mapped || w.drawn || (w.unmapped && *w.unmapped > *w.mapped))
                    continue;
                const bool inside = e->area.x < w.x + w.width && e->area.x + e->area.width > w.x && e->area.y < w.y + w.height &&
                                    e->area.y + e->area.height > w.y;
                if (inside)
                    w.drawn = now;
            }
        }
    }

    void readGeometry(Window& w)
    {
        if (auto* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w.id), nullptr)) {
            w.x = g->x;
            w.y = g->y;
            w.width = g->width;
            w.height = g->height;
            std::free(g);
        }
    }

    xcb_connection_t* m_c = xcb_connect(nullptr, nullptr);
    xcb_window_t m_root = 0;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_damageEvent = 0;
    bool m_ok = false;
    std::map<xcb_window_t, Window> m_windows;
    std::vector<xcb_window_t> m_order;
};

WindowWatch* g_watch = nullptr;

QProcessEnvironment kestrovaEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.kestrova.perf.debug=true"));
    // Launched as a user launches it: the start opens the palette.
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    return environment;
}

void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool drawnIn(const WindowWatch::Window& w) { return w.overrideRedirect && w.drawn.has_value(); }

void BM_KestrovaStartToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_watch->reset();
        QProcess kestrova;
        kestrova.setProcessEnvironment(kestrovaEnvironment());
        kestrova.setStandardOutputFile(QProcess::nullDevice());
        kestrova.setStandardErrorFile(QProcess::nullDevice());
        const auto start = SteadyClock::now();
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        const auto* palette = g_watch->waitFor(start + std::chrono::seconds(20), drawnIn);
        if (!palette) {
            state.SkipWithError("kestrova's palette was not drawn within 20 s");
            stopProcess(kestrova);
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(*palette->drawn - start).count();
        g_samples.add("start to first frame", ms);
        g_samples.add("start to mapped", std::chrono::duration<double, std::milli>(*palette->mapped - start).count());
        state.SetIterationTime(ms / 1000);
        stopProcess(kestrova);
    }
}
BENCHMARK(BM_KestrovaStartToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RofiDrunStart(benchmark::State& state)
{
    for (auto _ : state) {
        g_watch->reset();
        QProcess rofi;
        rofi.setStandardOutputFile(QProcess::nullDevice());
        rofi.setStandardErrorFile(QProcess::nullDevice());
        const auto start = SteadyClock::now();
        rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun")});
        const auto* window = g_watch->waitFor(start + std::chrono::seconds(10),
                                              [](const WindowWatch::Window& w) { return w.exposed.has_value(); });
        if (!window) {
            state.SkipWithError("rofi did not map and expose a window");
            rofi.kill();
            rofi.waitForFinished(2000);
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(*window->exposed - start).count();
        g_samples.add("rofi start", ms);
        state.SetIterationTime(ms / 1000);
        rofi.kill();
        rofi.waitForFinished(2000);
    }
}
BENCHMARK(BM_RofiDrunStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShortcutToPalette(benchmark::State& state)
{
    QProcess kestrova;
    QProcessEnvironment environment = kestrovaEnvironment();
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench")); // starts hidden
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    const auto started = SteadyClock::now();
    while (!output.contains("ready") && msSince(started) < 20000) {
        kestrova.waitForReadyRead(1000);
        output += kestrova.readAll();
    }
    auto driver = X11Session::open();
    if (!output.contains("ready") || !driver) {
        state.SkipWithError("kestrova did not get ready");
        stopProcess(kestrova);
        return;
    }
    auto shortcut = [&] {
        for (std::uint8_t key : bench::kLauncherShortcut)
            (*driver)->postKey(key, true);
        for (auto it = std::rbegin(bench::kLauncherShortcut); it != std::rend(bench::kLauncherShortcut); ++it)
            (*driver)->postKey(*it, false);
        (*driver)->flush();
    };
    // One show and hide; the time to the drawn window, or none.
    auto showAndHide = [&]() -> std::optional<double> {
        g_watch->reset();
        const auto start = SteadyClock::now();
        shortcut();
        const auto* palette = g_watch->waitFor(start + std::chrono::seconds(5), drawnIn);
        output += kestrova.readAll();
        if (!palette)
            return std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(*palette->drawn - start).count();
        // The same shortcut hides it again once the palette has taken the keyboard; the next
        // press starts only once it is gone and focus is back.
        const xcb_window_t id = palette->id;
        g_watch->settle(std::chrono::milliseconds(50));
        shortcut();
        const bool hidden = g_watch->waitFor(SteadyClock::now() + std::chrono::seconds(5), [id](const WindowWatch::Window& w) {
            return w.id == id && w.unmapped && *w.unmapped > *w.mapped;
        }) != nullptr;
        output += kestrova.readAll();
        g_watch->settle(std::chrono::milliseconds(50));
        return hidden ? std::optional<double>(ms) : std::nullopt;
    };
    struct OutputLog {
        QProcess& process;
        QByteArray& output;
        ~OutputLog()
        {
            if (const char* path = std::getenv("KV_BENCH_KESTROVA_LOG")) {
                output += process.readAll();
                QFile file(QString::fromLocal8Bit(path));
                if (file.open(QIODevice::WriteOnly))
                    file.write(output);
            }
        }
    } log {kestrova, output};
    // The first show builds the panel; the ones measured find it resident.
    if (!showAndHide()) {
        state.SkipWithError("the palette did not appear");
        stopProcess(kestrova);
        return;
    }
    for (auto _ : state) {
        const auto ms = showAndHide();
        if (!ms) {
            state.SkipWithError("the palette did not appear");
            break;
        }
        g_samples.add("shortcut to palette", *ms);
        state.SetIterationTime(*ms / 1000);
    }
    stopProcess(kestrova);
}
BENCHMARK(BM_ShortcutToPalette)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure("start → first frame", "no X server: " + server.error().toStdString());
        return 1;
    }
    kv::testing::TemporaryHome home;
    kv::g_home = &home;
    kv::bench::writeProgramHome(home, std::getenv("KV_BENCH_EXPANDED") != nullptr);
    kv::WindowWatch watch;
    if (!watch.ok()) {
        kv::bench::reportFailure("start → first frame", "the X server has no DAMAGE extension");
        return 1;
    }
    kv::g_watch = &watch;
    kv::bench::runBenchmarks(argc, argv);

    using kv::bench::Figure;
    const auto& s = kv::g_samples;
    for (const char* name : {"start to first frame", "start to mapped", "rofi start", "shortcut to palette"})
        std::printf("%-22s p50 %8.2f ms  p95 %8.2f ms  (%zu samples)\n", name, s.percentile(name, 0.5),
                    s.percentile(name, 0.95), s[name].size());
    if (s["start to first frame"].empty() || s["rofi start"].empty()) {
        kv::bench::reportFailure("start → first frame (peer: rofi -show drun → mapped, exposed)", "a side did not finish");
    } else {
        const double ours = s.median("start to first frame"), rofi = s.median("rofi start");
        kv::bench::reportRow("start → first painted palette, median (peer: rofi -show drun → mapped and exposed)",
                             Figure{ours, "ms"}, Figure{rofi, "ms"}, "≤ 1.0× (aim 0.5×)", ours <= rofi);
    }
    if (s["shortcut to palette"].empty()) {
        kv::bench::reportFailure("resident shortcut → painted palette", "the palette did not appear");
    } else {
        const double p95 = s.percentile("shortcut to palette", 0.95);
        kv::bench::reportRow("resident shortcut → painted palette, p95 (budget: one 60 Hz frame)", Figure{p95, "ms"},
                             std::nullopt, "≤ 16.7 ms", p95 <= 16.7);
    }
    return 0;
}
