/*
 * Checks the server list as a sync source by pairing it with the real coordinator, settings store
 * and approvals on in-memory storage. Each Computer stands for one machine: its source lists
 * servers from the store and hands arrivals and deletions to the coordinator, which also moves the
 * secrets in the keyring. One test sends servers through two sync engines that share a cloud;
 * others call the source directly with hand-made changes. The keyring can be made to refuse or to
 * wait, which shows what an apply reports and when it answers.
 */
#include "ai/mcp/mcp_coordinator.h"
#include "ai/mcp/mcp_server_sync_source.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "sync/testing/memory_sync_computer.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The id is new on every call, so two servers made with the same arguments are what two computers
// get when the same server is added on each.
MCPServer httpServer(const QString& name, const QString& url = "https://mcp.example.com/mcp", const QString& header = "Authorization")
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.slug = MCPServer::makeSlug(name);
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{url, header}};
    return server;
}

// The arguments and environment keys are parameters because both belong to the transport, and a
// difference in either keeps two servers apart.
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
// Its keyring answers at once unless asked to wait until released.
struct Computer {
    // The first two hooks answer false and the consent hook answers 0 at once, so no test waits
    // for a person. The source's closures capture `this`, so a Computer must stay where it was
    // built.
    explicit Computer(bool holdKeyring = false)
        : manager(MCPServerManager::connectionMaker(secrets, context()), scheduler),
          coordinator(store, manager, secrets, approvals,
                      MCPCoordinator::Hooks{[] { return false; }, [] { return false; }, [](const std::set<QString>&) {},
                                            [](const MCPConsentQuestion&, std::function<void(int)> answer) { answer(0); }}),
          source(MCPServerSyncSource::make(
              {[this] { return store.servers(); },
               [this](std::function<void()> changed) {
                   // The source only needs to hear that the list changed; it reads the servers
                   // again through the first closure.
                   return store.observe([changed](const std::vector<MCPServer>&) { changed(); });
               },
               [this](MCPServer server, std::function<void()> done) { coordinator.applySyncedServer(std::move(server), std::move(done)); },
               [this](const QUuid& id, std::function<void(bool)> done) {
                   // The error is reduced to a bool here; false makes applyArrivals keep the
                   // server's key among those to try again.
                   coordinator.deleteServer(id, [done](KeychainSecretStore::Result<void> r) { done(r.has_value()); });
               }}))
    {
        // Without this the first save would wait on the keyring until the test released it.
        if (!holdKeyring)
            held.release();
    }
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        return c;
    }
    // The operations and the apply answer later: these wait for the answer.
    bool save(const MCPServer& server, const MCPSecretStore::Secrets& record)
    {
        // Empty until the coordinator answers, which keeps "no answer yet" apart from "refused". A
        // timeout fails the expectation and counts as not saved.
        std::optional<bool> saved;
        coordinator.saveServer(server, record, [&](KeychainSecretStore::Result<void> r) { saved = r.has_value(); });
        EXPECT_TRUE(testing::waitUntil([&] { return saved.has_value(); }, 30s));
        return saved.value_or(false);
    }
    bool remove(const QUuid& id)
    {
        std::optional<bool> removed;
        coordinator.deleteServer(id, [&](KeychainSecretStore::Result<void> r) { removed = r.has_value(); });
        EXPECT_TRUE(testing::waitUntil([&] { return removed.has_value(); }, 30s));
        return removed.value_or(false);
    }
    // Uses applyArrivals because the plain apply() returns an empty set before the work is done.
    // The event loop keeps running while this waits.
    std::set<QString> apply(const SyncChanges& changes) { return QCoro::waitFor(source->applyArrivals(changes)); }

    // The order matters: members are built from the top down, and the manager, coordinator and
    // source at the end refer to those above them. They are also destroyed first.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemoryUserDefaults defaults;
    MemorySecretStore keyring;
    // The secret store goes through this wrapper, while tests look into `keyring` directly and so
    // are not held up by it.
    testing::HeldKeyring held{keyring, testing::HeldKeyring::Holds::everyCall};
    MCPSecretStore secrets{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    MCPSettingsStore store{defaults};
    MCPLocalApprovals approvals{defaults};
    MCPServerManager manager;
    MCPCoordinator coordinator;
    std::unique_ptr<MCPServerSyncSource::Source> source;
};

