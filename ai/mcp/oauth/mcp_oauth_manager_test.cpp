#include "ai/mcp/mcp_transport_factory.h"
#include "ai/mcp/oauth/mcp_oauth_manager.h"
#include "ai/mcp/oauth/oauth_test_server.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/held_keyring.h"
#include "testing/missing_tcp_module.h"

#include <QHostAddress>
#include <QTcpServer>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv {
namespace {

using namespace std::chrono_literals;
using MCPOAuth::Error;
using MCPOAuth::Failure;
using Kind = MCPOAuthManager::Status::Kind;

class MCPOAuthManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new testing::OAuthTestServer; }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { server->setFaults({}); }

    // A browser that follows the authorization server's redirect back to the listener.
    std::unique_ptr<MCPOAuthManager> makeManager(Duration browserTimeout = 300s, MCPSecretStore* store = nullptr)
    {
        MCPOAuthManager::Options options;
        options.browserTimeout = browserTimeout;
        options.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            if (!browserFollows)
                return true;
            QNetworkReply* reply = browser.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                pages.push_back(reply->readAll());
                reply->deleteLater();
            });
            return true;
        };
        return std::make_unique<MCPOAuthManager>(store ? *store : secrets, scheduler, SystemClock::instance(), options);
    }
    MCPServer httpServer(const QString& path = "/mcp")
    {
        MCPServer s;
        s.id = QUuid::createUuid();
        s.name = "OAuth";
        s.transport.value = MCPTransportKind::HTTP{server->url(path), {}};
        s.oauth = true;
        return s;
    }
    MCPOAuth::Result<void> signIn(MCPOAuthManager& manager, const MCPServer& s, const MCPOAuth::Credentials& credentials = {})
    {
        std::optional<MCPOAuth::Result<void>> result;
        manager.signIn(s, credentials, [&](MCPOAuth::Result<void> r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 60s));
        return result.value_or(std::unexpected(Error(Failure::cancelled)));
    }
    MCPOAuth::Result<QString> token(MCPOAuthManager& manager, const MCPServer& s, std::optional<QString> rejected = {}, int margin = 60)
    {
        std::optional<MCPOAuth::Result<QString>> result;
        manager.accessToken(s, rejected, margin, [&](MCPOAuth::Result<QString> r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::unexpected(Error(Failure::cancelled)));
    }
    MCPOAuth::Result<void> signOut(MCPOAuthManager& manager, const QUuid& id)
    {
        std::optional<MCPOAuth::Result<void>> result;
        manager.signOut(id, [&](MCPOAuth::Result<void> r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
        return result.value_or(std::unexpected(Error(Failure::cancelled)));
    }
    std::optional<MCPOAuth::Credentials> stored(const QUuid& id)
    {
        const auto record = secrets.secrets(id);
        return record.oauth ? MCPOAuth::Credentials::fromJson(*record.oauth) : std::nullopt;
    }
    static MCPOAuthManager::Status statusOf(const MCPOAuthManager& manager, const QUuid& id)
    {
        const auto it = manager.statuses().find(id);
        return it == manager.statuses().end() ? MCPOAuthManager::Status::failed("none") : it->second;
    }

    static testing::OAuthTestServer* server;
    QtScheduler scheduler;
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};
    QNetworkAccessManager browser;
    bool browserFollows = true;
    std::vector<QUrl> opened;
    std::vector<QByteArray> pages;
};
testing::OAuthTestServer* MCPOAuthManagerTest::server = nullptr;

TEST_F(MCPOAuthManagerTest, SignInStoresTheTokenInTheKeyringOnly)
{
    auto manager = makeManager();
    const MCPServer s = httpServer();
    const auto result = signIn(*manager, s, MCPOAuth::Credentials::typed("", ""));
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedIn));
    EXPECT_FALSE(manager->signingIn());
    ASSERT_EQ(opened.size(), 1u);
    const QString query = opened[0].query(QUrl::FullyEncoded);
    EXPECT_TRUE(query.contains("code_challenge_method=S256")) << query.toStdString();
    EXPECT_TRUE(query.contains("scope=mcp%3Atools%20offline_access")) << query.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !pages.empty(); }, 10s));
    EXPECT_EQ(pages[0], "Return to Kestrova. You can close this tab.");

    const auto credentials = stored(s.id);
    ASSERT_TRUE(credentials && credentials->token && credentials->registration);
    EXPECT_TRUE(credentials->token->accessToken.startsWith("at-"));
    EXPECT_EQ(credentials->registration->resource, server->url("/mcp"));
    // A fresh token is handed out as stored, without asking the server again.
    EXPECT_EQ(token(*manager, s), credentials->token->accessToken);
    EXPECT_EQ(server->count("POST /token"), 1);

    // The state and the verifier differ between attempts.
    const auto again = signIn(*manager, s, *stored(s.id));
    ASSERT_TRUE(again) << again.error().description().toStdString();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(QUrlQuery(opened[0]).queryItemValue("state"), QUrlQuery(opened[1]).queryItemValue("state"));
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue("state").size(), 43);
    // The stored registration was reused: one dynamic registration for both.
    EXPECT_EQ(server->count("POST /register"), 1);

    // Signing out drops the token and keeps the client for the next sign-in.
    ASSERT_TRUE(signOut(*manager, s.id));
    EXPECT_FALSE(stored(s.id)->token);
    EXPECT_TRUE(stored(s.id)->registration);
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedOut));
}

