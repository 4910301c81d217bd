/*
 * Drives the coordinator through real event-loop turns, with python test servers started as child
 * processes and the settings and the keyring held in memory. The fixture's hooks answer at once
 * and note what they were asked, so a test can check both the outcome and the order of events. The
 * keyring work runs on the global thread pool, so the tests wait for an answer and then look at
 * the store, the connections and the keyring record. A second coordinator, whose keyring blocks
 * until released, shows that the main thread keeps running meanwhile and that queued operations
 * keep their order.
 */
#include "core/executable_locator.h"
#include "ai/mcp/mcp_coordinator.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Gives a server a fresh id and leaves its slug unset; the handles the tests expect ("local" for
// "Local") come from the settings store on saving. `mode` is handed to the script as its argument.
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
// keyring's password would freeze the program; while `throws` is set every call throws.
class ThreadNotingSecretStore final : public SecretStore {
public:
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        // Counted before the throw and the lock, so a read that fails still shows up. The
        // comparison needs a living QCoreApplication.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            readsOnMain.fetch_add(1);
        throwIfAsked();
        // Pool threads and the test's own direct calls can meet here, so each access to the memory
        // store takes the same lock.
        const std::scoped_lock guard(m_mutex);
        return m_memory.read(service, account);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        throwIfAsked();
        const std::scoped_lock guard(m_mutex);
        return m_memory.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        throwIfAsked();
        const std::scoped_lock guard(m_mutex);
        return m_memory.remove(service, account);
    }
    // Atomic because pool threads touch them while the test reads the one and sets the other on
    // the main thread.
    std::atomic<int> readsOnMain = 0;
    std::atomic<bool> throws = false;

private:
    // Throws instead of returning a SecretStoreError, to reach the path where the keyring's
    // library fails outright.
    void throwIfAsked() const
    {
        if (throws)
            throw std::runtime_error("the keyring's library failed");
    }

private:
    std::mutex m_mutex;
    MemorySecretStore m_memory;
};

