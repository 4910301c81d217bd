#pragma once
// The top-level windows of other applications, as the window manager lists them
// (_NET_CLIENT_LIST), with what tells whose they are (the owning process as the display server
// knows it, WM_CLASS), and the requests the launcher makes of them: activate, minimize, close.

#include "platform/subscription.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class X11Session;

struct ApplicationWindow {
    quintptr id = 0;
    std::int64_t pid = 0; // 0 when the display server cannot name the owning process
    QString instanceName; // WM_CLASS, first part
    QString className;    // WM_CLASS, second part
    bool minimized = false;
    friend bool operator==(const ApplicationWindow&, const ApplicationWindow&) = default;
};

class ApplicationWindows {
public:
    virtual ~ApplicationWindows() = default;
    // In the window manager's order (oldest first).
    virtual std::vector<ApplicationWindow> clientWindows() const = 0;
    // The active window's id, or 0.
    virtual quintptr activeWindow() const = 0;
    // Requests to the window manager; false when the window is gone.
    virtual bool activate(quintptr id) = 0;
    virtual bool minimize(quintptr id) = 0;
    virtual bool close(quintptr id) = 0;
    // Told when the window manager's list of client windows changes (a window opened or
    // closed); nothing where no such notice exists.
    [[nodiscard]] virtual Subscription observeClientList(std::function<void()>) { return {}; }

    static std::unique_ptr<ApplicationWindows> x11(X11Session& session);
};

} // namespace kv
