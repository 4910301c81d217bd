/*
 * Builds menus through a fixture whose lookups answer from the entry's id, so the id picked in a
 * test decides which items appear. Titles are compared as whole ordered lists, which catches an
 * item that is missing, extra or out of place, while icons, sections and actions are checked on
 * single items. Running an action leaves a trace in a list that the test then reads. The expected
 * titles are the English source texts and hold as long as no translation is loaded.
 */
#include "launcher/ui/launcher_entry_actions.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

using K = AppEntry::Kind;

// Fields not set here keep their defaults. An application made this way has no
// primaryInstallationID, so its menu offers Uninstall until a test sets one.
AppEntry entryOf(const QString& id, K kind)
{
    AppEntry entry;
    entry.id = id;
    entry.name = "Name of " + id;
    entry.kind = kind;
    return entry;
}

QStringList titles(const EntryActionMenu& menu)
{
    QStringList out;
    for (const auto& item : menu.items)
        out << item.title;
    return out;
}

// The perform lookup captures this, so a Fixture has to stay where it was built: a copy would go
// on writing to the first one's list. The meeting and desktop action lookups stay unset, which
// makes the plain fallback the default in these tests.
struct Fixture {
    EntryActionLookups lookups;
    EntryMenuCallbacks callbacks;
    QStringList performed;
    Fixture()
    {
        lookups.customCommandSymbol = [](const QString& id) -> std::optional<std::optional<QString>> {
            // A filled outer optional around an empty inner one: the command exists but has no
            // symbol. The std::nullopt below means that there is no such command.
            if (id == "custom-command:live")
                return std::optional<QString>();
            return std::nullopt;
        };
        lookups.snippetLoaded = [](const QString& path) { return path == "/s/loaded.txt"; };
        lookups.deepLink = [](const AppEntry&) { return std::optional<QString>(); };
        // The menu passes itemKey() here, so the cases with the id "used" rely on that key being
        // the same as the id for an application.
        lookups.hasRankingRecord = [](const QString& key) { return key == "used"; };
        lookups.quicklinkExists = [](const AppEntry& e) { return e.id.endsWith("live"); };
        lookups.backgroundRefresh = [](const AppEntry& e) -> std::optional<bool> {
            // Matching is by suffix: "ext:on" refreshes, "ext:off" could but does not, and
            // "ext:plain" matches neither and so cannot.
            if (e.id.endsWith("on"))
                return true;
            if (e.id.endsWith("off"))
                return false;
            return std::nullopt;
        };
        // The action value is dropped, so the record shows which entry and query arrived but not
        // which action was asked for.
        lookups.perform = [this](EntryAction, const AppEntry& e, const QString& q) { performed << e.id + "|" + q; };
    }
    EntryActionMenu menu(const AppEntry& entry, bool running = false)
    {
        return launcherEntryActions(entry, "que", running, callbacks, lookups);
    }
};

TEST(LauncherEntryActions, MenusPerKind)
{
    Fixture f;
    auto app = entryOf("firefox", K::application);
    // With this set, Uninstall is not offered. The next entry lacks it, is running and has a
    // ranking record, which gives the longest application menu of the table.
    app.primaryInstallationID = "system";
    auto runningOrphan = entryOf("used", K::application);
    struct Case { AppEntry entry; bool running; QStringList expected; };
    // Some cases differ only in what a lookup answers: the live custom command reads Run Command
    // and can be edited, while the gone one falls back to its kind's verb, Run Custom Command. The
    // shell command acts on the typed text, so its menu ends after the run item, without favourite
    // or hide.
    const std::vector<Case> cases{
        {app, false, {"Open Application", "Show in File Manager", "Add to Favorites", "Hide from Search"}},
        {runningOrphan, true,
         {"Open Application", "Show in File Manager", "Add to Favorites", "Reset Ranking", "Hide from Search",
          "Restart Application", "Quit Application", "Force Quit Application", "Uninstall Application"}},
        {AppEntry::commandEntry(CommandID::runShellCommand), false, {"Run Command"}},
        {entryOf("custom-command:live", K::customCommand), false,
         {"Run Command", "Edit Custom Command", "Add to Favorites", "Hide from Root Search"}},
        {entryOf("custom-command:gone", K::customCommand), false,
         {"Run Custom Command", "Add to Favorites", "Hide from Root Search"}},
        {entryOf("snippet:/s/gone.txt", K::snippet), false, {"Paste Snippet", "Show in File Manager", "Add to Favorites"}},
        {entryOf("snippet:/s/loaded.txt", K::snippet), false,
         {"Paste Snippet", "Edit Snippet", "Show in File Manager", "Add to Favorites"}},
        {entryOf("quicklink:live", K::quicklink), false,
         {"Open Quicklink", "Add to Favorites", "Hide from Root Search", "Copy Link", "Edit Quicklink"}},
        {entryOf("ext:plain", K::extensionCommand), false,
         {"Run Command", "Add to Favorites", "Hide from Search", "Configure Extension", "Uninstall Extension"}},
        {entryOf("ext:on", K::extensionCommand), false,
         {"Run Command", "Add to Favorites", "Hide from Search", "Disable Background Refresh", "Refresh Now",
          "Configure Extension", "Uninstall Extension"}},
        {entryOf("ext:off", K::extensionCommand), false,
         {"Run Command", "Add to Favorites", "Hide from Search", "Enable Background Refresh", "Configure Extension",
          "Uninstall Extension"}},
        {entryOf("meeting:x", K::meeting), false, {"Join Meeting", "Add to Favorites"}},
    };
    // A failed expectation does not stop the loop, and the printed id tells which case went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(titles(f.menu(c.entry, c.running)), c.expected) << c.entry.id.toStdString();
}

