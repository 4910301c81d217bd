// Keystroke to repainted launcher list over a catalogue of 2,000 entries: each step types (or
// deletes) one character, ranks through the application index, builds the screen and its list
// and paints the list's viewport synchronously. Reports p50 and p95 per keystroke against the
// frame budget, and the same steps with a plain Qt peer (QListView over a substring filter
// proxy of the same 2,000 names) for a ratio measured in the same run.

#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "launcher/visibility_store.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_user_defaults.h"

#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <time.h>

namespace kv::launcher_ui {
namespace {

// The keystrokes: typing three words letter by letter, deleting back, typing again.
QStringList keystrokes()
{
    QStringList steps;
    for (const QString word : {QStringLiteral("terminal"), QStringLiteral("files 1"), QStringLiteral("weather 19")}) {
        for (int i = 1; i <= word.size(); ++i)
            steps << word.left(i);
        for (int i = word.size() - 1; i >= 0; --i)
            steps << word.left(i);
    }
    return steps;
}

class IndexedCatalogue final : public fixture::Catalogue {
public:
    QTemporaryDir dir;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.filePath(QStringLiteral("launcher-ranking.json")), SystemClock::instance()};
    AliasStore aliases{defaults};
    VisibilityStore visibility{defaults};
    FavoritesStore favoriteStore{defaults};
    AppIndex index{ranking, aliases};

    explicit IndexedCatalogue(int count)
    {
        index.setEntries(AppIndex::List::discovered, AppEntry::withSearchProfiles(fixture::mixedEntries(count)));
        for (int i = 0; i < 8; ++i)
            favoriteStore.toggle(index.searchEntries()[static_cast<std::size_t>(i * 17)].itemKey());
        for (int i = 0; i < 40; ++i)
            ranking.recordVisit(index.searchEntries()[static_cast<std::size_t>(i * 11)].itemKey(), QStringLiteral("te"));
        ranking.waitForWrites();
    }

    LauncherScreenSources sources(const QString& query, const std::optional<QString>&) override
    {
        const auto results = index.results(query, visibility, favoriteStore, nullptr);
        LauncherScreenSources s;
        s.query = query;
        s.entries = results->entries;
        s.favoriteCount = results->favoriteCount;
        s.meetingCount = results->meetingCount;
        s.suggestionCount = results->suggestionCount;
        s.matchCount = results->matchCount;
        if (!query.trimmed().isEmpty())
            s.fallbacks = {FallbackItem{QStringLiteral("Search Files"),
                                        fixture::entry(QStringLiteral("command:search-files"), QStringLiteral("Search Files"),
                                                       AppEntry::Kind::command)}};
        s.fallbackSectionTitle = QStringLiteral("Use “") + query + QStringLiteral("” with…");
        return s;
    }
    std::vector<std::int64_t> revisions() const override
    {
        const auto minute = std::chrono::duration_cast<std::chrono::minutes>(
                                SystemClock::instance().now().time_since_epoch()).count();
        return {index.entriesRevision(), ranking.revision(), aliases.revision(), visibility.revision(),
                favoriteStore.revision(), static_cast<std::int64_t>(minute)};
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time, and the thread's CPU time, which a busy machine does not inflate by preempting
// the benchmark.
struct Timings {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    void add(std::chrono::steady_clock::time_point start, double cpuStart)
    {
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpuMs.push_back(threadCpuMs() - cpuStart);
    }
};

void BM_KeystrokeToRepaintedList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    IndexedCatalogue catalogue(count);
    QtScheduler scheduler;
    PaletteState palette(scheduler);
    kit::KitEnvironment environment;
    LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    const auto steps = keystrokes();

    // The peer: the same names in a stock list filtered by substring.
    QStandardItemModel names;
    for (const auto& e : catalogue.index.searchEntries())
        names.appendRow(new QStandardItem(e.name));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&names);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView peer;
    peer.setModel(&proxy);
    peer.resize(750, 474);
    peer.show();

