#include "commands/custom_command.h"

#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>

#include <set>

namespace kv {

Q_LOGGING_CATEGORY(lcCustomCommands, "com.kestrova.custom-commands")

namespace {

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

std::optional<QString> cleanedOptionalText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimmedText(*text);
    if (trimmed.isEmpty() || trimmed.contains(QChar(u'\0')))
        return std::nullopt;
    return trimmed;
}

std::vector<CustomCommandArgument> normalizedArguments(const std::vector<CustomCommandArgument>& arguments)
{
    std::vector<CustomCommandArgument> kept;
    for (const CustomCommandArgument& argument : arguments) {
        const QString name = trimmedText(argument.name);
        if (name.isEmpty() || name.contains(QChar(u'\0')))
            continue;
        kept.push_back({name, argument.isOptional});
    }
    if (kept.size() > 3)
        kept.resize(3);
    return kept;
}

CustomCommand cleanedCopy(const CustomCommand& command)
{
    CustomCommand copy = command;
    copy.name = trimmedText(command.name);
    copy.command = trimmedText(command.command);
    copy.arguments = normalizedArguments(command.arguments);
    copy.workingDirectory = cleanedOptionalText(command.workingDirectory);
    copy.iconSymbol = cleanedOptionalText(command.iconSymbol);
    return copy;
}

QString foldedName(const QString& name)
{
    return QLocale::system().toLower(name).toCaseFolded();
}

} // namespace

QString CustomCommand::entryKey() const
{
    return QStringLiteral("custom-command:") + canonicalUuidText(id).toLower();
}

std::optional<std::vector<QString>> CustomCommand::argumentValues(const std::map<QString, QString>& typed) const
{
    std::vector<QString> values;
    values.reserve(arguments.size());
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto found = typed.find(u'$' + QString::number(index + 1));
        values.push_back(found == typed.end() ? QString() : found->second);
    }
    for (std::size_t index = 0; index < arguments.size(); ++index)
        if (!arguments[index].isOptional && values[index].isEmpty())
            return std::nullopt;
    return values;
}

QString validationMessage(CustomCommandValidationError error)
{
    switch (error) {
    case CustomCommandValidationError::emptyName:
        return QCoreApplication::translate("CustomCommands", "Enter a name for the command.");
    case CustomCommandValidationError::emptyCommand:
        return QCoreApplication::translate("CustomCommands", "Enter a command to run.");
    case CustomCommandValidationError::duplicateName:
        return QCoreApplication::translate("CustomCommands", "A custom command with this name already exists.");
    case CustomCommandValidationError::invalidCharacter:
        return QCoreApplication::translate("CustomCommands", "Names and commands cannot contain null characters.");
    }
    return {};
}

std::expected<CustomCommand, CustomCommandValidationError> validated(const CustomCommand& command,
                                                                     const std::vector<CustomCommand>& list)
{
    CustomCommand copy = cleanedCopy(command);
    if (copy.name.isEmpty())
        return std::unexpected(CustomCommandValidationError::emptyName);
    if (copy.command.isEmpty())
        return std::unexpected(CustomCommandValidationError::emptyCommand);
    if (copy.name.contains(QChar(u'\0')) || copy.command.contains(QChar(u'\0')))
        return std::unexpected(CustomCommandValidationError::invalidCharacter);
    for (const CustomCommand& other : list)
        if (other.id != copy.id && other.name.compare(copy.name, Qt::CaseInsensitive) == 0)
            return std::unexpected(CustomCommandValidationError::duplicateName);
    return copy;
}

std::vector<CustomCommand> normalizedList(const std::vector<CustomCommand>& list)
{
    std::set<QUuid> ids;
    std::set<QString> names;
    std::vector<CustomCommand> kept;
    for (const CustomCommand& command : list) {
        CustomCommand copy = cleanedCopy(command);
        if (copy.name.isEmpty() || copy.command.isEmpty() || copy.name.contains(QChar(u'\0'))
            || copy.command.contains(QChar(u'\0')))
            continue;
        if (!ids.insert(copy.id).second)
            continue;
        if (!names.insert(foldedName(copy.name)).second)
            continue;
        kept.push_back(std::move(copy));
    }
    return kept;
}

