/*
 * Turns logind's PrepareForSleep signal into two callbacks, one before sleep and one after wake. A
 * relay connected on another thread receives the signal on the watch's thread and hands its flag
 * to notify(), which picks the callback.
 */
#include "platform/linux/logind_sleep_watch.h"

#include "platform/linux/logind_notice_relay.h"

#include <QDBusConnection>

namespace kv {

namespace {

class SleepNoticeRelay final : public LogindNoticeRelay {
    Q_OBJECT
public:
    using LogindNoticeRelay::LogindNoticeRelay;

public Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        // Null when the watch went before the relay was adopted; the notice is then dropped.
        if (auto* watch = this->watch<LogindSleepWatch>())
            watch->notify(sleeping);
    }
};

} // namespace

LogindSleepWatch::LogindSleepWatch(std::function<void()> willSleep, std::function<void()> woke)
    : m_willSleep(std::move(willSleep)), m_woke(std::move(woke))
{
    // Made on the main thread just after the first frame, which a hung system bus must not
    // hold; the notices still come here.
    connectLogindNotices<SleepNoticeRelay>(this, [](QDBusConnection& bus, SleepNoticeRelay& relay) {
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), &relay,
                    SLOT(prepareForSleep(bool)));
        // Empty, as nothing has to run once the relay is adopted.
        return std::function<void(SleepNoticeRelay&)>();
    });
}

void LogindSleepWatch::notify(bool sleeping)
{
    // Either callback may be empty: watchWake() passes no willSleep.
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
