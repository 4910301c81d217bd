#pragma once
// The one short message the user reads after an export, a restore or an import.

#include "backup/backup_applier.h"
#include "backup/backup_composer.h"

#include <QString>
#include <QStringList>

namespace kv::BackupMessages {

QString nothingToImportText();
QString enableSnippetsText();
QString reopenText();
// `format` with the count in place of "%lld"; a count of one takes the format's own singular
// text ("1 snippet", not "1 snippets") where it has one.
QString countedText(const char* format, std::int64_t count);

// "A", "A and B", "A, B, and C" in the current locale.
QString conjunctionList(const QStringList& parts);

QString exportSummary(const BackupComposer::Result& result);
std::optional<QString> settingsSummary(const SettingsBackup::ApplySummary& summary);
QString restoreSummary(const BackupApplier::Summary& summary);

// What a Raycast import did.
struct RaycastOutcome {
    SettingsBackup::ApplySummary summary;
    std::int64_t clipboardImported = 0;
    std::int64_t snippetsImported = 0;
    bool snippetsNeedEnabling = false;
    std::optional<QString> snippetsError;
    std::int64_t quicklinksImported = 0;
    std::optional<QString> quicklinksError;
    std::int64_t missingImages = 0;
};
QString importSummary(const RaycastOutcome& outcome);

} // namespace kv::BackupMessages
