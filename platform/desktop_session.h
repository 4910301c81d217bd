#pragma once
// What kind of desktop session the program runs in, for the facilities that only X11 offers.

#include <QString>

#include <optional>

namespace kv {

// The sentence shown when global shortcuts and modifier gestures cannot work here (a Wayland
// session), or none on an X11 session.
std::optional<QString> globalShortcutsUnavailableReason();

} // namespace kv
