#include "ai/usage/plan_usage_monitor.h"
#include "platform/sleep_watch.h"

namespace kv {

namespace {

// The platform's sleep watch, held for as long as the monitor listens.
class SleepWatchNotices final : public SleepNotices {
public:
    explicit SleepWatchNotices(std::unique_ptr<SleepWatch> watch) : m_watch(std::move(watch)) {}

private:
    std::unique_ptr<SleepWatch> m_watch;
};

} // namespace

std::unique_ptr<SleepNotices> SleepNotices::logind(std::function<void()> willSleep, std::function<void()> didWake)
{
    return std::make_unique<SleepWatchNotices>(SleepWatch::watch(std::move(willSleep), std::move(didWake)));
}

} // namespace kv
