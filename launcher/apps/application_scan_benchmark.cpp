// A cold scan and an unchanged rescan of 500 desktop entries. The peer scans the same folders
// in process: a small program on GLib's g_app_info_get_all(), timed inside a fresh process
// (GLib keeps what it read for the process's life, so only its first call is a cold scan).
// As a whole-program comparison, rofi's drun mode on the same entries: rofi is started under
// Xvfb with a filter that leaves one entry and -auto-select, so it reads every entry, starts
// that one (Exec=true) and exits. Prints the medians and the ratios.

#include "launcher/apps/application_scan.h"
#include "launcher/apps/desktop_entry.h"
#include "testing/bench_support.h"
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

// The report rows in main spell out "500 entries" in their text, so a change here has to be made
// there too.
constexpr int kEntries = 500;
// Filled by the benchmarks under the keys "cold", "rescan", "gio" and "rofi", which main reads
// back by the same strings; a key spelled differently on one side would lose its figure.
kv::bench::Samples g_samples;
// Points at an object on main's stack. The benchmarks use it without a null check, so main sets it
// before it runs them.
kv::testing::TemporaryHome* g_home = nullptr;
// Counts from the latest iteration on either side, printed beside the times to show whether both
// read the same number of entries. A count stays 0 when its benchmark does not run.
std::size_t g_found = 0, g_peerFound = 0;

void record(const char* name, double ms) { g_samples.add(name, ms); }

// Starts from the machine's own settings, then replaces the folders, so that the applications
// installed on the machine do not enter the figures.
kv::ApplicationScanInput benchInput()
{
    kv::ApplicationScanInput input = kv::ApplicationScanInput::fromEnvironment();
    input.dataHome = g_home->path() + "/data";
    input.dataDirs = {g_home->path() + "/system"};
    // "de-DE" leads to the keys de_DE and de, so the scan has Name[de] to look up besides the
    // plain Name.
    input.locales = kv::desktopEntryLocales({"de-DE"});
    return input;
}

// Entry 0 alone carries the name Zyxwvutsrq, which BM_RofiDrun passes as its filter, and its Exec
// is a bare "true" that ends at once. Renaming it here means changing the filter too.
void writeEntries()
{
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Every Exec names a program that exists: GLib drops entries whose program it cannot find.
        const QByteArray exec = i == 0 ? "true" : "true benchapp" + n + " %U";
        // i % 10 spreads the files over ten sub-folders of 50: entry 17 becomes
        // vendor7/app17.desktop. The scan therefore has to descend into folders as well as read
        // files.
        g_home->writeFile("system/applications/vendor" + QString::number(i % 10) + "/app" + QString::number(i) + ".desktop",
                          "[Desktop Entry]\nType=Application\nVersion=1.5\nName=" + (i == 0 ? QByteArray("Zyxwvutsrq") : "Application " + n)
                              + "\nName[de]=Anwendung " + n + "\nGenericName=Tool " + n
                              + "\nComment=Does things number " + n + "\nKeywords=alpha;beta;gamma" + n + ";\nExec=" + exec
                              + "\nIcon=app" + n + "\nCategories=Utility;\nTerminal=false\n");
    }
}

// Cold means without the cache of an earlier scan; the operating system may well hold the files in
// memory already. The clock is read right after the scan, so counting the entries and freeing the
// result stay out of the sample.
void BM_ColdScan(benchmark::State& state)
{
    const auto input = benchInput();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto result = kv::scanApplications(input);
        // Nanoseconds to milliseconds: 2,500,000 ns is recorded as 2.5.
        record("cold", double(timer.nsecsElapsed()) / 1e6);
        g_found = result.entries.size();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_UnchangedRescan(benchmark::State& state)
{
    auto input = benchInput();
    // This full scan runs before the timed loop. Its cache is kept for all the iterations, so each
    // of them compares the files with the same earlier state.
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

void BM_GioPeer(benchmark::State& state)
{
    // Set on this process itself, so the values remain in place after the benchmark ends.
    qputenv("XDG_DATA_HOME", (g_home->path() + "/data").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (g_home->path() + "/system").toLocal8Bit());
    const std::string peer = (QCoreApplication::applicationDirPath() + "/gio_app_scan_peer").toStdString();
    for (auto _ : state) {
        std::string output;
        const auto run = kv::bench::runChild({peer}, &output);
        // The peer prints its entry count and its time with a space between, such as "500 3.2".
        // value() gives an empty array for a missing field, so short output fails the number
        // conversion instead of reading past the list.
        const QList<QByteArray> fields = QByteArray::fromStdString(output).trimmed().split(' ');
        bool ok = false;
        const double ms = fields.value(1).toDouble(&ok);
        if (!run.started || run.exitCode != 0 || !ok) {
            state.SkipWithError("the GLib peer did not run");
            return;
        }
        g_peerFound = fields.value(0).toULongLong();
        record("gio", ms);
    }
}
BENCHMARK(BM_GioPeer)->Unit(benchmark::kMillisecond)->Iterations(20);

// The sample covers the life of the process, from start to exit, not just its reading of the
// entries. The folders go into the child's environment alone, unlike in BM_GioPeer.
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
        // This is also false when rofi cannot be started, so a machine without rofi ends up here.
        // The second wait lets the killed process end before the QProcess is destroyed.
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

} // namespace

// Order matters: the application object comes first because the peer's path is derived from it,
// the entries must be on disk before any scan, and the X server has to be up before rofi is
// started.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::TemporaryHome home;
    g_home = &home;
    writeEntries();
    kv::testing::XServer server;
    // Not fatal, because the scans and the GLib peer need no display.
    if (!server.isRunning())
        std::fprintf(stderr, "no X server for rofi: %s\n", qPrintable(server.error()));
    kv::bench::runBenchmarks(argc, argv);
    using kv::bench::Figure;
    const double cold = g_samples.median("cold"), rescan = g_samples.median("rescan"), gio = g_samples.median("gio"),
                 rofi = g_samples.median("rofi");
    std::printf("median ms: cold scan %.3f (%zu entries), unchanged rescan %.3f, GLib g_app_info_get_all %.3f (%zu entries), "
                "rofi drun %.3f\n",
                cold, g_found, rescan, gio, g_peerFound, rofi);
    // Without a time from the peer there is nothing to compare with, so a failure row takes the
    // place of both comparisons.
    if (gio > 0) {
        kv::bench::reportRow("application scan, 500 entries, cold, median (peer: GLib g_app_info_get_all, in process)",
                             Figure{cold, "ms"}, Figure{gio, "ms"});
        kv::bench::reportRow("application scan, 500 entries, unchanged rescan, median (peer: GLib, cold)", Figure{rescan, "ms"},
                             Figure{gio, "ms"});
    } else {
        kv::bench::reportFailure("application scan (peer: GLib g_app_info_get_all)", "the GLib peer did not run");
    }
    // A missing rofi just leaves its row out; no failure is reported for it.
    if (rofi > 0)
        kv::bench::reportRow("application scan, cold, median (whole program: rofi -show drun reading every entry, exit)",
                             Figure{cold, "ms"}, Figure{rofi, "ms"});
    return 0;
}
