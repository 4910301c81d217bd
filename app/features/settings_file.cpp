// The settings file in the running program; see settings_file.h.

#include "app/features/settings_file.h"

#include "launcher/apps/launcher_settings_section.h"
#include "settings/app_settings.h"
#include "settings/settings_file_repository.h"
#include "settings/settings_file_switch.h"

namespace kv {

SettingsFileFeature::SettingsFileFeature(CoreServices& services, SettingsBindingStores stores)
    : m_services(services), m_stores(std::move(stores))
{
}

// The switch goes before the bindings it writes through.
SettingsFileFeature::~SettingsFileFeature() { m_switch.reset(); }

std::vector<FeatureStep> SettingsFileFeature::shutdownSteps()
{
    return {{"saveSettingsFile", [this] {
                 if (m_switch)
                     m_switch->shutdown();
             }}};
}

bool SettingsFileFeature::isOn() const
{
    return m_services.settings.settingsFileEnabled.value() && m_switch && m_switch->repository();
}

std::optional<WallTime> SettingsFileFeature::editedAt(SettingsFileKey key) const
{
    return isOn() ? m_switch->repository()->editedAt(key) : std::nullopt;
}

void SettingsFileFeature::takeInUnreadEdit()
{
    if (isOn())
        m_switch->repository()->takeInUnreadEdit();
}

SettingsBindingSet& SettingsFileFeature::bindings()
{
    if (!m_bindings)
        m_bindings = std::make_unique<SettingsBindingSet>(m_stores);
    return *m_bindings;
}

void SettingsFileFeature::applySwitch(bool readsExistingFile)
{
    if (!m_switch) {
        m_switch = std::make_unique<SettingsFileSwitch>(
            m_services.settings, bindings(), m_services.scheduler,
            settingsFileURL(m_services.paths, m_services.bundleIdentifier),
            [this](const QString& summary) { m_services.showMessage(summary, kit::DialogTone::danger); });
    }
    m_switch->apply(readsExistingFile);
}

void SettingsFileFeature::turnOff()
{
    if (m_switch)
        m_switch->stop();
    else
        m_services.settings.settingsFileEnabled.set(false);
}

void SettingsFileFeature::afterApplicationScan()
{
    // The first scan turns the file on when it is switched on; later ones apply the file's
    // records of applications that have appeared.
    if (m_services.settings.settingsFileEnabled.value() && !m_switch)
        applySwitch(true);
    else if (m_switch)
        m_switch->afterApplicationScan();
    else
        (void)m_stores.launcher.applyWaitingRecords(); // shown only while the file is on
}

} // namespace kv
