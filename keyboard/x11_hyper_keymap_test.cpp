// The hyper key's keymap change on a private Xvfb: Caps Lock holds the four modifiers on the
// core keyboard and the keyboards behind it, and the record puts the keymap back byte for byte
// as xkbcomp dumps it, also from a record read back after a crash.
#include "platform/hyper_keymap.h"
#include "platform/linux/x11_session.h"
#include "platform/subscription.h"
#include "testing/x_server.h"

#include <QProcess>

#include <xcb/xinput.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray dumpKeymap(const QString& display)
{
    QProcess xkbcomp;
    xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, QStringLiteral("-")});
    if (!xkbcomp.waitForFinished(10000))
        return {};
    return xkbcomp.readAllStandardOutput();
}

constexpr std::uint32_t kCapsLock = 66;

struct X11HyperKeymap : ::testing::Test {
    void SetUp() override
    {
        if (!server.isRunning())
            GTEST_SKIP() << server.error().toStdString();
        auto opened = X11Session::open(server.display());
        ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
        session = std::move(*opened);
        keymap = HyperKeymap::x11(*session);
    }
    testing::XServer server;
    std::unique_ptr<X11Session> session;
    std::unique_ptr<HyperKeymap> keymap;
};

TEST_F(X11HyperKeymap, InstallsOnCapsLockAndRestoresTheKeymapExactly)
{

    const QByteArray before = dumpKeymap(server.display());
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(keymap->isInstalled(kCapsLock));
    QByteArray kept;
    auto record = keymap->install(kCapsLock, true, [&kept](const QByteArray& r) {
        kept = r;
        return true;
    });
    ASSERT_TRUE(record.has_value()) << record.error().toStdString();
    EXPECT_TRUE(keymap->isInstalled(kCapsLock));
    EXPECT_EQ(kept, *record);
    const QByteArray changed = dumpKeymap(server.display());
    EXPECT_NE(changed, before);
    EXPECT_TRUE(changed.contains("SetMods(modifiers=Shift+Control+Mod1+Mod4")) << changed.toStdString();

    // A second install while installed keeps the first record's originals.
    auto again = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, QByteArray("[]"));

    ASSERT_TRUE(keymap->restore(*record).has_value());
    EXPECT_FALSE(keymap->isInstalled(kCapsLock));
    EXPECT_EQ(dumpKeymap(server.display()), before);

    // An undecodable record changes nothing and says so.
    EXPECT_FALSE(keymap->restore("not json").has_value());
    EXPECT_FALSE(keymap->restore(R"([{"device":256,"keycode":3}])").has_value());
    EXPECT_EQ(dumpKeymap(server.display()), before);
}

// A keymap loaded while the hyper key held Caps Lock (here one where Caps Lock is another
// Control) is the user's: giving the keyboard back leaves it as it is.
TEST_F(X11HyperKeymap, GivingBackLeavesAKeyTheUserChangedMeanwhile)
{
    const QByteArray before = dumpKeymap(server.display());
    ASSERT_TRUE(before.contains("key <CAPS>")) << before.toStdString();
    auto record = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(record.has_value()) << record.error().toStdString();

    QByteArray users = before;
    const qsizetype caps = users.indexOf("key <CAPS>");
    const qsizetype end = users.indexOf("};", caps);
    ASSERT_GT(end, caps);
    users.replace(caps, end + 2 - caps, "key <CAPS> { [ Control_L ] };");
    ASSERT_TRUE(users.contains("modifier_map Lock { <CAPS> };"));
    users.replace("modifier_map Lock { <CAPS> };", "modifier_map Control { <CAPS> };");
    QProcess load;
    load.start(QStringLiteral("xkbcomp"), {QStringLiteral("-"), server.display()});
    ASSERT_TRUE(load.waitForStarted(10000));
    load.write(users);
    load.closeWriteChannel();
    ASSERT_TRUE(load.waitForFinished(30000));
    ASSERT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
    ASSERT_FALSE(keymap->isInstalled(kCapsLock));
    const QByteArray loaded = dumpKeymap(server.display());
    ASSERT_NE(loaded, before);

    ASSERT_TRUE(keymap->restore(*record).has_value());
    EXPECT_EQ(dumpKeymap(server.display()), loaded);
}

TEST_F(X11HyperKeymap, AKeyboardPluggedInLaterIsChangedToo)
{
    const QByteArray before = dumpKeymap(server.display());
    auto first = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(first.has_value());
    int plugged = 0;
    Subscription devices = keymap->observeDevices([&plugged] { ++plugged; });

    // A new master device brings a new XTEST keyboard, as a keyboard plugged in would.
    std::vector<std::uint8_t> change(8 + 8, 0);
    const char name[] = "kvtest";
    const std::uint16_t type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER, length = std::uint16_t(change.size() / 4),
                        nameLength = std::uint16_t(std::strlen(name));
    std::memcpy(change.data(), &type, 2);
    std::memcpy(change.data() + 2, &length, 2);
    std::memcpy(change.data() + 4, &nameLength, 2);
    change[6] = 1; // send core events
    change[7] = 1; // enabled
    std::memcpy(change.data() + 8, name, nameLength);
    xcb_connection_t* c = session->connection();
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_input_xi_change_hierarchy_checked(c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data())));
    ASSERT_EQ(error, nullptr);
    for (int i = 0; i < 100 && plugged == 0; ++i) {
        session->waitForInput(std::chrono::milliseconds(50));
        session->dispatchPending();
    }
    EXPECT_GT(plugged, 0);
    // Only keyboards whose key really holds the change count as remapped.
    const QString kvtest = QStringLiteral("kvtest XTEST keyboard");
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).contains(QStringLiteral("Virtual core XTEST keyboard")));
    EXPECT_FALSE(keymap->remappedKeyboards(kCapsLock).contains(kvtest));
    auto added = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(added.has_value());
    EXPECT_NE(*added, QByteArray("[]")); // the new keyboard's original definition
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).contains(kvtest));

    ASSERT_TRUE(keymap->restore(*added).has_value());
    ASSERT_TRUE(keymap->restore(*first).has_value());
    EXPECT_EQ(dumpKeymap(server.display()), before);
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).isEmpty());
}

} // namespace
} // namespace kv
