/*
 * Runs an external rclone process for as long as the object lives. The constructor blocks until
 * the port accepts a connection or startup has failed, and the destructor ends the process. A
 * failure is kept as text instead of thrown, so callers check `isRunning()` before they use
 * `address()` or `folder()`.
 */
#pragma once
// A private `rclone serve webdav` on 127.0.0.1 with basic authentication over a temporary
// folder, for the sync tests that compare WebDAV servers: its own port, configuration file
// and folder; stopped with the object. Also used by the sync benchmark as the peer's server.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace kv::testing {

class RcloneWebDAV {
public:
    static constexpr const char* kUser = "kestrova";
    static constexpr const char* kPassword = "s3cret pass";

    RcloneWebDAV()
    {
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        if (rclone.isEmpty()) {
            m_problem = QStringLiteral("rclone is not installed (scripts/packages.d/sync.txt)");
            return;
        }
        // The served folder is a subfolder, which keeps rclone.conf beside it out of what clients
        // see.
        QDir(m_dir.path()).mkpath(QStringLiteral("dav"));
        QTcpServer probe;
        // Port 0 lets the system pick a free port; the probe must close before rclone can bind it.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RCLONE_CONFIG"), m_dir.path() + QStringLiteral("/rclone.conf"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(rclone, {QStringLiteral("serve"), QStringLiteral("webdav"), folder(), QStringLiteral("--addr"),
                                 QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--user"), QLatin1String(kUser),
                                 QStringLiteral("--pass"), QLatin1String(kPassword)});
        m_process.waitForStarted(10000);
        // A refused connection returns at once, so 200 rounds with 50 ms pauses last about 10 s,
        // or up to 30 s if each attempt uses its 100 ms.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        // Merged channels put rclone's error output in this text.
        m_problem = QStringLiteral("rclone serve webdav did not start: ") + QString::fromUtf8(m_process.readAll());
    }
    ~RcloneWebDAV()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    RcloneWebDAV(const RcloneWebDAV&) = delete;
    RcloneWebDAV& operator=(const RcloneWebDAV&) = delete;

    // A server that exits after a good start leaves `m_problem` empty, hence the state check too.
    bool isRunning() const { return m_problem.isEmpty() && m_process.state() == QProcess::Running; }
    const QString& problem() const { return m_problem; }
    quint16 port() const { return m_port; }
    // Carries no credentials; clients supply `kUser` and `kPassword` themselves.
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    QString folder() const { return m_dir.path() + QStringLiteral("/dav"); }

private:
    // Declared before `m_process`, so the folder is removed only after the process object is gone.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_problem;
};

} // namespace kv::testing
