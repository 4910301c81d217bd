#pragma once
// Keeps settings.json and the live settings in step while the settings-file switch is on:
// a change of any bound setting rewrites the whole file 0.3 s after the first change of a
// burst; an edit of the file is read back 0.15 s after the last file event, validated key by
// key, applied, and its problems reported in one line. The repository's own writes are
// recognised by their bytes and not read back as edits.
//
// A save never writes an older state over an edit that has not been read back yet: it reads
// the edit in first. A file that does not parse (or cannot be read) is left alone until the
// next change of a bound setting, and an edit read back that does not parse is told only once
// it has stayed so for `kUnparsedWait`; that save first moves the user's text aside
// ("settings.json.unreadable-1" beside it, the first free number), says so, and writes the
// file from the live settings, once the text has stayed as it was for `kUnparsedWait` (an
// editor saving in place empties the file before it fills it). Members that name no setting (a newer version's, say) are
// reported and written back with the settings, until an edit removes them.

#include "platform/clock.h"
#include "platform/file_watch.h"
#include "platform/paths.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"
#include "settings/settings_file_json.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kv {

class SettingsBindingSet;

// "settings.json" in $XDG_CONFIG_HOME/<folder>: "kestrova" for the main bundle identifier,
// "kestrova-<rest>" for "com.lornquist.kestrova.<rest>", else the identifier itself.
QString settingsFileURL(const Paths& paths, const std::optional<QString>& bundleIdentifier);

class SettingsFileMonitor {
public:
    static constexpr std::chrono::milliseconds kSettleDelay{150};
    static constexpr std::chrono::milliseconds kRetryDelay{1000};

    SettingsFileMonitor(QString fileURL, Scheduler& scheduler);
    ~SettingsFileMonitor();
    SettingsFileMonitor(const SettingsFileMonitor&) = delete;
    SettingsFileMonitor& operator=(const SettingsFileMonitor&) = delete;

    // Called once a burst of file events has settled.
    std::function<void()> onChange;

    void start();
    void scheduleSettle();
    void scheduleRetry();
    void handleEvent();
    // The folder is watched, and the file too unless it is simply missing.
    bool isWatchingFully() const;

private:
    QString m_fileURL;
    Scheduler& m_scheduler;
    std::unique_ptr<FileWatch> m_folderSource;
    std::unique_ptr<FileWatch> m_fileSource;
    ScheduledTask m_settleTask;
    ScheduledTask m_retryTask;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SettingsFileRepository {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    // How long a text that does not parse stays as it is before a save takes it for broken.
    static constexpr std::chrono::milliseconds kUnparsedWait{2000};

    SettingsFileRepository(QString fileURL, SettingsBindingSet& bindings, Scheduler& scheduler);
    ~SettingsFileRepository();
    SettingsFileRepository(const SettingsFileRepository&) = delete;
    SettingsFileRepository& operator=(const SettingsFileRepository&) = delete;

    // Issues of a load, a reload or a failed write.
    std::function<void(const SettingsFileIssues&)> onIssues;
    // After each reload the monitor triggered (tests and measurements).
    std::function<void()> onMonitorEventHandled;
    // The path the user's unreadable text was moved to before the file was written again.
    std::function<void(const QString& keptPath)> onKeptCopy;
    // Called once a save's new file is on disk beside the old one, right before it takes the
    // old one's place (tests: an outside edit landing during a save).
    std::function<void()> beforeReplace;
    // Called after a save's last look for an unread edit, right before its rename (tests: an
    // edit landing in between).
    std::function<void()> afterLastLook;

    // Importing with an existing file loads it into the live settings; otherwise the file is
    // written from the live settings. Then the file is watched.
    void start(bool importing);
    // Renders and writes now when the rendering differs from the baseline.
    void save();
    void scheduleSave();
    bool hasPendingSave() const { return m_saveTask.isArmed(); }
    void cancelPendingSave() { m_saveTask.cancel(); }
    void reloadFromDisk();
    QByteArray render() const;
    SettingsFileIssues apply(const SettingsFileValues& values);
    bool write(const QByteArray& bytes);

    const QString& fileURL() const { return m_fileURL; }
    SettingsFileMonitor& monitor() { return m_monitor; }
    // Set while the file on disk did not parse: the next save keeps a copy before writing.
    bool isHoldingUnparsedFile() const { return m_holdUnparsedFile; }
    // When the edit of the file that gave the setting of `key` its live value was saved (the
    // file's modification time, by this computer's clock), while the setting still holds that
    // value; nothing for a value set otherwise (in a window, by sync) or not read from an edit.
    std::optional<WallTime> editedAt(SettingsFileKey key) const;
    // Reads in an edit saved to the file that the monitor has not handed over yet.
    void takeInUnreadEdit();

private:
    enum class FileReplacement { written, failed, editArrived };
    // Writes the file in one rename; with keepingUnreadEdits, an edit made on disk since the
    // file was last read or written stops it.
    FileReplacement replaceFile(const QByteArray& bytes, bool keepingUnreadEdits);
    QByteArray armObservation();
    bool hasUnreadEdit() const;
    bool keepUnparsedFileAside();
    void report(const SettingsFileIssues& issues);

    QString m_fileURL;
    SettingsBindingSet& m_bindings;
    Scheduler& m_scheduler;
    SettingsFileMonitor m_monitor;
    std::optional<QByteArray> m_lastSeen;
    std::optional<QByteArray> m_baseline;
    // The values of the last file that parsed (read or written): what an edit left alone.
    std::optional<SettingsFileValues> m_lastParsed;
    // Members of the last file that parsed that name no setting: kept in every rewrite.
    UnknownSettingsMembers m_unknown;
    // Per setting an edit read back changed, when the file was saved and the value it gave.
    std::map<SettingsFileKey, std::pair<WallTime, SettingsFileJSON>> m_fileEdits;
    ScheduledTask m_saveTask;
    // Tells that an edit read back does not parse, once it has stayed so for kUnparsedWait.
    ScheduledTask m_unparsedReportTask;
    Subscription m_observation;
    bool m_armed = false;
    bool m_holdUnparsedFile = false;
    // A save has met the unparsed text and waited for it to change; unset by any new text.
    bool m_unparsedWaitedFor = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
