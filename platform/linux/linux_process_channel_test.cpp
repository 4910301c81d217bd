/*
 * Runs real shell scripts and `cat` through the channel and checks what its handlers report. A
 * Recorder stores lines and events in arrival order while waitUntil waits for a condition, so the
 * tests compare whole logs instead of counting on timing. The scripts use background jobs, traps
 * and sleeps to set the order of exit, end of output and kill. In most tests the recorder is
 * declared before the channel, because the handlers point into it.
 */
#include "platform/linux/linux_process_channel.h"

#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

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

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool isGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The last parenthesis is sought because the command name between them may contain one itself.
    // In "42 (sh) Z 1" it is at index 6, so the state letter is at 8.
    const qsizetype close = text.lastIndexOf(')');
    // No parenthesis means that nothing could be read, as when the process vanished after the file
    // was opened.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Records what a channel reports, in order.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<std::string> log; // lines and "<ended>" / "<oversized>" in arrival order
    std::optional<ExitStatus> status;
    int oversized = 0;

    ProcessChannel::Handlers handlers()
    {
        // The order is line, oversized, ended. `unfinished` stays empty, so a last piece without a
        // line feed leaves no trace unless a test sets that handler.
        return {[this](QByteArrayView line) {
                    lines.emplace_back(line.data(), std::size_t(line.size()));
                    log.push_back(lines.back());
                },
                [this] {
                    ++oversized;
                    log.emplace_back("<oversized>");
                },
                [this](ExitStatus s) {
                    status = s;
                    log.emplace_back("<ended>");
                }};
    }
    bool waitForEnd(std::chrono::milliseconds limit = 20s)
    {
        return testing::waitUntil([this] { return status.has_value(); }, limit);
    }
};

class LinuxProcessChannelTest : public ::testing::Test {
protected:
    std::unique_ptr<ProcessChannel> start(ProcessSpec spec, Recorder& recorder, ProcessChannel::Options options = {})
    {
        auto channel = LinuxProcessChannel::start(std::move(spec), recorder.handlers(), scheduler, options);
        EXPECT_TRUE(channel.has_value()) << (channel ? "" : channel.error().message());
        // A failed start gives null after the recorded failure, hence the ASSERT_TRUE(channel) in
        // the tests.
        return channel ? std::move(*channel) : nullptr;
    }
    // As a fixture member it outlives the channels, which are local to the test bodies.
    QtScheduler scheduler;
};

TEST_F(LinuxProcessChannelTest, LinesArriveWholeWhateverTheChunksAndOnlyAtLineFeeds)
{
    Recorder recorder;
    // U+2028, FF, VT and a lone CR inside a JSON string, a CRLF line, an empty line, a line in three pieces, and a
    // last piece without a line feed that is never a line.
    auto channel = start(shell("printf '{\"a\":\"x\\342\\200\\250y\\f\\v\\rz\"}\\r\\n'; sleep 0.1; printf '\\npar'; "
                               "sleep 0.1; printf 'ti'; sleep 0.1; printf 'al\\n'; printf oops >&2; "
                               "printf 'no line feed'"),
                         recorder);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder.waitForEnd());
    // Only the line feed splits: the carriage return of the CRLF stays on the line, and the empty
    // line gives no entry.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"{\"a\":\"x\u2028y\f\v\rz\"}\r", "partial", "<ended>"}));
    EXPECT_EQ(*recorder.status, (ExitStatus{false, 0}));
    EXPECT_EQ(channel->errorTail(), QByteArray("oops"));
}

TEST_F(LinuxProcessChannelTest, TheLastPieceWithoutALineFeedGoesToWhoeverAsksForIt)
{
    Recorder recorder;
    ProcessChannel::Handlers handlers = recorder.handlers();
    handlers.unfinished = [&recorder](QByteArrayView rest) {
        recorder.log.push_back("<rest:" + std::string(rest.data(), std::size_t(rest.size())) + ">");
    };
    auto channel = LinuxProcessChannel::start(shell("printf 'one\\ntwo\\n{\"loggedIn\": true}'"), handlers,
                                              scheduler, {});
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"one", "two", "<rest:{\"loggedIn\": true}>", "<ended>"}));

    Recorder dropped;
    handlers = dropped.handlers();
    handlers.unfinished = [&dropped](QByteArrayView) { dropped.log.emplace_back("<rest>"); };
    // The sleep keeps the output open after "one" arrives, leaving time to call dropOutput()
    // before the end would hand over "tail".
    auto second = LinuxProcessChannel::start(shell("printf 'one\\ntail'; sleep 0.3"), handlers, scheduler, {});
    ASSERT_TRUE(second);
    ASSERT_TRUE(testing::waitUntil([&] { return !dropped.log.empty(); }, 20s));
    (*second)->dropOutput();
    ASSERT_TRUE(dropped.waitForEnd());
    EXPECT_EQ(dropped.log, (std::vector<std::string>{"one", "<ended>"}));
}

