#include "windows/window_management_file_format.h"

namespace kv::WindowManagementFileFormat {

namespace {

QString rawText(WindowCommand::ID id)
{
    const std::string_view raw = WindowCommand::rawValue(id);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<CommandTexts> decodeCommandTexts(const SettingsFileJSON& value, const QString& wrongValueMessage)
{
    const auto* members = value.asObject();
    if (!members)
        return std::nullopt;
    CommandTexts result;
    for (const WindowCommand& command : WindowCommand::all())
        result.texts.emplace(command.id, std::nullopt);
    for (const SettingsFileJSON::Member& member : *members) {
        const auto id = WindowCommand::idFromRaw(member.key);
        if (!id) {
            result.problems.append(QStringLiteral("no command is called “%1”").arg(member.key));
            continue;
        }
        if (const QString* text = member.value.asString())
            result.texts[*id] = *text;
        else if (member.value.isNull())
            result.texts[*id] = std::nullopt;
        else {
            result.texts.erase(*id);
            result.problems.append(wrongValueMessage.arg(member.key));
        }
    }
    return result;
}

} // namespace

std::optional<CommandTexts> decodeCommandShortcuts(const SettingsFileJSON& value)
{
    return decodeCommandTexts(value, QStringLiteral("“%1” needs a shortcut in quotes, or null"));
}

std::optional<CommandTexts> decodeCommandAliases(const SettingsFileJSON& value)
{
    return decodeCommandTexts(value, QStringLiteral("“%1” needs an alias in quotes, or null"));
}

SettingsFileJSON commandShortcutsValue(const std::map<WindowCommand::ID, QString>& shortcuts)
{
    SettingsFileJSON::Object members;
    for (const WindowCommand& command : WindowCommand::all()) {
        const auto it = shortcuts.find(command.id);
        members.push_back({rawText(command.id), it == shortcuts.end() ? SettingsFileJSON::null() : SettingsFileJSON(it->second)});
    }
    return SettingsFileJSON::object(std::move(members));
}

SettingsFileJSON commandAliasesValue(const std::map<WindowCommand::ID, QString>& aliases)
{
    SettingsFileJSON::Object members;
    for (const WindowCommand& command : WindowCommand::all())
        if (const auto it = aliases.find(command.id); it != aliases.end())
            members.push_back({rawText(command.id), SettingsFileJSON(it->second)});
    return SettingsFileJSON::object(std::move(members));
}

} // namespace kv::WindowManagementFileFormat
