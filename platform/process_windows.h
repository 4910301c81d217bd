#pragma once
// Bringing another process of this program to the front by its process id: its mapped
// top-level window (as the window manager lists them, with _NET_WM_PID) is activated through
// _NET_ACTIVE_WINDOW. Used to hand focus to the settings process once it has shown its window.
#include <cstdint>
#include <optional>

namespace kv {

class X11Session;

// The first mapped client window that says it belongs to `pid`, or none.
std::optional<std::uint32_t> mappedWindowOfProcess(X11Session& session, std::int64_t pid);
// Asks the window manager to activate that window; false when the process has none.
bool activateProcessWindow(X11Session& session, std::int64_t pid);

} // namespace kv
