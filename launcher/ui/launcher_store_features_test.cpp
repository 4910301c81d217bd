/*
 * Drives LauncherStoreFeatures over real favourite, visibility, ranking and alias stores, through
 * the screens that a LauncherScreenHost makes for it. Row commands go in through a screen, and the
 * test then reads the store itself or a newly made screen to see the effect. The steps share one
 * set of stores and build on each other: Beta is already a favourite when Alpha's ranking is
 * forgotten and Alpha is then hidden.
 */
#include "launcher/ui/launcher_store_features.h"

#include "launcher/alias_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

using K = AppEntry::Kind;
using C = PaletteChordCommand;

// The screen over the real stores: favourites, hiding and forgetting land in them and the
// rows follow their revisions.
TEST(LauncherStoreFeatures, RowCommandsReachTheStoresAndRowsFollowTheirRevisions)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    QTemporaryDir dir;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking(dir.filePath("launcher-ranking.json"), clock);
    AliasStore aliases(defaults);
    VisibilityStore visibility(defaults);
    FavoritesStore favorites(defaults);
    AppIndex index(ranking, aliases);
    // The rows carry the path as their id while the stores key on the bundle ID, so the checks
    // below look for /apps/b.desktop in the rows and org.beta in the favourites.
    index.setEntries(AppIndex::List::discovered,
                     AppEntry::withSearchProfiles({fixture::entry("/apps/a.desktop", "Alpha", K::application, "org.alpha"),
                                                   fixture::entry("/apps/b.desktop", "Beta", K::application, "org.beta")}));
    // Declared before the features so that it is still alive while they hold its address.
    fixture::Catalogue others;
    QStringList ran;
    LauncherStoreFeatures::Features features;
    features.actions = &others;
    features.runEntry = [&](const AppEntry& e, const QString& q) { ran << e.id + "|" + q; };
    features.webAddress = [](const QString& q) -> std::optional<QUrl> {
        return q.startsWith("example.") ? std::optional<QUrl>(QUrl("https://" + q)) : std::nullopt;
    };
    LauncherStoreFeatures store({index, favorites, visibility, ranking, aliases, nullptr, clock, QDir::homePath()},
                                std::move(features));
    PaletteState palette(scheduler);
    kit::KitEnvironment environment;
    LauncherScreenHost host(palette, store, environment);
    // Each call makes and owns a new screen, so a check reads the rows as they stand at that
    // moment.
    auto screen = [&] { return std::unique_ptr<PaletteScreen>(host.makeScreen()); };
    auto rowOf = [&](const QString& id) -> std::int64_t {
        // Held in a local so that the screen outlives the reference into its model.
        auto current = screen();
        const auto& rows = static_cast<LauncherScreen*>(current.get())->model().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id() == id)
                return static_cast<std::int64_t>(i);
        return -1;
    };

    palette.setQuery("alp");
    // Only Alpha contains "alp"; the fatal check keeps activate(0) from running on an empty list.
    ASSERT_EQ(screen()->rowCount(), 1);
    screen()->activate(0);
    EXPECT_EQ(ran, QStringList({"/apps/a.desktop|alp"}));

    palette.setQuery("");
    const int rebuilt = host.rebuildCount();
    ASSERT_GE(rowOf("/apps/b.desktop"), 0);
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftF, rowOf("/apps/b.desktop")));
    EXPECT_EQ(favorites.keys(), QStringList({"org.beta"}));
    EXPECT_GT(host.rebuildCount(), rebuilt) << "the favourites' revision rebuilt the rows";
    EXPECT_EQ(static_cast<LauncherScreen*>(screen().get())->model().listInput().favorites.size(), 1u);

    ranking.recordVisit("org.alpha", QString("al"));
    EXPECT_TRUE(store.entryLookups().hasRankingRecord("org.alpha"));
    store.forgetRanking("org.alpha");
    EXPECT_FALSE(ranking.hasRecord("org.alpha"));

    // Taken just before the hide, so the drop by one is Alpha's row alone.
    const auto count = screen()->rowCount();
    EXPECT_TRUE(screen()->rowCommand(C::commandShiftH, rowOf("/apps/a.desktop")));
    EXPECT_TRUE(visibility.hiddenItemKeys().count("org.alpha"));
    EXPECT_EQ(screen()->rowCount(), count - 1);

    // A typed web address adds the open-in-browser entry at the top of the results.
    palette.setQuery("example.org");
    auto typed = screen();
    // Fatal, because front() on an empty row list is undefined.
    ASSERT_GE(typed->rowCount(), 1);
    EXPECT_EQ(static_cast<LauncherScreen*>(typed.get())->model().rows().front().id(), "command:open-in-browser");
    EXPECT_FALSE(typed->rowCommand(C::commandShiftF, 0)) << "it acts on the query and cannot be kept";
}

} // namespace
} // namespace kv::launcher_ui
