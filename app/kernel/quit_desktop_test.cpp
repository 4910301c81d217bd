// Quitting the real program while it is busy: a sync pass uploading to a private Apache with
// mod_dav and a D-Bus call to the desktop portal that never answers are both in flight when
// SIGTERM asks it to quit. Every quit ends on its own, within the quit's bound, many times in a
// row; one that hangs fails with the threads of the stuck process printed (gdb), then is killed.

#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "sync/cloud_sync_account_store.h"
#include "testing/apache_webdav.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/secret_service.h"
#include "testing/x_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace kv {
namespace {

// The desktop portal on the test's bus, taking every call and answering none: the program's
// appearance read stays in flight until its own time-out.
class SilentPortal final : public QDBusVirtualObject {
public:
    int calls = 0;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.type() == QDBusMessage::MethodCallMessage)
            ++calls;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// The threads of a process, as gdb prints them.
std::string threadsOf(qint64 pid)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return "(gdb is not installed: no thread dump)";
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid), QStringLiteral("-ex"),
                                      QStringLiteral("thread apply all bt")});
    gdb.waitForFinished(120000);
    return gdb.readAll().toStdString();
}

// Waits for the quitting program to end, reading what it prints into `output`; a program that
// has not ended a minute on fails the test with its threads and is killed.
void waitForTheEnd(QProcess& kestrova, QByteArray& output)
{
    const bool ended = testing::waitUntil([&] {
        output += kestrova.readAll();
        return kestrova.state() == QProcess::NotRunning;
    }, std::chrono::seconds(60));
    if (!ended) {
        const std::string threads = threadsOf(kestrova.processId());
        kestrova.kill();
        kestrova.waitForFinished(10000);
        FAIL() << "the quit hung; its threads:\n" << threads << "\nthe program printed:\n" << output.constData();
    }
    output += kestrova.readAll();
}

class QuitDesktopTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!server.isRunning())
            GTEST_SKIP() << server.error().toStdString();
        if (!secrets.isRunning())
            GTEST_SKIP() << secrets.problem().toStdString();
        if (!apache.isRunning())
            GTEST_SKIP() << apache.problem().toStdString();
        QtKeychainSecretStore keyring(60s);
        CloudSyncAccountStore accounts(keyring);
        auto written = accounts.write(CloudSyncAccount{apache.address().toString(), QLatin1String(testing::ApacheWebDAV::kUser),
                                                       QLatin1String(testing::ApacheWebDAV::kPassword), QStringLiteral("correct horse")});
        ASSERT_TRUE(written) << written.error().toStdString();
        bus = QDBusConnection::connectToBus(secrets.busAddress(), QStringLiteral("quit-test-portal"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void TearDown() override
    {
        if (bus.isConnected()) {
            bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("quit-test-portal"));
    }

    // A home of its own whose snippets (`count` of them, named for `round`) all wait to be sent.
    static void prepareHome(const QString& home, int round, int count)
    {
        const QString support = home + QStringLiteral("/.local/share/com.lornquist.kestrova");
        for (const QString& folder : {home + QStringLiteral("/.config/com.lornquist.kestrova"), support + QStringLiteral("/Snippets"),
                                      home + QStringLiteral("/.cache"), home + QStringLiteral("/runtime")})
            QDir().mkpath(folder);
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile marker(support + QStringLiteral("/onboarded"));
        marker.open(QIODevice::WriteOnly);
        QFile defaults(home + QStringLiteral("/.config/com.lornquist.kestrova/com.lornquist.kestrova.json"));
        defaults.open(QIODevice::WriteOnly);
        defaults.write(R"({"format":1,"values":{"iCloudSyncEnabled":{"bool":true},"snippetsEnabled":{"bool":true},)"
                       R"("syncPollInterval":{"int":"1"},"launcherShortcutSuggested":{"bool":true}}})");
        for (int i = 0; i < count; ++i) {
            QFile snippet(support + QStringLiteral("/Snippets/r%1-%2.md").arg(round).arg(i));
            snippet.open(QIODevice::WriteOnly);
            snippet.write(QStringLiteral("---\nname: \"Round %1 number %2\"\n---\nText %2 of round %1\n").arg(round).arg(i).toUtf8());
        }
    }

    QProcessEnvironment environment(const QString& home) const { return environmentFor(home, secrets.busAddress()); }

    static QProcessEnvironment environmentFor(const QString& home, const QString& busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return environment;
    }

    int recordPuts() const
    {
        int puts = 0;
        for (const QString& line : apache.accessLog())
            puts += line.startsWith(QStringLiteral("PUT ")) && line.contains(QStringLiteral("/Kestrova/records/")) ? 1 : 0;
        return puts;
    }

protected:
    testing::XServer server;
    testing::PrivateSecretService secrets;
    testing::ApacheWebDAV apache;
    QDBusConnection bus{QString()};
    SilentPortal portal;
};

TEST_F(QuitDesktopTest, AQuitWhileSyncAndADBusCallAreInFlightAlwaysEndsOnItsOwn)
{
    constexpr int kRounds = 20;
    constexpr int kSnippets = 400;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QTemporaryDir home;
        prepareHome(home.path(), round, kSnippets);
        QProcess kestrova;
        kestrova.setProcessEnvironment(environment(home.path()));
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        const int callsBefore = portal.calls;
        const int putsBefore = recordPuts();
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(kestrova.waitForStarted(10000));
        // Both in flight: the portal holds the program's call, and records are on their way
        // with more to come.
        const bool busy = testing::waitUntil(
            [&] {
                output += kestrova.readAll();
                return portal.calls > callsBefore && recordPuts() > putsBefore;
            },
            90s);
        if (!busy) {
            kestrova.kill();
            kestrova.waitForFinished(10000);
            FAIL() << "no sync pass and portal call in flight; the program printed:\n" << (output + kestrova.readAll()).constData();
        }
        EXPECT_LT(recordPuts() - putsBefore, kSnippets) << "the pass ended before the quit; the round shows nothing";
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(kestrova.processId()), SIGTERM);
        // The program's own bound is 10 s; a loaded machine gets far more before it counts as hung.
        ASSERT_NO_FATAL_FAILURE(waitForTheEnd(kestrova, output));
        EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit);
        EXPECT_FALSE(output.contains("quitting took longer than")) << "ended by its watchdog, not by itself:\n" << output.constData();
        EXPECT_TRUE(output.contains("main: quit")) << output.constData();
        std::printf("round %d: quit took %lld ms\n", round, static_cast<long long>(quitting.elapsed()));
    }
}

