#include "updates/download_file.h"

#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

DownloadFile::DownloadFile(QString path) : m_path(std::move(path))
{
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0)
        fail(errno);
}

DownloadFile::~DownloadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void DownloadFile::fail(int error)
{
    if (!m_failure)
        m_failure = saveFailureText(QFileInfo(m_path).absolutePath(), error);
}

bool DownloadFile::write(const QByteArray& chunk)
{
    if (m_failure || m_fd < 0)
        return false;
    const FdIoResult written = writeAll(m_fd, std::as_bytes(std::span(chunk.constData(), std::size_t(chunk.size()))));
    if (written.status != FdIoStatus::ok) {
        fail(written.error);
        return false;
    }
    return true;
}

bool DownloadFile::finish()
{
    if (m_fd >= 0) {
        // Some file systems (network ones, quotas) only report a refused write here.
        if (::close(m_fd) != 0 && errno != EINTR)
            fail(errno);
        m_fd = -1;
    }
    return !m_failure;
}

} // namespace kv::updates
