// Every prefix of about 300 launcher queries evaluated as typing would, timed one by one and
// reported as p50/p99 per category; then qalc over the same calculations in batch mode, as the
// peer to compare the cost of one evaluation against. Date and time-zone questions are timed
// warm at a pinned instant, zone and locale, with GNU date reading equivalent phrases as their
// peer; a miss of the date formatter cache is timed on its own. Against each peer both wall time
// and CPU time are printed (qalc sleeps between the lines it reads, so its wall time is mostly
// waiting), each as ours ÷ peer. Last, one calculation per process: `calculator_query` against
// `qalc -t` for each of a spread of the arithmetic and unit queries, the two in turn, from
// spawn to exit.
#include "calculator/date_formatters.h"
#include "calculator/date_recognisers.h"
#include "calculator/evaluate_query.h"
#include "calculator/text_util.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kv::calc;

struct Query {
    std::string category;
    std::string text;
};

std::vector<Query> loadQueries(const char* path = KESTROVA_CALCULATOR_QUERIES)
{
    std::vector<Query> queries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        queries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return queries;
}

// The texts a user passes through while typing the query, one character more each time.
std::vector<std::string> prefixes(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        decodeUtf8(text, i);
        out.push_back(text.substr(0, i));
    }
    return out;
}

const CurrencyRates& rates()
{
    static const CurrencyRates r{"USD",
                                 {{"EUR", 0.92}, {"GBP", 0.79}, {"JPY", 151.2}, {"CHF", 0.88}, {"INR", 83.1},
                                  {"MXN", 17.1}, {"CAD", 1.36}, {"AUD", 1.52}, {"NZD", 1.66}, {"BTC", 0.000015},
                                  {"ETH", 0.00029}, {"DOGE", 6.4}, {"SOL", 0.0068}},
                                 0};
    return r;
}

// Wednesday 17 December 2025, 10:00 in London, British English.
constexpr double benchNow = 1765965600;

const CalcDateRecognisers& dateRecognisers()
{
    static const CalcDateRecognisers r = makeDateRecognisers(
        {[] { return benchNow; }, [] { return *CalcCalendar::make("Europe/London", "en_GB"); }});
    return r;
}

CalcQueryContext context()
{
    CalcQueryContext c;
    c.rates = &rates();
    c.localeCurrency = "EUR";
    c.dates = &dateRecognisers();
    return c;
}

using kv::bench::percentile;

// Wall and CPU time of one item, in microseconds.
struct PerItem {
    double wallUs = 0;
    double cpuUs = 0;
};

// A peer reading `lines` from a file, one item per line, its start-up excluded: a run over no
// lines is subtracted from a run over all of them. None when the peer is missing or fails.
std::optional<PerItem> peerPerLine(std::vector<std::string> command, const std::vector<std::string>& lines)
{
    const auto run = [&command](const std::vector<std::string>& input) -> std::optional<kv::bench::ChildRun> {
        QTemporaryFile file;
        if (!file.open())
            return std::nullopt;
        for (const auto& line : input) {
            file.write(line.c_str());
            file.write("\n");
        }
        file.flush();
        std::vector<std::string> argv = command;
        for (auto& a : argv)
            if (a == "{file}")
                a = file.fileName().toStdString();
        // A peer that reads every line exits normally even when it could not answer some of them.
        const auto result = kv::bench::runChild(argv);
        if (!result.started || result.exitCode < 0 || result.exitCode == 127)
            return std::nullopt;
        return result;
    };
    const auto empty = run({});
    const auto full = run(lines);
    if (!empty || !full || lines.empty())
        return std::nullopt;
    const double n = static_cast<double>(lines.size());
    return PerItem{(full->wallMs - empty->wallMs) * 1000 / n, (full->cpuMs - empty->cpuMs) * 1000 / n};
}

// Prints ours against the peer, wall and CPU, each ratio ours ÷ peer, and the table rows.
void reportAgainstPeer(const char* what, const char* peerName, const PerItem& ours, const std::optional<PerItem>& peer)
{
    using kv::bench::Figure;
    if (!peer) {
        std::printf("%s: engine %.2f us wall, %.2f us CPU per item; %s not available\n", what, ours.wallUs, ours.cpuUs, peerName);
        kv::bench::reportFailure(std::string(what) + " (peer: " + peerName + ")", std::string(peerName) + " not available");
        return;
    }
    std::printf("%s: engine %.2f us wall, %.2f us CPU; %s (batch, start-up excluded) %.2f us wall, %.2f us CPU per item; "
                "ours/peer = %.3f wall, %.3f CPU\n",
                what, ours.wallUs, ours.cpuUs, peerName, peer->wallUs, peer->cpuUs, ours.wallUs / peer->wallUs,
                ours.cpuUs / peer->cpuUs);
    kv::bench::reportRow(std::string(what) + ", wall per item (peer: " + peerName + ")", Figure{ours.wallUs, "µs"},
                         Figure{peer->wallUs, "µs"});
    kv::bench::reportRow(std::string(what) + ", CPU per item (peer: " + peerName + ")", Figure{ours.cpuUs, "µs"},
                         Figure{peer->cpuUs, "µs"});
}

