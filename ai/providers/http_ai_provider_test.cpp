#include "ai/providers/http_ai_provider.h"

#include "ai/providers/stream_recorder.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"
#include "testing/missing_http_module.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace kv {
namespace {

using testing::FakeProvider;
using testing::FakeResponse;
using namespace std::chrono_literals;

class HTTPProviderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.listen()); }

    HTTPAIProvider provider(AIProviderKind kind, const QString& path, QString key = QStringLiteral("sk-live-abcdefghijklmnop"),
                            std::map<QString, QString> headers = {})
    {
        AIHTTPConfiguration configuration;
        configuration.provider = kind;
        configuration.baseURL = QUrl(fake.url(path));
        configuration.model = QStringLiteral("m");
        configuration.headers = std::move(headers);
        return HTTPAIProvider(configuration, std::move(key), environment);
    }

    StreamOutcome run(AIProvider& p, std::chrono::milliseconds timeout = 10s)
    {
        AIRequest request;
        request.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("hi")}};
        return finishStream(p.stream(request), timeout);
    }

    static QByteArray fixture(const char* name)
    {
        QFile file(QStringLiteral(KESTROVA_AI_TESTDATA "/") + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    FakeProvider fake;
    AIHTTPEnvironment environment{AIHTTPEnvironment::makeNetworkManager(), QStringLiteral("Kestrova"), QStringLiteral("1.2.3")};
};

TEST_F(HTTPProviderTest, StreamsEachDialectWithItsHeaders)
{
    ScopedProviderHosts hosts(ProviderHosts{"127.0.0.1", "anthropic.invalid", "gemini.invalid", "router.invalid", "http"});
    struct Case {
        AIProviderKind kind;
        const char* base;
        const char* fixture;
        const char* path;
    };
    const Case cases[] = {
        {AIProviderKind::openAICompatible, "/v1", "chat_completions_text.sse", "/v1/chat/completions"},
        {AIProviderKind::anthropic, "", "anthropic_text.sse", "/v1/messages"},
        {AIProviderKind::openAI, "/v1", "responses_text.sse", "/v1/responses"},
        {AIProviderKind::gemini, "/v1beta/openai", "chat_completions_think.sse", "/v1beta/openai/chat/completions"},
        {AIProviderKind::openRouter, "/api/v1", "chat_completions_tools.sse", "/api/v1/chat/completions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        fake.enqueue(FakeResponse::stream(fixture(c.fixture)));
        auto p = provider(c.kind, QString::fromUtf8(c.base));
        const StreamOutcome outcome = run(p);
        EXPECT_FALSE(outcome.error) << outcome.error->errorDescription().toStdString();
        ASSERT_FALSE(outcome.events.isEmpty());
        EXPECT_EQ(outcome.events.last(), QStringLiteral("finished"));
        const auto& request = fake.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, QString::fromUtf8(c.path));
        EXPECT_EQ(request.headers.at("accept"), "text/event-stream");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value("stream").toBool(), true);
        if (c.kind == AIProviderKind::anthropic) {
            EXPECT_EQ(request.headers.at("x-api-key"), "sk-live-abcdefghijklmnop");
            EXPECT_EQ(request.headers.at("anthropic-version"), "2023-06-01");
            EXPECT_FALSE(request.headers.contains("authorization"));
        } else {
            EXPECT_EQ(request.headers.at("authorization"), "Bearer sk-live-abcdefghijklmnop");
        }
        if (c.kind == AIProviderKind::gemini) {
            EXPECT_EQ(request.headers.at("x-goog-api-client"), "kestrova-oai/1.2.3");
        }
        if (c.kind == AIProviderKind::openRouter) {
            EXPECT_EQ(request.headers.at("x-openrouter-title"), "Kestrova");
        }
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
}

TEST_F(HTTPProviderTest, CustomHeadersReplaceOursAndAnEmptyKeySendsNone)
{
    fake.enqueue(FakeResponse::stream(fixture("chat_completions_text.sse")));
    auto p = provider(AIProviderKind::openAICompatible, "/v1", QString(),
                      {{"authorization", "Token mine"}, {"Accept", "application/x-ndjson"}});
    EXPECT_FALSE(run(p).error);
    const auto& headers = fake.requests().back().headers;
    EXPECT_EQ(headers.at("authorization"), "Token mine");
    EXPECT_EQ(headers.at("accept"), "application/x-ndjson");

    fake.enqueue(FakeResponse::stream(fixture("anthropic_text.sse")));
    auto anthropic = provider(AIProviderKind::anthropic, "", QString());
    EXPECT_FALSE(run(anthropic).error);
    EXPECT_FALSE(fake.requests().back().headers.contains("x-api-key"));
    EXPECT_EQ(fake.requests().back().headers.at("anthropic-version"), "2023-06-01");
}

TEST_F(HTTPProviderTest, EveryFailureIsOneSentence)
{
    struct Case {
        FakeResponse response;
        const char* message;
    };
    FakeResponse limited = FakeResponse::json(429, R"({"error":{"message":"Slow down"}})");
    limited.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("30")));
    FakeResponse echoed = FakeResponse::json(401, R"({"error":{"message":"Key sk-live-abcdefghijklmnop or value hdr-secret-value is wrong"}})");
    FakeResponse redirect = FakeResponse::json(307, "");
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/elsewhere")));
    FakeResponse html = FakeResponse::json(502, "<html><body>Bad gateway</body></html>");
    html.headers = {{"Content-Type", "text/html"}};
    FakeResponse early = FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"content\":\"Hal\"}}]}\n\n");
    Case cases[] = {
        {echoed, "API key rejected — check it in Settings.\n\nKey [redacted] or value [redacted] is wrong"},
        {FakeResponse::json(403, ""), "API key rejected — check it in Settings."},
        {limited, "Rate limit reached — retry after 30 seconds.\n\nSlow down"},
        {FakeResponse::json(503, "upstream overloaded"), "The provider is temporarily unavailable (HTTP 503).\n\nupstream overloaded"},
        {html, "The provider is temporarily unavailable (HTTP 502)."},
        {FakeResponse::json(201, R"({"detail":"created?"})"), "The provider rejected the model or request (HTTP 201).\n\ncreated?"},
        {redirect, "The provider rejected the model or request (HTTP 307)."},
        {early, "The connection closed before the response completed."},
        {FakeResponse::stream("data: {not json}\n\n"), "The provider returned malformed streaming data."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake.enqueue(c.response);
        auto p = provider(AIProviderKind::openAICompatible, "/v1", QStringLiteral("sk-live-abcdefghijklmnop"),
                          {{"X-Gateway", "hdr-secret-value"}});
        const StreamOutcome outcome = run(p);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(fake.requests().size(), std::size(cases)); // the redirect was not followed
}

TEST_F(HTTPProviderTest, SlowAndEndlessAnswersAreCutOffByOurTimers)
{
    environment.idleTimeout = 300ms;
    environment.errorBodyTimeout = 300ms;
    FakeResponse hang = FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n");
    hang.ending = FakeResponse::Ending::hang;
    fake.enqueue(hang);
    auto p = provider(AIProviderKind::openAICompatible, "/v1");
    StreamOutcome outcome = run(p);
    EXPECT_EQ(outcome.events, QStringList({"text(Hi)"}));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider took too long to respond."));

    FakeResponse endless = FakeResponse::json(500, R"({"error":{"message":"boom"}})");
    endless.ending = FakeResponse::Ending::endlessBody;
    fake.enqueue(endless);
    outcome = run(p);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->errorDescription().startsWith(QStringLiteral("The provider is temporarily unavailable (HTTP 500).")));

    // Bytes that never make a line are no progress, and a steady stream still has an end.
    environment.overallTimeout = 1500ms;
    const QByteArray hi = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n";
    FakeResponse trickle = FakeResponse::stream(hi + "data: ");
    FakeResponse steady = FakeResponse::stream(hi);
    for (int i = 0; i < 100; ++i) {
        trickle.chunks.push_back({"x", 100ms});
        steady.chunks.push_back({hi, 100ms});
    }
    for (FakeResponse* endlessKind : {&trickle, &steady}) {
        fake.enqueue(*endlessKind);
        auto limited = provider(AIProviderKind::openAICompatible, "/v1");
        outcome = run(limited);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider took too long to respond."));
        EXPECT_LT(outcome.events.size(), 50);
    }
    environment.overallTimeout = 10min;

    FakeResponse silent = FakeResponse::json(500, "");
    silent.chunks.clear();
    silent.ending = FakeResponse::Ending::hang;
    fake.enqueue(silent);
    outcome = run(p);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider is temporarily unavailable (HTTP 500)."));
}

