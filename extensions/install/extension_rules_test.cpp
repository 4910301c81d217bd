/*
 * Checks the version store, the leftover cleanup and the extension grid through their public
 * calls. The store and cleanup tests work on real files below a QTemporaryDir, so each starts from
 * an empty tree and leaves nothing behind. Store tests compare the JSON on disk with the entries
 * in memory and reopen the file with a second store to prove that the state survives a restart.
 * The grid tests touch no files: they run a table of moves and compare colour tokens.
 */
#include "extensions/install/extension_cleanup.h"
#include "extensions/install/extension_grid.h"
#include "extensions/install/extension_installer.h"
#include "extensions/install/extension_install_test_support.h"
#include "extensions/install/extension_version_store.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/file_lock.h"
#include "testing/file_size_limit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv::extensions {
namespace {

using namespace test_support;

QByteArray readAll(const QString& path)
{
    // A file that can't be opened reads as empty, so only comparisons with non-empty content prove
    // that the file exists.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ExtensionListing listing(const QString& name, std::optional<QString> commit)
{
    ExtensionListing l;
    l.name = name;
    l.commitSHA = std::move(commit);
    return l;
}

TEST(ExtensionVersionStoreTest, WritesOnlyRealChangesAndAdoptsUnknownCommits)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/support/extension-versions.json");
    ExtensionVersionStore store(file);
    EXPECT_TRUE(store.entries().empty());
    store.record(QStringLiteral("a"), QStringLiteral("C"));
    store.record(QStringLiteral("b"), std::nullopt);
    EXPECT_EQ(readAll(file), QByteArray(R"({"a":{"commitSHA":"C"},"b":{}})"));
    // Deleting the file makes a write visible: had either of the next two calls saved anything,
    // the file would be back.
    QFile::remove(file);
    store.record(QStringLiteral("a"), QStringLiteral("C"));
    store.remove(QStringLiteral("nobody"));
    EXPECT_FALSE(QFile::exists(file)); // nothing changed, nothing written

    // "b" was recorded without a commit, so B1 is adopted as its baseline and not reported as an
    // update. "a" has no commit in its listing to compare with, and "z" was never recorded.
    const auto updates = store.availableUpdates({listing(QStringLiteral("b"), QStringLiteral("B1")), listing(QStringLiteral("a"), std::nullopt),
                                                 listing(QStringLiteral("z"), QStringLiteral("Z"))});
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(store.entries().at(QStringLiteral("b")).commitSHA, QStringLiteral("B1"));
    // Reopening the path proves that the adopted commit was saved too, not just kept in memory.
    EXPECT_EQ(ExtensionVersionStore(file).entries(), store.entries());
    const auto moved = store.availableUpdates({listing(QStringLiteral("a"), QStringLiteral("c")), listing(QStringLiteral("b"), QStringLiteral("B1"))});
    ASSERT_EQ(moved.size(), 1u); // letter case counts
    EXPECT_EQ(moved[0].name, QStringLiteral("a"));

    // Three wrong shapes: an array at the top, a commit that is a number, and an entry that is a
    // string. Each must give an empty store.
    for (const QByteArray& broken : {QByteArray("[]"), QByteArray(R"({"a":{"commitSHA":3}})"), QByteArray(R"({"a":"x"})")}) {
        writeFile(file, broken);
        EXPECT_TRUE(ExtensionVersionStore(file).entries().empty()) << broken.toStdString();
    }
    // A FIFO in its place used to hold the start, waiting for a writer.
    ASSERT_TRUE(QFile::remove(file));
    // mkfifo fails if the path exists, which is why the ordinary file is removed first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_TRUE(ExtensionVersionStore(file).entries().empty());
}

// A write cut short used to pass unseen, and the same record asked again wrote nothing: the
// next start took the extension for one not from the store.
TEST(ExtensionVersionStoreTest, AFailedWriteIsAnsweredAndTheNextCallWritesAgain)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/support/extension-versions.json");
    ExtensionVersionStore store(file);
    ASSERT_TRUE(store.record(QStringLiteral("a"), QStringLiteral("C")));
    {
        // The JSON for "a" alone takes 23 bytes, so a limit of 8 makes the write fail. The limit
        // has to end with this block, because the same record must succeed afterwards.
        const kv::testing::FileSizeLimit full(8);
        const auto saved = store.record(QStringLiteral("b"), QStringLiteral("D"));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), QStringLiteral("File too large"));
    }
    // The failed write must leave the earlier content whole, neither cut short nor emptied.
    EXPECT_EQ(readAll(file), QByteArray(R"({"a":{"commitSHA":"C"}})"));
    ASSERT_TRUE(store.record(QStringLiteral("b"), QStringLiteral("D")));
    EXPECT_EQ(ExtensionVersionStore(file).entries(), store.entries());
}

