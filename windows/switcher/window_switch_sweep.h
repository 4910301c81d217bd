#pragma once
// One pass over the window manager's windows for the switcher: every managed document window of
// every desktop that belongs to another program (minimised ones only when the window manager
// lets them be minimised), in the window manager's order, with what is needed to act on each
// later. Handles are valid only with the element map of the same sweep. Main thread.

#include "platform/window_frames.h"
#include "windows/switcher/window_switch_entry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace kv {

namespace WindowSwitchSweep {

struct Element {
    quintptr window = 0;
    std::int64_t pid = 0; // 0 when the window does not say
    QString bundleID;
    friend bool operator==(const Element&, const Element&) = default;
};

// The application a window belongs to, as the program's catalogue knows it.
struct Application {
    QString bundleID;
    QString name;
    QString iconName;
};
using ApplicationOf = std::function<std::optional<Application>(const WindowFrames::Description& window)>;

struct Result {
    std::vector<WindowSwitchEntry> entries; // in the window manager's order
    std::map<int, Element> elements;        // by handle
};

// The rank of each process: 0 for the owner of the frontmost shown window, 1 for the next
// owner, and so on. A window that does not name its process ranks by itself (under its
// negated window id).
std::map<std::int64_t, int> onScreenAppOrder(const std::vector<quintptr>& frontToBack,
                                             const std::vector<std::optional<WindowFrames::Description>>& descriptions);

// Without a catalogue entry a window is listed under its WM_CLASS; a window with neither is
// left out, as are the windows of `ownPid` and the desktop's own window.
Result sweep(const WindowFrames& frames, const ApplicationOf& applicationOf, std::int64_t ownPid);

} // namespace WindowSwitchSweep

} // namespace kv
