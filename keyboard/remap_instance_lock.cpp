#include "keyboard/remap_instance_lock.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv {

bool RemapInstanceLock::acquire()
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The number only names the holder for others; the advisory lock is what keeps them out, so
    // a file that takes no number (a full disk) still holds it.
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    m_fd = fd;
    return true;
}

void RemapInstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

std::optional<qint64> RemapInstanceLock::holderProcessID() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // Exactly a sign and digits: the number parser would also pass over surrounding whitespace.
    const qsizetype digits = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    if (text.size() == digits || !std::all_of(text.begin() + digits, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    if (!ok || pid > INT32_MAX || pid < INT32_MIN)
        return std::nullopt;
    return pid;
}

} // namespace kv
