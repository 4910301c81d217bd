#include "platform/linux/autostart_login_item.h"

#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AutostartLoginItem, EntryComesAndGoes)
{
    kv::testing::TemporaryHome home;
    AutostartLoginItem item(home.paths(), QStringLiteral("/opt/Kes trova/bin/kestrova$x\"%"));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/Kes trova/bin/kestrova\\$x\\\"%%\"\n"));
    entry.close();

    // Switched off by the desktop's own settings panel.
    home.writeFile(".config/autostart/com.lornquist.kestrova.desktop", "[Desktop Entry]\nExec=kestrova\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    ASSERT_TRUE(item.setEnabled(false)); // nothing to remove is fine
}

} // namespace
} // namespace kv