// A keyring that waits for its password prompt holds the keyring step of a sign-in and of a
// token refresh, never the main thread; a keyring that cannot be used ends the sign-in with its
// sentence.
TEST_F(MCPOAuthManagerTest, TheKeyringStepsAfterSignInAndRefreshWaitOffTheMainThread)
{
    server->setFaults({}, 30); // inside the 60-second margin: the next call wants a refresh
    testing::HeldKeyring held(keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &slow);
    const MCPServer s = httpServer();
    std::optional<MCPOAuth::Result<void>> result;
    held.holdNextRead();
    manager->signIn(s, MCPOAuth::Credentials::typed("", ""), [&](MCPOAuth::Result<void> r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 60s));
    EXPECT_FALSE(held.askedOnMain);
    EXPECT_FALSE(result);
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signingIn));
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedIn));
    const QString first = stored(s.id)->token->accessToken;

    // The refresh's read and write wait, after the read of the record that found the token due.
    server->setFaults({}, 3600);
    std::optional<MCPOAuth::Result<QString>> refreshed;
    held.holdNextRead(1);
    manager->accessToken(s, std::nullopt, 60, [&](MCPOAuth::Result<QString> r) { refreshed = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 60s));
    EXPECT_EQ(server->count("POST /token"), 1);
    EXPECT_FALSE(refreshed);
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return refreshed.has_value(); }, 30s));
    ASSERT_TRUE(*refreshed) << refreshed->error().description().toStdString();
    EXPECT_NE(**refreshed, first);
    EXPECT_EQ(**refreshed, stored(s.id)->token->accessToken);

    // A token handed out as stored is read while the program goes on too.
    std::optional<MCPOAuth::Result<QString>> handed;
    held.holdNextRead();
    manager->accessToken(s, std::nullopt, 60, [&](MCPOAuth::Result<QString> r) { handed = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 60s));
    EXPECT_FALSE(handed);
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return handed.has_value(); }, 30s));
    EXPECT_EQ(*handed, *refreshed);
    EXPECT_FALSE(held.askedOnMain);

    keyring.setAvailable(false);
    const MCPServer locked = httpServer();
    const auto refused = signIn(*manager, locked, MCPOAuth::Credentials::typed("", ""));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), SecretStoreError::unavailable().message);
    EXPECT_EQ(statusOf(*manager, locked.id), MCPOAuthManager::Status::failed(SecretStoreError::unavailable().message));
    EXPECT_FALSE(manager->signingIn());
}

