/*
 * Runs the life of the settings-file repository, whose presence in m_repository is what the
 * methods test to tell whether the file is running. A scan of the applications or a direct apply()
 * creates it, hooks its reports to m_showIssue and starts it; stop() flushes and destroys it. The
 * settingsFileEnabled setting can be on before a repository exists, and the first scan closes that
 * gap. The README writer stands apart and shares none of this state.
 */
#include "settings/settings_file_switch.h"

#include "platform/whole_save_file.h"
#include "settings/app_settings.h"
#include "settings/settings_file_bindings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettingsFolderNote, "com.kestrova.settings.folder-note")

namespace kv {

SettingsFileSwitch::SettingsFileSwitch(AppSettings& settings, SettingsBindingSet& bindings, Scheduler& scheduler,
                                       QString fileURL, std::function<void(const QString&)> showIssue)
    : m_settings(settings), m_bindings(bindings), m_scheduler(scheduler), m_fileURL(std::move(fileURL)),
      m_showIssue(std::move(showIssue))
{
}

void writeStoreFolderReadme(const QString& storeFolder, const QString& settingsFile)
{
    const QString path = storeFolder + QStringLiteral("/README");
    // A missing folder is left missing rather than created here.
    if (QFileInfo::exists(path) || !QFileInfo(storeFolder).isDir())
        return;
    const QString text = QStringLiteral(
        "The files in this folder are Kestrova's own stores. Kestrova reads them when it starts\n"
        "and writes them whole whenever a setting changes, so an edit made here while it runs is\n"
        "not read and is lost at the next change.\n"
        "\n"
        "To edit settings by hand, use %1:\n"
        "turn it on in Kestrova's Settings, Backup, \"Sync settings file\". While it is on, every\n"
        "setting is written there, and an edit saved there applies within a second.\n")
                             .arg(settingsFile);
    WholeSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.toUtf8());
        // A failed commit falls through to the same warning as a failed open.
        if (file.commit())
            return;
    }
    // Only the note is missing, and the next start writes it: said in the journal, not on screen.
    qCWarning(lcSettingsFolderNote).noquote() << "Couldn't write" << path << ":" << file.errorString();
}

void SettingsFileSwitch::show(const SettingsFileIssues& issues)
{
    // Without a summary or a callback, nothing is shown.
    if (const auto summary = SettingsFileIssue::summary(issues); summary && m_showIssue)
        m_showIssue(*summary);
}

void SettingsFileSwitch::apply(bool importing)
{
    // A second call changes nothing, even if it asks for a different `importing`.
    if (m_repository)
        return;
    m_repository = std::make_unique<SettingsFileRepository>(m_fileURL, m_bindings, m_scheduler);
    // Both callbacks are set before start(), so problems met while starting are reported too.
    m_repository->onIssues = [this](const SettingsFileIssues& issues) { show(issues); };
    m_repository->onKeptCopy = [this](const QString& kept) {
        if (m_showIssue)
            m_showIssue(QCoreApplication::translate("SettingsFile", "settings.json could not be read: your text is kept as %1, "
                                                                    "and the file now holds the current settings.")
                            .arg(QFileInfo(kept).fileName()));
    };
    m_settings.settingsFileEnabled.set(true);
    m_repository->start(importing);
}

void SettingsFileSwitch::flushPendingSave()
{
    if (m_repository && m_repository->hasPendingSave()) {
        // Cancelled first, so the scheduled save doesn't run again after this immediate one.
        m_repository->cancelPendingSave();
        m_repository->save();
    }
}

void SettingsFileSwitch::stop()
{
    // Must come before the reset, which destroys the repository that holds the pending save.
    flushPendingSave();
    m_repository.reset();
    m_settings.settingsFileEnabled.set(false);
}

// Unlike stop(), this leaves the switch on and the repository in place.
void SettingsFileSwitch::shutdown() { flushPendingSave(); }

void SettingsFileSwitch::afterApplicationScan()
{
    if (m_settings.settingsFileEnabled.value() && !m_repository) {
        apply(true);
        return;
    }
    // Waiting entries are applied even with the file off, but their issues are then dropped.
    const SettingsFileIssues issues = m_bindings.launcher().applyWaitingRecords();
    if (m_repository)
        show(issues);
}

} // namespace kv
