/*
 * Runs the settings calls against a real coordinator, connection manager and server list, with the
 * keyring and preferences held in memory. Requests are built as JSON and go through run, and the
 * tests then compare the answer with what the list, the keyring and the manager hold. The
 * fixture's keyring can be told to refuse, and its sign-in hook parks the callback so that a test
 * decides when the flow ends. Stdio servers are real child processes, so results are awaited on
 * the event loop.
 */
#include "core/executable_locator.h"
#include "ai/mcp/mcp_settings_calls.h"

#include "ai/mcp/oauth/mcp_oauth.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"

#include <QProcessEnvironment>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Each call makes a fresh id, so two servers built from the same arguments are still separate
// records. A test that edits a server copies it to keep the id.
MCPServer stdioServer(const QString& name, const QString& command, QStringList arguments)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.transport = MCPTransportKind{MCPTransportKind::Stdio{command, std::move(arguments), {}}};
    return server;
}

MCPServer oauthServer(const QString& url)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = QStringLiteral("Remote");
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{url, QStringLiteral("Authorization")}};
    // This flag accompanies the HTTP transport; a test call on such a server stops at the sign-in
    // answer while no token is stored.
    server.oauth = true;
    return server;
}

// Without the last two arguments this is what an editor sends: client id and secret alone. With
// them it is a stored sign-in, so a comparison shows which of the two a merge chose.
QJsonObject credentials(const QString& id, const QString& secret, std::optional<QString> resource = std::nullopt,
                        bool token = false)
{
    QJsonObject object{{"clientID", id}, {"clientSecret", secret}};
    if (resource)
        object.insert("registration", QJsonObject{{"clientID", "registered"}, {"resource", *resource}});
    if (token)
        object.insert("token", QJsonObject{{"accessToken", "at"}, {"tokenType", "Bearer"}});
    return object;
}

// Builds the form that run expects, one key holding the numbered values: call("signIn", server,
// credentials) gives {"signIn": {"_0": server, "_1": credentials}}.
QJsonObject call(const char* name, QJsonValue first, QJsonValue second = {})
{
    QJsonObject payload{{"_0", first}};
    if (!second.isUndefined())
        payload.insert("_1", second);
    return {{QString::fromLatin1(name), payload}};
}

// A keyring whose writes and removals fail while `failing` is set. While `quitting` is set it
// answers as the desktop's keyring does once the quit has begun: a read that is no first half
// of a write is given up.
class BrokenKeyring final : public SecretStore {
public:
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& s, const QString& a) override
    {
        // A read made as part of a change declares that intent and still passes. A plain read is
        // refused, which shows whether the save reads the record in the right way.
        if (quitting && !SecretStoreWriteIntent::active())
            return std::unexpected(SecretStoreError{SecretStoreErrorKind::Unavailable, "Kestrova is quitting."});
        if (refusingReads)
            return std::unexpected(SecretStoreError{SecretStoreErrorKind::AccessDenied, "The keyring stayed locked."});
        return inner.read(s, a);
    }
    std::expected<void, SecretStoreError> write(const QString& s, const QString& a, const QByteArray& d) override
    {
        // The refusal comes before the inner store is touched, so a failed write leaves the
        // earlier record for the test to find.
        if (failing)
            return std::unexpected(SecretStoreError{SecretStoreErrorKind::AccessDenied, "The keyring refused."});
        return inner.write(s, a, d);
    }
    std::expected<void, SecretStoreError> remove(const QString& s, const QString& a) override
    {
        if (failing)
            return std::unexpected(SecretStoreError{SecretStoreErrorKind::AccessDenied, "The keyring refused."});
        return inner.remove(s, a);
    }
    // Holds the actual records, apart from the switches, so turning a switch off shows what was
    // really stored.
    MemorySecretStore inner;
    bool failing = false;
    // Atomic because the test thread sets it while keyring jobs on the pool read it.
    std::atomic<bool> quitting = false;
    // Reads fail as a locked keyring's do once its unlock prompt is cancelled; writes still go.
    std::atomic<bool> refusingReads = false;
};

// Wires the objects together as a program would, with hooks that record instead of opening a
// browser or asking the user.
class MCPSettingsCallsTest : public ::testing::Test {
protected:
    // A server's connection reads its keyring record on the shared pool: that read ends before
    // the keyring below goes with the test.
    ~MCPSettingsCallsTest() override { QThreadPool::globalInstance()->waitForDone(); }

