// Settings process start to the General pane on screen, against qt6ct (the desktop's Qt
// settings tool) started on the same private Xvfb with openbox and the same private session
// bus. Both clocks start when the process is spawned and stop at the same two events, read the
// same way from outside: the program's top-level window is listed by the window manager and
// viewable ("mapped"), then its pixels are no longer one flat colour ("painted"). Kestrova's
// settings process is started as the main application starts it (two pipes, "--role=settings")
// and asked at once to show the General tab. Prints p50 and p95 of each and the ratios; the
// budget for Kestrova's "painted" is 400 ms. Not run by CI.
#include "platform/linux/x11_session.h"
#include "platform/process.h"
#include "platform/process_windows.h"
#include "settings/link/process_link.h"
#include "settings/link/settings_wire.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

using MainEnd = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

// Keyed by program and event, as in "qt6ct painted", with times in milliseconds. timeWindow builds
// the keys and main spells them out again, so both must agree: a key that differs reads as an
// empty list.
std::map<std::string, std::vector<double>> g_samples;
// Borrowed from the session that main holds until it returns. It must be set before the benchmarks
// run, since isPainted and timeWindow dereference it unchecked.
X11Session* g_session = nullptr;
QString g_busAddress;

std::vector<std::string> childEnvironment()
{
    // The two variables set below are first dropped from the inherited list, so each name occurs
    // once and the child cannot pick up the old value.
    std::vector<std::string> environment;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
        if (!entry.startsWith(QLatin1String("QT_QPA_PLATFORM=")) && !entry.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS=")))
            environment.push_back(entry.toStdString());
    environment.emplace_back("QT_QPA_PLATFORM=xcb");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + g_busAddress.toStdString());
    return environment;
}

// Whether the window shows more than one colour: its first paint has reached the screen.
bool isPainted(std::uint32_t window)
{
    xcb_connection_t* c = g_session->connection();
    // xcb replies belong to the caller and are released with free. A null reply, for instance
    // because the window has gone, counts as not painted, and timeWindow goes on polling.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return false;
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    // The X server refuses the image of a window that is not viewable, so this can fail for a
    // while without being an error.
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    if (!image)
        return false;
    // Reads each pixel as one 32-bit word, which holds for the usual 24 and 32 bit deep screens.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    const int count = xcb_get_image_data_length(image) / 4;
    bool varied = false;
    // Compares every seventh pixel with the first and stops at the first difference: a flat 100 x
    // 100 window costs 1429 comparisons, at indexes 1, 8 and so on to 9997. The mask drops the top
    // byte, which carries no colour. An empty image never enters the loop, so pixels[0] is not
    // read.
    for (int i = 1; i < count && !varied; i += 7)
        varied = (pixels[i] & 0xffffff) != (pixels[0] & 0xffffff);
    std::free(image);
    return varied;
}

// Waits for the process's window, then its first paint; records both from `timer`'s start.
bool timeWindow(benchmark::State& state, const std::string& name, std::int64_t pid, const QElapsedTimer& timer)
{
    std::optional<std::uint32_t> window;
    // Polls without a pause, so that no sleep is added to the measured time. The timer started
    // before the process did and is shared with the loop below, so 15 s is the limit for both
    // events together.
    while (!(window = mappedWindowOfProcess(*g_session, pid)))
        if (timer.elapsed() > 15000)
            return false;
    const double mapped = double(timer.nsecsElapsed()) / 1e6;
    while (!isPainted(*window))
        if (timer.elapsed() > 15000)
            return false;
    const double painted = double(timer.nsecsElapsed()) / 1e6;
    // Stored only once both events were seen, so a run that times out leaves no half sample and
    // the two lists stay equally long.
    g_samples[name + " mapped"].push_back(mapped);
    g_samples[name + " painted"].push_back(painted);
    // The library wants seconds: 312 ms is passed as 0.312. Its own report therefore shows the
    // painted time.
    state.SetIterationTime(painted / 1000.0);
    return true;
}

