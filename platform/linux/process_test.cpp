/*
 * Tests ChildProcess, runCaptured and the pid helpers against real processes, most of them small
 * shell scripts. Scripts are started through shell(), and mustRun() adds a time limit and reports
 * a failed start. The tests read results from captured output, exit status and /proc, so they need
 * Linux. Time checks use wide margins: they tell a working stop from a script that would run for
 * many seconds, not exact delays.
 */
#include "platform/process.h"
#include "platform/process_signals.h"

#include "testing/child_runner.h"
#include "testing/event_loop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

ProcessSpec shell(const std::string& script)
{
    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script};
    return spec;
}

CapturedRun mustRun(const ProcessSpec& spec, CaptureLimits limits = {})
{
    // A child that hangs then fails its test instead of blocking the whole run; a limit set by the
    // caller stays.
    if (!limits.timeLimit)
        limits.timeLimit = 20s;
    auto run = runCaptured(spec, limits);
    // The message is evaluated only on failure, when there is an error to read.
    EXPECT_TRUE(run.has_value()) << run.error().message();
    return run.value_or(CapturedRun{});
}

TEST(ChildProcess, CapturesStreamsAndStatus)
{
    // The status pairs hold whether a signal ended the child, then the exit code or signal number.
    // The merged case also checks that both streams keep their order.
    struct Case {
        const char* script;
        bool merge;
        std::string output;
        std::string errorOutput;
        ExitStatus status;
    } cases[] = {
        {"echo out; echo err >&2", false, "out\n", "err\n", {false, 0}},
        {"echo one; echo two >&2; echo three", true, "one\ntwo\nthree\n", "", {false, 0}},
        {"exit 3", false, "", "", {false, 3}},
        {"kill -9 $$", false, "", "", {true, SIGKILL}},
    };
    for (const Case& c : cases) {
        ProcessSpec spec = shell(c.script);
        spec.mergeStandardError = c.merge;
        const CapturedRun run = mustRun(spec);
        EXPECT_EQ(run.output, c.output) << c.script;
        EXPECT_EQ(run.errorOutput, c.errorOutput) << c.script;
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_FALSE(run.timedOut) << c.script;
    }
}

TEST(ChildProcess, ReportsStartFailuresAsErrors)
{
    ProcessSpec missing;
    missing.executable = "/nonexistent/tool";
    auto run = ChildProcess::spawn(missing);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().value(), ENOENT);

    // A name without a slash that no search can find must fail at the start as well.
    ProcessSpec bareName;
    bareName.executable = "kestrova-no-such-tool";
    EXPECT_FALSE(ChildProcess::spawn(bareName));

    ProcessSpec badFolder = shell("true");
    badFolder.workingDirectory = "/nonexistent/folder";
    EXPECT_FALSE(ChildProcess::spawn(badFolder));

    QTemporaryDir dir;
    // The file exists but has no execute permission, which must give EACCES rather than ENOENT.
    const std::string notExecutable = dir.path().toStdString() + "/plain";
    ::close(::open(notExecutable.c_str(), O_CREAT | O_WRONLY, 0644));
    ProcessSpec plain;
    plain.executable = notExecutable;
    auto denied = ChildProcess::spawn(plain);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().value(), EACCES);
}

TEST(ChildProcess, UsesGivenEnvironmentAndFolder)
{
    QTemporaryDir dir;
    ProcessSpec spec = shell("echo \"$KV_PROBE|$HOME|$(pwd -P)\"");
    // HOME is left out on purpose: its empty place in the output shows that nothing of our own
    // environment came through.
    spec.environment = environmentList(std::map<std::string, std::string>{{"KV_PROBE", "a b"}, {"PATH", "/usr/bin:/bin"}});
    spec.workingDirectory = dir.path().toStdString();
    char resolved[PATH_MAX];
    // `pwd -P` prints the path with links resolved, so the expected folder must be resolved too.
    ASSERT_NE(::realpath(spec.workingDirectory.c_str(), resolved), nullptr);
    EXPECT_EQ(mustRun(spec).output, std::string("a b||") + resolved + "\n");
}