    // The context points at the fixture's launcher and scheduler, so both must be constructed
    // before it is used and outlive the connections made from it.
    MCPTransportContext context()
    {
        MCPTransportContext c;
        c.launcher = &launcher;
        c.scheduler = &scheduler;
        c.searchEnvironment = currentEnvironment();
        c.processEnvironment = c.searchEnvironment;
        return c;
    }
    // Lets a call finish by running the event loop, whether it answers at once or later. The
    // abandoning action is dropped, so tests that cancel use calls.run directly.
    MCPSettingsAnswer runToEnd(const QJsonObject& request)
    {
        std::optional<MCPSettingsAnswer> answer;
        calls.run(request, [&](MCPSettingsAnswer a) { answer = std::move(a); });
        // If nothing arrives in 30 seconds the expectation fails, and a failed answer is returned
        // so that the test can go on to its own checks.
        EXPECT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 30s));
        return answer.value_or(MCPSettingsAnswer::fail("no answer"));
    }

    // Order matters from here on: later members hold references or pointers to earlier ones, and
    // destruction in reverse takes the calls, coordinator and manager away before the keyring and
    // scheduler.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemoryUserDefaults defaults;
    BrokenKeyring keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};
    MCPSettingsStore store{defaults};
    MCPLocalApprovals approvals{defaults};
    MCPServerManager manager{MCPServerManager::connectionMaker(secrets, context()), scheduler};
    // Read by the hooks of both the coordinator and the calls. Turning it off keeps servers from
    // connecting and makes a sign-in fail at once.
    bool on = true;
    // Filled by the coordinator's hook as well as by the calls' forgetSignIn, in the order the ids
    // were forgotten.
    std::vector<QUuid> forgotten;
    // The callback of the sign-in under way. A test calls it to end the flow, and waits for it to
    // be set to know that the hook was reached.
    std::function<void(std::optional<QString>)> pendingSignIn;
    bool signInAbandoned = false;
    int testConnectionsMade = 0;
    MCPCoordinator coordinator{store, manager, secrets, approvals,
                               MCPCoordinator::Hooks{[this] { return on; }, [] { return false; }, {},
                                                     [](const MCPConsentQuestion&, std::function<void(int)> a) { a(1); },
                                                     {}, {}, [this](const QUuid& id) { forgotten.push_back(id); }}};
    // The signOut hook is left unset, so sign-outs in these tests take the route that removes the
    // token through the keyring job.
    MCPSettingsCalls calls{
        store, coordinator, manager, secrets,
        MCPSettingsCalls::Hooks{
            [this] { return on; },
            [this](const MCPServer& server, const MCPSecretStore::Secrets& s) {
                // Counted so that a test can wait until its connection exists before it abandons
                // the call.
                ++testConnectionsMade;
                return std::make_unique<MCPServerConnection>(server, makeMCPTransportFactory(s, context()));
            },
            [this](const MCPServer&, const QJsonObject&, std::function<void(std::optional<QString>)> done) {
                pendingSignIn = std::move(done);
                return std::function<void()>([this] { signInAbandoned = true; });
            },
            [this](const QUuid& id) { forgotten.push_back(id); }}};
};

