#include "platform/network/tcp_sockets.h"

#include "platform/network/http_client.h"

#include "testing/event_loop.h"

#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<TcpListener> listener()
{
    auto made = makeTcpListener();
    EXPECT_TRUE(made.has_value()) << (made ? QString() : made.error()).toStdString();
    return made ? std::move(*made) : nullptr;
}

std::unique_ptr<TcpConnection> connection()
{
    auto made = makeTcpConnection();
    EXPECT_TRUE(made.has_value()) << (made ? QString() : made.error()).toStdString();
    return made ? std::move(*made) : nullptr;
}

// The local addresses of the listening sockets on `port`, as /proc/net/tcp and tcp6 write them.
QStringList listeningAddresses(quint16 port)
{
    QStringList found;
    const QString suffix = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[3] == "0A" && QString::fromLatin1(fields[1]).endsWith(suffix))
                found << QString::fromLatin1(fields[1]);
        }
    }
    return found;
}

// Only this computer can reach a listener, on the port the system gave or the one asked for,
// which then cannot be taken twice.
TEST(TcpListener, ListensOnTheLoopbackAddressOnlyAndAPortOnce)
{
    auto first = listener();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->listen(0));
    EXPECT_TRUE(first->isListening());
    ASSERT_NE(first->port(), 0);
    EXPECT_EQ(listeningAddresses(first->port()), QStringList{QStringLiteral("0100007F:%1").arg(first->port(), 4, 16, QLatin1Char('0')).toUpper()});

    auto second = listener();
    EXPECT_FALSE(second->listen(first->port()));
    EXPECT_FALSE(second->isListening());
    EXPECT_FALSE(second->errorString().isEmpty());

    first->close();
    EXPECT_FALSE(first->isListening());
    EXPECT_TRUE(second->listen(first->port()));
}

// What one side writes arrives in pieces as the other reads them; a peer that ends its side is
// heard as the end of reading, and what was written before an orderly close still goes out whole.
TEST(TcpConnection, CarriesBytesBothWaysAndTellsThePeersEnd)
{
    auto server = listener();
    ASSERT_TRUE(server->listen(0));
    std::unique_ptr<TcpConnection> accepted;
    server->setEvents({.newConnection = [&] { accepted = server->nextPendingConnection(); }, .acceptError = {}});

    auto client = connection();
    bool clientEnded = false, clientDisconnected = false;
    QByteArray clientRead;
    client->setEvents({.readyRead = [&] { clientRead += client->readAll(); },
                       .readFinished = [&] { clientEnded = true; },
                       .disconnected = [&] { clientDisconnected = true; }});
    client->connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(testing::waitUntil([&] { return accepted && client->isConnected(); }));
    EXPECT_FALSE(server->hasPendingConnections());
    EXPECT_GE(accepted->descriptor(), 0);

    bool serverDisconnected = false;
    accepted->setEvents({.readyRead = {}, .readFinished = {}, .disconnected = [&] { serverDisconnected = true; }});
    client->setLowDelay(true);
    EXPECT_EQ(client->write("hello, listener"), 15);
    ASSERT_TRUE(testing::waitUntil([&] { return accepted->bytesAvailable() >= 15; }));
    EXPECT_EQ(accepted->read(5), "hello");
    EXPECT_EQ(accepted->skip(2), 2);
    EXPECT_EQ(accepted->readAll(), "listener");

    // A large answer written just before the orderly close is not cut short by it.
    const QByteArray answer(4 << 20, 'a');
    accepted->write(answer);
    accepted->disconnectFromHost();
    ASSERT_TRUE(testing::waitUntil([&] { return clientDisconnected; }));
    EXPECT_EQ(clientRead.size(), answer.size());
    EXPECT_TRUE(clientEnded);
    EXPECT_TRUE(testing::waitUntil([&] { return serverDisconnected; }));
}

