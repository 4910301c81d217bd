#pragma once
// The window commands' shortcuts and aliases as settings.json carries them under
// "windowManagement": rendering the two objects and reading a hand-edited one back leniently,
// one plain-words problem per defect. Pure functions.

#include "settings/settings_file_json.h"
#include "windows/window_command.h"

#include <map>
#include <optional>

namespace kv::WindowManagementFileFormat {

struct CommandTexts {
    // Every command the object asks about: a text, or none for "no shortcut" / "no alias".
    // A command missing here keeps what it has.
    std::map<WindowCommand::ID, std::optional<QString>> texts;
    QStringList problems;
};

// None when the value is no object; the object is the complete list, so a command it does not
// mention asks for no shortcut.
std::optional<CommandTexts> decodeCommandShortcuts(const SettingsFileJSON& value);
std::optional<CommandTexts> decodeCommandAliases(const SettingsFileJSON& value);

// All 39 commands in identifier order, null where a command has no shortcut.
SettingsFileJSON commandShortcutsValue(const std::map<WindowCommand::ID, QString>& shortcuts);
// Only the commands that have an alias, in identifier order.
SettingsFileJSON commandAliasesValue(const std::map<WindowCommand::ID, QString>& aliases);

} // namespace kv::WindowManagementFileFormat
