/*
 * Pins down the rules the uninstaller follows, from recognising an application's files to moving
 * them to the Trash. The identity, search, protection-rule and plan checks run on made-up values,
 * while the desktop-entry, system and Trash checks build real files under a temporary home.
 * Identity checks come first because search matching takes a finished identity, and a plan's
 * candidates carry the evidence and protection class that decide selection and order. The system
 * checks start a separate probe program, so a mount or a change of user affects that child and not
 * the test process. The Trash check changes the current folder and XDG_DATA_HOME, which belong to
 * the whole process.
 */
#include "uninstall/uninstall_model.h"

#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace kv::uninstall {
namespace {

// Builds a target at one fixed bundle path, so a case varies just the ID and names. `programPath`
// stays empty.
UninstallTarget target(std::optional<QString> id, QString name = QStringLiteral("Example"),
                       std::optional<QString> bundleName = std::nullopt)
{
    // The values fill the fields of UninstallTarget by position: path, ID, Name, bundle name.
    // Since a QString also converts to an optional one, reordering those fields could still
    // compile and put a value in the wrong place.
    return {QStringLiteral("/home/u/Applications/Example.AppImage"), std::move(id), std::move(name), std::move(bundleName)};
}

TEST(UninstallIdentity, RefusesItselfAndNamelessTargets)
{
    const QString own = QStringLiteral("com.lornquist.kestrova");
    // The program's own path is empty here, so the ID alone must cause the refusal. It has to be
    // compared trimmed and case-folded for " COM.…" to equal the lower-case form.
    EXPECT_FALSE(UninstallIdentity::make(target(QStringLiteral(" COM.Lornquist.Kestrova ")), {}, {}, own, {}));
    // Now the IDs differ and the path must cause the refusal. "/Applications/./Example.AppImage"
    // equals the target's path only once the "." step is cleaned away.
    EXPECT_FALSE(UninstallIdentity::make(target(QStringLiteral("org.other")), {}, {}, own,
                                         QStringLiteral("/home/u/Applications/./Example.AppImage")));
    // The running program inside the folder that is the target: that folder is this program.
    UninstallTarget folder = target(QStringLiteral("org.other"));
    folder.bundlePath = QStringLiteral("/home/u/.local/opt/Kestrova");
    EXPECT_FALSE(UninstallIdentity::make(folder, {}, {}, own, QStringLiteral("/home/u/.local/opt/Kestrova/bin/kestrova")));
    // A sibling folder whose name merely starts with the same letters is another application. The
    // containment test therefore has to stop at a "/" and not compare bare string prefixes.
    EXPECT_TRUE(UninstallIdentity::make(folder, {}, {}, own, QStringLiteral("/home/u/.local/opt/KestrovaBeta/bin/kestrova")));
    // Without an ID a target lives or dies by its name, and none of these may be used. "Other App"
    // is refused because another application bears it too. The two emoji take four UTF-16 units,
    // so a QString length check would not find them as short as "ab".
    for (const char* unusable : {"Logs", "ab", "Other App", "\U0001F3B5\U0001F3B6"})
        EXPECT_FALSE(UninstallIdentity::make(target(std::nullopt, QString::fromUtf8(unusable)), {QStringLiteral("Other App")},
                                             {}, own, {}))
            << unusable;
    // An ID is enough to make an identity even when the name is unusable. The short name is then
    // left out of `names`, so an entry called "ab" does not match.
    const auto idOnly = UninstallIdentity::make(target(QStringLiteral("org.example.App"), QStringLiteral("ab")), {}, {}, own, {});
    ASSERT_TRUE(idOnly);
    EXPECT_TRUE(idOnly->names.empty());
    EXPECT_FALSE(idOnly->matchesName(QStringLiteral("ab")));
    // The display name and the bundle name fold to the same text once accents, case and outer
    // spaces are gone, so one name is kept and not two.
    const auto same = UninstallIdentity::make(target(QStringLiteral("org.example.App"), QStringLiteral("Café Tools"),
                                                     QStringLiteral(" cafe tools ")), {}, {}, own, {});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->names, (std::vector<QString>{QStringLiteral("cafe tools")}));
}

