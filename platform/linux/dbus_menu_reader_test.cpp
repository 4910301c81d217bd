#include "platform/menu_reader.h"

#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/temp_home.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace kv {
namespace {

QStringList described(const std::vector<MenuItemRecord>& items)
{
    QStringList out;
    for (const MenuItemRecord& item : items)
        out << (item.path + QStringList{item.title}).join(QStringLiteral(" > ")) + (item.shortcut.isEmpty() ? QString() : QStringLiteral(" ") + item.shortcut);
    return out;
}

// A registrar already on the bus names the service of a window's menu; the reader announces the
// menus of the bar, reads the tree once and presses an item by its own id.
TEST(DBusMenuReader, ReadsTheMenuARegistrarNamesAndPressesAnItem)
{
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // The fixture's program is a Python process that a loaded machine may keep waiting for a
    // while; the program's own bound is for real menus.
    auto reader = MenuReader::dbusMenu(bus.address(), std::chrono::seconds(10));
    EXPECT_EQ(reader->read(10, 0x400001).error(), MenuReader::Failure::noMenuBar) << "a menu was read with no registrar";

    testing::TemporaryHome home;
    const QString marker = home.path() + QStringLiteral("/clicked");
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KV_DBUS_MENU_SERVER), marker, QStringLiteral("4194305")});
    ASSERT_TRUE(testing::waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    const QByteArray ready = server.readLine();
    if (!ready.startsWith("ready"))
        GTEST_SKIP() << "python3-dbus is not available: " << server.readAllStandardError().toStdString();

    const auto items = reader->read(10, 0x400001);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(described(*items), (QStringList{"File > New Ctrl+N", "File > Save As… Ctrl+Shift+S", "Edit > Undo Ctrl+Z",
                                              "Help > Guides > Tips _and Tricks"}));
    EXPECT_EQ(reader->read(10, 0x400002).error(), MenuReader::Failure::noMenuBar) << "another window's menu was read";

    const auto again = reader->read(10, 0x400001);
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(reader->press((*again)[1].id));
    QFile clicked(marker);
    ASSERT_TRUE(testing::waitUntil([&] { return clicked.exists(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(clicked.open(QIODevice::ReadOnly));
    EXPECT_EQ(clicked.readAll(), QByteArray("3"));
    reader->release();
    EXPECT_FALSE(reader->press((*again)[1].id)) << "an item of a released read was pressed";

    server.kill();
    server.waitForFinished(3000);
}

} // namespace
} // namespace kv
