/*
 * Works out which files on disk belong to one application and moves the chosen ones to the Trash.
 * A desktop entry is first reduced to an `UninstallTarget`, from which `UninstallIdentity::make`
 * derives the normalized ID and names, or refuses. `searchRoots` says where to look and which
 * kinds of match count there, and `matchEntries` tests the folder entries of a root against the
 * identity. For a path found, `PathFacts::read` collects what the file system says, and
 * `decideProtection` turns that into a verdict that `moveToTrash` obeys. Names and IDs are
 * compared only after `normalizeName`, so both sides of a comparison must go through it.
 */
#include "uninstall/uninstall_model.h"

#include "core/process_runners.h"
#include "launcher/apps/desktop_entry.h"
#include "launcher/matching/text_folding.h"
#include "platform/desktop_trash.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kv::uninstall {

namespace {

// Translations are looked up by the context "Uninstall" together with the exact English text, so
// changing either one makes the lookup miss and the English text appear.
QString uninstallText(const char* english) { return QCoreApplication::translate("Uninstall", english); }

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

const std::set<QString>& genericWords()
{
    // These are everyday folder names. An application called "Data" or "Config" would otherwise
    // lay claim by name to folders that have nothing to do with it. The words are compared with
    // normalized names, so new ones must be written in normalized form.
    static const std::set<QString> words = {
        QStringLiteral("applications"), QStringLiteral("autostart"), QStringLiteral("bin"),
        QStringLiteral("cache"), QStringLiteral("config"), QStringLiteral("data"),
        QStringLiteral("dbus"), QStringLiteral("dconf"), QStringLiteral("desktop"),
        QStringLiteral("documents"), QStringLiteral("downloads"), QStringLiteral("flatpak"),
        QStringLiteral("fonts"), QStringLiteral("gnupg"), QStringLiteral("icons"),
        QStringLiteral("keyrings"), QStringLiteral("lib"), QStringLiteral("local"),
        QStringLiteral("logs"), QStringLiteral("mime"), QStringLiteral("music"),
        QStringLiteral("opt"), QStringLiteral("pictures"), QStringLiteral("pki"),
        QStringLiteral("public"), QStringLiteral("pulse"), QStringLiteral("share"),
        QStringLiteral("ssh"), QStringLiteral("state"), QStringLiteral("systemd"),
        QStringLiteral("templates"), QStringLiteral("themes"), QStringLiteral("trash"),
        QStringLiteral("user"), QStringLiteral("videos"),
    };
    return words;
}

const std::set<QString>& knownExtensions()
{
    // Only these endings are cut off by `entryKeys`. A general "strip after the last dot" would
    // turn the ID org.foo.bar into org.foo and match a different application.
    static const std::set<QString> extensions = {
        QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("conf"), QStringLiteral("ini"),
        QStringLiteral("json"), QStringLiteral("log"), QStringLiteral("lock"), QStringLiteral("lockfile"),
        QStringLiteral("service"), QStringLiteral("socket"), QStringLiteral("timer"), QStringLiteral("png"),
        QStringLiteral("svg"), QStringLiteral("xpm"), QStringLiteral("thumbnailer"), QStringLiteral("so"),
        QStringLiteral("lv2"), QStringLiteral("vst3"), QStringLiteral("clap"),
    };
    return extensions;
}

bool isSeparator(QChar c) { return c == u'.' || c == u'-'; }

// Characters as the user sees them: an emoji or a letter outside the basic plane is one.
qsizetype characterCount(const QString& text)
{
    // Counting `QChar`s would give 4 for two emoji outside the basic plane, enough to pass the
    // three-character minimum in `UninstallIdentity::make`; counting graphemes gives 2. An empty
    // text gives 0, because the finder answers -1 straight away.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Programs that run another program named in their arguments: their own name says nothing
// about the application.
bool isRunner(const QString& program)
{
    static const std::set<QString> runners = {
        QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"), QStringLiteral("zsh"),
        QStringLiteral("env"), QStringLiteral("python"), QStringLiteral("python3"), QStringLiteral("perl"),
        QStringLiteral("ruby"), QStringLiteral("node"), QStringLiteral("java"), QStringLiteral("flatpak"),
        QStringLiteral("snap"), QStringLiteral("wine"), QStringLiteral("mono"), QStringLiteral("gjs"),
        QStringLiteral("electron"), QStringLiteral("exec"),
    };
    // Covers names with a version attached, such as python3.11 or perl5.36, which the fixed set
    // cannot list.
    static const QRegularExpression versioned(QStringLiteral("^(python|perl|ruby|node)[0-9.]*$"));
    return runners.contains(program) || versioned.match(program).hasMatch();
}

// The folders of an installation prefix ("--prefix=$HOME/opt"), as against one application's
// own folder.
bool isPrefixFolder(const QString& name)
{
    static const std::set<QString> folders = {
        QStringLiteral("bin"), QStringLiteral("sbin"), QStringLiteral("lib"), QStringLiteral("lib32"),
        QStringLiteral("lib64"), QStringLiteral("libexec"), QStringLiteral("share"), QStringLiteral("include"),
        QStringLiteral("etc"), QStringLiteral("var"), QStringLiteral("local"), QStringLiteral("opt"),
    };
    return folders.contains(name.toLower());
}

// Exactly ten ASCII capital letters or digits.
bool isTeamIdentifier(QStringView text)
{
    return text.size() == 10
        && std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); });
}

} // namespace

