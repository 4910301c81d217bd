// Crawl and query speed of the file index against peer programs run in the same session on
// the same tree, each figure the median of at least five runs:
//   - Treescan against `fdfind -HI` (made to stat every entry, as Treescan does, and listing
//     names alone) and against `updatedb.plocate`, the four in turn in every round, each pinned
//     to the first 2 and the first 8 of the processors the run was given (fewer when it was
//     given fewer); both write a new database each run (the old one is deleted first: updatedb
//     would otherwise only update it);
//   - queries, two ways: our resident search (FileIndex::search in this process, what a user
//     feels) against a `plocate -i -l 200` process, and a cold process of ours (`file_query`:
//     open the snapshot and check what it reads, search once, exit; plain C++, handing what it
//     cannot order exactly to `file_query_full`) against the same `plocate` process, like for
//     like;
//   - the time from a file appearing on disk to the index finding it;
//   - the crawl's floor: the same processors listing the tree and reading each entry's time in
//     the kernel, nothing else (this program run with --crawl-floor), against fd's names.
// The tree is seeded and built once in a temporary folder: KV_BENCH_FILES files (1,000,000
// unless set) in about one folder per eleven files, with non-ASCII and long names and
// node_modules folders. Not run by CI.
//
// KV_BENCH_DIR names a folder to keep the tree in and reuse on later runs (its "tree" is built
// only when missing). Query figures follow the processors the program may run on, so run it
// under `taskset -c 0-1` and `taskset -c 0-7` (with --benchmark_filter=Queries) for both.
// BM_ResidentSearch runs the resident searches alone, for profiling; it prints no row.

#include "files/bench/bench_tree.h"
#include "files/core/file_index_snapshot.h"
#include "files/core/search_policy.h"
#include "files/file_index.h"
#include "files/file_indexer.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace kv::files;

struct Fixture {
    QTemporaryDir temporary;
    QDir dir;
    QString root;
    QString treescan;
    std::size_t files = 0;
    std::size_t folders = 0;
    QString fileQuery;
    kv::bench::Samples seconds; // every run of each measurement
    std::set<std::string> failed; // measurements with a failed run: they report the failure, no figure
    std::string worstQuery; // the query whose cold process is furthest behind plocate's, and its medians
    double worstOurs = 0, worstPeer = 0;
};

Fixture* fixture = nullptr;

// The kernel's share of a crawl and nothing else, the floor under any crawler that records each
// entry's time: `threads` threads take folders from one stack, open each by its path, read it
// with getdents64 into 256 KiB and statx every entry as Treescan does; no names are kept.
// Run as `bench_file_index --crawl-floor <root> <threads>`.
int crawlFloor(const char* root, int threads)
{
    struct Dirent {
        std::uint64_t ino;
        std::int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> pending {root};
    int busy = 0;
    auto work = [&] {
        std::vector<char> buffer(262144);
        std::vector<std::string> found;
        std::unique_lock lock(mutex);
        for (;;) {
            if (pending.empty()) {
                if (busy == 0)
                    break;
                wake.wait(lock);
                continue;
            }
            const std::string folder = std::move(pending.back());
            pending.pop_back();
            ++busy;
            lock.unlock();
            found.clear();
            const int fd = ::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            for (long read; fd >= 0 && (read = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size())) > 0;) {
                for (long offset = 0; offset < read;) {
                    const auto* record = reinterpret_cast<const Dirent*>(buffer.data() + offset);
                    offset += record->reclen;
                    if (std::strcmp(record->name, ".") == 0 || std::strcmp(record->name, "..") == 0)
                        continue;
                    struct statx info {};
                    ::statx(fd, record->name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MTIME, &info);
                    if (record->type == DT_DIR)
                        found.push_back(folder + "/" + record->name);
                }
            }
            if (fd >= 0)
                ::close(fd);
            lock.lock();
            --busy;
            for (std::string& path : found)
                pending.push_back(std::move(path));
            wake.notify_all();
        }
        wake.notify_all();
    };
    std::vector<std::thread> others;
    for (int i = 1; i < threads; ++i)
        others.emplace_back(work);
    work();
    for (std::thread& thread : others)
        thread.join();
    return 0;
}

