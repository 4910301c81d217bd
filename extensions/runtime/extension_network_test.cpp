/*
 * Exercises the HTTP fetcher and the WebSocket bridge against servers that the tests themselves
 * run on loopback TCP ports and on local sockets. The servers live on the test's own thread, so
 * they can answer only while the event loop turns; the helpers fetchNow and call start a request
 * and then wait for its reply callback, which makes each exchange read like a plain call. The
 * fetcher tests cover its two routes, plain TCP and the one chosen by `socketPath`, including
 * silence, bodies cut short and bodies past a bound. The WebSocket tests share a fixture whose
 * server echoes messages and reacts to a few command words.
 */
#include "extensions/runtime/extension_fetcher.h"
#include "extensions/runtime/extension_websocket_bridge.h"

#include "testing/event_loop.h"

#include <gmock/gmock.h>

#include <QHttpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QPointer>
#include <QWebSocketServer>

#include <tuple>

namespace kv::extensions {
namespace {

RenderValue request(QJsonObject object)
{
    return RenderValue::fromJson(object);
}

// The callback fills `result` and the wait ends as soon as it holds a value. Ten seconds lies far
// above the 300 ms transfer limit that one test sets, so running into it means that no reply came
// at all.
ExtensionFetcher::Result fetchNow(ExtensionFetcher& fetcher, const RenderValue& value)
{
    std::optional<ExtensionFetcher::Result> result;
    fetcher.fetch(value, {}, [&](ExtensionFetcher::Result r) { result = std::move(r); });
    EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
    return result.value_or(std::unexpected(ExtensionFetcher::FetchError{ExtensionFetcher::FetchError::Kind::Network, "timeout"}));
}

TEST(ExtensionFetcherTest, RequestsGoToALoopbackServer)
{
    QHttpServer server;
    // The route sends back what the server saw of the request, so the checks below judge the
    // request as received and not as built. It answers 201 rather than the usual 200, which shows
    // that the status is carried over and not assumed.
    server.route("/echo", [](const QHttpServerRequest& req) -> QHttpServerResponse {
        QJsonObject body{{"method", QString::fromLatin1(req.method() == QHttpServerRequest::Method::Post ? "POST" : "GET")},
                         {"header", QString::fromUtf8(req.value("x-test"))},
                         {"body", QString::fromUtf8(req.body())}};
        QHttpServerResponse response(body, QHttpServerResponse::StatusCode::Created);
        response.setHeader("X-Reply", "yes");
        // addHeader keeps both fields, whereas a second setHeader would replace the first. Two
        // fields of one name are needed to see how the fetcher joins them.
        response.addHeader("Set-Cookie", "a=1; Path=/");
        response.addHeader("Set-Cookie", "b=2");
        return response;
    });
    // Listening without a port lets the system pick a free one, so the URL is built from
    // serverPort() afterwards. The TCP server must listen before bind, which takes a listening
    // server and becomes its parent. Being declared after `server`, it is destroyed first and so
    // leaves its parent before the parent would delete it.
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    server.bind(&tcp);
    ExtensionFetcher fetcher;
    const QString url = QStringLiteral("http://127.0.0.1:%1/echo").arg(tcp.serverPort());
    // The number 42 has to reach the server as the text "42". The array value has no header text;
    // the request must go through in spite of it.
    auto response = fetchNow(fetcher, request({{"url", url}, {"method", "POST"}, {"headers", QJsonObject{{"X-Test", 42}, {"X-Skip", QJsonArray{}}}},
                                               {"bodyBase64", QString::fromLatin1(QByteArray("payload").toBase64())}}));
    ASSERT_TRUE(response) << response.error().description().toStdString();
    EXPECT_EQ((*response)[QStringLiteral("status")].toInt(), 201);
    EXPECT_EQ((*response)[QStringLiteral("statusText")].toString(), "Created");
    EXPECT_EQ((*response)[QStringLiteral("headers")].toObject()[QStringLiteral("x-reply")].toString(), "yes");
    // Repeated fields arrive joined as Node's fetch joins them, and as the socket route does.
    EXPECT_THAT((*response)[QStringLiteral("headers")].toObject()[QStringLiteral("set-cookie")].toString().split(QStringLiteral(", ")),
                ::testing::UnorderedElementsAre(QStringLiteral("a=1; Path=/"), QStringLiteral("b=2")));
    // The body comes back as base64 whatever its type, so it is decoded first and then parsed as
    // the JSON object the route built.
    const auto body = QJsonDocument::fromJson(QByteArray::fromBase64((*response)[QStringLiteral("bodyBase64")].toString().toLatin1())).object();
    EXPECT_EQ(body[QStringLiteral("header")].toString(), "42");
    EXPECT_EQ(body[QStringLiteral("body")].toString(), "payload");

    auto bad = fetchNow(fetcher, request({{"url", "no scheme"}}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().description(), "Invalid URL: no scheme");
}

// A server that goes silent, before its headers or in the middle of its body, ends the request
// as a time-out, in the words the socket route uses, never as a cancel nor as a whole answer.
TEST(ExtensionFetcherTest, ASilentServerIsATimeOut)
{
    // The empty case sends nothing at all. The other sends a full head that promises 100 bytes and
    // then 4 of them, "part", so the answer has begun but cannot be complete.
    for (const QByteArray& sent : {QByteArray(), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart")}) {
        QTcpServer tcp;
        ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
        // Holding the sockets keeps the connections open, since a closed one would be a failure of
        // another kind than silence. The vector is declared after the server and so is destroyed
        // before it; the sockets, which are children of the server, are thereby deleted once.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
            while (QTcpSocket* socket = tcp.nextPendingConnection()) {
                held.emplace_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, sent] {
                    if (socket->readAll().contains("\r\n\r\n") && !sent.isEmpty())
                        socket->write(sent);
                });
            }
        });
        ExtensionFetcher fetcher;
        // Short enough that the fetcher gives up long before fetchNow stops waiting.
        fetcher.setTransferTimeout(std::chrono::milliseconds(300));
        auto response = fetchNow(fetcher, request({{"url", QStringLiteral("http://127.0.0.1:%1/slow").arg(tcp.serverPort())}}));
        ASSERT_FALSE(response) << sent.toStdString();
        EXPECT_EQ(response.error().description(), "The request timed out.") << sent.toStdString();
    }
}

