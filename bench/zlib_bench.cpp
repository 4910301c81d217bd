// Inflating a 100 MB gzip file: Zlib::gunzip (reading the file and checking the trailer, as a
// caller would) against `gzip -dc` on the same file writing to /dev/null. Prints the ratio;
// the aim is to stay within 10 % of gzip.

#include "core/zlib.h"
#include "platform/process.h"
#include "testing/bench_support.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Benchmark functions receive only their State, so the input's path and its inflated size reach
// them through these two globals. main must set both before it runs the benchmarks.
QString g_file;
qint64 g_plainSize = 0;

// Text-like data: words from a small vocabulary with random numbers mixed in, which
// compresses about as well as logs or exported records do (roughly 3:1).
QByteArray semiCompressible(qsizetype size)
{
    static const char* const words[] = {"launcher", "palette", "clipboard", "snippet", "window", "extension",
                                        "calculator", "quicklink", "the", "of", "and", "to", "\n"};
    QByteArray data;
    // The last round of the loop may overshoot size by a word, a space and a number of up to five
    // digits. The 64 spare bytes hold that without a reallocation, and truncate cuts it off.
    data.reserve(size + 64);
    // A fixed seed, so that runs compare the same input.
    QRandomGenerator random(7);
    while (data.size() < size) {
        data.append(words[random.bounded(int(std::size(words)))]);
        data.append(' ');
        if (random.bounded(3) == 0)
            data.append(QByteArray::number(random.generate() % 100000));
    }
    data.truncate(size);
    return data;
}

void BM_KestrovaGunzip(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(g_file);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the input");
            return;
        }
        // Reading happens inside the timed loop, since gzip has to read its file as well.
        const QByteArray compressed = file.readAll();
        auto plain = kv::Zlib::gunzip(compressed, kv::Zlib::kNoLimit);
        if (!plain || plain->size() != g_plainSize) {
            state.SkipWithError("inflating failed");
            return;
        }
        // Keeps the optimiser from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(plain->data());
    }
    // Throughput is counted in inflated bytes on both sides, not in compressed ones.
    state.SetBytesProcessed(state.iterations() * g_plainSize);
}

void BM_GzipDc(benchmark::State& state)
{
    kv::ProcessSpec spec;
    spec.executable = "gzip";
    spec.arguments = {"-dc", g_file.toStdString()};
    spec.standardOutput = kv::ProcessSpec::Stream::null;
    for (auto _ : state) {
        // Each iteration pays for starting a process and waiting for it, which is part of the
        // peer's time.
        auto child = kv::ChildProcess::spawn(spec);
        if (!child || !(*child)->wait().succeeded()) {
            state.SkipWithError("gzip -dc failed (is gzip installed?)");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * g_plainSize);
}

// Real time is needed for a fair comparison: the child's work does not show in this process's CPU
// time. UseRealTime and MinTime also become part of the benchmark's name, which main looks up, so
// a change here must be made there too.
BENCHMARK(BM_KestrovaGunzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Prints as the console reporter does and also keeps the seconds per iteration under the
// benchmark's full name, for the ratio in main.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                perIteration[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    g_file = dir.path() + QStringLiteral("/input.gz");
    {
        // The scope frees the 100 MB of plain data and closes the file, writing out its buffer,
        // before anything is measured.
        const QByteArray plain = semiCompressible(100 * 1000 * 1000);
        g_plainSize = plain.size();
        const auto compressed = kv::Zlib::gzip(plain);
        QFile file(g_file);
        if (!compressed || !file.open(QIODevice::WriteOnly) || file.write(*compressed) != compressed->size()) {
            std::fprintf(stderr, "cannot write the input file\n");
            return 1;
        }
        std::printf("input: %lld bytes inflating to %lld bytes\n", static_cast<long long>(compressed->size()),
                    static_cast<long long>(g_plainSize));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registrations to the letter, suffixes included; otherwise the
    // lookup finds nothing and the failure branch runs.
    const auto ours = reporter.perIteration.find("BM_KestrovaGunzip/min_time:3.000/real_time");
    const auto peer = reporter.perIteration.find("BM_GzipDc/min_time:3.000/real_time");
    if (ours != reporter.perIteration.end() && peer != reporter.perIteration.end()) {
        std::printf("Zlib::gunzip / gzip -dc = %.3f (target: at most 1.10)\n", ours->second / peer->second);
        // The stored times are seconds, the row wants milliseconds.
        kv::bench::reportRow("gunzip of a 100 MB file (peer: gzip -dc)", kv::bench::Figure{ours->second * 1000, "ms"},
                             kv::bench::Figure{peer->second * 1000, "ms"}, "≤ 1.10×", ours->second <= 1.10 * peer->second);
    } else {
        // Reached when a side was skipped with an error or filtered out on the command line. The
        // names that did arrive are printed, which also shows a mismatch with the two looked up
        // above.
        kv::bench::reportFailure("gunzip of a 100 MB file (peer: gzip -dc)", "a side did not finish");
        for (const auto& [name, time] : reporter.perIteration)
            std::printf("%s: %.3f s\n", name.c_str(), time);
    }
    benchmark::Shutdown();
    return 0;
}
