// The program's start and its resident shortcut, under a private Xvfb with openbox, over the
// same 500 desktop entries for both sides (real-looking names, generic names, keywords, some
// translated names, theme icons) in a temporary home. Not run by CI.
//
//   start → first frame    `kestrova` launched cold (as a user does, so the start shows the
//                          palette and builds its panel) until the palette's window is mapped
//                          and its first frame is drawn into it (the first X DAMAGE report
//                          inside the window), against `rofi -show drun` launched until its
//                          window is mapped and exposed
//   shortcut → frame       resident kestrova: XTest presses the launcher shortcut until the
//                          palette's window is mapped and drawn (the shortcut hides it between
//                          presses); compared with one 60 Hz frame, not with a cold start
//   toggle → frame         resident kestrova: a second process `kestrova toggle` is started
//                          until the palette's window is mapped and drawn, against rofi's cold
//                          start (both are a process a desktop shortcut starts)
//
// Every wait blocks on the X connection (poll on its descriptor) with a deadline; nothing spins.
// KV_BENCH_EXPANDED=1 opens the palette expanded, its rows and icons on screen at every show;
// KV_BENCH_KESTROVA_LOG names a file that receives the resident program's output (its signposts);
// KV_BENCH_START_LOG one that collects the output of every cold start. KV_BENCH_BASELINE names
// another build of the program, started cold in turn with ours and rofi, for a row of ours
// against it (a change measured against the build before it, under the same load);
// KV_BENCH_START_RUNS the number of cold starts of each (20).
#include "app/bench_home.h"
#include "app/bench_window_watch.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

