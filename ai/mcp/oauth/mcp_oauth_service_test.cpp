/*
 * Checks the OAuth helpers from the bottom up: first the pure functions on records, challenges and
 * addresses, then the HTTP calls, then discovery and registration against a local test server. The
 * asynchronous calls go through await(), which turns a callback into a plain Result. The fixture
 * keeps one server for its whole suite and clears the injected faults before each test, so a test
 * sets the faults it needs itself.
 */
#include "ai/mcp/oauth/mcp_oauth_service.h"
#include "ai/mcp/oauth/oauth_test_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using MCPOAuth::Failure;

// Starts an operation and waits until its callback has stored a result. T has to be named at each
// call, since it can't be deduced from a lambda. After 30 seconds without an answer the test is
// marked as failed and `cancelled` is returned, so the caller still has a Result to look at.
template <typename T>
MCPOAuth::Result<T> await(const std::function<MCPOAuthHTTP::Cancel(MCPOAuthHTTP::Done<T>)>& start)
{
    std::optional<MCPOAuth::Result<T>> result;
    const auto cancel = start([&](MCPOAuth::Result<T> r) { result = std::move(r); });
    EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 30s));
    return result.value_or(std::unexpected(MCPOAuth::Error(Failure::cancelled)));
}

TEST(MCPOAuthRecords, FormBodySortsAndEncodesEveryReservedCharacter)
{
    // The fields arrive in a std::map, so the body is in key order whatever order they are written
    // in here.
    EXPECT_EQ(MCPOAuth::formBody({{"redirect_uri", "http://127.0.0.1:4962/callback"}, {"grant_type", "authorization_code"}}),
              "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4962%2Fcallback");
    // A space becomes %20 rather than "+", a real plus becomes %2B, and "é" is encoded as its two
    // UTF-8 bytes. The tilde is unreserved and stays.
    EXPECT_EQ(MCPOAuth::formBody({{"a", "x y+é~"}}), "a=x%20y%2B%C3%A9~");
    EXPECT_EQ(MCPOAuth::formBody({}), "");
}

