// Ranking one query against a generated catalogue of 2,000 and 10,000 entries with Latin,
// Cyrillic, Chinese and Japanese names and 500 queries of 1 to 12 characters: reports the p50
// and p99 time per query, and the heap allocations made by the ordering comparator while
// sorting the matches of every query (which must be none).

#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/bench_support.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include <time.h>

namespace {
// Atomic because the replaced operator new serves the whole process, whichever thread allocates.
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};
} // namespace

// Counts every allocation while g_counting is set, so that the comparator can be checked.
void* operator new(std::size_t size)
{
    // Relaxed order is enough: the counter is a plain tally and no other data is published through
    // it.
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like running out of memory, so a zero size asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kv {
namespace {

const char* const kLatin[] = {"Note", "Mail", "Term", "Code", "Photo", "Music", "Calc", "Sync", "Vault", "Draw",
                              "Chat", "Shell", "Pad", "Studio", "Dev", "Cloud", "Map", "Time", "Book", "Scan"};
const char16_t* const kCyrillic[] = {u"Почта", u"Заметки", u"Музыка", u"Калькулятор", u"Телеграм",
                                     u"Карты", u"Фото", u"Книги", u"Погода", u"Часы"};
const char16_t* const kHan[] = {u"微信", u"音乐", u"地图", u"日历", u"相机", u"文件", u"设置", u"邮件", u"天气", u"笔记"};
const char16_t* const kKana[] = {u"カメラ", u"メモ", u"ミュージック", u"カレンダー", u"ノート", u"ブック"};

template <typename T, size_t N>
const T& pick(const T (&list)[N], std::mt19937& rng)
{
    // The distribution includes both ends, hence N - 1 as the upper bound.
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Of every ten entries six are Latin, two Cyrillic, one Chinese and one Japanese. Latin names end
// in the index and are unique. The others repeat: in 2,000 entries, 200 share the six Japanese
// names, so the ordering also meets equal titles.
QString makeName(int i, std::mt19937& rng)
{
    switch (i % 10) {
    case 6:
    case 7:
        return QString::fromUtf16(pick(kCyrillic, rng)) + ' ' + QString::fromUtf16(pick(kCyrillic, rng));
    case 8:
        return QString::fromUtf16(pick(kHan, rng)) + QString::fromUtf16(pick(kHan, rng));
    case 9:
        return QString::fromUtf16(pick(kKana, rng));
    default:
        return QString(pick(kLatin, rng)) + QString(pick(kLatin, rng)) + ' ' + QString::number(i);
    }
}

// Members are destroyed in reverse order: the index goes before the stores it was built from, and
// the temporary folder, which holds the ranking file, goes last.
struct Catalogue {
    QTemporaryDir dir;
    MemoryUserDefaults defaults;
    testing::ManualClock clock;
    std::unique_ptr<LauncherRankingStore> ranking;
    std::unique_ptr<AliasStore> aliases;
    std::unique_ptr<AppIndex> index;
    std::vector<QString> queries;

    explicit Catalogue(int count, bool manualClock = false)
    {
        // A fixed seed, so that repeated runs rank the same names and queries.
        std::mt19937 rng(42);
        // The manual clock stands still until a benchmark advances it; otherwise the ranking
        // follows the system clock.
        ranking = std::make_unique<LauncherRankingStore>(dir.filePath("launcher-ranking.json"),
                                                         manualClock ? static_cast<Clock&>(clock) : SystemClock::instance());
        aliases = std::make_unique<AliasStore>(defaults);
        index = std::make_unique<AppIndex>(*ranking, *aliases);
        std::vector<AppEntry> entries;
        for (int i = 0; i < count; ++i) {
            AppEntry e;
            e.id = QStringLiteral("/apps/%1.app").arg(i);
            e.name = makeName(i, rng);
            e.kind = AppEntry::Kind::application;
            e.bundleID = QStringLiteral("org.bench.%1").arg(i);
            e.subtitle = QStringLiteral("1.%1 · /apps").arg(i % 7);
            entries.push_back(std::move(e));
        }
        index->setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles(std::move(entries)));
        // Visits go to entries 0, 7, … 343 and the aliases below to 0, 13, … 247, so all of them
        // exist even in the smallest catalogue, of 500 entries.
        for (int i = 0; i < 50; ++i)
            ranking->recordVisit(QStringLiteral("org.bench.%1").arg(i * 7), QStringLiteral("te"));
        for (int i = 0; i < 20; ++i)
            aliases->setAlias(QStringLiteral("a%1").arg(i), QStringLiteral("org.bench.%1").arg(i * 13));
        // Lets the ranking's writes finish here, so that they do not overlap the timed work.
        ranking->waitForWrites();

        const auto& all = index->searchEntries();
        std::uniform_int_distribution<int> length(1, 12);
        // Needs at least one entry: with none, size() - 1 would wrap round to a huge bound.
        std::uniform_int_distribution<size_t> entry(0, all.size() - 1);
        for (int q = 0; q < 500; ++q) {
            const int wanted = length(rng);
            QString text;
            // Seven queries in ten, 350 of the 500, are the start of a real title and so have
            // something to find. The other 150 are random lower-case letters, which often match
            // little.
            if (q % 10 < 7) {
                const QString& units = all[entry(rng)].search.title.units;
                text = units.left(wanted);
            } else {
                for (int c = 0; c < wanted; ++c)
                    text.append(QChar('a' + std::uniform_int_distribution<int>(0, 25)(rng)));
            }
            // Trimming serves only the test for blank text; a query such as "NoteMail " keeps its
            // trailing space. A blank one becomes "x", so none of the 500 is empty.
            queries.push_back(text.trimmed().isEmpty() ? QStringLiteral("x") : text);
        }
    }
};

// Counts the calling thread alone, so work passed to other threads would not show. Two seconds and
// 500 ns give 2,000,000.5.
double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Wall time and the thread's CPU time of each sample; the CPU time is what a busy machine does
// not inflate by preempting the benchmark.
struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;

    template <typename Work>
    void time(Work&& work)
    {
        // The wall interval lies inside the CPU one, so the CPU figure also covers the clock reads
        // and the append to the wall samples.
        const double cpuStart = threadCpuMicros();
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(threadCpuMicros() - cpuStart);
    }

    void report(benchmark::State& state, const std::string& what)
    {
        // Samples are in microseconds: the wall figure is divided down to milliseconds, while the
        // CPU figure in the label stays in microseconds, cut to a whole number.
        kv::bench::reportRow("launcher rank: " + what + ", p99 (CPU p99 " +
                                 std::to_string(int(kv::bench::percentile(cpu, 0.99))) + " µs)",
                             kv::bench::Figure{kv::bench::percentile(wall, 0.99) / 1000.0, "ms"}, std::nullopt);
        // Sorts the samples in place, so their time order is lost, and needs at least one. The
        // index is rounded down: for 1,500 samples p99 is at 0.99 × 1499 = 1484.01, so 1484; for
        // 50 samples it is 48, the second largest.
        auto percentile = [](std::vector<double>& values, double p) {
            std::sort(values.begin(), values.end());
            return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))] / 1000.0;
        };
        state.counters["p50_ms"] = percentile(wall, 0.50);
        state.counters["p99_ms"] = percentile(wall, 0.99);
        state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
        state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
    }
};

