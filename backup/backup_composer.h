#pragma once
// Turns the ticked categories into a bundle folder in two steps: `plan` takes from the live
// stores, on the main thread, everything only that thread may read (settings entries already cut
// and encoded, learning records encoded, the locations of the clipboard database and of the
// snippet and note folders); `compose` then touches nothing but files and runs on any thread.

#include "backup/backup_bundle.h"
#include "backup/backup_stores.h"
#include "platform/fd_io.h"

#include <expected>
#include <map>
#include <optional>
#include <set>

namespace kv {

namespace BackupComposer {

struct Plan {
    struct File {
        QByteArray data;
        std::int64_t count = 0;
    };
    std::set<BackupCategory> categories;
    QString appVersion;
    std::map<BackupCategory, File> files;
    std::optional<QString> clipboardDatabase;
    std::optional<QString> snippetsDirectory;
    std::optional<QString> notesDirectory;
    std::map<BackupBundle::LearningPart, QByteArray> learning;
    std::int64_t learningRecords = 0;
};

struct Result {
    BackupManifest manifest;
    std::int64_t missingImages = 0;
};

Plan plan(const std::set<BackupCategory>& categories, const BackupLiveStores& stores, const QString& appVersion);
// Writes the plan; the first error ends it, and no manifest is written then.
// `stop`, once woken (the program quits), ends it as a failure between two files.
std::expected<Result, BackupFileError> compose(const Plan& plan, const BackupBundle& bundle, const WakeSignal* stop = nullptr);
// (written, missing); a database that cannot be opened or read gives (0, 0).
std::expected<std::pair<std::int64_t, std::int64_t>, BackupFileError> exportClipboard(const QString& database, const BackupBundle& bundle);
// The number of ".md" files with safe names copied; 0 when the folder cannot be listed.
std::expected<std::int64_t, BackupFileError> copyMarkdownFiles(const QString& from, const QString& to, const WakeSignal* stop = nullptr);

} // namespace BackupComposer

} // namespace kv
