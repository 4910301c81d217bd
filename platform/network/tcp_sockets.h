#pragma once
// TCP connections and loopback listeners as the program's features use them (the sign-in's
// redirect listener, the agents' tool bridge, the dictionary server's client). Qt Network lives
// in a module (libkestrova-network.so in lib/kestrova beside the program, tcp_sockets_module.cpp)
// loaded at the first listener or connection, so a start maps neither it nor the libraries it
// brings. The interface names only Qt Core types, so the program needs no symbol of the module's
// libraries.
//
// A connection or listener belongs to the thread that made it. Events are delivered on that
// thread's event loop; the waiting calls block it instead and need none. Destroying a connection
// or listener is safe inside one of its own events: what is underneath goes at the next turn of
// the event loop, and no further event is delivered. Destroyed elsewhere, it goes at once.

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace kv {

class TcpConnection {
public:
    struct Events {
        std::function<void()> readyRead;
        // The peer ended its side of the stream; what it sent before can still be read.
        std::function<void()> readFinished;
        std::function<void()> disconnected;
    };

    virtual ~TcpConnection() = default;

    // Replaces the handlers; empty ones drop their events.
    virtual void setEvents(Events events) = 0;

    // Connects to `host` (a name or an address) on `port`; `waitForConnected` tells the outcome.
    virtual void connectToHost(const QString& host, quint16 port) = 0;
    // Sends each write at once rather than holding small ones back to join them.
    virtual void setLowDelay(bool on) = 0;

    virtual bool isConnected() const = 0;
    // Whether the connection can still be read from (it closes once the peer is gone).
    virtual bool isOpen() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual QByteArray readAll() = 0;
    // Drops up to `bytes` of what has arrived; how many were dropped.
    virtual qint64 skip(qint64 bytes) = 0;
    // Queued and written as the peer takes it; how many bytes were queued, -1 on an error.
    virtual qint64 write(const QByteArray& bytes) = 0;
    // Ends the connection once everything written has gone out.
    virtual void disconnectFromHost() = 0;
    // Ends the connection now; what was not written yet is dropped.
    virtual void abort() = 0;
    // The system's descriptor of the connection, -1 when there is none.
    virtual qintptr descriptor() const = 0;
    virtual QString errorString() const = 0;

    // Waiting calls, for a thread that has no event loop: each returns whether it happened within
    // the time.
    virtual bool waitForConnected(int milliseconds) = 0;
    virtual bool waitForReadyRead(int milliseconds) = 0;
    virtual bool waitForBytesWritten(int milliseconds) = 0;
};

// Listens on the loopback interface only (127.0.0.1): nothing from another computer can reach it.
class TcpListener {
public:
    struct Events {
        std::function<void()> newConnection;
        // A connection could not be accepted (out of descriptors, say).
        std::function<void()> acceptError;
    };

    virtual ~TcpListener() = default;

    virtual void setEvents(Events events) = 0;
    // Connections the system accepts before they are taken; the rest wait in its backlog.
    virtual void setMaxPendingConnections(int count) = 0;
    // On 127.0.0.1; `port` 0 asks the system for a free one. False when the port is taken.
    virtual bool listen(quint16 port) = 0;
    virtual bool isListening() const = 0;
    virtual quint16 port() const = 0;
    virtual void close() = 0;
    virtual bool hasPendingConnections() const = 0;
    // The next accepted connection, now the caller's; null when none is waiting.
    virtual std::unique_ptr<TcpConnection> nextPendingConnection() = 0;
    virtual void pauseAccepting() = 0;
    virtual void resumeAccepting() = 0;
    virtual QString errorString() const = 0;
};

// What the module makes; it stays loaded for the life of the process.
class TcpSockets {
public:
    virtual ~TcpSockets() = default;
    virtual std::unique_ptr<TcpListener> makeListener() = 0;
    virtual std::unique_ptr<TcpConnection> makeConnection() = 0;
};

// Loads the module at the first call (any thread). When it cannot be loaded, a sentence for the
// user naming the module and the reason; the reason is logged once.
std::expected<std::unique_ptr<TcpListener>, QString> makeTcpListener();
std::expected<std::unique_ptr<TcpConnection>, QString> makeTcpConnection();

// Where the module is looked for from now on; empty for the HTTP client's (httpModulePath). Test
// programs built away from the program's folder name the one the build made.
void setTcpSocketsModulePath(const QString& path);

} // namespace kv