TEST(MCPOAuthRecords, TokenAnswers)
{
    // A fixed time, so the expiry can be compared exactly.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const MCPOAuth::Token previous{"old", "refresh-old", std::nullopt, "read"};
    // The token type is matched without regard to case and must be present. The access token must
    // be non-empty printable ASCII without spaces, and a lifetime, if given, must be a positive
    // number and not a string.
    struct Case {
        const char* body;
        bool accepted;
    } cases[] = {
        {R"({"access_token":"a!#$%~","token_type":"BeArEr"})", true},
        {R"({"access_token":"a","token_type":"mac"})", false},
        {R"({"access_token":"a"})", false},
        {R"({"access_token":"a b","token_type":"bearer"})", false},
        {R"({"access_token":"a\tb","token_type":"bearer"})", false},
        {R"({"access_token":"aé","token_type":"bearer"})", false},
        {R"({"access_token":"","token_type":"bearer"})", false},
        {R"({"access_token":"a","token_type":"bearer","expires_in":0})", false},
        {R"({"access_token":"a","token_type":"bearer","expires_in":-5})", false},
        {R"({"access_token":"a","token_type":"bearer","expires_in":"3600"})", false},
        {"not json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MCPOAuth::decodeToken(c.body, std::nullopt, now).has_value(), c.accepted) << c.body;

    // A refresh answer may leave out the refresh token and the scope; both are then carried over
    // from the previous token.
    const auto kept = MCPOAuth::decodeToken(R"({"access_token":"new","token_type":"bearer","expires_in":3600})", previous, now);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->refreshToken, "refresh-old");
    EXPECT_EQ(kept->scope, "read");
    EXPECT_EQ(kept->expiresAt, now.addSecs(3600));
    // A new refresh token replaces the old one. Without expires_in the expiry is left empty.
    const auto replaced = MCPOAuth::decodeToken(R"({"access_token":"new","token_type":"bearer","refresh_token":"r2"})", previous, now);
    EXPECT_EQ(replaced->refreshToken, "r2");
    EXPECT_FALSE(replaced->expiresAt);

    // The stored form round-trips, dates included; a record without a client secret is refused.
    MCPOAuth::Credentials credentials = MCPOAuth::Credentials::typed(" id\t", "\nsecret ");
    EXPECT_EQ(credentials.clientID, "id");
    EXPECT_EQ(credentials.clientSecret, "secret");
    credentials.token = *kept;
    // The values are positional: resource, issuer, client ID, secret, token endpoint,
    // authentication method, redirect address.
    credentials.registration = MCPOAuth::Registration{"r", "i", "c", std::nullopt, "t", "none", "u"};
    EXPECT_EQ(MCPOAuth::Credentials::fromJson(credentials.toJson()), credentials);
    EXPECT_FALSE(MCPOAuth::Credentials::fromJson(QJsonObject{{"clientID", "x"}}));
    // An empty secret still counts as present, so this record is read, unlike the one before, and
    // its missing token is simply left empty.
    EXPECT_FALSE(MCPOAuth::Credentials::fromJson(QJsonObject{{"clientID", "x"}, {"clientSecret", ""}})->token);
}

TEST(MCPOAuthDiscoveryAddresses, BearerChallenges)
{
    using Map = std::map<QString, QString>;
    // White space inside a quoted value is kept as it is, here the two spaces in the scope.
    EXPECT_EQ(MCPOAuth::bearerChallenge(R"(Bearer resource_metadata="https://a/x", scope="read  write")"),
              (Map{{"resource_metadata", "https://a/x"}, {"scope", "read  write"}}));
    // Only the parameters of the Bearer scheme are taken, not the realm before it or the algs
    // after it. Names are lower-cased, spaces around "=" are allowed and an escaped quote is
    // unescaped.
    EXPECT_EQ(MCPOAuth::bearerChallenge(R"(Basic realm="x", Bearer Scope = "a\"b", error=x, DPoP algs="ES256")"),
              (Map{{"scope", "a\"b"}, {"error", "x"}}));
    // A repeated parameter, an unclosed quote or an escape with nothing after it voids the whole
    // challenge, not just that parameter.
    for (const char* empty : {R"(Bearer a=1, a=2)", R"(Bearer a="open)", R"(Bearer a="x\)", R"(Basic realm="x")"})
        EXPECT_TRUE(MCPOAuth::bearerChallenge(QString::fromUtf8(empty)).empty()) << empty;
    EXPECT_TRUE(MCPOAuth::bearerChallenge(std::nullopt).empty());
    // This header is well formed but 16395 characters long, so its size alone is what gets it
    // refused.
    EXPECT_TRUE(MCPOAuth::bearerChallenge("Bearer a=\"" + QString(16384, u'x') + "\"").empty());
}

TEST(MCPOAuthDiscoveryAddresses, CanonicalAddressesAndCandidates)
{
    // The host is lower-cased and a lone "/" is dropped; the next line shows that a longer path
    // keeps its trailing slash and its query.
    EXPECT_EQ(MCPOAuth::resourceIdentifier("https://API.Example.com/"), "https://api.example.com");
    EXPECT_EQ(MCPOAuth::resourceIdentifier("https://a.com/mcp/?x=1"), "https://a.com/mcp/?x=1");
    EXPECT_EQ(MCPOAuth::resourceIdentifier("https://u@a.com/mcp").error(), MCPOAuth::Error(Failure::invalidMetadata));
    EXPECT_EQ(MCPOAuth::resourceIdentifier("https://a.com/mcp#f").error(), MCPOAuth::Error(Failure::invalidMetadata));
    // Plain http to a remote host is refused by the endpoint policy, so the error carries the
    // policy's reason. The two errors above compare equal to a bare invalidMetadata, which means
    // they carry none.
    EXPECT_TRUE(MCPOAuth::resourceIdentifier("http://remote.example/mcp").error().policy);

    const auto strings = [](const std::vector<QUrl>& urls) {
        QStringList list;
        for (const QUrl& url : urls)
            list << url.toString();
        return list;
    };
    // The well-known part goes between host and path, and the query is dropped. The address
    // without the path comes second, as a fallback.
    EXPECT_EQ(strings(*MCPOAuth::resourceMetadataURLs("https://a.com/v1/mcp?x=1", {})),
              (QStringList{"https://a.com/.well-known/oauth-protected-resource/v1/mcp", "https://a.com/.well-known/oauth-protected-resource"}));
    // An issuer with a path has three candidates, the last one with the suffix after the path
    // instead of before it. Without a path, as below, the two OpenID forms are the same address
    // and it is listed once.
    EXPECT_EQ(strings(*MCPOAuth::serverMetadataURLs("https://a.com/tenant")),
              (QStringList{"https://a.com/.well-known/oauth-authorization-server/tenant", "https://a.com/.well-known/openid-configuration/tenant",
                           "https://a.com/tenant/.well-known/openid-configuration"}));
    EXPECT_EQ(strings(*MCPOAuth::serverMetadataURLs("https://a.com")),
              (QStringList{"https://a.com/.well-known/oauth-authorization-server", "https://a.com/.well-known/openid-configuration"}));

    // A missing port equals the scheme's default, 443 here, and the case of the host does not
    // matter.
    EXPECT_TRUE(MCPOAuth::sameOrigin(QUrl("https://a.com/x"), QUrl("https://A.com:443/y")));
    EXPECT_FALSE(MCPOAuth::sameOrigin(QUrl("http://a.com"), QUrl("https://a.com")));
    EXPECT_TRUE(*MCPOAuth::resourceCovers("https://a.com/mcp", "https://a.com/mcp/tools"));
    // Coverage goes by whole path segments: "/mcp" covers "/mcp/tools" but not "/mcpx".
    EXPECT_FALSE(*MCPOAuth::resourceCovers("https://a.com/mcp", "https://a.com/mcpx"));
    EXPECT_TRUE(*MCPOAuth::resourceCovers("https://a.com", "https://a.com/any/path"));
    EXPECT_FALSE(*MCPOAuth::resourceCovers("https://a.com:8443/mcp", "https://a.com/mcp"));
}

TEST(MCPOAuthDiscoveryAddresses, MetadataChecksAndAuthorizationAddress)
{
    const QByteArray plain = R"({"issuer":"https://a.com/","authorization_endpoint":"https://a.com/auth?keep=1&scope=x",
        "token_endpoint":"https://a.com/token","code_challenge_methods_supported":["plain"]})";
    // The issuer's trailing slash is tolerated, as the check gets as far as the PKCE methods.
    EXPECT_EQ(MCPOAuth::decodeServerMetadata(plain, "https://a.com").error(), MCPOAuth::Error(Failure::unsupportedPKCE));
    // A capital in the issuer is a mismatch. It is reported ahead of the missing S256 method, so
    // the issuer is checked first.
    EXPECT_EQ(MCPOAuth::decodeServerMetadata(plain, "https://A.com").error(), MCPOAuth::Error(Failure::invalidMetadata));
    QByteArray s256 = plain;
    // Only the PKCE method changes, so the same document is now accepted for that reason alone.
    s256.replace("\"plain\"", "\"S256\"");
    const auto metadata = MCPOAuth::decodeServerMetadata(s256, "https://a.com");
    ASSERT_TRUE(metadata);
    const MCPOAuth::Registration registration{"https://m.com/mcp", "https://a.com/", "my client", std::nullopt,
                                              "https://a.com/token", "none", "http://127.0.0.1:4962/callback"};
    // Foreign parameters of the endpoint such as keep=1 survive, while its own scope is removed
    // even though none is passed in. The added parameters follow in name order.
    EXPECT_EQ(MCPOAuth::authorizationURL(*metadata, registration, "CH", "ST", std::nullopt)->toString(QUrl::FullyEncoded),
              "https://a.com/auth?keep=1&client_id=my%20client&code_challenge=CH&code_challenge_method=S256"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4962%2Fcallback&resource=https%3A%2F%2Fm.com%2Fmcp&response_type=code&state=ST");
}

TEST(MCPOAuthHTTPTest, AddressesAreVettedBeforeAnythingIsSent)
{
    const auto remote = await<MCPOAuthHTTP::Response>([](auto done) {
        return MCPOAuthHTTP::data(HttpRequest(QUrl("http://remote.example/token")), "GET", {}, MCPOAuthHTTP::bodyLimit, done);
    });
    EXPECT_TRUE(remote.error().policy);
    // https passes the policy, so here it is the fragment that is refused, without a policy
    // reason.
    const auto fragment = await<MCPOAuthHTTP::Response>([](auto done) {
        return MCPOAuthHTTP::data(HttpRequest(QUrl("https://a.com/token#x")), "GET", {}, MCPOAuthHTTP::bodyLimit, done);
    });
    EXPECT_EQ(fragment.error(), MCPOAuth::Error(Failure::invalidMetadata));
}

TEST(MCPOAuthHTTPTest, AConnectionThatDropsMidBodyFailsInsteadOfReturningThePartThatArrived)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
        QTcpSocket* socket = listener.nextPendingConnection();
        // Answers only once the request has begun to arrive, so the client sees a cut response and
        // not a refused connection.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Promises 100 bytes and sends 10 before closing, under a 200 status. Without a check
            // for the missing part this would look like a success.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"issuer\":");
            socket->flush();
            socket->disconnectFromHost();
        });
    });
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/metadata").arg(listener.serverPort()));
    const auto cut = await<MCPOAuthHTTP::Response>([&](auto done) {
        return MCPOAuthHTTP::data(HttpRequest(address), "GET", {}, MCPOAuthHTTP::bodyLimit, done);
    });
    EXPECT_EQ(cut.error(), MCPOAuth::Error(Failure::network));
    // The listener cuts each connection the same way, so this shows that requestJSON reports the
    // loss too.
    const auto json = await<QByteArray>([&](auto done) { return MCPOAuthHTTP::requestJSON(address, std::nullopt, {}, done); });
    EXPECT_EQ(json.error(), MCPOAuth::Error(Failure::network));
}

