// The desktop's services as the system actions use them: the freedesktop Trash on disk, and
// logind, UDisks2 and BlueZ stood in for on a private bus that serves as both system and
// session bus.
#include "platform/system_services.h"
#include "testing/event_loop.h"
#include "testing/scoped_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include "platform/async.h"

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A failed ASSERT ends only this helper, not the calling test, though the test still counts as
// failed. The file is flushed and closed when it goes out of scope, so the bytes are on disk on
// return.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DesktopTrash, EmptyingRemovesItemsNeverFollowingLinks)
{
    QTemporaryDir home;
    // Built by hand in the freedesktop layout: files holds the trashed items and info a .trashinfo
    // record for each. The path is handed to desktop() below, so the user's own Trash isn't
    // involved.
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
    // QFile::link takes the target first and the new link's name second. This one lies a level
    // down, where a recursive delete would meet it.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("kept")), trash + QStringLiteral("/files/folder/link")));
    // A read-only folder still empties.
    ::chmod(QFile::encodeName(trash + QStringLiteral("/files/folder/inner")).constData(), 0500);

    // Deleting deep.txt needs write permission on the folder around it, which mode 0500 has just
    // taken away, so for an ordinary user a plain recursive delete would stop there.
    auto services = SystemServices::desktop(trash);
    // Counts the entries directly in files: note.txt, folder and link. What lies inside folder
    // adds nothing.
    EXPECT_EQ(services->emptyTrash(), 3);
    // Hidden and System widen the check to dot files and broken links, which would otherwise pass
    // unnoticed as leftovers.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/info/note.txt.trashinfo")));
    QFile kept(home.filePath(QStringLiteral("kept/target.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    // An already empty Trash is a success with 0, not an error; the runner relies on that to
    // choose its notice.
    EXPECT_EQ(services->emptyTrash(), 0);
}

// Without xset, Sleep Displays names the program and the package that brings it.
TEST(DesktopDisplays, SleepWithoutXsetSaysWhatToInstall)
{
    // With PATH naming only an empty folder, a program looked up by name can't be found, whatever
    // this machine has installed.
    QTemporaryDir emptyPath;
    const QByteArray folder = emptyPath.path().toUtf8();
    testing::ScopedEnvironment path("PATH", folder.constData());
    auto services = SystemServices::desktop(emptyPath.filePath(QStringLiteral("Trash")));
    EXPECT_EQ(services->sleepDisplays().error(),
              QStringLiteral("Sleep Displays needs the xset program, which is not installed (Debian package x11-xserver-utils)."));
}

// Show Hidden Files through a stand-in gsettings: a flip that took, a failure with only blanks on
// standard error, a write the re-read does not see, and a tool that never answers.
TEST(DesktopHiddenFiles, FlipIsCheckedAndEveryFailureIsASentence)
{
    struct Case {
        const char* name;
        const char* onSet;  // shell run for "set"
        const char* onGet;  // shell run for "get"
        const char* expected; // "shown", or the failure's sentence
    };
    // In "flips", get says false until set has written the state file, and the re-read then finds
    // true. "blank error" exits with 2 after printing only blanks, so the sentence must fall back
    // on the status. "not saved" reports success but still reads false. "no answer" sleeps far
    // beyond the ten-second limit, so this case takes about that long. It names /bin/sleep in full
    // because PATH holds only the script's folder, and exec lets the sleep take the shell's place,
    // so ending the process ends the sleep too.
    const Case cases[] = {
        {"flips", "echo true > \"$STATE\"", "read v < \"$STATE\" 2>/dev/null && echo \"$v\" || echo false", "shown"},
        {"blank error", "printf '  \\n' >&2; exit 2", "echo false",
         "gsettings exited with status 2."},
        {"not saved", "exit 0", "echo false", "The desktop did not save the requested setting."},
        {"no answer", "exit 0", "exec /bin/sleep 120", "gsettings did not answer within 10 seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString script = folder.filePath(QStringLiteral("gsettings"));
        // The script answers list-keys with show-hidden, so the key looks present, and runs the
        // case's two snippets for set and get. STATE names a file in the case's own folder, so no
        // state passes from one case to the next.
        write(script, QByteArray("#!/bin/sh\nSTATE='") + folder.filePath(QStringLiteral("state")).toUtf8()
                          + "'\ncase \"$1\" in\n list-keys) echo show-hidden ;;\n set) " + c.onSet + " ;;\n get) " + c.onGet
                          + " ;;\nesac\n");
        ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0700), 0);
        const QByteArray pathValue = folder.path().toUtf8();
        // PATH holds nothing but this folder, so a gsettings installed on the machine can't be
        // picked up.
        testing::ScopedEnvironment path("PATH", pathValue.constData());
        auto services = SystemServices::desktop(folder.filePath(QStringLiteral("Trash")));
        const auto shown = services->toggleHiddenFiles();
        // Folds both kinds of result into one string: a success becomes "shown" or "hidden", a
        // failure its sentence. A wrong state and a wrong message then fail in the same readable
        // way.
        EXPECT_EQ((shown ? QString::fromLatin1(*shown ? "shown" : "hidden") : shown.error()).toStdString(), c.expected);
    }
}

// logind's session passes Lock on as a signal; only a screen locker listening to it locks the
// screen, and it says so a moment later through LockedHint.
class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    int locks = 0;
    bool lockerListens = false;
    bool locked = false;
    // Read over the bus as the property LockedHint, so it must show the state at the moment of
    // asking.
    bool lockedHint() const { return locked; }
public Q_SLOTS:
    void Lock()
    {
        // Counted even when nobody locks, so a test can tell that the request arrived although the
        // screen stayed open.
        ++locks;
        // The delay keeps LockedHint false when Lock returns, so one immediate read would wrongly
        // report an unlocked screen. Passing this as the timer's context drops the callback if the
        // object is gone by then.
        if (lockerListens)
            QTimer::singleShot(300, this, [this] { locked = true; });
    }
};

// Stands in for logind's manager and gives three different permission answers: "yes" for suspend,
// "no" for reboot and "challenge" for power off, which in logind means allowed after
// authentication.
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
    // arg() prints a true bool as 1, so "Suspend 1" in calls shows that the interactive flag was
    // set, which lets logind ask for authentication.
    void Suspend(bool interactive) { calls << QStringLiteral("Suspend %1").arg(interactive); }
    // Recorded so that a reboot sent in spite of the "no" from CanReboot would show up in calls.
    void Reboot(bool) { calls << QStringLiteral("Reboot"); }
    void PowerOff(bool interactive) { calls << QStringLiteral("PowerOff %1").arg(interactive); }
};

