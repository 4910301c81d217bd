// Keystroke to repainted launcher list with the calculator card: every prefix of every query in
// calculator/bench/launcher_queries.txt is typed into a launcher over a small catalogue, the
// memo evaluates it with rates, and the list (card included) is painted synchronously. Also the
// history search over 200 entries. The engine against qalc is bench_calculator's, which times
// both sides' CPU as well as their wall time. Not run by CI.

#include "calculator/calc_memo.h"
#include "calculator/calculator_history_store.h"
#include "calculator/currency_rate_store.h"
#include "calculator/ui/calculator_lead_cards.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/clock.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <time.h>

namespace kv::calc {
namespace {

// Keeps everything after the first tab of a line, further tabs included: "a", tab, "2+2" yields
// "2+2". Lines that start with # or have no tab are skipped, and a file that cannot be opened
// gives an empty list.
QStringList queries()
{
    QStringList list;
    QFile file(QStringLiteral(KESTROVA_CALCULATOR_QUERIES));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(u'#') || !line.contains(u'\t'))
            continue;
        list << line.section(u'\t', 1);
    }
    return list;
}

using bench::percentile;

// The benchmark functions leave their samples here for main(), which reads them after the run to
// print the summary rows. A vector stays empty when its benchmark did not run.
std::vector<double> g_keystrokeMs, g_historyMs;
int g_rowsPainted = 0;

// Seconds and nanoseconds are joined into one millisecond figure: 2 s and 500000 ns give 2000.5.
// Only differences between two readings of the same clock are used.
double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Lets a CurrencyRateStore be built without any network: it reports no configuration, and a fetch
// is answered at once, inside the call, with no rates.
class NoFeed final : public CurrencyRatesSource {
public:
    bool isConfigured() const override { return false; }
    void fetchRates(std::function<void(std::optional<FetchedRates>)> done) override { done(std::nullopt); }
    void cancel() override {}
};

// The cards are assigned after construction because they need the environment and the rate store,
// which are created separately. Until then leadCardViews() returns null.
class CalculatorCatalogue final : public launcher_ui::fixture::Catalogue {
public:
    launcher_ui::LeadCardViews* cards = nullptr;
    launcher_ui::LeadCardViews* leadCardViews() override { return cards; }
};

