#pragma once
// sway's IPC socket ($SWAYSOCK): the i3-ipc binary protocol ("i3-ipc", payload length and message
// type as native 32-bit integers, then JSON). A Wayland session gives no client the other
// programs' windows; sway hands its window tree and takes commands over this socket, so the
// window switcher and the window commands work there. Requests wait on the compositor, which
// answers at once, with a short deadline so a stuck compositor never holds the main thread long.
// Main thread.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include "platform/observable.h"
#include "platform/subscription.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace kv {

class SwayIpc {
public:
    enum class Message : std::uint32_t {
        runCommand = 0,
        getWorkspaces = 1,
        subscribe = 2,
        getOutputs = 3,
        getTree = 4,
        getVersion = 7,
    };

    // The socket sway names in the session's environment, when it runs.
    static std::optional<QString> socketPathFromEnvironment();
    // Connects and asks the version, so a stale $SWAYSOCK left by an ended sway does not count.
    static std::expected<std::unique_ptr<SwayIpc>, QString> connect(const QString& socketPath,
                                                                    std::chrono::milliseconds deadline = std::chrono::seconds(2));
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    const QString& socketPath() const { return m_path; }
    // One request and its reply's payload. A broken connection is made again once.
    std::expected<QByteArray, QString> request(Message type, const QByteArray& payload = {});
    std::expected<QJsonArray, QString> requestArray(Message type, const QByteArray& payload = {});
    std::expected<QJsonObject, QString> tree();
    // Runs the command list; the error is sway's own for the first command that failed.
    std::expected<void, QString> runCommand(const QString& command);

    // Window events ("new", "close", "focus", "title", "move", …) with the container's id, on
    // the main thread, over a connection of their own that the first observer opens. Fails
    // when sway refuses the subscription.
    using WindowEvent = std::function<void(const QString& change, const std::int64_t& containerID)>;
    std::expected<Subscription, QString> observeWindows(WindowEvent onEvent);

    // The frame's encoding, exposed for the tests of a reader's robustness.
    static QByteArray encode(Message type, const QByteArray& payload);

private:
    SwayIpc(QString path, int fd, std::chrono::milliseconds deadline);
    std::expected<QByteArray, QString> exchange(int fd, std::uint32_t type, const QByteArray& payload);
    std::expected<void, QString> subscribeWindowEvents();
    void readEvents();

    QString m_path;
    int m_fd = -1;
    std::chrono::milliseconds m_deadline;
    int m_eventFd = -1;
    std::unique_ptr<QSocketNotifier> m_eventNotifier;
    QByteArray m_eventBuffer;
    ObserverList<QString, std::int64_t> m_windowEvents;
};

// One leaf window of sway's tree, with what the window lists need of it.
struct SwayWindow {
    std::int64_t id = 0;
    std::int64_t pid = 0;
    QString appID;        // xdg-shell windows
    QString windowClass;  // XWayland windows: WM_CLASS, second part
    QString instance;     // XWayland windows: WM_CLASS, first part
    QString title;
    QRect frame;          // with the title bar, in sway's layout pixels
    bool focused = false;
    bool floating = false;
    bool fullScreen = false;
    bool visible = false;
    bool transient = false; // an XWayland dialog of another window
    bool scratchpad = false;
    QString workspace;
    QString output;
};

struct SwayTree {
    // In the tree's order.
    std::vector<SwayWindow> windows;
    // Front first: the focus order sway keeps per container, walked from the root.
    std::vector<std::int64_t> focusOrder;
};
SwayTree readSwayTree(const QJsonObject& root);

} // namespace kv
