#pragma once
// Menu-bar commands: each enabled menu-bar command has a status item whose menu is built from
// the MenuBarExtra its script renders. The manager runs one command at a time, each run in a
// runtime of its own that is released as soon as the run has nothing left to do; it runs them on
// their intervals, when the user opens a menu or launches the command, and runs no-view commands
// launched in the background through the same queue. Main thread.

#include "extensions/management/extension_command_metadata_store.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/extension_host_bridge.h"
#include "extensions/runtime/extension_runtime.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kv::extensions {

class ExtensionStorage;

// What the status item shows without running the script.
ExtensionMenuBarSnapshot menuBarSnapshot(const RenderNode& root);
// The icon a snapshot keeps, read back from its JSON text; none without one or when the text is
// not JSON.
std::optional<RenderValue> menuBarSnapshotIcon(const ExtensionMenuBarSnapshot& snapshot);

// The status item and menu of one command; the tray in the program, a recording one in tests.
class ExtensionMenuBarController {
public:
    virtual ~ExtensionMenuBarController() = default;
    virtual void apply(const ExtensionMenuBarSnapshot& snapshot) = 0;
    virtual void render(const RenderNode& root, const QString& session) = 0;
    virtual void showError(const QString& message) = 0;
    virtual void endSession() = 0;
    virtual bool isOpen() const = 0;

    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::function<void(const QString& session, const QString& handler, const QString& type)> onAction;
    std::function<void()> onActionUnavailable;
};

// One run's runtime with its bridge and host, made by the extension manager.
struct ExtensionMenuBarExecution {
    std::shared_ptr<void> keepAlive; // the bridge and host the runtime answers through
    ExtensionRuntime* runtime = nullptr;
    std::function<void()> stop;
    std::function<void()> enableInteraction;
};

class ExtensionMenuBarManager final : public QObject, public ExtensionRuntimeDelegate {
    Q_OBJECT
public:
    struct Request {
        ExtensionCommandRef reference;
        ExtensionLaunchType type = ExtensionLaunchType::UserInitiated;
        std::map<QString, QString> arguments;
        std::map<QString, RenderValue> context;
        bool scheduled = false;
    };
    using ExecutionFactory = std::function<std::optional<ExtensionMenuBarExecution>(const InstalledExtension&, const ExtensionCommand&,
                                                                                      ExtensionLaunchType)>;
    // `title`: the command's name as the user sees it, which the desktop calls its status item by.
    using ControllerFactory = std::function<std::unique_ptr<ExtensionMenuBarController>(const QString& entryID, const QString& title,
                                                                                      const QString& assetsPath)>;
    using ErrorHandler = std::function<void(const QString& message, const InstalledExtension& owner, bool opensPreferences)>;

    struct Environment {
        ExtensionStorage& storage;
        ExtensionCommandMetadataStore& metadata;
        QString supportDirectory;
        Scheduler& scheduler;
        Clock& clock;
        ExecutionFactory makeExecution;
        ControllerFactory makeController;
        ErrorHandler onError;
        std::function<bool()> isDarkAppearance;
        Duration executionTimeout = std::chrono::seconds(60);
    };

    explicit ExtensionMenuBarManager(Environment environment, QObject* parent = nullptr);
    ~ExtensionMenuBarManager() override;

    void update(std::vector<InstalledExtension> installed);
    void enqueue(Request request);
    void remove(const QString& entryID);
    void removeExtension(const QString& name);
    void stopAll();

    const std::deque<Request>& requests() const { return m_requests; }
    std::optional<QString> activeSession() const { return m_active ? std::optional(m_active->id) : std::nullopt; }
    std::optional<ExtensionCommandRef> activeCommand() const
    {
        return m_active ? std::optional(m_active->request.reference) : std::nullopt;
    }
    ExtensionMenuBarController* controller(const QString& entryID) const;

    // ExtensionRuntimeDelegate
    void didRender(ExtensionRuntime&, const QString& session, RenderTree tree) override;
    void didFail(ExtensionRuntime&, const QString& session, const QString& message) override;
    void navigationDepthChanged(ExtensionRuntime&, const QString&, int) override {}
    void didFinish(ExtensionRuntime&, const QString& session) override;
    void didLog(ExtensionRuntime&, const QString& level, const QString& message) override;

    static QString timedOutMessage();
    static QString badRootMessage();
    static QString itemChangedMessage();

private:
    struct Session {
        QString id;
        Request request;
        InstalledExtension owner;
        ExtensionCommandMode mode = ExtensionCommandMode::MenuBar;
        ExtensionMenuBarExecution execution;
        bool isLoading = true;
        int pendingActions = 0;
        bool isInteractive = false;
    };
    // A stopped run's runtime, with its bridge and host, until its thread has nothing left of the
    // run or the manager goes. Made on the main thread.
    struct WindingDown {
        WindingDown(ExtensionRuntime* r, std::shared_ptr<void> keep) : runtime(r), keepAlive(std::move(keep)) {}
        ~WindingDown();
        ExtensionRuntime* runtime;
        std::shared_ptr<void> keepAlive;
        QThread* home = QThread::currentThread();
    };
    std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>> resolve(const ExtensionCommandRef& ref) const;
    ExtensionMenuBarController& controllerFor(const QString& entryID, const InstalledExtension& owner);
    void startNext();
    void launch(const ExtensionCommand& command);
    void startDeadline();
    void evaluateIdle();
    // Done rendering, no action pending and its menu closed: nothing keeps the run.
    bool isIdle() const;
    void fail(const QString& session, const QString& message);
    void stopActive();
    void scheduleRefresh();
    std::vector<std::pair<ExtensionCommandRef, WallTime>> dueDates() const;
    void menuOpened(const QString& entryID);
    void menuClosed(const QString& entryID);
    void performAction(const QString& entryID, const QString& session, const QString& handler, const QString& type);

    Environment m_environment;
    std::vector<InstalledExtension> m_installed;
    std::map<QString, std::unique_ptr<ExtensionMenuBarController>> m_controllers;
    std::deque<Request> m_requests;
    std::unique_ptr<Session> m_active;
    // The next request waits for its extension's password values from the keyring.
    bool m_waitingForKeyring = false;
    std::optional<QString> m_keyringAnsweredFor;
    ScheduledTask m_deadline;
    ScheduledTask m_idle;
    ScheduledTask m_refresh;
    std::uint64_t m_runGeneration = 0;
    std::vector<std::shared_ptr<WindingDown>> m_windingDown;
};

} // namespace kv::extensions