// Trims spaces and tabs from both ends, then folds the rest for comparison. A text of blanks alone
// folds an empty string, so callers have to deal with an empty result.
QString normalizeName(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return foldForSearch(text.mid(start, end - start));
}

// Fills the target step by step and returns early with what is known so far. The desktop file
// itself is the application until an AppImage or a folder of its own is found, so an unreadable
// entry or a missing program still gives a usable target.
UninstallTarget targetFromDesktopEntry(const QString& desktopFilePath, const std::optional<QString>& bundleID,
                                       const QString& entryName, const QString& home, const QStringList& searchPath)
{
    UninstallTarget target;
    target.bundlePath = QDir::cleanPath(desktopFilePath);
    target.bundleID = bundleID;
    target.displayName = entryName;
    const std::optional<QByteArray> text = readDesktopFile(desktopFilePath);
    if (!text)
        return target;
    const auto entry = DesktopEntry::parse(*text);
    if (!entry)
        return target;
    if (const auto name = entry->string(QStringLiteral("Name")); name && !name->trimmed().isEmpty())
        target.displayName = name->trimmed();
    // Stays empty when Exec is absent or cannot be expanded; the target then keeps the desktop
    // file as its path.
    QString program;
    if (const auto exec = entry->string(QStringLiteral("Exec"))) {
        if (const auto arguments = expandExec(*exec); arguments && !arguments->isEmpty())
            program = arguments->front();
    }
    // StartupWMClass takes precedence over the program name. For an entry such as "python3
    // /x/foo.py" without that key no second name is set, since "python3" would match files of the
    // interpreter.
    if (const auto wmClass = entry->string(QStringLiteral("StartupWMClass")); wmClass && !wmClass->trimmed().isEmpty())
        target.bundleName = *wmClass;
    else if (!program.isEmpty() && !isRunner(QFileInfo(program).fileName()))
        target.bundleName = QFileInfo(program).fileName();
    if (program.isEmpty())
        return target;
    // Where the program lives decides what the application itself is.
    QString programPath = program;
    // A bare program name is looked up in the order of `searchPath`, and the first executable file
    // wins, as a shell would do. If none is found, `programPath` stays empty and the target is
    // returned as it stands.
    if (!program.contains(u'/')) {
        programPath.clear();
        for (const QString& folder : searchPath)
            if (QFileInfo candidate(folder + u'/' + program); candidate.isFile() && candidate.isExecutable()) {
                programPath = candidate.absoluteFilePath();
                break;
            }
    }
    if (programPath.isEmpty())
        return target;
    const QString cleanHome = QDir::cleanPath(home);
    // Recorded before links are resolved, so that a link in ~/.local/bin is named itself and not
    // the file it points to. Only files directly in the two personal bin folders count, and a
    // runner placed there is left out because other programs may need it.
    if (const QFileInfo programFile(QDir::cleanPath(programPath)); !isRunner(programFile.fileName())
        && (programFile.absolutePath() == cleanHome + QStringLiteral("/.local/bin") || programFile.absolutePath() == cleanHome + QStringLiteral("/bin")))
        target.programPath = programFile.absoluteFilePath();
    // Links are followed to find the real installation: ~/.local/bin/foo pointing to
    // ~/.local/opt/foo/bin/foo leads to the folder below ~/.local/opt. The result is empty when
    // the file does not exist or the link dangles.
    const QString resolved = QFileInfo(programPath).canonicalFilePath();
    if (resolved.isEmpty())
        return target;
    // An AppImage is the whole application in one file, so the file is the target wherever it
    // lies, also inside one of the folders tested below.
    if (resolved.endsWith(QStringLiteral(".AppImage"), Qt::CaseInsensitive)) {
        target.bundlePath = resolved;
        return target;
    }
    for (const char* folder : {"/Applications/", "/.local/opt/", "/opt/"}) {
        const QString prefix = cleanHome + QLatin1String(folder);
        if (!resolved.startsWith(prefix))
            continue;
        // For ~/.local/opt/foo/bin/foo, `rest` is "foo/bin/foo" and `slash` is 3, so the target
        // becomes ~/.local/opt/foo. A program lying directly in ~/opt has no slash in `rest` and
        // leaves the desktop file as the target.
        const QString rest = resolved.mid(prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        // A folder of an install prefix (~/opt/bin, ~/opt/share) holds whatever else was
        // installed there: it is no application's own, and the entry stands for it instead.
        if (slash > 0 && !isPrefixFolder(rest.left(slash))) {
            target.bundlePath = prefix + rest.left(slash);
            return target;
        }
    }
    return target;
}

// Gives a label only for the two kinds of evidence named here; the rest yield nothing, so a caller
// must cope with an absent label.
std::optional<QString> evidenceLabel(UninstallEvidence evidence)
{
    switch (evidence) {
    case UninstallEvidence::displayName: return uninstallText("matched by name");
    case UninstallEvidence::binSymlink: return uninstallText("command-line tool");
    default: return std::nullopt;
    }
}

// Returns nothing in two cases: the target is this very program, by ID or by path, or neither an
// ID nor a usable name is left to search with. A caller must therefore treat an empty result as
// "do not search".
std::optional<UninstallIdentity> UninstallIdentity::make(const UninstallTarget& target, const QStringList& otherNames,
                                                         const QStringList& otherBundleIDs,
                                                         const std::optional<QString>& ownBundleID,
                                                         const QString& ownBundlePath)
{
    if (ownBundleID && target.bundleID && normalizeName(*ownBundleID) == normalizeName(*target.bundleID))
        return std::nullopt;
    // Both paths are cleaned before they are compared. The added slash keeps /opt/foo from
    // matching /opt/foobar/app, and the check for an empty `bundlePath` is needed because the
    // prefix would otherwise be "/" and match every absolute path.
    const QString bundlePath = QDir::cleanPath(target.bundlePath);
    // The running program is an executable file: a folder that holds it is this program too.
    if (const QString own = QDir::cleanPath(ownBundlePath);
        !own.isEmpty() && (bundlePath == own || (!bundlePath.isEmpty() && own.startsWith(bundlePath + u'/'))))
        return std::nullopt;
    UninstallIdentity identity;
    if (target.bundleID) {
        if (QString id = normalizeName(*target.bundleID); !id.isEmpty())
            identity.bundleID = std::move(id);
    }
    // A name that another application also bears cannot tell whose files these are, so it is
    // dropped. The ID, if there is one, still finds what belongs to the target.
    std::set<QString> exclusions;
    for (const QString& name : otherNames)
        exclusions.insert(normalizeName(name));
    std::vector<QString> candidates{target.displayName};
    if (target.bundleName)
        candidates.push_back(*target.bundleName);
    for (const QString& candidate : candidates) {
        const QString name = normalizeName(candidate);
        // A name is kept if it has at least three characters, is no generic word, belongs to no
        // other application and is not in the list yet. With the display name "foo" and the bundle
        // name "foo" only one "foo" is stored.
        if (characterCount(name) < 3 || genericWords().contains(name) || exclusions.contains(name)
            || std::find(identity.names.begin(), identity.names.end(), name) != identity.names.end())
            continue;
        identity.names.push_back(name);
    }
    // A prefix match needs at least three parts in the ID. With org.foo.bar it finds
    // org.foo.bar.helper; with a two-part ID like org.foo it would take in every application of
    // that publisher. An ID alone is enough for an identity, even when all names were dropped.
    if (identity.bundleID)
        identity.allowsBundleIDPrefixMatch = identity.bundleID->split(u'.', Qt::SkipEmptyParts).size() >= 3;
    else if (identity.names.empty())
        return std::nullopt;
    for (const QString& id : otherBundleIDs)
        identity.otherBundleIDs.insert(normalizeName(id));
    // The list of other IDs may include the target's own; taking it out leaves only IDs that can
    // contest a match.
    if (identity.bundleID)
        identity.otherBundleIDs.erase(*identity.bundleID);
    identity.bundlePath = bundlePath;
    return identity;
}

// Lists the name as it is, then the same name with up to three known extensions removed one at a
// time. "org.foo.bar.desktop.lock" gives itself, "org.foo.bar.desktop" and "org.foo.bar"; there it
// stops, because "bar" is no known extension.
QStringList UninstallIdentity::entryKeys(const QString& name)
{
    QStringList keys{name};
    for (int i = 0; i < 3; ++i) {
        // This reference points into `keys` and is invalid after the `push_back` below, so
        // `stripped` has to be computed first.
        const QString& last = keys.back();
        const qsizetype dot = last.lastIndexOf(u'.');
        if (dot < 0)
            break;
        if (!knownExtensions().contains(last.mid(dot + 1).toLower()))
            break;
        // ".desktop" would leave nothing, and an empty key must not enter the list.
        QString stripped = last.left(dot);
        if (stripped.isEmpty())
            break;
        keys.push_back(std::move(stripped));
    }
    return keys;
}

// Tests each key of the entry for the ID itself or, if allowed, for the ID followed by a
// separator. A prefix match is given up when a more specific ID of another application covers the
// same key.
bool UninstallIdentity::matchesBundleID(const QString& name) const
{
    if (!bundleID)
        return false;
    const QString& id = *bundleID;
    for (const QString& key : entryKeys(name)) {
        const QString k = normalizeName(key);
        // The size test comes before `k[id.size()]` and keeps that index in range.
        const bool matches = k == id
            || (allowsBundleIDPrefixMatch && k.size() > id.size() && k.startsWith(id) && isSeparator(k[id.size()]));
        if (!matches)
            continue;
        // With the ID org.foo.app and another application org.foo.app.beta, the entry
        // org.foo.app.beta.cache starts with both, and the longer ID wins. Only IDs longer than
        // the target's are considered, so an exact match is never taken back.
        const bool takenBack = std::any_of(otherBundleIDs.begin(), otherBundleIDs.end(), [&](const QString& u) {
            if (u.size() <= id.size())
                return false;
            return u == k || (u.size() < k.size() && k.startsWith(u) && isSeparator(k[u.size()]));
        });
        if (!takenBack)
            return true;
    }
    return false;
}

// Removes up to two prefixes, "group." and a ten-character identifier:
// "group.ABCDE12345.org.foo.bar" becomes "ABCDE12345.org.foo.bar" and then "org.foo.bar". A name
// without such a prefix comes back unchanged.
QString UninstallIdentity::groupContainerID(const QString& name)
{
    auto strip = [](const QString& text) -> std::optional<QString> {
        if (text.startsWith(QStringLiteral("group."), Qt::CaseInsensitive))
            return text.mid(6);
        if (const qsizetype dot = text.indexOf(u'.'); dot > 0 && isTeamIdentifier(QStringView(text).left(dot)))
            return text.mid(dot + 1);
        return std::nullopt;
    };
    const auto once = strip(name);
    if (!once)
        return name;
    return strip(*once).value_or(*once);
}

// Names must match a whole key, with no prefix rule as for IDs: "foo" matches "foo" and "foo.conf"
// but not "foo-bar", which may well be another program.
bool UninstallIdentity::matchesName(const QString& name) const
{
    if (names.empty())
        return false;
    for (const QString& key : entryKeys(name))
        if (std::find(names.begin(), names.end(), normalizeName(key)) != names.end())
            return true;
    return false;
}

// Gives each entry at most one match, testing the ID first, then the group container form, then
// the name, so the stronger evidence is the one reported. Each test runs only if the root's styles
// include it.
std::vector<UninstallSearchRoot::Match> UninstallSearchRoot::matchEntries(const QStringList& entryNames,
                                                                          const UninstallIdentity& identity) const
{
    std::vector<Match> matches;
    for (const QString& entry : entryNames) {
        // In such a root a plain folder is ignored even if its name fits: for the name "foo",
        // ~/.foo is found and ~/foo is not. The leading dot is dropped for the comparison only;
        // the match keeps the entry's real name so that a path can be built from it.
        if (dotEntriesOnly && (!entry.startsWith(u'.') || entry.size() < 2))
            continue;
        const QString name = dotEntriesOnly ? entry.mid(1) : entry;
        if (has(Style::bundleID) && identity.matchesBundleID(name))
            matches.push_back({entry, has(Style::displayName) && identity.bundleIDIsPlainName() ? UninstallEvidence::displayName
                                                                                               : UninstallEvidence::bundleID});
        else if (has(Style::groupContainer) && identity.matchesBundleID(UninstallIdentity::groupContainerID(name)))
            matches.push_back({entry, UninstallEvidence::groupContainer});
        else if (has(Style::displayName) && identity.matchesName(name))
            matches.push_back({entry, UninstallEvidence::displayName});
    }
    return matches;
}

UninstallFolders UninstallFolders::from(const Paths& paths)
{
    UninstallFolders folders;
    folders.home = paths.home();
    folders.configHome = paths.configHome();
    folders.dataHome = paths.dataHome();
    folders.cacheHome = paths.cacheHome();
    folders.stateHome = paths.stateHome();
    for (const char* kept : {"/.ssh", "/.gnupg", "/.pki", "/.local/share/keyrings", "/.local/share/Trash"})
        folders.neverProposed.push_back(folders.home + QLatin1String(kept));
    // `dataHome` can lie elsewhere than ~/.local/share, so its keyrings and Trash are listed in
    // addition to the default places. With the default setting they are merely listed twice.
    folders.neverProposed.push_back(folders.dataHome + QStringLiteral("/keyrings"));
    folders.neverProposed.push_back(folders.dataHome + QStringLiteral("/Trash"));
    return folders;
}

// Derives everything from the given home and does not ask for the user's Documents, Pictures and
// similar folders; `fromEnvironment` adds those.
UninstallFolders UninstallFolders::forHome(const QString& home)
{
    return from(Paths::forHome(home));
}

UninstallFolders UninstallFolders::fromEnvironment()
{
    UninstallFolders folders = from(Paths::fromEnvironment());
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
                                QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
                                QStandardPaths::PublicShareLocation, QStandardPaths::TemplatesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A user folder may be configured as the home itself. It must not be added then, or the
        // home would count as a folder that is never proposed.
        if (!folder.isEmpty() && QDir::cleanPath(folder) != folders.home)
            folders.neverProposed.push_back(QDir::cleanPath(folder));
    }
    return folders;
}

