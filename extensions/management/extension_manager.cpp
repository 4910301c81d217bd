/*
 * Keeps the list of installed extensions, feeds their commands to the launcher, and runs them in
 * the foreground, in the background on an interval, or through the menu-bar manager. Foreground
 * and background runs share one runtime, so starting a session ends the previous one and settles a
 * background run before booting. Much of the work finishes in later callbacks; these compare
 * generation counters or session IDs and drop results that a newer launch, scan or loop has
 * overtaken. Call start before enabling extensions, since the launcher index, the coordinator and
 * the runtime's reports are connected there.
 */
#include "extensions/management/extension_manager.h"

#include "platform/paths.h"

#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_deep_link.h"
#include "extensions/management/menubar/extension_menu_bar_host.h"
#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/extension_fetcher.h"
#include "extensions/runtime/extension_node_shims.h"
#include "extensions/runtime/extension_storage.h"
#include "launcher/app_index.h"
#include "platform/async.h"

#include <QCollator>
#include <cmath>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>

namespace kv::extensions {

Q_LOGGING_CATEGORY(lcExtensionManager, "com.kestrova.extensions.manager")

namespace {

// Longest script file read; a bundle is rarely more than a few megabytes.
constexpr qint64 kMaxScriptBytes = 64 * 1024 * 1024;

// Used to fit a stored error of several lines into a launcher row. Blank lines are skipped and the
// result is trimmed; text without any visible character gives none, and the caller then puts in
// its own sentence.
std::optional<QString> firstLine(const QString& text)
{
    for (const QString& line : text.split(u'\n'))
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return std::nullopt;
}

} // namespace

// The fetcher is passed to the bridge and the bridge to the runtime, so they have to be
// constructed in that order.
ExtensionManager::ExtensionManager(ExtensionManagerEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_metadata(m_environment.applicationSupport + QStringLiteral("/extension-commands.json"), m_environment.scheduler)
    , m_appearances(std::make_unique<ExtensionAppearanceStore>(m_environment.defaults))
    , m_storage(std::make_unique<ExtensionStorage>(m_environment.applicationSupport + QStringLiteral("/extension-data"),
                                                   m_environment.secrets, m_environment.scheduler))
    , m_fetcher(std::make_unique<ExtensionFetcher>())
    , m_bridge(std::make_unique<ExtensionHostBridge>(m_environment.clipboard, m_fetcher.get()))
    , m_runtime(std::make_unique<ExtensionRuntime>(*m_bridge, std::make_unique<ExtensionNodeShims>(), m_environment.runtimeOptions))
{
    m_bridge->setContext(this);
    m_bridge->setContextGuard(this);
    m_bridge->setWorkspace(m_environment.desktop);
    // Both timers use the environment's scheduler, which also times the toasts, so one replacement
    // scheduler controls every delay armed here.
    m_backgroundTimeout.setScheduler(m_environment.scheduler);
    m_backgroundLoop.setScheduler(m_environment.scheduler);
}

ExtensionManager::~ExtensionManager()
{
    // The order matters. Without a delegate the runtime can no longer report into an object being
    // destroyed; it goes before the bridge it was built on, and the bridge then forgets this
    // context. Storage and metadata are flushed last, to include whatever the shutdown changed.
    m_runtime->setDelegate(nullptr);
    m_runtime.reset();
    m_bridge->setContext(nullptr);
    m_storage->flush();
    m_metadata.flush();
}

void ExtensionManager::start(AppIndex* appIndex, ExtensionCoordinator* coordinator)
{
    // Both pointers are null until this call, and the methods that use them test for that. The
    // manager does not own them.
    m_appIndex = appIndex;
    m_coordinator = coordinator;
    m_runtime->setDelegate(this);
}

QString ExtensionManager::extensionsFolder() const
{
    return m_environment.applicationSupport + QStringLiteral("/extensions");
}

QString ExtensionManager::supportFolder(const QString& extensionName) const
{
    return m_environment.applicationSupport + QStringLiteral("/extension-support/") + extensionSupportFolderName(extensionName);
}

// ---- Switches and the catalogue

void ExtensionManager::setEnabled(bool enabled, std::function<void()> done)
{
    // An unchanged switch does not scan again; a caller that wants a fresh list uses reload.
    if (enabled == m_isEnabled.value()) {
        if (done)
            done();
        return;
    }
    m_isEnabled.set(enabled);
    if (enabled) {
        // Menu-bar commands need a coordinator and a controller factory. Without either,
        // m_menuBars stays null and requests to run such commands are dropped.
        if (m_coordinator && m_environment.makeMenuBarController) {
            QPointer<ExtensionManager> self(this);
            m_menuBars = std::make_unique<ExtensionMenuBarManager>(ExtensionMenuBarManager::Environment{
                *m_storage, m_metadata, m_environment.applicationSupport + QStringLiteral("/extension-support"), m_environment.scheduler,
                m_environment.clock,
                [self](const InstalledExtension& extension, const ExtensionCommand& command, ExtensionLaunchType type) {
                    return self ? self->makeMenuBarExecution(extension, command, type) : std::nullopt;
                },
                m_environment.makeMenuBarController,
                [self](const QString& message, const InstalledExtension& owner, bool opensPreferences) {
                    if (!self || !self->m_coordinator)
                        return;
                    self->m_coordinator->palette().showMessage(message, kit::DialogTone::danger);
                    if (opensPreferences)
                        self->m_coordinator->openPreferences(owner);
                },
                m_environment.isDarkAppearance});
        }
        // The loop is started after the scan because an empty list has no background commands, and
        // startBackgroundLoop would return without arming its timer.
        reload([this, done = std::move(done)] {
            startBackgroundLoop();
            if (done)
                done();
        });
        return;
    }
    // Makes a scan that is still running stale, so that its result cannot fill the list again
    // after the switch is off.
    ++m_scanGeneration;
    if (m_menuBars) {
        m_menuBars->stopAll();
        m_menuBars.reset();
    }
    // The new generation stops a pass between two commands, while the cancel stops one that is
    // still waiting for its timer.
    ++m_backgroundLoopGeneration;
    m_backgroundLoop.cancel();
    m_backgroundPassRunning = false;
    // This has to precede the clearing of the list: finishBackgroundRun writes its record only for
    // an extension that is still installed.
    stopBackgroundRun({});
    endSession();
    m_installed.set({});
    refreshLauncherEntries();
    if (done)
        done();
}

void ExtensionManager::setShowsInLauncher(bool shows)
{
    // Entries are rebuilt only when the value changed. Hidden commands stay installed and their
    // background refresh goes on.
    if (m_showsInLauncher.set(shows))
        refreshLauncherEntries();
}

void ExtensionManager::reload(std::function<void()> done)
{
    if (!m_isEnabled.value()) {
        if (done)
            done();
        return;
    }
    // With two reloads in a row, say generations 4 and 5, the result of 4 is dropped whenever it
    // arrives, as the counter then holds 5. The callback of each still runs, so a caller waiting
    // on the first is not left hanging.
    const std::uint64_t generation = ++m_scanGeneration;
    QPointer<ExtensionManager> self(this);
    // The worker gets the folder by value and does not touch the manager, which belongs to the
    // main thread.
    runOffMain(this, [folder = extensionsFolder()] { return scanInstalledExtensions(folder); },
               [self, generation, done = std::move(done)](std::vector<InstalledExtension> list) {
                   if (self && generation == self->m_scanGeneration && self->m_isEnabled.value()) {
                       self->applyInstalled(std::move(list));
                       if (self->m_menuBars)
                           self->m_menuBars->update(self->m_installed.value());
                   }
                   if (done)
                       done();
               });
}

void ExtensionManager::applyInstalled(std::vector<InstalledExtension> list)
{
    // An unchanged list leaves the launcher and the loop's timer alone. A changed one replaces the
    // vector, so pointers obtained from the lookups below must not be kept across this call.
    if (m_installed.set(std::move(list))) {
        refreshLauncherEntries();
        restartBackgroundLoop();
    }
}

// ---- Lookups

const InstalledExtension* ExtensionManager::installedExtension(const QString& name) const
{
    // Names are compared exactly. The pointer leads into m_installed and lasts until that list
    // changes, which is why code that waits keeps an ExtensionCommandRef and looks it up again.
    for (const auto& extension : m_installed.value())
        if (extension.manifest.name == name)
            return &extension;
    return nullptr;
}

// Gives none for an ID that is not an extension command's, for an extension no longer installed
// and for a command it no longer has, so callers need a single check.
std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>> ExtensionManager::command(const QString& entryID) const
{
    const auto ref = ExtensionCommandRef::fromEntryID(entryID);
    if (!ref)
        return std::nullopt;
    const auto* extension = installedExtension(ref->extensionName);
    const auto* command = extension ? extension->command(ref->commandName) : nullptr;
    if (!command)
        return std::nullopt;
    return std::pair{extension, command};
}

std::optional<AppEntry> ExtensionManager::launcherEntry(const QString& entryID) const
{
    const auto found = command(entryID);
    if (!found)
        return std::nullopt;
    return launcherEntryForCommand(*found->first, *found->second);
}

EntryIcon ExtensionManager::commandIcon(const InstalledExtension& extension, const ExtensionCommand& command) const
{
    // The user's choice wins over everything the extension ships, on a tile that marks it as theirs.
    if (const auto chosen = m_appearances->appearance(extension.manifest.name))
        return EntryIcon::tile(chosen->symbol, IconTint::green);
    // A named icon whose file is not found inside the extension falls through to the extension's
    // own icon, and from there to the generic symbol.
    if (command.icon)
        if (const auto path = extension.fileInside(QStringLiteral("assets/") + *command.icon))
            return EntryIcon::artwork(*path, 0.76);
    if (const auto icon = extension.iconPath())
        return EntryIcon::artwork(*icon, 0.76);
    return EntryIcon::symbol(QStringLiteral("puzzlepiece.extension"));
}

AppEntry ExtensionManager::launcherEntryForCommand(const InstalledExtension& extension, const ExtensionCommand& command) const
{
    const ExtensionCommandMetadata metadata = m_metadata.metadata(extension.manifest.name, command.name);
    AppEntry entry;
    entry.id = ExtensionCommandRef{extension.manifest.name, command.name}.entryID();
    entry.name = command.title;
    entry.url = QUrl::fromLocalFile(extension.directory);
    entry.kind = AppEntry::Kind::extensionCommand;
    // A subtitle set at run time replaces the manifest's even when it is empty, which lets a
    // command clear its subtitle.
    const QString subtitle = (metadata.subtitle ? *metadata.subtitle : command.subtitle.value_or(QString())).trimmed();
    // A subtitle that repeats the extension's title is left out, because the title is already
    // carried as the owner's name.
    if (!subtitle.isEmpty() && subtitle.compare(extension.manifest.title, Qt::CaseInsensitive) != 0)
        entry.subtitle = subtitle;
    // Only commands that can refresh on an interval get a state. A recorded error comes before the
    // switch, so a failed refresh shows as failed even when it has been turned off.
    if (command.mode == ExtensionCommandMode::NoView && command.interval) {
        if (metadata.lastError)
            entry.backgroundRefresh = ExtensionRefreshState{
                ExtensionRefreshState::State::failed,
                firstLine(*metadata.lastError).value_or(QCoreApplication::translate("Extensions", "Background refresh failed."))};
        else
            entry.backgroundRefresh = ExtensionRefreshState{
                metadata.backgroundEnabled ? ExtensionRefreshState::State::active : ExtensionRefreshState::State::idle, {}};
    }
    entry.keywords = command.keywords;
    entry.iconOverride = commandIcon(extension, command);
    entry.ownerName = extension.manifest.title;
    entry.installedAt = extension.installedAt;
    return entry;
}

std::vector<AppEntry> ExtensionManager::launcherEntries() const
{
    std::vector<AppEntry> entries;
    if (!m_isEnabled.value() || !m_showsInLauncher.value())
        return entries;
    for (const auto& extension : m_installed.value())
        for (const auto& command : extension.manifest.commands)
            entries.push_back(launcherEntryForCommand(extension, command));
    // The collator orders names by the user's locale instead of by character code. The stable sort
    // leaves commands with equal names in the order of their extensions and manifests, so rows do
    // not swap places between refreshes.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(entries, [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
    return entries;
}

// Called after many small changes, so the new entries are compared with the index first and an
// equal list causes no update there.
void ExtensionManager::refreshLauncherEntries()
{
    auto entries = launcherEntries();
    if (m_appIndex && m_appIndex->entries(AppIndex::List::extensions) != entries)
        m_appIndex->setEntries(AppIndex::List::extensions, std::move(entries));
}

// Works in two steps: collect the installed extensions that the link can mean, then choose one by
// the link's own order of names. The command is looked for in the chosen extension alone, without
// regard to case.
std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>>
ExtensionManager::resolveCommandLink(const std::optional<QString>& owner, const QString& extensionName, const QString& commandName) const
{
    ExtensionDeepLink link;
    link.ownerOrAuthor = owner;
    link.extensionName = extensionName;
    link.commandName = commandName;
    std::vector<const InstalledExtension*> candidates;
    for (const auto& extension : m_installed.value())
        if (link.matches(extension.manifest.name))
            candidates.push_back(&extension);
    if (candidates.empty())
        return std::nullopt;
    const InstalledExtension* chosen = nullptr;
    // The names are the outer loop so that their order decides, not the order of installation. If
    // the link gives "a" before "b" and both are installed, "a" wins even when "b" comes first in
    // the list.
    for (const QString& name : link.candidateNames()) {
        for (const auto* candidate : candidates)
            if (candidate->manifest.name.toLower() == name) {
                chosen = candidate;
                break;
            }
        if (chosen)
            break;
    }
    // An extension can match the link without bearing one of the candidate names; the first one
    // installed is taken then.
    if (!chosen)
        chosen = candidates.front();
    for (const auto& command : chosen->manifest.commands)
        if (command.name.compare(commandName, Qt::CaseInsensitive) == 0)
            return std::pair{chosen, &command};
    return std::nullopt;
}

// ---- Sessions

ExtensionLaunchContext ExtensionManager::launchContext(const InstalledExtension& extension, const ExtensionCommand& command,
                                                       const LaunchRequest& request, const QString& support) const
{
    // A view command always counts as launched by the user.
    const auto type = command.mode == ExtensionCommandMode::View ? ExtensionLaunchType::UserInitiated : request.launchType;
    ExtensionLaunchContext context = commandLaunchContext(*m_storage, extension, command, support, request.arguments, type, request.context,
                                                          m_environment.isDarkAppearance && m_environment.isDarkAppearance());
    // Saved form values and the fallback text are added here, on top of the context shared by all
    // launches.
    context.formValues = m_storage->formValues(command.name, extension.manifest.name);
    context.fallbackText = request.fallbackText;
    return context;
}

// Boots the runtime and starts the script. The callback receives the session ID, or none after a
// failure; it is not called when the launch was given up or a newer one has taken over, as the
// newer launch then reports for itself. The caller sets the generation beforehand, since this
// method only reads it.
void ExtensionManager::bootAndStart(const InstalledExtension& extension, const ExtensionCommand& command, LaunchRequest request,
                                    bool background, std::function<void(std::optional<QString>)> started)
{
    const QString support = supportFolder(extension.manifest.name);
    (void)ensurePrivateDirectory(support);
    const std::uint64_t generation = m_launchGeneration;
    const QString title = command.title;
    // Named before the script runs, so that its first render is recognised and a launch given up
    // meanwhile has a session to stop.
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The two kinds of run keep separate slots, by which the runtime's reports are told apart
    // later.
    if (background)
        m_backgroundSessionID = session;
    else
        m_sessionID = session;
    ExtensionRuntime::LaunchScript script{session, extension.scriptPath(command.name).value_or(QString()), kMaxScriptBytes, command.mode,
                                          launchContext(extension, command, request, support).json()};
    QPointer<ExtensionManager> self(this);
    // The runtime's check reads the generation through its own copy of this pointer, without going
    // through the manager. A launch overtaken while booting can so be given up before its script
    // runs.
    auto current = m_currentGeneration;
    m_runtime->bootAndStart(
        ExtensionBootConfig::current(support), std::move(script), [current, generation] { return current->load() == generation; },
        [self, background, session, generation, title, started](std::expected<ExtensionRuntime::LaunchResult, RuntimeError> result) {
            if (!self)
                return;
            if (result && *result == ExtensionRuntime::LaunchResult::started) {
                if (generation == self->m_launchGeneration)
                    started(session);
                return;
            }
            // The script never ran: its session is forgotten.
            auto& id = background ? self->m_backgroundSessionID : self->m_sessionID;
            // A newer launch may have put its own session in this slot, which must survive the
            // failure of the older one.
            if (id == session)
                id.reset();
            if (generation != self->m_launchGeneration || (result && *result == ExtensionRuntime::LaunchResult::givenUp))
                return;
            // A result that is neither a start nor a launch given up is reported as a missing
            // bundle; a runtime error brings its own description.
            const QString message = result ? ExtensionLaunchError::notBuilt(title).description() : result.error().description();
            // Stored before the callback runs, because that callback settles the run and the
            // record then takes its error text from here.
            if (background)
                self->m_backgroundFailure = message;
            else
                self->setState(ExtensionSessionState::failed(message));
            started(std::nullopt);
        });
}

// Sends a command to the menu-bar manager or makes it the foreground session. For a session the
// steps are: end the previous one, read passwords if the command declares any, then check and boot
// in startReadSession. The extension and command are reduced to a ref at once, since the
// references may point into a list that changes during the waits.
void ExtensionManager::startSession(const InstalledExtension& extensionIn, const ExtensionCommand& commandIn, LaunchRequest request,
                                    std::function<void()> done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    if (!m_isEnabled.value())
        return finish();
    const ExtensionCommandRef ref{extensionIn.manifest.name, commandIn.name};
    // These commands run in runtimes of their own, so they neither end nor wait for the session in
    // the foreground.
    if (commandIn.mode == ExtensionCommandMode::MenuBar
        || (commandIn.mode == ExtensionCommandMode::NoView && request.launchType == ExtensionLaunchType::Background)) {
        if (m_menuBars) {
            // A launch by the user switches a menu-bar command on for good, while a background
            // launch leaves the switch as it is.
            if (commandIn.mode == ExtensionCommandMode::MenuBar && request.launchType == ExtensionLaunchType::UserInitiated
                && !m_metadata.metadata(ref.extensionName, ref.commandName).menuBarEnabled)
                m_metadata.enableMenuBar(ref.extensionName, ref.commandName);
            m_menuBars->enqueue({ref, request.launchType, request.arguments, request.context, false});
        }
        return finish();
    }
    QPointer<ExtensionManager> self(this);
    endSession([self, ref, request = std::move(request), finish]() mutable {
        // The previous session may have taken time to stop, and extensions can have been disabled
        // in the meantime.
        if (!self || !self->m_isEnabled.value())
            return finish();
        const auto found = self->command(ref.entryID());
        // A command that declares no password skips the keyring, so a locked one neither delays it
        // nor prompts for it.
        if (found && !readsKeyring(*found->first, *found->second))
            return self->startReadSession(ref, std::move(request), std::move(finish));
        // The checks and the launch's preferences need the password values, which the keyring
        // gives off the main thread. The launch that led here asked already: a refusal stands.
        self->m_storage->readSecretPreferences(
            ref.extensionName,
            [self, ref, request = std::move(request), finish]() mutable {
                if (!self || !self->m_isEnabled.value())
                    return finish();
                self->startReadSession(ref, std::move(request), std::move(finish));
            },
            false);
    });
}

// Expects the previous session to be ended and any passwords to be read. It stops at the first
// obstacle: the command is gone, preferences are missing or there is no bundle. The last two leave
// a state for the user to read; a command that is gone leaves the session idle.
void ExtensionManager::startReadSession(const ExtensionCommandRef& ref, LaunchRequest request, std::function<void()> finish)
{
    QPointer<ExtensionManager> self(this);
    {
        ExtensionManager& manager = *this;
        // Looked up again: the list may have changed while the previous session ended.
        const auto found = manager.command(ref.entryID());
        if (!found)
            return finish();
        const InstalledExtension& extension = *found->first;
        const ExtensionCommand& command = *found->second;
        const auto missing = missingPreferences(*manager.m_storage, extension, command);
        // Set before the checks so that a failure shown to the user belongs to a command. While it
        // is set, background passes start nothing.
        manager.m_running.set(ref);
        if (!missing.empty()) {
            // If the keyring refused a required password, asking for preferences would mislead, as
            // the value may well be stored; the message about unlocking is shown instead.
            if (const auto refused = keyringRefusedLaunchError(*manager.m_storage, extension, missing))
                manager.setState(ExtensionSessionState::failed(*refused));
            else
                manager.setState(ExtensionSessionState::needsPreferences(ExtensionLaunchError::missingPreferences(missing).description()));
            return finish();
        }
        if (!extension.scriptPath(command.name)) {
            manager.setState(ExtensionSessionState::failed(ExtensionLaunchError::notBuilt(command.title).description()));
            return finish();
        }
        manager.m_navigationDepth.set(1);
        manager.setState(ExtensionSessionState::launching());
        // Taken before the background run is stopped, so that the cleanup of that run sees a newer
        // launch and does not reset the runtime under it.
        const std::uint64_t generation = manager.nextLaunchGeneration();
        manager.stopBackgroundRun([self, ref, request = std::move(request), finish, generation]() mutable {
            if (!self || generation != self->m_launchGeneration)
                return finish();
            ExtensionManager& owner = *self;
            // Settling the background run can refresh the launcher and call other code, so the
            // earlier pointers are not trusted to be current.
            const auto current = owner.command(ref.entryID());
            if (!current)
                return finish();
            const auto& [runExtension, runCommand] = *current;
            // Running an interval command by hand also turns its background refresh on. With the
            // run counted as just done, a command with an interval of 600 seconds is next due
            // after about ten minutes, not at once.
            if (runCommand->mode == ExtensionCommandMode::NoView && runCommand->interval) {
                const WallTime now = owner.m_environment.clock.now();
                owner.m_metadata.update(ref.extensionName, ref.commandName, [now](ExtensionCommandMetadata& record) {
                    record.backgroundEnabled = true;
                    record.lastRun = now;
                });
                owner.refreshLauncherEntries();
                // The command may be the first with refresh turned on, in which case no loop is
                // running yet.
                owner.restartBackgroundLoop();
            }
            owner.bootAndStart(*runExtension, *runCommand, std::move(request), false, [finish](std::optional<QString>) { finish(); });
        });
    }
}

std::uint64_t ExtensionManager::nextLaunchGeneration()
{
    // Both counters move together: callbacks of the manager compare the member, while the
    // runtime's check reads the shared one.
    m_currentGeneration->store(++m_launchGeneration);
    return m_launchGeneration;
}

// Gives up a launch that is still booting, clears the visible state at once and then stops the
// script. The callback runs after the runtime has been released, so a launch started from it does
// not lose what it boots.
void ExtensionManager::endSession(std::function<void()> done)
{
    nextLaunchGeneration();
    // Emptied before the stop, so that late renders or failures of the old session match nothing
    // and are ignored.
    const auto session = std::exchange(m_sessionID, std::nullopt);
    resetSession();
    // Nothing was started, or a launch failed and its slot was cleared; there is no script to
    // stop.
    if (!session) {
        if (done)
            done();
        return;
    }
    QPointer<ExtensionManager> self(this);
    const std::uint64_t generation = m_launchGeneration;
    m_runtime->stop(*session, [self, generation, done = std::move(done)] {
        if (self) {
            // Released unless another run has taken the runtime meanwhile.
            if (generation == self->m_launchGeneration && !self->m_backgroundSessionID)
                self->m_runtime->reset();
            self->m_storage->flush();
        }
        if (done)
            done();
    });
}

// A depth of 1 is the command's first screen, the value at which popNavigation has nothing left to
// go back to.
void ExtensionManager::resetSession()
{
    setState(ExtensionSessionState::idle());
    m_running.set(std::nullopt);
    m_toasts.set({});
    m_navigationDepth.set(1);
}

void ExtensionManager::popNavigation(std::function<void(bool)> done)
{
    // Answering false tells the caller that the command did not handle the step back. After a real
    // pop the depth is not changed here; the runtime reports it through navigationDepthChanged or
    // the next render.
    if (!m_sessionID || m_navigationDepth.value() <= 1) {
        done(false);
        return;
    }
    m_runtime->popNavigation(*m_sessionID, std::move(done));
}

void ExtensionManager::runToastAction(const QString& token)
{
    m_runtime->runToastAction(token);
}

// ---- Runtime reports

void ExtensionManager::didRender(ExtensionRuntime&, const QString& session, RenderTree tree)
{
    // An empty slot equals no session, so this also drops renders of ended sessions and of
    // background runs.
    if (session != m_sessionID)
        return;
    // React commits what is left once a render has thrown, an empty tree: drawn, it would put
    // "Nothing to show" where the failure and its reason should stay.
    if (m_state.value().kind == ExtensionSessionState::Kind::failed)
        return;
    // Read before the tree is moved into the state below. A tree without screens still counts as
    // depth 1.
    const int depth = std::max<int>(1, static_cast<int>(tree.screens.size()));
    setState({ExtensionSessionState::Kind::rendered, {}, std::make_shared<const RenderTree>(std::move(tree))});
    m_navigationDepth.set(depth);
}

void ExtensionManager::didFail(ExtensionRuntime&, const QString& session, const QString& message)
{
    if (m_backgroundSessionID && session == *m_backgroundSessionID) {
        // The message must be in place before settling, which copies it into the command's record;
        // without one, the record would say that the run timed out.
        m_backgroundFailure = message;
        settleBackground(false);
        return;
    }
    if (session == m_sessionID)
        setState(ExtensionSessionState::failed(message));
}

void ExtensionManager::navigationDepthChanged(ExtensionRuntime&, const QString& session, int depth)
{
    if (session == m_sessionID)
        m_navigationDepth.set(depth);
}

void ExtensionManager::didFinish(ExtensionRuntime&, const QString& session)
{
    // For a background run, finishing is the success its waiter is waiting for. It changes no
    // visible session state.
    if (m_backgroundSessionID && session == *m_backgroundSessionID) {
        settleBackground(true);
        return;
    }
    if (session != m_sessionID)
        return;
    setState(ExtensionSessionState::finished());
    QPointer<ExtensionManager> self(this);
    // Ended from the event loop, because the runtime is still inside the report that led here and
    // ending the session stops it. The ID is compared again since another launch may have begun
    // before the queued call runs.
    QMetaObject::invokeMethod(this, [self, session] {
        if (self && self->m_sessionID == session)
            self->endSession();
    }, Qt::QueuedConnection);
}

// ---- Host context

std::optional<QString> ExtensionManager::activeExtensionName() const
{
    // A background run is named first, so its host calls count for its own extension even if a
    // foreground command has just been chosen.
    if (m_backgroundRef)
        return m_backgroundRef->extensionName;
    if (m_running.value())
        return m_running.value()->extensionName;
    return std::nullopt;
}

void ExtensionManager::closeWindow(bool)
{
    if (m_coordinator)
        m_coordinator->palette().hide(true);
}

void ExtensionManager::reopenPalette()
{
    if (!m_coordinator)
        return;
    // Returns to the running command's screen if the palette can resume it; otherwise the launcher
    // is shown.
    if (m_running.value() && m_coordinator->palette().resumeCommandScreen())
        return;
    m_coordinator->palette().showLauncher();
}

void ExtensionManager::popToRoot()
{
    QPointer<ExtensionManager> self(this);
    // Queued so that the host call which asked for this returns before the palette closes the
    // command.
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->m_coordinator)
            self->m_coordinator->closeToRoot();
    }, Qt::QueuedConnection);
}

