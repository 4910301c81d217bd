#pragma once
// Cooperative cancellation for work that runs off the main thread. The source cancels; any
// number of tokens observe. Thread-safe.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

class CancellationToken {
public:
    // A token that is never cancelled.
    CancellationToken() = default;

    bool isCancelled() const { return m_state && m_state->cancelled.load(std::memory_order_acquire); }

    // Runs `callback` once when cancelled (at once, on this thread, when already cancelled);
    // otherwise on the thread that cancels.
    void onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::function<void()>> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

class CancellationSource {
public:
    CancellationSource() : m_state(std::make_shared<CancellationToken::State>()) {}
    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel();
    bool isCancelled() const { return m_state->cancelled.load(std::memory_order_acquire); }

private:
    std::shared_ptr<CancellationToken::State> m_state;
};

inline void CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load(std::memory_order_acquire)) {
            m_state->callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

inline void CancellationSource::cancel()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        callbacks.swap(m_state->callbacks);
    }
    for (auto& callback : callbacks)
        callback();
}

} // namespace kv
