/*
 * Shows a non-blocking file dialog for saving or opening and hands the outcome to a callback. The
 * caller gets control back at once; the answer comes later from the dialog's finished signal,
 * after which the dialog deletes itself.
 */
#include "backup/ui/backup_file_panels.h"

#include "backup/backup_actions.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace kv {

void showBackupFilePanel(BackupFilePanel kind, QWidget* parent, const QString& folder, const QString& proposedName,
                         std::function<void(std::optional<QString>)> done)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Backup", text); };
    const bool save = kind == BackupFilePanel::saveBackup;
    const QString title = save ? tr("Export Backup") : kind == BackupFilePanel::openBackup ? tr("Import Backup") : tr("Choose a Raycast Export");
    auto* dialog = new QFileDialog(parent, title, folder);
    if (kind != BackupFilePanel::openAnyFile)
        dialog->setNameFilter(tr("Kestrova Backup (*.kestrova)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        // A name typed without an extension gets the backup one; the default suffix only matters
        // when saving.
        dialog->setDefaultSuffix(QString::fromLatin1(BackupActions::kBackupExtension));
        dialog->selectFile(proposedName);
    }
    // A rejected dialog can still hold a selection, so the result code is tested as well as the
    // list.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front()) : std::nullopt);
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace kv
