// The "Command Output" window while `yes` floods it, against xterm running `yes`, both on one
// private Xvfb in the same session for the same time:
//  - frame time: the main thread's work between the ticks of a 16 ms timer while chunks are
//    appended and painted (aim: p95 within 16.7 ms); the tick intervals are printed beside it;
//  - CPU: our process's CPU time over the run against xterm's own (the `yes` children are
//    not counted on either side; aim: at most 1.0 × xterm).
// Prints "@row" lines for bench/run-all.sh.

#include "commands/command_output_presenter.h"
#include "commands/shell_command_runner.h"
#include "platform/user_account.h"
#include "commands/ui/command_output_view.h"
#include "palette/kit/kit_environment.h"
#include "testing/bench_support.h"
#include "testing/x_server.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
constexpr int kSeconds = 5;

// A process's user + system CPU time in milliseconds from /proc; 0 when it is gone.
double childCpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

struct OursResult {
    double idleP95 = 0;
    double idleWorkP95 = 0;
    double frameP95 = 0;
    double workP95 = 0;
    double workMax = 0;
    double cpuMs = 0;
    qint64 characters = 0;
    int frames = 0;
};

// Every event the main thread handles, timed at the outermost delivery: the thread's work.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        m_busyMs += double(timer.nsecsElapsed()) / 1e6;
        --m_depth;
        return handled;
    }
    double takeBusyMs() { return std::exchange(m_busyMs, 0.0); }

private:
    int m_depth = 0;
    double m_busyMs = 0;
};

struct Ticks {
    std::vector<double> intervals; // between the ticks of a 16 ms timer
    std::vector<double> work;      // main-thread time spent handling events between two ticks
};

// A 16 ms timer on our main thread, run by a real event loop (one that sleeps when there is
// nothing to do, as the program's own does) for `seconds`. The interval between ticks is the
// timer's own period plus jitter even when idle; the work between ticks (chunks read and
// appended, layout, painting) is what has to fit in a frame.
Ticks tickFrames(TimedApplication& application, int seconds)
{
    Ticks ticks;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    application.takeBusyMs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ticks.intervals.push_back(double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        ticks.work.push_back(application.takeBusyMs());
    });
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // The first tick may wait for a first paint.
    if (!ticks.intervals.empty()) {
        ticks.intervals.erase(ticks.intervals.begin());
        ticks.work.erase(ticks.work.begin());
    }
    return ticks;
}

OursResult runOurs(TimedApplication& application)
{
    QTemporaryDir scripts;
    kv::ShellEnvironment environment = kv::ShellEnvironment::standard();
    environment.shell = kv::ShellEnvironment::userShell(kv::userLoginShell());
    environment.scriptFolder = scripts.path();
    kv::CommandOutputPresenter presenter([](const QUuid&) {}, [](const QUuid&) {}, [] {});
    kv::CommandRun run;
    run.id = QUuid::createUuid();
    run.name = QStringLiteral("yes");
    run.commandText = QStringLiteral("yes");
    run.symbol = QStringLiteral("terminal");
    run.startedAt = QDateTime::currentDateTime();
    const QUuid runID = run.id;
    presenter.setRun(std::move(run));
    kv::CommandOutputView view(presenter, kv::kit::KitEnvironment::shared(), [](const QString&) {});
    view.resize(720, 460);
    view.show();
    QApplication::processEvents();

    OursResult result;
    const Ticks idle = tickFrames(application, 2);
    result.idleP95 = kv::bench::percentile(idle.intervals, 0.95);
    result.idleWorkP95 = kv::bench::percentile(idle.work, 0.95);
    bool finished = false;
    const double cpuStart = kv::bench::processCpuMs();
    const kv::ShellCommandSession session = kv::ShellCommandRunner::stream(
        {QStringLiteral("yes"), {}, false, {}}, environment, &view, [&](const kv::ShellCommandEvent& event) {
            if (event.kind == kv::ShellCommandEvent::Kind::output) {
                result.characters += event.text.size();
                presenter.append(event.text, runID);
            } else {
                finished = true;
            }
        }, kv::ShellCommandRunner::outputWindowPacing);
    const Ticks flood = tickFrames(application, kSeconds);
    result.cpuMs = kv::bench::processCpuMs() - cpuStart;
    session.stop();
    QElapsedTimer ending;
    ending.start();
    while (!finished && ending.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    result.frames = int(flood.intervals.size());
    result.frameP95 = kv::bench::percentile(flood.intervals, 0.95);
    result.workP95 = kv::bench::percentile(flood.work, 0.95);
    for (double w : flood.work)
        result.workMax = std::max(result.workMax, w);
    return result;
}

// xterm running `yes` for the same time on the same server; its own CPU time, or none.
std::optional<double> runXterm()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::execlp("xterm", "xterm", "-geometry", "100x30", "-e", "yes", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double cpu = childCpuMs(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return std::nullopt;
    return cpu;
}

} // namespace

int main(int argc, char** argv)
{
    kv::testing::XServer server(kv::testing::XServer::Options{false, QStringLiteral("1280x800x24")});
    if (!server.isRunning()) {
        kv::bench::reportFailure("output window during yes", server.error().toStdString());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    TimedApplication application(argc, argv);
    const OursResult ours = runOurs(application);
    const auto xterm = runXterm();
    std::printf("output window during yes: %lld characters in %d s, %d frames; tick interval p95 %.1f ms (idle window: %.1f ms); "
                "main-thread work per frame p95 %.1f ms (idle window: %.1f ms), max %.1f ms; CPU %.0f ms\n",
                static_cast<long long>(ours.characters), kSeconds, ours.frames, ours.frameP95, ours.idleP95, ours.workP95,
                ours.idleWorkP95, ours.workMax, ours.cpuMs);
    kv::bench::reportRow("output window work per frame p95 during yes", kv::bench::Figure{ours.workP95, "ms"},
                         kv::bench::Figure{16.7, "ms"}, "<= 16.7 ms", ours.workP95 <= 16.7);
    if (!xterm) {
        kv::bench::reportFailure("output window CPU during yes", "xterm cannot be started");
        return 0;
    }
    std::printf("xterm running yes: CPU %.0f ms\n", *xterm);
    kv::bench::reportRow("output window CPU during yes", kv::bench::Figure{ours.cpuMs, "ms"}, kv::bench::Figure{*xterm, "ms"},
                         "<= 1.0x", ours.cpuMs <= *xterm);
    return 0;
}
