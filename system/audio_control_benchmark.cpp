// A volume step through the program's connection to the sound server against
// `pactl set-sink-volume` doing the same step, both on a private PulseAudio with a null sink
// that this benchmark starts (PULSE_SERVER points both at it); and the volume HUD from the
// request to show it to its first painted frame, offscreen. Targets: 0.5 × pactl, 16.7 ms.
#include "system/audio_control.h"
#include "system/ui/volume_hud.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace kv;

namespace {

// Takes its own copy, so the caller's samples keep their order. The values must not be empty; for
// an even count this is the upper of the two middle ones, so for 40 runs the 21st smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("native"));
    // Declared after the folder, so it is destroyed first: on an early return the QProcess
    // destructor kills the server before its folder is removed.
    QProcess pulse;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // Keeps the private server away from the desktop's session bus.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    pulse.setProcessEnvironment(environment);
    pulse.start(QStringLiteral("pulseaudio"),
                {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                 QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                 QStringLiteral("--load=module-native-protocol-unix socket=") + socket + QStringLiteral(" auth-anonymous=1"),
                 QStringLiteral("--load=module-null-sink sink_name=bench")});
    // Failures are reported through the bench support and the program still exits with 0.
    if (!pulse.waitForStarted(5000)) {
        bench::reportFailure("volume step", "pulseaudio did not start");
        return 0;
    }
    // Must come before the backend is made. It is set in this process, since the backend lives
    // here and pactl is run as a child of it.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
    // The process having started does not mean that it listens yet, so this waits up to five
    // seconds for the socket file.
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto backend = AudioBackend::pulse();
    AudioControl audio(*backend);
    constexpr int kRuns = 40;
    std::vector<double> ours, peer;
    (void)audio.outputVolume(); // the connection is made once, as in the program
    // Even runs step up and odd runs step down, for both contenders alike, so that forty steps do
    // not pile up in one direction and end at a limit.
    for (int i = 0; i < kRuns; ++i) {
        // The clock covers a whole step: reading the levels, writing the new one and, above zero,
        // the unmuting that follows.
        const auto start = std::chrono::steady_clock::now();
        if (!audio.stepVolume(i % 2 == 0)) {
            bench::reportFailure("volume step", "the sound server refused the step");
            return 0;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        const bench::ChildRun run =
            bench::runChild({"pactl", "set-sink-volume", "@DEFAULT_SINK@", i % 2 == 0 ? "+5%" : "-5%"});
        if (run.exitCode != 0) {
            bench::reportFailure("volume step", "pactl failed");
            return 0;
        }
        peer.push_back(run.wallMs);
    }
    const double oursMs = median(ours), peerMs = median(peer);
    bench::reportRow("volume step (median)", bench::Figure{oursMs, "ms"}, bench::Figure{peerMs, "ms"}, "<= 0.5 x pactl",
                     oursMs <= 0.5 * peerMs);

    // The HUD: show, then the first frame painted.
    QtScheduler scheduler;
    kit::KitEnvironment kitEnvironment;
    VolumeHUDController hud(kitEnvironment, scheduler, SystemClock::instance(),
                            [] { return std::optional(QRect(0, 0, 1600, 1000)); }, [] { return 1.0; });
    std::vector<double> frames;
    // The level differs in each round, from 0 to 0.95, so successive frames do not show the same
    // volume.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        hud.show(0.05 * i, false);
        // The content is fetched after show and then grabbed, which renders the widget at once, so
        // the time covers painting without waiting for the event loop.
        QWidget* content = hud.presenter().panel()->content();
        (void)content->grab();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double hudMs = median(frames);
    // There is no other program to compare with here, so the peer figure stays empty and the limit
    // is absolute.
    bench::reportRow("volume HUD to its frame (median)", bench::Figure{hudMs, "ms"}, std::nullopt, "<= 16.7 ms", hudMs <= 16.7);
    pulse.terminate();
    pulse.waitForFinished(3000);
    return 0;
}
