#pragma once
// The composition root: owns every store and coordinator of the main role, builds them in one
// fixed order (the members below, in declaration order), starts the features in one fixed
// order (AppCore::start), routes URLs, answers what the user is busy with, and shuts down in
// order within a deadline. Subsystems that are not part of the program yet have no member and
// no step; each inserts its own at its place. Main thread only.

#include "app/deep_link_coordinator.h"
#include "app/support_reminder_store.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/application_scan.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "palette/core/palette_state.h"
#include "palette/kit/dialog_request.h"
#include "platform/paths.h"
#include "settings/app_settings.h"
#include "settings/link/settings_request.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

class AppCoreLauncherServices;
class AppCoreSettingsHost;
class AppLauncherFeatures;
class LauncherCoordinator;
class ApplicationWindows;
class Clock;
class FloatingWindowState;
class KeyboardLayout;
class LoginItem;
class PaletteAssembly;
class PaletteCoordinator;
class PaletteWindowController;
class Scheduler;
class SettingsProcessController;
class SettingsProcessLauncher;
class UserDefaults;
class WindowSystem;
class WindowFrames;
class AppWindowCommands;

namespace kit {
class KitEnvironment;
}
namespace launcher_ui {
class LauncherScreenHost;
}

// What the program hands the core: the platform services it picked at start, and the places
// messages and dialogs appear.
struct AppCoreEnvironment {
    UserDefaults& defaults;
    LoginItem& loginItem;
    Scheduler& scheduler;
    Clock& clock;
    HotKeyBackends& hotKeyBackends;
    WindowSystem& windows;
    ApplicationWindows& applicationWindows;
    kit::KitEnvironment& kit;
    Paths paths;
    FloatingWindowState* floating = nullptr;
    // Other programs' windows for the window commands; none without an X11 desktop.
    WindowFrames* windowFrames = nullptr;
    std::optional<QString> bundleIdentifier = QStringLiteral("com.lornquist.kestrova");
    // What the application scan reads; this process's environment when empty.
    std::function<ApplicationScanInput()> scanInput;
    std::function<void(const QString& message, kit::DialogTone tone)> showMessage;
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> presentDialog;
    // Links of the extension schemes; empty until the extension runtime takes them.
    std::function<void(const QUrl&)> openExtensionLink;
    // Installs a staged update at quit and says when it is done; empty until updates exist.
    std::function<void(std::function<void()> finished)> finishUpdate;
    // Starts the first-run flow; empty while the program has none.
    std::function<void()> startOnboarding;
    // Starts the settings process; this program in the settings role when none is given.
    SettingsProcessLauncher* settingsLauncher = nullptr;
    // Quits and starts the program again once this process has ended; empty where it cannot.
    std::function<void()> relaunch;
};

enum class BusyReason { textDelivery, extensionRunning, uninstalling, recordingShortcut, dialog, paletteVisible };

class AppCore {
public:
    explicit AppCore(AppCoreEnvironment environment);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Told the name of each start and shutdown step as it runs, so that the orders can be checked.
    std::function<void(std::string_view step)> onStep;
    // Told when the start sequence has returned and the scan it started has delivered.
    std::function<void()> onReady;

    // `showPalette`: the user launched the program (not the login item), so the palette opens.
    void start(bool showPalette = false);
    bool isStarted() const { return m_started; }
    void applyLaunchSettings();
    void loadUserItemBindings();

    // URLs: queued until start-up has finished, then routed in arrival order.
    void route(const QUrl& url);
    void drainPendingURLs();
    bool isQueueingURLs() const { return m_pendingURLs.has_value(); }
    // The program was started again while running.
    void reopen();

    // Created on first use and kept for the life of the core.
    DeepLinkCoordinator& deepLinkCoordinator();
    PaletteCoordinator& paletteCoordinator();
    PaletteWindowController& windowController();
    PaletteAssembly& paletteAssembly();
    LauncherCoordinator& launcherCoordinator();
    // The window commands' rows and runner; none before the start.
    AppWindowCommands* windowCommands() const { return m_windowCommands.get(); }
    // The main role's settings surface: the settings window runs in a process of its own.
    SettingsProcessController& settingsProcess();
    bool hasSettingsProcess() const { return m_settingsProcess != nullptr; }
    void showSettings(const SettingsRequest& request);

