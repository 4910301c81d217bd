/*
 * Checks which applications count as running, and what command a desktop entry turns into, without
 * a display and without starting a program. The monitor test edits an in-memory window list,
 * signals the change and then moves a manual clock forward, because the monitor does its work
 * through the scheduler it is given. The command tests parse entry text and compare the arguments
 * and working folder that launchCommand() returns for a hand-filled LaunchContext.
 */
#include "launcher/apps/app_launcher.h"

#include "launcher/app_entry.h"
#include "launcher/apps/desktop_entry.h"
#include "testing/manual_clock.h"
#include "platform/memory/memory_application_windows.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(RunningAppsMonitorTest, FollowsTheWindowListAndTellsOnlyRealChanges)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryApplicationWindows windows;
    // The second identity leaves its third field empty and its ID is "edit", so the window "gedit"
    // below can reach it only through the program name in the fourth field.
    const std::vector<ApplicationIdentity> identities{
        {"/apps/term.desktop", "org.term", "Term", "term", {}},
        {"/apps/edit.desktop", "edit", {}, "gedit", {}},
    };
    RunningAppsMonitor monitor(windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(identities); });
    // Counts observer calls. It is still 1 after the first real change, so subscribing and
    // followChanges() do not report the empty starting set.
    int notices = 0;
    const Subscription subscription = monitor.runningBundleIDs().observe([&](const std::set<QString>&) { ++notices; });
    monitor.followChanges(scheduler);
    EXPECT_TRUE(monitor.runningBundleIDs()->empty());

    // StartupWMClass decides when the entry has one; otherwise the ID or the program name.
    // The list is read when the window manager says it changed.
    windows.windows = {{1, 10, "term", "Term", false}, {2, 11, "gedit", "Gedit", false}};
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_TRUE(monitor.runningBundleIDs()->empty()) << "nothing is polled";
    // Two signals in a row must still end in one notice, and one second of manual time must be
    // enough for the list to be read.
    windows.listChanged.notify();
    windows.listChanged.notify();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(*monitor.runningBundleIDs(), (std::set<QString>{"org.term", "edit"}));
    EXPECT_EQ(*monitor.runningAppPaths(), (std::set<QString>{"/apps/term.desktop", "/apps/edit.desktop"}));
    EXPECT_EQ(notices, 1);

    // A second window of a running application changes nothing.
    windows.windows.push_back({3, 12, "term", "Term", false});
    windows.listChanged.notify();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(notices, 1);

    // The same ID and bundle ID give true for an application and false for a command, so the kind
    // of the entry counts as well.
    AppEntry entry;
    entry.kind = AppEntry::Kind::application;
    entry.id = "/apps/term.desktop";
    entry.bundleID = "org.term";
    EXPECT_TRUE(monitor.isRunning(entry));
    entry.kind = AppEntry::Kind::command;
    EXPECT_FALSE(monitor.isRunning(entry));
    // Windows 1 and 3 both belong to org.term: the set of running IDs holds it once, while
    // windowsOf() returns each window.
    EXPECT_EQ(monitor.windowsOf("org.term").size(), 2u);

    windows.windows.clear();
    windows.listChanged.notify();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(monitor.runningBundleIDs()->empty());
    // One notice for the first two applications, none for the extra window and one for the emptied
    // list make 2.
    EXPECT_EQ(notices, 2);
}

TEST(LaunchCommandTest, TheNameFieldCodeIsTheNameInTheUsersLanguage)
{
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                                           "Exec=true --title %c\n");
    ASSERT_TRUE(entry);
    LaunchContext context;
    context.searchPath = {"/usr/bin", "/bin"};
    // The entry only has Name[de], so a user language of "de-DE" has to fall back from the region
    // to the plain language to find "Dateien".
    context.locales = desktopEntryLocales({"de-DE"});
    const auto command = launchCommand(*entry, "/apps/files.desktop", context);
    ASSERT_TRUE(command);
    // %c becomes one argument of its own, and the program stays as written in Exec, not as the
    // path it was found under.
    EXPECT_EQ(command->arguments, (QStringList{"true", "--title", "Dateien"}));
    context.locales = {};
    EXPECT_EQ(launchCommand(*entry, "/apps/files.desktop", context)->arguments, (QStringList{"true", "--title", "Files"}));
}

TEST(LaunchCommandTest, AnEntryStartsInItsOwnFolderElseInTheHomeFolder)
{
    LaunchContext context;
    context.searchPath = {"/usr/bin", "/bin"};
    const auto plain = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Files\nExec=true\n");
    const auto placed = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Files\nExec=true\nPath=/srv/work\n");
    // A Path key with an empty value must behave like a missing key and not give an empty working
    // folder.
    const auto emptied = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Files\nExec=true\nPath=\n");
    ASSERT_TRUE(plain && placed && emptied);
    EXPECT_EQ(launchCommand(*plain, "/apps/files.desktop", context)->workingDirectory, QDir::homePath());
    EXPECT_EQ(launchCommand(*emptied, "/apps/files.desktop", context)->workingDirectory, QDir::homePath());
    // Nothing here creates /srv/work: the command is only built and compared, not run.
    EXPECT_EQ(launchCommand(*placed, "/apps/files.desktop", context)->workingDirectory, QStringLiteral("/srv/work"));
}

} // namespace
} // namespace kv