// The order of the members matters: `manager` is built from `secrets` and from context(), which
// takes the addresses of `launcher` and `scheduler`, and `coordinator` holds references to the
// four objects declared above it. Moving one below its user would hand out an object not yet
// constructed.
class MCPCoordinatorTest : public ::testing::Test {
protected:
    // A connection made last may still be reading its secrets on the pool, through the keyring
    // below: it finishes before the keyring goes.
    ~MCPCoordinatorTest() override
    {
        // The destructor's body runs before the members are destroyed, so `keyring` is still whole
        // while the pool finishes. waitForDone returns false after 60 seconds, which fails the
        // test.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "a keyring read never ended";
    }
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        c.searchEnvironment = currentEnvironment();
        c.processEnvironment = c.searchEnvironment;
        return c;
    }
    // Looks the connection up anew on each call, since a save or a sync may have replaced or
    // closed it. No connection counts as not ready, which makes this fit for polling.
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
    // Wraps the real connection maker just to count. The count serves as a clock: `forgotten`
    // stores its value to tell whether a sign-in was forgotten before or after a connection was
    // made.
    MCPServerManager manager{[this, make = MCPServerManager::connectionMaker(secrets, context())](const MCPServer& s) {
                                 ++connectionsMade;
                                 return make(s);
                             },
                             scheduler};
    bool on = true;
    bool agentsRunTools = false;
    // One entry for each time handles were shared, so back() is what the agents' client was told
    // last.
    std::vector<std::set<QString>> shared;
    // The hooks are given by position and must follow the order of the fields in Hooks;
    // `withdraw`, the last, stays empty. The consent question is answered with 1 at once, so no
    // call waits for a dialog.
    MCPCoordinator coordinator{store, manager, secrets, approvals,
                               MCPCoordinator::Hooks{[this] { return on; }, [this] { return agentsRunTools; },
                                                     [this](const std::set<QString>& h) { shared.push_back(h); },
                                                     [](const MCPConsentQuestion&, std::function<void(int)> a) { a(1); },
                                                     [this](const MCPServer& server, int validity, auto done) {
                                                         // The ask is recorded first, so its number picks the
                                                         // answer: the first ask makes the size 1 and takes
                                                         // answer 0. An ask beyond the prepared answers makes
                                                         // at() throw. `done` runs before the hook returns,
                                                         // which the hook's contract allows.
                                                         tokenAsks.emplace_back(server.slug, validity);
                                                         done(tokenAnswers.at(tokenAsks.size() - 1));
                                                     },
                                                     [this] { ++signInsCancelled; },
                                                     [this](const QUuid& id) {
                                                         // Notes how many connections existed at this moment,
                                                         // which lets a test prove that forgetting came
                                                         // before reconnecting.
                                                         forgotten.emplace_back(id, connectionsMade);
                                                     }}};
    int signInsCancelled = 0;
    // The servers whose sign-in was forgotten, each with the connections made by then.
    std::vector<std::pair<QUuid, int>> forgotten;
    // What the sign-in manager is asked for (handle, minimum validity) and answers, in turn.
    std::vector<std::pair<QString, int>> tokenAsks;
    std::vector<MCPOAuth::Result<QString>> tokenAnswers;

    // The operations answer later: these wait for the answer.
    KeychainSecretStore::Result<void> saved(const MCPServer& server, const MCPSecretStore::Secrets& record)
    {
        std::optional<KeychainSecretStore::Result<void>> result;
        coordinator.saveServer(server, record, [&](KeychainSecretStore::Result<void> r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        // After a timeout this returns an error, so the caller's ASSERT_TRUE on has_value() fails
        // cleanly where an empty optional must not be dereferenced.
        return result.value_or(std::unexpected(KeychainSecretStore::StoreError{}));
    }
    KeychainSecretStore::Result<void> deleted(const QUuid& id)
    {
        std::optional<KeychainSecretStore::Result<void>> result;
        coordinator.deleteServer(id, [&](KeychainSecretStore::Result<void> r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::unexpected(KeychainSecretStore::StoreError{}));
    }
    void synced(const MCPServer& server)
    {
        bool done = false;
        coordinator.applySyncedServer(server, [&] { done = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 30s));
    }

    // Asks for the servers with no handle named, so every usable one is a candidate, and checks on
    // the way that no keyring read happened on the main thread.
    std::vector<AIToolServer> agentServers()
    {
        std::optional<std::vector<AIToolServer>> answer;
        // Compared as a difference, because a test may itself read the keyring on the main thread,
        // as the sync test does through secrets.secrets().
        const int readsOnMain = keyring.readsOnMain;
        coordinator.agentToolServers(std::nullopt, [&](std::vector<AIToolServer> servers) { answer = std::move(servers); });
        EXPECT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 30s));
        // Every server's record is read while the program goes on.
        EXPECT_EQ(keyring.readsOnMain, readsOnMain);
        return answer.value_or(std::vector<AIToolServer>{});
    }
};