// A connection or listener destroyed inside its own event neither crashes nor delivers another;
// the peer hears the connection end.
TEST(TcpConnection, DestroyedInsideItsOwnEventsItEndsQuietly)
{
    auto server = listener();
    ASSERT_TRUE(server->listen(0));
    std::unique_ptr<TcpConnection> accepted;
    int later = 0;
    server->setEvents({.newConnection =
                           [&] {
                               accepted = server->nextPendingConnection();
                               accepted->setEvents({.readyRead = [&] { accepted.reset(); },
                                                    .readFinished = [&] { ++later; },
                                                    .disconnected = [&] { ++later; }});
                               server.reset();
                           },
                       .acceptError = {}});

    auto client = connection();
    bool ended = false;
    client->setEvents({.readyRead = {}, .readFinished = {}, .disconnected = [&] { ended = true; }});
    client->connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(testing::waitUntil([&] { return !server && accepted; }));
    client->write("x");
    ASSERT_TRUE(testing::waitUntil([&] { return !accepted && ended; }));
    testing::spinFor(50ms);
    EXPECT_EQ(later, 0);
}

// A thread without an event loop waits for each step, and a port nobody listens on is refused
// rather than waited on.
TEST(TcpConnection, WaitsWithoutAnEventLoopOnAWorkerThread)
{
    auto server = listener();
    ASSERT_TRUE(server->listen(0));
    std::unique_ptr<TcpConnection> accepted;
    server->setEvents({.newConnection =
                           [&] {
                               accepted = server->nextPendingConnection();
                               accepted->setEvents({.readyRead =
                                                        [&] {
                                                            if (accepted->readAll().contains('\n'))
                                                                accepted->write("pong\r\n");
                                                        },
                                                    .readFinished = {}, .disconnected = {}});
                           },
                       .acceptError = {}});
    const quint16 port = server->port();
    auto closed = listener();
    ASSERT_TRUE(closed->listen(0));
    const quint16 closedPort = closed->port();
    closed.reset();

    auto answer = std::async(std::launch::async, [port, closedPort] {
        QStringList steps;
        auto refused = makeTcpConnection();
        (*refused)->connectToHost(QStringLiteral("127.0.0.1"), closedPort);
        steps << ((*refused)->waitForConnected(30000) ? QStringLiteral("connected") : QStringLiteral("refused"));
        auto client = makeTcpConnection();
        (*client)->connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!(*client)->waitForConnected(30000))
            return steps << QStringLiteral("not connected");
        (*client)->write("ping\r\n");
        if (!(*client)->waitForBytesWritten(30000))
            return steps << QStringLiteral("not written");
        QByteArray read;
        while (!read.contains('\n') && (*client)->waitForReadyRead(30000))
            read += (*client)->readAll();
        return steps << QString::fromLatin1(read.trimmed());
    });
    ASSERT_TRUE(testing::waitUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 60s));
    EXPECT_EQ(answer.get(), (QStringList{QStringLiteral("refused"), QStringLiteral("pong")}));
}

// Without its module nothing listens or connects, and the sentence names the module and why.
TEST(TcpSocketsModule, AMissingModuleRefusesAtOnceWithItsReason)
{
    const QString missing = QStringLiteral("/nonexistent/libkestrova-network.so");
    setTcpSocketsModulePath(missing);
    const auto listening = makeTcpListener();
    const auto connecting = makeTcpConnection();
    setTcpSocketsModulePath(QStringLiteral(KV_NETWORK_MODULE));
    ASSERT_FALSE(listening.has_value());
    ASSERT_FALSE(connecting.has_value());
    EXPECT_TRUE(listening.error().contains(missing)) << listening.error().toStdString();
    EXPECT_TRUE(listening.error().contains(QLatin1String("No such file"))) << listening.error().toStdString();
    EXPECT_EQ(connecting.error(), listening.error());
    EXPECT_TRUE(makeTcpListener().has_value());
}

// One file serves both sides: unless a test names the TCP side's own, connections look where the
// HTTP client was told the module is.
TEST(TcpSocketsModule, FollowsTheHttpClientsModulePath)
{
    const QString missing = QStringLiteral("/nonexistent/http/libkestrova-network.so");
    const QString before = httpModulePath();
    setTcpSocketsModulePath({});
    setHttpModulePath(missing);
    const auto connecting = makeTcpConnection();
    setHttpModulePath(QStringLiteral(KV_NETWORK_MODULE));
    const auto found = makeTcpConnection();
    setHttpModulePath(before);
    setTcpSocketsModulePath(QStringLiteral(KV_NETWORK_MODULE));
    ASSERT_FALSE(connecting.has_value());
    EXPECT_TRUE(connecting.error().contains(missing)) << connecting.error().toStdString();
    EXPECT_TRUE(found.has_value()) << (found ? QString() : found.error()).toStdString();
}

} // namespace
} // namespace kv
