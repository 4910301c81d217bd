// The keyring on a new home: the first save makes the service ask the user to create a keyring,
// and the user answers long after a call would once have given up.

#include "platform/async.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "platform/desktop_session.h"
#include "testing/event_loop.h"
#include "testing/secret_service.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>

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

// A keyring that does not answer (stopped, the way a hung or locked one leaves its callers) as
// the program quits: a read still waiting is given up at once, so the quit's wait for background
// work ends, while a write keeps waiting for the keyring and is stored once it answers.
TEST(KeyringQuit, AWaitingReadIsGivenUpAtTheQuitAndAWaitingWriteIsNot)
{
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const qint64 daemon = service.daemonProcess();
    ASSERT_NE(daemon, 0);
    const QString keys = QStringLiteral("com.lornquist.kestrova.ai-api-keys");
    // Far past every wait below: a call that waited for its bound fails them.
    QtKeychainSecretStore store(std::chrono::seconds(300), QStringLiteral(KV_KEYCHAIN_MODULE));
    ASSERT_TRUE(store.write(keys, QStringLiteral("ACCOUNT-READ"), "sk-stored").has_value());

    ASSERT_EQ(::kill(pid_t(daemon), SIGSTOP), 0);
    const auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
    std::atomic<bool> writeEnded{false};
    std::expected<void, SecretStoreError> written = std::unexpected(SecretStoreError{});
    std::thread writer([&] {
        written = store.write(keys, QStringLiteral("ACCOUNT-WRITE"), "sk-kept");
        writeEnded = true;
    });
    // A read that is the first half of a write (a dictionary changed and written back).
    std::atomic<bool> readForWriteEnded{false};
    std::expected<std::optional<QByteArray>, SecretStoreError> readForWrite = std::unexpected(SecretStoreError{});
    std::thread rewriter([&] {
        const SecretStoreWriteIntent writing;
        readForWrite = store.read(keys, QStringLiteral("ACCOUNT-READ"));
        readForWriteEnded = true;
    });
    std::expected<std::optional<QByteArray>, SecretStoreError> read = std::optional<QByteArray>();
    QThreadPool::globalInstance()->start([&] { read = store.read(keys, QStringLiteral("ACCOUNT-READ")); });

    EXPECT_TRUE(waitForBackgroundWork(QDeadlineTimer(std::chrono::seconds(60))));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, SecretStoreErrorKind::Unavailable);
    EXPECT_TRUE(read.error().message.contains(QStringLiteral("quitting"))) << read.error().message.toStdString();
    EXPECT_FALSE(writeEnded.load());
    EXPECT_FALSE(readForWriteEnded.load());

    ::kill(pid_t(daemon), SIGCONT);
    writer.join();
    rewriter.join();
    EXPECT_TRUE(written.has_value()) << written.error().message.toStdString();
    ASSERT_TRUE(readForWrite.has_value()) << readForWrite.error().message.toStdString();
    EXPECT_EQ(readForWrite->value_or(QByteArray()), "sk-stored");
}

