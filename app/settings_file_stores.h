#pragma once
// The stores the settings file binds whose features are not part of the program yet, as the
// main application keeps them until those features arrive:
// - the AI and quick-action settings the file shows, in user defaults under the keys and in the
//   forms the AI and quick-action settings stores use, so nothing written now is lost later;
// - the window-management values, kept as the file last gave them (in user defaults), so a
//   file that holds layouts, rooms or custom sizes is never rewritten without them.
// Main thread only.

#include "settings/settings_file_stores.h"

#include "platform/observable.h"

namespace kv {

class UserDefaults;

class DefaultsAISettingsFile {
public:
    explicit DefaultsAISettingsFile(UserDefaults& defaults);
    AISettingsFileStore& store() { return m_store; }
    QuickActionSettingsFileStore& quickActions() { return m_quickActions; }

private:
    UserDefaults& m_defaults;
    ObserverList<> m_observers;
    ObserverList<> m_quickActionObservers;
    AISettingsFileStore m_store;
    QuickActionSettingsFileStore m_quickActions;
};

class KeptWindowManagementSettingsFile final : public WindowManagementSettingsFile {
public:
    static constexpr const char* kDefaultsKey = "settingsFileWindowManagement";

    explicit KeptWindowManagementSettingsFile(UserDefaults& defaults) : m_defaults(defaults) {}
    SettingsFileJSON read(SettingsFileKey key) const override;
    SettingsFileIssues write(SettingsFileKey key, const SettingsFileJSON& value) override;
    Subscription observe(std::function<void()> callback) override { return m_observers.add(std::move(callback)); }

private:
    UserDefaults& m_defaults;
    ObserverList<> m_observers;
};

} // namespace kv
