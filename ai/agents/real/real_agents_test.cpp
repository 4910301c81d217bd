// The real agents from npm, checked by our own code in an empty home without network: each runs
// through `unshare -rn` (a user namespace with a network namespace of its own, holding only a
// loopback that is down), so nothing it does can reach a server or a sign-in the machine has.

#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/codex/codex_app_server_client.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Why the agents cannot be cut off from the network here; nothing when they can.
std::optional<QString> unshareRefusal()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForStarted(30000))
        return QStringLiteral("unshare cannot be run: %1").arg(probe.errorString());
    if (!probe.waitForFinished(30000))
        return QStringLiteral("unshare -rn true did not end");
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -rn is not permitted here: %1")
            .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
    return std::nullopt;
}

class RealAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto refusal = unshareRefusal())
            GTEST_SKIP() << refusal->toStdString();
        // Inside the build folder rather than /tmp: Codex declines to set up its helpers under
        // the system's temporary folder, and a real home is not there either.
        home.emplace(QStringLiteral(KV_REAL_AGENTS_BIN "/../../home-XXXXXX"));
        ASSERT_TRUE(home->isValid());
        ASSERT_TRUE(QDir(home->path()).isEmpty());
        QDir().mkpath(home->filePath(QStringLiteral("bin")));

        environment = currentEnvironment();
        // Nothing of the machine's own accounts may reach the agents.
        for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CONFIG_DIR",
                                 "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY", "CODEX_HOME", "CODEX_API_KEY",
                                 "OPENCODE_CONFIG", "XDG_RUNTIME_DIR"})
            environment.erase(QString::fromLatin1(name));
        environment[QStringLiteral("HOME")] = home->path();
        for (const auto& [name, folder] : {std::pair {"XDG_CONFIG_HOME", ".config"}, std::pair {"XDG_DATA_HOME", ".local/share"},
                                            std::pair {"XDG_CACHE_HOME", ".cache"}, std::pair {"XDG_STATE_HOME", ".local/state"}})
            environment[QString::fromLatin1(name)] = home->filePath(QString::fromLatin1(folder));
    }

    // The agent's command run without network, as a program of that name.
    QString offline(const char* command)
    {
        const QString real = QFileInfo(QStringLiteral(KV_REAL_AGENTS_BIN "/") + QString::fromLatin1(command)).absoluteFilePath();
        EXPECT_TRUE(QFileInfo(real).isExecutable()) << real.toStdString();
        const QString path = home->filePath(QStringLiteral("bin/") + QString::fromLatin1(command));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec unshare -rn '" + real.toUtf8() + "' \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    InstalledAIStatus check(InstalledAIKind kind, const char* command)
    {
        const QString executable = offline(command);
        InstalledAIManager::Dependencies d;
        d.launcher = &launcher;
        d.scheduler = &scheduler;
        d.environment = environment;
        d.homeFolder = home->path();
        d.managedMCPFile = home->filePath(QStringLiteral("managed-mcp.json"));
        d.locate = [executable](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(executable); };
        InstalledAIManager manager(home->filePath(QStringLiteral("support")), d);
        manager.setLaunchSettings([](InstalledAIKind) { return InstalledAILaunch {}; });
        bool done = false;
        manager.refresh(kind, [&] { done = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 120s));
        return manager.status(kind);
    }

    CodexAppServerClient::Context codexContext(const QString& executable)
    {
        CodexAppServerClient::Context context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.environment = environment;
        context.homeFolder = home->path();
        context.locate = [executable](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(executable); };
        return context;
    }

    std::optional<QTemporaryDir> home;
    Environment environment;
    QtScheduler scheduler {QCoreApplication::instance()};
    LinuxProcessChannelLauncher launcher {scheduler};
};

TEST_F(RealAgentTest, ClaudeInAnEmptyHomeNeedsASignIn)
{
    const InstalledAIStatus status = check(InstalledAIKind::claude, "claude");
    EXPECT_EQ(status.phase, InstalledAIStatus::Phase::signInRequired()) << status.phase.message.toStdString();
    ASSERT_TRUE(status.version);
    EXPECT_FALSE(status.version->isEmpty());
    EXPECT_TRUE(status.models.empty());
}

TEST_F(RealAgentTest, OpenCodeOneIsRefusedWithTheUpdateSentence)
{
    const InstalledAIStatus status = check(InstalledAIKind::openCode, "opencode");
    ASSERT_TRUE(status.version);
    ASSERT_TRUE(status.version->startsWith(QStringLiteral("1."))) << status.version->toStdString();
    EXPECT_EQ(status.phase,
              InstalledAIStatus::Phase::failed(QStringLiteral("Kestrova needs OpenCode 2. Update OpenCode, then Check Again.")));
}

TEST_F(RealAgentTest, CodexAcceptsTheListingTheOverridesAndTheGreetingAndReadsSignedOut)
{
    const QString codex = offline("codex");
    // Codex refuses a setting it does not know: a listing that ends well took all fifteen.
    ASSERT_EQ(codexFixedOverrides().size(), 30);

    auto client = CodexAppServerClient::create(std::nullopt, home->filePath(QStringLiteral("workspace")), codexContext(codex));
    std::optional<std::optional<CodexClientError>> started;
    client->start({}, [&](std::optional<CodexClientError> error) { started = error; });
    ASSERT_TRUE(testing::waitUntil([&] { return started.has_value(); }, 120s));
    ASSERT_FALSE(*started) << (*started)->description().toStdString();
    EXPECT_TRUE(client->isRunning()) << "the app server answered \"initialize\" and keeps serving";
    client->stop();
    EXPECT_TRUE(testing::waitUntil([&] { return !client->isRunning(); }, 30s));

    ChatGPTSubscriptionManager subscription(home->filePath(QStringLiteral("support")), codexContext(codex),
                                            [] { return Duration(1s); });
    subscription.start();
    using Kind = ChatGPTSubscriptionManager::Phase::Kind;
    ASSERT_TRUE(testing::waitUntil(
        [&] { return subscription.phase().kind != Kind::starting && subscription.phase().kind != Kind::idle; }, 120s));
    EXPECT_EQ(subscription.phase().kind, Kind::signedOut) << subscription.phase().message.toStdString();
    EXPECT_FALSE(subscription.isConnected());
    subscription.stop();
}

} // namespace
} // namespace kv