// A keyring that stops answering (hung, or held by a window of its own) until a call's wait runs
// out: a job it was handed cannot be taken back, so a removal or a write that timed out is made
// once it answers. Their failures say the change may still be made; a read's says only that no
// answer came.
TEST(KeyringTimeOut, AChangeWhoseWaitRanOutSaysItMayStillBeMadeAndIsMadeOnceTheKeyringAnswers)
{
    testing::PrivateSecretService& service = testing::PrivateSecretService::forThisProcess();
    if (!service.isRunning())
        GTEST_SKIP() << service.problem().toStdString();
    const qint64 daemon = service.daemonProcess();
    ASSERT_NE(daemon, 0);
    const QString keys = QStringLiteral("com.lornquist.kestrova.ai-api-keys");
    QtKeychainSecretStore store(std::chrono::seconds(2), QStringLiteral(KV_KEYCHAIN_MODULE));
    ASSERT_TRUE(store.write(keys, QStringLiteral("ACCOUNT-REMOVED-LATE"), "sk-old").has_value());

    ASSERT_EQ(::kill(pid_t(daemon), SIGSTOP), 0);
    auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
    const auto removed = store.remove(keys, QStringLiteral("ACCOUNT-REMOVED-LATE"));
    const auto written = store.write(keys, QStringLiteral("ACCOUNT-WRITTEN-LATE"), "sk-late");
    const auto read = store.read(keys, QStringLiteral("ACCOUNT-REMOVED-LATE"));
    ASSERT_FALSE(removed.has_value());
    ASSERT_FALSE(written.has_value());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(removed.error().message.contains(QStringLiteral("may still make the change"))) << removed.error().message.toStdString();
    EXPECT_TRUE(written.error().message.contains(QStringLiteral("may still make the change"))) << written.error().message.toStdString();
    EXPECT_FALSE(read.error().message.contains(QStringLiteral("change"))) << read.error().message.toStdString();

    resume.dismiss();
    ::kill(pid_t(daemon), SIGCONT);
    QtKeychainSecretStore patient(std::chrono::seconds(60), QStringLiteral(KV_KEYCHAIN_MODULE));
    std::expected<std::optional<QByteArray>, SecretStoreError> late = std::unexpected(SecretStoreError{});
    EXPECT_TRUE(testing::waitUntil([&] {
        late = patient.read(keys, QStringLiteral("ACCOUNT-WRITTEN-LATE"));
        return late.has_value() && late->has_value();
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(late.has_value()) << late.error().message.toStdString();
    EXPECT_EQ(late->value_or(QByteArray()), "sk-late");
    const auto gone = patient.read(keys, QStringLiteral("ACCOUNT-REMOVED-LATE"));
    ASSERT_TRUE(gone.has_value()) << gone.error().message.toStdString();
    EXPECT_FALSE(gone->has_value()) << "the removal that timed out was never made";
}

// A new session's GNOME Keyring with no login keyring, and no display for its window that would
// make one: the service answers every save with an error of its own. The user is told where to
// make or open the keyring.
TEST(KeyringPrompt, ASessionWithoutALoginKeyringSaysHowToMakeOne)
{
    if (testing::PrivateSecretService::startedForThisProcess())
        GTEST_SKIP() << "this process already reached a keyring, whose connection the library keeps";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess session;
    const QString dir = home.path();
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                   QStringLiteral("unset DISPLAY WAYLAND_DISPLAY; export HOME='%1' XDG_DATA_HOME='%1/data' XDG_RUNTIME_DIR='%1';"
                                  " gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1;"
                                  " i=0; while [ $i -lt 200 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus"
                                  "   /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets"
                                  "   2>/dev/null | grep -q 'boolean true'; do sleep 0.05; i=$((i+1)); done;"
                                  " echo \"$DBUS_SESSION_BUS_ADDRESS $$\"; exec sleep 600")
                       .arg(dir)});
    // The shell's process id, which `sleep` takes over: its end ends the session, its bus and the
    // keyring daemon on it.
    qint64 sessionShell = 0;
    const auto stop = qScopeGuard([&session, &sessionShell] {
        if (sessionShell > 0)
            ::kill(pid_t(sessionShell), SIGTERM);
        if (!session.waitForFinished(30000))
            session.kill();
        session.waitForFinished(30000);
    });
    if (!session.waitForStarted(30000))
        GTEST_SKIP() << "dbus-run-session could not start";
    QByteArray address;
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!address.startsWith("unix:") && !deadline.hasExpired() && session.state() == QProcess::Running) {
        if (!session.canReadLine())
            session.waitForReadyRead(500);
        else
            address = session.readLine().trimmed();
    }
    if (const qsizetype space = address.indexOf(' '); space > 0) {
        sessionShell = address.mid(space + 1).toLongLong();
        address.truncate(space);
    }
    if (!address.startsWith("unix:"))
        GTEST_SKIP() << "the keyring's session bus did not come up";
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    const auto restore = qScopeGuard([previous] { qputenv("DBUS_SESSION_BUS_ADDRESS", previous); });

    QtKeychainSecretStore store(std::chrono::seconds(60), QStringLiteral(KV_KEYCHAIN_MODULE));
    // The sentence names the keyring's program of the desktop the program runs on.
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray swayBefore = qgetenv("SWAYSOCK");
    const auto restoreDesktop = qScopeGuard([desktopBefore, swayBefore] {
        qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
        qputenv("SWAYSOCK", swayBefore);
    });
    qunsetenv("SWAYSOCK");
    const struct {
        const char* desktop;
        QStringList named;
    } desktops[] = {
        {"ubuntu:GNOME", {QStringLiteral("Passwords and Keys"), QStringLiteral("Login keyring")}},
        {"KDE", {QStringLiteral("KWallet Manager"), QStringLiteral("wallet")}},
        {"sway", {keyringManagerName()}},
        {"XFCE", {keyringManagerName()}},
    };
    for (const auto& d : desktops) {
        qputenv("XDG_CURRENT_DESKTOP", d.desktop);
        const auto written = store.write(QStringLiteral("com.lornquist.kestrova.ai-api-keys"), QStringLiteral("ACCOUNT-1"), "sk-new");
        ASSERT_FALSE(written.has_value()) << d.desktop;
        EXPECT_EQ(written.error().kind, SecretStoreErrorKind::Failed) << d.desktop;
        const QString sentence = written.error().message;
        for (const QString& name : d.named)
            EXPECT_TRUE(sentence.contains(name)) << d.desktop << ": " << sentence.toStdString();
        if (!QByteArray(d.desktop).contains("GNOME"))
            EXPECT_FALSE(sentence.contains(QStringLiteral("Passwords and Keys"))) << d.desktop << ": " << sentence.toStdString();
    }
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
