#pragma once
// The bodies of an export and of the first half of a restore, meant to run off the main
// thread, with the preview a prepared backup is described by and the texts of the dialogs that
// report them. The flows with their panels and dialogs belong to the program (app/features/backup_app).

#include "backup/archive/backup_archive.h"
#include "backup/backup_check.h"
#include "backup/backup_composer.h"

#include <QDate>
#include <QJsonObject>
#include <QUuid>

#include <expected>
#include <optional>

namespace kv {

struct BackupPreview {
    QUuid id;
    BackupManifest manifest;
    std::int64_t customCommands = 0;
    std::int64_t globalShortcuts = 0;
    QJsonObject toJson() const;
    static std::optional<BackupPreview> fromJson(const QJsonValue& value);
};

struct PreparedBackup {
    BackupStaging staging;
    BackupPreview preview;
    // Entries of the file that were left out because their paths lead outside the bundle.
    QStringList skipped;
};

namespace BackupActions {

inline constexpr const char* kBackupExtension = "kestrova";

// "Kestrova-2026-12-15.kestrova".
QString proposedFileName(const QString& baseName, const QString& extension, const QDate& today);

// Stages, composes and packs; the staging folder never outlives the call. Errors carry the
// sentence the user reads. `stop`, once woken (the program quits), ends it as a failure that
// leaves nothing behind.
std::expected<BackupComposer::Result, QString> exportBody(const BackupComposer::Plan& plan, const QString& destination,
                                                         const QString& workFolder, const WakeSignal* stop = nullptr);
// Stages and unpacks the file, tests its manifest and that every category it lists reads whole,
// and counts the executable commands it holds; on failure the staging folder is gone.
std::expected<PreparedBackup, QString> prepareBody(const QString& file, const QUuid& id, const QString& workFolder,
                                                   const BackupCheckLimits& limits = {});

// The sentence a restore adds when entries of the file were left out, naming them; none when
// nothing was.
std::optional<QString> skippedEntriesMessage(const QStringList& skipped);

// The confirmation asked before custom commands or their shortcuts are restored; none when
// there is nothing to confirm.
std::optional<QString> executableImportMessage(std::int64_t customCommands, std::int64_t globalShortcuts);

} // namespace BackupActions

} // namespace kv
