// The desktop's services as the system actions use them: the freedesktop Trash on disk, and
// logind, UDisks2 and BlueZ stood in for on a private bus that serves as both system and
// session bus.
#include "platform/system_services.h"
#include "testing/event_loop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DesktopTrash, EmptyingRemovesItemsNeverFollowingLinks)
{
    QTemporaryDir home;
    const QString trash = home.filePath(QStringLiteral("Trash"));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files/folder/inner")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("kept"))));
    write(home.filePath(QStringLiteral("kept/target.txt")), "keep me");
    write(trash + QStringLiteral("/files/note.txt"), "bye");
    write(trash + QStringLiteral("/files/folder/inner/deep.txt"), "bye");
    write(trash + QStringLiteral("/info/note.txt.trashinfo"), "[Trash Info]\n");
    // A link to a folder outside, inside a trashed folder and at the top: only the links go.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("kept")), trash + QStringLiteral("/files/link")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("kept")), trash + QStringLiteral("/files/folder/link")));
    // A read-only folder still empties.
    ::chmod(QFile::encodeName(trash + QStringLiteral("/files/folder/inner")).constData(), 0500);

    auto services = SystemServices::desktop(trash);
    EXPECT_EQ(services->emptyTrash(), 3);
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/info/note.txt.trashinfo")));
    QFile kept(home.filePath(QStringLiteral("kept/target.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    EXPECT_EQ(services->emptyTrash(), 0);
}

class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    int locks = 0;
public Q_SLOTS:
    void Lock() { ++locks; }
};

class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString canSuspend = QStringLiteral("yes");
    QStringList calls;
public Q_SLOTS:
    QString CanSuspend() { return canSuspend; }
    QString CanReboot() { return QStringLiteral("no"); }
    QString CanPowerOff() { return QStringLiteral("challenge"); }
    void Suspend(bool interactive) { calls << QStringLiteral("Suspend %1").arg(interactive); }
    void Reboot(bool) { calls << QStringLiteral("Reboot"); }
    void PowerOff(bool interactive) { calls << QStringLiteral("PowerOff %1").arg(interactive); }
};

class FakeSessionBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new QProcess();
        s_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!s_bus->waitForReadyRead(5000))
            return;
        s_address = QString::fromUtf8(s_bus->readLine()).trimmed();
        // Read once, at the first use of each bus in this process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", s_address.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_address.toUtf8());
    }
    static void TearDownTestSuite()
    {
        s_bus->terminate();
        s_bus->waitForFinished(3000);
        delete s_bus;
    }
    void SetUp() override
    {
        if (s_address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
    }
    // The call runs off the main thread, where the services always run; the fakes answer here.
    template <typename Call>
    auto offMain(Call call)
    {
        auto future = QtConcurrent::run(call);
        EXPECT_TRUE(testing::waitUntil([&] { return future.isFinished(); }, 20s));
        return future.result();
    }
    static QProcess* s_bus;
    static QString s_address;
};
QProcess* FakeSessionBus::s_bus = nullptr;
QString FakeSessionBus::s_address;

TEST_F(FakeSessionBus, LockAndPowerGoThroughLogind)
{
    QTemporaryDir home;
    auto services = SystemServices::desktop(home.filePath(QStringLiteral("Trash")));
    // Nobody to ask yet.
    EXPECT_EQ(offMain([&] { return services->lockScreen(); }).error(),
              QStringLiteral("Screen locking is unavailable on this computer."));

    QDBusConnection fake = QDBusConnection::connectToBus(s_address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(fake.isConnected());
    FakeLogindSession session;
    FakeLogindManager manager;
    ASSERT_TRUE(fake.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &session, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.login1")));

    EXPECT_TRUE(offMain([&] { return services->lockScreen(); }).has_value());
    EXPECT_EQ(session.locks, 1);
    EXPECT_TRUE(offMain([&] { return services->power(SystemServices::Power::suspend); }).has_value());
    EXPECT_EQ(offMain([&] { return services->power(SystemServices::Power::reboot); }).error(),
              QStringLiteral("This computer is not allowed to restart."));
    EXPECT_TRUE(offMain([&] { return services->power(SystemServices::Power::powerOff); }).has_value());
    EXPECT_EQ(manager.calls, (QStringList{QStringLiteral("Suspend 1"), QStringLiteral("PowerOff 1")}));
    // Without a session manager, logging out says so and never ends the session through logind.
    EXPECT_EQ(offMain([&] { return services->logOut(); }).error(),
              QStringLiteral("Log Out needs the desktop's session manager, and none is running."));
    fake.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

} // namespace
} // namespace kv

#include "system_services_test.moc"
