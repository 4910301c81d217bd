// The program's start and its resident shortcut, under a private Xvfb with openbox, over the
// same 500 desktop entries for both sides (real-looking names, generic names, keywords, some
// translated names, theme icons) in a temporary home like a user's. Not run by CI.
//
//   start → palette shown  `kestrova` launched cold (as a user does, so the start shows the
//                          palette and builds its panel) until the frame that shows the palette's
//                          content, read back from the X server: the first frame that already
//                          looks like the window at rest (nothing drawn for 250 ms); compact and
//                          expanded palettes in turn, against `rofi -show drun` launched until
//                          the same event in its window (not its Expose, which comes before it
//                          draws)
//   fresh install → shown  the same with Kestrova's data, caches and settings removed first: the
//                          first-run window's content; a palette mapped during that start counts
//                          as shown under the first-run window
//   toolkit floor          the same events for a bare Qt Widgets window of each form
//                          (toolkit_floor_window: a search field, the expanded and first-run forms
//                          with a list of eight names), started in the same turns: what the
//                          toolkit alone costs a start, before any of the program's own work
//   our-binary floor       the same window shown by the program this benchmark was built with,
//                          in its measuring mode (KESTROVA_BARE_WINDOW), in the same turns: what
//                          the program's size costs (its loading, its static data) before any of
//                          its work
//   shortcut → frame       resident kestrova: XTest presses the launcher shortcut until the
//                          palette's window is mapped and drawn (the shortcut hides it between
//                          presses); compared with one 60 Hz frame, not with a cold start
//   toggle → frame         resident kestrova: a second process `kestrova toggle` is started
//                          until the palette's window is mapped and drawn, against rofi's cold
//                          start (both are a process a desktop shortcut starts)
//
// Every wait blocks on the X connection (poll on its descriptor) with a deadline; nothing spins.
// KV_BENCH_EXPANDED=1 makes the resident rows open the palette expanded, its rows and icons on
// screen at every show;
// KV_BENCH_KESTROVA_LOG names a file that receives the resident program's output (its signposts);
// KV_BENCH_START_LOG one that collects the output of every cold start of ours and of the toolkit
// floor, each after a line with its launch time on the monotonic clock and each of ours followed
// by the times read. KV_BENCH_BASELINE names
// another build of the program, started cold in each form in turn with ours and rofi, for a row
// of ours against it per form (a change measured against the build before it, under the same
// load);
// KV_BENCH_BINARY names the build started as ours (the one this benchmark was built with), so
// that two builds can swap places between sittings;
// KV_BENCH_START_RUNS the number of cold starts of each form (20); KV_BENCH_FRAMES_TRACE=1
// prints how much of its content each frame read back showed.
//
// Every side starts on the session bus named by DBUS_SESSION_BUS_ADDRESS (run-all.sh gives each
// benchmark a private one); run without one, the benchmark starts a bus of its own for all of them.
#include "bench/bench_home.h"
#include "bench/bench_window_watch.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/private_bus.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// How long a window must draw nothing to be at rest, and the longest a start may keep drawing.
constexpr auto kAtRest = std::chrono::milliseconds(250);
constexpr auto kLongestSettling = std::chrono::seconds(3);

// The time from `start` to the frame of `window` that shows its content.
std::optional<double> contentShownAfter(SteadyClock::time_point start, xcb_window_t window)
{
    const auto frames = g_watch->captureFrames(window, kAtRest, SteadyClock::now() + kLongestSettling);
    const auto shown = WindowWatch::firstShowingContent(frames);
    if (!shown)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(*shown - start).count();
}

enum class StartForm { compact, expanded, fresh };

struct FormNames {
    const char* sample;        // the name the times of ours are kept under
    const char* floorArgument; // the toolkit floor's window of the same form
};

