#pragma once
// Other programs' windows on a wlroots compositor that has no IPC of sway's, through its
// foreign-toplevel protocol: the list with titles and app IDs, which one is activated, and
// activate, minimise and close. The protocol gives no process ids and no geometry, so windows
// go by their app ID and nothing here moves them. A window's id is a number of our own, given
// once per toplevel and never reused. Main thread: the session's events arrive there.

#include "platform/application_windows.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv {

class WaylandSession;

class ForeignToplevels {
public:
    struct Toplevel {
        quintptr id = 0;
        QString title;
        QString appID;
        bool activated = false;
        bool minimized = false;
        bool fullScreen = false;
        bool hasParent = false;
        // The program's process; 0 where the compositor does not say (the protocol never does).
        std::int64_t pid = 0;
        // Grows each time the window is activated: the toplevels most recently in front come first.
        std::uint64_t activatedAt = 0;
    };

    // None when the compositor does not offer the protocol. `ownAppID` is the app ID of our own
    // windows (the palette, settings), which are never another program's window.
    static std::shared_ptr<ForeignToplevels> open(WaylandSession& session, QString ownAppID);
    virtual ~ForeignToplevels() = default;

    // The toplevels the compositor has described so far, oldest first, without our own.
    virtual std::vector<Toplevel> toplevels() const = 0;
    // Reads what the compositor has sent since, so a check made just before acting sees the
    // window that is activated now.
    virtual void refresh() = 0;
    virtual bool activate(quintptr id) = 0;
    // Where the compositor places windows and moves them on request: asks it to put our window
    // that has the keyboard at `frame`, both it and `screen` (the output holding it) in the
    // toolkit's coordinates, without waiting. False where nothing can be asked.
    virtual bool placeOwnActive(const QRect& frame, const QRect& screen)
    {
        (void)frame;
        (void)screen;
        return false;
    }
    // The same for our windows of `appID` (`ownAppID` + "." + a kind: "message", "dictation"),
    // which never hold the keyboard; false where nothing can be asked.
    virtual bool placeOwnUnfocused(const QString& appID, const QRect& frame, const QRect& screen)
    {
        (void)appID;
        (void)frame;
        (void)screen;
        return false;
    }
    virtual bool minimize(quintptr id) = 0;
    virtual bool close(quintptr id) = 0;
    [[nodiscard]] Subscription observe(std::function<void()> changed);
    [[nodiscard]] Subscription observeClosed(std::function<void(quintptr id)> closed);

protected:
    // Tells the observers; each call goes to those there when it began.
    void notifyChanged();
    void notifyClosed(quintptr id);

private:
    std::map<int, std::function<void()>> m_observers;
    std::map<int, std::function<void(quintptr)>> m_closedObservers;
    int m_nextObserver = 0;
};

// What the window switcher needs of the list: titles, app IDs, the order windows were last in
// front, and word when one closes. Frames are unknown, so nothing can be moved through it.
std::unique_ptr<WindowFrames> makeForeignToplevelWindowFrames(std::shared_ptr<ForeignToplevels> toplevels);
std::unique_ptr<ApplicationWindows> makeForeignToplevelApplicationWindows(std::shared_ptr<ForeignToplevels> toplevels);
// Screens come from the toolkit, which the compositor tells its outputs.
std::unique_ptr<WindowSystem> makeForeignToplevelWindowSystem(std::shared_ptr<ForeignToplevels> toplevels,
                                                              std::function<std::vector<DesktopScreen>()> screens);

} // namespace kv
