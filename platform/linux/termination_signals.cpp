#include "platform/termination_signals.h"

#include "platform/async.h"

#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;

// The bound a signal's quit has from the signal itself (0: none), and what ends it: laid out
// before any signal, since the alarm's handler may only write and exit.
unsigned g_signalQuitSeconds = 0;
int g_signalQuitStatus = 0;
char g_signalQuitLine[128] = {};
int g_signalQuitLineLength = 0;

void onSignalQuitOverdue(int)
{
    if (g_signalQuitLineLength > 0)
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, g_signalQuitLine, static_cast<size_t>(g_signalQuitLineLength));
    ::_exit(g_signalQuitStatus);
}

void onSignalHandler(int signal)
{
    if (g_pending) {
        // The orderly quit is already under way and the user insists.
        ::_exit(128 + signal);
    }
    g_pending = 1;
    // The quit is the main thread's to run, and a main thread held by a call that does not
    // return would keep it from ever starting: the bound counts from the signal.
    if (g_signalQuitSeconds > 0)
        ::alarm(g_signalQuitSeconds);
    // The signal may interrupt any code between a failed call and its read of errno.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

// Whether a notifier reads the pipe.
bool g_notified = false;

} // namespace

void catchTerminationSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    if (g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // The terminal the program was started from has closed: it goes as any other quit does
    // rather than dropping what the shutdown steps put back. Started under nohup, whose point is
    // to outlive the terminal, the signal stays ignored.
    struct sigaction hangUp {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

void installTerminationSignals(QObject* context, std::function<void(int)> onSignal)
{
    catchTerminationSignals();
    if (g_pipe[0] < 0 || std::exchange(g_notified, true))
        return;
    // A signal caught before is still in the pipe: the notifier tells of it once the loop runs.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            onSignal(byte);
    });
}

void boundQuitsFromTheirSignal(std::chrono::milliseconds bound, int status)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(bound).count();
    if (seconds <= 0)
        return;
    g_signalQuitStatus = status;
    const int n = std::snprintf(g_signalQuitLine, sizeof g_signalQuitLine,
                                "kestrova: the quit did not end within %lld s of its signal; ending now\n", static_cast<long long>(seconds));
    g_signalQuitLineLength = n > 0 ? std::min(n, int(sizeof g_signalQuitLine) - 1) : 0;
    struct sigaction overdue {};
    overdue.sa_handler = onSignalQuitOverdue;
    sigemptyset(&overdue.sa_mask);
    ::sigaction(SIGALRM, &overdue, nullptr);
    g_signalQuitSeconds = static_cast<unsigned>(seconds);
}

void quitIsUnderWay(std::chrono::milliseconds bound, int status)
{
    static std::atomic<bool> armed{false};
    if (armed.exchange(true))
        return;
    g_pending = 1;
    quitWaitsShareOneSpan();
    // Touches nothing the rest of the exit tears down: a sleep, a write to the error stream and
    // the exit itself.
    std::thread([bound, status] {
        std::this_thread::sleep_for(bound);
        char line[128];
        const int n = std::snprintf(line, sizeof line, "kestrova: quitting took longer than %lld s; ending now\n",
                                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
        if (n > 0)
            [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
        ::_exit(status);
    }).detach();
}

void endQuitNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace kv
