#include "ai/mcp/mcp_coordinator.h"
#include "ai/mcp/mcp_server_sync_source.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "sync/testing/memory_sync_computer.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

MCPServer httpServer(const QString& name, const QString& url = "https://mcp.example.com/mcp", const QString& header = "Authorization")
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.slug = MCPServer::makeSlug(name);
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{url, header}};
    return server;
}

MCPServer stdioServer(const QString& name, QStringList arguments = {"-y", "@modelcontextprotocol/server-everything"},
                      QStringList environmentKeys = {"TOKEN"})
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.slug = MCPServer::makeSlug(name);
    server.transport = MCPTransportKind{MCPTransportKind::Stdio{"npx", arguments, environmentKeys}};
    return server;
}

QString keyOf(const MCPServer& server)
{
    return MCPServerSyncSource::Source::recordKey(server.id);
}

// One computer's MCP settings with the real coordinator; MCP is off, so nothing is started.
struct Computer {
    Computer()
        : manager(MCPServerManager::connectionMaker(secrets, context()), scheduler),
          coordinator(store, manager, secrets, approvals,
                      MCPCoordinator::Hooks{[] { return false; }, [] { return false; }, [](const std::set<QString>&) {},
                                            [](const MCPConsentQuestion&, std::function<void(int)> answer) { answer(0); }}),
          source(MCPServerSyncSource::make(
              {[this] { return store.servers(); },
               [this](std::function<void()> changed) {
                   return store.observe([changed](const std::vector<MCPServer>&) { changed(); });
               },
               [this](MCPServer server) { coordinator.applySyncedServer(std::move(server)); },
               [this](const QUuid& id) { return coordinator.deleteServer(id).has_value(); }}))
    {
    }
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        return c;
    }

    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemoryUserDefaults defaults;
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};
    MCPSettingsStore store{defaults};
    MCPLocalApprovals approvals{defaults};
    MCPServerManager manager;
    MCPCoordinator coordinator;
    std::unique_ptr<MCPServerSyncSource::Source> source;
};

MCPSecretStore::Secrets headerSecret(const QString& value)
{
    MCPSecretStore::Secrets secrets;
    secrets.headerValue = value;
    return secrets;
}

TEST(MCPServerSyncSource, ServersTravelWithoutTrustOrSecrets)
{
    Computer a, b;
    MCPServer github = httpServer("GitHub");
    github.trust = MCPTrust::always;
    github.oauth = false;
    ASSERT_TRUE(a.coordinator.saveServer(github, headerSecret("Bearer s3cret")).has_value());
    // B already has a server using the slug "github".
    ASSERT_TRUE(b.coordinator.saveServer(stdioServer("github"), {}).has_value());

    const auto payload = a.source->payload(keyOf(github));
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->contains("\"trust\":\"ask\"")) << payload->constData();
    EXPECT_FALSE(payload->contains("s3cret"));
    // Trust is this computer's: changing it sends nothing.
    const auto before = a.source->versions();
    a.store.setTrust(MCPTrust::never, github.id);
    EXPECT_EQ(a.source->versions(), before);
    a.store.setTrust(MCPTrust::always, github.id);

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(*a.source);
    second.engine.addSource(*b.source);
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);

    const auto arrived = b.store.server(github.id);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->trust, MCPTrust::ask);
    EXPECT_EQ(arrived->slug, "github-2") << "unique on this computer";
    EXPECT_EQ(arrived->transport, github.transport);
    EXPECT_EQ(arrived->oauth, std::optional<bool>(false));
    EXPECT_TRUE(b.secrets.secrets(github.id).isEmpty());

    // B renames it and sends it back: A takes the name and keeps its own trust and secret.
    clock.advanceBy(std::chrono::seconds(5));
    MCPServer renamed = *arrived;
    renamed.name = "GitHub Work";
    ASSERT_TRUE(b.coordinator.saveServer(renamed, {}).has_value());
    second.sync();
    first.sync();
    ASSERT_TRUE(a.store.server(github.id));
    EXPECT_EQ(a.store.server(github.id)->name, "GitHub Work");
    EXPECT_EQ(a.store.server(github.id)->trust, MCPTrust::always);
    EXPECT_EQ(a.secrets.secrets(github.id), headerSecret("Bearer s3cret"));

    // A deletion travels, and takes the secrets with it.
    clock.advanceBy(std::chrono::seconds(5));
    ASSERT_TRUE(b.coordinator.deleteServer(github.id).has_value());
    second.sync();
    first.sync();
    EXPECT_FALSE(a.store.server(github.id));
    EXPECT_TRUE(a.keyring.items().empty());
}

