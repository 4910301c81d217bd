/*
 * Checks the application scan against desktop files written into a temporary home: which files
 * become entries, in what order, and with which names, keywords and subtitles. The fixture
 * supplies a writable home and an input whose folders, desktop, languages and program path all
 * point into the test's own world, so the machine's applications play no part. Tests write files,
 * run scanApplications() and compare the entries; those on rescans feed the cache of one result
 * into the next input. One test drives ApplicationScanner through the event loop into an AppIndex,
 * and the last ones cover the path helpers and the check for installed IDs.
 */
#include "launcher/apps/application_scan.h"

#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// desktopFile("Editor") yields Name=Editor and Exec=editor %U, so the program name follows from
// the display name. `extra` is placed directly after the group header and has to end in a newline,
// or its last line would run into "Type=Application".
QByteArray desktopFile(const QByteArray& name, const QByteArray& extra = {})
{
    // The first occurrence of a key counts, so `extra` may replace the defaults.
    return "[Desktop Entry]\n" + extra + "Type=Application\nName=" + name + "\nExec=" + name.toLower() + " %U\n";
}

class ApplicationScanTest : public ::testing::Test {
protected:
    // Leaves `previous` unset, so a scan with this input is a full one until a test puts a cache
    // in.
    ApplicationScanInput input()
    {
        ApplicationScanInput in;
        in.home = home.path();
        in.dataHome = home.path() + "/data";
        // The order is the priority: system1 is consulted before system2, and dataHome comes
        // before both.
        in.dataDirs = {home.path() + "/system1", home.path() + "/system2"};
        in.currentDesktops = {"XFCE"};
        // The one folder in which TryExec programs are looked for, which keeps the result
        // independent of what the machine has installed.
        in.searchPath = {home.path() + "/bin"};
        in.locales = desktopEntryLocales({"de-DE"});
        in.userID = ::getuid();
        return in;
    }
    // bundleID is the desktop file ID: the path below the applications folder without ".desktop",
    // its slashes turned into "-". Null when no entry has that ID.
    const AppEntry* find(const std::vector<AppEntry>& entries, const QString& bundleID)
    {
        for (const AppEntry& e : entries)
            if (e.bundleID == bundleID)
                return &e;
        return nullptr;
    }
    testing::TemporaryHome home;
};

TEST_F(ApplicationScanTest, ShadowingHidingAndFilters)
{
    home.writeFile("system1/applications/editor.desktop", desktopFile("Editor"));
    // The user's copy of the same ID hides the system one.
    home.writeFile("data/applications/hidden.desktop", desktopFile("Hidden", "Hidden=true\n"));
    home.writeFile("system1/applications/hidden.desktop", desktopFile("Hidden"));
    // The same rule for NoDisplay: the user's copy settles the ID, so the visible copy in system2
    // must not step in for it.
    home.writeFile("data/applications/nodisplay.desktop", desktopFile("NoDisplay", "NoDisplay=true\n"));
    home.writeFile("system2/applications/nodisplay.desktop", desktopFile("NoDisplay"));
    // The first data folder wins over the second.
    home.writeFile("system1/applications/term.desktop", desktopFile("Terminal One"));
    home.writeFile("system2/applications/term.desktop", desktopFile("Terminal Two"));
    // Sub-folders give "-" joined IDs.
    home.writeFile("system2/applications/kde/konsole.desktop", desktopFile("Konsole"));
    // Valid as a desktop file, but Type=Link is not an application and must not be listed.
    home.writeFile("system2/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://x\n");
    home.writeFile("system2/applications/gnome-only.desktop", desktopFile("GnomeOnly", "OnlyShowIn=GNOME;\n"));
    home.writeFile("system2/applications/xfce-only.desktop", desktopFile("XfceOnly", "OnlyShowIn=GNOME;XFCE;\n"));
    home.writeFile("system2/applications/not-xfce.desktop", desktopFile("NotXfce", "NotShowIn=XFCE;\n"));
    home.writeFile("system2/applications/tryexec-missing.desktop", desktopFile("Missing", "TryExec=no-such-tool\n"));
    home.writeFile("system2/applications/tryexec-found.desktop", desktopFile("Found", "TryExec=mytool\n"));
    // Has no group header, so the parser returns nothing; the scan has to pass over it and go on.
    home.writeFile("system2/applications/broken.desktop", "no group here");
    home.writeFile("system2/applications/.hidden-name.desktop", desktopFile("Dot"));
    const QString tool = home.writeFile("bin/mytool", "#!/bin/sh\n");
    // The execute bit is what lets TryExec=mytool count as found; the file's presence alone is not
    // the point.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto result = scanApplications(input());
    QStringList names;
    for (const AppEntry& e : result.entries)
        names << e.name;
    // In order of name. GnomeOnly drops out because the desktop is XFCE, NotXfce because it
    // excludes XFCE, and Dot because its file name begins with a dot.
    EXPECT_EQ(names, (QStringList{"Editor", "Found", "Konsole", "Terminal One", "XfceOnly"}));
    const AppEntry* konsole = find(result.entries, "kde-konsole");
    ASSERT_TRUE(konsole);
    EXPECT_EQ(konsole->kind, AppEntry::Kind::application);
    EXPECT_EQ(konsole->url, QUrl::fromLocalFile(home.path() + "/system2/applications/kde/konsole.desktop"));
    // A subtitle appears when two entries share a name, and nothing else here is called Konsole.
    EXPECT_FALSE(konsole->subtitle);
    // The keyword comes from the program in Exec: "konsole %U" gives "konsole".
    EXPECT_TRUE(konsole->keywords.contains("konsole"));
}

