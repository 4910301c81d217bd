// How quickly the settings file follows: an external edit until the value is live, and the
// rendering of the whole file, each reported against the settle delay (the time the monitor
// waits for an editor to finish saving), so "vs_settle" below 1 means the work is hidden in
// that wait and ~1 means the edit lands as soon as the file has settled.
#include "settings/settings_file_fake_stores.h"
#include "settings/settings_file_repository.h"

#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace kv;
constexpr double kSettleSeconds = std::chrono::duration<double>(SettingsFileMonitor::kSettleDelay).count();

// Mean seconds per run, for the table.
double g_renderSeconds = -1, g_parseSeconds = -1, g_editSeconds = -1;

void BM_RenderAllKeys(benchmark::State& state)
{
    kv::testing::FakeSettingsStores stores;
    QtScheduler scheduler;
    SettingsFileRepository repository(QStringLiteral("/nonexistent/settings.json"), *stores.bindings, scheduler);
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        out = repository.render();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["vs_settle"] = static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations()) / kSettleSeconds;
    g_renderSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderAllKeys);

void BM_ParseAndApplyWholeFile(benchmark::State& state)
{
    kv::testing::FakeSettingsStores stores;
    QtScheduler scheduler;
    SettingsFileRepository repository(QStringLiteral("/nonexistent/settings.json"), *stores.bindings, scheduler);
    const QByteArray text = repository.render();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        auto parsed = parseDocument(text);
        benchmark::DoNotOptimize(repository.apply(parsed->values));
    }
    state.counters["vs_settle"] = static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations()) / kSettleSeconds;
    g_parseSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseAndApplyWholeFile);

void BM_ExternalEditToAppliedValue(benchmark::State& state)
{
    kv::testing::TemporaryHome home;
    kv::testing::FakeSettingsStores stores(home.path());
    QtScheduler scheduler;
    const QString file = settingsFileURL(home.paths(), std::nullopt);
    SettingsFileRepository repository(file, *stores.bindings, scheduler);
    repository.start(false);
    kv::testing::spinFor(std::chrono::milliseconds(50));
    QByteArray text = repository.render();
    std::int64_t gap = 0;
    double total = 0;
    for (auto _ : state) {
        const QByteArray from = "\"gap\": " + QByteArray::number(static_cast<qlonglong>(gap));
        gap = (gap + 1) % 60;
        text.replace(from, "\"gap\": " + QByteArray::number(static_cast<qlonglong>(gap)));
        QElapsedTimer timer;
        timer.start();
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(text);
        }
        kv::testing::waitUntil([&] { return stores.settings.windowGap.value() == gap; }, std::chrono::milliseconds(5000));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["vs_settle"] = total / static_cast<double>(state.iterations()) / kSettleSeconds;
    g_editSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExternalEditToAppliedValue)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    using kv::bench::Figure;
    // Each against the settle delay: below 1× the work hides in that wait; about 1× means an
    // edit lands as soon as the file has settled.
    const double settleMs = kSettleSeconds * 1000;
    if (g_renderSeconds >= 0)
        kv::bench::reportRow("settings file: render every key, mean (against the settle delay)", Figure{g_renderSeconds * 1000, "ms"},
                             Figure{settleMs, "ms"});
    if (g_parseSeconds >= 0)
        kv::bench::reportRow("settings file: parse and apply the whole file, mean (against the settle delay)",
                             Figure{g_parseSeconds * 1000, "ms"}, Figure{settleMs, "ms"});
    if (g_editSeconds >= 0)
        kv::bench::reportRow("settings file: external edit → value live, mean (against the settle delay)",
                             Figure{g_editSeconds * 1000, "ms"}, Figure{settleMs, "ms"});
    return 0;
}