TEST(UninstallIdentity, MatchesIdentifiersAndNamesByTheRules)
{
    // The list of other IDs deliberately includes the target's own, as a list of installed
    // applications would. "com.example.app.pro" is a different application whose ID extends this
    // one.
    const auto identity = UninstallIdentity::make(target(QStringLiteral("com.example.app"), QStringLiteral("Example")),
                                                  {QStringLiteral("Example Pro")},
                                                  {QStringLiteral("com.example.app.pro"), QStringLiteral("com.example.app")},
                                                  QStringLiteral("com.lornquist.kestrova"), {});
    ASSERT_TRUE(identity);
    EXPECT_TRUE(identity->allowsBundleIDPrefixMatch);
    // Left in the set, the target's own ID would count as somebody else's and its files could be
    // ruled out.
    EXPECT_FALSE(identity->otherBundleIDs.contains(QStringLiteral("com.example.app")));
    // The two answers are checked separately for each name, because evidence by ID and evidence by
    // name lead to different default selections.
    struct Case {
        const char* name;
        bool byID;
        bool byName;
    } cases[] = {
        {"com.example.app", true, false},
        {"COM.EXAMPLE.APP", true, false},
        {"com.example.app.desktop", true, false},
        {"com.example.app-shared", true, false},
        {"com.example.app.agent.service", true, false},
        {"com.example.apple", false, false},
        {"com.example.app.pro", false, false},
        {"com.example.app.pro.desktop", false, false},
        {"com.example.app.prototype", true, false},
        {"Example", false, true},
        {"example.conf", false, true},
        {"Examples", false, false},
    };
    // A longer name belongs to the ID only when a separator follows it: "com.example.app-shared"
    // matches, "com.example.apple" goes on with a letter and does not. "com.example.app.pro" is
    // excluded as the other application's, with or without ".desktop". "com.example.app.prototype"
    // stays a match, since that other ID ends in the middle of its last piece.
    for (const Case& c : cases) {
        EXPECT_EQ(identity->matchesBundleID(QString::fromUtf8(c.name)), c.byID) << c.name;
        EXPECT_EQ(identity->matchesName(QString::fromUtf8(c.name)), c.byName) << c.name;
    }
    // An ID of two pieces gets no prefix matching. "com.example" could otherwise claim the files
    // of any application under that domain.
    const auto twoPieces = UninstallIdentity::make(target(QStringLiteral("com.example")), {}, {}, std::nullopt, {});
    ASSERT_TRUE(twoPieces);
    EXPECT_FALSE(twoPieces->matchesBundleID(QStringLiteral("com.example.app")));
    // One known extension comes off per step and each result is kept: ".lock", then ".conf". It
    // stops at "com.example.app" because "app" is part of the ID and not a known extension.
    EXPECT_EQ(UninstallIdentity::entryKeys(QStringLiteral("com.example.app.conf.lock")),
              (QStringList{QStringLiteral("com.example.app.conf.lock"), QStringLiteral("com.example.app.conf"),
                           QStringLiteral("com.example.app")}));
    // Both the leading team-like piece and "group." are dropped, leaving text that can be compared
    // with a plain ID.
    EXPECT_EQ(UninstallIdentity::groupContainerID(QStringLiteral("ABCDE12345.group.com.example")), QStringLiteral("com.example"));
}

