#include "settings/settings_file_switch.h"

#include "settings/app_settings.h"
#include "settings/settings_file_bindings.h"

namespace kv {

SettingsFileSwitch::SettingsFileSwitch(AppSettings& settings, SettingsBindingSet& bindings, Scheduler& scheduler,
                                       QString fileURL, std::function<void(const QString&)> showIssue)
    : m_settings(settings), m_bindings(bindings), m_scheduler(scheduler), m_fileURL(std::move(fileURL)),
      m_showIssue(std::move(showIssue))
{
}

void SettingsFileSwitch::show(const SettingsFileIssues& issues)
{
    if (const auto summary = SettingsFileIssue::summary(issues); summary && m_showIssue)
        m_showIssue(*summary);
}

void SettingsFileSwitch::apply(bool importing)
{
    if (m_repository)
        return;
    m_repository = std::make_unique<SettingsFileRepository>(m_fileURL, m_bindings, m_scheduler);
    m_repository->onIssues = [this](const SettingsFileIssues& issues) { show(issues); };
    m_settings.settingsFileEnabled.set(true);
    m_repository->start(importing);
}

void SettingsFileSwitch::flushPendingSave()
{
    if (m_repository && m_repository->hasPendingSave()) {
        m_repository->cancelPendingSave();
        m_repository->save();
    }
}

void SettingsFileSwitch::stop()
{
    flushPendingSave();
    m_repository.reset();
    m_settings.settingsFileEnabled.set(false);
}

void SettingsFileSwitch::shutdown() { flushPendingSave(); }

void SettingsFileSwitch::afterApplicationScan()
{
    if (m_settings.settingsFileEnabled.value() && !m_repository) {
        apply(true);
        return;
    }
    const SettingsFileIssues issues = m_bindings.launcher().applyWaitingRecords();
    if (m_repository)
        show(issues);
}

} // namespace kv