TEST(ChildProcess, ChildGetsOnlyItsStandardStreamsAndDefaultSignals)
{
    // A descriptor of ours without close-on-exec, and SIGPIPE ignored as the program does.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Below 3 it would pass for a standard stream, and a leak could not be seen in the listing.
    ASSERT_GE(leaked, 3);
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);

    // No pipeline: the shell would hold a pipe's end open while ls looks at its descriptors.
    const CapturedRun run = mustRun(shell(
        "ls /proc/$$/fd; echo; grep -E '^(SigIgn|SigBlk)' /proc/self/status"));
    // Mask and handler are put back before the checks, so later tests do not inherit them.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGPIPE, previous);
    ::close(leaked);

    // The listing ends with a newline and `echo` adds an empty line, so the first double newline
    // marks its end.
    EXPECT_EQ(run.output.substr(0, run.output.find("\n\n")), "0\n1\n2") << run.output;
    auto mask = [&](const std::string& field) {
        const auto at = run.output.find(field + ":\t");
        EXPECT_NE(at, std::string::npos) << run.output;
        // The value is 16 hexadecimal digits after the colon and tab. A missing field gives all
        // bits set, which fails both checks below.
        return at == std::string::npos ? ~0ull : std::stoull(run.output.substr(at + field.size() + 2, 16), nullptr, 16);
    };
    // Signal n is bit n-1: SIGPIPE is 13, so its mask is 0x1000.
    const auto bit = [](int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ(mask("SigIgn") & bit(SIGPIPE), 0u) << run.output;
    EXPECT_EQ(mask("SigBlk"), 0u) << run.output;
}

TEST(ChildProcess, RunsInItsOwnProcessGroup)
{
    // Field 5 of the stat line is the process group. It equals the pid when the child leads its
    // own group.
    auto child = ChildProcess::spawn(shell("cut -d' ' -f5 /proc/$$/stat"));
    ASSERT_TRUE(child);
    const int fd = (*child)->standardOutputFd();
    std::string text;
    char buffer[64];
    // Reads to the end of output, since one read may return only part of the text.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(text, std::to_string((*child)->pid()) + "\n");
    EXPECT_NE(::getpgrp(), (*child)->pid());
    EXPECT_TRUE((*child)->wait().succeeded());
}