void reportTypingLatency()
{
    const auto queries = loadQueries();
    const CalcQueryContext c = context();
    const CalcNumberFormat english = CalcNumberFormat::english();
    (void)evaluateQuery("1 km to mi", english, c); // tables are built once, on first use
    std::map<std::string, std::vector<double>> samples;
    std::vector<std::string> calculations;
    for (const auto& q : queries) {
        if (q.category != "text")
            calculations.push_back(q.text);
        for (const auto& prefix : prefixes(q.text)) {
            const auto start = std::chrono::steady_clock::now();
            auto result = evaluateQuery(prefix, english, c);
            benchmark::DoNotOptimize(result);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            samples[q.category].push_back(us);
            samples["all"].push_back(us);
        }
    }
    std::printf("%zu queries; every prefix evaluated once (microseconds per evaluation)\n", queries.size());
    std::printf("%-8s %8s %10s %10s %10s %10s\n", "category", "evals", "p50", "p99", "max", "mean");
    for (const auto& [category, values] : samples) {
        double sum = 0;
        for (double v : values)
            sum += v;
        std::printf("%-8s %8zu %10.2f %10.2f %10.2f %10.2f\n", category.c_str(), values.size(), percentile(values, 0.5),
                    percentile(values, 0.99), percentile(values, 1.0), sum / static_cast<double>(values.size()));
    }
    // Whole calculations only, for the comparison with qalc.
    const kv::bench::Stopwatch watch;
    for (const auto& text : calculations) {
        auto result = evaluateQuery(text, english, c);
        benchmark::DoNotOptimize(result);
    }
    const double n = static_cast<double>(calculations.size());
    const PerItem ours{watch.wallMs() * 1000 / n, watch.cpuMs() * 1000 / n};
    reportAgainstPeer("calculator: whole calculations", "qalc",  ours,
                      peerPerLine({"qalc", "-t", "-nocurrencies", "-f", "{file}"}, calculations));
}

void reportDateLatency()
{
    const auto queries = loadQueries(KESTROVA_CALCULATOR_DATE_QUERIES);
    const CalcQueryContext c = context();
    const CalcNumberFormat english = CalcNumberFormat::english();
    // Warm: zone rules, word tables and the formatters each query needs.
    std::size_t answered = 0;
    for (const auto& q : queries) {
        for (const auto& prefix : prefixes(q.text))
            (void)evaluateQuery(prefix, english, c);
        answered += evaluateQuery(q.text, english, c).has_value() ? 1 : 0;
    }
    std::map<std::string, std::vector<double>> whole, typing;
    for (int round = 0; round < 20; ++round) {
        for (const auto& q : queries) {
            auto start = std::chrono::steady_clock::now();
            auto result = evaluateQuery(q.text, english, c);
            benchmark::DoNotOptimize(result);
            whole[q.category].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            if (round > 0)
                continue;
            for (const auto& prefix : prefixes(q.text)) {
                start = std::chrono::steady_clock::now();
                auto partial = evaluateQuery(prefix, english, c);
                benchmark::DoNotOptimize(partial);
                typing[q.category].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    std::printf("\n%zu date and zone queries, %zu answered; warm, pinned now, Europe/London, en_GB (microseconds)\n",
                queries.size(), answered);
    std::printf("%-14s %8s %10s %10s %10s %8s\n", "set", "evals", "p50", "p99", "max", "p99<=1ms");
    for (const auto* set : {&whole, &typing}) {
        for (const auto& [category, values] : *set) {
            const double p99 = percentile(values, 0.99);
            const std::string name = category + (set == &whole ? " whole" : " typing");
            std::printf("%-14s %8zu %10.2f %10.2f %10.2f %8s\n", name.c_str(), values.size(), percentile(values, 0.5), p99,
                        percentile(values, 1.0), p99 <= 1000 ? "yes" : "NO");
        }
    }

    // One formatter-cache miss (ICU pattern generator and formatter built) against a hit.
    const CalcCalendar cal = *CalcCalendar::make("Europe/London", "en_GB");
    std::vector<double> misses, hits;
    for (int i = 0; i < 200; ++i) {
        CalcDateFormatters::clearCache();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CalcDateFormatters::string(benchNow, cal, CalcDateLayout::skeleton("jmm")));
        misses.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CalcDateFormatters::string(benchNow, cal, CalcDateLayout::skeleton("jmm")));
        hits.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("formatter cache: miss p50 %.2f us p99 %.2f us; hit p50 %.2f us p99 %.2f us\n", percentile(misses, 0.5),
                percentile(misses, 0.99), percentile(hits, 0.5), percentile(hits, 0.99));

    // The same phrases as GNU date reads them.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"3 days ago", "3 days ago"},
        {"tomorrow at noon", "tomorrow 12:00"}, {"1700000000 unix", "@1700000000"},
        {"2024-05-01T10:00:00Z to iso", "2024-05-01T10:00:00Z"}, {"next friday + 2 weeks", "next friday +2 weeks"},
        {"friday at 9am + 90 minutes", "friday 09:00 90 minutes"}, {"in 3 days", "3 days"},
        {"3 pm london in tokyo", "TZ=\"Europe/London\" 15:00"}};
    constexpr int rounds = 200;
    const kv::bench::Stopwatch watch;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& pair : pairs) {
            auto result = evaluateQuery(pair.first, english, c);
            benchmark::DoNotOptimize(result);
        }
    }
    const double n = double(rounds) * double(pairs.size());
    const PerItem ours{watch.wallMs() * 1000 / n, watch.cpuMs() * 1000 / n};
    std::vector<std::string> gnu;
    for (int round = 0; round < rounds; ++round)
        for (const auto& pair : pairs)
            gnu.push_back(pair.second);
    reportAgainstPeer("calculator: date phrases", "GNU date -f", ours,
                      peerPerLine({"env", "TZ=Europe/London", "LC_ALL=C", "date", "-f", "{file}", "+%s"}, gnu));
}

