#include "files/file_search_settings_edits.h"

#include "files/core/search_policy.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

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

namespace {

// A mount table's path with its octal escapes ("\\040" for a space) undone.
QString mountTablePath(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0'
            && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            bytes.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(field[i]);
        }
    }
    return QFile::decodeName(bytes);
}

// A disk, a network share or a user's own file system (sshfs, rclone): what a user may look
// for files on. A ZFS dataset names its pool, not a device, and is a file system of its own.
// An automount point (autofs) is one before anything is mounted on it, and the index does not
// cross into it either; the system's own, for binary formats below /proc, no one searches.
bool isUserFileSystem(QByteArrayView type, QByteArrayView source, const QString& point)
{
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "virtiofs", "fuseblk", "ceph", "glusterfs", "zfs"};
    for (const char* name : network)
        if (type == name)
            return true;
    if (type == "autofs")
        return !point.startsWith(u"/proc/") && !point.startsWith(u"/sys/") && !point.startsWith(u"/dev/");
    if (type.startsWith("fuse.")) // sshfs, rclone, encfs…; not the document portal
        return type != "fuse.portal" && type != "fuse.gvfsd-fuse";
    // Read-only package images (snaps) are no one's files.
    return source.startsWith("/dev/") && type != "squashfs";
}

bool pathIsBelowFolder(const QString& path, const QString& folder)
{
    return folder == u"/" ? path.size() > 1 && path.startsWith(u'/') : path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/';
}

} // namespace

QStringList unsearchedMounts(const QString& scope, const QStringList& scopes, const QByteArray& mountInfo, bool includesHidden)
{
    QStringList found;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // "36 35 98:0 /root /mount/point options… - type source options"
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> before = line.first(dash).split(' ');
        const QList<QByteArray> after = line.sliced(dash + 3).split(' ');
        if (before.size() < 5 || after.size() < 2)
            continue;
        const QString point = mountTablePath(before[4]);
        if (!pathIsBelowFolder(point, scope) || !isUserFileSystem(after[0], after[1], point))
            continue;
        if (!includesHidden && point.mid(scope == u"/" ? 0 : scope.size()).contains(QLatin1String("/.")))
            continue;
        // A scope of its own, or in one that is, is searched.
        if (std::any_of(scopes.begin(), scopes.end(), [&](const QString& other) { return other == point || (pathIsBelowFolder(point, other) && pathIsBelowFolder(other, scope)); }))
            continue;
        found.append(point);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // Of nested mounts the outer one: what is below it is reached once it is a scope.
    QStringList outermost;
    for (const QString& point : found)
        if (std::none_of(outermost.begin(), outermost.end(), [&](const QString& outer) { return pathIsBelowFolder(point, outer); }))
            outermost.append(point);
    return outermost;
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