// Follows one command through its states: new from elsewhere (stored but not run), saved here
// (runs), renamed elsewhere (still runs), arguments changed elsewhere (stopped). A copy of a
// server already approved here then takes over that server's standing.
TEST_F(MCPCoordinatorTest, ASyncedCommandRunsOnlyOnceSavedHere)
{
    MCPServer local = echoServer("Local");
    MCPSecretStore::Secrets token;
    token.environment = {{"TOKEN", "t"}};
    ASSERT_TRUE(saved(local, token).has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));

    // A new server from another computer: stored, not run, waiting for review.
    MCPServer arrived = echoServer("From Elsewhere");
    // Sent as `always` to show that trust granted on another computer is not taken over: the
    // stored server says `ask`.
    arrived.trust = MCPTrust::always;
    synced(arrived);
    const MCPServer stored = *store.server(arrived.id);
    EXPECT_EQ(stored.trust, MCPTrust::ask);
    EXPECT_TRUE(coordinator.needsReview(stored));
    // Can be checked without waiting, since synced() returns after the operation's `done`, which
    // comes once the connections are settled.
    EXPECT_EQ(manager.connection(arrived.id), nullptr);
    EXPECT_TRUE(agentServers().size() == 1u);

    // Saved here: it runs.
    ASSERT_TRUE(saved(stored, {}).has_value());
    EXPECT_FALSE(coordinator.needsReview(*store.server(arrived.id)));
    ASSERT_TRUE(testing::waitUntil([&] { return ready(arrived.id); }, 30s));

    // Another computer changes its arguments: it stops here and waits again; a rename does not.
    MCPServer renamed = *store.server(arrived.id);
    // The name is not part of what was approved, so the command and arguments still match and the
    // server becomes ready without another review.
    renamed.name = "Renamed";
    synced(renamed);
    ASSERT_TRUE(testing::waitUntil([&] { return ready(arrived.id); }, 30s));
    MCPServer changed = *store.server(arrived.id);
    // The program stays python3 and just the arguments differ, which is enough to need a new
    // review.
    changed.transport = MCPTransportKind{MCPTransportKind::Stdio{"python3", {"-c", "print('anything')"}, {}}};
    synced(changed);
    EXPECT_EQ(manager.connection(arrived.id), nullptr);
    EXPECT_TRUE(coordinator.needsReview(*store.server(arrived.id)));

    // A copy of the local server under another id takes its trust, secrets and approval.
    store.setTrust(MCPTrust::always, local.id);
    MCPServer copy = *store.server(local.id);
    // With a new id the copy is a separate server that has no record or approval of its own; both
    // have to come from the local one with the same command.
    copy.id = QUuid::createUuid();
    synced(copy);
    EXPECT_EQ(store.server(copy.id)->trust, MCPTrust::always);
    // The copy arrives with the slug "local", which is taken, so the store gives it "local-2".
    // Handles must stay distinct because calls are routed by them.
    EXPECT_EQ(store.server(copy.id)->slug, "local-2");
    EXPECT_EQ(secrets.secrets(copy.id), token);
    EXPECT_TRUE(testing::waitUntil([&] { return ready(copy.id); }, 30s));
}

// An OAuth server goes to an agent with a token that lasts ten minutes; a failure other than a
// needed sign-in gets one more try asking for one minute; a server without a token stays back.
TEST_F(MCPCoordinatorTest, AgentsGetOAuthServersOnlyWithATokenThatLastsTheirTurn)
{
    using MCPOAuth::Failure;
    // Wraps a failure in the error type the token hook returns, to keep the table of cases
    // readable.
    const auto failed = [](Failure f) { return MCPOAuth::Result<QString>(std::unexpected(MCPOAuth::Error(f))); };
    MCPServer remote;
    remote.id = QUuid::createUuid();
    remote.name = "Remote";
    remote.oauth = true;
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"http://127.0.0.1:9/mcp", "Authorization"}};
    // Saved straight into the store, not through the coordinator, so the test makes no connection.
    // The remote server goes first because the list's order is checked below.
    store.save(remote);
    const MCPServer local = echoServer("Local");
    store.save(local);
    // saveServer would have approved the command; saved directly, the server needs this or it
    // would wait for review and never reach an agent.
    approvals.approve(*store.server(local.id));
    struct Case {
        const char* name;
        std::vector<MCPOAuth::Result<QString>> answers;
        // The minimum validities expected, in order. Without a `header` the server has to be
        // missing from the answer.
        std::vector<int> asked;
        std::optional<QString> header;
    };
    // In the third case the ask for 600 seconds fails on the network, the second ask for 60 yields
    // "t2", and the agent gets "Bearer t2". A needed sign-in ends the attempt at once, since
    // asking for a shorter validity would not help.
    const std::vector<Case> cases{
        {"valid for ten minutes", {QString("t1")}, {600}, "Bearer t1"},
        {"sign-in needed", {failed(Failure::signInRequired)}, {600}, std::nullopt},
        {"network, then a minute", {failed(Failure::network), QString("t2")}, {600, 60}, "Bearer t2"},
        {"network twice", {failed(Failure::network), failed(Failure::network)}, {600, 60}, std::nullopt},
        {"sign-in needed on the second try", {failed(Failure::network), failed(Failure::signInRequired)}, {600, 60}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook picks its answer by the number of asks so far; without clearing, the second
        // case's first ask would look for answer 1 in a list of one.
        tokenAsks.clear();
        tokenAnswers = c.answers;
        const std::vector<AIToolServer> servers = agentServers();
        std::vector<int> asked;
        for (const auto& [handle, validity] : tokenAsks) {
            EXPECT_EQ(handle, "remote");
            asked.push_back(validity);
        }
        // Compares the whole list, so a missing, extra or reordered ask fails as well.
        EXPECT_EQ(asked, c.asked);
        // Asserted rather than expected, because the lines below index into the list. The local
        // server is there either way, making 2 with a token and 1 without.
        ASSERT_EQ(servers.size(), c.header ? 2u : 1u);
        // The list's order holds whichever answer came first.
        if (c.header) {
            EXPECT_EQ(servers[0].handle, "remote");
            const auto* url = std::get_if<AIToolServer::URL>(&servers[0].transport);
            ASSERT_NE(url, nullptr);
            EXPECT_EQ(url->headerName, "Authorization");
            EXPECT_EQ(url->headerValue, *c.header);
        }
        // This is servers[1] when the remote server was handed over and servers[0] when it was
        // left out.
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
    // The transport carries just the variable's name; its value, the path, is found in the keyring
    // record alone.
    local.transport = MCPTransportKind{MCPTransportKind::Stdio{
        "python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py"), "echo"}, {"TOOLS_LISTED_FILE"}}};
    MCPSecretStore::Secrets record;
    record.environment = {{"TOOLS_LISTED_FILE", listed}};
    // Must be stored before syncServers(), which starts the connection that reads it.
    ASSERT_TRUE(secrets.save(record, local.id).has_value());
    store.save(local);
    approvals.approve(*store.server(local.id));
    // Taken after the setup, so the setup's own keyring work on the main thread does not count.
    const int readsOnMain = keyring.readsOnMain;
    coordinator.syncServers();
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));
    EXPECT_EQ(keyring.readsOnMain, readsOnMain);
    // The server process knows this path from its environment alone, so the file appearing proves
    // that the record's value reached the process. It is waited for separately, as it may come
    // later than the ready status.
    EXPECT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(listed); }, 30s));
}

