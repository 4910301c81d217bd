/*
 * Turns a desktop entry into a command and starts it, then finds, raises, hides and ends the
 * applications that have windows. A launch runs from launchCommandForFile, which reads the file,
 * through launchCommand, which picks bus or argument vector, to startDetached, which asks the
 * session bus or spawns setsid. RunningAppsMonitor pairs the scanner's identities with the window
 * list and keeps both from its last refresh. AppLauncher's window operations refresh the monitor
 * before calling windowsOf, because that reads only the kept lists. Quitting is a chain of short
 * timer tasks that check again until the application has ended or time runs out.
 */
#include "launcher/apps/app_launcher.h"

#include "launcher/app_entry.h"
#include "platform/async.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/process_signals.h"
#include "platform/web_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>

namespace kv {

Q_LOGGING_CATEGORY(lcAppLauncher, "com.kestrova.launcher.apps")

QString appLaunchErrorMessage(AppLaunchError error)
{
    // There is no default case, so a compiler that checks enum switches can point out an error
    // added without a sentence here.
    switch (error) {
    case AppLaunchError::notFound: return QStringLiteral("The application could not be found.");
    case AppLaunchError::unreadable: return QStringLiteral("The application's desktop entry could not be read.");
    case AppLaunchError::invalidCommand: return QStringLiteral("The application's launch command is not valid.");
    case AppLaunchError::programMissing: return QStringLiteral("The application's program is not installed.");
    case AppLaunchError::noTerminal: return QStringLiteral("No terminal was found to run the application in.");
    case AppLaunchError::startFailed: return QStringLiteral("The application could not be started.");
    }
    // Reached only for a value outside the enumerators; the caller then gets a null string.
    return {};
}

namespace {

// isFile() is needed beside the permission test because folders normally carry the execute bit
// too. Both follow symbolic links, so a link to a program counts.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Resolves a program much as a shell would. A name with a slash is tested as it stands and never
// searched for; a bare name takes the first folder that has it. With {"/usr/local/bin",
// "/usr/bin"}, "foo" gives "/usr/local/bin/foo" if that is executable, else "/usr/bin/foo", else
// nullopt.
std::optional<QString> findProgram(const QString& program, const QStringList& searchPath)
{
    if (program.contains(u'/'))
        return isExecutableFile(program) ? std::optional<QString>(program) : std::nullopt;
    for (const QString& folder : searchPath)
        if (isExecutableFile(folder + u'/' + program))
            return folder + u'/' + program;
    return std::nullopt;
}

} // namespace

// Gives the program and the option that goes before the command, so that launchCommand can simply
// put the list in front of the arguments. An empty list means no terminal, which matters only to
// entries with Terminal=true.
QStringList defaultTerminal(const QStringList& searchPath)
{
    // The value is looked up whole, as one program name. When it is blank or not found on the
    // search path, the list below decides.
    const QString chosen = qEnvironmentVariable("TERMINAL").trimmed();
    if (!chosen.isEmpty() && findProgram(chosen, searchPath))
        return {chosen, QStringLiteral("-e")};
    for (const char* candidate : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        const QString name = QString::fromLatin1(candidate);
        if (findProgram(name, searchPath))
            // xfce4-terminal reads -e as one command line to split; -x takes the arguments as they are.
            return {name, name == u"gnome-terminal" ? QStringLiteral("--")
                          : name == u"xfce4-terminal" ? QStringLiteral("-x")
                                                      : QStringLiteral("-e")};
    }
    return {};
}

// Builds the command without starting anything. Three outcomes succeed: arguments only, a bus
// request with arguments to fall back on, or a bus request alone. startDetached tells them apart
// by whether `bus` is set and `arguments` is empty.
std::expected<AppLaunchCommand, AppLaunchError> launchCommand(const DesktopEntry& entry, const QString& desktopFilePath,
                                                              const LaunchContext& context, const QString& action,
                                                              const DesktopEntry* actionGroup)
{
    if (entry.string(QStringLiteral("Type")).value_or(QString()) != u"Application")
        return std::unexpected(AppLaunchError::invalidCommand);
    // An action whose group could not be read must fail here; otherwise the line below would run
    // the entry's own Exec in its place.
    if (!action.isEmpty() && !actionGroup)
        return std::unexpected(AppLaunchError::invalidCommand);
    // Only Exec comes from the action's group. Name, icon, Path, Terminal and DBusActivatable are
    // read from the main entry in both cases.
    const DesktopEntry& runs = actionGroup ? *actionGroup : entry;
    AppLaunchCommand command;
    command.startup.name = entry.localeString(QStringLiteral("Name"), context.locales).value_or(QString());
    command.startup.icon = entry.string(QStringLiteral("Icon")).value_or(QString());
    command.startup.wmClass = entry.string(QStringLiteral("StartupWMClass")).value_or(QString());
    command.startup.applicationID = desktopFilePath;
    // completeBaseName() drops only the last suffix: "org.gnome.TextEditor.desktop" gives
    // "org.gnome.TextEditor", where baseName() would stop at "org".
    const QString busName = QFileInfo(desktopFilePath).completeBaseName();
    if (entry.boolean(QStringLiteral("DBusActivatable")) && isBusActivatableName(busName)) {
        BusActivationRequest request;
        request.busName = busName;
        request.action = action;
        // Files and URLs go along only when the application itself is activated; a request for an
        // action carries none.
        if (action.isEmpty()) {
            for (const QUrl& url : context.open.urls)
                request.uris.append(url.toString(QUrl::FullyEncoded));
            for (const QString& file : context.open.files)
                request.uris.append(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        }
        command.bus = std::move(request);
        // The last part of the bus name, such as "TextEditor", stands in as the binary. It is
        // replaced below once the Exec line gives a real program.
        command.startup.binary = busName.section(u'.', -1);
    }
    // A copy, since the context is const and the icon, name and file path have to be added for the
    // Exec line's field codes.
    ExecFields fields = context.open;
    fields.icon = command.startup.icon;
    fields.name = command.startup.name;
    fields.desktopFile = desktopFilePath;
    const QString exec = runs.string(QStringLiteral("Exec")).value_or(QString());
    // An application the bus starts may have no Exec line at all; it then has nothing to fall back on.
    if (command.bus && exec.trimmed().isEmpty())
        return command;
    const auto arguments = expandExec(exec, fields);
    if (!arguments)
        return std::unexpected(AppLaunchError::invalidCommand);
    // Checked before anything is started, so that a missing program can be reported as such. With
    // a bus request the missing program is no error: the command goes out without arguments and
    // the bus alone can start it.
    if (!findProgram(arguments->front(), context.searchPath)) {
        if (command.bus)
            return command;
        return std::unexpected(AppLaunchError::programMissing);
    }
    // Keeps the file name only: "/usr/bin/foo" gives "foo". It is taken before the terminal is put
    // in front, so a terminal application is still named after itself.
    command.startup.binary = arguments->front().section(u'/', -1);
    // An entry without a folder of its own starts in the home folder, as the desktop's own launchers
    // start it, not in whatever folder Kestrova itself was started from. Menu editors write an
    // empty "Path=" for none.
    const QString folder = entry.string(QStringLiteral("Path")).value_or(QString());
    command.workingDirectory = folder.isEmpty() ? QDir::homePath() : folder;
    if (entry.boolean(QStringLiteral("Terminal"))) {
        if (context.terminal.isEmpty())
            return std::unexpected(AppLaunchError::noTerminal);
        // For example {"xterm", "-e"} and {"htop"} become {"xterm", "-e", "htop"}; each argument
        // stays separate and needs no quoting.
        command.arguments = context.terminal + *arguments;
    } else {
        command.arguments = *arguments;
    }
    return command;
}

// Reads the text once and parses it for the entry, its actions and the action's group, so all
// three come from the same state of the file.
std::expected<AppLaunchCommand, AppLaunchError> launchCommandForFile(const QString& desktopFilePath,
                                                                     const LaunchContext& context, const QString& action)
{
    QFile file(desktopFilePath);
    // Tested apart from the read so that a removed entry gives notFound, while one that exists but
    // cannot be read or parsed gives unreadable.
    if (!file.exists())
        return std::unexpected(AppLaunchError::notFound);
    const std::optional<QByteArray> read = readDesktopFile(desktopFilePath);
    if (!read)
        return std::unexpected(AppLaunchError::unreadable);
    const QByteArray& text = *read;
    const auto entry = DesktopEntry::parse(text);
    if (!entry)
        return std::unexpected(AppLaunchError::unreadable);
    if (action.isEmpty())
        return launchCommand(*entry, desktopFilePath, context);
    // Only an action the entry still lists runs: the menu that offered it may be older than the file.
    const auto actions = desktopActions(text, *entry, context.locales);
    if (std::none_of(actions.begin(), actions.end(), [&](const DesktopAction& a) { return a.id == action; }))
        return std::unexpected(AppLaunchError::notFound);
    const auto group = DesktopEntry::parse(text, QByteArray("Desktop Action ") + action.toUtf8());
    // A group that does not parse is passed on as null, which launchCommand turns into
    // invalidCommand because the action is not empty.
    return launchCommand(*entry, desktopFilePath, context, action, group ? &*group : nullptr);
}

namespace {

// Copies our own environment, less the startup tokens, and adds the new sequence's entry when it
// has one. The "=" in the prefixes keeps variables whose names merely begin the same way.
std::vector<std::string> launchEnvironment(const StartupSequence& sequence)
{
    std::vector<std::string> environment;
    for (const QString& item : QProcessEnvironment::systemEnvironment().toStringList()) {
        // Our own start's token is spent; a launched program gets its own or none.
        if (item.startsWith(u"DESKTOP_STARTUP_ID=") || item.startsWith(u"XDG_ACTIVATION_TOKEN="))
            continue;
        environment.push_back(QFile::encodeName(item).toStdString());
    }
    if (!sequence.environmentEntry.empty())
        environment.push_back(sequence.environmentEntry);
    return environment;
}

// Runs the argument vector, which must not be empty. On failure it cancels the startup sequence
// itself, so callers must not cancel it again.
std::expected<void, AppLaunchError> spawnDetached(const AppLaunchCommand& command, const LaunchContext& context,
                                                  const StartupSequence& sequence)
{
    // setsid --fork starts the program in a new session and returns at once, so the
    // application is not in our process group and lives on when we quit.
    ProcessSpec spec;
    spec.executable = "setsid";
    spec.arguments.push_back("--fork");
    spec.arguments.push_back("--"); // a program name is never read as an option of setsid
    for (const QString& argument : command.arguments)
        spec.arguments.push_back(QFile::encodeName(argument).toStdString());
    spec.workingDirectory = QFile::encodeName(command.workingDirectory).toStdString();
    spec.environment = launchEnvironment(sequence);
    // Held in a local so that it still exists when spawn() below uses its descriptor. A negative
    // descriptor means there is no place for the output, and both streams are then discarded.
    const LaunchOutput output(QFile::encodeName(command.startup.binary).toStdString(), context.output);
    if (output.fd() >= 0) {
        spec.standardOutput = spec.standardError = ProcessSpec::Stream::descriptor;
        spec.descriptors[1] = spec.descriptors[2] = output.fd();
    } else {
        spec.standardOutput = spec.standardError = ProcessSpec::Stream::null;
    }
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        qCWarning(lcAppLauncher) << "could not start an application:" << child.error().message().c_str();
        if (context.startupNotification)
            context.startupNotification->cancel(sequence);
        return std::unexpected(AppLaunchError::startFailed);
    }
    // The helper ends as soon as it has forked; reap it off the main thread.
    std::shared_ptr<ChildProcess> helper(std::move(*child));
    (void)futureOffMain([helper] { helper->waitFor(std::chrono::seconds(10)); });
    return {};
}

} // namespace

// Success means the program was handed over, not that it is running. On the bus path the answer
// comes later, and a failure then reaches the caller only through laterFailure.
std::expected<void, AppLaunchError> startDetached(const AppLaunchCommand& command, const LaunchContext& context)
{
    // Begun before the start because its id and environment entry have to travel with the launch.
    // The failure paths from here on cancel it, so the desktop does not go on waiting for a
    // window.
    const StartupSequence sequence =
        context.startupNotification ? context.startupNotification->begin(command.startup) : StartupSequence{};
    if (!command.bus || !context.busActivator) {
        // The command can only be started by the bus, but there is no activator to ask.
        if (command.arguments.isEmpty()) {
            if (context.startupNotification)
                context.startupNotification->cancel(sequence);
            return std::unexpected(AppLaunchError::programMissing);
        }
        return spawnDetached(command, context, sequence);
    }
    BusActivationRequest request = *command.bus;
    request.startupID = QString::fromStdString(sequence.id);
    // Command, context and sequence are captured by value: the reply may come after this call has
    // returned, and the context may be the temporary default argument.
    context.busActivator->activate(request, [command, context, sequence](std::optional<QString> error) {
        if (!error)
            return;
        qCWarning(lcAppLauncher).noquote() << "the session bus did not start an application:" << *error;
        // The entry's Exec line is kept for launchers that cannot use the bus.
        std::expected<void, AppLaunchError> started = std::unexpected(AppLaunchError::startFailed);
        if (!command.arguments.isEmpty())
            started = spawnDetached(command, context, sequence);
        else if (context.startupNotification)
            context.startupNotification->cancel(sequence);
        if (!started && context.laterFailure)
            context.laterFailure(started.error());
    });
    return {};
}

// An entry that gives a StartupWMClass is matched by that alone. Otherwise the whole bundle ID,
// its last part or the program name may match, ignoring case: "org.gnome.TextEditor" also claims a
// window of class "texteditor".
bool windowBelongsTo(const ApplicationWindow& window, const ApplicationIdentity& identity)
{
    const auto same = [&](const QString& name) {
        // Without the empty test, an identity with no program name would claim every window that
        // has an empty class.
        return !name.isEmpty()
               && (window.className.compare(name, Qt::CaseInsensitive) == 0
                   || window.instanceName.compare(name, Qt::CaseInsensitive) == 0);
    };
    if (!identity.startupWMClass.isEmpty())
        return same(identity.startupWMClass);
    return same(identity.bundleID) || same(identity.bundleID.section(u'.', -1)) || same(identity.program);
}

// The order of the identities decides when several match. A match with no named entry in `apps` is
// passed over and the search goes on. The result points into `apps`, so it is valid only while
// that vector is unchanged.
const AppEntry* listedApplicationOf(const QString& windowClass, const std::vector<ApplicationIdentity>& identities,
                                    const std::vector<AppEntry>& apps)
{
    if (windowClass.isEmpty())
        return nullptr;
    // Only the class is known of the window: an X11 one gives it as WM_CLASS's class, a Wayland
    // one as its app_id, so it stands for both of WM_CLASS's parts.
    const ApplicationWindow window{0, 0, windowClass, windowClass, false};
    for (const ApplicationIdentity& identity : identities) {
        if (!windowBelongsTo(window, identity))
            continue;
        for (const AppEntry& app : apps)
            if (app.bundleID == identity.bundleID && !app.name.isEmpty())
                return &app;
    }
    return nullptr;
}

QString shownApplicationName(const QString& windowClass, const std::vector<ApplicationIdentity>& identities,
                             const std::vector<AppEntry>& apps)
{
    const AppEntry* app = listedApplicationOf(windowClass, identities, apps);
    return app ? app->name : windowClass;
}

RunningAppsMonitor::RunningAppsMonitor(ApplicationWindows& windows, IdentitySource identities)
    : m_windows(windows), m_identities(std::move(identities))
{
    // Nothing is read yet: following the changes reads the list (a start read it twice, two round
    // trips to the display server each, before its first frame).
}

// Gives an empty list in place of null, so callers can loop without a test. The list is static
// because a reference to it is returned.
const std::vector<ApplicationIdentity>& RunningAppsMonitor::lastIdentities() const
{
    static const std::vector<ApplicationIdentity> none;
    return m_lastIdentities ? *m_lastIdentities : none;
}

// Replaces both kept lists, then works out the running sets from them. The source may be unset or
// return null; both then leave no windows and empty sets.
void RunningAppsMonitor::refresh()
{
    m_lastIdentities = m_identities ? m_identities() : nullptr;
    // Without the scanner's list no window belongs to anything: the server is not asked (at a
    // start, before the first scan, that was two round trips before the first frame).
    if (lastIdentities().empty())
        m_lastWindows.clear();
    else
        m_lastWindows = m_windows.clientWindows();
    std::set<QString> bundleIDs, paths;
    for (const ApplicationIdentity& identity : lastIdentities())
        for (const ApplicationWindow& window : m_lastWindows)
            if (windowBelongsTo(window, identity)) {
                bundleIDs.insert(identity.bundleID);
                paths.insert(identity.entryID);
                // One window is enough to call the application running; going on would only insert
                // the same two values again.
                break;
            }
    m_bundleIDs.set(std::move(bundleIDs));
    m_paths.set(std::move(paths));
}

void RunningAppsMonitor::followChanges(Scheduler& scheduler)
{
    m_listRead.setScheduler(scheduler);
    // The task and the subscription belong to the monitor, so neither runs after it is gone.
    m_listChanges = m_windows.observeClientList([this] {
        // The first change of a burst fixes the time of the read and later ones do not push it
        // back: changes at 0, 20 and 40 ms give one read at about 50 ms.
        if (m_listRead.isArmed())
            return;
        m_listRead.arm(std::chrono::milliseconds(50), [this] { refresh(); });
    });
    refresh();
}

// Looks up the entry's own id, not its bundle ID, which only has to be present. The answer is as
// old as the last refresh.
bool RunningAppsMonitor::isRunning(const AppEntry& entry) const
{
    return entry.kind == AppEntry::Kind::application && entry.bundleID && m_paths->contains(entry.id);
}

// Uses only the first identity with this bundle ID. The windows keep the order of the client list,
// which activate() relies on to find the newest.
std::vector<ApplicationWindow> RunningAppsMonitor::windowsOf(const QString& bundleID) const
{
    std::vector<ApplicationWindow> windows;
    for (const ApplicationIdentity& identity : lastIdentities()) {
        if (identity.bundleID != bundleID)
            continue;
        for (const ApplicationWindow& window : m_lastWindows)
            if (windowBelongsTo(window, identity))
                windows.push_back(window);
        break;
    }
    return windows;
}

AppLauncher::AppLauncher(ApplicationWindows& windows, RunningAppsMonitor& monitor, Scheduler& scheduler, Clock& clock,
                         QObject* parent)
    : QObject(parent), m_windows(windows), m_monitor(monitor), m_scheduler(scheduler), m_clock(clock)
{
    // Empty parts of PATH are dropped, so the current folder is not searched on their account. The
    // path must be set before the terminal is looked up on it.
    launchContext.searchPath = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    launchContext.terminal = defaultTerminal(launchContext.searchPath);
}

std::expected<void, AppLaunchError> AppLauncher::launch(const QString& desktopFilePath, const ExecFields& open)
{
    // Copied so that the files opened by this launch do not stay in launchContext for the next
    // one.
    LaunchContext context = launchContext;
    context.open = open;
    const auto command = launchCommandForFile(desktopFilePath, context);
    if (!command)
        return std::unexpected(command.error());
    return startDetached(*command, context);
}

std::expected<void, AppLaunchError> AppLauncher::launchAction(const QString& desktopFilePath, const QString& action)
{
    const auto command = launchCommandForFile(desktopFilePath, launchContext, action);
    if (!command)
        return std::unexpected(command.error());
    return startDetached(*command, launchContext);
}

std::expected<void, AppLaunchError> AppLauncher::toggleApplication(const QString& bundleID, const QString& desktopFilePath)
{
    m_monitor.refresh();
    const auto windows = m_monitor.windowsOf(bundleID);
    // Any of the application's windows being the active one counts, not just its newest.
    const quintptr active = m_windows.activeWindow();
    for (const ApplicationWindow& window : windows)
        if (window.id == active) {
            hide(bundleID);
            return {};
        }
    // Once windows exist nothing is started, even if none of them could be brought forward.
    if (!windows.empty()) {
        activate(bundleID);
        return {};
    }
    return launch(desktopFilePath);
}

bool AppLauncher::activate(const QString& bundleID)
{
    m_monitor.refresh();
    const auto windows = m_monitor.windowsOf(bundleID);
    // The client list runs oldest first; the newest window is the one the user last opened.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (m_windows.activate(it->id))
            return true;
    return false;
}

bool AppLauncher::hide(const QString& bundleID)
{
    m_monitor.refresh();
    bool any = false;
    // minimize() stands first so that it runs for every window; the other way round, `||` would
    // skip the rest after the first success.
    for (const ApplicationWindow& window : m_monitor.windowsOf(bundleID))
        any = m_windows.minimize(window.id) || any;
    return any;
}

// Returns false without ever calling `done` when the application has no window. Otherwise the
// first check runs at once, so `done` may be called before this returns.
bool AppLauncher::quit(const QString& bundleID, std::function<void(bool)> done, bool escalate)
{
    m_monitor.refresh();
    const auto windows = m_monitor.windowsOf(bundleID);
    if (windows.empty())
        return false;
    std::vector<std::int64_t> pids;
    for (const ApplicationWindow& window : windows) {
        m_windows.close(window.id);
        // Several windows often share one process, so each pid is kept once. Zero and negative
        // numbers are left out because kill(2) takes them to mean process groups.
        if (window.pid > 0 && std::find(pids.begin(), pids.end(), window.pid) == pids.end())
            pids.push_back(window.pid);
    }
    waitForQuit(std::move(pids), bundleID, m_clock.now() + kQuitDeadline, 0, std::move(done), escalate);
    return true;
}

bool AppLauncher::forceQuit(const QString& bundleID)
{
    m_monitor.refresh();
    const auto windows = m_monitor.windowsOf(bundleID);
    std::vector<std::int64_t> pids;
    for (const ApplicationWindow& window : windows)
        if (window.pid > 0 && std::find(pids.begin(), pids.end(), window.pid) == pids.end())
            pids.push_back(window.pid);
    // The pids are collected first so that each process is signalled once, however many windows it
    // has. Nothing here waits for them to end.
    for (std::int64_t pid : pids)
        killProcess(pid);
    // A window that names no process can only be asked to close.
    for (const ApplicationWindow& window : windows)
        if (window.pid <= 0)
            m_windows.close(window.id);
    return !windows.empty();
}

void AppLauncher::relaunch(const QString& bundleID, const QString& desktopFilePath)
{
    QPointer<AppLauncher> self(this);
    // Relies on quit() dropping the callback when no window is open, which is why an application
    // that is not running is not started. The QPointer covers a launcher destroyed before the
    // callback runs.
    quit(bundleID, [self, desktopFilePath](bool ended) {
        if (!ended || !self)
            return;
        if (const auto started = self->launch(desktopFilePath); !started)
            qCWarning(lcAppLauncher) << "could not start an application again:" << appLaunchErrorMessage(started.error());
    });
}

// One step of the wait. `stage` counts the signal rounds sent: 0 is the polite request, 1 follows
// SIGTERM, 2 and 3 follow SIGKILL. With escalate, SIGTERM goes out at about 5 s, SIGKILL at about
// 10 s and again 200 ms later, and the next step gives up.
void AppLauncher::waitForQuit(std::vector<std::int64_t> pids, QString bundleID, WallTime deadline, int stage,
                              std::function<void(bool)> done, bool escalate)
{
    m_monitor.refresh();
    bool running = !m_monitor.windowsOf(bundleID).empty();
    // A process can outlive its windows, for instance while saving, so the application counts as
    // ended only when both are gone.
    for (std::int64_t pid : pids)
        running = running || processExists(pid);
    if (!running || stage > 2) {
        // True only if it ended without a signal; an application that went after SIGTERM still
        // reports false.
        if (done)
            done(!running && stage == 0);
        return;
    }
    if (m_clock.now() >= deadline && !escalate) {
        if (done)
            done(false);
        return;
    }
    if (m_clock.now() >= deadline) {
        // Past the deadline: SIGTERM, then SIGKILL after as long again.
        for (std::int64_t pid : pids)
            stage == 0 ? terminateProcess(pid) : killProcess(pid);
        ++stage;
        // Each round gets a deadline of its own, counted from now: 5 s after SIGTERM, four polls
        // (200 ms) after a SIGKILL.
        deadline = m_clock.now() + (stage == 1 ? kQuitDeadline : kQuitPoll * 4);
    }
    auto task = std::make_unique<ScheduledTask>(m_scheduler);
    ScheduledTask* raw = task.get();
    // The vector owns the task while it waits, and the raw pointer is how the callback finds it
    // again. Several applications can be quitting at once, each with its own task.
    m_quitTasks.push_back(std::move(task));
    raw->arm(kQuitPoll, [this, raw, pids = std::move(pids), bundleID = std::move(bundleID), deadline, stage,
                         done = std::move(done), escalate]() mutable {
        // Take what the call needs before its task, which holds this function, goes away.
        auto nextPids = std::move(pids);
        auto nextBundleID = std::move(bundleID);
        auto nextDone = std::move(done);
        const WallTime nextDeadline = deadline;
        const int nextStage = stage;
        AppLauncher* self = this;
        std::erase_if(self->m_quitTasks, [raw](const auto& t) { return t.get() == raw; });
        self->waitForQuit(std::move(nextPids), std::move(nextBundleID), nextDeadline, nextStage, std::move(nextDone), escalate);
    });
}

// `done` is called without a test, so it must be set. An empty list, or a first item that is not a
// local file, is answered at once with the failure sentence.
void AppLauncher::revealInFileManager(const QList<QUrl>& items, std::function<void(std::optional<QString>)> done)
{
    if (items.isEmpty() || !items.front().isLocalFile()) {
        done(noFileManagerSentence());
        return;
    }
    // Many desktops (openbox, sway, Xfce without Thunar running) have no file manager on the bus:
    // the folder then opens through xdg-open, as a file manager would show it.
    const QString folder = QFileInfo(items.front().toLocalFile()).absolutePath();
    QPointer<AppLauncher> self(this);
    showItemsInFileManager(items, [self, folder, done = std::move(done)](bool shown) mutable {
        if (shown) {
            done(std::nullopt);
            return;
        }
        // The launcher may be gone when the reply arrives; `done` is still called, so the caller
        // is not left waiting.
        if (!self) {
            done(noFileManagerSentence());
            return;
        }
        openFolderWithDesktop(folder, self, std::move(done));
    });
}

} // namespace kv
