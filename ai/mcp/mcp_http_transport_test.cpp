#include "ai/mcp/mcp_http_transport.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/missing_http_module.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The Python fault server, for the life of the test suite.
class FaultServer {
public:
    FaultServer()
    {
        m_process.start("python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/http_server.py")});
        m_process.waitForStarted(20000);
        testing::waitUntil([&] { return m_process.canReadLine(); }, 20s);
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~FaultServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

class MCPHTTPTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new FaultServer; }
    static void TearDownTestSuite() { delete server; }

    std::unique_ptr<MCPHTTPTransport> transport(const QString& path, MCPHTTPTransport::TokenProvider tokens = {},
                                                QString headerName = {}, QString headerValue = {})
    {
        MCPHTTPTransport::Options options;
        options.requestTimeout = 4s;
        options.toolCallTimeout = 4s;
        options.maxMessageBytes = 1 << 20;
        auto t = std::make_unique<MCPHTTPTransport>(
            server->url(path), headerName, headerValue, std::move(tokens), scheduler,
            [this](const QString& method, const QJsonValue& params) {
                notifications.push_back(method + ' ' + QJsonDocument(params.toObject()).toJson(QJsonDocument::Compact));
            },
            options);
        t->start([](std::expected<void, MCPTransportError> r) { EXPECT_TRUE(r.has_value()); });
        return t;
    }
    MCPResult ask(MCPTransport& t, const QString& method, std::optional<QJsonObject> params = std::nullopt)
    {
        std::optional<MCPResult> result;
        t.request(method, params, [&](MCPResult r) {
            result = std::move(r);
            order.push_back(QStringLiteral("<reply>"));
        });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 20s));
        return result.value_or(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
    }
    static QString failure(const MCPResult& r) { return r ? QStringLiteral("<success>") : r.error().text(); }

    inline static FaultServer* server = nullptr;
    QtScheduler scheduler;
    std::vector<QString> notifications;
    std::vector<QString> order;
};

TEST_F(MCPHTTPTest, KeepsTheSessionAndSendsTheMCPHeaders)
{
    auto t = transport("/mcp", {}, " X-Key\t", "v");
    ASSERT_TRUE(ask(*t, "initialize", QJsonObject()).has_value());
    EXPECT_EQ(t->sessionID(), QString("s1"));
    const auto seen = ask(*t, "tools/call", QJsonObject{{"name", "echo"}});
    ASSERT_TRUE(seen.has_value()) << failure(seen).toStdString();
    const QJsonObject headers =
        QJsonDocument::fromJson(seen->toObject()["content"].toArray()[0].toObject()["text"].toString().toUtf8()).object();
    EXPECT_EQ(headers["mcp-session-id"], QJsonValue("s1"));
    EXPECT_EQ(headers["mcp-protocol-version"], QJsonValue("2025-06-18"));
    EXPECT_EQ(headers["accept"], QJsonValue("application/json, text/event-stream"));
    EXPECT_EQ(headers["x-key"], QJsonValue("v"));
    EXPECT_FALSE(headers.contains("authorization"));

    // An empty stored value sends no header at all.
    auto bare = transport("/mcp", {}, "X-Key", "");
    const auto bareSeen = ask(*bare, "tools/call", QJsonObject());
    ASSERT_TRUE(bareSeen.has_value());
    EXPECT_FALSE(bareSeen->toObject()["content"].toArray()[0].toObject()["text"].toString().contains("x-key"));

    // A stored name or value with a line break would write header lines of its own: nothing is sent.
    for (const auto& [name, value] : {std::pair{QStringLiteral("X-Key"), QStringLiteral("v\r\nX-Injected: 1")},
                                      std::pair{QStringLiteral("X-Injected: 1\r\nX-Key"), QStringLiteral("v")},
                                      std::pair{QStringLiteral("X-Key"), QStringLiteral("v\nX-Injected: 1")}}) {
        auto broken = transport("/mcp", {}, name, value);
        EXPECT_EQ(failure(ask(*broken, "tools/call", QJsonObject())),
                  "The server's header contains a line break or control character. Edit the server in Settings.");
        EXPECT_FALSE(broken->notify("notifications/initialized", std::nullopt).has_value());
    }
    // A token provider's header replaces the fixed one, which then plays no part.
    auto signedIn = transport("/mcp", [](const std::optional<QString>&, auto done) { done(QStringLiteral("good")); },
                              "X-Key", "v\r\nX-Injected: 1");
    EXPECT_TRUE(ask(*signedIn, "tools/call", QJsonObject()).has_value());

    t->stop();
    EXPECT_EQ(failure(ask(*t, "tools/list")), "The server is not running.");
    EXPECT_FALSE(t->sessionID().has_value());
    t->start([](std::expected<void, MCPTransportError>) {});
    EXPECT_TRUE(ask(*t, "tools/list").has_value());
}

