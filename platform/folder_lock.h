#pragma once
// Exclusive access to a folder of user files that both processes of the program write
// (snippets, notes): a mutex shared by every holder of the folder in this process, plus `flock`
// on a lock file named by a hash of the folder in the runtime folder, which the other process
// takes too. Holding it blocks; take it off the main thread.

#include <QString>

#include <expected>
#include <memory>
#include <mutex>

namespace kv {

class FolderLock {
public:
    // The one lock of `canonicalFolder` in this process. Its file is
    // `<lockFolder>/<prefix>-<hash>.lock`; an empty `lockFolder` locks in this process only.
    static std::shared_ptr<FolderLock> forFolder(const QString& canonicalFolder, const QString& lockFolder, const QString& prefix);

    explicit FolderLock(QString lockFile) : m_lockFile(std::move(lockFile)) {}
    const QString& lockFile() const { return m_lockFile; }

    class Guard {
    public:
        explicit Guard(FolderLock& lock);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::lock_guard<std::mutex> m_hold;
        int m_fd = -1;
    };

private:
    QString m_lockFile;
    std::mutex m_mutex;
};

// Moves `from` to `to` in one step that fails, rather than replace, when anything exists at
// `to`; the error is the system's sentence.
std::expected<void, QString> moveWithoutReplacing(const QString& from, const QString& to);

} // namespace kv
