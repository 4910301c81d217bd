#pragma once
// logind's PrepareForSleep(false) on the system bus, as a wake-from-sleep report.

#include "platform/sleep_watch.h"

#include <QObject>

namespace kv {

class LogindSleepWatch final : public QObject, public SleepWatch {
    Q_OBJECT
public:
    explicit LogindSleepWatch(std::function<void()> woke);

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_woke;
};

} // namespace kv