FormNames formNames(StartForm form)
{
    switch (form) {
    case StartForm::compact:
        return {"start to compact palette", "compact"};
    case StartForm::expanded:
        return {"start to expanded palette", "expanded"};
    case StartForm::fresh:
        return {"fresh start to first-run window", "framed"};
    }
    return {"", ""};
}

const char* sampleName(StartForm form) { return formNames(form).sample; }

int g_paletteUnderFirstRun = 0;

// With KV_BENCH_START_LOG, a line naming a start and its launch time on the monotonic clock.
void logLaunch(const std::string& what, SteadyClock::time_point start)
{
    const char* path = std::getenv("KV_BENCH_START_LOG");
    if (!path)
        return;
    QFile log(QString::fromLocal8Bit(path));
    if (log.open(QIODevice::Append))
        log.write(QStringLiteral("launch %1 at %2 s\n")
                      .arg(QString::fromStdString(what))
                      .arg(std::chrono::duration<double>(start.time_since_epoch()).count(), 0, 'f', 6)
                      .toUtf8());
}

// The build started as ours.
QString ourBinary()
{
    const char* named = std::getenv("KV_BENCH_BINARY");
    return named && *named ? QString::fromLocal8Bit(named) : QStringLiteral(KESTROVA_BINARY);
}

// One start of ours: the time to the frame that shows its first window's content, none when it
// never drew. `sample`: the name its times are kept under.
std::optional<double> startKestrovaOnce(StartForm form, const QString& binary = ourBinary(), std::string sample = {})
{
    if (sample.empty())
        sample = sampleName(form);
    if (form == StartForm::fresh)
        bench::removeProgramState(*g_home);
    else
        bench::writeProgramState(*g_home, form == StartForm::expanded);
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
    // The launch's time on the monotonic clock, against which the program's own timestamps read;
    // written once the child runs, so the writing is no part of the time measured.
    logLaunch(sample + " " + binary.toStdString(), start);
    // A fresh install shows the first-run window, which the window manager frames; a later
    // start shows the palette, a window of its own placing.
    const auto* shown = g_watch->waitFor(start + std::chrono::seconds(20), [form](const WindowWatch::Window& w) {
        return w.drawn.has_value() && w.overrideRedirect == (form != StartForm::fresh);
    });
    std::optional<double> ms;
    if (shown) {
        const xcb_window_t id = shown->id;
        const double firstDrawing = std::chrono::duration<double, std::milli>(*shown->drawn - start).count();
        if (form != StartForm::fresh) {
            g_samples.add(sample + " (first drawing)", std::chrono::duration<double, std::milli>(*shown->drawn - start).count());
            g_samples.add(sample + " (mapped)", std::chrono::duration<double, std::milli>(*shown->mapped - start).count());
        }
        ms = contentShownAfter(start, id);
        if (ms)
            g_samples.add(sample, *ms);
        if (const char* path = std::getenv("KV_BENCH_START_LOG")) {
            QFile log(QString::fromLocal8Bit(path));
            if (log.open(QIODevice::Append))
                log.write(QStringLiteral("shown after %1 ms (first drawing %2 ms)\n")
                              .arg(ms ? *ms : -1.0, 0, 'f', 2)
                              .arg(firstDrawing, 0, 'f', 2)
                              .toUtf8());
        }
        if (form == StartForm::fresh) {
            // The first-run window stands alone: a palette beside it would be under it.
            g_watch->settle(kAtRest);
            for (xcb_window_t other : g_watch->order())
                if (const auto* w = g_watch->find(other); w && w->overrideRedirect && w->mapped) {
                    ++g_paletteUnderFirstRun;
                    break;
                }
        }
    }
    stopProcess(kestrova);
    return ms;
}

// Which bare window a floor start shows: the toolkit's own program, or ours in its measuring mode.
enum class FloorOf { toolkit, ourBinary };

const char* floorPrefix(FloorOf of) { return of == FloorOf::toolkit ? "toolkit floor " : "our-binary floor "; }

