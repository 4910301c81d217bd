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
    EXPECT_EQ(E::addScopes({"~"}, {"/home/ann/Movies", "/srv/data", "/home/ann/"}, home),
              (QStringList {"~", "~/Movies", "/srv/data"}));
    // Old entries are rewritten too; a folder inside a listed one is still added.
    EXPECT_EQ(E::addScopes({"/home/ann", "~/Work/"}, {"/home/ann/Work/Sub"}, home), (QStringList {"~", "~/Work", "~/Work/Sub"}));
    EXPECT_EQ(E::removeScope({"~", "/srv", "~"}, "~"), QStringList {"/srv"});
    EXPECT_EQ(E::removeScope({"~"}, "~"), QStringList {});
    EXPECT_EQ(E::scopeTitle("~/Documents"), "~/Documents");
    EXPECT_FALSE(E::scopeTitle("/").isEmpty());

    testing::TemporaryHome temp;
    QDir().mkpath(temp.path() + "/Here");
    EXPECT_EQ(E::missingScopes({"~", "~/Here", "~/Gone", "/no/such/place"}, temp.path()),
              (QSet<QString> {"~/Gone", "/no/such/place"}));
}

TEST(FileSearchSettingsEdits, Patterns)
{
    const E::PatternLists none;
    struct Row {
        E::PatternLists before;
        QString text;
        std::optional<E::PatternLists> after;
    };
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
    EXPECT_EQ(E::removePattern(mine, ".git"), (E::PatternLists {{"*.tmp", "~/Movies"}, {".git"}}));
    EXPECT_TRUE(E::isDefaultList(none));
    EXPECT_FALSE(E::isDefaultList(mine));
    EXPECT_FALSE(E::isDefaultList({{}, {".git"}}));
    EXPECT_EQ(E::folderPattern("/home/ann/Movies/", "/home/ann"), "~/Movies");
    EXPECT_EQ(E::folderPattern("/home/ann", "/home/ann"), "~");
    EXPECT_EQ(E::folderPattern("/home/annex", "/home/ann"), "/home/annex");
}

} // namespace
} // namespace kv::files
