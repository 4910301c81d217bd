// Launch to a painted 100-row list, under a private Xvfb with openbox in a temporary home.
// Ours: the resident program, its palette shown by the launcher shortcut and the command's title
// typed; the clock starts as Return is posted. The peer: `rofi -dmenu` given the same 100 lines
// on its input; its clock starts as rofi is spawned. Both clocks stop at the same event: the
// screen shows the rows' magenta (our rows' dots, rofi's text drawn in that colour by its theme).
// The two take turns, so that both meet the same load on a shared machine, and rofi starts only
// once our program has gone idle. Prints the p95 of each and the ratio (target ≤ 1.0×). Not run
// by CI.

#include "testing/bench_support.h"
#include "testing/extension_bench_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using kv::testing::magentaPixels;
using kv::testing::xdotool;
using SteadyClock = std::chrono::steady_clock;
constexpr int kRuns = 20;
constexpr int kPaintedPixels = 600;

double msSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

std::optional<double> waitForRows(xcb_connection_t* c, SteadyClock::time_point start)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (magentaPixels(c) >= kPaintedPixels)
            return msSince(start);
        QCoreApplication::processEvents();
    }
    return std::nullopt;
}

bool waitForNoRows(xcb_connection_t* c)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (magentaPixels(c) == 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The CPU time a process has used so far, in clock ticks; none once it cannot be read.
std::optional<long long> cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its ")".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields[11].toLongLong() + fields[12].toLongLong(); // utime and stime
}

// Waits until the process has used no CPU for 100 ms: what it does after a run (the script
// context it prepares for the next command) must not slow the peer's run down.
void waitUntilIdle(qint64 pid)
{
    QDeadlineTimer deadline(10000);
    std::optional<long long> last = cpuTicks(pid);
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        const std::optional<long long> now = cpuTicks(pid);
        if (!now || now == last)
            return;
        last = now;
    }
}

// One run of the peer: rofi spawned with the lines on its input, until its rows show.
std::optional<double> rofiRun(xcb_connection_t* connection, const QByteArray& lines, QByteArray& errors)
{
    const auto start = SteadyClock::now();
    QProcess rofi;
    rofi.start(QStringLiteral("rofi"), {QStringLiteral("-dmenu"), QStringLiteral("-theme-str"),
                                        QStringLiteral("element-text { text-color: #ff00ff; } element { text-color: #ff00ff; }")});
    rofi.write(lines);
    rofi.closeWriteChannel();
    const auto took = waitForRows(connection, start);
    rofi.kill();
    rofi.waitForFinished(5000);
    if (!took)
        errors = rofi.readAllStandardError();
    waitForNoRows(connection);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = "extension list: launch to a painted 100-row list, p95 (peer: rofi -dmenu, same 100 lines)";
    for (const char* tool : {"xdotool", "rofi"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            kv::bench::reportFailure(what, std::string(tool) + " is not installed");
            return 1;
        }
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure(what, server.error().toStdString());
        return 1;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        kv::bench::reportFailure(what, "no connection to the X server");
        return 1;
    }
    kv::testing::TemporaryHome home;
    if (!kv::testing::installBenchExtension(
            home, QStringLiteral("bench"), R"({"name":"bench","title":"Bench","commands":[{"name":"hundred","title":"Hundred Lines","mode":"view"}]})",
            {{QStringLiteral("hundred"), QStringLiteral(EXTENSION_FIXTURES_DIR "/views_hundred.js")}})) {
        kv::bench::reportFailure(what, "the settings could not be written");
        return 1;
    }
    QProcess kestrova;
    QByteArray log;
    if (!kv::testing::startResidentProgram(kestrova, QStringLiteral(KESTROVA_BINARY), log)) {
        kv::bench::reportFailure(what, "kestrova did not start: " + log.toStdString());
        return 1;
    }

    QByteArray lines;
    for (int i = 1; i <= 100; ++i)
        lines += "Line " + QByteArray::number(i) + '\n';
    std::vector<double> ours, peer;
    for (int i = 0; i < kRuns + 2; ++i) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QThread::msleep(300);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Hundred Lines")});
        QThread::msleep(400); // the search settles
        const auto start = SteadyClock::now();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const auto took = waitForRows(connection, start);
        if (!took) {
            log += kestrova.readAll();
            // KV_BENCH_SHOT names a PNG that shows the screen as the run gave up.
            if (const QByteArray shot = qgetenv("KV_BENCH_SHOT"); !shot.isEmpty())
                QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xwd -root -silent | convert xwd:- png:'%1'").arg(QString::fromLocal8Bit(shot))});
            log += "(run " + QByteArray::number(i) + ")";
            kv::bench::reportFailure(what, "the list never showed: " + log.toStdString());
            kestrova.kill();
            kestrova.waitForFinished(5000);
            return 1;
        }
        if (i >= 2) // the first runs warm the runtime up
            ours.push_back(*took);
        // Escape leaves the command; the palette is then put away whatever a second Escape would
        // do there (a launcher still expanded with the search takes an Escape of its own, and
        // the next shortcut would then hide the palette instead of showing it).
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        waitForNoRows(connection);
        QProcess::execute(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("hide")});
        QThread::msleep(200);
        if (i < 2)
            continue;
        waitUntilIdle(kestrova.processId());
        QByteArray errors;
        const auto peerTook = rofiRun(connection, lines, errors);
        if (!peerTook) {
            kv::bench::reportFailure(what, "rofi never showed its lines: " + errors.toStdString());
            kestrova.kill();
            kestrova.waitForFinished(5000);
            return 1;
        }
        peer.push_back(*peerTook);
        QThread::msleep(200);
    }
    kestrova.terminate();
    if (!kestrova.waitForFinished(10000))
        kestrova.kill();
    xcb_disconnect(connection);
    const double ourP95 = kv::bench::percentile(ours, 0.95);
    const double peerP95 = kv::bench::percentile(peer, 0.95);
    std::printf("ours (resident, Return): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(ours), ourP95, ours.size());
    std::printf("rofi -dmenu (spawned): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(peer), peerP95, peer.size());
    kv::bench::reportRow(what, kv::bench::Figure{ourP95, "ms"}, kv::bench::Figure{peerP95, "ms"}, "<= 1.0x",
                         peerP95 > 0 && ourP95 / peerP95 <= 1.0);
    return 0;
}
