/*
 * Takes an action from request to visible result. perform picks the path by confirmation kind,
 * runConfirmed runs the action on the main thread or through offMain, and both ways meet in
 * finish, which shows the outcome. Quitting all applications is the exception and ends in a host
 * callback. Work and dialogs can outlast the coordinator, so their callbacks hold copies, the
 * shared backends and the `m_self` cell, which they check on the main thread before touching the
 * coordinator.
 */
#include "system/system_action_coordinator.h"

#include <QCoreApplication>

namespace kv {
namespace {

using ID = SystemAction::ID;
using Kind = SystemAction::Confirmation::Kind;

QString coordinatorText(const char* text) { return QCoreApplication::translate("SystemActionCoordinator", text); }

// Puts the confirming button at index 0 and Cancel at index 1. ask and quitAll rely on that order,
// since they take index 0 as yes.
kit::DialogRequest question(const SystemAction& action, QString title, QString message, QString confirm)
{
    kit::DialogRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.symbol = action.sfSymbol;
    request.tone = kit::DialogTone::danger;
    request.actions = {{std::move(confirm), kit::DialogAction::Role::destructive}, {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    return request;
}

} // namespace

// Members are initialised in the order the struct declares them, so the backend and the services
// exist before `audio` and `runner` refer to them. Keep that order. `this->` is needed because the
// parameters of the same names have already been moved from.
SystemActionBackends::SystemActionBackends(std::unique_ptr<AudioBackend> audioBackend, std::unique_ptr<SystemServices> services)
    : audioBackend(std::move(audioBackend)), services(std::move(services)), audio(*this->audioBackend),
      runner(*this->services, audio)
{
}

SystemActionCoordinator::SystemActionCoordinator(std::shared_ptr<SystemActionBackends> backends, WindowActions& windows,
                                                 SystemActionHost host)
    : m_backends(std::move(backends)), m_windows(windows), m_host(std::move(host)),
      m_self(std::make_shared<SystemActionCoordinator*>(this))
{
}

// Callbacks still waiting share this cell and find null in it, so they return without using the
// coordinator. The cell itself lives until the last of them is gone.
SystemActionCoordinator::~SystemActionCoordinator() { *m_self = nullptr; }

// Decides two things: whether runConfirmed reads the volume back after the run, and whether finish
// shows the volume HUD instead of a message. The microphone toggle is not among them.
bool SystemActionCoordinator::showsVolumeHUD(SystemAction::ID id)
{
    switch (id) {
    case ID::setVolume:
    case ID::volumeUp:
    case ID::volumeDown:
    case ID::toggleMute:
    case ID::volume0:
    case ID::volume25:
    case ID::volume50:
    case ID::volume75:
    case ID::volume100:
        return true;
    default:
        return false;
    }
}

void SystemActionCoordinator::setVolume(double level) { perform(SystemAction::byID(ID::setVolume), level); }

void SystemActionCoordinator::perform(const SystemAction& action, std::optional<double> level)
{
    // Read before the palette is hidden, because hiding it can change which program is in front.
    // The value then travels through the question to runOnMain.
    const std::optional<std::int64_t> keepPid = m_host.returnPid ? m_host.returnPid() : std::nullopt;
    if (m_host.isPaletteVisible && m_host.isPaletteVisible() && m_host.hidePalette)
        m_host.hidePalette();
    if (action.id == ID::toggleMicrophoneMute) {
        // A second toggle while one waits for the device would undo the first.
        if (m_isTogglingMicrophone)
            return;
        // Cleared in finish, on success and failure alike. A new path that ends without finish
        // would leave later microphone toggles ignored.
        m_isTogglingMicrophone = true;
    }
    switch (action.confirmation.kind) {
    case Kind::computed:
        quitAll();
        return;
    case Kind::none:
        runConfirmed(action, level, keepPid);
        return;
    case Kind::required:
    case Kind::followsFinder: {
        // The Trash is always asked about: the desktop keeps no preference to skip the question.
        auto self = m_self;
        // The answer may arrive after perform has returned, so the action, level and pid are
        // captured by value.
        ask(action, [self, action, level, keepPid](bool confirmed) {
            if (!*self)
                return;
            if (confirmed)
                (*self)->runConfirmed(action, level, keepPid);
            else if (action.id == ID::toggleMicrophoneMute)
                (*self)->m_isTogglingMicrophone = false;
        });
        return;
    }
    }
}

void SystemActionCoordinator::ask(const SystemAction& action, std::function<void(bool)> answer)
{
    // With no way to ask, the answer is no, so an action that needs consent does not run.
    if (!m_host.present) {
        answer(false);
        return;
    }
    m_host.present(question(action, action.confirmation.title, action.confirmation.message, action.name),
                   [answer = std::move(answer)](int index) { answer(index == 0); });
}

void SystemActionCoordinator::runConfirmed(const SystemAction& action, std::optional<double> level,
                                           std::optional<std::int64_t> keepPid)
{
    if (action.id == ID::setVolume) {
        // Tests whether a level was given, not its value: 0.0 sets the volume to zero, while no
        // level opens the question.
        if (level)
            setVolumeLevel(action, *level);
        else
            askVolume(action);
        return;
    }
    if (SystemActionRunner::runsOnMainThread(action.id)) {
        finish(action, SystemActionRunner::runOnMain(action.id, m_windows, keepPid), std::nullopt);
        return;
    }
    // Local copies keep `this` out of the background work. The shared backends keep the runner
    // alive even if the coordinator goes first.
    auto backends = m_backends;
    auto self = m_self;
    const bool volumeHUD = showsVolumeHUD(action.id);
    m_host.offMain([backends, self, action, volumeHUD]() -> std::function<void()> {
        SystemActionResult result = backends->runner.run(action.id);
        std::optional<AudioVolumeState> volume;
        // The volume is read in the same background step, after the run, so the HUD gets the new
        // state. If the read fails, the result becomes that failure.
        if (result && volumeHUD) {
            auto state = backends->audio.volumeState();
            if (!state)
                result = std::unexpected(SystemActionFailure{state.error()});
            else
                volume = *state;
        }
        return [self, action, result = std::move(result), volume] {
            if (*self)
                (*self)->finish(action, result, volume);
        };
    });
}

// Shows the level read back from the audio control, not the one asked for. The read is tried only
// after a successful set, and `volume` stays empty on either failure.
void SystemActionCoordinator::setVolumeLevel(const SystemAction& action, double level)
{
    auto backends = m_backends;
    auto self = m_self;
    m_host.offMain([backends, self, action, level]() -> std::function<void()> {
        SystemActionResult result = SystemActionOutcome{};
        std::optional<AudioVolumeState> volume;
        if (auto set = backends->audio.setOutputVolume(level); !set) {
            result = std::unexpected(SystemActionFailure{set.error()});
        } else if (auto state = backends->audio.volumeState(); !state) {
            result = std::unexpected(SystemActionFailure{state.error()});
        } else {
            volume = *state;
        }
        return [self, action, result = std::move(result), volume] {
            if (*self)
                (*self)->finish(action, result, volume);
        };
    });
}

// Runs in three steps: read the current volume off the main thread, ask on the main thread, then
// hand the chosen level to setVolumeLevel. If the first read fails, finish shows the failure and
// no question appears.
void SystemActionCoordinator::askVolume(const SystemAction& action)
{
    auto backends = m_backends;
    auto self = m_self;
    m_host.offMain([backends, self, action]() -> std::function<void()> {
        auto current = backends->audio.outputVolume();
        return [self, action, current] {
            if (!*self)
                return;
            SystemActionCoordinator& coordinator = **self;
            if (!current) {
                coordinator.finish(action, std::unexpected(SystemActionFailure{current.error()}), std::nullopt);
                return;
            }
            // Shared by the dialog and the answer callback, which reads the level at the time of
            // the answer. If it opens at 0.5 and stands at 0.8 when index 0 arrives, 0.8 is set.
            auto state = std::make_shared<kit::VolumeState>();
            state->level = *current;
            kit::DialogRequest request;
            request.title = action.name;
            request.symbol = action.sfSymbol;
            request.actions = {{coordinatorText("Set Volume"), kit::DialogAction::Role::standard}, {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
            request.defaultIndex = 0;
            request.cancelIndex = 1;
            request.accessory = state;
            if (!coordinator.m_host.present)
                return;
            coordinator.m_host.present(std::move(request), [self, action, state](int index) {
                if (*self && index == 0)
                    (*self)->setVolumeLevel(action, state->level);
            });
        };
    });
}

// The list is taken once, so the count in the question matches the programs asked to quit; one
// started while the dialog is open is not included. With an empty list nothing is shown.
void SystemActionCoordinator::quitAll()
{
    const std::vector<std::int64_t> applications =
        m_host.quittableApplications ? m_host.quittableApplications() : std::vector<std::int64_t>{};
    if (applications.empty())
        return;
    const SystemAction& action = SystemAction::byID(ID::quitAllApps);
    // One text with the count, so each language gives its own plural forms.
    const QString title =
        QCoreApplication::translate("SystemActionCoordinator", "Quit %n applications?", nullptr, int(applications.size()));
    auto self = m_self;
    if (!m_host.present)
        return;
    m_host.present(question(action, title, coordinatorText("Applications with unsaved changes will ask you to save."), coordinatorText("Quit All")),
                   [self, applications](int index) {
                       if (*self && index == 0 && (*self)->m_host.quitApplications)
                           (*self)->m_host.quitApplications(applications);
                   });
}

void SystemActionCoordinator::finish(const SystemAction& action, const SystemActionResult& result,
                                     std::optional<AudioVolumeState> volume)
{
    // Must precede the failure return below, or a failed toggle would block the next one.
    if (action.id == ID::toggleMicrophoneMute)
        m_isTogglingMicrophone = false;
    if (!result) {
        presentFailure(action, result.error().message);
        return;
    }
    if (showsVolumeHUD(action.id)) {
        if (volume && m_host.showVolumeHUD)
            m_host.showVolumeHUD(volume->volume, volume->muted);
        return;
    }
    // An outcome without a message ends silently. `nothingToDo` changes only the tone, from
    // success to neutral.
    if (result->message && m_host.showMessage)
        m_host.showMessage(*result->message, result->nothingToDo ? kit::DialogTone::neutral : kit::DialogTone::success);
}

void SystemActionCoordinator::presentFailure(const SystemAction& action, const QString& message)
{
    if (!m_host.present)
        return;
    kit::DialogRequest request;
    request.title = coordinatorText("“%1” Failed").arg(action.name);
    request.message = message;
    request.symbol = action.sfSymbol;
    request.tone = kit::DialogTone::danger;
    request.actions = {{coordinatorText("OK"), kit::DialogAction::Role::cancel}};
    // The single button serves as both default and cancel, and the callback is empty because
    // nothing depends on how the dialog closes.
    request.defaultIndex = 0;
    request.cancelIndex = 0;
    m_host.present(std::move(request), [](int) {});
}

} // namespace kv
