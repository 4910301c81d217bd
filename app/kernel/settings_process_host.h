#pragma once
// What the settings process controller reaches through the application core: messages and the
// relaunch question in the core's HUD and dialog, links routed through the core, the hot-key
// manager's pause while a shortcut is recorded in Settings, the stores it mirrors, the status
// snapshot and the effects of settings actions. Stores and coordinators that are not part of the
// program yet are left alone: their actions do nothing, their calls answer with a failure and
// their parts of the status keep their initial values. Main thread only.

#include "settings/link/settings_process_controller.h"

#include <functional>
#include <vector>

namespace kv {

class AppCore;
namespace calc {
class CalculatorHistoryStore;
}
class ChatPresetStore;
struct ChatPreset;
class AppSettings;
class LoginItem;

// The calculator history as a mirrored store: each change is on disk before the mirror
// announces it on its next turn, and the peer's store reads the file again. Both processes
// register their own store with it.
SharedStateDomain calculatorHistoryDomain(calc::CalculatorHistoryStore& history);

// Whether the program opens at login: either process may switch the autostart entry, and the
// other one's switch follows what the entry now says. Reading it again never writes it.
SharedStateDomain launchAtLoginDomain(AppSettings& settings, const LoginItem& loginItem);

// --- Quick actions: the custom actions' file, read again when the other process changed it.
class CustomQuickActionStore;
SharedStateDomain customQuickActionsDomain(CustomQuickActionStore& store);

// The chat presets as a mirrored store: each change is in "chat-presets.json" before the store
// publishes it, and the peer's store reads the file again; `reloaded` hears the list the store
// held before that reload.
SharedStateDomain chatPresetsDomain(ChatPresetStore& presets,
                                    std::function<void(const std::vector<ChatPreset>& before)> reloaded = {});

class AppCoreSettingsHost final : public SettingsControllerHost, private SettingsActionEffects {
public:
    explicit AppCoreSettingsHost(AppCore& core) : m_core(core) {}

    // SettingsControllerHost
    void showMessage(const QString& text, bool danger) override;
    void askToRelaunch(std::function<void(bool relaunch)> answer) override;
    void relaunch() override;
    void route(const QUrl& url) override;
    void setRecordingInSettings(bool recording) override;
    void reloadFromDefaults() override;
    std::map<SharedDomain, SharedStateDomain> sharedDomains() override;
    SettingsActionEffects& actionEffects() override { return *this; }
    std::function<void()> runCall(const QUuid& id, const SettingsCall& call, std::function<void(const QJsonValue& event)> onProgress,
                                  std::function<void(SettingsReply)> done) override;
    void settingsProcessGone() override;
    void activateProcess(qint64 pid) override;
    MainAppStatus makeStatus() override;
    Subscription observeStatus(std::function<void()> onChange) override;

private:
    // SettingsActionEffects
    bool launcherRankingHasVisits() override;
    void clearLauncherRanking() override;
    HyperKeyInspection inspectHyperKey(bool diagnostics) override;
    void restartHyperKey() override;
    // --- Cloud sync ---
    bool cloudSyncHasStopReason() override;
    void clearCloudSyncStopReason() override;
    void setCloudSyncEnabledSetting(bool enabled) override;
    void setCloudSyncIncluded(const QString& category, bool included) override;
    void refreshCloudSync() override;
    void renameThisDevice(const QString& name) override;
    void removeSyncDevice(const QString& identifier) override;
    void deleteCloudData() override;
    // --- end cloud sync ---
    // --- Custom commands ---
    bool customCommandExists(const QUuid& id) override;
    void openCustomCommandEditor(const std::optional<QUuid>& id) override;
    void deleteCustomCommand(const QUuid& id) override;
    // --- end custom commands ---
    // --- Quicklinks: editing and deleting confirmed in the settings window happen here ---
    bool quicklinkExists(const QUuid& id) override;
    void openQuicklinkEditor(const std::optional<QUuid>& id) override;
    void deleteQuicklink(const QUuid& id) override;
    bool snippetExists(const QString& id) override;
    void openSnippetEditor(const std::optional<QString>& id) override;
    void createRoom() override;
    bool roomExists(const QUuid& id) override;
    // The room window picker is not built: the settings window offers no such request.
    void editRoomWindows(const QUuid& id) override;
    void deleteRoom(const QUuid& id) override;
    void enterRoom(const QUuid& id) override;
    void runWindowLayout(const QUuid& id) override;
    void deleteWindowLayout(const QUuid& id) override;
    void deleteCustomWindowSize(const QUuid& id) override;
    void deleteCustomQuickAction(const QUuid& id) override;
    void setShortcut(const QJsonValue& action, const std::optional<QJsonValue>& binding) override;
    void clearClipboardHistory() override;
    bool fileIndexIsEnabled() override;
    bool fileIndexNeedsAccess() override;
    void rebuildFileIndexNow() override;
    void refreshFileAccess() override;
    void reloadCalendar() override;
    void downloadDictationModel(const QString& model) override;
    void removeDictationModel(const QString& model, std::function<void(std::optional<QString>)> done) override;
    void showDictationMessage(const QString& text, bool danger) override { showMessage(text, danger); }
    void cancelDictationDownload() override;
    void refreshDictationModels() override;
    void setDictationEnabled(bool enabled) override;
    void setCalendarEnabled(bool enabled) override;
    void startChatGPTSubscription() override;
    void refreshInstalledAI(const QString& kind) override;
    void bumpInstalledAILaunchRevision(const QString& kind) override;
    void discardUnsavedMCPServer(const QUuid& id) override;
    void discardStagedBackup(const QUuid& previewId) override;
    bool settingsFileIsOn() override;
    void stopSettingsFile() override;
    void startSettingsFile(bool readsExistingFile) override;
    // --- Extensions: per-extension settings edited in the settings window ---
    void setExtensionAppearance(const QString& extension, const std::optional<QString>& appearance) override;
    void setExtensionBackground(const QJsonValue& command, bool enabled) override;
    void setExtensionMenuBar(const QJsonValue& command, bool enabled) override;
    void setExtensionPreference(const QString& extension, const QString& key, const std::optional<QJsonValue>& value) override;
    // --- end extensions ---
    void checkForUpdates() override;
    void showSupport() override;
    void showOnboarding() override;

    AppCore& m_core;
};

} // namespace kv