TEST_F(ApplicationScanTest, LocalizedNamesKeywordsAndNameClashes)
{
    // The Exec in `extra` comes before the default one and so replaces it, which is why the
    // keyword expected below is "nautilus" and not "files".
    home.writeFile("data/applications/files.desktop",
                   desktopFile("Files", "Name[de]=Dateien\nGenericName=File Manager\nGenericName[de]=Dateiverwaltung\n"
                                        "Keywords=folder;explorer;\nVersion=1.5\nExec=/usr/bin/nautilus --new-window\n"));
    home.writeFile("system1/applications/a/notes.desktop", desktopFile("Notes"));
    home.writeFile("system1/applications/b/notes.desktop", desktopFile("notes"));
    const auto result = scanApplications(input());
    const AppEntry* files = find(result.entries, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->name, "Dateien");
    // The untranslated name stays searchable beside the German one that is shown.
    EXPECT_EQ(files->alternateTitles, QStringList{"Files"});
    // Order: the generic name in the user's language, the Keywords in file order, then the
    // program's file name without its folder. The English "File Manager" gives way to its
    // translation.
    EXPECT_EQ(files->keywords, (QStringList{"Dateiverwaltung", "folder", "explorer", "nautilus"}));
    // The Version key is the file format's, never shown as the application's version.
    EXPECT_FALSE(files->subtitle);
    const AppEntry* a = find(result.entries, "a-notes");
    const AppEntry* b = find(result.entries, "b-notes");
    ASSERT_TRUE(a && b);
    // "Notes" and "notes" clash although their case differs, so both get their folder as a
    // subtitle, shortened with "~" because `home` is the temporary home.
    EXPECT_EQ(a->subtitle, QStringLiteral("~/system1/applications/a"));
    EXPECT_EQ(b->subtitle, QStringLiteral("~/system1/applications/b"));
}

