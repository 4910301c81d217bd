// Paints the popover menu with 10 and with 1,000 items and prints the ratio of the two paint
// times: painting only the visible rows keeps it near 1. Also prints the 1,000-item paint time
// against one 60 Hz frame.

#include "palette/kit/ui/popover_menu_view.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Each item has a title, an icon and a shortcut, so a row's full drawing is measured; the two
// symbols alternate.
std::vector<kv::kit::PopoverMenuItem> items(int n)
{
    std::vector<kv::kit::PopoverMenuItem> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)].title = QStringLiteral("Action number %1").arg(i);
        v[std::size_t(i)].icon = kv::kit::PopoverMenuIcon::symbol(i % 2 ? "star" : "link");
        v[std::size_t(i)].shortcut = QStringLiteral("⌃K");
    }
    return v;
}

// Average seconds per round. The timer starts after the view is built, filled and shown, so only
// selecting and rendering count.
double paintSeconds(int count, int rounds)
{
    kv::QtScheduler scheduler;
    kv::kit::KitEnvironment environment;
    kv::kit::PopoverMenuView view(environment, scheduler);
    view.setContent(QStringLiteral("Actions"), items(count));
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        // The selection cycles through the first five rows, which exist in both list sizes, so the
        // two runs do the same work.
        view.setSelection(i % 5);
        view.render(&target);
    }
    return timer.nsecsElapsed() / 1e9 / rounds;
}

// Set-up stays outside the state loop and is not timed. The argument is the item count, 10 or
// 1,000.
void BM_PopoverPaint(benchmark::State& state)
{
    kv::QtScheduler scheduler;
    kv::kit::KitEnvironment environment;
    kv::kit::PopoverMenuView view(environment, scheduler);
    view.setContent(QStringLiteral("Actions"), items(int(state.range(0))));
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        view.setSelection(i++ % 5);
        view.render(&target);
    }
}
BENCHMARK(BM_PopoverPaint)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is built, which picks the platform plugin then. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double small = paintSeconds(10, 200);
    const double large = paintSeconds(1000, 200);
    std::printf("popover paint, 1000 items / 10 items: %.2f\n", large / small);
    std::printf("popover paint, 1000 items / one 60 Hz frame: %.3f\n", large / (1.0 / 60));
    // The figure is turned from seconds into milliseconds, while the verdict compares seconds with
    // seconds. The exit status does not depend on it.
    kv::bench::reportRow("popover menu paint, 1,000 items (budget: one 60 Hz frame)", kv::bench::Figure{large * 1000, "ms"},
                         std::nullopt, "≤ 16.7 ms", large <= 1.0 / 60);
    return 0;
}
