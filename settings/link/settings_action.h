#pragma once
// The one-way requests the settings window makes of the main application. Each action is a kind
// and its payload object in the wire's case form; the payload is checked against the kind's
// shape when it is read, so an action that decodes has every value its kind needs. Values whose
// types belong to other features (hot-key bindings, extension references, preference values)
// are kept as their JSON and read by the feature that runs the action.
#include "settings/link/wire_json.h"

#include <array>

namespace kv {

enum class SettingsActionKind {
    resetLauncherRanking,
    inspectHyperKey,
    restartHyperKey,
    setICloudSyncEnabled,
    setICloudSyncIncluded,
    refreshICloudSync,
    renameThisMac,
    removeSyncDevice,
    deleteICloudData,
    editCustomCommand,
    deleteCustomCommand,
    editQuicklink,
    deleteQuicklink,
    editSnippet,
    createRoom,
    editRoomWindows,
    deleteRoom,
    enterRoom,
    runWindowLayout,
    deleteWindowLayout,
    deleteCustomWindowSize,
    deleteCustomQuickAction,
    setShortcut,
    clearClipboardHistory,
    rebuildFileIndex,
    refreshFileAccess,
    reloadCalendar,
    downloadDictationModel,
    removeDictationModel,
    cancelDictationDownload,
    refreshDictationModels,
    refreshInstalledAI,
    installedAILaunchChanged,
    discardUnsavedMCPServer,
    setSettingsFile,
    setExtensionAppearance,
    setExtensionBackground,
    setExtensionMenuBar,
    setExtensionPreference,
    discardBackup,
    checkForUpdates,
    showSupport,
    showOnboarding,
    setDictationEnabled,
    setCalendarEnabled,
};
inline constexpr int kSettingsActionKindCount = 45;

QString rawValue(SettingsActionKind kind);

// Turning the human-editable settings file off, or on (reading it into the live settings when
// `importing` and a file exists, else writing it from them).
struct SettingsFileChange {
    enum class Kind { stop, start };
    Kind kind = Kind::stop;
    bool importing = false;
    bool operator==(const SettingsFileChange&) const = default;
};
QJsonObject encodeSettingsFileChange(const SettingsFileChange& change);
wire::Decoded<SettingsFileChange> decodeSettingsFileChange(const QJsonValue& value, const wire::Path& path = {});

class SettingsAction {
public:
    SettingsAction() = default;
    // A kind without payload.
    static SettingsAction make(SettingsActionKind kind) { return SettingsAction(kind, {}); }
    // A kind with its payload members ("_0", "_1", or their labels). Not checked: the reader
    // checks what comes from the peer.
    static SettingsAction make(SettingsActionKind kind, QJsonObject payload) { return SettingsAction(kind, std::move(payload)); }

    SettingsActionKind kind() const { return m_kind; }
    const QJsonObject& payload() const { return m_payload; }

    // Typed reads of payload members that decoding has already checked.
    bool boolean(const QString& key) const { return m_payload.value(key).toBool(); }
    QString text(const QString& key) const { return m_payload.value(key).toString(); }
    std::optional<QUuid> uuid(const QString& key) const;
    std::optional<QJsonValue> value(const QString& key) const { return wire::optionalMember(m_payload, key); }
    SettingsFileChange settingsFileChange() const;

    bool operator==(const SettingsAction&) const = default;

private:
    SettingsAction(SettingsActionKind kind, QJsonObject payload) : m_kind(kind), m_payload(std::move(payload)) {}
    SettingsActionKind m_kind = SettingsActionKind::resetLauncherRanking;
    QJsonObject m_payload;
};

QJsonObject encodeSettingsAction(const SettingsAction& action);
wire::Decoded<SettingsAction> decodeSettingsAction(const QJsonValue& value, const wire::Path& path = {});

} // namespace kv
