#pragma once
// Blocking descriptor I/O that another thread can interrupt. A thread waiting to read or write a
// pipe waits in poll() on the descriptor and on a WakeSignal, so closing a link never leaves a
// thread stuck in read() or in write() to a peer that stopped reading.

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

class QFile;
class QString;

namespace kv {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Wakes every current and future wait on this signal. Thread-safe, idempotent.
    void wake();
    bool isWoken() const;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

enum class FdIoStatus {
    ok,         // all requested bytes (or, for readSome, at least one)
    endOfInput, // the peer closed its end
    woken,      // the WakeSignal fired first
    error,      // errno in `error`
};

struct FdIoResult {
    FdIoStatus status = FdIoStatus::ok;
    std::size_t transferred = 0;
    int error = 0;
};

// At least one byte unless end of input, wake or error.
FdIoResult readSome(int fd, std::span<std::byte> buffer, const WakeSignal* wake = nullptr);
// Exactly buffer.size() bytes unless end of input, wake or error (`transferred` says how many).
FdIoResult readExactly(int fd, std::span<std::byte> buffer, const WakeSignal* wake = nullptr);
// All bytes unless wake or error (EPIPE when the reader is gone; never a signal). For the wake to
// interrupt a large write, `fd` must be non-blocking (setNonBlocking).
FdIoResult writeAll(int fd, std::span<const std::byte> bytes, const WakeSignal* wake = nullptr);

// A pipe whose both ends are close-on-exec: {read end, write end}; {-1, -1} on failure.
std::pair<int, int> makePipe();
// A close-on-exec duplicate, or -1.
int duplicateCloseOnExec(int fd);
void closeDescriptor(int fd);
bool setNonBlocking(int fd);
// Whether `fd` is a pipe (FIFO).
bool isPipe(int fd);
// Points `fd` at /dev/null (for a process's own standard input and output once a link owns
// copies of them). Returns false on failure.
bool redirectToNull(int fd);
// The number of open descriptors of this process (tests check that nothing leaks).
int openDescriptorCount();

// Opens a file for reading without blocking (O_NONBLOCK, O_CLOEXEC, O_NOCTTY) and keeps it only
// when it is a regular file, so a FIFO or a device behind any name never holds the reader; -1
// otherwise. `path` is in the file system's encoding.
int openRegularFileForReading(const char* path);
// The same for `file`, which then owns the descriptor and is open for reading; false when the
// name is no regular file or cannot be opened.
bool openRegularFile(QFile& file, const QString& path);
// The bytes of a regular file of at most `maxBytes`, opened as above, so that a FIFO or a device
// in its place never holds the reader; none for anything else, also for a file that grew past
// the limit while it was read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);
// The same for a path given in the file system's encoding, byte for byte: a name that is not
// UTF-8 has no text that names it.
std::optional<QByteArray> readRegularFile(const char* encodedPath, qint64 maxBytes);

} // namespace kv
