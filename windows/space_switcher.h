#pragma once
// "Switch to Next Space" and "Switch to Previous Space": the neighbouring virtual desktop of the
// window manager, the way a swipe goes one desktop along. Like the swipe it stops at the first
// and the last desktop instead of wrapping. Main thread.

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

    Result switchSpace(bool next);

private:
    WindowFrames& m_frames;
};

} // namespace kv
