#include "extensions/management/extension_launch.h"

#include <QCoreApplication>

namespace kv::extensions {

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

} // namespace kv::extensions
