// Opening a finished web link against `xdg-open` of the same kind of address, in the same
// session: from the call until a loopback server sees the request, made by a stand-in browser
// that is the desktop's default for http. Runs alternate between the two so load drifts hit
// both alike. Target: ours within 1.1 times the peer. Not run by CI.

#include "quicklinks/quicklink_launcher.h"
#include "testing/bench_support.h"
#include "testing/loopback_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace kv {
namespace {

bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Milliseconds until the server has seen `target`, or none after 20 s.
std::optional<double> untilSeen(testing::LoopbackHttpServer& server, const QString& target, const QElapsedTimer& clock)
{
    while (server.count(target) == 0) {
        if (clock.elapsed() > 20000)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication app(argc, argv);
    const char* what = "quicklink open to request seen, median";
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        bench::reportFailure(what, "xdg-open is not installed");
        return 0;
    }
    QTemporaryDir folder;
    testing::LoopbackHttpServer server;
    if (!folder.isValid() || !server.listen()) {
        bench::reportFailure(what, "no temporary folder or loopback port");
        return 1;
    }
    // The stand-in browser, the default for http in a desktop of our own.
    const QString fetcher = folder.filePath(QStringLiteral("fetcher"));
    QFile::link(QStringLiteral(QUICKLINKS_FIXTURE_APP), fetcher);
    const QString dataHome = folder.filePath(QStringLiteral("data"));
    const QString configHome = folder.filePath(QStringLiteral("config"));
    if (!writeText(dataHome + QStringLiteral("/applications/bench-fetcher.desktop"),
                   QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench Fetcher\nExec=%1 %u\n").arg(fetcher).toUtf8())
        || !writeText(configHome + QStringLiteral("/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/http=bench-fetcher.desktop\n")) {
        bench::reportFailure(what, "the stand-in browser could not be installed");
        return 1;
    }
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    // xdg-open asks for the default handler only when a display is named; the stand-in needs none.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("DISPLAY", ":0");

    QuicklinkLauncher launcher(QuicklinkLauncher::Environment::fromProcess());
    const QString base = server.base().toString();
    bench::Samples samples;
    constexpr int kRuns = 15;
    int request = 0;
    const auto ours = [&]() -> std::optional<double> {
        const QString target = QStringLiteral("/ours/%1").arg(request++);
        QElapsedTimer clock;
        clock.start();
        launcher.open(base + target, std::nullopt, false, [](std::expected<void, QuicklinkLaunchFailure> result) {
            if (!result)
                std::fprintf(stderr, "open failed: %s\n", qPrintable(result.error().message() + QStringLiteral(" ") + result.error().detail));
        });
        return untilSeen(server, target, clock);
    };
    const auto peer = [&]() -> std::optional<double> {
        const QString target = QStringLiteral("/peer/%1").arg(request++);
        QElapsedTimer clock;
        clock.start();
        QProcess::startDetached(QStringLiteral("xdg-open"), {base + target});
        return untilSeen(server, target, clock);
    };
    for (int i = 0; i < kRuns; ++i) {
        const bool oursFirst = i % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            const auto ms = isOurs ? ours() : peer();
            if (!ms) {
                bench::reportFailure(what, isOurs ? "our open never reached the server" : "xdg-open never reached the server");
                return 1;
            }
            samples.add(isOurs ? "ours" : "peer", *ms);
        }
    }
    const double ourMedian = samples.median("ours");
    const double peerMedian = samples.median("peer");
    std::printf("ours p50 %.1f ms p90 %.1f ms; xdg-open p50 %.1f ms p90 %.1f ms (%d runs each)\n", ourMedian,
                samples.percentile("ours", 0.9), peerMedian, samples.percentile("peer", 0.9), kRuns);
    bench::reportRow(what, bench::Figure{ourMedian, "ms"}, bench::Figure{peerMedian, "ms"}, "<= 1.1x",
                     ourMedian <= 1.1 * peerMedian);
    return 0;
}
