#include "platform/whole_save_file.h"

#include "platform/fd_io.h"

#include <cerrno>
#include <cstring>
#include <span>

namespace kv {

// Straight to the descriptor: Qt's own write reports a write cut short part way without the
// system's reason, and its buffer would only fail at commit().
qint64 WholeSaveFile::writeData(const char* data, qint64 length)
{
    if (!m_firstWriteError.isEmpty())
        return -1;
    const FdIoResult written = writeAll(handle(), std::as_bytes(std::span(data, std::size_t(length))));
    if (written.status == FdIoStatus::ok)
        return length;
    m_firstWriteError = QString::fromLocal8Bit(std::strerror(written.error ? written.error : EIO));
    // Marked as failed in the base too, so that a commit() reached through a QSaveFile reference
    // drops the temporary file instead of renaming the cut-off one over the target.
    cancelWriting();
    setErrorString(m_firstWriteError);
    return -1;
}

bool WholeSaveFile::commit()
{
    if (m_firstWriteError.isEmpty())
        return QSaveFile::commit();
    // commit() itself clears the reason, so it is put back once the temporary file is dropped.
    const QString reason = m_firstWriteError;
    cancelWriting();
    QSaveFile::commit();
    setErrorString(reason);
    return false;
}

} // namespace kv
