// Return on a no-view command until its text can be read from the clipboard with `xclip -o`,
// under a private Xvfb with openbox in a temporary home. Ours: the resident program, its palette
// shown by the launcher shortcut (Ctrl+Alt+K) and the command's title typed; the clock starts as Return is
// posted. The peer: `node` running the same command bundle cold on the same runtime script; its
// clock starts as node is spawned. Both clocks stop at the same event: the first `xclip -o` that
// gives the text. Prints the p95 of each and the ratio (target ≤ 0.5×). Not run by CI; run it
// inside `dbus-run-session` for a desktop like a user's.

#include "testing/bench_support.h"
#include "testing/extension_bench_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kRuns = 20;
const QString kTitle = QStringLiteral("Copy Greeting");

double msSince(SteadyClock::time_point start) { return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(); }

bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // xclip -i forks a keeper of the selection and returns; its parent's exit is what we wait for.
    if (!process.waitForFinished(10000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray clipboardText()
{
    QByteArray text;
    run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, {}, &text);
    return text;
}

// The previous owner may still be answering a request as it hands the selection over: a few tries.
bool setClipboard(const QByteArray& text)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (run(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, text)
            && clipboardText() == text)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Polls `xclip -o` until it gives `text`; the time of that read, or none after the deadline.
std::optional<double> waitForClipboard(const QByteArray& text, SteadyClock::time_point start)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (clipboardText() == text)
            return msSince(start);
        QCoreApplication::processEvents();
    }
    return std::nullopt;
}

bool xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = "no-view Return to xclip -o p95";
    for (const char* tool : {"xclip", "xdotool", "node"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            kv::bench::reportFailure(what, std::string(tool) + " is not installed");
            return 1;
        }
    kv::testing::XServer server;
    if (!server.isRunning()) {
        kv::bench::reportFailure(what, server.error().toStdString());
        return 1;
    }
    kv::testing::TemporaryHome home;
    const QByteArray text = "Kestrova says hi";
    const QString command = home.paths().applicationSupport() + QStringLiteral("/extensions/fixture/greet.js");
    if (!kv::testing::installBenchExtension(
            home, QStringLiteral("fixture"),
            R"({"name":"fixture","title":"Fixture","commands":[{"name":"greet","title":"Copy Greeting","mode":"no-view",)"
            R"("preferences":[{"name":"text","type":"textfield","default":"Kestrova says hi"},)"
            R"({"name":"concealed","type":"checkbox","default":false}]}]})",
            {{QStringLiteral("greet"), QStringLiteral(EXTENSION_FIXTURES_DIR "/copy.js")}})) {
        kv::bench::reportFailure(what, "the settings could not be written");
        return 1;
    }
    QProcess kestrova;
    QByteArray log;
    if (!kv::testing::startResidentProgram(kestrova, QStringLiteral(KESTROVA_BINARY), log)) {
        kv::bench::reportFailure(what, "kestrova did not start: " + log.toStdString());
        return 1;
    }

    std::vector<double> ours;
    for (int i = 0; i < kRuns + 2; ++i) {
        if (!setClipboard("before " + QByteArray::number(i)))
            break;
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")});
        QThread::msleep(300);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kTitle});
        QThread::msleep(400); // the search settles
        const auto start = SteadyClock::now();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const auto took = waitForClipboard(text, start);
        if (!took) {
            log += kestrova.readAll();
            // KV_BENCH_SHOT names a PNG that shows the screen as the run gave up.
            if (const QByteArray shot = qgetenv("KV_BENCH_SHOT"); !shot.isEmpty())
                run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xwd -root -silent | convert xwd:- png:'%1'").arg(QString::fromLocal8Bit(shot))});
            kv::bench::reportFailure(what, "the command's text never reached the clipboard: " + log.toStdString());
            kestrova.kill();
            kestrova.waitForFinished(5000);
            return 1;
        }
        if (i >= 2) // the first runs warm the runtime up, as a user's first use of the day does
            ours.push_back(*took);
        QThread::msleep(300); // the HUD goes
    }
    kestrova.terminate();
    if (!kestrova.waitForFinished(10000))
        kestrova.kill();

    std::vector<double> peer;
    for (int i = 0; i < kRuns; ++i) {
        if (!setClipboard("before node " + QByteArray::number(i)))
            break;
        const auto start = SteadyClock::now();
        QProcess node;
        node.start(QStringLiteral("node"), {QStringLiteral(KESTROVA_SCRIPT_DIR "/bench_no_view_copy.cjs"),
                                            QStringLiteral(KESTROVA_RUNTIME_SCRIPT_BUILD_PATH), command, QString::fromUtf8(text)});
        const auto took = waitForClipboard(text, start);
        node.waitForFinished(10000);
        if (!took) {
            kv::bench::reportFailure(what, "node's copy never reached the clipboard: " + node.readAllStandardError().toStdString());
            return 1;
        }
        peer.push_back(*took);
    }
    if (ours.size() < std::size_t(kRuns) || peer.size() < std::size_t(kRuns)) {
        kv::bench::reportFailure(what, "the clipboard could not be reset between runs");
        return 1;
    }
    const double ourP95 = kv::bench::percentile(ours, 0.95);
    const double peerP95 = kv::bench::percentile(peer, 0.95);
    std::printf("ours (resident, Return): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(ours), ourP95, ours.size());
    std::printf("node (cold, same bundle): p50 %.1f ms, p95 %.1f ms over %zu runs\n", kv::bench::median(peer), peerP95, peer.size());
    kv::bench::reportRow(what, kv::bench::Figure{ourP95, "ms"}, kv::bench::Figure{peerP95, "ms"}, "<= 0.5x",
                         peerP95 > 0 && ourP95 / peerP95 <= 0.5);
    return 0;
}
