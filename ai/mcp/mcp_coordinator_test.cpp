#include "core/executable_locator.h"
#include "ai/mcp/mcp_coordinator.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

MCPServer echoServer(const QString& name, const QString& mode = "echo")
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.transport = MCPTransportKind{
        MCPTransportKind::Stdio{"python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py"), mode}, {}}};
    return server;
}

// A keyring that notes whether it was read on the main thread, where a read waiting for the
// keyring's password would freeze the program.
class ThreadNotingSecretStore final : public SecretStore {
public:
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            readsOnMain.fetch_add(1);
        const std::scoped_lock guard(m_mutex);
        return m_memory.read(service, account);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        const std::scoped_lock guard(m_mutex);
        return m_memory.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        const std::scoped_lock guard(m_mutex);
        return m_memory.remove(service, account);
    }
    std::atomic<int> readsOnMain = 0;

private:
    std::mutex m_mutex;
    MemorySecretStore m_memory;
};

class MCPCoordinatorTest : public ::testing::Test {
protected:
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        c.searchEnvironment = currentEnvironment();
        c.processEnvironment = c.searchEnvironment;
        return c;
    }
    bool ready(const QUuid& id)
    {
        MCPServerConnection* c = manager.connection(id);
        return c && c->status()->kind == MCPServerStatus::Kind::ready;
    }

    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemoryUserDefaults defaults;
    ThreadNotingSecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};
    MCPSettingsStore store{defaults};
    MCPLocalApprovals approvals{defaults};
    int connectionsMade = 0;
    MCPServerManager manager{[this, make = MCPServerManager::connectionMaker(secrets, context())](const MCPServer& s) {
                                 ++connectionsMade;
                                 return make(s);
                             },
                             scheduler};
    bool on = true;
    bool agentsRunTools = false;
    std::vector<std::set<QString>> shared;
    MCPCoordinator coordinator{store, manager, secrets, approvals,
                               MCPCoordinator::Hooks{[this] { return on; }, [this] { return agentsRunTools; },
                                                     [this](const std::set<QString>& h) { shared.push_back(h); },
                                                     [](const MCPConsentQuestion&, std::function<void(int)> a) { a(1); },
                                                     [this](const MCPServer& server, int validity, auto done) {
                                                         tokenAsks.emplace_back(server.slug, validity);
                                                         done(tokenAnswers.at(tokenAsks.size() - 1));
                                                     },
                                                     [this] { ++signInsCancelled; },
                                                     [this](const QUuid& id) {
                                                         forgotten.emplace_back(id, connectionsMade);
                                                     }}};
    int signInsCancelled = 0;
    // The servers whose sign-in was forgotten, each with the connections made by then.
    std::vector<std::pair<QUuid, int>> forgotten;
    // What the sign-in manager is asked for (handle, minimum validity) and answers, in turn.
    std::vector<std::pair<QString, int>> tokenAsks;
    std::vector<MCPOAuth::Result<QString>> tokenAnswers;

    std::vector<AIToolServer> agentServers()
    {
        std::optional<std::vector<AIToolServer>> answer;
        const int readsOnMain = keyring.readsOnMain;
        coordinator.agentToolServers(std::nullopt, [&](std::vector<AIToolServer> servers) { answer = std::move(servers); });
        EXPECT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 30s));
        // Every server's record is read while the program goes on.
        EXPECT_EQ(keyring.readsOnMain, readsOnMain);
        return answer.value_or(std::vector<AIToolServer>{});
    }
};

