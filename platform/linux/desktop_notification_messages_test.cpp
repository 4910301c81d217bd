#include "platform/linux/desktop_notification_messages.h"

#include "testing/event_loop.h"
#include "testing/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QMutex>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The desktop's notification server as far as the messages use it: each Notify is kept and
// answered with the id it replaces, or a new one. Qt hands its calls over on the test's own
// thread, in the order they came, as events of the test's loop.
class NotificationServer : public QDBusVirtualObject {
public:
    QList<QDBusMessage> calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void clear()
    {
        const QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }
    // The user presses `key` on the banner a Notify replaces just before the server takes the
    // Notify: the server tells of the press before it answers.
    void pressBeforeReplacing(const QString& key)
    {
        const QMutexLocker lock(&m_mutex);
        m_pressBeforeReplacing = key;
    }
    // Takes every call and answers none, as a server that hangs does.
    void answerNothing(bool silent)
    {
        const QMutexLocker lock(&m_mutex);
        m_silent = silent;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QMutexLocker lock(&m_mutex);
        m_calls.append(message);
        if (m_silent)
            return true;
        if (message.member() == u"Notify") {
            const uint replaces = message.arguments().value(1).toUInt();
            if (replaces && !m_pressBeforeReplacing.isEmpty()) {
                QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                                 QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
                signal.setArguments({replaces, std::exchange(m_pressBeforeReplacing, QString())});
                connection.send(signal);
            }
            connection.send(message.createReply(QVariant::fromValue(replaces ? replaces : nextId++)));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }

private:
    mutable QMutex m_mutex;
    QList<QDBusMessage> m_calls;
    QString m_pressBeforeReplacing;
    bool m_silent = false;
    uint nextId = 1;
};

class DesktopNotificationMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
        m_server = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("notification-server")));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("notification-client")));
        ASSERT_TRUE(m_server->registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications));
        ASSERT_TRUE(m_server->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        // A message object that went out of scope may have left a CloseNotification unanswered;
        // a call after it comes back only once the server took it, so no call is in flight when
        // the connections close and the daemon stops, and nothing is left to reach the server
        // object once it is gone.
        if (m_client && m_server) {
            const QDBusPendingCall sync = m_client->asyncCall(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
            EXPECT_TRUE(testing::waitUntil([&] { return sync.isFinished(); }, 30s)) << "the server never took the calls sent before";
            m_server->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            m_server->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        m_server.reset();
        m_client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-client"));
    }

    bool callsReach(qsizetype count)
    {
        return testing::waitUntil([&] { return m_notifications.calls().size() >= count; }, 30s);
    }

    void invoke(uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal.setArguments({id, key});
        m_server->send(signal);
    }

    testing::PrivateBus m_bus;
    NotificationServer m_notifications;
    std::unique_ptr<QDBusConnection> m_server;
    std::unique_ptr<QDBusConnection> m_client;
};

// A message is a transient banner whose body shows the text as it is (the server reads markup),
// and the next message replaces it rather than piling up.
TEST_F(DesktopNotificationMessagesTest, AMessageIsATransientBannerOfItsTextAndTheNextReplacesIt)
{
    DesktopNotificationMessages messages(*m_client);
    messages.show(QStringLiteral("Couldn't open <b>Tom & Jerry</b>"));
    messages.show(QStringLiteral("Second"));
    ASSERT_TRUE(callsReach(2));
    const QList<QVariant> first = m_notifications.calls().at(0).arguments();
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first.at(1).toUInt(), 0u);
    EXPECT_EQ(first.at(4).toString(), QStringLiteral("Couldn't open &lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"));
    EXPECT_TRUE(first.at(5).toStringList().isEmpty());
    const QVariantMap hints = qdbus_cast<QVariantMap>(first.at(6));
    EXPECT_TRUE(hints.value(QStringLiteral("transient")).toBool());
    const QList<QVariant> second = m_notifications.calls().at(1).arguments();
    EXPECT_EQ(second.at(1).toUInt(), 1u) << "the second message did not replace the first";
    EXPECT_EQ(second.at(4).toString(), QStringLiteral("Second"));
}

