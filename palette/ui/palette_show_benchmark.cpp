// From the request to show the palette to its first painted frame, under a private Xvfb with
// openbox: warm (the panel exists, as on every show after the first), against one 60 Hz frame,
// and cold (a new panel). Prints the 50th and 95th percentiles. A cold start of a whole program
// is compared with rofi's by bench_kestrova_start, not here: an in-process show and another
// program's start are different work.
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
#include "testing/bench_support.h"
#include "testing/x_server.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kv {
namespace {

// Holds milliseconds under the names "warm" and "cold": record() adds them while the benchmarks
// run and main() reads them back afterwards, so both must spell the names alike.
bench::Samples g_samples;

// Installed on the panel, it sees each event before the panel does. Returning false passes the
// event on, so the panel still paints.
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

// Member order matters: windows and floating are built from *session, and palette, which is handed
// the members above it, comes last so that it is destroyed first.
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
        // Without this reset the assignment would build the new assembly while the old one still
        // lived on the same state and settings.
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
        // Null on a cold show, where the panel exists only after open() and the filter has to wait
        // for it. On a warm show the filter goes on first, so a paint during open() counts too.
        PalettePanel* existing = palette->panel();
        if (existing)
            existing->installEventFilter(&probe);
        palette->coordinator.open(PaletteMode::launcher, true);
        PalettePanel* panel = palette->panel();
        if (!existing)
            panel->installEventFilter(&probe);
        // Polls without sleeping, so no wait for a wake-up is added to the figure. The 5000 ms cap
        // keeps a show that never paints from hanging the run.
        while (!probe.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Read before the clean-up, so hiding is not counted; 12,500,000 ns gives 12.5 ms.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        panel->removeEventFilter(&probe);
        palette->window.hide(false);
        // Lets events left by the hide run now, not inside the next timed show.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return ms;
    }
};

BenchPalette* g_palette = nullptr;

void record(benchmark::State& state, const std::string& name, double ms)
{
    // The library takes seconds, so 16.7 ms goes in as 0.0167.
    state.SetIterationTime(ms / 1000);
    g_samples.add(name, ms);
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
        // The manual time already leaves the rebuild out; pausing keeps it out of the CPU time as
        // well.
        state.PauseTiming();
        g_palette->rebuild();
        state.ResumeTiming();
        record(state, "cold", g_palette->showOnce());
    }
}

} // namespace
} // namespace kv

BENCHMARK(kv::BM_PaletteShowWarm)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(kv::BM_PaletteShowCold)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    kv::testing::XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    kv::BenchPalette palette;
    // Benchmark functions receive only their State, so they reach the palette through this
    // pointer.
    kv::g_palette = &palette;
    kv::bench::runBenchmarks(argc, argv);
    using kv::g_samples;
    for (const char* name : {"warm", "cold"})
        std::printf("%-5s p50 %7.2f ms  p95 %7.2f ms  (%zu samples)\n", name, g_samples.percentile(name, 0.5),
                    g_samples.percentile(name, 0.95), g_samples[name].size());
    // One frame at 60 Hz is 1000 / 60, about 16.7 ms; the limit itself passes. The cold row has no
    // budget.
    const double warm95 = g_samples.percentile("warm", 0.95);
    kv::bench::reportRow("palette in process: show → first painted frame, panel exists, p95 (budget: one 60 Hz frame)",
                         kv::bench::Figure{warm95, "ms"}, std::nullopt, "≤ 16.7 ms", warm95 <= 16.7);
    kv::bench::reportRow("palette in process: show → first painted frame, new panel, p95",
                         kv::bench::Figure{g_samples.percentile("cold", 0.95), "ms"}, std::nullopt);
    kv::g_palette = nullptr;
    return 0;
}
