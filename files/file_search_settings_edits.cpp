#include "files/file_search_settings_edits.h"

#include "files/core/search_policy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace kv::files::FileSearchSettingsEdits {

namespace {

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString rootVolumeTitle()
{
    const QString label = QStorageInfo(QStringLiteral("/")).name();
    return label.isEmpty() ? QCoreApplication::translate("FileSearch", "Computer") : label;
}

QString scopeTitle(const QString& scope)
{
    return scope == QStringLiteral("/") ? rootVolumeTitle() : scope;
}

QStringList removeScope(const QStringList& scopes, const QString& scope)
{
    QStringList kept = scopes;
    kept.removeAll(scope);
    return kept;
}

QStringList addScopes(const QStringList& scopes, const QStringList& chosenPaths, const QString& homePath)
{
    return FileSearchPolicy::normalizedScopes(scopes + chosenPaths, homePath);
}

QStringList defaultScopes() { return {QStringLiteral("~")}; }

QSet<QString> missingScopes(const QStringList& scopes, const QString& homePath)
{
    QSet<QString> missing;
    const std::string home = homePath.toStdString();
    for (const QString& scope : scopes)
        if (!QFileInfo::exists(QString::fromStdString(FileSearchPolicy::resolveScope(scope, home))))
            missing.insert(scope);
    return missing;
}

std::optional<PatternLists> addPattern(const PatternLists& lists, const QString& text)
{
    const QString pattern = trimmedSpacesAndTabs(text);
    if (pattern.isEmpty())
        return std::nullopt;
    if (FileSearchIgnoreList::effectivePatterns(lists.user, lists.removedDefaults).contains(pattern))
        return std::nullopt;
    PatternLists changed = lists;
    if (FileSearchIgnoreList::defaultPatterns().contains(pattern))
        changed.removedDefaults.removeAll(pattern);
    else
        changed.user.append(pattern);
    return changed;
}

PatternLists removePattern(const PatternLists& lists, const QString& pattern)
{
    PatternLists changed = lists;
    if (FileSearchIgnoreList::defaultPatterns().contains(pattern))
        changed.removedDefaults.append(pattern);
    else
        changed.user.removeAll(pattern);
    return changed;
}

QString folderPattern(const QString& folderPath, const QString& homePath)
{
    const QString path = QDir::cleanPath(folderPath);
    const QString home = QDir::cleanPath(homePath);
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

bool isDefaultList(const PatternLists& lists)
{
    return FileSearchIgnoreList::effectivePatterns(lists.user, lists.removedDefaults) == FileSearchIgnoreList::defaultPatterns();
}

} // namespace kv::files::FileSearchSettingsEdits
