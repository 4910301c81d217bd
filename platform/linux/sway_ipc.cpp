/*
 * Talks i3-ipc with sway over a Unix socket and turns its JSON window tree into flat lists.
 * Requests pass from the typed calls through request() to exchange(), which writes one frame and
 * waits for the answer under a single deadline. Window events use a second socket:
 * subscribeWindowEvents() opens it, a notifier calls readEvents(), and that cuts the byte stream
 * into frames and notifies the observers. Failures travel back as translated sentences in
 * std::expected. readSwayTree() stands apart from the sockets and works on the parsed tree alone.
 */
#include "platform/linux/sway_ipc.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {

Q_LOGGING_CATEGORY(lcSwayIpc, "com.kestrova.sway")

namespace {

// An array of characters with no closing zero, so sizeof gives 6 and the header size below comes
// to 6 + 8 = 14 bytes.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 8;
// A tree of hundreds of windows is a few hundred kilobytes; anything far past it is not sway.
constexpr std::uint32_t kMaximumPayload = 64u << 20;
// The top bit of a frame's type marks an event as opposed to a reply, so a window event arrives as
// 0x80000003 and cannot equal the type of a request.
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kWindowEvent = kEventBit | 3u;

QString text(const char* sentence)
{
    return QCoreApplication::translate("kv::SwayIpc", sentence);
}

// Gives a connected descriptor that the caller must close, or -1 for an empty path, a path that is
// too long, or a failed socket or connect call.
int openSocket(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    sockaddr_un address{};
    // A path that fills sun_path completely is refused too: the copy below brings no closing zero
    // and relies on one left over from the zeroed address.
    if (native.isEmpty() || std::size_t(native.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the descriptor is ready or the time point passes. True can also mean a hang-up or an
// error, since poll reports those unasked; the send or recv that follows then finds out.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point until)
{
    for (;;) {
        // Worked out afresh on each turn, so a signal that interrupts poll does not lengthen the
        // wait. The cast rounds down, so less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool writeAllUntil(int fd, const QByteArray& bytes, std::chrono::steady_clock::time_point until)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, until))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the whole program.
        const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        // A stream socket may take just part of the bytes, so the next turn carries on from here.
        done += n;
    }
    return true;
}

// Fills the buffer completely or fails; after a failure its contents are partial. A size of zero
// succeeds without waiting, which is what a frame with an empty payload needs.
bool readExactlyUntil(int fd, char* into, std::size_t size, std::chrono::steady_clock::time_point until)
{
    std::size_t done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, until))
            return false;
        const ssize_t n = ::recv(fd, into + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means the peer ended the stream before the full count came.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Whether the peer has hung up (a read would give end of input at once).
bool isClosed(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    char byte;
    // Peeking leaves a waiting byte in the stream for the next real read, and MSG_DONTWAIT keeps
    // the check from blocking. Zero is the end of input; a byte or an error is not taken as
    // closed.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The header's length and type, or none when the bytes are not an i3-ipc header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseHeader(const char* header)
{
    if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0)
        return std::nullopt;
    std::uint32_t length = 0, type = 0;
    // The numbers sit at offsets 6 and 10, which are not aligned for 32-bit reads, so they are
    // copied out instead of read through a cast pointer.
    std::memcpy(&length, header + sizeof(kMagic), 4);
    std::memcpy(&type, header + sizeof(kMagic) + 4, 4);
    // Checked before the caller allocates a body of this length, so a garbled length can't ask for
    // gigabytes.
    if (length > kMaximumPayload)
        return std::nullopt;
    return std::pair{length, type};
}

// Missing members read as 0, so an absent rectangle has height 0 and adds nothing where a title
// bar's height is taken from it.
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

bool isWindow(const QJsonObject& node)
{
    // A leaf container that shows a client (an empty split container has neither).
    const QString type = node.value(QStringLiteral("type")).toString();
    return (type == QLatin1String("con") || type == QLatin1String("floating_con"))
           && node.value(QStringLiteral("nodes")).toArray().isEmpty()
           && node.value(QStringLiteral("floating_nodes")).toArray().isEmpty()
           && (node.contains(QStringLiteral("app_id")) || node.contains(QStringLiteral("window_properties")));
}

// Gathers the result of two separate recursions over the same tree: visit() fills the windows in
// tree order, focus() fills the ids in focus order.
struct Walk {
    SwayTree tree;
    // Output, workspace, floating and scratchpad come down from the ancestors, because a window's
    // own node is not asked for them. Each level changes its own copies, so siblings don't affect
    // each other.
    void visit(const QJsonObject& node, const QString& output, const QString& workspace, bool floating, bool scratchpad)
    {
        const QString type = node.value(QStringLiteral("type")).toString();
        QString out = output, space = workspace;
        bool scratch = scratchpad;
        if (type == QLatin1String("output"))
            out = node.value(QStringLiteral("name")).toString();
        if (type == QLatin1String("workspace")) {
            space = node.value(QStringLiteral("name")).toString();
            // Decided anew at each workspace and inherited by everything below it.
            scratch = space == QLatin1String("__i3_scratch");
        }
        if (isWindow(node)) {
            SwayWindow w;
            w.id = node.value(QStringLiteral("id")).toInteger();
            // A missing pid reads as 0 and a negative one is raised to 0, so 0 stands for unknown.
            w.pid = std::max<qint64>(0, node.value(QStringLiteral("pid")).toInteger());
            w.appID = node.value(QStringLiteral("app_id")).toString();
            const QJsonObject properties = node.value(QStringLiteral("window_properties")).toObject();
            w.windowClass = properties.value(QStringLiteral("class")).toString();
            w.instance = properties.value(QStringLiteral("instance")).toString();
            // Both tests are needed: a missing key gives an undefined value, for which isNull() is
            // false, so without contains() every window lacking the key would count as transient.
            w.transient = !properties.value(QStringLiteral("transient_for")).isNull()
                          && properties.contains(QStringLiteral("transient_for"));
            w.title = node.value(QStringLiteral("name")).toString();
            // `rect` leaves out the title bar; the frame a window is moved by includes it.
            const QRect rect = rectOf(node.value(QStringLiteral("rect")));
            const int title = rectOf(node.value(QStringLiteral("deco_rect"))).height();
            // Only the top edge moves up. With y 30, height 570 and a title bar of 30, the frame
            // gets y 0 and height 600.
            w.frame = rect.adjusted(0, -title, 0, 0);
            w.focused = node.value(QStringLiteral("focused")).toBool();
            w.floating = floating || type == QLatin1String("floating_con");
            w.fullScreen = node.value(QStringLiteral("fullscreen_mode")).toInt() != 0;
            w.visible = node.value(QStringLiteral("visible")).toBool();
            w.scratchpad = scratch;
            w.workspace = space;
            w.output = out;
            tree.windows.push_back(std::move(w));
            return;
        }
        for (const char* list : {"nodes", "floating_nodes"}) {
            // Once inside a floating container, everything deeper stays floating, even when
            // reached through plain "nodes".
            const bool floats = floating || qstrcmp(list, "floating_nodes") == 0;
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                visit(child.toObject(), out, space, floats, scratch);
        }
    }
    // Depth first, with the most recently focused child's whole subtree before its siblings.
    // Children 5, 7, 9 with a focus list of 9, 5 are walked as 9, 5, 7.
    void focus(const QJsonObject& node)
    {
        if (isWindow(node)) {
            tree.focusOrder.push_back(node.value(QStringLiteral("id")).toInteger());
            return;
        }
        std::vector<QJsonObject> children;
        for (const char* list : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                children.push_back(child.toObject());
        // `focus` lists the children's ids, most recently focused first; any it leaves out follow.
        std::vector<bool> done(children.size(), false);
        for (const QJsonValue& id : node.value(QStringLiteral("focus")).toArray())
            for (std::size_t i = 0; i < children.size(); ++i)
                if (!done[i] && children[i].value(QStringLiteral("id")).toInteger() == id.toInteger()) {
                    // Marked so that an id repeated in the focus list, or found again by the loop
                    // below, doesn't list the same windows twice.
                    done[i] = true;
                    focus(children[i]);
                }
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!done[i])
                focus(children[i]);
    }
};

} // namespace

SwayTree readSwayTree(const QJsonObject& root)
{
    Walk walk;
    walk.visit(root, QString(), QString(), false, false);
    walk.focus(root);
    // The focused window leads even where sway's focus lists lag behind a focus change.
    for (const SwayWindow& w : walk.tree.windows)
        if (w.focused) {
            auto& order = walk.tree.focusOrder;
            // Taken out before it goes in front, so the id appears once: 4, 8, 6 with 8 focused
            // becomes 8, 4, 6.
            std::erase(order, w.id);
            order.insert(order.begin(), w.id);
        }
    return walk.tree;
}

std::optional<QString> SwayIpc::socketPathFromEnvironment()
{
    const QString path = qEnvironmentVariable("SWAYSOCK");
    // An unset variable and an empty one are treated alike.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

SwayIpc::SwayIpc(QString path, int fd, std::chrono::milliseconds deadline) : m_path(std::move(path)), m_fd(fd), m_deadline(deadline) {}

SwayIpc::~SwayIpc()
{
    // The notifier must go before its descriptor is closed, or it would go on watching a closed
    // number that the system may hand out again.
    m_eventNotifier.reset();
    for (int fd : {m_fd, m_eventFd})
        if (fd >= 0)
            ::close(fd);
}

std::expected<std::unique_ptr<SwayIpc>, QString> SwayIpc::connect(const QString& socketPath, std::chrono::milliseconds deadline)
{
    const int fd = openSocket(socketPath);
    if (fd < 0)
        return std::unexpected(text("sway's IPC socket (SWAYSOCK) doesn't answer."));
    // The constructor is private, so make_unique can't reach it. From here the object owns the
    // descriptor, and a failed version request closes it through the destructor.
    std::unique_ptr<SwayIpc> ipc(new SwayIpc(socketPath, fd, deadline));
    if (auto version = ipc->exchange(fd, std::uint32_t(Message::getVersion), {}); !version)
        return std::unexpected(version.error());
    return ipc;
}

// The 10 bytes of ["window"] give a frame of 24: 6 of magic, 4 holding the length 10, 4 holding
// the type, then the payload. The length counts the payload alone.
QByteArray SwayIpc::encode(Message type, const QByteArray& payload)
{
    QByteArray frame(kMagic, sizeof(kMagic));
    const std::uint32_t length = std::uint32_t(payload.size());
    const std::uint32_t code = std::uint32_t(type);
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(&code), 4);
    frame.append(payload);
    return frame;
}

std::expected<QByteArray, QString> SwayIpc::exchange(int fd, std::uint32_t type, const QByteArray& payload)
{
    // One time limit covers the write, every read and any skipped frames, so a stream of unrelated
    // frames can't stretch the wait.
    const auto until = std::chrono::steady_clock::now() + m_deadline;
    if (!writeAllUntil(fd, encode(Message(type), payload), until))
        return std::unexpected(text("sway's IPC socket closed."));
    for (;;) {
        char header[kHeaderSize];
        if (!readExactlyUntil(fd, header, sizeof(header), until))
            return std::unexpected(text("sway didn't answer in time."));
        const auto parsed = parseHeader(header);
        if (!parsed)
            return std::unexpected(text("sway's IPC socket sent something that isn't i3-ipc."));
        // Left unfilled because the read below either overwrites every byte or the body is
        // dropped.
        QByteArray body(qsizetype(parsed->first), Qt::Uninitialized);
        if (!readExactlyUntil(fd, body.data(), std::size_t(body.size()), until))
            return std::unexpected(text("sway didn't answer in time."));
        // Events never come on a connection that did not subscribe; skip one all the same.
        if (parsed->second == type)
            return body;
    }
}

std::expected<QByteArray, QString> SwayIpc::request(Message type, const QByteArray& payload)
{
    if (m_fd >= 0) {
        auto answer = exchange(m_fd, std::uint32_t(type), payload);
        // Only a connection sway dropped (a reload) is made again: after a late or garbled
        // answer a command may have run, and must not run twice.
        if (answer || !isClosed(m_fd))
            return answer;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = openSocket(m_path);
    if (m_fd < 0)
        return std::unexpected(text("sway's IPC socket (SWAYSOCK) doesn't answer."));
    // The second and last try. If it fails the descriptor is closed and set to -1, so the next
    // request begins with a new connection.
    auto answer = exchange(m_fd, std::uint32_t(type), payload);
    if (!answer) {
        ::close(m_fd);
        m_fd = -1;
    }
    return answer;
}

std::expected<QJsonArray, QString> SwayIpc::requestArray(Message type, const QByteArray& payload)
{
    auto answer = request(type, payload);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonDocument document = QJsonDocument::fromJson(*answer);
    // Text that isn't valid JSON parses to a null document, so it ends here as well.
    if (!document.isArray())
        return std::unexpected(text("sway's answer isn't the list it should be."));
    return document.array();
}

std::expected<QJsonObject, QString> SwayIpc::tree()
{
    auto answer = request(Message::getTree);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonDocument document = QJsonDocument::fromJson(*answer);
    if (!document.isObject())
        return std::unexpected(text("sway's window tree can't be read."));
    return document.object();
}

std::expected<void, QString> SwayIpc::runCommand(const QString& command)
{
    auto results = requestArray(Message::runCommand, command.toUtf8());
    if (!results)
        return std::unexpected(results.error());
    // Commands ahead of the failed one have reported success and are not undone. A result without
    // "success" counts as failed, and an empty list of results counts as success.
    for (const QJsonValue& result : *results) {
        const QJsonObject r = result.toObject();
        if (!r.value(QStringLiteral("success")).toBool()) {
            const QString error = r.value(QStringLiteral("error")).toString();
            return std::unexpected(error.isEmpty() ? text("sway refused the command.") : error);
        }
    }
    return {};
}

std::expected<Subscription, QString> SwayIpc::observeWindows(WindowEvent onEvent)
{
    // Later observers share the open connection. The descriptor is also negative after
    // readEvents() has dropped a closed connection, so the next call here subscribes again.
    if (m_eventFd < 0)
        if (auto subscribed = subscribeWindowEvents(); !subscribed)
            return std::unexpected(subscribed.error());
    return m_windowEvents.add(std::move(onEvent));
}

std::expected<void, QString> SwayIpc::subscribeWindowEvents()
{
    m_eventNotifier.reset();
    if (m_eventFd >= 0)
        ::close(m_eventFd);
    m_eventFd = openSocket(m_path);
    if (m_eventFd < 0)
        return std::unexpected(text("sway's IPC socket (SWAYSOCK) doesn't answer."));
    // Subscribing on the request connection would mix events into its replies, and exchange()
    // would throw them away as frames of another type.
    auto answer = exchange(m_eventFd, std::uint32_t(Message::subscribe), QByteArrayLiteral("[\"window\"]"));
    if (!answer || !QJsonDocument::fromJson(*answer).object().value(QStringLiteral("success")).toBool()) {
        ::close(m_eventFd);
        m_eventFd = -1;
        return std::unexpected(answer ? text("sway refused to report window changes.") : answer.error());
    }
    // Created after the subscription's answer has been read, so readEvents() is left with what
    // follows that answer.
    m_eventNotifier = std::make_unique<QSocketNotifier>(m_eventFd, QSocketNotifier::Read);
    // The notifier is also the context object, so the connection ends with it, and this object
    // owns the notifier, so the captured pointer stays valid for as long as the connection lasts.
    QObject::connect(m_eventNotifier.get(), &QSocketNotifier::activated, m_eventNotifier.get(), [this] { readEvents(); });
    return {};
}

// Takes one chunk per activation; the notifier fires again while more is waiting. Frames don't
// line up with chunks, so an unfinished one stays in m_eventBuffer until the rest arrives.
void SwayIpc::readEvents()
{
    char chunk[16384];
    const ssize_t n = ::recv(m_eventFd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        qCWarning(lcSwayIpc) << "sway's event connection closed";
        m_eventNotifier.reset();
        ::close(m_eventFd);
        m_eventFd = -1;
        return;
    }
    // Nothing to read after all, or a signal came first; the connection stays open for the next
    // activation.
    if (n < 0)
        return;
    m_eventBuffer.append(chunk, n);
    while (m_eventBuffer.size() >= qsizetype(kHeaderSize)) {
        const auto parsed = parseHeader(m_eventBuffer.constData());
        if (!parsed) {
            qCWarning(lcSwayIpc) << "sway's event connection sent something that isn't i3-ipc";
            m_eventBuffer.clear();
            return;
        }
        // A payload of 200 bytes needs 214 in the buffer; with fewer, the header stays in place
        // and is parsed again next time.
        const qsizetype whole = qsizetype(kHeaderSize) + qsizetype(parsed->first);
        if (m_eventBuffer.size() < whole)
            return;
        const QByteArray body = m_eventBuffer.mid(qsizetype(kHeaderSize), qsizetype(parsed->first));
        // The body is already a copy, so its frame can leave the buffer before any observer runs,
        // and the loop goes on at the next header.
        m_eventBuffer.remove(0, whole);
        if (parsed->second != kWindowEvent)
            continue;
        const QJsonObject event = QJsonDocument::fromJson(body).object();
        // An event without a container gives id 0 and still reaches the observers.
        const std::int64_t id = event.value(QStringLiteral("container")).toObject().value(QStringLiteral("id")).toInteger();
        m_windowEvents.notify(event.value(QStringLiteral("change")).toString(), id);
    }
}

} // namespace kv
