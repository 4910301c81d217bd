#pragma once
// What kind of desktop session the program runs in, and the sentences of what a Wayland
// compositor keeps from programs.

#include <QString>

#include <optional>

namespace kv {

enum class SessionKind { x11, wayland, none };

// From $XDG_SESSION_TYPE, else from which display variables are set.
SessionKind currentSessionKind();

// Before the application object is built: a Wayland session runs Qt's Wayland platform (with
// X11 through XWayland where the Wayland one cannot load), unless the user chose one.
void chooseQtPlatformForSession();

// After the application object is built (it sets the locale from the environment): texts go to
// the desktop as UTF-8, as Qt holds them, also where the environment names a locale of another
// character set (LANG=C). Otherwise the window system's library writes a window title as bytes
// in that set, and a title with a quotation mark reaches window lists, screen readers and the
// message HUD's window encoded twice. Numbers and collation keep the environment's locale.
void useUtf8CharacterType();

// The sentence shown when global shortcuts and modifier gestures cannot work here (a Wayland
// session), or none on an X11 session.
std::optional<QString> globalShortcutsUnavailableReason();

// The program where the user unlocks the login keyring, for sentences that send them there:
// GNOME's Passwords and Keys, Plasma's KWallet Manager, elsewhere their secret service's own.
QString keyringManagerName();

// Snippet keywords under Wayland: no program sees the keys typed into another.
QString waylandKeywordsUnavailableReason();
// A compositor without a virtual keyboard for programs (GNOME, weston).
QString waylandTypingUnavailableReason();
// A compositor without a clipboard-control protocol: the history keeps only our own copies.
QString waylandClipboardUnavailableReason();

// Whether the session is a Wayland one (XDG_SESSION_TYPE, else a WAYLAND_DISPLAY outside X11).
bool isWaylandDesktopSession();

// Why other programs' windows cannot be listed, moved or focused here: no X server, or a
// Wayland compositor without an IPC for them (sway's is the one Kestrova speaks). Where the
// compositor lists its windows (a toplevel list) only moving them is what it lacks.
QString windowsUnavailableReason(bool windowsListed = false);
// Why, under GNOME on Wayland, only X11 programs' windows are listed and moved.
QString xwaylandWindowsOnlyReason();
// Under GNOME on Wayland, where only X11 programs' windows move: what a window command says
// when the window in front is no X11 program's. None elsewhere.
std::optional<QString> waylandFrontWindowUnmovableReason();
// The same for menu search, which reads the menus of the X11 program in front only.
std::optional<QString> waylandFrontMenusUnreadableReason();
// What a layout or a room adds there: the Wayland programs' windows it could not arrange or capture.
std::optional<QString> waylandWindowsLeftOutNote();
// A compositor that doesn't say which program is in front (all but sway, through its IPC).
QString waylandFrontAppUnavailableReason();

} // namespace kv
