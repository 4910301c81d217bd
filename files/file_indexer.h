#pragma once
// The one owner of the private file index in the main program: decides when Treescan builds
// a new snapshot, installs finished snapshots, follows the disk through a directory watcher,
// and publishes where the index stands.
//
// Threads: a FileIndexer lives on the main thread and its members are called there. Builds run
// off the main thread; the watcher's reader thread compares changed folders and applies the
// changes to the index under its lock, then hands the outcome back to the main thread.

#include "files/crawler_link.h"
#include "files/file_index.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kv {
class DirectoryWatcher;
}

namespace kv::files {

struct FileIndexerStatus {
    enum class Case { off, needsAccess, building, ready, failed };
    Case kind = Case::off;
    std::int64_t items = 0;
    WallTime builtAt {};
    // What the last build could not read, per scope (ready and failed only).
    std::vector<RefusedScope> refused;
    // Why the last build failed, when known (failed only).
    std::optional<CrawlerFailure> failure;
    // The system's limit of folder watches kept some folders from being followed (ready only):
    // their changes show only after the next build.
    bool watchesLimited = false;

    static FileIndexerStatus off() { return {}; }
    static FileIndexerStatus needsAccess() { return {Case::needsAccess}; }
    static FileIndexerStatus building(std::int64_t items) { return {Case::building, items}; }
    static FileIndexerStatus ready(std::int64_t items, WallTime builtAt, std::vector<RefusedScope> refused = {})
    {
        return {Case::ready, items, builtAt, std::move(refused)};
    }
    static FileIndexerStatus failed(std::vector<RefusedScope> refused = {}, std::optional<CrawlerFailure> failure = std::nullopt)
    {
        return {Case::failed, 0, {}, std::move(refused), std::move(failure)};
    }

    bool operator==(const FileIndexerStatus& other) const;

    // {"ready":{"items":3,"builtAt":<seconds since 2001>}} and the like; "refused" beside them
    // when the build was kept out of folders, which readers that do not know it pass over.
    QByteArray toJson() const;
    static std::expected<FileIndexerStatus, QString> fromJson(const QByteArray& json);
};

struct FileIndexerOptions {
    // The folder of "index.bin".
    QString directory;
    CrawlerRunOptions crawler;
    // Whether the program may read the user's files. Linux has no such permission to ask for,
    // so the program passes a probe that always says yes; tests flip it.
    std::function<bool()> hasFileAccess = [] { return true; };
    std::chrono::milliseconds watchCoalesce {300};
    std::int64_t rebuildThreshold = 100'000;
    // Runs on the scope lookup's thread before it looks at the disk; tests hold it there as a
    // network mount whose server went away holds a stat.
    std::function<void()> scopeLookupStarting;
};

// The program's index folder ("FileIndex" in the application-support folder) and its crawler,
// installed as libexec/kestrova/treescan beside the program.
FileIndexerOptions fileIndexerOptions(const Paths& paths, std::string treescanExecutable);

class FileIndexer : public QObject {
    Q_OBJECT

public:
    using Status = FileIndexerStatus;

    FileIndexer(FileIndexerOptions options, Scheduler& scheduler, const Clock& clock, QObject* parent = nullptr);
    ~FileIndexer() override;

    const Status& status() const { return m_status; }
    bool hasIndex() const { return m_hasIndex; }
    FileIndex& index() { return *m_index; }
    std::shared_ptr<FileIndex> sharedIndex() const { return m_index; }
    bool isEnabled() const { return m_isEnabled; }
    QString snapshotPath() const;

    std::function<void()> onIndexChanged;
    std::function<void()> onRecentChanged;

    void setEnabled(bool enabled);
    // At quit: ends a running build (its worker is stopped) and the watcher, keeping the index
    // files for the next start.
    void stop();
    void setPolicy(const FileSearchPolicy& policy);
    // Also looks, off the main thread, whether the scopes on disk are no longer those the index
    // was built from (a disk mounted again, a folder made readable) and rebuilds then.
    void refreshAccess();
    void scheduleBuild(Duration delay);

    // Used by the event intake.
    void rebuildIfIdle();
    void scheduleLiveRefresh(bool recentMayHaveChanged);
    bool isWatching() const { return m_watcher != nullptr; }

Q_SIGNALS:
    void statusChanged();
    void hasIndexChanged();

private:
    void setStatus(const Status& status);
    void setHasIndex(bool value);
    void reconcile();
    void tearDown(std::shared_ptr<const FileSearchPolicy> policy);
    void install(std::shared_ptr<const FileIndexSnapshot> snapshot, std::vector<RefusedScope> refused = {});
    void resetIndex(std::shared_ptr<const FileSearchPolicy> policy);
    void startWatching(std::shared_ptr<const FileIndexSnapshot> snapshot);
    void deleteIndexFiles();
    void recheckScopes();
    // Folders that appeared since the build and could not be read, each with its scope, and
    // folders that went since, whose refused folders are no longer told.
    void noteWatchLimit();
    void noteRefusedFolders(const std::vector<std::pair<std::string, std::string>>& refused,
                            const std::vector<std::string>& removedFolders);
    void cancelRecheck();
    void notifyIndexChanged();
    // Looking at the scopes on disk (resolving them, opening those refused) can block for as long
    // as a dead network mount stays away, so it never runs on the shared pool, whose threads the
    // interface needs: it runs on a thread of its own, one lookup at a time, and a later request
    // of the same kind replaces one still waiting. `done` runs on the main thread unless `token`
    // was cancelled by then; a request cancelled while it waits does not run.
    enum class ScopeLookupKind { atStart, afterFailedBuild, recheck, count };
    void lookUpScopes(ScopeLookupKind kind, CancellationToken token, std::function<bool()> work, std::function<void(bool)> done);
    void startNextScopeLookup();

    FileIndexerOptions m_options;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    Status m_status;
    bool m_hasIndex = false;
    std::shared_ptr<FileIndex> m_index;
    std::shared_ptr<const FileSearchPolicy> m_policy;
    bool m_isEnabled = false;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    // The pending or running build: its delay and the token that stops its worker.
    ScheduledTask m_buildDelay;
    std::unique_ptr<CancellationSource> m_buildTask;
    // Opening "index.bin" at reconcile, off the main thread.
    std::unique_ptr<CancellationSource> m_reconcileTask;
    // Comparing the scopes on disk with the installed snapshot's, off the main thread.
    std::unique_ptr<CancellationSource> m_recheckTask;
    struct PendingScopeLookup {
        CancellationToken token;
        std::function<bool()> work;
        std::function<void(bool)> done;
    };
    std::optional<PendingScopeLookup> m_pendingScopeLookups[static_cast<int>(ScopeLookupKind::count)];
    bool m_isScopeLookupRunning = false;
    // The folders noteRefusedFolders counted since the last install.
    std::set<std::string> m_toldRefused;
    ScheduledTask m_liveRefresh;
    bool m_isRecentStale = false;
};

} // namespace kv::files
