#include "settings/link/settings_process_controller.h"

#include "core/launched_executable.h"
#include "platform/async.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsController, "com.kestrova.settings-process")

namespace {

QString couldNotOpenSettingsText()
{
    return QCoreApplication::translate("SettingsProcessController", "Couldn't open Settings");
}

} // namespace

std::expected<LaunchedSettingsProcess, SettingsLaunchError> ExecutableSettingsProcessLauncher::launch()
{
    // The identity is recorded once at start; without it every start would look like an update,
    // so it is a plain failure rather than an endless offer to relaunch.
    if (!LaunchedExecutable::wasRecorded() || !LaunchedExecutable::recorded())
        return std::unexpected(SettingsLaunchError::identityUnknown);
    const std::string& path = LaunchedExecutable::recordedPath();
    const auto now = LaunchedExecutable::identity(path);
    if (!now || *now != *LaunchedExecutable::recorded())
        return std::unexpected(SettingsLaunchError::replaced);

    ProcessSpec spec;
    spec.executable = path;
    spec.arguments = {"--role=settings"};
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::inherit;
    auto spawned = ChildProcess::spawn(spec);
    if (!spawned) {
        qCWarning(lcSettingsController) << "could not start the settings process:" << QString::fromStdString(spawned.error().message());
        return std::unexpected(SettingsLaunchError::failed);
    }
    std::shared_ptr<ChildProcess> child = std::move(*spawned);
    const int toChild = child->takeStandardInputFd();
    const int fromChild = child->takeStandardOutputFd();
    LaunchedSettingsProcess launched;
    launched.link = std::make_unique<MainSideLink>(fromChild, toChild);
    launched.pid = child->pid();
    launched.reap = [child] {
        // The child ends at end of input; a hung one is stopped rather than left behind.
        startOwnThread([child] {
            if (!child->waitFor(std::chrono::seconds(5)))
                child->stop(std::chrono::seconds(1));
        });
    };
    return launched;
}

SettingsProcessController::SettingsProcessController(SettingsControllerHost& host, SettingsProcessLauncher& launcher,
                                                     UserDefaults& defaults, Scheduler& scheduler)
    : m_host(host)
    , m_launcher(launcher)
    , m_defaults(defaults)
    , m_scheduler(scheduler)
    , m_statusRefresh(scheduler)
{
}

SettingsProcessController::~SettingsProcessController()
{
    *m_alive = false;
    m_statusWatch.reset();
    for (auto& [id, cancel] : std::exchange(m_calls, {}))
        cancel();
    if (m_link) {
        m_link->onReceive = {};
        m_link->onClose = {};
        m_link.reset();
        if (m_reap)
            m_reap();
    }
}

void SettingsProcessController::show(const SettingsRequest& request, bool typedAheadFollows)
{
    if (!m_link) {
        launch(request, typedAheadFollows);
        return;
    }
    const QUuid id = QUuid::createUuid();
    m_pendingShow = std::make_pair(id, request);
    if (m_isClosing) {
        m_pendingShowTypedAheadFollows = typedAheadFollows;
        return; // shown by the next process once this one has gone
    }
    if (m_mirror)
        m_mirror->defaultsMirror().flush();
    send(wire_msg::Show{id, request});
    if (!typedAheadFollows)
        send(wire_msg::TypedAhead{});
    // The window may have been open since before a feature started.
    watchStatus();
    publishStatus();
}

