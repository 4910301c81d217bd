#pragma once
// Other programs' windows on sway, through its IPC socket: the window list and the focused
// window (the window switcher, the front application, handing focus back), focus and close,
// and frames for the window commands and layouts. A window's id is sway's container id.
// sway tiles; a window given a frame floats first, as only a floating window keeps a frame of
// its own, and goes back to where it sat in the tiling when it is tiled again. Main thread.

#include "platform/application_windows.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"

#include "platform/subscription.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <expected>
#include <map>
#include <memory>
#include <optional>

namespace kv {

class SwayIpc;

// Our windows that take no keyboard (messages, the dictation panel) map under app IDs of their own,
// the prefix then "." and their kind. sway gives every new window the keyboard and centres every
// floating one; told about that prefix, it focuses none of them, and each is put where the
// program placed the windows of its app ID once it maps.
class SwayUnfocusedWindows {
public:
    // Fails with sway's refusal of the rule.
    static std::expected<std::unique_ptr<SwayUnfocusedWindows>, QString> install(std::shared_ptr<SwayIpc> ipc,
                                                                                 const QString& appIDPrefix);
    ~SwayUnfocusedWindows();
    SwayUnfocusedWindows(const SwayUnfocusedWindows&) = delete;
    SwayUnfocusedWindows& operator=(const SwayUnfocusedWindows&) = delete;

    // Moves our windows with the app ID (one under the prefix) to `frame`'s top-left now, and
    // again whenever one maps; windows of the other app IDs stay where they are.
    void place(const QString& appID, const QRect& frame);

private:
    SwayUnfocusedWindows(std::shared_ptr<SwayIpc> ipc, QString appIDPrefix);
    void move(const QString& appID, const QPoint& position, const QString& extraCriteria);

    std::shared_ptr<SwayIpc> m_ipc;
    QString m_prefix;
    std::map<QString, QPoint> m_positions;
    Subscription m_events;
};

std::unique_ptr<WindowFrames> makeSwayWindowFrames(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<ApplicationWindows> makeSwayApplicationWindows(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::shared_ptr<SwayIpc> ipc);

} // namespace kv
