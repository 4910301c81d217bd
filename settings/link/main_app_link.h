#pragma once
// The settings process's end of the settings link: the one object through which the settings
// window talks to the main application. It receives status, shared changes, show requests,
// call progress and replies and the close answer; it sends actions, calls, shared changes,
// opened URLs, the shortcut-recording flag and the close request. Main thread only.
//
// Close handshake: before the process ends, pending defaults are flushed, `closing` is sent and
// the process waits for `readyToClose` at most one second. Every caller that asked to close while
// the handshake runs is told when it is over.
#include "settings/link/process_link.h"
#include "settings/link/settings_wire.h"
#include "settings/link/shared_state_mirror.h"

#include <map>
#include <memory>
#include <vector>

namespace kv {

using SettingsSideLink = link::ProcessLink<ToMainApp, ToSettings, SettingsSideCodec>;

inline constexpr std::chrono::milliseconds kSettingsCloseTimeout{1000};

// What the link needs of the settings process around it.
class MainAppLinkHost {
public:
    virtual ~MainAppLinkHost() = default;
    // Opens or raises the settings window at the request.
    virtual void showSettings(const SettingsRequest& request) = 0;
    // Whether a shortcut recorder of this process is recording, and its change notification.
    virtual bool isRecordingShortcut() const = 0;
    virtual Subscription observeRecordingShortcut(std::function<void()> onChange) = 0;
    // Hands the parts of a new status that this process's own objects display to them.
    virtual void applyStatus(const MainAppStatus& status) = 0;
    // Makes every store backed by user defaults read them again.
    virtual void reloadFromDefaults() = 0;
    // Ends the process after the current event (the main application went away).
    virtual void terminate() = 0;
    // Types what the user typed in the palette while the window was on its way into the
    // window's focus, as if typed there, before what was typed into the window since its show
    // (empty: nothing was typed before).
    virtual void typeAhead(const QString& text) { (void)text; }
};

// Why a call did not give a reply to its caller.
struct SettingsCallError {
    bool cancelled = false;
    SettingsFailure failure; // when not cancelled
    QString description() const { return failure.errorDescription.value_or(QString()); }
    // A reply of another kind than the call expects.
    static SettingsCallError unreadableAnswer();
};
using SettingsCallResult = std::expected<SettingsReply, SettingsCallError>;

class MainAppLink {
public:
    enum class CloseState { open, waiting, ready };
    using ReplyHandler = std::function<void(SettingsCallResult)>;
    using ProgressHandler = std::function<void(const QJsonValue& event)>;

    MainAppLink(std::unique_ptr<SettingsSideLink> link, MainAppLinkHost& host, UserDefaults& defaults,
                Scheduler& scheduler, std::map<SharedDomain, SharedStateDomain> domains);
    ~MainAppLink();
    MainAppLink(const MainAppLink&) = delete;
    MainAppLink& operator=(const MainAppLink&) = delete;

    void start();

    bool isLinkOpen() const { return m_link->isOpen(); }
    CloseState closeState() const { return m_closeState; }
    // Whether the link ended without the main application having taken what was sent on it:
    // it went away on its own, or did not answer the close in time (stopped, or busy).
    bool endedWithoutMainApp() const { return m_endedWithoutMainApp; }
    const MainAppStatus& status() const { return m_status; }
    // Told when a status different from the stored one arrives.
    [[nodiscard]] Subscription observeStatus(std::function<void()> onChange) { return m_statusObservers.add(std::move(onChange)); }
    SharedStateMirror& mirror() { return *m_mirror; }

    // One-way action; dropped while closing or without a link.
    void perform(const SettingsAction& action);
    // Sends a call; `onReply` runs exactly once, on this thread (at once when the call cannot be
    // sent). Returns the call's identifier, which cancelCall takes; null when nothing was sent.
    QUuid request(const SettingsCall& call, ReplyHandler onReply, ProgressHandler onProgress = {});
    // Withdraws a waiting call: the peer is told and the caller hears of a cancellation.
    void cancelCall(const QUuid& id);

    // The calls of the panes, each expecting one kind of reply; another kind is an answer that
    // cannot be read. Each returns the call's identifier for cancelCall.
    // A backup operation (its BackupSettingsCall case form) answered with a message.
    QUuid callBackup(const QJsonObject& backupCall, std::function<void(std::expected<QString, SettingsCallError>)> done);
    // Reads and stages a backup archive; the answer is its preview.
    QUuid prepareBackup(const QUrl& archive, std::function<void(std::expected<QJsonValue, SettingsCallError>)> done);
    // An MCP operation (its MCPSettingsCall case form); the answer is a server status or none.
    QUuid callMCP(const QJsonObject& mcpCall, std::function<void(std::expected<std::optional<QJsonValue>, SettingsCallError>)> done);
    // An extension operation (its ExtensionCall case form). Never fails: a cancellation gives
    // the empty result, any other failure a result whose "error" holds its description.
    QUuid callExtensions(const QJsonObject& extensionCall, std::function<void(QJsonObject result)> done,
                         ProgressHandler onProgress = {});
    // Forwards a URL this process was asked to open.
    void openURL(const QUrl& url);

    // Starts the close handshake without a completion.
    void beginClose();
    // True: wait for `completion` (it runs when the handshake ends); false: close at once.
    bool requestClose(std::function<void()> completion);

    // Messages as they arrive (public for tests that drive the link without pipes).
    void receive(ToSettings message);

private:
    struct PendingCall {
        ReplyHandler reply;
        ProgressHandler onProgress;
    };
    void linkClosed();
    void finishClose();
    void sendRecording();
    void send(ToMainApp message) { m_link->send(std::move(message)); }

    std::unique_ptr<SettingsSideLink> m_link;
    MainAppLinkHost& m_host;
    std::unique_ptr<SharedStateMirror> m_mirror;
    MainAppStatus m_status;
    ObserverList<> m_statusObservers;
    std::map<QUuid, PendingCall> m_calls;
    ScheduledTask m_closeTimeout;
    CloseState m_closeState = CloseState::open;
    std::vector<std::function<void()>> m_closeWaiters;
    Subscription m_recordingWatch;
    bool m_started = false;
    bool m_endedWithoutMainApp = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv

namespace kv {
// The settings process's link over its own standard input and output: both are taken over as
// close-on-exec copies and 0 and 1 then point at the null device, so nothing else this process
// prints or starts can corrupt the frames. Nothing when standard input is not a pipe or a step
// fails (the process then has no link and ends).
std::unique_ptr<SettingsSideLink> linkOverStandardStreams();
} // namespace kv
