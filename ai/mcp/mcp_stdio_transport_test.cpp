/*
 * Runs the stdio transport against real child processes: a Python script whose mode argument picks
 * how the server behaves or misbehaves. Some tests drive MCPStdioTransport directly, to reach its
 * pid, exit handler and raw results; others go through MCPServerConnection and check the status,
 * tool list and call results it shows. Replies, exits and time-outs arrive by callback while the
 * event loop turns, so the tests wait with waitUntil, and a local captured by reference has to
 * stay in scope until its callback has run. The process checks read /proc, which ties them to
 * Linux.
 */
#include "ai/mcp/mcp_server_connection.h"
#include "ai/mcp/mcp_stdio_transport.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/resident_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The macro must expand to a string literal, as the path is joined to it at compile time.
const QString script = QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py");

// Tells whether a process has ended, counting a zombie (state Z) as ended: it runs no more, even
// if nobody has reaped it yet.
bool isGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name stands in parentheses and may hold some itself, so the last one is the end: in `12
    // (a) b) Z 1` the state is the letter two places after it. A process that ends between the
    // open and the read leaves no text, close is -1, and that counts as gone too.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

MCPStdioTransport::Environment processEnvironment()
{
    MCPStdioTransport::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment[name] = system.value(name);
    return environment;
}

// Starts the transport and turns the loop until it answers, up to 20 s. Without an answer the test
// is marked failed and the caller gets a `cancelled` error, so it need not handle an empty
// optional.
std::expected<void, MCPTransportError> started(MCPTransport& transport)
{
    std::optional<std::expected<void, MCPTransportError>> result;
    transport.start([&](std::expected<void, MCPTransportError> r) { result = r; });
    EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 20s));
    return result.value_or(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
}

// Builds transports and connections on the script. What a test creates holds references to the
// scheduler and launcher here, so it must be gone before the fixture is; locals of the test body
// are.
class MCPStdioTest : public ::testing::Test {
protected:
    // The test's own environment serves both for finding python3 and as the child's base. `extra`
    // goes in as configured values, which are laid over that base, and so reaches the script as
    // variables such as PID_FILE.
    MCPStdioTransport::Config config(const QString& mode, MCPStdioTransport::Environment extra = {})
    {
        MCPStdioTransport::Config c;
        c.command = QStringLiteral("python3");
        c.arguments = {script, mode};
        c.environment = std::move(extra);
        c.searchEnvironment = processEnvironment();
        c.processEnvironment = processEnvironment();
        return c;
    }
    // Shortens the waits: a server that ignores everything gets SIGKILL about 700 ms after a stop
    // (200 + 500) instead of 3 s. The tool call time-out stays under the 30 s that call() waits,
    // so an unanswered call ends with the transport's own error and not the helper's. The byte
    // limits keep their defaults.
    MCPStdioTransport::Options quick()
    {
        MCPStdioTransport::Options o;
        o.requestTimeout = 1500ms;
        o.toolCallTimeout = 20s;
        o.closeGrace = 200ms;
        o.killGrace = 500ms;
        return o;
    }
    std::unique_ptr<MCPServerConnection> connection(const QString& mode, MCPStdioTransport::Environment extra = {},
                                                    std::optional<MCPStdioTransport::Options> options = std::nullopt)
    {
        MCPServer server;
        server.id = QUuid::createUuid();
        server.name = QStringLiteral("Fault");
        server.slug = QStringLiteral("fault");
        server.transport = MCPTransportKind{MCPTransportKind::Stdio{"python3", {script, mode}, {}}};
        // The factory may run after this function has returned, so it copies its arguments; only
        // the fixture is held by pointer. It ignores the MCPServer it is handed and builds the
        // transport from config(), so changing the command in the record above does not change
        // what is run.
        auto factory = [this, mode, extra, options](const MCPServer&, MCPNotificationHandler notification, MCPExitHandler exit)
            -> std::expected<std::unique_ptr<MCPTransport>, MCPTransportError> {
            return std::make_unique<MCPStdioTransport>(config(mode, extra), launcher, scheduler,
                                                       std::move(notification), std::move(exit), options.value_or(quick()));
        };
        // Nothing is started yet: the test calls connect() itself.
        return std::make_unique<MCPServerConnection>(server, factory);
    }
    static bool ready(const MCPServerConnection& c) { return c.status()->kind == MCPServerStatus::Kind::ready; }
    // Calls a tool and turns the loop until its result comes. The default argument is an empty
    // object, which is not the same as the null that QJsonValue() gives.
    MCPToolCallResult call(MCPServerConnection& c, const QString& tool, QJsonValue arguments = QJsonObject())
    {
        std::optional<MCPToolCallResult> result;
        c.callTool(tool, arguments, [&](MCPToolCallResult r) { result = std::move(r); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
    }

    // The launcher is built from the scheduler, so the scheduler has to be declared first; it is
    // then also destroyed last.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
};

TEST_F(MCPStdioTest, HandshakeListsEveryPageCallsToolsAndAnswersTheServersRequests)
{
    auto c = connection("echo");
    c->connect();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s)) << c->status()->displayText().toStdString();
    ASSERT_EQ(c->tools()->size(), 7u);
    EXPECT_EQ(c->status().value(), MCPServerStatus::ready(7));
    EXPECT_EQ(c->tools()->at(0).serverTitle, "Fault");
    EXPECT_EQ(c->tools()->at(1).inputSchema, JSONValue::fromQJsonValue(QJsonObject{{"type", "object"}}));