TEST_F(MCPSettingsCallsTest, TestsSavesAndRemovesAStdioServer)
{
    // A working server run from the test data, used for the whole life of a record: tested, saved,
    // refused removal, then removed.
    const MCPServer echo = stdioServer("Echo", "python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py")});
    MCPSecretStore::Secrets env;
    env.environment = {{"TOKEN", "t"}};

    // A test needs nothing stored and leaves no live connection behind.
    MCPSettingsAnswer tested = runToEnd(call("test", echo.toJson(), env.toJson()));
    ASSERT_EQ(tested.kind, MCPSettingsAnswer::Kind::done) << tested.failure.toStdString();
    ASSERT_TRUE(tested.status);
    EXPECT_EQ(tested.status->kind, MCPServerStatus::Kind::ready);
    EXPECT_GT(tested.status->tools, 0);
    // The test call must leave no trace in the list, and its connection must not appear among the
    // manager's live ones.
    EXPECT_TRUE(store.servers().empty());
    EXPECT_TRUE(manager.connections().empty());

    // A program that does not exist. The failure is found by the test and so travels in the
    // status, with a text to show.
    const MCPServer missing = stdioServer("Missing", "kestrova-no-such-program", {});
    tested = runToEnd(call("test", missing.toJson(), MCPSecretStore::Secrets{}.toJson()));
    ASSERT_TRUE(tested.status);
    EXPECT_EQ(tested.status->kind, MCPServerStatus::Kind::failed);
    EXPECT_FALSE(tested.status->text.isEmpty());

    // Saved: stored with its secrets, connected, answered without a status.
    MCPSettingsAnswer saved = runToEnd(call("save", echo.toJson(), env.toJson()));
    EXPECT_EQ(saved.kind, MCPSettingsAnswer::Kind::done);
    EXPECT_FALSE(saved.status);
    ASSERT_TRUE(store.server(echo.id));
    EXPECT_EQ(secrets.secrets(echo.id), env);
    // The save answers once the record is stored; the connection becomes ready some time later and
    // has to be awaited.
    EXPECT_TRUE(testing::waitUntil([&] {
        MCPServerConnection* c = manager.connection(echo.id);
        return c && c->status()->kind == MCPServerStatus::Kind::ready;
    }, 30s));

    // A keyring that refuses keeps the server and says why; once it works the server goes.
    keyring.failing = true;
    MCPSettingsAnswer removed = runToEnd(call("remove", mcpIdText(echo.id)));
    // A refused removal must change nothing: the list entry, the secrets and the live connection
    // are all still there afterwards.
    EXPECT_EQ(removed.kind, MCPSettingsAnswer::Kind::failed);
    EXPECT_EQ(removed.failure, QStringLiteral("The keyring refused."));
    EXPECT_TRUE(store.server(echo.id));
    EXPECT_EQ(secrets.secrets(echo.id), env);
    EXPECT_NE(manager.connection(echo.id), nullptr);
    // A copy with the same id, so this is a change of the stored server. When the keyring refuses,
    // the list must keep the old name too.
    MCPServer renamed = echo;
    renamed.name = "Renamed";
    EXPECT_EQ(runToEnd(call("save", renamed.toJson(), env.toJson())).kind, MCPSettingsAnswer::Kind::failed);
    EXPECT_EQ(store.server(echo.id)->name, QStringLiteral("Echo"));
    keyring.failing = false;
    // The same request succeeds once the keyring does, so the earlier failure left nothing behind
    // that blocks a retry.
    removed = runToEnd(call("remove", mcpIdText(echo.id)));
    EXPECT_EQ(removed.kind, MCPSettingsAnswer::Kind::done);
    EXPECT_FALSE(store.server(echo.id));
    EXPECT_TRUE(secrets.secrets(echo.id).isEmpty());
    EXPECT_EQ(manager.connection(echo.id), nullptr);

    // Garbage in is a failure with a sentence, not a crash.
    EXPECT_EQ(runToEnd(QJsonObject{{"save", QJsonObject{{"_0", 3}}}}).kind, MCPSettingsAnswer::Kind::failed);
    // Well formed with its single key, but the name is none that run knows, so it falls through to
    // the same unreadable answer.
    EXPECT_EQ(runToEnd(QJsonObject{{"launch", QJsonObject{}}}).kind, MCPSettingsAnswer::Kind::failed);
}

