/*
 * Translates a text with local tools: translate() detects the source language, looks for an
 * installed pair and runs it, or else works out which language and package are missing. Everything
 * it asks of the machine goes through the functions in TranslatorBackend, which systemBackend()
 * fills with CLD2 and the apertium program. Languages arrive in several spellings, so
 * canonicalCode() brings them to one before any comparison; the package table is written in that
 * spelling already. The display names depend on the default QLocale at the time of the call.
 */
#include "ai/quick_actions/text_translator.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <cld2/public/compact_lang_det.h>

#include <algorithm>
#include <map>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcTranslator, "com.kestrova.quickactions.translator")

// CLD2 is loaded at the first detection (QLibrary): its tables cost every start a quarter of a
// megabyte that only translations use. Without it, no language is detected.
struct LanguageDetector {
    using Detect = CLD2::Language (*)(const char*, int, bool, CLD2::Language*, int*, int*, bool*);
    // Both pointers are set or both are null, so callers need to test just one of them.
    Detect detect = nullptr;
    decltype(&CLD2::LanguageCode) code = nullptr;
};

const LanguageDetector& languageDetector()
{
    // The initialiser runs once, even when several threads arrive together. A failed load is kept
    // as well: it is logged once and not tried again until the process restarts.
    static const LanguageDetector detector = [] {
        LanguageDetector loaded;
        // Never unloaded: the functions are kept for the life of the process.
        auto* file = new QLibrary(QStringLiteral("cld2"), 0);
        // The 0 given to QLibrary is the library's major version, which on Linux asks for
        // libcld2.so.0.
        if (!file->load()) {
            qCWarning(lcTranslator) << "language detection is unavailable:" << file->errorString();
            return loaded;
        }
        // resolve() finds a C++ function only by its mangled symbol. The cast is unchecked, so the
        // Detect type and the symbol must be changed together.
        loaded.detect = reinterpret_cast<LanguageDetector::Detect>(
            file->resolve("_ZN4CLD224ExtDetectLanguageSummaryEPKcibPNS_8LanguageEPiS4_Pb"));
        loaded.code = reinterpret_cast<decltype(&CLD2::LanguageCode)>(file->resolve("_ZN4CLD212LanguageCodeENS_8LanguageE"));
        if (!loaded.detect || !loaded.code) {
            qCWarning(lcTranslator) << "language detection is unavailable: libcld2 lacks its functions";
            // Dropping both pointers when one is missing keeps the half-loaded case away from
            // callers.
            loaded = {};
        }
        return loaded;
    }();
    return detector;
}

QString trText(const char* text)
{
    // The context must stay the same as the one the translations are filed under, or the English
    // text is shown.
    return QCoreApplication::translate("TextTranslator", text);
}

// ISO 639-1 ⇄ the three-letter codes apertium names its pairs with.
const std::map<QString, QString>& threeLetterCodes()
{
    // Keyed by the two-letter code; canonicalCode() searches it the other way round, by value. A
    // language missing here keeps its three-letter code and so does not match its two-letter
    // spelling.
    static const std::map<QString, QString> codes{
        {"af", "afr"}, {"nl", "nld"}, {"an", "arg"}, {"ca", "cat"}, {"be", "bel"}, {"ru", "rus"}, {"it", "ita"},
        {"sc", "srd"}, {"da", "dan"}, {"no", "nor"}, {"nb", "nob"}, {"nn", "nno"}, {"en", "eng"}, {"es", "spa"},
        {"fr", "fra"}, {"mk", "mkd"}, {"sl", "slv"}, {"id", "ind"}, {"ms", "zlm"}, {"is", "isl"}, {"sv", "swe"},
        {"bg", "bul"}, {"oc", "oci"}, {"pl", "pol"}, {"pt", "por"}, {"uk", "ukr"}, {"ur", "urd"}, {"hi", "hin"},
        {"gl", "glg"}, {"eu", "eus"}, {"ro", "ron"}, {"eo", "epo"}, {"br", "bre"}, {"sh", "hbs"}};
    return codes;
}