TEST_F(MCPHTTPTest, AnEventStreamKeptOpenAnswersAtTheReplyWithNotificationsFirst)
{
    auto t = transport("/sse");
    // An answer at all shows it came at the reply: the stream stays open for a minute, and the
    // exchange would have ended in its time-out first.
    const auto result = ask(*t, "tools/list");
    ASSERT_TRUE(result.has_value()) << failure(result).toStdString();
    EXPECT_EQ(*result, QJsonValue(QJsonObject{{"streamed", true}}));
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0], R"(notifications/message {"n":1})");
    testing::spinFor(300ms);
    EXPECT_EQ(notifications.size(), 1u); // the one after the reply is not read
}

TEST(MCPHTTPRedirect, OnlyTheSameOriginIsFollowedWithItsDefaultPortWrittenOrNot)
{
    const struct {
        const char* from;
        const char* to;
        bool followed;
    } cases[] = {
        {"https://h.example/mcp", "https://h.example:443/next", true},
        {"https://h.example:443/mcp", "https://H.EXAMPLE/next", true},
        {"http://127.0.0.1/mcp", "http://127.0.0.1:80/next", true},
        {"https://h.example/mcp", "https://h.example:8443/next", false},
        {"https://h.example/mcp", "https://other.example/next", false},
        {"https://h.example/mcp", "http://h.example/next", false},
        {"http://h.example:80/mcp", "http://h.example:443/next", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCPHTTPTransport::followsRedirect(QUrl(c.from), QUrl(c.to)), c.followed) << c.from << " → " << c.to;
}

TEST_F(MCPHTTPTest, AFollowedRedirectKeepsTheRequestsHeaders)
{
    auto t = transport("/redirect-same", {}, "X-Key", "v");
    const auto seen = ask(*t, "tools/call", QJsonObject{{"name", "echo"}});
    ASSERT_TRUE(seen.has_value()) << failure(seen).toStdString();
    const QJsonObject headers =
        QJsonDocument::fromJson(seen->toObject()["content"].toArray()[0].toObject()["text"].toString().toUtf8()).object();
    EXPECT_EQ(headers["x-key"], QJsonValue("v"));
    EXPECT_EQ(headers["mcp-protocol-version"], QJsonValue("2025-06-18"));
}

TEST_F(MCPHTTPTest, TheWaitForATokenIsNotPartOfTheRequestsTimeOut)
{
    // The token comes after longer than the 4-s time-out (a refresh over a slow network); the
    // server then answers at once.
    auto t = transport("/auth", [this](const std::optional<QString>&, auto done) {
        scheduler.schedule(std::chrono::seconds(5), [done] { done(QStringLiteral("good")); });
    });
    const auto result = ask(*t, "tools/list");
    ASSERT_TRUE(result.has_value()) << failure(result).toStdString();
    EXPECT_EQ(*result, QJsonValue(QJsonObject{{"signedIn", true}}));
}

TEST_F(MCPHTTPTest, AToolThatReportsItsProgressRunsPastTheTimeOut)
{
    // Six notifications a second apart, with keep-alives between: the exchange lasts longer than
    // its 4-s time-out, but the server never falls silent for that long.
    auto t = transport("/sse-progress");
    const auto result = ask(*t, "tools/call", QJsonObject{{"name", "slow"}});
    ASSERT_TRUE(result.has_value()) << failure(result).toStdString();
    EXPECT_EQ(*result, QJsonValue(QJsonObject{{"done", true}}));
    EXPECT_EQ(notifications.size(), 6u);
}

TEST_F(MCPHTTPTest, FailuresReadAsTheirSentences)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/sse-silent", "The server took too long to respond."},
        {"/sse-pings", "The server took too long to respond."},
        {"/sse-other-id", "The server sent a response Kestrova could not read."},
        {"/status/401", "The server rejected Kestrova's credentials."},
        {"/status/403", "The server rejected Kestrova's credentials."},
        {"/status/404", "The server answered HTTP 404."},
        {"/status/500", "The server answered HTTP 500."},
        {"/status/202", "The server sent a response Kestrova could not read."},
        // A redirect to another origin is not followed: the redirect is the server's answer.
        {"/redirect-cross", "The server answered HTTP 307."},
        // A connection lost in the middle of the body is a transfer error, not an unreadable
        // reply, and the server was reached.
        {"/cut", "The request to the server failed."},
        {"/redirect-same", "<success>"},
        {"/endless-event", "The server sent an oversized response."},
        {"/endless-json", "The server sent an oversized response."},
    };
    for (const auto& [path, sentence] : cases) {
        SCOPED_TRACE(path);
        auto t = transport(path);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(failure(ask(*t, "tools/list")), sentence);
        EXPECT_LT(timer.elapsed(), 12000); // keep-alives do not stretch the exchange past its time-out
    }
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const int port = closed.serverPort();
    closed.close();
    MCPHTTPTransport refused(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)), {}, {}, {}, scheduler, {});
    refused.start([](std::expected<void, MCPTransportError>) {});
    EXPECT_EQ(failure(ask(refused, "tools/list")), "The server could not be reached.");
    // Without the network module the text says which module and why, not that the server is away.
    const testing::MissingHttpModule missing;
    MCPHTTPTransport unloaded(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)), {}, {}, {}, scheduler, {});
    unloaded.start([](std::expected<void, MCPTransportError>) {});
    const QString text = failure(ask(unloaded, "tools/list"));
    EXPECT_TRUE(text.contains(testing::MissingHttpModule::path)) << text.toStdString();
}

