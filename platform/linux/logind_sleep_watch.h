#pragma once
// logind's PrepareForSleep on the system bus: true before sleep, false after wake.

#include "platform/sleep_watch.h"

#include <QObject>

namespace kv {

class LogindSleepWatch final : public QObject, public SleepWatch {
    Q_OBJECT
public:
    LogindSleepWatch(std::function<void()> willSleep, std::function<void()> woke);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_willSleep;
    std::function<void()> m_woke;
};

} // namespace kv
