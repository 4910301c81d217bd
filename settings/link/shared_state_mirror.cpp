/*
 * Announces changes of local stores to the peer by name and reloads a store when the peer
 * announces one. A change notification marks the store's watch as fired and schedules a task,
 * which arms the watch again, waits for the store to settle and sends the name. receive() passes
 * defaults messages to the defaults mirror and otherwise reloads the named store, with m_reloading
 * marking the notifications to ignore.
 */
#include "settings/link/shared_state_mirror.h"

namespace kv {

SharedStateMirror::SharedStateMirror(ProcessRole role, UserDefaults& defaults, Scheduler& scheduler,
                                     std::function<void()> reloadDefaults, SharedDefaultsMirror::Send send,
                                     std::map<SharedDomain, SharedStateDomain> domains)
    : m_scheduler(scheduler)
    , m_send(send)
    , m_defaults(role, defaults, scheduler, std::move(reloadDefaults), send)
    , m_domains(std::move(domains))
{
}

// Tasks and settle callbacks that outlive the mirror find m_alive false or gone and do nothing.
SharedStateMirror::~SharedStateMirror()
{
    *m_alive = false;
}

int SharedStateMirror::generation(SharedDomain domain) const
{
    auto it = m_generations.find(domain);
    return it == m_generations.end() ? 0 : it->second;
}

void SharedStateMirror::start()
{
    m_defaults.start();
    for (const auto& [domain, entry] : m_domains)
        arm(domain);
}

void SharedStateMirror::arm(SharedDomain domain)
{
    auto it = m_domains.find(domain);
    if (it == m_domains.end() || !it->second.observe)
        return;
    auto watch = m_watches.find(domain);
    if (watch != m_watches.end()) {
        // The first subscription stays in force, so arming again only lets the next change
        // through.
        watch->second.fired = false;
        return;
    }
    // One announcement per arming: a burst of changes before the change task runs is one message.
    m_watches[domain].subscription = it->second.observe([this, domain, alive = std::weak_ptr<bool>(m_alive)] {
        auto guard = alive.lock();
        if (!guard || !*guard || m_reloading == domain)
            return;
        Watch& w = m_watches[domain];
        if (w.fired)
            return;
        w.fired = true;
        m_scheduler.schedule(Duration::zero(), [this, domain, alive] {
            if (auto g = alive.lock(); g && *g)
                domainChanged(domain);
        });
    });
}

void SharedStateMirror::domainChanged(SharedDomain domain)
{
    // Armed before settling, so a change made during the wait gets an announcement of its own.
    arm(domain);
    const auto& entry = m_domains.at(domain);
    auto announce = [this, domain, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto g = alive.lock(); g && *g)
            m_send(domain);
    };
    if (entry.settle)
        entry.settle(announce);
    else
        announce();
}

void SharedStateMirror::receive(const SharedChange& change)
{
    if (const auto* edit = std::get_if<SharedDefaultsEdit>(&change)) {
        m_defaults.apply(*edit);
        return;
    }
    if (const auto* state = std::get_if<SharedDefaultsState>(&change)) {
        m_defaults.applyState(*state);
        return;
    }
    const SharedDomain domain = std::get<SharedDomain>(change);
    auto it = m_domains.find(domain);
    if (it == m_domains.end())
        return;
    // Counted before the reload, so observers notified by the reload already read the new
    // generation.
    ++m_generations[domain];
    m_reloading = domain;
    if (it->second.reload)
        it->second.reload();
    m_reloading.reset();
}

} // namespace kv