TEST_F(LinuxProcessChannelTest, ExitIsReportedOnlyAfterTheOutputEnds)
{
    Recorder recorder;
    // The shell exits at once; a background job still holds the pipe and writes the last line.
    auto channel = start(shell("printf 'first\\n'; (sleep 0.5; printf 'late result\\n') & exit 3"), recorder);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"first", "late result", "<ended>"}));
    // The status is the shell's own, although it exited about half a second before it was
    // reported.
    EXPECT_EQ(*recorder.status, (ExitStatus{false, 3}));
}

TEST_F(LinuxProcessChannelTest, OutputHeldOpenAfterExitIsCutOffAndTheGroupKilled)
{
    Recorder recorder;
    ProcessChannel::Options options;
    // The background sleep inherits the output and would hold it for 120 seconds, so an end within
    // the 20-second wait has to come from this limit.
    options.drainLimit = 300ms;
    auto channel = start(shell("sleep 120 & echo $!; exit 0"), recorder, options);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder.waitForEnd());
    ASSERT_EQ(recorder.lines.size(), 1u);
    const pid_t holder = std::stoi(recorder.lines[0]);
    // The shell had already exited with 0 when the group was killed, so the kill does not show in
    // its status.
    EXPECT_EQ(*recorder.status, (ExitStatus{false, 0}));
    EXPECT_TRUE(testing::waitUntil([holder] { return isGone(holder); }, 10s)) << "the pipe's holder still runs";
}

TEST_F(LinuxProcessChannelTest, DestroyingAChannelKillsWhatIsLeftOfItsGroup)
{
    Recorder recorder;
    ProcessChannel::Options options;
    // Far longer than the test, so the drain timer cannot do the killing and only the destructor
    // is left to do it.
    options.drainLimit = 600s;
    auto channel = start(shell("sleep 120 & echo $!; exit 0"), recorder, options);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.lines.empty(); }, 20s));
    const pid_t holder = std::stoi(recorder.lines[0]);
    const pid_t leader = channel->pid();
    // Waiting for the leader first shows that the kill still reaches the group when only a
    // grandchild is running.
    ASSERT_TRUE(testing::waitUntil([&] { return isGone(leader); }, 20s));
    channel.reset();
    EXPECT_TRUE(testing::waitUntil([holder] { return isGone(holder); }, 10s));
    // Destruction is silent: the ended handler is not called for a channel its owner gave up.
    EXPECT_FALSE(recorder.status);
}

TEST_F(LinuxProcessChannelTest, StopKillsAGroupThatIgnoresTerminate)
{
    Recorder recorder;
    ProcessChannel::Options options;
    options.grace = 300ms;
    // The ignored signal is inherited by the background loop, so neither process yields to
    // terminate and both must wait for the kill after the grace period.
    auto channel = start(shell("trap '' TERM; (while :; do echo tick; sleep 0.01; done) & echo $!; "
                               "while :; do echo tock; sleep 0.01; done"),
                         recorder, options);
    ASSERT_TRUE(channel);
    // The loop started in the background may print before the shell echoes its process ID.
    auto grandchildLine = [&] {
        // "tick" and "tock" contain letters, so a line of digits alone must be the process ID.
        return std::find_if(recorder.lines.begin(), recorder.lines.end(), [](const std::string& line) {
            return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
    };
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.lines.size() >= 3 && grandchildLine() != recorder.lines.end(); }, 20s));
    const pid_t grandchild = std::stoi(*grandchildLine());
    const pid_t child = channel->pid();
    channel->dropOutput();
    // No event loop runs between dropOutput() and this count, so no line can slip in before it is
    // taken.
    const std::size_t delivered = recorder.lines.size();
    channel->stop();
    ASSERT_TRUE(recorder.waitForEnd());
    // The first field is true for an end by signal; SIGKILL shows that the grace period ran out,
    // as SIGTERM was ignored.
    EXPECT_EQ(*recorder.status, (ExitStatus{true, SIGKILL}));
    EXPECT_EQ(recorder.lines.size(), delivered) << "no line after the output was dropped";
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(grandchild) && isGone(child); }, 10s));
}

