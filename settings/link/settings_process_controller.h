#pragma once
// The main application's owner of the settings process: starts it (after checking that the
// program file on disk is still the one running), keeps the one link to it, forwards show
// requests, runs what the settings process asks for, publishes status and cleans up when the
// link goes. Main thread only.
//
// States: no process (no link) → waiting (link, nothing shown yet) → shown → closing; losing
// the link returns to no process. A process that had shown its window, or was closing, is
// started again for a show request still waiting; one that died before showing is not.
#include "settings/link/process_link.h"
#include "settings/link/settings_action_effects.h"
#include "settings/link/settings_wire.h"
#include "settings/link/shared_state_mirror.h"

#include <map>
#include <memory>

namespace kv {

using MainSideLink = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

// A started settings process.
struct LaunchedSettingsProcess {
    std::unique_ptr<MainSideLink> link;
    qint64 pid = 0;
    // Collects the child's exit status once its link has closed (the child ends at end of input).
    std::function<void()> reap;
};

enum class SettingsLaunchError {
    replaced,        // the program file was replaced while running: offer to relaunch
    identityUnknown, // the running program's file could not be checked at start
    failed,          // the process could not be started
};

// Starts the settings process. The real one runs this program with "--role=settings".
class SettingsProcessLauncher {
public:
    virtual ~SettingsProcessLauncher() = default;
    virtual std::expected<LaunchedSettingsProcess, SettingsLaunchError> launch() = 0;
};

// This program started again in the settings role over two close-on-exec pipes; the child is
// reaped off the main thread once its link is gone.
class ExecutableSettingsProcessLauncher final : public SettingsProcessLauncher {
public:
    std::expected<LaunchedSettingsProcess, SettingsLaunchError> launch() override;
};

// What the controller needs of the application core.
class SettingsControllerHost {
public:
    virtual ~SettingsControllerHost() = default;
    // The transient message HUD.
    virtual void showMessage(const QString& text, bool danger) = 0;
    // Presents the relaunch question, queued behind a dialog already on screen; `answer` gets
    // true for "Relaunch".
    virtual void askToRelaunch(std::function<void(bool relaunch)> answer) = 0;
    virtual void relaunch() = 0;
    virtual void route(const QUrl& url) = 0;
    // The hot-key manager's pause while the settings window records a shortcut.
    virtual void setRecordingInSettings(bool recording) = 0;
    virtual void reloadFromDefaults() = 0;
    virtual std::map<SharedDomain, SharedStateDomain> sharedDomains() = 0;
    // The owners of what settings actions do.
    virtual SettingsActionEffects& actionEffects() = 0;
    // Runs one call; `done` gets its reply (at most once). Returns what cancels it. `id` is the
    // call's identifier (a backup it stages is known by it).
    virtual std::function<void()> runCall(const QUuid& id, const SettingsCall& call, std::function<void(const QJsonValue& event)> onProgress,
                                          std::function<void(SettingsReply)> done) = 0;
    // The settings process has gone: discard a staged backup, and forget the sign-in state and
    // secrets of MCP servers signed in from the settings window but never saved.
    virtual void settingsProcessGone() = 0;
    // Brings the settings process's window to the front (it has just shown it).
    virtual void activateProcess(qint64 pid) = 0;
    // The status snapshot as of now (the hyper-key inspection is the controller's to fill in),
    // and its change notification.
    virtual MainAppStatus makeStatus() = 0;
    virtual Subscription observeStatus(std::function<void()> onChange) = 0;
};

class SettingsProcessController {
public:
    // What the user is told when the settings process ended without saying so after its window was up.
    static QString settingsClosedUnexpectedlyMessage();
    // A burst of status changes within this delay goes out as one snapshot.
    static constexpr Duration kStatusRefreshDelay = std::chrono::milliseconds(100);

    SettingsProcessController(SettingsControllerHost& host, SettingsProcessLauncher& launcher, UserDefaults& defaults,
                              Scheduler& scheduler);
    ~SettingsProcessController();
    SettingsProcessController(const SettingsProcessController&) = delete;
    SettingsProcessController& operator=(const SettingsProcessController&) = delete;

    // The settings window keeps what is typed into it from the show on until it hears what the
    // user typed before it came (`sendTypedAhead`, from the palette that opened it): nothing
    // follows, so the show tells it so at once, unless `typedAheadFollows`.
    void show(const SettingsRequest& request, bool typedAheadFollows = false);
    // Builds the status and sends it when it differs from the last one sent.
    void publishStatus();
    // Hands the settings window what the user typed for it before it had the keyboard (empty:
    // nothing was).
    // A process that is closing has no window for it: the text waits for the next one, which
    // the show that came meanwhile starts.
    void sendTypedAhead(const QString& text)
    {
        if (!m_isClosing) {
            send(wire_msg::TypedAhead{text});
            return;
        }
        if (m_pendingShow)
            m_typedAheadForNext = m_typedAheadForNext.value_or(QString()) + text;
    }
    const HyperKeyInspection& hyperKeyInspection() const { return m_hyperKeyInspection; }

    bool hasLink() const { return static_cast<bool>(m_link); }
    // The settings process while it runs, else 0.
    qint64 pid() const { return m_pid; }
    bool hasShown() const { return m_hasShown; }
    bool isClosing() const { return m_isClosing; }
    std::optional<QUuid> pendingShowId() const { return m_pendingShow ? std::optional<QUuid>(m_pendingShow->first) : std::nullopt; }
    qint64 generation() const { return m_generation; }
    std::size_t runningCalls() const { return m_calls.size(); }

    void receive(ToMainApp message);

private:
    void launch(const SettingsRequest& request, bool typedAheadFollows);
    void linkClosed(std::optional<link::FrameError> error);
    void startCall(const QUuid& id, const SettingsCall& call);
    void askToRelaunch();
    void scheduleStatusRefresh(qint64 generation);
    // Watches what the status reads, as it stands now: state that a feature makes once it
    // starts is watched from the next refresh or show on.
    void watchStatus();
    void send(ToSettings message)
    {
        if (m_link)
            m_link->send(std::move(message));
    }

    SettingsControllerHost& m_host;
    SettingsProcessLauncher& m_launcher;
    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    std::unique_ptr<MainSideLink> m_link;
    qint64 m_pid = 0;
    std::function<void()> m_reap;
    std::unique_ptr<SharedStateMirror> m_mirror;
    std::optional<MainAppStatus> m_lastStatus;
    HyperKeyInspection m_hyperKeyInspection;
    Subscription m_statusWatch;
    ScheduledTask m_statusRefresh;
    std::map<QUuid, std::function<void()>> m_calls; // running call → its cancel
    qint64 m_generation = 0;
    std::optional<std::pair<QUuid, SettingsRequest>> m_pendingShow;
    // The show that waits for a closing process to go has text typed for its window to follow
    // (`typedAheadFollows`), and the text once it came.
    bool m_pendingShowTypedAheadFollows = false;
    std::optional<QString> m_typedAheadForNext;
    bool m_hasShown = false;
    bool m_isClosing = false;
    bool m_askingToRelaunch = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
