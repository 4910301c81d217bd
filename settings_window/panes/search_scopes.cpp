/*
 * Edits the list of search folders as plain values: functions that change it return a new list,
 * and the caller supplies the home folder and the existence check.
 */
#include "settings_window/panes/search_scopes.h"

#include "launcher/apps/application_scan.h"
#include "settings/app_settings.h"

namespace kv::SearchScopes {

const QStringList& defaults()
{
    static const QStringList list = defaultSearchScopes();
    return list;
}

QStringList add(const QStringList& scopes, const QStringList& chosenPaths, const QString& home)
{
    return abbreviatedPaths(scopes + chosenPaths, home);
}

QStringList remove(const QStringList& scopes, const QString& entry)
{
    QStringList kept = scopes;
    kept.removeAll(entry);
    return kept;
}

QString pathOf(const QString& entry, const QString& home)
{
    const QString path = normalizedFolderPath(entry);
    if (path == u"~")
        return home;
    // mid(1) keeps the slash: "~/Apps" with home "/home/me" becomes "/home/me/Apps". A path like
    // "~other" is left unchanged.
    if (path.startsWith(QStringLiteral("~/")))
        return home + path.mid(1);
    return path;
}

QSet<QString> missing(const QStringList& scopes, const QString& home, const std::function<bool(const QString&)>& exists)
{
    QSet<QString> result;
    for (const QString& entry : scopes)
        if (!exists(pathOf(entry, home)))
            result.insert(entry);
    return result;
}

} // namespace kv::SearchScopes
