#include "updates/download_file.h"

#include "platform/async.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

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

// Shared by the owner and the thread, so either may go first.
struct DownloadFile::Writer {
    QString path;
    QPointer<QObject> context;
    bool contextOnMain = false;
    std::function<void(const QString&)> failed;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> chunks;
    std::function<void(std::optional<QString>)> done; // set by finish
    bool closing = false;
    bool abandoned = false;
    bool refused = false; // a failure was met: later chunks are dropped as they come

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

    void run()
    {
        std::optional<QString> failure;
        const QString folder = QFileInfo(path).absolutePath();
        auto fail = [&](int error) {
            if (failure)
                return;
            failure = saveFailureText(folder, error);
            {
                std::lock_guard lock(mutex);
                refused = true;
                chunks.clear();
            }
            if (failed)
                post([failed = failed, text = *failure] { failed(text); });
        };

        int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            fail(errno);
        for (;;) {
            QByteArray chunk;
            std::function<void(std::optional<QString>)> finished;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return abandoned || closing || !chunks.empty(); });
                if (abandoned)
                    break;
                if (chunks.empty()) {
                    finished = std::move(done);
                } else {
                    chunk = std::move(chunks.front());
                    chunks.pop_front();
                }
            }
            if (finished) {
                // Some file systems (network ones, quotas) only report a refused write here.
                if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
                    fail(errno);
                fd = -1;
                post([finished = std::move(finished), failure] { finished(failure); });
                return;
            }
            if (failure || fd < 0)
                continue;
            const FdIoResult written = writeAll(fd, std::as_bytes(std::span(chunk.constData(), std::size_t(chunk.size()))));
            if (written.status != FdIoStatus::ok)
                fail(written.error);
        }
        if (fd >= 0)
            ::close(fd);
    }
};

DownloadFile::DownloadFile(QString path, QObject* context, std::function<void(const QString&)> failed)
    : m_writer(std::make_shared<Writer>())
{
    m_writer->path = std::move(path);
    m_writer->context = context;
    m_writer->contextOnMain = livesOnMainThread(context);
    m_writer->failed = std::move(failed);
    std::thread([writer = m_writer] { writer->run(); }).detach();
}

DownloadFile::~DownloadFile()
{
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->closing)
            return; // finish's answer is still owed
        m_writer->abandoned = true;
        m_writer->chunks.clear();
    }
    m_writer->wake.notify_one();
}

void DownloadFile::write(QByteArray chunk)
{
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->refused || m_writer->closing || m_writer->abandoned)
            return;
        m_writer->chunks.push_back(std::move(chunk));
    }
    m_writer->wake.notify_one();
}

void DownloadFile::finish(std::function<void(std::optional<QString>)> done)
{
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->closing || m_writer->abandoned)
            return;
        m_writer->done = std::move(done);
        m_writer->closing = true;
    }
    m_writer->wake.notify_one();
}

} // namespace kv::updates
