// The real Secret Service: a private D-Bus session with gnome-keyring-daemon, started and
// stopped by this test.

#include "extensions/runtime/extension_storage.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"
#include "testing/secret_service.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>
#include <QTimer>

#include <link.h>

#include <cstring>

namespace kv::extensions {
namespace {

bool keychainMapped()
{
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libqt6keychain.so"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

QString keychainModule() { return QStringLiteral(KV_KEYCHAIN_MODULE); }

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!service_.isRunning())
            GTEST_SKIP() << service_.problem().toStdString();
    }

    testing::PrivateSecretService& service_ = testing::PrivateSecretService::forThisProcess();
};

TEST_F(SecretServiceTest, TokensSurviveInTheKeyring)
{
    QtKeychainSecretStore store(std::chrono::seconds(10), keychainModule());
    // Once loaded, it stays for the process (a repeat of the test).
    static bool firstUse = true;
    if (std::exchange(firstUse, false)) {
        EXPECT_FALSE(keychainMapped()) << "QtKeychain is loaded before the first secret operation";
    }
    auto missing = store.read("com.lornquist.kestrova.test", "nobody");
    ASSERT_TRUE(missing) << missing.error().message.toStdString();
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(keychainMapped());

    QTemporaryDir data;
    QtScheduler scheduler;
    {
        ExtensionStorage storage(data.filePath("extension-data"), store, scheduler);
        ASSERT_TRUE(storage.setOAuthToken(QStringLiteral("t0k3n"), "github", "@team/tools"));
    }
    ExtensionStorage reopened(data.filePath("extension-data"), store, scheduler);
    EXPECT_EQ(reopened.oauthToken("github", "@team/tools"), QStringLiteral("t0k3n"));
    reopened.removeExtension("@team/tools");
    // Asked after the removal, the keyring's answer comes after it.
    std::optional<std::optional<QString>> afterRemoval;
    reopened.oauthTokenInTurn("github", "@team/tools", [&](std::optional<QString> token) { afterRemoval = token; });
    ASSERT_TRUE(testing::waitUntil([&] { return afterRemoval.has_value(); }));
    EXPECT_EQ(*afterRemoval, std::nullopt);
}

// The keyring answering slowly (a held answer in front of the real one): the main thread keeps
// serving while the storage's calls wait, they answer in the order asked, and the values the
// keyring holds come through.
TEST_F(SecretServiceTest, CallsWaitingOnASlowKeyringLeaveTheMainThreadFreeAndKeepTheirOrder)
{
    QtKeychainSecretStore store(std::chrono::seconds(10), keychainModule());
    testing::HeldKeyring slow(store, testing::HeldKeyring::Holds::everyCall);
    QTemporaryDir data;
    QtScheduler scheduler;
    const QString extension = QStringLiteral("@team/slow-%1").arg(QCoreApplication::applicationPid());
    {
        slow.release();
        ExtensionStorage earlier(data.filePath("extension-data"), store, scheduler);
        ASSERT_TRUE(earlier.setPreference(ExtensionPreferenceValue(QStringLiteral("pa55")), "password", extension, true));
    }
    ExtensionStorage storage(data.filePath("extension-data"), slow, scheduler);
    slow.hold();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    std::vector<QString> answers;
    bool read = false;
    EXPECT_FALSE(storage.readSecretPreferences(extension, [&] {
        read = true;
        answers.push_back(QStringLiteral("read"));
    }));
    storage.setOAuthTokenInTurn(QStringLiteral("t0k3n"), "github", extension, [&](std::expected<void, QString> stored) {
        answers.push_back(stored ? QStringLiteral("stored") : stored.error());
    });
    std::optional<QString> token;
    storage.oauthTokenInTurn("github", extension, [&](std::optional<QString> value) {
        token = value;
        answers.push_back(QStringLiteral("token"));
    });
    ASSERT_TRUE(testing::waitUntil([&] { return slow.isHolding() && ticks >= 10; }, std::chrono::seconds(30)));
    EXPECT_TRUE(answers.empty());
    slow.release();
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(answers, (std::vector<QString>{"read", "stored", "token"}));
    EXPECT_TRUE(read);
    EXPECT_EQ(token, QStringLiteral("t0k3n"));
    EXPECT_FALSE(slow.askedOnMain);
    // Held now: the launch checks answer without asking the keyring again.
    const int asked = slow.asked;
    ExtensionPreferenceSchema schema{"password", ExtensionPreferenceSchema::Kind::Password, true, std::nullopt};
    EXPECT_TRUE(storage.missingRequiredPreferences({schema}, extension).empty());
    EXPECT_EQ(storage.preferenceValues({schema}, extension).at("password"), ExtensionPreferenceValue(QStringLiteral("pa55")));
    EXPECT_EQ(int(slow.asked), asked);
    // The removal runs on the pool: waited for (by a call in turn after it) before the keyring goes.
    storage.removeExtension(extension);
    bool removed = false;
    storage.oauthTokenInTurn("github", extension, [&](std::optional<QString>) { removed = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return removed; }, std::chrono::seconds(30)));
}

// Without its module every operation fails with a sentence that says so, and keeps failing.
TEST(KeychainModule, AMissingModuleFailsEveryOperationVisibly)
{
    QtKeychainSecretStore store(std::chrono::seconds(10), QStringLiteral("/nonexistent/libkestrova-keychain.so"));
    const auto read = store.read("com.lornquist.kestrova.test", "nobody");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, SecretStoreErrorKind::Unavailable);
    EXPECT_EQ(read.error().message, QtKeychainSecretStore::moduleMissing().message);
    const auto written = store.write("com.lornquist.kestrova.test", "nobody", "secret");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, QtKeychainSecretStore::moduleMissing().message);
    const auto removed = store.remove("com.lornquist.kestrova.test", "nobody");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, SecretStoreErrorKind::Unavailable);
}

} // namespace
} // namespace kv::extensions