// Matching by name is allowed only in some roots. Folders such as autostart, applications and the
// icon sizes accept the ID alone.
std::vector<UninstallSearchRoot> searchRoots(const UninstallFolders& folders)
{
    using S = UninstallSearchRoot::Style;
    const int both = int(S::bundleID) | int(S::displayName);
    std::vector<UninstallSearchRoot> roots;
    for (const QString& base : {folders.configHome, folders.dataHome, folders.cacheHome, folders.stateHome})
        roots.push_back({base, both, false});
    roots.push_back({folders.configHome + QStringLiteral("/autostart"), int(S::bundleID), false});
    roots.push_back({folders.dataHome + QStringLiteral("/applications"), int(S::bundleID), false});
    const QString hicolor = folders.dataHome + QStringLiteral("/icons/hicolor");
    // The icon sizes are read from disk at the time of the call, so only folders that exist become
    // roots; without a hicolor folder the list is empty.
    const QStringList sizes = QDir(hicolor).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& size : sizes)
        roots.push_back({hicolor + u'/' + size + QStringLiteral("/apps"), int(S::bundleID), false});
    roots.push_back({folders.configHome + QStringLiteral("/systemd/user"), int(S::bundleID), false});
    // What the session bus starts on demand, by its bus name.
    roots.push_back({folders.dataHome + QStringLiteral("/dbus-1/services"), int(S::bundleID), false});
    roots.push_back({folders.home + QStringLiteral("/.var/app"), int(S::bundleID), false});
    // Previews for the file manager, the file manager's own actions and scripts, and audio
    // plug-ins a program puts in the home for other programs to load.
    roots.push_back({folders.dataHome + QStringLiteral("/thumbnailers"), both, false});
    for (const char* actions : {"/kio/servicemenus", "/file-manager/actions", "/nautilus/scripts"})
        roots.push_back({folders.dataHome + QLatin1String(actions), both, false});
    for (const char* plugIns : {"/.lv2", "/.vst3", "/.vst", "/.clap", "/.ladspa"})
        roots.push_back({folders.home + QLatin1String(plugIns), both, false});
    // The home is searched by name only, and only its dot entries, so the user's own visible
    // folders are never matched.
    roots.push_back({folders.home, int(S::displayName), true});
    return roots;
}

