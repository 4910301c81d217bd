/*
 * Fixes the observable results of folding, script classification, transliterated keys and hump
 * positions. The folding and format character tests run tables of inputs, while the others check
 * single calls. Several expectations depend on one another's stages: a transliterated key is
 * itself folded, and humps have to fit the folded units.
 */
#include "launcher/matching/search_text.h"
#include "launcher/matching/text_folding.h"
#include "launcher/matching/transliteration.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(TextFolding, FoldsCaseDiacriticsWidthAndFormatCharacters)
{
    // The rows cover both routes: "VS Code" is merely lower-cased, while the others reach the ICU
    // chain. Marks are dropped in every script, so "Ё" loses its dots and ガ its voicing, and a
    // combining accent typed separately leaves just "e".
    const struct {
        QString text;
        QString folded;
    } cases[] = {
        {QStringLiteral("Café"), QStringLiteral("cafe")},
        {QStringLiteral("VS Code"), QStringLiteral("vs code")},
        {QString(QChar(0xFF21)) + QStringLiteral("pp"), QStringLiteral("app")},
        {QStringLiteral("Ｆｕｌｌ"), QStringLiteral("full")},
        {QStringLiteral("Приложение"), QStringLiteral("приложение")},
        {QStringLiteral("Ёлка"), QStringLiteral("елка")},
        {QStringLiteral("カタカナ"), QStringLiteral("カタカナ")},
        {QStringLiteral("ガ"), QStringLiteral("カ")},
        {QStringLiteral("微信"), QStringLiteral("微信")},
        {QStringLiteral("soft\u00ADhyphen"), QStringLiteral("softhyphen")},
        {QStringLiteral("zero\u200Dwidth"), QStringLiteral("zerowidth")},
        {QStringLiteral("e\u0301"), QStringLiteral("e")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text.toStdString();
}

// The cheap path is taken only below U+00AD; format characters go, everything else stays.
TEST(TextFolding, FlagsAndRemovesFormatCharacters)
{
    // U+00AC is the last value below the limit and must not be flagged. "Café" and the emoji are
    // flagged yet come back unchanged, since the flag only says that a closer look is needed; the
    // emoji also shows that surrogate pairs stay whole.
    const struct {
        QString text;
        bool flagged;
        QString withoutFormat;
    } cases[] = {
        {QString(), false, QString()},
        {QStringLiteral("plain 1, 2!") + QChar(0x00AC), false, QStringLiteral("plain 1, 2!") + QChar(0x00AC)},
        {QStringLiteral("soft") + QChar(0x00AD) + QStringLiteral("ware"), true, QStringLiteral("software")},
        {QStringLiteral("Café"), true, QStringLiteral("Café")},
        {QStringLiteral("🙂 ok"), true, QStringLiteral("🙂 ok")},
        {QStringLiteral("a‍b​c‎d‏e‪f⁦g"), true, QStringLiteral("abcdefg")},
        {QStringLiteral("​­‍"), true, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayContainFormatCharacters(c.text), c.flagged) << c.text.toStdString();
        EXPECT_EQ(removingFormatCharacters(c.text), c.withoutFormat) << c.text.toStdString();
    }
    // Text made only of format characters folds to nothing, so callers can receive an empty result
    // from non-empty input.
    EXPECT_TRUE(foldForSearch(QStringLiteral("\u200B\u00AD\u200D")).isEmpty());
}

TEST(Transliteration, ClassifiesScripts)
{
    EXPECT_EQ(scriptClass(u""), ScriptClass::none);
    // Accented Latin letters lie below U+0250 and do not count as another script.
    EXPECT_EQ(scriptClass(u"Crème brûlée 2"), ScriptClass::none);
    EXPECT_EQ(scriptClass(u"Telegram Телеграм"), ScriptClass::cyrillic);
    // One kana outweighs the ideographs beside it, and in the next line Han outweighs Hangul.
    EXPECT_EQ(scriptClass(u"東京カメラ"), ScriptClass::kana);
    EXPECT_EQ(scriptClass(u"微信 한글"), ScriptClass::han);
    EXPECT_EQ(scriptClass(u"한글"), ScriptClass::hangul);
    EXPECT_EQ(scriptClass(u"Ελληνικά"), ScriptClass::otherScript);
    EXPECT_EQ(removingHan(u"東京カメラ"), QStringLiteral("カメラ"));
}

TEST(Transliteration, BuildsKeys)
{
    EXPECT_EQ(transliteratedKey(u"Привет"), QStringLiteral("privet"));
    // Traced letter by letter: k, i, yi, v.
    EXPECT_EQ(transliteratedKey(u"Київ"), QStringLiteral("kiyiv"));
    // The hard sign maps to an empty string and leaves no gap.
    EXPECT_EQ(transliteratedKey(u"Объект"), QStringLiteral("obekt"));
    EXPECT_EQ(transliteratedKey(u"Telegram Телеграм"), QStringLiteral("telegram telegram"));
    // The tone marks that ICU writes over the vowels are removed by folding.
    EXPECT_EQ(transliteratedKey(u"微信"), QStringLiteral("wei xin"));
    EXPECT_EQ(transliteratedKey(u"カメラ"), QStringLiteral("kamera"));
    EXPECT_EQ(transliteratedKey(u"東京カメラ"), QStringLiteral("kamera"));
    EXPECT_FALSE(transliteratedKey(u"Café 12"));
    // The signs vanish and the hyphen turns into a space, which collapses to an empty text and so
    // to no key.
    EXPECT_FALSE(transliteratedKey(u"ъь-ъ"));
    // Latin beyond U+024F that transliterates to its own folding gains nothing.
    EXPECT_FALSE(transliteratedKey(u"ɐ"));
}

TEST(SearchText, HumpsFollowCamelCase)
{
    EXPECT_EQ(SearchText::humpsOf(u"fileName"), QList<int>{4});
    EXPECT_EQ(SearchText::humpsOf(u"mp3player"), QList<int>{3});
    // The hump is the P at 3, the last capital of the run, because it starts the next word.
    EXPECT_EQ(SearchText::humpsOf(u"XMLParser"), QList<int>{3});
    // Only the O at 1 counts; the S follows a capital and has no lower-case letter after it.
    EXPECT_EQ(SearchText::humpsOf(u"iOS"), QList<int>{1});
    EXPECT_TRUE(SearchText::humpsOf(u"caféName").isEmpty());
    // A capital at the start is no hump, as nothing precedes it.
    EXPECT_TRUE(SearchText::humpsOf(u"Name").isEmpty());

    const SearchText transliterated = SearchText::make(u"ПриветMir", true);
    EXPECT_TRUE(transliterated.humps.isEmpty());
    const SearchText joined = SearchText::joined(SearchText::plain(u"fileName"), SearchText::plain(u"myApp"));
    EXPECT_EQ(joined.units, QStringLiteral("filename myapp"));
    // The second hump is 2 in "myApp", moved by the 8 units of "filename" and the space.
    EXPECT_EQ(joined.humps, (QList<int>{4, 11}));
}

} // namespace
} // namespace kv
