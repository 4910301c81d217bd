#include "app/instance_channel.h"

#include "platform/local_socket.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace kv {

Q_LOGGING_CATEGORY(lcInstance, "com.kestrova.instance")

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

InstanceChannel::~InstanceChannel() = default;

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
    QByteArray message;
    for (const QString& url : urls)
        message += url.toUtf8() + '\n';
    if (message.size() > maxMessageBytes)
        return std::unexpected(QStringLiteral("The links are too long to hand over."));
    if (!sendLocalMessage(socketPath, message, timeoutMs))
        return std::unexpected(QStringLiteral("No running Kestrova answered."));
    return {};
}

std::expected<void, QString> InstanceChannel::listen()
{
    if (localListenerAnswers(m_socketPath))
        return std::unexpected(QStringLiteral("Kestrova is already running."));
    // Nobody answers: what is left is the socket of an instance that ended without cleaning up,
    // which listening replaces. The folder is private already; the socket needs no rights of its
    // own beyond it.
    auto listener = std::make_unique<LocalMessageListener>(maxMessageBytes);
    if (auto listening = listener->listen(m_socketPath); !listening)
        return std::unexpected(listening.error());
    listener->onMessage = [this](const QByteArray& message) { receive(message); };
    // An oversized hand-over is dropped whole; it is neither links nor a reopen.
    listener->onOversized = [] { qCWarning(lcInstance) << "dropped an oversized hand-over"; };
    m_listener = std::move(listener);
    return {};
}

void InstanceChannel::receive(const QByteArray& message)
{
    // Only complete lines count: a sender cut off mid-link hands nothing of that link.
    const qsizetype end = message.lastIndexOf('\n');
    if (end < 0) {
        if (message.isEmpty())
            Q_EMIT reopenRequested();
        return;
    }
    for (const QByteArray& line : message.left(end).split('\n'))
        if (!line.isEmpty())
            Q_EMIT urlReceived(QString::fromUtf8(line));
}

} // namespace kv
