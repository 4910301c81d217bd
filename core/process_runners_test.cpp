/*
 * Runs real shell commands through ToolRunner and ProcessExit and checks status, output, time
 * limits and shared waiting. The ToolRunner tests that start a process wait for the task to
 * finish, so each sees a complete outcome; the excerpt test fills in a Result by hand. The timing
 * checks use upper bounds with some slack, since process start and scheduling vary.
 */
#include "core/process_runners.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;

ToolRunner::Outcome runShell(const QString& script, std::optional<double> limit = std::nullopt)
{
    return QCoro::waitFor(ToolRunner::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, limit));
}

TEST(ToolRunner, InterleavesOutputAndKeepsTheStatus)
{
    auto outcome = runShell(QStringLiteral("echo to out; echo to err >&2; exit 7"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, QStringLiteral("to out\nto err\n"));
    EXPECT_EQ(outcome->status, 7);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_FALSE(outcome->timedOut);
}

TEST(ToolRunner, DecodesUtf8ElseLatin1)
{
    // Octal 303 251 is C3 A9, the UTF-8 form of é. Octal 351 below is E9, which is é in Latin-1
    // but only the start of an unfinished sequence in UTF-8, so the fallback decodes it.
    auto utf8 = runShell(QStringLiteral("printf 'caf\\303\\251'"));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->output, QStringLiteral("caf\u00e9"));
    auto latin1 = runShell(QStringLiteral("printf 'caf\\351'"));
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->output, QStringLiteral("caf\u00e9"));
}

TEST(ToolRunner, MissingExecutableFailsAtOnce)
{
    auto outcome = QCoro::waitFor(ToolRunner::run(QStringLiteral("/nonexistent/tool"), {}, 5.0));
    // The launch error arrives in place of a Result; there is no exit status to look at.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().value(), ENOENT);
}

TEST(ToolRunner, TimeLimitEndsAToolThatIgnoresTerminate)
{
    // kTerminationGrace bounds the wait after SIGTERM; then the group is killed.
    const auto start = std::chrono::steady_clock::now();
    // The empty trap makes the shell ignore SIGTERM, and the sleep it starts inherits that, so
    // only SIGKILL ends the loop.
    auto outcome = runShell(QStringLiteral("trap '' TERM; echo started; while :; do sleep 1; done"), 0.3);
    ASSERT_TRUE(outcome);
    // 0.3 s limit, 2 s grace and 2 s of slack: 4.3 s in all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 0.3s + ToolRunner::kTerminationGrace + 2s);
    EXPECT_TRUE(outcome->timedOut);
    EXPECT_TRUE(outcome->signaled);
    EXPECT_EQ(outcome->status, SIGKILL);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->output, QStringLiteral("started\n"));
}

TEST(ToolRunner, GrandchildHoldingTheOutputIsATimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    // The shell exits at once, but the background sleep inherits its output and keeps it open. The
    // run therefore lasts until the limit of 0.5 s, not the 60 s of the sleep, and counts as timed
    // out although the shell itself ended.
    auto outcome = runShell(QStringLiteral("sleep 60 & echo parent done"), 0.5);
    ASSERT_TRUE(outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_TRUE(outcome->timedOut);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->output, QStringLiteral("parent done\n"));
}

TEST(ToolRunner, WritesMoreThanAPipeHoldsWithoutBlocking)
{
    // One million bytes is more than a pipe usually holds (64 KiB on Linux) but below kOutputCap,
    // 4194304 bytes, so nothing is dropped.
    auto outcome = runShell(QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' x"), 10.0);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(outcome->output.size(), 1000000);
    EXPECT_FALSE(outcome->truncated);
}

TEST(ToolRunnerResult, ExcerptKeepsTheLastEightNonEmptyLines)
{
    // Twelve numbered lines keep 5 to 12, because blank lines are not counted. Lines of spaces do
    // count as lines, but trimming the joined text leaves nothing, hence "no output".
    struct Case {
        QString output;
        QString excerpt;
    } cases[] = {
        {QString(), QStringLiteral("no output")},
        {QStringLiteral("  \n \n   \n"), QStringLiteral("no output")},
        {QStringLiteral("1\n2\n\n3\n4\n5\n\n6\n7\n8\n9\n10\n11\n12\n"), QStringLiteral("5\n6\n7\n8\n9\n10\n11\n12")},
        {QStringLiteral("  only line  \n"), QStringLiteral("only line")},
        // A CR LF pair does not split.
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\r\nb")},
    };
    for (const Case& c : cases) {
        ToolRunner::Result result;
        result.output = c.output;
        EXPECT_EQ(result.excerpt(), c.excerpt) << c.output.toStdString();
    }
}

TEST(ProcessExit, WaitersOnSeveralThreadsAllReturn)
{
    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", "sleep 0.2; exit 2"};
    spec.standardOutput = ProcessSpec::Stream::null;
    spec.standardError = ProcessSpec::Stream::null;
    auto handle = ProcessExit::launch(spec);
    ASSERT_TRUE(handle);
    // The copy shares the child, so both threads below wait for the same process.
    const ProcessExit copy = *handle;
    ExitStatus a, b;
    std::thread first([&] { a = handle->wait(); });
    std::thread second([&] { b = copy.wait(); });
    // Both joins must come before a and b are read, since the threads write them by reference.
    first.join();
    second.join();
    EXPECT_EQ(a, (ExitStatus{false, 2}));
    EXPECT_EQ(b, a);
    EXPECT_EQ(copy.wait(), a);

    spec.executable = "/nonexistent";
    EXPECT_FALSE(ProcessExit::launch(spec));
}

} // namespace
} // namespace kv
