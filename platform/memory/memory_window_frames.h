#pragma once
// A window manager in memory for tests: windows with minimum sizes and size increments, windows
// that refuse to move or resize, a maximised state that swallows moves until it is cleared, one
// that keeps part of every window on the first screen (as openbox does), destruction, and a list
// that comes a while after the start (as KWin's does). Frames land at once.

#include "platform/observable.h"
#include "platform/window_frames.h"

#include <QSize>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace kv {

class MemoryWindowFrames : public WindowFrames {
public:
    struct Window {
        QRect frame;
        QSize minimum{1, 1};
        // Whether `minimum` shows in the window's size hints (a window manager may hold a window
        // larger for a reason of its own, which `minimum` then stands for).
        bool tellsMinimum = true;
        QSize increment{1, 1};
        bool movable = true;
        bool resizable = true;
        bool maximized = false;
        bool fullScreen = false;
        // The window manager answers a full-screen request this way and applies it only when
        // the answer is not `unsupported`.
        FullScreenRequest fullScreenAnswer = FullScreenRequest::requested;
        // The frame the window takes in full screen; its own frame comes back when it leaves.
        QRect fullScreenFrame;
        QRect frameBeforeFullScreen;
        bool standard = true;
        bool minimized = false;
        std::int64_t pid = 0;
        QString instanceName, className;
        QString title;
        std::optional<QString> applicationID;
        bool canMinimize = true;
        bool desktopType = false;
        // The next write lands this far from where it was asked (a window that moves while it
        // is resized); later writes land where asked.
        QPoint driftOnce;
        // A busy window manager: writes land only at `land`, after the read-back gave up, which
        // saw the frame before them or, with `movesBeforeResizing`, the new corner at the old size.
        bool landsLate = false;
        bool movesBeforeResizing = false;
        std::optional<QRect> late;
    };

    std::map<quintptr, Window> windows;
    std::vector<Screen> screens;
    std::vector<Display> displayList;
    int writes = 0;
    // When above 0: pixels of width and height of every moved window kept on the first screen.
    int keepsOnScreen = 0;
    // Called after each write has landed (a screen or a window that comes or goes meanwhile).
    std::function<void(quintptr window)> afterWrite;

    std::optional<QRect> frame(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : std::optional(it->second.frame);
    }
    std::vector<Screen> placementScreens() const override { return screens; }
    std::vector<Display> displays() const override { return displayList; }
    std::optional<bool> canMove(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : std::optional(it->second.movable);
    }
    std::optional<bool> canResize(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : std::optional(it->second.resizable);
    }
    std::optional<QSize> minimumSize(quintptr window) const override
    {
        const auto it = windows.find(window);
        if (it == windows.end() || !it->second.tellsMinimum)
            return std::nullopt;
        return it->second.minimum;
    }
    std::optional<QRect> setFrame(quintptr window, const QRect& target, std::chrono::milliseconds) override
    {
        const auto it = windows.find(window);
        if (it == windows.end())
            return std::nullopt;
        ++writes;
        Window& w = it->second;
        if (clearsMaximized)
            w.maximized = false;
        if (w.maximized || w.fullScreen || !w.movable)
            return w.frame;
        QSize size = w.frame.size();
        if (w.resizable) {
            const int width = std::max(target.width(), w.minimum.width());
            const int height = std::max(target.height(), w.minimum.height());
            size = QSize(w.minimum.width() + (width - w.minimum.width()) / w.increment.width() * w.increment.width(),
                         w.minimum.height() + (height - w.minimum.height()) / w.increment.height() * w.increment.height());
        }
        QPoint origin = target.topLeft();
        if (keepsOnScreen > 0 && !screens.empty()) {
            const QRect screen = screens.front().frame;
            origin.setX(std::clamp(origin.x(), screen.left() - size.width() + keepsOnScreen, screen.right() + 1 - keepsOnScreen));
            origin.setY(std::clamp(origin.y(), screen.top() - size.height() + keepsOnScreen, screen.bottom() + 1 - keepsOnScreen));
        }
        origin += std::exchange(w.driftOnce, QPoint());
        if (w.landsLate) {
            w.late = QRect(origin, size);
            if (w.movesBeforeResizing)
                w.frame.moveTopLeft(origin);
            return w.frame;
        }
        w.frame = QRect(origin, size);
        const QRect landed = w.frame;
        if (afterWrite)
            afterWrite(window);
        return landed;
    }
    Subscription observeDestroyed(std::function<void(quintptr)> callback) override
    {
        return m_destroyed.add(std::move(callback));
    }
    // False for a window manager whose list comes a while after the start, until `list`.
    bool listed = true;
    bool isListed() const override { return listed; }
    Subscription observeListed(std::function<void()> callback) override { return m_listed.add(std::move(callback)); }
    void list()
    {
        listed = true;
        m_listed.notify();
    }

