#include "platform/linux/logind_sleep_watch.h"

#include <QDBusConnection>

namespace kv {

LogindSleepWatch::LogindSleepWatch(std::function<void()> willSleep, std::function<void()> woke)
    : m_willSleep(std::move(willSleep)), m_woke(std::move(woke))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void LogindSleepWatch::prepareForSleep(bool sleeping)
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
