#pragma once
// One WebSocket client connection as the extension bridge uses it. Qt WebSockets lives in a
// module (libkestrova-websocket.so in lib/kestrova beside the program, web_socket_module.cpp)
// loaded at the first connection an extension opens, so a start maps neither it nor its
// relocations. The interface names only Qt Core types, so the program needs no symbol of the
// module's libraries.
//
// Main thread only. Destroying a connection is safe inside one of its own events: the socket
// underneath goes at the next turn of the event loop, and no further event is delivered.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kv::extensions {

class WebSocketClient {
public:
    struct Events {
        std::function<void()> connected;
        std::function<void(const QString&)> text;
        std::function<void(const QByteArray&)> binary;
        std::function<void()> pong;
        std::function<void()> disconnected;
    };
    struct Request {
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QStringList subprotocols;
        int transferTimeoutMs = 0;
        // The largest message (and frame) taken; a larger one closes the connection (1009).
        // 0: the library's own limit.
        qint64 maxMessageBytes = 0;
    };

    virtual ~WebSocketClient() = default;

    // Replaces the handlers; empty ones drop their events.
    virtual void setEvents(Events events) = 0;
    virtual void open(const Request& request) = 0;
    virtual void sendText(const QString& message) = 0;
    virtual void sendBinary(const QByteArray& message) = 0;
    virtual void ping() = 0;
    virtual void close(int code, const QString& reason) = 0;

    virtual QString subprotocol() const = 0;
    virtual QString errorString() const = 0;
    // As the peer sent it; 0 or 1006 (abnormal) when it sent none.
    virtual int closeCode() const = 0;
    virtual QString closeReason() const = 0;
};

} // namespace kv::extensions
