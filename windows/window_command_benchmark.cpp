// A window command from request to the window manager's final answer, under a private Xvfb with
// openbox: 200 alternating left and right halves on one xterm, each timed until the frame read
// back after the last ConfigureNotify. The peer does the same moves with `xdotool windowmove
// --sync` plus `windowsize --sync` on the same window (and, printed beside it, `wmctrl -r
// :ACTIVE: -e`); the halves share one size, so the peer resizes only on its first move. Also
// the placement engine alone per command, and the window inventory of 100 managed windows
// against `wmctrl -lpG`.
#include "platform/clock.h"
#include "platform/linux/x11_session.h"
#include "platform/scheduler.h"
#include "platform/window_frames.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"
#include "windows/window_inventory.h"
#include "windows/window_mover.h"
#include "windows/window_placement_engine.h"

#include <QEventLoop>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

// Every allocation of the process is counted, so the engine's loop can show it makes none.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}
// Replaces the global operator new for the whole program; the default new[] forwards to it and is
// counted as well.
void* operator new(std::size_t size)
{
    // Relaxed order is enough: only the total matters, and no other data is published through it.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using ID = kv::WindowCommand::ID;
// Used for each mover alike; an even number gives 100 moves to each half.
constexpr int kMoves = 200;

// Intervals come from steady_clock, which does not jump when the system time is set.
class WallClock final : public kv::Clock {
public:
    kv::WallTime now() const override { return std::chrono::system_clock::now(); }
    kv::MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

// Keeps the fraction: 250 microseconds come back as 0.25.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Blocks for at most ten seconds. A program that cannot start gives an empty string, which
// startXterm takes as no window found.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

// The caller owns the process and must keep it alive as long as the window is needed. The window
// is found by the title given here, so the two strings must agree.
std::optional<quintptr> startXterm(QProcess& xterm)
{
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("bench-window"), QStringLiteral("-geometry"),
                                          QStringLiteral("60x20+100+120")});
    if (!xterm.waitForStarted(5000))
        return std::nullopt;
    const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                                        QStringLiteral("bench-window")});
    if (id.isEmpty())
        return std::nullopt;
    QThread::msleep(500); // let openbox finish managing it before the first move
    // The search may print several ids, one to a line; the first is used.
    return id.split(u'\n').front().toULongLong();
}


void placementEngine(benchmark::State& state)
{
    kv::WindowPlacementEngine::Input input;
    input.command = ID::leftHalf;
    input.windowFrame = QRectF(100, 100, 600, 400);
    input.screens = {{1, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
    input.gap = 8;
    for (auto _ : state) {
        // Flips the command on each pass, so that the engine is not asked the same question twice
        // in a row.
        input.command = input.command == ID::leftHalf ? ID::rightHalf : ID::leftHalf;
        // Without this the compiler could drop a call whose result nobody reads.
        benchmark::DoNotOptimize(kv::WindowPlacementEngine::targetFrame(input));
    }
}
BENCHMARK(placementEngine)->Name("window_placement_engine");

// The engine alone, per command, and the allocations it made on the way.
void reportPlacementEngine()
{
    kv::WindowPlacementEngine::Input input;
    input.windowFrame = QRectF(100, 100, 600, 400);
    // The second display begins at x 1440, where the first ends, so ID::nextDisplay has another
    // display to work with.
    input.screens = {{1, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}, {2, QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080)}};
    input.gap = 8;
    constexpr int kCommands = 1'000'000;
    const ID commands[] = {ID::leftHalf, ID::rightHalf, ID::topLeftQuarter, ID::center, ID::nextDisplay, ID::maximize};
    // A first pass of each kind: what is set up once (function-local statics) is not per command.
    for (ID command : commands) {
        input.command = command;
        benchmark::DoNotOptimize(kv::WindowPlacementEngine::targetFrame(input));
    }
    // Read after the warm-up pass, so that one-time allocations stay out of the difference.
    const std::uint64_t before = g_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCommands; ++i) {
        // Cycles through the six commands; a million is not a multiple of six, so the first four
        // run once more than the last two.
        input.command = commands[i % std::size(commands)];
        benchmark::DoNotOptimize(kv::WindowPlacementEngine::targetFrame(input));
    }
    // Milliseconds to microseconds, then per command: a loop of 500 ms gives 0.5 us.
    const double us = msSince(start) * 1000.0 / kCommands;
    const std::uint64_t allocations = g_allocations.load() - before;
    std::printf("placement engine: %.3f us per command, %llu allocations in %d commands\n", us,
                static_cast<unsigned long long>(allocations), kCommands);
    // Passes only if both hold; a single allocation in the million calls fails it, however fast
    // the loop was.
    kv::bench::reportRow("placement engine, per command (six kinds, two displays)", kv::bench::Figure{us, "us"}, std::nullopt,
                         "<= 1 us and no allocation", us <= 1.0 && allocations == 0);
}

} // namespace