void ExtensionManager::clearSearchBar()
{
    if (m_coordinator)
        m_coordinator->palette().setQuery(QString());
}

void ExtensionManager::openPreferences(const QString&)
{
    // Opens the preferences of the foreground command's extension. A background run by itself has
    // no running command and so cannot bring up a window.
    if (!m_coordinator || !m_running.value())
        return;
    if (const auto* extension = installedExtension(m_running.value()->extensionName))
        m_coordinator->openPreferences(*extension);
}

void ExtensionManager::updateCommandMetadata(const std::optional<QString>& subtitle)
{
    // The same precedence as in activeExtensionName: a background refresh updates its own row. The
    // launcher is refreshed because the subtitle is part of the entry.
    const auto ref = m_backgroundRef ? m_backgroundRef : m_running.value();
    if (!ref)
        return;
    m_metadata.setSubtitle(subtitle, ref->extensionName, ref->commandName);
    refreshLauncherEntries();
}

// Shows a toast in the visible palette, or a short message when the palette is hidden. An ID is
// handed out in either case, so a script can go on updating it; if no toast is on the list under
// that ID, the update does nothing.
qint64 ExtensionManager::showToast(const ExtensionToast& toast)
{
    const qint64 id = m_nextToastID++;
    if (!m_coordinator)
        return id;
    if (m_coordinator->palette().isVisible()) {
        ExtensionToast shown = toast;
        shown.id = id;
        // One toast is shown at a time: a new one replaces the last. An animated toast stays until
        // it is updated or replaced, as the work it stands for has no known end.
        m_toasts.set({shown});
        if (toast.style != ExtensionToast::Style::Animated)
            scheduleToastHide(id);
        return id;
    }
    const QString text = toast.message ? toast.title + QStringLiteral(" — ") + *toast.message : toast.title;
    m_coordinator->palette().showMessage(text, kit::DialogTone::success);
    return id;
}

