#pragma once
// Picks the keyboard backends once at start: the X11 ones over the program's X session when the
// desktop is an X11 session; in a Wayland session global shortcuts through the desktop portal
// (which says how to bind the command in the desktop's settings where it offers none) and
// in-memory key observation that refuses with the sentence the user sees (Wayland lets no
// client watch keys); else in-memory ones that refuse.

#include "platform/desktop_shortcut_guidance.h"
#include "platform/hot_key_registrar.h"
#include "platform/input_sources.h"
#include "platform/key_event_source.h"
#include "platform/keyboard_layout.h"
#include "platform/secure_input_source.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class AccessibleText;
class PortalGlobalShortcuts;
class X11Session;

struct HotKeyBackends {
    std::unique_ptr<HotKeyRegistrar> registrar;
    std::unique_ptr<KeyEventSource> keyEvents;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<InputSources> inputSources;
    // Whether another program keeps the keyboard to itself; none outside an X11 desktop.
    std::unique_ptr<SecureInputSource> secureInput;
    // In a Wayland session: the shortcuts portal's registrar (the `registrar` above), and what
    // the user is told to bind in the desktop's settings once the portal turned out to offer
    // no shortcuts (none before, and none outside Wayland).
    PortalGlobalShortcuts* portal = nullptr;
    std::function<std::optional<DesktopShortcutGuidance>()> desktopGuidance = [] { return std::nullopt; };
    // Adds the guidance's command to the desktop's own shortcuts (GNOME's custom shortcuts);
    // blocks, so it runs off the main thread.
    std::function<std::expected<void, QString>(const DesktopShortcutGuidance&)> addToDesktop = addDesktopShortcut;
};

// `session` is the program's X session, or null when none could be opened. `program` is how the
// desktop starts this program, for the command the guidance gives. `accessible`, the text
// backend, is how the secure-input source reaches the accessibility bus (none: it follows only
// the active window); it must outlive the backends.
HotKeyBackends makeHotKeyBackends(X11Session* session, const QString& program = QStringLiteral("kestrova"),
                                  AccessibleText* accessible = nullptr);

// The registrar of a process that records shortcuts which another process grabs (the settings
// process): it grabs nothing itself, but asks the X server whether another program already holds
// a combination, so a recording there is refused just as it is in the main application instead
// of being stored as a shortcut that can never fire. The main application pauses its own grabs
// while either process records, so they are not seen. Without an X11 session nobody can be
// asked, and no combination counts as taken.
std::unique_ptr<HotKeyRegistrar> makeRecordingOnlyRegistrar(X11Session* session);

} // namespace kv
