// Custom command runs against their peers, in one session on the same input:
//  - live output through the pseudo-terminal: `head -c 100M /dev/urandom | base64` streamed
//    into events, against `script -qc` running the same under its own terminal into /dev/null
//    (aim: at least 0.8 of its throughput);
//  - a captured run of `true` against `zsh -lc true` started and waited for bare (aim: at
//    most 1.2 of its time).
// Prints the ratios.

#include "commands/shell_command_runner.h"
#include "platform/user_account.h"
#include "platform/process.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

using namespace std::chrono_literals;

// Base64 turns 3 bytes into 4 characters, so each run carries about 133 million characters, line
// breaks not counted.
const QString kFlood = QStringLiteral("head -c 100000000 /dev/urandom | base64");
// Mean wall-clock seconds per iteration, filed under "stream", "script", "captured" and "bare". A
// benchmark that was filtered out or skipped leaves no entry, which is how main tells that a
// comparison lacks a side.
std::map<std::string, double> g_seconds;

// standard() leaves the shell empty, so it has to be filled in before a run. The folder is static
// because it must outlast every run that might put a script into it; it is removed when the
// process exits.
kv::ShellEnvironment environment()
{
    static QTemporaryDir folder;
    kv::ShellEnvironment e = kv::ShellEnvironment::standard();
    e.shell = kv::ShellEnvironment::userShell(kv::userLoginShell());
    e.scriptFolder = folder.path();
    return e;
}

void BM_KestrovaStream(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        // A fresh receiver for each iteration: events are queued to it, and whatever might still
        // be on its way when it is destroyed is dropped and cannot reach the locals captured by
        // reference.
        QObject receiver;
        qint64 characters = 0;
        bool finished = false;
        const auto start = std::chrono::steady_clock::now();
        kv::ShellCommandRunner::stream({kFlood, {}, false, {}}, environment(), &receiver, [&](const kv::ShellCommandEvent& event) {
            // A stream delivers output and, last of all, one finished event, so anything that is
            // not output ends the wait.
            if (event.kind == kv::ShellCommandEvent::Kind::output)
                characters += event.text.size();
            else
                finished = true;
        });
        // The events arrive through this thread's event loop, so the wait has to keep it turning;
        // blocking here would stall the reader as soon as its queue is full.
        kv::testing::waitUntil([&] { return finished; }, 600s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(characters);
    }
    g_seconds["stream"] = seconds / double(state.iterations());
}
// Manual time, because the work happens in child processes and on the reader thread, where the CPU
// time of this thread says little. The iteration count is fixed to keep the long flood to three
// runs.
BENCHMARK(BM_KestrovaStream)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScriptPeer(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        kv::ProcessSpec spec;
        spec.executable = "script";
        spec.arguments = {"-qc", kFlood.toStdString(), "/dev/null"};
        // script also copies what it records to its own output; sending that to null keeps the
        // cost of showing it out of the figure.
        spec.standardOutput = kv::ProcessSpec::Stream::null;
        // The clock starts before the spawn, as it does on the streaming side, so both figures
        // include starting the command.
        const auto start = std::chrono::steady_clock::now();
        auto child = kv::ChildProcess::spawn(spec);
        if (!child) {
            // Returning here leaves "script" without an entry, and main reports the comparison as
            // failed rather than dividing by nothing.
            state.SkipWithError("script cannot be started");
            return;
        }
        (*child)->wait();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    g_seconds["script"] = seconds / double(state.iterations());
}
BENCHMARK(BM_ScriptPeer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KestrovaCapturedTrue(benchmark::State& state)
{
    // One clock around the whole loop: the mean is wall-clock time, which includes waiting for the
    // child process.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(kv::ShellCommandRunner::runBlocking({QStringLiteral("true"), {}, false, {}}, environment()));
    g_seconds["captured"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}
BENCHMARK(BM_KestrovaCapturedTrue)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_BareZshTrue(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kv::ProcessSpec spec;
        spec.executable = "/bin/zsh";
        // The same options the runner uses for a request that does not load the shell environment,
        // so that both sides read a login shell's startup files.
        spec.arguments = {"-lc", "true"};
        spec.standardOutput = kv::ProcessSpec::Stream::null;
        spec.standardError = kv::ProcessSpec::Stream::null;
        auto child = kv::ChildProcess::spawn(spec);
        if (child)
            (*child)->wait();
    }
    g_seconds["bare"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}
BENCHMARK(BM_BareZshTrue)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run: streamed events are delivered through its event
    // loop.
    QCoreApplication application(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    // Both keys are looked up with count() first, since operator[] would insert a zero for a
    // missing one. Both sides handle the same amount of data, so the ratio of throughputs is the
    // inverse ratio of times: 1.0 s for script against 1.25 s here gives 0.80.
    if (g_seconds.count("stream") && g_seconds.count("script"))
        std::printf("pseudo-terminal throughput: %.2f x script -qc (aim: >= 0.8)\n", g_seconds["script"] / g_seconds["stream"]);
    if (g_seconds.count("captured") && g_seconds.count("bare"))
        std::printf("captured run of true: %.2f x zsh -lc true bare (aim: <= 1.2)\n", g_seconds["captured"] / g_seconds["bare"]);

    using kv::bench::Figure;
    // The same aim put as time: 0.8 of the throughput means 1 / 0.8 = 1.25 times the duration.
    if (g_seconds.count("stream") && g_seconds.count("script"))
        kv::bench::reportRow("custom command: 100 MB of base64 live through the pseudo-terminal, mean (peer: script -qc)",
                             Figure{g_seconds["stream"] * 1000, "ms"}, Figure{g_seconds["script"] * 1000, "ms"},
                             "≤ 1.25× (0.8 of its throughput)", g_seconds["stream"] <= 1.25 * g_seconds["script"]);
    else
        kv::bench::reportFailure("custom command: live output through the pseudo-terminal", "a side did not run");
    // Here less is better: 12 ms against 10 ms is 1.2 and still within the aim.
    if (g_seconds.count("captured") && g_seconds.count("bare"))
        kv::bench::reportRow("custom command: captured run of true, mean (peer: zsh -lc true started bare)",
                             Figure{g_seconds["captured"] * 1000, "ms"}, Figure{g_seconds["bare"] * 1000, "ms"}, "≤ 1.2×",
                             g_seconds["captured"] <= 1.2 * g_seconds["bare"]);
    else
        kv::bench::reportFailure("custom command: captured run of true", "a side did not run");
    // A missed aim does not change this value; the verdict is in the reported rows.
    return 0;
}
