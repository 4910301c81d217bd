#pragma once
// Only one copy of the program changes the keyboard at a time: a lock file holding the owner's
// process number, locked with a non-blocking advisory lock. The file is never deleted; the
// system drops the lock when its holder ends, so a crashed holder never blocks a later run.

#include <QString>

#include <optional>

namespace kv {

class RemapInstanceLock {
public:
    explicit RemapInstanceLock(QString path) : m_path(std::move(path)) {}
    ~RemapInstanceLock() { release(); }
    RemapInstanceLock(const RemapInstanceLock&) = delete;
    RemapInstanceLock& operator=(const RemapInstanceLock&) = delete;

    // True when the lock is held afterwards (also when it already was).
    bool acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // The process number the file names; none when it names none.
    std::optional<qint64> holderProcessID() const;

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace kv