// A server that closes the connection in the middle of its body gave no answer: the script
// reads the network's failure, not the part that came as the whole body.
TEST(ExtensionFetcherTest, ABodyCutShortIsAFailure)
{
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        while (QTcpSocket* socket = tcp.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
                // disconnectFromHost sends what is still buffered before it closes, so the client
                // gets the head and the 4 bytes first and sees the end of the connection after
                // them.
                socket->disconnectFromHost();
            });
        }
    });
    ExtensionFetcher fetcher;
    auto response = fetchNow(fetcher, request({{"url", QStringLiteral("http://127.0.0.1:%1/cut").arg(tcp.serverPort())}}));
    ASSERT_FALSE(response) << QJsonDocument(response.value_or(QJsonObject())).toJson().toStdString();
    EXPECT_EQ(response.error().kind, ExtensionFetcher::FetchError::Kind::Network);
    EXPECT_FALSE(response.error().description().isEmpty());
}

// Answers the first request on `socket` with a chunked body that never ends, written as fast as
// it is taken.
void sendEndlessBody(QIODevice* socket)
{
    // Shared, because the handler outlives this function. Once set, later input on the connection
    // is ignored and a second head is not written into the running body.
    auto started = std::make_shared<bool>(false);
    // One HTTP chunk: the size in hexadecimal ("10000" for 65536), a line break, that many bytes
    // and a closing line break, 65545 bytes in all. A chunk of size zero would end the body, and
    // none is ever written.
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, started, chunk] {
        if (*started || !socket->readAll().contains("\r\n\r\n"))
            return;
        *started = true;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        socket->write(chunk);
    });
    // Each time bytes leave the socket another chunk is added, unless four chunks (262180 bytes)
    // already wait. Without this check the server's own buffer would grow with the speed
    // difference between the two sides.
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [socket, chunk] {
        if (socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    });
}