TEST_F(HTTPProviderTest, AnAnswerThatNeverEndsItsLineOrItsEventIsCutOffAtTheLimit)
{
    // Whole lines keep the stream alive, so only the size limit can end these before the
    // overall time-out; memory stays within it meanwhile.
    environment.maxLineBytes = 64 * 1024;
    environment.idleTimeout = 10min;
    const QByteArray hi = "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n";
    struct Case {
        const char* name;
        QByteArray repeated;
    };
    const Case cases[] = {
        {"one line without its line feed", QByteArray(4096, 'x')},
        {"one event of data lines without its blank line", "data: " + QByteArray(4090, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResponse endless = FakeResponse::stream(hi + (c.repeated.startsWith("data") ? QByteArray() : QByteArray("data: ")));
        for (qsizetype sent = 0; sent <= 4 * environment.maxLineBytes; sent += c.repeated.size())
            endless.chunks.push_back({c.repeated});
        endless.ending = FakeResponse::Ending::hang;
        fake.enqueue(endless);
        auto p = provider(AIProviderKind::openAICompatible, "/v1");
        const StreamOutcome outcome = run(p, 60s);
        EXPECT_EQ(outcome.events, QStringList({"text(Hi)"}));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider returned malformed streaming data."));
    }
}

TEST_F(HTTPProviderTest, StopsReadingAtTheEndAndCancelsWithoutError)
{
    FakeResponse trailing = FakeResponse::stream("data: [DONE]\n\n");
    trailing.chunks.push_back({"data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n\n", 200ms});
    trailing.ending = FakeResponse::Ending::hang;
    fake.enqueue(trailing);
    auto p = provider(AIProviderKind::openAICompatible, "/v1");
    const StreamOutcome done = run(p);
    EXPECT_FALSE(done.error);
    EXPECT_EQ(done.events, QStringList({"finished"}));

    FakeResponse slow = FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"content\":\"One\"}}]}\n\n");
    slow.chunks.push_back({"data: {\"choices\":[{\"delta\":{\"content\":\"Two\"}}]}\n\n", 5000ms});
    fake.enqueue(slow);
    AIRequest request;
    request.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("hi")}};
    auto stream = p.stream(request);
    QStringList events;
    bool ended = false;
    stream->setHandlers([&](const AIStreamEvent& e) { events << describeStreamEvent(e); },
                        [&](const std::optional<AIProviderError>&) { ended = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return !events.isEmpty(); }));
    stream->cancel();
    const int abandonedBefore = fake.abandonedConnections();
    EXPECT_TRUE(testing::waitUntil([&] { return fake.abandonedConnections() > abandonedBefore; }));
    testing::spinFor(50ms);
    EXPECT_EQ(events, QStringList({"text(One)"}));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(stream->wasCancelled());
}

