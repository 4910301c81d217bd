#include "settings/link/settings_action_effects.h"

namespace kv {

namespace {

const QString kEffectP0 = QStringLiteral("_0");
const QString kEffectP1 = QStringLiteral("_1");

std::optional<QString> optionalEffectText(const SettingsAction& action, const QString& key)
{
    auto v = action.value(key);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

} // namespace

bool runSettingsAction(const SettingsAction& action, SettingsActionEffects& e)
{
    using K = SettingsActionKind;
    const auto id = [&] { return action.uuid(kEffectP0).value_or(QUuid()); };
    switch (action.kind()) {
    case K::resetLauncherRanking:
        if (e.launcherRankingHasVisits())
            e.clearLauncherRanking();
        return true; // also when there was nothing to clear
    case K::inspectHyperKey:
        e.inspectHyperKey(action.boolean(QStringLiteral("diagnostics")));
        return true;
    case K::restartHyperKey:
        e.restartHyperKey();
        return true;
    case K::setICloudSyncEnabled:
        if (e.cloudSyncHasStopReason())
            e.clearCloudSyncStopReason();
        e.setCloudSyncEnabledSetting(action.boolean(kEffectP0));
        return false;
    case K::setICloudSyncIncluded:
        e.setCloudSyncIncluded(action.text(kEffectP0), action.boolean(kEffectP1));
        return false;
    case K::refreshICloudSync: e.refreshCloudSync(); return false;
    case K::renameThisMac: e.renameThisDevice(action.text(kEffectP0)); return false;
    case K::removeSyncDevice: e.removeSyncDevice(action.text(kEffectP0)); return false;
    case K::deleteICloudData: e.deleteCloudData(); return false;
    case K::editCustomCommand: {
        auto command = action.uuid(kEffectP0);
        e.openCustomCommandEditor(command && e.customCommandExists(*command) ? command : std::nullopt);
        return false;
    }
    case K::deleteCustomCommand: e.deleteCustomCommand(id()); return false;
    case K::editQuicklink: {
        auto link = action.uuid(kEffectP0);
        e.openQuicklinkEditor(link && e.quicklinkExists(*link) ? link : std::nullopt);
        return false;
    }
    case K::deleteQuicklink: e.deleteQuicklink(id()); return false;
    case K::editSnippet: {
        auto snippet = optionalEffectText(action, kEffectP0);
        e.openSnippetEditor(snippet && e.snippetExists(*snippet) ? snippet : std::nullopt);
        return false;
    }
    case K::createRoom: e.createRoom(); return false;
    case K::editRoomWindows:
        if (e.roomExists(id()))
            e.editRoomWindows(id());
        return false;
    case K::deleteRoom: e.deleteRoom(id()); return false;
    case K::enterRoom: e.enterRoom(id()); return false;
    case K::runWindowLayout: e.runWindowLayout(id()); return false;
    case K::deleteWindowLayout: e.deleteWindowLayout(id()); return false;
    case K::deleteCustomWindowSize: e.deleteCustomWindowSize(id()); return false;
    case K::deleteCustomQuickAction: e.deleteCustomQuickAction(id()); return false;
    case K::setShortcut:
        e.setShortcut(action.payload().value(kEffectP0), action.value(kEffectP1));
        return false;
    case K::clearClipboardHistory: e.clearClipboardHistory(); return false;
    case K::rebuildFileIndex:
        // An index that is off or lacks disk access is left alone.
        if (e.fileIndexIsEnabled() && !e.fileIndexNeedsAccess())
            e.rebuildFileIndexNow();
        return false;
    case K::refreshFileAccess: e.refreshFileAccess(); return false;
    case K::reloadCalendar: e.reloadCalendar(); return false;
    case K::downloadDictationModel: e.downloadDictationModel(action.text(kEffectP0)); return false;
    case K::removeDictationModel:
        e.removeDictationModel(action.text(kEffectP0), [&e](std::optional<QString> error) {
            if (error)
                e.showDictationMessage(*error, true);
        });
        return false;
    case K::cancelDictationDownload: e.cancelDictationDownload(); return false;
    case K::refreshDictationModels: e.refreshDictationModels(); return false;
    case K::refreshInstalledAI:
        if (action.text(kEffectP0) == QLatin1String("codex"))
            e.startChatGPTSubscription();
        else
            e.refreshInstalledAI(action.text(kEffectP0));
        return false;
    case K::installedAILaunchChanged: e.bumpInstalledAILaunchRevision(action.text(kEffectP0)); return false;
    case K::discardUnsavedMCPServer: e.discardUnsavedMCPServer(id()); return false;
    case K::setSettingsFile: {
        const SettingsFileChange change = action.settingsFileChange();
        if (change.kind == SettingsFileChange::Kind::stop)
            e.stopSettingsFile(); // also when already off: the setting is written false again
        else if (!e.settingsFileIsOn())
            e.startSettingsFile(change.importing);
        return false;
    }
    case K::setExtensionAppearance:
        e.setExtensionAppearance(action.text(kEffectP0), optionalEffectText(action, kEffectP1));
        return true;
    case K::setExtensionBackground:
        e.setExtensionBackground(action.payload().value(kEffectP0), action.boolean(kEffectP1));
        return true;
    case K::setExtensionMenuBar:
        e.setExtensionMenuBar(action.payload().value(kEffectP0), action.boolean(kEffectP1));
        return true;
    case K::setExtensionPreference:
        e.setExtensionPreference(action.text(kEffectP0), action.text(QStringLiteral("key")), action.value(QStringLiteral("_2")));
        return false;
    case K::discardBackup: e.discardStagedBackup(id()); return false;
    case K::checkForUpdates: e.checkForUpdates(); return false;
    case K::showSupport: e.showSupport(); return false;
    case K::showOnboarding: e.showOnboarding(); return false;
    }
    return false;
}

} // namespace kv
