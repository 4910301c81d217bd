/*
 * Carries an extension script's WebSocket calls to client objects made by a separately loaded
 * module. handle() picks the action by method name, and open() registers a connection under a new
 * id and wires the client's events to it. Incoming messages and the script's receive calls wait in
 * two queues of that connection, and deliver() pairs them oldest first. A server's close travels
 * through the same message queue, so the script reads what came before it, and handing it over
 * removes the connection.
 */
#include "extensions/runtime/extension_websocket_bridge.h"

#include "extensions/runtime/extension_host_bridge.h"
#include "extensions/runtime/web_socket_client.h"
#include "platform/module_entry.h"
#include "platform/numbers.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

namespace kv::extensions {

// The map owns a connection through a shared pointer, while socket events hold it weakly. Code
// that takes one out of the map keeps its own shared pointer until it has finished with it.
struct ExtensionWebSocketBridge::Connection {
    std::unique_ptr<WebSocketClient> socket;
    // Set from open() until the handshake succeeds or fails; while it is set, send, ping and
    // receive are refused as if the connection were closed.
    std::optional<HostCallReply> opening;
    struct Held {
        QJsonObject message;
        qint64 bytes = 0; // of its text, or of its data as base64
    };
    std::deque<Held> messages;
    qint64 unreadBytes = 0; // of the text and binary messages in `messages`
    bool overrun = false;   // closed by us for too many unread messages: later ones are dropped
    // Receive calls with no message to answer them yet. They fill up only while `messages` is
    // empty, since deliver() runs after additions to either queue.
    std::deque<HostCallReply> receivers;
    std::deque<HostCallReply> pings;
    bool ended = false;
};

namespace {

Q_LOGGING_CATEGORY(lcWebSocketModule, "com.kestrova.extensions.websocket")

// A new connection from the module; null when it cannot be loaded (the reason logged once).
std::unique_ptr<WebSocketClient> makeClient(const QString& modulePath)
{
    using Entry = WebSocketClient* (*)();
    const auto entry = moduleEntry<Entry>(modulePath, "kestrovaMakeWebSocketClient", lcWebSocketModule(),
                                          "the WebSocket module could not be loaded:");
    // The entry function returns a raw pointer, which the caller owns from here on.
    return std::unique_ptr<WebSocketClient>(entry ? entry() : nullptr);
}

// Text for a header or protocol given as a string, number or boolean. Null, arrays and objects
// give nothing, and open() leaves such entries out instead of failing the call.
std::optional<QString> headerText(const RenderValue& value)
{
    switch (value.kind()) {
    case RenderValue::Kind::String:
    case RenderValue::Kind::Number:
    case RenderValue::Kind::Bool:
        return value.stringValue();
    default:
        return std::nullopt;
    }
}

RenderValue optionsOf(const std::vector<RenderValue>& args)
{
    return arguments::object(args, 0);
}

} // namespace

ExtensionWebSocketBridge::ExtensionWebSocketBridge(QObject* parent, QString modulePath)
    : QObject(parent), m_modulePath(std::move(modulePath))
{
    if (m_modulePath.isEmpty())
        m_modulePath = kv::modulePath(QStringLiteral("libkestrova-websocket.so"));
}

ExtensionWebSocketBridge::~ExtensionWebSocketBridge()
{
    // Open and receive calls still waiting get their answer before the bridge goes.
    closeAll();
}

// Reads an integer from what a script may pass: true is 1, false is 0, and numbers and strings go
// through a double, which is exact for ids up to 2^53. A missing value or another kind gives
// nothing.
std::optional<qint64> ExtensionWebSocketBridge::intArgument(const RenderValue* value)
{
    if (!value)
        return std::nullopt;
    if (value->kind() == RenderValue::Kind::Bool)
        return value->boolPayload() ? 1 : 0;
    if (value->kind() != RenderValue::Kind::Number && value->kind() != RenderValue::Kind::String)
        return std::nullopt;
    auto number = value->doubleValue();
    return number ? checkedInt64(*number) : std::nullopt;
}

void ExtensionWebSocketBridge::handle(const QString& method, std::vector<RenderValue> args, HostCallReply reply)
{
    const RenderValue options = optionsOf(args);
    const qint64 id = intArgument(options.entry(QStringLiteral("id"))).value_or(0);
    if (method == QLatin1String("open"))
        return open(options, std::move(reply));
    // Unlike the other methods, receive takes its id as the bare first argument, not inside an
    // options object.
    if (method == QLatin1String("receive"))
        return receive(intArgument(arguments::at(args, 0)).value_or(0), std::move(reply));
    auto it = m_connections.find(id);
    if (method == QLatin1String("send")) {
        if (it == m_connections.end() || it->second->opening)
            return reply(std::unexpected(closedError()));
        WebSocketClient& socket = *it->second->socket;
        const RenderValue* base64 = options.entry(QStringLiteral("base64"));
        std::optional<QByteArray> bytes;
        if (base64 && base64->kind() == RenderValue::Kind::String) {
            auto decoded = QByteArray::fromBase64Encoding(base64->text().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                bytes = *decoded;
        }
        // Base64 that decoded goes out as a binary message and takes precedence over `text`. The
        // reply below means only that the socket was given the message, not that the server has
        // it.
        if (bytes)
            socket.sendBinary(*bytes);
        else
            socket.sendText(options.entry(QStringLiteral("text")) ? options.entry(QStringLiteral("text"))->stringValue().value_or(QString()) : QString());
        return reply(std::optional<QJsonValue>());
    }
    if (method == QLatin1String("ping")) {
        if (it == m_connections.end() || it->second->opening)
            return reply(std::unexpected(closedError()));
        // Queued before the ping is sent, so that a pong finds its reply waiting however soon it
        // comes.
        it->second->pings.push_back(std::move(reply));
        it->second->socket->ping();
        return;
    }
    if (method == QLatin1String("close")) {
        const qint64 code = intArgument(options.entry(QStringLiteral("code"))).value_or(1000);
        const RenderValue* reason = options.entry(QStringLiteral("reason"));
        if (it != m_connections.end()) {
            // This copy keeps the connection alive past the erase. Erasing first means a reply
            // that calls back into the bridge no longer finds the id.
            auto connection = it->second;
            m_connections.erase(it);
            if (connection->opening)
                (*std::exchange(connection->opening, std::nullopt))(std::unexpected(closedError()));
            // Without its events the socket cannot report this close as a disconnect, which would
            // queue a close message nobody can read.
            connection->socket->setEvents({});
            connection->socket->close(int(code), reason ? reason->stringValue().value_or(QString()) : QString());
            connection->socket.reset();
        }
        // Closing an unknown or already ended id also succeeds, so a script may close twice.
        return reply(std::optional<QJsonValue>());
    }
    reply(std::unexpected(QStringLiteral("Unknown host call 'websocket.") + method + QStringLiteral("'.")));
}

void ExtensionWebSocketBridge::open(const RenderValue& options, HostCallReply reply)
{
    const RenderValue* urlValue = options.entry(QStringLiteral("url"));
    const QString text = urlValue ? urlValue->stringValue().value_or(QString()) : QString();
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))
        || !text.startsWith(url.scheme() + u':'))
        return reply(std::unexpected(badURL(text)));
    WebSocketClient::Request request{url, {}, {}, 60000, m_maxMessageBytes};
    if (const RenderValue* headers = options.entry(QStringLiteral("headers")); headers && headers->kind() == RenderValue::Kind::Object) {
        for (const auto& [name, value] : headers->objectPayload())
            if (auto header = headerText(value))
                request.headers.append({name.toUtf8(), header->toUtf8()});
    }
    QStringList protocols;
    if (const RenderValue* list = options.entry(QStringLiteral("protocols")); list && list->kind() == RenderValue::Kind::Array) {
        for (const auto& element : list->arrayPayload())
            if (auto protocol = headerText(element))
                protocols << *protocol;
    }
    if (!protocols.isEmpty()) {
        request.headers.append({"Sec-WebSocket-Protocol", protocols.join(QStringLiteral(", ")).toUtf8()});
        request.subprotocols = protocols;
    }
    std::unique_ptr<WebSocketClient> client = makeClient(m_modulePath);
    if (!client)
        return reply(std::unexpected(moduleMissing()));
    // Taken only once the client exists, so a module that fails to load uses up no id.
    const qint64 id = m_nextId++;
    auto connection = std::make_shared<Connection>();
    connection->socket = std::move(client);
    connection->opening = std::move(reply);
    WebSocketClient* socket = connection->socket.get();
    m_connections[id] = connection;
    // A strong pointer here would form a cycle, connection to socket to events and back, and the
    // connection would never be freed.
    std::weak_ptr<Connection> weak = connection;
    QPointer<ExtensionWebSocketBridge> self(this);
    WebSocketClient::Events events;
    events.connected = [weak, id, socket] {
        auto c = weak.lock();
        if (!c || !c->opening)
            return;
        // Moving the reply out leaves the optional still set, hence the reset. It comes before the
        // answer because the script may send from within it, and send() is refused while `opening`
        // is set.
        auto answer = std::move(*c->opening);
        c->opening.reset();
        answer(std::optional<QJsonValue>(QJsonObject{{QStringLiteral("id"), double(id)}, {QStringLiteral("protocol"), socket->subprotocol()}}));
    };
    events.text = [self, weak](const QString& message) {
        if (auto c = weak.lock(); c && self)
            self->hold(*c, {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), message}},
                       qint64(message.size()) * qint64(sizeof(QChar)));
    };
    events.binary = [self, weak](const QByteArray& message) {
        if (auto c = weak.lock(); c && self) {
            const QString base64 = QString::fromLatin1(message.toBase64());
            // The base64 text is what is held, so 3 bytes of data become 4 characters and count as
            // 8.
            self->hold(*c, {{QStringLiteral("type"), QStringLiteral("binary")}, {QStringLiteral("base64"), base64}},
                       qint64(base64.size()) * qint64(sizeof(QChar)));
        }
    };
    events.pong = [weak] {
        // Pongs are matched to pings by order alone: each one answers the oldest ping still
        // waiting.
        if (auto c = weak.lock(); c && !c->pings.empty()) {
            auto answer = std::move(c->pings.front());
            c->pings.pop_front();
            answer(std::optional<QJsonValue>());
        }
    };
    events.disconnected = [self, weak, socket] {
        auto c = weak.lock();
        if (!c || !self)
            return;
        // The handshake failed: the script never learned the id, so the failure is the answer to
        // its open call and no close message is queued.
        if (c->opening) {
            auto answer = std::move(*c->opening);
            c->opening.reset();
            const QString error = socket->errorString();
            for (auto it = self->m_connections.begin(); it != self->m_connections.end(); ++it)
                if (it->second == c) {
                    self->m_connections.erase(it);
                    break;
                }
            answer(std::unexpected(error.isEmpty() ? closedError() : error));
            return;
        }
        // After an overrun the script is told 1009 and our reason, whatever the socket reports.
        // Otherwise a missing code (0) is reported as 1006, the protocol's code for a connection
        // lost without a close message.
        const int code = c->overrun ? 1009 : socket->closeCode();
        const bool abnormal = code == 0 || code == 1006;
        c->messages.push_back({QJsonObject{{QStringLiteral("type"), QStringLiteral("close")},
                                           {QStringLiteral("code"), abnormal ? 1006 : code},
                                           {QStringLiteral("reason"), c->overrun ? unreadError() : socket->closeReason()},
                                           {QStringLiteral("abnormal"), abnormal}}});
        c->ended = true;
        for (auto& ping : std::exchange(c->pings, {}))
            ping(std::unexpected(closedError()));
        // A waiting receive gets the close now if nothing is queued ahead of it. With none
        // waiting, the connection stays in the map until later receive calls have read up to the
        // close.
        self->deliver(*c);
    };
    // Events are set before opening so that none can be missed.
    socket->setEvents(std::move(events));
    socket->open(request);
}