QStringList commandLineToolFolders(const QString& home)
{
    return {QStringLiteral("/usr/local/bin"), home + QStringLiteral("/.local/bin"), home + QStringLiteral("/bin")};
}

// Describes the item itself, not what a link points to: a dangling link still gives facts. Nothing
// is returned when `lstat` fails. A caller with many entries of one folder can pass the result of
// `readParent` and spare repeated lookups.
std::optional<PathFacts::Read> PathFacts::read(const QString& path, std::optional<Parent> parent)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return std::nullopt;
    Read result;
    PathFacts& facts = result.facts;
    facts.path = path;
    if (!parent)
        parent = readParent(QFileInfo(path).absolutePath());
    facts.parentIsWritable = parent->isWritable;
    facts.parentIsSticky = parent->isSticky;
    facts.isSymbolicLink = S_ISLNK(status.st_mode);
    facts.isDirectory = S_ISDIR(status.st_mode);
    facts.isOwnedByCurrentUser = status.st_uid == ::geteuid();
    // A link carries no flags or mount of its own: the folder holding it decides.
    const QByteArray volumePath = facts.isSymbolicLink ? QFile::encodeName(QFileInfo(path).absolutePath()) : native;
    // If `statvfs` fails, the volume counts as writable.
    struct statvfs volume {};
    facts.volumeIsReadOnly = ::statvfs(volumePath.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
    if (!facts.isSymbolicLink && (facts.isDirectory || S_ISREG(status.st_mode))) {
        // The flags are read through an open descriptor. The item may have been replaced since
        // `lstat`: `O_NOFOLLOW` refuses a link put in its place, and `O_NONBLOCK` keeps a named
        // pipe from hanging the call.
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            int flags = 0;
            // A file system without these flags makes the `ioctl` fail, which counts as not
            // immutable. An append-only item is treated the same way as an immutable one, since
            // the kernel refuses to rename or delete either.
            facts.isImmutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
            ::close(fd);
        }
    }
    // A link is reported as not writable because `access` would answer for its target. This does
    // not block its removal, as `decideProtection` looks at this field only for folders.
    facts.isWritable = !facts.isSymbolicLink && ::access(native.constData(), W_OK) == 0;
    // For a folder this is the size of the directory itself, not of its contents.
    result.size = status.st_size;
    return result;
}

