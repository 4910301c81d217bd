/*
 * Serves one turn's tools over a small loopback HTTP server that accepts JSON-RPC messages. A
 * connection passes from accept() through a reading step that checks the head and collects the
 * body, then to respond(), whose Reply comes back through a callback and is written by
 * writeAnswer() and sendRest(). Tool calls pass through a queue, takeTurn() and releaseTurn(), so
 * a reply can come long after its request. Callbacks hold weak pointers to the bridge and the
 * exchange, because either can be gone by the time they run. After stop(), m_stopped stays set and
 * late results are discarded.
 */
#include "ai/agents/opencode/opencode_mcp_bridge.h"

#include "ai/agents/opencode/opencode_server.h"
#include "platform/network/tcp_sockets.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QSocketNotifier>
#include <QUuid>

#include <map>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The translation context is named by hand because the bridge is not a QObject and has no tr() of
// its own.
QString bridgeText(const char* text)
{
    return QCoreApplication::translate("OpenCodeMCPBridge", text);
}

// headLimit is also the size of a single read. requestLimit runs from the accepting of a
// connection to the last byte of its body, not over the time a tool takes.
constexpr qsizetype headLimit = 8192;
constexpr qsizetype bodyLimit = 1048576;
constexpr auto requestLimit = 5s;

const QByteArray badRequest = "400 Bad Request";
const QByteArray forbidden = "403 Forbidden";
const QByteArray notAllowed = "405 Method Not Allowed";
const QByteArray tooLarge = "413 Content Too Large";
const QByteArray headTooLarge = "431 Request Header Fields Too Large";

// Equal bytes, in a time that does not depend on where they first differ.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    // Unequal sizes must set the difference at the start, because missing bytes are compared as
    // zero: "ab" and "ab" followed by a zero byte would otherwise count as equal.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= x ^ y;
    }
    return difference == 0;
}

// Strips spaces and tabs at both ends, so " 12\t" gives "12". A value made of blanks alone gives
// an empty array, since the first loop stops at the end.
QByteArray trimmedBlanks(QByteArrayView value)
{
    qsizetype begin = 0, end = value.size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\t'))
        ++begin;
    while (end > begin && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    return value.sliced(begin, end - begin).toByteArray();
}

// A tool's failure is still a JSON-RPC result, marked by isError, and not a JSON-RPC error. The
// caller can thus read the text of what went wrong.
QJsonObject toolResultValue(const QString& text, bool isError)
{
    return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}, {"isError", isError}};
}

} // namespace