void ExtensionManager::scheduleToastHide(qint64 id)
{
    // Each hide is its own task; none is cancelled, as a later update of the toast keeps the
    // first hide's moment.
    QPointer<ExtensionManager> self(this);
    // A toast shown at 0 seconds and updated at 2 is hidden at 3. The second task, at 5, finds no
    // toast with that ID and changes nothing.
    m_environment.scheduler.schedule(std::chrono::seconds(3), [self, id] {
        if (self)
            self->hideToast(id);
    });
}

void ExtensionManager::updateToast(qint64 id, const ExtensionToast& toast)
{
    auto list = m_toasts.value();
    const auto found = std::ranges::find_if(list, [id](const ExtensionToast& t) { return t.id == id; });
    // An update that comes after the toast was hidden does not bring it back.
    if (found == list.end())
        return;
    *found = toast;
    // The incoming toast replaces the whole entry, so the ID is put back for later updates and the
    // hide to find it.
    found->id = id;
    m_toasts.set(std::move(list));
    if (toast.style != ExtensionToast::Style::Animated)
        scheduleToastHide(id);
}

void ExtensionManager::hideToast(qint64 id)
{
    auto list = m_toasts.value();
    std::erase_if(list, [id](const ExtensionToast& t) { return t.id == id; });
    m_toasts.set(std::move(list));
}

