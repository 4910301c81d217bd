// Every prefix of about 300 launcher queries evaluated as typing would, timed one by one and
// reported as p50/p99 per category; then qalc over the same calculations in batch mode, as the
// peer to compare the cost of one evaluation against.
#include "calculator/evaluate_query.h"
#include "calculator/text_util.h"

#include <QProcess>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kv::calc;

struct Query {
    std::string category;
    std::string text;
};

std::vector<Query> loadQueries()
{
    std::vector<Query> queries;
    std::ifstream in(KESTROVA_CALCULATOR_QUERIES);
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

CalcQueryContext context()
{
    CalcQueryContext c;
    c.rates = &rates();
    c.localeCurrency = "EUR";
    return c;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double qalcSecondsPerExpression(const std::vector<std::string>& expressions)
{
    const auto run = [](const std::vector<std::string>& lines) -> double {
        QTemporaryFile file;
        if (!file.open())
            return -1;
        for (const auto& line : lines) {
            file.write(line.c_str());
            file.write("\n");
        }
        file.flush();
        QProcess qalc;
        const auto start = std::chrono::steady_clock::now();
        qalc.start(QStringLiteral("qalc"), {QStringLiteral("-t"), QStringLiteral("-nocurrencies"), QStringLiteral("-f"), file.fileName()});
        if (!qalc.waitForFinished(120000))
            return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double empty = run({});
    const double full = run(expressions);
    if (empty < 0 || full < 0)
        return -1;
    return (full - empty) / static_cast<double>(expressions.size());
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
    double ourMean = 0;
    std::size_t ourCount = 0;
    for (const auto& [category, values] : samples) {
        double sum = 0;
        for (double v : values)
            sum += v;
        std::printf("%-8s %8zu %10.2f %10.2f %10.2f %10.2f\n", category.c_str(), values.size(), percentile(values, 0.5),
                    percentile(values, 0.99), percentile(values, 1.0), sum / static_cast<double>(values.size()));
    }
    // Whole calculations only, for the comparison with qalc.
    for (const auto& text : calculations) {
        const auto start = std::chrono::steady_clock::now();
        auto result = evaluateQuery(text, english, c);
        benchmark::DoNotOptimize(result);
        ourMean += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++ourCount;
    }
    ourMean /= static_cast<double>(ourCount);
    const double qalcSeconds = qalcSecondsPerExpression(calculations);
    if (qalcSeconds > 0)
        std::printf("whole calculations: engine %.2f us, qalc (batch, startup excluded) %.2f us per expression; qalc/engine = %.1fx\n",
                    ourMean, qalcSeconds * 1e6, qalcSeconds * 1e6 / ourMean);
    else
        std::printf("whole calculations: engine %.2f us per expression; qalc not available\n", ourMean);
}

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
