/*
 * Runs the catalogue's folder operations on real files below a temporary folder and checks both
 * the answer and what is left on disk. Tests build a source extension with the shared test
 * support, install, recover, mark or scan it, then list the root. The install listings include
 * hidden entries, because a half-finished or set-aside copy has a name with a leading dot and
 * would otherwise go unnoticed. Other cases cover refusals, parallel installs, execute bits and
 * import order.
 */
#include "extensions/install/extension_catalog.h"
#include "extensions/install/extension_install_test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace kv::extensions {
namespace {

using namespace test_support;

// GoogleTest builds a new fixture object for each test, so no test sees another's installs. The
// root is only a path here: nothing creates it beforehand, and the first install has to cope with
// a missing folder.
class ExtensionCatalogTest : public ::testing::Test {
protected:
    // Deletes its folder with everything in it when the fixture is destroyed, so sources and
    // installs need no clean-up of their own.
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/support/extensions"); }
};

TEST_F(ExtensionCatalogTest, InstallsTheManifestAndBuiltScriptsIntoAFolderNamedByTheName)
{
    const QString source = builtExtension(dir.path() + QStringLiteral("/src"), QStringLiteral("@team/tools"), {QStringLiteral("one"), QStringLiteral("two")});
    // Overwrites the manifest so that it declares a third command without a built script. One
    // missing bundle does not refuse the install: all three commands stay in the manifest, and
    // only the script lookup for "three" comes back empty.
    writeFile(source + QStringLiteral("/package.json"), manifest(QStringLiteral("@team/tools"), {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    writeFile(source + QStringLiteral("/src/index.ts"), "source");
    writeFile(source + QStringLiteral("/assets/icon.png"), "png");
    const auto installed = catalog::installFromFolder(source, root());
    ASSERT_TRUE(installed.has_value()) << installed.error().message().toStdString();
    EXPECT_EQ(installed->directory, root() + QStringLiteral("/@team-tools"));
    // The two folder names follow different rules: the install folder keeps the "@" and gives
    // "@team-tools", while the support folder drops it and gives "team-tools". One can't be
    // derived from the other by path alone.
    EXPECT_EQ(extensionSupportFolderName(QStringLiteral("@team/tools")), QStringLiteral("team-tools"));
    EXPECT_EQ(installed->manifest.commands.size(), 3u);
    EXPECT_TRUE(installed->scriptPath(QStringLiteral("two")));
    EXPECT_FALSE(installed->scriptPath(QStringLiteral("three")));
    EXPECT_TRUE(QFileInfo::exists(installed->directory + QStringLiteral("/assets/icon.png")));
    // Assets travel with the install but the TypeScript sources don't, so the install is a
    // selection from the source folder and not a plain copy of it.
    EXPECT_FALSE(QFileInfo::exists(installed->directory + QStringLiteral("/src")));
    // Nothing but the install is left in the root: the staging folder was swapped in.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("@team-tools")});
}

TEST_F(ExtensionCatalogTest, RefusesWhatIsNoBuiltExtensionForThisPlatform)
{
    using K = ExtensionCatalogInstallError::Kind;
    const QString empty = dir.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    const QString unbuilt = dir.path() + QStringLiteral("/unbuilt");
    // A manifest alone, with no script beside it. Title and name differ on purpose: the expected
    // sentence starts with "Unbuilt", which shows that the message uses the title and not the name
    // "x".
    writeFile(unbuilt + QStringLiteral("/package.json"), manifest(QStringLiteral("x"), {QStringLiteral("run")}, QStringLiteral("Unbuilt")));
    const QString windows = builtExtension(dir.path() + QStringLiteral("/windows"), QStringLiteral("w"));
    // This extension is built, so only the platform can refuse it. The manifest is written again
    // with a "platforms" list that names Windows alone.
    QJsonObject object = QJsonDocument::fromJson(manifest(QStringLiteral("w"), {QStringLiteral("run")}, QStringLiteral("Win"))).object();
    object.insert("platforms", QJsonArray{"Windows"});
    writeFile(windows + QStringLiteral("/package.json"), QJsonDocument(object).toJson());
    const std::tuple<QString, K, QString> cases[] = {
        {empty, K::notAnExtension, QStringLiteral("empty doesn't contain a Raycast extension (no package.json with commands).")},
        {unbuilt, K::noBuiltCommands, QStringLiteral("Unbuilt has no built command bundles.")},
        {windows, K::wrongPlatform, QStringLiteral("Win doesn't support Linux.")},
    };
    for (const auto& [source, kind, sentence] : cases) {
        const auto result = catalog::installFromFolder(source, root());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, kind);
        // Only the start of the sentence is compared, so a message may go on with further advice
        // without breaking the test.
        EXPECT_TRUE(result.error().message().startsWith(sentence)) << result.error().message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/x")));
}

// A name with a leading dot would give a hidden folder: scans pass it by, and the start-up sweep
// takes one named like a copy set aside for the copy itself.
TEST_F(ExtensionCatalogTest, RefusesANameThatWouldHideItsFolder)
{
    // The second name has the exact shape of a staging copy of "tools": a dot, the name,
    // ".installing-" and a UUID. The first is merely hidden.
    for (const QString& name : {QStringLiteral(".tools"), QStringLiteral(".tools.installing-00000000-0000-0000-0000-000000000000")}) {
        const QString source = builtExtension(dir.path() + QStringLiteral("/dot"), name);
        const auto result = catalog::installFromFolder(source, root());
        ASSERT_FALSE(result.has_value()) << "reported installed, yet no scan lists " << name.toStdString();
        EXPECT_EQ(result.error().kind, ExtensionCatalogInstallError::Kind::copyFailed);
        // The Hidden filter matters here, since a wrongly accepted name would leave just such an
        // entry. A root that was never created also lists as empty, so the refusal may come before
        // or after the root is made.
        EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(ExtensionCatalogTest, AReinstallReplacesTheFolderOnlyOnceTheCopyIsComplete)
{
    const QString first = builtExtension(dir.path() + QStringLiteral("/v1"), QStringLiteral("tools"));
    // A marker that only the first version has. It tells later which version is in place: present
    // after the failed reinstall, gone after the complete one.
    writeFile(first + QStringLiteral("/node_modules/old/index.js"), "old");
    ASSERT_TRUE(catalog::installFromFolder(first, root()).has_value());
    const QString installed = root() + QStringLiteral("/tools");

    // A copy that fails (a special file among the assets) keeps the working install as it was.
    const QString broken = builtExtension(dir.path() + QStringLiteral("/v2"), QStringLiteral("tools"));
    QDir().mkpath(broken + QStringLiteral("/assets"));
    // A named pipe is neither a regular file nor a folder, which makes the copy fail partway. The
    // exit code is asserted because without the pipe the reinstall would succeed and the test
    // would prove nothing.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {broken + QStringLiteral("/assets/pipe")}), 0);
    const auto failed = catalog::installFromFolder(broken, root());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ExtensionCatalogInstallError::Kind::copyFailed);
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/node_modules/old/index.js")));
    // The failed attempt also has to clear its own staging folder, not just spare the old install.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("tools")});

    // A complete one replaces it whole: what the new source lacks is gone.
    const QString second = builtExtension(dir.path() + QStringLiteral("/v3"), QStringLiteral("tools"));
    ASSERT_TRUE(catalog::installFromFolder(second, root()).has_value());
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("/node_modules")));
}

// What a program stopped in the middle of a reinstall leaves: the earlier install set aside
// (put back when nothing took its place), the copy of the new one, and an aside copy whose
// replacement did arrive.
TEST_F(ExtensionCatalogTest, AnInterruptedReinstallKeepsTheEarlierInstall)
{
    const QString uuid = QStringLiteral("0f8e4c1a-3b2d-4c5e-9f6a-7b8c9d0e1f2a");
    // With no "tools" folder present, this set-aside copy is the only complete earlier install and
    // must be renamed back. "notes" below has its folder in place, so its set-aside copy is merely
    // a leftover.
    builtExtension(root() + QStringLiteral("/.tools.replaced-") + uuid, QStringLiteral("tools"));
    builtExtension(root() + QStringLiteral("/.tools.installing-") + uuid, QStringLiteral("tools"));
    builtExtension(root() + QStringLiteral("/notes"), QStringLiteral("notes"));
    builtExtension(root() + QStringLiteral("/.notes.replaced-") + uuid, QStringLiteral("notes"));
    // Hidden, but not named like a copy of an install. Recovery must neither report it for removal
    // nor touch it.
    QDir().mkpath(root() + QStringLiteral("/.cache"));

    const QStringList leftovers = catalog::recoverInterruptedInstalls(root());
    // The comparison depends on order: ".notes" comes before ".tools". The restored copy is
    // missing from the list, as its hidden name no longer exists.
    EXPECT_EQ(leftovers, (QStringList{root() + QStringLiteral("/.notes.replaced-") + uuid, root() + QStringLiteral("/.tools.installing-") + uuid}));
    const auto installed = scanInstalledExtensions(root());
    ASSERT_EQ(installed.size(), 2u);
    // The scan lists "notes" first, so the restored "tools" is at index 1, under its ordinary
    // name.
    EXPECT_EQ(installed[1].directory, root() + QStringLiteral("/tools"));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/.cache")));
    // A root that doesn't exist yet, as before a first install, gives an empty list and no
    // failure.
    EXPECT_TRUE(catalog::recoverInterruptedInstalls(dir.path() + QStringLiteral("/missing")).isEmpty());
}

// Two installs of one extension at once (a double click, an update while sync installs it): each
// is a whole reinstall, so both succeed and no copy set aside is left behind.
TEST_F(ExtensionCatalogTest, InstallsOfOneExtensionAtOnceAllSucceed)
{
    const QString source = builtExtension(dir.path() + QStringLiteral("/src"), QStringLiteral("tools"));
    // Installed once beforehand, so that every threaded install below is a reinstall and has to
    // set an earlier folder aside.
    ASSERT_TRUE(catalog::installFromFolder(source, root()).has_value());
    std::vector<QString> failures;
    std::mutex guard;
    // Twenty rounds of four threads give 80 reinstalls, as a clash between two swaps depends on
    // timing and a single round could miss it.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> installs;
        for (int i = 0; i < 4; ++i)
            installs.emplace_back([&] {
                // The threads share one source, which works because the default transfer copies.
                // Moving could take the files away from the other threads.
                const auto result = catalog::installFromFolder(source, root());
                // Taken only after the install has returned. Locking earlier would run the
                // installs one after another and leave nothing to test.
                const std::lock_guard lock(guard);
                if (!result)
                    failures.push_back(result.error().message());
            });
        // Every thread must be joined before the vector goes out of scope, since destroying a
        // joinable std::thread ends the program. It also lets the failures be read below without
        // the lock.
        for (auto& install : installs)
            install.join();
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << (failures.empty() ? std::string() : failures.front().toStdString());
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("tools")});
}

// Setting the old folder aside would take the source with it, so the install has to be refused
// before anything moves. Both the installed folder itself and a folder nested in it are tried, and
// both must still have their scripts afterwards.
TEST_F(ExtensionCatalogTest, RefusesASourceInsideTheFolderItWouldReplace)
{
    const QString first = builtExtension(dir.path() + QStringLiteral("/v1"), QStringLiteral("tools"));
    ASSERT_TRUE(catalog::installFromFolder(first, root()).has_value());
    const QString inside = builtExtension(root() + QStringLiteral("/tools/assets/nested"), QStringLiteral("tools"));
    for (const QString& source : {root() + QStringLiteral("/tools"), inside}) {
        const auto result = catalog::installFromFolder(source, root());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ExtensionCatalogInstallError::Kind::copyFailed);
    }
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/tools/run.js")));
    EXPECT_TRUE(QFileInfo::exists(inside + QStringLiteral("/run.js")));
}

