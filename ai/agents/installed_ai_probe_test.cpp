/*
 * Checks the probe on three levels: the two text readers on tables of strings, the run logic on a
 * scripted channel with a hand-moved clock, and whole runs on real Linux processes driven by a
 * fake agent. Scripted tests start a run, play the child's part through `channel()` and advance
 * the scheduler, so time-outs and the grace pass without real waiting. Tests on real processes set
 * a scenario, start the run and wait until `done` has filled an optional, then compare the result
 * with what the fake logged. In both fixtures the callbacks write into state owned by the test,
 * which is therefore read after the run has reported.
 */
#include "ai/agents/installed_ai_probe.h"

#include "ai/agents/testdata/fake_agent.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Probe = InstalledAIProbe;

// The search is unanchored and takes the leftmost match, so words or a "v" before the number are
// skipped and the later 4.5 is ignored. A tag runs until a character outside its set:
// "2.1.0-beta.3+build.7" ends at the space.
TEST(InstalledAIProbeReaders, VersionIsTheFirstNumberWithItsTags)
{
    const struct {
        const char* text;
        std::optional<QString> version;
    } cases[] = {
        {"Claude Code 2.1.0-beta.3+build.7 (stable) 4.5", QStringLiteral("2.1.0-beta.3+build.7")},
        {"v1.2", QStringLiteral("1.2")},
        {"grok 0.1.9\n", QStringLiteral("0.1.9")},
        {"1.2.3.4", QStringLiteral("1.2.3")},
        {"2.0-rc1 then 3.0", QStringLiteral("2.0-rc1")},
        {"build 42", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe::version(QString::fromUtf8(c.text)), c.version) << c.text;
}

// One true flag is enough even beside a false one. The string "true" and the number 1 do not
// count, since the reader asks for a JSON boolean, and an array fails before its elements are
// looked at.
TEST(InstalledAIProbeReaders, SignedInOnlyWhenOneOfTheFlagsIsTrue)
{
    const struct {
        const char* text;
        bool signedIn;
    } cases[] = {
        {R"({"loggedIn": false, "authenticated": true})", true},
        {R"({"loggedIn": true})", true},
        {R"({"isAuthenticated": true, "x": 1})", true},
        {R"({"isAuthenticated": false})", false},
        {R"({"loggedIn": "true", "authenticated": 1})", false},
        {R"([{"loggedIn": true}])", false},
        {"Logged in as someone@example.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Probe::reportsSignedIn(QString::fromUtf8(c.text)), c.signedIn) << c.text;
}

// Runs on the scripted channel and a manual clock.
class ScriptedProbeTest : public ::testing::Test {
protected:
    Probe::Request request(std::optional<QByteArray> input = std::nullopt)
    {
        Probe::Request r;
        r.executable = QStringLiteral("/opt/agents/claude");
        r.arguments = {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")};
        r.workingDirectory = folder.filePath(QStringLiteral("workspace/deeper"));
        r.environment = Environment{{QStringLiteral("HOME"), QStringLiteral("/home/u")}};
        r.input = std::move(input);
        r.timeout = 10s;
        // Adds the pretended sleep to the manual clock, so a test can move the deadline's clock
        // without moving the scheduler. The lambda holds the fixture, which has to outlive the
        // run.
        r.continuousNow = [this] { return clock.elapsed() + asleep; };
        return r;
    }
    // Returns as soon as the run has started; `result` stays empty until the child's exit and the
    // end of its output have both been played. A test with two runs must reset it in between, or
    // the first answer would pass for the second.
    void run(Probe::Request r, std::shared_ptr<Probe::ProcessHandle> handle = {})
    {
        Probe::run(launcher, scheduler, std::move(r), std::move(handle), [this](Probe::Result got) { result = got; });
    }
    // The channel started last, so a test with several runs has to ask again after each start.
    ScriptedProcessChannel& channel() { return *launcher.channels().back(); }

    QTemporaryDir folder;
    testing::ManualClock clock;
    // Declared after the clock and before the launcher because each is built from the one above
    // it; destruction then goes the other way round.
    testing::ManualScheduler scheduler{clock};
    // How long the computer has slept: the clock that counts sleep is ahead of the scheduler's.
    Duration asleep{0};
    ScriptedProcessChannelLauncher launcher{scheduler};
    std::optional<Probe::Result> result;
};

// Follows one run through all of its handlers: input written and closed at the start, lines put
// together from pieces, the exit status, and a last line without a line feed.
TEST_F(ScriptedProbeTest, CollectsLinesAndStatusAfterWritingTheWholeInput)
{
    run(request(QByteArray("{\"type\":\"control_request\"}\n")));
    ScriptedProcessChannel& child = channel();
    EXPECT_EQ(child.spec().executable, "/opt/agents/claude");
    EXPECT_EQ(child.spec().arguments, (std::vector<std::string>{"auth", "status", "--json"}));
    EXPECT_EQ(child.spec().environment, (std::vector<std::string>{"HOME=/home/u"}));
    EXPECT_EQ(child.spec().standardInput, ProcessSpec::Stream::pipe);
    EXPECT_EQ(child.spec().standardError, ProcessSpec::Stream::null);
    EXPECT_EQ(child.input(), "{\"type\":\"control_request\"}\n");
    EXPECT_TRUE(child.inputClosed());

    child.emitOutput("{\"logged");
    // Completes the first line across two pieces. Its carriage return is kept, as the line is
    // split at the line feed alone, and the blank line after it is left out.
    child.emitOutput("In\": true}\r\n\nsecond ");
    child.emitOutput("line");
    child.exit({false, 3});
    // The exit alone does not end the run: output may still be on its way, and here "second line"
    // has no line feed yet. The end of output hands it over as the rest, and `take` adds the "\n"
    // seen in the expected text.
    EXPECT_FALSE(result);
    child.endOutput();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Probe::Result{3, QStringLiteral("{\"loggedIn\": true}\r\nsecond line\n")}));
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the time-out is cancelled";
}

// One invalid byte empties the whole text, including the readable "ok ", while the exit status is
// still reported. Output ends before the exit here, the reverse of the test above, so both orders
// are covered.
TEST_F(ScriptedProbeTest, WithoutInputStandardInputIsTheNullDeviceAndBadUtf8GivesNoText)
{
    run(request());
    ScriptedProcessChannel& child = channel();
    EXPECT_EQ(child.spec().standardInput, ProcessSpec::Stream::null);
    child.emitOutput("ok \xff\xfe\n");
    child.endOutput();
    child.exit({false, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Probe::Result{0, QString()}));
}

TEST_F(ScriptedProbeTest, AChildIgnoringSigtermAtItsTimeOutIsKilledAfterTheGrace)
{
    run(request());
    ScriptedProcessChannel& child = channel();
    child.emitOutput("partial\n");
    // The ten seconds are waited for in slices of at most five, so this step passes through a
    // finished slice and shows that the end of a slice is not taken for the time-out.
    scheduler.advance(9s);
    EXPECT_EQ(child.terminateCount(), 0);
    scheduler.advance(1s);
    EXPECT_EQ(child.terminateCount(), 1);
    EXPECT_FALSE(result) << "still ending";
    // Lets the channel's grace run out, after which it kills the child. The status is then the
    // signal's number, 9, and the line read before the time-out is kept.
    scheduler.advance(2s);
    ASSERT_TRUE(result) << "a check never stays checking";
    EXPECT_EQ(*result, (Probe::Result{SIGKILL, QStringLiteral("partial\n")}));
}

// The first slice is due at 5 s on the scheduler. At 4 s nothing has looked at the clock yet; at 5
// s the sleep-counting clock reads 5 + 20 = 25 s, past the 10 s deadline, so the child is stopped
// although the scheduler's own count still has 5 s left.
TEST_F(ScriptedProbeTest, ASleepOfTheComputerCountsTowardsTheTimeOut)
{
    run(request());
    ScriptedProcessChannel& child = channel();
    scheduler.advance(1s);
    asleep = 20s; // the computer slept through the rest of the time-out
    scheduler.advance(3s);
    EXPECT_EQ(child.terminateCount(), 0);
    scheduler.advance(1s);
    EXPECT_EQ(child.terminateCount(), 1) << "within a slice of waking, not a whole time-out later";
    child.endOutput();
    child.exit({true, SIGTERM});
    ASSERT_TRUE(result);
}

// Covers both orders of cancelling and starting. With the early handle the child is still
// launched, and `attach` finds the flag set and stops it at once, inside the start; with the late
// one `cancel` calls the function stored by `attach`.
TEST_F(ScriptedProbeTest, CancellingStopsTheChildBeforeOrAfterItStarted)
{
    auto early = std::make_shared<Probe::ProcessHandle>();
    early->cancel();
    run(request(), early);
    EXPECT_EQ(channel().terminateCount(), 1) << "stopped as soon as it started";
    channel().exit({true, SIGTERM});
    channel().endOutput();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (Probe::Result{SIGTERM, QString()}));

    result.reset();
    auto late = std::make_shared<Probe::ProcessHandle>();
    run(request(), late);
    ScriptedProcessChannel& child = channel();
    child.emitOutput("1.0.0\n");
    late->cancel();
    EXPECT_EQ(child.terminateCount(), 1);
    child.exit({true, SIGTERM});
    child.endOutput();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output, QStringLiteral("1.0.0\n")) << "what was read is still returned";
    // The stored function was taken out by the first cancel and the end of the run detached the
    // handle, so this call does no more than set the flag again.
    late->cancel(); // after the end: nothing to stop
    EXPECT_TRUE(late->isCancelled());
}

