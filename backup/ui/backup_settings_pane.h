#pragma once
// The Backup tab of the settings window: export the ticked categories, what is never backed
// up, restore from a chosen backup after its preview, and the settings file switch. The
// main application does the work over the settings link.

#include "backup/ui/backup_pane_model.h"

class QWidget;

namespace kv {

struct SettingsPaneContext;
class SettingsForm;

SettingsForm* makeBackupSettingsPane(SettingsPaneContext& context);
// The pane over a model the caller made (tests give their own effects).
SettingsForm* makeBackupSettingsPane(SettingsPaneContext& context, std::unique_ptr<BackupPaneModel> model);

} // namespace kv
