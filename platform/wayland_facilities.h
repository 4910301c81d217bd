#pragma once
// What each facility takes in a Wayland session, decided from what the compositor offers: its
// globals, whether sway's IPC socket answered and whether XWayland's X server is there. The
// start builds its backends along the same lines; the sentences are the ones the user meets
// where a facility is missing.

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace kv {

class WaylandSession;

struct WaylandFacilities {
    enum class Clipboard { dataControl, xwayland, ownCopiesOnly };
    // KWin's fake input reaches only programs its desktop entry grants it to. GNOME hands a
    // keyboard over its remote desktop portal once the user agrees, asked the first time keys
    // are needed.
    enum class Typing { virtualKeyboard, kwinFakeInput, remoteDesktopPortal, refused };
    // GNOME lists no windows, but X11 programs' windows are XWayland's, which Mutter manages as
    // an X11 window manager does.
    enum class Windows { swayIpc, toplevelList, xwaylandWindows, none };

    Clipboard clipboard = Clipboard::ownCopiesOnly;
    Typing typing = Typing::refused;
    Windows windows = Windows::none;

    // Why the clipboard history keeps only Kestrova's own copies; none where it sees others'.
    std::optional<QString> clipboardReason() const;
    // Why "paste into the active app" and typed snippets are refused.
    std::optional<QString> typingReason() const;
    // Why typed snippet keywords never expand: always, under Wayland.
    QString keywordsReason() const;
    // Why the window switcher lists nothing.
    std::optional<QString> switcherReason() const;
    // Why window commands, layouts and rooms cannot move windows.
    std::optional<QString> windowCommandsReason() const;
    // Why menu search cannot tell which application is in front.
    std::optional<QString> menuSearchReason() const;
};

struct WaylandCompositorOffer {
    // Whether the compositor offers the global `interface`.
    std::function<bool(std::string_view)> offers;
    bool hasSeat = false;
    bool swayIpc = false;
    bool xwayland = false;
    // The desktop is GNOME, whose portal holds the keyboard a program may ask for.
    bool gnome = false;
};

WaylandFacilities waylandFacilitiesFor(const WaylandCompositorOffer& offer);
// From the program's own connection (none: a Wayland session it could not connect to).
WaylandFacilities waylandFacilitiesOf(const WaylandSession* session, bool swayIpc, bool xwayland);

} // namespace kv
