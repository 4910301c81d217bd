// One contract for the keyring store, run on the in-memory backend and on the real Secret
// Service (gnome-keyring on a private D-Bus session started by the test).

#include "core/keychain_secret_store.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/secret_service.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

void checkContract(SecretStore& backend)
{
    const QString service = KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"), QStringLiteral("com.lornquist.kestrova.test"));
    EXPECT_EQ(service, QStringLiteral("com.lornquist.kestrova.test.ai-api-keys"));
    KeychainSecretStore keys(backend, service);
    const QUuid account = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    auto missing = keys.read(account);
    ASSERT_TRUE(missing) << missing.error().keyring.message.toStdString();
    EXPECT_FALSE(*missing);
    EXPECT_EQ(keys.contains(account).value(), false);
    EXPECT_EQ(keys.readDictionary(account).value(), (std::map<QString, QString>{}));

    ASSERT_TRUE(keys.write(QStringLiteral("sk-first"), account));
    ASSERT_TRUE(keys.write(QStringLiteral("sk-second ✓"), account));
    EXPECT_EQ(keys.read(account).value(), std::optional<QString>(QStringLiteral("sk-second ✓")));
    EXPECT_EQ(keys.contains(account).value(), true);
    // The account is the upper-case UUID text, whatever case the caller parsed.
    EXPECT_EQ(backend.read(service, QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"))->value(), QByteArray("sk-second ✓"));
    // Another service does not see the item.
    KeychainSecretStore other(backend, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"), QStringLiteral("org.other")));
    EXPECT_FALSE(*other.read(account));

    KeychainSecretStore headers(backend, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"), QStringLiteral("com.lornquist.kestrova.test")));
    ASSERT_TRUE(headers.writeDictionary({{"X-Org", "team"}, {"Authorization", "Token t"}}, account));
    EXPECT_EQ(headers.readDictionary(account).value(), (std::map<QString, QString>{{"X-Org", "team"}, {"Authorization", "Token t"}}));
    ASSERT_TRUE(backend.write(headers.service(), KeychainSecretStore::accountText(account), R"({"a":"b","n":3})"));
    EXPECT_EQ(headers.readDictionary(account).value(), (std::map<QString, QString>{}));
    ASSERT_TRUE(backend.write(headers.service(), KeychainSecretStore::accountText(account), "[\"x\"]"));
    EXPECT_EQ(headers.readDictionary(account).value(), (std::map<QString, QString>{}));
    ASSERT_TRUE(headers.writeDictionary({}, account));
    EXPECT_EQ(headers.contains(account).value(), false);
    ASSERT_TRUE(headers.writeDictionary({}, account)); // nothing to delete is no failure

    ASSERT_TRUE(backend.write(service, KeychainSecretStore::accountText(account), QByteArray("\xff\xfe", 2)));
    auto invalid = keys.read(account);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, KeychainSecretStore::StoreError::Kind::invalidEncoding);
    ASSERT_TRUE(keys.remove(account));
    EXPECT_EQ(keys.contains(account).value(), false);
}

TEST(KeychainContract, InMemory)
{
    MemorySecretStore backend;
    checkContract(backend);
    backend.setAvailable(false);
    KeychainSecretStore keys(backend, QStringLiteral("s"));
    auto failed = keys.read(QUuid::createUuid());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, KeychainSecretStore::StoreError::Kind::keychain);
    EXPECT_EQ(failed.error().keyring.kind, SecretStoreErrorKind::Unavailable);
}

// Before the absence test: the Secret Service library keeps its bus connection for the life of
// the process (CTest runs each test in a process of its own).
TEST(KeychainContract, SecretService)
{
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    QtKeychainSecretStore store(std::chrono::seconds(20));
    checkContract(store);
}

TEST(KeychainContract, NoSecretServiceFailsWithItsSentence)
{
    if (testing::PrivateSecretService::startedForThisProcess())
        GTEST_SKIP() << "this process already reached a keyring, whose connection the library keeps";
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    {
        QtKeychainSecretStore store(std::chrono::seconds(20));
        auto written = store.write(QStringLiteral("com.lornquist.kestrova.test"), QStringLiteral("A"), "secret");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, SecretStoreErrorKind::Unavailable);
        EXPECT_EQ(written.error().message, SecretStoreError::unavailable().message);
        EXPECT_FALSE(store.read(QStringLiteral("com.lornquist.kestrova.test"), QStringLiteral("A")));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

} // namespace
} // namespace kv