// A banner goes by itself after a while, as the desktop takes down one of normal urgency; a
// progress made to stay is critical, which the desktop keeps on screen until it is taken down.
TEST_F(DesktopNotificationMessagesTest, AProgressMadeToStayIsCriticalAndTheRestNormal)
{
    struct Case {
        const char* shown;
        bool progress;
        bool stays;
        int urgency;
    };
    for (const Case& c : {Case{"a message", false, true, 1}, Case{"a run's progress", true, false, 1}, Case{"a lasting progress", true, true, 2}}) {
        SCOPED_TRACE(c.shown);
        m_notifications.clear();
        DesktopNotificationMessages messages(*m_client);
        messages.progressStaysOnScreen = c.stays;
        if (c.progress)
            messages.showProgress(QStringLiteral("Dictation listening"));
        else
            messages.show(QStringLiteral("Moved"));
        // The case before closes its progress as it goes, which may come after the clear.
        QList<QDBusMessage> notified;
        ASSERT_TRUE(testing::waitUntil([&] {
            notified.clear();
            for (const QDBusMessage& call : m_notifications.calls())
                if (call.member() == u"Notify")
                    notified.append(call);
            return !notified.isEmpty();
        }, 30s));
        ASSERT_EQ(notified.at(0).arguments().size(), 8);
        const QVariantMap hints = qdbus_cast<QVariantMap>(notified.at(0).arguments().at(6));
        EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(), c.urgency);
    }
}

// A progress message's Cancel button cancels the run; a dismissal takes it down.
TEST_F(DesktopNotificationMessagesTest, ProgressIsCancelledThroughItsButtonAndTakenDown)
{
    DesktopNotificationMessages messages(*m_client);
    int cancelled = 0;
    messages.showProgress(QStringLiteral("Summarising…"), [&] { ++cancelled; });
    ASSERT_TRUE(callsReach(1));
    EXPECT_EQ(m_notifications.calls().at(0).arguments().at(5).toStringList(), (QStringList{QStringLiteral("cancel"), QStringLiteral("Cancel")}));
    invoke(1, QStringLiteral("cancel"));
    EXPECT_TRUE(testing::waitUntil([&] { return cancelled > 0; }, 30s));

    messages.showProgress(QStringLiteral("Reading text…"));
    messages.dismissProgress();
    ASSERT_TRUE(callsReach(3));
    const QDBusMessage close = m_notifications.calls().at(2);
    EXPECT_EQ(close.member(), QStringLiteral("CloseNotification"));
    EXPECT_EQ(close.arguments().value(0).toUInt(), 1u);
}

// A Cancel pressed on a progress banner in the instant a new run's progress replaces it cancels
// the run it was shown for, not the new one; once the new banner is up, its own Cancel is the
// new run's.
TEST_F(DesktopNotificationMessagesTest, ACancelPressedOnAReplacedProgressCancelsItsOwnRun)
{
    DesktopNotificationMessages messages(*m_client);
    QStringList cancelled;
    messages.showProgress(QStringLiteral("Summarising…"), [&] { cancelled << QStringLiteral("summary"); });
    // The second Notify goes once the first one's id is known, naming the banner it replaces.
    m_notifications.pressBeforeReplacing(QStringLiteral("cancel"));
    messages.showProgress(QStringLiteral("Translating…"), [&] { cancelled << QStringLiteral("translation"); });
    ASSERT_TRUE(testing::waitUntil([&] { return !cancelled.isEmpty(); }, 30s));
    // Read under the server's lock: its answer to the Notify, sent after the press, is out too,
    // so the press below comes after it.
    ASSERT_TRUE(callsReach(2));
    EXPECT_EQ(m_notifications.calls().at(1).arguments().value(1).toUInt(), 1u);
    invoke(1, QStringLiteral("cancel"));
    ASSERT_TRUE(testing::waitUntil([&] { return cancelled.size() >= 2; }, 30s)) << cancelled.join(u',').toStdString();
    EXPECT_EQ(cancelled, (QStringList{QStringLiteral("summary"), QStringLiteral("translation")}));
}

