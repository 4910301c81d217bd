/*
 * Checks that the settings edits turn given scope and pattern lists into exactly the expected
 * ones. The inputs are literal lists and a made-up mount table, so only the missing-folder check
 * and the title of "/" depend on the machine. List results are compared whole, so their order
 * counts as much as their content; missing scopes come back as a set, where it does not.
 */
#include "files/file_search_settings_edits.h"

#include "files/core/search_policy.h"
#include "testing/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kv::files {
namespace {

namespace E = FileSearchSettingsEdits;

TEST(FileSearchSettingsEdits, Scopes)
{
    const QString home = "/home/ann";
    // With home "/home/ann", the chosen "/home/ann/Movies" is stored as "~/Movies", while
    // "/home/ann/" becomes "~", which is already listed, and is dropped. "/srv/data" lies outside
    // home and stays absolute.
    EXPECT_EQ(E::addScopes({"~"}, {"/home/ann/Movies", "/srv/data", "/home/ann/"}, home),
              (QStringList {"~", "~/Movies", "/srv/data"}));
    // Old entries are rewritten too; a folder inside a listed one is still added.
    EXPECT_EQ(E::addScopes({"/home/ann", "~/Work/"}, {"/home/ann/Work/Sub"}, home), (QStringList {"~", "~/Work", "~/Work/Sub"}));
    // Removal goes by value, not position, so one call takes out both copies of "~".
    EXPECT_EQ(E::removeScope({"~", "/srv", "~"}, "~"), QStringList {"/srv"});
    EXPECT_EQ(E::removeScope({"~"}, "~"), QStringList {});
    EXPECT_EQ(E::scopeTitle("~/Documents"), "~/Documents");
    // The label of the root file system differs between machines, so the test can only ask for
    // some title.
    EXPECT_FALSE(E::scopeTitle("/").isEmpty());

    testing::TemporaryHome temp;
    // The folder must exist before the call below, which looks at the disk. Missing scopes are
    // reported as they were written, "~/Gone" and not its full path.
    QDir().mkpath(temp.path() + "/Here");
    EXPECT_EQ(E::missingScopes({"~", "~/Here", "~/Gone", "/no/such/place"}, temp.path()),
              (QSet<QString> {"~/Gone", "/no/such/place"}));
}

// The index does not cross into other file systems: the disks and shares mounted inside a scope
// are named so the user can add them. System file systems and what another scope covers are not.
TEST(FileSearchSettingsEdits, UnsearchedMountsInsideAScope)
{
    // The fifth field is the mount point and the file system type follows the lone dash. A space
    // in a path is written as the octal escape \040, so that mount must come out as "USB Stick".
    // The last row cannot be parsed and must simply be passed over.
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "25 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
                             "26 25 8:3 / /home rw,relatime - ext4 /dev/sda3 rw\n"
                             "30 26 8:17 / /home/ann/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
                             "31 30 8:33 / /home/ann/USB\\040Stick/inner rw - ext4 /dev/sdc1 rw\n"
                             "32 26 0:50 / /home/ann/nas rw - nfs4 nas:/export rw\n"
                             "33 26 0:51 / /home/ann/remote rw - fuse.sshfs ann@host: rw\n"
                             "34 26 0:52 / /home/ann/.cache/doc rw - fuse.portal portal rw\n"
                             "35 26 0:53 / /home/ann/scratch rw - tmpfs tmpfs rw\n"
                             "36 26 8:49 / /home/ann/.hidden-disk rw - ext4 /dev/sdd1 rw\n"
                             "37 26 8:65 / /home/ann/Work/archive rw - ext4 /dev/sde1 rw\n"
                             "38 25 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
                             "39 26 8:81 / /home/ann/disk rw - xfs /dev/sdf1 rw\n"
                             "40 26 8:97 / /home/annex rw - ext4 /dev/sdg1 rw\n"
                             // An automount not mounted yet, one mounted (both lines), the system's own.
                             "41 26 0:60 / /home/ann/shares/team rw - autofs /etc/auto.team rw,fd=7\n"
                             "42 26 0:61 / /home/ann/cloud rw - autofs systemd-1 rw,fd=9\n"
                             "43 42 0:62 / /home/ann/cloud rw - nfs4 nas:/cloud rw\n"
                             "44 22 0:63 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw,fd=30\n"
                             // ZFS datasets name their pool, not a device.
                             "45 26 0:64 / /home/ann/photos rw - zfs tank/photos rw\n"
                             "garbage line\n";
    // "/home/ann/disk" is both a mount and a scope, so it is searched already and must not be
    // named. "/home/ann/Work" lies inside "/home/ann" and takes over the mounts below itself.
    const QStringList scopes {"/home/ann", "/home/ann/Work", "/home/ann/disk"};
    // The result is sorted by text, capitals first, not in table order. "cloud" has an autofs and
    // an nfs4 row but appears once; "inner" is covered by the stick around it, and "/home/annex"
    // only shares leading letters with the scope.
    EXPECT_EQ(E::unsearchedMounts("/home/ann", scopes, table, false),
              (QStringList {"/home/ann/USB Stick", "/home/ann/cloud", "/home/ann/nas", "/home/ann/photos", "/home/ann/remote",
                            "/home/ann/shares/team"}));
    // Of the two mounts below hidden folders only the disk joins: the fuse.portal one stays out
    // whatever the flag says.
    EXPECT_EQ(E::unsearchedMounts("/home/ann", scopes, table, true),
              (QStringList {"/home/ann/.hidden-disk", "/home/ann/USB Stick", "/home/ann/cloud", "/home/ann/nas", "/home/ann/photos",
                            "/home/ann/remote", "/home/ann/shares/team"}));
    EXPECT_EQ(E::unsearchedMounts("/home/ann/Work", scopes, table, false), QStringList {"/home/ann/Work/archive"});
    // Seen from the stick itself, the nested mount is the outermost one, so now it is named.
    EXPECT_EQ(E::unsearchedMounts("/home/ann/USB Stick", {"/home/ann/USB Stick"}, table, false), QStringList {"/home/ann/USB Stick/inner"});
    EXPECT_EQ(E::unsearchedMounts("/home/ann/disk", scopes, table, false), QStringList {});
    // "/home" stands for everything mounted below it, and the proc and squashfs rows are system
    // file systems.
    EXPECT_EQ(E::unsearchedMounts("/", {"/"}, table, false), QStringList {"/home"});
    EXPECT_EQ(E::unsearchedMounts("/home/ann", scopes, QByteArray(), false), QStringList {});
}

TEST(FileSearchSettingsEdits, Patterns)
{
    const E::PatternLists none;
    struct Row {
        E::PatternLists before;
        QString text;
        std::optional<E::PatternLists> after;
    };
    // The text is trimmed before it is looked up, so a blank one changes nothing. Restoring
    // "build" only takes it off the removed defaults; the user list stays empty.
    const std::vector<Row> rows {
        {none, "  *.tmp\t", E::PatternLists {{"*.tmp"}, {}}},
        {none, " \t ", std::nullopt},
        {none, "node_modules", std::nullopt},                       // already in effect
        {{{"*.tmp"}, {}}, "*.tmp", std::nullopt},
        {{{}, {"build", "dist"}}, "build", E::PatternLists {{}, {"dist"}}}, // a removed default comes back in place
        {none, "Build", E::PatternLists {{"Build"}, {}}},           // case matters
    };
    for (const Row& row : rows)
        EXPECT_EQ(E::addPattern(row.before, row.text), row.after) << row.text.toStdString();

    const E::PatternLists mine {{"*.tmp", "~/Movies"}, {}};
    EXPECT_EQ(E::removePattern(mine, "~/Movies"), (E::PatternLists {{"*.tmp"}, {}}));
    // A default is not in the user list, so removing it is recorded in the second list instead.
    EXPECT_EQ(E::removePattern(mine, ".git"), (E::PatternLists {{"*.tmp", "~/Movies"}, {".git"}}));
    EXPECT_TRUE(E::isDefaultList(none));
    EXPECT_FALSE(E::isDefaultList(mine));
    // A removed default alone is enough to make the lists differ from the defaults.
    EXPECT_FALSE(E::isDefaultList({{}, {".git"}}));
    EXPECT_EQ(E::folderPattern("/home/ann/Movies/", "/home/ann"), "~/Movies");
    EXPECT_EQ(E::folderPattern("/home/ann", "/home/ann"), "~");
    // The home folder must match up to a slash: "/home/annex" starts with "/home/ann" but is its
    // sibling.
    EXPECT_EQ(E::folderPattern("/home/annex", "/home/ann"), "/home/annex");
}

} // namespace
} // namespace kv::files
