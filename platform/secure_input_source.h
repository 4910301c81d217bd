#pragma once
// Whether another program keeps the keyboard to itself now, and word that this may have
// changed. X11 has no secure keyboard entry that hides keys from every observer; its
// counterparts are a focused password field (the accessibility bus tells) and another client's
// grab of the whole keyboard (a password prompt, a screen locker), during which no global
// shortcut reaches this program.

#include "platform/subscription.h"

#include <functional>

namespace kv {

class SecureInputSource {
public:
    virtual ~SecureInputSource() = default;
    // Asked on the main thread; answers now, without waiting on another program.
    virtual bool isSecureInputEnabled() = 0;
    // `notify` runs whenever the state may have changed, on any thread, and carries nothing:
    // whoever is told asks again. An empty subscription when this source cannot tell; the state
    // is then known only when asked.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> notify) = 0;
};

} // namespace kv