// Takes one server through use, agents running their own tools, MCP switched off, and deletion.
// The sign-in list at the end holds a single entry, so saving a server without OAuth material and
// flipping the switches did not forget any sign-in.
TEST_F(MCPCoordinatorTest, SwitchesAndAgentsDecideWhatIsConnected)
{
    const MCPServer local = echoServer("Local");
    ASSERT_TRUE(saved(local, {}).has_value());
    ASSERT_TRUE(testing::waitUntil([&] { return ready(local.id); }, 30s));
    EXPECT_EQ(shared.back(), std::set<QString>{"local"});
    // Without a handle the offer covers every connected server, here one; the number is that of
    // the tools stdio_server.py offers in this mode and changes with the script.
    EXPECT_EQ(coordinator.toolsForModel(std::nullopt).tools.size(), 7u);
    EXPECT_EQ(coordinator.serverForHandle("local")->id, local.id);

    std::optional<AIToolResult> result;
    // The tool's name joins handle and tool with two underscores, and the call is made with the
    // offer it belongs to.
    coordinator.invokeTool(coordinator.toolsForModel(QString("local")),
                           AIToolCall{"c1", "local__echo", R"({"a":1})", std::nullopt}, QUuid::createUuid(),
                           [&](AIToolResult r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    // The space after the colon was not in the arguments sent, so the text went through the server
    // and is not the request handed back.
    EXPECT_EQ(*result, (AIToolResult{"c1", R"({"a": 1})", false}));

    agentsRunTools = true;
    coordinator.applySettings();
    // Agents start the servers themselves, so the program's own connection is closed, and this
    // happens before applySettings() returns.
    EXPECT_EQ(manager.connection(local.id), nullptr);
    // Put back without applying, so that the next applySettings() sees MCP switched off as the
    // sole reason to stay disconnected.
    agentsRunTools = false;

    // Closing connections in favour of agents leaves a running sign-in alone; switching MCP off is
    // what cancels it.
    EXPECT_EQ(signInsCancelled, 0);
    on = false;
    coordinator.applySettings();
    EXPECT_EQ(signInsCancelled, 1);
    EXPECT_TRUE(manager.connections().empty());
    EXPECT_TRUE(shared.back().empty());
    EXPECT_TRUE(coordinator.toolsForModel(std::nullopt).tools.empty());
    EXPECT_TRUE(coordinator.addressableHandles().empty());
    // The earlier result would otherwise satisfy the check below. A call with an empty offer is
    // answered before invokeTool() returns, which is why nothing waits here.
    result.reset();
    coordinator.invokeTool(MCPToolOffer{}, AIToolCall{"c2", "local__echo", "{}", std::nullopt}, QUuid(),
                           [&](AIToolResult r) { result = r; });
    EXPECT_EQ(result->content, "That tool is no longer connected.");

    on = true;
    ASSERT_TRUE(deleted(local.id).has_value());
    EXPECT_FALSE(store.server(local.id).has_value());
    EXPECT_TRUE(manager.connections().empty());
    // Deleted from here or through sync, the server's sign-in goes with it.
    EXPECT_EQ(forgotten, (std::vector<std::pair<QUuid, int>>{{local.id, connectionsMade}}));
}

// Saves the same server three times: with new OAuth material, with the same, and with a changed
// secret. Forgetting is expected on the first and third.
TEST_F(MCPCoordinatorTest, ChangedOAuthMaterialForgetsTheSignInBeforeReconnecting)
{
    MCPServer remote;
    remote.id = QUuid::createUuid();
    remote.name = "Remote";
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"http://127.0.0.1:9/mcp", ""}};
    MCPSecretStore::Secrets first;
    first.oauth = QJsonObject{{"clientID", "a"}, {"clientSecret", "s"}};
    ASSERT_TRUE(saved(remote, first).has_value());
    ASSERT_NE(manager.connection(remote.id), nullptr);
    // Going from no OAuth material to some counts as a change. If this save makes connection
    // number 1, the hook noted 0 made so far, which is the count minus one.
    ASSERT_EQ(forgotten.size(), 1u);
    // Forgetting once the new connection was made would clear what it had just recorded.
    EXPECT_EQ(forgotten[0], std::pair(remote.id, connectionsMade - 1));

    // The same material again keeps the sign-in.
    ASSERT_TRUE(saved(remote, first).has_value());
    EXPECT_EQ(forgotten.size(), 1u);

    MCPSecretStore::Secrets changed = first;
    // The client ID stays the same; a different secret alone makes the old sign-in useless.
    // `changed.oauth` is engaged because it was copied from `first`.
    changed.oauth->insert("clientSecret", "t");
    ASSERT_TRUE(saved(remote, changed).has_value());
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_EQ(forgotten[1], std::pair(remote.id, connectionsMade - 1));
}

