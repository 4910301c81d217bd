// Keystroke to repainted launcher list over a catalogue of 2,000 entries: each step types (or
// deletes) one character, ranks through the application index, builds the screen and its list
// and paints the list's viewport synchronously in an exposed window. Reports p50 and p95 per
// keystroke against the frame budget, and the same steps with a plain Qt peer (QListView over a
// substring filter proxy of the same 2,000 names, also painted) for a ratio measured in the same
// run. Both sides count the rows they painted per keystroke; a run in which either side painted
// nothing measured no painting and fails.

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
#include "testing/bench_support.h"

#include <QApplication>
#include <QListView>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>

namespace kv::launcher_ui {
namespace {

// The keystrokes: typing three words letter by letter, deleting back, typing again.
QStringList keystrokes()
{
    QStringList steps;
    for (const QString& word : {QStringLiteral("terminal"), QStringLiteral("files 1"), QStringLiteral("weather 19")}) {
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

using bench::percentile;
using bench::threadCpuMs;

// Wall time, and the thread's CPU time, which a busy machine does not inflate by preempting
// the benchmark.
struct Timings {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    void add(const bench::Stopwatch& watch)
    {
        ms.push_back(watch.wallMs());
        cpuMs.push_back(watch.cpuMs());
    }
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The peer's rows painted: its delegate's paint calls.
class CountingDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable int rows = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++rows;
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// A repaint paints only an exposed window; the platform exposes a shown one on a later turn.
bool waitUntilExposed(QWidget& widget)
{
    QElapsedTimer waited;
    waited.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

std::vector<double> g_oursMs, g_peerMs, g_oursRows, g_peerRows;
int g_unpaintedKeystrokes = 0;

void BM_KeystrokeToRepaintedList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    IndexedCatalogue catalogue(count);
    QtScheduler scheduler;
    PaletteState palette(scheduler);
    kit::KitEnvironment environment;
    LauncherScreenHost host(palette, catalogue, environment);
    // The list paints as the program's does: with its thin scroll bar and dissolving edges.
    host.list()->installScrollDecorations(scheduler);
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
    CountingDelegate peerDelegate;
    peer.setItemDelegate(&peerDelegate);
    peer.setModel(&proxy);
    peer.resize(750, 474);
    peer.show();
    if (!waitUntilExposed(window) || !waitUntilExposed(peer)) {
        state.SkipWithError("the windows were never exposed, so nothing could be painted");
        return;
    }

    Timings ours, theirs, rows, view, emptyQuery;
    std::vector<double> oursRows, peerRows;
    PaintCounter listPaints, peerPaints;
    peer.viewport()->installEventFilter(&peerPaints);
    QWidget* slot = nullptr;
    QWidget* watchedViewport = nullptr;
    for (auto _ : state) {
        for (const QString& text : steps) {
            const bench::Stopwatch watch;
            palette.setQuery(text);
            palette.setSelection(0);
            auto screen = host.makeScreen();
            rows.add(watch);
            const bench::Stopwatch viewWatch;
            delete slot;
            slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
            slot->setGeometry(window.rect());
            slot->show();
            if (host.list()->viewport() != watchedViewport) {
                watchedViewport = host.list()->viewport();
                watchedViewport->installEventFilter(&listPaints);
            }
            const int paintsBefore = listPaints.paints;
            host.list()->viewport()->repaint();
            view.add(viewWatch);
            ours.add(watch);
            if (text.isEmpty())
                emptyQuery.add(watch);
            const int oursPainted = listPaints.paints > paintsBefore ? host.list()->paintedRows() : 0;
            oursRows.push_back(oursPainted);
            const bool oursHasRows = screen->rowCount() > 0;

            const bench::Stopwatch peerWatch;
            peerDelegate.rows = 0;
            const int peerPaintsBefore = peerPaints.paints;
            proxy.setFilterFixedString(text);
            peer.setCurrentIndex(proxy.index(0, 0));
            // The view lays its items out on a later turn of the loop; without this the paint
            // would draw an empty list.
            peer.doItemsLayout();
            peer.viewport()->repaint();
            theirs.add(peerWatch);
            peerRows.push_back(peerDelegate.rows);
            // A list with rows that painted none timed no painting.
            if ((oursHasRows && oursPainted == 0) || (proxy.rowCount() > 0 && peerDelegate.rows == 0)
                || peerPaints.paints == peerPaintsBefore)
                ++g_unpaintedKeystrokes;
        }
    }
    delete slot;
    g_oursMs = ours.ms;
    g_peerMs = theirs.ms;
    g_oursRows = oursRows;
    g_peerRows = peerRows;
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
    state.counters["rows_painted_per_keystroke"] = percentile(oursRows, 0.5);
    state.counters["peer_rows_painted_per_keystroke"] = percentile(peerRows, 0.5);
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
    kv::bench::runBenchmarks(argc, argv);
    using namespace kv::launcher_ui;
    // A keystroke whose list (ours or the peer's) got no paint event, or a run without a single
    // painted row, timed no painting.
    const auto rowsIn = [](const std::vector<double>& rows) { return std::accumulate(rows.begin(), rows.end(), 0.0); };
    if (g_oursMs.empty() || g_unpaintedKeystrokes > 0 || rowsIn(g_oursRows) == 0 || rowsIn(g_peerRows) == 0) {
        kv::bench::reportFailure("keystroke → painted list, 2,000 entries, p95",
                                 "keystrokes without a paint: " + std::to_string(g_unpaintedKeystrokes));
        return 1;
    }
    const double ours95 = percentile(g_oursMs, 0.95);
    kv::bench::reportRow("launcher list: keystroke → painted list, 2,000 entries, p95 (peer: QListView + filter proxy)",
                         kv::bench::Figure{ours95, "ms"}, kv::bench::Figure{percentile(g_peerMs, 0.95), "ms"}, "≤ 8 ms",
                         ours95 <= 8.0);
    // Rows of different heights: the counts show that both sides painted, not who did more.
    kv::bench::reportRow("launcher list: rows painted per keystroke, median (the QListView peer: " +
                             std::to_string(int(percentile(g_peerRows, 0.5))) + ")",
                         kv::bench::Figure{percentile(g_oursRows, 0.5), "rows"}, std::nullopt);
    return 0;
}