// A connection whose server demands a sign-in marks the server once its record has been read,
// off the main thread.
// A keyring that throws ends the sign-out with the keyring's sentence instead of never answering.
TEST_F(MCPOAuthManagerTest, ASignOutWhoseKeyringThrowsAnswersWithItsFailure)
{
    class ThrowingSecretStore final : public SecretStore {
    public:
        std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString&, const QString&) override { fail(); }
        std::expected<void, SecretStoreError> write(const QString&, const QString&, const QByteArray&) override { fail(); }
        std::expected<void, SecretStoreError> remove(const QString&, const QString&) override { fail(); }

    private:
        [[noreturn]] static void fail() { throw std::runtime_error("the keyring's library failed"); }
    } throwing;
    MCPSecretStore store{KeychainSecretStore(throwing, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &store);
    const MCPOAuth::Result<void> result = signOut(*manager, QUuid::createUuid());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().isCancelled()) << "no answer came";
    EXPECT_EQ(result.error().description(), QStringLiteral("The login keyring could not be used."));
}

// A keyring that will not give the stored record (locked, its prompt cancelled) but takes writes:
// a sign-in or a sign-out fails saying to unlock the keyring and leaves the record as it was,
// where it wrote the token's change over an empty record, dropping the server's header and
// environment values (or its client).
TEST_F(MCPOAuthManagerTest, AChangeOfTheSignInWhoseReadIsRefusedWritesNothing)
{
    class ReadRefusingKeyring final : public SecretStore {
    public:
        explicit ReadRefusingKeyring(SecretStore& inner) : m_inner(inner) {}
        std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& s, const QString& a) override
        {
            if (refusing)
                return std::unexpected(SecretStoreError{SecretStoreErrorKind::AccessDenied, "Access to the keyring was denied."});
            return m_inner.read(s, a);
        }
        std::expected<void, SecretStoreError> write(const QString& s, const QString& a, const QByteArray& d) override
        {
            return m_inner.write(s, a, d);
        }
        std::expected<void, SecretStoreError> remove(const QString& s, const QString& a) override { return m_inner.remove(s, a); }
        std::atomic<bool> refusing = false;

    private:
        SecretStore& m_inner;
    } refusing(keyring);
    MCPSecretStore store{KeychainSecretStore(refusing, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &store);
    const MCPServer s = httpServer();
    ASSERT_TRUE(signIn(*manager, s, MCPOAuth::Credentials::typed("", "")));
    MCPSecretStore::Secrets before = secrets.secrets(s.id);
    before.headerValue = QStringLiteral("Bearer kept");
    before.environment[QStringLiteral("API_KEY")] = QStringLiteral("kept");
    ASSERT_TRUE(secrets.save(before, s.id));

    const struct {
        const char* what;
        std::function<MCPOAuth::Result<void>()> change;
    } changes[] = {{"sign-out", [&] { return signOut(*manager, s.id); }},
                   {"sign-in", [&] { return signIn(*manager, s, *MCPOAuth::Credentials::fromJson(*before.oauth)); }}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        refusing.refusing = true;
        const MCPOAuth::Result<void> result = change.change();
        refusing.refusing = false;
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().description().contains("Unlock the keyring")) << result.error().description().toStdString();
        EXPECT_EQ(secrets.secrets(s.id), before);
    }
}

