#include "platform/local_socket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {

namespace {

std::expected<sockaddr_un, QString> localSocketAddress(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof(address.sun_path)) || encoded.contains('\0'))
        return std::unexpected(QStringLiteral("The socket path is too long: %1").arg(path));
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    return address;
}

int openLocalSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int remainingMs(const QElapsedTimer& timer, int timeoutMs)
{
    return std::max(0, timeoutMs - int(timer.elapsed()));
}

// A connected non-blocking socket, or -1 with errno set. A listener whose queue is full is
// tried again until the time is up.
int connectLocalSocket(const sockaddr_un& address, const QElapsedTimer& timer, int timeoutMs)
{
    const int fd = openLocalSocket();
    if (fd < 0)
        return -1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || remainingMs(timer, timeoutMs) == 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        ::poll(nullptr, 0, std::min(10, remainingMs(timer, timeoutMs)));
    }
}

} // namespace

struct LocalMessageListener::Impl {
    struct Sender {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
        QElapsedTimer lastActivity;
    };

    qsizetype maxMessageBytes = 0;
    Limits limits;
    LocalMessageListener* owner = nullptr;
    int fd = -1;
    QString path;
    ino_t inode = 0;
    QSocketNotifier* notifier = nullptr;
    std::unordered_map<int, Sender> senders;
    qsizetype buffered = 0;
    // Closes idle senders while any is connected; also re-enables accepting after the process
    // ran out of descriptors.
    QTimer sweep;

