// What a newcomer's first queries find: a small desktop of ordinary Debian applications,
// scanned as the program scans the real one, with every built-in command beside them.

#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/apps/application_scan.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kv {
namespace {

struct DesktopFile {
    const char* file;
    const char* contents;
};

// Trimmed copies of what Debian 12 installs (names, generic names, keywords, categories).
const DesktopFile kDesktop[] = {
    {"firefox-esr.desktop", "Name=Firefox ESR\nGenericName=Web Browser\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
                            "Categories=Network;WebBrowser;\n"},
    {"org.gnome.Terminal.desktop", "Name=Terminal\nKeywords=shell;prompt;command;commandline;cmd;\n"
                                   "Exec=gnome-terminal --window\nCategories=GNOME;GTK;System;TerminalEmulator;\n"},
    {"org.gnome.Nautilus.desktop", "Name=Files\nKeywords=folder;manager;explore;disk;filesystem;nautilus;\n"
                                   "Exec=nautilus --new-window %U\nCategories=GNOME;GTK;Utility;Core;FileManager;\n"},
    {"org.gnome.TextEditor.desktop", "Name=Text Editor\nKeywords=Text;Editor;Plaintext;Write;\n"
                                     "Exec=gnome-text-editor %U\nCategories=GNOME;GTK;Utility;TextEditor;\n"},
    {"org.gnome.Calculator.desktop", "Name=Calculator\nKeywords=calculation;arithmetic;scientific;financial;\n"
                                     "Exec=gnome-calculator\nCategories=GNOME;GTK;Utility;Calculator;\n"},
    {"libreoffice-calc.desktop", "Name=LibreOffice Calc\nGenericName=Spreadsheet\nKeywords=Accounting;Stats;Excel;\n"
                                 "Exec=libreoffice --calc %U\nCategories=Office;Spreadsheet;\n"},
    {"libreoffice-writer.desktop", "Name=LibreOffice Writer\nGenericName=Word Processor\nKeywords=Text;Letter;Word;\n"
                                   "Exec=libreoffice --writer %U\nCategories=Office;WordProcessor;\n"},
    {"gnome-system-monitor.desktop", "Name=System Monitor\nKeywords=Monitor;System;Process;CPU;Memory;Network;\n"
                                     "Exec=gnome-system-monitor\nCategories=GNOME;GTK;System;Monitor;\n"},
    {"qt6ct.desktop", "Name=Qt6 Settings\nComment=Qt6 Configuration Tool\nExec=qt6ct\n"
                      "Categories=Settings;DesktopSettings;Qt;\nKeywords=settings;desktop;qt;qtsettings;qt6;\n"},
    {"htop.desktop", "Name=Htop\nGenericName=Process Viewer\nKeywords=system;process;task;\nExec=htop\nTerminal=true\n"
                     "Categories=ConsoleOnly;System;Monitor;\n"},
    {"vim.desktop", "Name=Vim\nGenericName=Text Editor\nKeywords=Text;editor;\nExec=vim %F\nTerminal=true\n"
                    "Categories=Utility;TextEditor;\n"},
};

// Builds the index from files on disk, so parsing, scanning and ranking are tested together. No
// test records a launch, so the order comes from the entries themselves and not from earlier use.
class RootSearchTest : public ::testing::Test {
protected:
    // The body runs after the members below are initialised, so the home and the index are ready.
    // The files are written before the scan, which sees only what is on disk at that time.
    RootSearchTest()
    {
        for (const DesktopFile& file : kDesktop)
            write(file);
        scan();
    }

    // Adds or replaces a file on disk without touching the index; a scan() must follow before a
    // query can find it.
    void write(const DesktopFile& file)
    {
        home.writeFile(QStringLiteral("share/applications/") + file.file,
                       QByteArray("[Desktop Entry]\nType=Application\n") + file.contents);
    }

    // Each directory given lies in the temporary home, which keeps the machine's own applications
    // out of the results. Nothing is written under dataHome, so the applications come from the one
    // directory in dataDirs.
    void scan()
    {
        ApplicationScanInput in;
        in.home = home.path();
        in.dataHome = home.path() + "/data";
        in.dataDirs = {home.path() + "/share"};
        in.currentDesktops = {"GNOME"};
        in.locales = desktopEntryLocales({"en-US"});
        in.userID = ::getuid();
        // Sets the discovered list alone: the built-in commands are not part of the scan and are
        // still found after a second one.
        index.setEntries(AppIndex::List::discovered, scanApplications(in).entries);
    }

    // An empty name stands for no result, so a query that finds nothing fails its comparison and
    // front() is not called on an empty list.
    QString first(const QString& query)
    {
        const auto ranked = index.rank(query, AppIndex::kResultsLimit);
        return ranked->entries.empty() ? QString() : ranked->entries.front().name;
    }

    testing::TemporaryHome home;
    testing::ManualClock clock;
    MemoryUserDefaults defaults;
    // The order of these members matters: ranking takes its path from home and refers to the
    // clock, and index is built from ranking and aliases.
    LauncherRankingStore ranking{QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};
};

TEST_F(RootSearchTest, FirstQueriesFindTheRightThing)
{
    // Several queries have rivals: “calc” also fits LibreOffice Calc, “text” fits Vim's generic
    // name, and “settings” fits Qt6 Settings. “browser” and “spreadsheet” occur in no application
    // name here, so they must match through other keys such as GenericName.
    const struct {
        const char* query;
        const char* first;
    } cases[] = {
        {"firefox", "Firefox ESR"},
        {"browser", "Firefox ESR"},
        {"term", "Terminal"},
        {"files", "Files"},
        {"calc", "Calculator"},
        {"spreadsheet", "LibreOffice Calc"},
        {"writer", "LibreOffice Writer"},
        {"text", "Text Editor"},
        {"vim", "Vim"},
        {"monitor", "System Monitor"},
        {"qt", "Qt6 Settings"},
        {"settings", "Kestrova Settings"},
        {"clip", "Clipboard History"},
        {"emoji", "Search Emoji & Symbols"},
        {"quit", "Quit Kestrova"},
        {"about", "About Kestrova"},
        {"snippets", "Search Snippets"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first(c.query).toStdString(), c.first) << c.query;
}

TEST_F(RootSearchTest, TheDesktopsOwnSettingsLeadWhereTheyExist)
{
    write({"org.gnome.Settings.desktop", "Name=Settings\nKeywords=Preferences;Settings;\nExec=gnome-control-center\n"
                                         "Categories=GNOME;GTK;Settings;\n"});
    // The constructor's scan ran before this file existed, so without a second one the new entry
    // would not be found.
    scan();
    const auto ranked = index.rank("settings", AppIndex::kResultsLimit);
    // Stops the test when fewer than two results come back, since the next lines index both.
    ASSERT_GE(ranked->entries.size(), 2u);
    EXPECT_EQ(ranked->entries[0].name.toStdString(), "Settings");
    EXPECT_EQ(ranked->entries[1].name.toStdString(), "Kestrova Settings");
    // The longer query turns the order round: it is the command's full name, while “Settings”
    // covers just its second word.
    EXPECT_EQ(first("kestrova settings").toStdString(), "Kestrova Settings");
}

} // namespace
} // namespace kv
