#pragma once
// A private Apache with mod_dav_fs, basic authentication and content ETags ("FileETag Digest":
// the default ETag of a file changed within the last second is weak, and a weak tag never
// satisfies If-Match) on 127.0.0.1, for the sync tests:
// its own configuration, folder, password file and port, started in the foreground and
// stopped by the test. It can be stopped and started again on the same port, as a server that
// goes away for a while; every request it answers is logged. Apache refuses to serve as root,
// so then its workers run as www-data and its folders are handed to that user.

#include "testing/run_temporary_folders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <unistd.h>

namespace kv::testing {

class ApacheWebDAV {
public:
    static constexpr const char* kUser = "kestrova";
    static constexpr const char* kPassword = "s3cret pass";

    ApacheWebDAV()
    {
        const QString apache = QStringLiteral("/usr/sbin/apache2");
        if (!QFile::exists(apache) || QStandardPaths::findExecutable(QStringLiteral("htpasswd")).isEmpty()) {
            m_problem = QStringLiteral("apache2 and htpasswd are not installed (scripts/packages.d/sync.txt)");
            return;
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QString root = m_dir.path();
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QDir(root).mkpath(QStringLiteral("dav"));
        QDir(root).mkpath(QStringLiteral("lock"));
        QProcess::execute(QStringLiteral("htpasswd"), {QStringLiteral("-bcB"), root + QStringLiteral("/htpasswd"), QLatin1String(kUser),
                                                       QLatin1String(kPassword)});
        const bool root_ = ::geteuid() == 0;
        if (root_)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("www-data:www-data"), root + QStringLiteral("/dav"),
                                                        root + QStringLiteral("/lock"), root + QStringLiteral("/htpasswd")});
        const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
        QString config;
        for (const char* module : {"mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user", "dav", "dav_fs"})
            config += QStringLiteral("LoadModule %1_module %2mod_%1.so\n").arg(QLatin1String(module), modules);
        config += QStringLiteral("ServerName 127.0.0.1\nListen 127.0.0.1:%1\nPidFile %2/httpd.pid\nErrorLog %2/error.log\n"
                                 "DavLockDB %2/lock/DavLock\nDocumentRoot %2/dav\nStartServers 1\nTimeout 30\nFileETag Digest\n"
                                 "LogFormat \"%r %>s\" requests\nCustomLog %2/access.log requests\n")
                      .arg(m_port)
                      .arg(root);
        if (root_)
            config += QStringLiteral("User www-data\nGroup www-data\n");
        config += QStringLiteral("<Directory %1/dav>\n  Dav On\n  AuthType Basic\n  AuthName \"sync\"\n  AuthUserFile %1/htpasswd\n"
                                 "  Require valid-user\n</Directory>\n")
                      .arg(root);
        QFile file(root + QStringLiteral("/httpd.conf"));
        file.open(QIODevice::WriteOnly);
        file.write(config.toUtf8());
        file.close();
        start();
    }
    ~ApacheWebDAV() { stop(); }
    ApacheWebDAV(const ApacheWebDAV&) = delete;
    ApacheWebDAV& operator=(const ApacheWebDAV&) = delete;

    bool start()
    {
        if (!m_problem.isEmpty() && m_problem != QLatin1String("stopped"))
            return false;
        m_process.setProgram(QStringLiteral("/usr/sbin/apache2"));
        m_process.setArguments({QStringLiteral("-DFOREGROUND"), QStringLiteral("-f"), m_dir.path() + QStringLiteral("/httpd.conf")});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        m_process.waitForStarted(10000);
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100)) {
                m_problem.clear();
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        m_problem = QStringLiteral("apache2 did not start: ") + QString::fromUtf8(m_process.readAll()) + errorLog();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_problem = QStringLiteral("stopped");
    }

    bool isRunning() const { return m_process.state() == QProcess::Running && m_problem.isEmpty(); }
    const QString& problem() const { return m_problem; }
    quint16 port() const { return m_port; }
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    QString folder() const { return m_dir.path() + QStringLiteral("/dav"); }
    // Every request answered so far, one "<request line> <status>" each.
    QStringList accessLog() const
    {
        QFile log(m_dir.path() + QStringLiteral("/access.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }
    QString errorLog() const
    {
        QFile log(m_dir.path() + QStringLiteral("/error.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir{runTemporaryFolderTemplate()};
    QProcess m_process;
    quint16 m_port = 0;
    QString m_problem;
};

} // namespace kv::testing
