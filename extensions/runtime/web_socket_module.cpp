// Qt WebSockets behind the extension bridge's connections, a module loaded at the first
// connection (web_socket_client.h).

#include "extensions/runtime/web_socket_client.h"

#include <QNetworkRequest>
#include <QObject>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace kv::extensions {
namespace {

// Forwards the socket's signals to the caller's handlers. The socket is a separate heap object
// without a parent, because it has to outlive this one until the event loop deletes it. The
// lambdas capture this, so they must be cut off before this object goes.
class QtWebSocketClient final : public WebSocketClient {
public:
    QtWebSocketClient() : m_socket(new QWebSocket())
    {
        // Each handler is copied before it runs: it may destroy this object.
        QObject::connect(m_socket, &QWebSocket::connected, m_socket, [this] {
            // An unset std::function tests false, which is how an event without a handler is
            // dropped.
            if (auto handler = m_events.connected)
                handler();
        });
        QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket, [this](const QString& message) {
            if (auto handler = m_events.text)
                handler(message);
        });
        QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, m_socket, [this](const QByteArray& message) {
            if (auto handler = m_events.binary)
                handler(message);
        });
        // The round-trip time and the payload that Qt reports are left out, as the pong event
        // takes no arguments.
        QObject::connect(m_socket, &QWebSocket::pong, m_socket, [this](quint64, const QByteArray&) {
            if (auto handler = m_events.pong)
                handler();
        });
        QObject::connect(m_socket, &QWebSocket::disconnected, m_socket, [this] {
            if (auto handler = m_events.disconnected)
                handler();
        });
    }

    ~QtWebSocketClient() override
    {
        // Drops everything connected to the socket's signals. It has to happen here, since an
        // event arriving before the delayed deletion would otherwise call a lambda whose this is
        // gone.
        m_socket->disconnect();
        m_socket->deleteLater();
    }

    // May be called from inside a handler: the running one is a copy and finishes undisturbed.
    void setEvents(Events events) override { m_events = std::move(events); }

    void open(const Request& request) override
    {
        QNetworkRequest network(request.url);
        if (request.transferTimeoutMs > 0)
            network.setTransferTimeout(request.transferTimeoutMs);
        for (const auto& [name, value] : request.headers)
            network.setRawHeader(name, value);
        QWebSocketHandshakeOptions handshake;
        if (!request.subprotocols.isEmpty())
            handshake.setSubprotocols(request.subprotocols);
        // Set before opening, so the limits hold from the first frame. The test also keeps
        // negative values out of the unsigned conversion, where -1 would become the largest
        // quint64.
        if (request.maxMessageBytes > 0) {
            m_socket->setMaxAllowedIncomingMessageSize(quint64(request.maxMessageBytes));
            // A message may arrive in several frames, so the whole and the single frame are both
            // capped.
            m_socket->setMaxAllowedIncomingFrameSize(quint64(request.maxMessageBytes));
        }
        m_socket->open(network, handshake);
    }

    void sendText(const QString& message) override { m_socket->sendTextMessage(message); }
    void sendBinary(const QByteArray& message) override { m_socket->sendBinaryMessage(message); }
    void ping() override { m_socket->ping(); }
    void close(int code, const QString& reason) override { m_socket->close(QWebSocketProtocol::CloseCode(code), reason); }

    QString subprotocol() const override { return m_socket->subprotocol(); }
    QString errorString() const override { return m_socket->errorString(); }
    int closeCode() const override { return m_socket->closeCode(); }
    QString closeReason() const override { return m_socket->closeReason(); }

private:
    QWebSocket* m_socket; // deleted later: it may be emitting
    Events m_events;
};

} // namespace
} // namespace kv::extensions

// A connection, owned by the caller; the module stays loaded for the life of the process.
extern "C" Q_DECL_EXPORT kv::extensions::WebSocketClient* kestrovaMakeWebSocketClient()
{
    // C linkage keeps the exported name unmangled, so it can be looked up by that name. The caller
    // deletes the object through the interface's virtual destructor.
    return new kv::extensions::QtWebSocketClient();
}