// One spelling for a language: ISO 639-1 where there is one ("spa" and "es" are "es"); the
// Serbo-Croatian standards are one apertium language.
QString canonicalCode(QString code)
{
    // Case and region go first, then the aliases, then the table: "pt-BR" becomes "pt", "eng_US"
    // becomes "eng" and then "en", and "hr" becomes "sh". A code that is in neither place comes
    // back in lower case, and an empty one stays empty.
    code = code.toLower();
    code = code.section(u'_', 0, 0).section(u'-', 0, 0);
    if (code == QLatin1String("hr") || code == QLatin1String("sr") || code == QLatin1String("bs") || code == QLatin1String("hbs"))
        return QStringLiteral("sh");
    if (code.size() == 3)
        for (const auto& [two, three] : threeLetterCodes())
            if (three == code)
                return two;
    return code;
}

// The two codes must be in the form canonicalCode() returns, because packageFor() compares them as
// they stand: "eng" here would match nothing. Their order does not matter.
struct PackagedPair {
    const char* package;
    const char* first;
    const char* second;
};

// Pairs Debian 12 packages (each package translates both ways).
constexpr PackagedPair kPackagedPairs[] = {
    {"apertium-afr-nld", "af", "nl"},   {"apertium-arg-cat", "an", "ca"},   {"apertium-bel-rus", "be", "ru"},
    {"apertium-cat-ita", "ca", "it"},   {"apertium-cat-srd", "ca", "sc"},   {"apertium-dan-nor", "da", "no"},
    {"apertium-eng-cat", "en", "ca"},   {"apertium-eng-spa", "en", "es"},   {"apertium-fra-cat", "fr", "ca"},
    {"apertium-hbs-eng", "sh", "en"},   {"apertium-hbs-mkd", "sh", "mk"},   {"apertium-hbs-slv", "sh", "sl"},
    {"apertium-ind-zlm", "id", "ms"},   {"apertium-isl-eng", "is", "en"},   {"apertium-isl-swe", "is", "sv"},
    {"apertium-mkd-bul", "mk", "bg"},   {"apertium-mkd-eng", "mk", "en"},   {"apertium-nno-nob", "nn", "nb"},
    {"apertium-oci-fra", "oc", "fr"},   {"apertium-por-cat", "pt", "ca"},   {"apertium-rus-ukr", "ru", "uk"},
    {"apertium-spa-arg", "es", "an"},   {"apertium-spa-cat", "es", "ca"},   {"apertium-spa-ita", "es", "it"},
    {"apertium-srd-ita", "sc", "it"},   {"apertium-swe-dan", "sv", "da"},   {"apertium-swe-nor", "sv", "no"},
    {"apertium-urd-hin", "ur", "hi"},   {"apertium-en-gl", "en", "gl"},     {"apertium-es-gl", "es", "gl"},
    {"apertium-es-pt", "es", "pt"},     {"apertium-es-ro", "es", "ro"},     {"apertium-eu-en", "eu", "en"},
    {"apertium-eu-es", "eu", "es"},     {"apertium-fr-es", "fr", "es"},     {"apertium-pt-gl", "pt", "gl"},
    {"apertium-eo-en", "eo", "en"},     {"apertium-eo-es", "eo", "es"},     {"apertium-eo-fr", "eo", "fr"},
    {"apertium-eo-ca", "eo", "ca"},     {"apertium-br-fr", "br", "fr"},     {"apertium-oc-es", "oc", "es"}};

// The installed pair that goes from `source` to `target`, as apertium names it.
std::optional<QString> installedPair(const QStringList& pairs, const QString& source, const QString& target)
{
    // `source` and `target` must already be canonical. The pair is returned in its listed
    // spelling, since that is the name apertium has to be given. With "spa-eng_US" as the sole
    // pair from "es" to "en", the first loop passes over it and the second returns it.
    for (const QString& pair : pairs) {
        const QString from = canonicalCode(pair.section(u'-', 0, 0));
        const QString to = canonicalCode(pair.section(u'-', 1, 1));
        // A regional variant ("spa-eng_US") counts only when no plain pair does.
        if (from == source && to == target && !pair.contains(u'_'))
            return pair;
    }
    for (const QString& pair : pairs)
        if (canonicalCode(pair.section(u'-', 0, 0)) == source && canonicalCode(pair.section(u'-', 1, 1)) == target)
            return pair;
    return std::nullopt;
}

} // namespace

QString TranslationFailure::message() const
{
    switch (kind) {
    case Kind::notInstalled: return language + trText(" needs to be downloaded before it can be used.");
    case Kind::undetectableSource: return trText("The language of the selected text could not be identified.");
    case Kind::unsupported: return trText("The translator does not support this language pair.");
    case Kind::failed: return trText("The text could not be translated.");
    }
    return {};
}

