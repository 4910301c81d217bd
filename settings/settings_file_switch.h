#pragma once
// The settings-file switch as the application core drives it: at most one repository at a
// time, created when the switch turns on (or at launch once the installed applications are
// known), flushed and dropped when it turns off, flushed at quit. Problems go to `showIssue`
// as the one-line summary (the core shows it in the transient message, danger tone).

#include "platform/scheduler.h"
#include "settings/settings_file_repository.h"

#include <functional>
#include <memory>

namespace kv {

class AppSettings;

// Leaves a README in the folder of the program's own stores (once; an existing one is kept)
// that names settings.json at `settingsFile` as the file to edit by hand and how to turn it
// on: edits to the stores themselves are not read back and are written over.
void writeStoreFolderReadme(const QString& storeFolder, const QString& settingsFile);
class SettingsBindingSet;

class SettingsFileSwitch {
public:
    SettingsFileSwitch(AppSettings& settings, SettingsBindingSet& bindings, Scheduler& scheduler, QString fileURL,
                       std::function<void(const QString& summary)> showIssue);

    // Turns the file on (nothing when it already is); importing loads an existing file.
    void apply(bool importing);
    // Flushes a pending save, drops the repository and turns the switch off. The file stays.
    void stop();
    // At quit: a pending save runs now.
    void shutdown();
    // After each scan of the installed applications: the first one starts the file when the
    // switch is on; later ones apply the launcher entries that were waiting for apps.
    void afterApplicationScan();

    SettingsFileRepository* repository() { return m_repository.get(); }

private:
    void flushPendingSave();
    void show(const SettingsFileIssues& issues);

    AppSettings& m_settings;
    SettingsBindingSet& m_bindings;
    Scheduler& m_scheduler;
    QString m_fileURL;
    std::function<void(const QString&)> m_showIssue;
    std::unique_ptr<SettingsFileRepository> m_repository;
};

} // namespace kv