// Runs the service against a shared OAuthTestServer. discover() and registerWith() wrap the two
// asynchronous steps, and registerWith() makes a fresh discovery each time.
class MCPOAuthServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new testing::OAuthTestServer; }
    static void TearDownTestSuite() { delete server; }
    // Faults stay in force until the next setFaults call, so those left by an earlier test are
    // cleared here.
    void SetUp() override { server->setFaults({}); }

    MCPOAuth::Result<MCPOAuthService::Discovery> discover()
    {
        return await<MCPOAuthService::Discovery>([](auto done) { return MCPOAuthService::discover(server->url("/mcp"), done); });
    }
    MCPOAuth::Result<MCPOAuth::Registration> registerWith(const MCPOAuth::Credentials& credentials)
    {
        const auto discovery = discover();
        EXPECT_TRUE(discovery);
        // `discovery` and `credentials` are captured by reference, which works because await()
        // returns only after the wait is over.
        return await<MCPOAuth::Registration>([&](auto done) {
            return MCPOAuthService::registerClient(*discovery, credentials, MCPOAuthService::callbackAddress(4962), done);
        });
    }

    // Created before the first test of the suite and deleted after the last; the tests only borrow
    // it.
    static testing::OAuthTestServer* server;
};
testing::OAuthTestServer* MCPOAuthServiceTest::server = nullptr;

