/*
 * Runs LaunchOutput against a listening Unix socket and against a path where nobody listens, and
 * checks which place gets the bytes. Both tests keep the socket path and the errors file in a
 * temporary home. The socket must be listening before LaunchOutput is made, because its
 * constructor connects at once and falls back to the file on failure. LaunchOutput must be
 * destroyed before the socket is read to its end, since its destructor closes the stream.
 */
#include "platform/launch_output.h"

#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kv {
namespace {

// A stand-in for the journal's stream socket: it takes one connection and reads what arrives.
class JournalSocket {
public:
    explicit JournalSocket(const std::string& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address supplies the byte that ends the path, so the path must be shorter
        // than sun_path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                      && ::listen(m_fd, 4) == 0;
    }
    ~JournalSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool listening() const { return m_listening; }
    // Everything the one client wrote until it closed its end.
    std::string readClient()
    {
        // The connection waits in the listen backlog, so it can be accepted after the client has
        // written and closed.
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return {};
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(client);
        return text;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_listening = false;
};

TEST(LaunchOutputTest, TheJournalStreamNamesTheProgramAndTakesItsLines)
{
    testing::TemporaryHome home;
    const std::string socketPath = home.path().toStdString() + "/journal.socket";
    JournalSocket journal(socketPath);
    ASSERT_TRUE(journal.listening());
    const std::string errorsFile = home.path().toStdString() + "/.xsession-errors";
    {
        // A name with a line break would end the header early and make the rest a field.
        LaunchOutput output("gedit\nPRIORITY=0", {socketPath, errorsFile});
        ASSERT_GE(output.fd(), 0);
        EXPECT_TRUE(output.isJournal());
        ASSERT_EQ(::write(output.fd(), "hello\n", 6), 6);
    }
    // The name is cut at its line break, so PRIORITY=0 never reaches the stream: gedit, an empty
    // unit, 6, four zeros, then the line written.
    EXPECT_EQ(journal.readClient(), "gedit\n\n6\n0\n0\n0\n0\nhello\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(errorsFile)));
}

TEST(LaunchOutputTest, WithoutAJournalTheSessionErrorsFileIsAppendedToPrivately)
{
    testing::TemporaryHome home;
    const std::string errorsFile = home.path().toStdString() + "/.xsession-errors";
    const LaunchOutputPlaces places{home.path().toStdString() + "/no-journal.socket", errorsFile};
    // The second round opens a file that already holds a line; without O_APPEND it would write
    // over the first.
    for (const char* line : {"first\n", "second\n"}) {
        LaunchOutput output("app", places);
        ASSERT_GE(output.fd(), 0);
        EXPECT_FALSE(output.isJournal());
        ASSERT_EQ(::write(output.fd(), line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
    }
    QFile written(QString::fromStdString(errorsFile));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "first\nsecond\n");
    struct stat info {};
    ASSERT_EQ(::stat(errorsFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(LaunchOutput("app", {"", ""}).fd(), -1);
}

} // namespace
} // namespace kv
