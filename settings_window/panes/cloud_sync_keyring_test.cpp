// The Cloud Sync pane of a settings window left open, on a real keyring: the account store and
// the AI keys' store of the settings process over a private gnome-keyring, while other owners'
// keyring calls run beside the pane (stores made and dropped as their windows come and go). The
// pane is opened again and again and often left while its read is still out.

#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "settings_window/settings_window_fixture.h"
#include "sync/cloud_sync_account_store.h"
#include "testing/event_loop.h"
#include "testing/secret_service.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace kv {
namespace {

TEST(CloudSyncPaneOnTheKeyring, OpenedAgainAndAgainWhileOtherKeyringCallsRunItReadsTheAccountEachTime)
{
    testing::PrivateSecretService service;
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const QString module = QStringLiteral(KV_KEYCHAIN_MODULE);
    QtKeychainSecretStore syncSecrets(30s, module);
    QtKeychainSecretStore aiSecrets(30s, module);
    CloudSyncAccountStore accounts(syncSecrets);
    const CloudSyncAccount account{QStringLiteral("https://dav.example.com/files/ann/"), QStringLiteral("ann"),
                                   QStringLiteral("secret"), QStringLiteral("phrase")};
    const auto written = accounts.write(account);
    ASSERT_TRUE(written) << written.error().toStdString();

    testing::SettingsWindowRig rig;
    rig.environment.status = [] { return MainAppStatus{}; };
    rig.environment.observeStatus = [](std::function<void()>) { return Subscription(); };
    rig.environment.performActionWithPayload = [](const SettingsAction&) {};
    rig.environment.readSyncAccount = [&accounts] { return accounts.read(); };
    rig.environment.writeSyncAccount = [&accounts](const CloudSyncAccount& changed) { return accounts.write(changed); };

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::string sideFailure;
    std::thread side([&] {
        const QString keys = QStringLiteral("com.lornquist.kestrova.ai-api-keys");
        for (int call = 0; !done && sideFailure.empty(); ++call) {
            QtKeychainSecretStore window(30s, module);
            SecretStore& store = call % 2 ? static_cast<SecretStore&>(aiSecrets) : window;
            const QByteArray value = "sk-" + QByteArray::number(call);
            if (const auto stored = store.write(keys, QStringLiteral("ACCOUNT"), value); !stored)
                sideFailure = "write: " + stored.error().message.toStdString();
            else if (const auto read = store.read(keys, QStringLiteral("ACCOUNT")); !read || read->value_or(QByteArray()) != value)
                sideFailure = "read: " + (read ? read->value_or(QByteArray()).toStdString() : read.error().message.toStdString());
            else
                answered += 2;
        }
    });

    rig.open();
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        rig.nav().navigate(SettingsTab::iCloudSync);
        rig.settle();
        auto* user = rig.form()->findChild<QLineEdit*>(QStringLiteral("cloudSyncUser"));
        auto* password = rig.form()->findChild<QLineEdit*>(QStringLiteral("cloudSyncPassword"));
        ASSERT_TRUE(user && password);
        // Every other time the pane goes while its read is still out.
        if (round % 2 == 0) {
            const QPointer<QLineEdit> field(password);
            ASSERT_TRUE(kv::testing::waitUntil(
                [&] { return field && field->placeholderText() == QStringLiteral("Kept in the keyring"); }, 30s))
                << "the pane never showed the kept account";
            EXPECT_EQ(user->text(), account.user);
        }
        rig.nav().navigate(SettingsTab::general);
        rig.settle();
    }
    done = true;
    side.join();
    EXPECT_EQ(sideFailure, "");
    EXPECT_GT(answered.load(), 0);
}

} // namespace
} // namespace kv
