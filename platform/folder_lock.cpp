/*
 * Serialises work on a folder in two layers: threads of this process queue on a mutex, and
 * processes queue on an flock of a file named after the folder's hash. forFolder hands out one
 * shared lock per prefix and folder, and a Guard built on it takes the mutex first, then the file.
 * moveWithoutReplacing takes no lock itself.
 */
#include "platform/folder_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace kv {

FolderLock::Guard::Guard(FolderLock& lock) : m_hold(lock.m_mutex)
{
    if (lock.m_lockFile.isEmpty())
        return;
    m_fd = ::open(QFile::encodeName(lock.m_lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        // A signal can interrupt the wait, so EINTR asks again.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FolderLock::Guard::~Guard()
{
    // The mutex member is released after this body, so the file is unlocked before another thread
    // of this process can enter.
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

std::shared_ptr<FolderLock> FolderLock::forFolder(const QString& canonical, const QString& lockFolder, const QString& prefix)
{
    static std::mutex tableMutex;
    // Never deleted, so the table outlives static destruction at exit.
    static auto* table = new std::map<QString, std::shared_ptr<FolderLock>>;
    std::lock_guard hold(tableMutex);
    // The first call for a key fixes its lock file; later calls get the same lock whatever
    // `lockFolder` they pass.
    auto& entry = (*table)[prefix + u'\n' + canonical];
    if (!entry) {
        QString file;
        // If the folder can't be made, `file` stays empty and a Guard takes the mutex only.
        if (!lockFolder.isEmpty() && QDir().mkpath(lockFolder)) {
            QFile::setPermissions(lockFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // 32 hex digits keep the file name short and free of slashes however long the path is.
            const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
            file = lockFolder + u'/' + prefix + u'-' + QString::fromLatin1(digest) + QStringLiteral(".lock");
        }
        entry = std::make_shared<FolderLock>(file);
    }
    return entry;
}

std::expected<void, QString> moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails on an existing name too.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return {};
        }
    }
    // When the fallback ran, errno is now the one `link` left.
    return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace kv