// Follows links, since the permissions of the real folder decide. A folder that cannot be read
// counts as neither sticky nor writable.
PathFacts::Parent PathFacts::readParent(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    Parent parent;
    struct stat status {};
    parent.isSticky = ::stat(native.constData(), &status) == 0 && (status.st_mode & S_ISVTX);
    parent.isWritable = ::access(native.constData(), W_OK) == 0;
    return parent;
}

// The first test that applies gives the verdict, so their order matters. A packaged file in a
// root-owned folder is reported as package-managed, which comes with a command the user can run,
// and not as lying in a folder that is not writable.
UninstallProtection decideProtection(const PathFacts& facts)
{
    if (!facts.exists)
        return UninstallProtection::missing;
    if (facts.removalCommand)
        return UninstallProtection::packageManaged;
    if (facts.volumeIsReadOnly || facts.isImmutable)
        return UninstallProtection::systemProtected;
    if (!facts.parentIsWritable)
        return UninstallProtection::parentNotWritable;
    // Removing an entry normally needs write access to the parent only. In a sticky folder such as
    // /tmp it also takes ownership.
    if (!facts.isOwnedByCurrentUser && facts.parentIsSticky)
        return UninstallProtection::notOwned;
    // Moving a folder to another parent rewrites its ".." entry, so the folder itself must be
    // writable; for a plain file the parent's permission is enough.
    if (facts.isDirectory && !facts.isWritable)
        return UninstallProtection::notWritable;
    return UninstallProtection::removable;
}

