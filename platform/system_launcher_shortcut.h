#pragma once
// The desktop's own launcher shortcut (the search a desktop opens on one chord), which the
// onboarding may switch off to hand its keys to Kestrova and switch on again. A backend reads
// the shortcut, switches it in the running desktop and stores the switch in the desktop's
// preferences, each of which can fail.
//
// Linux desktops have no common launcher shortcut that another program may switch off, so the
// program uses the in-memory backend, which answers that there is none; a desktop shortcut on
// the same keys then shows as taken (its grab is refused).

#include "platform/hot_key_registrar.h"

#include <optional>

namespace kv {

class SystemLauncherShortcut {
public:
    virtual ~SystemLauncherShortcut() = default;
    // Whether the desktop's functions for the shortcut can be reached at all.
    virtual bool isAvailable() const = 0;
    // The shortcut while it is enabled; none when it is disabled or cannot be read.
    virtual std::optional<KeyCombination> current() const = 0;
    // Switches the shortcut in the running desktop; false when that failed.
    virtual bool setEnabled(bool enabled) = 0;
    // Stores the enabled state in the desktop's preferences; false when that failed.
    virtual bool storeEnabled(bool enabled) = 0;
};

} // namespace kv
