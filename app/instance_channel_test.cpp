#include "app/instance_channel.h"

#include "platform/local_socket.h"
#include "testing/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kv {
namespace {

void waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(InstanceChannel, PicksLinksOfTheSchemeFromArguments)
{
    EXPECT_EQ(InstanceChannel::urlArguments({"--flag", "KESTROVA://settings/ai", "kestrova:x", "https://e.x", "kestrovax://y"},
                                            "kestrova"),
              (QStringList{"KESTROVA://settings/ai", "kestrova:x"}));
}

TEST(InstanceChannel, SecondStartHandsItsLinksToTheFirst)
{
    testing::TemporaryHome home;
    auto path = InstanceChannel::socketPathFor(home.paths());
    ASSERT_TRUE(path) << path.error().toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(*path).path()).permissions() & 0x0077, 0); // no group or other rights

    EXPECT_FALSE(InstanceChannel::forward(*path, {"kestrova://search"}, 200)); // nobody listens yet

    InstanceChannel first(*path);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &InstanceChannel::urlReceived, [&](const QString& url) { received << url; });

    // The second start runs as its own process, as a browser would start it.
    InstanceChannel second(*path);
    EXPECT_FALSE(second.listen()); // the first one answers, so its socket stays

    qputenv("KESTROVA_TEST_SOCKET", path->toUtf8());
    QProcess sender;
    sender.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=InstanceChannelChild.*", "--gtest_also_run_disabled_tests"},
                 QIODevice::ReadOnly);
    bool finished = false;
    QObject::connect(&sender, &QProcess::finished, [&] { finished = true; });
    waitUntil([&] { return finished && received.size() == 2; });
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardOutput().toStdString();
    EXPECT_EQ(received, (QStringList{"kestrova://settings/ai", "kestrova://search?fallbackText=a%20b"}));

    // A start without links asks the running one to come forward.
    int reopened = 0;
    QObject::connect(&first, &InstanceChannel::reopenRequested, [&] { ++reopened; });
    ASSERT_TRUE(InstanceChannel::forward(*path, {}, 2000));
    waitUntil([&] { return reopened == 1; });
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(received.size(), 2);
}

TEST(InstanceChannel, ReplacesTheSocketOfACrashedInstance)
{
    testing::TemporaryHome home;
    const QString path = *InstanceChannel::socketPathFor(home.paths());
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a left-over file nobody listens on
    stale.close();
    InstanceChannel channel(path);
    EXPECT_TRUE(channel.listen());
}

TEST(InstanceChannel, DropsAnOversizedHandOverWholeAndKeepsListening)
{
    testing::TemporaryHome home;
    const QString path = *InstanceChannel::socketPathFor(home.paths());
    {
        InstanceChannel channel(path);
        ASSERT_TRUE(channel.listen());
        QStringList received;
        int reopened = 0;
        QObject::connect(&channel, &InstanceChannel::urlReceived, [&](const QString& url) { received << url; });
        QObject::connect(&channel, &InstanceChannel::reopenRequested, [&] { ++reopened; });

        // Written from a thread: the listener reads on this one while the sender writes.
        const QByteArray huge =
            "kestrova://search?fallbackText=" + QByteArray(InstanceChannel::maxMessageBytes, 'a') + '\n';
        std::atomic<bool> done = false;
        std::thread sender([&] {
            (void)sendLocalMessage(path, huge, 5000); // the listener cuts it off past the limit
            done = true;
        });
        waitUntil([&] { return done.load(); });
        sender.join();
        EXPECT_TRUE(received.isEmpty());
        EXPECT_EQ(reopened, 0);

        // A link cut off without its line end hands nothing; a whole one after it still arrives.
        ASSERT_TRUE(sendLocalMessage(path, "kestrova://settings/ai\nkestrova://sea", 2000));
        waitUntil([&] { return !received.isEmpty(); });
        EXPECT_EQ(received, QStringList{"kestrova://settings/ai"});
    }
    // The socket goes with the channel.
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Runs in the child process started above.
TEST(InstanceChannelChild, DISABLED_Forward)
{
    const QString path = qEnvironmentVariable("KESTROVA_TEST_SOCKET");
    ASSERT_FALSE(path.isEmpty());
    auto sent = InstanceChannel::forward(path, {"kestrova://settings/ai", "kestrova://search?fallbackText=a%20b"});
    ASSERT_TRUE(sent) << sent.error().toStdString();
}

} // namespace
} // namespace kv
