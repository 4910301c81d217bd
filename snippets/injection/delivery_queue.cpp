#include "snippets/injection/delivery_queue.h"

#include <utility>

namespace kv {

DeliveryQueue::~DeliveryQueue()
{
    *m_alive = false;
    if (m_running)
        m_running->source.cancel();
}

void DeliveryQueue::enqueue(bool automatic, Operation operation)
{
    Entry entry;
    entry.id = ++m_nextId;
    entry.automatic = automatic;
    entry.operation = std::move(operation);
    if (automatic)
        m_automaticID = entry.id;
    m_waiting.push_back(std::move(entry));
    if (!m_running)
        startNext();
}

void DeliveryQueue::startNext()
{
    while (!m_running && !m_waiting.empty()) {
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (entry.source.isCancelled()) {
            finish(entry.id);
            continue;
        }
        const std::uint64_t id = entry.id;
        Operation operation = std::move(entry.operation);
        const CancellationToken token = entry.source.token();
        m_running = std::move(entry);
        std::weak_ptr<bool> alive = m_alive;
        auto finished = [this, alive, id, called = std::make_shared<bool>(false)] {
            if (*called || alive.expired())
                return;
            *called = true;
            if (m_running && m_running->id == id)
                m_running.reset();
            finish(id);
            startNext();
        };
        operation(token, std::move(finished));
    }
}

void DeliveryQueue::finish(std::uint64_t id)
{
    if (m_automaticID == id)
        m_automaticID.reset();
    while (!m_waiters.empty() && m_waiters.begin()->first <= id) {
        auto then = std::move(m_waiters.begin()->second);
        m_waiters.erase(m_waiters.begin());
        then();
    }
}

void DeliveryQueue::cancelAutomatic()
{
    if (m_automaticID) {
        if (m_running && m_running->id == *m_automaticID)
            m_running->source.cancel();
        for (Entry& entry : m_waiting)
            if (entry.id == *m_automaticID)
                entry.source.cancel();
    }
    m_automaticID.reset();
}

void DeliveryQueue::cancelAll()
{
    if (m_running)
        m_running->source.cancel();
    std::deque<Entry> waiting = std::exchange(m_waiting, {});
    for (Entry& entry : waiting)
        finish(entry.id);
    m_automaticID.reset();
}

void DeliveryQueue::afterQueued(std::function<void()> then)
{
    if (isIdle()) {
        then();
        return;
    }
    const std::uint64_t last = m_waiting.empty() ? m_running->id : m_waiting.back().id;
    m_waiters.emplace(last, std::move(then));
}

} // namespace kv