std::optional<QString> protectionReason(UninstallProtection protection, const std::optional<QString>& removalCommand)
{
    switch (protection) {
    case UninstallProtection::removable: return std::nullopt;
    case UninstallProtection::packageManaged:
        return uninstallText("Installed by the system’s package manager. Remove it there with “%1”.")
            .arg(removalCommand.value_or(QString()));
    case UninstallProtection::systemProtected:
        return uninstallText("Protected by the system: it lies on a read-only volume or is marked immutable.");
    case UninstallProtection::userLocked: return uninstallText("Locked. Unlock it, then try again.");
    case UninstallProtection::notOwned:
        return uninstallText("Owned by another user, in a folder that only lets owners remove things.");
    case UninstallProtection::needsFullDiskAccess: return uninstallText("Kestrova may not read this item.");
    case UninstallProtection::parentNotWritable:
        return uninstallText(
            "Its enclosing folder isn’t writable by you, and Kestrova never asks for an administrator password.");
    case UninstallProtection::notWritable:
        return uninstallText("Only an administrator can move it. Move it to the Trash in the file manager instead.");
    case UninstallProtection::missing: return uninstallText("No longer on disk.");
    }
    return std::nullopt;
}

// Takes the first package from the output of `dpkg-query -S`. Diversion notices and messages of
// the tool are skipped, since the text before their colon is no package.
std::optional<QString> dpkgPackageOf(const QString& output)
{
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("diversion by")) || line.startsWith(QStringLiteral("dpkg-query:")))
            continue;
        // Searching for a colon with a space passes over the one before an architecture:
        // "libfoo:amd64, libbar:amd64: /usr/share/x" is cut at the last colon, and the first item
        // gives "libfoo:amd64".
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0)
            continue;
        QString package = line.left(colon).section(u',', 0, 0).trimmed();
        static const QRegularExpression valid(QStringLiteral("^[a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?$"));
        if (valid.match(package).hasMatch())
            return package;
    }
    return std::nullopt;
}

