#pragma once
// The second half of every restore: brings the ticked categories of an unpacked bundle into
// the live stores and says what it did. A restore never fails as a whole: each category
// restores what it can; failures the user must know of become lines of `problems`.
//
// Main thread; the clipboard import runs off it on connections of its own.

#include "backup/backup_bundle.h"
#include "backup/backup_stores.h"
#include "clipboard/clipboard_item.h"

#include <QObject>

#include <functional>
#include <optional>
#include <set>

namespace kv {

namespace BackupApplier {

struct Summary {
    std::optional<SettingsBackup::ApplySummary> settings;
    std::int64_t clipboard = 0;
    std::int64_t snippets = 0;
    bool snippetsNeedEnabling = false;
    std::int64_t notes = 0;
    std::int64_t learning = 0;
    QStringList problems;
};

struct ApplyLimits {
    // About this much of the backup's notes is read, then written, before the next are read.
    qint64 notesBatchBytes = qint64(64) << 20;
};

// Calls `done` on the main thread once every step ran, unless `context` is gone.
void apply(const std::set<BackupCategory>& categories, const BackupBundle& bundle, BackupLiveStores stores, QObject* context,
           std::function<void(Summary)> done, ApplyLimits limits = {});

// The entries of the bundle's clipboard file, images pointing into the bundle.
std::optional<ClipboardItem> clipboardItem(const BackupClipboardItem& record, const BackupBundle& bundle);
// Off the main thread: the number added, -1 when the bundle's items file cannot be read, or none
// when the store's transaction failed.
std::optional<int> restoreClipboard(const BackupBundle& bundle, const QString& database, const QString& imagesDirectory);
// A part that is there but does not decode whole is named in `problems` and changes nothing.
std::int64_t restoreLearning(const BackupBundle& bundle, BackupLiveStores& stores, QStringList* problems = nullptr);
// The records of one learning file when the whole file decodes; none otherwise.
std::optional<std::int64_t> learningRecordCount(BackupBundle::LearningPart part, const QByteArray& bytes);
// Of the (name, text) notes of a bundle, those the notes folder does not already hold: a note
// is held when a file of its title (or the title numbered as a second copy is) has its text.
std::vector<std::pair<QString, QString>> notesNotHeld(std::vector<std::pair<QString, QString>> notes, const QString& notesFolder);

} // namespace BackupApplier

} // namespace kv