// A server whose body never ends, or announces more than the bound, fails the request with the
// sentence, on both routes, instead of the program holding all of it.
TEST(ExtensionFetcherTest, AResponseBodyPastTheBoundEndsTheRequest)
{
    // One MiB is 16 of the chunks above, so the seventeenth carries an endless body past the
    // bound.
    constexpr qint64 kBound = 1024 * 1024;
    const QString tooLarge = ExtensionFetcher::responseTooLargeSentence(kBound);

    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [&] {
        while (QTcpSocket* socket = tcp.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The property is read as each connection arrives, so one server can play both parts;
            // the loops below set it before they send their request. An empty "answer" selects the
            // default head, which announces 5000000000 bytes, a length that does not fit in 32
            // bits either, and sends 5.
            if (tcp.property("announce").toBool()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer = tcp.property("answer").toByteArray()] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        socket->write(answer.isEmpty() ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nstart") : answer);
                });
            } else {
                sendEndlessBody(socket);
            }
        }
    });
    for (const bool announce : {false, true}) {
        SCOPED_TRACE(announce ? "announced" : "endless");
        tcp.setProperty("announce", announce);
        ExtensionFetcher fetcher;
        fetcher.setMaxResponseBytes(kBound);
        auto response = fetchNow(fetcher, request({{"url", QStringLiteral("http://127.0.0.1:%1/big").arg(tcp.serverPort())}}));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().description(), tooLarge);
    }
    // The length told in answer to a HEAD request, or with a status that has no body, is of a
    // body that is not sent: the answer is whole, on both routes.
    tcp.setProperty("announce", true);
    // Both answers announce far more than the bound yet carry no body by the rules of HTTP: one
    // because the method is HEAD, the other because the status is 304. Judging by Content-Length
    // alone would refuse them.
    for (const auto& [method, answer, status] : {
             std::tuple{"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 200},
             std::tuple{"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5000000000\r\n\r\n", 304},
         }) {
        SCOPED_TRACE(status);
        tcp.setProperty("answer", QByteArray(answer));
        ExtensionFetcher fetcher;
        fetcher.setMaxResponseBytes(kBound);
        auto response = fetchNow(fetcher, request({{"url", QStringLiteral("http://127.0.0.1:%1/big").arg(tcp.serverPort())},
                                                   {"method", method}}));
        ASSERT_TRUE(response) << response.error().description().toStdString();
        EXPECT_EQ((*response)[QStringLiteral("status")].toInt(), status);
        // The announced length still reaches the script as header text, although no body came with
        // it.
        EXPECT_EQ((*response)[QStringLiteral("headers")].toObject()[QStringLiteral("content-length")].toString(), "5000000000");
    }

    // Declared before the local servers, so the folder with their socket files is removed after
    // they are gone.
    QTemporaryDir dir;
    QLocalServer local;
    ASSERT_TRUE(local.listen(dir.filePath("service.sock")));
    QObject::connect(&local, &QLocalServer::newConnection, &local, [&] {
        while (QLocalSocket* socket = local.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            sendEndlessBody(socket);
        }
    });
    ExtensionFetcher fetcher;
    fetcher.setMaxResponseBytes(kBound);
    // `socketPath` sends the request through the local socket; the URL still supplies the
    // request's path. The bound must hold here in the same words as over TCP.
    auto response = fetchNow(fetcher, request({{"url", "http://localhost/big"}, {"socketPath", dir.filePath("service.sock")}}));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().description(), tooLarge);

    // A second local server answers with a head alone, as the TCP cases above do, so that the HEAD
    // rule is checked on this route too.
    QLocalServer heads;
    ASSERT_TRUE(heads.listen(dir.filePath("heads.sock")));
    QObject::connect(&heads, &QLocalServer::newConnection, &heads, [&] {
        while (QLocalSocket* socket = heads.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (socket->readAll().contains("\r\n\r\n"))
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n");
            });
        }
    });
    auto head = fetchNow(fetcher, request({{"url", "http://localhost/big"}, {"method", "HEAD"}, {"socketPath", dir.filePath("heads.sock")}}));
    ASSERT_TRUE(head) << head.error().description().toStdString();
    EXPECT_EQ((*head)[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ((*head)[QStringLiteral("headers")].toObject()[QStringLiteral("content-length")].toString(), "5000000000");
    EXPECT_TRUE((*head)[QStringLiteral("bodyBase64")].toString().isEmpty());
}

TEST(ExtensionFetcherTest, SocketRouteThroughCurl)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("service.sock");
    QLocalServer local;
    ASSERT_TRUE(local.listen(socketPath));
    // Collects across reads, because head and body may arrive apart. The server answers once it
    // has both the blank line after the head and the whole of "body!", which proves that the body
    // was really sent.
    QByteArray received;
    QObject::connect(&local, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = local.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &received] {
            received += socket->readAll();
            if (!received.contains("\r\n\r\n") || !received.contains("body!"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            socket->flush();
            socket->disconnectFromServer();
        });
    });
    ExtensionFetcher fetcher;
    auto response = fetchNow(fetcher, request({{"url", "http://localhost/v1/ping"}, {"method", "POST"}, {"socketPath", socketPath},
                                               {"bodyBase64", QString::fromLatin1(QByteArray("body!").toBase64())}}));
    ASSERT_TRUE(response) << response.error().description().toStdString();
    EXPECT_EQ((*response)[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(QByteArray::fromBase64((*response)[QStringLiteral("bodyBase64")].toString().toLatin1()), "hello");
    EXPECT_EQ((*response)[QStringLiteral("headers")].toObject()[QStringLiteral("x-a")].toString(), "1");
    EXPECT_TRUE(received.startsWith("POST /v1/ping"));

    // Nothing listens at this path. The error must be of its own kind, SocketUnavailable, so that
    // callers can tell an absent service from a failure of the network.
    auto dead = fetchNow(fetcher, request({{"url", "http://localhost/"}, {"socketPath", dir.filePath("none.sock")}}));
    ASSERT_FALSE(dead);
    EXPECT_EQ(dead.error().kind, ExtensionFetcher::FetchError::Kind::SocketUnavailable);
}

TEST(ExtensionFetcherTest, CurlReportParsing)
{
    // The body itself holds a line that looks like the marker. The last marker must be the one
    // that splits body from report, so "abc", the line break and the first marker with its "x" all
    // stay in the body, and the two values of header "a" come back joined.
    QByteArray body;
    auto parsed = ExtensionFetcher::parseCurlReport(
        "abc\nKestrovaSocketResponse:x\nKestrovaSocketResponse:{\"info\":{\"http_code\":404},\"headers\":{\"a\":[\"1\",\"2\"]}}", body);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, 404);
    EXPECT_EQ(parsed->second[QStringLiteral("a")], "1, 2");
    EXPECT_EQ(body, "abc\nKestrovaSocketResponse:x");
    // In turn: a report without its marker, a status that is not a whole number, a report without
    // a status, and a header whose value is a text where a list is expected.
    for (const char* bad : {"no marker", "\nKestrovaSocketResponse:{\"info\":{\"http_code\":1.5},\"headers\":{}}",
                            "\nKestrovaSocketResponse:{\"info\":{},\"headers\":{}}", "\nKestrovaSocketResponse:{\"info\":{\"http_code\":1},\"headers\":{\"a\":\"x\"}}"})
        EXPECT_FALSE(ExtensionFetcher::parseCurlReport(bad, body)) << bad;
}

