// The accessibility-bus menu reader against the Qt fixture program on a private X server, session
// bus and accessibility bus: the tree it reads, a press, and a program that stops answering.
#include "platform/menu_reader.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/x_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ostream>

using namespace std::chrono_literals;

namespace kv {

void PrintTo(const MenuItemRecord& item, std::ostream* out)
{
    *out << item.id << " " << item.path.join(u'>').toStdString() << ">" << item.title.toStdString() << " ["
         << item.shortcut.toStdString() << "]";
}

namespace {

// One X server, session bus and accessibility bus for the suite: the program's session-bus
// connection, once made, stays with the first bus.
struct AccessibilityDesktop {
    testing::XServer x;
    QTemporaryDir runtime;
    testing::PrivateBus bus;
    QString skip;

    AccessibilityDesktop()
    {
        if (!x.isRunning()) {
            skip = QStringLiteral("no X server: ") + x.error();
            return;
        }
        if (bus.address().isEmpty()) {
            skip = QStringLiteral("no dbus-daemon");
            return;
        }
        // The accessibility bus's socket goes to this runtime folder, not the shared ~/.cache.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QProcess accessibility;
        accessibility.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                                          QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus.GetAddress")});
        if (!accessibility.waitForFinished(20000) || accessibility.exitCode() != 0)
            skip = QStringLiteral("no accessibility bus (at-spi2-core)");
    }
};

class AtspiMenuReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = new AccessibilityDesktop; }
    static void TearDownTestSuite()
    {
        delete s_desktop;
        s_desktop = nullptr;
    }

    void SetUp() override
    {
        if (!s_desktop->skip.isEmpty())
            GTEST_SKIP() << s_desktop->skip.toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The test runner sets the offscreen platform for this process; the fixture is a real
        // X client, or it publishes no accessible menus.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_fixture.setProcessEnvironment(environment);
        m_fixture.start(QStringLiteral(MENU_FIXTURE_APP), {m_marker});
        ASSERT_TRUE(m_fixture.waitForStarted(10000));
    }

    void TearDown() override
    {
        if (m_fixture.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_fixture.processId()), SIGCONT);
            m_fixture.kill();
            m_fixture.waitForFinished(5000);
        }
    }

    // The fixture's menus once it has published them all.
    std::vector<MenuItemRecord> readSettled(MenuReader& reader)
    {
        std::vector<MenuItemRecord> items;
        testing::waitUntil([&] {
            auto read = reader.read(m_fixture.processId(), 0);
            const bool settled = read && !read->empty() && read->size() == items.size();
            items = read ? std::move(*read) : std::vector<MenuItemRecord>();
            return settled;
        }, 60s);
        return items;
    }

    static inline AccessibilityDesktop* s_desktop = nullptr;
    QTemporaryDir m_folder;
    QProcess m_fixture;
    QString m_marker = m_folder.path() + QStringLiteral("/marker");
};

// Menu order with submenus in place, key bindings in Qt's form, the disabled "Print" left out,
// a title's own "&" kept, ids numbering that order; pressing "Save As…" runs it.
TEST_F(AtspiMenuReaderTest, ReadsTheMenuTreeInMenuOrderAndPressesAnItem)
{
    auto reader = MenuReader::atspi();
    const std::vector<MenuItemRecord> items = readSettled(*reader);
    const QStringList file{QStringLiteral("File")}, edit{QStringLiteral("Edit")};
    const std::vector<MenuItemRecord> expected = {
        {0, file, QStringLiteral("Open…"), QStringLiteral("Ctrl+O")},
        {1, file, QStringLiteral("Save"), QStringLiteral("Ctrl+S")},
        {2, file, QStringLiteral("Save As…"), QStringLiteral("Ctrl+Shift+S")},
        {3, file + QStringList{QStringLiteral("Export")}, QStringLiteral("PDF"), QString()},
        {4, edit, QStringLiteral("Copy"), QString()},
        {5, edit, QStringLiteral("Paste"), QString()},
        {6, edit, QStringLiteral("Find & Replace"), QString()},
        {7, QStringList{QStringLiteral("Help")}, QStringLiteral("About"), QString()},
    };
    EXPECT_EQ(items, expected);
    ASSERT_EQ(items.size(), expected.size());

    EXPECT_TRUE(reader->press(2));
    EXPECT_TRUE(testing::waitUntil([&] {
        QFile marker(m_marker);
        return marker.open(QIODevice::ReadOnly) && marker.readAll() == "save-as";
    }, 20s));
    EXPECT_FALSE(reader->press(int(items.size()))) << "an id no read gave";
}