QString canonicalUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseCanonicalUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != u'-' : !(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

QJsonValue encodeCustomCommand(const CustomCommand& command)
{
    QJsonObject object;
    object[QStringLiteral("id")] = canonicalUuidText(command.id);
    object[QStringLiteral("name")] = command.name;
    object[QStringLiteral("command")] = command.command;
    object[QStringLiteral("isEnabled")] = command.isEnabled;
    object[QStringLiteral("showsInRootSearch")] = command.showsInRootSearch;
    object[QStringLiteral("loadsShellEnvironment")] = command.loadsShellEnvironment;
    object[QStringLiteral("requiresConfirmation")] = command.requiresConfirmation;
    object[QStringLiteral("showsConfirmation")] = command.showsConfirmation;
    QJsonArray arguments;
    for (const CustomCommandArgument& argument : command.arguments)
        arguments.append(QJsonObject{{QStringLiteral("name"), argument.name}, {QStringLiteral("isOptional"), argument.isOptional}});
    object[QStringLiteral("arguments")] = arguments;
    object[QStringLiteral("showsOutput")] = command.showsOutput;
    if (command.workingDirectory)
        object[QStringLiteral("workingDirectory")] = *command.workingDirectory;
    if (command.iconSymbol)
        object[QStringLiteral("iconSymbol")] = *command.iconSymbol;
    return object;
}

std::optional<CustomCommand> decodeCustomCommand(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue command = object.value(QStringLiteral("command"));
    if (!id.isString() || !name.isString() || !command.isString())
        return std::nullopt;
    const auto uuid = parseCanonicalUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    CustomCommand decoded;
    decoded.id = *uuid;
    decoded.name = name.toString();
    decoded.command = command.toString();
    // A key that is there must have its type; only a missing one takes the default.
    auto readBool = [&object](const char* key, bool fallback, bool& ok) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            ok = false;
        return v.toBool();
    };
    bool ok = true;
    decoded.isEnabled = readBool("isEnabled", true, ok);
    decoded.showsInRootSearch = readBool("showsInRootSearch", true, ok);
    decoded.loadsShellEnvironment = readBool("loadsShellEnvironment", false, ok);
    decoded.requiresConfirmation = readBool("requiresConfirmation", false, ok);
    decoded.showsConfirmation = readBool("showsConfirmation", false, ok);
    decoded.showsOutput = readBool("showsOutput", false, ok);
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    if (!arguments.isUndefined()) {
        if (!arguments.isArray())
            return std::nullopt;
        for (const QJsonValue& element : arguments.toArray()) {
            const QJsonObject argument = element.toObject();
            const QJsonValue argumentName = argument.value(QStringLiteral("name"));
            const QJsonValue optional = argument.value(QStringLiteral("isOptional"));
            if (!element.isObject() || !argumentName.isString() || !optional.isBool())
                return std::nullopt;
            decoded.arguments.push_back({argumentName.toString(), optional.toBool()});
        }
    }
    for (const auto& [key, field] : {std::pair{"workingDirectory", &decoded.workingDirectory},
                                     std::pair{"iconSymbol", &decoded.iconSymbol}}) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return std::nullopt;
        *field = v.toString();
    }
    if (!ok)
        return std::nullopt;
    return decoded;
}

DecodedCustomCommands decodeCustomCommands(const QByteArray& json)
{
    DecodedCustomCommands decoded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        decoded.unreadable = true;
        return decoded;
    }
    for (const QJsonValue& element : document.array()) {
        if (auto command = decodeCustomCommand(element))
            decoded.commands.push_back(std::move(*command));
        else
            decoded.undecodable.append(element);
    }
    return decoded;
}

