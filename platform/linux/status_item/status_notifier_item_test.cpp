/*
 * Runs real items against a private bus on which the test plays the desktop. The `panel`
 * connection owns the watcher's name, exports a fake watcher that records registrations, and reads
 * the items back through their own bus names. Items and panel share the main thread, so calls to
 * an item are asynchronous and waited for while events run; a blocking call would wait for an
 * answer that its own thread has to give. The tests follow an item through registering, a
 * watcher's restart and going away in the middle of connecting, then check its menu, single menu
 * properties and labels, and the question whether a status area exists.
 */
#include "platform/linux/status_item/status_notifier_item.h"

#include "platform/linux/status_item/dbus_menu_exporter.h"
#include "testing/event_loop.h"
#include "testing/fake_status_notifier_watcher.h"
#include "testing/private_bus.h"
#include "testing/scoped_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QMenu>
#include <QPixmap>
#include <QThreadPool>

#include <optional>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace kv::status_item {
namespace {

// The bus lasts for the suite, while the panel connection and the fake watcher are new for each
// test. SetUp leaves the watcher running, so a test that needs none has to release the name
// itself.
class StatusNotifierItemTest : public ::testing::Test {
protected:
    // One bus for the suite: the D-Bus library reads the session bus's address once a process.
    static void SetUpTestSuite()
    {
        // The variable has to be set before the first item connects: items look up the session bus
        // through it, whereas the panel connects to the address directly.
        s_bus = new testing::PrivateBus();
        s_address = s_bus->address().toUtf8();
        s_environment = new testing::ScopedEnvironment("DBUS_SESSION_BUS_ADDRESS", s_address.constData());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the variable's holder goes before the bus whose address it
        // was given.
        delete s_environment;
        delete s_bus;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // bus.
        ASSERT_FALSE(s_address.isEmpty()) << "dbus-daemon did not start";
        panel = QDBusConnection::connectToBus(s_bus->address(), QStringLiteral("status-item-test-panel"));
        ASSERT_TRUE(panel.isConnected());
        // The object is exported before startWatcher() claims the name, because an item may call
        // it as soon as the name appears.
        ASSERT_TRUE(panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        startWatcher();
    }
    void TearDown() override
    {
        panel.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        panel.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        // Connections are kept by name and each test uses this one, so without the disconnect the
        // next SetUp would be handed the old connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("status-item-test-panel"));
    }
    void startWatcher() { ASSERT_TRUE(panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))); }

    // A call answered by this process's own items: waited for while events run.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The call may take 20000 ms. A reply that did not come has no usable arguments, and the
        // helpers below turn that into an invalid or empty value, so the test fails on its
        // comparison.
        QDBusPendingCall pending = panel.asyncCall(message, 20000);
        testing::waitUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }
    QVariant property(const QString& service, const QString& name)
    {
        // Properties.Get wraps its result in a variant, which is why the value is unwrapped once
        // more below.
        const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().front().value<QDBusVariant>().variant();
    }
    DBusMenuLayout layoutOf(const QString& service)
    {
        // Asks for row 0, the root, with depth -1 for all levels and an empty list of names for
        // all properties.
        const QDBusMessage reply = call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        DBusMenuLayout layout;
        // A good reply holds the revision and then the layout. Otherwise the layout stays empty,
        // and the callers' checks on the number of rows fail.
        if (reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> layout;
        return layout;
    }
    // This one may block: the bus daemon answers it, not an item on this thread.
    bool owned(const QString& service) { return panel.interface()->isServiceRegistered(service); }

    static inline testing::PrivateBus* s_bus = nullptr;
    static inline QByteArray s_address;
    static inline testing::ScopedEnvironment* s_environment = nullptr;
    // An unconnected placeholder until SetUp assigns the real connection.
    QDBusConnection panel{QString()};
    testing::FakeStatusNotifierWatcher watcher;
};