TEST(UninstallSearchRoot, TheFirstMatchingStyleDecidesAndDotEntriesDropTheirDot)
{
    const auto identity = UninstallIdentity::make(target(QStringLiteral("org.example.Fixture"), QStringLiteral("Fixture")),
                                                  {}, {}, std::nullopt, {});
    ASSERT_TRUE(identity);
    // Fixed XDG defaults below the given home keep the expected paths independent of the
    // environment the tests run in.
    const UninstallFolders folders = UninstallFolders::forHome(QStringLiteral("/home/u"));
    const auto roots = searchRoots(folders);
    // This refers into `roots`, which must outlive it. The check also fixes the order: the config
    // folder is searched first and the home folder itself last.
    const UninstallSearchRoot& config = roots.front();
    EXPECT_EQ(config.path, QStringLiteral("/home/u/.config"));
    // The first entry also satisfies the ID style, so it is reported with the stronger evidence.
    // "fixture" fails as an ID and falls through to the name style, and "other" is dropped.
    EXPECT_EQ(config.matchEntries({QStringLiteral("org.example.Fixture"), QStringLiteral("fixture"), QStringLiteral("other")},
                                  *identity),
              (std::vector<UninstallSearchRoot::Match>{{QStringLiteral("org.example.Fixture"), UninstallEvidence::bundleID},
                                                       {QStringLiteral("fixture"), UninstallEvidence::displayName}}));
    const UninstallSearchRoot& home = roots.back();
    EXPECT_EQ(home.path, QStringLiteral("/home/u"));
    // In the home folder a visible "Fixture" is ignored, since it may be the user's own.
    // ".fixture" is compared as "fixture" but reported with its dot, because that is the real file
    // name. "." has nothing left after the dot and must not match.
    EXPECT_EQ(home.matchEntries({QStringLiteral("Fixture"), QStringLiteral(".fixture"), QStringLiteral(".")}, *identity),
              (std::vector<UninstallSearchRoot::Match>{{QStringLiteral(".fixture"), UninstallEvidence::displayName}}));
}

TEST(UninstallTarget, TheApplicationIsItsAppImageOrItsFolderElseItsEntry)
{
    testing::TemporaryHome home;
    const QString image = home.writeFile(QStringLiteral("Applications/Fixture-1.0.AppImage"), "#!/bin/sh\n");
    QFile::setPermissions(image, QFile::ReadOwner | QFile::ExeOwner);
    const QString tool = home.writeFile(QStringLiteral(".local/opt/Tool/bin/tool"), "#!/bin/sh\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    // A program installed into ~/opt used as a prefix: ~/opt/bin holds every program put there.
    const QString prefixed = home.writeFile(QStringLiteral("opt/bin/prefixed"), "#!/bin/sh\n");
    QFile::setPermissions(prefixed, QFile::ReadOwner | QFile::ExeOwner);
    // "share" directly under ~/Applications is a shared folder like ~/opt/bin. Taking it as the
    // application's folder would send other programs to the Trash as well.
    const QString shared = home.writeFile(QStringLiteral("Applications/share/suite/app"), "#!/bin/sh\n");
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::ExeOwner);
    // QFile::link does not create missing folders, so the tool folder has to exist first.
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    // "Exec=fixture" is found by name as this link, which leads on to the AppImage. The image
    // becomes the bundle, and the link, lying in a tool folder outside it, becomes `programPath`.
    QFile::link(image, home.path() + QStringLiteral("/.local/bin/fixture"));
    // An empty `bundle` means that the desktop entry itself is expected as the target. The `sh`
    // and `python3` rows also expect no bundle name, because a runner's name says nothing about
    // the application.
    struct Case {
        QByteArray entry;
        QString bundle;
        std::optional<QString> bundleName;
        std::optional<QString> program = std::nullopt;
    } cases[] = {
        {"Exec=fixture %U\nStartupWMClass=FixtureWin\n", image, QStringLiteral("FixtureWin"), home.path() + QStringLiteral("/.local/bin/fixture")},
        {"Exec=" + tool.toUtf8() + "\n", home.path() + QStringLiteral("/.local/opt/Tool"), QStringLiteral("tool")},
        {"Exec=" + prefixed.toUtf8() + "\n", QString(), QStringLiteral("prefixed")},
        {"Exec=" + shared.toUtf8() + "\n", QString(), QStringLiteral("app")},
        {"Exec=sh -c 'echo hi'\n", QString(), std::nullopt},
        {"Exec=python3 /x/y.py\n", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        const QString file = home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                                            "[Desktop Entry]\nType=Application\nName=Fixture\n" + c.entry);
        // The name passed in is "x", yet "Fixture" is expected below: the Name read from the file
        // wins over the caller's value.
        const UninstallTarget t = targetFromDesktopEntry(file, QStringLiteral("org.example.Fixture"), QStringLiteral("x"),
                                                         home.path(), {home.path() + QStringLiteral("/.local/bin")});
        EXPECT_EQ(t.bundlePath, c.bundle.isEmpty() ? file : c.bundle) << c.entry.constData();
        EXPECT_EQ(t.bundleName, c.bundleName) << c.entry.constData();
        EXPECT_EQ(t.displayName, QStringLiteral("Fixture"));
        EXPECT_EQ(t.programPath, c.program) << c.entry.constData();
    }
}