// One calculation per process on both sides, the answer printed: ours against `qalc -t`, per
// expression the median of a few runs in turn.
void reportProcessPerExpression(const std::string& ours)
{
    std::vector<std::string> expressions;
    std::size_t seen = 0;
    for (const auto& q : loadQueries()) {
        if ((q.category == "arith" || q.category == "unit") && seen++ % 4 == 0)
            expressions.push_back(q.text);
    }
    constexpr int kRounds = 3;
    std::vector<double> oursMs, peerMs, ratios;
    for (const std::string& expression : expressions) {
        std::vector<double> a, b;
        for (int round = 0; round < kRounds; ++round) {
            const auto mine = kv::bench::runChild({ours, expression});
            const auto theirs = kv::bench::runChild({"qalc", "-t", "-nocurrencies", expression});
            if (!mine.started || mine.exitCode < 0 || mine.exitCode == 2) {
                kv::bench::reportFailure("calculator: one calculation per process (peer: qalc -t)", "calculator_query failed on \"" + expression + "\"");
                return;
            }
            if (!theirs.started || theirs.exitCode < 0 || theirs.exitCode == 127) {
                kv::bench::reportFailure("calculator: one calculation per process (peer: qalc -t)", "qalc not available");
                return;
            }
            a.push_back(mine.wallMs);
            b.push_back(theirs.wallMs);
        }
        oursMs.push_back(kv::bench::median(a));
        peerMs.push_back(kv::bench::median(b));
        ratios.push_back(oursMs.back() / peerMs.back());
    }
    if (expressions.empty())
        return;
    const double ratio = kv::bench::geomean(ratios);
    std::printf("one calculation per process, %zu expressions: ours p50 %.2f ms, qalc -t p50 %.2f ms, geomean ratio %.3f\n",
                expressions.size(), percentile(oursMs, 0.5), percentile(peerMs, 0.5), ratio);
    kv::bench::reportRow("calculator: one calculation per process, geomean of " + std::to_string(expressions.size()) +
                             " expressions (peer: qalc -t per expression)",
                         kv::bench::Figure{kv::bench::geomean(oursMs), "ms"}, kv::bench::Figure{kv::bench::geomean(peerMs), "ms"},
                         "≤ 1.0×", ratio <= 1.0);
}

void BM_DateQueries(benchmark::State& state)
{
    const auto queries = loadQueries(KESTROVA_CALCULATOR_DATE_QUERIES);
    const CalcQueryContext c = context();
    for (auto _ : state)
        for (const auto& q : queries)
            benchmark::DoNotOptimize(evaluateQuery(q.text, CalcNumberFormat::english(), c));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(queries.size()));
}
BENCHMARK(BM_DateQueries)->Unit(benchmark::kMicrosecond);

void BM_TypingAllQueries(benchmark::State& state)
{
    const auto queries = loadQueries();
    const CalcQueryContext c = context();
    std::vector<std::string> all;
    for (const auto& q : queries)
        for (auto& p : prefixes(q.text))
            all.push_back(std::move(p));
    for (auto _ : state)
        for (const auto& text : all)
            benchmark::DoNotOptimize(evaluateQuery(text, CalcNumberFormat::english(), c));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_TypingAllQueries)->Unit(benchmark::kMillisecond);

void BM_Adversarial(benchmark::State& state)
{
    const std::vector<std::string> inputs = {std::string(128, '(') + "1" + std::string(127, ')'),
                                             "1" + std::string(254, '+'), std::string(85, '-') + "1" + std::string(85, '!'),
                                             [] {
                                                 std::string s;
                                                 while (s.size() < 250)
                                                     s += "max(";
                                                 return s;
                                             }()};
    for (auto _ : state)
        for (const auto& text : inputs)
            benchmark::DoNotOptimize(evaluateQuery(text, CalcNumberFormat::english(), {}));
}
BENCHMARK(BM_Adversarial)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    reportTypingLatency();
    reportDateLatency();
    {
        QCoreApplication app(argc, argv);
        reportProcessPerExpression((QCoreApplication::applicationDirPath() + QStringLiteral("/calculator_query")).toStdString());
    }
    kv::bench::runBenchmarks(argc, argv);
    return 0;
}