// The processors this run was given (`taskset`, a cgroup), in order. Each crawl is pinned to the
// first of them, so a run started under `taskset -c 11-14` crawls on 11 and 12 and not on
// processors other work uses: fixed numbers (0 and 1) escaped the caller's choice, so a pinned
// run still crawled where the machine's other work ran.
const std::vector<int>& crawlProcessorsGiven()
{
    static const std::vector<int> given = [] {
        std::vector<int> out;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set))
                    out.push_back(cpu);
        if (out.empty())
            out.push_back(0);
        return out;
    }();
    return given;
}

// How many processors a crawl asked to use `threads` of gets: fewer when the run was given fewer.
int crawlProcessorCount(int threads)
{
    return std::min<int>(threads, static_cast<int>(crawlProcessorsGiven().size()));
}

QString cpus(int threads)
{
    QStringList list;
    for (int i = 0; i < crawlProcessorCount(threads); ++i)
        list << QString::number(crawlProcessorsGiven()[i]);
    return list.join(u',');
}

QByteArray request()
{
    return kv::files::bench::benchTreeRequest(fixture->root);
}

// False for a failed run, which is left out of the figures and marks its measurement failed.
bool record(const std::string& key, double value)
{
    if (value < 0) {
        fixture->failed.insert(key);
        return false;
    }
    fixture->seconds.add(key, value);
    return true;
}

// One round: Treescan, fd and updatedb.plocate in turn, each pinned to the same processors,
// so that whatever else runs on the machine weighs on all three alike.
void BM_Crawl(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const std::string t = std::to_string(threads);
    const QString index = fixture->dir.path() + "/index-crawl.bin";
    const QString database = fixture->dir.path() + "/plocate-crawl.db";
    for (auto _ : state) {
        QFile::remove(index);
        double oursCpu = 0, fdCpu = 0, namesCpu = 0, floorCpu = 0;
        const double ours = kv::files::bench::runBenchProcess("taskset", {"-c", cpus(threads), fixture->treescan, index, QString::fromUtf8(request())}, 0,
                                                              &oursCpu);
        // --changed-before makes fd read every entry's times, the stat work Treescan does.
        const double fd = kv::files::bench::runBenchProcess("taskset", {"-c", cpus(threads), "fdfind", "-HI", "-j", QString::number(crawlProcessorCount(threads)),
                                                                        "--changed-before", "2100-01-01", ".", fixture->root}, 0, &fdCpu);
        // fd listing names alone, without reading any entry's times: the floor of a crawl.
        const double names = kv::files::bench::runBenchProcess("taskset", {"-c", cpus(threads), "fdfind", "-HI", "-j", QString::number(crawlProcessorCount(threads)),
                                                                           ".", fixture->root}, 0, &namesCpu);
        const double floor = kv::files::bench::runBenchProcess("taskset", {"-c", cpus(threads), QCoreApplication::applicationFilePath(),
                                                                           "--crawl-floor", fixture->root, QString::number(crawlProcessorCount(threads))}, 0, &floorCpu);
        // A database that exists is only updated; each run builds a new one, as Treescan does.
        QFile::remove(database);
        const double updatedb = kv::files::bench::runBenchProcess("taskset", {"-c", cpus(threads), "updatedb.plocate", "-l", "0", "-U",
                                                                              fixture->root, "-o", database});
        // Processor time beside the wall time: on the same tree and processors fd's wall time
        // can double between sittings, its processor time rising with it (its threads then spend
        // it in sched_yield and futex calls), while Treescan's holds; the log shows which a
        // sitting met.
        for (const auto& [key, cpu] : {std::pair{"cpu treescan", oursCpu}, {"cpu fd", fdCpu}, {"cpu fd names", namesCpu}, {"cpu floor", floorCpu}})
            if (cpu > 0)
                fixture->seconds.add(key + t, cpu);
        const bool ok = record("treescan" + t, ours) & record("fd" + t, fd) & record("fd names" + t, names) & record("updatedb" + t, updatedb)
            & record("floor" + t, floor);
        if (!ok) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(ours);
    }
}

// Selective and unselective alike: single letters and common extensions match most names, and
// plocate stops at its first 200 while our search ranks every match.
const char* kQueries[] = {"report", "notes_1", "budget pdf", "résumé", "invoice_99", "summary 12", "photo jpg", "zzzz", "data_5",
                          "plan", "letter_77.md", "übersicht", "a", "e", "pdf", "txt", "jpg", "md", "re", "quetzalcoatl",
                          "annual report", "xqzvjwk", "café"};
