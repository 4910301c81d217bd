#pragma once
// Starting applications from their desktop entries and acting on the running ones: which
// windows belong to an application, bringing it forward or hiding it, quitting it (close
// request, then SIGTERM, then SIGKILL) and revealing files in the file manager.
//
// Applications start without a shell: the Exec line is split into an argument vector, and the
// child is detached into its own session so it outlives this program.

#include "launcher/apps/application_scan.h"
#include "launcher/apps/desktop_entry.h"
#include "platform/application_windows.h"
#include "platform/bus_activation.h"
#include "platform/launch_output.h"
#include "platform/startup_notification.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kv {

struct AppEntry;

enum class AppLaunchError { notFound, unreadable, invalidCommand, programMissing, noTerminal, startFailed };
QString appLaunchErrorMessage(AppLaunchError error);

// What the desktop entry says about starting it, ready for the process layer.
struct AppLaunchCommand {
    QStringList arguments; // program first; empty for an application only the bus starts
    QString workingDirectory;
    // What the desktop hears of the launch; `startup.binary` also names the program's output.
    StartupLaunch startup;
    // DBusActivatable=true: the bus is asked first, and `arguments` run only when it refuses.
    std::optional<BusActivationRequest> bus;
};

struct LaunchContext {
    QStringList searchPath;   // $PATH split at ":"
    QStringList terminal;     // the terminal's program and the option before the command
    ExecFields open;          // files or URLs handed to the application
    QStringList locales;      // desktopEntryLocales of the user's languages, for the name %c gives
    // Startup notification; none where the desktop has none (and in tests).
    std::shared_ptr<StartupNotification> startupNotification;
    // DBusActivatable applications; without it they run their Exec line.
    std::shared_ptr<BusApplicationActivator> busActivator;
    // Where the launched programs' output goes; nowhere when both places are empty.
    LaunchOutputPlaces output;
    // A launch that fails after it was reported started (the bus refused and there is no Exec
    // line to fall back on).
    std::function<void(AppLaunchError)> laterFailure;
};
// $TERMINAL when set, else the first of the usual terminals found on the search path.
QStringList defaultTerminal(const QStringList& searchPath);

// `action`, when given, is one of the entry's desktopActions, run instead of the entry itself;
// `actionGroup` is its "[Desktop Action …]" group.
std::expected<AppLaunchCommand, AppLaunchError> launchCommand(const DesktopEntry& entry, const QString& desktopFilePath,
                                                              const LaunchContext& context, const QString& action = {},
                                                              const DesktopEntry* actionGroup = nullptr);
// Reads the desktop file now (it is small) so that an edited entry starts as it reads today.
std::expected<AppLaunchCommand, AppLaunchError> launchCommandForFile(const QString& desktopFilePath,
                                                                     const LaunchContext& context, const QString& action = {});
// Starts the command detached, with startup notification and its output in the journal; the
// error when the program could not be started.
std::expected<void, AppLaunchError> startDetached(const AppLaunchCommand& command, const LaunchContext& context = {});

bool windowBelongsTo(const ApplicationWindow& window, const ApplicationIdentity& identity);
// The name the user knows a window's application by: the Name of the listed desktop entry the
// window belongs to, else its own class name (under Wayland the compositor's app_id, such as
// "org.gnome.TextEditor", which is no name to show). Reads the lists in memory only.
QString shownApplicationName(const QString& windowClass, const std::vector<ApplicationIdentity>& identities,
                             const std::vector<AppEntry>& apps);
// The listed application whose desktop entry a window of that class belongs to (by its
// StartupWMClass where the entry gives one), or null.
const AppEntry* listedApplicationOf(const QString& windowClass, const std::vector<ApplicationIdentity>& identities,
                                    const std::vector<AppEntry>& apps);

// Which catalogue applications have windows open, refreshed from the window manager's list.
class RunningAppsMonitor {
public:
    // The scanner's list as it stands, shared rather than copied at every refresh.
    using IdentitySource = std::function<std::shared_ptr<const std::vector<ApplicationIdentity>>()>;
    RunningAppsMonitor(ApplicationWindows& windows, IdentitySource identities);

    // Reads the window list, once the scanner's list names an application; nothing is read before
    // the first call or followChanges.
    void refresh();
    // Reads the list now, and again shortly after the window manager's client list changes (a
    // burst of changes gives one read). Nothing is polled; observers hear only real changes.
    void followChanges(Scheduler& scheduler);
    Observable<std::set<QString>>& runningBundleIDs() { return m_bundleIDs; }
    Observable<std::set<QString>>& runningAppPaths() { return m_paths; }
    bool isRunning(const AppEntry& entry) const;
    std::vector<ApplicationWindow> windowsOf(const QString& bundleID) const;

private:
    const std::vector<ApplicationIdentity>& lastIdentities() const;
    ApplicationWindows& m_windows;
    IdentitySource m_identities;
    std::vector<ApplicationWindow> m_lastWindows;
    std::shared_ptr<const std::vector<ApplicationIdentity>> m_lastIdentities;
    Observable<std::set<QString>> m_bundleIDs;
    Observable<std::set<QString>> m_paths;
    ScheduledTask m_listRead;
    Subscription m_listChanges;
};

// The operations on other applications; main thread only.
class AppLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr Duration kQuitDeadline = std::chrono::seconds(5);
    static constexpr Duration kQuitPoll = std::chrono::milliseconds(50);

    AppLauncher(ApplicationWindows& windows, RunningAppsMonitor& monitor, Scheduler& scheduler, Clock& clock,
                QObject* parent = nullptr);

    std::expected<void, AppLaunchError> launch(const QString& desktopFilePath, const ExecFields& open = {});
    // Runs one of the entry's desktopActions.
    std::expected<void, AppLaunchError> launchAction(const QString& desktopFilePath, const QString& action);
    // Hides the application when it has the active window, else brings its newest window
    // forward, else starts it.
    std::expected<void, AppLaunchError> toggleApplication(const QString& bundleID, const QString& desktopFilePath);
    bool activate(const QString& bundleID);
    bool hide(const QString& bundleID);
    // Asks each window to close, as the user would; an application still running at the
    // deadline (one asking whether to save its work) is left running, and `done` hears false.
    // `done` gets whether everything ended before the deadline. Only with `escalate` is
    // anything forced: what still runs then gets SIGTERM, and SIGKILL after as long again.
    bool quit(const QString& bundleID, std::function<void(bool)> done = {}, bool escalate = false);
    // SIGKILL for every process that has a window of the application; false when none runs.
    bool forceQuit(const QString& bundleID);
    // Quits the running application and starts it again from `desktopFilePath` once it has
    // ended within the deadline; an application that is not running, or that is still running
    // at the deadline, is not started (nor forced).
    void relaunch(const QString& bundleID, const QString& desktopFilePath);
    // Shows the items selected in the file manager on the session bus; without one, the folder
    // of the first opens through xdg-open. `done` hears nothing when either worked, else the
    // sentence to show (no file manager is set, and how to set one).
    void revealInFileManager(const QList<QUrl>& items, std::function<void(std::optional<QString> failure)> done);

    LaunchContext launchContext;

private:
    void waitForQuit(std::vector<std::int64_t> pids, QString bundleID, WallTime deadline, int stage,
                     std::function<void(bool)> done, bool escalate = false);
    ApplicationWindows& m_windows;
    RunningAppsMonitor& m_monitor;
    Scheduler& m_scheduler;
    Clock& m_clock;
    std::vector<std::unique_ptr<ScheduledTask>> m_quitTasks;
};

} // namespace kv