TEST_F(ExtensionCatalogTest, ProgramsAmongTheAssetsBecomeExecutable)
{
    namespace fs = std::filesystem;
    const QString folder = dir.path() + QStringLiteral("/ext");
    struct Case {
        const char* name;
        QByteArray bytes;
        fs::perms before;
        fs::perms after;
    };
    using P = fs::perms;
    const auto octal = [](unsigned v) { return static_cast<P>(v); };
    // Execute bits are added only where the read bit is set: 0644 becomes 0755, 0600 becomes 0700
    // and 0640 becomes 0750. What counts is the content, not the file name, so "group" qualifies
    // without an extension. Plain text stays as it was, and so does a script below a hidden
    // folder.
    const Case cases[] = {
        {"assets/run.sh", "#!/bin/sh\n", octal(0644), octal(0755)},
        {"assets/bin/tool", QByteArray("\xCF\xFA\xED\xFE rest", 9), octal(0600), octal(0700)},
        {"assets/group", "#!x", octal(0640), octal(0750)},
        {"assets/readme.txt", "text", octal(0644), octal(0644)},
        {"assets/.hidden/run.sh", "#!/bin/sh\n", octal(0644), octal(0644)},
    };
    for (const Case& c : cases) {
        writeFile(folder + u'/' + QString::fromLatin1(c.name), c.bytes);
        fs::permissions((folder + u'/' + QString::fromLatin1(c.name)).toStdString(), c.before);
    }
    // A relative link to a sibling file. Meeting it must not make the call fail.
    fs::create_symlink("run.sh", (folder + QStringLiteral("/assets/link")).toStdString());
    ASSERT_TRUE(markAssetExecutables(folder).has_value());
    for (const Case& c : cases)
        EXPECT_EQ(fs::status((folder + u'/' + QString::fromLatin1(c.name)).toStdString()).permissions(), c.after) << c.name;
}

