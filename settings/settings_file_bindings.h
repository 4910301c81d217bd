#pragma once
// The bridge between settings.json and the live settings: one binding per key that reads the
// live value as JSON and writes a file value into the live state after validating it. The
// same set serves the settings-file repository and the settings sync source.

#include "settings/settings_file_json.h"
#include "settings/settings_file_stores.h"

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class AppSettings;

struct SettingsFileBinding {
    SettingsFileKey key;
    std::function<SettingsFileJSON()> read;
    // Validates and applies; a value equal to the live one changes nothing.
    std::function<SettingsFileIssues(const SettingsFileJSON&)> write;
};

struct SettingsBindingStores {
    AppSettings& settings;
    AISettingsFileStore& ai;
    QuickActionSettingsFileStore& quickActions;
    ShortcutSettingsFile& shortcuts;
    LauncherSettingsFile& launcher;
    WindowManagementSettingsFile& windows;
    // The home folder, for writing search scopes with "~".
    QString home;
};

class SettingsBindingSet {
public:
    explicit SettingsBindingSet(SettingsBindingStores stores);
    SettingsBindingSet(const SettingsBindingSet&) = delete;
    SettingsBindingSet& operator=(const SettingsBindingSet&) = delete;

    // 123 bindings, in key order.
    const std::vector<SettingsFileBinding>& bindings() const { return m_bindings; }
    const SettingsFileBinding& binding(SettingsFileKey key) const { return m_bindings[static_cast<std::size_t>(key)]; }
    // Applies the shortcut changes that the writes queued.
    SettingsFileIssues commit() { return m_stores.shortcuts.applyChanges(); }
    LauncherSettingsFile& launcher() { return m_stores.launcher; }
    AppSettings& settings() { return m_stores.settings; }

    // Calls back after any value that a binding reads changed (any application setting or
    // any of the bound stores).
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback);

private:
    SettingsBindingStores m_stores;
    std::vector<SettingsFileBinding> m_bindings;
};

// Paths as the launcher keeps its search scopes: cleaned, the home folder written as "~",
// duplicates removed (first kept).
QStringList abbreviatedScopePaths(const QStringList& paths, const QString& home);

} // namespace kv
