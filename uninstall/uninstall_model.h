#pragma once
// What the uninstaller knows about one application and the files it left: the target and the
// identity file names are matched against, the folders searched, the facts and protection class
// of a path, and the plan, sizes and Trash report of a removal. Plain values and pure functions,
// usable on any thread.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kv {
class Paths;
}

namespace kv::uninstall {

// Spaces and tabs trimmed at both ends, then folded for case and accents without a locale.
QString normalizeName(QStringView text);

// The application being removed. `bundlePath` is what goes to the Trash as the application
// itself: its own AppImage, its folder under ~/Applications, ~/.local/opt or ~/opt, else its
// desktop entry.
struct UninstallTarget {
    QString bundlePath;
    std::optional<QString> bundleID; // the desktop-file ID without ".desktop"
    QString displayName;             // the entry's Name
    std::optional<QString> bundleName; // StartupWMClass, else the Exec program unless it is a runner
    // The entry's own program when it lives in a command-line tool folder of the home
    // (~/.local/bin, ~/bin) outside `bundlePath`: it goes to the Trash with the entry.
    std::optional<QString> programPath;
    friend bool operator==(const UninstallTarget&, const UninstallTarget&) = default;
};

// Builds the target of a desktop entry. `home` anchors the per-user application folders and
// `searchPath` finds an Exec program given by name. Reads the entry file; without it the
// entry's own values are used.
UninstallTarget targetFromDesktopEntry(const QString& desktopFilePath, const std::optional<QString>& bundleID,
                                       const QString& entryName, const QString& home, const QStringList& searchPath);

enum class UninstallEvidence { bundle, bundleID, groupContainer, displayName, binSymlink };
// "matched by name", "command-line tool", or none.
std::optional<QString> evidenceLabel(UninstallEvidence evidence);

struct UninstallIdentity {
    std::optional<QString> bundleID;
    bool allowsBundleIDPrefixMatch = false;
    std::set<QString> otherBundleIDs;
    std::vector<QString> names;
    QString bundlePath;
    friend bool operator==(const UninstallIdentity&, const UninstallIdentity&) = default;

    // None when the target is this program itself or has nothing to match by.
    static std::optional<UninstallIdentity> make(const UninstallTarget& target, const QStringList& otherNames,
                                                 const QStringList& otherBundleIDs, const std::optional<QString>& ownBundleID,
                                                 const QString& ownBundlePath);
    // The name, then the name without each of up to three known extensions.
    static QStringList entryKeys(const QString& name);
    bool matchesBundleID(const QString& name) const;
    // A desktop-file ID without a dot ("fixture") is only a name: what matches it in a folder
    // every program shares is evidence by name, not by identifier.
    bool bundleIDIsPlainName() const { return bundleID && !bundleID->contains(u'.'); }
    static QString groupContainerID(const QString& name);
    bool matchesName(const QString& name) const;
};

// One folder searched for leftovers and the ways its entries may match.
struct UninstallSearchRoot {
    enum class Style { bundleID = 1, groupContainer = 2, displayName = 4 };
    QString path;
    int styles = 0;
    // Only hidden entries count, matched without their leading dot (the home folder's own
    // dot files and folders).
    bool dotEntriesOnly = false;
    bool has(Style style) const { return styles & int(style); }
    friend bool operator==(const UninstallSearchRoot&, const UninstallSearchRoot&) = default;

    struct Match {
        QString name;
        UninstallEvidence evidence;
        friend bool operator==(const Match&, const Match&) = default;
    };
    // The entries that match, in the order given.
    std::vector<Match> matchEntries(const QStringList& names, const UninstallIdentity& identity) const;
};

// The places applications keep their files on this desktop, for one user.
struct UninstallFolders {
    QString home;
    QString configHome, dataHome, cacheHome, stateHome;
    // Folders whose entries are never proposed, whatever their names: keys, keyrings, the
    // Trash and the user's document folders.
    QStringList neverProposed;
    static UninstallFolders from(const Paths& paths);
    static UninstallFolders fromEnvironment();
    static UninstallFolders forHome(const QString& home); // the XDG defaults below `home`
};
std::vector<UninstallSearchRoot> searchRoots(const UninstallFolders& folders);
// Where links to command-line tools are looked for, in order.
QStringList commandLineToolFolders(const QString& home);

enum class UninstallProtection {
    removable, packageManaged, systemProtected, userLocked, notOwned, needsFullDiskAccess, parentNotWritable,
    notWritable, missing
};

struct PathFacts {
    QString path;
    bool exists = true;
    bool isSymbolicLink = false;
    bool volumeIsReadOnly = false;
    bool isImmutable = false;
    bool isDirectory = false;
    bool isWritable = false;
    bool isOwnedByCurrentUser = false;
    bool parentIsWritable = false;
    bool parentIsSticky = false;
    // The package that installed the path and the command that removes it; none for files the
    // user put there.
    std::optional<QString> removalCommand;
    friend bool operator==(const PathFacts&, const PathFacts&) = default;

