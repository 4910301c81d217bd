#pragma once
// What the palette needs of the desktop's windows and screens: which window is active (to hand
// focus back to it later), activating it again, where the pointer is, and the screens with a
// stable key per display. Coordinates are Qt's: logical pixels, y pointing down.

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class X11Session;

struct DesktopWindow {
    quintptr id = 0;
    std::int64_t pid = 0;        // 0 when the window does not say
    QString applicationName;     // its class name, as shown for paste targets
    friend bool operator==(const DesktopWindow&, const DesktopWindow&) = default;
};

struct DesktopScreen {
    QRect geometry;
    QRect availableGeometry; // without panels and docks
    // A UUID made from the monitor's EDID (lower case) when it has one, else the output's number
    // in decimal, else "primary".
    QString displayKey;
    bool isPrimary = false;
    friend bool operator==(const DesktopScreen&, const DesktopScreen&) = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual std::optional<DesktopWindow> activeWindow() const = 0;
    // Asks the window manager to activate the window; false when it is gone.
    virtual bool activateWindow(quintptr id) = 0;
    virtual bool isWindowMapped(quintptr id) const = 0;
    // Whether the keyboard focus is in the window (on it or on one of its subwindows). Synthetic
    // keys go wherever the focus is, and a window can stay the active one while a grab, a popup
    // of another program or a focus-stealing dialog holds the keyboard.
    virtual bool hasKeyboardFocus(quintptr id) const = 0;
    virtual std::optional<QPoint> pointerPosition() const = 0;
    // Where the pointer is not told (sway): the frame of the screen the desktop's keyboard focus
    // is on, where the user works, which stands in for the screen under the pointer.
    virtual std::optional<QRect> focusedScreen() const { return std::nullopt; }
    virtual std::vector<DesktopScreen> screens() const = 0;
    // Where the compositor places windows itself (a toolkit on Wayland cannot): asks it to put
    // this program's window that has the keyboard at `frame`. False where the toolkit places
    // its own windows, or when no window of ours has the keyboard.
    virtual bool placeOwnFocusedWindow(const QRect& frame)
    {
        (void)frame;
        return false;
    }
    // Where the compositor tiles what it is not told to float (sway): asks it to float this
    // program's window with the title at `frame`, now where it is mapped, else as it maps. False
    // where the toolkit places its own windows.
    virtual bool floatOwnWindow(const QString& title, const QRect& frame)
    {
        (void)title;
        (void)frame;
        return false;
    }
    // Where the desktop can show an overview over every window that holds the keyboard while up
    // (GNOME Shell's, which it opens at every login): asks it to close, so a window of ours
    // shown now gets the keyboard. Nothing elsewhere; never waits.
    virtual void leaveDesktopOverview() {}

    // The factor between the toolkit's logical pixels and the device's on the screen whose
    // top-left corner (the same in both) is the given point.
    using ScaleAt = std::function<double(QPoint screenTopLeft)>;

    // EWMH and RandR over the program's X11 session. Screens and the pointer come in logical
    // pixels, where the program places its windows: a screen keeps its top-left corner and its
    // size shrinks by its factor. Without `scaleAt` device pixels are logical ones.
    static std::unique_ptr<WindowSystem> x11(X11Session& session, ScaleAt scaleAt = {});
};

// The screen that contains the point, or none.
std::optional<DesktopScreen> screenAt(const std::vector<DesktopScreen>& screens, QPoint point);
std::optional<DesktopScreen> primaryScreen(const std::vector<DesktopScreen>& screens);

} // namespace kv
