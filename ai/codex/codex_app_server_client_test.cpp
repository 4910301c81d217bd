/*
 * Runs the client against a scripted fake agent over real Linux process channels, so launches,
 * pipes, signals and exits are the system's own. A test sets variables that choose the fake's
 * behaviour, builds a client with `makeClient`, and uses the blocking `start` and `request`
 * helpers, which wait until the callback has come. The fake records its arguments, its environment
 * and the messages it reads in a log file inside the temporary folder, and `log` and `received`
 * read that back to check what was really sent. Variables have to be set before the client is
 * made, and requests need a finished start.
 */
#include "ai/codex/codex_app_server_client.h"

#include "core/app_version.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/resident_memory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but may
// not be signalled. The `pid > 0` test matters because `kill` takes 0 and -1 as whole sets of
// processes, and -1 is what `processID()` gives without a channel. A process that has exited but
// has not been reaped still counts as alive.
bool processAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A client on the real channel with the fake agent behind a script named "codex".
class CodexClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        codex = folder.filePath("bin/codex");
        QDir().mkpath(folder.filePath("bin"));
        QFile script(codex);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // `exec` replaces the shell with Python, so the process ID the client sees, and the
        // signals it sends, belong to the fake itself and not to a shell in between.
        script.write("#!/bin/sh\nexec python3 " KV_FAKE_CODEX_SCRIPT " \"$@\"\n");
        // Closing writes out the buffered text; the script has to be complete and executable
        // before a launch can use it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = currentEnvironment();
        environment["FAKE_CODEX_LOG"] = folder.filePath("log");
    }

    // An empty `commandPath` leaves the choice of executable to `locate`, and an empty
    // `continuousNow` leaves the client on its own clock.
    std::shared_ptr<CodexAppServerClient> makeClient(QString commandPath = {}, std::function<Duration()> continuousNow = {})
    {
        CodexAppServerClient::Context context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        // Handed over at this point, so a test sets its FAKE_CODEX_ variables before it makes the
        // client.
        context.environment = environment;
        context.homeFolder = folder.path();
        context.continuousNow = std::move(continuousNow);
        // Reads `locatable` and `codex` when the client asks, not when it is made, and answers
        // before returning. It holds `this`, so a client must not be used after its fixture is
        // gone.
        context.locate = [this](InstalledAIKind, std::function<void(std::optional<QString>)> done) {
            done(locatable ? std::optional(codex) : std::nullopt);
        };
        // No Codex home is given, which is why the launch test expects no CODEX_HOME in the
        // agent's environment. The workspace folder does not exist yet.
        auto client = CodexAppServerClient::create(std::nullopt, folder.filePath("support/Workspace"), context);
        client->launchSettings = [commandPath] { return InstalledAILaunch {commandPath, {}}; };
        return client;
    }

    // Starts and waits; the outcome's error, if any.
    std::optional<CodexClientError> start(CodexAppServerClient& client, std::vector<AIToolServer> servers = {})
    {
        bool done = false;
        std::optional<CodexClientError> error;
        client.start(std::move(servers), [&](std::optional<CodexClientError> e) {
            error = e;
            done = true;
        });
        // The limit turns a callback that never comes into a failed expectation instead of a hang.
        // ASSERT cannot be used here because the function returns a value.
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s));
        return error;
    }

    // The default time-out of 15 s is shorter than the 20 s wait, so an unanswered request reports
    // its own time-out. With a longer time-out the wait ends first, the expectation fails and the
    // caller gets `cancelled()`.
    std::expected<JSONValue::Object, CodexClientError> request(CodexAppServerClient& client, const QString& method,
                                                               JSONValue::Object params = {}, Duration timeout = 15s)
    {
        std::optional<std::expected<JSONValue::Object, CodexClientError>> reply;
        client.request(method, std::move(params), timeout, [&](auto r) { reply = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 20s));
        return reply.value_or(std::unexpected(CodexClientError::cancelled()));
    }

    // What the fake logged: each entry's JSON object.
    std::vector<QJsonObject> log() const
    {
        // Read afresh on each call, so polling sees new entries. A file that does not exist yet
        // gives an empty list, and a line that does not parse gives an empty object, in which
        // later lookups find nothing.
        QFile file(folder.filePath("log"));
        std::vector<QJsonObject> entries;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    entries.push_back(QJsonDocument::fromJson(line).object());
        return entries;
    }
    // Keeps only the messages the fake read on its input, in the order it logged them; entries
    // about its arguments or child processes are left out.
    std::vector<QJsonObject> received() const
    {
        std::vector<QJsonObject> result;
        for (const QJsonObject& entry : log())
            if (entry.contains("received"))
                result.push_back(entry.value("received").toObject());
        return result;
    }

    QTemporaryDir folder;
    QString codex;
    Environment environment;
    bool locatable = true;
    // Declared before `launcher`, which is built from it and therefore has to be destroyed first.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher {scheduler};
};

