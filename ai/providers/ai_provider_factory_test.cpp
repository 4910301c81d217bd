#include "ai/providers/ai_provider_factory.h"

#include "ai/providers/ai_settings_store.h"
#include "ai/providers/scripted_on_device_model.h"
#include "core/keychain_secret_store.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"
#include "testing/held_keyring.h"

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
    // The keyring's part is read when a request starts.
    QString credentialRefusal(const AIModelSelection& selection)
    {
        auto result = make(selection);
        EXPECT_TRUE(result);
        if (!result)
            return {};
        auto credentials = http(result).readCredentials();
        EXPECT_FALSE(credentials);
        return credentials ? QString() : credentials.error().errorDescription();
    }
    AIHTTPCredentials credentials(const std::expected<std::shared_ptr<AIProvider>, AIProviderError>& result)
    {
        return http(result).readCredentials().value_or(AIHTTPCredentials{});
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
    EXPECT_TRUE(refusal(AIModelSelection::appleIntelligence()).startsWith(QStringLiteral("No local model server is running on this computer.")));
    onDevice.value = OnDeviceModel::Availability::available; // a model server answers
    auto onDeviceProvider = make(AIModelSelection::appleIntelligence());
    ASSERT_TRUE(onDeviceProvider);
    EXPECT_TRUE(dynamic_cast<AppleIntelligenceProvider*>(onDeviceProvider->get()));
    settings.setEnabled(false, AIModelSource{AIModelSource::Case::appleIntelligence, {}});
    EXPECT_EQ(refusal(AIModelSelection::appleIntelligence()), QStringLiteral("The local model is disabled in AI Settings."));

    EXPECT_EQ(refusal(AIModelSelection::api(QUuid::createUuid(), "m")), QStringLiteral("Choose an API connection in Settings."));
    const AIConnection blank = add(AIProviderKind::openAICompatible, "https://x.test/v1");
    settings.setEnabled(false, AIModelSource::api(blank.id));
    EXPECT_EQ(refusal(AIModelSelection::api(blank.id, "m")), QStringLiteral("OpenAI Compatible is disabled in AI Settings."));
    const AIConnection insecure = add(AIProviderKind::openAICompatible, "http://10.0.0.2/v1");
    EXPECT_EQ(refusal(AIModelSelection::api(insecure.id, "m")), QStringLiteral("Remote AI providers require an HTTPS base URL."));
    const AIConnection remote = add(AIProviderKind::openAI, "https://api.openai.com/v1");
    EXPECT_EQ(credentialRefusal(AIModelSelection::api(remote.id, "m")), QStringLiteral("Add an API key in Settings."));
    secrets.setAvailable(false);
    EXPECT_EQ(credentialRefusal(AIModelSelection::api(remote.id, "m")), QStringLiteral("The API key could not be read from the keyring."));
    const AIConnection local = add(AIProviderKind::openAICompatible, "http://127.0.0.1:9/v1");
    // The keyring is read before the local-host rule, so its failure shows even here.
    EXPECT_EQ(credentialRefusal(AIModelSelection::api(local.id, "m")), QStringLiteral("The API key could not be read from the keyring."));
}

TEST_F(ProviderFactoryTest, ResolvedConfigurations)
{
    const AIConnection local = add(AIProviderKind::openAICompatible, "http://127.0.0.1:11434/v1");
    auto noKey = make(AIModelSelection::api(local.id, "m", QStringLiteral("none")));
    ASSERT_TRUE(noKey);
    EXPECT_EQ(credentials(noKey).apiKey, QString());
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
    EXPECT_EQ(credentials(withHeader).headers, (std::map<QString, QString>{{"X-Gateway", "g"}}));
    // A damaged headers item (a value that would write a header line of its own) reads as empty.
    ASSERT_TRUE(headers.writeDictionary({{"X-Gateway", "g\r\nX-Injected: 1"}}, remote.id));
    EXPECT_EQ(credentialRefusal(AIModelSelection::api(remote.id, "opus")), QStringLiteral("Add an API key in Settings."));
    ASSERT_TRUE(keys.write("sk-ant-key", remote.id));
    EXPECT_EQ(credentials(make(AIModelSelection::api(remote.id, "opus"))).headers, (std::map<QString, QString>{}));
    auto withKey = make(AIModelSelection::api(remote.id, "opus", QStringLiteral("low")));
    EXPECT_EQ(credentials(withKey).apiKey, QStringLiteral("sk-ant-key"));
    EXPECT_EQ(http(withKey).configuration().effort, QStringLiteral("low"));
    EXPECT_NE(make(AIModelSelection::api(remote.id, "opus"))->get(), withKey->get());
}

// The key is read off the main thread when the request starts: a keyring that takes its time
// holds the request, never the program, and a request stopped meanwhile is never sent.
TEST_F(ProviderFactoryTest, AKeyringThatHangsHoldsOnlyTheRequest)
{
    testing::FakeProvider service;
    ASSERT_TRUE(service.listen());
    service.enqueue(testing::FakeResponse::stream("data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\ndata: [DONE]\n\n"));
    testing::HeldKeyring slow(secrets);
    KeychainSecretStore slowKeys(slow, KeychainSecretStore::serviceName("ai-api-keys"));
    const AIConnection local = add(AIProviderKind::openAICompatible, service.url(QStringLiteral("/v1")));
    ASSERT_TRUE(keys.write("sk-slow", local.id));
    auto made = makeAIProvider(AIModelSelection::api(local.id, "m"),
                               AIProviderFactoryEnvironment{settings, slowKeys, headers, onDevice,
                                                            AIHTTPEnvironment{AIHTTPEnvironment::makeNetworkManager()}});
    ASSERT_TRUE(made);
    AIRequest request;
    request.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("hi")}};

    auto stopped = (*made)->stream(request);
    stopped->setHandlers([](const AIStreamEvent&) {}, [](const std::optional<AIProviderError>&) {});
    auto answered = (*made)->stream(request);
    QString text;
    bool ended = false;
    answered->setHandlers([&](const AIStreamEvent& e) { text += e.text; },
                          [&](const std::optional<AIProviderError>& error) { ended = !error; });
    ASSERT_TRUE(testing::waitUntil([&] { return slow.asked >= 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(slow.askedOnMain);
    stopped->cancel();
    slow.release();
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }, std::chrono::seconds(30)));
    EXPECT_EQ(text, QStringLiteral("Hi"));
    ASSERT_TRUE(testing::waitUntil([&] { return slow.asked == 2; }, std::chrono::seconds(30)));
    EXPECT_FALSE(slow.askedOnMain);
    EXPECT_FALSE(testing::waitUntil([&] { return service.requests().size() > 1; }, std::chrono::milliseconds(500)));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].headers.at("authorization"), QByteArray("Bearer sk-slow"));
}

} // namespace
} // namespace kv