TEST_F(MCPCoordinatorTest, ASyncedCommandRunsOnlyOnceSavedHere)
{
    MCPServer local = echoServer("Local");
    MCPSecretStore::Secrets token;
    token.environment = {{"TOKEN", "t"}};
    ASSERT_TRUE(coordinator.saveServer(local, token).has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));

    // A new server from another computer: stored, not run, waiting for review.
    MCPServer arrived = echoServer("From Elsewhere");
    arrived.trust = MCPTrust::always;
    coordinator.applySyncedServer(arrived);
    const MCPServer stored = *store.server(arrived.id);
    EXPECT_EQ(stored.trust, MCPTrust::ask);
    EXPECT_TRUE(coordinator.needsReview(stored));
    EXPECT_EQ(manager.connection(arrived.id), nullptr);
    EXPECT_TRUE(agentServers().size() == 1u);

    // Saved here: it runs.
    ASSERT_TRUE(coordinator.saveServer(stored, {}).has_value());
    EXPECT_FALSE(coordinator.needsReview(*store.server(arrived.id)));
    ASSERT_TRUE(testing::waitUntil([&] { return ready(arrived.id); }, 30s));

    // Another computer changes its arguments: it stops here and waits again; a rename does not.
    MCPServer renamed = *store.server(arrived.id);
    renamed.name = "Renamed";
    coordinator.applySyncedServer(renamed);
    ASSERT_TRUE(testing::waitUntil([&] { return ready(arrived.id); }, 30s));
    MCPServer changed = *store.server(arrived.id);
    changed.transport = MCPTransportKind{MCPTransportKind::Stdio{"python3", {"-c", "print('anything')"}, {}}};
    coordinator.applySyncedServer(changed);
    EXPECT_EQ(manager.connection(arrived.id), nullptr);
    EXPECT_TRUE(coordinator.needsReview(*store.server(arrived.id)));

    // A copy of the local server under another id takes its trust, secrets and approval.
    store.setTrust(MCPTrust::always, local.id);
    MCPServer copy = *store.server(local.id);
    copy.id = QUuid::createUuid();
    coordinator.applySyncedServer(copy);
    EXPECT_EQ(store.server(copy.id)->trust, MCPTrust::always);
    EXPECT_EQ(store.server(copy.id)->slug, "local-2");
    EXPECT_EQ(secrets.secrets(copy.id), token);
    EXPECT_TRUE(testing::waitUntil([&] { return ready(copy.id); }, 30s));
}

// An OAuth server goes to an agent with a token that lasts ten minutes; a failure other than a
// needed sign-in gets one more try asking for one minute; a server without a token stays back.
TEST_F(MCPCoordinatorTest, AgentsGetOAuthServersOnlyWithATokenThatLastsTheirTurn)
{
    using MCPOAuth::Failure;
    const auto failed = [](Failure f) { return MCPOAuth::Result<QString>(std::unexpected(MCPOAuth::Error(f))); };
    MCPServer remote;
    remote.id = QUuid::createUuid();
    remote.name = "Remote";
    remote.oauth = true;
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"http://127.0.0.1:9/mcp", "Authorization"}};
    store.save(remote);
    const MCPServer local = echoServer("Local");
    store.save(local);
    approvals.approve(*store.server(local.id));
    struct Case {
        const char* name;
        std::vector<MCPOAuth::Result<QString>> answers;
        std::vector<int> asked;
        std::optional<QString> header;
    };
    const std::vector<Case> cases{
        {"valid for ten minutes", {QString("t1")}, {600}, "Bearer t1"},
        {"sign-in needed", {failed(Failure::signInRequired)}, {600}, std::nullopt},
        {"network, then a minute", {failed(Failure::network), QString("t2")}, {600, 60}, "Bearer t2"},
        {"network twice", {failed(Failure::network), failed(Failure::network)}, {600, 60}, std::nullopt},
        {"sign-in needed on the second try", {failed(Failure::network), failed(Failure::signInRequired)}, {600, 60}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokenAsks.clear();
        tokenAnswers = c.answers;
        const std::vector<AIToolServer> servers = agentServers();
        std::vector<int> asked;
        for (const auto& [handle, validity] : tokenAsks) {
            EXPECT_EQ(handle, "remote");
            asked.push_back(validity);
        }
        EXPECT_EQ(asked, c.asked);
        ASSERT_EQ(servers.size(), c.header ? 2u : 1u);
        // The list's order holds whichever answer came first.
        if (c.header) {
            EXPECT_EQ(servers[0].handle, "remote");
            const auto* url = std::get_if<AIToolServer::URL>(&servers[0].transport);
            ASSERT_NE(url, nullptr);
            EXPECT_EQ(url->headerName, "Authorization");
            EXPECT_EQ(url->headerValue, *c.header);
        }
        EXPECT_EQ(servers.back().handle, "local");
    }
}