    Timings ours, theirs, rows, view, emptyQuery;
    QWidget* slot = nullptr;
    for (auto _ : state) {
        for (const QString& text : steps) {
            const double cpuStart = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            palette.setQuery(text);
            palette.setSelection(0);
            auto screen = host.makeScreen();
            rows.add(start, cpuStart);
            const double viewCpuStart = threadCpuMs();
            const auto viewStart = std::chrono::steady_clock::now();
            delete slot;
            slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
            slot->setGeometry(window.rect());
            host.list()->viewport()->repaint();
            view.add(viewStart, viewCpuStart);
            ours.add(start, cpuStart);
            if (text.isEmpty())
                emptyQuery.add(start, cpuStart);

            const double peerCpuStart = threadCpuMs();
            const auto peerStart = std::chrono::steady_clock::now();
            proxy.setFilterFixedString(text);
            peer.setCurrentIndex(proxy.index(0, 0));
            peer.viewport()->repaint();
            theirs.add(peerStart, peerCpuStart);
        }
    }
    delete slot;
    {
        // Of which the index's answer (ordering by use and picking suggestions).
        std::vector<double> index;
        for (int i = 0; i < 5; ++i) {
            catalogue.favoriteStore.toggle(QStringLiteral("bench"));
            catalogue.index.results(QStringLiteral("x"), catalogue.visibility, catalogue.favoriteStore, nullptr);
            const double cpuStart = threadCpuMs();
            catalogue.index.results(QString(), catalogue.visibility, catalogue.favoriteStore, nullptr);
            index.push_back(threadCpuMs() - cpuStart);
        }
        state.counters["cold_empty_query_index_cpu_ms"] = percentile(index, 0.5);
        std::vector<double> sourcesCpu, buildCpu, dropCpu;
        for (int i = 0; i < 5; ++i) {
            catalogue.favoriteStore.toggle(QStringLiteral("bench"));
            catalogue.index.results(QStringLiteral("x"), catalogue.visibility, catalogue.favoriteStore, nullptr);
            double t = threadCpuMs();
            auto prepared = catalogue.sources(QString(), std::nullopt);
            sourcesCpu.push_back(threadCpuMs() - t);
            t = threadCpuMs();
            auto built = std::make_unique<LauncherScreenModel>(std::move(prepared));
            buildCpu.push_back(threadCpuMs() - t);
            t = threadCpuMs();
            built.reset();
            dropCpu.push_back(threadCpuMs() - t);
        }
        state.counters["cold_sources_cpu_ms"] = percentile(sourcesCpu, 0.5);
        state.counters["cold_build_cpu_ms"] = percentile(buildCpu, 0.5);
        state.counters["cold_drop_cpu_ms"] = percentile(dropCpu, 0.5);
        // An empty query the host has not seen since the last change: the index orders the
        // whole catalogue by use and picks suggestions.
        ++catalogue.revision;
        std::vector<double> cold;
        for (int i = 0; i < 5; ++i) {
            catalogue.favoriteStore.toggle(QStringLiteral("bench"));
            palette.setQuery(QStringLiteral("x"));
            host.model();
            palette.setQuery(QString());
            const double cpuStart = threadCpuMs();
            host.model();
            cold.push_back(threadCpuMs() - cpuStart);
        }
        state.counters["cold_empty_query_cpu_ms"] = percentile(cold, 0.5);
    }
    state.counters["p50_ms"] = percentile(ours.ms, 0.50);
    state.counters["p95_ms"] = percentile(ours.ms, 0.95);
    state.counters["peer_p50_ms"] = percentile(theirs.ms, 0.50);
    state.counters["peer_p95_ms"] = percentile(theirs.ms, 0.95);
    state.counters["p50_ratio_to_peer"] = percentile(ours.ms, 0.50) / std::max(1e-6, percentile(theirs.ms, 0.50));
    state.counters["p95_ratio_to_peer"] = percentile(ours.ms, 0.95) / std::max(1e-6, percentile(theirs.ms, 0.95));
    state.counters["cpu_p50_ms"] = percentile(ours.cpuMs, 0.50);
    state.counters["cpu_p95_ms"] = percentile(ours.cpuMs, 0.95);
    state.counters["peer_cpu_p50_ms"] = percentile(theirs.cpuMs, 0.50);
    state.counters["peer_cpu_p95_ms"] = percentile(theirs.cpuMs, 0.95);
    state.counters["cpu_p95_ratio_to_peer"] = percentile(ours.cpuMs, 0.95) / std::max(1e-6, percentile(theirs.cpuMs, 0.95));
    state.counters["rows_cpu_p95_ms"] = percentile(rows.cpuMs, 0.95);
    state.counters["view_cpu_p95_ms"] = percentile(view.cpuMs, 0.95);
    state.counters["empty_query_cpu_p50_ms"] = percentile(emptyQuery.cpuMs, 0.50);
    state.counters["p50_budget_8ms"] = percentile(ours.ms, 0.50) / 8.0;
    state.counters["p95_budget_16_7ms"] = percentile(ours.ms, 0.95) / 16.7;
    state.counters["rows_p95_ms"] = percentile(rows.ms, 0.95);
    state.counters["view_p95_ms"] = percentile(view.ms, 0.95);
    state.counters["empty_query_p50_ms"] = percentile(emptyQuery.ms, 0.50);
    state.counters["rows_painted_last"] = host.list()->paintedRows();
    state.counters["keystrokes"] = static_cast<double>(ours.ms.size());
}
BENCHMARK(BM_KeystrokeToRepaintedList)->Arg(2000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv::launcher_ui

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