// Setup failures are reported and return 1. The microbenchmarks and the engine report come before
// the xterm is started, so they do not share the machine with it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure("window command → final frame", "no X server: " + server.error().toStdString());
        return 1;
    }
    // Must be set before any child is started: QProcess passes on this environment, and that is
    // how xterm, xdotool and wmctrl find the private server.
    qputenv("DISPLAY", server.display().toLocal8Bit());
    // These two are required. wmctrl is looked up later, since the moves can be compared without
    // it.
    for (const char* tool : {"xterm", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            kv::bench::reportFailure("window command → final frame", std::string(tool) + " is not installed");
            return 1;
        }
    kv::bench::runBenchmarks(argc, argv);
    reportPlacementEngine();

    auto session = kv::X11Session::open(server.display());
    if (!session) {
        kv::bench::reportFailure("window command → final frame", "no X11 session");
        return 1;
    }
    QProcess xterm;
    const auto window = startXterm(xterm);
    if (!window) {
        kv::bench::reportFailure("window command → final frame", "the xterm did not appear");
        return 1;
    }
    // The objects from here to the mover are declared in order of use, so the mover is destroyed
    // before the frames, clock and scheduler it was given.
    auto frames = kv::WindowFrames::x11(**session);
    WallClock clock;
    kv::QtScheduler scheduler;
    kv::WindowMover mover(*frames, clock, scheduler);
    const kv::WindowMover::Options options{0, kv::WindowCycle::off, false, false};
    kv::bench::Samples samples;
    for (int i = 0; i < kMoves; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Until the window manager's answer: the write no longer holds the thread meanwhile.
        bool answered = false;
        QEventLoop loop;
        mover.apply(i % 2 ? ID::rightHalf : ID::leftHalf, *window, options, false, [&answered, &loop](bool) {
            answered = true;
            loop.quit();
        });
        // The answer may arrive before apply returns. Quitting a loop that is not running has no
        // effect, so entering it then would wait for a quit that has already been spent; the flag
        // prevents that.
        if (!answered)
            loop.exec();
        samples.add("ours", msSince(start));
    }

    // The same halves of the same screen, as a script would ask for them.
    const QRect screen = frames->placementScreens().front().visibleFrame;
    const QString id = QString::number(*window);
    for (int i = 0; i < kMoves; ++i) {
        // With a screen at x 0 and 1280 wide, even moves go to 0 and odd ones to 640. Integer
        // division drops an odd pixel.
        const int x = i % 2 ? screen.x() + screen.width() / 2 : screen.x();
        const auto start = std::chrono::steady_clock::now();
        run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QString::number(x),
                                        QString::number(screen.y())});
        // Both halves have one size: after the first, `windowsize --sync` would wait forever for
        // a change that never comes, so it runs only while the size still differs.
        if (i == 0)
            run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), id,
                                            QString::number(screen.width() / 2), QString::number(screen.height())});
        // The time includes starting xdotool and waiting for it to exit, as a script would
        // experience it.
        samples.add("xdotool", msSince(start));
    }
    const bool hasWmctrl = !QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty();
    if (hasWmctrl) {
        // :ACTIVE: stands for whichever window has the focus, so the xterm has to be activated
        // first. This happens outside the timed part.
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        for (int i = 0; i < kMoves; ++i) {
            const int x = i % 2 ? screen.x() + screen.width() / 2 : screen.x();
            const auto start = std::chrono::steady_clock::now();
            // Position and size travel in one argument, for example "0,640,0,640,720" for the
            // right half of a 1280 by 720 area.
            run(QStringLiteral("wmctrl"), {QStringLiteral("-r"), QStringLiteral(":ACTIVE:"), QStringLiteral("-e"),
                                           QStringLiteral("0,%1,%2,%3,%4").arg(x).arg(screen.y()).arg(screen.width() / 2).arg(screen.height())});
            samples.add("wmctrl", msSince(start));
        }
    }
    xterm.kill();
    // Waits for the process to end, so that the xterm is not still shutting down during the
    // inventory timings.
    xterm.waitForFinished(5000);

    // The inventory of 100 managed windows against `wmctrl -lpG` listing the same windows.
    const int windowCount = 100;
    std::vector<xcb_window_t> made;
    {
        xcb_connection_t* c = (*session)->connection();
        const xcb_atom_t wmClass = XCB_ATOM_WM_CLASS;
        for (int i = 0; i < windowCount; ++i) {
            const xcb_window_t w = xcb_generate_id(c);
            // Each window is offset by one pixel from the last, from (10, 10) to (109, 109).
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, (*session)->root(), 10 + i, 10 + i, 200, 150, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            // WM_CLASS holds two null-terminated strings, instance then class, 12 bytes here. The
            // length is passed explicitly because the data contains nulls; "Bench" is the part the
            // inventory's callback looks for.
            const QByteArray klass = QByteArrayLiteral("bench") + '\0' + QByteArrayLiteral("Bench") + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wmClass, XCB_ATOM_STRING, 8, std::uint32_t(klass.size()), klass.constData());
            const QByteArray title = QByteArrayLiteral("bench window ") + QByteArray::number(i);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(title.size()), title.constData());
            // Mapped after the properties are set, so the window manager finds class and title in
            // place when it takes the window over.
            xcb_map_window(c, w);
            made.push_back(w);
        }
        // xcb buffers requests; without the flush the server might not have seen these windows
        // when the polling below begins.
        xcb_flush(c);
    }
    // The callback gives an application only to windows of class "Bench" and nullopt to others.
    kv::WindowInventory inventory(*frames, [](const kv::WindowFrames::Description& w) {
        return w.className == u"Bench" ? std::optional(QStringLiteral("bench.desktop")) : std::nullopt;
    }, 0);
    const auto settled = std::chrono::steady_clock::now();
    // Polls until all hundred are listed, since the window manager takes them over asynchronously.
    // The 30 second limit keeps a window that is never listed from hanging the run.
    while (inventory.standardWindows(false).windows.size() < std::size_t(windowCount) && msSince(settled) < 30000)
        QThread::msleep(100);
    const bool hasWmctrlPeer = !QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty();
    // Both sides are sampled in the same round, so a change in the machine's load affects them
    // alike.
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto snapshot = inventory.standardWindows(false);
        samples.add("inventory", msSince(start));
        benchmark::DoNotOptimize(snapshot.windows.size());
        if (hasWmctrlPeer)
            samples.add("wmctrl -lpG", kv::bench::runChild({"wmctrl", "-lpG"}).wallMs);
    }

    using kv::bench::Figure;
    const double ours50 = samples.percentile("ours", 0.5), ours95 = samples.percentile("ours", 0.95);
    const double peer50 = samples.percentile("xdotool", 0.5), peer95 = samples.percentile("xdotool", 0.95);
    kv::bench::reportRow("window command → final ConfigureNotify, p50 (peer: xdotool --sync)", Figure{ours50, "ms"},
                         Figure{peer50, "ms"}, "<= 1.0x", ours50 <= peer50);
    // Needs both limits: 18 ms against a peer's 20 ms still fails, being above 16.7.
    kv::bench::reportRow("window command → final ConfigureNotify, p95 (peer: xdotool --sync)", Figure{ours95, "ms"},
                         Figure{peer95, "ms"}, "<= 1.0x and <= 16.7 ms", ours95 <= peer95 && ours95 <= 16.7);
    std::printf("%d alternating halves: kestrova p50 %.2f ms p95 %.2f ms; xdotool p50 %.2f ms p95 %.2f ms\n", kMoves, ours50, ours95,
                peer50, peer95);
    const double inventory50 = samples.percentile("inventory", 0.5);
    if (hasWmctrlPeer) {
        const double wmctrl50 = samples.percentile("wmctrl -lpG", 0.5);
        kv::bench::reportRow("inventory of 100 windows, median (peer: wmctrl -lpG)", Figure{inventory50, "ms"}, Figure{wmctrl50, "ms"},
                             "<= 1.0x", inventory50 <= wmctrl50);
    } else {
        // Without the peer there is no ratio to judge, so the inventory row is reported as a
        // failure although its own samples exist.
        kv::bench::reportFailure("inventory of 100 windows", "wmctrl is not installed");
    }
    if (hasWmctrl)
        std::printf("wmctrl -r :ACTIVE: -e (returns without waiting for the window manager): p50 %.2f ms p95 %.2f ms\n",
                    samples.percentile("wmctrl", 0.5), samples.percentile("wmctrl", 0.95));
    // The figures do not change this exit code; the returns of 1 above are for a setup that
    // failed.
    return 0;
}
