#pragma once
// The one place where a model selection becomes a provider: the user's switches, the
// connection and its address, the key and custom headers from the keyring, the effort the
// request may carry. Every refusal is a sentence the user sees unchanged. Main thread; the
// keyring is read by the HTTP provider at each request, off the main thread.

#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_provider.h"
#include "ai/providers/http_ai_provider.h"

#include <expected>
#include <functional>
#include <memory>

namespace kv {

class AISettingsStore;
class KeychainSecretStore;
class OnDeviceModel;

// Makes the provider of an installed agent's model; empty while the program runs no agents.
using AIAgentProviderMaker = std::function<std::expected<std::shared_ptr<AIProvider>, AIProviderError>(
    InstalledAIKind kind, const QString& model, const std::optional<QString>& effort)>;

struct AIProviderFactoryEnvironment {
    AISettingsStore& settings;
    // The "ai-api-keys" and "ai-request-headers" services.
    KeychainSecretStore& keyStore;
    KeychainSecretStore& headerStore;
    OnDeviceModel& onDevice;
    AIHTTPEnvironment http;
    AIAgentProviderMaker agents = {};
};

std::expected<std::shared_ptr<AIProvider>, AIProviderError> makeAIProvider(const AIModelSelection& selection,
                                                                           const AIProviderFactoryEnvironment& environment);

} // namespace kv
