/*
 * Checks how a process's output is cut into lines and how a channel reports lines, exit and stop.
 * LineSplitter is driven directly, with a collecting callback. The channel tests go through a
 * launcher whose channels are scripted by hand: the test emits output, ends it or exits, and a
 * Recorder keeps what the handlers report in one ordered log. Time moves only when a test advances
 * the scheduler, so limits are checked without waiting.
 */
#include "platform/memory/memory_process_channel.h"

#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The handlers capture `this`, so a Recorder must stay at its address for as long as its channel
// may call them. Lines and markers share one log, which lets a test compare their order.
struct Recorder {
    std::vector<std::string> log;
    std::optional<ExitStatus> status;

    ProcessChannel::Handlers handlers()
    {
        // The view does not own its bytes, so they are copied into the log.
        return {[this](QByteArrayView line) { log.emplace_back(line.data(), std::size_t(line.size())); },
                [this] { log.emplace_back("<oversized>"); },
                [this](ExitStatus s) {
                    status = s;
                    log.emplace_back("<ended>");
                }};
    }
};

class ScriptedProcessChannelTest : public ::testing::Test {
protected:
    // The returned reference is to the newest channel in the launcher's list; `owned` keeps it
    // alive, so it dangles once `owned` is cleared.
    ScriptedProcessChannel& start(Recorder& recorder, ProcessChannel::Options options = {})
    {
        auto started = launcher.start(ProcessSpec{"claude", {"-p"}}, recorder.handlers(), options);
        EXPECT_TRUE(started);
        owned.push_back(std::move(*started));
        return *launcher.channels().back();
    }
    // Declaration order matters: the scheduler is built on the clock and the launcher on the
    // scheduler, and `owned`, declared last, is destroyed first, while all three still exist.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    ScriptedProcessChannelLauncher launcher{scheduler};
    std::vector<std::unique_ptr<ProcessChannel>> owned;
};

TEST(LineSplitterTest, EverySplitOfTheOutputGivesTheSameLines)
{
    // Only \n ends a line: \r, \x0b, \x0c and the three-byte U+2028 stay inside it, the empty line
    // is not delivered, and the unfinished tail is held back. The literal is broken before "b"
    // because b is a hex digit and would join the \xa8 escape.
    const QByteArray output("{\"t\":\"a\xe2\x80\xa8" "b\"}\r\n\n\x0b\x0c\rc\nlast without end");
    const std::vector<std::string> expected = {"{\"t\":\"a\xe2\x80\xa8" "b\"}\r", "\x0b\x0c\rc"};
    // Two cuts make three pieces, some of them empty, so cuts also fall inside the multi-byte
    // character and between \r and \n.
    for (qsizetype first = 0; first <= output.size(); ++first) {
        for (qsizetype second = first; second <= output.size(); ++second) {
            LineSplitter splitter(1024);
            std::vector<std::string> lines;
            auto collect = [&](QByteArrayView line) {
                lines.emplace_back(line.data(), std::size_t(line.size()));
                return true;
            };
            splitter.append(QByteArrayView(output).first(first), collect);
            splitter.append(QByteArrayView(output).sliced(first, second - first), collect);
            splitter.append(QByteArrayView(output).sliced(second), collect);
            ASSERT_EQ(lines, expected) << first << "/" << second;
        }
    }
}

TEST(LineSplitterTest, LimitCountsTheLineNotTheBuffer)
{
    LineSplitter splitter(4);
    std::vector<std::string> lines;
    auto collect = [&](QByteArrayView line) {
        lines.emplace_back(line.data(), std::size_t(line.size()));
        return true;
    };
    // Twelve bytes pass a limit of 4, since no line exceeds it. The rest "ij" grows to 3 bytes
    // with "k", then to 5 with "lm", which is too long.
    EXPECT_EQ(splitter.append("abcd\nefgh\nij", collect), LineSplitter::Outcome::waiting);
    EXPECT_EQ(splitter.append("k", collect), LineSplitter::Outcome::waiting);
    EXPECT_EQ(splitter.append("lm", collect), LineSplitter::Outcome::oversized);
    EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "efgh"}));
    LineSplitter other(4);
    EXPECT_EQ(other.append("abcde\n", collect), LineSplitter::Outcome::oversized);
}