// The outer optional tells "read more" apart from a decision. The checks run in a fixed order and
// the first that fails picks the status, so a well-formed head with a wrong token gets 403
// whatever its length header says.
std::optional<std::expected<LoopbackRequestHead, QByteArray>> readLoopbackRequestHead(const QByteArray& buffer,
                                                                                     const QString& bearer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Without a terminator, a buffer of 8192 bytes still waits for more and one of 8193 is
    // refused. This bounds what a peer can make the bridge hold before it has shown the token.
    if (end < 0) {
        if (buffer.size() > headLimit)
            return std::unexpected(headTooLarge);
        return std::nullopt;
    }
    if (end > headLimit)
        return std::unexpected(badRequest);
    const QByteArray head = buffer.left(end);
    // Decoding serves as a validity check for UTF-8. The parsing below works on the raw bytes, so
    // offsets into the buffer stay byte offsets.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    if (decoder.hasError())
        return std::unexpected(badRequest);
    // Only CR LF separates lines; a lone CR or LF is part of the line it sits in.
    std::vector<QByteArray> parts;
    // Even an empty head yields one part, so parts.front() below is valid.
    for (qsizetype from = 0;;) {
        const qsizetype next = head.indexOf("\r\n", from);
        if (next < 0) {
            parts.push_back(head.mid(from));
            break;
        }
        parts.push_back(head.mid(from, next - from));
        from = next + 2;
    }
    // The whole line is compared, so another method, path, query or HTTP version is refused with
    // the same 405.
    if (parts.front() != "POST /mcp HTTP/1.1")
        return std::unexpected(notAllowed);
    std::map<QByteArray, QByteArray> headers;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const qsizetype colon = parts[i].indexOf(':');
        if (colon < 0)
            return std::unexpected(badRequest);
        // Names are lowered before the lookup, so "Content-Length" and "content-length" count as
        // duplicates. Refusing a repeated header leaves no question of which value applies.
        const QByteArray name = parts[i].left(colon).toLower();
        if (headers.contains(name))
            return std::unexpected(badRequest);
        headers[name] = trimmedBlanks(QByteArrayView(parts[i]).sliced(colon + 1));
    }
    const auto authorization = headers.find("authorization");
    if (authorization == headers.end()
        || !constantTimeEquals(authorization->second, QByteArray("Bearer ") + bearer.toUtf8()))
        return std::unexpected(forbidden);
    if (headers.contains("origin"))
        return std::unexpected(forbidden);
    // The body is delimited by Content-Length alone, so a chunked body could not be found in the
    // buffer.
    if (headers.contains("transfer-encoding"))
        return std::unexpected(tooLarge);
    const auto length = headers.find("content-length");
    if (length == headers.end())
        return std::unexpected(tooLarge);
    bool ok = false;
    // The accepted range is 1 to 1048576 bytes. An empty, negative or non-numeric length fails
    // here, so the later sum of bodyStart and bodyLength stays small and positive.
    const qlonglong value = length->second.toLongLong(&ok);
    if (!ok || value < 1 || value > bodyLimit)
        return std::unexpected(tooLarge);
    // The body starts after the four bytes of the blank line: a terminator found at 100 gives a
    // bodyStart of 104.
    return LoopbackRequestHead{end + 4, qsizetype(value)};
}