void ExtensionManager::showHUD(const QString& text)
{
    if (m_coordinator)
        m_coordinator->palette().showMessage(text, kit::DialogTone::success);
}

void ExtensionManager::confirmAlert(const ExtensionAlert& alert, std::function<void(bool)> answer)
{
    // With nobody to ask, the answer is no, and the script is not left waiting for a reply.
    if (!m_coordinator) {
        answer(false);
        return;
    }
    m_coordinator->confirm(alert, std::move(answer));
}

std::expected<void, QString> ExtensionManager::open(const QString& target, const std::optional<QString>& application)
{
    // Links of the extension schemes stay inside the program: a command link launches through
    // the coordinator without asking (the running extension is the one asking), anything else
    // shows the palette.
    const QUrl url(target);
    if (ExtensionDeepLink::isExtensionScheme(url.scheme())) {
        const auto route = ExtensionDeepLink::parse(url);
        if (const auto* link = route ? std::get_if<ExtensionDeepLink>(&*route) : nullptr) {
            if (auto launched = openCommandLink(*link))
                return {};
        }
        // Also reached when a command link names nothing installed: the user then sees the
        // palette, and the script gets a success.
        reopenPalette();
        return {};
    }
    if (!m_environment.desktop)
        return std::unexpected(QStringLiteral("Opening isn't available on this desktop."));
    return m_environment.desktop->open(target, application);
}

