#pragma once
// The edits the File Search settings make to the scope and ignore-pattern lists, as plain
// functions over the stored lists, so that whichever pane shows them changes the settings the
// same way the index reads them. Every comparison of texts is exact.
//
// Threads: any; `missingScopes` and `rootVolumeTitle` read the disk.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv::files::FileSearchSettingsEdits {

// The scope as shown: the text itself, or for "/" the root file system's label, else "Computer".
QString scopeTitle(const QString& scope);
QString rootVolumeTitle();

// Every entry equal to `scope` goes; the last one may go too.
QStringList removeScope(const QStringList& scopes, const QString& scope);
// The chosen folders after the current ones, each entry in its canonical form, later ones that
// name a folder already listed dropped.
QStringList addScopes(const QStringList& scopes, const QStringList& chosenPaths, const QString& homePath);
QStringList defaultScopes();
// The scopes whose folder no longer exists.
QSet<QString> missingScopes(const QStringList& scopes, const QString& homePath);
// The disks and network shares mounted below the folder `scope` (its path resolved, links too)
// by the mount table `mountInfo` (the text of /proc/self/mountinfo): the index never crosses
// into another file system, so their files are not searched unless they are scopes of their
// own. `scopes`: every scope resolved, whose mounts are searched. Only the outermost of nested
// mounts is named, none below a hidden folder unless `includesHidden`, and no system file
// systems (proc, tmpfs, cgroups, read-only package images), which no one searches. ZFS datasets
// count as disks, and automount points as the shares they mount, also before they are mounted.
QStringList unsearchedMounts(const QString& scope, const QStringList& scopes, const QByteArray& mountInfo, bool includesHidden);

struct PatternLists {
    QStringList user;
    QStringList removedDefaults;
    bool operator==(const PatternLists&) const = default;
};
// None when nothing changes (an empty text, or a pattern already in effect). A removed default
// comes back at its own place; anything else is appended.
std::optional<PatternLists> addPattern(const PatternLists& lists, const QString& text);
PatternLists removePattern(const PatternLists& lists, const QString& pattern);
// The pattern that leaves out a chosen folder: "~", "~/…" inside the home folder, else the path.
QString folderPattern(const QString& folderPath, const QString& homePath);
bool isDefaultList(const PatternLists& lists);

} // namespace kv::files::FileSearchSettingsEdits