    // An object, a bare number and null: arguments have to reach the tool as they are, not only
    // when they are objects.
    for (const QJsonValue& arguments : {QJsonValue(QJsonObject{{"path", "a"}}), QJsonValue(42), QJsonValue()}) {
        const auto echoed = call(*c, "echo", arguments);
        ASSERT_TRUE(echoed.has_value());
        // QJsonDocument parses just an object or an array at the top level, so the echoed text is
        // wrapped: `42` becomes `[42]`, whose first element is the number.
        EXPECT_EQ(QJsonDocument::fromJson("[" + echoed->first.toUtf8() + "]").array().at(0), arguments);
        EXPECT_FALSE(echoed->second);
    }

    // The ping got an empty result and the sampling request a refusal, both with their ids.
    const auto replies = call(*c, "client_replies");
    ASSERT_TRUE(replies.has_value());
    const QJsonArray answered = QJsonDocument::fromJson(replies->first.toUtf8()).array();
    ASSERT_EQ(answered.size(), 2);
    // Ids must come back in their own JSON type: the string "p1" stays a string and 77 a number.
    // The refusal's code, -32601, is JSON-RPC's "method not found".
    EXPECT_EQ(answered[0].toObject().value("id"), QJsonValue("p1"));
    EXPECT_EQ(answered[0].toObject().value("result"), QJsonValue(QJsonObject()));
    EXPECT_EQ(answered[1].toObject().value("id"), QJsonValue(77));
    EXPECT_EQ(answered[1].toObject().value("error").toObject().value("code"), QJsonValue(-32601));
    c->disconnect();
}

// A request's time-out counts the time the computer slept: a tool call left unanswered through
// a sleep longer than its time-out fails soon after waking, not a whole time-out later.
TEST_F(MCPStdioTest, AnUnansweredCallTimesOutSoonAfterASleepLongerThanItsTimeOut)
{
    // Shared, because the options are copied on their way to the transport: each copy of the clock
    // function must read the value this test moves.
    auto elapsed = std::make_shared<Duration>(Duration::zero());
    MCPStdioTransport::Options options = quick();
    options.toolCallTimeout = 10min;
    options.continuousNow = [elapsed] { return *elapsed; };
    auto c = connection("echo", {}, options);
    c->connect();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s)) << c->status()->displayText().toStdString();
    std::optional<MCPToolCallResult> result;
    c->callTool("no_such_tool_answers", QJsonObject(), [&](MCPToolCallResult r) { result = std::move(r); });
    *elapsed += 9min;
    // The wait is 6 s of real time, to let the transport wake and look at its clock, which stands
    // at 9 of the 10 minutes.
    EXPECT_FALSE(testing::waitUntil([&] { return result.has_value(); }, 6s)) << "nine minutes are within the time-out";
    *elapsed += 2min; // asleep past the end of the time-out
    // The clock now shows 11 minutes, past the deadline of 10. The 30 s allowed are far less than
    // a fresh time-out, so a wait begun anew on waking would fail here.
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().kind, MCPTransportError::Kind::timedOut);
    c->disconnect();
}

// A server whose answers are bare strings is not a server without tools: it says its answer
// could not be read, at the handshake or at the tool list.
TEST_F(MCPStdioTest, BareStringAnswersAreReportedAsUnreadable)
{
    for (const char* mode : {"bare_string", "bare_tools"}) {
        SCOPED_TRACE(mode);
        auto c = connection(QString::fromLatin1(mode));
        c->connect();
        ASSERT_TRUE(testing::waitUntil([&] { return c->status()->kind == MCPServerStatus::Kind::failed; }, 30s))
            << c->status()->displayText().toStdString();
        EXPECT_EQ(c->status()->displayText(), "The server's answer could not be read: it is not what MCP servers send.");
        EXPECT_TRUE(c->tools()->empty());
        c->disconnect();
    }
}