TEST_F(CodexClientTest, LaunchesGreetsAndAnswersRequests)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    EXPECT_EQ(client->executable(), codex);
    const auto reply = request(*client, "account/read", {{"refreshToken", JSONValue::boolean(false)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("account").toObject().at("planType"), JSONValue::string("plus"));

    const auto entries = log();
    ASSERT_GE(entries.size(), 2u);
    // The listing first, then the app server with the same fixed overrides.
    const QJsonArray listing = entries[0].value("argv").toArray();
    // Fifteen overrides of two arguments each make 30, and the three arguments of the listing
    // command bring it to 33. The program name is not counted: index 1 below is already the first
    // setting, after its "-c".
    EXPECT_EQ(listing.size(), 33);
    EXPECT_EQ(listing.last(), "--json");
    const QJsonArray server = entries[1].value("argv").toArray();
    EXPECT_EQ(server.last(), "app-server");
    EXPECT_EQ(server[1], "check_for_update_on_startup=false");
    EXPECT_FALSE(entries[1].value("env").toObject().contains("CODEX_HOME")) << "the user's own sign-in is used";

    const auto lines = received();
    ASSERT_GE(lines.size(), 3u);
    // The handshake takes id 1 and the "initialized" message after it uses up none, so the first
    // request of the test gets id 2.
    EXPECT_EQ(lines[0].value("method"), "initialize");
    EXPECT_EQ(lines[0].value("id"), 1);
    EXPECT_FALSE(lines[0].contains("jsonrpc"));
    const QJsonObject clientInfo = lines[0].value("params").toObject().value("clientInfo").toObject();
    EXPECT_EQ(clientInfo.value("name"), "kestrova");
    ASSERT_TRUE(AppVersion::current());
    EXPECT_EQ(clientInfo.value("version"), AppVersion::current()->description()) << "the program's own version, not \"0\"";
    EXPECT_EQ(lines[1].value("method"), "initialized");
    EXPECT_EQ(lines[2].value("id"), 2);

    // An error reply from the agent fails only this request, and its text is passed on unchanged.
    const auto failed = request(*client, "nothing/such");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), CodexClientError::requestFailed("unknown method nothing/such"));
}

TEST_F(CodexClientTest, LaunchFailuresSayWhy)
{
    // Each case below makes a new client, so that it starts with the settings changed just before
    // it.
    locatable = false;
    EXPECT_EQ(start(*makeClient()), CodexClientError::executableMissing());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("support"))) << "no folder before an executable is found";

    // The locator still finds nothing here, so an error other than `executableMissing` shows that
    // the typed path was used. The message also shows it with the surrounding spaces removed.
    const auto relative = start(*makeClient("  codex "));
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->description(), "Codex could not start: Nothing can be run at codex. Check the command path.");

    locatable = true;
    // A dot would split the name in the "mcp_servers.NAME.enabled" setting that switches the
    // server off, so the launch has to fail and name the server.
    environment["FAKE_CODEX_MCP_LIST"] = R"([{"name":"my.server"}])";
    const auto dotted = start(*makeClient());
    ASSERT_TRUE(dotted);
    EXPECT_TRUE(dotted->message.contains("“my.server”")) << dotted->message.toStdString();

    // Valid JSON, but an object where the listing has to be an array.
    environment["FAKE_CODEX_MCP_LIST"] = R"({"oops":1})";
    const auto unreadable = start(*makeClient());
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->message, "Kestrova could not read which MCP servers your Codex configuration runs, so it could "
                                   "not keep them out of the chat. Run “codex mcp list” in a terminal to see why.");

    environment["FAKE_CODEX_MCP_LIST"] = R"([{"name":"kestrova-docs"}])";
    // The handle "docs" becomes "kestrova-docs" once prefixed, the very name the listing above
    // reports.
    const auto clash = start(*makeClient(), {{"docs", "Docs", AIToolServer::URL {"https://d", "", ""}}});
    ASSERT_TRUE(clash);
    EXPECT_TRUE(clash->message.contains("named “kestrova-docs”"));

    // Without the listing variable the launch gets past the listing and reaches the app server,
    // which then dies during the handshake. Its standard error becomes the message.
    environment.erase("FAKE_CODEX_MCP_LIST");
    environment["FAKE_CODEX_MODE"] = "exit-on-init";
    auto dying = makeClient(QStringLiteral(" ~/bin/codex "));
    EXPECT_EQ(start(*dying), CodexClientError::processExited("fake codex: cannot initialize"));
    EXPECT_FALSE(dying->isRunning());
}