void BM_RankQuery(benchmark::State& state)
{
    // Built before the loop, so neither the setup nor the query generation is timed.
    Catalogue catalogue(static_cast<int>(state.range(0)));
    Samples samples;
    for (auto _ : state) {
        // Each query is its own sample, whereas the library's own time for an iteration covers all
        // 500. DoNotOptimize keeps the unused result from being optimised away.
        for (const QString& q : catalogue.queries)
            samples.time([&] { benchmark::DoNotOptimize(catalogue.index->rank(q, AppIndex::kResultsLimit)); });
    }
    state.counters["queries"] = static_cast<double>(samples.wall.size());
    samples.report(state, "one query, " + std::to_string(state.range(0)) + " entries");
}
// Three fixed iterations of 500 queries give 1,500 samples for each catalogue size.
BENCHMARK(BM_RankQuery)->Arg(2000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The empty query's rows (favourites, suggestions, the whole catalogue by use) as the palette
// asks for them on its first show in a new minute: the minute is part of their memo, so each
// sample moves the clock on by one.
void BM_EmptyQueryNewMinute(benchmark::State& state)
{
    Catalogue catalogue(static_cast<int>(state.range(0)), true);
    VisibilityStore visibility(catalogue.defaults);
    FavoritesStore favorites(catalogue.defaults);
    Samples samples;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            // Advanced outside the timed work. A full 60 seconds always lands in the next minute,
            // so no sample is answered from the previous one's memo.
            catalogue.clock.advanceBy(std::chrono::seconds(60));
            samples.time([&] {
                benchmark::DoNotOptimize(catalogue.index->results(QString(), visibility, favorites, nullptr));
            });
        }
    }
    samples.report(state, "empty query in a new minute, " + std::to_string(state.range(0)) + " entries");
}
// One iteration suffices, as it already takes 50 samples.
BENCHMARK(BM_EmptyQueryNewMinute)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Builds every query's candidates as the ordering does, then sorts them with the comparator
// alone while allocations are counted.
void BM_ComparatorAllocations(benchmark::State& state)
{
    Catalogue catalogue(2000);
    const auto& entries = catalogue.index->searchEntries();
    // Candidates point into this vector, so it is filled completely before the first one is made;
    // growing it later would leave those pointers dangling.
    std::vector<LauncherOrder::Signals> signals;
    const auto snapshot = catalogue.ranking->snapshot();
    for (const AppEntry& e : entries) {
        signals.push_back(catalogue.index->signals(e, snapshot));
        // Collation keys are built here, outside the counted stretch.
        signals.back().titleKey = LauncherOrder::titleCollationKey(e.name);
    }
    long allocations = 0;
    long comparisons = 0;
    for (auto _ : state) {
        for (const QString& typed : catalogue.queries) {
            const auto query = LauncherOrder::query(typed);
            std::vector<LauncherOrder::Candidate> candidates;
            for (size_t i = 0; i < entries.size(); ++i) {
                // An entry without facts for this query does not match and is left out of the
                // sort.
                if (auto f = LauncherOrder::facts(entries[i].search, signals[i], query, SearchSensitivity::medium)) {
                    candidates.push_back({std::move(f), &signals[i], static_cast<qsizetype>(i), {}});
                }
            }
            // Filled once the candidates are complete, since these pointers would not survive the
            // vector growing. Sorting pointers also spares moving whole candidates.
            std::vector<const LauncherOrder::Candidate*> sorted;
            for (const auto& c : candidates)
                sorted.push_back(&c);
            const qsizetype length = query.primary.units.size();
            // The counter is reset before counting starts and read after it stops, so building the
            // vectors is not included. std::sort works in place, which leaves the comparator as
            // the source of any allocation.
            g_allocations = 0;
            g_counting = true;
            std::sort(sorted.begin(), sorted.end(), [&](const auto* a, const auto* b) {
                ++comparisons;
                const int c = LauncherOrder::compare(*a, *b, length);
                // Equal candidates fall back to their position in the catalogue. std::sort is not
                // stable, so without this their order would be unspecified.
                return c != 0 ? c < 0 : a->position < b->position;
            });
            g_counting = false;
            allocations += g_allocations.load();
        }
    }
    state.counters["comparator_allocations"] = static_cast<double>(allocations);
    // The row passes only at exactly zero, summed over all queries.
    kv::bench::reportRow("launcher rank: heap allocations by the ordering comparator", kv::bench::Figure{double(allocations), ""},
                         std::nullopt, "0", allocations == 0);
    state.counters["comparisons"] = static_cast<double>(comparisons);
}
BENCHMARK(BM_ComparatorAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    // Created before the benchmarks and destroyed after them, so that Qt's application object
    // exists for as long as the stores and the index are in use.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
