#pragma once
// The program's side of backups: the launcher's "Export Backup" and "Import Backup" with their
// file panels, confirmation and result dialogs, and the backup calls of the settings window
// (prepare, apply, export), with the one prepared backup the settings window may apply. Export
// and prepare run off the main thread; the restore itself runs on it. It reads the core's stores
// and what the feature modules add (`BackupParts`). Main thread only.

#include "backup/backup_actions.h"
#include "backup/backup_applier.h"
#include "backup/backup_messages.h"
#include "backup/raycast/raycast_import.h"
#include "app/kernel/feature_module.h"
#include "palette/kit/dialog_request.h"
#include "settings/link/settings_wire.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AliasStore;
class CustomCommandStore;
class CustomWindowSizeStore;
class FavoritesStore;
class LauncherRankingStore;
class NotesStore;
class QuicklinkStore;
class SnippetsStore;
class VisibilityStore;
class WindowLayoutStore;
struct CoreServices;
namespace calc {
class CalculatorHistoryStore;
}

// The core's stores a backup reads and restores into.
struct AppBackupStores {
    CustomCommandStore& customCommands;
    QuicklinkStore& quicklinks;
    CustomWindowSizeStore& customWindowSizes;
    WindowLayoutStore& windowLayouts;
    FavoritesStore& favorites;
    VisibilityStore& visibility;
    AliasStore& aliases;
    SnippetsStore& snippets;
    NotesStore& notes;
    LauncherRankingStore& ranking;
    calc::CalculatorHistoryStore& calcHistory;
};

class AppBackup {
public:
    // `parts`: what the feature modules add, asked for each backup taken or restored.
    AppBackup(CoreServices& services, AppBackupStores stores, std::function<BackupParts()> parts);
    ~AppBackup();
    AppBackup(const AppBackup&) = delete;
    AppBackup& operator=(const AppBackup&) = delete;

    // The launcher commands.
    void exportBackup();
    void importBackup();

    // Imports a Raycast export: decrypted, mapped and filtered off the main thread, then put
    // into the stores here. `done` gets the summary, or the sentence of what went wrong before
    // anything changed. The passphrase's bytes are wiped once the key is derived.
    void importRaycast(const QString& path, QByteArray passphrase, RaycastImportOptions options,
                       std::function<void(std::expected<QString, QString>)> done);

    // A backup call of the settings window; `done` gets its reply once. A backup that `prepare`
    // stages is known by the call's own identifier, so cancelling the call discards it.
    std::function<void()> runCall(const QUuid& id, const SettingsCall& call, std::function<void(SettingsReply)> done);
    // Forgets the prepared backup when it has this identifier, removing its staging folder.
    void discardStaged(const QUuid& previewId);
    // The settings process has gone: the prepared backup goes too.
    void discardStaged();

    BackupLiveStores liveStores();
    QString workFolder() const;

    // Tests replace the file panels: `save` gets the proposed name.
    std::function<void(const QString& proposedName, std::function<void(std::optional<QString>)>)> chooseSavePath;
    std::function<void(std::function<void(std::optional<QString>)>)> chooseOpenPath;

private:
    // The end of an export or an import, told in a notice when the work is done.
    void showOutcome(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone, std::function<void()> dismissed);
    void exportTo(const QString& path, const std::set<BackupCategory>& categories, std::function<void(std::expected<BackupComposer::Result, QString>)> done);
    void prepare(const QString& path, const QUuid& id, std::function<void(std::expected<PreparedBackup, QString>)> done);
    void restoreChosen(PreparedBackup prepared);
    int restoreCustomWindowSizes(const std::vector<CustomWindowSize>& list);

    CoreServices& m_services;
    AppBackupStores m_stores;
    std::function<BackupParts()> m_parts;
    QObject m_answers;
    std::optional<PreparedBackup> m_staged;
};

} // namespace kv
