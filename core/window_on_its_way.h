#pragma once
// Keys typed straight after a global shortcut wait for the window its action opens, and go on as
// soon as the action has returned without showing one. An action whose window shows only after a
// step that returns to the event loop first (the notes read, a run queued, the keyring asked)
// keeps the token `announce()` gives across that step, and drops it once the window has been
// shown or is not coming: the keys wait for that window meanwhile. Main thread only.

#include <functional>
#include <memory>

namespace kv {

class WindowOnItsWay {
public:
    // Null while no shortcut's action runs (nothing waits).
    static std::shared_ptr<void> announce();

    using Announcer = std::function<std::shared_ptr<void>()>;
    // For whoever holds the keys, while an action runs; returns the one it replaces.
    static Announcer setAnnouncer(Announcer announcer);
};

} // namespace kv
