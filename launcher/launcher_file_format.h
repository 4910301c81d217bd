#pragma once
// The shape every launcher item takes in the settings file: its shortcut text, its alias and
// whether it shows in the launcher. The writer of a section and the readers that start from
// what the program currently holds and collect one problem sentence per malformed field.

#include "settings/settings_file_json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kv::LauncherFileFormat {

struct Record {
    std::optional<QString> shortcut;
    std::optional<QString> alias;
    bool showInLauncher = true;
    friend bool operator==(const Record&, const Record&) = default;
};

struct ReadResult {
    std::map<QString, Record> records;
    QStringList problems;
};

// The current record of an item by its name in the file (known items), or of a bundle by its
// identifier; nothing for a name that matches no known item.
using CurrentRecord = std::function<std::optional<Record>(const QString& name)>;

SettingsFileJSON sectionValue(const std::vector<std::pair<QString, Record>>& records);

// Nothing when the section is not an object.
std::optional<ReadResult> readItems(const SettingsFileJSON& section, const CurrentRecord& current);
// Bundles start from their waiting record when there is one, else from their current state.
std::optional<ReadResult> readBundles(const SettingsFileJSON& section, const std::map<QString, Record>* waiting,
                                      const CurrentRecord& current);

// The stored form kept in user defaults for items that are not present yet.
QJsonObject storedForm(const Record& record);
std::optional<Record> fromStoredForm(const QJsonObject& object);

} // namespace kv::LauncherFileFormat
