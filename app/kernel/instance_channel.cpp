#include "app/kernel/instance_channel.h"

#include "platform/file_lock.h"
#include "platform/local_socket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <cstring>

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

namespace {

// The instance's answers: the links were taken, or were not (a hand-over it could not read),
// or the program would not open one of them.
constexpr char kTaken[] = "ok\n";
constexpr char kRefused[] = "refused\n";
constexpr char kLinkRefused[] = "refused link\n";

QByteArray handOverMessage(const QStringList& urls)
{
    QByteArray message;
    for (const QString& url : urls)
        message += url.toUtf8() + '\n';
    return message;
}

std::expected<void, InstanceChannel::ForwardFailure> exchange(const QString& socketPath, const QByteArray& message, int timeoutMs)
{
    using Kind = InstanceChannel::ForwardFailure::Kind;
    auto answer = exchangeLocalMessage(socketPath, message, timeoutMs);
    if (answer) {
        if (*answer == kTaken)
            return {};
        if (*answer == kLinkRefused)
            return std::unexpected(InstanceChannel::ForwardFailure{Kind::refused, InstanceChannel::refusalMessage()});
        return std::unexpected(InstanceChannel::ForwardFailure{Kind::refused, QStringLiteral("The running Kestrova refused the links.")});
    }
    switch (answer.error().kind) {
    case LocalExchangeFailure::Kind::noListener:
    case LocalExchangeFailure::Kind::closedUnanswered:
        return std::unexpected(InstanceChannel::ForwardFailure{Kind::noInstance, QStringLiteral("No running Kestrova answered.")});
    case LocalExchangeFailure::Kind::timedOut:
        return std::unexpected(
            InstanceChannel::ForwardFailure{Kind::noAnswer, QStringLiteral("The running Kestrova did not answer in time.")});
    case LocalExchangeFailure::Kind::failed: break;
    }
    return std::unexpected(InstanceChannel::ForwardFailure{
        Kind::noAnswer, QStringLiteral("The links could not be handed to the running Kestrova: %1").arg(answer.error().message)});
}

} // namespace

std::expected<void, InstanceChannel::ForwardFailure> InstanceChannel::forward(const QString& socketPath, const QStringList& urls,
                                                                              int timeoutMs)
{
    const QByteArray message = handOverMessage(urls);
    if (message.size() > maxMessageBytes)
        return std::unexpected(ForwardFailure{ForwardFailure::Kind::refused, QStringLiteral("The links are too long to hand over.")});
    return exchange(socketPath, message, timeoutMs);
}

InstanceChannel::Start InstanceChannel::settle(const QString& socketPath, const QStringList& urls, int timeoutMs)
{
    const QByteArray message = handOverMessage(urls);
    if (message.size() > maxMessageBytes)
        return {Start::Outcome::failed, QStringLiteral("The links are too long to hand over."), nullptr};
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        auto channel = std::make_unique<InstanceChannel>(socketPath);
        auto locked = channel->takeLock();
        if (!locked) // no lock to be had at all: run alone, as without a runtime folder
            return {Start::Outcome::becameInstance, locked.error(), nullptr};
        if (*locked) {
            // Nobody holds the lock, so whatever still accepts on the socket is a process on
            // its way out: listening replaces it.
            if (auto listening = channel->listen(); !listening)
                return {Start::Outcome::becameInstance, listening.error(), nullptr};
            return {Start::Outcome::becameInstance, {}, std::move(channel)};
        }
        const int left = std::max(0, timeoutMs - int(timer.elapsed()));
        auto sent = exchange(socketPath, message, std::max(left, 1));
        if (sent)
            return {Start::Outcome::handedOver, {}, nullptr};
        // An instance that is still starting (it holds the lock and does not listen yet), or one
        // that is going away: ask again until it answers or the lock is free.
        if (sent.error().kind != ForwardFailure::Kind::noInstance)
            return {Start::Outcome::failed, sent.error().message, nullptr};
        if (timer.elapsed() >= timeoutMs)
            return {Start::Outcome::failed, QStringLiteral("A running Kestrova did not take the links in time."), nullptr};
        QThread::msleep(20);
    }
}

std::optional<std::expected<void, InstanceChannel::ForwardFailure>>
InstanceChannel::forwardIfRunning(const QString& socketPath, const QStringList& urls, int timeoutMs)
{
    // Without the lock held elsewhere nothing runs, whatever still accepts on the socket.
    if (!FileLock::isHeldElsewhere(socketPath + QStringLiteral(".lock")))
        return std::nullopt;
    auto sent = forward(socketPath, urls, timeoutMs);
    if (!sent && sent.error().kind == ForwardFailure::Kind::noInstance)
        return std::nullopt;
    return sent;
}

std::expected<bool, QString> InstanceChannel::takeLock()
{
    if (m_lock)
        return true;
    auto lock = FileLock::tryLock(lockPath());
    if (lock) {
        m_lock = std::move(*lock);
        return true;
    }
    if (lock.error() == EWOULDBLOCK)
        return false;
    return std::unexpected(QStringLiteral("The instance lock could not be taken: %1").arg(QString::fromLocal8Bit(std::strerror(lock.error()))));
}

std::expected<void, QString> InstanceChannel::listen()
{
    auto locked = takeLock();
    if (!locked)
        return std::unexpected(locked.error());
    if (!*locked)
        return std::unexpected(QStringLiteral("Kestrova is already running."));
    // The folder is private already; the socket needs no rights of its own beyond it.
    auto listener = std::make_unique<LocalMessageListener>(maxMessageBytes);
    if (auto listening = listener->listen(m_socketPath); !listening)
        return std::unexpected(listening.error());
    listener->onMessage = [this](const QByteArray& message) { return receive(message); };
    // An oversized hand-over is dropped whole; it is neither links nor a reopen.
    listener->onOversized = [] { qCWarning(lcInstance) << "dropped an oversized hand-over"; };
    m_listener = std::move(listener);
    return {};
}

void InstanceChannel::stopListening()
{
    m_listener.reset();
}

void InstanceChannel::keepLockUntilExit()
{
    if (m_lock)
        m_lock->keepUntilProcessEnds();
}

QByteArray InstanceChannel::receive(const QByteArray& message)
{
    // Only complete lines count: a sender cut off mid-link hands nothing of that link.
    const qsizetype end = message.lastIndexOf('\n');
    if (end < 0) {
        if (!message.isEmpty())
            return kRefused;
        Q_EMIT reopenRequested();
        return kTaken;
    }
    bool linkRefused = false;
    for (const QByteArray& line : message.left(end).split('\n')) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        if (const auto command = CommandLine::fromHandOverLine(text))
            Q_EMIT paletteCommandReceived(*command);
        else if (openLink)
            linkRefused = !openLink(text) || linkRefused;
        else
            Q_EMIT urlReceived(text);
    }
    if (end != message.size() - 1)
        return kRefused;
    return linkRefused ? QByteArray(kLinkRefused) : QByteArray(kTaken);
}

QString InstanceChannel::refusalMessage()
{
    return QStringLiteral("The running Kestrova can’t open this link.");
}

} // namespace kv
