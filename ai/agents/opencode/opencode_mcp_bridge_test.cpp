/*
 * Drives the MCP bridge as an HTTP client would and compares status lines, JSON replies, tool
 * calls and turn events with what is expected. The head parser is tested alone on byte strings;
 * the rest goes through a fixture that opens a real bridge on loopback and plays the tool host. A
 * request travels from a socket through the bridge into the fixture's invoke callback, which
 * records it and answers at once or when the test says so. Bridge and test share one thread, so a
 * test has to spin the event loop for the bridge to make progress.
 */
#include "ai/agents/opencode/opencode_mcp_bridge.h"

#include "testing/event_loop.h"
#include "testing/missing_tcp_module.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;

const QString bearer = QStringLiteral("B-1234");

// Builds a request with the fixed token above, which suits the parser but not a live bridge, whose
// token is its own. A null auth gives the usual bearer value, and another value is sent as it
// stands. Extra headers must bring their own CR LF.
QByteArray request(const QByteArray& body, const QByteArray& extraHeaders = {}, const QByteArray& auth = {})
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + (auth.isNull() ? "Bearer " + bearer.toUtf8() : auth)
           + "\r\n" + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Besides the status of each refusal, the table fixes which check wins. The over-long head that
// has already ended carries no token either, yet expects 400 and not 403, so its length is judged
// before its authorization. The two lengths around 1 MiB mark the border: 1048576 passes and
// 1048577 is refused.
TEST(LoopbackRequestHead, RefusesWhatIsNotExactlyTheOneRequestWeServe)
{
    const QByteArray good = "Authorization: Bearer B-1234\r\nContent-Length: 5\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray status; // empty: accepted
    } cases[] = {
        {"accepted", "POST /mcp HTTP/1.1\r\n" + good + "\r\n", {}},
        {"lower-case method", "post /mcp HTTP/1.1\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"GET", "GET /mcp HTTP/1.1\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"trailing slash", "POST /mcp/ HTTP/1.1\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"query", "POST /mcp?x=1 HTTP/1.1\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"HTTP/1.0", "POST /mcp HTTP/1.0\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"no bearer", "POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "403 Forbidden"},
        {"lower-case bearer", "POST /mcp HTTP/1.1\r\nAuthorization: bearer B-1234\r\nContent-Length: 5\r\n\r\n",
         "403 Forbidden"},
        {"one character off", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1235\r\nContent-Length: 5\r\n\r\n",
         "403 Forbidden"},
        {"blank before the colon", "POST /mcp HTTP/1.1\r\nAuthorization : Bearer B-1234\r\nContent-Length: 5\r\n\r\n",
         "403 Forbidden"},
        {"origin", "POST /mcp HTTP/1.1\r\n" + good + "Origin: http://127.0.0.1\r\n\r\n", "403 Forbidden"},
        {"header without colon", "POST /mcp HTTP/1.1\r\n" + good + "Broken\r\n\r\n", "400 Bad Request"},
        {"repeated length", "POST /mcp HTTP/1.1\r\n" + good + "content-length: 5\r\n\r\n", "400 Bad Request"},
        {"head not UTF-8", "POST /mcp HTTP/1.1\r\n" + good + "X: \xff\r\n\r\n", "400 Bad Request"},
        {"transfer encoding", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1234\r\nTransfer-Encoding: chunked\r\n\r\n",
         "413 Content Too Large"},
        {"no length", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1234\r\n\r\n", "413 Content Too Large"},
        {"length 0", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1234\r\nContent-Length: 0\r\n\r\n",
         "413 Content Too Large"},
        {"length above 1 MiB", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1234\r\nContent-Length: 1048577\r\n\r\n",
         "413 Content Too Large"},
        {"length of 1 MiB", "POST /mcp HTTP/1.1\r\nAuthorization: Bearer B-1234\r\nContent-Length: 1048576\r\n\r\n", {}},
        {"8193 bytes without the end of the head", "POST /mcp HTTP/1.1\r\nX: " + QByteArray(8193, 'a'),
         "431 Request Header Fields Too Large"},
        {"a head longer than 8192 bytes already ended", "POST /mcp HTTP/1.1\r\nX: " + QByteArray(8200, 'a') + "\r\n\r\n",
         "400 Bad Request"},
        // Only CR LF ends a line: a lone LF stays inside the line it sits in.
        {"request line ended by a lone LF", "POST /mcp HTTP/1.1\nX: 1\r\n" + good + "\r\n", "405 Method Not Allowed"},
        {"lone LF inside a header value", "POST /mcp HTTP/1.1\r\nX: a\nb\r\n" + good + "\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result has three states: nothing while the head is still incomplete, a value once it
        // is accepted, or an error holding the status to send. An accepted head is mapped to an
        // empty status here so that one comparison covers both outcomes.
        const auto head = readLoopbackRequestHead(c.bytes, bearer);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->has_value() ? QByteArray() : head->error(), c.status);
    }
    EXPECT_FALSE(readLoopbackRequestHead("POST /mcp HTTP/1.1\r\nX: 1\r\n", bearer)) << "waits for the rest";
    // A head of exactly 8192 bytes is accepted.
    QByteArray exact = "POST /mcp HTTP/1.1\r\n" + good;
    // The request line takes 20 bytes and the two good headers 49, so 69 are there already; the
    // name, colon and blank take 3 more, which leaves 8120 letters to reach 8192. The CR LF CR LF
    // that ends the head is added later and does not count towards the limit.
    exact += "X: " + QByteArray(8192 - exact.size() - 3, 'a');
    ASSERT_EQ(exact.size(), 8192);
    const auto exactHead = readLoopbackRequestHead(exact + "\r\n\r\n", bearer);
    ASSERT_TRUE(exactHead);
    EXPECT_TRUE(*exactHead);
}

