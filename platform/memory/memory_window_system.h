#pragma once
// Windows and screens as a test sets them up; activation is recorded.

#include "platform/window_system.h"

#include <algorithm>
#include <functional>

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
    // The active window holds the keyboard unless a test gives it to another window.
    bool hasKeyboardFocus(quintptr id) const override
    {
        if (keyboardFocus)
            return *keyboardFocus == id;
        return active && active->id == id;
    }
    std::optional<QPoint> pointerPosition() const override
    {
        ++pointerReads;
        return pointer;
    }
    std::vector<DesktopScreen> screens() const override { return liveScreens ? liveScreens() : desktopScreens; }
    void leaveDesktopOverview() override
    {
        if (leaveOverview)
            leaveOverview();
    }

    std::optional<DesktopWindow> active;
    std::optional<quintptr> keyboardFocus;
    std::vector<quintptr> mapped;
    std::vector<quintptr> activations;
    std::optional<QPoint> pointer;
    // How often `pointer` was asked for (each a round trip to a real server).
    mutable int pointerReads = 0;
    std::vector<DesktopScreen> desktopScreens;
    // Asked at every call where screens come and go (a compositor that tells the toolkit its
    // outputs); `desktopScreens` otherwise.
    std::function<std::vector<DesktopScreen>()> liveScreens;
    // What closing the desktop's overview does (a compositor of the session's that has one).
    std::function<void()> leaveOverview;
};

} // namespace kv