// Takes the task by value, so it lives in this coroutine's frame for as long as it runs. `answer`
// stays empty until then and must outlive the coroutine.
QCoro::Task<void> answerInto(QCoro::Task<std::set<QString>> applying, std::optional<std::set<QString>>* answer)
{
    *answer = co_await applying;
}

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
    // Set to false rather than left unset, so the check after the sync can tell that the value
    // itself travelled.
    github.oauth = false;
    ASSERT_TRUE(a.save(github, headerSecret("Bearer s3cret")));
    // B already has a server using the slug "github".
    ASSERT_TRUE(b.save(stdioServer("github"), {}));

    const auto payload = a.source->payload(keyOf(github));
    ASSERT_TRUE(payload);
    // An exact match works because the payload is compact JSON, without a space after the colon.
    EXPECT_TRUE(payload->contains("\"trust\":\"ask\"")) << payload->constData();
    EXPECT_FALSE(payload->contains("s3cret"));
    // Trust is this computer's: changing it sends nothing.
    const auto before = a.source->versions();
    a.store.setTrust(MCPTrust::never, github.id);
    EXPECT_EQ(a.source->versions(), before);
    // Put back to a value other than "ask", so that the check after B's rename can show that an
    // arriving record does not overwrite it.
    a.store.setTrust(MCPTrust::always, github.id);

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    // Both engines share one cloud and one clock, which stand for the service between the two
    // computers.
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(*a.source);
    second.engine.addSource(*b.source);
    // A goes first to upload the server; B then finds it in the cloud during its own sync.
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);

    const auto arrived = b.store.server(github.id);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->trust, MCPTrust::ask);
    // B's own server holds the slug "github", so the arrival gets the next one while its name and
    // id stay as sent.
    EXPECT_EQ(arrived->slug, "github-2") << "unique on this computer";
    EXPECT_EQ(arrived->transport, github.transport);
    EXPECT_EQ(arrived->oauth, std::optional<bool>(false));
    EXPECT_TRUE(b.secrets.secrets(github.id).isEmpty());

    // B renames it and sends it back: A takes the name and keeps its own trust and secret.
    clock.advanceBy(std::chrono::seconds(5));
    // Built from B's copy, so it carries B's slug and trust "ask"; A must take over the name
    // without taking the trust.
    MCPServer renamed = *arrived;
    renamed.name = "GitHub Work";
    ASSERT_TRUE(b.save(renamed, {}));
    // The other way round now: B uploads its change before A looks for it.
    second.sync();
    first.sync();
    ASSERT_TRUE(a.store.server(github.id));
    EXPECT_EQ(a.store.server(github.id)->name, "GitHub Work");
    EXPECT_EQ(a.store.server(github.id)->trust, MCPTrust::always);
    EXPECT_EQ(a.secrets.secrets(github.id), headerSecret("Bearer s3cret"));

    // A deletion travels, and takes the secrets with it.
    clock.advanceBy(std::chrono::seconds(5));
    ASSERT_TRUE(b.remove(github.id));
    second.sync();
    first.sync();
    EXPECT_FALSE(a.store.server(github.id));
    // A stored secrets for this server only, so nothing at all may remain in its keyring.
    EXPECT_TRUE(a.keyring.items().empty());
}

TEST(MCPServerSyncSource, TheSameServerAddedOnBothComputersBecomesOne)
{
    Computer a;
    MCPServer local = httpServer("GitHub");
    local.trust = MCPTrust::always;
    ASSERT_TRUE(a.save(local, headerSecret("Bearer local")));
    // Same name but another address, so it must not be taken for a duplicate.
    const MCPServer unrelated = httpServer("GitHub", "https://other.example.com/mcp");
    ASSERT_TRUE(a.save(unrelated, {}));

    const MCPServer arriving = httpServer("GitHub");
    const std::map<QString, QByteArray> incoming{{keyOf(arriving), MCPServerSyncSource::payload(arriving)},
                                                 {"00000000-0000-0000-0000-000000000001", "not json"}};
    // The answer names the local servers to give up, not the incoming ones, and the entry that
    // cannot be read matches nothing.
    const auto duplicates = a.source->duplicates(incoming, {keyOf(local), keyOf(unrelated)});
    EXPECT_EQ(duplicates, std::set<QString>{keyOf(local)});

    // The duplicates go in as deletions. Arrivals are handled first, so the old server is still
    // there to pass its trust and secrets on before it is removed.
    EXPECT_TRUE(a.apply({incoming, duplicates}).empty()) << "an undecodable payload is skipped, not reported";
    // Two before, one arrives and one goes: two again.
    ASSERT_EQ(a.store.servers().size(), 2u);
    EXPECT_FALSE(a.store.server(local.id));
    const auto kept = a.store.server(arriving.id);
    ASSERT_TRUE(kept);
    // The payload said "ask"; "always" can only come from the local server it replaces.
    EXPECT_EQ(kept->trust, MCPTrust::always);
    EXPECT_EQ(a.secrets.secrets(arriving.id), headerSecret("Bearer local"));
    EXPECT_TRUE(a.secrets.secrets(local.id).isEmpty());
}

