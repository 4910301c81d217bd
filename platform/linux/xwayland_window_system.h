#pragma once
// Other programs' windows under a compositor that keeps its own Wayland windows from programs but
// manages X11 programs' windows on XWayland by the X11 window manager's conventions (GNOME Shell).
// The compositor names the X11 window with the keyboard on XWayland's root (_NET_ACTIVE_WINDOW)
// and sets it to None whenever a Wayland window takes the keyboard: Kestrova's own windows (Qt
// runs on Wayland there) as well as other programs'. Main thread.

#include "platform/subscription.h"
#include "platform/window_system.h"

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class ApplicationWindows;
class X11Session;

// Which window other than Kestrova's own had the keyboard last: the last X11 window that was
// active, unless a Wayland window took the keyboard after it. A None that comes while one of
// Kestrova's windows has the keyboard is its own (the palette showing), and a None that stays when
// Kestrova's windows let the keyboard go means another Wayland window took it.
class XWaylandFrontWindow {
public:
    // XWayland's active window changed to `window` (0: None).
    void activeWindowChanged(quintptr window, bool ownWindowHasKeyboard);
    // Kestrova's windows no longer have the keyboard.
    void ownWindowsLostKeyboard();
    // The X11 window in front of every window but Kestrova's own; none when a Wayland window
    // (or no window at all) is there.
    std::optional<quintptr> front() const;
    // The X11 window XWayland names active now: it has the keyboard, whatever the toolkit still
    // believes of Kestrova's windows. 0 while a Wayland window has it.
    quintptr active() const { return m_active; }

private:
    quintptr m_active = 0;   // what XWayland said last
    quintptr m_lastX11 = 0;  // the last X11 window that was active
    bool m_waylandAfter = true; // a Wayland window took the keyboard after it (nothing known yet: none)
};

// The palette's WindowSystem there: screens, the pointer and the desktop's overview from the
// toolkit's side (`toolkit`), the window in front and its activation from XWayland.
class XWaylandWindowSystem final : public WindowSystem {
public:
    XWaylandWindowSystem(X11Session& session, std::unique_ptr<WindowSystem> toolkit, std::function<bool()> ownWindowHasKeyboard);
    ~XWaylandWindowSystem() override;

    // Tells the tracking that Kestrova's windows took or let go of the keyboard.
    void ownKeyboardChanged(bool ownWindowHasKeyboard);
    const XWaylandFrontWindow& frontWindow() const { return m_front; }

    // The X11 window with the keyboard, with its process and class; else, while one of
    // Kestrova's windows has the keyboard, none (its windows are Wayland ones, which no program
    // may move), and otherwise the X11 window in front of all but Kestrova's own, if any.
    std::optional<DesktopWindow> activeWindow() const override;
    // As a pager asks (Mutter refuses an application's request without a recent user time).
    bool activateWindow(quintptr id) override;
    bool isWindowMapped(quintptr id) const override;
    bool hasKeyboardFocus(quintptr id) const override;
    std::optional<QPoint> pointerPosition() const override;
    std::vector<DesktopScreen> screens() const override;
    bool placeOwnFocusedWindow(const QRect& frame) override;
    void leaveDesktopOverview() override;

private:
    void readActiveWindow() const;

    X11Session& m_session;
    std::unique_ptr<WindowSystem> m_toolkit;
    std::unique_ptr<WindowSystem> m_x11;
    std::unique_ptr<ApplicationWindows> m_pager;
    std::function<bool()> m_ownWindowHasKeyboard;
    mutable XWaylandFrontWindow m_front; // also brought up to date by a read of the window in front
    std::uint32_t m_activeAtom = 0;
    std::uint32_t m_pidAtom = 0;
    Subscription m_rootEvents;
    Subscription m_events;
};

} // namespace kv
