/*
 * Finds which installed applications open a MIME type or a link, from the desktop entries and the
 * association lists on disk. A query scans the application folders for entries, reads the lists
 * for the type and each type it inherits from, and merges both into one ordered list whose first
 * item is the default. Folders and lists are walked from the most to the least important, and the
 * first find wins, so the order of the folder lists decides the results. Nothing is cached: each
 * query reads the disk again.
 */
#include "extensions/management/extension_desktop_applications.h"

#include "platform/fd_io.h"

#include "launcher/apps/desktop_entry.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

namespace kv::extensions {

namespace {

// A file that gives no text and one that does not parse both end as nullopt, so callers handle
// them as one case.
std::optional<DesktopEntry> readEntry(const QString& path)
{
    const std::optional<QByteArray> text = readDesktopFile(path);
    return text ? DesktopEntry::parse(*text) : std::nullopt;
}

// An entry that is deleted ("Hidden") or is not an application opens nothing.
bool opensFiles(const DesktopEntry& entry)
{
    // An entry without a Type is taken as an application; only a different Type rules it out.
    const auto type = entry.string(QStringLiteral("Type"));
    return !entry.boolean(QStringLiteral("Hidden")) && (!type || *type == u"Application");
}

// One usable desktop entry found by scan(). The ID is what association lists refer to, the file is
// what callers get back.
struct Installed {
    QString id;
    QString file;
    QStringList mimeTypes;
    bool listed = true; // not "NoDisplay"
};

// Every desktop entry once by ID, the most important folder's copy winning (a hidden copy
// hides the ID).
std::vector<Installed> scan(const QStringList& folders, QHash<QString, qsizetype>& byID)
{
    // Positions in this vector are what byID stores, so it must keep its order once filled.
    std::vector<Installed> found;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        // Sorted, so that applications of equal standing keep one order between calls.
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString& file : std::as_const(files)) {
            // The ID is the path below the folder with dashes for slashes: "kde/foo.desktop"
            // becomes "kde-foo.desktop". The +1 skips the slash after the folder, so folders must
            // come without a trailing one.
            QString id = file.mid(folder.size() + 1);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Marked before the entry is read: a copy that is hidden or cannot be read still
            // shadows the copies in less important folders.
            seen.insert(id);
            const auto entry = readEntry(file);
            if (!entry || !opensFiles(*entry))
                continue;
            // Must come before the push_back, while the size is still the index the new element
            // will get.
            byID.insert(id, qsizetype(found.size()));
            found.push_back({id, file, entry->stringList(QStringLiteral("MimeType")), !entry->boolean(QStringLiteral("NoDisplay"))});
        }
    }
    return found;
}

// Makes "foo" and "foo.desktop" the same ID, so that IDs from lists and callers compare equal to
// those scan() builds.
QString withSuffix(const QString& id)
{
    return id.endsWith(QStringLiteral(".desktop")) ? id : id + QStringLiteral(".desktop");
}

// The type itself, then the types it inherits from ("text/x-csrc" is also "text/plain").
QStringList typeAndAncestors(const QString& mime)
{
    // Order matters to applicationsFor(), which ranks by position here. A type the MIME database
    // does not know stays alone in the list.
    QStringList types{mime};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
    if (type.isValid()) {
        if (type.name() != mime)
            types << type.name(); // an alias
        for (const QString& ancestor : type.allAncestors())
            if (!types.contains(ancestor))
                types << ancestor;
    }
    return types;
}

// A repeated item keeps its first, more important place.
void appendOnce(QStringList& list, const QString& item)
{
    if (!list.contains(item))
        list << item;
}

} // namespace

DesktopApplicationFolders DesktopApplicationFolders::fromEnvironment()
{
    DesktopApplicationFolders folders;
    folders.applications = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    folders.configs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The variable may name several desktops, as in "ubuntu:GNOME". They are lower-cased because
    // they become the start of file names such as "gnome-mimeapps.list".
    folders.desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    return folders;
}