namespace {

std::optional<QString> removalCommandFor(const QString& text, const QString& id)
{
    // The ID becomes part of a command line, so one that contains a space, a quote or a similar
    // character gives no command at all.
    static const QRegularExpression validID(QStringLiteral("^[A-Za-z0-9_.+-]+$"));
    if (!validID.match(id).hasMatch())
        return std::nullopt;
    return text.arg(id);
}

// `relative` is the path below a Flatpak installation folder: app/<id>/… or
// exports/share/applications/<id>.desktop.
std::optional<QString> flatpakRemovalCommand(const QString& relative, const QString& text)
{
    // "app/org.foo.Bar/current" gives its second part, org.foo.Bar. For an exported desktop file
    // `completeBaseName` removes only the last suffix, so the dots within the ID survive.
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() > 1 && parts[0] == QStringLiteral("app"))
        return removalCommandFor(text, parts[1]);
    if (relative.endsWith(QStringLiteral(".desktop")))
        return removalCommandFor(text, QFileInfo(relative).completeBaseName());
    return std::nullopt;
}

} // namespace

std::optional<QString> userFlatpakRemovalCommand(const QString& path, const QString& dataHome)
{
    // The trailing slash limits the match to paths inside the installation; a neighbour such as
    // "flatpak-old" does not qualify.
    const QString installation = QDir::cleanPath(dataHome) + QStringLiteral("/flatpak/");
    if (dataHome.isEmpty() || !path.startsWith(installation))
        return std::nullopt;
    return flatpakRemovalCommand(path.mid(installation.size()), QStringLiteral("flatpak uninstall --user %1"));
}

// Flatpak and Snap are recognized by the path alone; only other paths cost a run of `dpkg-query`.
// No command results when the tool is absent, fails or does not know the path.
std::optional<QString> packageRemovalCommand(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    static const QString systemFlatpak = QStringLiteral("/var/lib/flatpak/");
    if (path.startsWith(systemFlatpak))
        return flatpakRemovalCommand(path.mid(systemFlatpak.size()), QStringLiteral("sudo flatpak uninstall --system %1"));
    if (path.startsWith(QStringLiteral("/snap/")) && parts.size() > 1)
        return removalCommandFor(QStringLiteral("sudo snap remove %1"), parts[1]);
    // Snap desktop files carry the snap's name before the first underscore: "foo_bar.desktop"
    // gives "foo".
    if (path.startsWith(QStringLiteral("/var/lib/snapd/desktop/applications/")))
        return removalCommandFor(QStringLiteral("sudo snap remove %1"), QFileInfo(path).fileName().section(u'_', 0, 0));
    // dpkg reads its argument as a pattern: a path that holds pattern characters could name
    // other files, so it is not asked about.
    static const QRegularExpression pattern(QStringLiteral("[*?\\[\\]\\\\]"));
    if (!path.startsWith(u'/') || pattern.match(path).hasMatch())
        return std::nullopt;
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty())
        return std::nullopt;
    const auto outcome = ToolRunner::start(dpkgQuery, {QStringLiteral("-S"), path}, 10.0).result();
    if (!outcome || !outcome->succeeded())
        return std::nullopt;
    // Only an answer for exactly this path counts.
    bool forThisPath = false;
    for (const QString& line : outcome->output.split(u'\n', Qt::SkipEmptyParts))
        forThisPath = forThisPath || line.endsWith(QStringLiteral(": ") + path);
    if (!forThisPath)
        return std::nullopt;
    if (const auto package = dpkgPackageOf(outcome->output))
        return QStringLiteral("sudo apt remove %1").arg(*package);
    return std::nullopt;
}

