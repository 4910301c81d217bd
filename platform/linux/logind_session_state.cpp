/*
 * Serves the session's asleep, locked and active flags straight from a logind watcher and tells
 * observers whenever that watcher reports a change.
 */
#include "platform/session_state.h"

#include "platform/linux/logind_lock_watcher.h"
#include "platform/observable.h"

namespace kv {

namespace {

class LogindSessionState final : public SessionStateSource {
public:
    LogindSessionState()
    {
        // The value sent carries nothing: observers get a bare call and read state() again.
        m_watcher.onChange = [this] { m_observers.notify(true); };
    }
    SessionState state() const override { return {m_watcher.isAsleep(), m_watcher.isLocked(), m_watcher.isActive()}; }
    Subscription observe(std::function<void()> callback) override
    {
        return m_observers.add([callback = std::move(callback)](const bool&) { callback(); });
    }

private:
    LogindLockWatcher m_watcher;
    ObserverList<bool> m_observers;
};

} // namespace

std::unique_ptr<SessionStateSource> SessionStateSource::logind() { return std::make_unique<LogindSessionState>(); }

} // namespace kv
