#include "app/instance_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>

namespace kv {

Q_LOGGING_CATEGORY(lcInstance, "com.kestrova.instance")

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

std::expected<QString, QString> InstanceChannel::socketPathFor(const Paths& paths)
{
    if (paths.runtimeDir().isEmpty())
        return std::unexpected(QStringLiteral("The session has no runtime folder (XDG_RUNTIME_DIR)."));
    const QString folder = paths.runtimeDir() + QStringLiteral("/com.lornquist.kestrova");
    if (auto made = ensurePrivateDirectory(folder); !made)
        return std::unexpected(made.error());
    // A folder that exists already may have looser rights, or belong to someone else: only its
    // owner can narrow them, so a refused change means it is not ours.
    const QFileInfo info(folder);
    if (info.isSymLink() || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return std::unexpected(QStringLiteral("The runtime folder for Kestrova is not private."));
    return folder + QStringLiteral("/instance");
}

QStringList InstanceChannel::urlArguments(const QStringList& arguments, const QString& scheme)
{
    QStringList urls;
    const QString prefix = scheme + u':';
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix, Qt::CaseInsensitive))
            urls << argument;
    return urls;
}

std::expected<void, QString> InstanceChannel::forward(const QString& socketPath, const QStringList& urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return std::unexpected(QStringLiteral("No running Kestrova answered."));
    QByteArray message;
    for (const QString& url : urls)
        message += url.toUtf8() + '\n';
    if (message.size() > maxMessageBytes)
        return std::unexpected(QStringLiteral("The links are too long to hand over."));
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return std::unexpected(QStringLiteral("The running Kestrova did not take the links."));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return {};
}

std::expected<void, QString> InstanceChannel::listen()
{
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(500))
        return std::unexpected(QStringLiteral("Kestrova is already running."));
    // Nobody answers: what is left is the socket of an instance that ended without cleaning up.
    QLocalServer::removeServer(m_socketPath);
    // The folder is private already; the socket needs no rights of its own beyond it.
    m_server = new QLocalServer(this);
    if (!m_server->listen(m_socketPath))
        return std::unexpected(m_server->errorString());
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return {};
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto dropped = std::make_shared<bool>(false);
        QPointer<InstanceChannel> self(this);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, dropped] {
            *buffer += socket->readAll();
            if (buffer->size() > maxMessageBytes) {
                qCWarning(lcInstance) << "dropped an oversized hand-over";
                buffer->clear();
                *dropped = true;
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, [self, socket, buffer, dropped] {
            if (!*dropped)
                *buffer += socket->readAll();
            socket->deleteLater();
            // An oversized hand-over is dropped whole; it is neither links nor a reopen.
            if (!self || *dropped)
                return;
            // Only complete lines count: a sender cut off mid-link hands nothing of that link.
            const qsizetype end = buffer->lastIndexOf('\n');
            if (end < 0) {
                if (buffer->isEmpty())
                    Q_EMIT self->reopenRequested();
                return;
            }
            for (const QByteArray& line : buffer->left(end).split('\n'))
                if (!line.isEmpty())
                    Q_EMIT self->urlReceived(QString::fromUtf8(line));
        });
    }
}

} // namespace kv
