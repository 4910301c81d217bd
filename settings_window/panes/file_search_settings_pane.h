#pragma once
// The File Search pane of the settings window, in the settings process: the feature's switch,
// the index's state with "Rebuild Index", the file search commands, the folders to index and
// the patterns to skip. Edits go straight into the settings (the defaults mirror carries them
// to the main application, whose indexer follows them); a rebuild is asked for over the link;
// the state shown is the main application's last status. Linux has no disk-access permission
// to grant, so the pane has no access section. Main thread only.

#include "files/crawler_link.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QString>

namespace kv {
class SettingsForm;
struct SettingsPaneContext;
}

namespace kv::files {

// The line under "Indexed Items" for the status the main application sent, and whether a
// rebuild may be asked for. A status that cannot be read counts as "off".
struct FileIndexStatusLine {
    QString text;
    bool showsSpinner = false;
    bool canRebuild = false;
    bool operator==(const FileIndexStatusLine&) const = default;
};
FileIndexStatusLine fileIndexStatusLine(const QJsonObject& fileIndex, const QDateTime& now, const QLocale& locale);

// `then` relative to `now` in words, in its largest whole unit ("now", "3 minutes ago",
// "yesterday", "last week").
QString relativeBuildTime(const QDateTime& then, const QDateTime& now, const QLocale& locale);

// The sentence under a scope the last build was kept out of (in part or whole): how many
// folders, the first ones by path (those in `home` with "~"), why in Linux words, and how to go on.
QString refusedFoldersNote(const RefusedScope& refused, const QString& home);
// What is said under a scope of the disks and shares mounted inside it, which are not searched.
QString unsearchedMountsNote(const QStringList& mountPoints, const QString& home);

SettingsForm* makeFileSearchSettingsPane(SettingsPaneContext& context);

} // namespace kv::files
