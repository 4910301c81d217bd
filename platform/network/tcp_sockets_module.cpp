// Qt Network's sockets behind the program's TCP connections and loopback listeners, a module loaded
// at the first one (tcp_sockets.h).

#include "platform/network/tcp_sockets.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace kv {
namespace {

// How many of an object's own events are running: destroyed inside one, what is underneath must
// outlive the emission it is in. Shared, so that the count outlives the object it counts for.
using Depth = std::shared_ptr<int>;

template <typename Handler>
void dispatch(const Depth& depth, const Handler& slot)
{
    // Copied before it runs: it may destroy the object that holds it.
    auto handler = slot;
    if (!handler)
        return;
    const Depth held = depth;
    ++*held;
    handler();
    --*held;
}

void release(QObject* object, const Depth& depth)
{
    object->disconnect();
    if (*depth > 0)
        object->deleteLater();
    else
        delete object;
}

class QtTcpConnection final : public TcpConnection {
public:
    explicit QtTcpConnection(QTcpSocket* socket) : m_socket(socket)
    {
        m_socket->setParent(nullptr);
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { dispatch(m_depth, m_events.readyRead); });
        QObject::connect(m_socket, &QTcpSocket::readChannelFinished, m_socket,
                         [this] { dispatch(m_depth, m_events.readFinished); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket,
                         [this] { dispatch(m_depth, m_events.disconnected); });
    }

    ~QtTcpConnection() override
    {
        // Ends the connection now, as deleting the socket would; the object itself may have to
        // wait for the emission it is in.
        m_socket->disconnect();
        m_socket->abort();
        release(m_socket, m_depth);
    }

    void setEvents(Events events) override { m_events = std::move(events); }

    void connectToHost(const QString& host, quint16 port) override { m_socket->connectToHost(host, port); }
    void setLowDelay(bool on) override { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, on ? 1 : 0); }

    bool isConnected() const override { return m_socket->state() == QAbstractSocket::ConnectedState; }
    bool isOpen() const override { return m_socket->isOpen(); }
    qint64 bytesAvailable() const override { return m_socket->bytesAvailable(); }
    QByteArray read(qint64 maxBytes) override { return m_socket->read(maxBytes); }
    QByteArray readAll() override { return m_socket->readAll(); }
    qint64 skip(qint64 bytes) override { return m_socket->skip(bytes); }
    qint64 write(const QByteArray& bytes) override { return m_socket->write(bytes); }
    void disconnectFromHost() override { m_socket->disconnectFromHost(); }
    void abort() override { m_socket->abort(); }
    qintptr descriptor() const override { return m_socket->socketDescriptor(); }
    QString errorString() const override { return m_socket->errorString(); }

    bool waitForConnected(int milliseconds) override { return m_socket->waitForConnected(milliseconds); }
    bool waitForReadyRead(int milliseconds) override { return m_socket->waitForReadyRead(milliseconds); }
    bool waitForBytesWritten(int milliseconds) override { return m_socket->waitForBytesWritten(milliseconds); }

private:
    QTcpSocket* m_socket;
    Events m_events;
    Depth m_depth = std::make_shared<int>(0);
};

class QtTcpListener final : public TcpListener {
public:
    QtTcpListener() : m_server(new QTcpServer())
    {
        QObject::connect(m_server, &QTcpServer::newConnection, m_server,
                         [this] { dispatch(m_depth, m_events.newConnection); });
        QObject::connect(m_server, &QTcpServer::acceptError, m_server,
                         [this](QAbstractSocket::SocketError) { dispatch(m_depth, m_events.acceptError); });
    }

    ~QtTcpListener() override
    {
        m_server->disconnect();
        // Stops listening now, and drops the connections nobody took, as deleting it would.
        m_server->close();
        release(m_server, m_depth);
    }

    void setEvents(Events events) override { m_events = std::move(events); }
    void setMaxPendingConnections(int count) override { m_server->setMaxPendingConnections(count); }
    bool listen(quint16 port) override { return m_server->listen(QHostAddress(QHostAddress::LocalHost), port); }
    bool isListening() const override { return m_server->isListening(); }
    quint16 port() const override { return m_server->serverPort(); }
    void close() override { m_server->close(); }
    bool hasPendingConnections() const override { return m_server->hasPendingConnections(); }

    std::unique_ptr<TcpConnection> nextPendingConnection() override
    {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return nullptr;
        return std::make_unique<QtTcpConnection>(socket);
    }

    void pauseAccepting() override { m_server->pauseAccepting(); }
    void resumeAccepting() override { m_server->resumeAccepting(); }
    QString errorString() const override { return m_server->errorString(); }

private:
    QTcpServer* m_server;
    Events m_events;
    Depth m_depth = std::make_shared<int>(0);
};

class QtTcpSockets final : public TcpSockets {
public:
    std::unique_ptr<TcpListener> makeListener() override { return std::make_unique<QtTcpListener>(); }
    std::unique_ptr<TcpConnection> makeConnection() override { return std::make_unique<QtTcpConnection>(new QTcpSocket()); }
};

} // namespace
} // namespace kv

// The module's sockets, made once; the module stays loaded for the life of the process.
extern "C" Q_DECL_EXPORT kv::TcpSockets* kestrovaTcpSockets()
{
    static kv::QtTcpSockets sockets;
    return &sockets;
}
