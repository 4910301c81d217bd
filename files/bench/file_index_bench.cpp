// Crawl and query speed of the file index against peer programs run in the same session on
// the same tree:
//   - Treescan against `fdfind -HI` (made to stat every entry, as Treescan does) and against
//     `updatedb.plocate`, each pinned to 2 and to 8 processors;
//   - FileIndex::search against `plocate -i -l 200` over the same tree;
//   - the time from a file appearing on disk to the index finding it.
// The tree is the one of "bench_tree.h" (1,000,000 files unless KV_BENCH_FILES says otherwise).
// Not run by CI.
//
// KV_BENCH_DIR names a folder to keep the tree in and reuse on later runs (its "tree" is built
// only when missing). Query figures follow the processors the program may run on, so run it
// under `taskset -c 0-1` and `taskset -c 0-7` (with --benchmark_filter=Queries) for both.

#include "files/bench/bench_tree.h"
#include "files/core/file_index_snapshot.h"
#include "files/core/search_policy.h"
#include "files/file_index.h"
#include "files/file_indexer.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kv::files;
using kv::files::bench::runBenchProcess;

struct Fixture {
    QTemporaryDir temporary;
    QDir dir;
    QString root;
    QString treescan;
    std::map<std::string, double> seconds; // best time per measurement
};

Fixture* fixture = nullptr;

QString cpus(int threads) { return threads == 2 ? QStringLiteral("0-1") : QStringLiteral("0-7"); }

QByteArray request()
{
    return kv::files::bench::benchTreeRequest(fixture->root);
}

void record(const std::string& key, double value)
{
    auto it = fixture->seconds.find(key);
    if (it == fixture->seconds.end() || value < it->second)
        fixture->seconds[key] = value;
}

void BM_Treescan(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double s = runBenchProcess("taskset", {"-c", cpus(threads), fixture->treescan, fixture->dir.path() + "/index.bin", QString::fromUtf8(request())});
        state.SetIterationTime(s);
        record("treescan" + std::to_string(threads), s);
    }
}

void BM_Fd(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // --changed-before makes fd read every entry's times, the stat work Treescan does.
        const double s = runBenchProcess("taskset", {"-c", cpus(threads), "fdfind", "-HI", "-j", QString::number(threads), "--changed-before",
                                                "2100-01-01", ".", fixture->root});
        state.SetIterationTime(s);
        record("fd" + std::to_string(threads), s);
    }
}

void BM_Updatedb(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double s = runBenchProcess("taskset", {"-c", cpus(threads), "updatedb.plocate", "-l", "0", "-U", fixture->root, "-o",
                                                fixture->dir.path() + "/plocate.db"});
        state.SetIterationTime(s);
        record("updatedb" + std::to_string(threads), s);
    }
}

const char* kQueries[] = {"report", "notes_1", "budget pdf", "résumé", "invoice_99", "summary 12", "photo jpg", "zzzz", "data_5",
                          "plan", "letter_77.md", "übersicht"};

