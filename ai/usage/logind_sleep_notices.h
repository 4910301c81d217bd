#pragma once
// logind's PrepareForSleep on the system bus as will-sleep and did-wake notices.

#include "ai/usage/plan_usage_monitor.h"

#include <QObject>

namespace kv {

class LogindSleepNotices final : public QObject, public SleepNotices {
    Q_OBJECT
public:
    LogindSleepNotices(std::function<void()> willSleep, std::function<void()> didWake);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_willSleep;
    std::function<void()> m_didWake;
};

} // namespace kv
