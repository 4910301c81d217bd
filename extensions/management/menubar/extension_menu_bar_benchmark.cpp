// A thousand runs of a menu-bar command, one after another, each in a runtime of its own: the
// resident memory and the open descriptors after them against the same figures after a warm-up
// of fifty runs. The budget: memory within 10 %, no descriptor more.

#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_manager.h"
#include "extensions/management/extension_test_fakes.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace kv;
using namespace kv::extensions;

namespace {

// Stands in for the menu-bar item and draws nothing. A render is only counted, and endSession
// marks the end of a run, which the loop in main waits for. isOpen is false throughout, so no run
// is kept alive by an open menu.
class CountingController final : public ExtensionMenuBarController {
public:
    void apply(const ExtensionMenuBarSnapshot&) override {}
    void render(const RenderNode&, const QString&) override { ++renders; }
    void showError(const QString& message) override { std::fprintf(stderr, "error: %s\n", qPrintable(message)); }
    void endSession() override { ++ended; }
    bool isOpen() const override { return false; }
    int renders = 0;
    int ended = 0;
};

// The second field of statm is the resident size in pages, so it is scaled by the page size: 5000
// pages of 4096 bytes give 5000 * 4 = 20000 KiB. An unreadable or short file gives 0, which main
// takes as no figure.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Listing the folder opens a descriptor itself; both readings include it, so it drops out of the
// comparison. QDir::System is needed for entries that link to sockets and pipes, which Qt would
// otherwise leave out.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Runs the event loop until done() holds and returns false when the time is up first. done() is
// tested before the deadline, so a condition that already holds succeeds even with no time left.
bool spinUntil(const std::function<bool()>& done, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short sleep keeps an idle wait from taking a whole processor core.
        QThread::usleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/extensions/fixture");
    QDir().mkpath(folder);
    QFile manifest(folder + QStringLiteral("/package.json"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write(R"({"name":"fixture","commands":[{"name":"counter","title":"Counter","mode":"menu-bar"}]})");
    manifest.close();
    QFile::copy(QStringLiteral(KESTROVA_FIXTURES_DIR "/menubar.js"), folder + QStringLiteral("/counter.js"));
    RecordingClipboard clipboard;
    RecordingPalette palette;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    CountingController* controller = nullptr;
    ExtensionManagerEnvironment environment{dir.path(), clipboard, secrets, scheduler, SystemClock::instance(), nullptr, {}, {}};
    // The manager owns the controller; the raw pointer is kept beside it so that the loop below
    // can read its counters.
    environment.makeMenuBarController = [&](const QString&, const QString&, const QString&) {
        auto made = std::make_unique<CountingController>();
        controller = made.get();
        return made;
    };
    ExtensionManager manager(std::move(environment));
    ExtensionCoordinator coordinator(manager, palette);
    manager.start(nullptr, &coordinator);
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    // Enabling answers through a callback, so the event loop has to turn before the command can be
    // used.
    spinUntil([&] { return enabled; }, 10);
    // Without this mark in the metadata the queue drops the request and no run starts.
    manager.commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("counter"));
    const ExtensionCommandRef ref{QStringLiteral("fixture"), QStringLiteral("counter")};
    auto runs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // No controller exists until the first render asks for one, so the first run counts
            // from 0.
            const int before = controller ? controller->ended : 0;
            // The last field marks the request as not scheduled, so it is not dropped as a
            // duplicate of a waiting one.
            manager.menuBars()->enqueue({ref, ExtensionLaunchType::Background, {}, {}, false});
            // Both conditions matter: the controller has been told of the end, and the manager
            // holds no active session. The next request then starts a run of its own.
            if (!spinUntil([&] { return controller && controller->ended > before && !manager.menuBars()->activeSession(); }, 30)) {
                std::fprintf(stderr, "run %d did not end\n", i);
                return false;
            }
        }
        // Released runtimes go on the next turns of the loop.
        spinUntil([] { return false; }, 1);
        return true;
    };
    if (!runs(50))
        return 1;
    const long rssBefore = residentKiB();
    const int fdsBefore = openDescriptors();
    QElapsedTimer timer;
    timer.start();
    if (!runs(1000))
        return 1;
    const double seconds = timer.elapsed() / 1000.0;
    const long rssAfter = residentKiB();
    const int fdsAfter = openDescriptors();
    // A fraction, not a percentage: 50000 KiB growing to 53000 gives 0.06, printed as +6.0 %. A
    // first reading of 0 gives 0 instead of a division by zero.
    const double growth = rssBefore ? double(rssAfter - rssBefore) / double(rssBefore) : 0;
    // The same number serves twice: over 1000 runs, a total of 42 seconds is 42 milliseconds for
    // each.
    std::printf("1000 menu-bar runs in %.1f s (%.1f ms each)\n", seconds, seconds);
    std::printf("resident memory: %ld KiB -> %ld KiB (%+.1f %%, budget 10 %%): %s\n", rssBefore, rssAfter, growth * 100,
                growth <= 0.10 ? "within" : "OVER");
    std::printf("open descriptors: %d -> %d: %s\n", fdsBefore, fdsAfter, fdsAfter <= fdsBefore ? "no growth" : "GROWTH");
    kv::bench::reportRow("1000 menu-bar runs: resident memory growth", kv::bench::Figure{growth * 100, "%"}, std::nullopt, "<= 10 %",
                         growth <= 0.10);
    kv::bench::reportRow("1000 menu-bar runs: open descriptors added", kv::bench::Figure{double(fdsAfter - fdsBefore), ""}, std::nullopt,
                         "0", fdsAfter <= fdsBefore);
    // A figure over its budget is told in the output and leaves the exit code at 0; a run that did
    // not end gives 1.
    return 0;
}
