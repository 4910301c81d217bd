/*
 * Exercises the login item against real files in a temporary home, so that what it writes can be
 * read back as text. One test follows an entry through being switched on, hidden from outside and
 * removed. The other puts three starting states before the upgrade: an old entry, a user's entry
 * and none.
 */
#include "platform/linux/autostart_login_item.h"

#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AutostartLoginItem, EntryComesAndGoes)
{
    kv::testing::TemporaryHome home;
    // The path holds a space, a dollar sign, a double quote and a percent sign, so one entry shows
    // both the backslash escaping and the percent doubling.
    AutostartLoginItem item(home.paths(), QStringLiteral("/opt/Kes trova/bin/kestrova$x\"%"));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // In the background: the session's autostart does not always say it started the program.
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/Kes trova/bin/kestrova\\$x\\\"%%\" hide\n"));
    entry.close();

    // Switched off by the desktop's own settings panel.
    home.writeFile(".config/autostart/com.lornquist.kestrova.desktop", "[Desktop Entry]\nExec=kestrova\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    ASSERT_TRUE(item.setEnabled(false)); // nothing to remove is fine
}

TEST(AutostartLoginItem, AnEarlierEntryIsWrittenAnewAndAUsersOwnIsKept)
{
    kv::testing::TemporaryHome home;
    AutostartLoginItem item(home.paths(), QStringLiteral("/usr/bin/kestrova"));
    const QString path = QStringLiteral(".config/autostart/com.lornquist.kestrova.desktop");
    const QByteArray earlier =
        "[Desktop Entry]\nType=Application\nName=Kestrova\nExec=\"/usr/bin/kestrova\"\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    // A file that can't be opened reads as empty, so a missing entry fails the checks below
    // instead of passing unnoticed.
    const auto read = [&] {
        QFile file(item.entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    home.writeFile(path, earlier);
    item.upgradeEarlierEntry();
    EXPECT_TRUE(read().contains("Exec=\"/usr/bin/kestrova\" hide\n")) << read().toStdString();
    EXPECT_TRUE(item.isEnabled());

    // Same Exec line as the old entry but a different ending, which shows that matching the
    // command alone is not enough to trigger the rewrite.
    const QByteArray own = "[Desktop Entry]\nType=Application\nName=Kestrova\nExec=\"/usr/bin/kestrova\"\nX-GNOME-Autostart-Delay=10\n";
    home.writeFile(path, own);
    item.upgradeEarlierEntry();
    EXPECT_EQ(read(), own);

    QFile::remove(item.entryPath());
    item.upgradeEarlierEntry(); // none: nothing is written
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

} // namespace
} // namespace kv
