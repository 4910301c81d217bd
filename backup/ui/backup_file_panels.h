#pragma once
// The file panels of backups and imports: save a ".kestrova" file under a proposed name, open
// one, or open any single file (a Raycast export). Window-modal to `parent` when given; `done`
// gets the chosen path, or none when the panel was cancelled. Main thread.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kv {

enum class BackupFilePanel { saveBackup, openBackup, openAnyFile };

void showBackupFilePanel(BackupFilePanel kind, QWidget* parent, const QString& folder, const QString& proposedName,
                         std::function<void(std::optional<QString>)> done);

} // namespace kv
