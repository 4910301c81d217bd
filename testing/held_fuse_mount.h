#pragma once
// For tests of work that a network share whose server went away holds (a stopped sshfs): a
// FUSE file system mounted on a folder whose server never answers, so that any look inside it
// (a stat, a realpath) waits until release(), and fails after it with "Transport endpoint is not
// connected". Mounting takes the right to mount (the test machines run as root); isMounted() is
// false where it is missing, and the test skips.

#include <QFile>
#include <QString>

#include <atomic>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kv::testing {

class HeldFuseMount {
public:
    explicit HeldFuseMount(const QString& folder) : m_point(QFile::encodeName(folder).toStdString())
    {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=" + std::to_string(::getuid())
                                    + ",group_id=" + std::to_string(::getgid());
        if (::mount("kvheld", m_point.c_str(), "fuse.kvheld", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            ::close(fd);
            return;
        }
        m_mounted = true;
        m_fd = fd;
    }
    ~HeldFuseMount()
    {
        release();
        if (m_mounted)
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    HeldFuseMount(const HeldFuseMount&) = delete;
    HeldFuseMount& operator=(const HeldFuseMount&) = delete;

    bool isMounted() const { return m_mounted; }
    // Looks inside still wait.
    bool isHeld() const { return m_fd.load() >= 0; }
    // The server goes for good: every look waiting, and every later one, fails at once. Any thread.
    void release()
    {
        if (const int fd = m_fd.exchange(-1); fd >= 0)
            ::close(fd);
    }

private:
    std::string m_point;
    bool m_mounted = false;
    std::atomic<int> m_fd{-1};
};

} // namespace kv::testing
