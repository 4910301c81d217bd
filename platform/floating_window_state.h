#pragma once
// What floating panels (the palette, dialogs, HUDs, menus) need of the window manager: to stay
// above other windows on every workspace, and to know whether a compositor can draw
// translucent windows (without one, panels paint opaque).

#include "platform/subscription.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace kv {

class X11Session;

class FloatingWindowState {
public:
    virtual ~FloatingWindowState() = default;
    // Asks the window manager to keep the mapped window above others and on all workspaces.
    virtual void keepAboveOnAllWorkspaces(quintptr windowId) = 0;
    // Gives the keyboard to a mapped window that the window manager does not manage, which no
    // one else would focus. Asked only once the window is known to be mapped.
    virtual void takeKeyboardFocus(quintptr windowId) = 0;
    // Tells others that a window the window manager does not manage has no frame around it,
    // which no window manager says of it: the toolkit then reads that instead of walking the
    // window tree for a frame. Asked before each map of the window.
    virtual void declareFrameless(quintptr windowId) { (void)windowId; }
    // Puts an unmanaged window just below another window (below its frame, when it has one), so
    // that a window of ours opened over it is not hidden by it.
    virtual void stackBelow(quintptr windowId, quintptr otherWindowId) = 0;
    virtual bool hasCompositor() const = 0;
    // Whether the window has the keyboard on the desktop right now (asked of the server, not of
    // the toolkit, whose activation news can arrive late).
    virtual bool hasKeyboardFocus(quintptr windowId) const = 0;
    // The window that has the keyboard now (0 for none or for the root window).
    virtual quintptr keyboardFocusWindow() const { return 0; }
    // Whether the keyboard is on no program's window: on none, on the root window, or on the
    // window manager's own window (where it puts the keyboard when it thinks no window has it).
    virtual bool keyboardIsUnclaimed() const { return false; }
    // Whether the pointer rests over a dock or panel (a taskbar, a top bar with its status
    // items) or over a menu opened from one: a click there leaves a floating panel open.
    virtual bool pointerIsOverDock() const { return false; }

    // Calls `covered` with true when other windows come to hide the whole window and with false
    // when part of it shows again: the toolkit reports a covered window as exposed, and what
    // animates in it would draw for nobody. Nothing is reported where this is not known.
    [[nodiscard]] virtual Subscription watchCovered(quintptr windowId, std::function<void(bool covered)> covered)
    {
        (void)windowId;
        (void)covered;
        return {};
    }

    // EWMH over the program's X11 session.
    static std::unique_ptr<FloatingWindowState> x11(X11Session& session);
};

} // namespace kv
