#include "ai/providers/ai_provider_factory.h"

#include "ai/providers/ai_settings_store.h"
#include "ai/providers/on_device_model.h"
#include "ai/providers/provider_errors.h"
#include "core/keychain_secret_store.h"
#include "core/localized_text.h"

namespace kv {

std::expected<std::shared_ptr<AIProvider>, AIProviderError> makeAIProvider(const AIModelSelection& selection,
                                                                           const AIProviderFactoryEnvironment& env)
{
    AISettingsStore& settings = env.settings;
    if (auto kind = selection.agentKind()) {
        if (!settings.enabledInstalledProviders().contains(*kind))
            return std::unexpected(
                AIProviderError::unavailable(tr("%1 is disabled in AI Settings.").arg(installedAIKindName(*kind))));
        if (env.agents)
            return env.agents(*kind, selection.model, selection.effort);
        return std::unexpected(AIProviderError::unavailable(
            tr("Install %1 before using this model.").arg(installedAIKindName(*kind))));
    }
    if (selection.kind == AIModelSelection::Case::appleIntelligence) {
        if (!settings.isEnabled(AIModelSource{AIModelSource::Case::appleIntelligence, {}}))
            return std::unexpected(AIProviderError::unavailable(tr("The local model is disabled in AI Settings.")));
        if (auto message = onDeviceUnavailableMessage(env.onDevice.availability()))
            return std::unexpected(AIProviderError::unavailable(*message));
        return std::make_shared<AppleIntelligenceProvider>(env.onDevice);
    }

    auto connection = settings.connection(selection.connection);
    if (!connection)
        return std::unexpected(AIProviderError::unavailable(tr("Choose an API connection in Settings.")));
    if (!settings.isEnabled(AIModelSource::api(connection->id)))
        return std::unexpected(AIProviderError::unavailable(tr("%1 is disabled in AI Settings.").arg(connection->title())));
    auto url = AIEndpointPolicy::validatedURL(connection->baseURL);
    if (!url)
        return std::unexpected(AIProviderError::unavailable(AIEndpointPolicy::message(url.error())));
    const QString host = QUrl(connection->baseURL.trimmed()).host().toLower();
    const bool local = host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1");
    // The keyring is read at each request, off the main thread, and before the local-host rule,
    // so its failure shows even for a server on this computer.
    AIHTTPCredentialReader credentials = [keys = env.keyStore, headerStore = env.headerStore, id = connection->id,
                                          local]() -> std::expected<AIHTTPCredentials, AIProviderError> {
        auto key = keys.read(id);
        if (!key)
            return std::unexpected(AIProviderError::unavailable(tr("The API key could not be read from the keyring.")));
        auto headers = headerStore.readDictionary(id);
        if (!headers)
            return std::unexpected(AIProviderError::unavailable(tr("The request headers could not be read from the keyring.")));
        // A damaged headers item reads as empty, so it never blocks a reply; the next save replaces it.
        if (!AIRequestHeaders::isSafeSet(*headers))
            headers->clear();
        AIHTTPCredentials result{key->value_or(QString()), std::move(*headers)};
        if (!local && result.apiKey.isEmpty() && result.headers.empty())
            return std::unexpected(AIProviderError::unavailable(tr("Add an API key in Settings.")));
        return result;
    };

    std::optional<QString> effort;
    if (selection.effort) {
        if (auto options = connection->effectiveReasoningOptions(selection.model);
            options && options->efforts.contains(*selection.effort))
            effort = selection.effort;
    }
    AIHTTPConfiguration configuration;
    configuration.provider = connection->provider;
    configuration.baseURL = *url;
    configuration.model = selection.model;
    configuration.effort = effort;
    configuration.disablesThinking = effort == QStringLiteral("none") && connection->isCustomCompatibleEndpoint();
    if (connection->outputLimits) {
        if (auto it = connection->outputLimits->find(selection.model); it != connection->outputLimits->end())
            configuration.maxOutputTokens = it->second;
    }
    return std::make_shared<HTTPAIProvider>(std::move(configuration), std::move(credentials), env.http);
}

} // namespace kv
