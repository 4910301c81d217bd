// Link throughput: frames of 1 KiB, 1 MiB and 32 MiB sent through a ProcessLink (framing, writer
// and reader threads, delivery on the main thread) against the same bytes through a raw pipe
// with one thread on each end. Edit-to-observer latency: a user-defaults edit in the settings
// process until an observer of the main application's defaults hears of it, over real pipes,
// against the 50 ms coalescing delay that bounds it from below. Prints the ratios at the end.
#include "platform/fd_io.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/link/main_app_link.h"
#include "settings/link/settings_process_controller.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {

using BenchClock = std::chrono::steady_clock;

// Passes the bytes through unchanged and never fails, so the link benchmark times framing, threads
// and delivery without the cost of encoding messages.
struct RawCodec {
    static std::expected<QByteArray, kv::link::FrameErrorCode> encode(const QByteArray& body) { return body; }
    static std::optional<QByteArray> decode(const QByteArray& body) { return body; }
};
using RawLink = kv::link::ProcessLink<QByteArray, QByteArray, RawCodec>;

// Fastest run in seconds by name, such as "link/1024", "pipe/1024" or "edit". The benchmarks fill
// it and `main` reads it once they have all run.
std::map<std::string, double> g_bestSeconds;

// Keeps the smallest time seen: emplace leaves an existing entry alone, so runs of 0.8, 0.5 and
// 0.9 leave 0.5.
void record(const std::string& name, double seconds)
{
    auto [it, inserted] = g_bestSeconds.emplace(name, seconds);
    if (!inserted && seconds < it->second)
        it->second = seconds;
}

