#pragma once
// The main-thread owner of the extension feature: the installed extensions and their launcher
// entries, the one foreground command session (its state, toasts and navigation depth), the
// background runs of no-view commands, and the runtime with its host bridge, storage and
// fetcher that every run shares. It answers the runtime's reports (as its delegate) and the
// running script's host calls (as its host context); what concerns the palette, dialogs and the
// desktop goes through its coordinator and the desktop services it was given.

#include "extensions/management/extension_appearance_store.h"
#include "extensions/management/extension_command_metadata_store.h"
#include "extensions/management/extension_launch.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/management/menubar/extension_menu_bar_manager.h"
#include "extensions/runtime/extension_host_bridge.h"
#include "extensions/runtime/extension_runtime.h"
#include "launcher/app_entry.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <atomic>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {
class AppIndex;
class Clock;
class SecretStore;
class UserDefaults;
} // namespace kv

namespace kv::extensions {

class ExtensionCoordinator;
struct ExtensionDeepLink;
class ExtensionFetcher;
class ExtensionStorage;

struct ExtensionSessionState {
    enum class Kind { rendered, failed, needsPreferences, idle, launching, finished };
    Kind kind = Kind::idle;
    QString message;
    std::shared_ptr<const RenderTree> tree;

    static ExtensionSessionState idle() { return {}; }
    static ExtensionSessionState launching() { return {Kind::launching, {}, {}}; }
    static ExtensionSessionState finished() { return {Kind::finished, {}, {}}; }
    static ExtensionSessionState failed(QString message) { return {Kind::failed, std::move(message), {}}; }
    static ExtensionSessionState needsPreferences(QString message) { return {Kind::needsPreferences, std::move(message), {}}; }
    friend bool operator==(const ExtensionSessionState& a, const ExtensionSessionState& b)
    {
        if (a.kind != b.kind || a.message != b.message)
            return false;
        if (a.tree == b.tree)
            return true;
        return a.tree && b.tree && *a.tree == *b.tree;
    }
};

// What the running script asks of the desktop beyond the palette: opening, revealing, the
// trash, and the questions about applications and the selection. The program gives the real
// desktop; tests give a recording one.
class ExtensionDesktop : public ExtensionWorkspace {
public:
    // The applications that open `path` (all of them without a path), as script records.
    virtual void query(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply) = 0;
    // Called when the palette is about to show, so that the application in front is kept.
    virtual void noteTargetApplication() {}
    // The applications that open a file, the default first; `open` starts one by its desktop file.
    struct Application {
        QString name;
        QString desktopFile;
    };
    virtual void applicationsOpening(const QString& /*path*/, std::function<void(std::vector<Application>)> done) { done({}); }
};

struct ExtensionManagerEnvironment {
    // The program's application-support folder: "extensions", "extension-data",
    // "extension-support" and "extension-commands.json" lie in it.
    QString applicationSupport;
    ExtensionClipboard& clipboard;
    SecretStore& secrets;
    Scheduler& scheduler;
    Clock& clock;
    ExtensionDesktop* desktop = nullptr;
    ExtensionRuntimeOptions runtimeOptions;
    std::function<bool()> isDarkAppearance;
    // The status items of menu-bar commands; without it menu-bar commands do not run.
    ExtensionMenuBarManager::ControllerFactory makeMenuBarController;
    // Where the icon overrides are kept; without it there are none.
    UserDefaults* defaults = nullptr;
};

class ExtensionManager final : public QObject, public ExtensionRuntimeDelegate, public ExtensionHostContext {
    Q_OBJECT
public:
    explicit ExtensionManager(ExtensionManagerEnvironment environment, QObject* parent = nullptr);
    ~ExtensionManager() override;

    // Start-up wiring: the index that lists the commands and the palette side.
    void start(AppIndex* appIndex, ExtensionCoordinator* coordinator);

