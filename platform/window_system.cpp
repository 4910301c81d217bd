/*
 * Picks a screen from a list by linear search, the first match winning.
 */
#include "platform/window_system.h"

namespace kv {

std::optional<DesktopScreen> screenAt(const std::vector<DesktopScreen>& screens, QPoint point)
{
    for (const auto& screen : screens) {
        if (screen.geometry.contains(point))
            return screen;
    }
    return std::nullopt;
}

std::optional<DesktopScreen> primaryScreen(const std::vector<DesktopScreen>& screens)
{
    for (const auto& screen : screens) {
        if (screen.isPrimary)
            return screen;
    }
    // No screen is marked primary: the first stands in, but an empty list has no front().
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

} // namespace kv