constexpr std::size_t kQueryCount = sizeof kQueries / sizeof kQueries[0];

// The index the resident searches run over, made once; null (and the measurement marked failed)
// when Treescan wrote none.
std::shared_ptr<FileIndex> residentIndex()
{
    static std::shared_ptr<FileIndex> index;
    static bool tried = false;
    if (tried)
        return index;
    tried = true;
    const QString path = fixture->dir.path() + "/index.bin";
    if (!QFileInfo::exists(path))
        kv::files::bench::runBenchProcess(fixture->treescan, {path, QString::fromUtf8(request())});
    auto snapshot = FileIndexSnapshot::open(path.toStdString());
    if (!snapshot) {
        fixture->failed.insert("query resident");
        return nullptr;
    }
    auto policy = std::make_shared<const FileSearchPolicy>(*FileSearchPolicy::Request::fromJson(request()));
    index = std::make_shared<FileIndex>();
    index->withState([&](FileIndex::State& s) { s.install(snapshot, policy); });
    return index;
}

void BM_Queries(benchmark::State& state)
{
    const std::shared_ptr<FileIndex> index = residentIndex();
    if (!index) {
        state.SkipWithError("no index to search: Treescan did not write one");
        return;
    }
    static bool peerReady = false;
    if (!peerReady) {
        if (kv::files::bench::runBenchProcess("updatedb.plocate", {"-l", "0", "-U", fixture->root, "-o", fixture->dir.path() + "/plocate.db"}) < 0) {
            fixture->failed.insert("query plocate");
            state.SkipWithError("updatedb.plocate did not write the peer's database");
            return;
        }
        peerReady = true;
    }
    // Per query, every run: resident search, our cold process, the plocate process.
    std::map<std::string, std::vector<double>> resident, cold, peer;
    const QString indexPath = fixture->dir.path() + "/index.bin";
    const QString policy = QString::fromUtf8(request());
    for (auto _ : state) {
        for (const char* q : kQueries) {
            QElapsedTimer timer;
            timer.start();
            auto results = index->search(*FileSearchQuery::parse(QString::fromUtf8(q)), FileSearchFilter::all);
            benchmark::DoNotOptimize(results);
            resident[q].push_back(timer.nsecsElapsed() / 1e9);
            const double c = kv::files::bench::runBenchProcess(fixture->fileQuery, {indexPath, policy, QString::fromUtf8(q)}, 1);
            const double p = kv::files::bench::runBenchProcess("plocate", {"-i", "-l", "200", "-d", fixture->dir.path() + "/plocate.db", QString::fromUtf8(q)}, 1);
            if (c < 0 || p < 0) {
                fixture->failed.insert(c < 0 ? "query cold" : "query plocate");
                state.SkipWithError("a query process failed");
                return;
            }
            cold[q].push_back(c);
            peer[q].push_back(p);
        }
    }
    std::vector<double> residentRatios, coldRatios;
    double worst = 0;
    for (const char* q : kQueries) {
        const double r = kv::bench::median(resident[q]), c = kv::bench::median(cold[q]), p = kv::bench::median(peer[q]);
        if (c / p > worst) {
            worst = c / p;
            fixture->worstQuery = "\"" + std::string(q) + "\"";
            fixture->worstOurs = c;
            fixture->worstPeer = p;
        }
        std::printf("  query %-14s median: resident %7.3f ms, cold process %7.2f ms, plocate %7.2f ms\n",
                    ("\"" + std::string(q) + "\"").c_str(), r * 1000, c * 1000, p * 1000);
        residentRatios.push_back(r / p);
        coldRatios.push_back(c / p);
        for (double v : resident[q])
            record("query resident", v);
        record("query resident median", r);
        record("query cold median", c);
        record("query plocate median", p);
    }
    record("query resident geomean ratio", kv::bench::geomean(residentRatios));
    record("query cold geomean ratio", kv::bench::geomean(coldRatios));
}

