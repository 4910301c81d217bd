// A cold scan and an unchanged rescan of 500 desktop entries, against rofi's drun mode on the
// same entries: rofi is started under Xvfb with a filter that leaves one entry and
// -auto-select, so it reads every entry, starts that one (Exec=true) and exits. Prints the
// medians and the ratios against rofi.

#include "launcher/apps/application_scan.h"
#include "launcher/apps/desktop_entry.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 500;
std::map<std::string, std::vector<double>> g_samples;
kv::testing::TemporaryHome* g_home = nullptr;

void record(const char* name, double ms) { g_samples[name].push_back(ms); }

kv::ApplicationScanInput benchInput()
{
    kv::ApplicationScanInput input = kv::ApplicationScanInput::fromEnvironment();
    input.dataHome = g_home->path() + "/data";
    input.dataDirs = {g_home->path() + "/system"};
    input.locales = kv::desktopEntryLocales({"de-DE"});
    return input;
}

void writeEntries()
{
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray exec = i == 0 ? "true" : "benchapp" + n + " %U";
        g_home->writeFile("system/applications/vendor" + QString::number(i % 10) + "/app" + QString::number(i) + ".desktop",
                          "[Desktop Entry]\nType=Application\nVersion=1.5\nName=" + (i == 0 ? QByteArray("Zyxwvutsrq") : "Application " + n)
                              + "\nName[de]=Anwendung " + n + "\nGenericName=Tool " + n
                              + "\nComment=Does things number " + n + "\nKeywords=alpha;beta;gamma" + n + ";\nExec=" + exec
                              + "\nIcon=app" + n + "\nCategories=Utility;\nTerminal=false\n");
    }
}

void BM_ColdScan(benchmark::State& state)
{
    const auto input = benchInput();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto result = kv::scanApplications(input);
        record("cold", double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UnchangedRescan(benchmark::State& state)
{
    auto input = benchInput();
    input.previous = kv::scanApplications(input).cache;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto result = kv::scanApplications(input);
        record("rescan", double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RofiDrun(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess rofi;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", g_home->path() + "/data");
        environment.insert("XDG_DATA_DIRS", g_home->path() + "/system");
        rofi.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        rofi.start("rofi", {"-show", "drun", "-filter", "Zyxwvutsrq", "-auto-select", "-no-drun-use-desktop-cache"});
        if (!rofi.waitForFinished(10000)) {
            rofi.kill();
            rofi.waitForFinished(2000);
            state.SkipWithError("rofi did not finish");
            return;
        }
        record("rofi", double(timer.nsecsElapsed()) / 1e6);
    }
}
BENCHMARK(BM_RofiDrun)->Unit(benchmark::kMillisecond)->Iterations(10);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::TemporaryHome home;
    g_home = &home;
    writeEntries();
    kv::testing::XServer server;
    if (!server.isRunning())
        std::fprintf(stderr, "no X server for rofi: %s\n", qPrintable(server.error()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double rofi = median(g_samples["rofi"]);
    std::printf("median ms: cold scan %.3f, unchanged rescan %.3f, rofi drun %.3f\n", median(g_samples["cold"]),
                median(g_samples["rescan"]), rofi);
    if (rofi > 0) {
        std::printf("cold scan / rofi = %.3f\n", median(g_samples["cold"]) / rofi);
        std::printf("unchanged rescan / rofi = %.3f\n", median(g_samples["rescan"]) / rofi);
    }
    return 0;
}
