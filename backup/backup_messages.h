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
// "A", "A and B", "A, B, and C" in the current locale.
QString conjunctionList(const QStringList& parts);

QString exportSummary(const BackupComposer::Result& result);
std::optional<QString> settingsSummary(const SettingsBackup::ApplySummary& summary);
QString restoreSummary(const BackupApplier::Summary& summary);

} // namespace kv::BackupMessages
