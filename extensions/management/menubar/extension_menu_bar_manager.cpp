/*
 * Runs menu-bar commands one at a time and keeps their items between runs. Requests wait in a
 * queue; startNext checks the first, makes a session for it and launches it, and the runtime then
 * reports back through didRender, didFinish and didFail. A run ends through evaluateIdle once it
 * has nothing left to do, or through fail, and both call stopActive and then startNext. Late
 * callbacks are told apart by the session ID and, during launch, by the run generation.
 * Controllers are keyed by entry ID and outlive the runs, while the metadata store holds each
 * command's last snapshot, run time and failures.
 */
#include "extensions/management/menubar/extension_menu_bar_manager.h"

#include "extensions/management/extension_launch.h"
#include "extensions/management/extension_manager.h"
#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/async.h"
#include "platform/fd_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace kv::extensions {

Q_LOGGING_CATEGORY(lcExtensionMenuBar, "com.kestrova.extension-menu-bar")

namespace {

QString menuBarText(const char* text)
{
    return QCoreApplication::translate("Extensions", text);
}

// The text "star" is written as ["star"], 8 bytes; cutting one byte at each end leaves the 6 bytes
// of the quoted text. Anything under 2 bytes has no brackets to cut and gives no fragment.
std::optional<QString> jsonFragment(const RenderValue& value)
{
    const QJsonValue json = value.jsonObject();
    // Wrapped in an array so that fragments (a plain text or number) can be written too.
    QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    if (text.size() < 2)
        return std::nullopt;
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

// Reduces a rendered root to what is needed to show the item again without a run. The icon is kept
// as JSON text, and the menu's entries are reduced to whether there are any.
ExtensionMenuBarSnapshot menuBarSnapshot(const RenderNode& root)
{
    ExtensionMenuBarSnapshot snapshot;
    snapshot.title = root.string(QStringLiteral("title"));
    snapshot.tooltip = root.string(QStringLiteral("tooltip"));
    if (const RenderValue* icon = root.prop(QStringLiteral("icon")))
        snapshot.iconJSON = jsonFragment(*icon);
    snapshot.hasMenu = !root.children.empty();
    return snapshot;
}

std::optional<RenderValue> menuBarSnapshotIcon(const ExtensionMenuBarSnapshot& snapshot)
{
    if (!snapshot.iconJSON)
        return std::nullopt;
    // Wrapped the same way it was written, so that a plain text or number reads back too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + snapshot.iconJSON->toUtf8() + "]");
    // One fragment must give one element. An empty text reads as [] and "1,2" as two elements, and
    // both mean no icon.
    if (!document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return RenderValue::fromJson(document.array().first());
}

QString ExtensionMenuBarManager::timedOutMessage()
{
    return menuBarText("The menu bar command timed out.");
}

QString ExtensionMenuBarManager::badRootMessage()
{
    return menuBarText("A menu bar command must render MenuBarExtra or null.");
}

QString ExtensionMenuBarManager::itemChangedMessage()
{
    return menuBarText("This menu item changed. Open the menu and try again.");
}

// The timers take the scheduler from m_environment and not from the parameter, which has been
// moved from by then. m_environment therefore has to be initialised before them.
ExtensionMenuBarManager::ExtensionMenuBarManager(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_deadline(m_environment.scheduler)
    , m_idle(m_environment.scheduler)
    , m_refresh(m_environment.scheduler)
{
}

ExtensionMenuBarManager::~ExtensionMenuBarManager()
{
    // This comes first because it moves an active run into m_windingDown, which both ways out
    // below then deal with.
    stopAll();
    if (quitWaitsShareTheirSpan()) {
        // At a quit the runs still winding down go here: each runtime waits for its thread within
        // what is left of the quit's bound, and one still inside a script is left to the
        // process's end, which then ends without its exit handlers.
        m_windingDown.clear();
        return;
    }
    // Otherwise (extensions switched off) the interface does not wait for a script that still
    // runs: each run goes once its thread is done with it.
    for (auto& winding : m_windingDown)
        winding->runtime->drainHostCalls([winding] {
            // The manager is gone by the time this is called, so the reference is handed to the
            // application's event loop and not to a timer of the manager.
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [released = winding] {}, Qt::QueuedConnection);
        });
}

// The pointers lead into m_installed and hold only until update or stopAll changes that list.
// Whoever needs the extension for longer has to copy it, as a session does.
std::optional<std::pair<const InstalledExtension*, const ExtensionCommand*>>
ExtensionMenuBarManager::resolve(const ExtensionCommandRef& ref) const
{
    for (const auto& extension : m_installed)
        if (extension.manifest.name == ref.extensionName) {
            if (const auto* command = extension.command(ref.commandName))
                return std::pair{&extension, command};
            return std::nullopt;
        }
    return std::nullopt;
}

ExtensionMenuBarController* ExtensionMenuBarManager::controller(const QString& entryID) const
{
    const auto found = m_controllers.find(entryID);
    return found == m_controllers.end() ? nullptr : found->second.get();
}

// Returns the item's controller, making it on first use. The title falls back from the command's
// title to its name, and to the entry ID when the command cannot be found. The callbacks hold the
// entry ID and a guarded pointer, so one that comes after the manager is gone does nothing.
ExtensionMenuBarController& ExtensionMenuBarManager::controllerFor(const QString& entryID, const InstalledExtension& owner)
{
    if (auto* existing = controller(entryID))
        return *existing;
    QString title = entryID;
    if (const auto ref = ExtensionCommandRef::fromEntryID(entryID))
        if (const ExtensionCommand* command = owner.command(ref->commandName))
            title = command->title.isEmpty() ? command->name : command->title;
    auto made = m_environment.makeController(entryID, title, owner.directory + QStringLiteral("/assets"));
    QPointer<ExtensionMenuBarManager> self(this);
    made->onOpen = [self, entryID] {
        if (self)
            self->menuOpened(entryID);
    };
    made->onClose = [self, entryID] {
        if (self)
            self->menuClosed(entryID);
    };
    made->onAction = [self, entryID](const QString& session, const QString& handler, const QString& type) {
        if (self)
            self->performAction(entryID, session, handler, type);
    };
    const QString name = owner.manifest.name;
    made->onActionUnavailable = [self, name] {
        if (!self)
            return;
        // Looked up by name at the time of the click, since the list may have been replaced after
        // the controller was made.
        for (const auto& extension : self->m_installed)
            if (extension.manifest.name == name)
                self->m_environment.onError(itemChangedMessage(), extension, false);
    };
    auto& stored = m_controllers[entryID];
    stored = std::move(made);
    return *stored;
}

void ExtensionMenuBarManager::update(std::vector<InstalledExtension> installed)
{
    // The new list goes in first, because resolve reads it for every command below.
    m_installed = std::move(installed);
    for (const auto& [extensionName, commandName] : m_environment.metadata.menuBarCommands()) {
        const ExtensionCommandRef ref{extensionName, commandName};
        const auto found = resolve(ref);
        // A command that was uninstalled, or is no longer a menu-bar command, loses its item, its
        // waiting requests and its enabled mark.
        if (!found || found->second->mode != ExtensionCommandMode::MenuBar) {
            remove(ref.entryID());
            continue;
        }
        // The stored snapshot brings the item back at once, before any script has run.
        if (const auto snapshot = m_environment.metadata.metadata(extensionName, commandName).menuBarSnapshot)
            controllerFor(ref.entryID(), *found->first).apply(*snapshot);
    }
    scheduleRefresh();
}

// A scheduled request is dropped if one for the same command already waits, and an unscheduled one
// replaces a waiting scheduled one. Unscheduled requests do not replace each other: two of them
// mean two runs.
void ExtensionMenuBarManager::enqueue(Request request)
{
    auto same = [&](const Request& queued) { return queued.reference == request.reference; };
    if (request.scheduled && std::ranges::any_of(m_requests, same))
        return;
    // This must come before the move below, because the comparison reads the request by reference.
    std::erase_if(m_requests, [&](const Request& queued) { return queued.scheduled && same(queued); });
    m_requests.push_back(std::move(request));
    if (!m_active)
        startNext();
}

// Takes requests from the front until one has become the active run. Those that cannot run are
// dropped on the way, so one bad request does not hold up the rest.
void ExtensionMenuBarManager::startNext()
{
    while (!m_active && !m_waitingForKeyring && !m_requests.empty()) {
        // The front request is only looked at here; it stays in the queue while the keyring is
        // asked.
        const auto ahead = resolve(m_requests.front().reference);
        const QString aheadName = ahead ? ahead->first->manifest.name : QString();
        if (ahead && readsKeyring(*ahead->first, *ahead->second) && m_keyringAnsweredFor != aheadName
            && !m_environment.storage.holdsSecretPreferences(aheadName)) {
            // The checks and the launch need the password values; the keyring gives them off
            // the main thread, and the queue goes on once it has answered (a refusal too).
            QPointer<ExtensionMenuBarManager> self(this);
            // Keeps other callers of startNext from passing the queue or asking the keyring again
            // during the wait.
            m_waitingForKeyring = true;
            m_environment.storage.readSecretPreferences(aheadName, [self, aheadName] {
                if (!self)
                    return;
                self->m_waitingForKeyring = false;
                // Remembers that an answer came, whatever it was. After a refusal the values are
                // still not held, and without this mark the same question would be asked forever.
                self->m_keyringAnsweredFor = aheadName;
                self->startNext();
            });
            return;
        }
        // The answer counts for one request; the next one may ask the keyring again.
        m_keyringAnsweredFor.reset();
        Request request = std::move(m_requests.front());
        m_requests.pop_front();
        const auto found = resolve(request.reference);
        if (!found)
            continue;
        const InstalledExtension& owner = *found->first;
        const ExtensionCommand& command = *found->second;
        const QString entryID = request.reference.entryID();
        // A command without a view runs whether or not it is enabled for the menu bar; any other
        // is skipped when it is not.
        if (command.mode != ExtensionCommandMode::NoView) {
            if (!m_environment.metadata.metadata(owner.manifest.name, command.name).menuBarEnabled)
                continue;
            if (command.mode == ExtensionCommandMode::MenuBar) {
                const WallTime now = m_environment.clock.now();
                m_environment.metadata.update(owner.manifest.name, command.name, [now](ExtensionCommandMetadata& record) {
                    record.menuBarEnabled = true;
                    // The run time is written before the checks below, so an attempt that they
                    // turn down counts as a run too. The refresh is then planned again from the
                    // new time.
                    record.lastRun = now;
                });
                scheduleRefresh();
            }
        }
        std::optional<QString> failure;
        bool opensPreferences = false;
        // Missing preferences are tested before the missing script, so a command with both
        // problems reports the preferences and offers to open them.
        const auto missing = missingPreferences(m_environment.storage, owner, command);
        if (!missing.empty()) {
            failure = ExtensionLaunchError::missingPreferences(missing).description();
            opensPreferences = true;
        } else if (!owner.scriptPath(command.name)) {
            failure = ExtensionLaunchError::notBuilt(command.title).description();
        }
        if (failure) {
            auto* shown = controller(entryID);
            if (shown)
                shown->showError(*failure);
            // A failed background start shows on the item alone. The user is told directly if they
            // started the command or have its menu open.
            if (request.type == ExtensionLaunchType::UserInitiated || (shown && shown->isOpen()))
                m_environment.onError(*failure, owner, opensPreferences);
            continue;
        }
        auto execution = m_environment.makeExecution(owner, command, request.type);
        if (!execution)
            continue;
        // Set before the launch, so that the runtime has somewhere to report from its first
        // callback on.
        execution->runtime->setDelegate(this);
        auto session = std::make_unique<Session>();
        session->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        session->request = std::move(request);
        // A copy, so that update can replace m_installed while the run goes on.
        session->owner = owner;
        session->mode = command.mode;
        session->execution = std::move(*execution);
        session->isInteractive = session->request.type == ExtensionLaunchType::UserInitiated;
        // The menu may already be open when its run begins, for instance when opening it is what
        // queued the run. Such a run counts as the user's own even if its request was a background
        // one.
        if (auto* shown = controller(entryID); shown && shown->isOpen()) {
            session->isInteractive = true;
            session->execution.enableInteraction();
        }
        // launch reads the session from m_active, and setting it also ends this loop.
        m_active = std::move(session);
        launch(command);
        startDeadline();
    }
}

// Starts the active session in three steps: read the script off the main thread, boot the runtime,
// start the command. The launch context is put together before the first step, so the worker
// handles nothing but path strings.
void ExtensionMenuBarManager::launch(const ExtensionCommand& command)
{
    const Session& session = *m_active;
    const InstalledExtension& owner = session.owner;
    const QString support = m_environment.supportDirectory + u'/' + extensionSupportFolderName(owner.manifest.name);
    const QString json = commandLaunchContext(m_environment.storage, owner, command, support, session.request.arguments, session.request.type,
                                              session.request.context, m_environment.isDarkAppearance && m_environment.isDarkAppearance())
                             .json();
    // The path is known to exist here: startNext turns down a command without one.
    const QString scriptPath = *owner.scriptPath(command.name);
    const QString id = session.id;
    const ExtensionCommandMode mode = command.mode;
    // Marks this launch. stopActive raises the number again, so a file read or a boot that
    // finishes after the run was stopped fails the comparison and is dropped.
    const std::uint64_t generation = ++m_runGeneration;
    QPointer<ExtensionMenuBarManager> self(this);
    runOffMain(this, [support, scriptPath]() -> std::expected<QString, QString> {
        if (!QDir().mkpath(support))
            return std::unexpected(menuBarText("Couldn't create the extension's folder."));
        // Never a pipe in a developer's folder waited on for a writer.
        QFile file;
        if (!openRegularFile(file, scriptPath))
            return std::unexpected(menuBarText("Couldn't read the command's script."));
        return QString::fromUtf8(file.readAll());
    }, [self, generation, id, support, scriptPath, mode, json](std::expected<QString, QString> source) {
        if (!self || generation != self->m_runGeneration || !self->m_active || self->m_active->id != id)
            return;
        if (!source)
            return self->fail(id, source.error());
        self->m_active->execution.runtime->boot(ExtensionBootConfig::current(support), [self, generation, id, scriptPath, mode, json,
                                                                                      text = *source](std::expected<void, RuntimeError> booted) {
            // Booting takes its own time, so the run may have been stopped since the check above.
            if (!self || generation != self->m_runGeneration || !self->m_active || self->m_active->id != id)
                return;
            if (!booted)
                return self->fail(id, booted.error().description());
            self->m_active->execution.runtime->start(id, text, scriptPath, mode, json);
        });
    });
}

// Gives the run a fresh span. Besides the launch, it is called when a run starts loading again,
// when its menu closes and when an action is sent.
void ExtensionMenuBarManager::startDeadline()
{
    if (!m_active)
        return;
    const QString id = m_active->id;
    m_deadline.arm(m_environment.executionTimeout, [this, id] {
        if (!m_active || m_active->id != id)
            return;
        auto* shown = controller(m_active->request.reference.entryID());
        // An open menu with nothing loading and no action pending is just being read, so the run
        // is left alone. Closing that menu starts a new span.
        if (!shown || !shown->isOpen() || m_active->isLoading || m_active->pendingActions > 0)
            fail(id, timedOutMessage());
    });
}

// Ends a run in steps, asking isIdle again at each: now, after 150 ms, and once the host calls
// have drained. A menu opened or an action sent in between keeps the runtime.
void ExtensionMenuBarManager::evaluateIdle()
{
    // Whatever was pending is decided again: a run that is loading again, waits for an action
    // or has its menu open keeps its runtime.
    m_idle.cancel();
    if (!isIdle())
        return;
    const QString id = m_active->id;
    // A moment for host calls still in flight before the runtime goes.
    m_idle.arm(std::chrono::milliseconds(150), [this, id] {
        if (!m_active || m_active->id != id || !isIdle())
            return;
        QPointer<ExtensionMenuBarManager> self(this);
        m_active->execution.runtime->drainHostCalls([self, id] {
            if (!self || !self->m_active || self->m_active->id != id || !self->isIdle())
                return;
            self->stopActive();
            self->startNext();
        });
    });
}

// With no active run the answer is false, as there is nothing to stop. A run without a controller
// counts as having its menu closed.
bool ExtensionMenuBarManager::isIdle() const
{
    if (!m_active || m_active->isLoading || m_active->pendingActions > 0)
        return false;
    const auto* shown = controller(m_active->request.reference.entryID());
    return !shown || !shown->isOpen();
}

// Takes in a new tree from the script. A MenuBarExtra root updates the item, an empty tree removes
// it, and any other root fails the run.
void ExtensionMenuBarManager::didRender(ExtensionRuntime&, const QString& session, RenderTree tree)
{
    if (!m_active || m_active->id != session)
        return;
    const QString entryID = m_active->request.reference.entryID();
    const RenderNode* root = tree.rootElement();
    if (root && root->type != u"MenuBarExtra")
        return fail(session, badRootMessage());
    const bool wasLoading = m_active->isLoading;
    // A root that does not state isLoading counts as loaded, and so does an empty tree.
    m_active->isLoading = root ? root->boolean(QStringLiteral("isLoading")).value_or(false) : false;
    if (m_active->isLoading && !wasLoading)
        startDeadline();
    const auto& ref = m_active->request.reference;
    if (root) {
        const ExtensionMenuBarSnapshot snapshot = menuBarSnapshot(*root);
        auto& shown = controllerFor(entryID, m_active->owner);
        const auto stored = m_environment.metadata.metadata(ref.extensionName, ref.commandName).menuBarSnapshot;
        // While the script still loads, an item with a stored snapshot keeps its last finished
        // look and does not flicker to a placeholder. With nothing stored, the loading state is
        // shown, since it is all there is.
        if (!m_active->isLoading || !stored)
            shown.apply(snapshot);
        shown.render(*root, session);
        // Only a finished render is stored, so a later start does not bring back a half-loaded
        // item. It also ends the count of failures in a row.
        if (!m_active->isLoading && m_active->mode == ExtensionCommandMode::MenuBar) {
            m_environment.metadata.setMenuBarSnapshot(snapshot, ref.extensionName, ref.commandName);
            m_environment.metadata.clearFailures(ref.extensionName, ref.commandName);
        }
    } else {
        m_controllers.erase(entryID);
        // The stored snapshot has to go as well, or the next update would bring the item back.
        if (m_active->mode == ExtensionCommandMode::MenuBar)
            m_environment.metadata.setMenuBarSnapshot(std::nullopt, ref.extensionName, ref.commandName);
    }
    evaluateIdle();
}

void ExtensionMenuBarManager::didFail(ExtensionRuntime&, const QString& session, const QString& message)
{
    fail(session, message);
}

// The one way out for a run that went wrong, be it a script error, a wrong root, a failed boot or
// a timeout. A message for a session that is no longer active is ignored, so a run cannot fail
// twice.
void ExtensionMenuBarManager::fail(const QString& session, const QString& message)
{
    if (!m_active || m_active->id != session)
        return;
    const auto ref = m_active->request.reference;
    if (m_active->mode == ExtensionCommandMode::MenuBar) {
        const WallTime now = m_environment.clock.now();
        m_environment.metadata.update(ref.extensionName, ref.commandName, [&](ExtensionCommandMetadata& record) {
            record.lastRun = now;
            record.lastError = message;
            // Counts failures in a row; a finished render in didRender clears them.
            ++record.consecutiveFailures;
        });
    }
    if (auto* shown = controller(ref.entryID()))
        shown->showError(message);
    // A background failure stays on the item and in the metadata.
    if (m_active->isInteractive)
        m_environment.onError(message, m_active->owner, false);
    stopActive();
    startNext();
}

void ExtensionMenuBarManager::didFinish(ExtensionRuntime&, const QString& session)
{
    if (!m_active || m_active->id != session)
        return;
    // The limit at 0 covers a finish that belongs to no action, such as that of a command without
    // a view: 0 stays 0, while one pending action goes from 1 to 0.
    m_active->pendingActions = std::max(0, m_active->pendingActions - 1);
    // Such a command need not render anything, so its finish is what ends the loading state.
    if (m_active->mode == ExtensionCommandMode::NoView)
        m_active->isLoading = false;
    evaluateIdle();
}

void ExtensionMenuBarManager::didLog(ExtensionRuntime&, const QString& level, const QString& message)
{
    if (level == u"error")
        qCWarning(lcExtensionMenuBar, "%s", qUtf8Printable(message));
}

// Takes the active run down without starting another; callers that want the queue to go on call
// startNext themselves. It can be called with no run active and then just cancels the timers.
void ExtensionMenuBarManager::stopActive()
{
    ++m_runGeneration;
    m_deadline.cancel();
    m_idle.cancel();
    if (!m_active)
        return;
    // The session is moved out first, so that anything called back from the steps below finds no
    // active run.
    std::unique_ptr<Session> session = std::move(m_active);
    session->execution.stop();
    // From here on nothing the runtime still reports reaches the manager.
    session->execution.runtime->setDelegate(nullptr);
    session->execution.runtime->resetToGo();
    m_environment.storage.flush();
    if (auto* shown = controller(session->request.reference.entryID()))
        shown->endSession();
    // The runtime's thread may still hold work of this run; the runtime goes once it is idle, on
    // the main thread. Until then the manager holds it, so that a run whose script never returns
    // (its thread never gets to the drain) still goes as the manager goes at a quit, within the
    // quit's bound, instead of being kept by a call queued on its thread past the program's end.
    auto winding = std::make_shared<WindingDown>(session->execution.runtime, std::move(session->execution.keepAlive));
    m_windingDown.push_back(winding);
    QPointer<ExtensionMenuBarManager> self(this);
    // The callback holds a weak reference, so m_windingDown stays the owner and a drain that never
    // comes does not keep the run alive.
    winding->runtime->drainHostCalls([self, weak = std::weak_ptr<WindingDown>(winding)] {
        if (!self)
            return;
        // Later, out of the runtime's own call.
        QTimer::singleShot(0, self.data(), [self, weak] {
            // The local reference outlasts the erase, so the runtime is destroyed after the list
            // has finished changing and not in the middle of it.
            if (const auto done = weak.lock(); done && self)
                std::erase(self->m_windingDown, done);
        });
    });
}

// On its home thread the members are released in the ordinary way. Elsewhere the hold on the run
// moves into a heap object that is deliberately not deleted, so its count does not reach zero.
ExtensionMenuBarManager::WindingDown::~WindingDown()
{
    // Let go of on another thread (a call dropped there as the program ends), the runtime would
    // wait for its own thread: it is left to the process's end instead.
    if (keepAlive && QThread::currentThread() != home)
        new std::shared_ptr<void>(std::move(keepAlive));
}

// Lists the commands that run at an interval, with the time each is next due. Commands that cannot
// be resolved or have no interval are left out.
std::vector<std::pair<ExtensionCommandRef, WallTime>> ExtensionMenuBarManager::dueDates() const
{
    std::vector<std::pair<ExtensionCommandRef, WallTime>> dates;
    const WallTime now = m_environment.clock.now();
    for (const auto& [extensionName, commandName] : m_environment.metadata.menuBarCommands()) {
        const ExtensionCommandRef ref{extensionName, commandName};
        const auto found = resolve(ref);
        if (!found || !found->second->interval)
            continue;
        dates.emplace_back(ref, ExtensionManager::nextDueTime(ref.entryID(), *found->second->interval,
                                                               m_environment.metadata.metadata(extensionName, commandName), now));
    }
    return dates;
}

// One timer serves all commands and is set for the earliest due time. With commands due in 40 and
// 300 seconds it waits 40; with one overdue by 5 seconds the wait is cut to zero and then raised
// to the one-second minimum.
void ExtensionMenuBarManager::scheduleRefresh()
{
    m_refresh.cancel();
    const auto dates = dueDates();
    if (dates.empty())
        return;
    WallTime earliest = dates.front().second;
    for (const auto& [ref, due] : dates)
        earliest = std::min(earliest, due);
    const Duration wait = std::max(Duration::zero(), std::chrono::duration_cast<Duration>(earliest - m_environment.clock.now()));
    // At most once a second: a command whose due date passed while another runs waits in the
    // queue and must not make the wake-up spin.
    m_refresh.arm(std::max(wait, Duration(std::chrono::seconds(1))), [this] {
        // The due times are worked out again on waking, since runs and removals during the wait
        // may have changed them.
        const auto current = dueDates();
        // Read after the due dates: a command that never ran is due at the moment they are read.
        const WallTime now = m_environment.clock.now();
        // The running command is left out here because enqueue compares against the waiting
        // requests and not against the active run.
        for (const auto& [ref, due] : current)
            if (due <= now && !(m_active && m_active->request.reference == ref))
                enqueue({ref, ExtensionLaunchType::Background, {}, {}, true});
        // Sets the timer for the next round; the cancel at the top replaces a timer that a run
        // started just now may have set.
        scheduleRefresh();
    });
}

// Opening the menu of the running command turns that run interactive. For any other command a run
// is put at the front of the queue.
void ExtensionMenuBarManager::menuOpened(const QString& entryID)
{
    if (m_active && m_active->request.reference.entryID() == entryID) {
        m_idle.cancel();
        m_active->isInteractive = true;
        m_active->execution.enableInteraction();
        return;
    }
    const auto ref = ExtensionCommandRef::fromEntryID(entryID);
    if (!ref)
        return;
    Request request{*ref, ExtensionLaunchType::UserInitiated, {}, {}, false};
    // An unscheduled request already waiting is moved to the front with its arguments and context
    // intact, in place of a new, empty one. Waiting scheduled runs of the command are dropped, as
    // this run does their work.
    const auto found = std::ranges::find_if(m_requests, [&](const Request& r) { return r.reference == *ref && !r.scheduled; });
    if (found != m_requests.end()) {
        request = *found;
        m_requests.erase(found);
    }
    std::erase_if(m_requests, [&](const Request& r) { return r.reference == *ref && r.scheduled; });
    m_requests.push_front(std::move(request));
    // If the active run is idle, this sets its end going, and the new request follows it.
    // startNext below takes effect at once when no run is active.
    evaluateIdle();
    startNext();
}

void ExtensionMenuBarManager::menuClosed(const QString& entryID)
{
    if (m_active && m_active->request.reference.entryID() == entryID) {
        // The old span may have passed unused while the menu was open, so a run that is still busy
        // gets a new one. An idle run is then wound up.
        startDeadline();
        evaluateIdle();
    }
}

// A click from a menu that an earlier run rendered carries that run's session ID and is dropped,
// because its handler no longer exists.
void ExtensionMenuBarManager::performAction(const QString&, const QString& session, const QString& handler, const QString& type)
{
    if (!m_active || m_active->id != session)
        return;
    m_idle.cancel();
    m_active->isInteractive = true;
    m_active->execution.enableInteraction();
    // Counted before the dispatch, so that the run is not idle while the handler works; didFinish
    // takes it off again.
    ++m_active->pendingActions;
    startDeadline();
    // The handler gets an array of arguments with one object in it: the type "click" becomes
    // [{"type":"click"}].
    const QString arguments = QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"type", type}}}).toJson(QJsonDocument::Compact));
    m_active->execution.runtime->dispatch(session, handler, arguments, true);
}

