#pragma once
// The window commands' shortcuts and aliases, the custom sizes and the saved layouts as
// settings.json carries them under "windowManagement": rendering them and reading a hand-edited
// value back leniently, one plain-words problem per defect. Pure functions.

#include "settings/settings_file_json.h"
#include "windows/custom_window_size.h"
#include "windows/window_command.h"
#include "windows/window_layout.h"

#include <QUuid>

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

// What a replacement from the file says of the records its store could not keep, in the
// program's language with its plural forms.
QString skippedSizesMessage(int count);
QString skippedLayoutsMessage(int count);
QString skippedRoomsMessage(int count);

// The rules every record list shares, for the lists kept beside this one (rooms).
namespace rules {
// A problem's words in the program's language (the user reads them).
QString settingsFileText(const char* english);
// Rule 1: an object with a "name" text; its label ("layout “Desk”") heads its later problems.
struct Named {
    const SettingsFileJSON* object = nullptr;
    QString name;
    QString label;
};
std::optional<Named> named(const SettingsFileJSON& element, const QString& kind, int position, QStringList& problems);
// Rule 2: the identifier written, else one derived from `prefix` and the name.
QUuid identifier(const Named& record, const QString& prefix, QStringList& problems);
// Rule 3: "shortcut" and "alias": a text asks for it, null for none, absent keeps what is there.
void readShortcutAndAlias(const Named& record, const QUuid& id, std::map<QUuid, std::optional<QString>>& shortcuts,
                          std::map<QUuid, std::optional<QString>>& aliases, QStringList& problems);
QString quoted(const QString& text);
SettingsFileJSON textOrNull(const std::optional<QString>& text);
} // namespace rules

// Records read from a list: the accepted ones in file order, the shortcut and alias each asks
// for (an entry without text asks for none; a record without entry keeps its own) and the
// problems met on the way.
template <typename T>
struct Decoded {
    std::vector<T> records;
    std::map<QUuid, std::optional<QString>> shortcuts;
    std::map<QUuid, std::optional<QString>> aliases;
    QStringList problems;
};

// None when the value is no array.
std::optional<Decoded<CustomWindowSize>> decodeCustomSizes(const SettingsFileJSON& value);
std::optional<Decoded<WindowLayout>> decodeLayouts(const SettingsFileJSON& value);

SettingsFileJSON customSizeValue(const CustomWindowSize& size, const std::optional<QString>& shortcut,
                                 const std::optional<QString>& alias);
SettingsFileJSON layoutValue(const WindowLayout& layout, const std::optional<QString>& shortcut, const std::optional<QString>& alias);
SettingsFileJSON layoutEntryValue(const WindowLayoutEntry& entry, bool frontmost);

} // namespace kv::WindowManagementFileFormat
