/*
 * Resolves the program's private folders, splits symbol names into search words and provides the
 * fixed categories and the settings link. The categories and the link are local statics, built at
 * the first call and shared by later ones, so a title from tr() keeps the language of that first
 * call.
 */
#include "core/user_directories.h"

#include "core/localized_text.h"

#include <QTextBoundaryFinder>

namespace kv {

std::expected<QString, QString> userDirectoryURL(const Paths& paths, UserDirectory directory, const QString& component)
{
    const QString base = directory == UserDirectory::applicationSupport ? paths.dataHome() : paths.cacheHome();
    if (base.isEmpty())
        return std::unexpected(QStringLiteral("The folder for the program's files is unknown."));
    // One folder name, never a path that leaves the base folder.
    if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
        || component.contains(QLatin1Char('/')) || component.contains(QChar(u'\0')))
        return std::unexpected(QStringLiteral("“%1” is not a folder name.").arg(component));
    return userDirectory(base, component);
}

QStringList symbolSearchWords(const QString& text)
{
    QStringList words;
    // Whole grapheme clusters are compared, so a space that carries a combining mark is two units
    // long and does not equal " ".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype wordStart = -1;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        const bool separator = cluster == u" " || cluster == u".";
        // For "a.b" the word opens at 0, the full stop at 1 closes it as "a", and "b" opens the
        // next at 2. A separator with no open word adds nothing, so no empty words arise.
        if (separator && wordStart >= 0) {
            words.append(text.mid(wordStart, start - wordStart));
            wordStart = -1;
        } else if (!separator && wordStart < 0) {
            wordStart = start;
        }
        start = end;
    }
    // A text that does not end in a separator leaves its last word open.
    if (wordStart >= 0)
        words.append(text.mid(wordStart));
    return words;
}

const SymbolCategory& SymbolCategory::suggested()
{
    static const SymbolCategory category{QString::fromLatin1(suggestedID), tr("Suggested")};
    return category;
}

const SymbolCategory& SymbolCategory::appImages()
{
    static const SymbolCategory category{QStringLiteral("kestrova.bundled"), QStringLiteral("Kestrova")};
    return category;
}

const SymbolCategory& SymbolCategory::all()
{
    static const SymbolCategory category{QStringLiteral("kestrova.all"), tr("All Symbols")};
    return category;
}

const QUrl& appleIntelligenceSettingsURL()
{
    static const QUrl url(QStringLiteral("kestrova://settings/ai"));
    return url;
}

} // namespace kv