TEST_F(MCPSettingsCallsTest, AnAbandonedTestAnswersCancelledAndStopsItsServer)
{
    const MCPServer silent = stdioServer("Silent", "python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/stdio_server.py"), "not_reading"});
    std::vector<MCPSettingsAnswer> answers;
    auto cancel = calls.run(call("test", silent.toJson(), MCPSecretStore::Secrets{}.toJson()),
                            [&](MCPSettingsAnswer a) { answers.push_back(a); });
    ASSERT_TRUE(cancel);
    // Waiting for the connection makes the cancel below hit a running attempt and not one that is
    // still reading its secrets.
    ASSERT_TRUE(testing::waitUntil([&] { return testConnectionsMade == 1; }, 30s));
    cancel();
    // The second call finds the attempt finished and does nothing, which the single answer below
    // confirms.
    cancel();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, MCPSettingsAnswer::Kind::cancelled);
    // Gives the delayed release and any late callback from the connection time to run; neither may
    // add an answer.
    testing::spinFor(200ms);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(MCPSettingsCallsTest, MergingKeepsASignInOnlyWhileClientAndResourceAreUnchanged)
{
    // The host is in mixed case here and in lower case in the stored registration, so the first
    // case below matches only because resourceIdentifier lower-cases it.
    const MCPServer server = oauthServer("https://Example.com/mcp");
    MCPSecretStore::Secrets stored;
    stored.oauth = credentials("client", "secret", QStringLiteral("https://example.com/mcp"), true);
    // Each case alters at most one of client, secret and resource, so a failure names the
    // comparison that went wrong.
    struct Case {
        const char* what;
        QString url;
        QJsonObject typed;
        bool keepsStored;
    };
    const Case cases[] = {
        {"same client and resource", "https://Example.com/mcp", credentials("client", "secret"), true},
        {"changed secret", "https://Example.com/mcp", credentials("client", "other"), false},
        {"changed client", "https://Example.com/mcp", credentials("client2", "secret"), false},
        {"another resource", "https://example.com/other", credentials("client", "secret"), false},
    };
    for (const Case& c : cases) {
        MCPServer edited = server;
        edited.transport = MCPTransportKind{MCPTransportKind::HTTP{c.url, "Authorization"}};
        MCPSecretStore::Secrets typed;
        typed.oauth = c.typed;
        const auto merged = MCPSettingsCalls::mergedSecrets(typed, edited, stored);
        // The typed credentials have neither token nor registration, so equality with the stored
        // ones proves that the stored object was taken whole.
        EXPECT_EQ(merged.oauth == stored.oauth, c.keepsStored) << c.what;
    }
    // No registration matches an address that has no resource, and only that.
    MCPSecretStore::Secrets unregistered;
    // A token without a registration: registeredResource gives nothing for it, which can match
    // only an address that has no identifier either.
    unregistered.oauth = credentials("c", "s", std::nullopt, true);
    MCPSecretStore::Secrets typed;
    typed.oauth = credentials("c", "s");
    // "not an address" is refused by the endpoint policy, so nothing is compared with nothing and
    // the stored sign-in is kept. The real address on the next check has an identifier and does
    // not match.
    EXPECT_EQ(MCPSettingsCalls::mergedSecrets(typed, oauthServer("not an address"), unregistered).oauth, unregistered.oauth);
    EXPECT_EQ(MCPSettingsCalls::mergedSecrets(typed, oauthServer("https://example.com/mcp"), unregistered).oauth, typed.oauth);
    // A stdio server never takes stored OAuth material.
    const MCPServer local = stdioServer("Local", "true", {});
    EXPECT_EQ(MCPSettingsCalls::mergedSecrets(typed, local, stored).oauth, typed.oauth);

    EXPECT_EQ(MCPSettingsCalls::resourceIdentifier("https://Example.COM/"), QStringLiteral("https://example.com"));
    // A path longer than "/" keeps its trailing slash, and the query stays as well.
    EXPECT_EQ(MCPSettingsCalls::resourceIdentifier("https://example.com/mcp/?a=1"), QStringLiteral("https://example.com/mcp/?a=1"));
    // Two addresses without an identifier: a remote host over plain http, and one that carries a
    // user name and password.
    EXPECT_EQ(MCPSettingsCalls::resourceIdentifier("http://remote.example/mcp"), std::nullopt);
    EXPECT_EQ(MCPSettingsCalls::resourceIdentifier("https://user:pw@example.com/mcp"), std::nullopt);
}

TEST_F(MCPSettingsCallsTest, SavingForgetsTheSignInOnlyWhenTheCredentialsChanged)
{
    const MCPServer server = oauthServer("https://example.com/mcp");
    MCPSecretStore::Secrets stored;
    stored.oauth = credentials("client", "secret", QStringLiteral("https://example.com/mcp"), true);
    // Written straight to the keyring, so the first save meets an earlier sign-in that it did not
    // create.
    ASSERT_TRUE(secrets.save(stored, server.id));
    on = false; // nothing connects

    MCPSecretStore::Secrets typed;
    // Same client and secret but no token, as an editor sends it; the merge has to bring the token
    // back.
    typed.oauth = credentials("client", "secret");
    EXPECT_EQ(runToEnd(call("save", server.toJson(), typed.toJson())).kind, MCPSettingsAnswer::Kind::done);
    EXPECT_EQ(secrets.secrets(server.id), stored) << "the token stays";
    EXPECT_TRUE(forgotten.empty());

    // A new secret breaks the match, so the typed object replaces the stored one and the token and
    // registration go with it.
    typed.oauth = credentials("client", "changed");
    EXPECT_EQ(runToEnd(call("save", server.toJson(), typed.toJson())).kind, MCPSettingsAnswer::Kind::done);
    EXPECT_EQ(secrets.secrets(server.id).oauth, typed.oauth);
    // Exactly one entry: the first save forgot nothing, and the second reported this server
    // through the coordinator's hook.
    EXPECT_EQ(forgotten, std::vector<QUuid>{server.id});
}

