#pragma once
// The settings file in the running program: the bindings between the file's keys and the
// stores (made on first use, shared with cloud sync), the switch that turns the file on and off,
// what each application scan does to it (the first one turns it on when its switch is set, later
// ones apply the records of applications that have appeared), and its save at quit. Its issues
// appear in the message HUD. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "platform/clock.h"
#include "settings/settings_file_bindings.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class SettingsFileSwitch;

class SettingsFileFeature final : public FeatureModule {
public:
    SettingsFileFeature(CoreServices& services, SettingsBindingStores stores);
    ~SettingsFileFeature() override;

    std::string_view name() const override { return "settingsFile"; }
    void applicationsScanned() override { afterApplicationScan(); }
    std::vector<FeatureStep> shutdownSteps() override;

    // The file is on while its switch is set and its repository exists.
    bool isOn() const;
    // Turns the file on (nothing when it is on): an existing file's values win when
    // `readsExistingFile`, else the file is written from the settings.
    void applySwitch(bool readsExistingFile);
    // Writes a pending change, then turns the file off; the file stays.
    void turnOff();
    SettingsBindingSet& bindings();
    // While the file is on: when the edit of it that gave the setting of `key` its value was saved.
    std::optional<WallTime> editedAt(SettingsFileKey key) const;
    // While the file is on: reads in an edit of it saved but not yet read back.
    void takeInUnreadEdit();
    // After each scan of the installed applications.
    void afterApplicationScan();

private:
    CoreServices& m_services;
    SettingsBindingStores m_stores;
    std::unique_ptr<SettingsBindingSet> m_bindings;
    std::unique_ptr<SettingsFileSwitch> m_switch;
};

} // namespace kv
