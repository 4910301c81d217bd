/*
 * Follows folders through inotify and hands their changes over in batches. `start` opens the
 * inotify queue and an eventfd, then a thread runs `setup`, polls both descriptors, turns kernel
 * events into folder paths in `readInto` and calls `onBatch` from `loop`. Both callbacks run on
 * that thread without the mutex held, so they may call `add` and `removeTree` on the watcher they
 * are given. The mutex guards two maps that mirror each other, watch descriptor to path and path
 * to descriptor. The destructor ends the thread through the eventfd; a batch not yet due is then
 * dropped.
 */
#include "platform/directory_watcher.h"

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcWatch, "com.kestrova.platform.watch")

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyWatcher final : public DirectoryWatcher {
public:
    InotifyWatcher(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}

    // Must not run on the watcher's own thread, which cannot join itself. The descriptors are
    // closed only after the join, since the loop polls them until then.
    ~InotifyWatcher() override
    {
        const std::uint64_t one = 1;
        const ssize_t ignored = ::write(m_stopFd, &one, sizeof one);
        (void)ignored;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        ::close(m_stopFd);
    }

    void run(std::function<void(DirectoryWatcher&)> setup, std::function<void(DirectoryWatcher&, Batch)> onBatch,
             std::chrono::milliseconds coalesce)
    {
        // Changes made while `setup` runs wait in the inotify queue and are read once the loop
        // starts.
        m_thread = std::thread([this, setup = std::move(setup), onBatch = std::move(onBatch), coalesce] {
            if (setup)
                setup(*this);
            loop(onBatch, coalesce);
        });
    }

    bool add(const std::string& folder) override
    {
        std::lock_guard lock(m_mutex);
        // IN_ONLYDIR and IN_DONT_FOLLOW in the mask make this fail for a path that is not a folder
        // or is a symbolic link.
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kMask);
        if (wd < 0) {
            if (errno == ENOSPC && !m_limitReached) {
                m_limitReached = true;
                qCWarning(lcWatch) << "the system's limit of folder watches is reached; some folders are not followed";
            }
            return false;
        }
        // The kernel gives the same descriptor again for a folder it already watches, even under a
        // new name. After "/a" became "/b", adding "/b" must drop "/a" from the paths, or two
        // names would share one watch.
        auto old = m_paths.find(wd);
        if (old != m_paths.end())
            m_byPath.erase(old->second);
        m_paths[wd] = folder;
        m_byPath[folder] = wd;
        return true;
    }

    void removeTree(const std::string& folder) override
    {
        std::lock_guard lock(m_mutex);
        // The slash keeps siblings out: "/home/a" drops "/home/a/b" but not "/home/ab". The folder
        // itself is looked up apart from its children, because "/home/a-b" sorts between "/home/a"
        // and "/home/a/".
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        auto drop = [&](std::map<std::string, int>::iterator it) {
            ::inotify_rm_watch(m_fd, it->second);
            m_paths.erase(it->second);
            return m_byPath.erase(it);
        };
        auto self = m_byPath.find(folder);
        if (self != m_byPath.end())
            drop(self);
        for (auto it = m_byPath.lower_bound(prefix); it != m_byPath.end() && it->first.starts_with(prefix);)
            it = drop(it);
    }

    std::size_t watchCount() const override
    {
        std::lock_guard lock(m_mutex);
        return m_paths.size();
    }

    bool limitReached() const override
    {
        std::lock_guard lock(m_mutex);
        return m_limitReached;
    }

private:
    // False when the watcher is being stopped.
    bool readInto(Batch& batch)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return errno == EINTR || errno == EAGAIN || length == 0;
        std::lock_guard lock(m_mutex);
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Records vary in length: a header of 16 bytes with a padded name of 16 puts the next
            // one at offset 32.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow belongs to no watch, so it is handled before the lookup, which would
            // skip it as unknown.
            if (event->mask & IN_Q_OVERFLOW) {
                batch.push_back({Event::Kind::overflow, {}});
                continue;
            }
            // Events still queued for a folder that `removeTree` dropped end here.
            auto it = m_paths.find(event->wd);
            if (it == m_paths.end())
                continue;
            if (event->mask & IN_IGNORED) {
                m_byPath.erase(it->second);
                m_paths.erase(it);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                batch.push_back({Event::Kind::folderGone, it->second});
                continue;
            }
            batch.push_back({Event::Kind::changed, it->second});
        }
        return true;
    }

    void loop(const std::function<void(DirectoryWatcher&, Batch)>& onBatch, std::chrono::milliseconds coalesce)
    {
        Batch batch;
        std::chrono::steady_clock::time_point due {};
        for (;;) {
            int timeout = -1;
            if (!batch.empty()) {
                // `due` is set by the first event of a batch and later ones do not move it: with
                // 500 ms, events at 0 and 400 ms are delivered together at about 500 ms. Past due
                // counts as 0, since a negative timeout would make poll wait without end.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                const bool wasEmpty = batch.empty();
                if (!readInto(batch))
                    return;
                if (wasEmpty && !batch.empty())
                    due = std::chrono::steady_clock::now() + coalesce;
            }
            if (!batch.empty() && std::chrono::steady_clock::now() >= due) {
                Batch delivered;
                delivered.swap(batch);
                onBatch(*this, std::move(delivered));
            }
        }
    }

    int m_fd;
    int m_stopFd;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::unordered_map<int, std::string> m_paths;
    std::map<std::string, int> m_byPath;
    bool m_limitReached = false;
};

} // namespace

// Returns null when either descriptor cannot be made. `setup` may still be running, or not have
// begun, when this returns.
std::unique_ptr<DirectoryWatcher> DirectoryWatcher::start(std::function<void(DirectoryWatcher&)> setup,
                                                          std::function<void(DirectoryWatcher&, Batch)> onBatch,
                                                          std::chrono::milliseconds coalesce)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(fd);
        return nullptr;
    }
    auto watcher = std::make_unique<InotifyWatcher>(fd, stopFd);
    watcher->run(std::move(setup), std::move(onBatch), coalesce);
    return watcher;
}

} // namespace kv
