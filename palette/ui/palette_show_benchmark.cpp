// From the request to show the palette to its first painted frame, under a private Xvfb with
// openbox: warm (the panel exists, as on every show after the first), cold (a new panel), and
// launching `rofi -show drun` on the same display until its window is mapped. Prints the 50th
// and 95th percentiles and the ratios against rofi.
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/floating_window_state.h"
#include "platform/linux/x11_session.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"
#include "testing/x_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kv {
namespace {

std::map<std::string, std::vector<double>> g_samples;

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct BenchPalette {
    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    PaletteState state{scheduler};
    kit::KitEnvironment environment;
    std::unique_ptr<X11Session> session = std::move(*X11Session::open());
    std::unique_ptr<WindowSystem> windows = WindowSystem::x11(*session);
    std::unique_ptr<FloatingWindowState> floating = FloatingWindowState::x11(*session);
    std::unique_ptr<PaletteAssembly> palette;
    BenchPalette()
    {
        settings.compactMode.set(false);
        settings.popToRootTimeout.set(PopToRootTimeout::afterNinety);
        rebuild();
    }
    void rebuild()
    {
        palette.reset();
        palette = std::make_unique<PaletteAssembly>(
            PaletteAssembly::Services{state, settings, *windows, scheduler, SystemClock::instance(), environment, floating.get()});
    }
    // Milliseconds from the show request to the first paint of the panel.
    double showOnce()
    {
        QElapsedTimer timer;
        timer.start();
        FirstPaint probe;
        PalettePanel* existing = palette->panel();
        if (existing)
            existing->installEventFilter(&probe);
        palette->coordinator.open(PaletteMode::launcher, true);
        PalettePanel* panel = palette->panel();
        if (!existing)
            panel->installEventFilter(&probe);
        while (!probe.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        panel->removeEventFilter(&probe);
        palette->window.hide(false);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return ms;
    }
};

BenchPalette* g_palette = nullptr;

void record(benchmark::State& state, const std::string& name, double ms)
{
    state.SetIterationTime(ms / 1000);
    g_samples[name].push_back(ms);
}

void BM_PaletteShowWarm(benchmark::State& state)
{
    g_palette->showOnce(); // the panel exists from here on
    for (auto _ : state)
        record(state, "warm", g_palette->showOnce());
}

void BM_PaletteShowCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_palette->rebuild();
        state.ResumeTiming();
        record(state, "cold", g_palette->showOnce());
    }
}

// rofi's window mapped on the same display, from the moment it is launched.
void BM_RofiDrun(benchmark::State& state)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    for (auto _ : state) {
        QProcess rofi;
        QElapsedTimer timer;
        timer.start();
        rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun")});
        bool mapped = false;
        while (!mapped && timer.elapsed() < 5000) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                mapped = mapped || (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::free(event);
            }
        }
        record(state, "rofi", double(timer.nsecsElapsed()) / 1e6);
        rofi.kill();
        rofi.waitForFinished(2000);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }
    xcb_disconnect(c);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace
} // namespace kv

BENCHMARK(kv::BM_PaletteShowWarm)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_PaletteShowCold)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_RofiDrun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    kv::testing::XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    kv::BenchPalette palette;
    kv::g_palette = &palette;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using kv::g_samples;
    using kv::percentile;
    for (const char* name : {"warm", "cold", "rofi"}) {
        const auto& s = g_samples[name];
        std::printf("%-5s p50 %7.2f ms  p95 %7.2f ms  (%zu samples)\n", name, percentile(s, 0.5), percentile(s, 0.95), s.size());
    }
    const double rofi95 = percentile(g_samples["rofi"], 0.95);
    if (rofi95 > 0) {
        std::printf("warm p95 / rofi p95 = %.3f\n", percentile(g_samples["warm"], 0.95) / rofi95);
        std::printf("cold p95 / rofi p95 = %.3f\n", percentile(g_samples["cold"], 0.95) / rofi95);
    }
    std::printf("warm p95 within one 60 Hz frame (16.7 ms): %s\n", percentile(g_samples["warm"], 0.95) <= 16.7 ? "yes" : "no");
    kv::g_palette = nullptr;
    return 0;
}