// A server that sends garbage, at the handshake or at the tool list: each fault ends in a
// failure that says in a sentence what went wrong, never in a list of no tools, and the server
// is let go.
TEST_F(MCPStdioTest, GarbageFromTheServerFailsWithASentenceAndNoToolList)
{
    // Two phases by seven faults make 14 modes, such as `garbage_handshake_cut` and `garbage_cut`,
    // each with a server of its own.
    for (const char* phase : {"garbage_handshake_", "garbage_"})
        for (const char* fault : {"not_json", "cut", "huge", "wrong_id", "null", "tools_string", "tools_junk"}) {
            const QString mode = QString::fromLatin1(phase) + QString::fromLatin1(fault);
            SCOPED_TRACE(mode.toStdString());
            auto c = connection(mode);
            c->connect();
            // Either outcome ends the wait, so a connection that wrongly becomes ready fails the
            // next check at once instead of after 30 s.
            ASSERT_TRUE(testing::waitUntil([&] { return c->status()->kind == MCPServerStatus::Kind::failed || ready(*c); }, 30s))
                << c->status()->displayText().toStdString();
            EXPECT_EQ(c->status()->kind, MCPServerStatus::Kind::failed) << c->status()->displayText().toStdString();
            const QString sentence = c->status()->displayText();
            // Checks the form, not the wording, as the faults need not share one message.
            EXPECT_TRUE(sentence.size() > 20 && sentence.endsWith(u'.')) << sentence.toStdString();
            EXPECT_FALSE(sentence.contains(QStringLiteral("0 tools"))) << sentence.toStdString();
            EXPECT_TRUE(c->tools()->empty());
            c->disconnect();
        }
}

TEST_F(MCPStdioTest, AReplyWrittenJustBeforeTheExitIsDeliveredFirst)
{
    auto c = connection("echo");
    c->connect();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s));
    const auto reply = call(*c, "exit_after_reply");
    ASSERT_TRUE(reply.has_value()) << reply.error().text().toStdString();
    EXPECT_EQ(reply->first, "bye");
    // The reply comes before the exit is reported, so the failed status needs a wait of its own.
    ASSERT_TRUE(testing::waitUntil([&] { return c->status()->kind == MCPServerStatus::Kind::failed; }, 20s));
    // Status 0 is still a failure here, since nobody asked the server to stop.
    EXPECT_EQ(c->status()->text, "The server exited with status 0.");
    EXPECT_TRUE(c->tools()->empty());
}

TEST_F(MCPStdioTest, AnExitFailsTheWaitingCallWithStandardErrorOrTheStatus)
{
    // What the server wrote to standard error is the better explanation and wins; the exit status
    // is given when it wrote nothing.
    const std::pair<const char*, const char*> cases[] = {{"crash", "boom"},
                                                         {"silent_exit", "The server exited with status 2."}};
    for (const auto& [tool, sentence] : cases) {
        SCOPED_TRACE(tool);
        auto c = connection("echo");
        c->connect();
        ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s));
        const auto reply = call(*c, tool);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().text(), sentence);
        // Checked without another wait: the status must already be failed when the waiting call
        // gets its error.
        EXPECT_EQ(c->status().value(), MCPServerStatus::failed(sentence));
    }
}

TEST_F(MCPStdioTest, AWholeLineIsReadHoweverLongAndAnUnendedOneOverEightMebibytesCutsTheServerOff)
{
    auto c = connection("echo");
    c->connect();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s));
    const auto big = call(*c, "big");
    ASSERT_TRUE(big.has_value());
    // The limit is 8388608 bytes; this text has 8388408 characters, which leaves 200 for the JSON
    // around it.
    EXPECT_EQ(big->first.size(), 8 * 1024 * 1024 - 200);
    // Past the limit, but whole: its line feed comes in the read that crosses the limit.
    const auto whole = call(*c, "big", QJsonObject{{"over", true}});
    ASSERT_TRUE(whole.has_value()) << whole.error().text().toStdString();
    // 8388708 characters, so the text alone is 100 past the limit.
    EXPECT_EQ(whole->first.size(), 8 * 1024 * 1024 + 100);

    const auto cut = call(*c, "unterminated");
    const QString sentence = "The server sent an unterminated oversized response and was disconnected.";
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().text(), sentence);
    EXPECT_EQ(c->status().value(), MCPServerStatus::failed(sentence));
}