TEST_F(ApplicationScanTest, AnApplicationIsFoundUnderItsNameInEveryPreferredLanguage)
{
    // The Swiss name leads, the German and French ones follow, "Dateien" spelled in capitals
    // counts once, and a Traditional Chinese reader without a region gets the Taiwan name.
    home.writeFile("data/applications/files.desktop",
                   desktopFile("Files", "Name[de_CH]=Dateien CH\nName[de]=Dateien\nName[fr]=Fichiers\nName[fr_FR]=DATEIEN\n"
                                        "Name[zh_TW]=\xe6\xaa\x94\xe6\xa1\x88\nName[no]=Filer\n"));
    ApplicationScanInput in = input();
    in.locales = desktopEntryLocales({"de-CH", "fr-FR"});
    const AppEntry* files = find(scanApplications(in).entries, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->name, "Dateien CH");
    // Follows the language order de_CH, de, fr_FR, fr: the first is the title, DATEIEN from fr_FR
    // repeats Dateien and is dropped, Fichiers follows, and the plain Name comes last.
    EXPECT_EQ(files->alternateTitles, (QStringList{"Dateien", "Fichiers", "Files"}));

    // The tag has a script but no region, so "zh_TW" can only come from the extra candidates that
    // desktopEntryLocales() appends after "zh@hant".
    in.locales = desktopEntryLocales({"zh-Hant"});
    files = find(scanApplications(in).entries, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->name, QString::fromUtf8("\xe6\xaa\x94\xe6\xa1\x88"));
    in.locales = desktopEntryLocales({"nb-NO"});
    files = find(scanApplications(in).entries, "files");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->name, "Filer");
}

TEST_F(ApplicationScanTest, UserScopesAreTrustedOnlyWhenNobodyElseCanWriteThem)
{
    home.writeFile("system1/applications/tool.desktop", desktopFile("Tool"));
    home.writeFile("mine/tool.desktop", desktopFile("Tool"));
    // A user scope is read one folder deep: mine/deeper/own.desktop is found, while Deep, one
    // level further down, must be missing from the names below.
    home.writeFile("mine/deeper/own.desktop", desktopFile("Own"));
    home.writeFile("mine/deeper/too/deep.desktop", desktopFile("Deep"));
    // Mode 0664 lets the group write and 0646 lets everybody else write. Either is enough to keep
    // the file out of the result.
    const QString shared = home.writeFile("mine/shared.desktop", desktopFile("Shared"));
    ::chmod(QFile::encodeName(shared).constData(), 0664);
    const QString world = home.writeFile("mine/world.desktop", desktopFile("World"));
    ::chmod(QFile::encodeName(world).constData(), 0646);

    auto in = input();
    // Blanks around the path, "~" and doubled trailing slashes must all be removed for this to
    // name the folder "mine".
    in.userScopes = {"  ~/mine//  "};
    const auto result = scanApplications(in);
    QStringList names;
    for (const AppEntry& e : result.entries)
        names << e.name;
    EXPECT_EQ(names, (QStringList{"Own", "Tool", "Tool"}));
    // A second copy of one ID is a second installation of the first.
    const QString systemTool = QDir(home.path() + "/system1/applications/tool.desktop").canonicalPath();
    for (const AppEntry& e : result.entries)
        if (e.name == "Tool") {
            // The primary copy carries its own path here as well, so both entries hold the same
            // value and can be grouped by it.
            EXPECT_EQ(e.primaryInstallationID, systemTool);
            // Both copies are called Tool, so each needs its folder to be told apart.
            EXPECT_TRUE(e.subtitle);
        }
    EXPECT_EQ(result.entries[1].id, systemTool); // the primary copy comes first
}

TEST_F(ApplicationScanTest, SettingsPanelsComeLastEvenWhenNotDisplayed)
{
    home.writeFile("system1/applications/gnome-display-panel.desktop",
                   desktopFile("Displays", "NoDisplay=true\nX-GNOME-Settings-Panel=display\n"));
    // Has no key that marks it as a panel; the "kcm_" at the start of its file name is the
    // remaining sign, and it must be enough to list it despite NoDisplay.
    home.writeFile("system1/applications/kcm_mouse.desktop", desktopFile("Mouse", "NoDisplay=true\n"));
    home.writeFile("system1/applications/xfce-keyboard.desktop",
                   desktopFile("Keyboard", "Categories=Settings;X-XFCE-SettingsDialog;\n"));
    home.writeFile("system1/applications/zed.desktop", desktopFile("Zed"));
    const auto result = scanApplications(input());
    ASSERT_EQ(result.entries.size(), 4u);
    // Zed would sort last by name, so its first place shows that ordinary applications are put
    // before the panels, which are then in name order among themselves: Displays, Keyboard, Mouse.
    EXPECT_EQ(result.entries[0].name, "Zed");
    EXPECT_EQ(result.entries[1].name, "Displays");
    EXPECT_EQ(result.entries[1].kind, AppEntry::Kind::systemSettings);
    EXPECT_EQ(result.entries[3].name, "Mouse");
}

