#include "platform/local_socket.h"

#include "testing/raw_local_client.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

int connectRaw(const QString& path)
{
    return testing::connectRawLocalClient(path);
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
    listener.onMessage = [&](const QByteArray& message) {
        messages << message;
        return QByteArray("taken");
    };

    // Connections beyond the cap make room by closing the silent ones before them.
    OpenClients idle;
    for (int i = 0; i < 10; ++i)
        idle.fds.push_back(connectRaw(path));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return dropped >= 6; }, 5000ms));
    EXPECT_LE(listener.senderCount(), 4);

    // Idle ones go after the idle time.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return listener.senderCount() == 0; }, 5000ms));
    ASSERT_TRUE(sendLocalMessage(path, "hello", 1000));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return messages.size() == 1; }, 5000ms));
    EXPECT_EQ(messages.front(), "hello");

    // Two senders that each stay under the message limit but together hold too much: the one
    // holding most is dropped.
    dropped = 0;
    OpenClients heavy;
    for (int i = 0; i < 2; ++i) {
        const int fd = connectRaw(path);
        const QByteArray bytes(i == 0 ? 1000 : 600, 'x');
        ASSERT_EQ(::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
        heavy.fds.push_back(fd);
    }
    ASSERT_TRUE(kv::testing::waitUntil([&] { return dropped >= 1; }, 5000ms));
    EXPECT_LE(listener.bufferedBytes(), 1500);
    EXPECT_EQ(listener.bufferedBytes(), 600);
}

// A sender's message is answered however many silent or heavy connections other processes hold.
TEST(LocalMessageListener, AnswersEachSenderWhileOthersHoldConnections)
{
    kv::testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/s");
    LocalMessageListener listener(1024, {.maxSenders = 8, .maxBufferedBytes = 4096, .idleTimeout = 60s});
    ASSERT_TRUE(listener.listen(path));
    listener.onMessage = [&](const QByteArray& message) { return "got " + message; };

    OpenClients held;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectRaw(path);
        ASSERT_GE(fd, 0);
        if (i % 2 == 0) // half of them also hold a few bytes of a message they never end
            (void)::send(fd, "kestrova://", 11, MSG_NOSIGNAL);
        held.fds.push_back(fd);
    }
    // The exchange blocks, and the listener answers on this thread: it runs on its own.
    for (int round = 0; round < 3; ++round) {
        std::optional<std::expected<QByteArray, LocalExchangeFailure>> answer;
        std::thread sender([&] { answer = exchangeLocalMessage(path, "ping", 20000); });
        ASSERT_TRUE(kv::testing::waitUntil([&] { return answer.has_value(); }, 30000ms));
        sender.join();
        ASSERT_TRUE(*answer) << answer->error().message.toStdString();
        EXPECT_EQ(**answer, "got ping");
    }
    EXPECT_LE(listener.senderCount(), 8);
}

TEST(LocalMessageListener, ExchangeTellsWhyNoAnswerCame)
{
    kv::testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/s");
    using Kind = LocalExchangeFailure::Kind;
    // Nobody there: no socket file, then a file that is no socket.
    auto missing = exchangeLocalMessage(path, "x", 1000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::noListener);

    // A listener that never reads: the time runs out.
    const auto rawListener = [](const QString& at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(at);
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        return fd;
    };
    const int silent = rawListener(path);
    auto late = exchangeLocalMessage(path, "x", 300);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, Kind::timedOut);
    ::close(silent);

    // A listener whose process goes away with the connection still queued: closed, unanswered.
    const int dying = rawListener(path + QStringLiteral("2"));
    std::optional<std::expected<QByteArray, LocalExchangeFailure>> gone;
    std::thread sender([&] { gone = exchangeLocalMessage(path + QStringLiteral("2"), "x", 20000); });
    pollfd queued{dying, POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, 20000), 1); // the connection waits to be accepted
    ::close(dying);
    sender.join();
    ASSERT_FALSE(*gone);
    EXPECT_EQ(gone->error().kind, Kind::closedUnanswered) << gone->error().message.toStdString();
    EXPECT_EQ(exchangeLocalMessage(path, "x", 1000).error().kind, Kind::noListener); // the file stays, nobody accepts
}

} // namespace
} // namespace kv
