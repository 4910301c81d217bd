/*
 * Lets a test see which effects the settings actions ask for, without carrying any of them out.
 * Commands append one line of text to a shared list, in call order, while plain queries return
 * preset fields and leave no trace in it. The two sides are not connected: a command never changes
 * what a query answers, so a test that needs a new answer sets the field itself. Only the hyper
 * key inspection and the removal of a dictation model do both, as they log the call and also hand
 * back a preset result.
 */
#pragma once
// A recording stand-in for the owners of settings actions (tests only): every call is logged
// as "name(arguments)", and the queries answer what the test set.
#include "settings/link/settings_action_effects.h"

#include <QStringList>

namespace kv::testing {

class RecordingActionEffects final : public SettingsActionEffects {
public:
    // Arguments are joined by a bare comma, with no space, quotes or escaping, so expected strings
    // must match exactly, as in "setCloudSyncIncluded(notes,true)". A call without arguments keeps
    // its empty brackets.
    QStringList calls;
    // One flag, exists, answers for custom commands, quicklinks, snippets and rooms alike, so a
    // test can't have one of them present and another absent at the same moment. Only indexEnabled
    // starts out true.
    bool hasVisits = false, hasStopReason = false, exists = false, indexEnabled = true, indexNeedsAccess = false, fileOn = false;
    // Passed to the callback of removeDictationModel(). Left unset, it reports no error.
    std::optional<QString> removeError;
    std::optional<QJsonObject> takeover; // what an inspection finds

