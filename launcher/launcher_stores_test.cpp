#include "launcher/alias_store.h"
#include "launcher/fallbacks.h"
#include "launcher/favorite_action_items.h"
#include "launcher/favorites_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_user_defaults.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AliasStore, TrimsStoresOnceAndRejectsMalformedData)
{
    MemoryUserDefaults defaults;
    AliasStore store(defaults);
    store.setAlias(" dev ", "quicklink:1");
    EXPECT_EQ(store.alias("quicklink:1"), QString("dev"));
    EXPECT_EQ(store.revision(), 1);
    store.setAlias("dev", "quicklink:1");
    EXPECT_EQ(store.revision(), 1);
    store.setAlias("  ", "quicklink:1");
    EXPECT_FALSE(store.alias("quicklink:1"));
    EXPECT_EQ(store.revision(), 2);
    store.removeAliases({"nothing"});
    EXPECT_EQ(store.revision(), 2);
    store.replaceAll({});
    EXPECT_EQ(store.revision(), 3);

    defaults.setValue("launcherAliases", DefaultsValue::dictionary({{"a", DefaultsValue::string(" x ")}}));
    store.reload();
    EXPECT_EQ(store.alias("a"), QString("x"));
    EXPECT_EQ(store.revision(), 4);
    defaults.setValue("launcherAliases", DefaultsValue::dictionary({{"a", DefaultsValue::string("x")}, {"b", DefaultsValue::integer(3)}}));
    AliasStore malformed(defaults);
    EXPECT_TRUE(malformed.aliases().empty());
}

TEST(VisibilityStore, HidesItemsAndKinds)
{
    MemoryUserDefaults defaults;
    VisibilityStore store(defaults);
    store.setHidden("com.example.app", false);
    EXPECT_EQ(store.revision(), 0);
    store.setKindHidden(AppEntry::Kind::command, true);
    EXPECT_FALSE(store.isVisible(AppEntry::commandEntry(CommandID::quit)));
    EXPECT_TRUE(store.isVisible(AppEntry::commandEntry(CommandID::clipboardHistory)));
    EXPECT_TRUE(store.isHotKeyActionVisible(HotKeyAction::command("command:clipboard-history")));
    EXPECT_FALSE(store.isHotKeyActionVisible(HotKeyAction::command("command:settings")));
    store.setHidden("org.app", true);
    EXPECT_TRUE(store.isHotKeyActionVisible(HotKeyAction::app("org.app")));
    store.setKindHidden(AppEntry::Kind::application, true);
    EXPECT_FALSE(store.isHotKeyActionVisible(HotKeyAction::app("org.app")));
    EXPECT_TRUE(store.isHotKeyActionVisible(HotKeyAction::snippet("snippet:/x")));
    store.setHidden("org.app", false);
    store.setKindHidden(AppEntry::Kind::application, false);
    EXPECT_EQ(defaults.stringArrayValue("hiddenLauncherKinds"), QStringList{"command"});

    store.forget({"nothing"});
    EXPECT_EQ(store.revision(), 5);
    store.replaceAll({}, {"command"});
    EXPECT_EQ(store.revision(), 6);
    defaults.setValue("hiddenLauncherKinds", DefaultsValue::string("not a list"));
    store.reload();
    EXPECT_TRUE(store.disabledKinds().empty());
    EXPECT_EQ(store.revision(), 7);
}

AppEntry app(const QString& path, const QString& bundleID)
{
    AppEntry e;
    e.id = path;
    e.name = path;
    e.kind = AppEntry::Kind::application;
    e.bundleID = bundleID;
    return e;
}

TEST(FavoritesStore, RepeatedKeysShowOnceAndInstallationsShareAKey)
{
    MemoryUserDefaults defaults;
    defaults.setValue("favoriteApps",
                      DefaultsValue::stringArray({"org.app", "command:quit", "org.app", "file:///home/u/My%20Doc.txt", "file:///home/u/caf%E9.txt"}));
    FavoritesStore store(defaults);
    const std::vector<AppEntry> entries{app("/opt/App.app", "org.app"), app("/usr/App.app", "org.app"),
                                        AppEntry::commandEntry(CommandID::quit), AppEntry::commandEntry(CommandID::about)};
    const auto [favourites, rest] = store.partition(entries);
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(favourites[0].id, "/opt/App.app");
    EXPECT_EQ(favourites[1].id, "command:quit");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].id, "command:about");

    const auto files = store.favoriteFiles("/home/u");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "My Doc.txt");
    EXPECT_EQ(files[0].parentPath, "~");
    EXPECT_TRUE(files[0].url.isEmpty()); // its path text names it
    // A name that is not UTF-8 keeps its URL, which its actions go by.
    EXPECT_EQ(files[1].url, QUrl("file:///home/u/caf%E9.txt"));
    EXPECT_EQ(store.entries(entries, files).size(), 4u);
    EXPECT_EQ(FavoritesStore::fileKey("/home/u/Dir", true), "file:///home/u/Dir/");

    store.toggle("command:about");
    store.toggle("command:about");
    EXPECT_EQ(store.revision(), 2);
    store.swap("org.app", "missing");
    EXPECT_EQ(store.revision(), 2);
    store.removeKeys({"org.app"});
    EXPECT_EQ(store.keys(), (QStringList{"command:quit", "file:///home/u/My%20Doc.txt", "file:///home/u/caf%E9.txt"}));
}

