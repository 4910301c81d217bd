/*
 * Turns the desktop entries below the XDG data folders and the user's own folders into launcher
 * entries, with a matching list that ties windows to them. scanApplications lists candidate files
 * in order of precedence, reads them on a small thread pool or takes them over from the previous
 * cache, then filters them and builds the entries in list order on one thread. A digest of the
 * files that passed the filters lets a repeated scan stop before it builds anything.
 * ApplicationScanner holds the cache between scans, lends it to the worker as a shared const
 * object and replaces it when the result arrives. Its two flags keep one scan running at a time
 * and fold requests made meanwhile into one more pass.
 */
#include "launcher/apps/application_scan.h"

#include "launcher/app_index.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/localization_candidates.h"
#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/name_order.h"
#include "platform/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringBuilder>
#include <QThread>
#include <QThreadPool>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace kv {

// Works inwards from both ends, so spaces inside a name survive: " /opt/my apps// " gives "/opt/my
// apps". "///" shrinks to "/", and blank text gives an empty string, which the scope loops take as
// no folder.
QString normalizedFolderPath(const QString& path)
{
    qsizetype start = 0, end = path.size();
    while (start < end && (path[start] == u' ' || path[start] == u'\t'))
        ++start;
    while (end > start && (path[end - 1] == u' ' || path[end - 1] == u'\t'))
        --end;
    QString out = path.mid(start, end - start);
    while (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    return out;
}

QStringList abbreviatedPaths(const QStringList& paths, const QString& home)
{
    QStringList out;
    const QString homePrefix = normalizedFolderPath(home);
    for (const QString& raw : paths) {
        QString path = normalizedFolderPath(raw);
        // The "/" after the prefix keeps a neighbour out: with home "/home/ann", "/home/ann/apps"
        // becomes "~/apps" while "/home/anna" stays. A home of "/" folds nothing.
        if (!homePrefix.isEmpty() && homePrefix != u"/"
            && (path == homePrefix || path.startsWith(homePrefix + u'/')))
            path = u'~' + path.mid(homePrefix.size());
        // Compared after folding, so "/home/ann/apps/" and "~/apps" count as one, and the first
        // keeps its place.
        if (!path.isEmpty() && !out.contains(path))
            out.append(path);
    }
    return out;
}

// With root "/usr/share/applications", the file "kde/konsole.desktop" below it gets
// "kde-konsole.desktop". The root is cut off by length without a comparison, so filePath must
// begin with exactly that text.
QString desktopFileID(const QString& root, const QString& filePath)
{
    QString relative = filePath.mid(root.size());
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    relative.replace(u'/', u'-');
    return relative;
}

namespace {

// An ID's "-" may stand for a folder below the root: "kde-konsole" is "kde/konsole.desktop" or
// "kde-konsole.desktop".
bool desktopFileBelow(const QString& folder, QStringView rest)
{
    if (QFileInfo(folder % u'/' % rest % QStringLiteral(".desktop")).isFile())
        return true;
    // Tries each dash as a folder boundary: "org-kde-app" looks for "kde-app" below "org", then
    // for "app" below "org-kde". The loop ends at -1, when no dash is left, and at 0, where the
    // folder name would be empty.
    for (qsizetype dash = rest.indexOf(u'-'); dash > 0; dash = rest.indexOf(u'-', dash + 1)) {
        const QString sub = folder % u'/' % rest.left(dash);
        // Descends only into folders that exist, and the rest gets shorter with each level, so the
        // search ends.
        if (QFileInfo(sub).isDir() && desktopFileBelow(sub, rest.mid(dash + 1)))
            return true;
    }
    return false;
}

} // namespace

// Asks the file system anew at each call and uses no cache, so the answer does not depend on a
// scan having run.
bool isDesktopFileInstalled(const QString& bundleID, const ApplicationScanInput& where)
{
    // desktopFileID leaves no "/" in an ID. One that came in here would be read as a path, so that
    // "../x" would look outside the root.
    if (bundleID.isEmpty() || bundleID.contains(u'/'))
        return false;
    QStringList roots;
    if (!where.dataHome.isEmpty())
        roots.append(where.dataHome + QStringLiteral("/applications"));
    for (const QString& dir : where.dataDirs)
        roots.append(normalizedFolderPath(dir) + QStringLiteral("/applications"));
    for (const QString& scope : where.userScopes) {
        QString folder = normalizedFolderPath(scope);
        // Undoes the "~" that abbreviatedPaths writes: with home "/home/ann", "~/apps" becomes
        // "/home/ann/apps".
        if (folder.startsWith(u'~'))
            folder = normalizedFolderPath(where.home) + folder.mid(1);
        if (!folder.isEmpty())
            roots.append(folder);
    }
    return std::any_of(roots.begin(), roots.end(), [&](const QString& root) { return desktopFileBelow(root, bundleID); });
}

ApplicationScanInput ApplicationScanInput::fromEnvironment()
{
    ApplicationScanInput input;
    input.home = qEnvironmentVariable("HOME");
    input.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset here and for XDG_DATA_DIRS below, so both cases give the
    // default folders.
    if (input.dataHome.isEmpty())
        input.dataHome = input.home + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    // The order is kept because it decides precedence: the first folder that holds an ID supplies
    // it.
    input.dataDirs = dirs.split(u':', Qt::SkipEmptyParts);
    // When the variable is unset the list is empty, and entries that carry an OnlyShowIn list are
    // then left out of the scan.
    input.currentDesktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    input.searchPath = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    // Compared with the owner of files found in the user's folders.
    input.userID = ::getuid();
    return input;
}

namespace {

struct FoundDesktopFile {
    QString id;   // with ".desktop"
    QString path;
    // Makes the reader check the file's owner and mode before it opens the file.
    bool fromUserScope = false;
    // The resolved path when the file itself is no link (its folder is resolved already);
    // empty when it must be resolved.
    QString knownRealPath;
};

struct ListedDesktopFile {
    QString id;
    QString path;
    QString knownRealPath;
};

// Lists the ".desktop" files below `folder` (at most `depth` folders down; -1: no limit), in
// name order, skipping hidden names and folders already visited through a link.
void listDesktopFiles(const QString& root, const QString& folder, int depth, QSet<QString>& visited,
                      std::vector<ListedDesktopFile>& out)
{
    const QByteArray encoded = QFile::encodeName(folder);
    char resolved[PATH_MAX];
    // Fails for a folder that does not exist, which then simply adds no files.
    if (!::realpath(encoded.constData(), resolved))
        return;
    const QString real = QFile::decodeName(resolved);
    if (visited.contains(real))
        return;
    // Marked before the children are walked, so a link that leads back to a folder above ends
    // there instead of recursing without end.
    visited.insert(real);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return;
    struct Child {
        QString name;
        bool isDirectory;
        bool isLink;
        bool operator<(const Child& other) const { return name < other.name; }
    };
    // The children are gathered and the folder closed before any descent, so one directory handle
    // is open at a time however deep the tree is.
    std::vector<Child> children;
    while (const dirent* item = ::readdir(dir)) {
        // Drops "." and ".." along with the hidden names.
        if (item->d_name[0] == '.')
            continue;
        bool isDirectory = item->d_type == DT_DIR;
        bool isLink = item->d_type == DT_LNK;
        // Some file systems do not report the type with the name, so it is asked for. The link
        // itself is looked at, not its target, or links would go unnoticed.
        if (item->d_type == DT_UNKNOWN) {
            struct stat own;
            if (::fstatat(::dirfd(dir), item->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isLink = S_ISLNK(own.st_mode);
            isDirectory = S_ISDIR(own.st_mode);
        }
        // A link counts as what it leads to. A broken one fails the call and is skipped.
        if (isLink) {
            struct stat st;
            if (::fstatat(::dirfd(dir), item->d_name, &st, 0) != 0)
                continue;
            isDirectory = S_ISDIR(st.st_mode);
        }
        children.push_back({QFile::decodeName(item->d_name), isDirectory, isLink});
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes the choice between two files of one ID repeatable,
    // and also the fingerprint, which depends on the order of its fields.
    std::sort(children.begin(), children.end());
    // The paths are kept (by the cache and the entries): each is made at its exact size.
    for (const Child& child : children) {
        const QString path = folder % u'/' % child.name;
        if (child.isDirectory) {
            // A depth of 0 stops the descent and a negative one is passed on unchanged. With 1,
            // the direct subfolders are listed but nothing below them.
            if (depth != 0)
                listDesktopFiles(root, path, depth < 0 ? depth : depth - 1, visited, out);
        } else if (child.name.endsWith(QLatin1String(".desktop"))) {
            // Most folders are reached through no link: the real path is then the path itself
            // and shares its text.
            QString realPath = child.isLink ? QString() : real == folder ? path : QString(real % u'/' % child.name);
            // root stays the folder the walk began in, so the ID spans all levels. An empty real
            // path marks a link, which readFound resolves later.
            out.push_back({desktopFileID(root, path), path, std::move(realPath)});
        }
    }
}

// The mask bit tells whether the file system supplied a birth time. Without it the field holds no
// usable value, so none is returned.
std::optional<WallTime> birthTimeOf(const struct statx& sx)
{
    if (!(sx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(sx.stx_btime.tv_sec) + std::chrono::nanoseconds(sx.stx_btime.tv_nsec)));
}

// One mark of the four is enough. A panel is kept even with NoDisplay set and is listed after the
// applications. The id still ends in ".desktop" here, which does not matter because only its
// beginning is compared.
bool isSettingsPanel(const QString& id, const DesktopEntry& entry)
{
    if (entry.contains(QStringLiteral("X-GNOME-Settings-Panel")))
        return true;
    const QStringList categories = entry.stringList(QStringLiteral("Categories"));
    if (categories.contains(QStringLiteral("X-XFCE-SettingsDialog")))
        return true;
    if (id.startsWith(QLatin1String("kcm_")) || id.startsWith(QLatin1String("kcm-")))
        return true;
    return entry.stringList(QStringLiteral("X-KDE-ServiceTypes")).contains(QStringLiteral("KCModule"));
}

// Returns a record on failure too, with the stamp set and readable false, so that an unusable file
// is cached and not parsed again until it changes. The caller fills in realPath, device and inode.
ScannedDesktopFile readDesktopFile(const QString& id, const QString& path, const QStringList& locales,
                                   qint64 modifiedNs, qint64 size, std::optional<WallTime> bornAt)
{
    ScannedDesktopFile file;
    file.modifiedNs = modifiedNs;
    file.size = size;
    // Desktop entries are small; a file past this is not one. The size looked at is the name's:
    // what is read is judged again once open, so a FIFO or a bigger file swapped in since
    // neither holds the scan nor is read past the limit.
    if (size > kMaximumDesktopFileBytes)
        return file;
    // The qualifier picks the function declared directly in kv. A bare name would find the one
    // being defined here, which hides it.
    const std::optional<QByteArray> text = kv::readDesktopFile(path);
    if (!text)
        return file;
    const auto entry = DesktopEntry::parse(*text);
    if (!entry)
        return file;
    file.readable = true;
    file.isApplication = entry->string(QStringLiteral("Type")) == u"Application";
    file.hidden = entry->boolean(QStringLiteral("Hidden"));
    file.noDisplay = entry->boolean(QStringLiteral("NoDisplay"));
    file.onlyShowIn = entry->stringList(QStringLiteral("OnlyShowIn"));
    file.notShowIn = entry->stringList(QStringLiteral("NotShowIn"));
    file.tryExec = entry->string(QStringLiteral("TryExec")).value_or(QString());
    file.untranslatedName = entry->string(QStringLiteral("Name")).value_or(QString()).trimmed();
    // One entry is found under every name it has in the user's languages.
    QSet<QString> nameKeys;
    QStringList names;
    // Follows the user's order of languages. With "de" and "fr", Name[de]=Dateien and
    // Name[fr]=Fichiers give the name "Dateien" and the other name "Fichiers".
    for (const QString& locale : locales)
        if (const auto localized = entry->string(QStringLiteral("Name[") + locale + u']'))
            if (const QString trimmed = localized->trimmed(); !trimmed.isEmpty())
                appendUniqueName(trimmed, nameKeys, names);
    // takeFirst also removes the name from the list, so the remaining ones must be stored after
    // this line.
    file.name = names.isEmpty() ? file.untranslatedName : names.takeFirst();
    file.otherNames = names;
    if (const auto generic = entry->localeString(QStringLiteral("GenericName"), locales); generic && !generic->trimmed().isEmpty())
        file.keywords.append(generic->trimmed());
    for (const QString& keyword : entry->localeStringList(QStringLiteral("Keywords"), locales))
        if (!keyword.trimmed().isEmpty())
            file.keywords.append(keyword.trimmed());
    if (const auto argv = expandExec(entry->string(QStringLiteral("Exec")).value_or(QString())); argv) {
        // Keeps what follows the last "/": "/usr/bin/gimp" gives "gimp". A program ending in "/"
        // gives an empty name and adds no keyword.
        file.program = argv->front().section(u'/', -1);
        if (!file.program.isEmpty())
            file.keywords.append(file.program);
    }
    file.icon = entry->string(QStringLiteral("Icon")).value_or(QString());
    file.startupWMClass = entry->string(QStringLiteral("StartupWMClass")).value_or(QString());
    file.isSettingsPanel = isSettingsPanel(id, *entry);
    file.actions = desktopActions(*text, *entry, locales);
    file.bornAt = bornAt;
    return file;
}

// An empty list meets nothing. That suits NotShowIn, but an empty OnlyShowIn means no restriction,
// so the caller tests for that first.
bool intersects(const QStringList& a, const QStringList& b)
{
    for (const QString& item : a)
        if (b.contains(item, Qt::CaseInsensitive))
            return true;
    return false;
}

// An entry without TryExec passes. A value with "/" is checked as a path, a bare name in each
// folder of the search path.
bool tryExecFound(const QString& tryExec, const QStringList& searchPath)
{
    if (tryExec.isEmpty())
        return true;
    if (tryExec.contains(u'/'))
        return ::access(QFile::encodeName(tryExec).constData(), X_OK) == 0;
    for (const QString& folder : searchPath) {
        const QByteArray candidate = QFile::encodeName(folder + u'/' + tryExec);
        struct stat st;
        // The type is checked as well because access with X_OK also succeeds for a folder that may
        // be entered.
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.constData(), X_OK) == 0)
            return true;
    }
    return false;
}

QString locationOf(const QString& path, const QString& home)
{
    // Drops the file name. A file directly below "/" leaves an empty string, which becomes "/"
    // again.
    QString folder = normalizedFolderPath(path.section(u'/', 0, -2));
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    const QString homePrefix = normalizedFolderPath(home);
    if (!homePrefix.isEmpty() && homePrefix != u"/" && (folder == homePrefix || folder.startsWith(homePrefix + u'/')))
        folder = u'~' + folder.mid(homePrefix.size());
    return folder;
}

// Orders by name, then puts the primary installation before its copies, then goes by ID. The IDs
// are real paths and differ, so the order does not vary between scans although std::sort is not
// stable.
void sortScannedEntries(std::vector<AppEntry>& entries)
{
    const NameOrder::CaseInsensitiveCollator collator;
    const auto isPrimary = [](const AppEntry& e) { return !e.primaryInstallationID || *e.primaryInstallationID == e.id; };
    std::sort(entries.begin(), entries.end(), [&](const AppEntry& a, const AppEntry& b) {
        if (const int c = collator.compare(a.name, b.name); c != 0)
            return c < 0;
        if (isPrimary(a) != isPrimary(b))
            return isPrimary(a);
        return a.id < b.id;
    });
}

// Applications that share a folded name get their folder as subtitle, so the rows differ.
// Desktop entries carry no application version (their Version key is the format's).
void markNameClashes(std::vector<AppEntry>& entries, const QString& home)
{
    QHash<QString, int> groupSizes;
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const AppEntry& entry : entries) {
        keys.push_back(FuzzyMatch::Query(entry.name).text);
        ++groupSizes[keys.back()];
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        AppEntry& entry = entries[i];
        // The folder goes away only when the name is unique and the entry has no second
        // installation. Copies of one ID may carry different names and still need telling apart.
        if (groupSizes.value(keys[i]) == 1 && !entry.primaryInstallationID)
            entry.subtitle.reset();
        else
            entry.subtitle = locationOf(entry.url.toLocalFile(), home);
    }
}

// A field of the scan's fingerprint, its length first, so that no two lists of fields feed the
// same bytes.
void addToDigest(QCryptographicHash& digest, QStringView text)
{
    // Without the length, the fields "ab", "c" and "a", "bc" would both feed "abc".
    const qint64 length = text.size();
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))));
}

