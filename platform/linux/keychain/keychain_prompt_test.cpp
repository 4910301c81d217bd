// The keyring on a new home: the first save makes the service ask the user to create a keyring,
// and the user answers long after a call would once have given up.

#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "testing/secret_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace kv {
namespace {

// Stores come and go as their owners do (a test's account, a window's store): a store made after
// every earlier one is gone still gets its answers, every time, from the same keyring.
TEST(KeyringThread, AStoreMadeAfterTheEarlierOnesWentStillGetsAnswers)
{
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const QString keys = QStringLiteral("com.lornquist.kestrova.ai-api-keys");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QtKeychainSecretStore store(std::chrono::seconds(30), QStringLiteral(KV_KEYCHAIN_MODULE));
        const QString account = QStringLiteral("ACCOUNT-%1").arg(round);
        const auto written = store.write(keys, account, "sk-" + QByteArray::number(round));
        ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();
        const auto own = store.read(keys, account);
        ASSERT_TRUE(own.has_value()) << own.error().message.toStdString();
        EXPECT_EQ(own->value_or(QByteArray()), "sk-" + QByteArray::number(round));
        if (round == 0)
            continue;
        const auto earlier = store.read(keys, QStringLiteral("ACCOUNT-%1").arg(round - 1));
        ASSERT_TRUE(earlier.has_value()) << earlier.error().message.toStdString();
        EXPECT_EQ(earlier->value_or(QByteArray()), "sk-" + QByteArray::number(round - 1));
    }
}

// Several owners on threads of their own each make a store, use it and drop it, round after
// round; every round begins after all stores of the one before have gone, and the owners make
// theirs at once. Every call is answered (not one waits out its time-out).
TEST(KeyringThread, StoresMadeAtOnceAfterAllEarlierOnesWentAreAllAnswered)
{
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const QString keys = QStringLiteral("com.lornquist.kestrova.CloudSync");
    constexpr int kOwners = 4;
    constexpr int kRounds = 6;
    std::barrier roundBegins(kOwners);
    std::vector<std::string> failures(kOwners);
    std::vector<std::thread> owners;
    for (int owner = 0; owner < kOwners; ++owner)
        owners.emplace_back([&, owner] {
            for (int round = 0; round < kRounds; ++round) {
                roundBegins.arrive_and_wait();
                if (!failures[owner].empty())
                    continue;
                QtKeychainSecretStore store(std::chrono::seconds(30), QStringLiteral(KV_KEYCHAIN_MODULE));
                const QString account = QStringLiteral("owner-%1").arg(owner);
                const QByteArray value = "round-" + QByteArray::number(round);
                const std::string where = "round " + std::to_string(round) + ", ";
                if (const auto written = store.write(keys, account, value); !written)
                    failures[owner] = where + "write: " + written.error().message.toStdString();
                else if (const auto read = store.read(keys, account); !read)
                    failures[owner] = where + "read: " + read.error().message.toStdString();
                else if (read->value_or(QByteArray()) != value)
                    failures[owner] = where + "read another value: " + read->value_or(QByteArray()).toStdString();
            }
        });
    for (std::thread& owner : owners)
        owner.join();
    for (int owner = 0; owner < kOwners; ++owner)
        EXPECT_EQ(failures[owner], "") << "owner " << owner;
}

TEST(KeyringPrompt, ASaveThatRaisedAPromptWaitsForTheUsersLateAnswer)
{
    // Last: a process that already reached a keyring keeps its connection to that one.
    if (testing::PrivateSecretService::startedForThisProcess())
        GTEST_SKIP() << "this process already reached a keyring, whose connection the library keeps";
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
