// Runtime speed against node running the same bundle:
//  - fresh context with the runtime bundle to the first render of a 100-item list;
//  - one keystroke (search text to the script, render, tree and screen decoding) with 500 items;
//  - node's cold start of the same bundle to the same first render (the peer).
// Prints p95 of each and the ratios.

#include "extensions/runtime/extension_screen.h"
#include "extensions/runtime/headless_driver.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/process.h"
#include "platform/scheduler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

using namespace kv::extensions;
using Clock = std::chrono::steady_clock;

namespace {

const QString kFixture = QStringLiteral(KESTROVA_FIXTURES_DIR "/list100.js");

QString launchContext(int count)
{
    return QStringLiteral(R"({"environment":{"extensionName":"bench","commandName":"list100"},"preferences":{},"caches":{},"formValues":{},"launchProps":{"arguments":{"count":"%1"}}})")
        .arg(count);
}

std::size_t listSize(const HeadlessDriver& driver)
{
    const RenderTree* tree = driver.latest();
    const RenderNode* root = tree ? tree->rootElement() : nullptr;
    return root ? root->children.size() : 0;
}

void setSeconds(benchmark::State& state, Clock::duration elapsed)
{
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
}

void FirstRender100(benchmark::State& state)
{
    QTemporaryDir dir;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    for (auto _ : state) {
        HeadlessDriver driver({QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
        const auto start = Clock::now();
        if (!driver.launch(kFixture, ExtensionCommandMode::View, launchContext(100))
            || !driver.waitFor([&] { return listSize(driver) == 100; }, std::chrono::seconds(10))) {
            state.SkipWithError("the list did not render");
            return;
        }
        setSeconds(state, Clock::now() - start);
        driver.stop();
    }
}

void Keystroke500(benchmark::State& state)
{
    QTemporaryDir dir;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
    if (!driver.launch(kFixture, ExtensionCommandMode::View, launchContext(500))
        || !driver.waitFor([&] { return listSize(driver) == 500; }, std::chrono::seconds(30))) {
        state.SkipWithError("the list did not render");
        return;
    }
    const QString handler = *driver.latest()->rootElement()->handler(QStringLiteral("onSearchTextChange"));
    int turn = 0;
    for (auto _ : state) {
        // Alternate between the whole list and a tenth of it, so every keystroke re-renders.
        const QString text = turn++ % 2 == 0 ? QStringLiteral("a") : QString();
        const std::size_t expected = text.isEmpty() ? 500 : 50;
        const std::size_t renders = driver.renders().size();
        const auto start = Clock::now();
        driver.dispatch(handler, QStringLiteral("[\"%1\"]").arg(text));
        driver.waitFor([&] { return driver.renders().size() > renders && listSize(driver) == expected; });
        const auto screen = ExtensionScreen::decode(*driver.latest(), text);
        benchmark::DoNotOptimize(screen.items.size());
        setSeconds(state, Clock::now() - start);
    }
    driver.stop();
}

void NodeColdStart100(benchmark::State& state)
{
    kv::ProcessSpec spec;
    spec.executable = "node";
    spec.arguments = {KESTROVA_SCRIPT_DIR "/bench_cold_start.cjs", KESTROVA_RUNTIME_SCRIPT_BUILD_PATH, kFixture.toStdString(), "100"};
    spec.standardOutput = kv::ProcessSpec::Stream::null;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto run = kv::runCaptured(spec, {});
        if (!run || !run->status.succeeded()) {
            state.SkipWithError("node could not run the bundle");
            return;
        }
        setSeconds(state, Clock::now() - start);
    }
}

double percentile95(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
}

// Keeps the p95 of every benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.aggregate_name == "p95")
                p95[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> p95;
};

} // namespace

BENCHMARK(FirstRender100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(Keystroke500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(40)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(NodeColdStart100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [&](const char* name) { return reporter.p95.count(name) ? reporter.p95[name] : 0.0; };
    std::printf("\np95 first render of 100 items: %.1f ms (target 150 ms); node cold start of the same bundle: %.1f ms; ratio %.2f\n",
                at("FirstRender100"), at("NodeColdStart100"), at("NodeColdStart100") > 0 ? at("FirstRender100") / at("NodeColdStart100") : 0.0);
    std::printf("p95 keystroke with 500 items: %.2f ms (target 16 ms); ratio to node's cold start %.3f\n", at("Keystroke500"),
                at("NodeColdStart100") > 0 ? at("Keystroke500") / at("NodeColdStart100") : 0.0);
    benchmark::Shutdown();
    return 0;
}