// The reverse of desktopIDOfFile(): finds the file for an ID, given with or without its suffix.
std::optional<QString> DesktopApplications::desktopFileOfID(const QString& id) const
{
    // An empty ID becomes ".desktop", exactly 8 characters, and is refused by the length test
    // below.
    const QString name = withSuffix(id);
    // An ID is a file name: anything that could step out of the folders is no ID.
    if (name.size() <= 8 || name.contains(u'/') || name.contains(QChar(0)) || name.startsWith(u'.'))
        return std::nullopt;
    // "org.gnome-Foo.desktop" may also be "org.gnome/Foo.desktop": each dash may be a folder.
    QStringList candidates{name};
    QString nested = name;
    // Changes add up from left to right: "a-b-c.desktop" gives "a/b-c.desktop", then
    // "a/b/c.desktop". A dash at position 0 stops the loop, as it would leave an empty folder
    // name.
    for (qsizetype at = nested.indexOf(u'-'); at > 0; at = nested.indexOf(u'-', at + 1)) {
        nested[at] = u'/';
        // Refuses empty folder names and those starting with a dot, so "a-..-b" cannot turn into a
        // path through "..".
        if (!nested.contains(QStringLiteral("//")) && !nested.contains(QStringLiteral("/.")))
            candidates << nested;
    }
    // Folders are the outer loop: any spelling in a more important folder beats the plain one in a
    // lesser folder.
    for (const QString& folder : m_folders.applications)
        for (const QString& candidate : candidates) {
            const QString path = folder + u'/' + candidate;
            if (!QFileInfo(path).isFile())
                continue;
            const auto entry = readEntry(path);
            // Ends the search instead of trying the next folder, so a hidden copy hides the ID
            // here just as it does in scan().
            if (!entry || !opensFiles(*entry))
                return std::nullopt;
            return path;
        }
    return std::nullopt;
}

QString DesktopApplications::desktopIDOfFile(const QString& path) const
{
    for (const QString& folder : m_folders.applications)
        if (path.startsWith(folder + u'/')) {
            QString id = path.mid(folder.size() + 1);
            id.replace(u'/', u'-');
            return id;
        }
    // Outside the application folders there is no relative path to build an ID from, so the file
    // name serves.
    return QFileInfo(path).fileName();
}

// Candidate paths only, the most important first; associations() skips those it cannot open.
// Within a folder the lists of the current desktops precede the general one.
QStringList DesktopApplications::listFiles() const
{
    QStringList files;
    const auto add = [&](const QString& folder) {
        for (const QString& desktop : m_folders.desktops)
            files << folder + u'/' + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    };
    for (const QString& folder : m_folders.configs)
        add(folder);
    for (const QString& folder : m_folders.applications)
        add(folder);
    // The older name, read last.
    for (const QString& folder : m_folders.applications)
        files << folder + QStringLiteral("/defaults.list");
    return files;
}

// Collects what the lists say about exactly this type; inherited types are left to
// applicationsFor(), which calls this once for each.
DesktopApplications::Lists DesktopApplications::associations(const QString& mime) const
{
    Lists lists;
    // A removal holds for its own file and every less important one; an addition in a more
    // important file is not undone by a removal further down.
    QStringList removedSoFar;
    for (const QString& path : listFiles()) {
        QFile file;
        if (!openRegularFile(file, path)) // never a pipe in a list's place waited on
            continue;
        // Starts anew for each file, so lines before the first group header count for nothing.
        enum class Group { other, defaults, added, removed } group = Group::other;
        QStringList added, removed;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[')) {
                group = line == u"[Default Applications]"   ? Group::defaults
                        : line == u"[Added Associations]"   ? Group::added
                        : line == u"[Removed Associations]" ? Group::removed
                                                             : Group::other;
                continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0 || line.left(equals).trimmed() != mime)
                continue;
            // Lists usually end in ";", as in "text/plain=a.desktop;b.desktop;", and the empty
            // last piece is dropped.
            const QStringList ids = line.mid(equals + 1).trimmed().split(u';', Qt::SkipEmptyParts);
            switch (group) {
            case Group::defaults:
                for (const QString& id : ids)
                    appendOnce(lists.defaults, withSuffix(id.trimmed()));
                break;
            case Group::added:
                for (const QString& id : ids)
                    added << withSuffix(id.trimmed());
                break;
            case Group::removed:
                for (const QString& id : ids)
                    removed << withSuffix(id.trimmed());
                break;
            case Group::other:
                break;
            }
        }
        // Joined before the additions are tested, so a removal also beats an addition in the same
        // file, whichever line comes first. If a.desktop is removed in the first file and added in
        // the second, it stays out; the other way round it stays in.
        removedSoFar << removed;
        for (const QString& id : added)
            if (!removedSoFar.contains(id))
                appendOnce(lists.added, id);
    }
    // An ID may be here and in the additions too. applicationsFor() sets this list only against
    // the types an entry claims itself, so such an addition still counts.
    lists.removed = removedSoFar;
    return lists;
}

