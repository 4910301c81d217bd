/*
 * Tests the translator at two levels. The table tests feed TextTranslator a fake backend, so its
 * choices of language, pair and failure are checked without CLD2 or apertium; the last two tests
 * use systemBackend() and the software on the machine. Display names follow the default QLocale,
 * which one test changes for the whole process and puts back.
 */
#include "ai/quick_actions/text_translator.h"

#include <QLocale>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The lists are captured by value, so the backend outlives the arguments. Its `run` answers with
// the pair, a colon and the text, which lets a test see which pair was chosen: "eng-spa:hello".
TranslatorBackend fake(std::vector<std::pair<QString, double>> hypotheses, QStringList pairs, QStringList preferred = {})
{
    TranslatorBackend backend;
    backend.detect = [hypotheses](const QString&) { return hypotheses; };
    backend.installedPairs = [pairs] { return pairs; };
    backend.run = [](const QString& pair, const QString& text) -> std::optional<QString> { return pair + u':' + text; };
    backend.preferredLanguages = std::move(preferred);
    return backend;
}

TEST(TextTranslator, DecisionsTable)
{
    using K = TranslationFailure::Kind;
    struct Case {
        const char* name;
        TranslatorBackend backend;
        QString target;
        std::expected<QString, TranslationFailure> expected;
    };
    // The preferred-language case shows the choice in its result: 0.45 times 20 beats 0.5, so
    // Portuguese is the source and "por-cat" runs. Had Spanish won, no installed pair would fit
    // and the case would end in notInstalled. The names "Spanish" and "Icelandic" hold as long as
    // neither is the default locale's language.
    const Case cases[] = {
        {"nothing detected", fake({{"un", 0.9}}, {}), "es", std::unexpected(TranslationFailure{K::undetectableSource, {}, {}})},
        {"same language, other region", fake({{"en", 0.9}}, {}), "en_GB", QStringLiteral("hello")},
        {"installed pair", fake({{"en", 0.9}}, {"eng-spa", "spa-eng_US"}), "es", QStringLiteral("eng-spa:hello")},
        {"two-letter pair names", fake({{"es", 0.9}}, {"es-pt"}), "pt", QStringLiteral("es-pt:hello")},
        {"preferred language wins a close call", fake({{"es", 0.5}, {"pt", 0.45}}, {"por-cat"}, {"pt-BR"}), "ca",
         QStringLiteral("por-cat:hello")},
        {"pair not installed: the target is missing", fake({{"en", 0.9}}, {}), "es",
         std::unexpected(TranslationFailure{K::notInstalled, QStringLiteral("Spanish"), QStringLiteral("apertium-eng-spa")})},
        {"pair not installed: the source is missing", fake({{"is", 0.9}}, {"spa-eng"}), "en",
         std::unexpected(TranslationFailure{K::notInstalled, QStringLiteral("Icelandic"), QStringLiteral("apertium-isl-eng")})},
        {"no such pair", fake({{"ja", 0.9}}, {"eng-spa"}), "es", std::unexpected(TranslationFailure{K::unsupported, {}, {}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextTranslator(c.backend).translate(QStringLiteral("hello"), c.target), c.expected);
    }
    EXPECT_EQ((TranslationFailure{K::notInstalled, QStringLiteral("Spanish"), {}}).message(),
              QStringLiteral("Spanish needs to be downloaded before it can be used."));
    EXPECT_EQ((TranslationFailure{K::unsupported, {}, {}}).message(), QStringLiteral("The translator does not support this language pair."));
}

TEST(TextTranslator, OfferedLanguagesAreInDisplayOrder)
{
    const QStringList languages = TextTranslator::supportedLanguages();
    // Guards the loop below, which would pass on an empty list without comparing anything.
    ASSERT_TRUE(languages.contains(QStringLiteral("es")));
    // Comparing neighbours is enough to show that the whole list is sorted.
    for (qsizetype i = 1; i < languages.size(); ++i)
        EXPECT_LE(languageDisplayName(languages[i - 1]), languageDisplayName(languages[i]));
    EXPECT_EQ(languageDisplayName(QStringLiteral("es")), QStringLiteral("Spanish"));
    EXPECT_EQ(languageDisplayName(QStringLiteral("xx")), QStringLiteral("xx"));
}

// A language is named as the interface's language names it: its own word for the interface's
// language, the English name for the others, while the stored identifier stays as it is.
TEST(TextTranslator, LanguagesAreNamedInTheInterfacesLanguage)
{
    // Holds the default locale from before the test.
    const QLocale before;
    // With a French interface, Spanish is expected under its English name and not its French one;
    // only the interface's own language takes its own word.
    const struct {
        const char* interface;
        const char* language;
        const char* expected;
    } cases[] = {
        {"en_GB", "fr", "French"},  {"en_GB", "es", "Spanish"}, {"fr_FR", "fr", "français"},
        {"fr_FR", "es", "Spanish"}, {"it_IT", "it", "italiano"}, {"de_DE", "de", "Deutsch"},
        {"de_DE", "xx", "xx"},
    };
    // The checks are EXPECT, not ASSERT: a fatal failure would return before the default locale is
    // restored, and later tests would run under the wrong one.
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.interface)));
        EXPECT_EQ(languageDisplayName(QString::fromLatin1(c.language)), QString::fromUtf8(c.expected)) << c.interface << " " << c.language;
    }
    QLocale::setDefault(before);
}