TEST(ExtensionCleanupTest, FindsLeftoversButKeepsInstalledNamesHiddenEntriesAndRunningInstalls)
{
    QTemporaryDir dir;
    const auto roots = ExtensionCleanupRoots::standard(dir.path() + QStringLiteral("/tmp"), dir.path() + QStringLiteral("/support"));
    // Both install directories have the same name pattern and differ only in their identifier and
    // in the lock taken below, so the lock alone decides which one is kept.
    const QString running = roots.temp + QStringLiteral("/kestrova-install-11111111-2222-3333-4444-555555555555");
    const QString stale = roots.temp + QStringLiteral("/kestrova-install-AAAAAAAA-2222-3333-4444-555555555555");
    writeFile(running + QStringLiteral("/extension.zip"), "zip");
    writeFile(stale + QStringLiteral("/extension.zip"), "x");
    writeFile(roots.temp + QStringLiteral("/Kestrova-install-x/file"), "x");
    // The installed "@team/tools" accounts for the directory "team-tools", so that one stays.
    // "@team-tools" matches no installed name and is expected among the leftovers.
    writeFile(roots.support + QStringLiteral("/team-tools/file"), "x");
    writeFile(roots.support + QStringLiteral("/@team-tools/file"), "x");
    writeFile(roots.support + QStringLiteral("/.hidden/file"), "x");
    writeFile(roots.data + QStringLiteral("/notes.json"), "{}");
    const QString teamStore = roots.data + u'/' + ExtensionStorage::fileName(QStringLiteral("@team/tools"));
    writeFile(teamStore, "{}");                                         // the store of "@team/tools"
    writeFile(roots.data + QStringLiteral("/team-tools.json"), "{}");    // and its older name
    // Of these three, only the name with the exact lower-case ".json" ending counts as a leftover
    // store.
    writeFile(roots.data + QStringLiteral("/old.json"), "{}");
    writeFile(roots.data + QStringLiteral("/old.txt"), "{}");
    writeFile(roots.data + QStringLiteral("/old.JSON"), "{}");
    const QStringList installed{QStringLiteral("@team/tools"), QStringLiteral("notes")};
    // Must stay held through scan and clean, since it marks the directory as an install still
    // running.
    const FileLock lock(running + u'/' + QLatin1StringView(ExtensionInstaller::kWorkLockName));
    ASSERT_TRUE(lock.isLocked());

    QStringList found = cleanup::leftovers(installed, roots);
    // Sorting makes the comparison independent of the order in which directories are read.
    found.sort();
    EXPECT_EQ(found, (QStringList{roots.data + QStringLiteral("/old.json"), roots.support + QStringLiteral("/@team-tools"), stale}));
    const ExtensionCleanupReport scan = cleanup::scan(installed, roots);
    EXPECT_EQ(scan.items, 3);
    EXPECT_GE(scan.bytes, 3); // allocated blocks, at least the bytes
    // clean() reports what it removed in the same terms as scan(), so the two reports must agree;
    // the later scan then finds nothing.
    EXPECT_EQ(cleanup::clean(installed, roots), scan);
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(roots.support + QStringLiteral("/team-tools")));
    EXPECT_TRUE(QFileInfo::exists(teamStore));
    EXPECT_TRUE(QFileInfo::exists(roots.data + QStringLiteral("/notes.json")));
    EXPECT_EQ(cleanup::scan(installed, roots), ExtensionCleanupReport{});
    // Roots that don't exist give an empty report, not an error.
    EXPECT_EQ(cleanup::scan({}, ExtensionCleanupRoots::standard(dir.path() + QStringLiteral("/none"), dir.path() + QStringLiteral("/none"))),
              ExtensionCleanupReport{});
}