// A failed start has no channel that could report its end, so both forms schedule `done` with no
// delay instead. The callback therefore runs from the scheduler, after the caller has returned.
TEST_F(ScriptedProbeTest, AChildThatCannotStartGivesMinusOneAndNoOutput)
{
    launcher.failure = std::make_error_code(std::errc::no_such_file_or_directory);
    run(request());
    std::optional<QString> untilOutput;
    Probe::runUntil(launcher, scheduler, request(QByteArray("x\n")), {}, [](const QString&) { return true; },
                    [&](QString output) { untilOutput = output; });
    EXPECT_FALSE(result) << "never reported synchronously";
    scheduler.runDue();
    // Comparing the optionals themselves also proves that both callbacks ran: an empty optional
    // equals neither a result nor an empty text.
    EXPECT_EQ(result, (Probe::Result{-1, QString()}));
    EXPECT_EQ(untilOutput, QString());
}

// Each line is 1024 bytes with its line feed, so the 2048th brings the output to exactly 2,097,152
// bytes and ends collecting. The loop allows one line more, so that a missing stop shows up as a
// failed count and not as an endless loop.
TEST_F(ScriptedProbeTest, OutputIsCutOffAtTwoMebibytesAndTheChildStopped)
{
    run(request());
    ScriptedProcessChannel& child = channel();
    const QByteArray line = QByteArray(1023, 'a') + '\n';
    for (int i = 0; i < 2049 && !child.terminateCount(); ++i)
        child.emitOutput(line);
    EXPECT_EQ(child.terminateCount(), 1);
    child.exit({true, SIGTERM});
    child.endOutput();
    ASSERT_TRUE(result);
    // Characters can be compared with a limit in bytes because the output is plain ASCII, one
    // UTF-16 unit for each byte.
    EXPECT_EQ(result->output.size(), qsizetype(Probe::outputLimit));
}