// One start of the bare Qt Widgets window of `form`, timed to the same event as ours: by the
// toolkit floor's program, or by the program this benchmark was built with, KESTROVA_BARE_WINDOW
// set, which shows the same window after the program's own loading and none of its work.
std::optional<double> startFloorOnce(StartForm form, FloorOf of = FloorOf::toolkit)
{
    g_watch->reset();
    QProcess floor;
    QProcessEnvironment environment = kestrovaEnvironment();
    const QString formArgument = QString::fromLatin1(formNames(form).floorArgument);
    if (of == FloorOf::ourBinary)
        environment.insert(QStringLiteral("KESTROVA_BARE_WINDOW"), formArgument);
    floor.setProcessEnvironment(environment);
    if (const char* path = std::getenv("KV_BENCH_START_LOG")) {
        floor.setProcessChannelMode(QProcess::MergedChannels);
        floor.setStandardOutputFile(QString::fromLocal8Bit(path), QIODevice::Append);
    } else {
        floor.setStandardOutputFile(QProcess::nullDevice());
        floor.setStandardErrorFile(QProcess::nullDevice());
    }
    // The measuring mode is the build's this benchmark was built with, whichever build is ours.
    const QString binary = of == FloorOf::toolkit ? QStringLiteral(TOOLKIT_FLOOR_BINARY) : QStringLiteral(KESTROVA_BINARY);
    const std::string sample = floorPrefix(of) + std::string(sampleName(form));
    const auto start = SteadyClock::now();
    if (of == FloorOf::toolkit)
        floor.start(binary, {formArgument});
    else
        floor.start(binary, {});
    logLaunch(sample + " " + binary.toStdString(), start);
    const auto* shown = g_watch->waitFor(start + std::chrono::seconds(10), [form](const WindowWatch::Window& w) {
        return w.drawn.has_value() && w.overrideRedirect == (form != StartForm::fresh);
    });
    std::optional<double> ms;
    if (shown) {
        ms = contentShownAfter(start, shown->id);
        if (ms)
            g_samples.add(sample, *ms);
    }
    stopProcess(floor);
    return ms;
}

// One start of the peer: the time until the frame that shows its content.
std::optional<double> startRofiOnce()
{
    g_watch->reset();
    QProcess rofi;
    rofi.setStandardOutputFile(QProcess::nullDevice());
    rofi.setStandardErrorFile(QProcess::nullDevice());
    const auto start = SteadyClock::now();
    rofi.start(QStringLiteral("rofi"), {QStringLiteral("-show"), QStringLiteral("drun")});
    const auto* window = g_watch->waitFor(start + std::chrono::seconds(10),
                                          [](const WindowWatch::Window& w) { return w.drawn.has_value(); });
    std::optional<double> ms;
    if (window) {
        if (window->exposed)
            g_samples.add("rofi start (exposed)", std::chrono::duration<double, std::milli>(*window->exposed - start).count());
        ms = contentShownAfter(start, window->id);
        if (ms)
            g_samples.add("rofi start", *ms);
    }
    rofi.kill();
    rofi.waitForFinished(2000);
    return ms;
}