std::expected<void, QString> ExtensionManager::openCommandLink(const ExtensionDeepLink& link)
{
    const auto found = resolveCommandLink(link.ownerOrAuthor, link.extensionName, link.commandName);
    // This error is for callers that report it; open uses it only to choose between launching and
    // showing the palette. A success means that the command was found, not that it has run.
    if (!found)
        return std::unexpected(ExtensionLaunchError::unknownCommand(link.commandName).description());
    if (m_coordinator)
        if (const auto entry = launcherEntryForCommand(*found->first, *found->second); true)
            m_coordinator->launch(entry, {link.arguments, link.fallbackText, link.launchType, link.launchContext});
    return {};
}

std::expected<void, QString> ExtensionManager::showInFileManager(const QString& path)
{
    if (!m_environment.desktop)
        return std::unexpected(QStringLiteral("The file manager isn't available on this desktop."));
    return m_environment.desktop->reveal(path);
}

std::expected<void, QString> ExtensionManager::trash(const std::vector<QString>& paths)
{
    if (!m_environment.desktop)
        return std::unexpected(QStringLiteral("The trash isn't available on this desktop."));
    return m_environment.desktop->trash(paths);
}

void ExtensionManager::openWith(const QString& path, std::function<void()> done)
{
    if (!m_environment.desktop) {
        done();
        return;
    }
    QPointer<ExtensionManager> self(this);
    // The list arrives later, so the manager and the desktop are tested again. Every way out calls
    // the callback, on which the script waits.
    m_environment.desktop->applicationsOpening(path, [self, path, done = std::move(done)](std::vector<ExtensionDesktop::Application> applications) {
        if (!self || !self->m_environment.desktop)
            return done();
        // With one choice (or none) there is nothing to ask: the default application opens it.
        if (applications.size() < 2) {
            (void)self->m_environment.desktop->open(path, std::nullopt);
            return done();
        }
        if (!self->m_coordinator)
            return done();
        // At most four applications are offered, in the order received. The names are built from
        // the shortened list so that the chosen index fits both.
        applications.resize(std::min<std::size_t>(applications.size(), 4));
        QStringList names;
        for (const auto& application : applications)
            names << application.name;
        self->m_coordinator->chooseApplication(QFileInfo(path).fileName(), names,
                                               [self, path, applications, done](std::optional<int> chosen) {
                                                   // No choice means that the user cancelled: nothing
                                                   // is opened, but the script is still answered.
                                                   if (self && self->m_environment.desktop && chosen)
                                                       (void)self->m_environment.desktop->open(path, applications[std::size_t(*chosen)].desktopFile);
                                                   done();
                                               });
    });
}

