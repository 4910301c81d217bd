#pragma once
// The launch type every path that starts an extension command carries, and the typed failures
// of a launch with the sentences the user reads.

#include "extensions/management/extension_manifest.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv::extensions {

class ExtensionStorage;

std::optional<ExtensionLaunchType> launchTypeFromRaw(const QString& raw);
QString launchTypeRaw(ExtensionLaunchType type);

struct ExtensionLaunchError {
    enum class Kind { unknownCommand, unsupported, notBuilt, missingPreferences };
    Kind kind;
    QString payload; // the command name, the message or the title
    std::vector<ExtensionPreferenceDeclaration> preferences;

    static ExtensionLaunchError unknownCommand(QString name) { return {Kind::unknownCommand, std::move(name), {}}; }
    static ExtensionLaunchError unsupported(QString message) { return {Kind::unsupported, std::move(message), {}}; }
    static ExtensionLaunchError notBuilt(QString title) { return {Kind::notBuilt, std::move(title), {}}; }
    static ExtensionLaunchError missingPreferences(std::vector<ExtensionPreferenceDeclaration> missing)
    {
        return {Kind::missingPreferences, {}, std::move(missing)};
    }
    QString description() const;
};

// The storage's schemas of the declarations, in order.
std::vector<ExtensionPreferenceSchema> preferenceSchemas(const std::vector<ExtensionPreferenceDeclaration>& declarations);
// Whether the command's checks and launch need values from the keyring (it declares a password).
bool readsKeyring(const InstalledExtension& extension, const ExtensionCommand& command);
// The command's required preferences without a usable value: the extension's, then its own.
std::vector<ExtensionPreferenceDeclaration> missingPreferences(ExtensionStorage& storage, const InstalledExtension& extension,
                                                               const ExtensionCommand& command);
// Where the keyring refused the password values the launch asked for (its unlock prompt
// cancelled, access denied): the sentence for a command that cannot run, a required password
// being among `missing`, or none.
std::optional<QString> keyringRefusedLaunchError(ExtensionStorage& storage, const InstalledExtension& extension,
                                                 const std::vector<ExtensionPreferenceDeclaration>& missing);
// The sentence for a command that runs without its password values, which the keyring refused;
// none when it gave them or the command reads none.
std::optional<QString> keyringRefusedLaunchNotice(ExtensionStorage& storage, const InstalledExtension& extension,
                                                  const ExtensionCommand& command);
// The launch context every run of a command starts from; form values and the fallback text
// are the foreground session's to add.
ExtensionLaunchContext commandLaunchContext(ExtensionStorage& storage, const InstalledExtension& extension, const ExtensionCommand& command,
                                            const QString& supportPath, const std::map<QString, QString>& arguments,
                                            ExtensionLaunchType type, const std::map<QString, RenderValue>& context, bool dark);

} // namespace kv::extensions