QByteArray encodeCustomCommands(const std::vector<CustomCommand>& commands, const QJsonArray& undecodable)
{
    QJsonArray array;
    for (const CustomCommand& command : commands)
        array.append(encodeCustomCommand(command));
    for (const QJsonValue& kept : undecodable)
        array.append(kept);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Store

CustomCommandStore::CustomCommandStore(UserDefaults& defaults) : m_defaults(defaults)
{
    load();
    const auto stored = m_commands;
    m_commands = normalizedList(stored);
    if (m_commands != stored)
        save();
}

void CustomCommandStore::load()
{
    m_commands.clear();
    m_undecodable = {};
    m_unreadable = false;
    const auto value = m_defaults.value(QLatin1String(defaultsKey));
    if (!value)
        return;
    const QByteArray* data = value->asData();
    if (!data) {
        m_unreadable = true;
        qCWarning(lcCustomCommands) << "The stored custom commands are not a data value; they are kept as they are";
        return;
    }
    DecodedCustomCommands decoded = decodeCustomCommands(*data);
    m_unreadable = decoded.unreadable;
    m_commands = std::move(decoded.commands);
    m_undecodable = std::move(decoded.undecodable);
    if (m_unreadable)
        qCWarning(lcCustomCommands) << "The stored custom commands are not a JSON list; they are kept as they are";
    if (!m_undecodable.isEmpty())
        qCWarning(lcCustomCommands) << m_undecodable.size() << "stored custom commands could not be read; they stay stored";
}

void CustomCommandStore::save()
{
    // A value that is not a list at all is replaced only by a real change, never at start.
    m_defaults.setValue(QLatin1String(defaultsKey), DefaultsValue::data(encodeCustomCommands(m_commands, m_undecodable)));
    m_unreadable = false;
}

void CustomCommandStore::change(std::vector<CustomCommand> list)
{
    if (list == m_commands)
        return;
    m_commands = std::move(list);
    save();
    m_observers.notify(m_commands);
    if (onChange)
        onChange(m_commands);
}

const CustomCommand* CustomCommandStore::findCommand(const QUuid& id) const
{
    for (const CustomCommand& command : m_commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

const CustomCommand* CustomCommandStore::findCommandForEntryKey(const QString& key) const
{
    static const QString prefix = QStringLiteral("custom-command:");
    if (!key.startsWith(prefix, Qt::CaseSensitive))
        return nullptr;
    const auto id = parseCanonicalUuid(QStringView(key).mid(prefix.size()));
    return id ? findCommand(*id) : nullptr;
}

std::vector<CustomCommand> CustomCommandStore::enabledCommands(const QString& query) const
{
    const QString trimmed = query.trimmed();
    std::vector<CustomCommand> found;
    for (const CustomCommand& command : m_commands)
        if (command.isEnabled && (trimmed.isEmpty() || foldedName(command.name).contains(foldedName(trimmed))))
            found.push_back(command);
    return found;
}

std::expected<void, CustomCommandValidationError> CustomCommandStore::add(const CustomCommand& command)
{
    auto valid = validated(command, m_commands);
    if (!valid)
        return std::unexpected(valid.error());
    auto list = m_commands;
    list.push_back(std::move(*valid));
    change(std::move(list));
    return {};
}

std::expected<void, CustomCommandValidationError> CustomCommandStore::update(const CustomCommand& command)
{
    const auto it = std::find_if(m_commands.begin(), m_commands.end(), [&](const CustomCommand& c) { return c.id == command.id; });
    if (it == m_commands.end())
        return {};
    auto valid = validated(command, m_commands);
    if (!valid)
        return std::unexpected(valid.error());
    auto list = m_commands;
    list[std::size_t(it - m_commands.begin())] = std::move(*valid);
    change(std::move(list));
    return {};
}

std::optional<CustomCommand> CustomCommandStore::remove(const QUuid& id)
{
    const auto it = std::find_if(m_commands.begin(), m_commands.end(), [&](const CustomCommand& c) { return c.id == id; });
    if (it == m_commands.end())
        return std::nullopt;
    CustomCommand removed = *it;
    auto list = m_commands;
    list.erase(list.begin() + (it - m_commands.begin()));
    change(std::move(list));
    return removed;
}

void CustomCommandStore::setEnabled(bool value, const QUuid& id)
{
    auto list = m_commands;
    for (CustomCommand& command : list)
        if (command.id == id) {
            command.isEnabled = value;
            break;
        }
    change(std::move(list));
}

void CustomCommandStore::setShowsInRootSearch(bool value, const QUuid& id)
{
    auto list = m_commands;
    for (CustomCommand& command : list)
        if (command.id == id) {
            command.showsInRootSearch = value;
            break;
        }
    change(std::move(list));
}

int CustomCommandStore::importCommands(const std::vector<CustomCommand>& imported)
{
    auto list = m_commands;
    int added = 0;
    for (const CustomCommand& command : imported) {
        auto valid = validated(command, list);
        if (!valid)
            continue;
        // A repeated identifier would make two commands one; the caller gives new ones.
        if (std::any_of(list.begin(), list.end(), [&](const CustomCommand& c) { return c.id == valid->id; }))
            continue;
        list.push_back(std::move(*valid));
        ++added;
    }
    change(std::move(list));
    return added;
}

int CustomCommandStore::replaceAll(const std::vector<CustomCommand>& list)
{
    change(normalizedList(list));
    return int(m_commands.size());
}

void CustomCommandStore::reload()
{
    const auto before = m_commands;
    load();
    auto cleaned = normalizedList(m_commands);
    m_commands = before;
    if (cleaned == m_commands)
        return;
    m_commands = std::move(cleaned);
    m_observers.notify(m_commands);
    if (onChange)
        onChange(m_commands);
}

} // namespace kv
