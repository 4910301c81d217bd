#pragma once
// What the Backup pane of the settings window shows and does, without widgets: the export
// checklist and its request, the chosen backup file with its preparation, preview and restore,
// and the status line they share. The work happens in the main application; the model sends
// requests and takes answers through `Effects`, so tests drive it without a window or a link.
// Main thread.

#include "backup/backup_actions.h"
#include "backup/raycast/raycast_import.h"
#include "settings/link/settings_action.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kv {

class BackupPaneModel {
public:
    struct Status {
        bool success = true;
        QString message;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // A failed request: its text, or none when it was cancelled.
    using Failure = std::optional<QString>;
    struct Effects {
        std::function<void(const QString& proposedName, std::function<void(std::optional<QString>)>)> chooseSavePath;
        std::function<void(std::function<void(std::optional<QString>)>)> chooseOpenPath;
        // A backup call (its case form) answered with a message.
        std::function<void(QJsonObject call, std::function<void(std::expected<QString, Failure>)>)> backup;
        // Returns what withdraws the request (the main application then drops what it staged).
        std::function<std::function<void()>(const QString& path, std::function<void(std::expected<BackupPreview, Failure>)>)> prepare;
        std::function<void(SettingsAction)> perform;
        // The executable-commands question; true for "Import".
        std::function<void(const QString& message, std::function<void(bool)>)> confirmExecutable;
        // Any one file (the Raycast export), and whether it begins with the export's signature,
        // read off the main thread.
        std::function<void(std::function<void(std::optional<QString>)>)> chooseAnyFile;
        std::function<void(const QString& path, std::function<void(bool)>)> readSignature;
    };
    explicit BackupPaneModel(Effects effects);
    ~BackupPaneModel();

    // Told after any change of what the pane shows.
    std::function<void()> changed;

    std::set<BackupCategory> exportSelection = allBackupCategories();
    std::set<BackupCategory> importSelection;
    bool exporting() const { return m_exporting; }
    bool importingBackup() const { return m_importing; }
    bool preparing() const { return m_preparing; }
    // The outcome of the last export, preparation or restore: one line, at the end of the
    // section "Export"; the pane scrolls a new outcome into view, so a refused file's reason is
    // seen when it arrives.
    const std::optional<Status>& status() const { return m_status; }
    const std::optional<QString>& backupFile() const { return m_backupFile; }
    const std::optional<BackupPreview>& preview() const { return m_preview; }
    QString backupFileSubtitle() const;
    std::map<BackupCategory, std::int64_t> categoryCounts() const;

    void toggle(std::set<BackupCategory>& selection, BackupCategory category, bool on);
    // "Deselect All" empties the selection; "Select All" ticks every listed category.
    void toggleAll(std::set<BackupCategory>& selection, const std::vector<BackupCategory>& listed);
    void startExport();
    void chooseBackupFile();
    void startRestore();
    void discardPreview();
    // The pane goes away: a running preparation is dropped, and the preview unless a restore runs.
    void cancelPreparation();

    // Import from Raycast.
    QString passphrase;
    RaycastImportOptions raycastSelection;
    const std::optional<QString>& raycastFile() const { return m_raycastFile; }
    bool isRaycastExport() const { return m_isRaycastExport; }
    bool raycastImporting() const { return m_raycastImporting; }
    const std::optional<Status>& raycastStatus() const { return m_raycastStatus; }
    QString raycastFileSubtitle() const;
    bool canImportRaycast() const;
    void setPassphrase(const QString& text);
    void toggleRaycastOption(std::int64_t option, bool on);
    void toggleAllRaycastOptions();
    void chooseRaycastFile();
    void startRaycastImport();

private:
    void notify()
    {
        if (changed)
            changed();
    }
    Effects m_effects;
    bool m_exporting = false;
    bool m_importing = false;
    bool m_preparing = false;
    std::optional<Status> m_status;
    std::optional<QString> m_backupFile;
    std::optional<BackupPreview> m_preview;
    // Answers that arrive after the pane went away, or for a preparation it dropped, are ignored.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<bool> m_preparation;
    std::function<void()> m_withdrawPreparation;
    std::optional<QString> m_raycastFile;
    bool m_isRaycastExport = false;
    bool m_raycastImporting = false;
    std::optional<Status> m_raycastStatus;
};

} // namespace kv
