/*
 * Carries out one decoded settings action by calling the matching operations on
 * SettingsActionEffects. Each case unpacks the payload, in some cases asks the effects about
 * current state first, and makes its calls in order. The outcome tells the caller whether to
 * publish the status at once and carries a hyper-key inspection when the action made one; a
 * default outcome asks for neither. No state is kept here between actions.
 */
#include "settings/link/settings_action_effects.h"

namespace kv {

namespace {

const QString kEffectP0 = QStringLiteral("_0");
const QString kEffectP1 = QStringLiteral("_1");

// Keeps an absent member apart from an empty string, which action.text() would merge into one.
std::optional<QString> optionalEffectText(const SettingsAction& action, const QString& key)
{
    auto v = action.value(key);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

} // namespace

SettingsActionOutcome runSettingsAction(const SettingsAction& action, SettingsActionEffects& e)
{
    const auto atOnce = [] { return SettingsActionOutcome{true, std::nullopt}; };
    using K = SettingsActionKind;
    // For members that decoding requires. A missing or unreadable UUID becomes the null QUuid,
    // which is passed on like any other id, so the cases with an optional id call action.uuid()
    // themselves.
    const auto id = [&] { return action.uuid(kEffectP0).value_or(QUuid()); };
    switch (action.kind()) {
    case K::resetLauncherRanking:
        if (e.launcherRankingHasVisits())
            e.clearLauncherRanking();
        return atOnce(); // also when there was nothing to clear
    case K::inspectHyperKey:
        return SettingsActionOutcome{true, e.inspectHyperKey(action.boolean(QStringLiteral("diagnostics")))};
    case K::restartHyperKey:
        e.restartHyperKey();
        // Inspected after the restart, so the result describes the restarted hyper key; full
        // diagnostics are requested here whatever the payload holds.
        return SettingsActionOutcome{true, e.inspectHyperKey(true)};
    case K::setICloudSyncEnabled:
        // The old stop reason goes before the setting is written, and this happens for switching
        // off as well as on.
        if (e.cloudSyncHasStopReason())
            e.clearCloudSyncStopReason();
        e.setCloudSyncEnabledSetting(action.boolean(kEffectP0));
        return {};
    case K::setICloudSyncIncluded:
        e.setCloudSyncIncluded(action.text(kEffectP0), action.boolean(kEffectP1));
        return {};
    case K::refreshICloudSync: e.refreshCloudSync(); return {};
    case K::renameThisMac: e.renameThisDevice(action.text(kEffectP0)); return {};
    case K::removeSyncDevice: e.removeSyncDevice(action.text(kEffectP0)); return {};
    case K::deleteICloudData: e.deleteCloudData(); return {};
    case K::editCustomCommand: {
        auto command = action.uuid(kEffectP0);
        // An id whose command no longer exists is treated like no id: the editor opens on a new
        // item instead of on something already deleted. Quicklinks and snippets follow the same
        // rule.
        e.openCustomCommandEditor(command && e.customCommandExists(*command) ? command : std::nullopt);
        return {};
    }
    case K::deleteCustomCommand: e.deleteCustomCommand(id()); return {};
    case K::editQuicklink: {
        auto link = action.uuid(kEffectP0);
        e.openQuicklinkEditor(link && e.quicklinkExists(*link) ? link : std::nullopt);
        return {};
    }
    case K::deleteQuicklink: e.deleteQuicklink(id()); return {};
    case K::editSnippet: {
        auto snippet = optionalEffectText(action, kEffectP0);
        e.openSnippetEditor(snippet && e.snippetExists(*snippet) ? snippet : std::nullopt);
        return {};
    }
    case K::createRoom: e.createRoom(); return {};
    case K::editRoomWindows:
        // A room that is gone is ignored here, with no fallback to a new one as in the editors
        // above.
        if (e.roomExists(id()))
            e.editRoomWindows(id());
        return {};
    case K::deleteRoom: e.deleteRoom(id()); return {};
    case K::enterRoom: e.enterRoom(id()); return {};
    case K::runWindowLayout: e.runWindowLayout(id()); return {};
    case K::deleteWindowLayout: e.deleteWindowLayout(id()); return {};
    case K::deleteCustomWindowSize: e.deleteCustomWindowSize(id()); return {};
    case K::deleteCustomQuickAction: e.deleteCustomQuickAction(id()); return {};
    case K::setShortcut:
        // The first value is handed over as raw JSON. The second stays optional because its
        // absence means removing the binding.
        e.setShortcut(action.payload().value(kEffectP0), action.value(kEffectP1));
        return {};
    case K::clearClipboardHistory: e.clearClipboardHistory(); return {};
    case K::rebuildFileIndex:
        // An index that is off or lacks disk access is left alone.
        if (e.fileIndexIsEnabled() && !e.fileIndexNeedsAccess())
            e.rebuildFileIndexNow();
        return {};
    case K::refreshFileAccess: e.refreshFileAccess(); return {};
    case K::reloadCalendar: e.reloadCalendar(); return {};
    case K::downloadDictationModel: e.downloadDictationModel(action.text(kEffectP0)); return {};
    case K::removeDictationModel:
        // The callback holds e by reference and may run after this function has returned, so the
        // effects object must outlive the removal. Only a failure shows a message; success passes
        // no error and stays silent.
        e.removeDictationModel(action.text(kEffectP0), [&e](std::optional<QString> error) {
            if (error)
                e.showDictationMessage(*error, true);
        });
        return {};
    case K::cancelDictationDownload: e.cancelDictationDownload(); return {};
    case K::refreshDictationModels: e.refreshDictationModels(); return {};
    case K::refreshInstalledAI:
        // "codex" starts the ChatGPT subscription in place of the refresh; every other kind is
        // refreshed by its name.
        if (action.text(kEffectP0) == QLatin1String("codex"))
            e.startChatGPTSubscription();
        else
            e.refreshInstalledAI(action.text(kEffectP0));
        return {};
    case K::installedAILaunchChanged: e.bumpInstalledAILaunchRevision(action.text(kEffectP0)); return {};
    case K::discardUnsavedMCPServer: e.discardUnsavedMCPServer(id()); return {};
    case K::setSettingsFile: {
        const SettingsFileChange change = action.settingsFileChange();
        if (change.kind == SettingsFileChange::Kind::stop)
            e.stopSettingsFile(); // also when already off: the setting is written false again
        else if (!e.settingsFileIsOn())
            e.startSettingsFile(change.importing);
        return {};
    }
    case K::setExtensionAppearance: {
        // Without "_1" the override is passed on as nullopt. With it, only the symbol's name is
        // taken out of the object.
        auto appearance = action.value(kEffectP1);
        e.setExtensionAppearance(action.text(kEffectP0),
                                 appearance ? std::optional<QString>(appearance->toObject().value(QStringLiteral("symbol")).toString()) : std::nullopt);
        return atOnce();
    }
    case K::setExtensionBackground:
        e.setExtensionBackground(action.payload().value(kEffectP0), action.boolean(kEffectP1));
        return atOnce();
    case K::setExtensionMenuBar:
        e.setExtensionMenuBar(action.payload().value(kEffectP0), action.boolean(kEffectP1));
        return atOnce();
    case K::setExtensionPreference:
        // The middle member is labelled "key", not "_1", matching the shape checked in decoding.
        // An absent "_2" is passed on as nullopt, distinct from any value.
        e.setExtensionPreference(action.text(kEffectP0), action.text(QStringLiteral("key")), action.value(QStringLiteral("_2")));
        return {};
    case K::discardBackup: e.discardStagedBackup(id()); return {};
    case K::checkForUpdates: e.checkForUpdates(); return {};
    case K::showSupport: e.showSupport(); return {};
    case K::showOnboarding: e.showOnboarding(); return {};
    case K::setDictationEnabled: e.setDictationEnabled(action.boolean(kEffectP0)); return {};
    case K::setCalendarEnabled: e.setCalendarEnabled(action.boolean(kEffectP0)); return {};
    }
    // Reached only by a kind outside the enumerators. With no default label in the switch,
    // compilers can warn when a new kind has no case.
    return {};
}

} // namespace kv
