#pragma once
// Windows and screens as a test sets them up; activation is recorded.

#include "platform/window_system.h"

#include <algorithm>

namespace kv {

class MemoryWindowSystem final : public WindowSystem {
public:
    std::optional<DesktopWindow> activeWindow() const override { return active; }
    bool activateWindow(quintptr id) override
    {
        activations.push_back(id);
        if (std::find(mapped.begin(), mapped.end(), id) == mapped.end())
            return false;
        active = DesktopWindow{id, 0, {}};
        return true;
    }
    bool isWindowMapped(quintptr id) const override
    {
        return std::find(mapped.begin(), mapped.end(), id) != mapped.end();
    }
    std::optional<QPoint> pointerPosition() const override { return pointer; }
    std::vector<DesktopScreen> screens() const override { return desktopScreens; }

    std::optional<DesktopWindow> active;
    std::vector<quintptr> mapped;
    std::vector<quintptr> activations;
    std::optional<QPoint> pointer;
    std::vector<DesktopScreen> desktopScreens;
};

} // namespace kv