// A connection lets its transport go when it stops or fails; a tool call still waiting on the
// server must hear that, or the chat that asked waits for good.
TEST_F(MCPHTTPTest, RequestsUnderWayWhenTheTransportGoesAreAnswered)
{
    auto t = transport("/sse-silent");
    std::vector<MCPResult> results;
    t->request("tools/call", QJsonObject(), [&](MCPResult r) { results.push_back(std::move(r)); });
    t->request("tools/list", std::nullopt, [&](MCPResult r) { results.push_back(std::move(r)); });
    t->stop(); // stopping alone leaves them under way
    testing::spinFor(200ms);
    EXPECT_TRUE(results.empty());
    t.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return results.size() == 2; }, 20s));
    for (const MCPResult& result : results)
        EXPECT_EQ(failure(result), "The server is not running.");
    testing::spinFor(200ms);
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(MCPHTTPTest, ASessionTheServerEndedIsForgotten)
{
    auto t = transport("/session");
    ASSERT_TRUE(ask(*t, "initialize").has_value());
    EXPECT_EQ(t->sessionID(), QString("s-1"));
    EXPECT_EQ(failure(ask(*t, "tools/list")), "The server ended the session.");
    EXPECT_FALSE(t->sessionID().has_value());
    const auto fresh = ask(*t, "tools/list");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(*fresh, QJsonValue(QJsonObject{{"fresh", true}}));
}

TEST_F(MCPHTTPTest, ARefusedTokenIsRenewedOnceThenSignInIsRequired)
{
    std::vector<std::optional<QString>> refusals;
    auto renewing = [&](const std::optional<QString>& refused, std::function<void(MCPHTTPTransport::TokenResult)> done) {
        refusals.push_back(refused);
        done(refused ? QStringLiteral("good") : QStringLiteral("stale"));
    };
    auto t = transport("/auth", renewing, "X-Key", "never-sent");
    const auto signedIn = ask(*t, "tools/list");
    ASSERT_TRUE(signedIn.has_value()) << failure(signedIn).toStdString();
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_FALSE(refusals[0].has_value());
    EXPECT_EQ(refusals[1], QString("stale"));

    int asked = 0;
    auto wrong = [&](const std::optional<QString>&, std::function<void(MCPHTTPTransport::TokenResult)> done) {
        ++asked;
        done(QStringLiteral("bad"));
    };
    auto refused = transport("/auth", wrong);
    const auto outcome = ask(*refused, "tools/list");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, MCPTransportError::Kind::signInRequired);
    EXPECT_EQ(asked, 2);

    // A 403 after the renewal is a refusal, not a sign-in.
    auto forbidden = transport("/status/403", wrong);
    EXPECT_EQ(failure(ask(*forbidden, "tools/list")), "The server rejected Kestrova's credentials.");
}

} // namespace
} // namespace kv
