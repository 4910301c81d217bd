/*
 * Wraps Linux descriptors so that waiting reads and writes can be interrupted, and hands out files
 * only after checking that they are regular. readSome and writeAll wait in waitReady, which polls
 * the data descriptor together with an optional WakeSignal, and they wait again after EINTR or
 * EAGAIN; readExactly repeats readSome. Results carry a status, the bytes moved so far and an
 * errno value, so a caller stopped halfway knows how far it got. The file readers share
 * openRegularFileForReading and pass its descriptor to a QFile, which then owns it.
 */
#include "platform/fd_io.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace kv {

WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeSignal::wake()
{
    const std::uint64_t one = 1;
    // A write refused because the counter is full loses nothing: a full counter already polls as
    // readable.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

bool WakeSignal::isWoken() const
{
    // Polls with a zero timeout and leaves the counter unread, so asking does not use up the
    // signal.
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

namespace {

// Waits until `fd` is ready for `events` or the wake signal fires. Returns 0 when ready, -1
// with errno on failure, 1 when woken.
int waitReady(int fd, short events, const WakeSignal* wake)
{
    pollfd fds[2] = {{fd, events, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, wake ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Tested before the data descriptor, so a wake wins even when both are ready.
        if (wake && (fds[1].revents & POLLIN))
            return 1;
        // POLLHUP and POLLERR arrive unrequested and count as ready too; the read or write that
        // follows then reports the end or the error.
        if (fds[0].revents)
            return 0;
    }
}

} // namespace

FdIoResult readSome(int fd, std::span<std::byte> buffer, const WakeSignal* wake)
{
    // A zero-length read would return 0 and be mistaken for the end of input.
    if (buffer.empty())
        return {};
    for (;;) {
        const int ready = waitReady(fd, POLLIN, wake);
        if (ready == 1)
            return {FdIoStatus::woken, 0, 0};
        if (ready < 0)
            return {FdIoStatus::error, 0, errno};
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0)
            return {FdIoStatus::ok, static_cast<std::size_t>(n), 0};
        if (n == 0)
            return {FdIoStatus::endOfInput, 0, 0};
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return {FdIoStatus::error, 0, errno};
    }
}

// If 8 bytes are wanted and the input ends after 5, the result is endOfInput with 5 transferred,
// and those 5 are already in the buffer.
FdIoResult readExactly(int fd, std::span<std::byte> buffer, const WakeSignal* wake)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        FdIoResult r = readSome(fd, buffer.subspan(done), wake);
        if (r.status != FdIoStatus::ok)
            return {r.status, done, r.error};
        done += r.transferred;
    }
    return {FdIoStatus::ok, done, 0};
}

FdIoResult writeAll(int fd, std::span<const std::byte> bytes, const WakeSignal* wake)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int ready = waitReady(fd, POLLOUT, wake);
        if (ready == 1)
            return {FdIoStatus::woken, done, 0};
        if (ready < 0)
            return {FdIoStatus::error, done, errno};
        // SIGPIPE is ignored process-wide, so a gone reader shows up as EPIPE here.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A write that returns 0 sets no errno, so EIO is reported instead of a stale value.
        return {FdIoStatus::error, done, n < 0 ? errno : EIO};
    }
    return {FdIoStatus::ok, done, 0};
}

std::pair<int, int> makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {-1, -1};
    return {fds[0], fds[1]};
}

int duplicateCloseOnExec(int fd)
{
    // Takes the lowest free number from 3 up, so the copy cannot land on a standard stream that
    // happens to be closed.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the whole set of status flags, hence the read first.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool isPipe(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool redirectToNull(int fd)
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return false;
    const bool ok = ::dup2(null, fd) == fd;
    ::close(null);
    return ok;
}

int openDescriptorCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
        --count; // the directory's own descriptor
    }
    return count;
}

} // namespace kv

namespace kv {

int openRegularFileForReading(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type
    // check.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Checks the open descriptor, not the path, so the file tested is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool openRegularFile(QFile& file, const QString& path)
{
    const int fd = openRegularFileForReading(QFile::encodeName(path).constData());
    if (fd < 0)
        return false;
    // Once this succeeds the QFile closes the descriptor; until then it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    return readRegularFile(QFile::encodeName(path).constData(), maxBytes);
}

std::optional<QByteArray> readRegularFile(const char* encodedPath, qint64 maxBytes)
{
    const int fd = openRegularFileForReading(encodedPath);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // With a limit of 100, a file of 100 bytes passes and one of 101 is refused without being
    // read.
    if (file.size() > maxBytes)
        return std::nullopt;
    // At most one byte past the limit: a file that grew since its status was read is refused too.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace kv
