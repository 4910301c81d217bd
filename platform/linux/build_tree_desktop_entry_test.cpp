#include "platform/linux/build_tree_desktop_entry.h"

#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray buildTreeEntryRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy run from a build tree writes a hidden entry that names it and starts it; the next copy
// from another tree takes its place, while an installation's entry (in the user's folder or the
// system's) and one the user wrote stay as they are.
TEST(BuildTreeDesktopEntry, NamesTheBuildTreesCopyAndLeavesOtherEntriesAlone)
{
    kv::testing::TemporaryHome home;
    const QString entry = home.paths().userApplicationsFolder() + QStringLiteral("/com.lornquist.kestrova.desktop");
    const QString tree = home.path() + QStringLiteral("/src/build/app");
    home.writeFile(QStringLiteral("src/build/app/icons/256x256/apps/com.lornquist.kestrova.png"), "png");
    const QStringList noSystemEntry{home.path() + QStringLiteral("/system")};

    ASSERT_EQ(keepBuildTreeDesktopEntry(home.paths(), noSystemEntry, tree + QStringLiteral("/kestrova")), true);
    const QByteArray written = buildTreeEntryRead(entry);
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\nType=Application\nName=Kestrova\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nExec=\"" + tree.toUtf8() + "/kestrova\"\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nIcon=" + tree.toUtf8() + "/icons/256x256/apps/com.lornquist.kestrova.png\n"));
    EXPECT_TRUE(written.contains("\nNoDisplay=true\n"));
    EXPECT_EQ(keepBuildTreeDesktopEntry(home.paths(), noSystemEntry, tree + QStringLiteral("/kestrova")), false) << "already in place";

    // Another tree, whose path needs quoting: the own entry follows it.
    ASSERT_EQ(keepBuildTreeDesktopEntry(home.paths(), noSystemEntry, QStringLiteral("/opt/my tree/$x/kestrova")), true);
    const QByteArray moved = buildTreeEntryRead(entry);
    EXPECT_TRUE(moved.contains("\nExec=\"/opt/my tree/\\\\$x/kestrova\"\n")) << moved.toStdString();
    EXPECT_FALSE(moved.contains("Icon=")) << "no icon drawn beside that copy";

    // An installation's entry in the user's folder (scripts/install.sh) is not ours to change.
    const QByteArray installed = "[Desktop Entry]\nType=Application\nName=Kestrova\nExec=/home/u/.local/bin/kestrova %u\n";
    home.writeFile(QStringLiteral(".local/share/applications/com.lornquist.kestrova.desktop"), installed);
    EXPECT_EQ(keepBuildTreeDesktopEntry(home.paths(), noSystemEntry, tree + QStringLiteral("/kestrova")), false);
    EXPECT_EQ(buildTreeEntryRead(entry), installed);

    // A package's entry in the system's folders: nothing is written beside it.
    QFile::remove(entry);
    home.writeFile(QStringLiteral("system/applications/com.lornquist.kestrova.desktop"), installed);
    EXPECT_EQ(keepBuildTreeDesktopEntry(home.paths(), noSystemEntry, tree + QStringLiteral("/kestrova")), false);
    EXPECT_FALSE(QFile::exists(entry));
}

} // namespace
} // namespace kv