// Leaves out entries marked NoDisplay, which applicationsFor() does still offer.
QStringList DesktopApplications::allApplications() const
{
    QHash<QString, qsizetype> byID;
    QStringList files;
    for (const Installed& app : scan(m_folders.applications, byID))
        if (app.listed)
            files << app.file;
    return files;
}

QStringList DesktopApplications::applicationsFor(const QString& mime) const
{
    if (mime.isEmpty())
        return {};
    QHash<QString, qsizetype> byID;
    const std::vector<Installed> installed = scan(m_folders.applications, byID);
    QStringList files;
    const QStringList types = typeAndAncestors(mime);
    // Runs parallel to types: lists[i] belongs to types[i].
    std::vector<Lists> lists;
    for (const QString& type : types)
        lists.push_back(associations(type));
    const auto add = [&](const QString& id) {
        // Lists may name applications that are not installed; those have no place in byID and are
        // skipped.
        if (const auto it = byID.constFind(id); it != byID.constEnd())
            appendOnce(files, installed[*it].file);
    };
    // The type's own applications come before those of the types it inherits from, so a plain
    // text editor never becomes the default of an HTML file.
    for (qsizetype i = 0; i < types.size(); ++i) {
        for (const QString& id : lists[i].defaults)
            add(id);
        for (const QString& id : lists[i].added)
            add(id);
        // Last come the entries that claim the type in their own MimeType, in scan order, unless a
        // list removed them.
        for (const Installed& app : installed)
            if (app.mimeTypes.contains(types[i]) && !lists[i].removed.contains(app.id))
                appendOnce(files, app.file);
    }
    return files;
}

// Without a configured default, the first added or claiming application is taken.
std::optional<QString> DesktopApplications::defaultApplication(const QString& mime) const
{
    const QStringList files = applicationsFor(mime);
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

QString DesktopApplications::displayName(const QString& desktopFile, const QString& id)
{
    QString name;
    if (const auto entry = readEntry(desktopFile))
        name = entry->localeString(QStringLiteral("Name"), desktopEntryLocales(QLocale().uiLanguages())).value_or(QString());
    // No readable entry or no Name: the ID without its suffix stands in, "org.foo.desktop" giving
    // "org.foo".
    if (name.isEmpty()) {
        name = id;
        name.chop(name.endsWith(QStringLiteral(".desktop")) ? 8 : 0);
    }
    return name;
}

// Both name fields hold the same localized text, and the ID loses its suffix to become "bundleId".
QJsonObject DesktopApplications::record(const QString& desktopFile, const QString& id)
{
    QString bundleID = id;
    bundleID.chop(bundleID.endsWith(QStringLiteral(".desktop")) ? 8 : 0);
    const QString name = displayName(desktopFile, id);
    return {{"name", name}, {"localizedName", name}, {"path", desktopFile}, {"bundleId", bundleID}};
}

QString DesktopApplications::mimeTypeOfTarget(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    // A one-letter scheme is not taken for a link, and a file URL goes on to the path lookup.
    // "mailto:a" gives "x-scheme-handler/mailto", a form the association lists use like any other
    // type.
    if (url.isValid() && url.scheme().size() > 1 && !url.isLocalFile())
        return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    const QString path = url.isLocalFile() ? url.toLocalFile() : target;
    return QMimeDatabase().mimeTypeForFile(path).name();
}

} // namespace kv::extensions