// A coordinator whose keyring waits for its password until the test lets it go; nothing connects.
struct HeldCoordinator {
    // `secrets` is declared above `coordinator` and is therefore ready when passed here, whatever
    // the order in this list. The store, manager and approvals belong to the fixture and must
    // outlive this object.
    explicit HeldCoordinator(MCPSettingsStore& store, MCPServerManager& manager, MCPLocalApprovals& approvals)
        : coordinator(store, manager, secrets, approvals, hooks())
    {
    }
    // Static, since it runs while the object is still being constructed. Hooks other than `mcpOn`
    // stay empty, and calling an empty std::function throws std::bad_function_call.
    static MCPCoordinator::Hooks hooks()
    {
        MCPCoordinator::Hooks h;
        h.mcpOn = [] { return false; };
        return h;
    }
    MemorySecretStore memory;
    testing::HeldKeyring held{memory, testing::HeldKeyring::Holds::everyCall};
    // The service name has to equal that of `stored` below: both look at the same `memory`, one
    // through the wait and one past it.
    MCPSecretStore secrets{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    // What is stored, read past the wait.
    MCPSecretStore stored{KeychainSecretStore(memory, "com.lornquist.kestrova.mcp-secrets")};
    MCPCoordinator coordinator;
};

// While the keyring waits, the program goes on (a timer fires) and the operation has not
// happened yet; once it answers, the operation ends as it would have at once.
TEST_F(MCPCoordinatorTest, SavingSyncingAndDeletingWaitForTheKeyringOffTheMainThread)
{
    HeldCoordinator slow(store, manager, approvals);
    bool answered = false;
    // Expects an operation to have been asked just before. ASSERT_TRUE leaves this lambda alone,
    // not the test, and needs it to return void.
    const auto whileHeld = [&](const char* what, const std::function<void()>& before) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(testing::waitUntil([&] { return slow.held.isHolding(); }, 30s));
        bool ticked = false;
        // A zero timer fires when the event loop gets to run, so a main thread stuck in the
        // keyring would never set `ticked`.
        QTimer::singleShot(0, [&] { ticked = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return ticked; }, 30s));
        // Checked after the timer, so an answer that did not wait for the keyring has had a turn
        // to arrive.
        EXPECT_FALSE(answered);
        before();
        slow.held.release();
        EXPECT_TRUE(testing::waitUntil([&] { return answered; }, 30s));
        // Both are reset for the next operation: the flag so its answer is not mistaken for this
        // one, the hold so its keyring call blocks again.
        answered = false;
        slow.held.hold();
    };

    const MCPServer local = echoServer("Local");
    MCPSecretStore::Secrets record;
    record.environment = {{"TOKEN", "t"}};
    // A failure leaves `answered` false, so whileHeld() runs into its timeout and fails; the flag
    // means done and successful.
    slow.coordinator.saveServer(local, record, [&](KeychainSecretStore::Result<void> r) { answered = r.has_value(); });
    // The secrets are written first, so the settings must not know the server while that write is
    // pending.
    whileHeld("save", [&] { EXPECT_FALSE(store.server(local.id)); });
    ASSERT_TRUE(store.server(local.id));
    EXPECT_EQ(slow.stored.secrets(local.id), record);

    // The same server added on another computer takes a copy of the local record.
    MCPServer copy = local;
    copy.id = QUuid::createUuid();
    slow.coordinator.applySyncedServer(copy, [&] { answered = true; });
    whileHeld("synced duplicate", [&] { EXPECT_FALSE(store.server(copy.id)); });
    ASSERT_TRUE(store.server(copy.id));
    EXPECT_EQ(slow.stored.secrets(copy.id), record);

    slow.coordinator.deleteServer(local.id, [&](KeychainSecretStore::Result<void> r) { answered = r.has_value(); });
    // The settings entry outlasts the wait because a refused delete has to leave the server
    // usable.
    whileHeld("delete", [&] { EXPECT_TRUE(store.server(local.id)); });
    EXPECT_FALSE(store.server(local.id));
    // Covers the save, the sync and the delete together.
    EXPECT_FALSE(slow.held.askedOnMain);
}

