#include "platform/linux/logind_lock_watcher.h"

#include "platform/async.h"
#include "testing/event_loop.h"
#include "testing/fake_logind.h"
#include "testing/scoped_environment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>


namespace kv {
namespace {

using namespace std::chrono_literals;

// A system bus that stops answering (its daemon held) as the watcher is made does not hold the
// thread making it (the main one, where snippets and the hyper key make it); once the bus
// answers again, logind's lock and sleep notices reach the watcher there.
TEST(LogindLockWatcherTest, AHungSystemBusDoesNotHoldTheThreadAndTheNoticesStillComeThere)
{
    testing::FakeLogind fake(QStringLiteral("fake-logind-lock"));
    if (!fake.started())
        GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(fake.named());
    QDBusConnection& logind = fake.connection();
    testing::ScopedEnvironment session("XDG_SESSION_ID", "c7");
    const QThread* mainThread = QThread::currentThread();
    bool elsewhere = false;
    std::unique_ptr<LogindLockWatcher> watcher;
    const bool answered = fake.bus().whileStopped([&] {
        watcher = std::make_unique<LogindLockWatcher>();
        watcher->onChange = [&] { elsewhere = elsewhere || QThread::currentThread() != mainThread; };
    });
    EXPECT_TRUE(answered) << "the watcher waited for the system bus";
    EXPECT_FALSE(watcher->isLocked());
    if (!fake.isTheSystemBus())
        GTEST_SKIP() << "this process's system bus was chosen before the test";

    // The matches are in place some time after the bus answers again: told until heard.
    const auto locked = [&logind](bool value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1/session/c7"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("LockedHint"), value}}
               << QStringList();
        logind.send(signal);
    };
    EXPECT_TRUE(testing::waitUntil([&] {
        locked(true);
        testing::spinFor(20ms);
        return watcher->isLocked();
    }));
    EXPECT_TRUE(testing::waitUntil([&] {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal.setArguments({true});
        logind.send(signal);
        testing::spinFor(20ms);
        return watcher->isAsleep();
    }));
    EXPECT_FALSE(elsewhere) << "a notice came on another thread";
}

// A logind session whose Properties.Get the test answers when it chooses.
class HeldPropertyReads final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const std::lock_guard lock(mutex);
        held.append(message);
        return true;
    }
    std::optional<QDBusMessage> take()
    {
        const std::lock_guard lock(mutex);
        if (held.isEmpty())
            return std::nullopt;
        return held.takeFirst();
    }

private:
    std::mutex mutex;
    QList<QDBusMessage> held;
};

// The start's read of LockedHint may be answered after the watcher went (a slow session, a quit
// just after the start): it reaches a watcher still there, and nothing of one that went.
TEST(LogindLockWatcherTest, TheStartsReadReachesTheWatcherOnlyWhileItIsThere)
{
    testing::FakeLogind fake(QStringLiteral("fake-logind-reads"));
    if (!fake.started())
        GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(fake.named());
    QDBusConnection& logind = fake.connection();
    testing::ScopedEnvironment session("XDG_SESSION_ID", "c7");
    HeldPropertyReads reads;
    ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1/session/c7"), &reads));
    const auto unregister = qScopeGuard([&logind] { logind.unregisterObject(QStringLiteral("/org/freedesktop/login1/session/c7")); });
    if (!fake.isTheSystemBus())
        GTEST_SKIP() << "this process's system bus was chosen before the test";

    for (const bool stays : {true, false}) {
        SCOPED_TRACE(stays);
        auto watcher = std::make_unique<LogindLockWatcher>();
        std::optional<QDBusMessage> read;
        ASSERT_TRUE(testing::waitUntil([&] { return (read = reads.take()).has_value(); }));
        if (!stays) {
            watcher.reset();
            testing::spinFor(50ms);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        logind.send(read->createReply(QVariant::fromValue(QDBusVariant(true))));
        ASSERT_TRUE(waitForOwnThreads(QDeadlineTimer(60s)));
        if (stays) {
            EXPECT_TRUE(testing::waitUntil([&] { return watcher->isLocked(); }));
        }
        testing::spinFor(50ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The start's read of LockedHint comes from the thread that connected the bus, the notices from
// the bus's own: a read answered before a notice can reach the watcher after it. A lock the
// session no longer has would keep snippet keywords from expanding, and an unlock would let them
// expand on a locked screen.
TEST(LogindLockWatcherTest, ALockedHintReadAfterANoticeIsOlderNews)
{
    testing::ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kv-no-system-bus");
    for (const bool noticed : {false, true}) {
        SCOPED_TRACE(noticed);
        LogindLockWatcher watcher;
        int changes = 0;
        watcher.onChange = [&] { ++changes; };
        watcher.propertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                  {{QStringLiteral("LockedHint"), noticed}}, {});
        watcher.lockedHintRead(!noticed);
        EXPECT_EQ(watcher.isLocked(), noticed);
        EXPECT_EQ(changes, noticed ? 1 : 0);
        // Later notices are followed as before.
        watcher.propertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                  {{QStringLiteral("LockedHint"), !noticed}}, {});
        EXPECT_EQ(watcher.isLocked(), !noticed);
    }
    // Without a notice first, the read is the state.
    LogindLockWatcher watcher;
    watcher.lockedHintRead(true);
    EXPECT_TRUE(watcher.isLocked());
}

} // namespace
} // namespace kv
