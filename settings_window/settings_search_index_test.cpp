/*
 * Pins the settings search to exact results: the shape of the catalogue, the scores and order for
 * known queries, and the handling of case, accents, spaces, empty queries and limits.
 * expectRanking() checks the first results of a query one by one and the rest by their number. The
 * counts and scores depend on the catalogue's texts, so adding, removing or rewording an entry can
 * require new numbers here.
 */
#include "settings_window/settings_search_index.h"
#include "settings/kit/settings_tabs.h"

#include <gtest/gtest.h>

#include <set>

namespace kv {
namespace {

using T = SettingsTab;

struct Expected {
    const char* title;
    T tab;
    std::int64_t score;
};

// `head` lists the expected first results, `total` the number of all results. The search is capped
// at 50, so a larger total could not be told apart from 50.
void expectRanking(const char* query, const std::vector<Expected>& head, std::size_t total)
{
    const auto results = SettingsSearchEntry::search(QString::fromUtf8(query), 50);
    const auto terms = SettingsSearchEntry::terms(QString::fromUtf8(query));
    // Stops this helper before the loop could index past a result list that is too short.
    ASSERT_GE(results.size(), head.size()) << query;
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(results[i].title, QString::fromUtf8(head[i].title)) << query << " #" << i;
        EXPECT_EQ(results[i].tab, head[i].tab) << query << " #" << i;
        // Goes through score(), which folds the entry afresh, while the order came from the
        // prepared texts; the two paths must agree.
        EXPECT_EQ(SettingsSearchEntry::score(terms, results[i]), head[i].score) << query << " #" << i;
    }
    EXPECT_EQ(results.size(), total) << query;
}

TEST(SettingsSearchIndexTest, CatalogueShape)
{
    const auto& all = SettingsSearchEntry::all();
    ASSERT_EQ(all.size(), 192u);
    std::set<QString> ids;
    std::set<SettingsTab> wholeTabs;
    for (const SettingsSearchEntry& entry : all) {
        ids.insert(entry.id());
        // An entry without a target stands for a whole tab and has no anchor to check.
        if (!entry.target) {
            wholeTabs.insert(entry.tab);
            continue;
        }
        EXPECT_EQ(entry.target->tab(), entry.tab) << entry.id().toStdString();
        // Holds while the interface shows the untranslated titles: the first keyword is the source
        // text, the title its translation.
        EXPECT_EQ(entry.keywords.value(0), entry.title);
        EXPECT_NE(std::find(SettingsAnchor::all().begin(), SettingsAnchor::all().end(), entry.target->anchor),
                  SettingsAnchor::all().end()) << entry.id().toStdString();
        if (entry.target->isRow()) {
            EXPECT_EQ(entry.target->rowTitle, entry.title);
        }
    }
    EXPECT_EQ(ids.size(), all.size()); // no two entries alike
    // Every tab the window lists can be found, and a tab it does not list cannot.
    EXPECT_EQ(wholeTabs.size(), 23u);
    EXPECT_FALSE(wholeTabs.contains(T::appleShortcuts));
    // The middle part is empty because a whole tab has no anchor.
    EXPECT_EQ(all[0].id(), "General//General");
    EXPECT_EQ(all[1].breadcrumb(), QStringLiteral("General \u203A Global Shortcuts"));
    // This anchor has the same title as its tab, so the breadcrumb names it once.
    EXPECT_EQ(all[2].breadcrumb(), "General");
}

TEST(SettingsSearchIndexTest, ScoresOfTheKnownQueries)
{
    // "Enable Clipboard History" has 24 characters and holds the term at a word start: 2,000,000 +
    // 80,000 - 24. The entries at 0 match through keywords or breadcrumb and stand in catalogue
    // order.
    expectRanking("clip",
                  {{"Clipboard", T::clipboard, 2'589'991},
                   {"Clipboard commands", T::clipboard, 2'089'982},
                   {"Enable Clipboard History", T::clipboard, 2'079'976},
                   {"Compact Shortcuts", T::general, 0},
                   {"Synced Content", T::iCloudSync, 0},
                   {"Import quicklinks", T::quicklinks, 0},
                   {"Export quicklinks", T::quicklinks, 0},
                   {"Keep history for", T::clipboard, 0},
                   {"Search text in images and PDFs", T::clipboard, 0},
                   {"Default action", T::clipboard, 0},
                   {"Excluded Applications", T::clipboard, 0},
                   {"Clear history", T::clipboard, 0}},
                  12);
    // The tab's title equals the term: 2,000,000 + 100,000 + 500,000. The two "Calendars" tie at
    // 90,000 - 9 above the base, so their catalogue order decides.
    expectRanking("calendar",
                  {{"Calendar", T::calendar, 2'600'000},
                   {"Calendars", T::calendar, 2'089'991},
                   {"Calendars", T::permissions, 2'089'991},
                   {"Calendar commands", T::calendar, 2'089'983},
                   {"Calendar in System Tray", T::calendar, 2'089'977}},
                  18);
    // Both terms start a word in a title of 23 characters: 2,000,000 + 2 × 79,977.
    expectRanking("server data", {{"Delete Sync Server Data", T::iCloudSync, 2'159'954}}, 1);
    expectRanking("window left", {{"Window commands", T::windowManagement, 1'089'985}}, 1);
    const auto appearance = SettingsSearchEntry::search(u"appearance", 50);
    ASSERT_FALSE(appearance.empty());
    EXPECT_EQ(appearance[0].title, "Appearance");
    // An exact title without the whole-tab bonus, so this entry is a place inside a tab.
    EXPECT_EQ(SettingsSearchEntry::score(SettingsSearchEntry::terms(u"appearance"), appearance[0]), 2'100'000);
}

TEST(SettingsSearchIndexTest, KeywordsAddNothingAndFoldingIgnoresCaseAndAccents)
{
    const auto ocr = SettingsSearchEntry::search(u"ocr", 50);
    const auto at = [&](const char* title) {
        return std::find_if(ocr.begin(), ocr.end(), [&](const auto& e) { return e.title == QString::fromUtf8(title); });
    };
    ASSERT_NE(at("Tool call rounds"), ocr.end());
    ASSERT_NE(at("Search text in images and PDFs"), ocr.end());
    // The first title holds o, c, r in order and earns title points; the second has no "o" and is
    // found by other texts, which add nothing.
    EXPECT_LT(at("Tool call rounds"), at("Search text in images and PDFs"));
    EXPECT_EQ(SettingsSearchEntry::score(SettingsSearchEntry::terms(u"ocr"), *at("Search text in images and PDFs")), 0);

    EXPECT_EQ(SettingsSearchEntry::search(u"Clip", 50), SettingsSearchEntry::search(u"clip", 50));
    EXPECT_EQ(SettingsSearchEntry::search(u"app\u00E9arance", 50), SettingsSearchEntry::search(u"appearance", 50));
    EXPECT_EQ(SettingsSearchEntry::search(u"  calendar\t", 50), SettingsSearchEntry::search(u"calendar", 50));
}

TEST(SettingsSearchIndexTest, NoTermsOrAnUnknownTermGiveNothingAndTheLimitHolds)
{
    // In the last query "zzz" alone empties the result, since each term has to match.
    for (const char16_t* query : {u"", u"   ", u"\t\n", u"zzz", u"icloud zzz"})
        EXPECT_TRUE(SettingsSearchEntry::search(query, 50).empty());
    // The limit lies above the catalogue's 192 entries, so this counts all matches.
    EXPECT_EQ(SettingsSearchEntry::search(u"e", 500).size(), 190u);
    EXPECT_EQ(SettingsSearchEntry::search(u"e", 50).size(), 50u);
    EXPECT_TRUE(SettingsSearchEntry::search(u"e", 0).empty());
}

} // namespace
} // namespace kv