// A keyring call that throws ends its operation with a keyring failure, changes nothing else,
// and lets the operations asked after it run.
TEST_F(MCPCoordinatorTest, AKeyringThatThrowsFailsItsOperationAndTheNextOnesStillRun)
{
    const MCPServer server = echoServer("Kept");
    MCPSecretStore::Secrets record;
    record.environment = {{"TOKEN", "t"}};
    ASSERT_TRUE(saved(server, record));
    MCPServer renamed = server;
    renamed.name = "Renamed";
    MCPSecretStore::Secrets other;
    other.environment = {{"TOKEN", "u"}};

    // Set after the first save, which needs a working keyring to leave something for the failures
    // to spare.
    keyring.throws = true;
    std::optional<KeychainSecretStore::Result<void>> save, removal;
    std::optional<MCPSecretStore::Secrets> read;
    bool synced = false;
    MCPServer duplicate = server; // a copy from another computer takes the local record, which throws
    duplicate.id = QUuid::createUuid();
    // The four operations are asked without waiting in between. storedSecrets() comes last, so its
    // answer shows that the three before it have ended.
    coordinator.saveServer(renamed, other, [&](KeychainSecretStore::Result<void> r) { save = r; });
    coordinator.deleteServer(server.id, [&](KeychainSecretStore::Result<void> r) { removal = r; });
    coordinator.applySyncedServer(duplicate, [&] { synced = true; });
    coordinator.storedSecrets(server.id, [&](MCPSecretStore::Secrets s) { read = std::move(s); });
    ASSERT_TRUE(testing::waitUntil([&] { return read.has_value(); }, 30s)) << "an operation after a throw never ran";
    ASSERT_TRUE(save && removal);
    for (const auto* answer : {&*save, &*removal}) {
        ASSERT_FALSE(answer->has_value());
        // The exception does not escape from the pool; it arrives as the same kind of error a
        // keyring failure gives.
        EXPECT_EQ(answer->error().kind, KeychainSecretStore::StoreError::Kind::keychain);
    }
    // This `done` carries no result, so it has to run after a failure too, or the queue would stop
    // here.
    EXPECT_TRUE(synced);
    // A record that could not be read comes back as an empty one.
    EXPECT_EQ(*read, MCPSecretStore::Secrets{});
    ASSERT_TRUE(store.server(server.id)) << "a failed deletion keeps the server";
    EXPECT_EQ(store.server(server.id)->name, "Kept") << "a failed save changes nothing";

    // The same save now succeeds, so the failed operations left nothing behind that blocks later
    // ones.
    keyring.throws = false;
    EXPECT_TRUE(saved(renamed, other));
    EXPECT_EQ(store.server(server.id)->name, "Renamed");
}

