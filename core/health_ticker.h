#pragma once
// One shared one-second timer that asks long-lived input watchers (the hyper key, the
// modifier-tap monitor, the snippet keyword listener) to check themselves: grabs and event
// sources can be lost silently, and a periodic check restores them. The timer runs only while
// someone is subscribed. Main thread only.

#include "platform/scheduler.h"

#include <map>
#include <memory>

namespace kv {

class HealthCheckable {
public:
    virtual void checkHealth() = 0;

protected:
    HealthCheckable() = default;
    HealthCheckable(const HealthCheckable&) : HealthCheckable() {}
    HealthCheckable& operator=(const HealthCheckable&) { return *this; }
    // The ticker holds subscribers weakly: one destroyed without unsubscribing is dropped at
    // the next tick.
    virtual ~HealthCheckable() = default;

private:
    friend class HealthTicker;
    struct Lifetime {};
    std::shared_ptr<Lifetime> m_lifetime = std::make_shared<Lifetime>();
};

class HealthTicker {
public:
    static constexpr std::chrono::seconds kInterval{1};

    explicit HealthTicker(Scheduler& scheduler);

    // Adds the subscriber (once, however often it subscribes) and starts the timer if idle.
    void subscribe(HealthCheckable& subscriber);
    void unsubscribe(HealthCheckable& subscriber);
    // One pass of checks; dead entries are dropped, and the timer stops when none is left.
    void tick();

    bool isTicking() const { return m_timer.isArmed(); }
    std::size_t subscriberCount() const { return m_subscribers.size(); }

private:
    struct WeakSubscriber {
        HealthCheckable* subscriber;
        std::weak_ptr<HealthCheckable::Lifetime> alive;
    };
    void arm();
    void stopIfIdle();

    ScheduledTask m_timer;
    std::map<const HealthCheckable*, WeakSubscriber> m_subscribers;
    std::shared_ptr<HealthTicker*> m_self;
};

} // namespace kv