// The system's detector (CLD2, loaded at the first detection) on its own.
TEST(TextTranslator, SystemDetectorNamesTheLanguageOfAText)
{
    const TranslatorBackend backend = TextTranslator::systemBackend();
    // Takes the first hypothesis as the detector gives it, before detectLanguage() weighs in the
    // preferred languages. An empty answer, as when CLD2 cannot be loaded, fails the comparison
    // instead of skipping the test.
    const auto best = [&backend](const char* text) {
        const auto hypotheses = backend.detect(QString::fromUtf8(text));
        return hypotheses.empty() ? QString() : hypotheses.front().first;
    };
    EXPECT_EQ(best("The weather is very nice today and we are going to the beach with our friends."), QStringLiteral("en"));
    EXPECT_EQ(best("Das Wetter ist heute sehr schön und wir gehen mit unseren Freunden an den Strand."), QStringLiteral("de"));
}

// CLD2 and apertium-eng-spa as installed on this machine.
TEST(TextTranslator, RealApertiumTranslatesEnglishIntoSpanish)
{
    if (QStandardPaths::findExecutable(QStringLiteral("apertium")).isEmpty())
        GTEST_SKIP() << "apertium is not installed";
    TranslatorBackend backend = TextTranslator::systemBackend();
    // Replaces the machine's own languages, whose weight could otherwise decide the detection.
    backend.preferredLanguages = {QStringLiteral("en")};
    if (!backend.installedPairs().contains(QStringLiteral("eng-spa")))
        GTEST_SKIP() << "apertium-eng-spa is not installed";
    const TextTranslator translator(backend);
    EXPECT_EQ(translator.detectLanguage(QStringLiteral("The weather is very nice today and we are going to the beach.")),
              QStringLiteral("en"));
    auto translated = translator.translate(QStringLiteral("The cat sat on the table."), QStringLiteral("es"));
    // Stops here on failure, because the next lines read the value.
    ASSERT_TRUE(translated) << translated.error().message().toStdString();
    EXPECT_TRUE(translated->contains(QStringLiteral("gato"))) << translated->toStdString();
    // apertium closes its output with a line break; the input had none, so the result must have
    // none.
    EXPECT_FALSE(translated->endsWith(u'\n'));
    // This part needs a machine on which no English to Catalan pair is installed: the pair must be
    // known from the package table alone.
    auto missing = translator.translate(QStringLiteral("The cat sat on the table and looked at the garden."), QStringLiteral("ca"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, TranslationFailure::Kind::notInstalled);
    EXPECT_EQ(missing.error().package, QStringLiteral("apertium-eng-cat"));
}

} // namespace
} // namespace kv