TEST(UninstallProtection, TheFirstRuleThatAppliesWins)
{
    // Starts from a path that may be removed and lets a case spoil it. A row thus shows exactly
    // the facts that lead to its class.
    auto facts = [](auto change) {
        PathFacts f;
        f.isWritable = f.isOwnedByCurrentUser = f.parentIsWritable = true;
        change(f);
        return f;
    };
    using P = UninstallProtection;
    // Several rows break two rules at once to fix their order; a missing path with a removal
    // command is `missing`, not `packageManaged`. Foreign ownership matters only under a sticky
    // parent, where the system lets just an owner move an entry. A read-only file can still be
    // moved, since that needs write access to its parent, but a folder moved to a new parent must
    // be writable itself.
    struct Case {
        PathFacts facts;
        P expected;
    } cases[] = {
        {facts([](PathFacts&) {}), P::removable},
        {facts([](PathFacts& f) { f.exists = false; f.removalCommand = QStringLiteral("x"); }), P::missing},
        {facts([](PathFacts& f) { f.removalCommand = QStringLiteral("sudo apt remove x"); f.volumeIsReadOnly = true; }),
         P::packageManaged},
        {facts([](PathFacts& f) { f.isImmutable = true; f.parentIsWritable = false; }), P::systemProtected},
        {facts([](PathFacts& f) { f.volumeIsReadOnly = true; }), P::systemProtected},
        {facts([](PathFacts& f) { f.parentIsWritable = false; f.isOwnedByCurrentUser = false; f.parentIsSticky = true; }),
         P::parentNotWritable},
        {facts([](PathFacts& f) { f.isOwnedByCurrentUser = false; f.parentIsSticky = true; }), P::notOwned},
        {facts([](PathFacts& f) { f.isOwnedByCurrentUser = false; }), P::removable},
        {facts([](PathFacts& f) { f.isDirectory = true; f.isWritable = false; }), P::notWritable},
        {facts([](PathFacts& f) { f.isWritable = false; }), P::removable},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(decideProtection(cases[i].facts), cases[i].expected) << i;
    EXPECT_EQ(protectionReason(P::packageManaged, QStringLiteral("sudo apt remove xterm")),
              QStringLiteral("Installed by the system’s package manager. Remove it there with “sudo apt remove xterm”."));
    EXPECT_FALSE(protectionReason(P::removable));
}

// The protection classes as the system itself answers them: a real immutable flag, a sticky
// folder, a read-only mount in a private mount namespace and an unprivileged user.
TEST(UninstallProtection, ClassesPathsAsTheSystemSeesThem)
{
    testing::TemporaryHome home;
    // The build must define this macro as a string literal. The probe takes one path and prints
    // the name of its protection class.
    const QString probe = QStringLiteral(UNINSTALL_PROTECTION_PROBE);
    // Returns an empty string when the program cannot start or prints nothing, which a later step
    // uses to tell "could not be tried" from a wrong answer.
    auto classify = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const QString plain = home.writeFile(QStringLiteral("plain"), "x");
    EXPECT_EQ(classify(probe, {plain}), QStringLiteral("removable"));

    const QString locked = home.writeFile(QStringLiteral("locked"), "x");
    // Setting the flag needs privileges and a file system that supports it. Where `chattr` fails
    // or is absent, the check is skipped.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) == 0) {
        EXPECT_EQ(classify(probe, {locked}), QStringLiteral("systemProtected"));
        // The flag must come off again, or the file could not be deleted with the temporary home.
        // The check above is an EXPECT, so this line runs even when it fails.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    }

    const QString sticky = home.path() + QStringLiteral("/shared");
    QDir().mkpath(sticky);
    const QString foreign = home.writeFile(QStringLiteral("shared/theirs"), "x");
    const bool root = ::geteuid() == 0;
    // Giving a file to another user needs root. Mode 1777 makes the folder writable for everyone
    // but sticky, the combination in which ownership decides.
    if (root && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), foreign}) == 0
        && QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("1777"), sticky}) == 0) {
        EXPECT_EQ(classify(probe, {foreign}), QStringLiteral("notOwned"));
    }

    const QString frozen = home.path() + QStringLiteral("/frozen");
    QDir().mkpath(frozen);
    home.writeFile(QStringLiteral("frozen/file"), "x");
    // The folder is first bound onto itself because a read-only remount needs an existing mount
    // point. The `&&` chain reaches the probe only if both mounts worked. `arg` with two strings
    // replaces each "%1" with the folder and "%2" with the probe.
    const QString mount = QStringLiteral("mount --bind '%1' '%1' && mount -o remount,bind,ro '%1' && exec '%2' '%1/file'")
                              .arg(frozen, probe);
    if (root) {
        const QString answer = classify(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), mount});
        // An empty answer means the private namespace or a mount was refused, as can happen in a
        // container, so there is nothing to compare.
        if (!answer.isEmpty()) {
            EXPECT_EQ(answer, QStringLiteral("systemProtected"));
        }
        // Another user may read the home but not write in it.
        QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(home.path() + QStringLiteral("/plain"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Supplementary groups are cleared too, so that no group right of root survives the
        // switch. The same file was `removable` for its owner above; now the unwritable parent
        // decides, ahead of who owns the file.
        const QString asNobody = classify(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                      QStringLiteral("--clear-groups"), probe, plain});
        EXPECT_EQ(asNobody, QStringLiteral("parentNotWritable"));
    }
}

