// The switcher's painted list as a screen reader finds it over the accessibility bus: the list
// program runs on a private X server, session bus and accessibility bus, and the test walks its
// tree with libatspi.
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/x_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

struct ListItem {
    QString name;
    QString description;
    bool selected = false;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

void PrintTo(const ListItem& item, std::ostream* out)
{
    *out << item.name.toStdString() << " / " << item.description.toStdString() << (item.selected ? " [selected]" : "");
}

QString taken(gchar* text)
{
    const QString out = QString::fromUtf8(text ? text : "");
    g_free(text);
    return out;
}

void collect(AtspiAccessible* node, int depth, std::vector<ListItem>& items)
{
    if (!node || depth > 12)
        return;
    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_LIST_ITEM) {
        ListItem item;
        item.name = taken(atspi_accessible_get_name(node, nullptr));
        item.description = taken(atspi_accessible_get_description(node, nullptr));
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            item.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            g_object_unref(states);
        }
        items.push_back(std::move(item));
        return;
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && i < 64; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        collect(child, depth + 1, items);
        if (child)
            g_object_unref(child);
    }
}

// The list items of the program with this process id, read afresh.
std::vector<ListItem> listItemsOf(qint64 pid)
{
    std::vector<ListItem> items;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && qint64(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            atspi_accessible_clear_cache(app);
            collect(app, 0, items);
        }
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return items;
}

TEST(SwitcherListOverAtspi, RowsAreNamedValuedAndSelectedAsAScreenReaderReadsThem)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << "no X server: " << x.error().toStdString();
    QTemporaryDir runtime;
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QProcess accessibility;
    accessibility.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                                      QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus.GetAddress")});
    if (!accessibility.waitForFinished(20000) || accessibility.exitCode() != 0)
        GTEST_SKIP() << "no accessibility bus (at-spi2-core)";
    ASSERT_EQ(atspi_init(), 0);

    QProcess fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // a real X client, or nothing is published
    fixture.setProcessEnvironment(environment);
    fixture.start(QStringLiteral(SWITCHER_LIST_FIXTURE), {});
    ASSERT_TRUE(fixture.waitForStarted(10000));
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.readAllStandardOutput().contains("ready") || fixture.state() == QProcess::NotRunning; }, 30s));

    const std::vector<ListItem> firstSelected = {{QStringLiteral("~/src"), QStringLiteral("XTerm"), false},
                                                 {QStringLiteral("notes"), QStringLiteral("Files"), true},
                                                 {QStringLiteral("photo.xcf"), QStringLiteral("Gimp · Minimized"), false}};
    std::vector<ListItem> items;
    EXPECT_TRUE(testing::waitUntil([&] { return (items = listItemsOf(fixture.processId())) == firstSelected; }, 60s));
    EXPECT_EQ(items, firstSelected);

    fixture.write("select 2\n");
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.readAllStandardOutput().contains("shown 2"); }, 20s));
    std::vector<ListItem> moved = firstSelected;
    moved[1].selected = false;
    moved[2].selected = true;
    EXPECT_TRUE(testing::waitUntil([&] { return (items = listItemsOf(fixture.processId())) == moved; }, 30s));
    EXPECT_EQ(items, moved);

    fixture.kill();
    fixture.waitForFinished(5000);
}

} // namespace
} // namespace kv