TEST_F(HTTPProviderTest, AKeyOrHeaderWithALineBreakIsNeverSent)
{
    struct Case {
        QString key;
        std::map<QString, QString> headers;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("sk-abc\r\nX-Injected: yes"), {}, "The API key could not be read from the keyring."},
        {QStringLiteral("sk-abc"), {{"X-A", "v\r\nX-Injected: yes"}}, "The request headers could not be read from the keyring."},
        {QStringLiteral("sk-abc"), {{"X-A\r\nX-Injected", "yes"}}, "The request headers could not be read from the keyring."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake.enqueue(FakeResponse::stream(fixture("chat_completions_text.sse")));
        auto p = provider(AIProviderKind::openAICompatible, "/v1", c.key, c.headers);
        const StreamOutcome outcome = run(p);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(fake.requests().empty());

    // A tab is a legal part of a value; a zero-width space pasted with a key goes out for the
    // provider to judge.
    fake.enqueue(FakeResponse::stream(fixture("chat_completions_text.sse")));
    auto tabbed = provider(AIProviderKind::openAICompatible, "/v1", QStringLiteral("sk-abc\u200B"), {{"X-A", "one\ttwo"}});
    EXPECT_FALSE(run(tabbed).error);
    EXPECT_EQ(fake.requests().back().headers.at("x-a"), "one\ttwo");
    EXPECT_EQ(fake.requests().back().headers.at("authorization"), "Bearer sk-abc\xe2\x80\x8b");
}

TEST_F(HTTPProviderTest, ARequestStillBeingSentIsNotIdle)
{
    // A service that takes the request in slowly, as a large attachment over a slow uplink
    // arrives, and answers once it has all of it.
    QTcpServer slow;
    ASSERT_TRUE(slow.listen(QHostAddress::LocalHost));
    // A small window, inherited by the accepted socket, so the kernel does not take in the
    // whole request on the service's behalf.
    const int window = 32 * 1024;
    ASSERT_EQ(setsockopt(int(slow.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
    QTcpSocket* peer = nullptr;
    qint64 received = 0;
    QTimer drain;
    QObject::connect(&slow, &QTcpServer::newConnection, &slow, [&] {
        peer = slow.nextPendingConnection();
        peer->setReadBufferSize(64 * 1024);
        drain.start(250);
    });
    QByteArray head;
    QObject::connect(&drain, &QTimer::timeout, &slow, [&] {
        // At most 2 MiB a turn, so the request takes several idle limits to go out.
        for (qint64 taken = 0; taken < 2 * 1024 * 1024;) {
            const QByteArray bytes = peer->read(64 * 1024);
            if (bytes.isEmpty() && !peer->waitForReadyRead(5))
                break;
            taken += bytes.size();
            received += bytes.size();
            if (head.size() < 4096)
                head += bytes.left(4096 - head.size());
        }
        const qsizetype end = head.indexOf("\r\n\r\n");
        const qsizetype length = head.toLower().indexOf("content-length:");
        if (end < 0 || length < 0)
            return;
        const qint64 total = end + 4 + head.mid(length + 15, head.indexOf("\r\n", length) - length - 15).trimmed().toLongLong();
        if (received < total)
            return;
        drain.stop();
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                    "data: {\"choices\":[{\"delta\":{\"content\":\"Read it.\"}}]}\n\ndata: [DONE]\n\n");
        peer->disconnectFromHost();
    });

    environment.idleTimeout = 2s;
    AIHTTPConfiguration configuration;
    configuration.provider = AIProviderKind::openAICompatible;
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(slow.serverPort()));
    configuration.model = QStringLiteral("m");
    HTTPAIProvider p(configuration, QStringLiteral("sk-live-abcdefghijklmnop"), environment);
    AIRequest request;
    request.messages = {AIMessage{AIMessage::Role::user, QString(40 * 1024 * 1024, u'a')}};
    const StreamOutcome outcome = finishStream(p.stream(request), 120s);
    EXPECT_FALSE(outcome.error) << outcome.error->errorDescription().toStdString();
    EXPECT_EQ(outcome.events, QStringList({"text(Read it.)", "finished"}));
}

// A service that answers bytes that are not HTTP (another protocol on the port, a banner, noise):
// one request, no resend by the network stack, and a sentence that says what came back.
TEST_F(HTTPProviderTest, AnAnswerThatIsNotHTTPIsOneRequestAndNamed)
{
    struct Case {
        const char* name;
        QByteArray answer;
        bool close;
    };
    const Case cases[] = {
        {"a banner line", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", false},
        {"noise, then closed", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage", 18), true},
        {"a short word, then closed", "EHLO", true},
        {"a bad status line", "HTTP/1.1 OK fine\r\n\r\n", true},
        {"a lone line feed, then closed", "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(c.answer);
                    if (c.close)
                        socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        AIHTTPConfiguration configuration;
        configuration.provider = AIProviderKind::openAICompatible;
        configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()));
        configuration.model = QStringLiteral("m");
        HTTPAIProvider p(configuration, QString(), environment);
        const StreamOutcome outcome = run(p, 30s);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider returned an invalid HTTP response."));
        EXPECT_TRUE(outcome.events.isEmpty()) << outcome.events.join(u' ').toStdString();
        // A resend would have had its own answer from this service before the run could end.
        EXPECT_EQ(connections, 1);
    }
}

TEST_F(HTTPProviderTest, RefusedConnectionIsNamed)
{
    const quint16 port = fake.port();
    fake.close();
    AIHTTPConfiguration configuration;
    configuration.provider = AIProviderKind::openAICompatible;
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    HTTPAIProvider p(configuration, QString(), environment);
    const StreamOutcome outcome = run(p);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The provider could not be reached."));
}

// Without the network module the answer fails at once and says which module is missing and why,
// rather than blaming the connection.
TEST_F(HTTPProviderTest, AMissingNetworkModuleIsNamed)
{
    const testing::MissingHttpModule missing;
    AIHTTPEnvironment without{AIHTTPEnvironment::makeNetworkManager(), QStringLiteral("Kestrova"), QStringLiteral("1.2.3")};
    AIHTTPConfiguration configuration;
    configuration.provider = AIProviderKind::openAICompatible;
    configuration.baseURL = QUrl(fake.url(QStringLiteral("/v1")));
    HTTPAIProvider p(configuration, QString(), without);
    const StreamOutcome outcome = run(p);
    ASSERT_TRUE(outcome.error);
    const QString text = outcome.error->errorDescription();
    EXPECT_TRUE(text.contains(testing::MissingHttpModule::path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No such file"))) << text.toStdString();
    EXPECT_TRUE(fake.requests().empty());
}

} // namespace
} // namespace kv