// Runs a loopback server next to the bridge under test. Its peers echo text with the prefix
// "echo:" and binary data unchanged, while the texts "bye", "huge" and "flood" make them close,
// send one oversized message or send many. A test drives the bridge through call, which waits for
// the reply, or through handle directly when the reply has to stay pending.
class WebSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            // The socket is a child of the server, which deletes it; `peers` only keeps the
            // pointers so that a test can watch the server's side.
            QWebSocket* peer = server.nextPendingConnection();
            peers.push_back(peer);
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [peer](const QString& m) {
                if (m == QLatin1String("bye"))
                    peer->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("done"));
                else if (m == QLatin1String("huge"))
                    peer->sendBinaryMessage(QByteArray(2 << 20, 'h'));
                else if (m == QLatin1String("flood"))
                    for (int i = 0; i < 64; ++i)
                        peer->sendBinaryMessage(QByteArray(256 << 10, 'f'));
                else
                    peer->sendTextMessage(QStringLiteral("echo:") + m);
            });
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, peer, [peer](const QByteArray& m) { peer->sendBinaryMessage(m); });
        });
    }
    HostCallResult call(const QString& method, std::vector<RenderValue> args)
    {
        std::optional<HostCallResult> result;
        bridge.handle(method, std::move(args), [&](HostCallResult r) { result = std::move(r); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(5))) << method.toStdString();
        return result.value_or(std::unexpected(QStringLiteral("timeout")));
    }
    static RenderValue options(QJsonObject object) { return RenderValue::fromJson(object); }

    // The bridge is declared last and so is destroyed first, while the server and its sockets
    // still exist.
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    std::vector<QWebSocket*> peers;
    ExtensionWebSocketBridge bridge{nullptr, QStringLiteral(KV_WEBSOCKET_MODULE)};
};

