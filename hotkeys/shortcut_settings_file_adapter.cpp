/*
 * Translates between the settings file's types and those of the hot key codec, with no state
 * beyond its two references. Reading, resolving and applying go to m_file, change notices come
 * from m_manager, and convert() maps the codec's issues on their way back.
 */
#include "hotkeys/shortcut_settings_file_adapter.h"

#include "hotkeys/hot_key_manager.h"
#include "settings/settings_file_key.h"

namespace kv {

HotKeyAction HotKeyShortcutSettingsFile::actionOf(FileShortcutAction action)
{
    // Whatever is not dictation maps to the palette toggle.
    return action == FileShortcutAction::dictation ? HotKeyAction::dictation() : HotKeyAction::togglePalette();
}

SettingsFileJSON HotKeyShortcutSettingsFile::fileValue(FileShortcutAction action) const
{
    const QJsonValue value = m_file.fileValue(actionOf(action));
    if (value.isString())
        return SettingsFileJSON(value.toString());
    // A value that is not a string reads as null, as for an action without a shortcut.
    return SettingsFileJSON::null();
}

SettingsFileIssues HotKeyShortcutSettingsFile::resolve(const Wanted& wanted, SettingsFileKey key)
{
    return convert(m_file.resolve({HotKeySettingsFile::Wanted{actionOf(wanted.action), wanted.text, wanted.label}},
                                  keyText(key)));
}

SettingsFileIssues HotKeyShortcutSettingsFile::applyChanges()
{
    return convert(m_file.applyChanges());
}

Subscription HotKeyShortcutSettingsFile::observe(std::function<void()> callback)
{
    return m_manager.observe(std::move(callback));
}

SettingsFileIssues HotKeyShortcutSettingsFile::convert(const std::vector<ShortcutFileIssue>& issues) const
{
    SettingsFileIssues converted;
    for (const auto& issue : issues) {
        const auto key = settingsFileKey(issue.key);
        // Issues whose key has no settings file counterpart are left out of the result.
        if (!key)
            continue;
        converted.push_back(issue.kind == ShortcutFileIssue::Kind::invalidValue
                                ? SettingsFileIssue::invalidValue(*key)
                                : SettingsFileIssue::invalidEntry(*key, issue.message));
    }
    return converted;
}

} // namespace kv
