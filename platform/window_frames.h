#pragma once
// What the window engine needs of other programs' windows: the outer frame of a window
// (decorations included), the screens with the part not covered by docks and panels, whether
// the window manager lets a window move or resize, writing a frame and reading back where it
// really landed, and word when a window is destroyed (X window ids are reused). Coordinates are
// y-down root pixels. Main thread.

#include "platform/subscription.h"

#include <QRect>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class X11Session;

class WindowFrames {
public:
    struct Screen {
        std::int64_t id = 0;
        QRect frame;
        QRect visibleFrame; // the monitor without the docks' reserved strips
        friend bool operator==(const Screen&, const Screen&) = default;
    };

    // What names a screen across runs, for features that remember screens (layouts, rooms).
    struct Display {
        std::int64_t screenID = 0; // the placement screen's `id`
        QString name;              // the monitor's name ("DP-1")
        // The same for the same monitor: from its EDID, else from its connector's name; none
        // when the monitor has neither.
        std::optional<QUuid> uuid;
        friend bool operator==(const Display&, const Display&) = default;
    };

    virtual ~WindowFrames() = default;
    virtual std::optional<QRect> frame(quintptr window) const = 0;
    virtual std::vector<Screen> placementScreens() const = 0;
    // One per placement screen, in the same order.
    virtual std::vector<Display> displays() const = 0;
    // None when the window is gone.
    virtual std::optional<bool> canMove(quintptr window) const = 0;
    virtual std::optional<bool> canResize(quintptr window) const = 0;
    // The smallest frame the window says it takes (its size hints, decorations included); none
    // when the window manager does not tell, or the window is gone.
    virtual std::optional<QSize> minimumSize(quintptr window) const
    {
        (void)window;
        return std::nullopt;
    }
    // Takes the window out of a maximised state first (a window manager ignores moves of a
    // maximised window), asks for the frame and waits at most `timeout` for the window manager
    // to apply it. Answers the frame read back; none when the request could not be made or the
    // window is gone.
    virtual std::optional<QRect> setFrame(quintptr window, const QRect& frame, std::chrono::milliseconds timeout) = 0;
    // The same without holding the calling thread while the window manager applies it: `done`
    // runs on the main thread with the frame read back (none as above) once the frame landed,
    // the window manager went quiet or `timeout` passed; not at all once this object is gone.
    // One write per window at a time: a newer one answers the older at once with the frame
    // now. The default answers at once, from setFrame.
    virtual void setFrameLater(quintptr window, const QRect& frame, std::chrono::milliseconds timeout,
                               std::function<void(std::optional<QRect>)> done)
    {
        done(setFrame(window, frame, timeout));
    }
    [[nodiscard]] virtual Subscription observeDestroyed(std::function<void(quintptr window)> callback) = 0;
    // Whether the window manager tiles the window (sway): a frame written to it floats it first.
    virtual bool isTiled(quintptr window) const
    {
        (void)window;
        return false;
    }
    // Puts a window that a frame floated back into the tiling, where it sat then when that place
    // is still there; `done` as for setFrameLater, with the frame it has tiled. The default
    // answers none: nothing here tiles.
    virtual void tileLater(quintptr window, std::function<void(std::optional<QRect>)> done)
    {
        (void)window;
        done(std::nullopt);
    }
    // Whether the window manager's list has come: one that reports it a while after our start
    // (KWin runs a script of ours for it) has no windows to give before. `observeListed` calls
    // back each time the list comes after a time without one (the start, a KWin started again).
    virtual bool isListed() const { return true; }
    [[nodiscard]] virtual Subscription observeListed(std::function<void()> callback)
    {
        (void)callback;
        return {};
    }

    // Whether the window manager shows the window full screen; none when the window is gone.
    virtual std::optional<bool> isFullScreen(quintptr window) const = 0;
    // `requested`: the window manager took the change (or nothing had to change);
    // `requestedWithError`: it was asked but has not confirmed (one that answers on its own time
    // is not waited for), so the outcome is uncertain and the caller watches the state;
    // `unsupported`: the window cannot change its full-screen state.
    enum class FullScreenRequest { requested, requestedWithError, unsupported };
    virtual FullScreenRequest setFullScreen(quintptr window, bool on) = 0;
    // The same without holding the calling thread while the window manager takes the change and
    // confirms it: `done` runs on the main thread with the answer, not at all once this object
    // is gone. One request per window at a time: a newer one answers the older at once as
    // unconfirmed. The default answers at once, from setFullScreen.
    virtual void setFullScreenLater(quintptr window, bool on, std::function<void(FullScreenRequest)> done)
    {
        done(setFullScreen(window, on));
    }

    // What lists of windows need of each, read in one pass: all requests go out before the
    // first answer is awaited, so a hundred windows cost about one round trip.
    struct Description {
        quintptr window = 0;
        QRect frame;
        std::int64_t pid = 0;       // 0 when the window does not say
        QString instanceName;       // WM_CLASS, first part
        QString className;          // WM_CLASS, second part
        std::optional<QString> applicationID; // _GTK_APPLICATION_ID
        QString title;
        bool standard = false;      // normal type (or none) and not transient
        bool minimized = false;
        bool fullScreen = false;
        bool movable = false;
        // The window manager lets it be minimised (_NET_WM_ALLOWED_ACTIONS, or no list at all).
        bool canMinimize = true;
        // The desktop's own background window (_NET_WM_WINDOW_TYPE_DESKTOP).
        bool desktopType = false;
    };
    // The managed windows, oldest first (_NET_CLIENT_LIST).
    virtual std::vector<quintptr> clientList() const = 0;
    // The managed windows, front first (_NET_CLIENT_LIST_STACKING reversed).
    virtual std::vector<quintptr> stackingOrder() const = 0;
    // One per window given, in order; none for a window that is gone.
    virtual std::vector<std::optional<Description>> describe(const std::vector<quintptr>& windows) const = 0;

    // A document window as a layout knows it: normal type (or none) and not transient for
    // another window; none when the window is gone.
    virtual std::optional<bool> isStandardWindow(quintptr window) const = 0;
    // _NET_WM_NAME, else WM_NAME; empty when it has none.
    virtual QString title(quintptr window) const = 0;
    // The application ID GTK applications set (_GTK_APPLICATION_ID), when there is one.
    virtual std::optional<QString> applicationID(quintptr window) const = 0;

    // The window manager's virtual desktops, counted from 0; none when it keeps none.
    virtual std::optional<int> currentDesktop() const = 0;
    virtual std::optional<int> desktopCount() const = 0;
    // `done` hears false when the request could not be made, true once the window manager took
    // it: at once where asking is all there is to it, on the main thread later where the window
    // manager answers in its own time (not at all once this object is gone). A newer switch
    // takes over from one the window manager has not carried out yet.
    virtual void switchToDesktop(int index, std::function<void(bool)> done) = 0;

    // EWMH and RandR over the program's X11 session.
    static std::unique_ptr<WindowFrames> x11(X11Session& session);
    // The same for X11 programs' windows on XWayland, under a compositor whose panels are no X11
    // windows: the visible frames are trimmed to the work area it sets (_NET_WORKAREA).
    static std::unique_ptr<WindowFrames> xwayland(X11Session& session);
};

// Runs `done` with `landed` on a turn of the main thread's own, so that the caller may write
// again from there; not at all once `alive` is gone. `keep` lives until then (the write's timer
// whose signal may be the one running now).
void answerFrameLater(std::weak_ptr<bool> alive, std::function<void(std::optional<QRect>)> done, std::optional<QRect> landed,
                      std::shared_ptr<void> keep = {});

} // namespace kv