// Answers at once when a message is already held, otherwise when the next one comes. Once the
// close has been read, the id is gone and the call fails.
void ExtensionWebSocketBridge::receive(qint64 id, HostCallReply reply)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second->opening)
        return reply(std::unexpected(closedError()));
    it->second->receivers.push_back(std::move(reply));
    deliver(*it->second);
}

void ExtensionWebSocketBridge::hold(Connection& connection, QJsonObject message, qint64 bytes)
{
    if (connection.overrun)
        return;
    connection.unreadBytes += bytes;
    // Only a script that is not waiting can overrun. With a message limit of 1000, 3000 unread
    // bytes plus 1200 make 4200, over the 4000 allowed; with a receive waiting, the same message
    // would be handed straight over.
    if (connection.unreadBytes > 4 * m_maxMessageBytes && connection.receivers.empty()) {
        // The script is this far behind: what it has not read goes, and so does the server,
        // which the script hears of as the connection's close, with why.
        connection.overrun = true;
        std::erase_if(connection.messages, [](const Connection::Held& held) {
            return held.message.value(QLatin1String("type")).toString() != QLatin1String("close");
        });
        // Only a close message can be left, and those count no bytes.
        connection.unreadBytes = 0;
        connection.socket->close(1009, unreadError());
        return;
    }
    connection.messages.push_back({std::move(message), bytes});
    deliver(connection);
}