void BM_Queries(benchmark::State& state)
{
    static std::shared_ptr<FileIndex> index;
    if (!index) {
        if (!QFileInfo::exists(fixture->dir.path() + "/index.bin"))
            runBenchProcess(fixture->treescan, {fixture->dir.path() + "/index.bin", QString::fromUtf8(request())});
        index = std::make_shared<FileIndex>();
        auto policy = std::make_shared<const FileSearchPolicy>(*FileSearchPolicy::Request::fromJson(request()));
        auto snapshot = FileIndexSnapshot::open((fixture->dir.path() + "/index.bin").toStdString());
        index->withState([&](FileIndex::State& s) { s.install(snapshot, policy); });
        // The indexer folds the non-ASCII names when it installs a snapshot, before any search.
        index->state().folded->prepare();
        runBenchProcess("updatedb.plocate", {"-l", "0", "-U", fixture->root, "-o", fixture->dir.path() + "/plocate.db"});
    }
    std::vector<double> ours, theirs;
    std::map<std::string, std::vector<double>> perQuery;
    for (auto _ : state) {
        for (const char* q : kQueries) {
            QElapsedTimer timer;
            timer.start();
            auto results = index->search(*FileSearchQuery::parse(QString::fromUtf8(q)), FileSearchFilter::all);
            benchmark::DoNotOptimize(results);
            ours.push_back(timer.nsecsElapsed() / 1e9);
            perQuery[q].push_back(ours.back());
            theirs.push_back(runBenchProcess("plocate", {"-i", "-l", "200", "-d", fixture->dir.path() + "/plocate.db", QString::fromUtf8(q)}, 1));
        }
    }
    double logSum = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        logSum += std::log(ours[i] / theirs[i]);
    std::sort(ours.begin(), ours.end());
    for (auto& [q, times] : perQuery) {
        std::sort(times.begin(), times.end());
        std::printf("  query %-14s median %7.2f ms  worst %7.2f ms\n", ("\"" + q + "\"").c_str(), times[times.size() / 2] * 1000,
                    times.back() * 1000);
    }
    fixture->seconds["query_p50"] = ours[ours.size() / 2];
    fixture->seconds["query_geomean_ratio"] = std::exp(logSum / static_cast<double>(theirs.size()));
    fixture->seconds["query_p95"] = ours[static_cast<std::size_t>(0.95 * static_cast<double>(ours.size() - 1))];
}

double liveUpdateLatency()
{
    kv::QtScheduler scheduler;
    FileIndexerOptions options;
    options.directory = fixture->dir.path() + "/indexer";
    options.crawler.executable = fixture->treescan.toStdString();
    FileIndexer indexer(options, scheduler, kv::SystemClock::instance());
    indexer.setEnabled(true);
    indexer.setPolicy(FileSearchPolicy(*FileSearchPolicy::Request::fromJson(request())));
    while (indexer.status().kind != FileIndexerStatus::Case::ready && indexer.status().kind != FileIndexerStatus::Case::failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let the watches settle before changing the disk.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::string path = fixture->root.toStdString() + "/freshly-made-kestrova-file.txt";
    QElapsedTimer timer;
    timer.start();
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const auto query = *FileSearchQuery::parse(QStringLiteral("freshly-made-kestrova"));
    while (indexer.index().search(query, FileSearchFilter::all).empty() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::unlink(path.c_str());
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

BENCHMARK(BM_Treescan)->Arg(2)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fd)->Arg(2)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Updatedb)->Arg(2)->Arg(8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Queries)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    f.dir.setPath(qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : f.temporary.path());
    f.treescan = QCoreApplication::applicationDirPath() + "/../workers/treescan/treescan";
    f.root = kv::files::bench::benchTreeRoot(f.dir.path());
    // Warm the page cache so that every contender reads the same cached tree.
    runBenchProcess("fdfind", {"-HI", ".", f.root});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nratios (lower is better for us)\n");
    for (int threads : {2, 8}) {
        const std::string t = std::to_string(threads);
        std::printf("  %d threads: treescan/fd = %.2f (target <= 1.2)   treescan/updatedb = %.2f\n", threads,
                    f.seconds["treescan" + t] / f.seconds["fd" + t], f.seconds["treescan" + t] / f.seconds["updatedb" + t]);
    }
    std::printf("  queries on %d processors: geometric mean ours/plocate = %.3f (target <= 1.0), p50 = %.1f ms, p95 = %.1f ms (target <= 15)\n",
                QThread::idealThreadCount(), f.seconds["query_geomean_ratio"], f.seconds["query_p50"] * 1000, f.seconds["query_p95"] * 1000);
    if (!qEnvironmentVariableIsSet("KV_BENCH_NO_LIVE"))
        std::printf("  change on disk searchable after %.2f s (target <= 1.5)\n", liveUpdateLatency());
    return 0;
}
