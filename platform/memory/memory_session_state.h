#pragma once
// The in-memory session state: tests put the session to sleep, lock it or switch it away by hand.

#include "platform/observable.h"
#include "platform/session_state.h"

namespace kv {

class MemorySessionState final : public SessionStateSource {
public:
    SessionState state() const override { return m_state; }
    Subscription observe(std::function<void()> callback) override
    {
        return m_observers.add(std::move(callback));
    }
    // Observers are told only of a real change, as logind's are.
    void set(SessionState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        m_observers.notify();
    }
    void setActive(bool active)
    {
        SessionState next = m_state;
        next.active = active;
        set(next);
    }

private:
    SessionState m_state;
    ObserverList<> m_observers;
};

} // namespace kv