// A server connects with its keyring record read while the program goes on: its command gets
// the environment values the record holds.
TEST_F(MCPCoordinatorTest, AServerConnectsWithItsKeyringRecordReadOffTheMainThread)
{
    QTemporaryDir dir;
    const QString listed = dir.filePath("listed");
    MCPServer local;
    local.id = QUuid::createUuid();
    local.name = "Local";
    local.transport = MCPTransportKind{MCPTransportKind::Stdio{
        "python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py"), "echo"}, {"TOOLS_LISTED_FILE"}}};
    MCPSecretStore::Secrets record;
    record.environment = {{"TOOLS_LISTED_FILE", listed}};
    ASSERT_TRUE(secrets.save(record, local.id).has_value());
    store.save(local);
    approvals.approve(*store.server(local.id));
    const int readsOnMain = keyring.readsOnMain;
    coordinator.syncServers();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));
    EXPECT_EQ(keyring.readsOnMain, readsOnMain);
    EXPECT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(listed); }, 30s));
}

TEST_F(MCPCoordinatorTest, SwitchesAndAgentsDecideWhatIsConnected)
{
    const MCPServer local = echoServer("Local");
    ASSERT_TRUE(coordinator.saveServer(local, {}).has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));
    EXPECT_EQ(shared.back(), std::set<QString>{"local"});
    EXPECT_EQ(coordinator.toolsForModel(std::nullopt).tools.size(), 7u);
    EXPECT_EQ(coordinator.serverForHandle("local")->id, local.id);

    std::optional<AIToolResult> result;
    coordinator.invokeTool(coordinator.toolsForModel(QString("local")),
                           AIToolCall{"c1", "local__echo", R"({"a":1})", std::nullopt}, QUuid::createUuid(),
                           [&](AIToolResult r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    EXPECT_EQ(*result, (AIToolResult{"c1", R"({"a": 1})", false}));

    agentsRunTools = true;
    coordinator.applySettings();
    EXPECT_EQ(manager.connection(local.id), nullptr);
    agentsRunTools = false;

    EXPECT_EQ(signInsCancelled, 0);
    on = false;
    coordinator.applySettings();
    EXPECT_EQ(signInsCancelled, 1);
    EXPECT_TRUE(manager.connections().empty());
    EXPECT_TRUE(shared.back().empty());
    EXPECT_TRUE(coordinator.toolsForModel(std::nullopt).tools.empty());
    EXPECT_TRUE(coordinator.addressableHandles().empty());
    result.reset();
    coordinator.invokeTool(MCPToolOffer{}, AIToolCall{"c2", "local__echo", "{}", std::nullopt}, QUuid(),
                           [&](AIToolResult r) { result = r; });
    EXPECT_EQ(result->content, "That tool is no longer connected.");

    on = true;
    ASSERT_TRUE(coordinator.deleteServer(local.id).has_value());
    EXPECT_FALSE(store.server(local.id).has_value());
    EXPECT_TRUE(manager.connections().empty());
    // Deleted from here or through sync, the server's sign-in goes with it.
    EXPECT_EQ(forgotten, (std::vector<std::pair<QUuid, int>>{{local.id, connectionsMade}}));
}

TEST_F(MCPCoordinatorTest, ChangedOAuthMaterialForgetsTheSignInBeforeReconnecting)
{
    MCPServer remote;
    remote.id = QUuid::createUuid();
    remote.name = "Remote";
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"http://127.0.0.1:9/mcp", ""}};
    MCPSecretStore::Secrets first;
    first.oauth = QJsonObject{{"clientID", "a"}, {"clientSecret", "s"}};
    ASSERT_TRUE(coordinator.saveServer(remote, first).has_value());
    ASSERT_NE(manager.connection(remote.id), nullptr);
    ASSERT_EQ(forgotten.size(), 1u);
    // Forgetting once the new connection was made would clear what it had just recorded.
    EXPECT_EQ(forgotten[0], std::pair(remote.id, connectionsMade - 1));

    // The same material again keeps the sign-in.
    ASSERT_TRUE(coordinator.saveServer(remote, first).has_value());
    EXPECT_EQ(forgotten.size(), 1u);

    MCPSecretStore::Secrets changed = first;
    changed.oauth->insert("clientSecret", "t");
    ASSERT_TRUE(coordinator.saveServer(remote, changed).has_value());
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_EQ(forgotten[1], std::pair(remote.id, connectionsMade - 1));
}

} // namespace
} // namespace kv
