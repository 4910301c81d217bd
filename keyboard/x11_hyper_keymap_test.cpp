// The hyper key's keymap change on a private Xvfb: Caps Lock holds the four modifiers on the
// core keyboard and the keyboards behind it, and the record puts the keymap back byte for byte
// as xkbcomp dumps it, also from a record read back after a crash.
#include "platform/hyper_keymap.h"
#include "platform/linux/x11_session.h"
#include "testing/x_server.h"

#include <QProcess>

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

TEST(X11HyperKeymap, InstallsOnCapsLockAndRestoresTheKeymapExactly)
{
    testing::XServer server;
    if (!server.isRunning())
        GTEST_SKIP() << server.error().toStdString();
    auto session = X11Session::open(server.display());
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    auto keymap = HyperKeymap::x11(**session);
    constexpr std::uint32_t kCapsLock = 66;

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

} // namespace
} // namespace kv