    ~Impl()
    {
        for (auto& [senderFd, sender] : senders) {
            delete sender.notifier;
            ::close(senderFd);
        }
        delete notifier;
        if (fd >= 0) {
            ::close(fd);
            // Only the socket this listener made: never one that replaced it meanwhile.
            struct stat st;
            const QByteArray encoded = QFile::encodeName(path);
            if (::lstat(encoded.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
                ::unlink(encoded.constData());
        }
    }

    void armSweep()
    {
        if (!sweep.isActive())
            sweep.start(int(std::clamp<std::int64_t>(limits.idleTimeout.count() / 4, 10, 1000)));
    }

    void sweepIdle()
    {
        for (auto it = senders.begin(); it != senders.end();) {
            auto next = std::next(it);
            if (it->second.lastActivity.hasExpired(limits.idleTimeout.count()))
                drop(it);
            it = next;
        }
        if (notifier && !notifier->isEnabled())
            notifier->setEnabled(true);
        if (senders.empty())
            sweep.stop();
    }

    void acceptAll()
    {
        for (;;) {
            const int senderFd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (senderFd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The pending connection stays queued and would wake us at once, again and
                    // again: stop listening until the sweep frees descriptors.
                    notifier->setEnabled(false);
                    armSweep();
                }
                return; // EAGAIN: all taken; anything else: try again at the next readiness
            }
            // A full house makes room rather than turning the newcomer away: otherwise a few
            // silent connections would keep every later sender out.
            if (int(senders.size()) >= limits.maxSenders && !senders.empty())
                drop(quietest());
            auto* senderNotifier = new QSocketNotifier(senderFd, QSocketNotifier::Read);
            Sender sender{senderFd, senderNotifier, {}, {}};
            sender.lastActivity.start();
            senders.emplace(senderFd, std::move(sender));
            QObject::connect(senderNotifier, &QSocketNotifier::activated, senderNotifier,
                             [this, senderFd] { readFrom(senderFd); });
            armSweep();
            // A sender that wrote before it was accepted is served now, before later arrivals can
            // push it out.
            readFrom(senderFd);
        }
    }

    std::unordered_map<int, Sender>::iterator quietest()
    {
        return std::ranges::min_element(senders, {}, [](const auto& entry) { return entry.second.lastActivity.msecsSinceReference(); });
    }

    std::unordered_map<int, Sender>::iterator largest()
    {
        return std::ranges::max_element(senders, {}, [](const auto& entry) { return entry.second.received.size(); });
    }

    void readFrom(int senderFd)
    {
        auto it = senders.find(senderFd);
        if (it == senders.end())
            return;
        Sender& sender = it->second;
        sender.lastActivity.restart();
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::read(senderFd, chunk, sizeof(chunk));
            if (n > 0) {
                sender.received.append(chunk, n);
                buffered += n;
                if (sender.received.size() > maxMessageBytes) {
                    finish(it);
                    if (owner->onOversized)
                        owner->onOversized();
                    return;
                }
                // Too much held in all: the sender holding most goes, which spares the small
                // messages of well-behaved senders.
                while (buffered > limits.maxBufferedBytes) {
                    const auto heaviest = largest();
                    const bool self = heaviest->first == senderFd;
                    drop(heaviest);
                    if (self)
                        return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            // The sender ended its writing half (or the connection broke): what arrived is its
            // message, and the handler's answer goes back before the connection closes.
            buffered -= sender.received.size();
            const QByteArray message = std::move(sender.received);
            sender.received.clear();
            sender.notifier->setEnabled(false);
            sender.notifier->deleteLater();
            senders.erase(it);
            const QByteArray answer = owner->onMessage ? owner->onMessage(message) : QByteArray();
            // A few bytes into an empty socket buffer: one send, never a wait. A sender that
            // closed without waiting for it makes this fail, which is fine.
            if (!answer.isEmpty())
                (void)::send(senderFd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(senderFd);
            return;
        }
    }

    void drop(std::unordered_map<int, Sender>::iterator it)
    {
        finish(it);
        if (owner->onDropped)
            owner->onDropped();
    }

    void finish(std::unordered_map<int, Sender>::iterator it)
    {
        buffered -= it->second.received.size();
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        ::close(it->first);
        senders.erase(it);
    }
};

LocalMessageListener::LocalMessageListener(qsizetype maxMessageBytes, Limits limits) : d(std::make_unique<Impl>())
{
    d->maxMessageBytes = maxMessageBytes;
    d->limits = limits;
    d->owner = this;
    QObject::connect(&d->sweep, &QTimer::timeout, [impl = d.get()] { impl->sweepIdle(); });
}

int LocalMessageListener::senderCount() const
{
    return int(d->senders.size());
}

qsizetype LocalMessageListener::bufferedBytes() const
{
    return d->buffered;
}

LocalMessageListener::~LocalMessageListener() = default;

bool LocalMessageListener::isListening() const
{
    return d->fd >= 0;
}

std::expected<void, QString> LocalMessageListener::listen(const QString& path)
{
    if (d->fd >= 0)
        return std::unexpected(QStringLiteral("Already listening."));
    const auto address = localSocketAddress(path);
    if (!address)
        return std::unexpected(address.error());
    const int fd = openLocalSocket();
    if (fd < 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray encoded = QFile::encodeName(path);
    ::unlink(encoded.constData());
    struct stat st;
    // The socket file is the user's alone, whatever folder it lies in.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 || ::chmod(encoded.constData(), 0600) != 0
        || ::listen(fd, SOMAXCONN) != 0 || ::lstat(encoded.constData(), &st) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return std::unexpected(error);
    }
    d->fd = fd;
    d->path = path;
    d->inode = st.st_ino;
    d->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, d->notifier, [impl = d.get()] { impl->acceptAll(); });
    return {};
}

bool localListenerAnswers(const QString& path)
{
    const auto address = localSocketAddress(path);
    if (!address)
        return false;
    QElapsedTimer timer;
    timer.start();
    const int fd = connectLocalSocket(*address, timer, 500);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

namespace {

// Sends the whole of `message` on a non-blocking socket: 0 once it went, else the error number
// (ETIMEDOUT when `awaitWritable` gave up waiting for room).
template <typename AwaitWritable>
int sendWhole(int fd, const QByteArray& message, AwaitWritable&& awaitWritable)
{
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t n = ::send(fd, message.constData() + written, std::size_t(message.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!awaitWritable())
                return ETIMEDOUT;
            continue;
        }
        return n < 0 ? errno : EPIPE;
    }
    return 0;
}

} // namespace

std::expected<void, QString> sendLocalMessage(const QString& path, const QByteArray& message, int timeoutMs)
{
    const auto address = localSocketAddress(path);
    if (!address)
        return std::unexpected(address.error());
    QElapsedTimer timer;
    timer.start();
    const int fd = connectLocalSocket(*address, timer, timeoutMs);
    if (fd < 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    const int error = sendWhole(fd, message, [&] {
        if (remainingMs(timer, timeoutMs) == 0)
            return false;
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, remainingMs(timer, timeoutMs));
        return true;
    });
    ::close(fd);
    if (error != 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(error)));
    return {};
}

std::expected<QByteArray, LocalExchangeFailure> exchangeLocalMessage(const QString& path, const QByteArray& message, int timeoutMs,
                                                                     qsizetype maxAnswerBytes)
{
    using Kind = LocalExchangeFailure::Kind;
    const auto failure = [](Kind kind, int error) {
        return std::unexpected(LocalExchangeFailure{kind, QString::fromLocal8Bit(std::strerror(error))});
    };
    const auto address = localSocketAddress(path);
    if (!address)
        return std::unexpected(LocalExchangeFailure{Kind::failed, address.error()});
    QElapsedTimer timer;
    timer.start();
    const int fd = connectLocalSocket(*address, timer, timeoutMs);
    if (fd < 0) {
        const int error = errno;
        // No socket file, nobody accepting on it, or a file that is no socket: nothing listens.
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK)
            return failure(Kind::noListener, error);
        return failure(error == EAGAIN ? Kind::timedOut : Kind::failed, error);
    }
    const auto fail = [&](Kind kind, int error) {
        ::close(fd);
        return failure(kind, error);
    };
    // Waits until `events` is ready; false when the time is up.
    const auto await = [&](short events) {
        for (;;) {
            const int left = remainingMs(timer, timeoutMs);
            if (left == 0)
                return false;
            pollfd waiting{fd, events, 0};
            const int ready = ::poll(&waiting, 1, left);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true; // the next call reports the error
        }
    };
    if (const int error = sendWhole(fd, message, [&] { return await(POLLOUT); }); error != 0)
        return fail(error == ETIMEDOUT                       ? Kind::timedOut
                    : error == EPIPE || error == ECONNRESET ? Kind::closedUnanswered
                                                            : Kind::failed,
                    error);
    // The end of the message, as the listener sees it; the answer still comes back.
    if (::shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN)
        return fail(Kind::closedUnanswered, errno);
    QByteArray answer;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            answer.append(chunk, n);
            if (answer.size() > maxAnswerBytes)
                return fail(Kind::failed, EMSGSIZE);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            if (!await(POLLIN))
                return fail(Kind::timedOut, ETIMEDOUT);
            continue;
        }
        if (errno == ECONNRESET || errno == EPIPE)
            break;
        return fail(Kind::failed, errno);
    }
    ::close(fd);
    if (answer.isEmpty())
        return failure(Kind::closedUnanswered, ECONNRESET);
    return answer;
}

} // namespace kv