// A keyring that takes every call and answers none, on a bus of the test's own: the sync's
// account read waits on it on the shared pool, past the start and into the quit. The quit
// ends on its own, with its status and well before its watchdog, leaves no socket behind,
// and the next start runs.
TEST(QuitPastAStuckPeerDesktopTest, AQuitWhileAPoolJobWaitsOnAKeyringThatNeverAnswersEndsWithItsStatus)
{
    testing::XServer server;
    if (!server.isRunning())
        GTEST_SKIP() << server.error().toStdString();
    testing::PrivateBus privateBus;
    if (privateBus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon did not start";
    QDBusConnection bus = QDBusConnection::connectToBus(privateBus.address(), QStringLiteral("quit-test-keyring"));
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("quit-test-keyring")); });
    SilentPortal keyring;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &keyring, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    QTemporaryDir home;
    QuitDesktopTest::prepareHome(home.path(), 0, 1);
    const QProcessEnvironment environment = QuitDesktopTest::environmentFor(home.path(), privateBus.address());
    const QString socket = home.path() + QStringLiteral("/runtime/com.lornquist.kestrova/instance");
    for (const char* start : {"the quit", "the next start"}) {
        SCOPED_TRACE(start);
        QProcess kestrova;
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        const int callsBefore = keyring.calls;
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(kestrova.waitForStarted(10000));
        const bool waiting = testing::waitUntil([&] {
            output += kestrova.readAll();
            return keyring.calls > callsBefore && output.contains("ready");
        }, 90s);
        if (!waiting) {
            kestrova.kill();
            kestrova.waitForFinished(10000);
            FAIL() << "the keyring was not asked; the program printed:\n" << (output + kestrova.readAll()).constData();
        }
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(kestrova.processId()), SIGTERM);
        ASSERT_NO_FATAL_FAILURE(waitForTheEnd(kestrova, output));
        const qint64 took = quitting.elapsed();
        std::printf("%s: quit took %lld ms\n", start, static_cast<long long>(took));
        EXPECT_EQ(kestrova.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(kestrova.exitCode(), 0) << output.constData();
        EXPECT_FALSE(output.contains("quitting took longer than")) << "ended by its watchdog, not by itself:\n" << output.constData();
        EXPECT_TRUE(output.contains("main: quit")) << output.constData();
        // The keyring holds the read for 10 s, as long as the quit's watchdog: a quit that waited
        // for it ends only then, one that did not ends seconds before even on a loaded machine.
        EXPECT_LT(took, 7000) << "the quit waited for the stuck keyring read\n" << output.constData();
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the instance socket was left behind";
    }
}

} // namespace
} // namespace kv
