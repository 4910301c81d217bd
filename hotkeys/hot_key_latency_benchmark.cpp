// Key press to action performed, measured under a private Xvfb: the press is posted with XTest
// by a second client, the time runs until the bound action's handler is called on our main
// thread (event loop idle otherwise). The peer is xbindkeys on the same grab, running a command
// that writes to a FIFO; the time runs until the FIFO can be read. Prints p50 and p99 of each
// over 1,000 presses and the ratios.
#include "hotkeys/hot_key_manager.h"
#include "platform/linux/x11_hot_key_registrar.h"
#include "platform/linux/x11_key_event_source.h"
#include "platform/linux/x11_session.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the environment of this process.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresses = 1000;
// Key codes as the driver posts them. The xbindkeys configuration below repeats 45 as c:45, so the
// two have to change together.
constexpr std::uint8_t kCtrlL = 37, kAltL = 64, kKeyK = 45;

// Points at a local of main, set before the benchmarks run, since a benchmark function receives
// nothing but its state.
kv::testing::XServer* g_server = nullptr;
// Zero means that side did not run; main prints the comparison only when both medians are above
// zero.
double g_ourP50 = 0, g_ourP99 = 0, g_peerP50 = 0, g_peerP99 = 0;

struct Percentiles {
    double p50;
    double p99;
};

// Sorts its own copy and picks by truncated rank: with 1,000 samples, p50 is index 499 (0.5 * 999
// = 499.5) and p99 is index 989. There must be at least one sample, as size() - 1 would wrap on an
// empty vector.
Percentiles percentiles(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
    return {at(0.5), at(0.99)};
}

void ours(benchmark::State& state)
{
    // Two connections, so that the press comes from a different client than the one holding the
    // grab.
    auto session = kv::X11Session::open(g_server->display());
    auto driver = kv::X11Session::open(g_server->display());
    if (!session || !driver) {
        state.SkipWithError("no X session");
        return;
    }
    // The order of these locals matters: each is built from those above it, and destruction runs
    // backwards, so the manager goes before the center and monitor it refers to.
    kv::QtScheduler scheduler;
    kv::MemoryHotKeyStorage defaults;
    kv::X11HotKeyRegistrar registrar(**session);
    kv::HotKeyCenter center(registrar);
    kv::X11KeyEventSource keys(**session);
    kv::ModifierTapMonitor monitor(keys, scheduler);
    kv::HotKeyManager manager(defaults, center, monitor, scheduler);
    bool fired = false;
    QEventLoop loop;
    manager.onTogglePalette = [&] {
        fired = true;
        loop.quit();
    };
    // A press that gets lost ends the loop after two seconds and counts as a very long sample,
    // instead of hanging the run.
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Has to resolve to the chord the driver posts, Control and Alt with K. Set before
    // registerAll, it is only stored; registerAll then hands it to the center.
    manager.setBinding(kv::HotKeyBinding::combo({40, kv::modflags::kCarbonCommand | kv::modflags::kCarbonOption}),
                       kv::HotKeyAction::togglePalette());
    manager.registerAll();
    (*session)->sync();
    (*driver)->postKey(kCtrlL, true);
    (*driver)->postKey(kAltL, true);
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            fired = false;
            const auto start = Clock::now();
            (*driver)->postKey(kKeyK, true);
            // The main thread sits idle in its event loop until the action runs.
            timeout.start(2000);
            // A quit() before exec() is not remembered, so a handler that has already run must
            // keep the loop from starting.
            if (!fired)
                loop.exec();
            timeout.stop();
            // Taken before the key is released, so the release is not part of the time.
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            (*driver)->postKey(kKeyK, false);
            (*driver)->sync();
            // Handles what the release brought in, so that the next press meets an idle loop.
            QCoreApplication::processEvents();
        }
    }
    (*driver)->postKey(kAltL, false);
    (*driver)->postKey(kCtrlL, false);
    (*driver)->sync();
    const auto p = percentiles(samples);
    g_ourP50 = p.p50;
    g_ourP99 = p.p99;
    // Reported as counters, because the library's own time covers the whole run of presses.
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}

void xbindkeys(benchmark::State& state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xbindkeys"));
    auto driver = kv::X11Session::open(g_server->display());
    if (program.isEmpty() || !driver) {
        state.SkipWithError("xbindkeys is not installed");
        return;
    }
    // Holds the FIFO and the configuration, and deletes both when the function returns.
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fired")));
    ::mkfifo(fifo.constData(), 0600);
    // Read and write so that the writer closing never leaves a hang-up behind.
    const int fd = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
    QFile config(dir.filePath(QStringLiteral("xbindkeysrc")));
    config.open(QIODevice::WriteOnly);
    // The command comes first, the keys on the line after it. Each press writes one byte into the
    // FIFO.
    config.write("\"printf x > '" + fifo + "'\"\n  m:0xc + c:45\n");
    config.close();
    const std::string exe = program.toStdString();
    const std::string file = config.fileName().toStdString();
    // With -n xbindkeys stays in the foreground, so the pid from the spawn is the process to stop
    // at the end. The pointers lead into exe and file, which must live until the spawn.
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("-n"), const_cast<char*>("-f"),
                            const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    QThread::msleep(500); // let it grab
    (*driver)->postKey(kCtrlL, true);
    (*driver)->postKey(kAltL, true);
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            const auto start = Clock::now();
            (*driver)->postKey(kKeyK, true);
            // Waits at most two seconds, the same limit as on our side.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 2000);
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            char buffer[64];
            // Empties the FIFO until the non-blocking read fails. A byte left over would make the
            // next poll return at once.
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            (*driver)->postKey(kKeyK, false);
            (*driver)->sync();
        }
    }
    (*driver)->postKey(kAltL, false);
    (*driver)->postKey(kCtrlL, false);
    (*driver)->sync();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(fd);
    const auto p = percentiles(samples);
    g_peerP50 = p.p50;
    g_peerP99 = p.p99;
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}

} // namespace

// One iteration is fixed, since the function loops over all presses itself and the library would
// otherwise repeat it to fill its minimum time.
BENCHMARK(ours)->Name("hotkey_press_to_action/kestrova")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(xbindkeys)->Name("hotkey_press_to_action/xbindkeys")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A write to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Event loops and timers need the application object, so it comes before the benchmarks.
    QCoreApplication app(argc, argv);
    kv::testing::XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "No X server: %s\n", qPrintable(server.error()));
        return 1;
    }
    g_server = &server;
    kv::bench::runBenchmarks(argc, argv);
    if (g_peerP50 > 0 && g_ourP50 > 0) {
        kv::bench::reportRow("hot key: press → action, p50 (peer: xbindkeys)", kv::bench::Figure{g_ourP50, "µs"},
                             kv::bench::Figure{g_peerP50, "µs"});
        kv::bench::reportRow("hot key: press → action, p99 (peer: xbindkeys)", kv::bench::Figure{g_ourP99, "µs"},
                             kv::bench::Figure{g_peerP99, "µs"});
        std::printf("press to action, %d presses: kestrova p50 %.0f us p99 %.0f us; xbindkeys p50 %.0f us p99 %.0f us\n",
                    kPresses, g_ourP50, g_ourP99, g_peerP50, g_peerP99);
        // Our time over the peer's: 50 µs against 200 µs prints 0.250, so below 1 means ours is
        // faster.
        std::printf("ratio kestrova/xbindkeys: p50 %.3f, p99 %.3f\n", g_ourP50 / g_peerP50, g_ourP99 / g_peerP99);
    }
    return 0;
}
