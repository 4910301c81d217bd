// The clipboard through the compositor's data-control protocol (wlroots' zwlr_data_control_v1),
// which lets a program without a focused window see every new selection and set its own. What
// another program offers is read on a worker: the request goes out on the shared connection and
// the bytes come through a pipe of ours, with a deadline, so a program that never writes costs
// a worker a few seconds and the interface nothing. What we own is written to each asking
// program from a worker as well.

#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/linux/wayland_session.h"
#include "platform/observable.h"
#include "platform/pasteboard.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QMetaObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>

namespace kv {

Q_LOGGING_CATEGORY(lcWaylandPasteboard, "com.kestrova.pasteboard")

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kTransferDeadline = std::chrono::seconds(3);

int millisecondsUntil(SteadyClock::time_point deadline)
{
    return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count()));
}

// One selection another program (or we) offered: its types arrive right after the object.
// Destroyed on the main thread only; a read holds it until its `done` has run.
struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    QStringList types;
    ~Offer()
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
};

void onOfferType(void* data, zwlr_data_control_offer_v1*, const char* mimeType)
{
    static_cast<Offer*>(data)->types << QString::fromUtf8(mimeType);
}

constexpr zwlr_data_control_offer_v1_listener kOfferListener{onOfferType};

class OfferReader final : public PasteboardReader {
public:
    OfferReader(WaylandSession& session, std::shared_ptr<Offer> offer) : m_session(session), m_offer(std::move(offer)) {}

    QStringList types() override { return m_offer ? m_offer->types : QStringList{}; }

    std::optional<QByteArray> data(const QString& type, qint64 maxBytes) override
    {
        if (!m_offer || !m_offer->types.contains(type))
            return std::nullopt;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::nullopt;
        zwlr_data_control_offer_v1_receive(m_offer->offer, type.toUtf8().constData(), fds[1]);
        ::close(fds[1]);
        m_session.flush();
        const auto deadline = SteadyClock::now() + kTransferDeadline;
        QByteArray bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
            if (got > 0) {
                bytes.append(chunk, got);
                if (bytes.size() > maxBytes) {
                    bytes.truncate(maxBytes + 1);
                    break;
                }
                continue;
            }
            if (got == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) {
                ::close(fds[0]);
                return std::nullopt;
            }
            pollfd descriptor{fds[0], POLLIN, 0};
            const int left = millisecondsUntil(deadline);
            if (left == 0 || ::poll(&descriptor, 1, left) == 0) {
                qCInfo(lcWaylandPasteboard) << "the clipboard's owner did not finish its data in time";
                ::close(fds[0]);
                return std::nullopt;
            }
        }
        ::close(fds[0]);
        return bytes;
    }

    std::shared_ptr<Offer> take() { return std::move(m_offer); }

private:
    WaylandSession& m_session;
    std::shared_ptr<Offer> m_offer;
};

// Writes `data` to a program that asked for it, then closes the pipe. A program that stops
// reading is given up on at the deadline, or at once when the quit comes: the quit counts this
// thread and would otherwise wait on that program for its whole bound.
void writeAll(int fd, const QByteArray& data)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = SteadyClock::now() + kTransferDeadline;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t put = ::write(fd, data.constData() + written, std::size_t(data.size() - written));
        if (put > 0) {
            written += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            break; // the reader went away
        pollfd descriptors[2] = {{fd, POLLOUT, 0}, {quitSignal().fd(), POLLIN, 0}};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || ::poll(descriptors, 2, left) == 0 || (descriptors[1].revents & POLLIN))
            break;
    }
    ::close(fd);
}

