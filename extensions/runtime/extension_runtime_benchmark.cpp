// Runtime speed against node running the same bundle:
//  - fresh context with the runtime bundle to the first render of a 100-item list, in a new runtime
//    and in one that ran a command before;
//  - one keystroke (search text to the script, render, tree and screen decoding) with 500 items;
//  - node's cold start of the same bundle to the same first render (the peer);
//  - a fresh process of ours (this program, started with --first-render) booting the runtime
//    and the same command, to the same first render, against node's cold start, the two in turn:
//    both sides from spawn to the exit at their first render of 100 items.
// The first renders are compared with node's cold start of the same bundle; the keystroke and
// the reused runtime's first render have no peer doing the same work and are compared with their
// budgets only. Prints p95 and medians; the CPU column of the runtime's benchmarks is the CPU
// time of the whole process, which a loaded machine disturbs less than the wall time.

#include "extensions/runtime/extension_screen.h"
#include "extensions/runtime/headless_driver.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/process.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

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

// The same launch in a runtime that has run a command before, as the palette's extension manager
// keeps one runtime for all its sessions: each launch still boots a fresh context with the bundle.
// The runtime's first launch is left out (FirstRender100 measures that one).
void FirstRender100Reused(benchmark::State& state)
{
    QTemporaryDir dir;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10), true}, secrets, scheduler);
    auto launch = [&] {
        return driver.launch(kFixture, ExtensionCommandMode::View, launchContext(100))
            && driver.waitFor([&] { return listSize(driver) == 100; }, std::chrono::seconds(10));
    };
    if (!launch()) {
        state.SkipWithError("the list did not render");
        return;
    }
    driver.stop();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!launch()) {
            state.SkipWithError("the list did not render");
            return;
        }
        setSeconds(state, Clock::now() - start);
        driver.stop();
    }
}

// One running 500-item list for every repetition, so each measures one keystroke of a command
// that is already up (not the first one after its launch).
struct RunningList {
    QTemporaryDir dir;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver driver{{QStringLiteral("bench"), dir.path(), {}, std::chrono::seconds(10)}, secrets, scheduler};
    QString handler;
    int turn = 0;
    bool ready = false;

    RunningList()
    {
        if (!driver.launch(kFixture, ExtensionCommandMode::View, launchContext(500))
            || !driver.waitFor([&] { return listSize(driver) == 500; }, std::chrono::seconds(30)))
            return;
        handler = driver.latest()->rootElement()->handler(QStringLiteral("onSearchTextChange")).value_or(QString());
        ready = !handler.isEmpty();
    }
};

std::unique_ptr<RunningList> runningList; // ended by main

void Keystroke500(benchmark::State& state)
{
    if (!runningList)
        runningList = std::make_unique<RunningList>();
    RunningList* list = runningList.get();
    if (!list->ready) {
        state.SkipWithError("the list did not render");
        return;
    }
    HeadlessDriver& driver = list->driver;
    for (auto _ : state) {
        // Alternate between the whole list and a tenth of it, so every keystroke re-renders.
        const QString text = list->turn++ % 2 == 0 ? QStringLiteral("a") : QString();
        const std::size_t expected = text.isEmpty() ? 500 : 50;
        const std::size_t renders = driver.renderCount();
        const auto start = Clock::now();
        driver.dispatch(list->handler, QStringLiteral("[\"%1\"]").arg(text));
        driver.waitFor([&] { return driver.renderCount() > renders && listSize(driver) == expected; });
        const auto screen = ExtensionScreen::decode(*driver.latest(), text);
        benchmark::DoNotOptimize(screen.items.size());
        setSeconds(state, Clock::now() - start);
    }
}

kv::ProcessSpec nodeSpec();

void NodeColdStart100(benchmark::State& state)
{
    const kv::ProcessSpec spec = nodeSpec();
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

kv::ProcessSpec nodeSpec()
{
    kv::ProcessSpec spec;
    spec.executable = "node";
    spec.arguments = {KESTROVA_SCRIPT_DIR "/bench_cold_start.cjs", KESTROVA_RUNTIME_SCRIPT_BUILD_PATH, kFixture.toStdString(), "100"};
    spec.standardOutput = kv::ProcessSpec::Stream::null;
    return spec;
}

// The fresh process's side: boots a runtime, launches the list command and exits at its first
// render of `count` items (status 0), or with status 1 when it never comes. Its data folder is the
// caller's, which removes it: the process ends without running destructors.
int firstRenderAndExit(int count, const QString& dataFolder)
{
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("bench"), dataFolder, {}, std::chrono::seconds(10)}, secrets, scheduler);
    const bool rendered = driver.launch(kFixture, ExtensionCommandMode::View, launchContext(count))
        && driver.waitFor([&] { return listSize(driver) == static_cast<std::size_t>(count); }, std::chrono::seconds(30));
    std::fflush(stdout);
    std::_Exit(rendered ? 0 : 1);
}

