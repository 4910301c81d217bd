/*
 * Starts child processes with posix_spawn, each leading its own process group, then signals, waits
 * for and reaps them, and can run one to completion while collecting its output. Exit detection
 * and reaping are kept apart: hasExited and awaitExit only observe the exit, and reapIfExited
 * collects the status and stores it. Until that reaping the group number stays reserved, so every
 * group signal has to come before it. runCaptured relies on this order: it pumps the pipes while
 * the child lives, drains what is left, kills the group if the run was cut short, and reaps last.
 */
#include "platform/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv {

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::system_category());
}

void closeFd(int& fd)
{
    // The descriptor is reset to -1 after closing, so a second call does nothing and cannot close
    // an unrelated file that was given the same number.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when the process exits, which lets poll wait for the exit together
    // with the pipes. A result of -1 makes the waiting code fall back to short sleeps.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

ExitStatus statusFrom(int raw)
{
    // The number means two things: a child killed by SIGKILL gives {true, 9}, one that called
    // exit(9) gives {false, 9}.
    if (WIFSIGNALED(raw))
        return ExitStatus{true, WTERMSIG(raw)};
    return ExitStatus{false, WEXITSTATUS(raw)};
}

// now + `after`, saturating: a caller may pass Duration::max() for "no limit".
MonotonicTime deadlineAfter(Duration after)
{
    const MonotonicTime now = std::chrono::steady_clock::now();
    if (after <= Duration::zero())
        return now;
    // Comparing against the room left before max() avoids computing now + after, which would
    // overflow for a huge duration.
    if (after >= MonotonicTime::max() - now)
        return MonotonicTime::max();
    return now + std::chrono::duration_cast<MonotonicTime::duration>(after);
}

int millisecondsUntil(MonotonicTime deadline)
{
    // The cast drops the fraction, so 2.7 ms left becomes 2 and is returned as 3. The result is
    // capped at one hour to fit poll's int; callers loop and check the deadline again, so an early
    // wake-up is harmless.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    // Round up so a poll does not wake a hair before the deadline and spin.
    return static_cast<int>(std::min<long long>(left.count() + 1, 1000 * 60 * 60));
}

// The descriptors and attributes of one posix_spawn, released whatever happens.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The ready flags record which init calls succeeded, because destroying an object that was
    // never initialised is undefined.
    bool actionsReady = false;
    bool attributesReady = false;
    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
    }
};

// Owns both ends of one pipe until spawn hands the parent's end to the ChildProcess. Whatever is
// still here at scope exit is closed, on the error returns as well.
struct PipeEnds {
    int read = -1;
    int write = -1;
    ~PipeEnds()
    {
        closeFd(read);
        closeFd(write);
    }
};

} // namespace