// Keyring reads and writes that throw answer whoever waits with a failure, as a sign-in, a
// token's hand-out and its refresh would otherwise never end; a mark of a needed sign-in still
// marks the server.
TEST_F(MCPOAuthManagerTest, KeyringCallsThatThrowStillAnswer)
{
    class SwitchedSecretStore final : public SecretStore {
    public:
        explicit SwitchedSecretStore(SecretStore& inner) : m_inner(inner) {}
        std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
        {
            if (readsThrow)
                throw std::runtime_error("the keyring's library failed");
            return m_inner.read(service, account);
        }
        std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
        {
            if (writesThrow)
                throw std::runtime_error("the keyring's library failed");
            return m_inner.write(service, account, data);
        }
        std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
        {
            return m_inner.remove(service, account);
        }
        std::atomic<bool> readsThrow = false;
        std::atomic<bool> writesThrow = false;

    private:
        SecretStore& m_inner;
    } switched(keyring);
    MCPSecretStore store{KeychainSecretStore(switched, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &store);
    const MCPServer s = httpServer();
    const auto failedWithoutCancelling = [](const auto& result) {
        return !result && !result.error().isCancelled()
            && result.error().description() == QStringLiteral("The login keyring could not be used.");
    };

    switched.writesThrow = true;
    EXPECT_TRUE(failedWithoutCancelling(signIn(*manager, s, MCPOAuth::Credentials::typed("", "")))) << "sign-in";
    switched.writesThrow = false;
    // Tokens that last less than the margin asked for are refreshed at once.
    server->setFaults({}, 30);
    ASSERT_TRUE(signIn(*manager, s, MCPOAuth::Credentials::typed("", "")));
    server->setFaults({}, 3600);
    switched.writesThrow = true;
    EXPECT_TRUE(failedWithoutCancelling(token(*manager, s))) << "refresh";
    switched.writesThrow = false;

    switched.readsThrow = true;
    EXPECT_TRUE(failedWithoutCancelling(token(*manager, s))) << "hand-out";
    manager->markSignInRequired(s);
    EXPECT_TRUE(testing::waitUntil([&] { return statusOf(*manager, s.id) == MCPOAuthManager::Status::of(Kind::required); }, 30s));
}

TEST_F(MCPOAuthManagerTest, AServerThatDemandsSignInIsMarkedOnceItsRecordIsRead)
{
    testing::HeldKeyring held(keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &slow);
    const MCPServer s = httpServer();
    ASSERT_TRUE(signIn(*manager, s, MCPOAuth::Credentials::typed("", "")));
    held.holdNextRead();
    manager->markSignInRequired(s);
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 30s));
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedIn));
    held.release();
    EXPECT_TRUE(testing::waitUntil([&] { return statusOf(*manager, s.id) == MCPOAuthManager::Status::of(Kind::required); }, 30s));
    EXPECT_FALSE(held.askedOnMain);
}

// A sign-out while a refreshed token is on its way to the keyring stands: the token the refresh
// writes after it is taken out again.
TEST_F(MCPOAuthManagerTest, ASignOutWhileARefreshedTokenIsWrittenStands)
{
    server->setFaults({}, 30);
    testing::HeldKeyring held(keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &slow);
    const MCPServer s = httpServer();
    ASSERT_TRUE(signIn(*manager, s, MCPOAuth::Credentials::typed("", "")));

    server->setFaults({}, 3600);
    std::optional<MCPOAuth::Result<QString>> refreshed;
    held.holdNextRead(1);
    manager->accessToken(s, std::nullopt, 60, [&](MCPOAuth::Result<QString> r) { refreshed = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 60s));
    ASSERT_TRUE(signOut(*manager, s.id));
    ASSERT_TRUE(stored(s.id));
    EXPECT_FALSE(stored(s.id)->token);
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return refreshed.has_value(); }, 30s));
    EXPECT_FALSE(*refreshed);
    ASSERT_TRUE(stored(s.id));
    EXPECT_FALSE(stored(s.id)->token) << "the refreshed token came back after the sign-out";
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedOut));
}

// A server removed while its sign-in's token is on its way to the keyring: the write may come
// after the removal took the record out, so the token it put back is taken out again.
TEST_F(MCPOAuthManagerTest, AServerRemovedWhileItsSignInIsWrittenKeepsNoToken)
{
    testing::HeldKeyring held(keyring, testing::HeldKeyring::Holds::nextRead);
    MCPSecretStore slow{KeychainSecretStore(held, "com.lornquist.kestrova.mcp-secrets")};
    auto manager = makeManager(300s, &slow);
    const MCPServer s = httpServer();
    std::optional<MCPOAuth::Result<void>> result;
    held.holdNextRead();
    manager->signIn(s, MCPOAuth::Credentials::typed("", ""), [&](MCPOAuth::Result<void> r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.isHolding(); }, 60s));
    // As the coordinator deletes a server: its keyring record, then its sign-in state.
    ASSERT_TRUE(secrets.remove(s.id));
    manager->forget(s.id);
    held.release();
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    EXPECT_FALSE(*result);
    const auto left = stored(s.id);
    EXPECT_FALSE(left && left->token) << "the removed server's token stayed in the keyring";
}