TEST_F(MCPStdioTest, ARequestToAServerThatClosedItsInputFailsWithTheWriteError)
{
    bool closed = false;
    MCPStdioTransport::Options options = quick();
    options.requestTimeout = 120s; // far past the wait below: only the failed write can end the call
    MCPStdioTransport transport(
        config("closes_input"), launcher, scheduler,
        [&](const QString& method, const QJsonValue&) { closed = closed || method == "notifications/input_closed"; }, {},
        options);
    ASSERT_TRUE(started(transport).has_value());
    // The request has to wait for this notice: written before the server closed its input, it
    // would go into the pipe without an error and the write failure would not be seen.
    ASSERT_TRUE(testing::waitUntil([&] { return closed; }, 20s));
    std::optional<MCPResult> result;
    transport.request("tools/list", std::nullopt, [&](MCPResult r) { result = std::move(r); });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    ASSERT_FALSE(result->has_value());
    // Compared with the system's own text for a broken pipe instead of a fixed string.
    EXPECT_EQ(result->error().text(), QString::fromStdString(std::make_error_code(std::errc::broken_pipe).message()));
    // Read before the stop: pid() answers 0 once the transport holds no channel.
    const pid_t pid = transport.pid();
    transport.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(pid); }, 10s));
}

TEST_F(MCPStdioTest, AServerThatStopsReadingNeitherBlocksUsNorKeepsRequestsWaiting)
{
    MCPStdioTransport transport(config("not_reading"), launcher, scheduler, {}, {}, quick());
    ASSERT_TRUE(started(transport).has_value());
    // Far more than a pipe holds: written on the channel's own thread, never here, where a write
    // would wait for good on a server that reads nothing (and this test with it).
    const QJsonObject params{{"padding", QString(1 << 20, 'p')}};
    // Counts every answer, failed or not, while `errors` takes the failed ones; both reaching 16
    // shows that no request succeeded.
    int failed = 0;
    std::vector<MCPTransportError> errors;
    for (int i = 0; i < 16; ++i)
        transport.request("tools/list", params, [&](MCPResult r) {
            ++failed;
            if (!r)
                errors.push_back(r.error());
        });
    ASSERT_TRUE(testing::waitUntil([&] { return failed == 16; }, 20s));
    ASSERT_EQ(errors.size(), 16u);
    EXPECT_EQ(errors.front().text(), "The server did not respond in time.");
    const pid_t pid = transport.pid();
    transport.stop();
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(pid); }, 10s));
}

// Two million pings from a server that reads none of the answers: each answer would wait in
// memory for a pipe that never drains. The server is let go once its unread answers pass the
// limit, saying why.
TEST_F(MCPStdioTest, AServerThatAsksWithoutReadingTheAnswersIsLetGoBeforeTheyFillMemory)
{
    bool sent = false;
    std::optional<QString> exited;
    MCPStdioTransport transport(
        config("pings_not_reading"), launcher, scheduler,
        [&](const QString& method, const QJsonValue&) { sent = sent || method == "notifications/pings_sent"; },
        [&](const QString& sentence) { exited = sentence; }, quick());
    // Taken before the start, so the growth below covers the whole exchange.
    const qint64 before = testing::residentBytesOfThisProcess();
    ASSERT_TRUE(started(transport).has_value());
    const pid_t pid = transport.pid();
    // Ends when the server has sent all its pings or has been let go; the check on `exited` below
    // then demands the second.
    ASSERT_TRUE(testing::waitUntil([&] { return sent || exited.has_value(); }, 120s));
    const qint64 grown = testing::residentBytesOfThisProcess() - before;
    // Even the shortest answers, such as `{"jsonrpc":"2.0","id":1,"result":{}}` with 36 bytes,
    // would come to 72 million bytes for two million pings, more than the 67108864 allowed here.
    // The 8 MiB limit on unread answers stays well under it.
    EXPECT_LT(grown, qint64(64) << 20) << grown;
    ASSERT_TRUE(exited.has_value());
    EXPECT_EQ(*exited, "The server stopped reading Kestrova's answers and was disconnected.");
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(pid); }, 10s));
}

TEST_F(MCPStdioTest, StopEndsAServerThatIgnoresTermination)
{
    // The connection does not hand out the child's pid here, so the script writes it to a file
    // named by PID_FILE.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    auto c = connection("ignore_term", {{"PID_FILE", pidFile}});
    c->connect();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(*c); }, 30s));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().toInt();
    // An empty file or one without a number gives 0, which has no entry in /proc and would pass
    // for a process that has ended.
    ASSERT_GT(pid, 0);
    c->disconnect();
    // The status changes at once, while the child is still being ended in the background.
    EXPECT_EQ(c->status().value(), MCPServerStatus::of(MCPServerStatus::Kind::stopped));
    // Closing its input and SIGTERM do not end this server; SIGKILL does, some 700 ms after the
    // stop.
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(pid); }, 15s));
    // A stop is no failure: the end of the child is not reported.
    testing::spinFor(300ms);
    EXPECT_EQ(c->status().value(), MCPServerStatus::of(MCPServerStatus::Kind::stopped));
}

