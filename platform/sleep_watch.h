#pragma once
// Wake from sleep: the callback runs on the main thread each time the computer has woken up.
// The Linux backend listens to logind's PrepareForSleep(false) on the system bus; without a
// system bus or logind nothing is ever reported.

#include <functional>
#include <memory>

namespace kv {

class SleepWatch {
public:
    virtual ~SleepWatch() = default;
    static std::unique_ptr<SleepWatch> watchWake(std::function<void()> woke);
};

} // namespace kv