std::expected<std::unique_ptr<ChildProcess>, std::error_code> ChildProcess::spawn(const ProcessSpec& spec)
{
    using Stream = ProcessSpec::Stream;
    if (spec.executable.empty())
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));

    PipeEnds in, out, err;
    auto makePipe = [](PipeEnds& ends) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        ends.read = fds[0];
        ends.write = fds[1];
        return true;
    };
    // With merging on, standardError is ignored and no error pipe is made, so the error descriptor
    // taken later is -1.
    const Stream errorStream = spec.mergeStandardError ? Stream::inherit : spec.standardError;
    // A child on its own terminal gets no pipes at all, whatever the stream settings say.
    if (spec.controllingTerminal.empty()
        && ((spec.standardInput == Stream::pipe && !makePipe(in))
        || (spec.standardOutput == Stream::pipe && !makePipe(out))
        || (!spec.mergeStandardError && errorStream == Stream::pipe && !makePipe(err))))
        return std::unexpected(lastError());

    SpawnSetup setup;
    if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    setup.actionsReady = true;
    if (int rc = posix_spawnattr_init(&setup.attributes); rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));
    setup.attributesReady = true;

    int rc = 0;
    // Keeps the first failure only, so the setup calls can run in sequence and be tested once
    // before spawning.
    auto check = [&rc](int result) {
        if (rc == 0 && result != 0)
            rc = result;
    };
    // Queues the action that puts one stream on its target descriptor. Nothing happens in this
    // process: the child runs the queued actions in the order they were added.
    auto wire = [&](Stream stream, int target, int pipeEnd, int openFlags) {
        switch (stream) {
        case Stream::null:
            check(posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", openFlags, 0));
            break;
        case Stream::pipe:
            // dup2 onto 0/1/2 clears close-on-exec for the copy only.
            check(posix_spawn_file_actions_adddup2(&setup.actions, pipeEnd, target));
            break;
        case Stream::inherit:
            break;
        case Stream::descriptor:
            // A negative descriptor is reported as EBADF here, before any process is started.
            check(spec.descriptors[target] < 0 ? EBADF : posix_spawn_file_actions_adddup2(&setup.actions, spec.descriptors[target], target));
            break;
        }
    };
    const bool ownTerminal = !spec.controllingTerminal.empty();
    if (ownTerminal) {
        // The session starts before the file actions run, so opening the terminal (without
        // O_NOCTTY) makes it the new session's controlling terminal.
        check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, spec.controllingTerminal.c_str(), O_RDWR, 0));
        check(posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO));
        check(posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO));
    } else {
        // Standard output is wired before standard error because merging duplicates whatever
        // descriptor 1 refers to at that moment.
        wire(spec.standardInput, STDIN_FILENO, in.read, O_RDONLY);
        wire(spec.standardOutput, STDOUT_FILENO, out.write, O_WRONLY);
        if (spec.mergeStandardError)
            check(posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO));
        else
            wire(errorStream, STDERR_FILENO, err.write, O_WRONLY);
    }
    // Descriptors opened by libraries without O_CLOEXEC must not leak into the child either.
    check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3));
    // Queued after the terminal is opened, so a relative terminal path is resolved from the
    // parent's directory, not from this one.
    if (!spec.workingDirectory.empty())
        check(posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingDirectory.c_str()));

    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // Either flag makes the child a group leader whose group number equals its pid: setsid does so
    // implicitly, and setpgroup does with the 0 given below. signalGroup depends on that equality.
    check(posix_spawnattr_setflags(&setup.attributes, (ownTerminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP)
                                                          | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    if (!ownTerminal)
        check(posix_spawnattr_setpgroup(&setup.attributes, 0));
    // Ignored signals and the signal mask survive exec, so without these two resets a parent that
    // ignores SIGPIPE or blocks SIGTERM would pass that on to the child.
    check(posix_spawnattr_setsigdefault(&setup.attributes, &all));
    check(posix_spawnattr_setsigmask(&setup.attributes, &none));
    if (rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    // The arrays borrow the strings held by spec, which outlives the spawn call. The two extra
    // slots are for the program name and the closing null.
    std::vector<char*> argv;
    argv.reserve(spec.arguments.size() + 2);
    argv.push_back(const_cast<char*>(spec.executable.c_str()));
    for (const std::string& argument : spec.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    // No environment in the spec means the parent's is inherited; a present but empty one gives
    // the child no variables.
    char** environment = environ;
    if (spec.environment) {
        envp.reserve(spec.environment->size() + 1);
        for (const std::string& entry : *spec.environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    // A bare name such as "ls" is looked up in PATH, while "./ls" or "/bin/ls" is used as given.
    const bool searchPath = spec.executable.find('/') == std::string::npos;
    rc = searchPath ? posix_spawnp(&pid, spec.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environment)
                    : posix_spawn(&pid, spec.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
    if (rc != 0)
        return std::unexpected(std::error_code(rc, std::system_category()));

    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_pidfd = openPidfd(pid);
    // Taking the parent's ends leaves -1 behind, so the PipeEnds destructors close just the
    // child's ends. If this process kept a write end open, reading the output would never reach
    // end of file.
    child->m_stdin = std::exchange(in.write, -1);
    child->m_stdout = std::exchange(out.read, -1);
    child->m_stderr = std::exchange(err.read, -1);
    return child;
}

ChildProcess::~ChildProcess()
{
    // Closed before the exit check; a child that has not finished by then is killed with its group
    // and reaped, so no zombie is left behind.
    closeFd(m_stdin);
    closeFd(m_stdout);
    closeFd(m_stderr);
    if (m_pid > 0 && !tryWait()) {
        kill();
        wait();
    }
    closeFd(m_pidfd);
}

// Ownership moves to the caller, who must close the descriptor; a second call returns -1.
int ChildProcess::takeStandardInputFd() { return std::exchange(m_stdin, -1); }
int ChildProcess::takeStandardOutputFd() { return std::exchange(m_stdout, -1); }
int ChildProcess::takeStandardErrorFd() { return std::exchange(m_stderr, -1); }
void ChildProcess::closeStandardInput() { closeFd(m_stdin); }

void ChildProcess::signalGroup(int signal)
{
    // Under the lock so the child cannot be reaped (and its number reused) in between.
    std::lock_guard lock(m_mutex);
    // A negative target means a process group. With m_pid at 0 the call would hit this process's
    // own group, and at -1 it would aim at process 1.
    if (m_status || m_pid <= 0)
        return;
    ::kill(-m_pid, signal);
}

void ChildProcess::terminate() { signalGroup(SIGTERM); }
void ChildProcess::kill() { signalGroup(SIGKILL); }

bool ChildProcess::hasExited()
{
    std::lock_guard lock(m_mutex);
    if (m_status)
        return true;
    // Zeroed because waitid also returns 0 when the child is still running, leaving si_pid at 0;
    // that is how the two cases are told apart below.
    siginfo_t info {};
    // WNOWAIT leaves the exited child unreaped, so its pid and group number cannot be reused yet.
    // ECHILD means there is nothing left to wait for, which counts as exited.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == m_pid;
}

std::optional<ExitStatus> ChildProcess::reapIfExited()
{
    std::lock_guard lock(m_mutex);
    // The status can be collected from the kernel once, so later calls answer from the stored
    // copy.
    if (m_status)
        return m_status;
    int raw = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &raw, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid)
        m_status = statusFrom(raw);
    else if (result < 0)
        // Someone else reaped it (a SIGCHLD handler set to SIG_IGN, say); its status is lost.
        m_status = ExitStatus{true, SIGKILL};
    return m_status;
}

std::optional<ExitStatus> ChildProcess::tryWait()
{
    return reapIfExited();
}

bool ChildProcess::awaitExit(std::optional<MonotonicTime> deadline)
{
    // The exit is tested before the deadline, so a zero timeout still reports a child that has
    // already finished. The child is not reaped here.
    for (;;) {
        if (hasExited())
            return true;
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return false;
        if (m_pidfd >= 0) {
            pollfd p {m_pidfd, POLLIN, 0};
            const int timeout = deadline ? millisecondsUntil(*deadline) : -1;
            if (::poll(&p, 1, timeout) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

ExitStatus ChildProcess::wait()
{
    awaitExit(std::nullopt);
    // The dereference is valid because awaitExit without a deadline returns only after an exit,
    // and reapIfExited then stores a status even if waitpid fails.
    return *reapIfExited();
}

std::optional<ExitStatus> ChildProcess::waitFor(Duration timeout)
{
    if (!awaitExit(deadlineAfter(timeout)))
        return std::nullopt;
    return reapIfExited();
}

ExitStatus ChildProcess::stop(Duration grace)
{
    // The leader stays unreaped until wait(), so the second group kill still reaches the right
    // group.
    terminate();
    if (!awaitExit(deadlineAfter(grace)))
        kill();
    // Grandchildren that outlived a well-behaved leader go too.
    kill();
    return wait();
}

namespace {

// Reads what the pipes have until both close or the deadline passes; returns whether they
// closed.
class Capture {
public:
    Capture(int out, int err, std::size_t cap, std::size_t errorCap, bool keepsTail, int wake)
        : m_wake(wake), m_keepsTail(keepsTail)
    {
        m_streams[0].cap = cap;
        m_streams[1].cap = errorCap;
        m_streams[0].fd = out;
        m_streams[1].fd = err;
        // Non-blocking reads let readFrom empty a pipe and return; a blocking read could hold the
        // pump past its deadline. The flag applies to the read end and does not change the child's
        // writes.
        for (Stream& s : m_streams)
            if (s.fd >= 0)
                ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    }

    bool open() const { return m_streams[0].fd >= 0 || m_streams[1].fd >= 0; }

    // Pumps until the pipes close, the deadline passes, or (when given) `exitFd` becomes
    // readable or `exited` holds.
    void pump(std::optional<MonotonicTime> deadline, int exitFd, const std::function<bool()>& exited)
    {
        while (open()) {
            // Returning here can leave output unread in the pipes, which a later pump without an
            // exit condition picks up.
            if (exited && exited())
                return;
            if (deadline && std::chrono::steady_clock::now() >= *deadline)
                return;
            // Room for the most that can be watched at once: two pipes, the exit descriptor and
            // the wake descriptor.
            std::array<pollfd, 4> fds {};
            nfds_t count = 0;
            for (Stream& s : m_streams)
                if (s.fd >= 0)
                    fds[count++] = pollfd {s.fd, POLLIN, 0};
            if (exitFd >= 0)
                fds[count++] = pollfd {exitFd, POLLIN, 0};
            // The slot varies with what is open: with one pipe and an exit descriptor it is 2.
            const nfds_t wakeIndex = count;
            if (m_wake >= 0)
                fds[count++] = pollfd {m_wake, POLLIN, 0};
            int timeout = deadline ? millisecondsUntil(*deadline) : -1;
            // Without an exit descriptor the exit is found by polling.
            if (exited && exitFd < 0)
                timeout = timeout < 0 ? 20 : std::min(timeout, 20);
            const int ready = ::poll(fds.data(), count, timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (m_wake >= 0 && (fds[wakeIndex].revents & POLLIN)) {
                // Draining resets the counter so the next poll does not return at once. The
                // request itself is not lost, since it lives in a separate flag.
                eventfd_t drained = 0;
                ::eventfd_read(m_wake, &drained);
            }
            // Both streams are tried whatever poll reported; one with nothing to read returns
            // immediately.
            for (Stream& s : m_streams)
                readFrom(s);
        }
    }

    void close()
    {
        for (Stream& s : m_streams)
            closeFd(s.fd);
    }

    // Moves the text out, so each index is good for one call, after pumping is over.
    std::string takeOutput(int index) { return std::move(m_streams[index].data); }
    bool truncated() const { return m_truncated; }
    int wake() const { return m_wake; }

private:
    struct Stream {
        int fd = -1;
        std::size_t cap = 0;
        std::string data;
    };

    void readFrom(Stream& s)
    {
        if (s.fd < 0)
            return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (m_keepsTail) {
                    s.data.append(buffer, static_cast<std::size_t>(n));
                    // With a cap of 10, 8 bytes held and 5 arriving, the oldest 3 are dropped.
                    if (s.data.size() > s.cap) {
                        s.data.erase(0, s.data.size() - s.cap);
                        m_truncated = true;
                    }
                    continue;
                }
                // With the same numbers, keeping the head leaves room for 2 and discards the other
                // 3. Reading goes on past the cap so the child does not block on a full pipe.
                const std::size_t room = s.cap > s.data.size() ? s.cap - s.data.size() : 0;
                const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
                s.data.append(buffer, keep);
                if (keep < static_cast<std::size_t>(n))
                    m_truncated = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // End of file, or an error that ends this stream.
            closeFd(s.fd);
            return;
        }
    }

    std::array<Stream, 2> m_streams;
    int m_wake = -1;
    bool m_keepsTail = false;
    bool m_truncated = false;
};

} // namespace

CaptureStop::CaptureStop() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CaptureStop::~CaptureStop()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

void CaptureStop::stop()
{
    // The flag is set before the wake-up, so a pump woken by it finds the request already visible.
    m_requested.store(true);
    if (m_wake >= 0)
        ::eventfd_write(m_wake, 1);
}

std::expected<CapturedRun, std::error_code> runCaptured(ProcessSpec spec, const CaptureLimits& limits)
{
    using Stream = ProcessSpec::Stream;
    // spec is a private copy, so output can be forced to a pipe without touching the caller's.
    // Standard error is captured only if the spec asks for a pipe.
    spec.standardOutput = Stream::pipe;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned)
        return std::unexpected(spawned.error());
    ChildProcess& child = **spawned;
    const std::optional<MonotonicTime> limitDeadline =
        limits.timeLimit ? std::optional<MonotonicTime>(deadlineAfter(*limits.timeLimit)) : std::nullopt;
    CaptureStop* stopper = limits.stop.get();

    Capture capture(child.takeStandardOutputFd(), child.takeStandardErrorFd(), limits.outputCap,
                    limits.errorOutputCap.value_or(limits.outputCap), limits.keep == CaptureLimits::Keep::tail,
                    stopper ? stopper->m_wake : -1);
    CapturedRun run;

    // Phase 1: until the child exits, the time limit passes or a stop is asked for; a stop
    // gives the group its grace after SIGTERM.
    std::optional<MonotonicTime> phaseDeadline = limitDeadline;
    // Turns false once the stop has been acted on; otherwise the next pass would end immediately
    // and the grace period would be skipped.
    const auto stopAsked = [&] { return stopper && stopper->requested() && !run.stopped; };
    for (;;) {
        capture.pump(phaseDeadline, child.exitNotificationFd(), [&] { return child.hasExited() || stopAsked(); });
        // The pipes closed first (a child that closed its output): wait for the exit itself,
        // still listening for a stop.
        while (!capture.open() && !child.hasExited() && !stopAsked()
               && !(phaseDeadline && std::chrono::steady_clock::now() >= *phaseDeadline)) {
            // awaitExit does not watch the wake descriptor, so waiting in 100 ms slices bounds how
            // long a stop goes unnoticed.
            const auto slice = deadlineAfter(std::chrono::milliseconds(100));
            child.awaitExit(phaseDeadline ? std::min(*phaseDeadline, slice) : slice);
        }
        if (child.hasExited() || !stopAsked())
            break;
        run.stopped = true;
        child.terminate();
        const auto graceEnd = deadlineAfter(limits.grace);
        // The grace cannot extend the time limit: with the limit at 10 s, a stop at 9 s and a
        // grace of 3 s, the phase ends at 10 s.
        phaseDeadline = limitDeadline ? std::min(*limitDeadline, graceEnd) : graceEnd;
    }
    if (!child.hasExited() && run.stopped) {
        child.awaitExit(phaseDeadline);
        if (!child.hasExited())
            child.kill();
    } else if (!child.hasExited()) {
        run.timedOut = true;
        child.terminate();
        const auto graceEnd = deadlineAfter(limits.grace);
        // Reading continues during the grace so a child flushing its last output is not stuck on a
        // full pipe.
        capture.pump(graceEnd, child.exitNotificationFd(), [&child] { return child.hasExited(); });
        if (!child.hasExited())
            child.awaitExit(graceEnd);
    }

    // Phase 2: the child has exited (or ignored SIGTERM). Its output may still be held open by
    // grandchildren; give it the drain limit, never beyond the time limit.
    if (child.hasExited() && !run.timedOut && !run.stopped) {
        auto drainEnd = deadlineAfter(limits.drainLimit);
        if (limitDeadline)
            drainEnd = std::min(drainEnd, *limitDeadline);
        capture.pump(drainEnd, -1, {});
        // A run whose child exited normally still counts as timed out when something holds a pipe
        // open past the drain limit.
        if (capture.open())
            run.timedOut = true;
    }
    if (run.timedOut || run.stopped) {
        // The leader is not reaped yet, so its group number is still ours to signal: whatever
        // of the group remains is killed before we reap. A clean run leaves helpers alone.
        child.kill();
        // A short last read for output already in the pipes. It is bounded because a process that
        // left the group survives the kill and may keep a pipe open.
        capture.pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), -1, {});
    }
    capture.close();
    // Reaping comes after the last group signal, as it gives up the reserved number.
    run.status = child.wait();
    run.output = capture.takeOutput(0);
    run.errorOutput = capture.takeOutput(1);
    run.truncated = capture.truncated();
    return run;
}

} // namespace kv
