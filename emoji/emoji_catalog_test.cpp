/*
 * Checks the catalogue against both the real built-in text and small handmade inputs. The built-in
 * text is parsed without supplements and held to exact totals, so changing the generated data
 * means updating these numbers. Other cases check that symbols exist for the tabs and suggestions,
 * and pin down skin tones, zoom limits, row moves, line parsing and the choice of keyword files.
 * Each test builds its own data, and the file test works in a temporary folder, so their order
 * does not matter.
 */
#include "emoji/emoji_catalog.h"
#include "palette/kit/symbols.h"
#include "emoji/symbol_catalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace kv {
namespace {

// Builds text from code points, which keeps invisible ones such as U+FE0F readable in the
// expectations.
QString scalars(std::initializer_list<char32_t> list)
{
    const std::vector<char32_t> v(list);
    return QString::fromUcs4(v.data(), qsizetype(v.size()));
}

TEST(EmojiCatalog, BuiltInCatalogueHasTheCategoryCountsAndSymbolsLast)
{
    const auto entries = parseEmojiCatalog(builtInEmojiCatalog(), {});
    // This must stop the test on failure, because fixed positions up to 1914 are read below.
    ASSERT_EQ(entries.size(), 2136u);
    std::map<EmojiCategory, int> counts;
    int toned = 0;
    for (const EmojiEntry& entry : entries) {
        ++counts[entry.category];
        toned += entry.supportsSkinTone ? 1 : 0;
    }
    using C = EmojiCategory;
    const std::map<EmojiCategory, int> expected{
        {C::smileysAndPeople, 559}, {C::animalsAndNature, 160}, {C::foodAndDrink, 131}, {C::activity, 85},
        {C::travelAndPlaces, 219},  {C::objects, 266},          {C::symbols, 224},      {C::flags, 270},
        {C::arrows, 28},            {C::currency, 20},          {C::math, 44},          {C::shapesAndPunctuation, 61},
        {C::cjk, 46},               {C::keysAndTechnical, 23}};
    // Comparing whole maps also catches a category that is missing or unexpected.
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(toned, 133);

    EXPECT_EQ(entries.front().name, QStringLiteral("grinning face"));
    EXPECT_TRUE(entries.front().keywords.contains(QStringLiteral("grin")));
    // Splitting first checks for the whole word, so a longer keyword that merely contains "face"
    // would pass.
    EXPECT_FALSE(entries.front().keywords.split(QLatin1Char(',')).contains(QStringLiteral("face")))
        << "words of the name are not repeated as keywords";
    // The first eight categories add up to 1914 entries, so index 1913 is the last flag and 1914
    // the first arrow. The six symbol categories add the other 222.
    EXPECT_EQ(entries[1913].category, C::flags);
    EXPECT_EQ(entries[1914].glyph, QStringLiteral("←"));
    EXPECT_EQ(entries[1914].name, QStringLiteral("leftwards arrow"));
    EXPECT_EQ(entries.back().name, QStringLiteral("apple logo"));
    EXPECT_EQ(entries.back().glyph, scalars({0xF8FF}));
    const auto rupee = std::find_if(entries.begin(), entries.end(), [](const EmojiEntry& e) { return e.glyph == QStringLiteral("₹"); });
    ASSERT_NE(rupee, entries.end());
    EXPECT_EQ(rupee->name, QStringLiteral("indian rupee sign"));
    for (const EmojiEntry& entry : entries)
        EXPECT_FALSE(entry.glyph.isEmpty() || entry.name.isEmpty() || entry.name != entry.name.toLower()) << entry.name.toStdString();
}

// A category tab whose symbol is not bundled would be drawn blank.
TEST(EmojiCatalog, EveryCategoryTabHasItsSymbol)
{
    for (const EmojiCategoryInfo& category : emojiCategories())
        EXPECT_TRUE(kit::symbolExists(QString::fromLatin1(category.symbol))) << category.symbol;
}

// Every suggestion of the symbol catalogue draws, the program's own images ("bluetooth" and
// the brands) among them: a name without its symbol would be an empty tile in the picker.
TEST(EmojiCatalog, TheSymbolCataloguesSuggestionsAreBundled)
{
    for (const QString& name : SymbolCatalog::suggestedNames())
        EXPECT_TRUE(kit::symbolExists(name)) << name.toStdString();
}

TEST(EmojiCatalog, SkinTonesApplyOnlyToEntriesThatTakeThem)
{
    // The three samples cover a toned glyph of one code point, a toned glyph with a variation
    // selector, and a glyph that takes no tone.
    const EmojiEntry thumbs{scalars({0x1F44D}), QStringLiteral("thumbs up"), EmojiCategory::smileysAndPeople, true, {}};
    const EmojiEntry victory{scalars({0x270C, 0xFE0F}), QStringLiteral("victory hand"), EmojiCategory::smileysAndPeople, true, {}};
    const EmojiEntry grinning{scalars({0x1F600}), QStringLiteral("grinning face"), EmojiCategory::smileysAndPeople, false, {}};
    EXPECT_EQ(thumbs.tonedGlyph(EmojiSkinTone::medium), scalars({0x1F44D, 0x1F3FD}));
    EXPECT_EQ(victory.tonedGlyph(EmojiSkinTone::medium), scalars({0x270C, 0x1F3FD}));
    EXPECT_EQ(grinning.tonedGlyph(EmojiSkinTone::dark), grinning.glyph);
    // The selector is removed only when a tone is applied; without one it must survive.
    EXPECT_EQ(victory.tonedGlyph(EmojiSkinTone::none), victory.glyph);
    EXPECT_EQ(skinTonePreviewGlyph(EmojiSkinTone::none), scalars({0x1F44B}));
    EXPECT_EQ(skinTonePreviewGlyph(EmojiSkinTone::light), scalars({0x1F44B, 0x1F3FB}));

    EXPECT_EQ(fromRawValue<EmojiSkinTone>("light"), EmojiSkinTone::light);
    EXPECT_FALSE(fromRawValue<EmojiSkinTone>("Light"));
    EXPECT_FALSE(fromRawValue<EmojiSkinTone>(""));
    // 5 and 11 lie just outside the column range, and zoomedColumns relies on their being refused.
    EXPECT_FALSE(fromRawValue<EmojiGridColumns>(5));
    EXPECT_FALSE(fromRawValue<EmojiGridColumns>(11));
    EXPECT_FALSE(emojiCategoryFromRaw(u"zz"));
    EXPECT_EQ(emojiCategoryFromRaw(u"xk"), EmojiCategory::keysAndTechnical);
}

TEST(EmojiCatalog, ZoomStepsStopAtTheEnds)
{
    using C = EmojiGridColumns;
    // Six and ten are the ends of the range. The default of eight matters only to the actualSize
    // step.
    EXPECT_FALSE(zoomedColumns(EmojiGridZoom::zoomIn, C::six, C::eight));
    EXPECT_FALSE(zoomedColumns(EmojiGridZoom::zoomOut, C::ten, C::eight));
    EXPECT_EQ(zoomedColumns(EmojiGridZoom::zoomIn, C::eight, C::eight), C::seven);
    EXPECT_EQ(zoomedColumns(EmojiGridZoom::zoomOut, C::eight, C::eight), C::nine);
    EXPECT_FALSE(zoomedColumns(EmojiGridZoom::actualSize, C::eight, C::eight));
    EXPECT_EQ(zoomedColumns(EmojiGridZoom::actualSize, C::ten, C::eight), C::eight);
}

TEST(EmojiCatalog, VerticalMovesCrossSectionsByColumn)
{
    // The rows are 0-3 and 4 in the first section, then 5-7 in the second.
    const EmojiGridLayout small({5, 3}, 4);
    EXPECT_EQ(small.starts, (std::vector<std::int64_t>{0, 5}));
    struct Move {
        std::int64_t from;
        bool down;
        std::int64_t to;
    };
    // Index 1 going down has only 4 beneath it, and 7 going up from column 2 is also clamped to 4.
    // Index 6 has no row below and 2 none above, so both stay, as does 99, which is in no section.
    for (const Move& m : {Move{0, true, 4}, Move{1, true, 4}, Move{4, true, 5}, Move{6, true, 6}, Move{7, false, 4},
                          Move{4, false, 0}, Move{2, false, 2}, Move{99, true, 99}, Move{99, false, 99}})
        EXPECT_EQ(m.down ? small.rowBelow(m.from) : small.rowAbove(m.from), m.to) << m.from << (m.down ? " down" : " up");

    // The first section's rows are 0-7, 8-15 and 16-19, the second's is 20-22. Index 13 would
    // reach 21 but stops at 19, the end of its own section; 19 in column 3 then clamps to 22.
    const EmojiGridLayout grid({20, 3}, 8);
    for (const Move& m : {Move{10, true, 18}, Move{13, true, 19}, Move{17, true, 21}, Move{19, true, 22},
                          Move{21, false, 17}, Move{22, false, 18}, Move{3, false, 3}})
        EXPECT_EQ(m.down ? grid.rowBelow(m.from) : grid.rowAbove(m.from), m.to) << m.from << (m.down ? " down" : " up");
}

TEST(EmojiCatalog, ParsingSkipsBadLinesAndMergesSupplements)
{
    // The blank line, the unknown code "zz" and the line with four fields must vanish, leaving
    // three entries. The last line ends in a bar, so its keywords are empty but present.
    const std::string text =
        "😀|grinning face|sp|0|cheerful,teeth\n"
        "\n"
        "x|bad code|zz|0|a\n"
        "y|four fields|sp|0\n"
        "→|rightwards arrow|xa|0|right|next|more\n"
        "☝️|index pointing up|sp|1|";
    // "|lonely" lacks a glyph and "bad line" a bar, so neither adds words. The second supplement
    // adds to a glyph the first already extended.
    const QStringList supplements{QStringLiteral("😀|froh,lachen\n|lonely\nbad line\n☝️|zeigen"), QStringLiteral("😀|heiter")};
    const auto entries = parseEmojiCatalog(text, supplements);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].keywords, QStringLiteral("cheerful,teeth,froh,lachen,heiter"));
    EXPECT_EQ(entries[1].keywords, QStringLiteral("right|next|more"));
    EXPECT_EQ(entries[2].keywords, QStringLiteral("zeigen"));
    EXPECT_TRUE(entries[2].supportsSkinTone);
}

TEST(EmojiCatalog, SupplementsFollowTheUserLanguagesOncePerFile)
{
    QTemporaryDir dir;
    // A fatal assertion returns without a value, so the lambda has to return void. The file closes
    // when the lambda ends, which gets the text written before it is loaded.
    auto write = [&](const char* name, const char* text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("de.txt", "😀|froh");
    write("fr.txt", "😀|joyeux");
    // "en-US" resolves to the skipped English, and the two German entries share one file. The
    // French file stays out because nobody asked for it.
    const QStringList german = loadKeywordSupplements({QStringLiteral("en-US"), QStringLiteral("de-DE"), QStringLiteral("de")},
                                                      dir.path());
    EXPECT_EQ(german, QStringList{QStringLiteral("😀|froh")});
    EXPECT_TRUE(loadKeywordSupplements({QStringLiteral("en-GB"), QStringLiteral("en")}, dir.path()).isEmpty());
    // A folder that does not exist lists no files, so the result is empty and not a failure.
    EXPECT_TRUE(loadKeywordSupplements({QStringLiteral("de")}, dir.filePath(QStringLiteral("missing"))).isEmpty());
}

} // namespace
} // namespace kv
