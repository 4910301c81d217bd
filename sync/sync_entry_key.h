#pragma once
// Launcher entry identifiers in a form that means the same on every computer: a snippet inside
// the snippets folder travels relative to it ("snippet:<relative path>"), a file inside the home
// folder relative to it ("file:~/…"); every other identifier travels as it is. A fresh value is
// made from the current folders each time a source needs one. Header-only: the launcher's
// sources use it without linking the sync library.

#include <QDir>
#include <QString>
#include <QUrl>

#include <optional>

namespace kv {

struct SyncEntryKey {
    QString snippetFolder;
    QString homeDirectory;

    QString portable(const QString& entryID) const;
    // Nothing when a received key would leave its folder ("..", ".", empty or NUL components).
    std::optional<QString> local(const QString& key) const;
};

namespace sync_entry_key_detail {

inline const QString kSnippetPrefix = QStringLiteral("snippet:");
inline const QString kHomePrefix = QStringLiteral("file:~/");

inline QString homeURL(const QString& home)
{
    QString path = QDir::cleanPath(home);
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// A relative path that stays inside the folder it is joined to.
inline bool isContainedRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    for (const QString& component : path.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace sync_entry_key_detail

inline QString SyncEntryKey::portable(const QString& entryID) const
{
    using namespace sync_entry_key_detail;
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

inline std::optional<QString> SyncEntryKey::local(const QString& key) const
{
    using namespace sync_entry_key_detail;
    if (key.startsWith(kSnippetPrefix)) {
        const QString rest = key.mid(kSnippetPrefix.size());
        if (rest.startsWith(QLatin1Char('/')))
            return key;
        if (!isContainedRelativePath(rest))
            return std::nullopt;
        return kSnippetPrefix + QDir::cleanPath(QDir(snippetFolder).filePath(rest));
    }
    if (key.startsWith(kHomePrefix)) {
        const QString rest = key.mid(kHomePrefix.size());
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