    std::optional<bool> isFullScreen(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : std::optional(it->second.fullScreen);
    }
    FullScreenRequest setFullScreen(quintptr window, bool on) override
    {
        const auto it = windows.find(window);
        if (it == windows.end())
            return FullScreenRequest::unsupported;
        ++fullScreenRequests;
        Window& w = it->second;
        if (w.fullScreenAnswer == FullScreenRequest::unsupported)
            return w.fullScreenAnswer;
        if (w.fullScreen != on && !holdsFullScreenState) {
            w.fullScreen = on;
            if (on) {
                w.frameBeforeFullScreen = w.frame;
                w.frame = w.fullScreenFrame.isValid() ? w.fullScreenFrame : screens.empty() ? w.frame : screens.front().frame;
            } else {
                w.frame = w.frameBeforeFullScreen;
            }
        }
        return w.fullScreenAnswer;
    }
    std::optional<bool> isStandardWindow(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : std::optional(it->second.standard);
    }
    QString title(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? QString() : it->second.title;
    }
    std::optional<QString> applicationID(quintptr window) const override
    {
        const auto it = windows.find(window);
        return it == windows.end() ? std::nullopt : it->second.applicationID;
    }
    std::vector<quintptr> clientList() const override
    {
        std::vector<quintptr> ids;
        for (const auto& [id, w] : windows)
            ids.push_back(id);
        return ids;
    }
    // Front first; the client list reversed while it is empty.
    std::vector<quintptr> stacking;
    std::vector<quintptr> stackingOrder() const override
    {
        if (!stacking.empty())
            return stacking;
        std::vector<quintptr> ids = clientList();
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::optional<Description>> describe(const std::vector<quintptr>& ids) const override
    {
        std::vector<std::optional<Description>> out;
        for (quintptr id : ids) {
            const auto it = windows.find(id);
            if (it == windows.end()) {
                out.emplace_back();
                continue;
            }
            const Window& w = it->second;
            out.push_back(Description{id, w.frame, w.pid, w.instanceName, w.className, w.applicationID, w.title, w.standard,
                                      w.minimized, w.fullScreen, w.movable, w.canMinimize, w.desktopType});
        }
        return out;
    }
    std::optional<int> currentDesktop() const override { return desktops > 0 ? std::optional(desktop) : std::nullopt; }
    std::optional<int> desktopCount() const override { return desktops > 0 ? std::optional(desktops) : std::nullopt; }
    void switchToDesktop(int index, std::function<void(bool)> done) override
    {
        if (index < 0 || index >= desktops) {
            done(false);
            return;
        }
        desktop = index;
        ++desktopSwitches;
        done(true);
    }

    int fullScreenRequests = 0;
    // A window manager slow to apply full-screen changes: requests are taken but change nothing.
    bool holdsFullScreenState = false;
    int desktops = 0;
    int desktop = 0;
    int desktopSwitches = 0;

    // Whether a frame request takes a window out of its maximised state, as the X11 backend does.
    bool clearsMaximized = true;

    // The writes held back by a late window manager land.
    void land(quintptr window)
    {
        Window& w = windows.at(window);
        if (w.late)
            w.frame = *std::exchange(w.late, std::nullopt);
    }

    void destroy(quintptr window)
    {
        windows.erase(window);
        m_destroyed.notify(window);
    }

private:
    ObserverList<quintptr> m_destroyed;
    ObserverList<> m_listed;
};

} // namespace kv
