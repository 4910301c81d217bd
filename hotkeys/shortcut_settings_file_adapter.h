#pragma once
// The settings file's view of the launcher and dictation shortcuts, served by the hot key
// subsystem's codec and manager.

#include "hotkeys/hot_key_settings_file.h"
#include "settings/settings_file_stores.h"

namespace kv {

class HotKeyManager;

class HotKeyShortcutSettingsFile final : public ShortcutSettingsFile {
public:
    HotKeyShortcutSettingsFile(HotKeySettingsFile& file, HotKeyManager& manager)
        : m_file(file), m_manager(manager) {}

    SettingsFileJSON fileValue(FileShortcutAction action) const override;
    SettingsFileIssues resolve(const Wanted& wanted, SettingsFileKey key) override;
    SettingsFileIssues applyChanges() override;
    [[nodiscard]] Subscription observe(std::function<void()> callback) override;

    static HotKeyAction actionOf(FileShortcutAction action);

private:
    SettingsFileIssues convert(const std::vector<ShortcutFileIssue>& issues) const;

    HotKeySettingsFile& m_file;
    HotKeyManager& m_manager;
};

} // namespace kv