// Opaque red at a single size, so the first pixel on the wire is known to be ff ff 00 00.
QIcon redIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// The row of a layout whose label is `label`, searched through submenus.
const DBusMenuLayout* rowLabelled(const DBusMenuLayout& layout, const QString& label)
{
    // Compares a child before searching its submenu. The pointer leads into the layout passed in,
    // so that layout must outlive it.
    for (const DBusMenuLayout& child : layout.children) {
        if (child.properties.value(QStringLiteral("label")).toString() == label)
            return &child;
        if (const DBusMenuLayout* found = rowLabelled(child, label))
            return found;
    }
    return nullptr;
}

TEST_F(StatusNotifierItemTest, EachItemRegistersUnderItsOwnNameIdAndTitle)
{
    StatusNotifierItem program({QStringLiteral("Kestrova"), QStringLiteral("Kestrova")});
    StatusNotifierItem notes({QStringLiteral("Kestrova-Notes"), QStringLiteral("Notes")});
    program.setIcon(redIcon());
    program.setToolTip(QStringLiteral("Kestrova"));
    notes.setToolTip(QStringLiteral("Notes"));
    program.setVisible(true);
    notes.setVisible(true);
    // The two items connect independently and may register in either order, hence the count first
    // and then a check by name.
    ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.size() == 2; })) << watcher.registered.join(u' ').toStdString();
    EXPECT_TRUE(watcher.registered.contains(program.serviceName()));
    EXPECT_TRUE(watcher.registered.contains(notes.serviceName()));
    EXPECT_NE(program.serviceName(), notes.serviceName());

    EXPECT_EQ(property(program.serviceName(), QStringLiteral("Id")).toString(), QStringLiteral("Kestrova"));
    EXPECT_EQ(property(program.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("Kestrova"));
    EXPECT_EQ(property(notes.serviceName(), QStringLiteral("Id")).toString(), QStringLiteral("Kestrova-Notes"));
    EXPECT_EQ(property(notes.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("Notes"));
    DBusToolTip tip;
    // A structure inside a variant arrives undecoded, as a QDBusArgument, and is read with the
    // operators the item's types define.
    property(notes.serviceName(), QStringLiteral("ToolTip")).value<QDBusArgument>() >> tip;
    EXPECT_EQ(tip.title, QStringLiteral("Notes"));
    DBusImageList pixmaps;
    property(program.serviceName(), QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty());
    // Network byte order: alpha first, then red.
    EXPECT_EQ(pixmaps.front().pixels.left(4), QByteArray::fromHex("ffff0000"));
    EXPECT_FALSE(program.usesTrayIcon());

    // A hidden item leaves the status area with its bus name; shown again, it is back.
    const QString before = notes.serviceName();
    // The name was copied beforehand because serviceName() is empty as soon as the item is hidden.
    notes.setVisible(false);
    EXPECT_TRUE(testing::waitUntil([&] { return !owned(before); })) << "the hidden item kept its name";
    // Cleared so that a match below can only come from the new session, which registers under a
    // new name.
    watcher.registered.clear();
    notes.setVisible(true);
    ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.contains(notes.serviceName()); }));
    EXPECT_EQ(property(notes.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("Notes"));
}

