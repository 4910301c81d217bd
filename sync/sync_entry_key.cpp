/*
 * Translates entry identifiers between this computer's absolute form and a portable one. Both
 * directions share the two prefixes, so what portable() shortens, local() expands again against
 * the current folders. An identifier outside both folders passes through either way unchanged, and
 * a received path that would climb out of its folder yields nothing.
 */
#include "sync/sync_entry_key.h"

#include <QDir>
#include <QUrl>

namespace kv {

namespace {

const QString kSnippetPrefix = QStringLiteral("snippet:");
const QString kHomePrefix = QStringLiteral("file:~/");

QString homeURL(const QString& home)
{
    QString path = QDir::cleanPath(home);
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// A relative path that stays inside the folder it is joined to.
bool isContainedRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

QString SyncEntryKey::portable(const QString& entryID) const
{
    if (entryID.startsWith(kSnippetPrefix)) {
        const QString rest = entryID.mid(kSnippetPrefix.size());
        const QString folder = QDir::cleanPath(snippetFolder) + QLatin1Char('/');
        if (rest.startsWith(folder))
            return kSnippetPrefix + rest.mid(folder.size());
        return entryID;
    }
    const QString home = homeURL(homeDirectory);
    if (entryID.startsWith(home))
        return kHomePrefix + entryID.mid(home.size());
    return entryID;
}

std::optional<QString> SyncEntryKey::local(const QString& key) const
{
    if (key.startsWith(kSnippetPrefix)) {
        const QString rest = key.mid(kSnippetPrefix.size());
        // portable() leaves a snippet outside the folder absolute, so an absolute path here is
        // already in its final form.
        if (rest.startsWith(QLatin1Char('/')))
            return key;
        if (!isContainedRelativePath(rest))
            return std::nullopt;
        return kSnippetPrefix + QDir::cleanPath(QDir(snippetFolder).filePath(rest));
    }
    if (key.startsWith(kHomePrefix)) {
        const QString rest = key.mid(kHomePrefix.size());
        // The check runs on the decoded path, so "%2e%2e" is caught as "..", while the result
        // keeps the encoded text.
        QString relative = QUrl::fromPercentEncoding(rest.toUtf8());
        if (relative.endsWith(QLatin1Char('/')))
            relative.chop(1); // a favourite folder
        if (!isContainedRelativePath(relative))
            return std::nullopt;
        return homeURL(homeDirectory) + rest;
    }
    return key;
}

} // namespace kv