    bool launcherRankingHasVisits() override { return hasVisits; }
    // Leaves hasVisits as it was, so launcherRankingHasVisits() gives the same answer after the
    // clearing.
    void clearLauncherRanking() override { calls << QStringLiteral("clearLauncherRanking(") + QStringLiteral(")"); }
    HyperKeyInspection inspectHyperKey(bool diagnostics) override
    {
        // Logged even though it returns an answer, so it shows up in calls among the commands.
        calls << QStringLiteral("inspectHyperKey(") + (diagnostics ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")");
        HyperKeyInspection found{takeover, std::nullopt};
        // With no takeover set, the diagnostics still carry the key, with an empty object as its
        // value, while the takeover field of the result stays unset. Without the diagnostics flag,
        // that part stays unset too.
        if (diagnostics)
            found.diagnostics = QJsonObject{{QStringLiteral("takeover"), takeover.value_or(QJsonObject())}};
        return found;
    }
    void restartHyperKey() override { calls << QStringLiteral("restartHyperKey(") + QStringLiteral(")"); }
    bool cloudSyncHasStopReason() override { return hasStopReason; }
    // Doesn't reset hasStopReason. Code that asks again after clearing still gets the preset
    // answer.
    void clearCloudSyncStopReason() override { calls << QStringLiteral("clearCloudSyncStopReason(") + QStringLiteral(")"); }
    void setCloudSyncEnabledSetting(bool enabled) override { calls << QStringLiteral("setCloudSyncEnabledSetting(") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void setCloudSyncIncluded(const QString& category, bool included) override { calls << QStringLiteral("setCloudSyncIncluded(") + category + QStringLiteral(",") + (included ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void refreshCloudSync() override { calls << QStringLiteral("refreshCloudSync(") + QStringLiteral(")"); }
    void renameThisDevice(const QString& name) override { calls << QStringLiteral("renameThisDevice(") + name + QStringLiteral(")"); }
    void removeSyncDevice(const QString& identifier) override { calls << QStringLiteral("removeSyncDevice(") + identifier + QStringLiteral(")"); }
    void deleteCloudData() override { calls << QStringLiteral("deleteCloudData(") + QStringLiteral(")"); }
    // The identifier is ignored and the query is not logged, so a test can't tell from this class
    // which item was asked about.
    bool customCommandExists(const QUuid&) override { return exists; }
    // A missing identifier is logged as "none". A present one appears in Qt's form without braces,
    // 36 characters long, so expected strings must be built with the same option.
    void openCustomCommandEditor(const std::optional<QUuid>& id) override { calls << QStringLiteral("openCustomCommandEditor(") + (id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("none")) + QStringLiteral(")"); }
    // The item still counts as present afterwards, because exists is not touched.
    void deleteCustomCommand(const QUuid& id) override { calls << QStringLiteral("deleteCustomCommand(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    bool quicklinkExists(const QUuid&) override { return exists; }
    void openQuicklinkEditor(const std::optional<QUuid>& id) override { calls << QStringLiteral("openQuicklinkEditor(") + (id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("none")) + QStringLiteral(")"); }
    void deleteQuicklink(const QUuid& id) override { calls << QStringLiteral("deleteQuicklink(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    bool snippetExists(const QString&) override { return exists; }
    // Snippet identifiers are free text, so one that reads "none" would give the same line as a
    // missing one.
    void openSnippetEditor(const std::optional<QString>& id) override { calls << QStringLiteral("openSnippetEditor(") + id.value_or(QStringLiteral("none")) + QStringLiteral(")"); }
    void createRoom() override { calls << QStringLiteral("createRoom(") + QStringLiteral(")"); }
    bool roomExists(const QUuid&) override { return exists; }
    void editRoomWindows(const QUuid& id) override { calls << QStringLiteral("editRoomWindows(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void deleteRoom(const QUuid& id) override { calls << QStringLiteral("deleteRoom(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void enterRoom(const QUuid& id) override { calls << QStringLiteral("enterRoom(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void runWindowLayout(const QUuid& id) override { calls << QStringLiteral("runWindowLayout(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void deleteWindowLayout(const QUuid& id) override { calls << QStringLiteral("deleteWindowLayout(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void deleteCustomWindowSize(const QUuid& id) override { calls << QStringLiteral("deleteCustomWindowSize(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void deleteCustomQuickAction(const QUuid& id) override { calls << QStringLiteral("deleteCustomQuickAction(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    // JSON arguments are not written out. The first is always the word "json", and the binding
    // shows only whether it was given, so setting one logs "setShortcut(json,value)" and removing
    // it "setShortcut(json,none)". A JSON null that is passed in counts as given.
    void setShortcut(const QJsonValue&, const std::optional<QJsonValue>& binding) override { calls << QStringLiteral("setShortcut(") + QStringLiteral("json") + QStringLiteral(",") + (binding ? QStringLiteral("value") : QStringLiteral("none")) + QStringLiteral(")"); }
    void clearClipboardHistory() override { calls << QStringLiteral("clearClipboardHistory(") + QStringLiteral(")"); }
    bool fileIndexIsEnabled() override { return indexEnabled; }
    bool fileIndexNeedsAccess() override { return indexNeedsAccess; }
    void rebuildFileIndexNow() override { calls << QStringLiteral("rebuildFileIndexNow(") + QStringLiteral(")"); }
    void refreshFileAccess() override { calls << QStringLiteral("refreshFileAccess(") + QStringLiteral(")"); }
    void reloadCalendar() override { calls << QStringLiteral("reloadCalendar(") + QStringLiteral(")"); }
    void downloadDictationModel(const QString& model) override { calls << QStringLiteral("downloadDictationModel(") + model + QStringLiteral(")"); }
    // The text goes in as it is, so a message that contains a comma can't be split back into its
    // arguments.
    void showDictationMessage(const QString& text, bool danger) override { calls << QStringLiteral("showDictationMessage(") + text + QStringLiteral(",") + (danger ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void cancelDictationDownload() override { calls << QStringLiteral("cancelDictationDownload(") + QStringLiteral(")"); }
    void refreshDictationModels() override { calls << QStringLiteral("refreshDictationModels(") + QStringLiteral(")"); }
    void startChatGPTSubscription() override { calls << QStringLiteral("startChatGPTSubscription(") + QStringLiteral(")"); }
    void refreshInstalledAI(const QString& kind) override { calls << QStringLiteral("refreshInstalledAI(") + kind + QStringLiteral(")"); }
    void bumpInstalledAILaunchRevision(const QString& kind) override { calls << QStringLiteral("bumpInstalledAILaunchRevision(") + kind + QStringLiteral(")"); }
    void discardUnsavedMCPServer(const QUuid& id) override { calls << QStringLiteral("discardUnsavedMCPServer(") + id.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    void discardStagedBackup(const QUuid& previewId) override { calls << QStringLiteral("discardStagedBackup(") + previewId.toString(QUuid::WithoutBraces) + QStringLiteral(")"); }
    bool settingsFileIsOn() override { return fileOn; }
    // Neither stopping nor starting changes fileOn, so settingsFileIsOn() keeps its preset answer
    // across both.
    void stopSettingsFile() override { calls << QStringLiteral("stopSettingsFile(") + QStringLiteral(")"); }
    void startSettingsFile(bool importing) override { calls << QStringLiteral("startSettingsFile(") + (importing ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void setExtensionAppearance(const QString& extension, const std::optional<QString>& appearance) override { calls << QStringLiteral("setExtensionAppearance(") + extension + QStringLiteral(",") + appearance.value_or(QStringLiteral("none")) + QStringLiteral(")"); }
    // The log doesn't show which extension was meant, only that the call was made and whether it
    // turned the feature on. The same holds for the menu bar call.
    void setExtensionBackground(const QJsonValue&, bool enabled) override { calls << QStringLiteral("setExtensionBackground(") + QStringLiteral("json") + QStringLiteral(",") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void setExtensionMenuBar(const QJsonValue&, bool enabled) override { calls << QStringLiteral("setExtensionMenuBar(") + QStringLiteral("json") + QStringLiteral(",") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    // The extension and the key are logged in full, but of the value only its presence: "value"
    // when one is set and "none" when it is taken away.
    void setExtensionPreference(const QString& extension, const QString& key, const std::optional<QJsonValue>& value) override { calls << QStringLiteral("setExtensionPreference(") + extension + QStringLiteral(",") + key + QStringLiteral(",") + (value ? QStringLiteral("value") : QStringLiteral("none")) + QStringLiteral(")"); }
    void checkForUpdates() override { calls << QStringLiteral("checkForUpdates(") + QStringLiteral(")"); }
    void showSupport() override { calls << QStringLiteral("showSupport(") + QStringLiteral(")"); }
    void showOnboarding() override { calls << QStringLiteral("showOnboarding(") + QStringLiteral(")"); }
    void setDictationEnabled(bool enabled) override { calls << QStringLiteral("setDictationEnabled(") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    void setCalendarEnabled(bool enabled) override { calls << QStringLiteral("setCalendarEnabled(") + (enabled ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"); }
    // The callback runs once, before this method returns, so a test needs no event loop to see the
    // result. Code that relies on a later reply is not exercised by it.
    void removeDictationModel(const QString& model, std::function<void(std::optional<QString> error)> done) override
    {
        // Logged before the callback runs, so that effects started from inside it come later in
        // the list.
        calls << QStringLiteral("removeDictationModel(") + model + QStringLiteral(")");
        // The callback must not be empty, since calling an empty std::function throws.
        done(removeError);
    }
};

} // namespace kv::testing
