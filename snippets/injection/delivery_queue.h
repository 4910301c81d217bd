#pragma once
// Deliveries run strictly one after another, so two never interleave their keys or their use
// of the clipboard. An automatic delivery (a typed keyword) can be cancelled: one still waiting
// never runs, one running fails at its next wait. Main thread only.

#include "platform/cancellation.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace kv {

class DeliveryQueue {
public:
    // Runs the delivery; it must call `finished` exactly once when it has ended.
    using Operation = std::function<void(CancellationToken token, std::function<void()> finished)>;

    ~DeliveryQueue();
    void enqueue(bool automatic, Operation operation);
    void cancelAutomatic();
    void cancelAll();
    // Runs `then` once every delivery queued so far has ended (at once when none is queued).
    void afterQueued(std::function<void()> then);
    bool isIdle() const { return !m_running && m_waiting.empty(); }

private:
    struct Entry {
        std::uint64_t id = 0;
        bool automatic = false;
        CancellationSource source;
        Operation operation;
    };
    void startNext();
    void finish(std::uint64_t id);

    std::uint64_t m_nextId = 0;
    std::deque<Entry> m_waiting;
    std::optional<Entry> m_running;
    std::optional<std::uint64_t> m_automaticID;
    std::multimap<std::uint64_t, std::function<void()>> m_waiters; // by the last id they wait for
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
