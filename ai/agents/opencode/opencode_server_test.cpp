/*
 * Drives the server through a scripted fake of the opencode program, both directly and through the
 * manager that reads models as part of a check. A test gives the fake a scenario first, then
 * launches it as a real child process and turns the event loop until a callback has delivered a
 * result. What happened on the child's side is read back from the fake's log, which records
 * process starts and HTTP requests. The configuration text is compared on its own, without a
 * process.
 */
#include "ai/agents/opencode/opencode_server.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/agents/testdata/fake_agent.h"
#include "ai/providers/model_discovery.h"
#include "platform/boottime_wait.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Failure = OpenCodeServer::Failure;
using Models = std::expected<std::vector<InstalledAIModel>, Failure>;

TEST(OpenCodeServerConfiguration, AllowsExactlyTheBridgesToolsAndDeniesTheRest)
{
    // The same name serves as the key of the MCP entry and as the prefix of the tool names allowed
    // below, so the two must agree.
    const QString server = QStringLiteral("kestrova_0123456789abcdef0123456789abcdef");
    const QString none = OpenCodeServer::configuration(server, QStringLiteral("http://127.0.0.1:4000/mcp"),
                                                       QStringLiteral("tok"), 0);
    // The whole text is compared, so a changed member order or added whitespace fails here. With a
    // tool count of 0 the permissions hold the deny rule alone.
    EXPECT_EQ(none,
              QStringLiteral(
                  R"({"agents":{"kestrova":{"permissions":[{"action":"*","effect":"deny","resource":"*"}],)"
                  R"("system":"You are generating text inside Kestrova. Use only the supplied MCP tools."}},)"
                  R"("mcp":{"servers":{"kestrova_0123456789abcdef0123456789abcdef":{"codemode":false,)"
                  R"("headers":{"Authorization":"Bearer tok"},"oauth":false,"type":"remote",)"
                  R"("url":"http://127.0.0.1:4000/mcp"}}},"share":"disabled","snapshots":false})"));

    // A count of 3 gives four rules: the deny for everything, then one allow per tool, numbered
    // from 0 to 2.
    const QJsonArray rules = QJsonDocument::fromJson(
                                 OpenCodeServer::configuration(server, QStringLiteral("u"), QStringLiteral("t"), 3).toUtf8())
                                 .object()["agents"]
                                 .toObject()["kestrova"]
                                 .toObject()["permissions"]
                                 .toArray();
    QStringList actions;
    for (const QJsonValue& rule : rules)
        actions << rule.toObject()["action"].toString() + QLatin1Char(':') + rule.toObject()["effect"].toString();
    // A list comparison also fixes the order, with the general deny ahead of the allows.
    EXPECT_EQ(actions, (QStringList{"*:deny", server + "_tool_0:allow", server + "_tool_1:allow",
                                    server + "_tool_2:allow"}));
}

// The fake agent in OpenCode's server mode.
class OpenCodeServerTest : public ::testing::Test {
protected:
    // Scripts one run of the fake: the steps in `before` come first, then the HTTP server with
    // `config`. `before` is taken by value, so appending to it leaves the caller's array alone.
    void serve(const QJsonObject& config, QJsonArray before = {})
    {
        before.append(QJsonObject{{"serve", config}});
        // The arguments are part of the scenario, which ties these steps to the command line the
        // server is started with.
        fake.setScenario(QJsonArray{QJsonObject{
            {"agent", "opencode"}, {"args", QJsonArray{"serve", "--stdio", "--port", "0"}}, {"steps", before}}});
    }
    // Returns null when the launch fails, after recording the failure, so a caller has to assert
    // the pointer before using it.
    std::unique_ptr<OpenCodeServer> start()
    {
        Environment environment = fake.environment(QStringLiteral("opencode"));
        // Planted so that a test can see in the child's logged environment that this value was
        // replaced.
        environment[QStringLiteral("OPENCODE_PASSWORD")] = QStringLiteral("the user's own");
        // The server expects its working folder to exist already; mkpath also makes the parent
        // `work`.
        QDir().mkpath(folder.filePath(QStringLiteral("work/space")));
        auto server = OpenCodeServer::start(launcher, fake.executable(QStringLiteral("opencode")),
                                            folder.filePath(QStringLiteral("work/space")), environment);
        EXPECT_TRUE(server);
        return server ? std::move(*server) : nullptr;
    }
    // Turns the callback into a return value by running the event loop until it fires. The wait of
    // 60 s is longer than the default limit of 30 s, so a read that runs into that limit still
    // reports its own `timedOut`.
    Models read(OpenCodeServer& server, Duration limit = 30s, std::function<Duration()> continuousNow = {})
    {
        std::optional<Models> result;
        openCodeCatalogModels(server, scheduler, limit, [&](Models got) { result = std::move(got); }, continuousNow);
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 60s));
        // With no answer at all the result is `cancelled`, which no test here expects, so a
        // missing answer cannot pass for an expected failure.
        return result.value_or(std::unexpected(Failure::cancelled));
    }
    // The dependencies of a manager whose OpenCode check starts a server that never answers its
    // plugin list, so the check is still reading when the test ends it.
    InstalledAIManager::Dependencies checkWhoseServerNeverListsItsPlugins()
    {
        // The two runs are told apart by their arguments: the version query gets an answer and
        // ends, and the server run then reports a plugin count of 0 however often it is polled.
        fake.setScenario(QJsonArray{
            QJsonObject{{"agent", "opencode"}, {"args", QJsonArray{"--version"}}, {"steps", QJsonArray{QJsonObject{{"out", "2.1.0\n"}}}}},
            QJsonObject{{"agent", "opencode"},
                        {"args", QJsonArray{"serve", "--stdio", "--port", "0"}},
                        {"steps", QJsonArray{QJsonObject{{"serve", QJsonObject{{"plugins", QJsonArray{0}}}}}}}}});
        InstalledAIManager::Dependencies d;
        // The manager gets plain pointers to members of the fixture, which outlive a manager
        // created inside a test body.
        d.launcher = &launcher;
        d.scheduler = &scheduler;
        d.environment = fake.environment(QStringLiteral("opencode"));
        d.homeFolder = folder.path();
        d.locate = [this](InstalledAIKind, auto done) { done(fake.executable(QStringLiteral("opencode"))); };
        return d;
    }
    // The server process the fake logged has ended (SIGTERM may come before it sees its input end).
    bool serverGone() const
    {
        // With no server start in the log the answer is true as well, so a test must know that the
        // server ran before this proves anything.
        for (const QJsonObject& entry : fake.log(QStringLiteral("start"))) {
            // Signal 0 delivers nothing and just asks whether the process exists. An ended child
            // still counts until it is reaped, so callers poll this instead of asking once.
            if (entry["argv"].toArray().contains(QStringLiteral("serve")) && ::kill(pid_t(entry["pid"].toInt()), 0) == 0)
                return false;
        }
        return true;
    }
    std::vector<QJsonObject> requests(const char* path) const
    {
        std::vector<QJsonObject> found;
        for (const QJsonObject& entry : fake.log(QStringLiteral("request"))) {
            if (entry["path"].toString().endsWith(QLatin1String(path)))
                found.push_back(entry);
        }
        return found;
    }

    testing::FakeAgent fake;
    QTemporaryDir folder;
    QtScheduler scheduler{QCoreApplication::instance()};
    // Built from `scheduler`, so it has to be declared after it; destruction then runs in the
    // reverse order.
    LinuxProcessChannelLauncher launcher{scheduler};
};

