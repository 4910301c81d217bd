#include "settings/link/extension_github_install.h"

#include "settings/link/wire_json.h"

#include <memory>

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
    for (const QJsonValue& field : fields)
        if (!field.isString())
            return std::nullopt;
    return ExtensionGitHubSource{fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toString()};
}

QJsonObject installGitHubCall(const ExtensionGitHubSource& source)
{
    return wire::caseObject(QStringLiteral("installGitHub"), {{QStringLiteral("_0"), source.toJson()}});
}

std::optional<ExtensionGitHubSource> installGitHubSource(const QJsonObject& extensionCall)
{
    const QJsonValue payload = extensionCall.value(QStringLiteral("installGitHub"));
    if (extensionCall.size() != 1 || !payload.isObject())
        return std::nullopt;
    return ExtensionGitHubSource::fromJson(payload.toObject().value(QStringLiteral("_0")));
}

QUuid installGitHub(MainAppLink& link, const ExtensionGitHubSource& source, MainAppLink::ProgressHandler onProgress,
                    std::function<void(std::function<void()> reloaded)> reload,
                    std::function<void(std::expected<QString, ExtensionCallError>)> done)
{
    return link.callExtensions(
        installGitHubCall(source),
        [reload = std::move(reload), done = std::move(done)](QJsonObject result) {
            // The pane shows the list as it is after the attempt, so it reloads before the
            // answer, failed or not.
            auto answer = std::make_shared<std::function<void()>>([result, done] {
                const QJsonValue error = result.value(QStringLiteral("error"));
                if (error.isString())
                    return done(std::unexpected(ExtensionCallError{error.toString()}));
                done(result.value(QStringLiteral("installedTitle")).toString());
            });
            if (reload)
                reload([answer] { (*answer)(); });
            else
                (*answer)();
        },
        std::move(onProgress));
}

} // namespace kv
