#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests by path (query
// included) with the status and body set for it, 404 otherwise, counts what it was asked, and
// can be told never to answer a path (a stall).
// Lives on the test's main thread; answers arrive while the test spins the event loop.
// Header-only; the test target links Qt Network.

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <map>
#include <set>
#include <vector>

namespace kv::testing {

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    LoopbackHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
                    requests.push_back(target);
                    for (const QByteArray& line : buffer->split('\n'))
                        if (line.toLower().startsWith("user-agent:"))
                            userAgents.push_back(QString::fromLatin1(line.mid(11).trimmed()));
                    if (stalls.contains(target)) {
                        buffer->clear();
                        m_stalled.push_back(socket);
                        return;
                    }
                    const auto it = answers.find(target);
                    buffer->clear();
                    const Answer answer = it == answers.end() ? Answer{404, "not found"} : it->second;
                    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
                    response += "Content-Type: application/json\r\nConnection: close\r\n";
                    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
                    response += answer.body;
                    socket->write(response);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    int count(const QString& target) const
    {
        int n = 0;
        for (const auto& request : requests)
            n += request == target ? 1 : 0;
        return n;
    }

    // Path with query, e.g. "/api/v1/currencies".
    std::map<QString, Answer> answers;
    std::vector<QString> requests;
    std::set<QString> stalls;
    std::vector<QString> userAgents;

private:
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_stalled;
};

} // namespace kv::testing
