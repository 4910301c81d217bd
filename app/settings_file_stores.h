#pragma once
// The stores the settings file binds whose features are not part of the program yet, as the
// main application keeps them until those features arrive:
// - the quick-action setting the file shows, in user defaults under the key and in the form the
//   quick-action settings store uses, so nothing written now is lost later;
// - the window-management values: the window commands' shortcuts and aliases live in the hot
//   key manager and the alias store; custom sizes, layouts and rooms are kept as the file last
//   gave them (in user defaults), so a file that holds them is never rewritten without them.
// Main thread only.

#include "settings/settings_file_stores.h"

#include "platform/observable.h"

namespace kv {

class AliasStore;
class LauncherShortcuts;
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

    KeptWindowManagementSettingsFile(UserDefaults& defaults, LauncherShortcuts& shortcuts, AliasStore& aliases)
        : m_defaults(defaults), m_shortcuts(shortcuts), m_aliases(aliases)
    {
    }
    SettingsFileJSON read(SettingsFileKey key) const override;
    SettingsFileIssues write(SettingsFileKey key, const SettingsFileJSON& value) override;
    Subscription observe(std::function<void()> callback) override;

private:
    SettingsFileJSON commandShortcuts() const;
    SettingsFileJSON commandAliases() const;
    SettingsFileIssues applyCommandShortcuts(SettingsFileKey key, const SettingsFileJSON& value);
    SettingsFileIssues applyCommandAliases(SettingsFileKey key, const SettingsFileJSON& value);

    UserDefaults& m_defaults;
    LauncherShortcuts& m_shortcuts;
    AliasStore& m_aliases;
    ObserverList<> m_observers;
};

} // namespace kv