    struct Parent {
        bool isWritable = false;
        bool isSticky = false;
    };
    struct Read;
    static std::optional<Read> read(const QString& path, std::optional<Parent> parent = std::nullopt);
    static Parent readParent(const QString& folder);
};
struct PathFacts::Read {
    PathFacts facts;
    std::int64_t size = 0; // of the path itself (a link's own size)
};

UninstallProtection decideProtection(const PathFacts& facts);
// The sentence shown for a class; `removalCommand` completes the package manager's.
std::optional<QString> protectionReason(UninstallProtection protection, const std::optional<QString>& removalCommand = {});

// The package manager's removal command for a path outside the home folder: dpkg (asked with
// `dpkg-query -S`), a system-wide Flatpak, a snap; none when no package owns it. Runs a child
// process: off the main thread only.
std::optional<QString> packageRemovalCommand(const QString& path);
// The removal command for a path inside the user's own Flatpak installation below `dataHome`
// (its applications and the entries it exports); none elsewhere. Flatpak makes and remakes
// these files itself, so moving them would leave the application installed.
std::optional<QString> userFlatpakRemovalCommand(const QString& path, const QString& dataHome);
// Parses `dpkg-query -S` output to the owning package's name.
std::optional<QString> dpkgPackageOf(const QString& output);

struct MeasuredSize {
    std::int64_t bytes = 0;
    bool isLowerBound = false;
    friend bool operator==(const MeasuredSize&, const MeasuredSize&) = default;
};
// A byte count in decimal units ("4.2 GB"; 0 stays a number), "≥ " before a lower bound.
QString formatByteCount(std::int64_t bytes);
QString formatMeasuredSize(const MeasuredSize& size);

struct UninstallCandidate {
    QString path;
    QString name;
    QString locationLabel;
    UninstallEvidence evidence = UninstallEvidence::bundleID;
    bool isDirectory = false;
    std::optional<MeasuredSize> size;
    UninstallProtection protection = UninstallProtection::removable;
    std::optional<QString> removalCommand;
    friend bool operator==(const UninstallCandidate&, const UninstallCandidate&) = default;

    std::optional<QString> reason() const { return protectionReason(protection, removalCommand); }
    // Checked when the plan is made: removable, and not proposed only because of its name.
    bool checkedByDefault() const
    {
        return protection == UninstallProtection::removable && evidence != UninstallEvidence::displayName;
    }
};

struct UninstallPlan {
    UninstallTarget target;
    std::vector<UninstallCandidate> candidates;
    bool isTargetRunning = false;
    friend bool operator==(const UninstallPlan&, const UninstallPlan&) = default;

    void setSize(const QString& path, MeasuredSize size);
    std::vector<UninstallCandidate> selectedCandidates(const std::set<QString>& paths) const;
    std::int64_t selectedBytes(const std::set<QString>& paths) const;
};

struct UninstallFailedItem {
    QString name;
    QString reason;
    friend bool operator==(const UninstallFailedItem&, const UninstallFailedItem&) = default;
};

struct UninstallReport {
    std::vector<UninstallCandidate> trashed;
    std::vector<UninstallFailedItem> failed;
    std::int64_t trashedBytes() const;
    bool removedBundle() const;
};

// Moves the removable candidates to the Trash, support files first and the application last;
// a failure never stops the others. Blocks on the disk: off the main thread only. `trash`
// moves one path and answers the reason of a failure (the desktop Trash when empty).
using TrashFunction = std::function<std::optional<QString>(const QString& path)>;
UninstallReport moveToTrash(const std::vector<UninstallCandidate>& candidates, const TrashFunction& trash = {});
// The freedesktop Trash of the home folder (or of the path's own volume).
std::optional<QString> moveToDesktopTrash(const QString& path);

// "~" for the home folder, "~/…" below it, else the full path.
QString locationLabel(const QString& folder, const QString& home);

} // namespace kv::uninstall