// Fixed rates keep the conversions equal from run to run. The object is static, so the pointer
// given to the memo stays valid and the same for each evaluation.
const CurrencyRates& benchRates()
{
    static const CurrencyRates rates{"USD", {{"USD", 1}, {"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 151}, {"BTC", 0.000016}}, 7e8};
    return rates;
}

// Plays the typing of each query one character at a time and times each step from the new query
// text to a finished image. Wall time and the thread's CPU time are kept separately, since waiting
// shows up only in the former.
void BM_KeystrokeToRepaintedListWithCard(benchmark::State& state)
{
    QTemporaryDir dir;
    NoFeed feed;
    QtScheduler scheduler;
    CurrencyRateStore rates(dir.filePath(QStringLiteral("rates.json")), feed, SystemClock::instance(), scheduler);
    CalcMemo memo(systemDateEnvironment());
    CalculatorCatalogue catalogue;
    catalogue.entries = launcher_ui::fixture::mixedEntries(200);
    catalogue.calculator = [&memo](const QString& q) {
        return memo.evaluate(q.toStdString(), &benchRates(), CalcNumberFormat::english(), std::string("USD"));
    };
    kit::KitEnvironment environment;
    CalculatorLeadCards cards(environment, [] { return CalcNumberFormat::english(); }, rates, SystemClock::instance());
    catalogue.cards = &cards;
    PaletteState palette(scheduler);
    launcher_ui::LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    QStringList steps;
    // "usd" becomes the three steps "u", "us" and "usd". An empty query adds none.
    for (const QString& query : queries())
        for (int i = 1; i <= query.size(); ++i)
            steps << query.left(i);
    std::vector<double> ms, cpu;
    int cards_ = 0;
    int painted = 0;
    QWidget* slot = nullptr;
    for (auto _ : state) {
        for (const QString& text : steps) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            palette.setQuery(text);
            palette.setSelection(0);
            auto screen = host.makeScreen();
            // Deleting the previous list lies inside the timed span, so its teardown counts
            // towards the keystroke. In the first step the pointer is null and the delete does
            // nothing.
            delete slot;
            slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
            slot->setGeometry(window.rect());
            slot->show();
            if (slot->layout())
                slot->layout()->activate(); // the list gets its size now, not on a later turn
            // Rendered into an image: an offscreen window is never exposed, so repaint() would
            // paint nothing.
            QImage frame(host.list()->viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            // The render call is synchronous, so the painting is complete before the clocks are
            // read. The image is at least 1 by 1 because a painter cannot work on an empty one.
            host.list()->viewport()->render(&frame);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
            // Counted after both clocks were read, so this bookkeeping is not in the samples. The
            // counter shows how many steps really had a calculator card.
            cards_ += host.model()->leadCard() == launcher_ui::LeadCardKind::calc ? 1 : 0;
            painted += host.list()->paintedRows();
        }
    }
    delete slot;
    state.counters["keystrokes"] = static_cast<double>(ms.size());
    state.counters["with_card"] = cards_;
    state.counters["rows_painted"] = painted;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
    state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
    // A ratio to the budget: 1.0 is exactly on it, 0.5 uses half and anything above 1 is over.
    state.counters["p95_budget_16_7ms"] = percentile(ms, 0.95) / 16.7;
    g_keystrokeMs = ms;
    g_rowsPainted = painted;
}
BENCHMARK(BM_KeystrokeToRepaintedListWithCard)->Iterations(1)->Unit(benchmark::kMillisecond);

// Measures two situations: repeated probes over a list whose content stays the same, and the first
// search after a new record. The second set has its own vector, so it does not shift the p95 and
// p99 figures of the first.
void BM_HistorySearch200(benchmark::State& state)
{
    QTemporaryDir dir;
    CalculatorHistoryStore history(dir.filePath(QStringLiteral("calculator-history.json")), SystemClock::instance());
    const QStringList all = queries();
    std::vector<CalcHistoryEntry> entries;
    // The queries are reused in turn until there are 200 entries, with results such as 0.0, 1234.5
    // and 2469.0 and with creation times 0 to 199.
    for (int i = 0; i < 200; ++i)
        entries.push_back({QUuid::createUuid(), all.value(i % all.size()), QString::number(i * 1234.5, 'f', 1), double(i)});
    history.replaceAll(entries);
    const QStringList probes{"usd", "sqrt", "1234", "to", "%", "km", "2+", "day"};
    std::vector<double> ms;
    for (auto _ : state) {
        // Eight probes in each of the 20 iterations give 160 samples, so p99 rests on the slowest
        // one or two.
        for (const QString& probe : probes) {
            history.save(); // a new revision: the memo does not answer
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(history.search(probe));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    // The first search after the list changed also prepares the new list once.
    std::vector<double> afterChange;
    // The timer starts after record(), so only the search is measured and not the cost of storing
    // the entry. These 20 searches run outside the benchmark loop.
    for (int i = 0; i < 20; ++i) {
        history.record(QStringLiteral("%1*3").arg(i), QString::number(i * 3));
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(history.search(probes[i % probes.size()]));
        afterChange.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["after_change_p50_ms"] = percentile(afterChange, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["p99_budget_0_5ms"] = percentile(ms, 0.99) / 0.5;
    g_historyMs = ms;
}
BENCHMARK(BM_HistorySearch200)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv::calc

int main(int argc, char** argv)
{
    // Must happen before QApplication is constructed, because Qt picks its platform plugin there.
    // A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    using namespace kv::calc;
    using kv::bench::Figure;
    // Without painted rows the timings would describe empty frames and look fast, so a failure is
    // reported in place of a figure.
    if (g_keystrokeMs.empty() || g_rowsPainted == 0)
        kv::bench::reportFailure("calculator card: keystroke → painted list", "no rows were painted");
    else
        kv::bench::reportRow("calculator card: keystroke → painted list, p95", Figure{percentile(g_keystrokeMs, 0.95), "ms"},
                             std::nullopt, "≤ 16.7 ms", percentile(g_keystrokeMs, 0.95) <= 16.7);
    // The history row is simply left out when that benchmark gave no samples.
    if (!g_historyMs.empty())
        kv::bench::reportRow("calculator history search, 200 entries, p99", Figure{percentile(g_historyMs, 0.99), "ms"},
                             std::nullopt, "≤ 0.5 ms", percentile(g_historyMs, 0.99) <= 0.5);
    return 0;
}
