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
        return {index.entriesRevision(), ranking.revision(), aliases.revision(), visibility.revision(),
                favoriteStore.revision()};
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Timings {
    std::vector<double> ms;
    void add(std::chrono::steady_clock::time_point start)
    {
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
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

    Timings ours, theirs;
    QWidget* slot = nullptr;
    for (auto _ : state) {
        for (const QString& text : steps) {
            const auto start = std::chrono::steady_clock::now();
            palette.setQuery(text);
            palette.setSelection(0);
            auto screen = host.makeScreen();
            delete slot;
            slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
            slot->setGeometry(window.rect());
            host.list()->viewport()->repaint();
            ours.add(start);

            const auto peerStart = std::chrono::steady_clock::now();
            proxy.setFilterFixedString(text);
            peer.setCurrentIndex(proxy.index(0, 0));
            peer.viewport()->repaint();
            theirs.add(peerStart);
        }
    }
    delete slot;
    state.counters["p50_ms"] = percentile(ours.ms, 0.50);
    state.counters["p95_ms"] = percentile(ours.ms, 0.95);
    state.counters["peer_p50_ms"] = percentile(theirs.ms, 0.50);
    state.counters["peer_p95_ms"] = percentile(theirs.ms, 0.95);
    state.counters["p50_ratio_to_peer"] = percentile(ours.ms, 0.50) / std::max(1e-6, percentile(theirs.ms, 0.50));
    state.counters["p95_ratio_to_peer"] = percentile(ours.ms, 0.95) / std::max(1e-6, percentile(theirs.ms, 0.95));
    state.counters["p50_budget_8ms"] = percentile(ours.ms, 0.50) / 8.0;
    state.counters["p95_budget_16_7ms"] = percentile(ours.ms, 0.95) / 16.7;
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
