#pragma once
// An advisory lock (flock) on a lock file, held for as long as the object lives, so that two
// processes never interleave a read-merge-write of a file they share. Blocks until it is taken.

#include <QString>

#include <expected>
#include <memory>

namespace kv {

class FileLock {
public:
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isLocked() const { return m_fd >= 0; }
    // Keeps the lock for as long as the process lives: the object lets go of its descriptor
    // without unlocking it, and only the process's end releases it (no child inherits it).
    void keepUntilProcessEnds() { m_fd = -1; }
    // Whether another holder (in any process) has the lock on `path` now; a missing file is
    // not held. Never blocks and never creates the file.
    static bool isHeldElsewhere(const QString& path);
    // Takes the lock without waiting, creating the file (0600, never through a symbolic link).
    // Fails with the error number: EWOULDBLOCK when another holder has it.
    static std::expected<std::unique_ptr<FileLock>, int> tryLock(const QString& path);

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace kv
