/*
 * Converts launch types and launch failures to text, finds what a command still lacks before it
 * can run, and gathers the values its script starts with. A caller is expected to look for missing
 * preferences first, ask whether a keyring refusal explains them, and build the launch context
 * once nothing is missing. The functions keep no state of their own: preference values, caches and
 * the record of a keyring refusal come from the storage passed in.
 */
#include "extensions/management/extension_launch.h"

#include "extensions/management/extension_desktop_applications.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>

#include <algorithm>
#include <QFileInfo>

namespace kv::extensions {

// The match is exact and case-sensitive. Other text gives no value, which leaves the choice of a
// fallback to the caller.
std::optional<ExtensionLaunchType> launchTypeFromRaw(const QString& raw)
{
    if (raw == u"userInitiated")
        return ExtensionLaunchType::UserInitiated;
    if (raw == u"background")
        return ExtensionLaunchType::Background;
    return std::nullopt;
}

QString launchTypeRaw(ExtensionLaunchType type)
{
    return type == ExtensionLaunchType::Background ? QStringLiteral("background") : QStringLiteral("userInitiated");
}

QString ExtensionLaunchError::description() const
{
    // The payload means something different for each kind: a command name, a finished sentence or
    // a title. Missing preferences leave it empty and use the list instead, joined as in "Token,
    // Server".
    switch (kind) {
    case Kind::unknownCommand: return QStringLiteral("No installed extension provides '") + payload + QStringLiteral("'.");
    case Kind::unsupported: return payload;
    case Kind::notBuilt:
        return QCoreApplication::translate("Extensions", "%1 has no built bundle — reinstall the extension.").arg(payload);
    case Kind::missingPreferences: {
        QStringList names;
        for (const auto& preference : preferences)
            names << preference.displayName();
        return QCoreApplication::translate("Extensions", "This command needs its preferences set first: %1.").arg(names.join(QStringLiteral(", ")));
    }
    }
    return payload;
}

std::vector<ExtensionPreferenceSchema> preferenceSchemas(const std::vector<ExtensionPreferenceDeclaration>& declarations)
{
    std::vector<ExtensionPreferenceSchema> schemas;
    for (const auto& declaration : declarations)
        schemas.push_back(declaration.schema);
    return schemas;
}

bool readsKeyring(const InstalledExtension& extension, const ExtensionCommand& command)
{
    // Optional passwords count as well, since the launch hands over their values too. A false
    // result lets the session start without waiting for the keyring.
    return std::ranges::any_of(extension.preferences(command), [](const ExtensionPreferenceDeclaration& declaration) {
        return declaration.schema.kind == ExtensionPreferenceSchema::Kind::Password;
    });
}

std::vector<ExtensionPreferenceDeclaration> missingPreferences(ExtensionStorage& storage, const InstalledExtension& extension,
                                                               const ExtensionCommand& command)
{
    const auto declarations = extension.preferences(command);
    std::vector<ExtensionPreferenceDeclaration> missing;
    // Storage answers with schemas, while callers need the declarations for their display names,
    // so each schema is matched back by name. Stopping at the first match keeps a name declared
    // twice from adding two entries for one schema.
    for (const auto& schema : storage.missingRequiredPreferences(preferenceSchemas(declarations), extension.manifest.name))
        for (const auto& declaration : declarations)
            if (declaration.schema.name == schema.name) {
                missing.push_back(declaration);
                break;
            }
    return missing;
}

std::optional<QString> keyringRefusedLaunchError(ExtensionStorage& storage, const InstalledExtension& extension,
                                                 const std::vector<ExtensionPreferenceDeclaration>& missing)
{
    // A refusal explains the failure only if a password is among the missing values. With just a
    // text preference missing, the result is none and the caller asks for the preferences instead.
    const bool passwordMissing = std::ranges::any_of(missing, [](const ExtensionPreferenceDeclaration& declaration) {
        return declaration.schema.kind == ExtensionPreferenceSchema::Kind::Password;
    });
    if (!passwordMissing || !storage.secretPreferencesRefusal(extension.manifest.name))
        return std::nullopt;
    //: %2 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
    return QCoreApplication::translate("Extensions", "%1 can't run without its password, which the keyring did not give. Unlock the "
                                                     "keyring in %2, then run the command again.")
        .arg(extension.manifest.title, keyringManagerName());
}

std::optional<QString> keyringRefusedLaunchNotice(ExtensionStorage& storage, const InstalledExtension& extension,
                                                  const ExtensionCommand& command)
{
    // Unlike the error above, this does not look at what is missing: one declared password, even
    // an optional one, together with a refusal is enough.
    if (!readsKeyring(extension, command) || !storage.secretPreferencesRefusal(extension.manifest.name))
        return std::nullopt;
    //: %2 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
    return QCoreApplication::translate("Extensions", "%1 runs without its passwords, which the keyring did not give. Unlock the "
                                                     "keyring in %2, then run the command again to use them.")
        .arg(extension.manifest.title, keyringManagerName());
}

ExtensionLaunchContext commandLaunchContext(ExtensionStorage& storage, const InstalledExtension& extension, const ExtensionCommand& command,
                                            const QString& supportPath, const std::map<QString, QString>& arguments,
                                            ExtensionLaunchType type, const std::map<QString, RenderValue>& context, bool dark)
{
    ExtensionLaunchContext launch;
    launch.extensionName = extension.manifest.name;
    launch.extensionTitle = extension.manifest.title;
    launch.commandName = command.name;
    launch.commandMode = command.mode;
    launch.assetsPath = extension.directory + QStringLiteral("/assets");
    launch.supportPath = supportPath;
    // Passwords have to be read from the keyring before this point, because the values are taken
    // here without waiting for it.
    launch.preferences = storage.preferenceValues(preferenceSchemas(extension.preferences(command)), extension.manifest.name);
    // A chosen application reaches the command with the name and ID the desktop shows for it.
    std::optional<DesktopApplications> applications;
    for (auto& [name, value] : launch.preferences) {
        auto* application = std::get_if<ExtensionApplicationValue>(&value);
        // A value that is no application, a path of another kind or a desktop file that has since
        // gone keeps what was stored, so an uninstalled application does not lose its name.
        if (!application || !application->path.endsWith(QStringLiteral(".desktop")) || !QFileInfo(application->path).isFile())
            continue;
        // Built for the first application that needs it and reused for the rest, so a command
        // without one does not read the environment's folders.
        if (!applications)
            applications.emplace(DesktopApplicationFolders::fromEnvironment());
        const QJsonObject record = applications->record(application->path);
        application->displayName = record.value(QStringLiteral("name")).toString();
        application->applicationID = record.value(QStringLiteral("bundleId")).toString();
    }
    launch.caches = storage.caches(extension.manifest.name);
    launch.arguments = command.completeArguments(arguments);
    launch.launchType = type;
    launch.isDarkAppearance = dark;
    launch.launchContext = context;
    return launch;
}

} // namespace kv::extensions