void ExtensionWebSocketBridge::deliver(Connection& connection)
{
    while (!connection.receivers.empty() && !connection.messages.empty()) {
        auto answer = std::move(connection.receivers.front());
        connection.receivers.pop_front();
        QJsonObject message = connection.messages.front().message;
        const qint64 bytes = connection.messages.front().bytes;
        const bool closing = message.value(QLatin1String("type")).toString() == QLatin1String("close");
        if (!closing) {
            connection.messages.pop_front();
            // Taken off before the answer runs, so a receive made from within it sees the queue
            // and the count in step.
            connection.unreadBytes -= bytes;
        }
        if (closing) {
            // The end is reported once; later calls find the connection gone.
            for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
                if (it->second.get() == &connection) {
                    auto keep = it->second;
                    // Erased before the answers, so a script that calls again from within one is
                    // told the connection is closed. Receives queued behind this one fail the same
                    // way, as no message will follow.
                    m_connections.erase(it);
                    auto waiting = std::exchange(keep->receivers, {});
                    answer(std::optional<QJsonValue>(message));
                    for (auto& other : waiting)
                        other(std::unexpected(closedError()));
                    keep->socket.reset();
                    return;
                }
            answer(std::optional<QJsonValue>(message));
            return;
        }
        answer(std::optional<QJsonValue>(message));
    }
}

void ExtensionWebSocketBridge::closeAll()
{
    // The map is emptied first, so a reply that calls back finds no connections and cannot disturb
    // this loop.
    auto connections = std::exchange(m_connections, {});
    for (auto& [id, connection] : connections) {
        if (connection->opening)
            (*std::exchange(connection->opening, std::nullopt))(std::unexpected(closedError()));
        for (auto& receiver : std::exchange(connection->receivers, {}))
            receiver(std::unexpected(closedError()));
        if (connection->socket) {
            // Cleared before closing, so the close does not come back as a disconnect event while
            // the connection is being taken down.
            connection->socket->setEvents({});
            connection->socket->close(1001, QString()); // going away
            connection->socket.reset();
        }
    }
}

} // namespace kv::extensions
