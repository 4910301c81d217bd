#include "windows/space_switcher.h"

#include "platform/window_frames.h"

namespace kv {

SpaceSwitcher::Result SpaceSwitcher::switchSpace(bool next)
{
    const auto count = m_frames.desktopCount();
    const auto current = m_frames.currentDesktop();
    if (!count || !current)
        return Result::unavailable;
    const int target = *current + (next ? 1 : -1);
    if (target < 0 || target >= *count)
        return Result::atEdge;
    return m_frames.switchToDesktop(target) ? Result::switched : Result::unavailable;
}

} // namespace kv
