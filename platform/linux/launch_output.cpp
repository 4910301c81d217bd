#include "platform/launch_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int connectJournal(const std::string& identifier, const std::string& socketPath)
{
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return -1;
    // Not blocking while connecting: a journal too busy to take the stream is no reason to hold
    // up the launch; the output goes to the file then.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    int connected;
    do
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (connected < 0 && errno == EINTR);
    // The stream's header: the identifier, no unit, priority 6 (info) for lines without a
    // "<N>" prefix, no prefix parsing, and no copies to syslog, the kernel log or the console.
    if (connected < 0 || !writeAll(fd, identifier + "\n\n6\n0\n0\n0\n0\n")) {
        ::close(fd);
        return -1;
    }
    ::shutdown(fd, SHUT_RD);
    // The program writes as to any stream: it waits when the journal is behind.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

LaunchOutputPlaces defaultLaunchOutputPlaces()
{
    LaunchOutputPlaces places;
    places.journalSocket = "/run/systemd/journal/stdout";
    if (const char* home = std::getenv("HOME"); home && *home)
        places.sessionErrorsFile = std::string(home) + "/.xsession-errors";
    return places;
}

LaunchOutput::LaunchOutput(const std::string& identifier, const LaunchOutputPlaces& places)
{
    std::string name = identifier.substr(0, identifier.find_first_of("\r\n"));
    if (name.empty())
        name = "application";
    m_fd = connectJournal(name, places.journalSocket);
    m_journal = m_fd >= 0;
    if (m_fd < 0 && !places.sessionErrorsFile.empty())
        m_fd = ::open(places.sessionErrorsFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
}

LaunchOutput::~LaunchOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace kv