    // ---- Observable state
    const std::vector<InstalledExtension>& installed() const { return m_installed.value(); }
    const ExtensionSessionState& state() const { return m_state.value(); }
    const std::optional<ExtensionCommandRef>& running() const { return m_running.value(); }
    const std::vector<ExtensionToast>& toasts() const { return m_toasts.value(); }
    int navigationDepth() const { return m_navigationDepth.value(); }
    bool isEnabled() const { return m_isEnabled.value(); }
    bool showsInLauncher() const { return m_showsInLauncher.value(); }
    [[nodiscard]] Subscription observeState(std::function<void(const ExtensionSessionState&)> observer)
    {
        return m_state.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeToasts(std::function<void(const std::vector<ExtensionToast>&)> observer)
    {
        return m_toasts.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeNavigationDepth(std::function<void(const int&)> observer)
    {
        return m_navigationDepth.observe(std::move(observer));
    }
    [[nodiscard]] Subscription observeInstalled(std::function<void(const std::vector<InstalledExtension>&)> observer)
    {
        return m_installed.observe(std::move(observer));
    }
    const std::optional<QString>& sessionID() const { return m_sessionID; }
    const std::optional<QString>& backgroundSessionID() const { return m_backgroundSessionID; }
    const std::optional<ExtensionCommandRef>& backgroundRef() const { return m_backgroundRef; }
    // Told the launcher entry ids of an uninstalled extension's commands, in manifest order, so
    // that their shortcuts, aliases, favourites and ranking go with them.
    std::function<void(const std::vector<QString>& entryIDs)> onDidUninstall;

    ExtensionStorage& storage() override { return *m_storage; }
    // The desktop the scripts act on.
    ExtensionClipboard& clipboard() const { return m_environment.clipboard; }
    ExtensionDesktop* desktop() const { return m_environment.desktop; }
    ExtensionCommandMetadataStore& commandMetadata() { return m_metadata; }
    // The symbols chosen in place of extensions' own icons.
    ExtensionAppearanceStore& appearances() { return *m_appearances; }
    ExtensionHostBridge& bridge() { return *m_bridge; }
    ExtensionRuntime& runtime() { return *m_runtime; }
    QString extensionsFolder() const;
    QString supportFolder(const QString& extensionName) const;

    // ---- Switches and the catalogue
    void setEnabled(bool enabled, std::function<void()> done = {});
    void setShowsInLauncher(bool shows);
    // Reads the extensions folder again off the main thread; `done` runs once the list is in.
    void reload(std::function<void()> done = {});
    // Takes a scanned list (the rescan's second half; tests call it directly).
    void applyInstalled(std::vector<InstalledExtension> list);

    // ---- Lookups
    const InstalledExtension* installedExtension(const QString& name) const;
    std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>> command(const QString& entryID) const;
    std::optional<AppEntry> launcherEntry(const QString& entryID) const;
    AppEntry launcherEntryForCommand(const InstalledExtension& extension, const ExtensionCommand& command) const;
    EntryIcon commandIcon(const InstalledExtension& extension, const ExtensionCommand& command) const;
    std::vector<AppEntry> launcherEntries() const;
    void refreshLauncherEntries();
    // The extension and command a link names: its owner's extension first, letter case ignored.
    std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>>
    resolveCommandLink(const std::optional<QString>& owner, const QString& extensionName, const QString& commandName) const;

    // ---- Sessions
    struct LaunchRequest {
        std::map<QString, QString> arguments;
        std::optional<QString> fallbackText;
        ExtensionLaunchType launchType = ExtensionLaunchType::UserInitiated;
        std::map<QString, RenderValue> context;
    };
    // Starts a command in the foreground (a background no-view or menu-bar command goes to the
    // menu-bar runner). `done` runs once the script was started or the start failed.
    void startSession(const InstalledExtension& extension, const ExtensionCommand& command, LaunchRequest request,
                      std::function<void()> done = {});
    void endSession(std::function<void()> done = {});
    void resetSession();
    void popNavigation(std::function<void(bool)> done);
    void runToastAction(const QString& token);
    // Menu-bar commands, while extensions are on and the palette side is attached.
    ExtensionMenuBarManager* menuBars() const { return m_menuBars.get(); }
    ExtensionCoordinator* coordinator() const { return m_coordinator; }
    void setMenuBarEnabled(bool enabled, const QString& extension, const QString& command);
    std::optional<ExtensionMenuBarExecution> makeMenuBarExecution(const InstalledExtension& extension, const ExtensionCommand& command,
                                                                  ExtensionLaunchType type);
    // A command link of a running extension: launched without asking; the error when no
    // installed command fits.
    std::expected<void, QString> openCommandLink(const ExtensionDeepLink& link);

    // ---- ExtensionRuntimeDelegate
    void didRender(ExtensionRuntime&, const QString& session, RenderTree tree) override;
    void didFail(ExtensionRuntime&, const QString& session, const QString& message) override;
    void navigationDepthChanged(ExtensionRuntime&, const QString& session, int depth) override;
    void didFinish(ExtensionRuntime&, const QString& session) override;
    void didLog(ExtensionRuntime&, const QString&, const QString&) override {}

    // ---- ExtensionHostContext
    std::optional<QString> activeExtensionName() const override;
    bool isBackgroundRefresh() const override { return m_backgroundSessionID.has_value(); }
    void closeWindow(bool clearRootSearch) override;
    void reopenPalette() override;
    void popToRoot() override;
    void clearSearchBar() override;
    void openPreferences(const QString& target) override;
    void updateCommandMetadata(const std::optional<QString>& subtitle) override;
    qint64 showToast(const ExtensionToast& toast) override;
    void updateToast(qint64 id, const ExtensionToast& toast) override;
    void hideToast(qint64 id) override;
    void showHUD(const QString& text) override;
    void confirmAlert(const ExtensionAlert& alert, std::function<void(bool)> answer) override;
    std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) override;
    std::expected<void, QString> showInFileManager(const QString& path) override;
    std::expected<void, QString> trash(const std::vector<QString>& paths) override;
    void openWith(const QString& path, std::function<void()> done) override;
    std::expected<void, QString> launchCommand(const QString& name, const std::optional<QString>& extensionName,
                                               const std::map<QString, QString>& arguments,
                                               const std::optional<QString>& fallbackText, bool background,
                                               const std::map<QString, RenderValue>& context) override;
    std::expected<void, QString> openSignInPage(const QUrl& url) override;
    bool answersSystemQueries() const override { return true; }
    void querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply) override;

