#pragma once
// Follows whether secure keyboard input is on and tells the owner once per real change.
// Notifications may arrive on any thread; each schedules a re-check on the main thread that
// holds the tracker's state weakly, so a notification that outlives the tracker does nothing.
// X11 has no secure input, so the system probe answers false and nothing ever notifies.

#include <functional>
#include <memory>

namespace kv {

class SecureInputTracker {
public:
    using Probe = std::function<bool()>;
    using Post = std::function<void(std::function<void()>)>;

    // `probe` reads the system state (main thread); `post` runs a task on the main thread.
    explicit SecureInputTracker(Probe probe = {}, Post post = {});
    ~SecureInputTracker();
    SecureInputTracker(const SecureInputTracker&) = delete;
    SecureInputTracker& operator=(const SecureInputTracker&) = delete;

    std::function<void(bool)> onChange;

    void start();
    bool isActive() const;
    // What the system's notification registration calls, from any thread. The callable keeps
    // no strong reference to the tracker.
    std::function<void()> notifier() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kv
