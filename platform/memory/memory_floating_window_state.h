#pragma once
// In-memory window state for tests and desktops without X11: remembers which windows asked to
// float and reports no compositor, so panels paint opaque.

#include "platform/floating_window_state.h"

#include <utility>
#include <vector>

namespace kv {

class MemoryFloatingWindowState final : public FloatingWindowState {
public:
    void keepAboveOnAllWorkspaces(quintptr windowId) override { floated.push_back(windowId); }
    void takeKeyboardFocus(quintptr windowId) override { focused.push_back(windowId); }
    void stackBelow(quintptr windowId, quintptr otherWindowId) override { stacked.emplace_back(windowId, otherWindowId); }
    bool hasCompositor() const override { return compositor; }
    bool hasKeyboardFocus(quintptr windowId) const override { return !focused.empty() && focused.back() == windowId && keyboardStays; }

    quintptr keyboardFocusWindow() const override { return focused.empty() ? 0 : focused.back(); }
    bool pointerIsOverDock() const override { return overDock; }

    std::vector<quintptr> floated;
    std::vector<quintptr> focused;
    std::vector<std::pair<quintptr, quintptr>> stacked; // window, the one it went below
    bool compositor = false;
    // Whether the last window that took the keyboard still has it.
    bool keyboardStays = false;
    bool overDock = false;
};

} // namespace kv
