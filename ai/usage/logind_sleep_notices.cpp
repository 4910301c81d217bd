#include "ai/usage/logind_sleep_notices.h"

#include <QDBusConnection>

#include <time.h>

namespace kv {

LogindSleepNotices::LogindSleepNotices(std::function<void()> willSleep, std::function<void()> didWake)
    : m_willSleep(std::move(willSleep)), m_didWake(std::move(didWake))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void LogindSleepNotices::prepareForSleep(bool sleeping)
{
    const auto& notice = sleeping ? m_willSleep : m_didWake;
    if (notice)
        notice();
}

std::unique_ptr<SleepNotices> SleepNotices::logind(std::function<void()> willSleep, std::function<void()> didWake)
{
    return std::make_unique<LogindSleepNotices>(std::move(willSleep), std::move(didWake));
}

Duration continuousClockNow()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace kv