TEST(LineSplitterTest, WithoutTheWholeLineLimitOnlyTheUnfinishedRestIsHeldToIt)
{
    std::vector<std::string> lines;
    auto collect = [&](QByteArrayView line) {
        lines.emplace_back(line.data(), std::size_t(line.size()));
        return true;
    };
    LineSplitter splitter(4, false);
    // "abcdefg" passes at 7 bytes because its end came in the same append; "hi" plus "jkl" passes
    // at 5 for the same reason. Unfinished "mnop" fits exactly, and "q" makes it 5.
    EXPECT_EQ(splitter.append("abcdefg\nhi", collect), LineSplitter::Outcome::waiting);
    EXPECT_EQ(splitter.append("jkl\n", collect), LineSplitter::Outcome::waiting);
    EXPECT_EQ(lines, (std::vector<std::string>{"abcdefg", "hijkl"}));
    EXPECT_EQ(splitter.append("mnop", collect), LineSplitter::Outcome::waiting);
    EXPECT_EQ(splitter.append("q", collect), LineSplitter::Outcome::oversized);
}

TEST_F(ScriptedProcessChannelTest, EndComesAfterTheOutputWhicheverEndsFirst)
{
    Recorder exitFirst;
    ScriptedProcessChannel& a = start(exitFirst);
    a.emitOutput("one\ntw");
    a.exit({false, 0});
    a.emitOutput("o\n");
    // The exit is already known, but the status waits for the output's end, or "two" would arrive
    // after "<ended>".
    EXPECT_FALSE(exitFirst.status);
    a.endOutput();
    EXPECT_EQ(exitFirst.log, (std::vector<std::string>{"one", "two", "<ended>"}));

    Recorder outputFirst;
    ScriptedProcessChannel& b = start(outputFirst);
    b.emitOutput("x\n");
    b.endOutput();
    EXPECT_FALSE(outputFirst.status);
    b.exit({false, 1});
    EXPECT_EQ(outputFirst.log, (std::vector<std::string>{"x", "<ended>"}));
    EXPECT_EQ(*outputFirst.status, (ExitStatus{false, 1}));
}

TEST_F(ScriptedProcessChannelTest, OutputHeldOpenIsCutOffAtTheDrainLimit)
{
    Recorder recorder;
    ScriptedProcessChannel& channel = start(recorder);
    channel.exit({false, 0});
    // The default limit is 2000 ms from the exit: nothing at 1999, the cut-off one later. The kill
    // leaves the status from the exit unchanged.
    scheduler.advance(1999ms);
    EXPECT_FALSE(recorder.status);
    scheduler.advance(1ms);
    EXPECT_TRUE(channel.killed());
    EXPECT_EQ(*recorder.status, (ExitStatus{false, 0}));
}

TEST_F(ScriptedProcessChannelTest, StopEscalatesOnlyWhenTerminateIsIgnored)
{
    Recorder stubborn;
    ScriptedProcessChannel& ignoring = start(stubborn);
    ignoring.emitOutput("a\n");
    ignoring.stop();
    // A repeated stop must not send a second terminate.
    ignoring.stop();
    EXPECT_EQ(ignoring.terminateCount(), 1);
    // Nothing here scripts an exit or an end of output, so the SIGKILL status comes from the
    // escalation itself.
    scheduler.advance(2s);
    EXPECT_TRUE(ignoring.killed());
    EXPECT_EQ(*stubborn.status, (ExitStatus{true, SIGKILL}));

    // Set only now, so the first channel had no answer to terminate. The hook runs within stop(),
    // which is why the status can be read straight after it.
    launcher.onStart = [](ScriptedProcessChannel& channel) {
        channel.onTerminate = [&channel] {
            channel.endOutput();
            channel.exit({true, SIGTERM});
        };
    };
    Recorder polite;
    ScriptedProcessChannel& obeying = start(polite);
    obeying.stop();
    EXPECT_EQ(*polite.status, (ExitStatus{true, SIGTERM}));
    scheduler.advance(5s);
    EXPECT_FALSE(obeying.killed());
}

TEST_F(ScriptedProcessChannelTest, InputDroppedOutputAndStartFailures)
{
    Recorder recorder;
    ScriptedProcessChannel& channel = start(recorder);
    channel.write("first\n");
    channel.write("second\n");
    channel.closeInput();
    // Input written after closeInput is discarded.
    channel.write("late\n");
    EXPECT_EQ(channel.input(), QByteArray("first\nsecond\n"));
    EXPECT_TRUE(channel.inputClosed());
    EXPECT_EQ(channel.spec().executable, "claude");

    channel.emitOutput("kept\n");
    channel.dropOutput();
    channel.emitOutput("dropped\n");
    // Error output goes to the tail, not to the line handler, and is still kept after dropOutput.
    channel.emitErrors("warning");
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(channel.errorTail(), QByteArray("warning"));

    launcher.failure = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_FALSE(launcher.start(ProcessSpec{}, {}, {}));
    // The failed start is not counted; the 1 is the earlier success.
    EXPECT_EQ(launcher.startCount(), 1);
    owned.clear();
    EXPECT_TRUE(launcher.channels().empty());
}

} // namespace
} // namespace kv
