/*
 * Runs the manager against real child processes, a real scheduler and an in-memory keyring. The
 * fixture supplies what a transport needs, and each test builds its own manager on top, applies a
 * list of servers and waits on the event loop for the statuses to settle. The idle close is tested
 * once with a short real timeout and once with a clock moved by hand. The last test needs no
 * manager and checks how the secret store writes and reads its records.
 */
#include "ai/mcp/mcp_server_manager.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/event_loop.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

MCPStdioTransport::Environment processEnvironment()
{
    MCPStdioTransport::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment[name] = system.value(name);
    return environment;
}

// Each call makes a new id, so a server must be kept in a variable to be applied again as the same
// one. The slug follows the name: "Files" gives "files".
MCPServer echoServer(const QString& name)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.slug = MCPServer::makeSlug(name);
    server.transport = MCPTransportKind{
        MCPTransportKind::Stdio{"python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py"), "echo"}, {}}};
    return server;
}

// Name and slug are the same for every server made here, so tests tell them apart by id.
MCPServer httpServer(const QString& url, std::optional<bool> oauth = std::nullopt)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = "Remote";
    server.slug = "remote";
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{url, ""}};
    server.oauth = oauth;
    return server;
}

class MCPServerManagerTest : public ::testing::Test {
protected:
    // Holds pointers to the fixture's launcher and scheduler, which outlive the managers because
    // those are locals of the test bodies.
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        c.searchEnvironment = processEnvironment();
        c.processEnvironment = c.searchEnvironment;
        return c;
    }
    // True for a manager without connections as well, so it says something only after an apply().
    bool allReady(const MCPServerManager& manager)
    {
        for (const auto& [id, connection] : manager.connections())
            if (connection->status()->kind != MCPServerStatus::Kind::ready)
                return false;
        return true;
    }

    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    // Shared, as the program's keyring is: a server's record is read on the pool, which may still
    // be reading it as a test ends.
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    MCPSecretStore secrets{KeychainSecretStore(*keyring, "com.lornquist.kestrova.mcp-secrets")};
};

TEST_F(MCPServerManagerTest, ApplyKeepsWhatIsUnchangedReplacesWhatChangedAndClosesWhenIdle)
{
    // Three seconds of idle time let the close happen within the test instead of after the default
    // ten minutes.
    MCPServerManager manager(MCPServerManager::connectionMaker(secrets, context()), scheduler, 3s);
    MCPServer files = echoServer("Files");
    const MCPServer notes = echoServer("Notes");
    manager.apply({files, notes});
    ASSERT_TRUE(testing::waitUntil([&] { return allReady(manager); }, 30s));
    // Seven tools from each of the two servers.
    EXPECT_EQ(manager.readyTools().size(), 14u);
    MCPServerConnection* notesConnection = manager.connection(notes.id);
    ASSERT_EQ(manager.connection(QString("files")), manager.connection(files.id));
    // Slugs are compared exactly, so the capital letter finds nothing.
    EXPECT_EQ(manager.connection(QString("Files")), nullptr);

    files.name = "Files 2";
    manager.apply({files, notes});
    // The same pointer shows that the connection was kept, not replaced by an equal one.
    EXPECT_EQ(manager.connection(notes.id), notesConnection);
    EXPECT_EQ(notesConnection->status()->kind, MCPServerStatus::Kind::ready);
    EXPECT_EQ(manager.connection(files.id)->server().name, "Files 2");
    EXPECT_EQ(manager.readyTools().size(), 7u); // the new one is still connecting

    manager.remove(files.id);
    EXPECT_EQ(manager.connections().size(), 1u);
    // Nothing applied or called for the idle time: everything closes.
    EXPECT_TRUE(testing::waitUntil([&] { return manager.connections().empty(); }, 15s));

    manager.apply({notes});
    EXPECT_EQ(manager.connections().size(), 1u);
    // An empty list drops the connection at once, without waiting for the idle time.
    manager.apply({});
    EXPECT_TRUE(manager.connections().empty());
}