// An item retitled or disabled since the read, or one whose menu was retitled, is not pressed:
// the user chose what it was.
TEST_F(AtspiMenuReaderTest, AnItemRetitledOrDisabledSinceTheReadIsNotPressed)
{
    auto reader = MenuReader::atspi();
    const std::vector<MenuItemRecord> items = readSettled(*reader);
    const auto titled = [&](const char* title) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const MenuItemRecord& i) { return i.title == QString::fromUtf8(title); });
        return found == items.end() ? -1 : found->id;
    };
    const int open = titled("Open…"), copy = titled("Copy"), paste = titled("Paste"), pdf = titled("PDF");
    ASSERT_GE(open, 0);
    ASSERT_GE(copy, 0);
    ASSERT_GE(paste, 0);
    ASSERT_GE(pdf, 0);
    EXPECT_TRUE(reader->press(open));
    // Another reader sees the change land; the first still holds what it read.
    auto watcher = MenuReader::atspi();
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto again = watcher->read(m_fixture.processId(), 0);
        return again && std::any_of(again->begin(), again->end(), [](const MenuItemRecord& i) { return i.title == u"Copy Again"; })
               && std::any_of(again->begin(), again->end(), [](const MenuItemRecord& i) { return i.path.contains(u"Export To"); })
               && std::none_of(again->begin(), again->end(), [](const MenuItemRecord& i) { return i.title == u"Paste"; });
    }, 30s));
    EXPECT_FALSE(reader->press(copy)) << "retitled";
    EXPECT_FALSE(reader->press(paste)) << "disabled";
    EXPECT_FALSE(reader->press(pdf)) << "its menu retitled";
    EXPECT_TRUE(reader->press(titled("Save"))) << "unchanged";
}

// An item that opens a modal dialog runs it inside the program's answer to the press: the press
// is sent without waiting for that answer, so it succeeds while the dialog is up, and the
// program goes on answering the accessibility bus meanwhile.
TEST_F(AtspiMenuReaderTest, AnItemThatOpensAModalDialogIsPressedWithoutWaitingForIt)
{
    auto reader = MenuReader::atspi();
    const std::vector<MenuItemRecord> items = readSettled(*reader);
    const auto about = std::find_if(items.begin(), items.end(), [](const MenuItemRecord& i) { return i.title == u"About"; });
    ASSERT_NE(about, items.end());
    EXPECT_TRUE(reader->press(about->id));
    ASSERT_TRUE(testing::waitUntil([&] {
        QFile marker(m_marker);
        return marker.open(QIODevice::ReadOnly) && marker.readAll() == "about";
    }, 20s));
    // The dialog is still open (nothing closes it): the program is not held inside the press.
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto again = reader->read(m_fixture.processId(), 0);
        return again && !again->empty();
    }, 20s));
}

// A program that stops answering holds neither a press nor a read long (D-Bus alone would wait
// 25 s for each call): the press fails, the read ends within its budget.
TEST_F(AtspiMenuReaderTest, AProgramThatStopsAnsweringHoldsNeitherAPressNorARead)
{
    auto reader = MenuReader::atspi();
    const std::vector<MenuItemRecord> items = readSettled(*reader);
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(::kill(pid_t(m_fixture.processId()), SIGSTOP), 0);

    // The reader's own limits are a fraction of a second; the bus's own wait is 25 s. Only the
    // bus's wait takes 15 s, even on a loaded machine.
    constexpr qint64 kBusWaitShowsMs = 15000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(reader->press(items.front().id));
    EXPECT_LT(clock.elapsed(), kBusWaitShowsMs) << "the press waited for the stopped program";

    clock.restart();
    const auto read = reader->read(m_fixture.processId(), 0);
    EXPECT_LT(clock.elapsed(), kBusWaitShowsMs) << "the read waited for the stopped program";
    EXPECT_TRUE(!read || read->empty());
    ::kill(pid_t(m_fixture.processId()), SIGCONT);
}

} // namespace
} // namespace kv
