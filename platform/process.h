#pragma once
// The one way the program starts child processes.
//
// Every child runs in its own process group, so that terminate() and kill() reach the
// grandchildren it started too (a shell's background jobs, a tool's helpers). The child gets
// only its standard streams: every other descriptor of ours is closed in it. Signal
// dispositions and the signal mask are reset in the child (we ignore SIGPIPE; it must not).
// A ChildProcess is always reaped: destroying one whose child still runs kills its group
// and waits for it.
//
// Threads: spawn, terminate, kill and the waits may be called from any thread; several
// threads may wait on one child at once. The blocking calls (wait, waitFor, stop, runCaptured)
// belong on a worker thread, never on the main thread.

#include "platform/clock.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kv {

struct ProcessSpec {
    // descriptor: the stream's entry in `descriptors` (ours, left open) is the child's copy.
    enum class Stream { null, pipe, inherit, descriptor };

    // An absolute or relative path; a bare name is searched in this process's PATH.
    std::string executable;
    // The arguments after argv[0] (argv[0] is the executable as given).
    std::vector<std::string> arguments;
    // "NAME=value" entries; nothing means this process's own environment.
    std::optional<std::vector<std::string>> environment;
    // Empty: this process's working folder.
    std::string workingDirectory;
    Stream standardInput = Stream::null;
    Stream standardOutput = Stream::pipe;
    Stream standardError = Stream::pipe;
    // Standard error goes wherever standard output goes (one pipe, writes interleaved in the
    // order the child makes them); standardError is then ignored.
    bool mergeStandardError = false;
    // A terminal device path: the child leads a new session (its group number is its process
    // number, as for every child) and opens this terminal on 0–2 as its controlling terminal,
    // so that programs that prompt on /dev/tty (sudo, ssh) can. The stream fields are ignored.
    std::string controllingTerminal;
    // The open descriptors of standard input, output and error for Stream::descriptor.
    std::array<int, 3> descriptors{-1, -1, -1};
};

struct ExitStatus {
    // True when a signal ended the child; `code` is then the signal's number, otherwise the
    // exit code.
    bool signaled = false;
    int code = 0;

    bool succeeded() const { return !signaled && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// Turns "NAME" → "value" pairs into the "NAME=value" list ProcessSpec::environment takes.
template <typename Map>
std::vector<std::string> environmentList(const Map& map)
{
    std::vector<std::string> list;
    list.reserve(map.size());
    for (const auto& [name, value] : map)
        list.push_back(std::string(name) + '=' + std::string(value));
    return list;
}

struct CapturedRun;
struct CaptureLimits;

class ChildProcess {
public:
    // Starts the child. Fails with the system's error (no such file, no permission, …); a
    // missing executable or working folder is reported here, not as an exit status.
    static std::expected<std::unique_ptr<ChildProcess>, std::error_code> spawn(const ProcessSpec& spec);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Our ends of the pipes (close-on-exec, blocking), or -1 when the stream is not a pipe or
    // was closed or taken. The ChildProcess owns them until taken.
    int standardInputFd() const { return m_stdin; }
    int standardOutputFd() const { return m_stdout; }
    int standardErrorFd() const { return m_stderr; }
    // Hands the descriptor to the caller, who closes it from then on.
    int takeStandardInputFd();
    int takeStandardOutputFd();
    int takeStandardErrorFd();
    // Closing standard input is how the child learns there is no more input.
    void closeStandardInput();

    // A descriptor that becomes readable once the child has ended (for a socket notifier on
    // the main thread), or -1 when the kernel offers none; then poll with tryWait().
    int exitNotificationFd() const { return m_pidfd; }

    // SIGTERM / SIGKILL to the child's whole process group. Nothing once the child is reaped.
    void terminate();
    void kill();
    void signalGroup(int signal);

    // Whether the child has ended, without reaping it (its group stays addressable).
    bool hasExited();
    // The status once the child has ended (reaping it), else nothing. Never blocks.
    std::optional<ExitStatus> tryWait();
    // Blocks until the child ends.
    ExitStatus wait();
    // Blocks at most `timeout`; nothing when the child is still running then.
    std::optional<ExitStatus> waitFor(Duration timeout);
    // SIGTERM to the group, at most `grace` to end, then SIGKILL to the group; the status.
    ExitStatus stop(Duration grace);

private:
    friend std::expected<CapturedRun, std::error_code> runCaptured(ProcessSpec, const CaptureLimits&);
    ChildProcess() = default;
    // Waits (without reaping) until the child has ended or the deadline passes.
    bool awaitExit(std::optional<MonotonicTime> deadline);
    std::optional<ExitStatus> reapIfExited();

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::mutex m_mutex;
    std::optional<ExitStatus> m_status;
};

struct CapturedRun {
    ExitStatus status;
    // Standard output (with standard error when merged), at most the cap.
    std::string output;
    // Standard error when it was a separate pipe.
    std::string errorOutput;
    // The time limit passed (the child's group was stopped), or the output did not end
    // within the drain limit after the child exited. The output is then incomplete.
    bool timedOut = false;
    // More output arrived than the cap; the rest was read and dropped.
    bool truncated = false;
    // The run was stopped through its CaptureStop before it ended on its own.
    bool stopped = false;
};

// Stops a captured run from any thread: SIGTERM to the child's group, and SIGKILL when the
// group has not ended after the run's grace. Asked before the run starts, the run is stopped as
// soon as it has started; asked after it ended, nothing happens.
class CaptureStop {
public:
    CaptureStop();
    ~CaptureStop();
    CaptureStop(const CaptureStop&) = delete;
    CaptureStop& operator=(const CaptureStop&) = delete;

    void stop();
    bool requested() const { return m_requested.load(); }

private:
    friend std::expected<CapturedRun, std::error_code> runCaptured(ProcessSpec, const CaptureLimits&);
    // Readable once stopping was asked for; wakes the run's wait.
    int m_wake = -1;
    std::atomic<bool> m_requested{false};
};

struct CaptureLimits {
    // Total time for the child to end and its output to close; nothing: no limit.
    std::optional<Duration> timeLimit;
    // After SIGTERM to the group, how long before SIGKILL.
    Duration grace = std::chrono::seconds(2);
    // After the child has exited, how long its output may stay open (a grandchild holding the
    // pipe) before the group is killed and the run counts as timed out.
    Duration drainLimit = std::chrono::seconds(2);
    // Bytes kept of each captured stream.
    std::size_t outputCap = std::size_t(16) << 20;
    // Bytes kept of standard error when it is a separate pipe; nothing: `outputCap`.
    std::optional<std::size_t> errorOutputCap;
    // Which end of a stream longer than its cap is kept: the first bytes, or the last ones
    // (the rest is read and dropped either way, so a flood never grows memory or disk).
    enum class Keep { head, tail };
    Keep keep = Keep::head;
    // Lets another thread stop the run; none: only the time limit ends it early.
    std::shared_ptr<CaptureStop> stop;
};

// Runs a child to its end, capturing its output streams (pipes are forced for standard
// output, and for standard error unless merged or set to null/inherit). Blocks the calling
// thread; fails only when the child cannot be started.
std::expected<CapturedRun, std::error_code> runCaptured(ProcessSpec spec, const CaptureLimits& limits);

} // namespace kv