std::expected<void, QString> ExtensionManager::launchCommand(const QString& name, const std::optional<QString>& extensionName,
                                                             const std::map<QString, QString>& arguments,
                                                             const std::optional<QString>& fallbackText, bool background,
                                                             const std::map<QString, RenderValue>& context)
{
    // A script may name a command without its extension. The owner is then the extension of the
    // background run, if there is one, else that of the foreground command.
    std::optional<QString> owner = extensionName;
    if (!owner && m_backgroundRef)
        owner = m_backgroundRef->extensionName;
    if (!owner && m_running.value())
        owner = m_running.value()->extensionName;
    const auto* extension = owner ? installedExtension(*owner) : nullptr;
    const auto* command = extension ? extension->command(name) : nullptr;
    if (!command)
        return std::unexpected(ExtensionLaunchError::unknownCommand(name).description());
    if (!m_isEnabled.value())
        return std::unexpected(QStringLiteral("Extensions are disabled."));
    // A view needs the palette to draw in, so the script gets an error instead of a launch that
    // nobody would see.
    if (background && command->mode == ExtensionCommandMode::View)
        return std::unexpected(QStringLiteral("A view command cannot run in the background."));
    if (m_coordinator)
        m_coordinator->launch(launcherEntryForCommand(*extension, *command),
                              {arguments, fallbackText, background ? ExtensionLaunchType::Background : ExtensionLaunchType::UserInitiated,
                               context});
    return {};
}

std::expected<void, QString> ExtensionManager::openSignInPage(const QUrl& url)
{
    if (!m_environment.desktop)
        return std::unexpected(QStringLiteral("Opening isn't available on this desktop."));
    // The fully encoded form keeps escapes in the query intact; a decoded "%26" would turn into
    // "&" and split a parameter in two.
    return m_environment.desktop->open(url.toString(QUrl::FullyEncoded), std::nullopt);
}

void ExtensionManager::querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply)
{
    if (!m_environment.desktop) {
        // The reply must be given here too, or the script's call would stay open.
        reply(std::unexpected(QStringLiteral("This desktop can't answer %1.").arg(method)));
        return;
    }
    m_environment.desktop->query(method, arguments, std::move(reply));
}

// ---- Menu-bar commands

void ExtensionManager::setMenuBarEnabled(bool enabled, const QString& extension, const QString& command)
{
    const ExtensionCommandRef ref{extension, command};
    if (!enabled) {
        // A live menu-bar manager removes the item; with none running, only the stored switch has
        // to change.
        if (m_menuBars)
            m_menuBars->remove(ref.entryID());
        else
            m_metadata.disableMenuBar(extension, command);
        return;
    }
    // Only an installed command with somewhere to run is switched on.
    const auto* installed = installedExtension(extension);
    const auto* found = installed ? installed->command(command) : nullptr;
    if (!found || !m_menuBars)
        return;
    if (found->mode == ExtensionCommandMode::MenuBar && !m_metadata.metadata(extension, command).menuBarEnabled)
        m_metadata.enableMenuBar(extension, command);
    // Queued even if the command was switched on before, so that switching it on again runs it at
    // once.
    m_menuBars->enqueue({ref, ExtensionLaunchType::UserInitiated, {}, {}, false});
}

// Builds a separate host, bridge and runtime for a menu-bar command, so it can run beside the
// foreground session. The clipboard, the desktop and the fetcher are still the manager's.
std::optional<ExtensionMenuBarExecution> ExtensionManager::makeMenuBarExecution(const InstalledExtension& extension,
                                                                                const ExtensionCommand& command, ExtensionLaunchType type)
{
    if (!m_coordinator)
        return std::nullopt;
    struct Parts {
        std::unique_ptr<ExtensionMenuBarHost> host;
        std::unique_ptr<ExtensionHostBridge> bridge;
        std::unique_ptr<ExtensionRuntime> runtime;
        // Runs while all three parts still exist. The runtime goes first, and the bridge lets go
        // of the host before either is destroyed.
        ~Parts()
        {
            runtime.reset(); // before the bridge it answers through
            bridge->setContext(nullptr);
        }
    };
    auto parts = std::make_shared<Parts>();
    parts->host = std::make_unique<ExtensionMenuBarHost>(extension, ExtensionCommandRef{extension.manifest.name, command.name},
                                                         type == ExtensionLaunchType::UserInitiated, *this);
    parts->bridge = std::make_unique<ExtensionHostBridge>(m_environment.clipboard, m_fetcher.get());
    parts->bridge->setContext(parts->host.get());
    parts->bridge->setWorkspace(m_environment.desktop);
    parts->runtime = std::make_unique<ExtensionRuntime>(*parts->bridge, std::make_unique<ExtensionNodeShims>(), m_environment.runtimeOptions);
    ExtensionMenuBarExecution execution;
    execution.runtime = parts->runtime.get();
    // Plain pointers are taken before the parts are moved into keepAlive. The two functions that
    // capture them may be called only while keepAlive is held.
    ExtensionHostBridge* bridge = parts->bridge.get();
    ExtensionMenuBarHost* host = parts->host.get();
    // Stopping cuts the script off from the host, while the parts themselves live on until
    // keepAlive is released.
    execution.stop = [bridge] { bridge->setContext(nullptr); };
    execution.enableInteraction = [host] { host->enableInteraction(); };
    execution.keepAlive = std::move(parts);
    return execution;
}

// ---- Background refresh

std::uint64_t ExtensionManager::djb2(const QByteArray& bytes)
{
    // The same text gives the same number in every process, unlike Qt's seeded qHash. "a" gives
    // 5381 * 33 + 97 = 177670; long input wraps around. The cast keeps bytes above 127 positive,
    // whatever the sign of char.
    std::uint64_t hash = 5381;
    for (const char byte : bytes)
        hash = hash * 33 + static_cast<unsigned char>(byte);
    return hash;
}

