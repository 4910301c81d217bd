#pragma once
// Wake from sleep (and, when asked, the moment before sleep): the callbacks run on the main
// thread each time the computer has woken up or is about to sleep.
// The Linux backend listens to logind's PrepareForSleep(false) on the system bus; without a
// system bus or logind nothing is ever reported.

#include <functional>
#include <memory>

namespace kv {

class SleepWatch {
public:
    virtual ~SleepWatch() = default;
    static std::unique_ptr<SleepWatch> watchWake(std::function<void()> woke);
    // The same, also told just before the computer goes to sleep.
    static std::unique_ptr<SleepWatch> watch(std::function<void()> willSleep, std::function<void()> woke);
};

} // namespace kv