// A bridge on a real loopback listener, spoken to through raw sockets.
class BridgeTest : public ::testing::Test {
protected:
    // Starts a bridge for the given tools and checks that the configuration it returns names this
    // bridge's own port and token. It returns void because the ASSERT macros need that, and a
    // failed one leaves this method but not the calling test. Calling it again replaces the
    // bridge, while the recorded calls, events and failures stay until the test clears them.
    void open(std::vector<AITool> tools, std::optional<qint64> maxCalls = {})
    {
        AIToolSession session;
        session.tools = std::move(tools);
        session.maxCalls = maxCalls;
        // The callback is stored before it is answered, so both modes take the same path: with
        // autoAnswer the result is delivered while the bridge is still inside invoke, otherwise it
        // waits in pending for the test.
        session.invoke = [this](const AIToolCall& call, std::function<void(AIToolResult)> done) {
            calls.push_back(call);
            pending.push_back(std::move(done));
            if (autoAnswer)
                answerNext();
        };
        bridge = OpenCodeMCPBridge::create(
            session, [this](AIStreamEvent event) { events.push_back(event); },
            [this](QString message) { failures.push_back(message); }, scheduler);
        auto configuration = bridge->start();
        ASSERT_TRUE(configuration) << configuration.error().toStdString();
        const QJsonObject config = QJsonDocument::fromJson(configuration->toUtf8()).object();
        const QJsonObject server = config["mcp"].toObject()["servers"].toObject()[bridge->serverName()].toObject();
        EXPECT_EQ(server["url"].toString(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(bridge->port()));
        EXPECT_EQ(server["headers"].toObject()["Authorization"].toString(), "Bearer " + bridge->bearer());
    }
    void answerNext()
    {
        // The callback is taken out of the list before it runs, because finishing one call can
        // make the bridge start the next, which appends to pending in the middle of this method.
        // The id comes from the latest call, which fits the oldest callback only because calls run
        // one at a time. At least one callback must be pending.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(AIToolResult{calls.back().id, result, false});
    }
    std::unique_ptr<QTcpSocket> connectSocket()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, bridge->port());
        EXPECT_TRUE(testing::waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 10s));
        return socket;
    }
    // Everything the bridge sent before it closed the connection.
    QByteArray answerTo(QTcpSocket& socket, std::chrono::milliseconds wait = 20s)
    {
        // Reads until the peer has closed, so it works only for exchanges that end with the
        // connection. A timeout is not reported: the bytes so far are returned, and an empty
        // result alone does not tell a silent close from a bridge that is still holding on.
        QByteArray all;
        testing::waitUntil(
            [&] {
                all += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            wait);
        return all + socket.readAll();
    }
    QByteArray exchange(const QByteArray& bytes)
    {
        auto socket = connectSocket();
        socket->write(bytes);
        return answerTo(*socket);
    }
    QByteArray rpc(const QJsonObject& message)
    {
        return exchange(request(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    static QJsonObject body(const QByteArray& response)
    {
        // Skips the four bytes of the blank line that ends the head. An empty response gives an
        // empty object, so a missing answer shows up as failed comparisons in the test and not as
        // a crash.
        return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
    }
    QByteArray bearerRequest(const QByteArray& body) const
    {
        // Carries the token of the bridge that is open now, so it has to be built after open() and
        // again after the bridge is replaced.
        return "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + bridge->bearer().toUtf8()
               + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    QByteArray call(const char* id, const char* tool, const QJsonValue& arguments = QJsonValue::Undefined)
    {
        // Leaving out the last parameter leaves the "arguments" member out of the message, which
        // is not the same as sending null. The id goes out as a JSON string.
        QJsonObject params{{"name", tool}};
        if (!arguments.isUndefined())
            params.insert("arguments", arguments);
        return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}})
            .toJson(QJsonDocument::Compact);
    }

    // Declared before the bridge that is given it, so it is destroyed after the bridge.
    QtScheduler scheduler{QCoreApplication::instance()};
    std::shared_ptr<OpenCodeMCPBridge> bridge;
    std::vector<AIToolCall> calls;
    std::vector<std::function<void(AIToolResult)>> pending;
    std::vector<AIStreamEvent> events;
    QStringList failures;
    // Looked up at every invocation, so a test may change it before or after open().
    bool autoAnswer = true;
    QString result = QStringLiteral("ok");
};

AITool tool(const char* name)
{
    // The last two strings are the group and label seen in the events and in front of the
    // description: "Files: Read", a line break, then "Reads a file".
    return AITool{QString::fromLatin1(name), QStringLiteral("Reads a file"),
                  JSONValue::fromQJsonValue(QJsonObject{{"type", "object"}}), QStringLiteral("Files"),
                  QStringLiteral("Read")};
}

TEST_F(BridgeTest, RefusalsAreBareStatusesByteForByte)
{
    open({tool("read")});
    const QByteArray refusal = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                               "Connection: close\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(exchange("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"), refusal);
    // This request is well formed but has the fixed token, so a wrong token must give the same
    // bytes as a missing one.
    EXPECT_EQ(exchange(request("{}")), refusal) << "another bridge's token";
    EXPECT_TRUE(exchange(bearerRequest("[1]")).startsWith("HTTP/1.1 400 Bad Request\r\n"));
    // Without an id the message is a notification. It names a tool that exists, so the empty call
    // list below shows that the missing id, and not an unknown name, kept the tool from running.
    const QByteArray notification = exchange(bearerRequest(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"tool_0"}})"));
    EXPECT_EQ(notification, "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(calls.empty()) << "a notification runs no tool";
}

TEST_F(BridgeTest, AnswersTheProtocolsMessages)
{
    open({tool("read"), tool("write"), tool("list")});
    auto send = [&](const QByteArray& json) {
        const QByteArray response = exchange(bearerRequest(json));
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.toStdString();
        return body(response);
    };
    // A known protocol version is echoed. An unknown one, one that is a number and params of null
    // all fall back to 2025-06-18 instead of failing the handshake. The params are pasted in as
    // raw JSON, so the last case sends a real null.
    const struct {
        const char* params;
        const char* version;
    } versions[] = {{R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
                    {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
                    {R"({"protocolVersion":20250326})", "2025-06-18"},
                    {"null", "2025-06-18"}};
    for (const auto& v : versions) {
        const QJsonObject reply = send(QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + v.params + "}");
        EXPECT_EQ(reply["result"].toObject()["protocolVersion"].toString(), v.version) << v.params;
    }
    const QJsonObject ping = send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
    EXPECT_EQ(ping, (QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"result", QJsonObject{}}}));
    // An id that is present but null still makes a request that gets an answer, unlike one with no
    // id at all. isNull() is false for a missing member, so the reply must really contain the
    // null.
    EXPECT_TRUE(send(R"({"jsonrpc":"2.0","id":null,"method":"ping"})").value("id").isNull());
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":"x","method":"resources/list"})")["error"].toObject(),
              (QJsonObject{{"code", -32601}, {"message", "Method not found"}}));

    const QJsonArray tools = send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")["result"].toObject()["tools"].toArray();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools[2].toObject()["name"].toString(), "tool_2");
    EXPECT_EQ(tools[0].toObject()["description"].toString(), "Files: Read\nReads a file");
    EXPECT_EQ(tools[0].toObject()["inputSchema"].toObject(), (QJsonObject{{"type", "object"}}));

    // With three tools the valid names are tool_0 to tool_2, so tool_3 is out of range; "read" is
    // the tool's own name, not the one offered to the client; and a text is no argument object.
    // Each refusal is a normal result marked as an error, not a JSON-RPC error, and leaves no call
    // or event behind.
    for (const QByteArray& refused : {call("a", "tool_3"), call("b", "read"), call("c", "tool_0", "text")}) {
        const QJsonObject reply = send(refused);
        EXPECT_EQ(reply["result"].toObject()["isError"], true) << refused.toStdString();
        EXPECT_EQ(reply["result"].toObject()["content"].toArray()[0].toObject()["text"].toString(),
                  "Unknown tool or invalid arguments.");
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(events.empty());

    // Index 1 has to lead back to the second tool, "write", and arguments that were left out reach
    // it as an empty object.
    const QJsonObject ran = send(call("d", "tool_1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "write");
    EXPECT_EQ(calls[0].arguments, "{}");
    EXPECT_EQ(ran["result"].toObject()["content"].toArray()[0].toObject()["text"].toString(), "ok");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], AIStreamEvent::makeToolCall(calls[0].id, "Files", "Read"));
    EXPECT_EQ(events[1], AIStreamEvent::makeToolResult(calls[0].id, false));
}

