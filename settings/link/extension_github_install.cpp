/*
 * Writes an install source as a JSON object and reads it back under the same four keys, so the two
 * methods must change together.
 */
#include "settings/link/extension_github_install.h"

namespace kv {

QJsonObject ExtensionGitHubSource::toJson() const
{
    return {{QStringLiteral("owner"), owner}, {QStringLiteral("repository"), repository}, {QStringLiteral("path"), path},
            {QStringLiteral("ref"), ref}};
}

std::optional<ExtensionGitHubSource> ExtensionGitHubSource::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue fields[] = {object.value(QStringLiteral("owner")), object.value(QStringLiteral("repository")),
                                 object.value(QStringLiteral("path")), object.value(QStringLiteral("ref"))};
    // A missing key yields an undefined value, which fails here like a wrong type; an empty string
    // passes.
    for (const QJsonValue& field : fields)
        if (!field.isString())
            return std::nullopt;
    return ExtensionGitHubSource{fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toString()};
}

} // namespace kv
