#pragma once
// Where the desktop names no window to type into but lets keys reach the app in front (GNOME on
// Wayland), our windows letting the keyboard go is not yet that app having it: the desktop hands
// it back once its own windows (the question it asks before the keys) have gone, on a busy
// machine a good while after, and keys sent meanwhile reach the shell or nothing. The
// accessibility bus tells when an object of another program has the focus; this waits for that.
// Main thread.

#include "platform/clock.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kv {

class AccessibleText;
class Scheduler;

struct AppInFrontFocus {
    enum class Outcome {
        seen,      // an object of another program has the focus
        unknown,   // no bus, or it named no focused object through the wait
        elsewhere, // the focus stayed on ours or the desktop's through the wait
        stopped,   // no longer wanted
    };

    static constexpr Duration kPoll = std::chrono::milliseconds(50);
    static constexpr int kPolls = 80;
    // A program off the bus (many terminals and X11 programs) never shows the focus: once nothing
    // has had it for this many polls in a row, the keys go as they did without a bus, rather than
    // after the whole wait. The desktop's hand-back leaves nothing focused for a poll or two.
    static constexpr int kNothingPolls = 30;

    AccessibleText* accessible = nullptr; // none: unknown at once
    std::int64_t ownPid = 0;
    std::function<bool(std::int64_t pid)> isCompanionProcess;
    // The names the desktop's own programs go by on the bus (its shell, the one asking its
    // questions).
    QStringList desktopApplications;

    // Asks the bus until the outcome is known; `done` runs once, on the main thread, with
    // `stopped` as soon as `stillWanted` says no.
    void wait(Scheduler& scheduler, std::function<bool()> stillWanted, std::function<void(Outcome)> done) const;

    // Why nothing was typed after `elsewhere`, to follow "Copied to clipboard.".
    static QString keptAwayReason();
};

} // namespace kv
