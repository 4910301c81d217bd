/*
 * Takes, tries or tests an exclusive flock() on a lock file. The lock belongs to the open file
 * description, so a second open of the same path conflicts even within one process. The destructor
 * unlocks and closes, unless the descriptor was given up before.
 */
#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv {

FileLock::FileLock(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        // A signal can interrupt the wait, which then starts again.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

std::expected<std::unique_ptr<FileLock>, int> FileLock::tryLock(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(errno ? errno : EIO);
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno ? errno : EIO;
        ::close(fd);
        return std::unexpected(error);
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

bool FileLock::isHeldElsewhere(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Worked out before the calls below can change errno; when the lock was free, this test holds
    // it briefly itself.
    const bool held = result != 0 && errno == EWOULDBLOCK;
    if (result == 0)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

} // namespace kv