TEST_F(ExtensionCatalogTest, AnAssetsLinkLeadingOutOfTheExtensionIsNotFollowed)
{
    namespace fs = std::filesystem;
    const QString outside = dir.path() + QStringLiteral("/home-bin");
    writeFile(outside + QStringLiteral("/own-script"), "#!/bin/sh\n");
    fs::permissions((outside + QStringLiteral("/own-script")).toStdString(), static_cast<fs::perms>(0644));
    const QString folder = dir.path() + QStringLiteral("/ext");
    QDir().mkpath(folder);
    // Here "assets" itself is the link. Its target resolves from the folder holding the link, so
    // "../home-bin" is the outside folder next to "ext".
    fs::create_symlink("../home-bin", (folder + QStringLiteral("/assets")).toStdString());
    ASSERT_TRUE(markAssetExecutables(folder).has_value());
    // The script starts with "#!", so following the link would have turned 0644 into 0755.
    EXPECT_EQ(fs::status((outside + QStringLiteral("/own-script")).toStdString()).permissions(), static_cast<fs::perms>(0644));
}

TEST_F(ExtensionCatalogTest, ImportCandidatesComeOncePerNameFromTheFirstRoot)
{
    const QString home = dir.path();
    const QStringList roots = catalog::importRoots(home);
    ASSERT_EQ(roots, (QStringList{home + QStringLiteral("/.config/raycast/extensions"), home + QStringLiteral("/.config/raycast-x/extensions")}));
    // The second root's copy is written first, so the order of creation can't be what makes the
    // first root win.
    builtExtension(roots[1] + QStringLiteral("/both"), QStringLiteral("both"));
    builtExtension(roots[0] + QStringLiteral("/both"), QStringLiteral("both"));
    builtExtension(roots[1] + QStringLiteral("/alpha"), QStringLiteral("alpha"));
    writeFile(roots[0] + QStringLiteral("/unbuilt/package.json"), manifest(QStringLiteral("unbuilt"), {QStringLiteral("x")}));
    const auto candidates = catalog::scanImportable(home);
    // Four folders shrink to two candidates: the second "both" is a duplicate name, and "unbuilt"
    // has a manifest but no script. "alpha" leads although it comes from the second root, so the
    // result is sorted as a whole and not grouped by root.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].manifest.name, QStringLiteral("alpha"));
    EXPECT_EQ(candidates[1].directory, roots[0] + QStringLiteral("/both"));
}

} // namespace
} // namespace kv::extensions
