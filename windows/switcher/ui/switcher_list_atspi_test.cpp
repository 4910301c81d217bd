// The switcher's painted list as a screen reader finds it over the accessibility bus: the list
// program runs on a private X server, session bus and accessibility bus, and the test walks its
// tree with libatspi.
#include "testing/atspi_list_items.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/x_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

using testing::ListItem;
using testing::listItemsOf;

TEST(SwitcherListOverAtspi, RowsAreNamedValuedAndSelectedAsAScreenReaderReadsThem)
{
    // What the machine may lack (X server, dbus-daemon, at-spi2-core) skips the test; from
    // startAtspi() on, a failure counts as one.
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << "no X server: " << x.error().toStdString();
    QTemporaryDir runtime;
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Both variables go into this process's own environment before any client starts, so
    // dbus-send, libatspi and the fixture inherit the private bus instead of finding the user's.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QProcess accessibility;
    // Asking org.a11y.Bus for its address makes the session bus start the accessibility bus, so
    // the reply also shows that it is up before libatspi connects.
    accessibility.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                                      QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus.GetAddress")});
    if (!accessibility.waitForFinished(20000) || accessibility.exitCode() != 0)
        GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
    ASSERT_EQ(testing::startAtspi(), 0);

    QProcess fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt otherwise waits for a sign that assistive technology is in use before it publishes its
    // tree.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // a real X client, or nothing is published
    fixture.setProcessEnvironment(environment);
    fixture.start(QStringLiteral(SWITCHER_LIST_FIXTURE), {});
    ASSERT_TRUE(fixture.waitForStarted(10000));
    // The state check ends the wait early when the program exits without getting as far as
    // "ready".
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.readAllStandardOutput().contains("ready") || fixture.state() == QProcess::NotRunning; }, 30s));

    // The fixture starts with row 1 selected, and its third window is minimized, hence the suffix
    // after "Gimp".
    const std::vector<ListItem> firstSelected = {{QStringLiteral("~/src"), QStringLiteral("XTerm"), false},
                                                 {QStringLiteral("notes"), QStringLiteral("Files"), true},
                                                 {QStringLiteral("photo.xcf"), QStringLiteral("Gimp · Minimized"), false}};
    std::vector<ListItem> items;
    // The tree reaches the bus some time after the window is up, so it is read until it matches.
    // The last reading stays in items, and the comparison below then prints how it differs after a
    // timeout.
    EXPECT_TRUE(testing::waitUntil([&] { return (items = listItemsOf(fixture.processId())) == firstSelected; }, 60s));
    EXPECT_EQ(items, firstSelected);

    // Rows count from 0, so this selects the third one, "photo.xcf".
    fixture.write("select 2\n");
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.readAllStandardOutput().contains("shown 2"); }, 20s));
    std::vector<ListItem> moved = firstSelected;
    moved[1].selected = false;
    moved[2].selected = true;
    // "shown 2" says that the fixture has updated its list, not that the change has crossed the
    // bus, so this polls too.
    EXPECT_TRUE(testing::waitUntil([&] { return (items = listItemsOf(fixture.processId())) == moved; }, 30s));
    EXPECT_EQ(items, moved);

    // The fixture runs until its input ends, so it is stopped here, and the wait collects the
    // process before its QProcess goes away.
    fixture.kill();
    fixture.waitForFinished(5000);
}

} // namespace
} // namespace kv
