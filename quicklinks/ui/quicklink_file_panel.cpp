/*
 * Shows a file dialog without blocking the caller and passes the outcome to a callback. The dialog
 * owns itself and holds the callback until it finishes.
 */
#include "quicklinks/ui/quicklink_file_panel.h"

#include <QFileDialog>

namespace kv {

void showQuicklinkFilePanel(QuicklinkFilePanel kind, QWidget* parent, const QString& folder, const QString& suggestedName,
                            std::function<void(std::optional<QString>)> done)
{
    const bool save = kind == QuicklinkFilePanel::save;
    auto* dialog = new QFileDialog(parent, QString(), folder, QStringLiteral("JSON (*.json)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while opening needs an existing file.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(suggestedName);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // Rejection and an empty choice both become nullopt.
        done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front()) : std::nullopt);
    });
    dialog->open();
}

} // namespace kv
