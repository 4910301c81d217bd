// The real Secret Service: a private D-Bus session with gnome-keyring-daemon, started and
// stopped by this test.

#include "extensions/runtime/extension_storage.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/scheduler.h"
#include "testing/secret_service.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

namespace kv::extensions {
namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!service_.isRunning())
            GTEST_SKIP() << service_.problem().toStdString();
    }

    testing::PrivateSecretService service_;
};

TEST_F(SecretServiceTest, TokensSurviveInTheKeyring)
{
    QtKeychainSecretStore store;
    auto missing = store.read("com.lornquist.kestrova.test", "nobody");
    ASSERT_TRUE(missing) << missing.error().message.toStdString();
    EXPECT_FALSE(*missing);

    QTemporaryDir data;
    QtScheduler scheduler;
    {
        ExtensionStorage storage(data.filePath("extension-data"), store, scheduler);
        ASSERT_TRUE(storage.setOAuthToken(QStringLiteral("t0k3n"), "github", "@team/tools"));
    }
    ExtensionStorage reopened(data.filePath("extension-data"), store, scheduler);
    EXPECT_EQ(reopened.oauthToken("github", "@team/tools"), QStringLiteral("t0k3n"));
    reopened.removeExtension("@team/tools");
    EXPECT_EQ(reopened.oauthToken("github", "@team/tools"), std::nullopt);
}

} // namespace
} // namespace kv::extensions
