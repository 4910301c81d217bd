#include "platform/paths.h"
#include "testing/temp_home.h"

#include <QFileInfo>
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

} // namespace
} // namespace kv
