#include "platform/linux/logind_sleep_watch.h"

#include "testing/event_loop.h"
#include "testing/fake_logind.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>


namespace kv {
namespace {

using namespace std::chrono_literals;

// A system bus that stops answering (its daemon held) as the watch is made does not hold the
// thread making it; once the bus answers again, logind's notices reach the callbacks there.
TEST(LogindSleepWatchTest, AHungSystemBusDoesNotHoldTheThreadAndTheNoticesStillComeThere)
{
    testing::FakeLogind fake(QStringLiteral("fake-logind"));
    if (!fake.started())
        GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(fake.named());
    QDBusConnection& logind = fake.connection();
    const QThread* mainThread = QThread::currentThread();
    int willSleep = 0, woke = 0;
    bool elsewhere = false;
    std::unique_ptr<SleepWatch> watch;
    const bool answered = fake.bus().whileStopped([&] {
        watch = SleepWatch::watch(
            [&] {
                ++willSleep;
                elsewhere = elsewhere || QThread::currentThread() != mainThread;
            },
            [&] {
                ++woke;
                elsewhere = elsewhere || QThread::currentThread() != mainThread;
            });
    });
    EXPECT_TRUE(answered) << "the watch waited for the system bus";
    if (!fake.isTheSystemBus())
        GTEST_SKIP() << "this process's system bus was chosen before the test";

    // The match is in place some time after the bus answers again: told until heard.
    const auto tell = [&logind](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal.setArguments({sleeping});
        logind.send(signal);
    };
    EXPECT_TRUE(testing::waitUntil([&] {
        tell(true);
        testing::spinFor(20ms);
        return willSleep > 0;
    }));
    EXPECT_EQ(woke, 0);
    EXPECT_TRUE(testing::waitUntil([&] {
        tell(false);
        testing::spinFor(20ms);
        return woke > 0;
    }));
    EXPECT_FALSE(elsewhere) << "a notice came on another thread";
}

} // namespace
} // namespace kv