// Runs one dbus-daemon for the whole suite. The tests share that bus, so a test that takes a
// service name has to give it back, or the next one would find a service it expects to be absent.
class FakeSessionBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new QProcess();
        // --nofork keeps the daemon as this process's direct child, so terminate() reaches it.
        // --print-address writes the bus address to standard output, where it is read below.
        s_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Without a line in five seconds, for example when dbus-daemon isn't installed, s_address
        // stays empty and SetUp skips the tests.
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
        // Gives the daemon up to three seconds to end by itself, since deleting a QProcess that
        // still runs kills it.
        s_bus->waitForFinished(3000);
        delete s_bus;
    }
    void SetUp() override
    {
        // Skipping in SetUp keeps the test's body from running at all.
        if (s_address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
    }
    // The call runs off the main thread, where the services always run; the fakes answer here.
    template <typename Call>
    auto offMain(Call call)
    {
        // The wait has to keep this thread's event loop turning, because the fakes' slots run on
        // it. Calling result() straight away would block the thread that must answer. The check is
        // an EXPECT since gtest's fatal assertions work only in functions returning void.
        auto future = futureOffMain(call);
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
    // logind's name isn't on the bus yet, so the first lockScreen must report that nothing could
    // take the request.
    auto services = SystemServices::desktop(home.filePath(QStringLiteral("Trash")));
    // Nobody to ask yet.
    EXPECT_EQ(offMain([&] { return services->lockScreen(); }).error(),
              QStringLiteral("Screen locking is unavailable on this computer: no screen saver service in this session took the "
                             "request and logind isn't running. Lock it from your desktop's menu, or install and start a screen locker such as "
                             "light-locker."));

    // The fakes get a named connection of their own, so the services' calls travel through the
    // daemon as they would to another process.
    QDBusConnection fake = QDBusConnection::connectToBus(s_address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(fake.isConnected());
    FakeLogindSession session;
    FakeLogindManager manager;
    // The objects come before the service name: once the name is taken, a caller may ask for these
    // paths at once. The session also exports its properties, without which LockedHint couldn't be
    // read.
    ASSERT_TRUE(fake.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &session,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(fake.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.login1")));

    // logind answers Lock, but with no locker listening the screen stays open: never a success.
    EXPECT_EQ(offMain([&] { return services->lockScreen(); }).error(),
              QStringLiteral("No screen locker answered, so the screen is not locked. Lock it from your desktop's menu, "
                             "or install a screen locker such as light-locker."));
    // The error above came after a Lock that was really sent, not in place of one.
    EXPECT_EQ(session.locks, 1);
    session.lockerListens = true;
    // LockedHint turns true 300 ms after Lock returns, so a success here means the service waited
    // for it.
    EXPECT_TRUE(offMain([&] { return services->lockScreen(); }).has_value());
    EXPECT_EQ(session.locks, 2);
    EXPECT_TRUE(offMain([&] { return services->power(SystemServices::Power::suspend); }).has_value());
    // CanReboot answers "no", so the refusal must come before Reboot is called; the list of calls
    // below has no such entry.
    EXPECT_EQ(offMain([&] { return services->power(SystemServices::Power::reboot); }).error(),
              QStringLiteral("This computer is not allowed to restart."));
    // "challenge" isn't a refusal: the call goes out with the interactive flag set.
    EXPECT_TRUE(offMain([&] { return services->power(SystemServices::Power::powerOff); }).has_value());
    EXPECT_EQ(manager.calls, (QStringList{QStringLiteral("Suspend 1"), QStringLiteral("PowerOff 1")}));
    // Without a session manager, logging out says so and never ends the session through logind.
    EXPECT_EQ(offMain([&] { return services->logOut(); }).error(),
              QStringLiteral("Log Out needs the desktop's session manager, and none is running."));
    // Gives up the name so that the next test starts without a logind.
    fake.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// A service on the fake bus that answers from tables: managed objects, properties, and method
// calls it records.
class FakeService final : public QDBusVirtualObject {
public:
    // Object path, then interface, then property name, then value: the shape GetManagedObjects
    // returns. Set writes into the same tables, so later reads see the change.
    ManagedObjects objects;
    QStringList calls;
    std::function<QVariantList(const QDBusMessage&)> answer; // for other methods
    std::function<QString(const QDBusMessage&)> refuse;      // an error's text, or empty to answer

    QString introspect(const QString&) const override { return {}; }
    // Recognises GetManagedObjects and the property calls Get and Set, and logs whatever else
    // comes as "member path". The two reading calls leave no entry, so a test can compare calls
    // without counting lookups. Returning true tells Qt that the message was handled; the reply is
    // sent here by hand.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QDBusMessage reply = message.createReply();
        if (message.interface() == u"org.freedesktop.DBus.ObjectManager" && member == u"GetManagedObjects") {
            reply << QVariant::fromValue(objects);
        } else if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            const auto args = message.arguments();
            // The arguments are the interface and then the property name. The value goes out
            // wrapped in a QDBusVariant, since Get is declared to return a D-Bus variant.
            reply << QVariant::fromValue(QDBusVariant(objects[QDBusObjectPath(message.path())][args[0].toString()][args[1].toString()]));
        } else if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Set") {
            const auto args = message.arguments();
            // The new value arrives wrapped in a D-Bus variant and is stored unwrapped, in the
            // same form as the values the tests put in the tables.
            const QVariant value = args[2].value<QDBusVariant>().variant();
            objects[QDBusObjectPath(message.path())][args[0].toString()][args[1].toString()] = value;
            calls << QStringLiteral("Set %1 %2").arg(args[1].toString(), value.toString());
        } else {
            // Logged before refuse is asked, so a refused call counts as made, like the busy
            // card's Unmount further down.
            calls << member + u' ' + message.path();
            // An empty text lets the call through. With neither function set, the reply stays
            // empty, which is a plain success for methods that return nothing. Both are tested
            // first, because calling an empty std::function throws.
            if (const QString error = refuse ? refuse(message) : QString(); !error.isEmpty())
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"), error);
            else if (answer)
                for (const QVariant& v : answer(message))
                    reply << v;
        }
        connection.send(reply);
        return true;
    }
};

// UDisks2 ejects only mounted, removable filesystems (system disks stay), unmounting first;
// BlueZ's adapter is switched through its Powered property; dunst closes what it shows.
// Under sway, with none of what the desktop would use, each refusal names what sway uses instead;
// Sleep Displays never sends xset to XWayland, whose displays are not the real ones.
TEST_F(FakeSessionBus, UnderSwayTheRefusalsNameWhatSwayUses)
{
    QTemporaryDir home;
    // An xset that would answer as if it had put the displays to sleep.
    const QString xset = home.filePath(QStringLiteral("xset"));
    QFile script(xset);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    // Closing writes the buffered bytes out, so the script would be complete if it were started.
    script.close();
    // The script must be runnable, or the test would prove nothing: if Sleep Displays did start
    // it, the call would succeed and the ASSERT_FALSE below would fail.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray folder = home.path().toUtf8();
    testing::ScopedEnvironment path("PATH", folder.constData());
    // sway sets SWAYSOCK for the programs it starts, so its presence stands for a sway session. It
    // is set before desktop() is called and so holds from the services' creation on.
    testing::ScopedEnvironment sway("SWAYSOCK", "/run/user/1000/sway-ipc.1000.1.sock");
    auto services = SystemServices::desktop(home.filePath(QStringLiteral("Trash")));
    // named is only a part the refusal must contain, the command or setting to use instead, so the
    // sentence around it may be reworded.
    const struct {
        const char* action;
        std::function<std::expected<void, QString>()> run;
        const char* named;
    } refusals[] = {
        {"Lock Screen", [&] { return services->lockScreen(); }, "bindsym $mod+l exec swaylock"},
        {"Log Out", [&] { return services->logOut(); }, "swaymsg exit"},
        {"Sleep Displays", [&] { return services->sleepDisplays(); }, "swayidle timeout"},
    };
    for (const auto& refusal : refusals) {
        const auto result = offMain(refusal.run);
        // Ends the test on an unexpected success, as error() may only be read from a result
        // without a value.
        ASSERT_FALSE(result.has_value()) << refusal.action;
        EXPECT_TRUE(result.error().contains(QLatin1String(refusal.named))) << refusal.action << ": " << result.error().toStdString();
    }
}

TEST_F(FakeSessionBus, EjectBluetoothAndNotificationsGoThroughTheirServices)
{
    // Qt can only marshal these nested containers once they are registered, so this has to happen
    // before the first one is sent or read.
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    qDBusRegisterMetaType<QByteArrayList>();
    QTemporaryDir home;
    auto services = SystemServices::desktop(home.filePath(QStringLiteral("Trash")));
    EXPECT_EQ(offMain([&] { return services->ejectAllDisks(); }).error(), QStringLiteral("Disk ejection needs UDisks2, and it isn't running."));
    EXPECT_EQ(offMain([&] { return services->toggleBluetooth(); }).error(),
              QStringLiteral("Bluetooth control needs the BlueZ service, and it isn't running. Install the bluez package and start it "
                             "(sudo systemctl start bluetooth)."));
    // No notification daemon: nothing can be showing, so there are no notifications to dismiss.
    EXPECT_EQ(offMain([&] { return services->dismissNotifications(); }).value_or(-1), 0);

    QDBusConnection fake = QDBusConnection::connectToBus(s_address, QStringLiteral("fake-devices"));
    ASSERT_TRUE(fake.isConnected());
    FakeService udisks, bluez, dunst;
    // Builds one mounted block device with what tells a user's disk from the computer's own: the
    // mount point, the system and ignore hints, and the path that links it to its drive.
    const auto filesystem = [](const char* mount, const char* drive, bool system) {
        return InterfaceMap{{"org.freedesktop.UDisks2.Filesystem", {{"MountPoints", QVariant::fromValue(QList<QByteArray>{QByteArray(mount)})}}},
                            {"org.freedesktop.UDisks2.Block",
                             {{"HintSystem", system}, {"HintIgnore", false}, {"Drive", QVariant::fromValue(QDBusObjectPath(drive))}}}};
    };
    // sdb1 sits on a removable, ejectable drive, while sda1 is the root filesystem on a fixed one
    // and carries the system hint. One disk may go, and sda1 and its drive must not turn up in the
    // calls.
    udisks.objects = {
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdb1"), filesystem("/media/me/STICK", "/org/freedesktop/UDisks2/drives/stick", false)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sda1"), filesystem("/", "/org/freedesktop/UDisks2/drives/ssd", true)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/drives/stick"), {{"org.freedesktop.UDisks2.Drive", {{"Removable", true}, {"Ejectable", true}}}}},
        {QDBusObjectPath("/org/freedesktop/UDisks2/drives/ssd"), {{"org.freedesktop.UDisks2.Drive", {{"Removable", false}, {"Ejectable", false}}}}},
    };
    bluez.objects = {{QDBusObjectPath("/org/bluez/hci0"), {{"org.bluez.Adapter1", {{"Powered", false}}}}}};
    // Shared with the lambda below: listing the notifications returns this many entries, and the
    // other call sets it to 0, as closing them would.
    int shown = 2;
    dunst.answer = [&](const QDBusMessage& message) -> QVariantList {
        if (message.member() == u"NotificationListDisplayed")
            return {QVariant::fromValue(QList<QVariantMap>(std::size_t(shown), QVariantMap{{"id", 1}}))};
        shown = 0;
        return {};
    };
    // SubPath lets one object answer for the paths below as well, which the block devices and
    // drives need. dunst does without it, as its calls go to a single path.
    ASSERT_TRUE(fake.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &udisks, QDBusConnection::SubPath));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.UDisks2")));
    // value_or(-1) turns a failure into a number no count can have, so an error can't pass for a
    // result.
    EXPECT_EQ(offMain([&] { return services->ejectAllDisks(); }).value_or(-1), 1);
    EXPECT_EQ(udisks.calls, (QStringList{"Unmount /org/freedesktop/UDisks2/block_devices/sdb1", "Eject /org/freedesktop/UDisks2/drives/stick"}));
    fake.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
    fake.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);

    ASSERT_TRUE(fake.registerVirtualObject(QStringLiteral("/"), &bluez, QDBusConnection::SubPath));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.bluez")));
    // The table starts with Powered false, so one toggle must report true, the state after the
    // switch. A failure would read as false and be caught.
    EXPECT_EQ(offMain([&] { return services->toggleBluetooth(); }).value_or(false), true);
    // Reading Powered isn't logged, so the one entry is the write itself.
    EXPECT_EQ(bluez.calls, QStringList{"Set Powered true"});
    fake.unregisterService(QStringLiteral("org.bluez"));
    fake.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);

    ASSERT_TRUE(fake.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &dunst));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // Reports how many were showing before the close: two.
    EXPECT_EQ(offMain([&] { return services->dismissNotifications(); }).value_or(-1), 2);
    EXPECT_EQ(offMain([&] { return services->dismissNotifications(); }).value_or(-1), 0);
    // The second call found an empty list and sent no further close request.
    EXPECT_EQ(dunst.calls.count(QStringLiteral("NotificationCloseAll /org/freedesktop/Notifications")), 1);
    fake.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-devices"));
}