// The predicate sees the output alone, so the same id in the written request cannot satisfy it.
TEST_F(ScriptedProbeTest, RunUntilKeepsInputOpenAndStopsOnceThePredicateHolds)
{
    std::optional<QString> output;
    int asked = 0;
    Probe::runUntil(
        launcher, scheduler, request(QByteArray("{\"request_id\":\"kestrova-usage\"}\n")), {},
        [&](const QString& text) {
            ++asked;
            return text.contains(QStringLiteral("kestrova-usage"));
        },
        [&](QString text) { output = text; });
    ScriptedProcessChannel& child = channel();
    EXPECT_EQ(child.input(), "{\"request_id\":\"kestrova-usage\"}\n");
    EXPECT_FALSE(child.inputClosed());
    // Three lines arrive in one piece but are handed over one by one. The second satisfies the
    // predicate and switches collecting off, so "later" is neither kept nor shown to it, hence two
    // calls.
    child.emitOutput("{\"type\":\"system\"}\n{\"request_id\":\"kestrova-usage\"}\nlater\n");
    EXPECT_EQ(asked, 2) << "nothing is looked at after the answer";
    EXPECT_TRUE(child.inputClosed());
    EXPECT_EQ(child.terminateCount(), 1);
    scheduler.advance(2s); // it ignores SIGTERM: killed after the grace
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, QStringLiteral("{\"type\":\"system\"}\n{\"request_id\":\"kestrova-usage\"}\n"));
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool isGone(qint64 pid)
{
    // The entry disappears once the process has been reaped, so a file that cannot be opened means
    // gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name in parentheses. The name may itself contain ")",
    // so the last one counts: in "123 (sleep) Z 1" it is at index 10 and the letter at 12. Text
    // without one, such as an empty read, counts as gone.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The real channel and the fake agent.
class FakeAgentProbeTest : public ::testing::Test {
protected:
    // Leaves `continuousNow` unset, so these runs are timed on the real clock. The default of 20 s
    // stays below the 30 s that `run` waits, which lets a stuck agent reach its time-out and still
    // report.
    Probe::Request request(const QString& name, QStringList arguments, Duration timeout = 20s)
    {
        Probe::Request r;
        r.executable = fake.executable(name);
        r.arguments = std::move(arguments);
        r.workingDirectory = fake.folder() + QStringLiteral("/workspace");
        // The probe leaves making the folder to its caller, so it is made here before the start.
        QDir().mkpath(r.workingDirectory);
        r.environment = fake.environment(name);
        r.timeout = timeout;
        return r;
    }
    // Blocks until the run has reported. `started` is called between the start and the wait, which
    // is where a test can cancel a child that is already running.
    Probe::Result run(Probe::Request r, std::shared_ptr<Probe::ProcessHandle> handle = {},
                      const std::function<void()>& started = {})
    {
        std::optional<Probe::Result> result;
        Probe::run(launcher, scheduler, std::move(r), std::move(handle), [&](Probe::Result got) { result = got; });
        if (started)
            started();
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        // Minus two marks a wait that ran out, so it cannot be confused with the -1 of an agent
        // that did not start.
        return result.value_or(Probe::Result{-2, {}});
    }

    // Declared first and so destroyed last, after the launcher and the scheduler.
    testing::FakeAgent fake;
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
};

// The fake picks its scenario by agent name and arguments. A non-zero exit leaves the output
// readable, as the signed-out status with exit 1 shows, and arguments without a scenario end with
// 64 and no output.
TEST_F(FakeAgentProbeTest, EachAgentNameAnswersItsOwnScenario)
{
    fake.setScenario({
        QJsonObject{{"agent", "claude"}, {"args", QJsonArray{"--version"}},
                    {"steps", QJsonArray{QJsonObject{{"out", "2.1.4 (Claude Code)\n"}}}}},
        QJsonObject{{"agent", "claude"}, {"args", QJsonArray{"auth", "status", "--json"}},
                    {"steps", QJsonArray{QJsonObject{{"out", "{\"loggedIn\": true}\n"}}}}},
        QJsonObject{{"agent", "grok"}, {"args", QJsonArray{"--version"}},
                    {"steps", QJsonArray{QJsonObject{{"out", "grok 0.3.0\n"}}}}},
        QJsonObject{{"agent", "opencode"}, {"args", QJsonArray{"--version"}},
                    {"steps", QJsonArray{QJsonObject{{"out", "1.0.12\n"}}}}},
        QJsonObject{{"agent", "agent"}, {"args", QJsonArray{"status", "--format", "json"}},
                    {"steps", QJsonArray{QJsonObject{{"out", "{\"isAuthenticated\": false}\n"}},
                                         QJsonObject{{"exit", 1}}}}},
    });
    const struct {
        const char* name;
        QStringList arguments;
        Probe::Result result;
    } cases[] = {
        {"claude", {"--version"}, {0, "2.1.4 (Claude Code)\n"}},
        {"claude", {"auth", "status", "--json"}, {0, "{\"loggedIn\": true}\n"}},
        {"grok", {"--version"}, {0, "grok 0.3.0\n"}},
        {"opencode", {"--version"}, {0, "1.0.12\n"}},
        {"agent", {"status", "--format", "json"}, {1, "{\"isAuthenticated\": false}\n"}},
        {"grok", {"unknown"}, {64, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(request(QString::fromUtf8(c.name), c.arguments)), c.result) << c.name;

    // `run` waits for each result, so the starts are logged in the order of the table and index 1
    // is the second case.
    const auto starts = fake.log(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), std::size(cases));
    EXPECT_EQ(starts[1].value("agent").toString(), QStringLiteral("claude"));
    EXPECT_EQ(starts[1].value("argv").toArray(), (QJsonArray{"auth", "status", "--json"}));
    EXPECT_EQ(starts[1].value("cwd").toString(), fake.folder() + QStringLiteral("/workspace"));
    EXPECT_EQ(starts[1].value("env").toObject().value("NO_COLOR").toString(), QStringLiteral("1"));
}

// `readAll` goes on until standard input ends, so "done" proves that the pipe was closed. The
// 200,000 bytes exceed the usual 64 KiB of a Linux pipe, so the rest must still be delivered after
// closing has been asked for.
TEST_F(FakeAgentProbeTest, InputReachesTheAgentWholeAndIsClosed)
{
    fake.setScenario({QJsonObject{
        {"steps", QJsonArray{QJsonObject{{"readAll", true}}, QJsonObject{{"out", "done\n"}}}}}});
    Probe::Request r = request(QStringLiteral("claude"), {QStringLiteral("-p")});
    const QByteArray input = QByteArray(200000, 'x') + "\n{\"id\":\"kestrova-models\"}\n";
    r.input = input;
    EXPECT_EQ(run(r), (Probe::Result{0, QStringLiteral("done\n")}));
    const auto inputs = fake.log(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].value("text").toString().toUtf8(), input);
}

// Whether the fake has logged the mark `name`.
bool reached(const testing::FakeAgent& fake, const char* name)
{
    // The log is fetched anew on each call, so the function can be polled while the agent is still
    // running.
    for (const QJsonObject& mark : fake.log(QStringLiteral("mark"))) {
        if (mark.value("name").toString() == QLatin1String(name))
            return true;
    }
    return false;
}

// The mark comes after the output and the helper in the scenario. Cancelling before it could stop
// the agent with no helper started, and the test would then prove nothing about the group.
TEST_F(FakeAgentProbeTest, AnAgentIgnoringSigtermAndItsHelperAreGoneAfterACancel)
{
    fake.setScenario({QJsonObject{
        {"ignoreTerm", true},
        {"steps", QJsonArray{QJsonObject{{"out", "0.9.1\n"}}, QJsonObject{{"spawn", QJsonArray{"sleep", "1000"}}},
                             QJsonObject{{"mark", "ready"}}, QJsonObject{{"hang", true}}}}}});
    auto handle = std::make_shared<Probe::ProcessHandle>();
    const Probe::Result result = run(request(QStringLiteral("grok"), {QStringLiteral("--version")}), handle, [&] {
        // A failed assertion leaves just this lambda, without cancelling; the run then ends at its
        // time-out and the checks below still execute.
        ASSERT_TRUE(testing::waitUntil([&] { return reached(fake, "ready"); }, 20s));
        handle->cancel();
    });
    EXPECT_EQ(result, (Probe::Result{SIGKILL, QStringLiteral("0.9.1\n")}));
    EXPECT_EQ(fake.log(QStringLiteral("term")).size(), 1u) << "asked politely first";
    const auto starts = fake.log(QStringLiteral("start"));
    const auto spawned = fake.log(QStringLiteral("spawned"));
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(spawned.size(), 1u);
    // Looks at the agent and its helper separately, since a signal sent to the agent's process
    // alone would leave the helper sleeping. The wait allows for a process that disappears a
    // little after the result.
    for (const qint64 pid : {starts[0].value("pid").toInteger(), spawned[0].value("pid").toInteger()})
        EXPECT_TRUE(testing::waitUntil([pid] { return isGone(pid); }, 10s)) << pid;
}

// This agent does not ignore SIGTERM, so the status is 15 and not the 9 of a kill after the grace.
TEST_F(FakeAgentProbeTest, CancellingAHangingCheckEndsIt)
{
    fake.setScenario({QJsonObject{{"steps", QJsonArray{QJsonObject{{"out", "{}\n"}}, QJsonObject{{"mark", "ready"}},
                                                       QJsonObject{{"hang", true}}}}}});
    auto handle = std::make_shared<Probe::ProcessHandle>();
    const Probe::Result result = run(request(QStringLiteral("agent"), {QStringLiteral("status")}), handle, [&] {
        ASSERT_TRUE(testing::waitUntil([&] { return reached(fake, "ready"); }, 20s));
        handle->cancel();
    });
    EXPECT_EQ(result, (Probe::Result{SIGTERM, QStringLiteral("{}\n")}));
}

// The answer's line comes in two pieces with a pause between them. The predicate is called for
// complete lines, so it first sees the id when the whole answer is there. As the agent ignores
// SIGTERM, `done` follows after the kill.
TEST_F(FakeAgentProbeTest, RunUntilEndsAControlSessionOnceTheAnswerHasArrived)
{
    fake.setScenario({QJsonObject{
        {"agent", "claude"},
        {"ignoreTerm", true},
        {"steps", QJsonArray{QJsonObject{{"readLine", true}},
                             QJsonObject{{"out", "{\"type\":\"system\"}\n{\"response\":{\"request_id\":"}},
                             QJsonObject{{"sleep", 0.05}},
                             QJsonObject{{"out", "\"kestrova-usage\"}}\n"}}, QJsonObject{{"hang", true}}}}}});
    Probe::Request r = request(QStringLiteral("claude"), {QStringLiteral("--input-format"), QStringLiteral("stream-json")});
    r.input = QByteArray("{\"request_id\":\"kestrova-usage\"}\n");
    std::optional<QString> output;
    Probe::runUntil(
        launcher, scheduler, r, {},
        [](const QString& text) {
            const QStringList lines = text.split(QLatin1Char('\n'));
            // Splitting text that ends in a line feed gives an empty last element, which the bound
            // skips: "a\nb\n" has three parts and two are looked at.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i].contains(QStringLiteral("kestrova-usage")))
                    return true;
            }
            return false;
        },
        [&](QString text) { output = text; });
    ASSERT_TRUE(testing::waitUntil([&] { return output.has_value(); }, 30s));
    EXPECT_EQ(*output, QStringLiteral("{\"type\":\"system\"}\n{\"response\":{\"request_id\":\"kestrova-usage\"}}\n"));
    const auto inputs = fake.log(QStringLiteral("input"));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].value("text").toString(), QStringLiteral("{\"request_id\":\"kestrova-usage\"}\n"));
    const qint64 pid = fake.log(QStringLiteral("start")).at(0).value("pid").toInteger();
    EXPECT_TRUE(testing::waitUntil([pid] { return isGone(pid); }, 10s));
}

// An executable that is not there fails the start itself, so the result is the default one and not
// some exit code of a child.
TEST_F(FakeAgentProbeTest, AMissingExecutableGivesMinusOne)
{
    EXPECT_EQ(run(request(QStringLiteral("codex"), {QStringLiteral("--version")})), (Probe::Result{-1, QString()}));
}

} // namespace
} // namespace kv