// The condition is tested before each wait, so one that holds already returns without an event. It
// must be made true by a handler on this thread: a change that posts no event would leave the loop
// asleep.
void spinUntil(const std::function<bool()>& done)
{
    // Blocks until the next event (the link posts one per message, timers post theirs), so the
    // main thread does not spin and take a core from the link's own threads.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Fewer frames as they grow, to keep a run short: 2000 of 1 KiB (about 2 MB), 16 of 1 MiB, 2 of 32
// MiB (64 MiB). Both throughput benchmarks take their count from here, so their times compare the
// same bytes.
int framesFor(std::int64_t size)
{
    return size >= (1 << 24) ? 2 : size >= (1 << 20) ? 16 : 2000;
}

void BM_LinkThroughput(benchmark::State& state)
{
    const auto size = static_cast<qsizetype>(state.range(0));
    const int frames = framesFor(size);
    const QByteArray body(size, 'x');
    auto [aRead, aWrite] = kv::makePipe();
    auto [bRead, bWrite] = kv::makePipe();
    // The pipes are crossed: what the sender writes to the second pipe the receiver reads. The
    // first pipe is the way back and carries no frames here.
    RawLink sender(aRead, bWrite);
    RawLink receiver(bRead, aWrite);
    int received = 0;
    receiver.onReceive = [&](QByteArray) { ++received; };
    receiver.startReading();
    for (auto _ : state) {
        received = 0;
        const auto start = BenchClock::now();
        for (int i = 0; i < frames; ++i)
            sender.send(body);
        // The clock stops when the last frame has been delivered on this thread, not when the last
        // send returns, so the whole path is timed.
        spinUntil([&] { return received == frames; });
        const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        state.SetIterationTime(seconds);
        record("link/" + std::to_string(size), seconds);
    }
    state.SetBytesProcessed(state.iterations() * frames * size);
}

// The baseline for the link: the same frame count and sizes, with no framing and no event loop.
void BM_RawPipeThroughput(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const int frames = framesFor(static_cast<std::int64_t>(size));
    const std::vector<std::byte> body(size, std::byte{'x'});
    std::vector<std::byte> buffer(size);
    for (auto _ : state) {
        // A new pipe for each run, made before the clock starts; starting and joining the writer
        // thread is part of the time.
        auto [readFd, writeFd] = kv::makePipe();
        const auto start = BenchClock::now();
        std::thread writer([&, writeFd] {
            for (int i = 0; i < frames; ++i)
                kv::writeAll(writeFd, body);
            kv::closeDescriptor(writeFd);
        });
        // Reads run beside the writer, since a pipe holds less than the larger frames and the
        // writer would otherwise block for good. One buffer is reused for all frames.
        for (int i = 0; i < frames; ++i)
            kv::readExactly(readFd, buffer);
        writer.join();
        const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        kv::closeDescriptor(readFd);
        state.SetIterationTime(seconds);
        record("pipe/" + std::to_string(size), seconds);
    }
    state.SetBytesProcessed(state.iterations() * frames * static_cast<std::int64_t>(size));
}

constexpr std::int64_t kKiB = 1024, kMiB = 1024 * 1024;
// Manual time, because the work is spread over several threads and the reported figure should be
// the one kept for the ratios.
BENCHMARK(BM_LinkThroughput)->Arg(kKiB)->Arg(kMiB)->Arg(32 * kMiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPipeThroughput)->Arg(kKiB)->Arg(kMiB)->Arg(32 * kMiB)->UseManualTime()->Unit(benchmark::kMillisecond);

// The settings side needs a host; this one ignores every request and says no shortcut is being
// recorded, so only the defaults traffic matters.
struct NullHost final : kv::MainAppLinkHost {
    void showSettings(const kv::SettingsRequest&) override {}
    bool isRecordingShortcut() const override { return false; }
    kv::Subscription observeRecordingShortcut(std::function<void()>) override { return {}; }
    void applyStatus(const kv::MainAppStatus&) override {}
    void reloadFromDefaults() override {}
    void terminate() override {}
};

// Both ends live in this process, joined by two pipes. An edit to `settingsDefaults` goes through
// the settings link to `mainEnd`, whose handler gives it to the mirror, which writes it to
// `mainDefaults`, where the observer sees it.
void BM_EditToObserver(benchmark::State& state)
{
    kv::QtScheduler scheduler;
    kv::MemoryUserDefaults mainDefaults, settingsDefaults;
    auto [toSettingsRead, toSettingsWrite] = kv::makePipe();
    auto [toMainRead, toMainWrite] = kv::makePipe();
    auto mainEnd = std::make_unique<kv::MainSideLink>(toMainRead, toSettingsWrite);
    kv::SharedStateMirror mainMirror(kv::ProcessRole::main, mainDefaults, scheduler, [] {},
                                     [&](const kv::SharedChange& c) { mainEnd->send(kv::wire_msg::Changed{c}); }, {});
    // Set once the mirror it feeds exists and before reading starts, so no message arrives without
    // a handler. Messages other than a change are dropped.
    mainEnd->onReceive = [&](kv::ToMainApp m) {
        if (auto* changed = std::get_if<kv::wire_msg::Changed>(&m))
            mainMirror.receive(changed->change);
    };
    mainEnd->startReading();
    mainMirror.start();
    NullHost host;
    kv::MainAppLink settings(std::make_unique<kv::SettingsSideLink>(toSettingsRead, toMainWrite), host, settingsDefaults,
                             scheduler, {});
    settings.start();

    // No edit has this value, as they count up from 1, so the first wait cannot end early.
    std::int64_t seen = -1;
    auto watch = mainDefaults.observe([&](const QString&) {
        if (auto v = mainDefaults.value(QStringLiteral("probe")))
            seen = v->asInteger().value_or(-1);
    });
    std::int64_t n = 0;
    for (auto _ : state) {
        // A new number each time makes every edit a real change, and a late notice of an earlier
        // one cannot end the wait.
        ++n;
        const auto start = BenchClock::now();
        settingsDefaults.setValue(QStringLiteral("probe"), kv::DefaultsValue::integer(n));
        spinUntil([&] { return seen == n; });
        const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
        state.SetIterationTime(seconds);
        record("edit", seconds);
        // Let the answer and its echo settle, so that each edit starts from a quiet link.
        QEventLoop quiet;
        // Longer than two coalescing delays of 50 ms, and after the iteration's time is set, so
        // the pause is not measured.
        QTimer::singleShot(std::chrono::milliseconds(120), &quiet, &QEventLoop::quit);
        quiet.exec();
    }
}
// A fixed count, since the library would otherwise choose it from the measured time, which leaves
// out the 120 ms pause of each round.
BENCHMARK(BM_EditToObserver)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    std::printf("\nratios (best run, lower is better):\n");
    for (std::int64_t size : {kKiB, kMiB, 32 * kMiB}) {
        const std::string key = std::to_string(size);
        // Both names are looked up first because indexing would add a missing one as 0 and spoil
        // the division. A link at 0.030 s against a pipe at 0.020 s prints 1.50.
        if (g_bestSeconds.count("link/" + key) && g_bestSeconds.count("pipe/" + key))
            std::printf("  link / raw pipe, %lld-byte frames: %.2f\n", static_cast<long long>(size),
                        g_bestSeconds["link/" + key] / g_bestSeconds["pipe/" + key]);
    }
    // The delay is in seconds like the recorded time, so a best edit of 0.055 s prints 1.10.
    if (g_bestSeconds.count("edit"))
        std::printf("  edit-to-observer / 50 ms coalescing delay: %.2f\n", g_bestSeconds["edit"] / 0.050);

    using kv::bench::Figure;
    for (const auto& [size, label] : {std::pair<std::int64_t, const char*>{kKiB, "1 KiB"}, {kMiB, "1 MiB"}, {32 * kMiB, "32 MiB"}}) {
        const std::string key = std::to_string(size);
        // Unlike the printout above, a size with a side missing gets a failure row. Times are
        // turned from seconds into milliseconds.
        if (g_bestSeconds.count("link/" + key) && g_bestSeconds.count("pipe/" + key))
            kv::bench::reportRow("settings link: " + std::to_string(framesFor(size)) + " frames of " + label
                                     + ", best run (peer: a raw pipe, one thread each end)",
                                 Figure{g_bestSeconds["link/" + key] * 1000, "ms"}, Figure{g_bestSeconds["pipe/" + key] * 1000, "ms"});
        else
            kv::bench::reportFailure(std::string("settings link: ") + label + " frames", "a side did not run");
    }
    if (g_bestSeconds.count("edit"))
        kv::bench::reportRow("settings link: defaults edit → observer in the other process, best run (against the 50 ms coalescing delay)",
                             Figure{g_bestSeconds["edit"] * 1000, "ms"}, Figure{50, "ms"});
    return 0;
}
