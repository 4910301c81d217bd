/*
 * Picks the interface language from stored preferences or the environment, writes the choice back
 * to the defaults and installs the matching translators. Tags flow from systemLanguages or the
 * defaults through resolveLanguage, which takes the first one match accepts and otherwise falls
 * back to English. applyInterfaceLanguageToProcess runs the whole chain and needs an existing
 * QCoreApplication, since the folder lookup and translator installation depend on it.
 */
#include "settings/app_language.h"

#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>

namespace kv {

namespace {

QString environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The "C." prefix catches untrimmed values such as "C.UTF-8", which systemLanguages passes in with
// the encoding still attached.
bool namesNoLanguage(const QString& tag)
{
    return tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX") || tag.startsWith(QLatin1String("C."));
}

std::optional<AppLanguage> match(QString tag)
{
    // "pt_BR.UTF-8@euro" -> "pt-BR"
    const qsizetype at = tag.indexOf(QLatin1Char('@'));
    if (at >= 0)
        tag.truncate(at);
    const qsizetype dot = tag.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        tag.truncate(dot);
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    // Checked after trimming, so "C.UTF-8" is rejected as "C" and "@euro" as an empty tag.
    if (namesNoLanguage(tag))
        return std::nullopt;
    const QStringList parts = tag.split(QLatin1Char('-'));
    const QString language = parts.first().toLower();
    // Script or region decides for Chinese: "zh_TW.UTF-8" becomes "zh-TW" and gives no match, so
    // the caller moves on to its next tag, while "zh", "zh-CN" and "zh-Hans" give Simplified.
    if (language == QLatin1String("zh")) {
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString p = parts[i].toLower();
            if (p == QLatin1String("hant") || p == QLatin1String("tw") || p == QLatin1String("hk") || p == QLatin1String("mo"))
                return std::nullopt;
        }
        return AppLanguage::chineseSimplified;
    }
    for (AppLanguage candidate : allCases<AppLanguage>()) {
        if (candidate == AppLanguage::chineseSimplified)
            continue;
        // Only the part before the first hyphen is compared, so "de-AT" and "de-CH" give the same
        // result.
        if (language == QLatin1String(rawValue(candidate).data(), static_cast<qsizetype>(rawValue(candidate).size())))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

// LANGUAGE is a colon-separated priority list and wins if at least one entry names a language. The
// other variables hold a single locale each and are consulted only after that.
QStringList systemLanguages()
{
    QStringList result;
    const QString language = environment("LANGUAGE");
    for (const QString& part : language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!namesNoLanguage(part))
            result.push_back(part);
    }
    if (!result.isEmpty())
        return result;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment(name);
        if (!value.isEmpty()) {
            if (!namesNoLanguage(value))
                result.push_back(value);
            // The first non-empty variable decides even when it names no language: LC_ALL=C with
            // LANG=pt_BR.UTF-8 returns an empty list.
            break;
        }
    }
    return result;
}

// Preferences that are present replace the system list entirely, so an empty or unmatched
// preference list yields English without looking at the system.
AppLanguage resolveLanguage(const std::optional<QStringList>& preferences, const QStringList& system)
{
    QStringList list;
    if (preferences)
        list = *preferences;
    else if (!system.isEmpty())
        list = QStringList{system.first()};
    for (const QString& tag : list) {
        if (auto found = match(tag))
            return *found;
    }
    return AppLanguage::english;
}

AppLanguage currentLanguage(const UserDefaults& defaults, const std::optional<QString>& bundleIdentifier,
                            const QStringList& system)
{
    std::optional<QStringList> own;
    // Only the presence of the identifier matters here; without one, stored preferences are
    // ignored and the system list decides.
    if (bundleIdentifier)
        own = defaults.stringArrayValue(QLatin1String(kLanguagesKey));
    return resolveLanguage(own, system);
}

// Stores the resolved language as a one-element list, replacing what the key held, so a longer
// preference list shrinks to the entry that was matched.
AppLanguage applyInterfaceLanguage(UserDefaults& defaults, const std::optional<QString>& bundleIdentifier,
                                   const QStringList& system)
{
    const AppLanguage language = currentLanguage(defaults, bundleIdentifier, system);
    const auto raw = rawValue(language);
    defaults.setValue(QLatin1String(kLanguagesKey),
                      DefaultsValue::stringArray({QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()))}));
    return language;
}

} // namespace kv

namespace kv {

namespace {

QString languageCode(AppLanguage language)
{
    const auto raw = rawValue(language);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Texts are keyed by their English wording: the build files every text of a catalogue under
// the one context kv::tr asks with, whatever context a file's own text helper asks with.
class WordingTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        // The qualified call reaches the base lookup instead of recursing into this override. A
        // null result means no entry was found, which is what triggers the second lookup under the
        // shared context.
        QString found = QTranslator::translate(context, sourceText, disambiguation, n);
        if (found.isNull())
            found = QTranslator::translate("Kestrova", sourceText, disambiguation, n);
        return found;
    }
};

} // namespace

// Order is priority: the loader stops at the first folder whose catalogue loads, so the embedded
// resources win over the installed directory.
QStringList translationFolders()
{
    return {QStringLiteral(":/i18n"), QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrova/translations")};
}

std::vector<AppLanguage> shippedLanguages(const QStringList& folders)
{
    std::vector<AppLanguage> shipped;
    for (AppLanguage language : allCases<AppLanguage>()) {
        const bool carried = std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
            return QFileInfo::exists(folder + QStringLiteral("/kestrova_") + languageCode(language) + QStringLiteral(".qm"));
        });
        // English is the texts' own wording: shown with or without a catalogue.
        if (language == AppLanguage::english || carried)
            shipped.push_back(language);
    }
    return shipped;
}

// An empty folder selects Qt's own translations directory. Returns true only when a catalogue was
// loaded, which tells the caller whether to install the translator.
bool loadToolkitCatalogue(QTranslator& translator, AppLanguage language, const QString& folder)
{
    // Qt's texts are English already; there is no catalogue for English.
    if (language == AppLanguage::english)
        return false;
    const QString place = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    return translator.load(QLocale(languageCode(language)), QStringLiteral("qtbase"), QStringLiteral("_"), place);
}

AppLanguage applyInterfaceLanguageToProcess(UserDefaults& defaults)
{
    const AppLanguage language = applyInterfaceLanguage(defaults, QStringLiteral("com.lornquist.kestrova"), systemLanguages());
    const QString code = languageCode(language);
    // Affects QLocale objects default-constructed from here on; existing ones keep their locale.
    QLocale::setDefault(QLocale(code));
    // Kept for the life of the process, as the application holds it by pointer.
    static WordingTranslator translator;
    for (const QString& folder : translationFolders()) {
        // If no folder has a loadable catalogue, nothing is installed and the texts appear in
        // their English wording.
        if (translator.load(QStringLiteral("kestrova_") + code, folder)) {
            QCoreApplication::installTranslator(&translator);
            break;
        }
    }
    // The toolkit's own dialogs (file pickers, standard buttons, text field menus) speak the
    // same language; a system without Qt's catalogues shows them in English.
    static QTranslator toolkit;
    // Qt searches the most recently installed translator first, so the toolkit catalogue answers
    // for its own contexts before WordingTranslator can apply its fallback.
    if (loadToolkitCatalogue(toolkit, language))
        QCoreApplication::installTranslator(&toolkit);
    return language;
}

} // namespace kv