TEST_F(BridgeTest, CallsRunOneAtATimeInTheOrderTheyCame)
{
    autoAnswer = false;
    open({tool("read")});
    auto first = connectSocket();
    first->write(bearerRequest(call("1", "tool_0", QJsonObject{{"path", "a"}})));
    // The second client connects only after the first call has started; otherwise the order in
    // which the two arrive would not be fixed.
    ASSERT_TRUE(testing::waitUntil([&] { return calls.size() == 1; }, 10s));
    auto second = connectSocket();
    second->write(bearerRequest(call("2", "tool_0", QJsonObject{{"path", "b"}})));
    // Nothing signals that a call is being held back, so the loop runs for a while to give the
    // bridge time to start it wrongly.
    testing::spinFor(200ms);
    EXPECT_EQ(calls.size(), 1u) << "the second waits for the turn";
    answerNext();
    ASSERT_TRUE(testing::waitUntil([&] { return calls.size() == 2; }, 10s));
    EXPECT_EQ(calls[1].arguments, R"({"path":"b"})");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].kind, AIStreamEvent::Kind::toolResult);
    EXPECT_EQ(events[2].kind, AIStreamEvent::Kind::toolCall) << "the second starts after the first's result";
    answerNext();
    EXPECT_TRUE(answerTo(*first).startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(answerTo(*second).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(BridgeTest, TheCallLimitAndTheOutputBudgetEndTheTurn)
{
    // The limit counts started calls: two are answered, and the third is met with a closed
    // connection, one failure message and a stopped bridge.
    open({tool("read")}, 2);
    EXPECT_TRUE(exchange(bearerRequest(call("1", "tool_0"))).startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(exchange(bearerRequest(call("2", "tool_0"))).startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(exchange(bearerRequest(call("3", "tool_0"))), QByteArray()) << "no answer, the connection closes";
    EXPECT_EQ(failures, QStringList{"Stopped after 2 rounds of tool calls."});
    EXPECT_TRUE(bridge->isStopped());
    EXPECT_EQ(calls.size(), 2u);

    failures.clear();
    calls.clear();
    // Each result of 40000 characters is cut to 32768 plus the truncation mark. Four of them,
    // 131072 characters without the marks, are still delivered. The fifth request ends the turn
    // before its tool is invoked, which is why the call count stays at four.
    result = QString(40000, QLatin1Char('x'));
    open({tool("read")});
    for (int i = 0; i < 4; ++i) {
        const QJsonObject reply = body(exchange(bearerRequest(call("n", "tool_0"))));
        const QString text = reply["result"].toObject()["content"].toArray()[0].toObject()["text"].toString();
        EXPECT_EQ(text, QString(32768, QLatin1Char('x')) + "\n…truncated.") << i;
    }
    EXPECT_EQ(exchange(bearerRequest(call("5", "tool_0"))), QByteArray());
    EXPECT_EQ(failures, QStringList{"OpenCode returned an oversized response."});
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(BridgeTest, AtMostSixteenConnectionsAreServedAtOnce)
{
    open({tool("read")});
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // An unfinished request line keeps each connection waiting for more input and so occupies its
    // place.
    for (int i = 0; i < OpenCodeMCPBridge::connectionLimit; ++i) {
        idle.push_back(connectSocket());
        idle.back()->write("POST /mcp HTTP/1.1\r\n"); // and nothing more for now
    }
    auto seventeenth = connectSocket(); // the kernel accepts it; the bridge does not serve it yet
    seventeenth->write(bearerRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    testing::spinFor(500ms);
    EXPECT_TRUE(seventeenth->readAll().isEmpty());
    // Dropping one idle client frees a place. The request of the seventeenth has been waiting in
    // its connection since it was written, so it is answered without being sent again.
    idle.front()->abort();
    const QByteArray answer = answerTo(*seventeenth);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.toStdString();
}

TEST_F(BridgeTest, APieceMealBodyIsAssembledAndAStalledClientIsDropped)
{
    open({tool("read")});
    const QByteArray whole = bearerRequest(R"({"jsonrpc":"2.0","id":3,"method":"ping"})") + "trailing bytes";
    auto socket = connectSocket();
    // Nine bytes at a time cut the request at awkward places: "POST /mcp", then " HTTP/1.1", then
    // a CR LF with the start of "Authorization". Flushing and spinning between the pieces keeps
    // them from being gathered into one write. What follows the declared length must not disturb
    // the answer.
    for (qsizetype i = 0; i < whole.size(); i += 9) {
        socket->write(whole.mid(i, 9));
        socket->flush();
        testing::spinFor(2ms);
    }
    EXPECT_EQ(body(answerTo(*socket))["id"], 3);

    auto stalled = connectSocket();
    stalled->write("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + bridge->bearer().toUtf8()
                   + "\r\nContent-Length: 10\r\n\r\n{");
    EXPECT_EQ(answerTo(*stalled, 15s), QByteArray()) << "closed after 5 s without an answer";
    // The empty answer above could also come from a wait that ran out, so the closed state is
    // checked as well.
    EXPECT_EQ(stalled->state(), QAbstractSocket::UnconnectedState);
}

// A client that ends its side of the stream once it has sent (as a shell pipe into a socket
// does) still reads the answer: of its whole request, when ready, or the refusal of a part.
TEST_F(BridgeTest, AClientThatEndsItsSideStillGetsItsAnswer)
{
    open({tool("read")});
    autoAnswer = false;
    // Uses a plain socket because it needs to shut down the sending side alone. Connecting may
    // block here although the bridge runs on the same thread: the kernel completes the handshake
    // for a listening socket, and the short request fits into its buffers.
    const auto halfClosed = [&](const QByteArray& bytes) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(bridge->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
        ::shutdown(fd, SHUT_WR);
        QByteArray all;
        bool ended = false;
        testing::waitUntil(
            [&] {
                // The tool answers once the bridge has seen the end of the client's side.
                if (!pending.empty())
                    answerNext();
                char chunk[4096];
                // The read must not block, since that would stop the event loop the bridge needs
                // in order to answer. A negative result means nothing has come yet and the loop
                // goes on; zero means the bridge has closed its side.
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0)
                    all.append(chunk, got);
                ended = got == 0;
                return ended;
            },
            20s);
        EXPECT_TRUE(ended) << "the bridge never closed the connection";
        ::close(fd);
        return all;
    };
    const QByteArray ping = halfClosed(bearerRequest(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"));
    EXPECT_TRUE(ping.startsWith("HTTP/1.1 200 OK\r\n")) << ping.toStdString();
    EXPECT_EQ(body(ping)["id"], 3);
    const QByteArray called = halfClosed(bearerRequest(call("c1", "tool_0")));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(body(called)["result"].toObject()["content"].toArray()[0].toObject()["text"], "ok") << called.toStdString();
    // One byte of ten followed by the end of the stream can never become a whole body, so it is
    // refused with 400 at once. A client that merely stalls may still send more, and is dropped
    // without an answer after its time.
    const QByteArray part = halfClosed("POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + bridge->bearer().toUtf8()
                                       + "\r\nContent-Length: 10\r\n\r\n{");
    EXPECT_TRUE(part.startsWith("HTTP/1.1 400 Bad Request\r\n")) << part.toStdString();
}

TEST_F(BridgeTest, StoppingEndsWaitingCallsWithoutAnAnswer)
{
    autoAnswer = false;
    open({tool("read")});
    auto running = connectSocket();
    running->write(bearerRequest(call("1", "tool_0")));
    ASSERT_TRUE(testing::waitUntil([&] { return calls.size() == 1; }, 10s));
    auto waiting = connectSocket();
    waiting->write(bearerRequest(call("2", "tool_0")));
    testing::spinFor(200ms);
    // The second stop must change nothing. Both the running call and the one still waiting for its
    // turn lose their connections without a byte, and stopping on purpose reports no failure.
    bridge->stop();
    bridge->stop();
    EXPECT_EQ(answerTo(*waiting), QByteArray());
    EXPECT_EQ(answerTo(*running), QByteArray());
    // The callback outlives the stop, so the bridge has to accept a late result and ignore it. The
    // single event is the start of the first call; the waiting call never got that far.
    answerNext(); // the tool's late result goes nowhere
    EXPECT_EQ(events.size(), 1u) << "no result event after the stop";
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(BridgeTest, RefusedMessagesLeaveTheTurnRunning)
{
    open({tool("read")});
    // In order: no JSON, an array, a bare string, a wrong protocol version, no method, and a
    // method that is no string. Unlike an exceeded call limit, such a message costs its own
    // connection and not the turn.
    for (const QByteArray& refused : {QByteArray("not json"), QByteArray("[1]"), QByteArray("\"ping\""),
                                      QByteArray(R"({"jsonrpc":"1.0","id":1,"method":"ping"})"),
                                      QByteArray(R"({"jsonrpc":"2.0","id":1})"),
                                      QByteArray(R"({"jsonrpc":"2.0","id":1,"method":7})")}) {
        EXPECT_EQ(exchange(bearerRequest(refused)),
                  "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                  "Connection: close\r\nContent-Length: 0\r\n\r\n")
            << refused.toStdString();
    }
    // One byte of body is enough, because the declared length is refused from the head alone.
    const QByteArray tooLong = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + bridge->bearer().toUtf8()
                               + "\r\nContent-Length: 1048577\r\n\r\n{";
    EXPECT_TRUE(exchange(tooLong).startsWith("HTTP/1.1 413 Content Too Large\r\n"));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(bridge->isStopped());

    // A body of exactly the largest length is read whole and answered.
    QByteArray largest = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
    // The message has 40 bytes, so 1048536 blanks fill it up to 1 MiB. Blanks after the closing
    // brace are valid JSON.
    largest += QByteArray(1048576 - largest.size(), ' ');
    EXPECT_EQ(body(exchange(bearerRequest(largest)))["id"], 9);
}

// Reads the resident memory of this process from Linux's proc file system, on a line such as
// "VmRSS:  1234 kB". The number parser skips the blanks in front and stops before the unit.
// Without such a line there is no value.
std::optional<qint64> residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return std::nullopt;
}

TEST_F(BridgeTest, BytesAfterTheRequestAreNotHeldWhileItsToolRuns)
{
    autoAnswer = false;
    open({tool("read")});
    const std::string head = bearerRequest(call("1", "tool_0")).toStdString();
    const quint16 port = bridge->port();
    // The client sends 160 MiB after its request while the tool is still running. Had the bridge
    // kept those bytes, the process would grow by about 163840 kB, well over the 65536 kB allowed
    // below. The client lives in the same process, so its own memory counts in the measurement
    // too.
    constexpr qint64 flood = 160LL << 20;
    std::atomic<bool> sent = false, received = false;
    std::string response;
    const std::optional<qint64> before = residentKilobytes();
    ASSERT_TRUE(before);
    // A blocking client in its own thread, so that its own buffers stay small.
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(64 * 1024, 'x');
            for (qint64 n = 0; n < flood;) {
                const ssize_t wrote = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (wrote <= 0)
                    break;
                n += wrote;
            }
            sent = true;
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                response.append(buffer, std::size_t(got));
        }
        // Set again outside the branch so that a failed connection also releases the waiting test
        // thread.
        sent = true;
        received = true;
        if (fd >= 0)
            ::close(fd);
    });
    const bool flooded = testing::waitUntil([&] { return sent.load(); }, 120s);
    // Measured before the tool is answered, because the finished request would let the bridge free
    // what it had held.
    const std::optional<qint64> after = residentKilobytes();
    if (!pending.empty())
        answerNext();
    const bool answered = testing::waitUntil([&] { return received.load(); }, 60s);
    // Joining comes before the assertions: one that returned early would destroy a joinable
    // thread, which terminates the process. It also makes reading the response here free of a race
    // with the client.
    client.join();
    ASSERT_TRUE(flooded && answered);
    ASSERT_TRUE(after);
    EXPECT_LT(*after - *before, 64 * 1024) << "kilobytes kept for " << (flood >> 10) << " kilobytes sent";
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
}

// Without the network module the turn cannot offer its tools, and says why rather than starting.
TEST(BridgeModule, AMissingModuleRefusesToStartWithItsReason)
{
    QtScheduler scheduler;
    // Creating the bridge does not need the module, so it comes before the module is hidden and
    // the failure belongs to start() alone. The port stays 0 because no listener was opened.
    auto bridge = OpenCodeMCPBridge::create({}, [](AIStreamEvent) {}, [](QString) {}, scheduler);
    const testing::MissingTcpModule missing;
    const auto started = bridge->start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().contains(testing::MissingTcpModule::path)) << started.error().toStdString();
    EXPECT_EQ(bridge->port(), 0);
}

TEST_F(BridgeTest, AListenerThatCannotAcceptEndsTheTurn)
{
    open({tool("read")});
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(bridge->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes this connection by itself; the bridge has not accepted it yet, since
    // the event loop does not run before the limit is lowered.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // No descriptor is left for the bridge to accept the connection with.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Duplicating a descriptor returns the lowest free number, and the limit is one above the
    // highest number allowed. If 23 is the lowest free one, a limit of 23 leaves 0 to 22, which
    // are taken, so accepting must fail while open descriptors go on working.
    const int lowestFree = ::dup(fd);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool failed = testing::waitUntil([&] { return !failures.isEmpty(); }, 20s);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(fd);
    // Checked only after the old limit is back, so that a failure here does not leave the later
    // tests without descriptors.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failures, QStringList{"Could not connect to the server."});
    EXPECT_TRUE(bridge->isStopped());
}

} // namespace
} // namespace kv
