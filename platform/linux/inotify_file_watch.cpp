#include "platform/file_watch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kv {

namespace {

// One inotify instance per thread for every watch opened there, each watch one descriptor in
// it. An instance of its own per watch would cost a file descriptor each, and closing one waits
// for the kernel to retire it: a store watching a few hundred files then took seconds of the
// main thread to stop (at quit, all at once). The instance lives as long as the process.
class InotifyHub {
public:
    struct Watch {
        int descriptor;
        unsigned mask;
        std::function<void(unsigned)> onEvent;
    };

    static InotifyHub* current()
    {
        // Never deleted: the toolkit that serves its notifier goes first at exit.
        thread_local InotifyHub* hub = [] {
            const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            return fd < 0 ? nullptr : new InotifyHub(fd);
        }();
        return hub;
    }

    // The watch's descriptor, shared with the other watches of the same file (the kernel gives
    // one per file and instance, so each adds its flags to it and the last one removes it).
    int add(const QByteArray& path, std::uint32_t flags)
    {
        return ::inotify_add_watch(m_fd, path.constData(), flags | IN_MASK_ADD);
    }
    void attach(Watch* watch) { m_watches[watch->descriptor].push_back(watch); }
    void detach(Watch* watch)
    {
        if (watch->descriptor < 0) {
            m_dropped.erase(watch);
            return;
        }
        const auto it = m_watches.find(watch->descriptor);
        if (it == m_watches.end())
            return;
        std::erase(it->second, watch);
        if (it->second.empty()) {
            m_watches.erase(it);
            ::inotify_rm_watch(m_fd, watch->descriptor);
        }
    }

private:
    explicit InotifyHub(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { drain(); });
    }

    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        std::map<int, unsigned> seenBy;
        std::set<int> gone;
        while (true) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                const std::uint32_t m = event->mask;
                unsigned& seen = seenBy[event->wd];
                if (m & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE))
                    seen |= FileWatch::write | FileWatch::extend;
                if (m & IN_ATTRIB)
                    seen |= FileWatch::attribute;
                if (m & IN_DELETE_SELF)
                    seen |= FileWatch::remove;
                if (m & IN_MOVE_SELF)
                    seen |= FileWatch::rename;
                if (m & (IN_UNMOUNT | IN_IGNORED))
                    seen |= FileWatch::revoke;
                // The kernel dropped the descriptor (its file went): nothing removes it again.
                if (m & IN_IGNORED)
                    gone.insert(event->wd);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // A callback may close any watch, this one or another: each is looked up again before
        // it is told.
        for (const auto& [descriptor, seen] : seenBy) {
            const auto it = m_watches.find(descriptor);
            if (it == m_watches.end())
                continue;
            const std::vector<Watch*> told = it->second;
            if (gone.contains(descriptor)) {
                for (Watch* watch : told) {
                    watch->descriptor = -1;
                    m_dropped.insert(watch);
                }
                m_watches.erase(it);
            }
            for (Watch* watch : told) {
                if (!isOpen(watch, descriptor))
                    continue;
                const unsigned events = seen & (watch->mask | FileWatch::revoke);
                if (events != 0 && watch->onEvent)
                    watch->onEvent(events);
            }
        }
        m_dropped.clear();
    }

    bool isOpen(Watch* watch, int descriptor) const
    {
        if (watch->descriptor < 0)
            return m_dropped.contains(watch);
        const auto it = m_watches.find(descriptor);
        return it != m_watches.end() && std::ranges::find(it->second, watch) != it->second.end();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::map<int, std::vector<Watch*>> m_watches;
    // Watches whose descriptor the kernel dropped in the events being told, until they are.
    std::set<Watch*> m_dropped;
};

class InotifyFileWatch final : public FileWatch {
public:
    InotifyFileWatch(InotifyHub& hub, int descriptor, unsigned mask, std::function<void(unsigned)> onEvent)
        : m_hub(hub), m_watch{descriptor, mask, std::move(onEvent)}
    {
        m_hub.attach(&m_watch);
    }
    ~InotifyFileWatch() override { m_hub.detach(&m_watch); }

private:
    InotifyHub& m_hub;
    InotifyHub::Watch m_watch;
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::open(const QString& path, unsigned mask, std::function<void(unsigned)> onEvent)
{
    InotifyHub* hub = InotifyHub::current();
    if (!hub)
        return nullptr;
    std::uint32_t flags = IN_UNMOUNT;
    if (mask & (write | extend))
        flags |= IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (mask & remove)
        flags |= IN_DELETE_SELF;
    if (mask & rename)
        flags |= IN_MOVE_SELF;
    if (mask & attribute)
        flags |= IN_ATTRIB;
    const int descriptor = hub->add(QFile::encodeName(path), flags);
    if (descriptor < 0)
        return nullptr;
    return std::make_unique<InotifyFileWatch>(*hub, descriptor, mask, std::move(onEvent));
}

} // namespace kv
