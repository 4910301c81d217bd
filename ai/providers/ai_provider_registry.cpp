#include "ai/providers/ai_provider_registry.h"

#include "core/localized_text.h"

namespace kv {

InstalledAIEnvironmentStore keyringInstalledAIEnvironmentStore(std::function<SecretStore&()> secrets,
                                                              std::optional<QString> bundleIdentifier)
{
    const QString service = KeychainSecretStore::serviceName(QStringLiteral("installed-ai-environment"), bundleIdentifier);
    InstalledAIEnvironmentStore store;
    store.values = [secrets, service](InstalledAIKind kind) -> std::expected<std::map<QString, QString>, QString> {
        KeychainSecretStore keyring(secrets(), service);
        auto values = keyring.readDictionary(installedAIKindAccount(kind));
        if (!values)
            return std::unexpected(tr("The variables could not be read from your login keyring."));
        return *values;
    };
    store.save = [secrets, service](const std::map<QString, QString>& values, InstalledAIKind kind) -> std::expected<void, QString> {
        KeychainSecretStore keyring(secrets(), service);
        if (!keyring.writeDictionary(values, installedAIKindAccount(kind)))
            return std::unexpected(tr("The variables could not be saved to your login keyring."));
        return {};
    };
    return store;
}

AIProviderRegistry::AIProviderRegistry(AISettingsStore& settings, SecretStore& secrets,
                                       const std::optional<QString>& bundleIdentifier, QString applicationVersion)
    : m_settings(settings)
    , m_apiKeys(secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"), bundleIdentifier))
    , m_requestHeaders(secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"), bundleIdentifier))
    , m_onDevice([this] { return http().network; }, LocalModelServer::defaultAddresses())
    , m_applicationVersion(std::move(applicationVersion))
{
}

const AIHTTPEnvironment& AIProviderRegistry::http()
{
    if (!m_http) {
        m_http.emplace();
        m_http->network = AIHTTPEnvironment::makeNetworkManager();
        m_http->applicationTitle = QStringLiteral("Kestrova");
        m_http->applicationVersion = m_applicationVersion.isEmpty() ? QStringLiteral("0") : m_applicationVersion;
    }
    return *m_http;
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError> AIProviderRegistry::make(const AIModelSelection& selection)
{
    return make(selection, m_agents);
}

std::expected<std::shared_ptr<AIProvider>, AIProviderError> AIProviderRegistry::make(const AIModelSelection& selection,
                                                                                    AIAgentProviderMaker agents)
{
    return makeAIProvider(selection,
                          AIProviderFactoryEnvironment{m_settings, m_apiKeys, m_requestHeaders, m_onDevice, http(), std::move(agents)});
}

AIModelDiscoveryService& AIProviderRegistry::discovery()
{
    if (!m_discovery)
        m_discovery = std::make_unique<AIModelDiscoveryService>(http().network, http().applicationTitle);
    return *m_discovery;
}

} // namespace kv
