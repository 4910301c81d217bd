/*
 * Starts the server as a child process, reads its port from the first line it prints, and talks to
 * it over loopback HTTP. The constructor and get wait by running the event loop, so objects of the
 * calling thread keep working meanwhile. A test sets faults, which also clears the counters, runs
 * a sign-in against addresses from url, then reads count.
 */
#pragma once
// The Python authorization server of the sign-in tests (testdata/oauth_server.py), for the life
// of a test suite.

#include "testing/event_loop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

namespace kv::testing {

class OAuthTestServer {
public:
    OAuthTestServer()
    {
        m_process.start("python3", {QStringLiteral(KESTROVA_MCP_TESTDATA "/oauth_server.py")});
        m_process.waitForStarted(20000);
        waitUntil([&] { return m_process.canReadLine(); }, std::chrono::seconds(20));
        // Stays 0 if no line came within 20 s.
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~OAuthTestServer()
    {
        // Closing its input tells the child to end; one still running after 5 s is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // Switches the named faults on (comma-separated; empty: all off) and resets the counters.
    void setFaults(const QString& faults, int expiresIn = 3600) { get(QStringLiteral("/_control?fault=%1&expires_in=%2").arg(faults).arg(expiresIn)); }
    // A missing counter or an unreadable reply also gives 0.
    int count(const QString& request) { return QJsonDocument::fromJson(get("/_stats")).object().value(request).toInt(); }

    QByteArray get(const QString& path)
    {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url(path))));
        waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20));
        const QByteArray body = reply->readAll();
        // Deleted while the manager, its parent, still exists.
        delete reply;
        return body;
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace kv::testing