TEST_F(ApplicationScanTest, RescanReusesUnchangedFilesAndRereadsChangedOnes)
{
    const QString path = home.writeFile("data/applications/app.desktop", desktopFile("Before"));
    auto in = input();
    const auto first = scanApplications(in);
    in.previous = first.cache;
    // Same stamp: the cached reading is used even though the text changed in place.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    // "Afterx" has as many letters as "Before", so the file keeps its size. With the times put
    // back below, size and modification time no longer give the change away.
    home.writeFile("data/applications/app.desktop", desktopFile("Afterx"));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_TRUE(scanApplications(in).unchanged);
    // "After" is a letter shorter in both Name and Exec, so the file shrinks by two bytes and
    // differs in size even if the clock has not moved on.
    home.writeFile("data/applications/app.desktop", desktopFile("After"));
    EXPECT_EQ(scanApplications(in).entries.front().name, "After");
    // Other languages make the cache useless.
    in.locales = {"fr"};
    in.previous = first.cache;
    EXPECT_EQ(scanApplications(in).entries.front().name, "After");
}

TEST_F(ApplicationScanTest, HundredsOfEntriesAndAnUnchangedRescan)
{
    // Enough files for the scan's tables to grow several times while it runs.
    constexpr int kCount = 600;
    for (int i = 0; i < kCount; ++i)
        home.writeFile(QStringLiteral("system1/applications/vendor%1/app%2.desktop").arg(i % 7).arg(i),
                       desktopFile("App" + QByteArray::number(i)));
    auto in = input();
    const auto first = scanApplications(in);
    ASSERT_EQ(first.entries.size(), std::size_t(kCount));
    ASSERT_EQ(first.identities.size(), std::size_t(kCount));
    for (std::size_t i = 0; i < first.entries.size(); ++i) {
        // identities runs parallel to entries: the same index means the same application.
        EXPECT_EQ(first.identities[i].entryID, first.entries[i].id);
        // Entries are in name order, not in the order written, so the number is checked inside
        // each entry: "App17" gives 17, and "vendor3-app17" gives 17 after its last "p".
        EXPECT_EQ(first.entries[i].name.mid(3), first.entries[i].bundleID->section(u'p', -1));
    }
    in.previous = first.cache;
    const auto again = scanApplications(in);
    EXPECT_TRUE(again.unchanged);
    // An unchanged answer carries no entries at all. A caller has to test `unchanged` first, or it
    // would take the empty list for a machine without applications.
    EXPECT_TRUE(again.entries.empty());
    // One changed file makes a full answer again.
    home.writeFile("system1/applications/vendor0/app0.desktop", desktopFile("Renamed"));
    // The cache of an unchanged answer must serve as the next starting point, just like that of a
    // full one.
    in.previous = again.cache;
    const auto changed = scanApplications(in);
    EXPECT_FALSE(changed.unchanged);
    ASSERT_EQ(changed.entries.size(), std::size_t(kCount));
    EXPECT_TRUE(find(changed.entries, "vendor0-app0")->name == "Renamed");
}