class WaylandPasteboard final : public QObject, public Pasteboard {
public:
    WaylandPasteboard(WaylandSession& session, zwlr_data_control_manager_v1* manager)
        : m_session(session), m_manager(manager)
    {
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, session.seat());
        zwlr_data_control_device_v1_add_listener(m_device, &kDeviceListener, this);
        // The selection there is at start is no copy the history has missed.
        m_starting = true;
        session.roundtrip();
        m_starting = false;
    }

    ~WaylandPasteboard() override
    {
        // A read still running uses the connection and posts to this board: each ends within
        // its transfer deadline.
        for (QFuture<void>& read : m_reads)
            read.waitForFinished();
        m_current.reset();
        m_pending.clear();
        for (auto& [source, content] : m_sources)
            zwlr_data_control_source_v1_destroy(source);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        zwlr_data_control_manager_v1_destroy(m_manager);
        m_session.flush();
    }

    bool isAvailable() const override { return m_device != nullptr; }
    std::int64_t changeCount() const override { return m_changeCount; }

    void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) override
    {
        // Our own selection comes back through the compositor too: the worker waits on the pipe
        // while the main thread serves it.
        std::shared_ptr<Offer> offer = m_current;
        WaylandSession* session = &m_session;
        std::erase_if(m_reads, [](const QFuture<void>& read) { return read.isFinished(); });
        // The offer goes back to the main thread with `done`, and is destroyed there even when
        // the board went first (its pending calls are dropped with it, before the connection).
        m_reads.push_back(futureOffMain([this, session, offer = std::move(offer), work = std::move(work), done = std::move(done)]() mutable {
            OfferReader reader(*session, std::move(offer));
            work(reader);
            std::shared_ptr<Offer> held = reader.take();
            offer.reset();
            QMetaObject::invokeMethod(
                this, [held = std::move(held), done = std::move(done)]() mutable {
                    held.reset();
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        }));
    }

    bool write(std::vector<PasteboardRepresentation> representations) override
    {
        if (!m_device)
            return false;
        zwlr_data_control_source_v1* source = createSource(representations);
        m_ownSource = source;
        m_ownContent = std::make_shared<std::vector<PasteboardRepresentation>>(std::move(representations));
        m_sources[source] = m_ownContent;
        zwlr_data_control_device_v1_set_selection(m_device, source);
        m_session.flush();
        ++m_changeCount;
        m_changes.notify();
        return true;
    }

    bool offerAsPrimary() override
    {
        if (!m_device || !m_ownSource || zwlr_data_control_device_v1_get_version(m_device) < 2)
            return false;
        zwlr_data_control_source_v1* source = createSource(*m_ownContent);
        m_sources[source] = m_ownContent;
        zwlr_data_control_device_v1_set_primary_selection(m_device, source);
        m_session.flush();
        return true;
    }

    Subscription observeChanges(std::function<void()> callback) override { return m_changes.add(std::move(callback)); }
    bool announcesChanges() const override { return true; }
    Subscription observeFetched(std::function<void()> callback) override { return m_fetched.add(std::move(callback)); }

    // Wayland has no clipboard manager to hand a selection to: what we own leaves with us.
    void handOver(std::function<void()> done) override
    {
        if (done)
            done();
    }

private:
    zwlr_data_control_source_v1* createSource(const std::vector<PasteboardRepresentation>& representations)
    {
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &kSourceListener, this);
        for (const PasteboardRepresentation& representation : representations)
            zwlr_data_control_source_v1_offer(source, representation.type.toUtf8().constData());
        // Programs that ask only for the classic names of text find it too.
        for (const PasteboardRepresentation& representation : representations)
            if (representation.type.startsWith(QLatin1String("text/plain"))) {
                for (const char* alias : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"})
                    if (representation.type != QLatin1String(alias))
                        zwlr_data_control_source_v1_offer(source, alias);
                break;
            }
        return source;
    }

    const QByteArray* dataFor(const std::vector<PasteboardRepresentation>& content, const QString& type) const
    {
        for (const PasteboardRepresentation& representation : content)
            if (representation.type == type)
                return &representation.data;
        static const QStringList textAliases{QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                                             QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
        if (textAliases.contains(type))
            for (const PasteboardRepresentation& representation : content)
                if (representation.type.startsWith(QLatin1String("text/plain")))
                    return &representation.data;
        return nullptr;
    }

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        auto* self = static_cast<WaylandPasteboard*>(data);
        auto offer = std::make_shared<Offer>();
        offer->offer = proxy;
        zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
        self->m_pending[proxy] = std::move(offer);
    }

    std::shared_ptr<Offer> takePending(zwlr_data_control_offer_v1* proxy)
    {
        if (!proxy)
            return nullptr;
        auto found = m_pending.find(proxy);
        if (found == m_pending.end())
            return nullptr;
        std::shared_ptr<Offer> offer = std::move(found->second);
        m_pending.erase(found);
        return offer;
    }

    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        auto* self = static_cast<WaylandPasteboard*>(data);
        self->m_current = self->takePending(proxy);
        // Our own source is still the selection (another copy would have cancelled it first,
        // on this same connection): the compositor only reports what we wrote.
        if (self->m_starting || self->m_ownSource)
            return;
        ++self->m_changeCount;
        self->m_changes.notify();
    }

    static void onFinished(void* data, zwlr_data_control_device_v1* device)
    {
        auto* self = static_cast<WaylandPasteboard*>(data);
        qCWarning(lcWaylandPasteboard) << "the compositor ended the clipboard control";
        zwlr_data_control_device_v1_destroy(device);
        self->m_device = nullptr;
        self->m_current.reset();
    }

    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy)
    {
        // PRIMARY changes with every selection and is never recorded.
        static_cast<WaylandPasteboard*>(data)->takePending(proxy);
    }

    static void onSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, std::int32_t fd)
    {
        auto* self = static_cast<WaylandPasteboard*>(data);
        auto found = self->m_sources.find(source);
        const QByteArray* bytes = found == self->m_sources.end() ? nullptr : self->dataFor(*found->second, QString::fromUtf8(mimeType));
        if (!bytes) {
            ::close(fd);
            return;
        }
        // STRING is Latin-1 for the X programs that ask for it (through XWayland, too): our
        // UTF-8 text under that name would reach them garbled, so it goes converted, "?" for
        // what Latin-1 lacks.
        if (std::strcmp(mimeType, "STRING") == 0) {
            auto latin = std::make_shared<const QByteArray>(QString::fromUtf8(*bytes).toLatin1());
            startOwnThread([fd, latin] { writeAll(fd, *latin); });
        } else {
            // The other program reads when it likes, or never: that wait must not hold a pool
            // thread.
            startOwnThread([fd, content = found->second, bytes] { writeAll(fd, *bytes); });
        }
        if (source == self->m_ownSource)
            self->m_fetched.notify();
    }

    static void onCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<WaylandPasteboard*>(data);
        if (source == self->m_ownSource)
            self->m_ownSource = nullptr;
        self->m_sources.erase(source);
        zwlr_data_control_source_v1_destroy(source);
    }

    static constexpr zwlr_data_control_device_v1_listener kDeviceListener{onDataOffer, onSelection, onFinished, onPrimarySelection};
    static constexpr zwlr_data_control_source_v1_listener kSourceListener{onSend, onCancelled};

    WaylandSession& m_session;
    zwlr_data_control_manager_v1* m_manager;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::shared_ptr<Offer>> m_pending;
    std::shared_ptr<Offer> m_current;
    zwlr_data_control_source_v1* m_ownSource = nullptr;
    std::shared_ptr<std::vector<PasteboardRepresentation>> m_ownContent;
    // Every source still alive (the clipboard's and PRIMARY's) with the content it serves.
    std::map<zwlr_data_control_source_v1*, std::shared_ptr<std::vector<PasteboardRepresentation>>> m_sources;
    std::int64_t m_changeCount = 0;
    bool m_starting = false;
    ObserverList<> m_changes;
    ObserverList<> m_fetched;
    std::vector<QFuture<void>> m_reads;
};

} // namespace

std::unique_ptr<Pasteboard> Pasteboard::wayland(WaylandSession& session)
{
    if (!session.seat())
        return nullptr;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(session.bind(zwlr_data_control_manager_v1_interface, 2));
    if (!manager)
        return nullptr;
    return std::make_unique<WaylandPasteboard>(session, manager);
}

} // namespace kv
