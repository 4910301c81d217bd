#include "updates/download_file.h"

#include "platform/async.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kv::updates {

QString saveFailureText(const QString& folder, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    const QString saved = QCoreApplication::translate("Updates", "The update could not be saved in %1: %2.")
                              .arg(QDir::toNativeSeparators(folder), reason);
    if (error == ENOSPC || error == EDQUOT)
        return saved + u' ' + QCoreApplication::translate("Updates", "Free some space on that disk, then choose Try Again.");
    return saved + u' '
        + QCoreApplication::translate("Updates", "Make sure that folder can hold the download, then choose Try Again.");
}

namespace {

// The one thread every download's disk work runs on, in the order it was queued. Made at the
// first download and never ended: it waits without cost between updates.
class SerialWriter {
public:
    static SerialWriter& shared()
    {
        // Never destroyed, so the detached thread cannot outlive what it waits on.
        static SerialWriter* writer = new SerialWriter;
        return *writer;
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_started = false;
};

} // namespace

void queueDiskWork(std::function<void()> work)
{
    SerialWriter::shared().post(std::move(work));
}

// Shared by the owner and the queued jobs, so either may go first. Everything but the flags is
// touched only on the writer's thread.
struct DownloadFile::State {
    QString path;
    QPointer<QObject> context;
    bool contextOnMain = false;
    std::function<void(const QString&)> failed;

    int fd = -1;
    std::optional<QString> failure;
    std::atomic<bool> refused = false;   // a failure was met: later chunks are not queued
    std::atomic<bool> abandoned = false; // the owner went: queued chunks are dropped
    bool closing = false;                // main thread only

    // Runs `answer` on the context's thread, unless the context is gone by then.
    template <typename Answer>
    void post(Answer answer)
    {
        QObject* target = answerReceiver(context, contextOnMain);
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [guard = context, answer = std::move(answer)]() mutable {
            if (guard)
                answer();
        }, Qt::QueuedConnection);
    }

    void fail(int error)
    {
        if (failure)
            return;
        failure = saveFailureText(QFileInfo(path).absolutePath(), error);
        refused = true;
        if (failed)
            post([failed = failed, text = *failure] { failed(text); });
    }

    void closeFile()
    {
        // Some file systems (network ones, quotas) only report a refused write here.
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            fail(errno);
        fd = -1;
    }
};

DownloadFile::DownloadFile(QString path, QObject* context, std::function<void(const QString&)> failed, std::function<void()> prepare)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
    m_state->context = context;
    m_state->contextOnMain = livesOnMainThread(context);
    m_state->failed = std::move(failed);
    SerialWriter::shared().post([state = m_state, prepare = std::move(prepare)] {
        if (state->abandoned)
            return;
        if (prepare)
            prepare();
        state->fd = ::open(QFile::encodeName(state->path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (state->fd < 0)
            state->fail(errno);
    });
}

DownloadFile::~DownloadFile()
{
    if (m_state->closing)
        return; // finish's answer is still owed, and it closes the file
    m_state->abandoned = true;
    SerialWriter::shared().post([state = m_state] {
        if (state->fd >= 0)
            ::close(state->fd);
        state->fd = -1;
    });
}

void DownloadFile::write(QByteArray chunk)
{
    if (m_state->refused || m_state->closing)
        return;
    SerialWriter::shared().post([state = m_state, chunk = std::move(chunk)] {
        if (state->abandoned || state->failure || state->fd < 0)
            return;
        const FdIoResult written = writeAll(state->fd, std::as_bytes(std::span(chunk.constData(), std::size_t(chunk.size()))));
        if (written.status != FdIoStatus::ok)
            state->fail(written.error);
    });
}

void DownloadFile::finish(std::function<void(std::optional<QString>)> done)
{
    if (m_state->closing)
        return;
    m_state->closing = true;
    SerialWriter::shared().post([state = m_state, done = std::move(done)]() mutable {
        state->closeFile();
        state->post([done = std::move(done), failure = state->failure] { done(failure); });
    });
}

} // namespace kv::updates
