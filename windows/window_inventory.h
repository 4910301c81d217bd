#pragma once
// Which applications have windows worth arranging, which of their windows are document windows
// on screen, and where those windows are: what saved layouts capture and apply, read afresh from
// the window manager on every call (no state is kept). Windows are listed in the window
// manager's order; an application is its desktop-file ID, and a window whose application
// cannot be named, the program's own windows, minimised, full-screen, dialog and transient
// windows, and windows without a size are left out. Main thread.

#include "platform/window_frames.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kv {

struct WindowLayoutWindow {
    int handle = 0; // the position in the snapshot's list, from 0
    QString bundleID;
    QRectF frame;
    QString title;
    friend bool operator==(const WindowLayoutWindow&, const WindowLayoutWindow&) = default;
};

class WindowInventory {
public:
    // What is needed to act on a listed window later.
    struct Element {
        QString bundleID;
        std::int64_t pid = 0;
        quintptr window = 0;
        friend bool operator==(const Element&, const Element&) = default;
    };
    struct Snapshot {
        std::vector<WindowFrames::Screen> screens;
        std::vector<WindowLayoutWindow> windows;
        std::map<int, Element> elements;
        // The titles of the windows left out because no desktop entry names their program.
        std::vector<QString> unknownApplications;
    };
    // The desktop-file ID of the application a window belongs to (its GTK application ID when
    // it sets one, else its WM_CLASS matched to the desktop entries); none when unknown.
    using ApplicationOf = std::function<std::optional<QString>(const WindowFrames::Description& window)>;

    WindowInventory(WindowFrames& frames, ApplicationOf applicationOf, std::int64_t ownPid)
        : m_frames(frames), m_applicationOf(std::move(applicationOf)), m_ownPid(ownPid)
    {
    }

    // With `requireMovable`, only windows the window manager lets move.
    Snapshot standardWindows(bool requireMovable) const;
    // One window's frame when it passes the same tests; none otherwise.
    std::optional<QRectF> windowFrame(quintptr window, bool requireMovable) const;
    // The applications with windows, other than this program, in the window manager's order,
    // each once: (desktop-file ID, process).
    std::vector<std::pair<QString, std::int64_t>> runningApplications() const;

private:
    std::optional<QString> applicationOf(const WindowFrames::Description& window) const;
    static bool passes(const WindowFrames::Description& window, bool requireMovable);

    WindowFrames& m_frames;
    ApplicationOf m_applicationOf;
    std::int64_t m_ownPid;
};

} // namespace kv
