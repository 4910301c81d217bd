/*
 * Pins which alternate terms survive filtering and which folded texts a SearchProfile derives from
 * a title, alternate titles, a subtitle and keywords.
 */
#include "launcher/matching/search_profile.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SearchProfile, DropsDuplicatesNoiseAndTheAppSuffix)
{
    EXPECT_TRUE(SearchProfile::distinctTerms({"Safari.app"}, {"Safari"}).isEmpty());
    EXPECT_EQ(SearchProfile::distinctTerms({" Mail ", "mail", "MAIL  "}, {"Title"}), QStringList{"Mail"});
    // Upper-case TOOL_ID is expected to vanish on its own but to survive inside a phrase; "cafe"
    // goes because it folds to the same text as "Café".
    EXPECT_EQ(SearchProfile::distinctTerms({"TOOL_ID", "tool_id", "Open TOOL_ID", "Café", "cafe"}, {"Notes"}),
              (QStringList{"tool_id", "Open TOOL_ID", "Café"}));
}

TEST(SearchProfile, BuildsSubtitleAndCombinedKeywords)
{
    const SearchProfile notes(QStringLiteral("Notes"), {}, QStringLiteral("Desktop"), {"notes", "Scratch"});
    ASSERT_TRUE(notes.subtitle);
    EXPECT_EQ(notes.subtitle->units, QStringLiteral("desktop"));
    // The keyword "notes" repeats the title and is not counted, which leaves "scratch" plus the
    // two title and subtitle orders.
    ASSERT_EQ(notes.keywords.size(), 3);
    EXPECT_EQ(notes.keywords[0].units, QStringLiteral("scratch"));
    EXPECT_EQ(notes.keywords[1].units, QStringLiteral("notes desktop"));
    EXPECT_EQ(notes.keywords[2].units, QStringLiteral("desktop notes"));

    const SearchProfile same(QStringLiteral("Notes"), {}, QStringLiteral("NOTES"), {});
    EXPECT_FALSE(same.subtitle);
    EXPECT_TRUE(same.keywords.isEmpty());

    const SearchProfile cyrillic(QStringLiteral("Телеграм"), {QStringLiteral("TeleGram")}, std::nullopt, {});
    EXPECT_EQ(cyrillic.title.units, QStringLiteral("telegram"));
    EXPECT_TRUE(cyrillic.title.humps.isEmpty());
    ASSERT_EQ(cyrillic.alternateTitles.size(), 1);
    // The G of "TeleGram" follows a lower-case letter at index 4, while the transliterated title
    // above carries no humps.
    EXPECT_EQ(cyrillic.alternateTitles[0].humps, QList<int>{4});
}

} // namespace
} // namespace kv