void addToDigest(QCryptographicHash& digest, qint64 number)
{
    // Numbers have a fixed width and need no length before them.
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(&number), sizeof number));
}

// Looking at and reading a few hundred small files is bound by the system calls: four threads
// read them as fast as one for each processor, and fewer threads that ever ran leave fewer idle
// stacks and allocation arenas behind. The pool lets its threads go soon after a scan.
QThreadPool& readingPool()
{
    // Made at first use and not deleted, so no pool destructor waits for threads while the process
    // exits.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::min(4, QThread::idealThreadCount()));
        made->setExpiryTimeout(2000);
        return made;
    }();
    return *pool;
}

} // namespace

ApplicationScanResult scanApplications(const ApplicationScanInput& input)
{
    auto cache = std::make_shared<DesktopFileCache>();
    cache->locales = input.locales;
    // Names and keywords were picked for one list of languages, so readings made for another list
    // cannot be taken over.
    const bool reuse = input.previous && input.previous->locales == input.locales;

    std::vector<FoundDesktopFile> found;
    QSet<QString> seenIDs;
    QStringList roots;
    // Comes before the system folders, so the user's copy of an ID replaces theirs, and one marked
    // Hidden removes the application.
    if (!input.dataHome.isEmpty())
        roots.append(input.dataHome + QStringLiteral("/applications"));
    for (const QString& dir : input.dataDirs)
        roots.append(normalizedFolderPath(dir) + QStringLiteral("/applications"));
    QSet<QString> visitedRoots;
    for (const QString& root : roots) {
        // Fresh for each root: a folder that two roots reach through links is listed for both,
        // with the ID it has below each.
        QSet<QString> visited;
        std::vector<ListedDesktopFile> files;
        char resolved[PATH_MAX];
        // Skips roots that do not exist and a folder already walked under another spelling or
        // through a link.
        if (!::realpath(QFile::encodeName(root).constData(), resolved) || visitedRoots.contains(QFile::decodeName(resolved)))
            continue;
        visitedRoots.insert(QFile::decodeName(resolved));
        listDesktopFiles(root, root, -1, visited, files);
        for (ListedDesktopFile& file : files) {
            // The first file of an ID wins, even one that hides it.
            if (seenIDs.contains(file.id))
                continue;
            seenIDs.insert(file.id);
            found.push_back({std::move(file.id), std::move(file.path), false, std::move(file.knownRealPath)});
        }
    }
    // No check for seen IDs here: a second file of the same ID is a further installation and is
    // tied to the first one below.
    for (const QString& scope : input.userScopes) {
        QString folder = normalizedFolderPath(scope);
        if (folder.startsWith(u'~'))
            folder = normalizedFolderPath(input.home) + folder.mid(1);
        if (folder.isEmpty())
            continue;
        QSet<QString> visited;
        std::vector<ListedDesktopFile> files;
        listDesktopFiles(folder, folder, 1, visited, files);
        for (ListedDesktopFile& file : files)
            found.push_back({std::move(file.id), std::move(file.path), true, std::move(file.knownRealPath)});
    }

    // Each file is looked at and read on its own, several at a time; what follows depends on
    // their order and runs in it.
    struct FileReading {
        std::shared_ptr<const ScannedDesktopFile> file; // none: not a regular file, or not trusted
        qint64 modifiedNs = 0;
        qint64 size = 0;
    };
    // Each task writes to its own slot, so no lock is needed. Neither this vector nor found may
    // change size while the tasks run.
    std::vector<FileReading> readings(found.size());
    auto readFound = [&](FileReading& reading) {
        // The slot's address gives its index, which is also that of the file in found.
        const FoundDesktopFile& item = found[std::size_t(&reading - readings.data())];
        const QByteArray encoded = QFile::encodeName(item.path);
        struct statx sx;
        // Follows links, so a link to a regular file passes. Returning early leaves the slot
        // without a file, and the loop below skips it.
        if (::statx(AT_FDCWD, encoded.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || !S_ISREG(sx.stx_mode))
            return;
        // A folder the user added may hold files others can change: trust only the user's own
        // files and root's, and none that another account could rewrite.
        if (item.fromUserScope
            && ((sx.stx_uid != input.userID && sx.stx_uid != 0) || (sx.stx_mode & (S_IWGRP | S_IWOTH))))
            return;
        // Nanoseconds since 1970 fit into 64 signed bits until the year 2262.
        const qint64 modifiedNs = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
        const qint64 size = qint64(sx.stx_size);
        const quint64 device = quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        reading.modifiedNs = modifiedNs;
        reading.size = size;
        // Stands after the owner and mode check on purpose: changing a file's mode leaves its
        // modification time alone, so a cached reading must not get past that check.
        if (reuse) {
            const auto it = input.previous->files.constFind(item.path);
            // Device and inode are compared too, since a file moved over the old one can have the
            // same time and size.
            if (it != input.previous->files.constEnd() && (*it)->modifiedNs == modifiedNs && (*it)->size == size
                && (*it)->device == device && (*it)->inode == quint64(sx.stx_ino)) {
                reading.file = *it;
                return;
            }
        }
        ScannedDesktopFile read = readDesktopFile(item.id, item.path, input.locales, modifiedNs, size, birthTimeOf(sx));
        if (!item.knownRealPath.isEmpty()) {
            read.realPath = item.knownRealPath;
        } else {
            char resolved[PATH_MAX];
            // Falls back to the path as found when it cannot be resolved, for instance because the
            // file has just gone.
            read.realPath = ::realpath(encoded.constData(), resolved) ? QFile::decodeName(resolved) : item.path;
        }
        read.device = device;
        read.inode = sx.stx_ino;
        reading.file = std::make_shared<const ScannedDesktopFile>(std::move(read));
    };
    // The loop below reads all slots, so it relies on this call returning only once the tasks are
    // done.
    forEachInParallel(readingPool(), readings, readFound);

    // By path: entries of the hash move as it grows, so no pointer into it is kept.
    struct KeptFile {
        // Points into found, which must stay unchanged from here on.
        const FoundDesktopFile* found;
    };
    std::vector<KeptFile> kept;
    // The fingerprint is kept as long as the cache: a digest, not the text of every path.
    QCryptographicHash fingerprint(QCryptographicHash::Blake2b_256);
    // Subtitles write the home folder as "~", so another home must lead to new entries.
    addToDigest(fingerprint, input.home);
    QSet<QString> seenPaths;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundDesktopFile& item = found[i];
        FileReading& reading = readings[i];
        if (!reading.file)
            continue;
        const qint64 modifiedNs = reading.modifiedNs;
        const qint64 size = reading.size;
        // Stored before the filters, so that rejected files are not parsed again next time. The
        // raw pointer leads to the shared reading and not into the hash, so it outlasts a rehash.
        const ScannedDesktopFile* file = cache->files.insert(item.path, std::move(reading.file)).value().get();
        if (seenPaths.contains(file->realPath))
            continue;
        // Marked before the filters as well: a hidden file also shuts out later paths that lead to
        // it. Since the XDG folders come first, a user folder overlapping them adds no repeats.
        seenPaths.insert(file->realPath);

        if (!file->readable || !file->isApplication || file->hidden)
            continue;
        if (file->noDisplay && !file->isSettingsPanel)
            continue;
        if (!file->onlyShowIn.isEmpty() && !intersects(file->onlyShowIn, input.currentDesktops))
            continue;
        if (intersects(file->notShowIn, input.currentDesktops))
            continue;
        // Checked in every scan and not cached, because a program can come or go without any
        // change to its desktop file.
        if (!tryExecFound(file->tryExec, input.searchPath))
            continue;
        kept.push_back({&item});
        // Only files that passed are fed in, so a program named by TryExec that appears or
        // vanishes changes the digest too.
        addToDigest(fingerprint, item.id);
        addToDigest(fingerprint, item.path);
        addToDigest(fingerprint, modifiedNs);
        addToDigest(fingerprint, size);
        addToDigest(fingerprint, file->realPath);
    }
    cache->fingerprint = fingerprint.result();
    // The languages are not part of the digest, so equal digests count only together with reuse.
    // The new cache is handed back all the same.
    if (reuse && input.previous->fingerprint == cache->fingerprint)
        return {{}, {}, std::move(cache), true};

    std::vector<AppEntry> applications, panels;
    applications.reserve(kept.size());
    QHash<QString, QString> firstPathOfID;
    for (const KeptFile& keptFile : kept) {
        const FoundDesktopFile& item = *keptFile.found;
        const ScannedDesktopFile* file = cache->files.value(item.path).get();
        AppEntry entry;
        entry.id = file->realPath;
        QString bundleID = item.id;
        // sizeof counts the closing zero: 9 - 1 leaves the 8 characters of ".desktop".
        bundleID.chop(int(sizeof(".desktop") - 1));
        entry.name = file->name.isEmpty() ? bundleID : file->name;
        entry.url = QUrl::fromLocalFile(item.path);
        entry.bundleID = bundleID;
        entry.kind = file->isSettingsPanel ? AppEntry::Kind::systemSettings : AppEntry::Kind::application;
        for (const QString& other : file->otherNames)
            entry.addAlternateTitle(other);
        if (!file->untranslatedName.isEmpty())
            entry.addAlternateTitle(file->untranslatedName);
        entry.keywords = file->keywords;
        // The fixed seed gives an unchanged file the same stamp in the next scan, while a new time
        // or size gives a different one.
        entry.iconStamp = qint64(qHashMulti(0, file->modifiedNs, file->size, item.path));
        entry.installedAt = file->bornAt;
        if (file->isSettingsPanel) {
            panels.push_back(std::move(entry));
            continue;
        }
        // Of the files A, B and C with one ID, B and C get A's entry ID as primary, and A gets its
        // own once B is met. A file without copies keeps none.
        if (const auto it = firstPathOfID.constFind(item.id); it != firstPathOfID.constEnd()) {
            entry.primaryInstallationID = *it;
            for (AppEntry& earlier : applications)
                if (earlier.id == *it)
                    earlier.primaryInstallationID = earlier.id;
        } else {
            firstPathOfID.insert(item.id, entry.id);
        }
        applications.push_back(std::move(entry));
    }

    markNameClashes(applications, input.home);
    sortScannedEntries(applications);
    sortScannedEntries(panels);
    // Panels go last whatever their names, and they get no folder subtitle since only applications
    // went through markNameClashes.
    for (AppEntry& panel : panels)
        applications.push_back(std::move(panel));
    std::vector<ApplicationIdentity> identities;
    identities.reserve(applications.size());
    for (const AppEntry& entry : applications) {
        // Relies on the URL giving back the exact path that is the cache's key, as an absent key
        // would yield a null pointer.
        const ScannedDesktopFile& file = *cache->files.value(entry.url.toLocalFile());
        identities.push_back({entry.id, *entry.bundleID, file.startupWMClass, file.program, file.icon, file.actions});
    }
    // The identities were copied from the entries above, which had to happen before the entries
    // are moved away here.
    return {AppEntry::withSearchProfiles(std::move(applications)), std::move(identities), std::move(cache)};
}