TEST(MCPServerSyncSource, ADeletionTheKeyringRefusesIsTriedAgain)
{
    Computer a;
    const MCPServer server = httpServer("Linear");
    ASSERT_TRUE(a.save(server, headerSecret("x")));
    a.keyring.setAvailable(false);
    // Only the first key names a server that is here. The second is not an id and the third is
    // unknown, so both are skipped without being reported for another try.
    const std::set<QString> deletions{keyOf(server), "not-a-uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)};
    EXPECT_EQ(a.apply({{}, deletions}), std::set<QString>{keyOf(server)});
    // The server stays together with its secrets until the keyring lets them be deleted.
    EXPECT_TRUE(a.store.server(server.id));

    a.keyring.setAvailable(true);
    EXPECT_TRUE(a.apply({{}, {keyOf(server)}}).empty());
    EXPECT_FALSE(a.store.server(server.id));
}

// An apply whose keyring work waits answers only once that work is done, while the program
// goes on: the duplicate's record is copied and the deletion made off the main thread.
TEST(MCPServerSyncSource, AnApplyAnswersOnceItsKeyringWorkIsDone)
{
    // Starts held and is released for the two saves, which would otherwise wait; hold() then
    // catches only the work of the apply.
    Computer a(true);
    a.held.release();
    const MCPServer local = httpServer("GitHub");
    ASSERT_TRUE(a.save(local, headerSecret("Bearer local")));
    const MCPServer gone = httpServer("Linear");
    ASSERT_TRUE(a.save(gone, headerSecret("x")));
    a.held.hold();

    const MCPServer arriving = httpServer("GitHub");
    std::optional<std::set<QString>> notApplied;
    // The task is kept in a variable while it is pending, and `notApplied` is filled in when it
    // finishes.
    auto waiting = answerInto(a.source->applyArrivals({{{keyOf(arriving), MCPServerSyncSource::payload(arriving)}}, {keyOf(gone)}}),
                              &notApplied);
    // Waits until the apply has reached the keyring, so the checks below look at work in progress
    // and not at work not yet begun.
    ASSERT_TRUE(testing::waitUntil([&] { return a.held.isHolding(); }, 30s));
    bool ticked = false;
    // This timer can fire only if the main thread returns to its event loop, so the tick shows
    // that the held keyring does not block it.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return ticked; }, 30s));
    EXPECT_FALSE(notApplied);
    // The arriving server is not listed until its keyring record is done.
    EXPECT_FALSE(a.store.server(arriving.id));
    a.held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return notApplied.has_value(); }, 30s));
    EXPECT_FALSE(a.held.askedOnMain);
    EXPECT_TRUE(notApplied->empty());
    EXPECT_TRUE(a.store.server(arriving.id));
    EXPECT_FALSE(a.store.server(gone.id));
    // `local` was not among the deletions, yet its secret is copied: the match by name and
    // transport is enough.
    EXPECT_EQ(a.secrets.secrets(arriving.id), headerSecret("Bearer local"));
    EXPECT_TRUE(a.secrets.secrets(gone.id).isEmpty());
}

TEST(MCPServerSyncSource, DuplicatesCompareNameAndTransportOnly)
{
    const MCPServer http = httpServer("GitHub");
    const MCPServer stdio = stdioServer("Everything");
    // Works on a copy, so the shared `http` stays as it is for the other cases.
    const auto changed = [](MCPServer server, auto change) {
        change(server);
        return server;
    };
    struct Case {
        const char* what;
        MCPServer a, b;
        bool duplicate;
    };
    // The first case changes fields that must not count, and the others change one part of the
    // name or transport that must. Equal stdio servers still differ in id, since each call makes a
    // new one.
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
    // Checked in both directions, since the answer must not depend on which computer's server
    // comes first.
    for (const Case& c : cases) {
        EXPECT_EQ(MCPServerSyncSource::isDuplicate(c.a, c.b), c.duplicate) << c.what;
        EXPECT_EQ(MCPServerSyncSource::isDuplicate(c.b, c.a), c.duplicate) << c.what;
    }
}

} // namespace
} // namespace kv