void BM_SettingsProcessStartToGeneral(benchmark::State& state)
{
    const char* dir = std::getenv("KESTROVA_BINARY_DIR");
    const std::string program = dir ? std::string(dir) + "/app/kestrova" : std::string(KESTROVA_BINARY);
    for (auto _ : state) {
        ProcessSpec spec;
        spec.executable = program;
        spec.arguments = {"--role=settings"};
        spec.standardInput = ProcessSpec::Stream::pipe;
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::inherit;
        spec.environment = childEnvironment();
        QElapsedTimer timer;
        // Started after the spec is built and before the spawn, so creating the process counts and
        // preparing its environment does not.
        timer.start();
        auto child = ChildProcess::spawn(spec);
        if (!child) {
            state.SkipWithError("the settings process did not start");
            return;
        }
        std::unique_ptr<ChildProcess> process = std::move(*child);
        // Named from this side: the child's standard input is the end written to here. MainEnd
        // takes the reading end first.
        const int toSettings = process->takeStandardInputFd();
        const int fromSettings = process->takeStandardOutputFd();
        auto end = std::make_unique<MainEnd>(fromSettings, toSettings);
        // Replies are dropped, as the timing comes from the X server alone. The handler is set
        // before reading starts, so no message can arrive without one.
        end->onReceive = [](ToMainApp) {};
        end->startReading();
        end->send(wire_msg::Show{QUuid::createUuid(), SettingsRequest{QStringLiteral("general"), {}, {}}});
        // The result is kept and tested only after the shutdown below, so a failed run also ends
        // its process before returning. That shutdown lies outside the recorded time.
        const bool shown = timeWindow(state, "kestrova settings", process->pid(), timer);
        // The settings process ends at the end of its input.
        end.reset();
        if (!process->waitFor(std::chrono::seconds(5)))
            process->stop(std::chrono::seconds(1));
        if (!shown) {
            state.SkipWithError("the settings window did not appear");
            return;
        }
    }
}
// Manual time makes the library use what timeWindow passes to SetIterationTime instead of timing
// the whole loop body.
BENCHMARK(BM_SettingsProcessStartToGeneral)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Qt6ctStart(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess qt6ct;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // insert replaces an inherited value, which gives qt6ct the same display platform and bus
        // as childEnvironment gives the other side.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_busAddress);
        qt6ct.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        qt6ct.start(QStringLiteral("qt6ct"), {});
        if (!qt6ct.waitForStarted(5000)) {
            state.SkipWithError("qt6ct did not start");
            return;
        }
        const bool shown = timeWindow(state, "qt6ct", qt6ct.processId(), timer);
        // Asks first, then kills after 5 s; the last wait collects the process before the next
        // round starts another.
        qt6ct.terminate();
        if (!qt6ct.waitForFinished(5000)) {
            qt6ct.kill();
            qt6ct.waitForFinished(2000);
        }
        if (!shown) {
            state.SkipWithError("qt6ct did not show its window");
            return;
        }
    }
}
BENCHMARK(BM_Qt6ctStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Nearest rank, with p from 0 to 1. For 20 samples p50 takes index int(9.5 + 0.5) = 10 and p95
// index int(18.05 + 0.5) = 18, the second largest. The copy is sorted, so the caller's list keeps
// its order. An empty list gives 0.
double percentileOf(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1) + 0.5)];
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("qt6ct")).isEmpty()) {
        kv::bench::reportFailure("settings process start", "qt6ct is not installed (Debian package qt6ct)");
        return 1;
    }
    // Declared before the bus and the session, so it is destroyed after them and the X connection
    // closes while the server still exists.
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure("settings process start", "no X server: " + server.error().toStdString());
        return 1;
    }
    kv::testing::TemporaryHome home;
    QProcess bus;
    // With --nofork the daemon stays this QProcess's own child, so the terminate further down
    // reaches it. The printed address is the line read next.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // If the daemon fails to start or stays silent for 5 s, the address remains empty and the
    // check below ends the program. Trimming removes the newline, which would otherwise end up in
    // the children's environment.
    if (bus.waitForReadyRead(5000))
        kv::g_busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    if (kv::g_busAddress.isEmpty()) {
        std::fprintf(stderr, "no private session bus (dbus-daemon)\n");
        return 1;
    }
    auto session = kv::X11Session::open();
    if (!session) {
        std::fprintf(stderr, "no X11 session: %s\n", qPrintable(session.error()));
        return 1;
    }
    kv::g_session = session->get();
    kv::bench::runBenchmarks(argc, argv);
    bus.terminate();
    bus.waitForFinished(3000);

    auto& s = kv::g_samples;
    // A benchmark that stopped early keeps the samples it had, so the printed count tells how many
    // runs the figures rest on.
    for (const char* name : {"kestrova settings mapped", "kestrova settings painted", "qt6ct mapped", "qt6ct painted"}) {
        const auto& v = s[name];
        std::printf("%-26s p50 %8.2f ms  p95 %8.2f ms  (%zu samples)\n", name, kv::percentileOf(v, 0.5),
                    kv::percentileOf(v, 0.95), v.size());
    }
    for (const char* event : {"mapped", "painted"}) {
        const double ours = kv::percentileOf(s[std::string("kestrova settings ") + event], 0.5);
        const double peer = kv::percentileOf(s[std::string("qt6ct ") + event], 0.5);
        // A median of 0 means no samples, and the division is skipped. Below 1 Kestrova is faster:
        // 120 ms against 160 ms prints 0.750.
        if (peer > 0)
            std::printf("%s p50: kestrova settings / qt6ct = %.3f\n", event, ours / peer);
    }
    std::printf("kestrova settings painted p95 within 400 ms: %s\n",
                kv::percentileOf(s["kestrova settings painted"], 0.95) <= 400 ? "yes" : "no");

    using kv::bench::Figure;
    for (const char* event : {"mapped", "painted"}) {
        const auto& ours = s[std::string("kestrova settings ") + event];
        const auto& peer = s[std::string("qt6ct ") + event];
        // Each event is judged separately, so a missing side is reported and the loop still goes
        // on to the next event.
        if (ours.empty() || peer.empty()) {
            kv::bench::reportFailure(std::string("settings process start → General pane ") + event, "a side has no samples");
            continue;
        }
        kv::bench::reportRow(std::string("settings process start → General pane ") + event + ", p50 (peer: qt6ct " + event + ")",
                             Figure{kv::percentileOf(ours, 0.5), "ms"}, Figure{kv::percentileOf(peer, 0.5), "ms"});
    }
    // An empty list would give a p95 of 0 and pass the budget, so no row is written without
    // samples.
    if (!s["kestrova settings painted"].empty())
        kv::bench::reportRow("settings process start → General pane painted, p95", Figure{kv::percentileOf(s["kestrova settings painted"], 0.95), "ms"},
                             std::nullopt, "≤ 400 ms", kv::percentileOf(s["kestrova settings painted"], 0.95) <= 400);
    // The exit code tells only that the setup worked; a missed budget or a side without samples
    // shows in the reported rows.
    return 0;
}
