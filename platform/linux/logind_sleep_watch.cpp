#include "platform/linux/logind_sleep_watch.h"

#include "platform/async.h"

#include <QDBusConnection>
#include <QPointer>
#include <QThread>

namespace kv {

namespace {

// Takes logind's notices for a watch on the watch's thread, and goes with it. Made and connected
// to the bus on a thread of its own, then handed to the watch's thread: the watch may go while
// the bus is being connected, and nothing on that thread touches it then.
class SleepNoticeRelay final : public QObject {
    Q_OBJECT
public:
    explicit SleepNoticeRelay(QPointer<LogindSleepWatch> watch) : m_watch(std::move(watch)) {}

    // On the watch's thread: kept by the watch, or gone when the watch went meanwhile.
    void adopt()
    {
        if (m_watch)
            setParent(m_watch.data());
        else
            deleteLater();
    }

public Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        if (m_watch)
            m_watch->notify(sleeping);
    }

private:
    QPointer<LogindSleepWatch> m_watch;
};

} // namespace

LogindSleepWatch::LogindSleepWatch(std::function<void()> willSleep, std::function<void()> woke)
    : m_willSleep(std::move(willSleep)), m_woke(std::move(woke))
{
    // Connecting to the system bus waits for the bus to answer, and a match on logind's name
    // asks the bus who owns it: a slow or hung system bus would hold this thread (the main one,
    // just after the first frame). Both happen on a thread of their own; the notices still
    // come here.
    startOwnThread([watch = QPointer<LogindSleepWatch>(this), home = thread()] {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        auto* relay = new SleepNoticeRelay(watch);
        relay->moveToThread(home);
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), relay,
                    SLOT(prepareForSleep(bool)));
        QMetaObject::invokeMethod(relay, [relay] { relay->adopt(); }, Qt::QueuedConnection);
    });
}

void LogindSleepWatch::notify(bool sleeping)
{
    const auto& notice = sleeping ? m_willSleep : m_woke;
    if (notice)
        notice();
}

std::unique_ptr<SleepWatch> SleepWatch::watchWake(std::function<void()> woke)
{
    return std::make_unique<LogindSleepWatch>(std::function<void()>(), std::move(woke));
}

std::unique_ptr<SleepWatch> SleepWatch::watch(std::function<void()> willSleep, std::function<void()> woke)
{
    return std::make_unique<LogindSleepWatch>(std::move(willSleep), std::move(woke));
}

} // namespace kv

#include "logind_sleep_watch.moc"
