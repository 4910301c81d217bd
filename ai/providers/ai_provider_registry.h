#pragma once
// What the program needs of the AI providers in one place: the keyring stores of keys, request
// headers and agent environments, the on-device model (a model server on this computer), the shared network settings, the
// provider factory and model discovery. The network is set up only when a provider or a
// discovery is first asked for, so a start that uses no AI sends nothing. Main thread.

#include "ai/providers/ai_provider_factory.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/providers/model_discovery.h"
#include "ai/providers/local_model_server.h"
#include "core/keychain_secret_store.h"

#include <memory>
#include <optional>

namespace kv {

// The agents' environment values in the "installed-ai-environment" keyring service.
InstalledAIEnvironmentStore keyringInstalledAIEnvironmentStore(std::function<SecretStore&()> secrets,
                                                              std::optional<QString> bundleIdentifier);

class AIProviderRegistry {
public:
    AIProviderRegistry(AISettingsStore& settings, SecretStore& secrets, const std::optional<QString>& bundleIdentifier,
                       QString applicationVersion);

    std::expected<std::shared_ptr<AIProvider>, AIProviderError> make(const AIModelSelection& selection);
    // As make(), with `agents` making this provider when the selection is an agent's model.
    std::expected<std::shared_ptr<AIProvider>, AIProviderError> make(const AIModelSelection& selection,
                                                                     AIAgentProviderMaker agents);
    AIModelDiscoveryService& discovery();
    // Where agent models go; until set, no agent is installed as far as the chat knows.
    void setAgentProviders(AIAgentProviderMaker maker) { m_agents = std::move(maker); }

    KeychainSecretStore& apiKeys() { return m_apiKeys; }
    KeychainSecretStore& requestHeaders() { return m_requestHeaders; }
    OnDeviceModel& onDevice() { return m_onDevice; }
    LocalModelServer& localModel() { return m_onDevice; }

private:
    const AIHTTPEnvironment& http();

    AISettingsStore& m_settings;
    KeychainSecretStore m_apiKeys;
    KeychainSecretStore m_requestHeaders;
    LocalModelServer m_onDevice;
    QString m_applicationVersion;
    std::optional<AIHTTPEnvironment> m_http;
    std::unique_ptr<AIModelDiscoveryService> m_discovery;
    AIAgentProviderMaker m_agents;
};

} // namespace kv