    // Hot-key actions and feature callbacks.
    void togglePalette();
    void showSupportReminderIfIdle();
    // Opens the support window; empty while the program has none.
    std::function<void()> showSupportWindow;
    void openLauncher(std::optional<QString> query, bool resume);
    bool allowsHotKeyAction(const HotKeyAction& action) const;
    std::optional<QString> hotKeyDisplayName(const HotKeyAction& action) const;
    // What keeps the user busy right now, asking only objects that exist: answering never
    // creates a coordinator.
    std::optional<BusyReason> busyReason() const;
    bool isShowingDialog() const { return m_isShowingDialog; }
    bool hasDeepLinkCoordinator() const { return m_deepLinks != nullptr; }
    bool hasPalette() const { return m_palette != nullptr; }
    const Clock& clock() const { return m_environment.clock; }
    const launcher_ui::LauncherScreenHost* launcherScreen() const { return m_launcherScreen.get(); }
    // Set once when the user chose to relaunch; the relaunch follows the quit.
    bool relaunchRequested() const { return m_relaunchRequested; }
    void requestRelaunch();

    // The other process changed the shared preferences: the stores kept in them read again.
    void reloadFromDefaults();

    // Runs a launcher entry through the launcher coordinator (it records the visit and hands
    // the entry to the feature that owns its kind).
    void runEntry(const AppEntry& entry, const QString& query);
    // A shortcut bound to an application: hides it when it is in front, else brings it
    // forward, else starts it.
    void toggleApplication(const QString& bundleID);
    // A failure the user must hear of, in the message HUD.
    void showFailure(const QString& message);

    // Runs the shutdown steps; `done` is called once, when they finished or the deadline passed,
    // whichever is first. A second request while one runs only waits for the first.
    void shutdown(std::chrono::milliseconds deadline, std::function<void()> done);
    bool isShuttingDown() const { return m_shutdownRequested; }

private:
    friend class AppCoreSettingsHost;
    struct Step {
        std::string_view name;
        std::function<void()> run;
    };
    void runSteps(const std::vector<Step>& steps);
    void finishShutdown();
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer);
    void showMessage(const QString& message, kit::DialogTone tone);
    void registerLauncherScreen(PaletteAssembly& palette);
    // Builds the empty query's rows while the palette is hidden: shortly after it hides (the
    // entry just run changed the ranking) and then at each new minute, which its suggestions
    // depend on, so that showing the palette never waits for them.
    void armLauncherWarmUp(Duration delay);
    bool onboarded() const;
    ApplicationScanInput scanInput() const;

    AppCoreEnvironment m_environment;

public:
    // Stores and services, in construction order.
    LauncherRankingStore launcherRanking;
    AppIndex appIndex;
    ApplicationScanner appScan;
    HotKeyServices hotKeys;
    AppSettings settings;
    FavoritesStore favorites;
    VisibilityStore visibility;
    AliasStore aliases;
    SupportReminderStore supportReminders;
    RunningAppsMonitor runningApps;
    AppLauncher appLauncher;
    PaletteState palette;

private:
    // Coordinators, created on first use. The launcher screen outlives the palette that
    // shows it.
    std::unique_ptr<AppCoreLauncherServices> m_launcherServices;
    std::unique_ptr<LauncherCoordinator> m_launcherCoordinator;
    std::unique_ptr<AppLauncherFeatures> m_launcherFeatures;
    std::unique_ptr<launcher_ui::LauncherScreenHost> m_launcherScreen;
    std::unique_ptr<PaletteAssembly> m_palette;
    std::unique_ptr<DeepLinkCoordinator> m_deepLinks;
    // The settings process controller goes first: it holds its host and launcher.
    std::unique_ptr<SettingsProcessLauncher> m_ownSettingsLauncher;
    std::unique_ptr<AppCoreSettingsHost> m_settingsHost;
    std::unique_ptr<SettingsProcessController> m_settingsProcess;
    // Window management.
    std::unique_ptr<AppWindowCommands> m_windowCommands;

    std::optional<std::vector<QUrl>> m_pendingURLs{std::in_place};
    bool m_started = false;
    bool m_isShowingDialog = false;
    bool m_relaunchRequested = false;
    bool m_shutdownRequested = false;
    bool m_shutdownFinished = false;
    bool m_firstScanDelivered = false;
    std::vector<std::function<void()>> m_shutdownWaiters;
    ScheduledTask m_shutdownDeadline;
    ScheduledTask m_launcherWarmUp;
    Subscription m_scopesSubscription;
    std::shared_ptr<AppCore*> m_self;
};

} // namespace kv
