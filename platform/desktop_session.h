#pragma once
// What kind of desktop session the program runs in, for the facilities that only X11 offers.

#include <QString>

#include <optional>

namespace kv {

// The sentence shown when global shortcuts and modifier gestures cannot work here (a Wayland
// session), or none on an X11 session.
std::optional<QString> globalShortcutsUnavailableReason();

// Whether the session is a Wayland one (XDG_SESSION_TYPE, else a WAYLAND_DISPLAY outside X11).
bool isWaylandDesktopSession();

// Why other programs' windows cannot be listed, moved or focused here: no X server, or a
// Wayland compositor without an IPC for them (sway's is the one Kestrova speaks).
QString windowsUnavailableReason();

} // namespace kv