TEST_F(MCPStdioTest, AGrandchildHoldingStandardErrorDelaysTheExitOnlyBriefly)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    std::optional<QString> exited;
    MCPStdioTransport transport(config("grandchild", {{"PID_FILE", pidFile}}), launcher, scheduler, {},
                                [&](const QString& sentence) { exited = sentence; }, quick());
    ASSERT_TRUE(started(transport).has_value());
    QElapsedTimer timer;
    timer.start();
    // The loop keeps turning meanwhile: nothing waits for the pipe on this thread.
    int turns = 0;
    // Each check of the condition counts as a turn. A main thread blocked on the pipe would make
    // hardly any before the exit is reported.
    ASSERT_TRUE(testing::waitUntil([&] { ++turns; return exited.has_value(); }, 20s));
    EXPECT_GT(turns, 10);
    // The text is there although the grandchild still held the pipe open, as standard error is
    // kept as it arrives and not only at its end.
    EXPECT_EQ(*exited, "boom");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(testing::waitUntil([&] { return isGone(file.readAll().toInt()); }, 10s));
}

TEST_F(MCPStdioTest, DisconnectWhileTheHandshakeWaitsStaysStopped)
{
    auto c = connection("not_reading");
    c->connect();
    // The loop has not turned since connect(), so no answer or time-out can have changed the
    // status yet.
    EXPECT_EQ(c->status()->kind, MCPServerStatus::Kind::connecting);
    c->disconnect();
    EXPECT_EQ(c->status()->kind, MCPServerStatus::Kind::stopped);
    // The handshake's request would time out after 1.5 s; a late time-out must not turn `stopped`
    // into `failed`.
    testing::spinFor(2500ms); // past the handshake's time-out
    EXPECT_EQ(c->status()->kind, MCPServerStatus::Kind::stopped);
    // Unlike the fixture's call(), this does not turn the loop: a stopped connection has to answer
    // before callTool returns. The callback writes to a local of this lambda, so a later answer
    // would come too late.
    const auto call = [&] {
        std::optional<MCPToolCallResult> result;
        c->callTool("echo", QJsonObject(), [&](MCPToolCallResult r) { result = r; });
        return result;
    }();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->error().text(), "The server is not running.");
}

TEST_F(MCPStdioTest, AMissingCommandAndTheChildsEnvironment)
{
    auto c = config("echo");
    c.command = "nosuch-mcp-server";
    MCPStdioTransport transport(c, launcher, scheduler, {}, {});
    const auto result = started(transport);
    ASSERT_FALSE(result.has_value());
    // A command that is not found comes back through the start handler as a launch failure; no
    // child is run.
    EXPECT_EQ(result.error().kind, MCPTransportError::Kind::launchFailed);
    EXPECT_EQ(result.error().text(), "`nosuch-mcp-server` was not found on this computer.");

    // The login shell's search finds what the plain one does, off the main thread.
    MCPStdioTransport viaShell(config("echo"), launcher, scheduler, {}, {}, quick());
    viaShell.setLocator(MCPStdioTransport::loginShellLocator());
    ASSERT_TRUE(started(viaShell).has_value());
    EXPECT_TRUE(viaShell.isRunning());
    viaShell.stop();

    // Traced: the configured PATH `/evil` is dropped, and the new one is the executable's folder,
    // /usr/local/bin, then the base's /usr/bin. NO_COLOR is set last, so the configured 0 becomes
    // 1, while TOKEN is passed on as configured.
    const auto environment = MCPStdioTransport::childEnvironment(
        "/opt/tools/bin/server", {{"PATH", "/evil"}, {"TOKEN", "s"}, {"NO_COLOR", "0"}},
        {{"PATH", "/usr/bin"}, {"HOME", "/home/u"}});
    // The vectors are compared in order, so the entries have to come sorted by name.
    const std::vector<std::string> expected = {"HOME=/home/u", "NO_COLOR=1",
                                               "PATH=/opt/tools/bin:/usr/local/bin:/usr/bin", "TOKEN=s"};
    EXPECT_EQ(environment, expected);
}

} // namespace
} // namespace kv