TEST(UninstallPlan, SizesSelectionsAndTheTrashOrder)
{
    // Without `bytes` the size stays unset, the state of a candidate that has not been measured
    // yet.
    auto candidate = [](const char* path, UninstallEvidence evidence, std::optional<std::int64_t> bytes,
                        UninstallProtection protection = UninstallProtection::removable) {
        UninstallCandidate c;
        c.path = QString::fromUtf8(path);
        c.name = c.path.section(u'/', -1);
        c.evidence = evidence;
        if (bytes)
            c.size = MeasuredSize{*bytes, false};
        c.protection = protection;
        return c;
    };
    UninstallPlan plan;
    // The application is listed first on purpose, so that the Trash order below cannot come out
    // right by keeping the list's order.
    plan.candidates = {candidate("/a/App", UninstallEvidence::bundle, 100),
                       candidate("/a/config", UninstallEvidence::bundleID, 10),
                       candidate("/a/cache", UninstallEvidence::displayName, std::nullopt),
                       candidate("/a/locked", UninstallEvidence::bundleID, 5, UninstallProtection::systemProtected)};
    // An unmeasured candidate adds nothing: 10 for the config and 0 for the cache.
    EXPECT_EQ(plan.selectedBytes({QStringLiteral("/a/config"), QStringLiteral("/a/cache")}), 10);
    plan.setSize(QStringLiteral("/a/cache"), {7, true});
    // A size for a path the plan does not hold is ignored. The sum becomes 10 + 7 = 17, with the
    // lower bound counted like an exact size.
    plan.setSize(QStringLiteral("/gone"), {9, false});
    EXPECT_EQ(plan.selectedBytes({QStringLiteral("/a/config"), QStringLiteral("/a/cache")}), 17);
    // The cache may be removed, but a name is its sole evidence, so the user has to tick it.
    EXPECT_FALSE(plan.candidates[2].checkedByDefault());
    EXPECT_EQ(formatMeasuredSize({0, false}).left(1), QStringLiteral("0"));
    // Decimal units give 4.2; dividing by 1024 three times would give about 3.9.
    EXPECT_TRUE(formatMeasuredSize({4'200'000'000, true}).startsWith(QStringLiteral("≥ 4.2")));
    EXPECT_EQ(formatMeasuredSize({1, false}), QStringLiteral("1 byte"));

    std::vector<QString> order;
    // Stands in for the desktop Trash: it records the calls and refuses one path. An empty
    // optional means success.
    const auto report = moveToTrash(plan.candidates, [&](const QString& path) -> std::optional<QString> {
        order.push_back(path);
        if (path == QStringLiteral("/a/cache"))
            return QStringLiteral("gone");
        return std::nullopt;
    });
    // Support files go first in their given order, then the application. The protected item is
    // never handed over, and the failed cache does not keep the application from being moved.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("/a/config"), QStringLiteral("/a/cache"), QStringLiteral("/a/App")}));
    EXPECT_EQ(report.failed, (std::vector<UninstallFailedItem>{{QStringLiteral("cache"), QStringLiteral("gone")}}));
    EXPECT_TRUE(report.removedBundle());
    // Counts what was really moved: 10 + 100. The cache's 7 bytes are left out because its move
    // failed.
    EXPECT_EQ(report.trashedBytes(), 110);
}

// The desktop Trash of the home folder, also when its data folder does not exist yet or cannot
// exist; an item never lands anywhere but in a Trash while the move is reported as done.
TEST(UninstallTrash, MovesIntoTheHomeTrashOrLeavesTheItemWhereItWas)
{
    testing::TemporaryHome home;
    const QString working = home.path() + QStringLiteral("/working");
    QDir().mkpath(working);
    const QString before = QDir::currentPath();
    // A Trash path that came out empty or relative would drop files into the current folder.
    // Working in an empty one makes such a stray "files" folder visible below.
    ASSERT_TRUE(QDir::setCurrent(working));
    // A regular file in the middle of the path stops folder creation even for root, whom
    // permissions would not stop.
    home.writeFile(QStringLiteral("not-a-folder"), "x");
    struct Case {
        const char* dataHome;
        bool trashed;
    } cases[] = {
        {"/fresh/.local/share", true},      // nothing of it exists yet
        {"/not-a-folder/share", false},     // it can never be made
    };
    for (const Case& c : cases) {
        const QString dataHome = home.path() + QString::fromUtf8(c.dataHome);
        // Must be set before the move, since it decides which Trash the item goes to.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        // Cutting off the last path section leaves the folder, so the move is tried on a folder
        // with its contents.
        const QString item = home.writeFile(QStringLiteral(".config/org.example.Fixture/settings.ini"), "a=1\n")
                                 .section(u'/', 0, -2);
        const auto failure = moveToDesktopTrash(item);
        EXPECT_EQ(!failure, c.trashed) << c.dataHome;
        // The result, the old place and the Trash must agree: on success the item is in the Trash
        // alone, on failure it is still where it was.
        EXPECT_EQ(QFileInfo::exists(item), !c.trashed) << c.dataHome;
        EXPECT_EQ(QFileInfo::exists(dataHome + QStringLiteral("/Trash/files/org.example.Fixture/settings.ini")), c.trashed)
            << c.dataHome;
        EXPECT_FALSE(QFileInfo::exists(working + QStringLiteral("/files"))) << c.dataHome;
        // Clears what a refused move leaves behind, so that each case starts with a fresh item.
        QDir(home.path() + QStringLiteral("/.config")).removeRecursively();
    }
    // Leaves the temporary folder before `home` is destroyed at the end of the scope, and gives
    // later tests the folder they started with.
    QDir::setCurrent(before);
}

TEST(UninstallPackages, ReadsTheOwnerAndNamesItsRemovalCommand)
{
    EXPECT_EQ(dpkgPackageOf(QStringLiteral("xterm: /usr/share/applications/debian-xterm.desktop\n")), QStringLiteral("xterm"));
    // The diversion line names no owner and is skipped. Of several owners the first is taken, with
    // its architecture suffix.
    EXPECT_EQ(dpkgPackageOf(QStringLiteral("diversion by x from: /a\nlibfoo:amd64, libbar: /a\n")), QStringLiteral("libfoo:amd64"));
    // "dpkg-query" before the colon has the shape of a package name, so the message has to be
    // recognised as an error.
    EXPECT_FALSE(dpkgPackageOf(QStringLiteral("dpkg-query: no path found matching pattern /a\n")));
    // The name becomes part of a command shown to the user, so text that is not a valid package
    // name gives none.
    EXPECT_FALSE(dpkgPackageOf(QStringLiteral("x; rm -rf /: /a\n")));
    EXPECT_EQ(packageRemovalCommand(QStringLiteral("/var/lib/flatpak/exports/share/applications/org.gimp.GIMP.desktop")),
              QStringLiteral("sudo flatpak uninstall --system org.gimp.GIMP"));
    // A snap's entry is named "<snap>_<application>.desktop"; the part before the underscore is
    // the one to remove.
    EXPECT_EQ(packageRemovalCommand(QStringLiteral("/var/lib/snapd/desktop/applications/firefox_firefox.desktop")),
              QStringLiteral("sudo snap remove firefox"));
    // `dpkg-query -S` accepts patterns, so a "*" in a path could match files of unrelated
    // packages.
    EXPECT_FALSE(packageRemovalCommand(QStringLiteral("/usr/share/applications/*.desktop")));
    const QString data = QStringLiteral("/home/u/.local/share");
    struct Case {
        const char* path;
        std::optional<QString> command;
    } user[] = {
        {"/home/u/.local/share/flatpak/exports/share/applications/org.gimp.GIMP.desktop",
         QStringLiteral("flatpak uninstall --user org.gimp.GIMP")},
        {"/home/u/.local/share/flatpak/app/org.gimp.GIMP/current", QStringLiteral("flatpak uninstall --user org.gimp.GIMP")},
        {"/home/u/.local/share/flatpak/exports/share/applications/a;b.desktop", std::nullopt},
        {"/home/u/.local/share/flatpak-notes/x.desktop", std::nullopt},
        {"/home/u/.local/share/applications/org.gimp.GIMP.desktop", std::nullopt},
    };
    // The application ID comes from the exported entry's file name or from the folder below "app".
    // "flatpak-notes" shows that the folder name must match whole, and the last row that an
    // ID-like file name outside the installation is not enough.
    for (const Case& c : user)
        EXPECT_EQ(userFlatpakRemovalCommand(QString::fromUtf8(c.path), data), c.command) << c.path;
    // Asks the machine's real package database, so it runs only where this entry is installed.
    if (QFile::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop"))) {
        EXPECT_EQ(packageRemovalCommand(QStringLiteral("/usr/share/applications/debian-xterm.desktop")),
                  QStringLiteral("sudo apt remove xterm"));
    }
}

} // namespace
} // namespace kv::uninstall
