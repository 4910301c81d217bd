#pragma once
// The stores the settings file binds whose features are not part of the program yet, as the
// main application keeps them until those features arrive:
// - the quick-action setting the file shows, in user defaults under the key and in the form the
//   quick-action settings store uses, so nothing written now is lost later;
// - the window-management values, kept as the file last gave them (in user defaults), so a
//   file that holds layouts, rooms or custom sizes is never rewritten without them.
// Main thread only.

#include "settings/settings_file_stores.h"

#include "platform/observable.h"

namespace kv {

class UserDefaults;

class DefaultsQuickActionSettingsFile {
public:
    explicit DefaultsQuickActionSettingsFile(UserDefaults& defaults);
    QuickActionSettingsFileStore& store() { return m_store; }

private:
    ObserverList<> m_observers;
    QuickActionSettingsFileStore m_store;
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
