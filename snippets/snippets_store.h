#pragma once
// The observable snippet library of one process. It holds the snippets of the folder as the
// repository last read them, the files that cannot be read, the loading state and the message
// of the last failed change; every read and write of the disk runs off the main thread. It
// watches the folder and each snippet file (links too, since a link's target changes without
// the folder noticing) and reloads once per burst of events. A reload that finds nothing new
// notifies no one, so the store's own writes cost nothing further. Main thread only.

#include "platform/file_watch.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "snippets/snippet_repository.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kv {

struct SnippetsStoreState {
    enum class Kind { failed, idle, loading, ready };
    Kind kind = Kind::idle;
    QString message; // for failed
    friend bool operator==(const SnippetsStoreState&, const SnippetsStoreState&) = default;
};

class SnippetsStore : public QObject {
    Q_OBJECT
public:
    static constexpr Duration kEventDelay = std::chrono::milliseconds(150);
    static constexpr Duration kRetryDelay = std::chrono::seconds(1);

    SnippetsStore(SnippetRepository repository, Scheduler& scheduler);
    ~SnippetsStore() override;

    Observable<std::vector<StoredSnippet>> snippets;
    Observable<SnippetsStoreState> state;
    Observable<std::vector<SnippetIssue>> issues;
    Observable<std::optional<QString>> operationError;
    Observable<QString> snippetsDirectory;
    Observable<bool> isStarted{false};
    // Every newly applied library that differs from the previous one, after the properties hold it.
    std::function<void(const std::vector<StoredSnippet>&, const std::vector<SnippetIssue>&)> onSnapshot;

    const SnippetRepository& repository() const { return m_repository; }
    std::uint64_t generation() const { return m_generation; }
    // How many loads have started (tests).
    std::size_t loadCount() const { return m_loads; }

    void start();
    void stop();
    const StoredSnippet* findSnippet(const QString& id) const;
    // Enabled snippets whose name or keyword contains the query, pinned first.
    std::vector<StoredSnippet> search(const QString& query) const;

    template <typename T>
    using Done = std::function<void(SnippetResult<T>)>;
    void create(const Snippet& snippet, Done<StoredSnippet> done);
    void save(const StoredSnippet& record, Done<StoredSnippet> done);
    void remove(const QString& id, Done<void> done);
    void importSnippets(const std::vector<Snippet>& snippets, Done<std::vector<StoredSnippet>> done);

    // Sync: whole files by name.
    // With the names of the files left unread for their size.
    void readAllFiles(std::function<void(std::optional<std::map<QString, QByteArray>>, std::set<QString>)> done);
    void readFile(const QString& fileName, std::function<void(std::optional<QByteArray>)> done);
    // Answers the names left because their file no longer held the version in `heldVersions`,
    // or nothing when the store failed.
    void applyFileChanges(std::map<QString, QByteArray> writes, std::set<QString> removals,
                          std::map<QString, std::optional<QString>> heldVersions, std::function<void(std::optional<std::set<QString>>)> done);
    void setAsideFile(const QString& fileName, std::function<void(std::optional<QString>)> done);
    // Writes `bytes`, the losing side of a snippet file edited here and on another computer at
    // once, as a new snippet named with " (Conflicted Copy)" and switched off, so its keyword
    // keeps expanding the one that won; the new snippet, or none.
    void keepConflictCopy(const QString& fileName, const QByteArray& bytes, std::function<void(std::optional<StoredSnippet>)> done);

    void scheduleReload(Duration delay, bool showLoading);
    // Moves to another folder (the snippets folder setting changed).
    void changeRepository(SnippetRepository repository);

    // How many folder and file watches are open (tests).
    std::size_t watchCount() const { return (m_directoryWatcher ? 1 : 0) + m_fileWatchers.size(); }

private:
    void load(bool showLoading);
    void applySnapshot(std::vector<StoredSnippet> records, std::vector<SnippetIssue> issues);
    void applyRecords(std::vector<StoredSnippet> records);
    template <typename T>
    void runRepositoryOperation(std::function<SnippetResult<T>(const SnippetRepository&)> operation, Done<T> done);
    bool reconcileWatchers(const std::vector<StoredSnippet>& records, const std::vector<SnippetIssue>& issues);
    void scheduleWatcherRetry();
    void stopWatchers();
    bool startDirectoryWatcher();
    bool watchFile(const QString& path);
    void handleDirectoryEvent(std::uint64_t watcherGeneration, unsigned events);
    void handleFileEvent(const QString& path, std::uint64_t watcherGeneration, unsigned events);
    void mergeChanged(const std::vector<StoredSnippet>& added, const std::set<QString>& droppedIDs);

    SnippetRepository m_repository;
    Scheduler& m_scheduler;
    ScheduledTask m_reloadTask;
    ScheduledTask m_watcherRetryTask;
    std::unique_ptr<FileWatch> m_directoryWatcher;
    std::map<QString, std::unique_ptr<FileWatch>> m_fileWatchers;
    std::uint64_t m_generation = 0;
    std::uint64_t m_watcherGeneration = 0;
    std::size_t m_loads = 0;
    std::set<QString> m_reportedIssues;
};

} // namespace kv