TEST_F(MCPOAuthServiceTest, DiscoversTheAuthorizationServerFromTheChallenge)
{
    const auto discovery = discover();
    // Stops the test here on failure, because the lines below read the value; the description goes
    // into the log.
    ASSERT_TRUE(discovery) << discovery.error().description().toStdString();
    EXPECT_EQ(discovery->resource, server->url("/mcp"));
    EXPECT_EQ(discovery->metadata.issuer, server->url("/issuer"));
    EXPECT_EQ(discovery->metadata.tokenEndpoint, server->url("/token"));
    EXPECT_EQ(discovery->scope, "mcp:tools offline_access");
}

TEST_F(MCPOAuthServiceTest, DiscoveryFailures)
{
    // The 404 moves on to the next candidate and finds none, while the 500 ends the search at
    // once; both give the same failure.
    const std::pair<const char*, Failure> cases[] = {
        {"resource404", Failure::invalidMetadata}, // the challenge's address is the only candidate
        {"resource500", Failure::invalidMetadata},
        {"wrong_resource", Failure::invalidMetadata},
        {"no_pkce", Failure::unsupportedPKCE},
    };
    for (const auto& [fault, failure] : cases) {
        server->setFaults(fault);
        const auto discovery = discover();
        ASSERT_FALSE(discovery) << fault;
        EXPECT_EQ(discovery.error(), MCPOAuth::Error(failure)) << fault;
    }
    // Set again so that the counts below cover only the one discovery that follows.
    server->setFaults("resource404");
    (void)discover();
    // Zero requests to the root address show that there is no fallback once the challenge names an
    // address. The count of one on the next line also shows that paths are matched whole, not by
    // prefix.
    EXPECT_EQ(server->count("GET /.well-known/oauth-protected-resource"), 0);
    EXPECT_EQ(server->count("GET /.well-known/oauth-protected-resource/mcp"), 1);

    // Nothing is expected to listen on port 1, so the probe itself fails and its network error is
    // passed on unchanged.
    const auto unreachable = await<MCPOAuthService::Discovery>([](auto done) { return MCPOAuthService::discover("http://127.0.0.1:1/mcp", done); });
    EXPECT_EQ(unreachable.error(), MCPOAuth::Error(Failure::network));
}