TEST_F(StatusNotifierItemTest, ARestartedWatcherTakesTheItemsAgain)
{
    StatusNotifierItem usage({QStringLiteral("Kestrova-AIUsage"), QStringLiteral("AI Usage")});
    usage.setVisible(true);
    ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.contains(usage.serviceName()); }));
    // The panel goes and comes back, knowing nothing of the items it had.
    ASSERT_TRUE(panel.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    watcher.registered.clear();
    // The name has to be gone before it is claimed again: the item reacts to the name's
    // registration, and that needs a real change of owner.
    ASSERT_TRUE(testing::waitUntil([&] { return !owned(QStringLiteral("org.kde.StatusNotifierWatcher")); }));
    startWatcher();
    EXPECT_TRUE(testing::waitUntil([&] { return watcher.registered.contains(usage.serviceName()); }))
        << "the item did not register with the new watcher";
    // The item kept its connection and bus name throughout; only the registration was repeated.
    EXPECT_EQ(property(usage.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("AI Usage"));
}

// An item that goes while its connection is still being made (an extension's item closed at
// once) leaves no bus name behind: the desktop would otherwise keep a stale name for it.
TEST_F(StatusNotifierItemTest, AnItemGoneWhileConnectingLetsItsBusNameGo)
{
    QString service;
    {
        StatusNotifierItem item({QStringLiteral("Kestrova-extension:demo/tray"), QStringLiteral("Tray")});
        item.setVisible(true);
        // Set as soon as setVisible() returns, although the pool may not have taken the name on
        // the bus yet.
        service = item.serviceName();
    }
    ASSERT_FALSE(service.isEmpty());
    // The connection is made on the pool; once it is, its answer reaches the main thread.
    QThreadPool::globalInstance()->waitForDone();
    // Running events delivers the pool's answer, which finds the item gone and closes the
    // connection. Without the wait for the pool above, the check could pass merely because the
    // name had not been taken yet.
    EXPECT_TRUE(testing::waitUntil([&] { return !owned(service); })) << "the gone item's bus name stayed taken";
    // The stale answer ends before sessionReady(), so the item was not offered to the watcher.
    EXPECT_FALSE(watcher.registered.contains(service));
}

// An item that goes at any moment of its connecting (the program quits right after its start)
// never leaves the connecting work waiting for good, which the quit would wait for: closing the
// connection under a call still on its way left that call without an answer.
TEST_F(StatusNotifierItemTest, AnItemGoneAtAnyMomentOfItsConnectingLeavesNoWorkWaiting)
{
    QStringList services;
    // Each delay from 0 to 29 ms comes up four times in 120 rounds; round 31, for one, waits 1 ms.
    // The item is destroyed at the end of its round, so the delay decides which step of the
    // connecting it interrupts.
    for (int i = 0; i < 120; ++i) {
        StatusNotifierItem item({QStringLiteral("Kestrova-extension:demo/tray-%1").arg(i), QStringLiteral("Tray")});
        item.setVisible(true);
        services << item.serviceName();
        // From before the work starts to after it has answered.
        testing::spinFor(std::chrono::milliseconds(i % 30));
    }
    // The limit of 60000 ms makes stuck work a failure of this test instead of a hang of the whole
    // run.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the connecting work of a gone item waits for good";
    EXPECT_TRUE(testing::waitUntil([&] { return std::none_of(services.begin(), services.end(), [&](const QString& s) { return owned(s); }); }))
        << "a gone item's bus name stayed taken";
}

TEST_F(StatusNotifierItemTest, TheDesktopsMenuRunsTheRowsAndOpensTheMenus)
{
    StatusNotifierItem item({QStringLiteral("Kestrova"), QStringLiteral("Kestrova")});
    QMenu menu;
    int ran = 0, opened = 0, closed = 0, submenuOpened = 0;
    // Contains an escaped ampersand twice, a mnemonic and an underscore, so one label covers each
    // of the conversions.
    QObject::connect(menu.addAction(QStringLiteral("R&&D && &Co_op")), &QAction::triggered, [&] { ++ran; });
    menu.addAction(QStringLiteral("Off"))->setEnabled(false);
    menu.addSeparator();
    QMenu* more = menu.addMenu(QStringLiteral("More"));
    QAction* inner = more->addAction(QStringLiteral("Inner"));
    // Checkable so that the test can tell a real trigger of the action, which also toggles it,
    // from a mere call of the handler.
    inner->setCheckable(true);
    QObject::connect(inner, &QAction::triggered, [&] { ++ran; });
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++opened; });
    QObject::connect(&menu, &QMenu::aboutToHide, [&] { ++closed; });
    QObject::connect(more, &QMenu::aboutToShow, [&] { ++submenuOpened; });
    item.setMenu(&menu);
    item.setVisible(true);
    ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.contains(item.serviceName()); }));
    EXPECT_EQ(property(item.serviceName(), QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    const DBusMenuLayout layout = layoutOf(item.serviceName());
    // The separator is a row too: the action, the disabled action, the separator and the submenu.
    ASSERT_EQ(layout.children.size(), 4);
    // "&&" is a plain "&", "&" marks the mnemonic as dbusmenu's "_" does, and "_" is doubled.
    const DBusMenuLayout* first = rowLabelled(layout, QStringLiteral("R&D & _Co__op"));
    ASSERT_NE(first, nullptr) << layout.children.front().properties.value(QStringLiteral("label")).toString().toStdString();
    EXPECT_EQ(layout.children.at(1).properties.value(QStringLiteral("enabled")), QVariant(false));
    EXPECT_EQ(layout.children.at(2).properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    EXPECT_EQ(layout.children.at(3).properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    const DBusMenuLayout* innerRow = rowLabelled(layout, QStringLiteral("Inner"));
    ASSERT_NE(innerRow, nullptr);
    EXPECT_EQ(innerRow->properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));

    // The arguments must match the signature isvu: the timestamp is written 0u because a plain 0
    // would travel as a signed integer. The data is only a filler.
    const auto event = [&](int id, const QString& name) {
        call(item.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, name, QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    const auto aboutToShow = [&](int id) {
        call(item.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"), {id});
    };
    // The desktop announces the root menu with AboutToShow and then reports it opened. Both stand
    // for one opening, so aboutToShow of the QMenu may fire once only, which is checked after the
    // closing.
    aboutToShow(0);
    EXPECT_TRUE(testing::waitUntil([&] { return opened == 1; }));
    event(0, QStringLiteral("opened"));
    event(0, QStringLiteral("closed"));
    EXPECT_TRUE(testing::waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(opened, 1) << "the menu was filled twice for one opening";
    event(first->id, QStringLiteral("clicked"));
    EXPECT_TRUE(testing::waitUntil([&] { return ran == 1; })) << "the row's action did not run";
    aboutToShow(layout.children.at(3).id);
    EXPECT_TRUE(testing::waitUntil([&] { return submenuOpened == 1; }));
    event(innerRow->id, QStringLiteral("clicked"));
    // The count goes from 1 to 2, and the check mark shows that the submenu's own action was
    // triggered.
    EXPECT_TRUE(testing::waitUntil([&] { return ran == 2 && inner->isChecked(); })) << "the submenu's row did not run";

    // A row added later keeps the ids of the others, and the desktop hears of the change.
    const DBusMenuLayout before = layoutOf(item.serviceName());
    // Inserted at the front so that every old row moves by one: an id derived from the position
    // would change and be caught below.
    menu.insertAction(menu.actions().front(), new QAction(QStringLiteral("New"), &menu));
    DBusMenuLayout after;
    ASSERT_TRUE(testing::waitUntil([&] {
        // Polls the layout until the fifth row shows, so the test does not depend on when the
        // exporter takes up the change.
        after = layoutOf(item.serviceName());
        return after.children.size() == 5;
    }));
    // The former rows 0 and 3 are now at 1 and 4 and must have kept their ids.
    EXPECT_EQ(after.children.at(1).id, before.children.at(0).id);
    EXPECT_EQ(after.children.at(4).id, before.children.at(3).id);
}

// A desktop that asks for one property of a row gets an answer every time: the value the row
// has, the protocol's default for one the row leaves out, and an error for a row or property
// the menu does not have, never a call left to run into its time-out.
TEST_F(StatusNotifierItemTest, EachPropertyAskedOfARowIsAnswered)
{
    StatusNotifierItem item({QStringLiteral("Kestrova"), QStringLiteral("Kestrova")});
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Off"))->setEnabled(false);
    menu.addSeparator();
    item.setMenu(&menu);
    item.setVisible(true);
    ASSERT_TRUE(testing::waitUntil([&] { return watcher.registered.contains(item.serviceName()); }));
    const DBusMenuLayout layout = layoutOf(item.serviceName());
    ASSERT_EQ(layout.children.size(), 3);
    const int open = layout.children.at(0).id, off = layout.children.at(1).id, separator = layout.children.at(2).id;
    // One above the highest id in the menu, so no row has it: with the ids 1, 2 and 3 it becomes
    // 4. Starting at 1 keeps it off the root, which is 0.
    int unknown = 1;
    for (const DBusMenuLayout& row : layout.children)
        unknown = std::max(unknown, row.id + 1);

    struct Case {
        int id;
        const char* name;
        QVariant expected; // invalid: an error is the answer
    };
    const Case cases[] = {
        {open, "label", QStringLiteral("Open")},
        {open, "enabled", true},
        {open, "visible", true},
        {open, "type", QStringLiteral("standard")},
        {open, "toggle-state", -1},
        {off, "enabled", false},
        {separator, "type", QStringLiteral("separator")},
        {open, "no-such-property", QVariant()},
        {unknown, "label", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
        QDBusMessage message = QDBusMessage::createMethodCall(item.serviceName(), QStringLiteral("/MenuBar"),
                                                              QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetProperty"));
        message.setArguments({c.id, QString::fromLatin1(c.name)});
        QDBusPendingCall pending = panel.asyncCall(message, 20000);
        // A call that times out also finishes, with an error of its own. For the cases that expect
        // an error, the check of the error's name tells that apart from a real answer.
        ASSERT_TRUE(testing::waitUntil([&] { return pending.isFinished(); }, 20s)) << "no answer";
        const QDBusMessage reply = pending.reply();
        if (!c.expected.isValid()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.arguments().size(), 1);
        // Compares variants, so the type counts along with the value: the toggle state is expected
        // as the integer -1, the enabled flag as a bool.
        EXPECT_EQ(reply.arguments().front().value<QDBusVariant>().variant(), c.expected);
    }
}

TEST(DBusMenuExporterLabels, MnemonicsAndAmpersands)
{
    // Only the first mnemonic of a label is marked, so the second ampersand of "&A &B" just
    // disappears. One at the very end has no letter to mark and stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"Plain", "Plain"}, {"&Open", "_Open"}, {"R&&D", "R&D"}, {"snake_case", "snake__case"},
        {"&A &B", "_A B"}, {"Trailing &", "Trailing &"},
    };
    for (const auto& [text, label] : cases)
        EXPECT_EQ(DBusMenuExporter::label(QString::fromUtf8(text)), QString::fromUtf8(label)) << text;
}

// The desktop is asked whether a status area shows items without the caller waiting: a
// watcher with a host says yes; a watcher without one, or none at all, says no.
TEST_F(StatusNotifierItemTest, TheStatusAreaIsAskedForWithoutWaiting)
{
    struct Case {
        const char* desktop;
        bool watcher;
        bool host;
        bool available;
    };
    // Every round starts with the watcher's name taken; the last one releases it and claims it
    // again at its end. The two cases expecting no also reach the question about an X11 tray, so
    // they hold only where none is reachable.
    for (const Case& c : {Case{"a panel showing items", true, true, true}, Case{"a watcher with no panel", true, false, false},
                          Case{"no watcher", false, false, false}}) {
        SCOPED_TRACE(c.desktop);
        watcher.hostRegistered = c.host;
        if (!c.watcher) {
            ASSERT_TRUE(panel.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        }
        QObject context;
        std::optional<bool> answer;
        askStatusAreaAvailable(&context, [&](bool available) { answer = available; });
        // Tests that the optional is still empty, not that the answer is no.
        EXPECT_FALSE(answer) << "answered before the desktop did";
        ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.available);
        if (!c.watcher)
            startWatcher();
    }
    // Nothing comes to a caller that went before the answer.
    bool answered = false;
    {
        // The pending call is a child of this object and is destroyed with it, which is what keeps
        // the answer from being delivered.
        QObject gone;
        askStatusAreaAvailable(&gone, [&](bool) { answered = true; });
    }
    // Runs events long enough for a late reply to arrive. The flag lives outside the inner block,
    // so a callback that did run would still write to a valid variable.
    testing::spinFor(300ms);
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace kv::status_item