TEST(MCPServerSyncSource, TheSameServerAddedOnBothComputersBecomesOne)
{
    Computer a;
    MCPServer local = httpServer("GitHub");
    local.trust = MCPTrust::always;
    ASSERT_TRUE(a.coordinator.saveServer(local, headerSecret("Bearer local")).has_value());
    const MCPServer unrelated = httpServer("GitHub", "https://other.example.com/mcp");
    ASSERT_TRUE(a.coordinator.saveServer(unrelated, {}).has_value());

    const MCPServer arriving = httpServer("GitHub");
    const std::map<QString, QByteArray> incoming{{keyOf(arriving), MCPServerSyncSource::payload(arriving)},
                                                 {"00000000-0000-0000-0000-000000000001", "not json"}};
    const auto duplicates = a.source->duplicates(incoming, {keyOf(local), keyOf(unrelated)});
    EXPECT_EQ(duplicates, std::set<QString>{keyOf(local)});

    EXPECT_TRUE(a.source->apply({incoming, duplicates}).empty()) << "an undecodable payload is skipped, not reported";
    ASSERT_EQ(a.store.servers().size(), 2u);
    EXPECT_FALSE(a.store.server(local.id));
    const auto kept = a.store.server(arriving.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->trust, MCPTrust::always);
    EXPECT_EQ(a.secrets.secrets(arriving.id), headerSecret("Bearer local"));
    EXPECT_TRUE(a.secrets.secrets(local.id).isEmpty());
}

TEST(MCPServerSyncSource, ADeletionTheKeyringRefusesIsTriedAgain)
{
    Computer a;
    const MCPServer server = httpServer("Linear");
    ASSERT_TRUE(a.coordinator.saveServer(server, headerSecret("x")).has_value());
    a.keyring.setAvailable(false);
    const std::set<QString> deletions{keyOf(server), "not-a-uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)};
    EXPECT_EQ(a.source->apply({{}, deletions}), std::set<QString>{keyOf(server)});
    EXPECT_TRUE(a.store.server(server.id));

    a.keyring.setAvailable(true);
    EXPECT_TRUE(a.source->apply({{}, {keyOf(server)}}).empty());
    EXPECT_FALSE(a.store.server(server.id));
}

TEST(MCPServerSyncSource, DuplicatesCompareNameAndTransportOnly)
{
    const MCPServer http = httpServer("GitHub");
    const MCPServer stdio = stdioServer("Everything");
    const auto changed = [](MCPServer server, auto change) {
        change(server);
        return server;
    };
    struct Case {
        const char* what;
        MCPServer a, b;
        bool duplicate;
    };
    const Case cases[] = {
        {"another id, slug, switch, trust and sign-in", http,
         changed(http, [](MCPServer& s) {
             s.id = QUuid::createUuid();
             s.slug = "other";
             s.isEnabled = false;
             s.trust = MCPTrust::never;
             s.oauth = true;
         }),
         true},
        {"name in another case", http, changed(http, [](MCPServer& s) { s.name = "github"; }), false},
        {"name with a trailing space", http, changed(http, [](MCPServer& s) { s.name = "GitHub "; }), false},
        {"another address", http, httpServer("GitHub", "https://mcp.example.com/other"), false},
        {"another header name", http, httpServer("GitHub", "https://mcp.example.com/mcp", "X-Key"), false},
        {"same command", stdio, stdioServer("Everything"), true},
        {"arguments in another order", stdio, stdioServer("Everything", {"@modelcontextprotocol/server-everything", "-y"}), false},
        {"other environment keys", stdio, stdioServer("Everything", {"-y", "@modelcontextprotocol/server-everything"}, {}), false},
        {"http against stdio", stdioServer("GitHub"), http, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCPServerSyncSource::isDuplicate(c.a, c.b), c.duplicate) << c.what;
        EXPECT_EQ(MCPServerSyncSource::isDuplicate(c.b, c.a), c.duplicate) << c.what;
    }
}

} // namespace
} // namespace kv
