#pragma once
// One end of a framed-JSON link over a pair of pipe descriptors.
//
// Threads: the owner's thread (the main thread) creates the link, sends, and receives every
// callback. A reader thread blocks in poll() on the read descriptor and a wake signal, decodes
// each frame and posts the message to the owner's thread in arrival order. A writer thread
// encodes and writes queued messages in send order. close() wakes both threads, joins them and
// closes the write descriptor, so nothing is left running or open; onClose runs at most once.
//
// Codec must provide:
//   static std::expected<QByteArray, link::FrameErrorCode> encode(const Outgoing&);
//   static std::optional<Incoming> decode(const QByteArray&);

#include "platform/fd_io.h"
#include "settings/link/frame.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kv::link {

Q_DECLARE_LOGGING_CATEGORY(lcProcessLink)

template <typename Outgoing, typename Incoming, typename Codec>
class ProcessLink {
public:
    std::function<void(Incoming)> onReceive;
    std::function<void(std::optional<FrameError>)> onClose;

    // Takes ownership of both descriptors.
    ProcessLink(int readFd, int writeFd, std::size_t limit = kSettingsLinkFrameLimit)
        : m_shared(std::make_shared<Shared>())
        , m_context(std::make_unique<QObject>())
        , m_readFd(readFd)
        , m_limit(limit)
    {
        m_shared->writeFd = writeFd;
        // Non-blocking, so that close() can interrupt a write to a peer that stopped reading.
        setNonBlocking(writeFd);
        m_writer = std::thread([shared = m_shared, context = m_context.get(), this, limit] {
            writeLoop(shared, context, limit);
        });
    }

    ProcessLink(const ProcessLink&) = delete;
    ProcessLink& operator=(const ProcessLink&) = delete;

    // Releasing an open link stops both threads without calling onClose; the peer sees end of
    // input because the write descriptor is closed.
    ~ProcessLink()
    {
        stopThreads();
        closeDescriptor(m_readFd);
    }

    bool isOpen() const { return m_isOpen; }

    void startReading()
    {
        if (!m_isOpen || m_reader.joinable())
            return;
        m_reader = std::thread([shared = m_shared, context = m_context.get(), this] { readLoop(shared, context); });
    }

    // Queues one message; dropped without a word once the link is closed.
    void send(Outgoing message)
    {
        if (!m_isOpen)
            return;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->pending.push_back(std::move(message));
        }
        m_shared->condition.notify_one();
    }

    void close(std::optional<FrameError> error = std::nullopt)
    {
        if (!m_isOpen)
            return;
        m_isOpen = false;
        stopThreads();
        if (error)
            qCWarning(lcProcessLink).noquote() << "Process link closed:" << error->description();
        if (auto handler = onClose)
            handler(error);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable condition;
        std::deque<Outgoing> pending;
        bool stopping = false;
        int writeFd = -1;
        WakeSignal wake;
    };

    void stopThreads()
    {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping && !m_writer.joinable() && !m_reader.joinable())
                return;
            m_shared->stopping = true;
            m_shared->pending.clear();
        }
        m_shared->wake.wake();
        m_shared->condition.notify_all();
        if (m_writer.joinable())
            m_writer.join();
        if (m_reader.joinable())
            m_reader.join();
    }

    // Runs on the owner's thread unless the link is gone (the context dies with it, and Qt
    // drops calls posted to a deleted object).
    void post(QObject* context, std::function<void()> call)
    {
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }

    void writeLoop(std::shared_ptr<Shared> shared, QObject* context, std::size_t limit)
    {
        for (;;) {
            std::optional<Outgoing> next;
            {
                std::unique_lock lock(shared->mutex);
                shared->condition.wait(lock, [&] { return shared->stopping || !shared->pending.empty(); });
                if (shared->stopping)
                    break;
                next.emplace(std::move(shared->pending.front()));
                shared->pending.pop_front();
            }
            std::optional<FrameError> failure;
            auto body = Codec::encode(*next);
            if (!body) {
                failure = FrameError{body.error()};
            } else if (auto written = writeFrame(shared->writeFd, *body, limit, &shared->wake); !written) {
                if (written.error().code == FrameErrorCode::interrupted)
                    break;
                failure = written.error();
            }
            if (failure) {
                // Nothing more is written: the link ends at the first failure.
                post(context, [this, failure] { close(failure); });
                break;
            }
        }
        closeDescriptor(shared->writeFd);
        shared->writeFd = -1;
    }

    void readLoop(std::shared_ptr<Shared> shared, QObject* context)
    {
        for (;;) {
            auto message = readFrame<Incoming>(m_readFd, m_limit, [](const QByteArray& body) { return Codec::decode(body); },
                                               &shared->wake);
            if (!message) {
                if (message.error().code == FrameErrorCode::interrupted)
                    return;
                post(context, [this, error = message.error()] { close(error); });
                return;
            }
            if (!*message) {
                post(context, [this] { close(std::nullopt); });
                return;
            }
            post(context, [this, m = std::move(**message)]() mutable {
                if (m_isOpen && onReceive)
                    onReceive(std::move(m));
            });
        }
    }

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;
    int m_readFd;
    std::size_t m_limit;
    bool m_isOpen = true;
    std::thread m_writer;
    std::thread m_reader;
};

} // namespace kv::link
