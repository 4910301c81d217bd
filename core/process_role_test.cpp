/*
 * Checks role parsing against a table of command lines, and executable identity against real files
 * in a temporary home. The last test fills the process-wide launch record, which then stays filled
 * for the rest of the test process.
 */
#include "core/launched_executable.h"
#include "core/process_role.h"
#include "testing/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

TEST(ProcessRole, FirstUsableRoleArgumentWins)
{
    struct Row { std::vector<std::string> args; ProcessRole role; };
    // The near misses fall back to main for different reasons: "--roles=settings" already fails
    // the prefix at its seventh character, while "--role=settings " passes the prefix and fails on
    // the trailing space.
    const Row rows[] = {
        {{"/usr/bin/kestrova"}, ProcessRole::main},
        {{"kestrova", "--role=settings"}, ProcessRole::settings},
        {{"kestrova", "--role=main"}, ProcessRole::main},
        {{"kestrova", "--role=bogus", "--role=settings"}, ProcessRole::settings},
        {{"kestrova", "--role=settings", "--role=main"}, ProcessRole::settings},
        {{"kestrova", "--role=SETTINGS"}, ProcessRole::main},
        {{"kestrova", "--role="}, ProcessRole::main},
        {{"kestrova", "--role=settings "}, ProcessRole::main},
        {{"kestrova", "-role=settings"}, ProcessRole::main},
        {{"kestrova", "--roles=settings"}, ProcessRole::main},
        {{"--role=settings"}, ProcessRole::settings}, // the program path is an argument too
    };
    for (const Row& row : rows)
        EXPECT_EQ(processRoleFromArguments(row.args), row.role) << ::testing::PrintToString(row.args);
}

TEST(ProcessRole, RawValues)
{
    EXPECT_EQ(rawValue(ProcessRole::main), "main");
    EXPECT_EQ(rawValue(ProcessRole::settings), "settings");
    EXPECT_FALSE(processRoleFromRawValue("Main"));
}

TEST(LaunchedExecutable, IdentityChangesWhenTheFileIsReplaced)
{
    testing::TemporaryHome home;
    const QString path = home.writeFile("bin/tool", "one");
    const auto before = LaunchedExecutable::identity(path.toStdString());
    ASSERT_TRUE(before);
    // Replace the file as a package upgrade does: a new inode under the same path.
    const QString staged = home.writeFile("bin/tool.new", "two");
    // The staged file was written while the old one still existed, so the two have different
    // inodes and the identities differ even if the modification times are equal. QFile::rename
    // does not overwrite, so the old file has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(staged, path));
    const auto after = LaunchedExecutable::identity(path.toStdString());
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);
    EXPECT_FALSE(LaunchedExecutable::identity((home.path() + "/missing").toStdString()));
}

TEST(LaunchedExecutable, OwnExecutableIsReadable)
{
    // If the record was already filled, this call changes nothing and the checks below read the
    // earlier result.
    LaunchedExecutable::recordAtStart();
    EXPECT_TRUE(LaunchedExecutable::wasRecorded());
    EXPECT_FALSE(LaunchedExecutable::recordedPath().empty());
    EXPECT_TRUE(LaunchedExecutable::recorded());
}

} // namespace
} // namespace kv