TEST_F(WebSocketTest, OpenSendReceiveClose)
{
    const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort());
    // A foreign scheme, a scheme in capitals and an empty text are all refused. The capitals show
    // that the comparison is exact.
    for (const char* bad : {"https://x", "WS://x", ""}) {
        auto refused = call("open", {options({{"url", bad}})});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), QStringLiteral("Invalid WebSocket URL: ") + bad);
    }
    auto opened = call("open", {options({{"url", url}})});
    ASSERT_TRUE(opened) << opened.error().toStdString();
    // The id ties all later calls to this connection. "receive" takes it as a bare number, whereas
    // "send", "ping" and "close" take an object with an `id` field.
    const auto id = (*opened)->toObject()[QStringLiteral("id")].toDouble();
    EXPECT_EQ((*opened)->toObject()[QStringLiteral("protocol")].toString(), "");

    ASSERT_TRUE(call("send", {options({{"id", id}, {"text", "hi"}})}));
    auto message = call("receive", {RenderValue::number(id)});
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)->toObject()[QStringLiteral("text")].toString(), "echo:hi");

    // With both fields given, `base64` wins: the two bytes come back as a binary message and the
    // text is not sent.
    ASSERT_TRUE(call("send", {options({{"id", id}, {"text", "ignored"}, {"base64", QString::fromLatin1(QByteArray("\x01\x02").toBase64())}})}));
    auto binary = call("receive", {RenderValue::number(id)});
    EXPECT_EQ((*binary)->toObject()[QStringLiteral("type")].toString(), "binary");
    EXPECT_EQ(QByteArray::fromBase64((*binary)->toObject()[QStringLiteral("base64")].toString().toLatin1()), QByteArray("\x01\x02"));

    // The ping leaves nothing to read: the next message received is the close that "bye" asks for.
    ASSERT_TRUE(call("ping", {options({{"id", id}})}));
    ASSERT_TRUE(call("send", {options({{"id", id}, {"text", "bye"}})}));
    auto closed = call("receive", {RenderValue::number(id)});
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)->toObject()[QStringLiteral("type")].toString(), "close");
    EXPECT_EQ((*closed)->toObject()[QStringLiteral("code")].toInt(), 1000);
    EXPECT_EQ((*closed)->toObject()[QStringLiteral("reason")].toString(), "done");
    EXPECT_FALSE((*closed)->toObject()[QStringLiteral("abnormal")].toBool());
    // The close is delivered to one read. Reading again is an error, while closing a connection
    // that is already closed still succeeds.
    auto gone = call("receive", {RenderValue::number(id)});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "The WebSocket is closed.");
    EXPECT_TRUE(call("close", {options({{"id", id}})}));
    EXPECT_EQ(call("frobnicate", {}).error(), "Unknown host call 'websocket.frobnicate'.");
}