TEST_F(MCPOAuthManagerTest, SignInFailuresShowTheirTexts)
{
    auto manager = makeManager(3s);
    const std::pair<const char*, Failure> cases[] = {
        {"deny", Failure::denied},
        {"token401", Failure::signInRequired},
        {"token500", Failure::network},
        {"bad_token_type", Failure::invalidToken},
        {"no_pkce", Failure::unsupportedPKCE},
        {"no_registration", Failure::clientRequired},
        {"wrong_state", Failure::timedOut}, // a bad callback gets the 400 page and the attempt waits on
    };
    for (const auto& [fault, failure] : cases) {
        server->setFaults(fault);
        const MCPServer s = httpServer();
        const auto result = signIn(*manager, s);
        ASSERT_FALSE(result) << fault;
        EXPECT_EQ(result.error(), Error(failure)) << fault;
        EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::failed(MCPOAuth::errorDescription(failure))) << fault;
        EXPECT_FALSE(stored(s.id)) << fault;
        EXPECT_FALSE(manager->signingIn()) << fault;
    }
}

// The browser comes back to a port the system gave, not a fixed one another program may hold;
// only a client the user registered by hand keeps the port it was registered with.
TEST_F(MCPOAuthManagerTest, TheCallbackTakesAFreePortUnlessTheRegistrationNamesOne)
{
    auto manager = makeManager();
    const MCPServer s = httpServer();
    const auto redirectPort = [&] { return QUrl(QUrlQuery(opened.back()).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port(); };
    ASSERT_TRUE(signIn(*manager, s));
    const int first = redirectPort();
    EXPECT_GT(first, 0);
    EXPECT_NE(first, 4962);
    EXPECT_EQ(stored(s.id)->registration->redirectURI, QStringLiteral("http://127.0.0.1:%1/callback").arg(first));

    // The registration's port is taken: a client this program registered is registered anew on
    // another port, and the sign-in goes through.
    QTcpServer squatter;
    ASSERT_TRUE(testing::waitUntil([&] { return squatter.listen(QHostAddress::LocalHost, quint16(first)); }, 10s));
    ASSERT_TRUE(signIn(*manager, s, *stored(s.id)));
    EXPECT_NE(redirectPort(), first);
    EXPECT_EQ(server->count("POST /register"), 2);
    squatter.close();

    // A typed-in client signs in on a free port and keeps it; when another program holds it the
    // sign-in says which port and why, and opens no browser.
    const MCPServer typed = httpServer();
    ASSERT_TRUE(signIn(*manager, typed, MCPOAuth::Credentials::typed("typed-client", "")));
    const int kept = redirectPort();
    ASSERT_TRUE(signIn(*manager, typed, *stored(typed.id)));
    EXPECT_EQ(redirectPort(), kept);
    ASSERT_TRUE(testing::waitUntil([&] { return squatter.listen(QHostAddress::LocalHost, quint16(kept)); }, 10s));
    const std::size_t browsers = opened.size();
    EXPECT_EQ(signIn(*manager, typed, *stored(typed.id)).error().failure, Failure::listenerUnavailable);
    EXPECT_EQ(statusOf(*manager, typed.id).text,
              QStringLiteral("Sign-in must use loopback port %1, the one this server's client registration names, and "
                             "another app is using it. Close that app and retry.")
                  .arg(kept));
    EXPECT_EQ(opened.size(), browsers);
}

// Without the network module nothing can listen for the browser, on a free port or on the one a
// registration names: the sign-in says why instead of blaming another app, and opens no browser.
TEST_F(MCPOAuthManagerTest, ASignInThatCannotListenForTheBrowserSaysWhy)
{
    auto manager = makeManager();
    const MCPServer s = httpServer();
    const MCPServer typed = httpServer();
    ASSERT_TRUE(signIn(*manager, typed, MCPOAuth::Credentials::typed("typed-client", "")));
    const std::size_t browsers = opened.size();
    const testing::MissingTcpModule missing;
    const std::pair<MCPServer, MCPOAuth::Credentials> attempts[] = {{s, {}}, {typed, *stored(typed.id)}};
    for (const auto& [server, credentials] : attempts) {
        const auto result = signIn(*manager, server, credentials);
        ASSERT_FALSE(result) << credentials.clientID.toStdString();
        EXPECT_EQ(result.error().failure, Failure::listenerUnavailable);
        const QString text = statusOf(*manager, server.id).text;
        EXPECT_TRUE(text.contains(testing::MissingTcpModule::path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("No such file"))) << text.toStdString();
        EXPECT_FALSE(manager->signingIn());
    }
    EXPECT_EQ(opened.size(), browsers);
}

TEST_F(MCPOAuthManagerTest, ABrowserThatCannotBeOpenedFailsTheSignIn)
{
    MCPOAuthManager noBrowser(secrets, scheduler, SystemClock::instance(),
                              MCPOAuthManager::Options{MCPOAuthListener::anyPort, 300s, [](const QUrl&) { return false; }});
    EXPECT_EQ(signIn(noBrowser, httpServer()).error(), Error(Failure::network));
}

TEST_F(MCPOAuthManagerTest, OneSignInAtATimeAndCancelStoresNothing)
{
    browserFollows = false;
    auto manager = makeManager();
    const MCPServer s = httpServer();
    std::optional<MCPOAuth::Result<void>> first;
    manager->signIn(s, {}, [&](MCPOAuth::Result<void> r) { first = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return !opened.empty(); }, 30s));

    EXPECT_EQ(signIn(*manager, httpServer()).error(), Error(Failure::signInInProgress));
    MCPServer stdio = httpServer();
    stdio.transport.value = MCPTransportKind::Stdio{"npx", {}, {}};
    manager->cancelSignIn(stdio.id); // not the running one: nothing happens
    EXPECT_FALSE(first);

    manager->cancelSignIn(s.id);
    ASSERT_TRUE(testing::waitUntil([&] { return first.has_value(); }, 10s));
    EXPECT_TRUE(first->error().isCancelled());
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedOut));
    EXPECT_FALSE(stored(s.id));
    EXPECT_FALSE(manager->signingIn());
    EXPECT_EQ(signIn(*manager, stdio).error(), Error(Failure::invalidMetadata));

    // The port is free again at once for the next attempt.
    browserFollows = true;
    EXPECT_TRUE(signIn(*manager, s));
}

