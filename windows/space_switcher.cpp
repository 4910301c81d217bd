/*
 * Works out the neighbouring desktop's index, asks the window frames to switch to it and reports
 * the outcome through done.
 */
#include "windows/space_switcher.h"

#include "platform/window_frames.h"

namespace kv {

void SpaceSwitcher::switchSpace(bool next, std::function<void(Result)> done)
{
    const auto count = m_frames.desktopCount();
    const auto current = m_frames.currentDesktop();
    if (!count || !current) {
        done(Result::unavailable);
        return;
    }
    const int target = *current + (next ? 1 : -1);
    // Indices start at 0: with 4 desktops, next from 3 gives 4 and stops here.
    if (target < 0 || target >= *count) {
        done(Result::atEdge);
        return;
    }
    // The weak pointer expires with the switcher, so a late answer is dropped.
    m_frames.switchToDesktop(target, [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](bool switched) {
        if (alive.lock())
            done(switched ? Result::switched : Result::unavailable);
    });
}

} // namespace kv