// The twelve resident searches alone, as many rounds as Google Benchmark runs: no peer and no
// table row, a steady load to profile (--benchmark_filter=ResidentSearch under perf record).
// KV_BENCH_QUERY searches that one text twelve times instead; KV_BENCH_PER_QUERY=1 prints the
// mean time of each query.
void BM_ResidentSearch(benchmark::State& state)
{
    const std::shared_ptr<FileIndex> index = residentIndex();
    if (!index) {
        state.SkipWithError("no index to search: Treescan did not write one");
        return;
    }
    const QByteArray only = qgetenv("KV_BENCH_QUERY");
    std::vector<FileSearchQuery::Parsed> queries;
    for (const char* q : kQueries)
        queries.push_back(*FileSearchQuery::parse(QString::fromUtf8(only.isEmpty() ? QByteArray(q) : only)));
    std::vector<double> spent(queries.size());
    std::size_t rounds = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            auto results = index->search(queries[i], FileSearchFilter::all);
            benchmark::DoNotOptimize(results);
            spent[i] += timer.nsecsElapsed() / 1e6;
        }
        ++rounds;
    }
    if (qEnvironmentVariableIsSet("KV_BENCH_PER_QUERY"))
        for (std::size_t i = 0; i < queries.size(); ++i)
            std::printf("  %-14s %.3f ms\n", only.isEmpty() ? kQueries[i] : only.constData(), spent[i] / rounds);
}

// Runs the event loop for `ms`, asleep between events: processEvents alone returns at once when
// nothing is pending, so a loop of it spins a core the indexer under test needs.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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
        runEventsFor(50);
    // Let the watches settle before changing the disk.
    runEventsFor(3000);
    const std::string path = fixture->root.toStdString() + "/freshly-made-kestrova-file.txt";
    QElapsedTimer timer;
    timer.start();
    ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const auto query = *FileSearchQuery::parse(QStringLiteral("freshly-made-kestrova"));
    while (indexer.index().search(query, FileSearchFilter::all).empty() && timer.elapsed() < 10000)
        runEventsFor(1);
    ::unlink(path.c_str());
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