TEST_F(MCPOAuthManagerTest, ConcurrentCallersShareOneRefresh)
{
    server->setFaults({}, 30); // inside the 60-second margin: every call wants a refresh
    auto manager = makeManager();
    const MCPServer s = httpServer();
    ASSERT_TRUE(signIn(*manager, s));
    const QString first = stored(s.id)->token->accessToken;
    server->setFaults({}, 3600);

    std::vector<std::optional<MCPOAuth::Result<QString>>> results(10);
    for (auto& result : results)
        manager->accessToken(s, std::nullopt, 60, [&result](MCPOAuth::Result<QString> r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); }); }, 30s));
    EXPECT_EQ(server->count("POST /token"), 1);
    for (const auto& result : results) {
        ASSERT_TRUE(*result);
        EXPECT_EQ(**result, stored(s.id)->token->accessToken);
        EXPECT_NE(**result, first);
    }
    // The refresh kept the refresh token's place filled and the status signed in.
    EXPECT_TRUE(stored(s.id)->token->refreshToken);
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::signedIn));

    // A token the server refused is refreshed even far from its expiry; a refusal answered 401
    // makes the server need a sign-in, and later calls fail without asking the network.
    const QString current = stored(s.id)->token->accessToken;
    EXPECT_EQ(token(*manager, s, QStringLiteral("someone-else")), current);
    server->setFaults("token401");
    EXPECT_EQ(token(*manager, s, current).error(), Error(Failure::signInRequired));
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::required));
    EXPECT_EQ(token(*manager, s, current).error(), Error(Failure::signInRequired));
    EXPECT_EQ(server->count("POST /token"), 1);
    EXPECT_EQ(stored(s.id)->token->accessToken, current); // a failed refresh leaves the keyring alone
}