WallTime ExtensionManager::nextDueTime(const QString& refreshKey, double interval, const ExtensionCommandMetadata& record, WallTime now)
{
    // A command without a recorded run is due right away.
    if (!record.lastRun)
        return now;
    // Each failure in a row doubles the wait, up to a day: an interval of 600 seconds with two
    // failures gives 2400, and 3600 with five gives 86400 instead of 115200. The inner maximum
    // keeps a negative count from shortening the interval.
    const double delay = std::min(std::pow(2.0, double(std::max<std::int64_t>(record.consecutiveFailures, 0))) * interval, 86400.0);
    const double range = std::min(0.1 * interval, 300.0);
    // The extra seconds depend on the command's key, so commands with equal intervals drift apart
    // while repeated calls agree. An interval of 600 gives a range of 60 and thus 0 to 59 seconds.
    // A range below 1 would be cut to a modulus of zero, hence the test.
    const double jitter = range < 1 ? 0 : double(djb2(refreshKey.toUtf8()) % static_cast<std::uint64_t>(range));
    return *record.lastRun + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(delay + jitter));
}

std::vector<std::pair<const InstalledExtension*, const ExtensionCommand*>> ExtensionManager::backgroundCandidates() const
{
    // The pointers lead into m_installed: use the list at once and do not keep it across a
    // callback. Switched-off commands are included, so callers check backgroundEnabled themselves.
    std::vector<std::pair<const InstalledExtension*, const ExtensionCommand*>> list;
    for (const auto& extension : m_installed.value())
        for (const auto& command : extension.manifest.commands)
            if (command.mode == ExtensionCommandMode::NoView && command.interval)
                list.emplace_back(&extension, &command);
    return list;
}

bool ExtensionManager::hasBackgroundCommands() const
{
    for (const auto& [extension, command] : backgroundCandidates())
        if (m_metadata.metadata(extension->manifest.name, command->name).backgroundEnabled)
            return true;
    return false;
}

// Does nothing while a loop is already running, so repeated calls cannot arm two chains of passes.
// The first pass waits five seconds, which leaves a startup or a changed list time to settle.
void ExtensionManager::startBackgroundLoop()
{
    if (!m_isEnabled.value() || isBackgroundLoopRunning() || !hasBackgroundCommands())
        return;
    const std::uint64_t generation = ++m_backgroundLoopGeneration;
    m_backgroundLoop.arm(std::chrono::seconds(5), [this, generation] {
        if (generation == m_backgroundLoopGeneration)
            backgroundPass();
    });
}

void ExtensionManager::restartBackgroundLoop()
{
    // A background run in progress is left to finish, but the old pass does not go on to its next
    // command. The flag is cleared here because that pass will not come to clear it.
    ++m_backgroundLoopGeneration;
    m_backgroundLoop.cancel();
    m_backgroundPassRunning = false;
    startBackgroundLoop();
}

void ExtensionManager::backgroundPass()
{
    if (!m_isEnabled.value())
        return;
    std::vector<ExtensionCommandRef> due;
    // With a command running, the list stays empty, yet runDue is still called: it is what arms
    // the timer for the next pass.
    if (!m_running.value() && !m_backgroundSessionID) {
        // Commands due within the next half minute are taken along, so one due in 20 seconds does
        // not need a wake-up of its own.
        const WallTime horizon = m_environment.clock.now() + std::chrono::seconds(30);
        for (const auto& [extension, command] : backgroundCandidates()) {
            const ExtensionCommandRef ref{extension->manifest.name, command->name};
            const auto record = m_metadata.metadata(ref.extensionName, ref.commandName);
            if (record.backgroundEnabled && nextDueTime(ref.entryID(), *command->interval, record, m_environment.clock.now()) <= horizon)
                due.push_back(ref);
        }
    }
    m_backgroundPassRunning = true;
    runDue(std::move(due), 0);
}

// Runs the due commands one after another, each from the callback of the one before, as they share
// a single runtime. When the list ends or a foreground command appears, it arms the timer for the
// next pass.
void ExtensionManager::runDue(std::vector<ExtensionCommandRef> due, std::size_t index)
{
    const std::uint64_t generation = m_backgroundLoopGeneration;
    // Looked up by ID at each step, since the list of extensions may have been replaced during the
    // previous run.
    const auto found = index < due.size() ? command(due[index].entryID()) : std::nullopt;
    if (found && m_isEnabled.value() && !m_running.value()) {
        QPointer<ExtensionManager> self(this);
        // The outcome is ignored: a failed command does not hold up the rest, and its own record
        // carries the longer wait.
        runBackground(*found->first, *found->second, [self, due = std::move(due), index, generation](bool) mutable {
            if (self && generation == self->m_backgroundLoopGeneration)
                self->runDue(std::move(due), index + 1);
        });
        return;
    }
    if (index < due.size() && !found && m_isEnabled.value() && !m_running.value())
        return runDue(std::move(due), index + 1); // uninstalled meanwhile
    // Commands left over because a foreground command started are not lost. They are still due,
    // and the next pass collects them again.
    m_backgroundPassRunning = false;
    if (!m_isEnabled.value() || !hasBackgroundCommands())
        return;
    m_backgroundLoop.arm(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(nextBackgroundDelay())), [this, generation] {
        if (generation == m_backgroundLoopGeneration)
            backgroundPass();
    });
}

double ExtensionManager::nextBackgroundDelay() const
{
    // Half a minute, to look again soon after the foreground command ends.
    if (m_running.value())
        return 30;
    double delay = 300;
    const WallTime now = m_environment.clock.now();
    for (const auto& [extension, command] : backgroundCandidates()) {
        const auto record = m_metadata.metadata(extension->manifest.name, command->name);
        if (!record.backgroundEnabled)
            continue;
        const WallTime due = nextDueTime(ExtensionCommandRef{extension->manifest.name, command->name}.entryID(), *command->interval, record, now);
        // The wait stays between 5 and 300 seconds: a command due in 2 seconds or already overdue
        // gives 5, one due in 1000 gives 300. The lower bound keeps overdue commands from making
        // the loop spin.
        delay = std::min(delay, std::max(5.0, std::chrono::duration<double>(due - now).count()));
    }
    return delay;
}

void ExtensionManager::setBackgroundEnabled(bool enabled, const QString& extension, const QString& command)
{
    m_metadata.setBackgroundEnabled(enabled, extension, command);
    // A recorded error is shown ahead of the switch, so it is cleared on switching off; otherwise
    // the row would keep showing a failure.
    if (!enabled)
        m_metadata.clearFailures(extension, command);
    refreshLauncherEntries();
    restartBackgroundLoop();
}

bool ExtensionManager::supportsBackgroundRefresh(const QString& entryID) const
{
    const auto found = command(entryID);
    return found && found->second->mode == ExtensionCommandMode::NoView && found->second->interval;
}

