#pragma once
// Another program's top-level window as the window manager shows it, over EWMH: its frame
// (decorations included, y-down root coordinates), moves and resizes asked of the window manager
// and confirmed by reading the frame back, its minimum size, type and minimised state; and the
// text of the PRIMARY selection (what is selected right now). Main thread.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

class X11Session;

class X11WindowElement {
public:
    X11WindowElement(X11Session& session, std::uint32_t window);

    // The focused window (_NET_ACTIVE_WINDOW), when there is one.
    static std::optional<X11WindowElement> active(X11Session& session);

    std::uint32_t window() const { return m_window; }
    // The outer frame: the client's area with the window manager's decorations around it.
    std::optional<QRect> frame() const;
    // Each waits up to `settle` for the window manager to apply the request and returns false
    // when the request could not be sent or the window is gone.
    bool moveFrame(QPoint origin, std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    bool resizeFrame(QSize size, std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    // The frame size the window accepts at least (WM_NORMAL_HINTS plus decorations).
    std::optional<QSize> minimumFrameSize() const;
    // A normal top-level window (no dock, desktop, menu or splash type).
    std::optional<bool> isNormal() const;
    std::optional<bool> isMinimized() const;
    // Whether the window manager shows it full screen; none when the window is gone.
    std::optional<bool> isFullScreen() const;
    // The process that owns the window (_NET_WM_PID), when it says.
    std::optional<std::int64_t> pid() const;

private:
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    Extents frameExtents() const;
    bool sendMoveResize(std::uint32_t flags, QRect client);
    bool waitForFrame(const std::function<bool(const QRect&)>& done, std::chrono::milliseconds settle) const;

    X11Session* m_session;
    std::uint32_t m_window;
};

// The text of the PRIMARY selection as UTF-8 (else Latin-1) text; none when nothing is selected,
// the owner refuses or does not answer within `timeout`. It asks over a connection of its own to
// the display, so that the answer is not taken by the session's event dispatch.
std::optional<QString> x11PrimarySelectionText(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
// The process whose window owns the PRIMARY selection (_NET_WM_PID of the owner, its client
// leader or the top-level window it lies in); none without an owner or a process it names.
std::optional<std::int64_t> x11PrimarySelectionOwnerPid();

} // namespace kv