TEST_F(MCPOAuthServiceTest, RegistersDynamicallyOrUsesTheTypedClient)
{
    // Empty credentials offer neither a stored nor a typed client, which leaves dynamic
    // registration.
    const auto dynamic = registerWith({});
    ASSERT_TRUE(dynamic) << dynamic.error().description().toStdString();
    EXPECT_TRUE(dynamic->clientID.startsWith("client-"));
    EXPECT_EQ(dynamic->authMethod, "none");
    EXPECT_EQ(dynamic->redirectURI, "http://127.0.0.1:4962/callback");
    EXPECT_EQ(server->count("POST /register"), 1);

    // A stored registration is reused while nothing it was made for changed.
    MCPOAuth::Credentials stored;
    stored.registration = *dynamic;
    EXPECT_EQ(registerWith(stored), *dynamic);
    // The count is still one, so the stored client was returned without a second POST.
    EXPECT_EQ(server->count("POST /register"), 1);
    // One changed field is enough to rule out reuse. With no typed client this leads to a new
    // registration and so to a new client ID.
    stored.registration->tokenEndpoint = server->url("/old-token");
    EXPECT_NE(registerWith(stored)->clientID, dynamic->clientID);
    stored.registration->issuer = "https://elsewhere.example";
    // The typed ID matters here: without it, the foreign issuer would only lead to another dynamic
    // registration, not to issuerChanged.
    stored.clientID = "typed";
    EXPECT_EQ(registerWith(stored).error(), MCPOAuth::Error(Failure::issuerChanged));

    // Nothing is stored, so there is no issuer to compare. The basic method is preferred where
    // offered, so getting the post method means this server does not list basic.
    const auto typed = registerWith(MCPOAuth::Credentials::typed("mine", "secret"));
    EXPECT_EQ(typed->clientID, "mine");
    EXPECT_EQ(typed->authMethod, "client_secret_post");
    EXPECT_EQ(typed->clientSecret, "secret");

    // A failed registration gives `registration` whatever the cause, while a server without a
    // registration endpoint gives clientRequired before anything is posted.
    const std::pair<const char*, Failure> cases[] = {
        {"register_basic", Failure::registration},
        {"register500", Failure::registration},
        {"no_registration", Failure::clientRequired},
    };
    for (const auto& [fault, failure] : cases) {
        server->setFaults(fault);
        EXPECT_EQ(registerWith({}).error(), MCPOAuth::Error(failure)) << fault;
    }
}

TEST_F(MCPOAuthServiceTest, RedirectsAreNeverFollowed)
{
    // Following the redirect would lead to port 9 on the loopback address, and the 302 checked
    // below would never be seen.
    const QString authorize = server->url("/authorize?redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback&state=s&code_challenge=c&client_id=x");
    const auto answer = await<MCPOAuthHTTP::Response>([&](auto done) {
        return MCPOAuthHTTP::data(HttpRequest(QUrl(authorize)), "GET", {}, MCPOAuthHTTP::bodyLimit, done);
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 302);
    // data() hands a 302 over as an ordinary response, while requestJSON turns the same answer
    // into a network error.
    const auto json = await<QByteArray>([&](auto done) { return MCPOAuthHTTP::requestJSON(QUrl(authorize), std::nullopt, {}, done); });
    EXPECT_EQ(json.error(), MCPOAuth::Error(Failure::network));
    // A body over the limit is refused.
    const auto limited = await<MCPOAuthHTTP::Response>([&](auto done) {
        // The limit is 10 bytes here in place of the usual bodyLimit, far less than the metadata
        // document needs.
        return MCPOAuthHTTP::data(HttpRequest(QUrl(server->url("/.well-known/oauth-authorization-server/issuer"))), "GET", {}, 10, done);
    });
    EXPECT_EQ(limited.error(), MCPOAuth::Error(Failure::network));
}

} // namespace
} // namespace kv