BENCHMARK(BM_Crawl)->Arg(2)->Arg(8)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Queries)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentSearch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--crawl-floor") == 0)
        return crawlFloor(argv[2], std::max(1, std::atoi(argv[3])));
    QCoreApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    f.dir.setPath(qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : f.temporary.path());
    f.root = f.dir.path() + "/tree";
    f.treescan = QCoreApplication::applicationDirPath() + "/../workers/treescan/treescan";
    f.fileQuery = QCoreApplication::applicationDirPath() + "/file_query";
    const std::size_t wanted = qEnvironmentVariableIsSet("KV_BENCH_FILES") ? qEnvironmentVariable("KV_BENCH_FILES").toULong() : 1'000'000;
    if (QFileInfo::exists(f.root)) {
        // The rows name the tree's size: count what is there (a kept tree may be of another size
        // than KV_BENCH_FILES asks for).
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(f.root.toStdString(), error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                break;
            if (it->is_directory(error))
                ++f.folders;
            else
                ++f.files;
        }
        std::printf("reusing the tree in %s: %zu files in %zu folders\n", qPrintable(f.root), f.files, f.folders);
    } else {
        QDir().mkpath(f.root);
        std::printf("building a tree of %zu files…\n", wanted);
        const kv::files::bench::BenchTree tree = kv::files::bench::buildBenchTree(f.root.toStdString(), wanted);
        f.files = tree.files;
        f.folders = tree.folders;
        std::printf("tree: %zu files in %zu folders\n", f.files, f.folders);
    }
    // Warm the page cache so that every contender reads the same cached tree.
    kv::files::bench::runBenchProcess("fdfind", {"-HI", ".", f.root});

    std::printf("crawls pinned to processors %s (2 asked) and %s (8 asked)\n", qPrintable(cpus(2)), qPrintable(cpus(8)));
    kv::bench::runBenchmarks(argc, argv);

    using kv::bench::Figure;
    const auto& m = f.seconds;
    const std::string tree = " (" + std::to_string(f.files) + " files)";
    for (int threads : {2, 8}) {
        const std::string t = std::to_string(threads);
        // A run given two processors crawls on two in both rounds: one row says it.
        if (threads == 8 && crawlProcessorCount(8) <= crawlProcessorCount(2))
            continue;
        const std::string used = std::to_string(crawlProcessorCount(threads));
        std::printf("  crawl on %s processors, medians: treescan %.0f ms (processor time %.0f ms), fd names only %.0f ms (%.0f ms), "
                    "fd %.0f ms (%.0f ms), floor %.0f ms (%.0f ms)\n",
                    used.c_str(), m.median("treescan" + t) * 1000, m.median("cpu treescan" + t) * 1000, m.median("fd names" + t) * 1000,
                    m.median("cpu fd names" + t) * 1000, m.median("fd" + t) * 1000, m.median("cpu fd" + t) * 1000, m.median("floor" + t) * 1000,
                    m.median("cpu floor" + t) * 1000);
        const double ours = m.median("treescan" + t) * 1000, fd = m.median("fd" + t) * 1000, updatedb = m.median("updatedb" + t) * 1000;
        const double names = m.median("fd names" + t) * 1000;
        const double floor = m.median("floor" + t) * 1000;
        for (const char* key : {"treescan", "fd", "fd names", "updatedb", "floor"})
            if (f.failed.count(key + t))
                kv::bench::reportFailure("file crawl, " + used + " processors" + tree, std::string(key) + " failed");
        if (ours <= 0)
            continue;
        if (fd > 0)
            kv::bench::reportRow("file crawl, " + used + " processors, median of 7 alternating runs (peer: fdfind -HI)" + tree, Figure{ours, "ms"},
                                 Figure{fd, "ms"}, "≤ 1.0×", ours <= fd);
        if (names > 0)
            kv::bench::reportRow("file crawl, " + used + " processors, median of 7 alternating runs (peer: fdfind -HI, names only: no times read)" + tree,
                                 Figure{ours, "ms"}, Figure{names, "ms"}, "≤ 1.0×", ours <= names);
        // What the kernel alone takes to list the tree and read each entry's time: the part of
        // the names-only ratio no crawler that records times can shed.
        if (floor > 0 && names > 0)
            kv::bench::reportRow("file crawl floor, " + used + " processors: getdents64 and statx of every entry, nothing kept (peer: fdfind -HI, names only)" + tree,
                                 Figure{floor, "ms"}, Figure{names, "ms"});
        if (updatedb > 0)
            kv::bench::reportRow("file crawl, " + used + " processors, median of 7 alternating runs (peer: updatedb.plocate, new database)" + tree,
                                 Figure{ours, "ms"}, Figure{updatedb, "ms"});
    }
    for (const char* key : {"query resident", "query cold", "query plocate"})
        if (f.failed.count(key))
            kv::bench::reportFailure("file query, geomean of " + std::to_string(kQueryCount) + " queries", std::string(key) + " process failed");
    if (!m["query resident geomean ratio"].empty()) {
        const double residentRatio = m["query resident geomean ratio"].front();
        const double coldRatio = m["query cold geomean ratio"].front();
        const double plocate = kv::bench::geomean(m["query plocate median"]) * 1000;
        std::printf("  queries on %d processors: resident p50 %.2f ms, p95 %.2f ms\n", QThread::idealThreadCount(),
                    m.percentile("query resident", 0.5) * 1000, m.percentile("query resident", 0.95) * 1000);
        const std::string queries = "geomean of " + std::to_string(kQueryCount) + " queries";
        kv::bench::reportRow("file query, resident search, " + queries + " (peer: plocate -i -l 200 process)",
                             Figure{kv::bench::geomean(m["query resident median"]) * 1000, "ms"}, Figure{plocate, "ms"},
                             "≤ 0.2×", residentRatio <= 0.2);
        kv::bench::reportRow("file query from a new process (file_query), " + queries + " (peer: plocate -i -l 200 process)",
                             Figure{kv::bench::geomean(m["query cold median"]) * 1000, "ms"}, Figure{plocate, "ms"}, "≤ 1.0×",
                             coldRatio <= 1.0);
        kv::bench::reportRow("file query from a new process, the query furthest behind (" + f.worstQuery + ")",
                             Figure{f.worstOurs * 1000, "ms"}, Figure{f.worstPeer * 1000, "ms"});
        kv::bench::reportRow("file query, resident search p95", Figure{m.percentile("query resident", 0.95) * 1000, "ms"},
                             std::nullopt, "≤ 15 ms", m.percentile("query resident", 0.95) * 1000 <= 15);
    }
    if (!qEnvironmentVariableIsSet("KV_BENCH_NO_LIVE")) {
        const double live = liveUpdateLatency();
        kv::bench::reportRow("file index: change on disk searchable after", Figure{live, "s"}, std::nullopt, "≤ 1.5 s", live <= 1.5);
    }
    return 0;
}