void SettingsProcessController::launch(const SettingsRequest& request, bool typedAheadFollows)
{
    // The new process reads the preferences file when it starts, and the mirror only carries
    // what changes from here on: a change made here a moment ago and not yet saved would
    // otherwise be missing from the settings window for as long as it stays open.
    if (auto saved = m_defaults.flush(); !saved)
        qCWarning(lcSettingsController) << "could not save the preferences before starting the settings process:" << saved.error();
    auto launched = m_launcher.launch();
    if (!launched) {
        switch (launched.error()) {
        case SettingsLaunchError::replaced:
            askToRelaunch();
            return;
        case SettingsLaunchError::identityUnknown:
            m_host.showMessage(QCoreApplication::translate("SettingsProcessController",
                                                           "Couldn't open Settings: Kestrova can't check its own program file. Quit and open it again."),
                               true);
            return;
        case SettingsLaunchError::failed:
            m_host.showMessage(couldNotOpenSettingsText(), true);
            return;
        }
    }
    std::weak_ptr<bool> alive = m_alive;
    MainSideLink* link = launched->link.get();
    m_mirror = std::make_unique<SharedStateMirror>(
        ProcessRole::main, m_defaults, m_scheduler,
        [this, alive] {
            if (alive.lock())
                m_host.reloadFromDefaults();
        },
        [this, alive, link](const SharedChange& change) {
            if (alive.lock() && m_link.get() == link)
                m_link->send(wire_msg::Changed{change});
        },
        m_host.sharedDomains());
    launched->link->onReceive = [this, alive](ToMainApp message) {
        if (alive.lock())
            receive(std::move(message));
    };
    launched->link->onClose = [this, alive](std::optional<link::FrameError> error) {
        if (alive.lock())
            linkClosed(error);
    };
    m_link = std::move(launched->link);
    m_pid = launched->pid;
    m_reap = std::move(launched->reap);
    m_link->startReading();
    m_mirror->start();
    show(request, typedAheadFollows); // which sends the first status after the show
}

void SettingsProcessController::watchStatus()
{
    std::weak_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    // A source that answers at once as it is watched is no change: a refresh that watches again
    // would otherwise refresh again, for ever.
    auto installing = std::make_shared<bool>(true);
    m_statusWatch = m_host.observeStatus([this, alive, generation, installing] {
        if (!*installing && alive.lock())
            scheduleStatusRefresh(generation);
    });
    *installing = false;
}

void SettingsProcessController::scheduleStatusRefresh(qint64 generation)
{
    // Changes during the wait are part of the snapshot built after it: one per burst.
    if (m_generation != generation || m_statusRefresh.isArmed())
        return;
    m_statusRefresh.arm(kStatusRefreshDelay, [this, generation] {
        if (m_generation != generation)
            return;
        watchStatus();
        publishStatus();
    });
}

void SettingsProcessController::publishStatus()
{
    if (!m_link || m_isClosing)
        return;
    MainAppStatus status = m_host.makeStatus();
    status.hyperKey.takeover = m_hyperKeyInspection.takeover;
    status.hyperKey.diagnostics = m_hyperKeyInspection.diagnostics;
    if (m_lastStatus && *m_lastStatus == status)
        return;
    m_lastStatus = status;
    send(wire_msg::Status{std::move(status)});
}

void SettingsProcessController::receive(ToMainApp message)
{
    using namespace wire_msg;
    if (auto* changed = std::get_if<Changed>(&message)) {
        if (m_mirror)
            m_mirror->receive(changed->change);
    } else if (auto* recording = std::get_if<RecordingShortcut>(&message)) {
        m_host.setRecordingInSettings(recording->recording);
    } else if (auto* perform = std::get_if<Perform>(&message)) {
        // Actions whose result the status shows publish it at once rather than on observation.
        SettingsActionOutcome outcome = runSettingsAction(perform->action, m_host.actionEffects());
        if (outcome.inspection)
            m_hyperKeyInspection = std::move(*outcome.inspection);
        if (outcome.publishStatusAtOnce)
            publishStatus();
    } else if (auto* call = std::get_if<Call>(&message)) {
        startCall(call->id, call->call);
    } else if (auto* cancel = std::get_if<CancelCall>(&message)) {
        if (auto it = m_calls.find(cancel->id); it != m_calls.end()) {
            auto cancelCall = std::move(it->second);
            m_calls.erase(it);
            cancelCall();
        }
        // A backup staged by that call goes with it.
        m_host.actionEffects().discardStagedBackup(cancel->id);
    } else if (auto* open = std::get_if<OpenURL>(&message)) {
        m_host.route(open->url);
    } else if (auto* activate = std::get_if<Activate>(&message)) {
        m_hasShown = true;
        if (m_pendingShow && m_pendingShow->first == activate->id)
            m_pendingShow.reset();
        if (m_pid > 0)
            m_host.activateProcess(m_pid);
    } else if (std::holds_alternative<Closing>(message)) {
        if (m_mirror)
            m_mirror->defaultsMirror().flush();
        m_isClosing = true;
        send(ReadyToClose{});
    }
}