TEST_F(OpenCodeServerTest, ReadsTheModelsOnceThePluginsAreLoaded)
{
    // None of the four preamble lines is an announcement: plain text, an empty line, an object
    // without "url", and a "url" that is not valid. The read must pass over them and wait for the
    // real one.
    serve({{"preamble", QJsonArray{"starting", "", R"({"level":"info"})", R"({"url":"not a url"})"}},
           {"plugins", QJsonArray{0, 0, 2}},
           {"models", R"({"data":[{"providerID":"p","id":"m1"},{"providerID":"p","id":"m2"}]})"}});
    auto server = start();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->authorization().size(), 114);
    const Models models = read(*server);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2u);
    EXPECT_EQ(models->front().id, "p/m1");
    // The counts 0, 0 and 2 mean two empty answers and a third that ends the polling.
    EXPECT_EQ(requests("/api/plugin").size(), 3u) << "polled until the list was not empty";
    for (const QJsonObject& request : fake.log(QStringLiteral("request")))
        EXPECT_TRUE(request["authorized"].toBool()) << request["path"].toString().toStdString();

    const auto starts = fake.log(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), 1u);
    const QString password = starts[0]["env"].toObject()["OPENCODE_PASSWORD"].toString();
    EXPECT_EQ(password.size(), 72) << "our own password replaces one in the environment";
    EXPECT_EQ(starts[0]["cwd"].toString(), folder.filePath(QStringLiteral("work/space")));

    server->stop();
    // The second call checks that stopping again is harmless.
    server->stop();
    EXPECT_TRUE(testing::waitUntil([&] { return serverGone(); }, 10s));
}