// A request's time-out counts the time the computer slept: one left unanswered through a sleep
// longer than its time-out ends soon after waking, not a whole time-out later.
TEST_F(CodexClientTest, AnUnansweredRequestTimesOutSoonAfterASleepLongerThanItsTimeOut)
{
    // Shared between the test and the client's clock function, so the test can move time forward
    // while the client runs. It stands still otherwise, whatever real time passes.
    auto elapsed = std::make_shared<Duration>(Duration::zero());
    auto client = makeClient({}, [elapsed] { return *elapsed; });
    ASSERT_EQ(start(*client), std::nullopt);
    std::optional<std::expected<JSONValue::Object, CodexClientError>> reply;
    client->request("test/no-answer", {}, 10min, [&](auto r) { reply = std::move(r); });
    *elapsed += 9min;
    // The six real seconds give the client time to look at the clock again; at 9 of 10 minutes it
    // must go on waiting.
    EXPECT_FALSE(waitUntil([&] { return reply.has_value(); }, 6s)) << "nine minutes are within the time-out";
    *elapsed += 2min; // asleep past the end of the time-out
    // The clock now reads 11 minutes, past the 10-minute deadline. A single timer for the whole
    // time-out would need ten real minutes, so ending within 30 s shows that the clock is looked
    // at in between.
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }, 30s));
    ASSERT_FALSE(reply->has_value());
    EXPECT_EQ(reply->error(), CodexClientError::timedOut());
}

TEST_F(CodexClientTest, RequestsWithoutAProcessUseNoId)
{
    auto client = makeClient();
    // Fails at once without reaching a process. It must not use up an id, because the handshake
    // that follows is expected to have id 1.
    const auto early = request(*client, "account/read");
    EXPECT_EQ(early.error(), CodexClientError::processExited("Codex is not running."));
    ASSERT_EQ(start(*client), std::nullopt);
    EXPECT_EQ(received().front().value("id"), 1);
}

TEST_F(CodexClientTest, SameServersShareOneLaunchAndOthersRelaunch)
{
    auto client = makeClient();
    int outcomes = 0;
    // The second call comes while the first launch is still under way; both callbacks have to be
    // called, each without an error.
    for (int i = 0; i < 2; ++i)
        client->start({}, [&](std::optional<CodexClientError> e) {
            EXPECT_EQ(e, std::nullopt);
            ++outcomes;
        });
    ASSERT_TRUE(waitUntil([&] { return outcomes == 2; }, 20s));
    const pid_t first = client->processID();
    ASSERT_EQ(start(*client), std::nullopt);
    EXPECT_EQ(client->processID(), first) << "already running with these servers";

    int relaunches = 0;
    client->onRelaunch = [&] { ++relaunches; };
    environment["FAKE_CODEX_MODE"] = "silent"; // only for processes started from now on
    std::optional<CodexClientError> pendingError;
    bool pendingDone = false;
    // The event loop does not run between this request and the `start` below, so the request is
    // still open when the relaunch begins and has to end with `stopped()`.
    client->request("account/read", {}, 15s, [&](auto r) {
        pendingDone = true;
        pendingError = r ? std::nullopt : std::optional(r.error());
    });
    // One server with one variable: server 0, item 0, so its value has to turn up in a launched
    // process as KV_MCP_0_0.
    const AIToolServer server {"docs", "Docs", AIToolServer::Command {"/bin/true", {}, {{"API_KEY", "k"}}}};
    ASSERT_EQ(start(*client, {server}), std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(pendingDone);
    EXPECT_EQ(pendingError, CodexClientError::stopped());
    EXPECT_NE(client->processID(), first);
    EXPECT_EQ(client->toolServers(), std::vector<AIToolServer> {server});
    EXPECT_TRUE(waitUntil([&] { return !processAlive(first); }, 10s)) << "the replaced app server is gone";
    const auto entries = log();
    const QJsonObject last = entries.back().contains("argv") ? entries.back() : entries[entries.size() - 1];
    bool secretInEnvironment = false;
    for (const QJsonObject& entry : entries)
        secretInEnvironment |= entry.value("env").toObject().value("KV_MCP_0_0") == "k";
    EXPECT_TRUE(secretInEnvironment);
}

// A reply written just before the agent exits still reaches its request; the exit message is
// the end of standard error.
TEST_F(CodexClientTest, ExitIsHandledAfterTheLastReply)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    QString exitMessage;
    client->onExit = [&](const QString& message) { exitMessage = message; };
    const auto reply = request(*client, "test/reply-and-exit");
    ASSERT_TRUE(reply) << reply.error().message.toStdString();
    EXPECT_EQ(reply->at("last"), JSONValue::boolean(true));
    // The reply comes before the exit is reported, so the exit needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !exitMessage.isEmpty(); }, 10s));
    EXPECT_EQ(exitMessage, "Codex exited with status 0.");
    EXPECT_FALSE(client->isRunning());
    EXPECT_EQ(request(*client, "model/list").error(), CodexClientError::processExited("Codex is not running."));
}

