#pragma once
// Other programs' windows on sway, through its IPC socket: the window list and the focused
// window (the window switcher, the front application, handing focus back), focus and close,
// and frames for the window commands and layouts. A window's id is sway's container id.
// sway tiles; a window given a frame floats first, as only a floating window keeps a frame of
// its own. Main thread.

#include "platform/application_windows.h"
#include "platform/window_frames.h"
#include "platform/window_system.h"

#include "platform/subscription.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace kv {

class SwayIpc;

// Our windows that take no keyboard (messages) map under an app ID of their own. sway gives every
// new window the keyboard and centres every floating one; told about that app ID, it focuses none
// of them, and each is put where the program placed it once it maps.
class SwayUnfocusedWindows {
public:
    // Fails with sway's refusal of the rule.
    static std::expected<std::unique_ptr<SwayUnfocusedWindows>, QString> install(std::shared_ptr<SwayIpc> ipc, const QString& appID);
    ~SwayUnfocusedWindows();
    SwayUnfocusedWindows(const SwayUnfocusedWindows&) = delete;
    SwayUnfocusedWindows& operator=(const SwayUnfocusedWindows&) = delete;

    // Moves our window with the app ID to `frame`'s top-left now, and again whenever one maps.
    void place(const QRect& frame);

private:
    SwayUnfocusedWindows(std::shared_ptr<SwayIpc> ipc, QString criteria);
    void move(const QString& extraCriteria);

    std::shared_ptr<SwayIpc> m_ipc;
    QString m_criteria;
    std::optional<QPoint> m_position;
    Subscription m_events;
};

std::unique_ptr<WindowFrames> makeSwayWindowFrames(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<ApplicationWindows> makeSwayApplicationWindows(std::shared_ptr<SwayIpc> ipc);
std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::shared_ptr<SwayIpc> ipc);

} // namespace kv