TEST_F(MCPOAuthManagerTest, TokensAreNeverHandedToAnotherAddress)
{
    auto manager = makeManager();
    MCPServer s = httpServer();
    ASSERT_TRUE(signIn(*manager, s));
    s.transport.value = MCPTransportKind::HTTP{server->url("/other"), {}};
    manager->forget(s.id);
    EXPECT_EQ(token(*manager, s).error(), Error(Failure::signInRequired));
    EXPECT_EQ(manager->statuses().count(s.id), 0u); // the sign-in belongs to the old address: no "required"
    EXPECT_EQ(MCPOAuthManager::storedStatus(s, stored(s.id), QDateTime::currentDateTimeUtc()).kind, Kind::signedOut);
}

TEST_F(MCPOAuthManagerTest, ConnectionsCarryTheSignedInToken)
{
    auto manager = makeManager();
    const MCPServer s = httpServer();
    MCPTransportContext context;
    context.scheduler = &scheduler;
    context.tokenProvider = [&](const MCPServer& server) { return manager->tokenProvider(server); };
    const auto connectOnce = [&] {
        MCPServerConnection connection(s, makeMCPTransportFactory({}, context));
        bool done = false;
        connection.connect([&] { done = true; });
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 30s));
        return connection.status()->kind;
    };
    EXPECT_EQ(connectOnce(), MCPServerStatus::Kind::signInRequired);
    EXPECT_EQ(statusOf(*manager, s.id), MCPOAuthManager::Status::of(Kind::required));
    ASSERT_TRUE(signIn(*manager, s));
    EXPECT_EQ(connectOnce(), MCPServerStatus::Kind::ready);
}

TEST(MCPOAuthManagerRequests, ClientAuthenticationAndStatusForm)
{
    QtScheduler scheduler;
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "x")};
    MCPOAuthManager manager(secrets, scheduler, SystemClock::instance(), {});
    MCPOAuth::Registration registration{"https://m.com/mcp", "https://a.com", "my client", "s:cret", "https://a.com/token",
                                        "client_secret_basic", "http://127.0.0.1:4962/callback"};
    const auto request = manager.requestToken(registration, "c", "v", std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->request.rawHeader("Authorization"), "Basic " + QByteArray("my%20client:s%3Acret").toBase64());
    EXPECT_TRUE(request->body.contains("client_id=my%20client"));
    EXPECT_FALSE(request->body.contains("client_secret"));
    EXPECT_EQ(manager.requestToken(registration, std::nullopt, std::nullopt, MCPOAuth::Token{"a", std::nullopt, std::nullopt, std::nullopt}).error(),
              Error(Failure::signInRequired));
    registration.authMethod = "client_secret_post";
    EXPECT_TRUE(manager.requestToken(registration, "c", "v", std::nullopt)->body.contains("client_secret=s%3Acret"));

    const auto failed = MCPOAuthManager::Status::failed(MCPOAuth::errorDescription(Failure::network));
    EXPECT_EQ(failed.toJson(), (QJsonObject{{"failed", QJsonObject{{"_0", failed.text}}}}));
    EXPECT_EQ(MCPOAuthManager::Status::fromJson(failed.toJson()), failed);
    EXPECT_EQ(MCPOAuthManager::Status::fromJson(QJsonObject{{"a", 1}, {"b", 2}}).error(), "Invalid number of keys found, expected one.");
}

} // namespace
} // namespace kv
