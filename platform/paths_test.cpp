#include "platform/paths.h"
#include "testing/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

TEST(Paths, FollowTheXdgVariablesOfTheTemporaryHome)
{
    testing::TemporaryHome home;
    const Paths paths = Paths::fromEnvironment();
    EXPECT_EQ(paths.home(), home.path());
    EXPECT_EQ(paths.applicationSupport(), home.path() + "/.local/share/com.lornquist.kestrova");
    EXPECT_EQ(paths.caches(), home.path() + "/.cache/com.lornquist.kestrova");
    EXPECT_EQ(paths.autostartFolder(), home.path() + "/.config/autostart");
}

TEST(Paths, RelativeXdgValuesAreIgnored)
{
    testing::TemporaryHome home;
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(Paths::fromEnvironment().dataHome(), home.path() + "/.local/share");
}

TEST(Paths, UserDirectoryIsCreatedPrivateAndExistingIsFine)
{
    testing::TemporaryHome home;
    const Paths paths = Paths::fromEnvironment();
    auto made = userDirectory(paths.applicationSupport(), "Store");
    ASSERT_TRUE(made) << made.error().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(userDirectory(paths.applicationSupport(), "Store"));

    home.writeFile("blocker", "x");
    auto blocked = userDirectory(home.path() + "/blocker", "child");
    EXPECT_FALSE(blocked);
}

// The file dialogs' history (what QFileDialog writes when it closes) lands in the program's own
// folder, private, and no longer in the shared "QtProject.conf" others can read.
TEST(Paths, ToolkitSettingsArePrivate)
{
    testing::TemporaryHome home;
    keepToolkitSettingsPrivate(Paths::fromEnvironment());
    {
        QSettings dialog(QSettings::UserScope, QStringLiteral("QtProject"));
        dialog.beginGroup(QStringLiteral("FileDialog"));
        dialog.setValue(QStringLiteral("lastVisited"), QStringLiteral("file:///private/folder"));
        dialog.sync();
        ASSERT_EQ(dialog.status(), QSettings::NoError);
    }
    const QString file = home.path() + QStringLiteral("/.config/com.lornquist.kestrova/QtProject.conf");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("private/folder"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.config/QtProject.conf")));
}

} // namespace
} // namespace kv