// An agent that dies with a request pending ends it with the last 8192 bytes of what it wrote on
// standard error (a character cut in two there is replaced, the line break trimmed).
TEST_F(CodexClientTest, AnExitEndsPendingRequestsWithTheEndOfStandardError)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    QString exitMessage;
    client->onExit = [&](const QString& message) { exitMessage = message; };
    const auto reply = request(*client, "test/complain-and-exit");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, CodexClientError::Kind::processExited);
    const QString message = reply.error().message;
    EXPECT_EQ(message, exitMessage);
    EXPECT_TRUE(message.startsWith(QChar::ReplacementCharacter)) << message.left(8).toStdString();
    // The 8192 bytes kept are one left-over byte of the cut character, 8180 times "x", the 10
    // characters of "last words" and a line break. The left-over byte becomes one replacement
    // character and the line break is trimmed, which leaves 8191 characters.
    EXPECT_TRUE(message.endsWith(QString(8192 - 12, u'x') + "last words"));
    EXPECT_EQ(message.size(), 1 + 8192 - 12 + 10);
    EXPECT_FALSE(client->isRunning());
}

// An agent that closed its input fails the next request as soon as the write fails, while it
// still runs and long before the request's time-out.
TEST_F(CodexClientTest, AFailedWriteEndsItsRequestAtOnce)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    ASSERT_TRUE(request(*client, "test/close-input"));
    // With a time-out of an hour, only the failed write can end the request within the helper's 20
    // s wait.
    const auto reply = request(*client, "model/list", {}, std::chrono::hours(1));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, CodexClientError::Kind::requestFailed) << reply.error().message.toStdString();
    EXPECT_TRUE(reply.error().message.startsWith("Codex stopped reading requests")) << reply.error().message.toStdString();
    EXPECT_TRUE(client->isRunning()) << "the request ended before the agent did";
    // Later requests fail the same way rather than waiting.
    EXPECT_EQ(request(*client, "account/read", {}, std::chrono::hours(1)).error().kind, CodexClientError::Kind::requestFailed);
}

TEST_F(CodexClientTest, AnUnterminatedOversizedResponseDisconnects)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    QString exitMessage;
    client->onExit = [&](const QString& message) { exitMessage = message; };
    // Taken now because `processID()` gives -1 once the client has let go of its channel.
    const pid_t pid = client->processID();
    const auto reply = request(*client, "test/oversized");
    const QString message = "Codex sent an unterminated oversized response and was disconnected.";
    EXPECT_EQ(reply.error(), CodexClientError::processExited(message));
    EXPECT_EQ(exitMessage, message);
    // The client counts as stopped as soon as it disconnects, while the process itself may take a
    // few seconds more to die, hence the wait below.
    EXPECT_FALSE(client->isRunning());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 10s));
}

