// Keystroke to repainted launcher list with the calculator card: every prefix of every query in
// calculator/bench/launcher_queries.txt is typed into a launcher over a small catalogue, the
// memo evaluates it with rates, and the list (card included) is painted synchronously. Also the
// history search over 200 entries, and the same expressions through qalc in batch in the same
// run as a reference ratio. Not run by CI.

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

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <time.h>

namespace kv::calc {
namespace {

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

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU time of the children this process has waited for (user and system).
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class NoFeed final : public CurrencyRatesSource {
public:
    bool isConfigured() const override { return false; }
    void fetchRates(std::function<void(std::optional<FetchedRates>)> done) override { done(std::nullopt); }
    void cancel() override {}
};

class CalculatorCatalogue final : public launcher_ui::fixture::Catalogue {
public:
    launcher_ui::LeadCardViews* cards = nullptr;
    launcher_ui::LeadCardViews* leadCardViews() override { return cards; }
};

const CurrencyRates& benchRates()
{
    static const CurrencyRates rates{"USD", {{"USD", 1}, {"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 151}, {"BTC", 0.000016}}, 7e8};
    return rates;
}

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
            delete slot;
            slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
            slot->setGeometry(window.rect());
            slot->show();
            if (slot->layout())
                slot->layout()->activate(); // the list gets its size now, not on a later turn
            // Rendered into an image: an offscreen window is never exposed, so repaint() would
            // paint nothing.
            QImage frame(host.list()->viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            host.list()->viewport()->render(&frame);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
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
    state.counters["p95_budget_16_7ms"] = percentile(ms, 0.95) / 16.7;
}
BENCHMARK(BM_KeystrokeToRepaintedListWithCard)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HistorySearch200(benchmark::State& state)
{
    QTemporaryDir dir;
    CalculatorHistoryStore history(dir.filePath(QStringLiteral("calculator-history.json")), SystemClock::instance());
    const QStringList all = queries();
    std::vector<CalcHistoryEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back({QUuid::createUuid(), all.value(i % all.size()), QString::number(i * 1234.5, 'f', 1), double(i)});
    history.replaceAll(entries);
    const QStringList probes{"usd", "sqrt", "1234", "to", "%", "km", "2+", "day"};
    std::vector<double> ms;
    for (auto _ : state) {
        for (const QString& probe : probes) {
            history.save(); // a new revision: the memo does not answer
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(history.search(probe));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["p99_budget_0_5ms"] = percentile(ms, 0.99) / 0.5;
}
BENCHMARK(BM_HistorySearch200)->Iterations(20)->Unit(benchmark::kMillisecond);

// The expressions of the query file through our engine and through qalc in batch, wall and CPU
// time, with qalc's start (an empty batch) measured apart so that the ratios can leave it out.
// Ratios are ours ÷ qalc.
void BM_EngineAgainstQalc(benchmark::State& state)
{
    QStringList expressions;
    QFile file(QStringLiteral(KESTROVA_CALCULATOR_QUERIES));
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (!line.startsWith(u'#') && line.contains(u'\t') && !line.startsWith(QStringLiteral("text")))
                expressions << line.section(u'\t', 1);
        }
    }
    QTemporaryDir dir;
    auto batchFile = [&dir](const QString& name, const QStringList& lines) {
        QFile batch(dir.filePath(name));
        if (batch.open(QIODevice::WriteOnly))
            batch.write(lines.isEmpty() ? QByteArray() : lines.join(u'\n').toUtf8() + "\n");
        return batch.fileName();
    };
    const QString full = batchFile(QStringLiteral("batch.txt"), expressions);
    const QString empty = batchFile(QStringLiteral("empty.txt"), {});
    // One qalc run over `path`: wall and CPU milliseconds, or none when qalc did not run.
    auto runQalc = [](const QString& path) -> std::optional<std::pair<double, double>> {
        const double cpuStart = childrenCpuMs();
        const auto start = std::chrono::steady_clock::now();
        QProcess process;
        process.start(QStringLiteral("qalc"), {QStringLiteral("-t"), QStringLiteral("-f"), path});
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return std::pair{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                         childrenCpuMs() - cpuStart};
    };
    double oursWall = 0, oursCpu = 0, qalcWall = 0, qalcCpu = 0, startWall = 0, startCpu = 0;
    bool qalcRan = true;
    for (auto _ : state) {
        CalcMemo memo(systemDateEnvironment());
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        for (const QString& e : expressions)
            benchmark::DoNotOptimize(memo.evaluate(e.toStdString(), &benchRates(), CalcNumberFormat::english(), std::nullopt));
        oursWall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        oursCpu += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        const auto batch = runQalc(full);
        const auto bare = runQalc(empty);
        if (!batch || !bare) {
            qalcRan = false;
            continue;
        }
        qalcWall += batch->first;
        qalcCpu += batch->second;
        startWall += bare->first;
        startCpu += bare->second;
    }
    if (!qalcRan) {
        state.SkipWithError("qalc did not run");
        return;
    }
    const double n = static_cast<double>(std::max<qsizetype>(1, expressions.size())) * static_cast<double>(state.iterations());
    const double iterations = static_cast<double>(state.iterations());
    state.counters["expressions"] = static_cast<double>(expressions.size());
    state.counters["ours_wall_ms_per_expression"] = oursWall / n;
    state.counters["ours_cpu_ms_per_expression"] = oursCpu / n;
    state.counters["qalc_wall_ms_per_expression"] = qalcWall / n;
    state.counters["qalc_cpu_ms_per_expression"] = qalcCpu / n;
    state.counters["qalc_start_wall_ms"] = startWall / iterations;
    state.counters["qalc_start_cpu_ms"] = startCpu / iterations;
    state.counters["ratio_wall_ours_to_qalc"] = oursWall / std::max(1e-6, qalcWall);
    state.counters["ratio_cpu_ours_to_qalc"] = oursCpu / std::max(1e-6, qalcCpu);
    state.counters["ratio_wall_ours_to_qalc_without_start"] = oursWall / std::max(1e-6, qalcWall - startWall);
    state.counters["ratio_cpu_ours_to_qalc_without_start"] = oursCpu / std::max(1e-6, qalcCpu - startCpu);
}
BENCHMARK(BM_EngineAgainstQalc)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv::calc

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