TEST(LauncherEntryActions, ItemDetails)
{
    Fixture f;
    auto entry = entryOf("used", K::application);
    const auto menu = f.menu(entry, true);
    EXPECT_EQ(menu.title, "Name of used");
    // For an application without a primaryInstallationID the uninstall item is added last, so
    // back() finds it however many items come before.
    const auto& uninstall = menu.items.back();
    EXPECT_TRUE(uninstall.startsSection);
    EXPECT_TRUE(uninstall.isDestructive);
    EXPECT_EQ(uninstall.icon, kit::PopoverMenuIcon::symbol("trash"));
    EXPECT_EQ(menu.items[0].icon, kit::PopoverMenuIcon::symbol("list.dash.header.rectangle"));
    EXPECT_EQ(menu.items[0].shortcut, QString("↵"));
    // The action runs after the menu was built and the query argument is gone, so it works from
    // its own copies. The record is the id, a bar and the fixture's query: "used|que".
    menu.items[0].action();
    EXPECT_EQ(f.performed, QStringList{"used|que"});

    // Two entries of the same kind with different icons: the gone one takes the generic run item,
    // the live one has no symbol and takes the terminal fallback.
    const auto gone = f.menu(entryOf("custom-command:gone", K::customCommand));
    EXPECT_EQ(gone.items[0].icon, kit::PopoverMenuIcon::symbol("list.bullet.rectangle"));
    const auto live = f.menu(entryOf("custom-command:live", K::customCommand));
    EXPECT_EQ(live.items[0].icon, kit::PopoverMenuIcon::symbol("terminal"));
}

TEST(LauncherEntryActions, AnApplicationOffersItsDesktopActionsAfterOpening)
{
    Fixture f;
    std::vector<std::pair<QString, QString>> ran;
    // The names are in another language than the other titles, which shows that they reach the
    // menu as they are, without a translation lookup.
    f.lookups.desktopActions = [](const AppEntry& e) {
        return e.id == "web" ? std::vector<DesktopAction>{{"new-window", "Neues Fenster", ""}, {"private", "Privates Fenster", ""}}
                             : std::vector<DesktopAction>{};
    };
    f.lookups.runDesktopAction = [&](const AppEntry& e, const QString& id) { ran.emplace_back(e.id, id); };
    const auto menu = f.menu(entryOf("web", K::application));
    const QStringList shown = titles(menu);
    // Fatal on failure, because the indexed items below need four entries. It is a lower bound
    // since favourite, hide and uninstall items follow.
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown.mid(0, 4), (QStringList{"Open Application", "Show in File Manager", "Neues Fenster", "Privates Fenster"}));
    EXPECT_TRUE(menu.items[2].startsSection);
    EXPECT_FALSE(menu.items[3].startsSection);
    // Index 3 is the second desktop action, so the record must hold "private". A closure that kept
    // the first action's id would show "new-window".
    menu.items[3].action();
    EXPECT_EQ(ran, (std::vector<std::pair<QString, QString>>{{"web", "private"}}));
    // Desktop actions go through their own callback, so perform must have seen nothing.
    EXPECT_TRUE(f.performed.isEmpty());
    // Other kinds never ask.
    EXPECT_FALSE(titles(f.menu(entryOf("web", K::quicklink))).contains("Neues Fenster"));
}

TEST(LauncherEntryActions, MeetingItemsComeFromTheCalendar)
{
    Fixture f;
    f.lookups.meetingItems = [](const AppEntry&) {
        // These items take the place of the generic Join Meeting item. The favourite item is still
        // appended after them, and no hide item follows because meetings are excluded from hiding.
        return std::optional<std::vector<kit::PopoverMenuItem>>({{.title = "Join"}, {.title = "Show Details"}});
    };
    const auto menu = f.menu(entryOf("meeting:x", K::meeting));
    EXPECT_EQ(menu.title, "Name of meeting:x");
    EXPECT_EQ(titles(menu), (QStringList{"Join", "Show Details", "Add to Favorites"}));
}

} // namespace
} // namespace kv::launcher_ui
