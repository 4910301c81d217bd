#pragma once
// What the login session is doing: asleep (or about to sleep), its screen locked, or switched
// away from. Features that change the keyboard stand down meanwhile. Main thread.

#include "platform/subscription.h"

#include <functional>
#include <memory>

namespace kv {

struct SessionState {
    bool asleep = false;
    bool locked = false;
    bool active = true;
    friend bool operator==(const SessionState&, const SessionState&) = default;
};

class SessionStateSource {
public:
    virtual ~SessionStateSource() = default;
    virtual SessionState state() const = 0;
    // Told after every change.
    [[nodiscard]] virtual Subscription observe(std::function<void()> callback) = 0;

    // From logind on the system bus; without it the session counts as awake, unlocked and active.
    static std::unique_ptr<SessionStateSource> logind();
};

} // namespace kv
