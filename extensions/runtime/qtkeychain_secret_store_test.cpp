// The real Secret Service: a private D-Bus session with gnome-keyring-daemon, started and
// stopped by this test.

#include "extensions/runtime/extension_storage.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/process.h"
#include "platform/scheduler.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <unistd.h>

namespace kv::extensions {
namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
        ProcessSpec spec;
        spec.executable = "/usr/bin/dbus-run-session";
        const std::string home = home_.path().toStdString();
        spec.arguments = {"--", "/bin/sh", "-c",
                          "export HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home + "';"
                          " printf 'kestrova-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;"
                          // The daemon claims its bus name after it has forked; a request sent before
                          // that would have the bus start a second daemon that fights over the keyring.
                          " i=0; while [ $i -lt 400 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus"
                          " /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets"
                          " 2>/dev/null | grep -q 'boolean true'; do sleep 0.05; i=$((i+1)); done;"
                          " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 300"};
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::null;
        auto child = ChildProcess::spawn(spec);
        ASSERT_TRUE(child);
        session_ = std::move(*child);
        std::string line;
        char c;
        while (::read(session_->standardOutputFd(), &c, 1) == 1 && c != '\n')
            line += c;
        ASSERT_FALSE(line.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    }
    void TearDown() override
    {
        if (session_)
            session_->stop(std::chrono::seconds(2));
    }

    QTemporaryDir home_;
    std::unique_ptr<ChildProcess> session_;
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