QString languageDisplayName(const QString& identifier)
{
    // Works on the canonical code, so "spa" and "es_MX" are both named as "es" is.
    const QString code = canonicalCode(identifier);
    if (code == QLatin1String("sh"))
        return QStringLiteral("Serbo-Croatian");
    const QLocale locale(code);
    // QLocale falls back to the C locale for a name it does not know. The round trip also catches
    // a two-letter code that was resolved to some other language. In both cases the canonical code
    // itself is the name, as with "xx".
    if (locale.language() == QLocale::C || (code.size() == 2 && QLocale::languageToCode(locale.language()) != code))
        return code;
    // As the interface's language names it. Qt names a language only in its own words and in
    // English, so the interface's own language takes its own word and every other one its
    // English name (an English interface's own word being that name).
    if (locale.language() == QLocale().language() && locale.language() != QLocale::English
        && !locale.nativeLanguageName().isEmpty())
        return locale.nativeLanguageName();
    return QLocale::languageToString(locale.language());
}

bool languageDisplayOrder(const QString& a, const QString& b)
{
    // Compares by code unit, not by the locale's collation, so an accented capital sorts after
    // "Z".
    return languageDisplayName(a) < languageDisplayName(b);
}

std::optional<QString> TextTranslator::packageFor(const QString& source, const QString& target)
{
    // Either direction matches, whatever the spelling: "spa" to "en_GB" becomes "es" to "en" and
    // finds apertium-eng-spa.
    const QString s = canonicalCode(source), t = canonicalCode(target);
    for (const PackagedPair& pair : kPackagedPairs)
        if ((s == QLatin1String(pair.first) && t == QLatin1String(pair.second))
            || (s == QLatin1String(pair.second) && t == QLatin1String(pair.first)))
            return QString::fromLatin1(pair.package);
    return std::nullopt;
}

QStringList TextTranslator::supportedLanguages()
{
    // Gathers both sides of the table without repeats. The order follows the display names, so it
    // can differ from one default locale to another.
    QStringList languages;
    for (const PackagedPair& pair : kPackagedPairs)
        for (const char* code : {pair.first, pair.second})
            if (!languages.contains(QLatin1String(code)))
                languages << QString::fromLatin1(code);
    std::sort(languages.begin(), languages.end(), languageDisplayOrder);
    return languages;
}

std::optional<QString> TextTranslator::detectLanguage(const QString& text) const
{
    if (!m_backend.detect)
        return std::nullopt;
    // The preferences come as locale names such as "pt-BR"; without this step they would not match
    // a detected "pt".
    QStringList preferred;
    for (const QString& language : m_backend.preferredLanguages)
        preferred << canonicalCode(language);
    std::optional<QString> best;
    double bestScore = 0;
    for (const auto& [identifier, probability] : m_backend.detect(text)) {
        const QString code = canonicalCode(identifier);
        if (code.isEmpty() || code == QLatin1String("un") || code == QLatin1String("und"))
            continue;
        // A preferred language weighs twenty times as much: Spanish at 0.5 loses to a preferred
        // Portuguese at 0.45, which scores 9. The comparison is strict, so on a tie the earlier
        // hypothesis stays.
        const double score = probability * (preferred.contains(code) ? 20 : 1);
        if (!best || score > bestScore) {
            best = code;
            bestScore = score;
        }
    }
    return best;
}

