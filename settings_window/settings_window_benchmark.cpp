// The settings window's interactive costs, offscreen: the search per keystroke (every prefix
// of typical queries; budget p99 0.5 ms), the sidebar's answer to a keystroke with its repaint
// (budget 16.7 ms, one frame) and a pane switch with its first layout (budget 50 ms). Each
// prints its p50 and p99 and the ratio of the p99 to the budget.

#include "settings_window/settings_search_index.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/bench_support.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QStringList kQueries{QStringLiteral("animations"), QStringLiteral("clipboard history"), QStringLiteral("window left"),
                           QStringLiteral("launch at login"), QStringLiteral("icloud data"), QStringLiteral("microphone"),
                           QStringLiteral("search scopes"), QStringLiteral("ocr")};

QStringList keystrokes()
{
    QStringList prefixes;
    for (const QString& query : kQueries)
        for (qsizetype n = 1; n <= query.size(); ++n)
            prefixes << query.left(n);
    return prefixes;
}

// The last run of each benchmark (Google Benchmark may run one more than once), for the table.
std::vector<std::tuple<std::string, double, double>> g_rows; // what, p99, budget

void report(benchmark::State& state, const std::vector<double>& samples, double budgetMs, const std::string& what)
{
    const double p99 = kv::bench::percentile(samples, 0.99);
    state.counters["p50_ms"] = kv::bench::percentile(samples, 0.5);
    state.counters["p99_ms"] = p99;
    state.counters["p99_over_budget"] = p99 / budgetMs;
    std::erase_if(g_rows, [&](const auto& row) { return std::get<0>(row) == what; });
    g_rows.emplace_back(what, p99, budgetMs);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SearchPerKeystroke(benchmark::State& state)
{
    const QStringList prefixes = keystrokes();
    kv::SettingsSearchEntry::all(); // the catalogue is built once per process
    std::vector<double> samples;
    for (auto _ : state)
        for (const QString& prefix : prefixes) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(kv::SettingsSearchEntry::search(prefix, 50));
            samples.push_back(millisecondsSince(start));
        }
    report(state, samples, 0.5, "search per keystroke");
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_SidebarKeystrokeWithRepaint(benchmark::State& state)
{
    kv::testing::SettingsWindowRig rig;
    kv::SettingsWindow& window = rig.open();
    QLineEdit* field = window.sidebar()->searchField();
    const QStringList prefixes = keystrokes();
    std::vector<double> samples;
    for (auto _ : state)
        for (const QString& prefix : prefixes) {
            const auto start = Clock::now();
            field->setText(prefix);
            benchmark::DoNotOptimize(window.sidebar()->grab());
            samples.push_back(millisecondsSince(start));
        }
    report(state, samples, 1000.0 / 60.0, "sidebar keystroke with its repaint");
}
BENCHMARK(BM_SidebarKeystrokeWithRepaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaneSwitch(benchmark::State& state)
{
    kv::testing::SettingsWindowRig rig;
    kv::SettingsWindow& window = rig.open();
    const kv::SettingsTab tabs[]{kv::SettingsTab::general, kv::SettingsTab::applications, kv::SettingsTab::permissions,
                                 kv::SettingsTab::about};
    std::vector<double> samples;
    for (auto _ : state)
        for (kv::SettingsTab tab : tabs) {
            const auto start = Clock::now();
            rig.nav().navigate(tab);
            benchmark::DoNotOptimize(window.detail()->grab());
            samples.push_back(millisecondsSince(start));
        }
    report(state, samples, 50.0, "pane switch with its first layout");
}
BENCHMARK(BM_PaneSwitch)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    for (const auto& [what, p99, budget] : g_rows)
        kv::bench::reportRow("settings window: " + what + ", p99", kv::bench::Figure{p99, "ms"}, std::nullopt,
                             budget < 1 ? "≤ 0.5 ms" : budget < 20 ? "≤ 16.7 ms (one frame)" : "≤ 50 ms", p99 <= budget);
    return 0;
}
