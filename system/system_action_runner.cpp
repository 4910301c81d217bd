/*
 * Turns an action's id into one call on the system services, the audio control or the window
 * actions, and the answer into something to show: an outcome with or without text, or a failure
 * carrying a sentence. A caller asks runsOnMainThread first, then takes runOnMain for the ids it
 * accepts and run for the others; an id sent to the wrong one ends in a failure, not in a call.
 * The runner holds references only, so the services and the audio control must outlive it.
 */
#include "system/system_action_runner.h"

#include <QCoreApplication>

namespace kv {
namespace {

using ID = SystemAction::ID;

QString runnerText(const char* text) { return QCoreApplication::translate("SystemActionRunner", text); }

// A success with no text, for actions whose effect is its own answer.
SystemActionOutcome none() { return {}; }
SystemActionOutcome says(const QString& message) { return {message, false}; }
// Still a success, but flagged as having had nothing to do, which the coordinator shows in a
// neutral tone.
SystemActionOutcome notice(const QString& message) { return {message, true}; }

// Carries the error of an expected of whatever value type over to the runner's failure type. Call
// it only once the result is known to hold an error, as error() on a success is undefined.
template <typename T>
std::unexpected<SystemActionFailure> failed(const std::expected<T, QString>& result)
{
    return std::unexpected(SystemActionFailure{result.error()});
}

SystemActionResult plain(const std::expected<void, QString>& result)
{
    if (!result)
        return failed(result);
    return none();
}

} // namespace

SystemActionRunner::SystemActionRunner(SystemServices& services, AudioControl& audio) : m_services(services), m_audio(audio) {}

bool SystemActionRunner::runsOnMainThread(SystemAction::ID id)
{
    // Keep in step with the cases of runOnMain. toggleStageManager is listed although it only gets
    // a refusal there.
    return id == ID::showDesktop || id == ID::hideOtherApps || id == ID::unhideAllApps || id == ID::toggleStageManager;
}

SystemActionResult SystemActionRunner::runOnMain(SystemAction::ID id, WindowActions& windows, std::optional<std::int64_t> keepPid)
{
    switch (id) {
    case ID::showDesktop:
        return windows.showDesktop();
    case ID::hideOtherApps:
        return windows.hideOthers(keepPid);
    case ID::unhideAllApps:
        return windows.unhideAll();
    // Among the ids runsOnMainThread accepts, only toggleStageManager gets here, so the text can
    // speak of Stage Manager alone.
    default:
        return std::unexpected(SystemActionFailure{runnerText("Stage Manager has no counterpart on this desktop.")});
    }
}

SystemActionResult SystemActionRunner::run(SystemAction::ID id)
{
    using Power = SystemServices::Power;
    using Media = SystemServices::MediaKey;
    // There is no default label, so a compiler that warns about unhandled enumerators can point to
    // a new action missing here.
    switch (id) {
    case ID::lockScreen:
        return plain(m_services.lockScreen());
    case ID::sleep:
        return plain(m_services.power(Power::suspend));
    case ID::restart:
        return plain(m_services.power(Power::reboot));
    case ID::shutDown:
        return plain(m_services.power(Power::powerOff));
    case ID::logOut:
        return plain(m_services.logOut());
    case ID::sleepDisplays:
        return plain(m_services.sleepDisplays());
    case ID::showScreenSaver:
        return plain(m_services.showScreenSaver());
    case ID::playPause:
        return plain(m_services.mediaKey(Media::playPause));
    case ID::nextTrack:
        return plain(m_services.mediaKey(Media::next));
    case ID::previousTrack:
        return plain(m_services.mediaKey(Media::previous));
    case ID::toggleMute:
        // Success carries no text for mute and volume; the coordinator shows the new state in its
        // HUD.
        return plain(m_audio.toggleOutputMute());
    case ID::toggleMicrophoneMute: {
        auto muted = m_audio.toggleMicrophoneMute();
        if (!muted)
            return failed(muted);
        // The bool is the state after the toggle, not before it: true reads as muted.
        return says(*muted ? runnerText("Microphone Muted") : runnerText("Microphone Unmuted"));
    }
    case ID::volumeUp:
    case ID::volumeDown:
        // One body for both directions: the comparison gives true for volumeUp and false for
        // volumeDown.
        return plain(m_audio.stepVolume(id == ID::volumeUp));
    // Levels are fractions of full volume, so 25 per cent goes out as 0.25 and 100 as 1.0.
    case ID::volume0:
        return plain(m_audio.setOutputVolume(0));
    case ID::volume25:
        return plain(m_audio.setOutputVolume(0.25));
    case ID::volume50:
        return plain(m_audio.setOutputVolume(0.5));
    case ID::volume75:
        return plain(m_audio.setOutputVolume(0.75));
    case ID::volume100:
        return plain(m_audio.setOutputVolume(1.0));
    case ID::toggleAppearance: {
        auto dark = m_services.toggleDarkAppearance();
        if (!dark)
            return failed(dark);
        return says(*dark ? runnerText("Dark Appearance") : runnerText("Light Appearance"));
    }
    case ID::openTrash:
        return plain(m_services.openTrash());
    case ID::emptyTrash: {
        auto removed = m_services.emptyTrash();
        if (!removed)
            return failed(removed);
        // Removing nothing is a success as well, only worded as a notice. The count decides the
        // branch and isn't shown.
        return *removed > 0 ? says(runnerText("Trash Emptied")) : notice(runnerText("Trash Is Already Empty"));
    }
    case ID::ejectAllDisks: {
        auto ejected = m_services.ejectAllDisks();
        if (!ejected)
            return failed(ejected);
        // One text with the count, so each language gives its own plural forms.
        return *ejected > 0 ? says(QCoreApplication::translate("SystemActionRunner", "%n Disks Ejected", nullptr, *ejected))
                            : notice(runnerText("No Disks to Eject"));
    }
    case ID::toggleHiddenFiles: {
        auto shown = m_services.toggleHiddenFiles();
        if (!shown)
            return failed(shown);
        return says(*shown ? runnerText("Hidden Files Shown") : runnerText("Hidden Files Hidden"));
    }
    case ID::dismissNotifications: {
        auto dismissed = m_services.dismissNotifications();
        if (!dismissed)
            return failed(dismissed);
        return *dismissed > 0 ? says(runnerText("Notifications Dismissed")) : notice(runnerText("No Notifications"));
    }
    case ID::toggleBluetooth: {
        auto on = m_services.toggleBluetooth();
        if (!on)
            return failed(on);
        return says(*on ? runnerText("Bluetooth On") : runnerText("Bluetooth Off"));
    }
    // Named one by one and left to the failure below. The window actions need a WindowActions,
    // which run isn't given, and the first two are handled before the runner is reached.
    case ID::setVolume:
    case ID::quitAllApps:
    case ID::showDesktop:
    case ID::hideOtherApps:
    case ID::unhideAllApps:
    case ID::toggleStageManager:
        break;
    }
    return std::unexpected(SystemActionFailure{runnerText("This action can't run here.")});
}

} // namespace kv
