// The keyring on a new home: the first save makes the service ask the user to create a keyring,
// and the user answers long after a call would once have given up.

#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "testing/secret_service.h"

#include <gtest/gtest.h>

#include <thread>

namespace kv {
namespace {

TEST(KeyringPrompt, ASaveThatRaisedAPromptWaitsForTheUsersLateAnswer)
{
    // The store's bound is 10 s; the user answers after 14.
    testing::PromptingSecretService service(std::chrono::seconds(14));
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    QtKeychainSecretStore store(std::chrono::seconds(10), QStringLiteral(KV_KEYCHAIN_MODULE));

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::expected<void, SecretStoreError> written = std::unexpected(SecretStoreError{});
    // As the settings window saves: off its main thread, waiting for the user.
    std::thread caller([&] {
        SecretStoreUserWait wait(cancelled);
        written = store.write(QStringLiteral("com.lornquist.kestrova.ai-api-keys"), QStringLiteral("ACCOUNT-1"), "sk-late-answer");
    });
    caller.join();
    ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();
    EXPECT_EQ(service.promptsShown(), 1);
    const auto stored = service.secretOf(QStringLiteral("ACCOUNT-1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == "sk-late-answer" || QByteArray::fromBase64(*stored) == "sk-late-answer") << stored->toStdString();

    // The keyring now exists: a later save needs no answer and is bounded again.
    written = store.write(QStringLiteral("com.lornquist.kestrova.ai-api-keys"), QStringLiteral("ACCOUNT-2"), "sk-second");
    EXPECT_TRUE(written.has_value()) << written.error().message.toStdString();
    EXPECT_EQ(service.promptsShown(), 1);
}


} // namespace
} // namespace kv