// Each operation starts once the one asked before it has ended: the later save wins, a save
// followed by a deletion leaves nothing, and a new server saved before its discard is kept.
TEST_F(MCPCoordinatorTest, OperationsOnOneServerApplyInTheOrderAsked)
{
    HeldCoordinator slow(store, manager, approvals);
    std::vector<std::string> answers;
    // `what` is captured by value since the returned callback outlives this call, while `answers`
    // belongs to the test.
    const auto note = [&](const char* what) {
        return [&answers, what](KeychainSecretStore::Result<void> r) { answers.push_back(r ? what : "failed"); };
    };
    MCPServer server = echoServer("One");
    MCPSecretStore::Secrets first, second;
    first.environment = {{"TOKEN", "1"}};
    second.environment = {{"TOKEN", "2"}};
    MCPServer renamed = server;
    renamed.name = "Two";
    // Both are asked while the first is held. Run side by side, they could leave one save's name
    // with the other's record; the checks on name and record together rule that out.
    slow.coordinator.saveServer(server, first, note("one"));
    slow.coordinator.saveServer(renamed, second, note("two"));
    ASSERT_TRUE(testing::waitUntil([&] { return slow.held.isHolding(); }, 30s));
    // One release serves both saves, as the keyring does not block again until hold() is called.
    slow.held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 2; }, 30s));
    EXPECT_EQ(answers, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(store.server(server.id)->name, "Two");
    EXPECT_EQ(slow.stored.secrets(server.id), second);

    slow.held.hold();
    slow.coordinator.saveServer(server, first, note("saved"));
    slow.coordinator.deleteServer(server.id, note("deleted"));
    ASSERT_TRUE(testing::waitUntil([&] { return slow.held.isHolding(); }, 30s));
    slow.held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 4; }, 30s));
    // The list keeps growing over the test, so the first two answers are still in it.
    EXPECT_EQ(answers, (std::vector<std::string>{"one", "two", "saved", "deleted"}));
    EXPECT_FALSE(store.server(server.id));
    // Looks at the raw memory store: a record written late by the save would remain here without a
    // server.
    EXPECT_TRUE(slow.memory.items().empty());

    slow.held.hold();
    const MCPServer fresh = echoServer("Fresh");
    slow.coordinator.saveServer(fresh, first, note("fresh"));
    // When this is asked, the server is not stored yet. Whether to discard must be decided when
    // its turn comes, after the save; decided now, it would delete a record in use.
    slow.coordinator.discardUnsavedServer(fresh.id);
    bool read = false;
    // Discarding reports no end, so this read, queued behind it, marks that it has finished and
    // shows that the record survived.
    slow.coordinator.storedSecrets(fresh.id, [&](const MCPSecretStore::Secrets& s) {
        read = true;
        EXPECT_EQ(s, first);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return slow.held.isHolding(); }, 30s));
    slow.held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return read; }, 30s));
    // The note reads "failed" when a save goes wrong, so this also confirms that the save
    // succeeded.
    EXPECT_EQ(answers.back(), "fresh");
    EXPECT_TRUE(store.server(fresh.id));
}

} // namespace
} // namespace kv