TEST(ExtensionGridTest, MovesAcrossUnevenSections)
{
    using R = ExtensionGridSections::Row;
    const auto items = [](int n) { return std::vector<R>(n, R::item); };
    const auto join = [](std::initializer_list<std::vector<R>> parts) {
        std::vector<R> rows;
        for (const auto& part : parts)
            rows.insert(rows.end(), part.begin(), part.end());
        return rows;
    };
    const auto one = join({{R::header}, items(7)});
    // Positions in the cases count items only, not headers. With 3 columns this grid shows 0 1 2 /
    // 3 4 / 5 6, and the two adjacent headers add no stop between 4 and 5.
    const auto two = join({{R::header}, items(5), {R::header, R::header}, items(2)});
    struct Case {
        const std::vector<R>* rows;
        int columns;
        int from;
        int step;
        bool horizontal;
        int to;
    };
    // Vertical moves keep the column and clamp to a shorter row: in the second grid, 2 down gives
    // 4, and 4 down gives 6. Moves past either end stop there, and 0 columns behaves like 1.
    const Case cases[] = {
        {&one, 3, 4, 1, false, 6}, {&one, 3, 5, 1, false, 6}, {&one, 3, 6, 1, false, 6}, {&one, 3, 6, -1, false, 3},
        {&one, 3, 2, -1, false, 2}, {&two, 3, 4, 1, false, 6}, {&two, 3, 2, 1, false, 4}, {&two, 3, 6, -1, false, 4},
        {&two, 3, 5, -1, false, 3}, {&two, 0, 4, 1, false, 5}, {&two, 1, 5, -1, false, 4}, {&two, 3, 0, -1, true, 0},
        {&two, 3, 6, 1, true, 6},   {&two, 3, 4, 1, true, 5},  {&two, 3, 4, 3, false, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionGridMove(true, *c.rows, c.columns, c.from, c.step, c.horizontal), c.to)
            << "from " << c.from << " step " << c.step << " columns " << c.columns;
    // Items ahead of the first header form a section of their own, hence the counts 2 and 1.
    const auto leading = join({items(2), {R::header}, items(1)});
    EXPECT_EQ(ExtensionGridSections(leading, 3).counts, (std::vector<std::int64_t>{2, 1}));
    EXPECT_FALSE(extensionGridMove(false, one, 3, 0, 1, false));
    EXPECT_FALSE(extensionGridMove(true, {R::header}, 3, 0, 1, false));
}

TEST(ExtensionGridTest, OverlayTokensResolvePerAppearanceAndAreBuiltOnce)
{
    EXPECT_EQ(extensionCheckboxBorder().resolve(kit::Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.26f));
    EXPECT_EQ(extensionCheckboxBorder().resolve(kit::Appearance::light), QColor::fromRgbF(0, 0, 0, 0.3f));
    EXPECT_EQ(extensionGridTileFill().resolve(kit::Appearance::light), QColor::fromRgbF(0, 0, 0, 0.035f));
    // Comparing addresses, not values, shows that repeated calls return the same object.
    EXPECT_EQ(&extensionFieldFill(), &extensionFieldFill());
    EXPECT_EQ(extensionFieldFill(), extensionDetailFill());
}

} // namespace
} // namespace kv::extensions