TEST_F(ApplicationScanTest, LinksCountOnceUnderTheirTarget)
{
    const QString target = home.writeFile("system1/applications/editor.desktop", desktopFile("Editor"));
    QDir().mkpath(home.path() + "/data/applications");
    // The link lies in the data home, which is consulted first, so the file becomes known as
    // "alias". The real file in system1 is then the same target again and adds no entry.
    ASSERT_TRUE(QFile::link(target, home.path() + "/data/applications/alias.desktop"));
    // A linked folder is listed under its own name but resolves to the real files.
    QDir().mkpath(home.path() + "/real/tools");
    QDir().mkpath(home.path() + "/system2/applications");
    home.writeFile("real/tools/viewer.desktop", desktopFile("Viewer"));
    ASSERT_TRUE(QFile::link(home.path() + "/real/tools", home.path() + "/system2/applications/tools"));
    const auto result = scanApplications(input());
    ASSERT_EQ(result.entries.size(), 2u);
    const AppEntry* editor = find(result.entries, "alias");
    ASSERT_TRUE(editor);
    // The ID used for the entry is the resolved path, while bundleID keeps the name under which
    // the file was met.
    EXPECT_EQ(editor->id, QFileInfo(target).canonicalFilePath());
    EXPECT_FALSE(find(result.entries, "editor"));
    const AppEntry* viewer = find(result.entries, "tools-viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->id, QFileInfo(home.path() + "/real/tools/viewer.desktop").canonicalFilePath());
}

TEST_F(ApplicationScanTest, ScannerFillsTheCatalogueAndKeepsItOnAnUnchangedRescan)
{
    home.writeFile("data/applications/editor.desktop", desktopFile("Editor"));
    testing::ManualClock clock;
    // The stores are declared before the index and the index before the scanner, so they are
    // destroyed in reverse, after the objects built on them.
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking(QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock);
    AliasStore aliases(defaults);
    AppIndex index(ranking, aliases);
    ApplicationScanner scanner(index, [this] { return input(); });
    int scans = 0;
    scanner.onScan = [&] { ++scans; };
    scanner.scan();
    // The result arrives by way of the event loop, so the test waits for onScan before it looks at
    // the index.
    ASSERT_TRUE(testing::waitUntil([&] { return scans == 1; }));
    ASSERT_EQ(index.entries(AppIndex::List::discovered).size(), 1u);
    const std::int64_t revision = index.entriesRevision();
    scanner.scan();
    ASSERT_TRUE(testing::waitUntil([&] { return scans == 2; }));
    EXPECT_EQ(index.entries(AppIndex::List::discovered).size(), 1u);
    // The unchanged rescan still calls onScan, but must neither replace the list with its empty
    // one nor raise the revision.
    EXPECT_EQ(index.entriesRevision(), revision);
    EXPECT_EQ(scanner.identities().size(), 1u);
    home.writeFile("data/applications/viewer.desktop", desktopFile("Viewer"));
    scanner.scan();
    ASSERT_TRUE(testing::waitUntil([&] { return scans == 3; }));
    EXPECT_EQ(index.entries(AppIndex::List::discovered).size(), 2u);
    EXPECT_EQ(scanner.identities().size(), 2u);
}

TEST(ScopePathsTest, NormalizeAndAbbreviate)
{
    EXPECT_EQ(normalizedFolderPath(" \t/home/u/Applications// "), "/home/u/Applications");
    // Trailing slashes are removed, but the root has to keep its only one.
    EXPECT_EQ(normalizedFolderPath("/"), "/");
    // " /home/u/apps/" and "~/apps" become the same path and count once, and the empty string is
    // dropped. "/home/user" begins with the text "/home/u" but is not inside that folder, so it
    // stays whole.
    EXPECT_EQ(abbreviatedPaths({" /home/u/apps/", "", "~/apps", "/opt", "/home/user"}, "/home/u"),
              (QStringList{"~/apps", "/opt", "/home/user"}));
}

TEST_F(ApplicationScanTest, AnApplicationTheLauncherDoesNotListMayStillBeInstalled)
{
    home.writeFile("system2/applications/kde/konsole.desktop", desktopFile("Konsole"));
    home.writeFile("system1/applications/gnome-only.desktop", desktopFile("GnomeOnly", "OnlyShowIn=GNOME;\n"));
    home.writeFile("data/applications/org.mine.Tool.desktop", desktopFile("Tool"));
    home.writeFile("mine/own.desktop", desktopFile("Own"));
    auto in = input();
    in.userScopes = {"~/mine"};
    // A file in a sub-folder answers to its joined ID alone: "kde-konsole" is installed, "konsole"
    // and "kde/konsole" are not. "gnome-only" has a dash in the file name itself, so a dash need
    // not stand for a folder.
    const struct {
        const char* id;
        bool installed;
    } cases[] = {
        {"kde-konsole", true}, {"gnome-only", true}, {"org.mine.Tool", true}, {"own", true},
        {"konsole", false}, {"kde", false}, {"gone", false}, {"", false}, {"kde/konsole", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDesktopFileInstalled(c.id, in), c.installed) << c.id;
}

} // namespace
} // namespace kv
