#pragma once
// logind's PrepareForSleep on the system bus: true before sleep, false after wake. The bus is
// connected off the thread the watch lives on, where the notices come.

#include "platform/sleep_watch.h"

#include <QObject>

namespace kv {

class LogindSleepWatch final : public QObject, public SleepWatch {
    Q_OBJECT
public:
    LogindSleepWatch(std::function<void()> willSleep, std::function<void()> woke);

    // logind's PrepareForSleep: the notice it stands for. On this watch's thread.
    void notify(bool sleeping);

private:
    std::function<void()> m_willSleep;
    std::function<void()> m_woke;
};

} // namespace kv
