#include "platform/local_socket.h"

#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A raw client that connects and keeps its end open, as a misbehaving local process would.
int connectRaw(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct OpenClients {
    std::vector<int> fds;
    ~OpenClients()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

TEST(LocalMessageListener, CapsSendersBytesAndIdleTime)
{
    kv::testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/s");
    LocalMessageListener listener(1024, {.maxSenders = 4, .maxBufferedBytes = 1500, .idleTimeout = 300ms});
    ASSERT_TRUE(listener.listen(path));
    int dropped = 0;
    QList<QByteArray> messages;
    listener.onDropped = [&] { ++dropped; };
    listener.onMessage = [&](const QByteArray& message) { messages << message; };

    // Connections beyond the cap are closed at once.
    OpenClients idle;
    for (int i = 0; i < 10; ++i)
        idle.fds.push_back(connectRaw(path));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return dropped >= 6; }, 5000ms));
    EXPECT_LE(listener.senderCount(), 4);

    // Idle ones go after the idle time, and then a well-behaved sender gets through.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return listener.senderCount() == 0; }, 5000ms));
    ASSERT_TRUE(sendLocalMessage(path, "hello", 1000));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return messages.size() == 1; }, 5000ms));
    EXPECT_EQ(messages.front(), "hello");

    // Two senders that each stay under the message limit but together hold too much: the one
    // that crosses the total is dropped.
    dropped = 0;
    OpenClients heavy;
    for (int i = 0; i < 2; ++i) {
        const int fd = connectRaw(path);
        const QByteArray bytes(1000, 'x');
        ASSERT_EQ(::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
        heavy.fds.push_back(fd);
    }
    ASSERT_TRUE(kv::testing::waitUntil([&] { return dropped >= 1; }, 5000ms));
    EXPECT_LE(listener.bufferedBytes(), 1500);
}

} // namespace
} // namespace kv