namespace kv {
namespace {

using bench::WindowWatch;


bench::Samples g_samples;
testing::TemporaryHome* g_home = nullptr;

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

WindowWatch* g_watch = nullptr;

QProcessEnvironment kestrovaEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.kestrova.perf.debug=true"));
    // Launched as a user launches it: the start opens the palette.
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    return environment;
}

void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool drawnIn(const WindowWatch::Window& w) { return w.overrideRedirect && w.drawn.has_value(); }

// One start of ours: the time to its first drawn palette frame, none when it never drew.
// `sample`: the name its times are kept under.
std::optional<double> startKestrovaOnce(const QString& binary = QStringLiteral(KESTROVA_BINARY),
                                        const std::string& sample = "start to first frame")
{
    g_watch->reset();
    QProcess kestrova;
    kestrova.setProcessEnvironment(kestrovaEnvironment());
    // KV_BENCH_START_LOG collects every cold start's output (signposts, loader statistics).
    if (const char* path = std::getenv("KV_BENCH_START_LOG")) {
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.setStandardOutputFile(QString::fromLocal8Bit(path), QIODevice::Append);
    } else {
        kestrova.setStandardOutputFile(QProcess::nullDevice());
        kestrova.setStandardErrorFile(QProcess::nullDevice());
    }
    const auto start = SteadyClock::now();
    kestrova.start(binary, {});
    const auto* palette = g_watch->waitFor(start + std::chrono::seconds(20), drawnIn);
    std::optional<double> ms;
    if (palette) {
        ms = std::chrono::duration<double, std::milli>(*palette->drawn - start).count();
        g_samples.add(sample, *ms);
        if (sample == "start to first frame")
            g_samples.add("start to mapped", std::chrono::duration<double, std::milli>(*palette->mapped - start).count());
    }
    stopProcess(kestrova);
    return ms;
}

// One start of the peer: the time until its window is mapped and exposed.
std::optional<double> startRofiOnce()
{
    g_watch->reset();
    QProcess rofi;
    rofi.setStandardOutputFile(QProcess::nullDevice());
    rofi.setStandardErrorFile(QProcess::nullDevice());
    const auto start = SteadyClock::now();
    rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun")});
    const auto* window = g_watch->waitFor(start + std::chrono::seconds(10),
                                          [](const WindowWatch::Window& w) { return w.exposed.has_value(); });
    std::optional<double> ms;
    if (window) {
        ms = std::chrono::duration<double, std::milli>(*window->exposed - start).count();
        g_samples.add("rofi start", *ms);
    }
    rofi.kill();
    rofi.waitForFinished(2000);
    return ms;
}

// The two sides take turns, so a change of the machine's load falls on both alike.
void BM_StartAgainstRofi(benchmark::State& state)
{
    const char* baseline = std::getenv("KV_BENCH_BASELINE");
    const bool withBaseline = baseline && *baseline;
    bool baselineFirst = false;
    for (auto _ : state) {
        // With a baseline build the two builds also swap places each turn, so neither always
        // follows rofi.
        if (withBaseline && baselineFirst && !startKestrovaOnce(QString::fromLocal8Bit(baseline), "baseline start")) {
            state.SkipWithError("the baseline build's palette was not drawn within 20 s");
            return;
        }
        const auto ours = startKestrovaOnce();
        if (!ours) {
            state.SkipWithError("kestrova's palette was not drawn within 20 s");
            return;
        }
        if (withBaseline && !baselineFirst && !startKestrovaOnce(QString::fromLocal8Bit(baseline), "baseline start")) {
            state.SkipWithError("the baseline build's palette was not drawn within 20 s");
            return;
        }
        baselineFirst = !baselineFirst;
        if (!startRofiOnce()) {
            state.SkipWithError("rofi did not map and expose a window");
            return;
        }
        state.SetIterationTime(*ours / 1000);
    }
}
// KV_BENCH_START_RUNS: cold starts of each side (20), more to tell a small change from the noise.
int startRuns()
{
    const char* runs = std::getenv("KV_BENCH_START_RUNS");
    const int n = runs ? std::atoi(runs) : 0;
    return n > 0 ? n : 20;
}
BENCHMARK(BM_StartAgainstRofi)->UseManualTime()->Iterations(startRuns())->Unit(benchmark::kMillisecond);

// The resident palette shown and hidden again, `runs` times: by the launcher shortcut, or by a
// second process `kestrova toggle` (as a desktop's own shortcut settings start it), timed from
// the key press or the process start to the drawn window.
enum class ShowBy { shortcut, toggleCommand };

void measureResidentShows(benchmark::State& state, ShowBy by, const char* sampleName)
{
    QProcess kestrova;
    QProcessEnvironment environment = kestrovaEnvironment();
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench")); // starts hidden
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    const auto started = SteadyClock::now();
    while (!output.contains("ready") && msSince(started) < 20000) {
        kestrova.waitForReadyRead(1000);
        output += kestrova.readAll();
    }
    auto driver = X11Session::open();
    if (!output.contains("ready") || !driver) {
        state.SkipWithError("kestrova did not get ready");
        stopProcess(kestrova);
        return;
    }
    std::vector<std::unique_ptr<QProcess>> toggles;
    auto shortcut = [&] {
        if (by == ShowBy::toggleCommand) {
            auto toggle = std::make_unique<QProcess>();
            toggle->setProcessEnvironment(kestrovaEnvironment());
            toggle->start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("toggle")});
            toggles.push_back(std::move(toggle));
            return;
        }
        for (std::uint8_t key : bench::kLauncherShortcut)
            (*driver)->postKey(key, true);
        for (auto it = std::rbegin(bench::kLauncherShortcut); it != std::rend(bench::kLauncherShortcut); ++it)
            (*driver)->postKey(*it, false);
        (*driver)->flush();
    };
    // One show and hide; the time to the drawn window, or none.
    auto showAndHide = [&]() -> std::optional<double> {
        g_watch->reset();
        const auto start = SteadyClock::now();
        shortcut();
        const auto* palette = g_watch->waitFor(start + std::chrono::seconds(5), drawnIn);
        output += kestrova.readAll();
        if (!palette)
            return std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(*palette->drawn - start).count();
        // The same shortcut hides it again once the palette has taken the keyboard; the next
        // press starts only once it is gone and focus is back.
        const xcb_window_t id = palette->id;
        g_watch->settle(std::chrono::milliseconds(50));
        shortcut();
        const bool hidden = g_watch->waitFor(SteadyClock::now() + std::chrono::seconds(5), [id](const WindowWatch::Window& w) {
            return w.id == id && w.unmapped && *w.unmapped > *w.mapped;
        }) != nullptr;
        output += kestrova.readAll();
        g_watch->settle(std::chrono::milliseconds(50));
        return hidden ? std::optional<double>(ms) : std::nullopt;
    };
    struct OutputLog {
        QProcess& process;
        QByteArray& output;
        ~OutputLog()
        {
            if (const char* path = std::getenv("KV_BENCH_KESTROVA_LOG")) {
                output += process.readAll();
                QFile file(QString::fromLocal8Bit(path));
                if (file.open(QIODevice::WriteOnly))
                    file.write(output);
            }
        }
    } log {kestrova, output};
    // The first show builds the panel; the ones measured find it resident.
    if (!showAndHide()) {
        state.SkipWithError("the palette did not appear");
        stopProcess(kestrova);
        return;
    }
    for (auto _ : state) {
        const auto ms = showAndHide();
        if (!ms) {
            state.SkipWithError("the palette did not appear");
            break;
        }
        g_samples.add(sampleName, *ms);
        state.SetIterationTime(*ms / 1000);
    }
    for (const auto& toggle : toggles)
        toggle->waitForFinished(5000);
    stopProcess(kestrova);
}

