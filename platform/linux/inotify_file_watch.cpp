#include "platform/file_watch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace kv {

namespace {

class InotifyFileWatch final : public FileWatch {
public:
    InotifyFileWatch(int fd, unsigned mask, std::function<void(unsigned)> onEvent)
        : m_fd(fd), m_mask(mask), m_onEvent(std::move(onEvent)), m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { drain(); });
    }
    ~InotifyFileWatch() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        unsigned seen = 0;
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
                if (m & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE))
                    seen |= write | extend;
                if (m & IN_ATTRIB)
                    seen |= attribute;
                if (m & IN_DELETE_SELF)
                    seen |= remove;
                if (m & IN_MOVE_SELF)
                    seen |= rename;
                if (m & (IN_UNMOUNT | IN_IGNORED))
                    seen |= revoke;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        seen &= m_mask | revoke;
        if (seen != 0 && m_onEvent)
            m_onEvent(seen);
    }

    int m_fd;
    unsigned m_mask;
    std::function<void(unsigned)> m_onEvent;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<FileWatch> FileWatch::open(const QString& path, unsigned mask, std::function<void(unsigned)> onEvent)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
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
    if (::inotify_add_watch(fd, QFile::encodeName(path).constData(), flags) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyFileWatch>(fd, mask, std::move(onEvent));
}

} // namespace kv