std::expected<QString, TranslationFailure> TextTranslator::translate(const QString& text, const QString& targetLanguage) const
{
    using K = TranslationFailure::Kind;
    const auto source = detectLanguage(text);
    if (!source)
        return std::unexpected(TranslationFailure{K::undetectableSource, {}, {}});
    const QString target = canonicalCode(targetLanguage);
    // Tested before the pairs are listed: a text already in the target language comes back
    // unchanged and starts no translation. Regions do not count, so English into "en_GB" ends
    // here.
    if (*source == target)
        return text;
    const QStringList pairs = m_backend.installedPairs ? m_backend.installedPairs() : QStringList();
    if (auto pair = installedPair(pairs, *source, target)) {
        // Once a pair is installed, an empty result or a backend without `run` is a failure, not a
        // missing package.
        if (auto translated = m_backend.run ? m_backend.run(*pair, text) : std::nullopt)
            return *translated;
        return std::unexpected(TranslationFailure{K::failed, {}, {}});
    }
    const auto package = packageFor(*source, target);
    if (!package)
        return std::unexpected(TranslationFailure{K::unsupported, {}, {}});
    // The target is already present when another installed pair writes it: the source is missing.
    bool targetPresent = false;
    // Only pairs that write the target count. From Icelandic into English with "spa-eng"
    // installed, English is there and Icelandic is named as missing; with no pairs at all, the
    // target is named.
    for (const QString& pair : pairs)
        if (canonicalCode(pair.section(u'-', 1, 1)) == target && canonicalCode(pair.section(u'-', 0, 0)) != *source)
            targetPresent = true;
    return std::unexpected(TranslationFailure{K::notInstalled, languageDisplayName(targetPresent ? *source : target), *package});
}

TranslatorBackend TextTranslator::systemBackend()
{
    TranslatorBackend backend;
    backend.detect = [](const QString& text) {
        const LanguageDetector& cld2 = languageDetector();
        if (!cld2.detect)
            return std::vector<std::pair<QString, double>>();
        // Must stay a variable: CLD2 is given a pointer into these bytes.
        const QByteArray bytes = text.toUtf8();
        CLD2::Language languages[3];
        int percents[3] = {0, 0, 0};
        int textBytes = 0;
        bool reliable = false;
        // The `true` tells CLD2 that the bytes are plain text, not HTML. Its return value and
        // `reliable` are not consulted; the choice is left to the weighting in detectLanguage().
        cld2.detect(bytes.constData(), int(bytes.size()), true, languages, percents, &textBytes, &reliable);
        std::vector<std::pair<QString, double>> hypotheses;
        // CLD2 fills up to three places with the share of the text in each language, in percent:
        // 97 becomes 0.97. Unused places are skipped.
        for (int i = 0; i < 3; ++i)
            if (languages[i] != CLD2::UNKNOWN_LANGUAGE && percents[i] > 0)
                hypotheses.emplace_back(QString::fromLatin1(cld2.code(languages[i])), percents[i] / 100.0);
        return hypotheses;
    };
    backend.installedPairs = [] {
        ProcessSpec spec;
        spec.executable = "apertium";
        spec.arguments = {"-l"};
        spec.standardError = ProcessSpec::Stream::null;
        CaptureLimits limits;
        limits.timeLimit = std::chrono::seconds(10);
        auto run = runCaptured(spec, limits);
        QStringList pairs;
        // A program that is absent or fails gives an empty list, which translate() treats as no
        // pair installed. The list is asked for anew at every translation, so a pair installed
        // meanwhile is found without a restart.
        if (!run || !run->status.succeeded())
            return pairs;
        for (const QString& line : QString::fromUtf8(run->output).split(u'\n'))
            if (const QString pair = line.trimmed(); pair.contains(u'-'))
                pairs << pair;
        return pairs;
    };
    backend.run = [](const QString& pair, const QString& text) -> std::optional<QString> {
        // The file is removed when this object goes out of scope, so it has to outlive
        // runCaptured().
        QTemporaryFile input;
        // Without the flush, apertium could read a file that still lacks the buffered end of the
        // text.
        if (!input.open() || input.write(text.toUtf8()) < 0 || !input.flush())
            return std::nullopt;
        ProcessSpec spec;
        spec.executable = "apertium";
        // -u: unknown words as they are, without apertium's marks.
        spec.arguments = {"-u", pair.toStdString(), input.fileName().toStdString()};
        spec.standardError = ProcessSpec::Stream::null;
        CaptureLimits limits;
        limits.timeLimit = std::chrono::seconds(60);
        auto run = runCaptured(spec, limits);
        // A run that hit the time limit is a failure even if it wrote something, so a cut-off
        // translation is not returned.
        if (!run || !run->status.succeeded() || run->timedOut)
            return std::nullopt;
        QString output = QString::fromUtf8(run->output);
        // apertium ends its output with a line break the text may not have had.
        if (output.endsWith(u'\n') && !text.endsWith(u'\n'))
            output.chop(1);
        return output;
    };
    // Read once, when the backend is built; a translator made from it does not follow later locale
    // changes.
    backend.preferredLanguages = QLocale().uiLanguages();
    return backend;
}

} // namespace kv