// The length is counted in bytes of the encoded body, and an empty body is announced as 0. The
// status must hold both code and reason, as in "202 Accepted".
QByteArray loopbackResponse(const QByteArray& status, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One connection: one request read within the time limit, one answer, then closed.
struct OpenCodeMCPBridge::Exchange {
    std::unique_ptr<TcpConnection> socket;
    // The connection's own descriptor beside the socket's, through which the answer goes: Qt
    // closes the socket when the peer ends its side of the stream, though the peer still reads.
    int descriptor = -1;
    QByteArray buffer;
    // Kept once the head is accepted, so that later reads only compare sizes and do not parse and
    // check the head again.
    std::optional<LoopbackRequestHead> head;
    ScheduledTask timeout;
    // Set once the request is whole or an answer has begun; input after that is skipped.
    bool answering = false;
    bool peerEnded = false;
    // Together with unsent this tells how far the answer is: not replied means it is still being
    // worked out, replied with bytes in unsent means it is partly sent.
    bool replied = false;
    QByteArray unsent;
    std::unique_ptr<QSocketNotifier> writable;
    // Once true, late callbacks must leave the exchange alone. It is set before the socket is
    // aborted, so that the abort's own events change nothing.
    bool done = false;

    ~Exchange()
    {
        // The notifier goes before the descriptor is closed, so that it does not watch a closed
        // number that the system may hand out again.
        writable.reset();
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// The bridge must be owned by a shared_ptr, since its callbacks rely on weak_from_this(). The
// constructor is private, which rules out std::make_shared.
std::shared_ptr<OpenCodeMCPBridge> OpenCodeMCPBridge::create(AIToolSession session,
                                                             std::function<void(AIStreamEvent)> event,
                                                             std::function<void(QString)> failure,
                                                             Scheduler& scheduler)
{
    return std::shared_ptr<OpenCodeMCPBridge>(
        new OpenCodeMCPBridge(std::move(session), std::move(event), std::move(failure), scheduler));
}

OpenCodeMCPBridge::OpenCodeMCPBridge(AIToolSession session, std::function<void(AIStreamEvent)> event,
                                     std::function<void(QString)> failure, Scheduler& scheduler)
    : m_session(std::move(session)), m_event(std::move(event)), m_failure(std::move(failure)), m_scheduler(scheduler)
{
    // Two UUIDs of 36 characters each make a token of 72, new for each bridge.
    m_bearer = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_server = QStringLiteral("kestrova_") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

OpenCodeMCPBridge::~OpenCodeMCPBridge()
{
    stop();
}

quint16 OpenCodeMCPBridge::port() const
{
    return m_listener ? m_listener->port() : 0;
}

std::expected<QString, QString> OpenCodeMCPBridge::start()
{
    if (m_stopped)
        return std::unexpected(bridgeText("The tool bridge was stopped."));
    auto made = makeTcpListener();
    if (!made)
        return std::unexpected(made.error());
    m_listener = std::move(*made);
    // Port 0 lets the system pick a free port, so the endpoint can be built only after listening
    // has succeeded.
    if (!m_listener->listen(0)) {
        const QString message = m_listener->errorString();
        m_listener.reset();
        return std::unexpected(message);
    }
    // The listener belongs to the bridge, so its handlers hold the bridge weakly; a shared pointer
    // here would keep both alive for good.
    m_listener->setEvents({.newConnection =
                               [weak = weak_from_this()] {
                                   if (auto bridge = weak.lock())
                                       bridge->accept();
                               },
                           // A listener that cannot accept any more (out of descriptors, say) takes
                           // no further call: the turn ends now rather than leaving OpenCode waiting
                           // on tools that never answer.
                           .acceptError =
                               [weak = weak_from_this()] {
                                   if (auto bridge = weak.lock())
                                       bridge->fail(bridgeText("Could not connect to the server."));
                               }});
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_listener->port());
    return OpenCodeServer::configuration(m_server, endpoint, m_bearer, m_session.tools.size());
}

void OpenCodeMCPBridge::stop()
{
    if (m_stopped)
        return;
    // Set before anything is called back: finished() then takes no new connection, and a second
    // stop() returns at once.
    m_stopped = true;
    // The queue is moved out first, because a waiter's callback can come back into the bridge.
    // Being told false, it ends its call as dropped, which also removes its exchange from
    // m_exchanges.
    for (auto& waiter : std::exchange(m_waiting, {}))
        waiter(false);
    // Closed but not destroyed, since stop() can be running inside the listener's own acceptError
    // handler.
    if (m_listener)
        m_listener->close();
    // Open exchanges end without an answer.
    for (auto& exchange : std::exchange(m_exchanges, {})) {
        exchange->done = true;
        exchange->socket->abort();
    }
}

void OpenCodeMCPBridge::fail(const QString& message)
{
    if (m_stopped)
        return;
    // Stopping comes first, so the failure handler already sees a stopped bridge, and a second
    // accept error finds m_stopped set and is not reported again.
    stop();
    m_failure(message);
}

void OpenCodeMCPBridge::accept()
{
    while (m_listener && m_listener->hasPendingConnections()
           && qsizetype(m_exchanges.size()) < connectionLimit) {
        std::unique_ptr<TcpConnection> socket = m_listener->nextPendingConnection();
        if (m_stopped) {
            socket->abort();
            continue;
        }
        auto exchange = std::make_shared<Exchange>();
        // A second descriptor for the same connection, closed on exec so that child processes do
        // not inherit it. If duplicating fails it is -1, and writeAnswer() falls back to the
        // socket.
        exchange->descriptor = int(::fcntl(int(socket->descriptor()), F_DUPFD_CLOEXEC, 0));
        exchange->socket = std::move(socket);
        exchange->timeout.setScheduler(m_scheduler);
        // The list is the lasting owner of the exchange. It must hold it before the timer and
        // events are set up, as those keep weak pointers and finished() looks for it here.
        m_exchanges.push_back(exchange);
        std::weak_ptr<OpenCodeMCPBridge> weak = weak_from_this();
        std::weak_ptr<Exchange> one = exchange;
        exchange->timeout.arm(requestLimit, [weak, one] {
            auto bridge = weak.lock();
            auto raw = one.lock();
            if (bridge && raw && !raw->done) {
                // Ended first, so that the socket's own end of reading is no peer's end.
                bridge->finished(raw.get());
                raw->socket->abort();
            }
        });
        auto answer = [weak](Exchange& raw, const QByteArray& status, const QByteArray& body) {
            if (auto bridge = weak.lock())
                bridge->writeAnswer(raw, status, body);
        };
        auto read = [weak, one, answer] {
            auto bridge = weak.lock();
            auto raw = one.lock();
            if (!bridge || !raw || raw->done)
                return;
            // Whatever follows the request is not ours to keep, however long its tool runs.
            if (raw->answering) {
                if (raw->socket->isOpen())
                    raw->socket->skip(raw->socket->bytesAvailable());
                return;
            }
            // At most 8192 bytes at a time, so an oversized head is seen as it grows.
            while (raw->socket->bytesAvailable() > 0) {
                raw->buffer.append(raw->socket->read(headLimit));
                if (!raw->head) {
                    auto head = readLoopbackRequestHead(raw->buffer, bridge->m_bearer);
                    if (!head)
                        continue;
                    if (!*head) {
                        answer(*raw, head->error(), {});
                        return;
                    }
                    raw->head = **head;
                }
                // With a bodyStart of 104 and a bodyLength of 50, the loop goes on until 154 bytes
                // are held. Bytes beyond that are cut off by mid().
                if (raw->buffer.size() < raw->head->bodyStart + raw->head->bodyLength)
                    continue;
                // Must be set before respond(), which answers many requests before it returns.
                raw->answering = true;
                raw->timeout.cancel();
                const QByteArray body = raw->buffer.mid(raw->head->bodyStart, raw->head->bodyLength);
                raw->buffer.clear();
                raw->socket->skip(raw->socket->bytesAvailable());
                if (bridge->m_stopped) {
                    bridge->finished(raw.get());
                    raw->socket->abort();
                    return;
                }
                bridge->respond(body, [weak, one, answer](Reply reply) {
                    auto live = weak.lock();
                    auto current = one.lock();
                    if (!live || !current || current->done)
                        return;
                    // A dropped reply closes the connection with no HTTP answer at all, unlike a
                    // refusal, which sends a status.
                    if (live->m_stopped || reply.kind == Reply::Kind::dropped) {
                        live->finished(current.get());
                        current->socket->abort();
                        return;
                    }
                    if (reply.kind == Reply::Kind::refused)
                        answer(*current, reply.status, {});
                    else if (reply.kind == Reply::Kind::accepted)
                        answer(*current, "202 Accepted", {});
                    else
                        answer(*current, "200 OK", reply.body);
                });
                return;
            }
        };
        TcpConnection::Events events;
        events.readyRead = read;
        events.readFinished = [one, read, answer] {
            // Reads what arrived together with the end of the stream, since that may complete the
            // request. The exchange is looked up again afterwards because reading can have
            // finished it.
            read();
            auto raw = one.lock();
            if (!raw || raw->done)
                return;
            raw->peerEnded = true;
            // The peer ended its side before the request was whole.
            if (!raw->answering)
                answer(*raw, badRequest, {});
        };
        events.disconnected = [weak, one] {
            auto bridge = weak.lock();
            auto raw = one.lock();
            if (!bridge || !raw)
                return;
            // A peer that only ended its side still gets the answer of its whole request, once
            // it is ready and through the descriptor.
            if (raw->peerEnded && raw->descriptor >= 0 && raw->answering && (!raw->replied || !raw->unsent.isEmpty()))
                return;
            bridge->finished(raw.get());
        };
        exchange->socket->setEvents(std::move(events));
        // Bytes that came in before the handlers were set are read now and not left to a later
        // event.
        if (exchange->socket->bytesAvailable() > 0)
            read();
    }
    if (m_listener) {
        // At the limit further connections wait unaccepted; finished() resumes accepting when a
        // place becomes free.
        if (qsizetype(m_exchanges.size()) >= connectionLimit)
            m_listener->pauseAccepting();
        else
            m_listener->resumeAccepting();
    }
}

void OpenCodeMCPBridge::writeAnswer(Exchange& exchange, const QByteArray& status, const QByteArray& body)
{
    exchange.answering = true;
    exchange.replied = true;
    exchange.timeout.cancel();
    // Written through the descriptor: the socket would drop what it still holds to write as soon
    // as it reads the end of the peer's side.
    if (exchange.descriptor < 0) {
        // In this fallback the exchange is not finished here but by the disconnected event, which
        // does not hold it back when there is no descriptor.
        exchange.socket->write(loopbackResponse(status, body));
        exchange.socket->disconnectFromHost();
        return;
    }
    exchange.unsent = loopbackResponse(status, body);
    // This may send everything and finish the exchange, so nothing may use it afterwards.
    sendRest(exchange);
}

void OpenCodeMCPBridge::sendRest(Exchange& exchange)
{
    while (!exchange.unsent.isEmpty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT keeps a slow reader from blocking the main thread.
        const ssize_t sent = ::send(exchange.descriptor, exchange.unsent.constData(), size_t(exchange.unsent.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            // A send may take only a part: of 1000 bytes with 600 taken, 400 stay for the next
            // pass.
            exchange.unsent.remove(0, sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The notifier is created on the first full send buffer and then reused. Its raw
            // pointer holds because the exchange owns the notifier, and finished() disables it
            // before letting the exchange go.
            if (!exchange.writable) {
                exchange.writable = std::make_unique<QSocketNotifier>(exchange.descriptor, QSocketNotifier::Write);
                std::weak_ptr<OpenCodeMCPBridge> weak = weak_from_this();
                Exchange* raw = &exchange;
                QObject::connect(exchange.writable.get(), &QSocketNotifier::activated, exchange.writable.get(), [weak, raw] {
                    if (auto bridge = weak.lock())
                        bridge->sendRest(*raw);
                });
            }
            exchange.writable->setEnabled(true);
            return;
        }
        // The peer is gone altogether: what is left is dropped.
        exchange.unsent.clear();
    }
    if (exchange.writable)
        exchange.writable->setEnabled(false);
    ::shutdown(exchange.descriptor, SHUT_WR);
    // Must come last, as it can destroy the exchange. When the notifier led here, no caller holds
    // a shared pointer to it.
    finished(&exchange);
}

void OpenCodeMCPBridge::finished(Exchange* exchange)
{
    if (exchange->done)
        return;
    exchange->done = true;
    exchange->timeout.cancel();
    // The connection goes with the exchange. It may be the notifier's own signal that got here.
    if (exchange->writable) {
        exchange->writable->setEnabled(false);
        // Deleted later because the notifier may be the sender of the signal now running.
        // Disabling it first means it cannot fire again with a pointer to a destroyed exchange.
        exchange->writable.release()->deleteLater();
    }
    // Past this line the pointer may dangle unless the caller holds the exchange.
    std::erase_if(m_exchanges, [exchange](const auto& held) { return held.get() == exchange; });
    if (m_listener && !m_stopped) {
        // A place is free now, so accepting resumes and connections already pending are taken at
        // once.
        m_listener->resumeAccepting();
        accept();
    }
}

// Checks the message, then answers through done. A tool call may answer later, so done must own or
// weakly hold whatever it needs.
void OpenCodeMCPBridge::respond(const QByteArray& body, std::function<void(Reply)> done)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonObject message = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || message.value("jsonrpc") != QJsonValue(QStringLiteral("2.0")) || !message.value("method").isString()) {
        done(Reply{Reply::Kind::refused, {}, badRequest});
        return;
    }
    // A message without an id is a notification and expects no result. It is acknowledged whatever
    // its method, so a "tools/call" without an id runs nothing.
    if (!message.contains("id")) {
        done(Reply{Reply::Kind::accepted, {}, {}});
        return;
    }
    const QJsonValue id = message.value("id");
    const QJsonObject params = message.value("params").toObject();
    const QString method = message.value("method").toString();
    // The id is copied into the closure, because a tool's reply is built after this function has
    // returned. It is echoed as the JSON value it came as, number or string.
    auto reply = [id](const char* member, const QJsonValue& value) {
        return Reply{Reply::Kind::body,
                     QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {QLatin1String(member), value}})
                         .toJson(QJsonDocument::Compact),
                     {}};
    };
    if (method == QLatin1String("initialize")) {
        // A known version is echoed, so "2024-11-05" gets itself back; an unknown or absent one
        // gets "2025-06-18", which leaves the client to decide whether to go on.
        const QString asked = params.value("protocolVersion").toString();
        const bool known = asked == QLatin1String("2024-11-05") || asked == QLatin1String("2025-03-26")
                           || asked == QLatin1String("2025-06-18");
        done(reply("result", QJsonObject{{"protocolVersion", known ? asked : QStringLiteral("2025-06-18")},
                                         {"capabilities", QJsonObject{{"tools", QJsonObject{}}}},
                                         {"serverInfo", QJsonObject{{"name", "Kestrova"}, {"version", "1"}}}}));
    } else if (method == QLatin1String("ping")) {
        done(reply("result", QJsonObject{}));
    } else if (method == QLatin1String("tools/list")) {
        QJsonArray tools;
        for (std::size_t i = 0; i < m_session.tools.size(); ++i) {
            const AITool& tool = m_session.tools[i];
            // Tools are published by position, as tool_0, tool_1 and so on, and call() maps the
            // name back to the index. The order of m_session.tools must therefore not change while
            // the bridge lives.
            tools.append(QJsonObject{{"name", QStringLiteral("tool_%1").arg(i)},
                                     {"description", tool.origin + QStringLiteral(": ") + tool.title
                                                         + QLatin1Char('\n') + tool.description},
                                     {"inputSchema", tool.parameters.toQJsonValue()}});
        }
        done(reply("result", QJsonObject{{"tools", tools}}));
    } else if (method == QLatin1String("tools/call")) {
        call(params, [done, reply](std::optional<QJsonObject> result, bool refused) {
            if (refused)
                done(Reply{Reply::Kind::refused, {}, badRequest});
            else if (!result)
                done(Reply{Reply::Kind::dropped, {}, {}});
            else
                done(reply("result", *result));
        });
    } else {
        // An unknown method is an error inside a 200 answer, since the HTTP request itself was
        // valid.
        done(reply("error", QJsonObject{{"code", -32601}, {"message", "Method not found"}}));
    }
}

void OpenCodeMCPBridge::call(const QJsonObject& params,
                             std::function<void(std::optional<QJsonObject>, bool refused)> done)
{
    if (m_stopped) {
        done(std::nullopt, false);
        return;
    }
    const QJsonValue name = params.value("name");
    std::optional<std::size_t> index;
    if (name.isString()) {
        for (std::size_t i = 0; i < m_session.tools.size(); ++i) {
            // The full text is compared, so "tool_01" does not match tool_1.
            if (name.toString() == QStringLiteral("tool_%1").arg(i)) {
                index = i;
                break;
            }
        }
    }
    // Absent arguments are allowed and become an empty object; arguments of another type are not.
    // This answer takes no turn and does not count toward the call limit.
    if (!index || (params.contains("arguments") && !params.value("arguments").isObject())) {
        done(toolResultValue(bridgeText("Unknown tool or invalid arguments."), true), false);
        return;
    }
    const QJsonObject arguments = params.value("arguments").toObject();
    // Copied, like the arguments, because the call may wait in the queue long after this function
    // returns.
    const AITool tool = m_session.tools[*index];
    std::weak_ptr<OpenCodeMCPBridge> weak = weak_from_this();
    takeTurn([weak, tool, arguments, done](bool granted) {
        auto bridge = weak.lock();
        if (!granted || !bridge) {
            done(std::nullopt, false);
            return;
        }
        // Ends a granted call that never reached its tool. The turn has to be released on each
        // such path, or m_invoking would stay set and later calls would wait for nothing.
        auto end = [&bridge, &done](std::optional<QJsonObject> result) {
            bridge->releaseTurn();
            done(std::move(result), false);
        };
        // A turn handed over by releaseTurn() is no longer in the queue that stop() empties, so
        // the stop has to be noticed here.
        if (bridge->m_stopped) {
            end(std::nullopt);
            return;
        }
        // With a maxCalls of 3, the calls starting at counts 0, 1 and 2 run and the fourth ends
        // the whole bridge. Without a value there is no limit.
        if (bridge->m_session.maxCalls && bridge->m_calls >= *bridge->m_session.maxCalls) {
            const QString message = bridgeText("Stopped after %1 rounds of tool calls.").arg(*bridge->m_session.maxCalls);
            bridge->m_failure(message);
            bridge->stop();
            end(std::nullopt);
            return;
        }
        if (bridge->m_spent > AIToolLoopProvider::turnOutputBudget - 1) {
            bridge->m_failure(bridgeText("%1 returned an oversized response.").arg(QStringLiteral("OpenCode")));
            bridge->stop();
            end(std::nullopt);
            return;
        }
        // Counted at the start, so a call whose tool fails uses up one as well.
        ++bridge->m_calls;
        // The same ID goes into both events and the invocation, which ties the result to the call
        // it belongs to.
        const QString callID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        bridge->m_event(AIStreamEvent::makeToolCall(callID, tool.origin, tool.title));
        const AIToolCall toolCall{callID, tool.name,
                                  QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)),
                                  std::nullopt};
        bridge->m_session.invoke(toolCall, [weak, callID, done](AIToolResult result) {
            auto live = weak.lock();
            if (!live) {
                done(std::nullopt, false);
                return;
            }
            // The bridge was stopped while the tool ran: its result is discarded and no result
            // event is sent.
            if (live->m_stopped) {
                live->releaseTurn();
                done(std::nullopt, false);
                return;
            }
            live->m_event(AIStreamEvent::makeToolResult(callID, result.isError));
            const AIToolResult kept = AIToolLoopProvider::budgeted(result, live->m_spent);
            live->releaseTurn();
            done(toolResultValue(kept.content, kept.isError), false);
        });
    });
}

void OpenCodeMCPBridge::takeTurn(std::function<void(bool)> granted)
{
    if (m_invoking) {
        m_waiting.push_back(std::move(granted));
        return;
    }
    // Set before granted runs, since that may ask for another turn before returning, and such a
    // request has to queue.
    m_invoking = true;
    granted(true);
}

void OpenCodeMCPBridge::releaseTurn()
{
    if (m_waiting.empty()) {
        m_invoking = false;
        return;
    }
    // m_invoking stays true during the handover. If A ends while B waits, a call C arriving before
    // B starts still queues behind B.
    auto next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // The next call starts from the main loop, not inside the one that just ended.
    m_scheduler.schedule(Duration::zero(), [next = std::move(next)] { next(true); });
}

} // namespace kv
