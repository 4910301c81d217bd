/*
 * Builds an uninstall plan from the disk and later adds up folder sizes. discover() fixes the
 * application's identity, then collects rows from its own path, the search roots, its program and
 * the links in the tool folders, and last drops repeated paths and sorts. Discovery::candidate
 * makes each row by reading the path and classing its protection; matches from the search roots
 * must pass admissible first. Folder rows leave discover() without a size, which measureFolder
 * supplies afterwards.
 */
#include "uninstall/uninstall_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::uninstall {

namespace {

// The added slash makes this compare whole path pieces: /a/bc is not inside /a/b, and a folder is
// not inside itself. It compares text alone, so both paths must already be clean.
bool isInside(const QString& path, const QString& folder) { return path.startsWith(folder + u'/'); }

QStringList listFolder(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.push_back(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// Returns the link's stored text, unresolved. For a path that is not a link the result is empty,
// which callers use as the test.
std::optional<QString> linkDestination(const QString& path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size());
    // readlink cuts a long destination short without an error, so a result that fills the buffer
    // may be incomplete and is dropped. It writes no ending zero, hence the truncate.
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// Keeps references to the input and the identity, so both must outlive it.
class Discovery {
public:
    Discovery(const DiscoveryInput& input, const UninstallIdentity& identity) : m_input(input), m_identity(identity)
    {
        m_home = QDir::cleanPath(input.folders.home);
    }

    // Gives nothing when the path cannot be read or is classed as missing. The parent's facts are
    // passed in where many rows share one folder, so they are read once.
    std::optional<UninstallCandidate> candidate(const QString& path, const QString& name, const QString& folder,
                                                UninstallEvidence evidence, std::optional<PathFacts::Parent> parent)
    {
        auto read = PathFacts::read(path, parent);
        if (!read)
            return std::nullopt;
        // Must come before decideProtection, since a path with a removal command comes out as
        // packageManaged. Outside the home the package lookup is asked, inside it the user's
        // Flatpak installation.
        if (!isInside(path, m_home)) {
            auto packageOf = m_input.packageOf ? m_input.packageOf : packageRemovalCommand;
            read->facts.removalCommand = packageOf(path);
        } else {
            read->facts.removalCommand = userFlatpakRemovalCommand(path, m_input.folders.dataHome);
        }
        const UninstallProtection protection = decideProtection(read->facts);
        if (protection == UninstallProtection::missing)
            return std::nullopt;
        UninstallCandidate candidate;
        candidate.path = path;
        candidate.name = name;
        candidate.locationLabel = locationLabel(folder, m_home);
        candidate.evidence = evidence;
        candidate.isDirectory = read->facts.isDirectory;
        candidate.protection = protection;
        candidate.removalCommand = read->facts.removalCommand;
        // A folder keeps an empty size, which is how the session knows what to measure.
        if (!candidate.isDirectory)
            candidate.size = MeasuredSize{read->size, false};
        return candidate;
    }

    // Whether a root entry may be proposed at all.
    bool admissible(const QString& path, const QString& rootFolder, const std::vector<UninstallSearchRoot>& roots) const
    {
        if (!path.startsWith(u'/') || path == QStringLiteral("/") || path == m_home || path == rootFolder)
            return false;
        const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
        if (pieces.isEmpty() || pieces.contains(QStringLiteral(".")) || pieces.contains(QStringLiteral("..")))
            return false;
        // The path must sit directly in its root: a match named a/b under /h/.config has the
        // parent /h/.config/a and is refused.
        if (QFileInfo(path).path() != rootFolder)
            return false;
        const QString& bundle = m_identity.bundlePath;
        // Neither something within the application nor a folder that contains it may become a
        // second row.
        if (path == bundle || isInside(path, bundle) || isInside(bundle, path))
            return false;
        // Keys, keyrings, the Trash and document folders, and every folder that holds another
        // search root, are never proposed.
        const auto& kept = m_input.folders.neverProposed;
        if (std::any_of(kept.begin(), kept.end(), [&](const QString& k) { return path == k || isInside(path, k) || isInside(k, path); }))
            return false;
        const QString bases[] = {m_input.folders.configHome, m_input.folders.dataHome, m_input.folders.cacheHome,
                                 m_input.folders.stateHome};
        for (const QString& base : bases)
            if (path == base || isInside(base, path))
                return false;
        return std::none_of(roots.begin(), roots.end(),
                            [&](const UninstallSearchRoot& root) { return path == root.path || isInside(root.path, path); });
    }

    const DiscoveryInput& m_input;
    const UninstallIdentity& m_identity;
    QString m_home;
};

} // namespace

QString scanFailureMessage(ScanFailure failure)
{
    switch (failure) {
    case ScanFailure::refused: return QCoreApplication::translate("Uninstall", "Kestrova can’t uninstall this app.");
    case ScanFailure::cancelled: return QCoreApplication::translate("Uninstall", "The search was cancelled.");
    }
    return {};
}

std::expected<UninstallPlan, ScanFailure> discover(const DiscoveryInput& input, const CancellationToken& token)
{
    const auto identity = UninstallIdentity::make(input.target, input.otherNames, input.otherBundleIDs, input.ownBundleID,
                                                  input.ownBundlePath);
    if (!identity)
        return std::unexpected(ScanFailure::refused);
    Discovery discovery(input, *identity);
    std::vector<UninstallCandidate> found;

    const QString bundlePath = identity->bundlePath;
    const QFileInfo bundleInfo(bundlePath);
    const QString bundleFolder = bundleInfo.absolutePath();
    // A real folder keeps its full name; a file or a link loses its last suffix, so
    // Fixture.AppImage becomes Fixture.
    const QString bundleName = bundleInfo.isDir() && !bundleInfo.isSymLink() ? bundleInfo.fileName()
                                                                            : bundleInfo.completeBaseName();
    // Goes in first, so that this row wins when a later step finds the same path.
    if (auto row = discovery.candidate(bundlePath, bundleName, bundleFolder, UninstallEvidence::bundle, std::nullopt))
        found.push_back(std::move(*row));

    const std::vector<UninstallSearchRoot> roots = searchRoots(input.folders);
    for (const UninstallSearchRoot& root : roots) {
        if (token.isCancelled())
            return std::unexpected(ScanFailure::cancelled);
        const QStringList names = listFolder(root.path);
        if (names.isEmpty())
            continue;
        const PathFacts::Parent parent = PathFacts::readParent(root.path);
        for (const auto& match : root.matchEntries(names, *identity)) {
            const QString path = QDir::cleanPath(root.path + u'/' + match.name);
            if (!discovery.admissible(path, root.path, roots))
                continue;
            if (auto row = discovery.candidate(path, match.name, root.path, match.evidence, parent))
                found.push_back(std::move(*row));
        }
    }

    // The entry's own program, when it lives in a command-line tool folder of the home.
    if (const auto& program = input.target.programPath; program && *program != bundlePath && !isInside(*program, bundlePath)) {
        // This path comes from the entry and not from a folder listing, so it skips admissible. It
        // gets the binSymlink evidence even when it is a plain file.
        const QFileInfo info(*program);
        if (auto row = discovery.candidate(*program, info.fileName(), info.absolutePath(), UninstallEvidence::binSymlink,
                                           PathFacts::readParent(info.absolutePath())))
            found.push_back(std::move(*row));
    }

    for (const QString& folder : commandLineToolFolders(discovery.m_home)) {
        if (token.isCancelled())
            return std::unexpected(ScanFailure::cancelled);
        const QStringList names = listFolder(folder);
        if (names.isEmpty())
            continue;
        const PathFacts::Parent parent = PathFacts::readParent(folder);
        for (const QString& name : names) {
            const QString path = QDir::cleanPath(folder + u'/' + name);
            auto destination = linkDestination(path);
            if (!destination)
                continue;
            // A relative destination counts from the link's folder:
            // ../../Applications/Fixture.AppImage in /h/.local/bin becomes
            // /h/Applications/Fixture.AppImage. One step is followed, so a link to another link is
            // compared by that link's path.
            const QString target = QDir::cleanPath(destination->startsWith(u'/') ? *destination : folder + u'/' + *destination);
            if (target != bundlePath && !isInside(target, bundlePath))
                continue;
            if (auto row = discovery.candidate(path, name, folder, UninstallEvidence::binSymlink, parent))
                found.push_back(std::move(*row));
        }
    }

    // The first row for a path wins, so the order of the steps above decides its evidence:
    // application, search roots, program, links.
    std::vector<UninstallCandidate> unique;
    std::set<QString> seen;
    for (UninstallCandidate& candidate : found)
        if (seen.insert(candidate.path).second)
            unique.push_back(std::move(candidate));
    // The application leads and the rest is sorted by path. Without an application row the whole
    // list is sorted.
    std::stable_partition(unique.begin(), unique.end(),
                          [](const UninstallCandidate& c) { return c.evidence == UninstallEvidence::bundle; });
    const auto others = std::find_if(unique.begin(), unique.end(),
                                     [](const UninstallCandidate& c) { return c.evidence != UninstallEvidence::bundle; });
    std::sort(others, unique.end(), [](const UninstallCandidate& a, const UninstallCandidate& b) { return a.path < b.path; });
    return UninstallPlan{input.target, std::move(unique), input.isTargetRunning};
}

std::optional<MeasuredSize> measureFolder(const QString& folder, std::int64_t limit, const CancellationToken& token)
{
    std::int64_t sum = 0;
    std::int64_t counted = 0;
    std::vector<QByteArray> pending{QFile::encodeName(folder)};
    while (!pending.empty()) {
        // Taken out by value before the pop, as the push_back below may move the vector's
        // contents.
        const QByteArray current = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(current.constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (token.isCancelled()) {
                ::closedir(dir);
                return std::nullopt;
            }
            // Checked before the item is counted, so exactly limit items still give a full result.
            // With a limit of 1000, the 1001st entry ends the walk and the sum covers the first
            // 1000.
            if (counted >= limit) {
                ::closedir(dir);
                return MeasuredSize{sum, true};
            }
            const QByteArray path = current + '/' + entry->d_name;
            struct stat status {};
            // A folder counts as an item but adds no bytes of its own: its size is what it holds,
            // not the blocks its listing takes.
            if (::lstat(path.constData(), &status) == 0) {
                // lstat reports a link as a link, so a link to a folder is not entered and cannot
                // lead the walk in circles.
                if (S_ISDIR(status.st_mode))
                    pending.push_back(path);
                else
                    sum += status.st_size;
            }
            ++counted;
        }
        ::closedir(dir);
    }
    return MeasuredSize{sum, false};
}

} // namespace kv::uninstall
