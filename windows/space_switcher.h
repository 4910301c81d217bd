#pragma once
// "Switch to Next Space" and "Switch to Previous Space": the neighbouring virtual desktop of the
// window manager, the way a swipe goes one desktop along. Like the swipe it stops at the first
// and the last desktop instead of wrapping. Main thread.

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class WindowFrames;

class SpaceSwitcher {
public:
    enum class Result {
        switched,
        atEdge,      // already on the first or the last desktop
        unavailable, // the window manager keeps no desktops, or refused the request
    };

    explicit SpaceSwitcher(WindowFrames& frames) : m_frames(frames) {}

    // `done` hears the result at once, or once the window manager took the request (a window
    // manager that answers in its own time); not at all once this switcher is gone.
    void switchSpace(bool next, std::function<void(Result)> done);

private:
    WindowFrames& m_frames;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
