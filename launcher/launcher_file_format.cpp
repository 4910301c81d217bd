/*
 * Converts launcher records to and from two forms: a section of the settings file, and a flat JSON
 * object for user defaults. Both section readers run the same loop and differ only in the base
 * record they supply for a name; fields found in the file are laid over that base, and absent ones
 * leave it as it was. A malformed field adds a problem sentence and keeps the base value, so one
 * bad entry does not stop the others. The stored form is stricter: a wrong type in one of its
 * fields rejects the whole record.
 */
#include "launcher/launcher_file_format.h"

#include <QCoreApplication>

namespace kv::LauncherFileFormat {
namespace {

QString needsQuotes(const QString& name, const char* field)
{
    // Both values go through one arg() call, so a name that itself contains "%2" is not
    // substituted a second time.
    return QCoreApplication::translate("LauncherFileFormat", "“%1”: “%2” needs quotes, or null").arg(name, QLatin1String(field));
}

// Text replaces the target, null clears it, and anything else leaves it alone and reports a
// problem.
void readText(const SettingsFileJSON& value, std::optional<QString>& target, const QString& name, const char* field,
              QStringList& problems)
{
    if (const QString* text = value.asString())
        target = *text;
    else if (value.isNull())
        target.reset();
    else
        problems.append(needsQuotes(name, field));
}

std::optional<ReadResult> read(const SettingsFileJSON& section, const std::function<Record(const QString&)>& baseFor)
{
    const auto* members = section.asObject();
    if (!members)
        return std::nullopt;
    ReadResult result;
    for (const auto& member : *members) {
        const QString& name = member.key;
        Record record = baseFor(name);
        if (const auto* fields = member.value.asObject()) {
            // The first occurrence of a field wins, even a malformed one: with "alias": 5 followed
            // by "alias": "t", the base alias stays and one problem is reported.
            bool sawShortcut = false, sawAlias = false, sawShown = false;
            for (const auto& field : *fields) {
                if (field.key == QLatin1String("shortcut") && !sawShortcut) {
                    sawShortcut = true;
                    readText(field.value, record.shortcut, name, "shortcut", result.problems);
                } else if (field.key == QLatin1String("alias") && !sawAlias) {
                    sawAlias = true;
                    readText(field.value, record.alias, name, "alias", result.problems);
                } else if (field.key == QLatin1String("showInLauncher") && !sawShown) {
                    sawShown = true;
                    if (const bool* shown = field.value.asBool())
                        record.showInLauncher = *shown;
                    else
                        result.problems.append(QCoreApplication::translate("LauncherFileFormat", "“%1”: “showInLauncher” needs true or false").arg(name));
                }
            }
        } else {
            // The untouched base record is still stored below, so the name appears in the records
            // as well as in the problems.
            result.problems.append(QCoreApplication::translate("LauncherFileFormat", "“%1” needs an object").arg(name));
        }
        // If a name repeats, the last member wins and starts again from the base, while the
        // problems of the earlier ones remain.
        result.records[name] = record;
    }
    return result;
}

} // namespace

SettingsFileJSON sectionValue(const std::vector<std::pair<QString, Record>>& records)
{
    std::vector<std::pair<QString, SettingsFileJSON>> members;
    for (const auto& [name, record] : records) {
        // An absent text is written as null, not left out: the reader takes null as "clear it",
        // but a missing field as "keep the current one".
        members.emplace_back(name, SettingsFileJSON::makeObject({
                                       {QStringLiteral("shortcut"), record.shortcut ? SettingsFileJSON(*record.shortcut) : SettingsFileJSON::null()},
                                       {QStringLiteral("alias"), record.alias ? SettingsFileJSON(*record.alias) : SettingsFileJSON::null()},
                                       {QStringLiteral("showInLauncher"), SettingsFileJSON(record.showInLauncher)},
                                   }));
    }
    return SettingsFileJSON::makeObject(std::move(members));
}

std::optional<ReadResult> readItems(const SettingsFileJSON& section, const CurrentRecord& current)
{
    // An empty callback and an unknown name both give the default record: no shortcut, no alias,
    // shown.
    return read(section, [&](const QString& name) { return current ? current(name).value_or(Record{}) : Record{}; });
}

std::optional<ReadResult> readBundles(const SettingsFileJSON& section, const std::map<QString, Record>* waiting,
                                      const CurrentRecord& current)
{
    return read(section, [&](const QString& name) {
        if (waiting) {
            if (const auto it = waiting->find(name); it != waiting->end())
                return it->second;
        }
        return current ? current(name).value_or(Record{}) : Record{};
    });
}

QJsonObject storedForm(const Record& record)
{
    QJsonObject object{{QStringLiteral("showInLauncher"), record.showInLauncher}};
    if (record.shortcut)
        object.insert(QStringLiteral("shortcut"), *record.shortcut);
    if (record.alias)
        object.insert(QStringLiteral("alias"), *record.alias);
    return object;
}

std::optional<Record> fromStoredForm(const QJsonObject& object)
{
    const QJsonValue shown = object.value(QStringLiteral("showInLauncher"));
    // The one field that must be present; storedForm() writes it for every record.
    if (!shown.isBool())
        return std::nullopt;
    Record record;
    record.showInLauncher = shown.toBool();
    const QJsonValue shortcut = object.value(QStringLiteral("shortcut"));
    const QJsonValue alias = object.value(QStringLiteral("alias"));
    // Undefined means the field was left out, which is fine. An explicit null is neither undefined
    // nor a string, so it rejects the record, unlike in the settings file.
    if ((!shortcut.isUndefined() && !shortcut.isString()) || (!alias.isUndefined() && !alias.isString()))
        return std::nullopt;
    if (shortcut.isString())
        record.shortcut = shortcut.toString();
    if (alias.isString())
        record.alias = alias.toString();
    return record;
}

} // namespace kv::LauncherFileFormat
