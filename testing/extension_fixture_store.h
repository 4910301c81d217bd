#pragma once
// A stand-in extension store and source-repository host on 127.0.0.1 for tests: answers GET
// requests by path (query included) with the status and body set for it, 404 otherwise, and can
// be told to never answer a path (a stall). Serves store entries, archives, tree listings and
// raw files alike: the test writes the bodies. Lives on the test's main thread; requests are
// answered while the test spins the event loop. Header-only; the test links Qt Network.

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kv::testing {

class ExtensionFixtureStore {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    ExtensionFixtureStore()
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
                    const QByteArray head = buffer->left(end);
                    buffer->remove(0, end + 4);
                    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
                    const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
                    requests.push_back(target);
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("user-agent:"))
                            userAgents.push_back(QString::fromLatin1(line.mid(11).trimmed()));
                    if (stalls.contains(target)) {
                        m_stalled.push_back(socket);
                        return;
                    }
                    const auto it = answers.find(target);
                    const Answer answer = it == answers.end() ? Answer{404, {}} : it->second;
                    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
                    response += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
                    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
                    response += answer.body;
                    socket->write(response);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int count(const QString& target) const { return int(std::count(requests.begin(), requests.end(), target)); }
    void answerJson(const QString& target, const QByteArray& json, int status = 200) { answers[target] = Answer{status, json}; }

    std::map<QString, Answer> answers;
    std::set<QString> stalls;
    std::vector<QString> requests;
    std::vector<QString> userAgents;

private:
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_stalled;
};

} // namespace kv::testing
