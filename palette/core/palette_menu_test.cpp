/*
 * Checks menu filtering, the callbacks built on its result and the Tab order of argument fields,
 * all as plain function calls without widgets. Most tests prepare a query, filter a short list and
 * compare the kept titles, scores, sections or preferred row. Expected scores are written as tier
 * minus title length, so a change to the tiers in the filter has to be made here too.
 */
#include "palette/core/palette_menu.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Builds a row with just a title and an enabled state; tests set section, loading or action
// themselves where they matter.
PopoverMenuItem item(const char* title, bool enabled = true)
{
    PopoverMenuItem i;
    i.title = QString::fromUtf8(title);
    i.isEnabled = enabled;
    return i;
}

std::vector<QString> titles(const FilteredMenu& menu)
{
    std::vector<QString> out;
    for (const auto& i : menu.items)
        out.push_back(i.title);
    return out;
}

TEST(PaletteMenuFilter, CopyQueryKeepsOrderAndRanksByTier)
{
    const auto menu = filterMenuItems(prepareMenuQuery(QStringLiteral("copy")), std::nullopt,
                                      {item("Copy"), item("Copy Path"), item("Paste and Copy"), item("Recopy"), item("Open")});
    EXPECT_EQ(titles(menu), (std::vector<QString>{"Copy", "Copy Path", "Paste and Copy", "Recopy"}));
    // The lengths taken off are those of "Copy Path" (9), "Paste and Copy" (14) and "Recopy" (6);
    // the exact match loses nothing. "Open" has no c and drops out.
    EXPECT_EQ(menu.scores, (std::vector<std::int64_t>{100000, 90000 - 9, 80000 - 14, 70000 - 6}));
    EXPECT_EQ(menu.preferred, 0);
}

TEST(PaletteMenuFilter, BlankQueryShowsEverythingWithoutPreference)
{
    // Spaces alone leave no query, which is different from a query that matches nothing: every row
    // stays and none is preferred.
    const auto query = prepareMenuQuery(QStringLiteral("   "));
    EXPECT_FALSE(query);
    const auto menu = filterMenuItems(query, QStringLiteral("Header"), {item("A"), item("B")});
    EXPECT_EQ(menu.items.size(), 2u);
    EXPECT_FALSE(menu.preferred);
    EXPECT_EQ(menu.header, QStringLiteral("Header"));
}

TEST(PaletteMenuFilter, PreferredRowIsTheBestSelectableEarliestItem)
{
    auto loading = item("Copy Link");
    loading.isLoading = true;
    // The disabled "Copy" has the best score, 100000, yet can't be preferred. "Copy Path" and
    // "Copy Name" both get 90000 − 9, so the earlier one, row 2, wins.
    const auto menu = filterMenuItems(prepareMenuQuery(QStringLiteral("copy")), std::nullopt,
                                      {item("Copy", false), loading, item("Copy Path"), item("Copy Name")});
    EXPECT_EQ(menu.items.size(), 4u);
    EXPECT_EQ(menu.preferred, 2); // disabled and loading rows stay but are not preferred
    // Equal best scores: the earlier wins.
    const auto tie = filterMenuItems(prepareMenuQuery(QStringLiteral("copy")), std::nullopt, {item("Copy a"), item("Copy b")});
    EXPECT_EQ(tie.preferred, 0);
}

TEST(PaletteMenuFilter, SectionsFollowTheKeptItems)
{
    auto a = item("Alpha");
    a.startsSection = true;
    a.sectionTitle = QStringLiteral("Files");
    auto b = item("Beta");
    auto c = item("Beta two");
    c.startsSection = true;
    c.sectionTitle = QStringLiteral("Share");
    // "Alpha" is dropped, and its title "Files" passes to "Beta", the next row kept. "Beta two"
    // opens a section of its own and replaces nothing that is still waiting.
    const auto menu = filterMenuItems(prepareMenuQuery(QStringLiteral("beta")), std::nullopt, {a, b, c});
    ASSERT_EQ(titles(menu), (std::vector<QString>{"Beta", "Beta two"}));
    EXPECT_EQ(menu.items[0].sectionTitle, QStringLiteral("Files"));
    EXPECT_FALSE(menu.items[0].startsSection); // the first kept row never starts a section
    EXPECT_TRUE(menu.items[1].startsSection);
    EXPECT_EQ(menu.items[1].sectionTitle, QStringLiteral("Share"));
}

TEST(PaletteMenuFilter, FoldsAccentsAndDropsNonMatches)
{
    const auto menu = filterMenuItems(prepareMenuQuery(QStringLiteral("cafe")), std::nullopt,
                                      {item("Caf\u00e9 Menu"), item("Zebra")});
    // The kept title still has its accent: folding applies only to the copy that is scored, never
    // to what the menu shows.
    EXPECT_EQ(titles(menu), (std::vector<QString>{QString::fromUtf8("Caf\u00e9 Menu")}));
}

TEST(PaletteMenuContent, ActivatesTheKeptItemAndMapsCorners)
{
    int ran = -1;
    PopoverMenuContent model;
    for (int i = 0; i < 3; ++i) {
        auto it = item(i == 1 ? "Copy" : "Other");
        // The index is captured by value so that each action remembers its own row; the result is
        // captured by reference so the test can see which one ran.
        it.action = [&ran, i] { ran = i; };
        model.items.push_back(it);
    }
    const auto menu = makeActionMenu(model, prepareMenuQuery(QStringLiteral("copy")));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rowCount, 1);
    EXPECT_TRUE(menu->isSelectable(0));
    menu->activate(0);
    // Row 0 of the filtered menu is row 1 of the model, so a result of 1 proves that activation
    // goes by kept rows and not by model rows.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(makeActionMenu(std::nullopt, std::nullopt));
    EXPECT_EQ(PaletteMenuContent::attachmentFor({MenuPanelCorner::Kind::bottomTrailing}), PopoverMenuAttachment::bottomTrailing);
    // A menu placed below a control hangs from none of the panel's corners, so it gets no
    // attachment.
    EXPECT_EQ(PaletteMenuContent::attachmentFor(MenuPanelCorner::below(QRectF(1, 2, 3, 4), true)), PopoverMenuAttachment::none);
}

TEST(PaletteHeaderAccessoryTab, CyclesThroughFieldsAndBackToTheSearchField)
{
    const std::vector<QString> f{"a", "b", "c"};
    EXPECT_EQ(nextAccessoryField(f, std::nullopt, false), QStringLiteral("a"));
    EXPECT_EQ(nextAccessoryField(f, std::nullopt, true), QStringLiteral("c"));
    // Leaving at either end returns none, which hands focus back to the search field; the next Tab
    // then enters at the first field again.
    EXPECT_EQ(nextAccessoryField(f, QStringLiteral("c"), false), std::nullopt);
    EXPECT_EQ(nextAccessoryField(f, QStringLiteral("a"), true), std::nullopt);
    EXPECT_EQ(nextAccessoryField(f, QStringLiteral("b"), false), QStringLiteral("c"));
    // A name that is no longer among the fields acts like no focus at all.
    EXPECT_EQ(nextAccessoryField(f, QStringLiteral("zz"), false), QStringLiteral("a"));
    EXPECT_EQ(nextAccessoryField({}, std::nullopt, false), std::nullopt);
}

} // namespace
} // namespace kv
