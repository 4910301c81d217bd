#pragma once
// The configuration side of a backup: settings values, global shortcuts, the item lists
// (custom commands, quicklinks, window layouts, rooms, custom window sizes) and the launcher's
// lists. Every field at every level is optional; an absent field leaves its part untouched when
// the record is applied. One record type serves the four settings-like entries of a bundle,
// each cut to its category by `slice`.

#include "backup/backup_category.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace kv {

// The JSON type of one settings value.
enum class SettingsValueType { boolean, integer, string, strings };
struct SettingsDataKey {
    const char* key;
    SettingsValueType type;
};
// The keys of the settings values, in the order an apply assigns them.
const std::vector<SettingsDataKey>& settingsDataKeys();

struct SettingsBackup {
    // Key to a value of the key's JSON type; keys outside the list are dropped when decoding.
    using SettingsData = std::map<QString, QJsonValue>;
    using BindingMap = std::map<QString, QJsonObject>;
    struct HotkeyBackup {
        std::optional<QJsonObject> togglePalette;
        std::optional<BindingMap> commands, apps, panes, customCommands, systemActions, windowCommands, quicklinks,
            windowLayouts, windowRooms, customWindowSizes;
        friend bool operator==(const HotkeyBackup&, const HotkeyBackup&) = default;
    };
    struct ApplySummary {
        std::int64_t settingsFields = 0, hotkeys = 0, favorites = 0, hiddenItems = 0, aliases = 0, pinnedEmoji = 0,
                     customCommands = 0, quicklinks = 0, windowLayouts = 0, windowRooms = 0, customWindowSizes = 0;
        ApplySummary& operator+=(const ApplySummary& other);
        bool isEmpty() const;
        friend bool operator==(const ApplySummary&, const ApplySummary&) = default;
    };

    std::optional<SettingsData> settings;
    std::optional<HotkeyBackup> hotkeys;
    // The embedded records in their owners' JSON forms, each checked by its owner when decoded.
    std::optional<QJsonArray> customCommands, quicklinks, windowLayouts, windowRooms, customWindowSizes;
    std::optional<QStringList> favoriteApps, hiddenLauncherItems, hiddenLauncherKinds;
    std::optional<std::map<QString, QString>> launcherAliases;
    std::optional<QStringList> pinnedEmoji;

    friend bool operator==(const SettingsBackup&, const SettingsBackup&) = default;

    QJsonObject toJson() const;
    // The settings-record encoding: sorted keys, indented.
    QByteArray encode() const;
    // Fails as a whole on any value of the wrong type, inside embedded records and bindings too.
    static std::expected<SettingsBackup, QString> decode(const QByteArray& data);
    static std::expected<SettingsBackup, QString> fromJson(const QJsonValue& value);

    // Only the fields of the category; none for the four folder categories.
    std::optional<SettingsBackup> slice(BackupCategory category) const;
    std::int64_t itemCount() const;
};

} // namespace kv
