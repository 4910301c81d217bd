#pragma once
// The launch type every path that starts an extension command carries, and the typed failures
// of a launch with the sentences the user reads.

#include "extensions/management/extension_manifest.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv::extensions {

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

} // namespace kv::extensions