// A connection holds a bounded amount: one message past the largest, or messages the script
// leaves unread past four times that, close it (1009), and the script's next read is the close.
TEST_F(WebSocketTest, AMessageTooLargeOrTooManyUnreadCloseTheConnection)
{
    struct Case {
        const char* ask;
        const char* reason; // empty: the library's own
    };
    // The largest message is set to 1 MiB, so the bound for unread messages becomes 4 MiB.
    bridge.setMaxMessageBytes(1 << 20);
    for (const Case c : {Case{"huge", ""}, Case{"flood", "Kestrova closed the WebSocket: the server sent more than the extension read."}}) {
        SCOPED_TRACE(c.ask);
        auto opened = call("open", {options({{"url", QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())}})});
        ASSERT_TRUE(opened) << opened.error().toStdString();
        const auto id = (*opened)->toObject()[QStringLiteral("id")].toDouble();
        ASSERT_TRUE(testing::waitUntil([&] { return !peers.empty(); }));
        // A QPointer turns null when its socket is deleted, so the wait below ends whether the
        // peer is merely disconnected or already gone.
        QPointer<QWebSocket> peer = peers.back();
        ASSERT_TRUE(call("send", {options({{"id", id}, {"text", c.ask}})}));
        // The script reads nothing until the server has been let go.
        ASSERT_TRUE(testing::waitUntil([&] { return !peer || peer->state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(30)));
        auto closed = call("receive", {RenderValue::number(id)});
        ASSERT_TRUE(closed);
        const QJsonObject message = (*closed)->toObject();
        EXPECT_EQ(message[QStringLiteral("type")].toString(), "close") << message[QStringLiteral("type")].toString().toStdString();
        EXPECT_EQ(message[QStringLiteral("code")].toInt(), 1009);
        if (*c.reason)
            EXPECT_EQ(message[QStringLiteral("reason")].toString(), c.reason);
    }
}

TEST_F(WebSocketTest, CloseAllAnswersPendingCalls)
{
    auto opened = call("open", {options({{"url", QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())}})});
    ASSERT_TRUE(opened);
    const auto id = (*opened)->toObject()[QStringLiteral("id")].toDouble();
    std::optional<HostCallResult> pending;
    // The server has sent nothing, so this read stays pending. The check follows closeAll with no
    // turn of the event loop between them, so closeAll itself has to answer the read, and with an
    // error.
    bridge.handle("receive", {RenderValue::number(id)}, [&](HostCallResult r) { pending = r; });
    bridge.closeAll();
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(*pending);
    EXPECT_FALSE(call("send", {options({{"id", id}, {"text", "x"}})}));
}

// Without its module a connection cannot be opened, and the script hears why.
TEST(WebSocketModule, AMissingModuleRefusesToOpenWithItsSentence)
{
    // The path names no file, so the module cannot be loaded. Both replies are checked without
    // waiting: the refusals must come before handle returns.
    ExtensionWebSocketBridge bridge(nullptr, QStringLiteral("/nonexistent/libkestrova-websocket.so"));
    std::optional<HostCallResult> opened;
    bridge.handle("open", {RenderValue::fromJson(QJsonObject{{"url", "ws://127.0.0.1:9"}})}, [&](HostCallResult r) { opened = r; });
    ASSERT_TRUE(opened.has_value());
    ASSERT_FALSE(*opened);
    EXPECT_EQ(opened->error(), ExtensionWebSocketBridge::moduleMissing());
    std::optional<HostCallResult> sent;
    // No connection was ever opened, so id 1 is unknown; a send to it gets the same error as a
    // send to a closed connection.
    bridge.handle("send", {RenderValue::fromJson(QJsonObject{{"id", 1}, {"text", "x"}})}, [&](HostCallResult r) { sent = r; });
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->error(), ExtensionWebSocketBridge::closedError());
}

} // namespace
} // namespace kv::extensions