// A key repeated by sync or a restored backup shows one favourite, so removing it must take
// every copy: otherwise "Remove from Favorites" leaves it pinned.
TEST(FavoritesStore, RemovingARepeatedKeyUnpinsIt)
{
    MemoryUserDefaults defaults;
    defaults.setValue("favoriteApps", DefaultsValue::stringArray({"org.app", "command:quit", "org.app"}));
    FavoritesStore store(defaults);
    const std::vector<AppEntry> entries{app("/opt/App.app", "org.app"), AppEntry::commandEntry(CommandID::quit)};
    ASSERT_EQ(store.entries(entries, {}).size(), 2u);

    store.toggle("org.app");
    EXPECT_EQ(store.keys(), QStringList{"command:quit"});
    EXPECT_EQ(defaults.stringArrayValue("favoriteApps"), QStringList{"command:quit"});
    ASSERT_EQ(store.entries(entries, {}).size(), 1u);
    EXPECT_EQ(std::get<AppEntry>(store.entries(entries, {})[0]).id, "command:quit");

    store.toggle("org.app");
    EXPECT_EQ(store.keys(), (QStringList{"command:quit", "org.app"}));
}

TEST(FavoritesStore, ActionItems)
{
    int moved = 0;
    auto items = favoriteActionItems(true, false, true, [] {}, [&](int step) { moved = step; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Remove from Favorites");
    EXPECT_TRUE(items[0].startsSection);
    EXPECT_EQ(items[1].title, "Move Favorite Down");
    items[1].action();
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(favoriteActionItems(false, true, true, {}, {}).front().title, "Add to Favorites");
}

class FallbackTest : public ::testing::Test {
protected:
    MemoryUserDefaults defaults;
    VisibilityStore visibility{defaults};
    FallbackStore store{defaults};
    bool ai = true;
    std::vector<FallbackQuicklink> links;
    QStringList performed;
    FallbackCoordinator coordinator{store, visibility, environment()};

    FallbackCoordinator::Environment environment()
    {
        FallbackCoordinator::Environment e;
        e.aiEnabled = [this] { return ai; };
        e.fileSearchEnabled = [] { return false; };
        e.quicklinksEnabled = [] { return true; };
        e.quicklinks = [this] { return links; };
        e.runShellCommand = [this](const QString& query) { performed.append("shell:" + query); };
        e.runQuicklink = [this](const QUuid&, const QString& query) { performed.append("link:" + query); };
        return e;
    }
};

TEST_F(FallbackTest, OrderSkipsStaleAndRepeatedKeys)
{
    const auto q = QUuid::createUuid();
    store.apply({"quicklink:" + q.toString(QUuid::WithoutBraces), "command:define", "command:define"}, {});
    std::vector<QString> keys;
    for (const Fallback& f : Fallback::ordered(coordinator.available(), store.orderedIDs()))
        keys.push_back(f.key());
    EXPECT_EQ(keys, (std::vector<QString>{"command:define", "command:ai-chat", "command:run-shell-command"}));
}

TEST_F(FallbackTest, ShellCommandIsNeverTheDefaultRow)
{
    EXPECT_TRUE(coordinator.rows(" \t ").empty());
    ai = false;
    visibility.setHidden("command:define", true);
    const auto rows = coordinator.rows(" text ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entry.id, "command:run-shell-command");
    EXPECT_FALSE(FallbackCoordinator::defaultRow(rows));
    ai = true;
    EXPECT_EQ(FallbackCoordinator::defaultRow(coordinator.rows("text")), 0);
    coordinator.perform(rows[0].fallback, " text ");
    EXPECT_EQ(performed, QStringList{"shell: text "});
}

TEST_F(FallbackTest, QuicklinksThatTakeAnArgument)
{
    auto link = [](const char* name, const char* url, bool enabled = true) {
        const QUuid id = QUuid::createUuid();
        return FallbackQuicklink{id, name, url, enabled, std::nullopt, AppEntry::quicklinkEntry(id, name, std::nullopt)};
    };
    links = {link("b", "https://x/?q={query}"), link("a", "https://x/}{"), link("c", "https://x/"),
             link("d", "https://x/{q}", false), link("A", "https://x/{q}")};
    const auto available = coordinator.available();
    ASSERT_EQ(available.size(), 5u); // quickAI, shell, define, "A", "b"
    EXPECT_EQ(available[3].quicklink, links[4].id);
    EXPECT_EQ(available[4].quicklink, links[0].id);
    store.setEnabled(false, available[0]);
    EXPECT_EQ(coordinator.rows("x").size(), 4u);
    EXPECT_EQ(coordinator.available().size(), 5u);
}

TEST(Fallback, SectionTitleShortensLongQueries)
{
    EXPECT_EQ(Fallback::sectionTitle(QString(72, 'a'), 72), "Use “" + QString(72, 'a') + "” with…");
    const QString query = QString(36, 'h') + QString(29, 'm') + QString(35, 't');
    EXPECT_EQ(Fallback::sectionTitle(query, 72), "Use “" + QString(36, 'h') + "…" + QString(35, 't') + "” with…");
}

} // namespace
} // namespace kv
