#pragma once
// How long the user has left keyboard and pointer alone, for background work that must not
// compete with them. None when the desktop cannot tell.

#include "platform/clock.h"

#include <memory>
#include <optional>

namespace kv {

class X11Session;

class UserIdle {
public:
    virtual ~UserIdle() = default;
    virtual std::optional<Duration> idleTime() const = 0;

    // The X screen saver extension's time since the last input.
    static std::unique_ptr<UserIdle> x11(X11Session& session);
};

} // namespace kv