TEST_F(OpenCodeServerTest, FailuresOfTheRead)
{
    // The limit is short just where running out of time is the expected result. A plugin count of
    // 1 lets the read go on to the model list, so the last two failures come from that request. In
    // the last row the padding alone exceeds the size limit, and the failure is
    // `badServerResponse` although the list itself is well formed.
    const struct {
        const char* name;
        QJsonObject config;
        Duration limit;
        Failure failure;
    } cases[] = {
        {"exits without announcing", {{"announce", false}}, 30s, Failure::cannotConnectToHost},
        {"never reports a plugin", {{"plugins", QJsonArray{0}}}, 1s, Failure::timedOut},
        {"plugin data that is no array", {{"pluginBody", R"({"data":{}})"}}, 30s, Failure::decoding},
        {"model list refused", {{"plugins", QJsonArray{1}}, {"modelStatus", 500}}, 30s, Failure::badServerResponse},
        // Past any list, the answer is cut there rather than held for as long as it keeps coming.
        {"model list past its limit",
         {{"plugins", QJsonArray{1}}, {"models", R"({"data":[{"providerID":"p","id":"m1"}]})"}, {"modelsPadding", kMaxModelListBytes + 1024}},
         30s, Failure::badServerResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure == Failure::cannotConnectToHost) {
            // Output that ends with no announcement: the fake prints a line and exits.
            fake.setScenario(QJsonArray{QJsonObject{{"agent", "opencode"}, {"steps", QJsonArray{QJsonObject{{"out", "oops\n"}}}}}});
        } else {
            serve(c.config);
        }
        auto server = start();
        ASSERT_TRUE(server);
        const Models models = read(*server, c.limit);
        ASSERT_FALSE(models);
        EXPECT_EQ(models.error(), c.failure);
        // `server` is still held here, so the process ends because of the limit and not because
        // the object was destroyed.
        if (c.failure == Failure::timedOut) {
            EXPECT_TRUE(testing::waitUntil([&] { return serverGone(); }, 10s))
                << "the server is stopped at the limit";
        }
        // The cases share one fake, and a log left behind would mix the starts of earlier servers
        // into the next case.
        QFile::remove(fake.logPath());
    }
}

TEST_F(OpenCodeServerTest, TheLimitCountsTheTimeTheComputerSleeps)
{
    serve({{"plugins", QJsonArray{0}}});
    auto server = start();
    ASSERT_TRUE(server);
    // Two minutes of limit, of which the computer sleeps through all but the first moment.
    auto asleep = std::make_shared<Duration>(0);
    // The jump runs from the event loop, which turns inside `read` once the read has begun. Three
    // minutes then exceed the limit of two at once, while `read` itself waits just 60 real seconds
    // and would give up if sleep were not counted. The shared pointer lets both closures see the
    // same value.
    scheduler.schedule(Duration::zero(), [asleep] { *asleep = std::chrono::minutes(3); });
    const Models models = read(*server, std::chrono::minutes(2), [asleep] { return continuousClockNow() + *asleep; });
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), Failure::timedOut);
    EXPECT_TRUE(testing::waitUntil([&] { return serverGone(); }, 10s)) << "the server is stopped at the limit";
}

