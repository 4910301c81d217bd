#pragma once
// What each settings action does in the main application, routed to the owners of the
// operations through one narrow interface per owner group. The application core implements
// them by forwarding to its stores and coordinators; owners that run slow work (deleting cloud
// data, downloading or removing a dictation model, deleting a quicklink) start it themselves
// and return at once. Main thread only.
#include "settings/link/settings_action.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace kv {

// The last hyper-key inspection the settings window asked for: the keyboards whose key is taken
// over (and the likely culprits), and the full diagnosis when one was asked for. Kept by the
// settings process controller and copied into every status snapshot.
struct HyperKeyInspection {
    std::optional<QJsonObject> takeover;
    std::optional<QJsonObject> diagnostics;
    bool operator==(const HyperKeyInspection&) const = default;
};

class SettingsActionEffects {
public:
    virtual ~SettingsActionEffects() = default;

    // Launcher ranking
    virtual bool launcherRankingHasVisits() = 0;
    virtual void clearLauncherRanking() = 0;
    // Hyper key
    // With `diagnostics`, the conflict diagnosis (its takeover, else the takeover scan's);
    // without, the takeover scan only.
    virtual HyperKeyInspection inspectHyperKey(bool diagnostics) = 0;
    // Stops the hyper key and starts it again from the settings.
    virtual void restartHyperKey() = 0;
    // Cloud sync
    virtual bool cloudSyncHasStopReason() = 0;
    virtual void clearCloudSyncStopReason() = 0;
    virtual void setCloudSyncEnabledSetting(bool enabled) = 0;
    virtual void setCloudSyncIncluded(const QString& category, bool included) = 0;
    virtual void refreshCloudSync() = 0;
    virtual void renameThisDevice(const QString& name) = 0;
    virtual void removeSyncDevice(const QString& identifier) = 0;
    virtual void deleteCloudData() = 0;
    // Editors: with none, the editor opens on a new item.
    virtual bool customCommandExists(const QUuid& id) = 0;
    virtual void openCustomCommandEditor(const std::optional<QUuid>& id) = 0;
    virtual void deleteCustomCommand(const QUuid& id) = 0;
    virtual bool quicklinkExists(const QUuid& id) = 0;
    virtual void openQuicklinkEditor(const std::optional<QUuid>& id) = 0;
    virtual void deleteQuicklink(const QUuid& id) = 0;
    virtual bool snippetExists(const QString& id) = 0;
    virtual void openSnippetEditor(const std::optional<QString>& id) = 0;
    // Rooms and windows
    virtual void createRoom() = 0;
    virtual bool roomExists(const QUuid& id) = 0;
    virtual void editRoomWindows(const QUuid& id) = 0;
    virtual void deleteRoom(const QUuid& id) = 0;
    virtual void enterRoom(const QUuid& id) = 0;
    virtual void runWindowLayout(const QUuid& id) = 0;
    virtual void deleteWindowLayout(const QUuid& id) = 0;
    virtual void deleteCustomWindowSize(const QUuid& id) = 0;
    virtual void deleteCustomQuickAction(const QUuid& id) = 0;
    // Hot keys: the action and binding in their JSON forms; no binding removes it.
    virtual void setShortcut(const QJsonValue& action, const std::optional<QJsonValue>& binding) = 0;
    // Clipboard, files, calendar
    virtual void clearClipboardHistory() = 0;
    virtual bool fileIndexIsEnabled() = 0;
    virtual bool fileIndexNeedsAccess() = 0;
    virtual void rebuildFileIndexNow() = 0;
    virtual void refreshFileAccess() = 0;
    virtual void reloadCalendar() = 0;
    // Dictation models; `done` gets the failure's description, if any.
    virtual void downloadDictationModel(const QString& model) = 0;
    virtual void removeDictationModel(const QString& model, std::function<void(std::optional<QString> error)> done) = 0;
    virtual void showDictationMessage(const QString& text, bool danger) = 0;
    virtual void cancelDictationDownload() = 0;
    virtual void refreshDictationModels() = 0;
    // Installed AI
    virtual void startChatGPTSubscription() = 0;
    virtual void refreshInstalledAI(const QString& kind) = 0;
    virtual void bumpInstalledAILaunchRevision(const QString& kind) = 0;
    // MCP, backup
    virtual void discardUnsavedMCPServer(const QUuid& id) = 0;
    virtual void discardStagedBackup(const QUuid& previewId) = 0;
    // Settings file
    virtual bool settingsFileIsOn() = 0;
    virtual void stopSettingsFile() = 0;
    virtual void startSettingsFile(bool importing) = 0;
    // Extensions: command references and preference values in their JSON forms.
    virtual void setExtensionAppearance(const QString& extension, const std::optional<QString>& appearance) = 0;
    virtual void setExtensionBackground(const QJsonValue& command, bool enabled) = 0;
    virtual void setExtensionMenuBar(const QJsonValue& command, bool enabled) = 0;
    virtual void setExtensionPreference(const QString& extension, const QString& key, const std::optional<QJsonValue>& value) = 0;
    // Application
    virtual void checkForUpdates() = 0;
    virtual void showSupport() = 0;
    virtual void showOnboarding() = 0;
    // The dictation switch: the main program asks before switching it on.
    virtual void setDictationEnabled(bool enabled) = 0;
    // Switching the calendar on asks the user first.
    virtual void setCalendarEnabled(bool enabled) = 0;
};

struct SettingsActionOutcome {
    bool publishStatusAtOnce = false;
    // A new hyper-key inspection, for the actions that make one.
    std::optional<HyperKeyInspection> inspection;
};

// Runs one action's effect.
SettingsActionOutcome runSettingsAction(const SettingsAction& action, SettingsActionEffects& effects);

} // namespace kv