// A stick with two mounted partitions is one disk: both are unmounted before the drive is
// ejected once, and the partition that went with the drive is not asked for again. A busy card
// is named in the failure and not ejected; once free, it ejects.
TEST_F(FakeSessionBus, EjectingUnmountsEveryVolumeOfADiskBeforeEjectingIt)
{
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    qDBusRegisterMetaType<QByteArrayList>();
    QTemporaryDir home;
    auto services = SystemServices::desktop(home.filePath(QStringLiteral("Trash")));
    QDBusConnection fake = QDBusConnection::connectToBus(s_address, QStringLiteral("fake-disks"));
    ASSERT_TRUE(fake.isConnected());
    const QString base = QStringLiteral("/org/freedesktop/UDisks2/");
    // Both hints are false here, so only the mount state and the drive decide what happens to a
    // volume.
    const auto filesystem = [&](const char* mount, const char* drive) {
        return InterfaceMap{{"org.freedesktop.UDisks2.Filesystem", {{"MountPoints", QVariant::fromValue(QList<QByteArray>{QByteArray(mount)})}}},
                            {"org.freedesktop.UDisks2.Block",
                             {{"HintSystem", false}, {"HintIgnore", false}, {"Drive", QVariant::fromValue(QDBusObjectPath(base + drive))}}}};
    };
    // The stick and the card differ only in this flag: a drive that can't eject counts as done
    // once it is unmounted.
    const auto drive = [](bool ejectable) {
        return InterfaceMap{{"org.freedesktop.UDisks2.Drive", {{"Removable", true}, {"Ejectable", ejectable}}}};
    };
    FakeService udisks;
    udisks.objects = {
        {QDBusObjectPath(base + "block_devices/sdb1"), filesystem("/media/me/STICK", "drives/stick")},
        {QDBusObjectPath(base + "block_devices/sdb2"), filesystem("/media/me/STICK2", "drives/stick")},
        {QDBusObjectPath(base + "block_devices/sdc1"), filesystem("/media/me/CARD", "drives/card")},
        {QDBusObjectPath(base + "drives/stick"), drive(true)},
        {QDBusObjectPath(base + "drives/card"), drive(false)},
    };
    bool cardBusy = true;
    udisks.refuse = [&](const QDBusMessage& message) -> QString {
        const QDBusObjectPath path(message.path());
        // The same tables that GetManagedObjects serves, so the next ejectAllDisks sees what this
        // one changed.
        auto& objects = udisks.objects;
        if (message.member() == u"Unmount") {
            if (!objects.contains(path))
                return QStringLiteral("No such object");
            // A reference into the table: assigning to it below is what unmounts the volume.
            auto& mounts = objects[path]["org.freedesktop.UDisks2.Filesystem"]["MountPoints"];
            if (qdbus_cast<QList<QByteArray>>(mounts).isEmpty())
                return QStringLiteral("Not mounted");
            if (cardBusy && path.path().endsWith(u"sdc1"))
                return QStringLiteral("target is busy");
            mounts = QVariant::fromValue(QList<QByteArray>{});
        } else if (message.member() == u"Eject") {
            // The drive's block devices go with it.
            for (auto it = objects.begin(); it != objects.end();)
                it = qdbus_cast<QDBusObjectPath>(it.value().value("org.freedesktop.UDisks2.Block").value("Drive")) == path ? objects.erase(it)
                                                                                                           : std::next(it);
        }
        // Empty means not refused, and handleMessage then sends its success reply.
        return {};
    };
    ASSERT_TRUE(fake.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &udisks, QDBusConnection::SubPath));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.UDisks2")));

    // One failed volume turns the whole result into an error. It is named by the last part of its
    // mount point, so /media/me/CARD reads as CARD.
    EXPECT_EQ(offMain([&] { return services->ejectAllDisks(); }).error(),
              QStringLiteral("Some disks could not be ejected:\n\nCARD: target is busy"));
    // The stick is finished completely although the card fails, and no Eject follows the card's
    // refused Unmount.
    EXPECT_EQ(udisks.calls, (QStringList{"Unmount " + base + "block_devices/sdb1", "Unmount " + base + "block_devices/sdb2",
                                         "Eject " + base + "drives/stick", "Unmount " + base + "block_devices/sdc1"}));
    udisks.calls.clear();
    // The stick's partitions left the table with its eject, so only the card is still to be done
    // and the count is 1, not 2.
    cardBusy = false;
    EXPECT_EQ(offMain([&] { return services->ejectAllDisks(); }).value_or(-1), 1);
    EXPECT_EQ(udisks.calls, QStringList{"Unmount " + base + "block_devices/sdc1"}) << "a drive without eject is only unmounted";
    // The card is still listed but no longer mounted, so nothing is left to eject: 0, and not an
    // error.
    EXPECT_EQ(offMain([&] { return services->ejectAllDisks(); }).value_or(-1), 0);
    fake.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
    fake.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-disks"));
}

} // namespace
} // namespace kv

#include "system_services_test.moc"
