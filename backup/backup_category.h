#pragma once
// The eight categories a backup is made of, with the raw values written into backup files and
// sent between the two processes, their labels, symbols and tints, and the entry each one has
// in a backup folder; and the things that are never backed up, with the reason shown for each.

#include "launcher/entry_icon.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kv {

enum class BackupCategory { configuration, clipboard, snippets, notes, quicklinks, customCommands, windowManagement, learning };

struct BackupCategoryDescriptor {
    QString label;
    QString symbol;
    IconTint tint = IconTint::gray;
    QString subpath;
};

namespace backup_category {
inline constexpr std::array<BackupCategory, 8> allCases{
    BackupCategory::configuration, BackupCategory::clipboard,      BackupCategory::snippets,
    BackupCategory::notes,         BackupCategory::quicklinks,     BackupCategory::customCommands,
    BackupCategory::windowManagement, BackupCategory::learning};
// The four settings-like categories in the one order exporter and restore take them.
inline constexpr std::array<BackupCategory, 4> settingsOrder{BackupCategory::quicklinks, BackupCategory::customCommands,
                                                             BackupCategory::windowManagement, BackupCategory::configuration};
} // namespace backup_category

QString backupCategoryRawValue(BackupCategory category);
std::optional<BackupCategory> backupCategoryFromRaw(const QString& raw);
// A set as the two processes send it, an array of raw values; none when anything in it is no
// category, so that a message from another version fails as a whole instead of acting on part.
std::optional<std::set<BackupCategory>> backupCategorySetFromRaw(const QJsonValue& value);
BackupCategoryDescriptor backupCategoryDescriptor(BackupCategory category);
// "12 clips"; none for the configuration, which has no count.
std::optional<QString> backupCategoryCountText(BackupCategory category, std::int64_t count);
const std::set<BackupCategory>& allBackupCategories();
std::vector<BackupCategory> orderedBackupCategories(const std::set<BackupCategory>& categories);
bool isBackupFileCategory(BackupCategory category);

enum class BackupExclusion { extensions, quickActions, chatPresets, chatHistory, aiProviders, mcpServers, dictation, credentials };
struct BackupExclusionInfo {
    BackupExclusion exclusion;
    QString label;
    QString symbol;
    IconTint tint;
    QString reason;
};
std::vector<BackupExclusionInfo> backupExclusions();

} // namespace kv
