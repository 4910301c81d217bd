#pragma once
// In-memory window state for tests and desktops without X11: remembers which windows asked to
// float and reports no compositor, so panels paint opaque.

#include "platform/floating_window_state.h"

#include <vector>

namespace kv {

class MemoryFloatingWindowState final : public FloatingWindowState {
public:
    void keepAboveOnAllWorkspaces(quintptr windowId) override { floated.push_back(windowId); }
    bool hasCompositor() const override { return compositor; }

    std::vector<quintptr> floated;
    bool compositor = false;
};

} // namespace kv
