/*
 * Drives periodic checks from one timer that is armed afresh for each firing. Subscribing arms it
 * if it is not armed, a firing arms the next one and then runs a pass over a copy of the
 * subscriber map, and an emptied map cancels it.
 */
#include "core/health_ticker.h"

#include <vector>

namespace kv {

HealthTicker::HealthTicker(Scheduler& scheduler) : m_timer(scheduler), m_self(std::make_shared<HealthTicker*>(this)) {}

void HealthTicker::subscribe(HealthCheckable& subscriber)
{
    m_subscribers.insert_or_assign(&subscriber, WeakSubscriber {&subscriber, subscriber.m_lifetime});
    if (!m_timer.isArmed())
        arm();
}

void HealthTicker::unsubscribe(HealthCheckable& subscriber)
{
    m_subscribers.erase(&subscriber);
    stopIfIdle();
}

void HealthTicker::arm()
{
    // The callback holds only a weak handle, so a firing after the ticker is destroyed does
    // nothing.
    std::weak_ptr<HealthTicker*> weak = m_self;
    m_timer.arm(kInterval, [weak] {
        if (auto self = weak.lock()) {
            HealthTicker* ticker = *self;
            // Re-armed before the checks, so a check that unsubscribes can stop the timer.
            ticker->arm();
            ticker->tick();
        }
    });
}

void HealthTicker::tick()
{
    std::vector<WeakSubscriber> snapshot;
    snapshot.reserve(m_subscribers.size());
    for (const auto& [key, entry] : m_subscribers)
        snapshot.push_back(entry);
    for (const WeakSubscriber& entry : snapshot) {
        // A subscriber that went away (or unsubscribed) during this pass is not called.
        auto it = m_subscribers.find(entry.subscriber);
        // Neither weak pointer orders before the other only when both share one owner, so a new
        // subscriber at a reused address is not mistaken for the one in the snapshot.
        if (it == m_subscribers.end() || it->second.alive.owner_before(entry.alive) || entry.alive.owner_before(it->second.alive))
            continue;
        if (entry.alive.expired()) {
            m_subscribers.erase(it);
            continue;
        }
        entry.subscriber->checkHealth();
    }
    stopIfIdle();
}

void HealthTicker::stopIfIdle()
{
    if (m_subscribers.empty())
        m_timer.cancel();
}

} // namespace kv
