#include "app/features/backup.h"

#include "backup/archive/backup_archive.h"
#include "launcher/command_info.h"
#include "platform/async.h"

#include <QDateTime>

namespace kv {

BackupFeature::BackupFeature(CoreServices& services, AppBackupStores stores, std::function<BackupParts()> parts)
    : m_services(services)
    , m_stores(stores)
    , m_parts(std::move(parts))
{
}

BackupFeature::~BackupFeature() = default;

AppBackup& BackupFeature::backup()
{
    if (!m_backup)
        m_backup = std::make_unique<AppBackup>(m_services, m_stores, m_parts);
    return *m_backup;
}

std::vector<FeatureStep> BackupFeature::startSteps()
{
    return {{"sweepBackupStaging", [this] {
                 // A backup's staging folder left by an earlier run (ended or crashed mid-restore)
                 // is nobody's now; one made after this moment is kept.
                 runOffMain(
                     &m_offMainAnswers,
                     [caches = m_services.paths.caches(), now = QDateTime::currentDateTimeUtc()] {
                         BackupStaging::sweepAll(caches, now);
                     },
                     [] {});
             }}};
}

void BackupFeature::fillTables(FeatureTables& tables)
{
    tables.commands[CommandID::exportSettings] = [this] { backup().exportBackup(); };
    tables.commands[CommandID::importSettings] = [this] { backup().importBackup(); };
}

} // namespace kv