std::vector<double> freshOurs, freshNode; // milliseconds, one of each per iteration
std::string freshFailure;

void FreshProcessFirstRender100(benchmark::State& state)
{
    kv::ProcessSpec ours;
    ours.executable = QCoreApplication::applicationFilePath().toStdString();
    ours.standardOutput = kv::ProcessSpec::Stream::null;
    const kv::ProcessSpec node = nodeSpec();
    for (auto _ : state) {
        QTemporaryDir dataFolder;
        ours.arguments = {"--first-render", "100", dataFolder.path().toStdString()};
        auto start = Clock::now();
        auto run = kv::runCaptured(ours, {});
        if (!run || !run->status.succeeded()) {
            freshFailure = "the fresh process did not render the list";
            state.SkipWithError(freshFailure.c_str());
            return;
        }
        const auto elapsed = Clock::now() - start;
        freshOurs.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
        start = Clock::now();
        run = kv::runCaptured(node, {});
        if (!run || !run->status.succeeded()) {
            freshFailure = "node could not run the bundle";
            state.SkipWithError(freshFailure.c_str());
            return;
        }
        freshNode.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        setSeconds(state, elapsed);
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
            else if (run.aggregate_name == "median") {
                median[run.run_name.function_name] = run.GetAdjustedRealTime();
                medianCPU[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> p95, median, medianCPU;
};

} // namespace

// Forty launches, so that the p95 is not simply the slowest one: the first launch in the process
// also pays the engine's one-time start and is kept in.
BENCHMARK(FirstRender100)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(40)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(FirstRender100Reused)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(Keystroke500)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(200)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(NodeColdStart100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true);
BENCHMARK(FreshProcessFirstRender100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "--first-render")
        return firstRenderAndExit(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    runningList.reset();
    auto at = [&](const char* name) { return reporter.p95.count(name) ? reporter.p95[name] : 0.0; };
    using kv::bench::Figure;
    const auto figure = [&](const char* name) -> std::optional<Figure> {
        return at(name) > 0 ? std::optional<Figure>(Figure{at(name), "ms"}) : std::nullopt;
    };
    if (!figure("FirstRender100"))
        kv::bench::reportFailure("extension: first render of 100 items", "the list did not render");
    else
        kv::bench::reportRow("extension: fresh context in the running program → first render of 100 items, p95 (peer: node process loading the same bundle)",
                             figure("FirstRender100"), figure("NodeColdStart100"), "≤ 150 ms", at("FirstRender100") <= 150);
    if (!freshOurs.empty() && freshOurs.size() == freshNode.size()) {
        const double ours = percentile95(freshOurs), node = percentile95(freshNode);
        std::printf("fresh process to first render: ours p50 %.1f ms, p95 %.1f ms; node p50 %.1f ms, p95 %.1f ms over %zu runs in turn\n",
                    kv::bench::median(freshOurs), ours, kv::bench::median(freshNode), node, freshOurs.size());
        kv::bench::reportRow("extension: fresh process → first render of 100 items, p95, in turn (peer: node running the same bundle)",
                             Figure{ours, "ms"}, Figure{node, "ms"}, "≤ 1.0×", ours <= node);
    } else if (!freshFailure.empty()) {
        kv::bench::reportFailure("extension: fresh process → first render of 100 items", freshFailure);
    }
    if (figure("FirstRender100Reused"))
        kv::bench::reportRow("extension: first render of 100 items in a reused runtime, p95", figure("FirstRender100Reused"),
                             std::nullopt, "≤ 150 ms", at("FirstRender100Reused") <= 150);
    if (!figure("Keystroke500"))
        kv::bench::reportFailure("extension: keystroke with 500 items", "the list did not render");
    else
        kv::bench::reportRow("extension: keystroke → decoded screen, 500 items, p95 (budget: one 60 Hz frame)",
                             figure("Keystroke500"), std::nullopt, "≤ 16 ms", at("Keystroke500") <= 16);
    auto middle = [&](const char* name) { return reporter.median.count(name) ? reporter.median[name] : 0.0; };
    std::printf("medians: first render %.1f ms, reused runtime %.1f ms, keystroke %.2f ms, node cold start %.1f ms\n",
                middle("FirstRender100"), middle("FirstRender100Reused"), middle("Keystroke500"), middle("NodeColdStart100"));
    auto cpu = [&](const char* name) { return reporter.medianCPU.count(name) ? reporter.medianCPU[name] : 0.0; };
    std::printf("median CPU time of the process per iteration (all threads, whole loop body): first render %.1f ms, reused runtime %.1f ms, keystroke %.2f ms\n",
                cpu("FirstRender100"), cpu("FirstRender100Reused"), cpu("Keystroke500"));
    benchmark::Shutdown();
    return 0;
}
