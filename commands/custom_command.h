#pragma once
// Custom commands: the value a user defines once (a shell text with up to three positional
// arguments and a few switches), its validation, its stored JSON form and the store that owns
// the list in user defaults. The store is the only writer of "customCommands". Main thread only.

#include "platform/observable.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kv {

class UserDefaults;

struct CustomCommandArgument {
    QString name;
    bool isOptional = false;
    friend bool operator==(const CustomCommandArgument&, const CustomCommandArgument&) = default;
};

struct CustomCommand {
    QUuid id;
    QString name;
    QString command;
    bool isEnabled = true;
    bool showsInRootSearch = true;
    bool loadsShellEnvironment = false;
    bool requiresConfirmation = false;
    bool showsConfirmation = false;
    std::vector<CustomCommandArgument> arguments;
    bool showsOutput = false;
    std::optional<QString> workingDirectory;
    std::optional<QString> iconSymbol;

    friend bool operator==(const CustomCommand&, const CustomCommand&) = default;

    // The launcher entry key: "custom-command:" and the lower-case UUID.
    QString entryKey() const;
    // The icon shown for the command: its own symbol, else "terminal".
    QString symbol() const { return iconSymbol.value_or(QStringLiteral("terminal")); }
    // The values typed for the arguments ("$1" …) as the shell's positional parameters, or
    // none while a required one is empty.
    std::optional<std::vector<QString>> argumentValues(const std::map<QString, QString>& typed) const;
};

enum class CustomCommandValidationError { emptyName, emptyCommand, duplicateName, invalidCharacter };
QString validationMessage(CustomCommandValidationError error);

// The cleaned copy of `command`, or why it cannot be stored beside `list`.
std::expected<CustomCommand, CustomCommandValidationError> validated(const CustomCommand& command,
                                                                     const std::vector<CustomCommand>& list);
// A stored list with blank, repeated and unusable commands removed (first occurrence wins).
std::vector<CustomCommand> normalizedList(const std::vector<CustomCommand>& list);

// The canonical 36-character UUID text, upper case.
QString canonicalUuidText(const QUuid& id);
// A UUID in the canonical 36-character form, either case; none otherwise.
std::optional<QUuid> parseCanonicalUuid(QStringView text);

// The stored JSON, decoded element by element: elements that do not decode are kept as they
// were (`undecodable`) so that a save writes them back instead of losing them.
struct DecodedCustomCommands {
    std::vector<CustomCommand> commands;
    QJsonArray undecodable;
    // The stored value is there but is not a JSON array at all.
    bool unreadable = false;
};
DecodedCustomCommands decodeCustomCommands(const QByteArray& json);
QByteArray encodeCustomCommands(const std::vector<CustomCommand>& commands, const QJsonArray& undecodable = {});
QJsonValue encodeCustomCommand(const CustomCommand& command);
std::optional<CustomCommand> decodeCustomCommand(const QJsonValue& value);

class CustomCommandStore {
public:
    static constexpr const char* defaultsKey = "customCommands";

    explicit CustomCommandStore(UserDefaults& defaults);

    const std::vector<CustomCommand>& commands() const { return m_commands; }
    [[nodiscard]] Subscription observe(std::function<void(const std::vector<CustomCommand>&)> callback)
    {
        return m_observers.add(std::move(callback));
    }
    // Called after every saved change and after a reload that changed the list.
    std::function<void(const std::vector<CustomCommand>&)> onChange;

    // Stored elements that could not be read at the last load; they stay stored.
    int skippedCount() const { return m_undecodable.size(); }
    // The stored value is not a list at all; it is left in place until the next change.
    bool storedValueUnreadable() const { return m_unreadable; }

    const CustomCommand* findCommand(const QUuid& id) const;
    const CustomCommand* findCommandForEntryKey(const QString& key) const;
    std::vector<CustomCommand> enabledCommands(const QString& query) const;

    std::expected<void, CustomCommandValidationError> add(const CustomCommand& command);
    std::expected<void, CustomCommandValidationError> update(const CustomCommand& command);
    std::optional<CustomCommand> remove(const QUuid& id);
    void setEnabled(bool value, const QUuid& id);
    void setShowsInRootSearch(bool value, const QUuid& id);
    int importCommands(const std::vector<CustomCommand>& list);
    int replaceAll(const std::vector<CustomCommand>& list);
    void reload();

private:
    void load();
    void save();
    void change(std::vector<CustomCommand> list);

    UserDefaults& m_defaults;
    std::vector<CustomCommand> m_commands;
    QJsonArray m_undecodable;
    bool m_unreadable = false;
    ObserverList<std::vector<CustomCommand>> m_observers;
};

} // namespace kv
