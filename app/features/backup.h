#pragma once
// Backups in the running program: "Export Backup" and "Import Backup", the settings window's
// backup calls and the import of a Raycast export (app/features/backup_app.*, made on first use), and
// the start step that sweeps a staging folder an earlier run left behind. A backup reads the
// core's stores and the parts the other modules add. Main thread only.

#include "app/features/backup_app.h"
#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kv {

class BackupFeature final : public FeatureModule {
public:
    BackupFeature(CoreServices& services, AppBackupStores stores, std::function<BackupParts()> parts);
    ~BackupFeature() override;

    std::string_view name() const override { return "backup"; }
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;

    AppBackup& backup();
    // None until a backup was first asked for.
    AppBackup* backupIfMade() const { return m_backup.get(); }

private:
    CoreServices& m_services;
    AppBackupStores m_stores;
    std::function<BackupParts()> m_parts;
    std::unique_ptr<AppBackup> m_backup;
    // Receives the staging sweep's end off the main thread; goes with the feature.
    QObject m_offMainAnswers;
};

} // namespace kv