// Each question the agent asks is answered; an agent that asks two million without reading one
// answer is let go, saying why, before the answers fill memory.
TEST_F(CodexClientTest, AnAgentThatAsksWithoutReadingTheAnswersIsLetGo)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    bool asked = false;
    std::optional<QString> exitMessage;
    // Either the fake reports that it has asked everything or the client lets it go; waiting for
    // both keeps a client that never disconnects from using up the whole wait.
    client->onNotification = [&](const QString& method, const JSONValue::Object&) { asked = asked || method == "test/asked"; };
    client->onExit = [&](const QString& message) { exitMessage = message; };
    const pid_t pid = client->processID();
    // Measured before the flood so that only growth counts; the limit below is 64 MiB, or
    // 67,108,864 bytes.
    const qint64 before = testing::residentBytesOfThisProcess();
    std::optional<std::expected<JSONValue::Object, CodexClientError>> reply;
    // The time-out is longer than the waits below, so the request can end only through the
    // disconnect.
    client->request("test/ask-without-reading", {}, 600s, [&](auto r) { reply = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return asked || exitMessage.has_value(); }, 120s));
    const qint64 grown = testing::residentBytesOfThisProcess() - before;
    EXPECT_LT(grown, qint64(64) << 20) << grown;
    const QString message = "Codex stopped reading Kestrova's answers and was disconnected.";
    ASSERT_EQ(exitMessage, message);
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }, 20s));
    EXPECT_EQ(*reply, std::unexpected(CodexClientError::processExited(message)));
    EXPECT_FALSE(client->isRunning());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 10s));
}

TEST_F(CodexClientTest, AHandshakeThatNeverAnswersTimesOut)
{
    environment["FAKE_CODEX_MODE"] = "silent";
    auto client = makeClient();
    // The handshake's own time-out has to fall within the 20 s that `start` waits; otherwise the
    // helper gives no error and the comparison fails.
    EXPECT_EQ(start(*client), CodexClientError::timedOut()) << "the handshake never answered";
    EXPECT_FALSE(client->isRunning());
}

TEST_F(CodexClientTest, StopEndsAProcessThatIgnoresSIGTERMAndItsChildren)
{
    environment["FAKE_CODEX_MODE"] = "stubborn";
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    const pid_t pid = client->processID();
    pid_t grandchild = -1;
    // The fake logs the process ID of a child it started. The child is followed too, because
    // ending the fake alone would leave it running.
    for (const QJsonObject& entry : log())
        if (entry.contains("grandchild"))
            grandchild = entry.value("grandchild").toInt();
    ASSERT_TRUE(processAlive(grandchild));
    client->stop();
    client->stop(); // only advances the generation
    EXPECT_FALSE(client->isRunning());
    // Checked before the event loop runs again, so no timer of the shutdown can have fired yet.
    EXPECT_TRUE(processAlive(pid)) << "a second's grace after its input closed";
    // SIGTERM is due after 1 s and SIGKILL 2 s later, so both processes should be gone after about
    // 3 s, well inside the limit.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid) && !processAlive(grandchild); }, 10s))
        << "SIGKILL to the group 2 s after SIGTERM";
}

TEST_F(CodexClientTest, AnswersTheAgentsRequestsWithFixedRefusals)
{
    auto client = makeClient();
    ASSERT_EQ(start(*client), std::nullopt);
    ASSERT_TRUE(request(*client, "test/requests")); // the fake then asks its questions
    std::map<QString, QJsonObject> answers;
    ASSERT_TRUE(waitUntil([&] {
        answers.clear();
        // A message without "method" is an answer to one of the agent's questions. Ids may be
        // strings or numbers and both become text keys, "c1" and "2000" for instance. The whole
        // log is read again on each poll, so the map is cleared first.
        for (const QJsonObject& line : received())
            if (!line.contains("method"))
                answers[line.value("id").isString() ? line.value("id").toString() : QString::number(line.value("id").toInt())] = line;
        return answers.size() == 6;
    }, 10s));
    EXPECT_EQ(answers["c1"].value("result").toObject(), (QJsonObject {{"decision", "cancel"}}));
    EXPECT_EQ(answers["2000"].value("result").toObject(), (QJsonObject {{"decision", "cancel"}}));
    // An empty list of file entries and a disabled network grant nothing, though the answer has
    // the form of a grant.
    EXPECT_EQ(answers["2001"].value("result").toObject().value("permissions").toObject(),
              (QJsonObject {{"fileSystem", QJsonObject {{"entries", QJsonArray {}}}}, {"network", QJsonObject {{"enabled", false}}}}));
    EXPECT_EQ(answers["2002"].value("result").toObject(), (QJsonObject {{"answers", QJsonObject {}}}));
    // -32601 is JSON-RPC's code for a method that is not found.
    EXPECT_EQ(answers["2003"].value("error").toObject(),
              (QJsonObject {{"code", -32601}, {"message", "Kestrova does not expose Codex tools."}}));
    EXPECT_EQ(answers["2004"].value("result").toObject(), (QJsonObject {{"action", "decline"}})) << "no hook installed";
}

} // namespace
} // namespace kv
