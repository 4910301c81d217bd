// From a copy by another program (xclip) to the committed row of the clipboard history, on a
// private X server: the capture path as the program runs it (owner change noticed through
// XFixes, a read on the worker connection, the row written). Prints p50 and p95 over forty
// copies. The peer named for it (CopyQ) is a clipboard manager of its own and is not run here;
// the p95 target (50 ms) is reported against. Not run by CI.

#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "platform/linux/x11_session.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

using namespace std::chrono_literals;

void BM_CopyToCommittedRow(benchmark::State& state)
{
    testing::XServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no X server");
        return;
    }
    auto session = X11Session::open();
    if (!session) {
        state.SkipWithError("no X11 session");
        return;
    }
    std::unique_ptr<Pasteboard> board = Pasteboard::x11(**session);
    QTemporaryDir dir;
    QtScheduler scheduler;
    ClipboardStore store(dir.path(), SystemClock::instance(), true);
    ClipboardManager manager(store, *board, scheduler, {});
    manager.start();
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const QByteArray text = "benchmark copy " + QByteArray::number(i) + ' ' + QByteArray::number(std::rand());
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
            xclip.waitForStarted();
            QElapsedTimer timer;
            timer.start();
            xclip.write(text);
            xclip.closeWriteChannel();
            testing::waitUntil([&] { return !store.items().empty() && store.items().front().text == QString::fromUtf8(text); }, 5s);
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            xclip.waitForFinished();
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double p50 = latencies[latencies.size() / 2];
    const double p95 = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    std::printf("copy by xclip to committed row: p50 %.1f ms, p95 %.1f ms (target p95 <= 50 ms)\n", p50, p95);
}
BENCHMARK(BM_CopyToCommittedRow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