void SettingsProcessController::startCall(const QUuid& id, const SettingsCall& call)
{
    if (!m_link || m_isClosing || m_calls.contains(id))
        return;
    std::weak_ptr<bool> alive = m_alive;
    const qint64 generation = m_generation;
    auto finished = std::make_shared<bool>(false);
    auto cancelled = std::make_shared<bool>(false);
    auto onProgress = [this, alive, generation, id, finished](const QJsonValue& event) {
        if (alive.lock() && m_generation == generation && !*finished && !m_isClosing)
            send(wire_msg::ExtensionProgress{id, event});
    };
    auto done = [this, alive, generation, id, finished, cancelled](SettingsReply reply) {
        if (*finished)
            return;
        *finished = true;
        if (!alive.lock() || m_generation != generation)
            return; // the link it came on is gone
        m_calls.erase(id);
        if (*cancelled)
            reply = SettingsReply{SettingsReply::Kind::cancelled, {}, {}};
        if (m_isClosing || !m_link)
            return;
        if (m_mirror)
            m_mirror->defaultsMirror().flush();
        if (reply.kind == SettingsReply::Kind::mcp)
            publishStatus();
        send(wire_msg::Reply{id, std::move(reply)});
    };
    // Registered before it runs, so a call that answers at once is not left behind as running.
    m_calls[id] = [] {};
    auto cancelRun = m_host.runCall(id, call, onProgress, done);
    if (*finished)
        return;
    m_calls[id] = [cancelled, cancelRun = std::move(cancelRun)] {
        *cancelled = true;
        if (cancelRun)
            cancelRun();
    };
}

void SettingsProcessController::linkClosed(std::optional<link::FrameError> error)
{
    std::optional<SettingsRequest> restart;
    if ((m_hasShown || m_isClosing) && m_pendingShow)
        restart = m_pendingShow->second;
    const bool typedAheadFollows = restart && std::exchange(m_pendingShowTypedAheadFollows, false);
    const std::optional<QString> typedAhead = std::exchange(m_typedAheadForNext, std::nullopt);
    // The settings process says Closing before it ends on its own; ending without it, after its
    // window was up, is a crash (a signal, a fault) and the user is told rather than left
    // wondering where the window went.
    const bool report = !m_isClosing;
    const bool crashedAfterShowing = !m_isClosing && m_hasShown && !error.has_value();

    m_pendingShow.reset();
    m_hasShown = false;
    m_isClosing = false;
    m_statusWatch.reset();
    m_statusRefresh.cancel();
    m_mirror.reset();
    std::unique_ptr<MainSideLink> gone = std::move(m_link);
    m_pid = 0;
    m_lastStatus.reset();
    m_hyperKeyInspection = {};
    for (auto& [id, cancel] : std::exchange(m_calls, {}))
        cancel();
    m_host.settingsProcessGone();
    ++m_generation;
    m_host.setRecordingInSettings(false);
    if (auto reap = std::exchange(m_reap, {}))
        reap();
    // The link is closed already; it goes once this handler has returned to it.
    if (gone) {
        gone->onReceive = {};
        QMetaObject::invokeMethod(QCoreApplication::instance(), [link = std::shared_ptr<MainSideLink>(std::move(gone))] {}, Qt::QueuedConnection);
    }

    if (restart) {
        launch(*restart, typedAheadFollows);
        if (typedAheadFollows && typedAhead && m_link)
            sendTypedAhead(*typedAhead);
    } else if (crashedAfterShowing)
        m_host.showMessage(settingsClosedUnexpectedlyMessage(), true);
    else if (report)
        m_host.showMessage(lostConnectionMessage(), true);
}

QString SettingsProcessController::settingsClosedUnexpectedlyMessage()
{
    return QCoreApplication::translate("SettingsProcessController", "Settings closed unexpectedly. Open Settings again to go on.");
}

void SettingsProcessController::askToRelaunch()
{
    if (m_askingToRelaunch)
        return; // the question is on screen or waiting for its turn already
    m_askingToRelaunch = true;
    std::weak_ptr<bool> alive = m_alive;
    m_host.askToRelaunch([this, alive](bool relaunch) {
        if (!alive.lock())
            return;
        m_askingToRelaunch = false;
        if (relaunch)
            m_host.relaunch();
    });
}

} // namespace kv