// The index is kept by reference and must outlive the scanner.
ApplicationScanner::ApplicationScanner(AppIndex& index, InputSource input, QObject* parent)
    : QObject(parent), m_index(index), m_input(std::move(input))
{
}

// Empty until the first scan is delivered. A later scan that finds changes replaces the list and
// can end this reference, so longer use needs sharedIdentities.
const std::vector<ApplicationIdentity>& ApplicationScanner::identities() const
{
    static const std::vector<ApplicationIdentity> none;
    return m_identities ? *m_identities : none;
}

// Any number of requests during a pass lead to one further pass, because they set the same flag.
void ApplicationScanner::scan()
{
    if (m_refreshing) {
        m_refreshPending = true;
        return;
    }
    m_refreshing = true;
    m_scanInterval = beginSignpostInterval("AppIndex.scan");
    startPass();
}

void ApplicationScanner::startPass()
{
    // Cleared before the input is read, so a flag found set afterwards stands for a request this
    // pass may have missed.
    m_refreshPending = false;
    // Asked for again in each pass, so a further pass sees folders or languages changed meanwhile.
    // The input shares the old cache, which stays alive while the worker reads it.
    ApplicationScanInput input = m_input();
    input.previous = m_cache;
    runOffMain(this, [input = std::move(input)] { return scanApplications(input); },
               [this](ApplicationScanResult result) {
                   // Taken over even when unchanged, since files that were filtered out may have
                   // been read anew.
                   m_cache = result.cache;
                   // An unchanged scan leaves the catalogue and the identities as they are.
                   if (!result.unchanged) {
                       // Set before the entries, so code that reacts to the new entries finds the
                       // identities that belong to them.
                       m_identities = std::make_shared<const std::vector<ApplicationIdentity>>(
                           std::move(result.identities));
                       m_index.setEntries(AppIndex::List::discovered, std::move(result.entries));
                   }
                   // m_refreshing stays set across the further pass, and onScan and scanFinished
                   // wait for the last one.
                   if (m_refreshPending) {
                       startPass();
                       return;
                   }
                   endSignpostInterval("AppIndex.scan", m_scanInterval);
                   if (onScan)
                       onScan();
                   m_refreshing = false;
                   // Emitted after the flag is cleared, so a slot that calls scan begins a new run
                   // at once.
                   Q_EMIT scanFinished();
               });
}

} // namespace kv