    // ---- Background refresh of no-view commands with an interval, one run at a time in the
    // shared runtime, never beside a foreground session.
    std::vector<std::pair<const InstalledExtension*, const ExtensionCommand*>> backgroundCandidates() const;
    bool hasBackgroundCommands() const;
    // When an enabled command is next due, from its record: the interval doubled per failure in
    // a row (at most a day), plus a jitter fixed by the command.
    static WallTime nextDueTime(const QString& refreshKey, double interval, const ExtensionCommandMetadata& record, WallTime now);
    static std::uint64_t djb2(const QByteArray& bytes);
    void startBackgroundLoop();
    void restartBackgroundLoop();
    bool isBackgroundLoopRunning() const { return m_backgroundLoop.isArmed() || m_backgroundPassRunning; }
    void setBackgroundEnabled(bool enabled, const QString& extension, const QString& command);
    // One run; `done` is told whether it succeeded (also when it did not start).
    void runBackground(const InstalledExtension& extension, const ExtensionCommand& command, std::function<void(bool)> done);
    void stopBackgroundRun(std::function<void()> done);
    // Whether the entry's command is a no-view command with an interval.
    bool supportsBackgroundRefresh(const QString& entryID) const;
    // The launcher's "Refresh Now": one run, then the schedule counts from it; while another
    // run is under way the user hears why nothing starts.
    void refreshNow(const QString& entryID);

private:
    void setState(ExtensionSessionState state) { m_state.set(std::move(state)); }
    void scheduleToastHide(qint64 id);
    void settleBackground(bool succeeded);
    void finishBackgroundRun(const ExtensionCommandRef& ref, bool succeeded);
    void backgroundPass();
    void runDue(std::vector<ExtensionCommandRef> due, std::size_t index);
    double nextBackgroundDelay() const;
    ExtensionLaunchContext launchContext(const InstalledExtension& extension, const ExtensionCommand& command,
                                         const LaunchRequest& request, const QString& support) const;
    void bootAndStart(const InstalledExtension& extension, const ExtensionCommand& command, LaunchRequest request,
                      bool background, std::function<void(std::optional<QString> session)> started);

    ExtensionManagerEnvironment m_environment;
    Observable<std::vector<InstalledExtension>> m_installed;
    Observable<ExtensionSessionState> m_state;
    Observable<std::optional<ExtensionCommandRef>> m_running;
    Observable<std::vector<ExtensionToast>> m_toasts;
    Observable<int> m_navigationDepth{1};
    Observable<bool> m_isEnabled{false};
    Observable<bool> m_showsInLauncher{true};
    ExtensionCommandMetadataStore m_metadata;
    std::unique_ptr<ExtensionAppearanceStore> m_appearances;
    std::unique_ptr<ExtensionStorage> m_storage;
    std::unique_ptr<ExtensionFetcher> m_fetcher;
    std::unique_ptr<ExtensionHostBridge> m_bridge;
    std::unique_ptr<ExtensionRuntime> m_runtime;
    AppIndex* m_appIndex = nullptr;
    ExtensionCoordinator* m_coordinator = nullptr;
    std::optional<QString> m_sessionID;
    std::optional<QString> m_backgroundSessionID;
    std::optional<ExtensionCommandRef> m_backgroundRef;
    std::function<void(bool)> m_backgroundWaiter;
    // An outcome reported before the wait for it began, handed to the wait when it does.
    std::optional<bool> m_backgroundOutcome;
    ScheduledTask m_backgroundTimeout;
    ScheduledTask m_backgroundLoop;
    bool m_backgroundPassRunning = false;
    std::uint64_t m_backgroundLoopGeneration = 0;
    std::unique_ptr<ExtensionMenuBarManager> m_menuBars;
    std::optional<QString> m_backgroundFailure;
    qint64 m_nextToastID = 1;
    // Moves with every start and end, so that answers of an earlier start are dropped.
    std::uint64_t m_launchGeneration = 0;
    // The same, for the runtime's thread to see a launch given up.
    std::shared_ptr<std::atomic<std::uint64_t>> m_currentGeneration = std::make_shared<std::atomic<std::uint64_t>>(0);
    // startSession's checks and launch, once the command's password values are held.
    void startReadSession(const ExtensionCommandRef& ref, LaunchRequest request, std::function<void()> finish);
    std::uint64_t nextLaunchGeneration();
    // Counts background runs: a run's late release of the runtime must not reset it under the next.
    std::uint64_t m_backgroundRunGeneration = 0;
    std::uint64_t m_scanGeneration = 0;
};

} // namespace kv::extensions