// A server saved from Settings as Kestrova quits (the save's turn comes once the quit has
// begun, the keyring slow to answer) keeps the sign-in the save merges from the stored record.
TEST_F(MCPSettingsCallsTest, ASaveAsTheQuitBeginsKeepsTheStoredSignIn)
{
    const MCPServer server = oauthServer("https://example.com/mcp");
    MCPSecretStore::Secrets stored;
    // The header value differs between the stored and the typed record, while the client is the
    // same. The result must therefore mix the two: new header, old sign-in.
    stored.headerValue = QStringLiteral("Bearer old");
    stored.oauth = credentials("client", "secret", QStringLiteral("https://example.com/mcp"), true);
    ASSERT_TRUE(secrets.save(stored, server.id));
    on = false; // nothing connects

    // Set before the request, so the read that the merge depends on already happens under the
    // quitting rule.
    keyring.quitting = true;
    MCPSecretStore::Secrets typed;
    typed.headerValue = QStringLiteral("Bearer new");
    typed.oauth = credentials("client", "secret");
    EXPECT_EQ(runToEnd(call("save", server.toJson(), typed.toJson())).kind, MCPSettingsAnswer::Kind::done);
    // Switched off before checking, since the test's own plain read below would be refused as
    // well.
    keyring.quitting = false;
    const MCPSecretStore::Secrets kept = secrets.secrets(server.id);
    EXPECT_EQ(kept.headerValue, QStringLiteral("Bearer new"));
    EXPECT_EQ(kept.oauth, stored.oauth) << "the sign-in stays";
    EXPECT_TRUE(forgotten.empty());
}

// A keyring that would not give the stored record (locked, its prompt cancelled) while it takes
// writes: a save or a sign-out from Settings fails saying so, and the record stays whole, where
// the change was written over an empty record, dropping the sign-in or the header value.
TEST_F(MCPSettingsCallsTest, AChangeWhoseReadTheKeyringRefusesWritesNothing)
{
    const MCPServer server = oauthServer("https://example.com/mcp");
    MCPSecretStore::Secrets stored;
    // All three kinds of secret are filled in, so losing any one of them would show in the
    // comparison.
    stored.headerValue = QStringLiteral("Bearer old");
    stored.environment[QStringLiteral("API_KEY")] = QStringLiteral("k");
    stored.oauth = credentials("client", "secret", QStringLiteral("https://example.com/mcp"), true);
    on = false; // nothing connects
    // Saved through a call so that the server is in the list too, and checked at once to be sure
    // of the starting point.
    ASSERT_EQ(runToEnd(call("save", server.toJson(), stored.toJson())).kind, MCPSettingsAnswer::Kind::done);
    ASSERT_EQ(secrets.secrets(server.id), stored);

    MCPSecretStore::Secrets typed;
    typed.headerValue = QStringLiteral("Bearer new");
    typed.oauth = credentials("client", "secret");
    // Both calls change part of a record and must read it first. They share the loop because the
    // same refusal must leave the same record after either.
    const struct {
        const char* what;
        QJsonObject request;
    } changes[] = {{"save", call("save", server.toJson(), typed.toJson())}, {"signOut", call("signOut", mcpIdText(server.id))}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        keyring.refusingReads = true;
        const MCPSettingsAnswer answer = runToEnd(change.request);
        // Lifted before the checks, because comparing the record needs a read that works.
        keyring.refusingReads = false;
        EXPECT_EQ(answer.kind, MCPSettingsAnswer::Kind::failed);
        // The answer has to tell the user what to do, so the advice to unlock is checked and not
        // just the failure.
        EXPECT_TRUE(answer.failure.contains(QStringLiteral("Unlock the keyring"))) << answer.failure.toStdString();
        EXPECT_EQ(secrets.secrets(server.id), stored);
    }
}