// Takes a command off the menu bar for good: its requests, its item and its enabled mark go, and a
// run under way is stopped. The queue and the timer then go on with the other commands.
void ExtensionMenuBarManager::remove(const QString& entryID)
{
    std::erase_if(m_requests, [&](const Request& r) { return r.reference.entryID() == entryID; });
    m_controllers.erase(entryID);
    if (const auto ref = ExtensionCommandRef::fromEntryID(entryID))
        m_environment.metadata.disableMenuBar(ref->extensionName, ref->commandName);
    if (m_active && m_active->request.reference.entryID() == entryID)
        stopActive();
    startNext();
    scheduleRefresh();
}

void ExtensionMenuBarManager::removeExtension(const QString& name)
{
    // All requests of the extension go first, because each remove below calls startNext, which
    // could otherwise launch another of its commands.
    std::erase_if(m_requests, [&](const Request& r) { return r.reference.extensionName == name; });
    if (m_active && m_active->owner.manifest.name == name)
        stopActive();
    for (const auto& [extensionName, commandName] : m_environment.metadata.menuBarCommands())
        if (extensionName == name)
            remove(ExtensionCommandRef{extensionName, commandName}.entryID());
    // Needed for an extension with no command on the menu bar, where the loop above never called
    // remove.
    startNext();
}

// The queue is emptied before the run is stopped, and the controllers go after it, so that the
// active item still hears of the end of its session.
void ExtensionMenuBarManager::stopAll()
{
    m_refresh.cancel();
    m_requests.clear();
    stopActive();
    m_controllers.clear();
    m_installed.clear();
}

} // namespace kv::extensions