TEST_F(LinuxProcessChannelTest, WritesKeepTheirOrderAndCloseEndsInput)
{
    Recorder recorder;
    ProcessSpec spec;
    // It echoes its input, so the lines that come back show both the order and the completeness of
    // the writes.
    spec.executable = "/bin/cat";
    spec.standardInput = ProcessSpec::Stream::pipe;
    auto channel = start(spec, recorder);
    ASSERT_TRUE(channel);
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Some writes are larger than a pipe's buffer.
        const std::string line = "line " + std::to_string(i) + std::string(i % 50 == 0 ? 100000 : 10, 'x');
        expected.push_back(line);
        channel->write(QByteArray::fromStdString(line + "\n"));
    }
    // Called while many writes may still be queued; all 300 must arrive before the input ends.
    channel->closeInput();
    // Refused without a handler, so nobody is told; its text must simply be absent from the lines.
    channel->write(QByteArray("after close\n"));
    bool refused = false;
    channel->write(QByteArray("refused\n"), [&](std::error_code) { refused = true; });
    EXPECT_FALSE(refused) << "told later, never inside write()";
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.lines, expected);
    EXPECT_EQ(*recorder.status, (ExitStatus{false, 0}));
    EXPECT_TRUE(testing::waitUntil([&] { return refused; }, 10s));
}

// A child that closed its input fails the write at once, while it still runs; the writes
// after it are refused with the same error.
TEST_F(LinuxProcessChannelTest, AWriteToAChildThatStoppedReadingFails)
{
    Recorder recorder;
    ProcessSpec spec = shell("exec 0<&-; echo closed; sleep 30");
    spec.standardInput = ProcessSpec::Stream::pipe;
    auto channel = start(spec, recorder);
    ASSERT_TRUE(channel);
    // The line "closed" proves that the shell has let go of its input; writing earlier could still
    // succeed.
    ASSERT_TRUE(testing::waitUntil([&] { return !recorder.lines.empty(); }, 10s));
    std::vector<std::error_code> errors;
    channel->write(QByteArray("one\n"), [&](std::error_code e) { errors.push_back(e); });
    ASSERT_TRUE(testing::waitUntil([&] { return errors.size() == 1; }, 10s));
    // The first error came from the writer thread; this write is refused by write() itself, from
    // the stored failure.
    channel->write(QByteArray("two\n"), [&](std::error_code e) { errors.push_back(e); });
    ASSERT_TRUE(testing::waitUntil([&] { return errors.size() == 2; }, 10s));
    EXPECT_EQ(errors[0], std::errc::broken_pipe);
    EXPECT_EQ(errors[1], std::errc::broken_pipe);
    EXPECT_FALSE(channel->hasEnded());
}

TEST_F(LinuxProcessChannelTest, OversizedLinesStopTheLines)
{
    ProcessChannel::Options options;
    // The limit is inclusive: "12345678" has eight bytes and passes, the nine of "123456789" trip
    // it, and "ok" after that is no longer delivered.
    options.maxLineBytes = 8;
    Recorder complete;
    auto first = start(shell("printf '12345678\\n123456789\\nok\\n'"), complete, options);
    ASSERT_TRUE(complete.waitForEnd());
    EXPECT_EQ(complete.log, (std::vector<std::string>{"12345678", "<oversized>", "<ended>"}));

    // An unfinished line over the limit is reported without waiting for its end.
    Recorder unfinished;
    // With no line feed and 30 seconds of sleep, the report can only come from the length of what
    // has arrived so far.
    auto second = start(shell("printf '123456789'; sleep 30"), unfinished, options);
    ASSERT_TRUE(testing::waitUntil([&] { return unfinished.oversized == 1; }, 20s));
    EXPECT_FALSE(unfinished.status);
    second->stop();
    ASSERT_TRUE(unfinished.waitForEnd());
}

TEST_F(LinuxProcessChannelTest, AHandlerMayDestroyTheChannel)
{
    std::unique_ptr<ProcessChannel> channel;
    int lines = 0;
    ProcessChannel::Handlers handlers;
    handlers.line = [&](QByteArrayView) {
        ++lines;
        channel.reset();
    };
    // The launcher is a temporary and is gone after this statement; the channel keeps the
    // scheduler, not the launcher.
    auto started = LinuxProcessChannelLauncher(scheduler).start(shell("printf 'a\\nb\\nc\\n'"), handlers, {});
    ASSERT_TRUE(started);
    // Runs before the event loop turns, so the handler finds the channel in place when the first
    // line arrives.
    channel = std::move(*started);
    ASSERT_TRUE(testing::waitUntil([&] { return !channel; }, 20s));
    // Gives "b" and "c", probably read in the same chunk as "a", the chance to arrive wrongly.
    testing::spinFor(100ms);
    EXPECT_EQ(lines, 1);
}

} // namespace
} // namespace kv