TEST_F(MCPSettingsCallsTest, SignInAndOutOfAnOAuthServer)
{
    const MCPServer server = oauthServer("https://example.com/mcp");

    // Never signed in: a test says so without contacting anything.
    MCPSecretStore::Secrets typed;
    typed.oauth = credentials("", "");
    MCPSettingsAnswer tested = runToEnd(call("test", server.toJson(), typed.toJson()));
    ASSERT_TRUE(tested.status);
    EXPECT_EQ(tested.status->kind, MCPServerStatus::Kind::signInRequired);

    on = false;
    // With MCP switched off the call fails before the hook is reached, which is why pendingSignIn
    // is still empty below.
    MCPSettingsAnswer refused = runToEnd(call("signIn", server.toJson(), credentials("", "")));
    EXPECT_EQ(refused.kind, MCPSettingsAnswer::Kind::failed);
    EXPECT_EQ(refused.failure, QStringLiteral("Sign-in required. Open this MCP server in Settings to sign in."));
    EXPECT_FALSE(pendingSignIn);
    on = true;

    // A sign-in of a server not saved yet is remembered as unsaved until it is discarded.
    std::optional<MCPSettingsAnswer> answer;
    auto cancel = calls.run(call("signIn", server.toJson(), credentials("", "")), [&](MCPSettingsAnswer a) { answer = a; });
    // The stored secrets are looked up first, so the hook may be called only on a later turn.
    ASSERT_TRUE(testing::waitUntil([&] { return bool(pendingSignIn); }, 30s));
    EXPECT_TRUE(calls.unsavedServers().contains(server.id));
    // The test plays the browser flow's part here: it stores the registration and token itself,
    // then reports success through the parked callback.
    MCPSecretStore::Secrets signedIn;
    signedIn.oauth = credentials("", "", QStringLiteral("https://example.com/mcp"), true);
    ASSERT_TRUE(secrets.save(signedIn, server.id));
    pendingSignIn(std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MCPSettingsAnswer::Kind::done);
    // Abandoning after the answer must have no effect, neither a second answer nor a call to the
    // flow's own abandoning action.
    cancel();
    EXPECT_FALSE(signInAbandoned) << "an answered sign-in is not abandoned";

    calls.discardUnsaved(server.id);
    EXPECT_FALSE(calls.unsavedServers().contains(server.id));
    // The id leaves the unsaved set at once, but the secrets go in the coordinator's turn and so
    // have to be awaited.
    EXPECT_TRUE(testing::waitUntil([&] { return secrets.secrets(server.id).isEmpty(); }, 30s));

    // Saved and signed in: signing out drops the token only.
    ASSERT_TRUE(secrets.save(signedIn, server.id));
    // The typed credentials match the stored client and its registered address, so this save keeps
    // the token that the sign-out below is to remove.
    ASSERT_EQ(runToEnd(call("save", server.toJson(), typed.toJson())).kind, MCPSettingsAnswer::Kind::done);
    calls.discardUnsaved(server.id);
    // Answered after the discard had its turn: a stored server keeps its secrets.
    EXPECT_EQ(runToEnd(call("signOut", mcpIdText(server.id))).kind, MCPSettingsAnswer::Kind::done);
    const auto after = secrets.secrets(server.id).oauth;
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->contains("token"));
    // The registration must survive the sign-out, since the next sign-in is to use the same
    // registered client.
    EXPECT_EQ(after->value("registration"), signedIn.oauth->value("registration"));

    // An abandoned sign-in answers cancelled, ends the flow and connects the server again.
    coordinator.applySettings();
    // The server is in the list and MCP is on, so applying the settings gives it a connection for
    // the sign-in to drop.
    ASSERT_NE(manager.connection(server.id), nullptr);
    answer.reset();
    // Cleared so that the wait below sees the new flow and not the callback left from the first
    // sign-in.
    pendingSignIn = {};
    cancel = calls.run(call("signIn", server.toJson(), credentials("", "")), [&](MCPSettingsAnswer a) { answer = a; });
    // Checked straight after run returns: the connection is removed within the call itself, before
    // the stored secrets are needed.
    EXPECT_EQ(manager.connection(server.id), nullptr) << "the sign-in drops the connection while it runs";
    ASSERT_TRUE(testing::waitUntil([&] { return bool(pendingSignIn); }, 30s));
    // The answer is there as soon as this returns. The flow's abandoning action has run and the
    // settings were applied again, which is what brings the connection back.
    cancel();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, MCPSettingsAnswer::Kind::cancelled);
    EXPECT_TRUE(signInAbandoned);
    EXPECT_NE(manager.connection(server.id), nullptr) << "a cancelled sign-in leaves the server connected as before";
}

} // namespace
} // namespace kv