TEST_F(OpenCodeServerTest, AManagerCheckOfOpenCodeTwoReadsItsServer)
{
    fake.setScenario(QJsonArray{
        QJsonObject{{"agent", "opencode"}, {"args", QJsonArray{"--version"}}, {"steps", QJsonArray{QJsonObject{{"out", "2.0.0\n"}}}}},
        QJsonObject{{"agent", "opencode"},
                    {"args", QJsonArray{"serve", "--stdio", "--port", "0"}},
                    {"steps", QJsonArray{QJsonObject{
                                  {"serve", QJsonObject{{"plugins", QJsonArray{1}},
                                                        {"models", R"({"data":[{"providerID":"p","id":"m1"}]})"}}}}}}}});
    InstalledAIManager::Dependencies d;
    d.launcher = &launcher;
    d.scheduler = &scheduler;
    d.environment = fake.environment(QStringLiteral("opencode"));
    d.homeFolder = folder.path();
    d.locate = [this](InstalledAIKind, auto done) { done(fake.executable(QStringLiteral("opencode"))); };
    InstalledAIManager manager(folder.filePath(QStringLiteral("support")), d);
    bool done = false;
    manager.refresh(InstalledAIKind::openCode, [&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }, 60s));
    const InstalledAIStatus status = manager.status(InstalledAIKind::openCode);
    EXPECT_EQ(status.phase, InstalledAIStatus::Phase::ready());
    ASSERT_EQ(status.models.size(), 1u);
    // The identifier joins the provider "p" and the model "m1" with a slash.
    EXPECT_EQ(status.models[0].id, "p/m1");
    // The manager is still alive here, so it is the end of the read that stops the server, not the
    // manager's destruction.
    EXPECT_TRUE(testing::waitUntil([&] { return serverGone(); }, 10s))
        << "the server is stopped after the read";
}

TEST_F(OpenCodeServerTest, ASupersededOpenCodeCheckStopsItsServer)
{
    const InstalledAIManager::Dependencies d = checkWhoseServerNeverListsItsPlugins();
    InstalledAIManager manager(folder.filePath(QStringLiteral("support")), d);
    bool firstDone = false;
    manager.refresh(InstalledAIKind::openCode, [&] { firstDone = true; });
    // A logged plugin request proves that the server is up and the read is under way; before that,
    // `serverGone` could be true simply because nothing had started.
    ASSERT_TRUE(testing::waitUntil([&] { return !requests("/api/plugin").empty(); }, 30s));
    manager.resetStatuses();
    // The callback of the superseded check must still run, or whoever waits for it would wait
    // forever.
    EXPECT_TRUE(testing::waitUntil([&] { return firstDone && serverGone(); }, 10s))
        << "well before the 30 s limit of the read";
    // The abandoned check must not write its outcome over the status that was just reset.
    EXPECT_EQ(manager.status(InstalledAIKind::openCode), InstalledAIStatus{});
}

TEST_F(OpenCodeServerTest, QuittingDuringACheckLeavesNoServerRunning)
{
    const InstalledAIManager::Dependencies d = checkWhoseServerNeverListsItsPlugins();
    {
        InstalledAIManager manager(folder.filePath(QStringLiteral("support")), d);
        // The callback captures nothing, so it does not matter whether or when it runs while the
        // manager is being destroyed.
        manager.refresh(InstalledAIKind::openCode, [] {});
        ASSERT_TRUE(testing::waitUntil([&] { return !requests("/api/plugin").empty(); }, 30s));
    }
    // The inner block has destroyed the manager, while the fixture's scheduler and launcher live
    // on and the event loop keeps turning during the wait.
    EXPECT_TRUE(testing::waitUntil([&] { return serverGone(); }, 10s))
        << "the server must not outlive the manager, well before the read's 30 s limit";
}

} // namespace
} // namespace kv