// The idle close counts the time the computer slept: the timer alone would not.
TEST_F(MCPServerManagerTest, TheIdleCloseCountsTimeAsleep)
{
    MCPServerManager manager(MCPServerManager::connectionMaker(secrets, context()), scheduler);
    Duration continuous = std::chrono::hours(1);
    // Set before apply(), which already measures the deadline on this clock. Only differences
    // count, so the starting hour is arbitrary.
    manager.setContinuousClock([&] { return continuous; });
    const MCPServer notes = echoServer("Notes");
    manager.apply({notes});
    ASSERT_EQ(manager.connections().size(), 1u);

    // Five minutes asleep: what is left of the ten still runs.
    continuous += std::chrono::minutes(5);
    // The deadline is at 70 minutes and the clock now at 65, so five minutes are left and the
    // connection stays.
    manager.woke();
    EXPECT_EQ(manager.connections().size(), 1u);
    // A tool call restarts the ten minutes from now.
    manager.touch();
    // touch() at 65 minutes moved the deadline to 75; at 74 one minute is left.
    continuous += std::chrono::minutes(9);
    manager.woke();
    EXPECT_EQ(manager.connections().size(), 1u);
    // Asleep past the end: everything closes on waking.
    continuous += std::chrono::minutes(1);
    // Exactly 75 minutes: nothing left counts as run out.
    manager.woke();
    EXPECT_TRUE(manager.connections().empty());
    // With nothing open, waking does nothing.
    manager.woke();
    EXPECT_TRUE(manager.connections().empty());
}

TEST_F(MCPServerManagerTest, AddressesAreVettedAndOAuthServersWithoutATokenAskForSignIn)
{
    MCPServerManager manager(MCPServerManager::connectionMaker(secrets, context()), scheduler);
    const MCPServer insecure = httpServer("http://mcp.example.com/mcp");
    const MCPServer garbage = httpServer("not an address");
    // Marked as using OAuth while the keyring holds no token for it, which must end in
    // signInRequired and not in failed.
    const MCPServer signIn = httpServer("https://127.0.0.1:1/mcp", true);
    manager.apply({insecure, garbage, signIn});
    // Each reads its keyring record on the pool first: they settle in any order.
    const auto kind = [&](const MCPServer& server) { return manager.connection(server.id)->status()->kind; };
    ASSERT_TRUE(testing::waitUntil([&] {
        return kind(signIn) == MCPServerStatus::Kind::signInRequired && kind(insecure) == MCPServerStatus::Kind::failed
               && kind(garbage) == MCPServerStatus::Kind::failed;
    }, 20s));
    EXPECT_EQ(manager.connection(insecure.id)->status().value(),
              MCPServerStatus::failed("Remote AI providers require an HTTPS base URL."));
    EXPECT_EQ(manager.connection(garbage.id)->status().value(), MCPServerStatus::failed("Enter a valid provider base URL."));
}

TEST_F(MCPServerManagerTest, SecretsLiveInOneKeyringItemPerServer)
{
    const QUuid id = QUuid::createUuid();
    // An id without a record reads as empty secrets, not as an error.
    EXPECT_EQ(secrets.secrets(id), MCPSecretStore::Secrets{});

    MCPSecretStore::Secrets stored;
    stored.environment = {{"TOKEN", "t0ken"}};
    stored.oauth = QJsonObject{{"clientID", "c"}};
    ASSERT_TRUE(secrets.save(stored, id).has_value());
    EXPECT_EQ(secrets.secrets(id), stored);
    // Two layers: the outer one says whether the keyring answered, the inner one whether it has
    // the item.
    const auto raw = keyring->read("com.lornquist.kestrova.mcp-secrets", mcpIdText(id));
    ASSERT_TRUE(raw.has_value() && raw->has_value());
    const QJsonObject json = QJsonDocument::fromJson(**raw).object();
    // The header value was never set and is still written, as an empty string.
    EXPECT_EQ(json["headerValue"], QJsonValue(""));
    EXPECT_EQ(json["environment"].toObject()["TOKEN"], QJsonValue("t0ken"));

    // Saving empty secrets deletes the item instead of storing an empty record.
    ASSERT_TRUE(secrets.save({}, id).has_value());
    EXPECT_FALSE(keyring->read("com.lornquist.kestrova.mcp-secrets", mcpIdText(id))->has_value());

    // An object without fields, text that is not JSON and bytes that are not UTF-8 all read as
    // empty secrets.
    for (const QByteArray& damaged : {QByteArray("{}"), QByteArray("not json"), QByteArray("\xff\xfe")}) {
        ASSERT_TRUE(keyring->write("com.lornquist.kestrova.mcp-secrets", mcpIdText(id), damaged).has_value());
        EXPECT_EQ(secrets.secrets(id), MCPSecretStore::Secrets{}) << damaged.constData();
    }
}

} // namespace
} // namespace kv