TEST(ChildProcess, FeedsStandardInputThroughAPipe)
{
    ProcessSpec spec;
    // A bare name, so this also covers finding the program on the search path.
    spec.executable = "cat";
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::null;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child);
    // Four bytes fit in an empty pipe, so this write cannot block before `cat` reads.
    ASSERT_EQ(::write((*child)->standardInputFd(), "ping", 4), 4);
    (*child)->closeStandardInput();
    char buffer[16] = {};
    // The buffer is zeroed and larger than the answer, so the text is terminated for the string
    // check.
    ASSERT_EQ(::read((*child)->standardOutputFd(), buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
    EXPECT_TRUE((*child)->wait().succeeded());
}

TEST(ChildProcess, SeveralWaitersAllReturnAndLaterWaitsAreImmediate)
{
    auto child = ChildProcess::spawn(shell("sleep 0.2; exit 4"));
    ASSERT_TRUE(child);
    ChildProcess& process = **child;
    // The child still sleeps, so there is no status yet.
    EXPECT_FALSE(process.tryWait());
    ExitStatus first, second;
    // Only one wait can reap a process; the other thread must get the same status all the same.
    std::thread a([&] { first = process.wait(); });
    std::thread b([&] { second = process.wait(); });
    a.join();
    b.join();
    EXPECT_EQ(first, (ExitStatus{false, 4}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(process.wait(), first);
    EXPECT_EQ(process.waitFor(0ms), first);

    // "No limit" spelt as the largest duration must not wrap into the past.
    auto later = ChildProcess::spawn(shell("sleep 0.1"));
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)->waitFor(Duration::max()), (ExitStatus{false, 0}));
}

// This program is known by its executable, whichever of its processes is asked about; another
// program's process, a pid that is no process and pid 0 are not this program.
TEST(ChildProcess, AProcessIsThisProgramWhenItRunsThisExecutable)
{
    EXPECT_TRUE(processRunsThisProgram(::getpid()));
    // The child runs another executable although it was started by this one.
    auto child = ChildProcess::spawn(shell("sleep 30"));
    ASSERT_TRUE(child);
    EXPECT_FALSE(processRunsThisProgram((*child)->pid()));
    (*child)->stop(1s);
    EXPECT_FALSE(processRunsThisProgram(0));
    EXPECT_FALSE(processRunsThisProgram(-1));
}

TEST(ChildProcess, StopEscalatesToKillForAGroupIgnoringTerminate)
{
    // An ignored signal stays ignored in the programs a shell starts, so the whole group resists
    // SIGTERM. The script prints the pid of its background `sleep`.
    auto child = ChildProcess::spawn(shell("trap '' TERM; sleep 30 & echo $!; sleep 30; wait"));
    ASSERT_TRUE(child);
    char line[32] = {};
    // The pid is printed after the trap is set, so once this read returns SIGTERM is ignored.
    ASSERT_GT(::read((*child)->standardOutputFd(), line, sizeof line - 1), 0);
    const std::string grandchild = std::string("/proc/") + std::to_string(std::atoi(line)) + "/stat";
    EXPECT_FALSE((*child)->waitFor(100ms));
    const auto start = std::chrono::steady_clock::now();
    // Stop must wait its 300 ms and then kill: the expected status is SIGKILL, not SIGTERM.
    const ExitStatus status = (*child)->stop(300ms);
    EXPECT_EQ(status, (ExitStatus{true, SIGKILL}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The grandchild went with its leader (gone, or a zombie waiting for its new parent).
    const bool grandchildEnded = testing::waitUntil([&] {
        std::ifstream stat(grandchild);
        std::string pid, name, state;
        // A failed read means the process has gone; state Z means it has ended but is not yet
        // reaped.
        return !(stat >> pid >> name >> state) || state == "Z";
    }, 3s);
    EXPECT_TRUE(grandchildEnded);
}

TEST(ChildProcess, DestroyingARunningChildKillsAndReapsIt)
{
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn(shell("sleep 30"));
        ASSERT_TRUE(child);
        pid = (*child)->pid();
    }
    // A killed child that was not reaped would still be found by signal 0, so ESRCH proves both
    // steps.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunCaptured, TimeLimitStopsAChildThatIgnoresTerminate)
{
    CaptureLimits limits;
    limits.timeLimit = 300ms;
    // Limit and grace add up to 600 ms, far below the 5 seconds allowed.
    limits.grace = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const CapturedRun run = mustRun(shell("trap '' TERM; echo begun; while :; do sleep 1; done"), limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.status, (ExitStatus{true, SIGKILL}));
    // Output from before the stop must be kept.
    EXPECT_EQ(run.output, "begun\n");
}

TEST(RunCaptured, AStopFromAnotherThreadEndsTheGroupTrappingOrNot)
{
    // The third script closes its output first, so the stop must also work when only the exit is
    // awaited.
    struct Case {
        const char* script;
        ExitStatus status;
    } cases[] = {
        {"echo begun; sleep 600 & wait", {true, SIGTERM}},
        {"trap '' TERM; echo begun; while :; do sleep 1; done", {true, SIGKILL}},
        {"exec >/dev/null 2>&1; trap '' TERM; while :; do sleep 1; done", {true, SIGKILL}},
    };
    for (const Case& c : cases) {
        CaptureLimits limits;
        limits.grace = 300ms;
        limits.stop = std::make_shared<CaptureStop>();
        std::thread stopper([stop = limits.stop] {
            // Gives the scripts time to set their traps; a stop before that would end them with
            // SIGTERM.
            std::this_thread::sleep_for(200ms);
            stop->stop();
        });
        const auto start = std::chrono::steady_clock::now();
        const CapturedRun run = runCaptured(shell(c.script), limits).value_or(CapturedRun{});
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.script;
        EXPECT_TRUE(run.stopped) << c.script;
        EXPECT_EQ(run.status, c.status) << c.script;
    }
    // Asked before the start, the run ends as soon as it has begun.
    CaptureLimits early;
    early.stop = std::make_shared<CaptureStop>();
    early.stop->stop();
    // The script would outlast the 20-second limit of mustRun, so `stopped` shows that the early
    // request was seen.
    EXPECT_TRUE(mustRun(shell("sleep 600"), early).stopped);
}

TEST(RunCaptured, GrandchildHoldingTheOutputCannotHangTheDrain)
{
    CaptureLimits limits;
    limits.drainLimit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    // The shell exits at once, but its background `sleep` keeps the output open. The run is marked
    // timed out although the status is a plain success.
    const CapturedRun run = mustRun(shell("sleep 30 & echo leader done"), limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.status, (ExitStatus{false, 0}));
    EXPECT_EQ(run.output, "leader done\n");
}

TEST(RunCaptured, CapsOutputButReadsToTheEnd)
{
    CaptureLimits limits;
    limits.outputCap = 1000;
    // 300000 bytes are more than a pipe holds by default, so a reader that stopped at the cap
    // would leave `head` stuck. The success and the later "tail" show that reading went on.
    const CapturedRun run = mustRun(shell("head -c 300000 /dev/zero; echo tail >&2"), limits);
    EXPECT_TRUE(run.status.succeeded());
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.truncated);
    EXPECT_EQ(run.output.size(), 1000u);
    EXPECT_EQ(run.errorOutput, "tail\n");
}

TEST(RunCaptured, ChildRunnerHelperMergesAndReportsStartFailure)
{
    EXPECT_EQ(testing::runChild({"/bin/sh", "-c", "echo a; echo b >&2"}).output, "a\nb\n");
    // 127 is the code shells use for a command not found.
    EXPECT_EQ(testing::runChild({"/nonexistent"}).status.code, 127);
}

} // namespace
} // namespace kv