void ExtensionManager::refreshNow(const QString& entryID)
{
    // Also ensures that the lookup below has a result, as the list does not change in between.
    // Whether the refresh is switched on does not matter for a run by hand.
    if (!supportsBackgroundRefresh(entryID))
        return;
    const auto found = command(entryID);
    std::optional<QString> refusal;
    if (m_backgroundRef && m_backgroundRef->entryID() == entryID)
        refusal = QCoreApplication::translate("Extensions", "Already refreshing.");
    else if (m_backgroundRef || m_running.value())
        refusal = QCoreApplication::translate("Extensions", "Another extension command is running. Try again when it finishes.");
    if (refusal) {
        if (m_coordinator)
            m_coordinator->palette().showMessage(*refusal, kit::DialogTone::neutral);
        return;
    }
    QPointer<ExtensionManager> self(this);
    // The run has moved the command's last run time, so the timer is armed anew.
    runBackground(*found->first, *found->second, [self](bool) {
        if (self)
            self->restartBackgroundLoop();
    });
}

// Runs one command without a view and calls back once it has finished, failed or timed out. The
// waiter is set first, then the time-out, then the boot, so a quick outcome or failure already
// finds someone to receive it.
void ExtensionManager::runBackground(const InstalledExtension& extension, const ExtensionCommand& command, std::function<void(bool)> done)
{
    // A refused run calls back at once and records nothing, so it neither counts as a failure nor
    // lengthens the next wait.
    if (m_backgroundSessionID || m_backgroundRef || m_running.value() || !command.interval || !extension.scriptPath(command.name)) {
        done(false);
        return;
    }
    const ExtensionCommandRef ref{extension.manifest.name, command.name};
    // Marks the slot as taken before there is a session, which covers the time spent on the
    // keyring and on booting.
    m_backgroundRef = ref;
    ++m_backgroundRunGeneration;
    m_backgroundFailure.reset();
    m_backgroundOutcome.reset();
    // The limit follows the interval within bounds: an interval of 10 seconds allows 15, one of 60
    // allows 60 and one of 600 allows 120.
    const auto timeout = std::chrono::duration<double>(std::clamp(*command.interval, 15.0, 120.0));
    QPointer<ExtensionManager> self(this);
    // The wait begins before the script can report, and an outcome reported first is kept, so
    // none is lost to the time-out.
    m_backgroundWaiter = [self, ref, done = std::move(done)](bool succeeded) {
        if (!self)
            return done(false);
        self->m_backgroundTimeout.cancel();
        // The slot is emptied before the stop, so reports that still arrive from this session
        // match no run.
        if (const auto session = std::exchange(self->m_backgroundSessionID, std::nullopt)) {
            // Released unless a foreground launch or the next background run (still booting,
            // so without a session yet) has taken the runtime meanwhile.
            const std::uint64_t generation = self->m_launchGeneration;
            const std::uint64_t run = self->m_backgroundRunGeneration;
            self->m_runtime->stop(*session, [self, generation, run] {
                if (self && generation == self->m_launchGeneration && run == self->m_backgroundRunGeneration && !self->m_running.value()
                    && !self->m_sessionID && !self->m_backgroundSessionID)
                    self->m_runtime->reset();
            });
        }
        // Has to come before the callback, which may start the next due command; runBackground
        // would refuse it while this run still holds the slot.
        self->finishBackgroundRun(ref, succeeded);
        done(succeeded);
    };
    m_backgroundTimeout.arm(std::chrono::duration_cast<Duration>(timeout), [self] {
        if (self)
            self->settleBackground(false);
    });
    // Without passwords the boot follows in the same call, so the references passed in are still
    // good and need no second lookup.
    if (!readsKeyring(extension, command)) {
        LaunchRequest request{{}, std::nullopt, ExtensionLaunchType::Background, {}};
        bootAndStart(extension, command, std::move(request), true, [self](std::optional<QString> session) {
            if (self && !session)
                self->settleBackground(false);
        });
        return;
    }
    // Identifies this run, so that a keyring answer arriving after the time-out cannot boot a
    // script for it or for the run that followed.
    const std::uint64_t run = m_backgroundRunGeneration;
    m_storage->readSecretPreferences(ref.extensionName, [self, ref, run] {
        // The run may have been settled (its time-out) or the command gone meanwhile.
        if (!self || run != self->m_backgroundRunGeneration || !self->m_backgroundWaiter)
            return;
        const auto current = self->command(ref.entryID());
        if (!current) {
            self->settleBackground(false);
            return;
        }
        LaunchRequest request{{}, std::nullopt, ExtensionLaunchType::Background, {}};
        self->bootAndStart(*current->first, *current->second, std::move(request), true, [self](std::optional<QString> session) {
            if (self && !session)
                self->settleBackground(false);
        });
    });
}

// The single way to end a background run. The waiter is taken out before it is called, so if a
// time-out and a report both arrive, the first decides and the second finds no waiter.
void ExtensionManager::settleBackground(bool succeeded)
{
    if (auto waiter = std::exchange(m_backgroundWaiter, nullptr))
        waiter(succeeded);
    else if (m_backgroundRef)
        m_backgroundOutcome = succeeded;
}

void ExtensionManager::finishBackgroundRun(const ExtensionCommandRef& ref, bool succeeded)
{
    // An extension removed during its run gets no new record.
    if (installedExtension(ref.extensionName)) {
        const WallTime now = m_environment.clock.now();
        // The failure is copied first, as the fields are cleared below. A failed run without a
        // message is one that the time-out ended.
        const auto failure = m_backgroundFailure;
        m_metadata.update(ref.extensionName, ref.commandName, [&](ExtensionCommandMetadata& record) {
            record.lastRun = now;
            if (succeeded) {
                record.lastError.reset();
                record.consecutiveFailures = 0;
            } else {
                record.lastError = failure.value_or(QCoreApplication::translate("Extensions", "Timed out."));
                // One failure already doubles the wait: with an interval of 600 seconds the next
                // run comes after 1200 plus the command's jitter.
                ++record.consecutiveFailures;
            }
        });
    }
    // Clearing the fields frees the slot for the next run. The launcher is refreshed and both
    // stores are flushed after that, so what is shown and saved reflects the finished run.
    m_backgroundSessionID.reset();
    m_backgroundRef.reset();
    m_backgroundFailure.reset();
    m_backgroundWaiter = nullptr;
    m_backgroundOutcome.reset();
    refreshLauncherEntries();
    m_storage->flush();
    m_metadata.flush();
}

void ExtensionManager::stopBackgroundRun(std::function<void()> done)
{
    // The waiter stops the session and records the run as a success.
    if (m_backgroundRef)
        settleBackground(true);
    // Called without waiting for the runtime to finish stopping the script. A launch that follows
    // is protected by its newer generation, which the cleanup of the stopped run checks before it
    // resets the runtime.
    if (done)
        done();
}

} // namespace kv::extensions