// A progress whose object goes while its Notify is still on its way is closed once its id comes
// back; a plain message then goes on its own, also one that replaces a progress.
TEST_F(DesktopNotificationMessagesTest, AProgressWhoseObjectWentBeforeItsIdCameIsClosedThen)
{
    const auto roundTrip = [this] {
        const QDBusPendingCall sync = m_client->asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
        const bool answered = testing::waitUntil([&] { return sync.isFinished(); }, 30s);
        // What the answers before this one brought is handled too.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return answered;
    };
    struct Case {
        const char* shown;
        bool progressBefore; // up, its id known, before the last message
        bool progress;       // the last message, on its way as its object goes
        qsizetype notified;
        QList<uint> closed;
    };
    // The server numbers banners across the cases: the first one's is 1.
    for (const Case& c : {Case{"a progress", false, true, 1, {1}}, Case{"a message", false, false, 1, {}},
                          // Replacing the progress took it down; closing its id would take the message down too.
                          Case{"a message replacing a progress", true, false, 2, {}}}) {
        SCOPED_TRACE(c.shown);
        m_notifications.clear();
        {
            DesktopNotificationMessages messages(*m_client);
            if (c.progressBefore) {
                messages.showProgress(QStringLiteral("Transcribing…"));
                ASSERT_TRUE(roundTrip());
            }
            // The server answers on this thread's loop, which does not run before the object goes.
            if (c.progress)
                messages.showProgress(QStringLiteral("Transcribing…"));
            else
                messages.show(QStringLiteral("Copied"));
        }
        // Once for the Notify's answer, once more for a CloseNotification sent on it.
        ASSERT_TRUE(roundTrip());
        ASSERT_TRUE(roundTrip());
        QList<uint> closed;
        qsizetype notified = 0;
        for (const QDBusMessage& call : m_notifications.calls()) {
            if (call.member() == u"CloseNotification")
                closed.append(call.arguments().value(0).toUInt());
            if (call.member() == u"Notify")
                ++notified;
        }
        EXPECT_EQ(notified, c.notified);
        EXPECT_EQ(closed, c.closed);
    }
}

// Against a server that never answers, each message object that goes while its Notify is on
// its way leaves a watcher for the answer: the application owns it, and it goes at the call's
// time-out, so banners taken down before their id came leave nothing growing.
TEST_F(DesktopNotificationMessagesTest, WatchersOfAnswersThatNeverComeGoAtTheTimeOut)
{
    const auto lateWatchers = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>(Qt::FindDirectChildrenOnly).size();
    };
    const qsizetype before = lateWatchers();
    m_notifications.answerNothing(true);
    constexpr int kGone = 20;
    for (int i = 0; i < kGone; ++i) {
        DesktopNotificationMessages messages(*m_client);
        messages.replyTimeout = 1s;
        messages.showProgress(QStringLiteral("Listening…"));
    }
    EXPECT_EQ(lateWatchers(), before + kGone) << "the watchers of the late answers belong to nobody";
    EXPECT_TRUE(callsReach(kGone));
    EXPECT_TRUE(testing::waitUntil([&] { return lateWatchers() == before; }, 60s)) << lateWatchers() - before << " watchers stayed";
    m_notifications.answerNothing(false);
    for (const QDBusMessage& call : m_notifications.calls())
        EXPECT_EQ(call.member(), u"Notify") << "a Notify that failed left nothing up to close";
}

// With no notification server on the bus the message is handed back to be shown another way,
// the progress with its cancel handler.
TEST_F(DesktopNotificationMessagesTest, AMessageNoServerTakesIsHandedBack)
{
    m_server->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    DesktopNotificationMessages messages(*m_client);
    QString handedBack;
    messages.show(QStringLiteral("Moved"), [&] { handedBack = QStringLiteral("Moved"); });
    EXPECT_TRUE(testing::waitUntil([&] { return !handedBack.isEmpty(); }, 30s));
    int cancelled = 0;
    std::function<void()> cancel;
    messages.showProgress(QStringLiteral("Summarising…"), [&] { ++cancelled; }, [&](std::function<void()> onCancel) { cancel = std::move(onCancel); });
    ASSERT_TRUE(testing::waitUntil([&] { return static_cast<bool>(cancel); }, 30s));
    cancel();
    EXPECT_EQ(cancelled, 1);

    // The run's outcome, told while its progress is taken down, is still handed back.
    handedBack.clear();
    messages.show(QStringLiteral("Summary copied"), [&] { handedBack = QStringLiteral("Summary copied"); });
    messages.dismissProgress();
    EXPECT_TRUE(testing::waitUntil([&] { return !handedBack.isEmpty(); }, 30s)) << "a message sent before a dismissal was lost";
}

} // namespace
} // namespace kv