void BM_ShortcutToPalette(benchmark::State& state) { measureResidentShows(state, ShowBy::shortcut, "shortcut to palette"); }
BENCHMARK(BM_ShortcutToPalette)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_ToggleCommandToPalette(benchmark::State& state)
{
    measureResidentShows(state, ShowBy::toggleCommand, "toggle command to palette");
}
BENCHMARK(BM_ToggleCommandToPalette)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure("start → first frame", "no X server: " + server.error().toStdString());
        return 1;
    }
    kv::testing::TemporaryHome home;
    kv::g_home = &home;
    kv::bench::writeProgramHome(home, std::getenv("KV_BENCH_EXPANDED") != nullptr);
    kv::WindowWatch watch;
    if (!watch.ok()) {
        kv::bench::reportFailure("start → first frame", "the X server has no DAMAGE extension");
        return 1;
    }
    kv::g_watch = &watch;
    kv::bench::runBenchmarks(argc, argv);

    using kv::bench::Figure;
    const auto& s = kv::g_samples;
    for (const char* name : {"start to first frame", "start to mapped", "baseline start", "rofi start", "shortcut to palette",
                             "toggle command to palette"})
        std::printf("%-22s p50 %8.2f ms  p95 %8.2f ms  (%zu samples)\n", name, s.percentile(name, 0.5),
                    s.percentile(name, 0.95), s[name].size());
    if (s["start to first frame"].empty() || s["rofi start"].empty()) {
        kv::bench::reportFailure("start → first frame (peer: rofi -show drun → mapped, exposed)", "a side did not finish");
    } else {
        const double ours = s.median("start to first frame"), rofi = s.median("rofi start");
        kv::bench::reportRow("start → first painted palette, median (peer: rofi -show drun → mapped and exposed)",
                             Figure{ours, "ms"}, Figure{rofi, "ms"}, "≤ 1.0× (aim 0.5×)", ours <= rofi);
    }
    if (!s["baseline start"].empty() && !s["start to first frame"].empty()) {
        const double ours = s.median("start to first frame"), baseline = s.median("baseline start");
        kv::bench::reportRow("start → first painted palette, median (peer: the KV_BENCH_BASELINE build, same events)",
                             Figure{ours, "ms"}, Figure{baseline, "ms"});
    }
    if (s["toggle command to palette"].empty() || s["rofi start"].empty()) {
        kv::bench::reportFailure("kestrova toggle → painted palette (peer: rofi -show drun → mapped, exposed)", "a side did not finish");
    } else {
        const double ours = s.median("toggle command to palette"), rofi = s.median("rofi start");
        kv::bench::reportRow("`kestrova toggle` process start → painted palette, median (peer: rofi -show drun → mapped and exposed)",
                             Figure{ours, "ms"}, Figure{rofi, "ms"}, "≤ 1.0×", ours <= rofi);
    }
    if (s["shortcut to palette"].empty()) {
        kv::bench::reportFailure("resident shortcut → painted palette", "the palette did not appear");
    } else {
        const double p95 = s.percentile("shortcut to palette", 0.95);
        kv::bench::reportRow("resident shortcut → painted palette, p95 (budget: one 60 Hz frame)", Figure{p95, "ms"},
                             std::nullopt, "≤ 16.7 ms", p95 <= 16.7);
    }
    return 0;
}