QString formatByteCount(std::int64_t bytes)
{
    // Qt writes "1 bytes".
    if (bytes == 1)
        return uninstallText("1 byte");
    // SI units count in thousands, so 1500000 bytes read "1.5 MB" in an English locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString formatMeasuredSize(const MeasuredSize& size)
{
    const QString text = formatByteCount(size.bytes);
    return size.isLowerBound ? QStringLiteral("≥ ") + text : text;
}

// Changes the first candidate with this path. A path that is not in the plan is ignored, so a late
// measurement does no harm.
void UninstallPlan::setSize(const QString& path, MeasuredSize size)
{
    for (UninstallCandidate& candidate : candidates)
        if (candidate.path == path) {
            candidate.size = size;
            return;
        }
}

// The result follows the order of the plan, not that of the set, and paths unknown to the plan are
// dropped.
std::vector<UninstallCandidate> UninstallPlan::selectedCandidates(const std::set<QString>& paths) const
{
    std::vector<UninstallCandidate> selected;
    for (const UninstallCandidate& candidate : candidates)
        if (paths.contains(candidate.path))
            selected.push_back(candidate);
    return selected;
}

// Candidates not measured yet add nothing, so the sum can grow as sizes arrive.
std::int64_t UninstallPlan::selectedBytes(const std::set<QString>& paths) const
{
    std::int64_t sum = 0;
    for (const UninstallCandidate& candidate : candidates)
        if (paths.contains(candidate.path) && candidate.size)
            sum += candidate.size->bytes;
    return sum;
}

std::int64_t UninstallReport::trashedBytes() const
{
    std::int64_t sum = 0;
    for (const UninstallCandidate& candidate : trashed)
        if (candidate.size)
            sum += candidate.size->bytes;
    return sum;
}

bool UninstallReport::removedBundle() const
{
    return std::any_of(trashed.begin(), trashed.end(),
                       [](const UninstallCandidate& c) { return c.evidence == UninstallEvidence::bundle; });
}

// Returns nothing on success and otherwise a text for the user. The `lstat` gives a vanished item
// the system's own reason and, as it does not follow links, lets a dangling link through.
std::optional<QString> moveToDesktopTrash(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The `kv::` is essential: without it the call would find this function and recurse.
    const auto refusal = kv::moveToDesktopTrash(path);
    if (!refusal)
        return std::nullopt;
    if (refusal->kind == TrashFailure::noTrashFolder)
        return uninstallText("The Trash folder could not be made.");
    return refusal->reason.isEmpty() ? uninstallText("The Trash did not take it.") : refusal->reason;
}

// Moves only removable candidates; the others appear in neither list of the report. A failure does
// not stop the run, so the remaining items, the application included, are still tried.
UninstallReport moveToTrash(const std::vector<UninstallCandidate>& candidates, const TrashFunction& trash)
{
    // The application's own files go last, so a run that is cut short among the other items leaves
    // the application in place. The pointers refer to `candidates`, which must not change during
    // the run.
    std::vector<const UninstallCandidate*> order;
    for (const UninstallCandidate& candidate : candidates)
        if (candidate.protection == UninstallProtection::removable && candidate.evidence != UninstallEvidence::bundle)
            order.push_back(&candidate);
    for (const UninstallCandidate& candidate : candidates)
        if (candidate.protection == UninstallProtection::removable && candidate.evidence == UninstallEvidence::bundle)
            order.push_back(&candidate);
    UninstallReport report;
    for (const UninstallCandidate* candidate : order) {
        // An empty `trash` function selects the real Trash; a given one must likewise return
        // nothing for success.
        const auto failure = trash ? trash(candidate->path) : moveToDesktopTrash(candidate->path);
        if (failure)
            report.failed.push_back({candidate->name, *failure});
        else
            report.trashed.push_back(*candidate);
    }
    return report;
}

QString locationLabel(const QString& folder, const QString& home)
{
    if (folder == home)
        return QStringLiteral("~");
    // The slash is part of the comparison: with the home /home/me, /home/me/.config becomes
    // "~/.config", while /home/me2 stays as it is instead of turning into "~2".
    if (folder.startsWith(home + u'/'))
        return u'~' + folder.mid(home.size());
    return folder;
}

} // namespace kv::uninstall
