/*
 * Holds the table-based name order against real collators: ICU's, opened directly, and Qt's. One
 * corpus of short texts feeds the direct comparison, the byte keys and the collator that loads on
 * demand; the last test sorts mixed titles through the launcher's suggestions. Comparison results
 * are reduced to their sign first, since their size carries no meaning. In the pairwise tests a
 * mismatch ends the test at the pair that caused it and prints both texts.
 */
#include "launcher/matching/launcher_order.h"
#include "launcher/matching/name_order.h"

#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>
#include <random>

namespace kv {
namespace {

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// ICU hands out a plain C handle that must go back through ucol_close, not delete.
struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// The collator the launcher opens for a locale: case ignored, digits by value when `numeric`.
Collator icuCollator(const QLocale& locale, bool numeric)
{
    // ICU calls do nothing when the status they are given already holds an error, so it has to
    // start out as success.
    UErrorCode status = U_ZERO_ERROR;
    Collator c(ucol_open(locale.name().toUtf8().constData(), &status));
    EXPECT_TRUE(U_SUCCESS(status)) << locale.name().toStdString();
    // Case is a tertiary difference, so this strength ignores it while accents still count.
    ucol_setStrength(c.get(), UCOL_SECONDARY);
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, &status);
    return c;
}

int icuCompare(UCollator* c, const QString& a, const QString& b)
{
    const auto r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Every printable character alone and in pairs, then texts of mixed case, punctuation and
// digit runs with leading zeros, which are where a table and the collator would part ways.
QStringList asciiCorpus()
{
    // The empty text stays at index 0. Another test picks entries by position, so inserting texts
    // further up shifts what it compares.
    QStringList texts{QString()};
    for (char16_t c = 0x20; c < 0x7f; ++c)
        texts << QString(QChar(c));
    const QString pairs = QStringLiteral(" _-.'(&+$09aAzZ");
    for (QChar a : pairs)
        for (QChar b : pairs)
            texts << QString(a) + b;
    // With digits by value, "item 010" and "item 10" tie: both keys hold a count of 2 and then the
    // digits 10. "item 9" has a count of 1 and goes before them; without `numeric`, 1 sorts before
    // 9 and it goes after. "Set Volume…" ties with the three full stops but not with the two.
    texts << QStringLiteral("item 9") << QStringLiteral("item 10") << QStringLiteral("item 010")
          << QStringLiteral("Item 0") << QStringLiteral("item 00") << QStringLiteral("a1b") << QStringLiteral("a01b")
          << QStringLiteral("a1") << QStringLiteral("a1 ") << QStringLiteral("2048") << QStringLiteral("20 48")
          << QStringLiteral("Set Volume…") << QStringLiteral("Set Volume...") << QStringLiteral("Set Volume..")
          << QStringLiteral("Set Volume.../") << QStringLiteral("Set Volume…a") << QStringLiteral("…");
    std::mt19937 random(37);
    const QString alphabet = QStringLiteral("  aAbBzZ0019-_.,'&/()~…");
    for (int i = 0; i < 1500; ++i) {
        QString text;
        // Lengths run from 0 to 8, and the doubled space and zero in the alphabet make gaps and
        // leading zeros more frequent.
        const int length = int(random() % 9);
        for (int j = 0; j < length; ++j)
            text += alphabet[int(random() % alphabet.size())];
        texts << text;
    }
    return texts;
}

TEST(NameOrder, AsciiOrderIsTheCollatorsInEveryLanguageThatTakesIt)
{
    const QStringList texts = asciiCorpus();
    // This list repeats the languages asciiFollowsRoot accepts; one added there is checked here
    // only once it joins the list.
    const QLocale::Language languages[] = {QLocale::C,       QLocale::English,    QLocale::German, QLocale::French,
                                           QLocale::Italian, QLocale::Portuguese, QLocale::Dutch,  QLocale::Spanish};
    for (const QLocale::Language language : languages) {
        const QLocale locale(language);
        ASSERT_TRUE(NameOrder::asciiFollowsRoot(locale));
        for (const bool numeric : {false, true}) {
            const Collator collator = icuCollator(locale, numeric);
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const QString& a = texts[i];
                // Each text against its neighbours and a spread of others keeps the run short.
                for (qsizetype step : {1, 7, 61, 499}) {
                    const QString& b = texts[(i + step) % texts.size()];
                    ASSERT_TRUE(NameOrder::fitsAsciiOrder(a) && NameOrder::fitsAsciiOrder(b));
                    const int expected = icuCompare(collator.get(), a, b);
                    ASSERT_EQ(sign(NameOrder::compareAscii(a, b, numeric)), expected)
                        << locale.name().toStdString() << " numeric " << numeric << ": \"" << a.toStdString()
                        << "\" vs \"" << b.toStdString() << '"';
                    // The keys have to give the same answer as bytes alone, because prepared keys
                    // are ordered without going back to the texts.
                    const int byKey = sign(NameOrder::asciiKey(a, numeric).compare(NameOrder::asciiKey(b, numeric)));
                    ASSERT_EQ(byKey, expected) << '"' << a.toStdString() << "\" vs \"" << b.toStdString() << '"';
                }
            }
        }
    }
    // Tailorings that reorder ASCII letters keep their collator.
    for (const auto language : {QLocale::Danish, QLocale::Czech, QLocale::Turkish, QLocale::Lithuanian})
        EXPECT_FALSE(NameOrder::asciiFollowsRoot(QLocale(language)));
}

TEST(NameOrder, TextsOutsideTheTableAreLeftToTheCollator)
{
    EXPECT_TRUE(NameOrder::fitsAsciiOrder(u"Firefox Web Browser ~ (2)"));
    EXPECT_FALSE(NameOrder::fitsAsciiOrder(u"Éditeur"));
    // The typographic apostrophe lies outside ASCII, and the ellipsis is the one such character
    // the table takes.
    EXPECT_FALSE(NameOrder::fitsAsciiOrder(u"Kestrova’s"));
    EXPECT_FALSE(NameOrder::fitsAsciiOrder(u"tab\there"));
    EXPECT_FALSE(NameOrder::fitsAsciiOrder(u"del\x7f"));
    // A run's length takes one byte of the key, and 254 digits is the longest run admitted.
    EXPECT_TRUE(NameOrder::fitsAsciiOrder(QString(254, u'7')));
    EXPECT_FALSE(NameOrder::fitsAsciiOrder(QString(255, u'7')));
}

TEST(NameOrder, CaseInsensitiveCollatorAnswersAsQCollator)
{
    QStringList texts = asciiCorpus().mid(0, 400);
    texts << QStringLiteral("Éditeur") << QStringLiteral("editor") << QStringLiteral("Ärger") << QStringLiteral("Zebra")
          << QStringLiteral("ärger") << QStringLiteral("Ωmega") << QStringLiteral("über") << QStringLiteral("Uber")
          << QStringLiteral("微信") << QStringLiteral("Ch") << QStringLiteral("cz");
    // C compares by code point, English and German use the table while both texts fit, and Czech
    // and Swedish go to the collator for each pair.
    for (const auto language : {QLocale::C, QLocale::English, QLocale::German, QLocale::Czech, QLocale::Swedish}) {
        const QLocale locale(language);
        QCollator reference(locale);
        reference.setCaseSensitivity(Qt::CaseInsensitive);
        const NameOrder::CaseInsensitiveCollator collator(locale);
        // Five partners stand in for the whole list: the empty text, " (", "Set Volume...", "cz"
        // and "über". They mix texts that fit the table with one that does not.
        for (const QString& a : texts)
            for (const QString& b : {texts.front(), texts[101], texts[333], texts.back(), texts[texts.size() - 5]})
                ASSERT_EQ(sign(collator.compare(a, b)), sign(reference.compare(a, b)))
                    << locale.name().toStdString() << ": \"" << a.toStdString() << "\" vs \"" << b.toStdString() << '"';
    }
}

// Titles of both kinds in one list: ASCII keys meet collation keys only through the collator.
TEST(NameOrder, SuggestionsMixingAsciiAndOtherTitlesFollowTheCollator)
{
    const QStringList titles{QStringLiteral("Zed"),     QStringLiteral("Éditeur"), QStringLiteral("editor 10"),
                             QStringLiteral("editor 9"), QStringLiteral("Ärger"),   QStringLiteral("_tools"),
                             QStringLiteral("Anki"),    QStringLiteral("Ωmega"),   QStringLiteral("2048")};
    // Default signals tie on use, alias and priority, which leaves the order to the titles.
    std::vector<LauncherOrder::Signals> items(size_t(titles.size()));
    std::vector<qsizetype> indexes;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        items[size_t(i)].title = titles[i];
        // Half carry a prepared key, half leave it to the ordering.
        if (i % 2 == 0)
            items[size_t(i)].titleKey = LauncherOrder::titleCollationKey(titles[i]);
        indexes.push_back(i);
    }
    const auto order = LauncherOrder::orderSuggestions(indexes, [&](qsizetype i) -> const LauncherOrder::Signals& {
        return items[size_t(i)];
    });
    QStringList got;
    for (qsizetype i : order)
        got << titles[i];
    // Digits go by value here, as they do for titles: "editor 9" comes before "editor 10".
    const Collator collator = icuCollator(QLocale(), true);
    QStringList expected = titles;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const QString& a, const QString& b) { return icuCompare(collator.get(), a, b) < 0; });
    EXPECT_EQ(got, expected);
}

} // namespace
} // namespace kv
