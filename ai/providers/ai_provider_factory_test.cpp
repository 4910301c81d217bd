#include "ai/providers/ai_provider_factory.h"

#include "ai/providers/ai_settings_store.h"
#include "ai/providers/scripted_on_device_model.h"
#include "core/keychain_secret_store.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

class ProviderFactoryTest : public ::testing::Test {
protected:
    ProviderFactoryTest()
        : settings(defaults, {}, [] { return false; })
        , keys(secrets, KeychainSecretStore::serviceName("ai-api-keys"))
        , headers(secrets, KeychainSecretStore::serviceName("ai-request-headers"))
    {
        onDevice.value = OnDeviceModel::Availability::deviceNotEligible;
    }

    std::expected<std::shared_ptr<AIProvider>, AIProviderError> make(const AIModelSelection& selection)
    {
        return makeAIProvider(selection, AIProviderFactoryEnvironment{settings, keys, headers, onDevice, {}});
    }
    QString refusal(const AIModelSelection& selection)
    {
        auto result = make(selection);
        EXPECT_FALSE(result);
        return result ? QString() : result.error().errorDescription();
    }
    const HTTPAIProvider& http(const std::expected<std::shared_ptr<AIProvider>, AIProviderError>& result)
    {
        return dynamic_cast<const HTTPAIProvider&>(**result);
    }
    AIConnection add(AIProviderKind kind, const QString& baseURL, QStringList models = {"m"})
    {
        AIConnection c = AIConnection::make(kind);
        c.baseURL = baseURL;
        c.models = std::move(models);
        settings.saveConnection(c);
        return c;
    }

    MemoryUserDefaults defaults;
    MemorySecretStore secrets;
    AISettingsStore settings;
    KeychainSecretStore keys;
    KeychainSecretStore headers;
    ScriptedOnDeviceModel onDevice;
};

TEST_F(ProviderFactoryTest, RefusalsNameWhatToChange)
{
    EXPECT_EQ(refusal(AIModelSelection::agent(InstalledAIKind::claude, "opus")), QStringLiteral("Claude is disabled in AI Settings."));
    EXPECT_EQ(refusal(AIModelSelection::agent(InstalledAIKind::openCode, "x")), QStringLiteral("OpenCode is disabled in AI Settings."));
    settings.setEnabled(true, AIModelSource::agent(InstalledAIKind::cursor));
    EXPECT_EQ(refusal(AIModelSelection::agent(InstalledAIKind::cursor, "x")), QStringLiteral("Install Cursor before using this model."));
    EXPECT_EQ(refusal(AIModelSelection::appleIntelligence()), QStringLiteral("This computer does not support Apple Intelligence."));
    onDevice.value = OnDeviceModel::Availability::available; // never on Linux; a scripted model here
    auto onDeviceProvider = make(AIModelSelection::appleIntelligence());
    ASSERT_TRUE(onDeviceProvider);
    EXPECT_TRUE(dynamic_cast<AppleIntelligenceProvider*>(onDeviceProvider->get()));
    settings.setEnabled(false, AIModelSource{AIModelSource::Case::appleIntelligence, {}});
    EXPECT_EQ(refusal(AIModelSelection::appleIntelligence()), QStringLiteral("Apple Intelligence is disabled in AI Settings."));

    EXPECT_EQ(refusal(AIModelSelection::api(QUuid::createUuid(), "m")), QStringLiteral("Choose an API connection in Settings."));
    const AIConnection blank = add(AIProviderKind::openAICompatible, "https://x.test/v1");
    settings.setEnabled(false, AIModelSource::api(blank.id));
    EXPECT_EQ(refusal(AIModelSelection::api(blank.id, "m")), QStringLiteral("OpenAI Compatible is disabled in AI Settings."));
    const AIConnection insecure = add(AIProviderKind::openAICompatible, "http://10.0.0.2/v1");
    EXPECT_EQ(refusal(AIModelSelection::api(insecure.id, "m")), QStringLiteral("Remote AI providers require an HTTPS base URL."));
    const AIConnection remote = add(AIProviderKind::openAI, "https://api.openai.com/v1");
    EXPECT_EQ(refusal(AIModelSelection::api(remote.id, "m")), QStringLiteral("Add an API key in Settings."));
    secrets.setAvailable(false);
    EXPECT_EQ(refusal(AIModelSelection::api(remote.id, "m")), QStringLiteral("The API key could not be read from the keyring."));
    const AIConnection local = add(AIProviderKind::openAICompatible, "http://127.0.0.1:9/v1");
    // The keyring is read before the local-host rule, so its failure shows even here.
    EXPECT_EQ(refusal(AIModelSelection::api(local.id, "m")), QStringLiteral("The API key could not be read from the keyring."));
}

TEST_F(ProviderFactoryTest, ResolvedConfigurations)
{
    const AIConnection local = add(AIProviderKind::openAICompatible, "http://127.0.0.1:11434/v1");
    auto noKey = make(AIModelSelection::api(local.id, "m", QStringLiteral("none")));
    ASSERT_TRUE(noKey);
    EXPECT_EQ(http(noKey).apiKey(), QString());
    EXPECT_EQ(http(noKey).configuration().effort, QStringLiteral("none"));
    EXPECT_TRUE(http(noKey).configuration().disablesThinking);

    AIConnection remote = add(AIProviderKind::anthropic, "https://api.anthropic.com", {"opus"});
    remote.reasoningOptions = std::map<QString, AIReasoningOptions>{{"opus", {{"default", "low"}, QStringLiteral("default")}}};
    remote.outputLimits = std::map<QString, qint64>{{"opus", 4096}};
    settings.saveConnection(remote);
    ASSERT_TRUE(headers.writeDictionary({{"X-Gateway", "g"}}, remote.id));
    auto withHeader = make(AIModelSelection::api(remote.id, "opus", QStringLiteral("max")));
    ASSERT_TRUE(withHeader);
    EXPECT_EQ(http(withHeader).configuration().effort, std::nullopt);
    EXPECT_EQ(http(withHeader).configuration().maxOutputTokens, 4096);
    EXPECT_EQ(http(withHeader).configuration().headers, (std::map<QString, QString>{{"X-Gateway", "g"}}));
    ASSERT_TRUE(keys.write("sk-ant-key", remote.id));
    auto withKey = make(AIModelSelection::api(remote.id, "opus", QStringLiteral("low")));
    EXPECT_EQ(http(withKey).apiKey(), QStringLiteral("sk-ant-key"));
    EXPECT_EQ(http(withKey).configuration().effort, QStringLiteral("low"));
    EXPECT_NE(make(AIModelSelection::api(remote.id, "opus"))->get(), withKey->get());
}

} // namespace
} // namespace kv