// The two sides take turns, so a change of the machine's load falls on both alike; each form
// of ours is followed by a start of rofi.
void BM_StartAgainstRofi(benchmark::State& state)
{
    const char* baseline = std::getenv("KV_BENCH_BASELINE");
    const bool withBaseline = baseline && *baseline;
    bool baselineFirst = false;
    for (auto _ : state) {
        double total = 0;
        for (StartForm form : {StartForm::compact, StartForm::expanded, StartForm::fresh}) {
            // With a baseline build the two builds also swap places each turn, so neither always
            // follows rofi.
            const auto runBaseline = [&] {
                return !withBaseline
                    || startKestrovaOnce(form, QString::fromLocal8Bit(baseline), std::string("baseline ") + sampleName(form)).has_value();
            };
            if (baselineFirst && !runBaseline()) {
                state.SkipWithError("the baseline build's first window was not drawn within 20 s");
                return;
            }
            const auto ours = startKestrovaOnce(form);
            if (!ours) {
                state.SkipWithError(form == StartForm::fresh ? "kestrova's first-run window was not drawn within 20 s"
                                                             : "kestrova's palette was not drawn within 20 s");
                return;
            }
            if (!baselineFirst && !runBaseline()) {
                state.SkipWithError("the baseline build's first window was not drawn within 20 s");
                return;
            }
            // The two floors swap places each turn too.
            const std::array<FloorOf, 2> floors = baselineFirst ? std::array{FloorOf::ourBinary, FloorOf::toolkit}
                                                                : std::array{FloorOf::toolkit, FloorOf::ourBinary};
            for (FloorOf of : floors)
                if (!startFloorOnce(form, of)) {
                    state.SkipWithError(of == FloorOf::toolkit ? "the bare Qt Widgets window was not drawn within 10 s"
                                                               : "our binary's bare window was not drawn within 10 s");
                    return;
                }
            if (!startRofiOnce()) {
                state.SkipWithError("rofi did not map and draw a window");
                return;
            }
            total += *ours;
        }
        baselineFirst = !baselineFirst;
        state.SetIterationTime(total / 3000);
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
    bench::writeProgramState(*g_home, std::getenv("KV_BENCH_EXPANDED") != nullptr);
    QProcess kestrova;
    QProcessEnvironment environment = kestrovaEnvironment();
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench")); // starts hidden
    kestrova.setProcessEnvironment(environment);
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    kestrova.start(ourBinary(), {});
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
            toggle->start(ourBinary(), {QStringLiteral("toggle")});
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
    bench::ProgramOutputLog log{kestrova, output};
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
    // Every side starts on a session bus, as in a user's session. With none named, the D-Bus
    // library in the toolkit floor's start (its accessibility bridge) finds one through the X
    // server or has dbus-launch start one, work neither our start nor a user's session does, and
    // the floor's times read that too. run-all.sh names a private bus; run on its own, the
    // benchmark starts one.
    std::optional<kv::testing::PrivateBus> bus;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        bus.emplace();
        if (bus->address().isEmpty()) {
            kv::bench::reportFailure("start → first frame", "no session bus: dbus-daemon did not start");
            return 1;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure("start → first frame", "no X server: " + server.error().toStdString());
        return 1;
    }
    kv::testing::TemporaryHome home;
    kv::g_home = &home;
    kv::bench::writeProgramHome(home);
    kv::WindowWatch watch;
    if (!watch.ok()) {
        kv::bench::reportFailure("start → first frame", "the X server has no DAMAGE extension");
        return 1;
    }
    kv::g_watch = &watch;
    kv::bench::runBenchmarks(argc, argv);

    using kv::bench::Figure;
    const auto& s = kv::g_samples;
    for (const char* name : {"start to compact palette", "start to compact palette (first drawing)", "start to compact palette (mapped)",
                             "start to expanded palette", "start to expanded palette (first drawing)",
                             "fresh start to first-run window", "baseline start to compact palette",
                             "baseline start to expanded palette", "baseline fresh start to first-run window",
                             "toolkit floor start to compact palette", "toolkit floor start to expanded palette",
                             "toolkit floor fresh start to first-run window", "our-binary floor start to compact palette",
                             "our-binary floor start to expanded palette", "our-binary floor fresh start to first-run window",
                             "rofi start",
                             "rofi start (exposed)",
                             "shortcut to palette", "toggle command to palette"})
        std::printf("%-42s p50 %8.2f ms  p95 %8.2f ms  (%zu samples)\n", name, s.percentile(name, 0.5),
                    s.percentile(name, 0.95), s[name].size());
    const auto startRow = [&](const char* sample, const std::string& what, bool fresh) {
        if (s[sample].empty() || s["rofi start"].empty()) {
            kv::bench::reportFailure(what, "a side did not finish");
            return;
        }
        const double ours = s.median(sample), rofi = s.median("rofi start");
        const bool alone = !fresh || kv::g_paletteUnderFirstRun == 0;
        kv::bench::reportRow(what, Figure{ours, "ms"}, Figure{rofi, "ms"}, fresh ? "≤ 0.6×, no palette under it" : "≤ 0.6×",
                             ours <= 0.6 * rofi && alone);
    };
    const std::string peer = "(peer: rofi -show drun → its content drawn, both read back from the X server)";
    startRow("start to compact palette", "start → compact palette shown, 500 applications, median " + peer, false);
    startRow("start to expanded palette", "start → expanded palette shown, 500 applications, median " + peer, false);
    startRow("fresh start to first-run window",
             "fresh install start → first-run window shown (palettes shown under it: " + std::to_string(kv::g_paletteUnderFirstRun) +
                 "), median " + peer,
             true);
    // The toolkit's own floor for each form, against rofi and under ours: a start of ours that
    // reads close to it spends little beyond what any Qt Widgets window costs.
    const std::pair<const char*, const char*> floors[] = {
        {"start to compact palette", "bare Qt Widgets window with a search field, palette-placed, compact size"},
        {"start to expanded palette", "bare Qt Widgets window with a search field and a list of 8 names, palette-placed, expanded size"},
        {"fresh start to first-run window", "bare Qt Widgets window with a search field and a list of 8 names, framed, first-run size"}};
    for (const auto& [sample, what] : floors) {
        const std::string floorSample = std::string("toolkit floor ") + sample;
        if (s[floorSample].empty() || s["rofi start"].empty() || s[sample].empty()) {
            kv::bench::reportFailure(std::string("toolkit floor: ") + what, "a side did not finish");
            continue;
        }
        kv::bench::reportRow(std::string("toolkit floor: start → ") + what + " shown, median " + peer,
                             Figure{s.median(floorSample), "ms"}, Figure{s.median("rofi start"), "ms"});
        kv::bench::reportRow(std::string(sample) + ", median (peer: the toolkit floor of the same form, same events)",
                             Figure{s.median(sample), "ms"}, Figure{s.median(floorSample), "ms"});
        // The program's own binary showing the same bare window: what its size alone costs a
        // start over the toolkit's, and what its work costs over its size.
        const std::string ownFloorSample = std::string("our-binary floor ") + sample;
        if (s[ownFloorSample].empty()) {
            kv::bench::reportFailure(std::string("our-binary floor: ") + what, "a side did not finish");
            continue;
        }
        kv::bench::reportRow(std::string("our-binary floor: ") + what + " shown by kestrova's own binary, median "
                                 "(peer: the toolkit floor of the same form, same events)",
                             Figure{s.median(ownFloorSample), "ms"}, Figure{s.median(floorSample), "ms"});
        kv::bench::reportRow(std::string(sample) + ", median (peer: the our-binary floor of the same form, same events)",
                             Figure{s.median(sample), "ms"}, Figure{s.median(ownFloorSample), "ms"});
    }
    for (const char* sample : {"start to compact palette", "start to expanded palette", "fresh start to first-run window"}) {
        const std::string baselineSample = std::string("baseline ") + sample;
        if (s[baselineSample].empty() || s[sample].empty())
            continue;
        kv::bench::reportRow(std::string(sample) + ", median (peer: the KV_BENCH_BASELINE build, same events)",
                             Figure{s.median(sample), "ms"}, Figure{s.median(baselineSample), "ms"});
    }
    if (s["toggle command to palette"].empty() || s["rofi start"].empty()) {
        kv::bench::reportFailure("kestrova toggle → painted palette (peer: rofi -show drun → its content drawn)", "a side did not finish");
    } else {
        const double ours = s.median("toggle command to palette"), rofi = s.median("rofi start");
        kv::bench::reportRow("`kestrova toggle` process start → painted palette, median (peer: rofi -show drun → its content drawn)",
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
