#pragma once
// What every benchmark needs besides Google Benchmark itself: sample statistics, wall and CPU
// clocks, a child process timed with its own CPU time, and the one line format that
// bench/run-all.sh gathers into its table.
//
//   int main(int argc, char** argv) {
//       QCoreApplication app(argc, argv);
//       kv::bench::runBenchmarks(argc, argv);
//       kv::bench::reportRow("start to first frame p95", ours("ms"), peer("ms"), "<= 1.0x", ratio <= 1.0);
//   }

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::bench {

// Nearest rank of the fraction `p` (0.95 for p95); 0 for no values. A `p` outside 0 to 1 stops
// the benchmark: a percent passed by mistake would print the largest value under a p95 label.
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);
// Geometric mean of positive values; 0 for none.
double geomean(const std::vector<double>& values);

// CPU time of the calling thread, and of the whole process, in milliseconds.
double threadCpuMs();
double processCpuMs();

// Wall time and the calling thread's CPU time since construction (or restart()). CPU time is
// the figure a loaded machine does not inflate by preempting the benchmark.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart();
    double wallMs() const;
    double cpuMs() const;

private:
    long long m_wallNs = 0;
    double m_cpuMs = 0;
};

// Samples by name, kept in the order they were first added.
class Samples {
public:
    void add(const std::string& name, double value);
    const std::vector<double>& operator[](const std::string& name) const;
    double percentile(const std::string& name, double p) const { return bench::percentile((*this)[name], p); }
    double median(const std::string& name) const { return bench::median((*this)[name]); }

private:
    std::map<std::string, std::vector<double>> m_values;
};

// A child process run to its end: wall time from spawn to reaping, and the child's own CPU time
// (user + system, from wait4). Output goes to /dev/null unless `output` is given.
struct ChildRun {
    bool started = false;
    int exitCode = -1; // -1 when it did not exit normally
    double wallMs = 0;
    double cpuMs = 0;
};
ChildRun runChild(const std::vector<std::string>& argv, std::string* output = nullptr);

// A figure with its unit ("ms", "us", "MB", "/s").
struct Figure {
    double value = 0;
    std::string unit;
};

// One row of the summary table: printed as "@row | what | ours | peer | ratio | target | met |",
// which bench/run-all.sh collects. The ratio is ours ÷ peer when both are given; `met` is empty
// when the row has no target.
void reportRow(std::string_view what, std::optional<Figure> ours, std::optional<Figure> peer, std::string_view target = {},
               std::optional<bool> met = std::nullopt);
// A row for a run that could not measure (a peer missing, nothing painted): says why.
void reportFailure(std::string_view what, std::string_view why);

// Writes `count` desktop entries like an ordinary desktop's into `applicationsFolder` (made when
// missing): real-looking names, generic names, comments, keywords, categories and, on every
// tenth entry, German and French translations ("Name[de]", "Keywords[fr]"). Entry i has the
// icon `iconPrefix` + (i % iconCount) when `iconCount` > 0. Exec runs /bin/true. Returns false
// when a file could not be written.
bool writeDesktopEntries(const std::string& applicationsFolder, int count, const std::string& iconPrefix = {},
                         int iconCount = 0);

// benchmark::Initialize, RunSpecifiedBenchmarks and Shutdown.
void runBenchmarks(int& argc, char** argv);

} // namespace kv::bench
