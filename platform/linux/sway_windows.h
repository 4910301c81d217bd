#pragma once
// Other programs' windows on sway, through its IPC socket: the window list and the focused
// window (the window switcher, the front application, handing focus back), focus and close,
// and frames for the window commands and layouts. A window's id is sway's container id.
// sway tiles; a window given a frame floats first, as only a floating window keeps a frame of
// its own. Main thread.

#include "platform/application_windows.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"

#include <memory>

namespace kv {

class SwayIpc;

std::unique_ptr<WindowFrames> makeSwayWindowFrames(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<ApplicationWindows> makeSwayApplicationWindows(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::shared_ptr<SwayIpc> ipc);

} // namespace kv
