/*
 * Loads the snippet folder on a worker, publishes the result on the main thread and keeps file
 * watches that lead to the next load. Control runs in a circle: a load hands its records to
 * applySnapshot, which updates the observables and matches the watches to the files, and a watch
 * event arms another load. Changes to the disk go through runRepositoryOperation, after which the
 * result is merged at once or a reload is armed. Two counters tie this together: m_generation
 * makes the answer of an outdated load drop out, and m_watcherGeneration does the same for events
 * of closed watches. Loads and watches run only between start and stop.
 */
#include "snippets/snippets_store.h"

#include "platform/async.h"
#include "platform/fd_io.h"
#include "snippets/snippet_markdown_serializer.h"

#include "platform/store_damage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace kv {

namespace {

constexpr unsigned kAllEvents =
    FileWatch::write | FileWatch::extend | FileWatch::attribute | FileWatch::remove | FileWatch::rename | FileWatch::revoke;
// Events after which the path may name another file or none. The handlers give up the watch on
// these, so that a later reconciliation opens the path again.
constexpr unsigned kEndingEvents = FileWatch::remove | FileWatch::rename | FileWatch::revoke;

bool containsFolded(const QString& text, const QString& query)
{
    // The user's language decides case: in Turkish "I" is the capital of "ı", not of "i".
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(query));
}

} // namespace

// snippetsDirectory is declared before m_repository and so is initialized first, which lets it
// read the parameter before the move empties it. Changing the order of those members would break
// this.
SnippetsStore::SnippetsStore(SnippetRepository repository, Scheduler& scheduler)
    : snippetsDirectory(repository.snippetsDirectory()), m_repository(std::move(repository)), m_scheduler(scheduler),
      m_reloadTask(scheduler), m_watcherRetryTask(scheduler)
{
}

// The timers and the watches call back into this object, so they are ended before the members go.
SnippetsStore::~SnippetsStore()
{
    m_reloadTask.cancel();
    m_watcherRetryTask.cancel();
    stopWatchers();
}

void SnippetsStore::start()
{
    if (*isStarted)
        return;
    // Has to come before load, which returns at once while the store is not started.
    isStarted.set(true);
    load(true);
}

void SnippetsStore::stop()
{
    isStarted.set(false);
    // Makes the answer of a load still under way stale, even if the store is started again before
    // it arrives: a load numbered 1 finds 3 after stop and start.
    ++m_generation;
    m_reloadTask.cancel();
    m_watcherRetryTask.cancel();
    stopWatchers();
}

// Scans the current list and returns a pointer into it, or null if no record has the id. The
// pointer holds only until `snippets` is next set, so copy the record before anything that may
// change the list.
const StoredSnippet* SnippetsStore::findSnippet(const QString& id) const
{
    for (const StoredSnippet& record : *snippets)
        if (record.id() == id)
            return &record;
    return nullptr;
}

std::vector<StoredSnippet> SnippetsStore::search(const QString& query) const
{
    // Only spaces and tabs are cut from the ends. A query that is empty after that matches every
    // enabled snippet.
    qsizetype b = 0, e = query.size();
    while (b < e && (query[b] == u' ' || query[b] == u'\t'))
        ++b;
    while (e > b && (query[e - 1] == u' ' || query[e - 1] == u'\t'))
        --e;
    const QString trimmed = query.mid(b, e - b);
    std::vector<StoredSnippet> pinned, others;
    for (const StoredSnippet& record : *snippets) {
        const Snippet& s = record.snippet;
        if (!s.isEnabled)
            continue;
        if (!trimmed.isEmpty() && !containsFolded(s.name, trimmed) && !(s.keyword && containsFolded(*s.keyword, trimmed)))
            continue;
        (s.isPinned ? pinned : others).push_back(record);
    }
    // Both groups keep the order of the library, so appending one to the other puts the pinned
    // first without another sort.
    pinned.insert(pinned.end(), others.begin(), others.end());
    return pinned;
}

void SnippetsStore::load(bool showLoading)
{
    if (!*isStarted)
        return;
    // Each load takes a new number, so of two that overlap only the later one is applied,
    // whichever finishes first.
    const std::uint64_t generation = ++m_generation;
    ++m_loads;
    if (showLoading)
        state.set({SnippetsStoreState::Kind::loading, {}});
    // The worker gets its own copy of the repository, since changeRepository may replace the
    // member while the read is running.
    runOffMain(
        this, [repository = m_repository] { return repository.load(); },
        [this, generation](SnippetResult<SnippetSnapshot> outcome) {
            if (!*isStarted || generation != m_generation)
                return;
            if (!outcome) {
                state.set({SnippetsStoreState::Kind::failed, outcome.error().description()});
                // The snippets loaded before stay in place. The retry loads again after
                // kRetryDelay and, if that fails too, comes back here and arms the next one.
                scheduleWatcherRetry();
                return;
            }
            applySnapshot(std::move(outcome->records), std::move(outcome->issues));
        });
}

// Publishes a library, whether it was read from the disk or merged in memory, and then brings the
// watches in line with it.
void SnippetsStore::applySnapshot(std::vector<StoredSnippet> records, std::vector<SnippetIssue> newIssues)
{
    if (!*isStarted)
        return;
    // A snippet file that cannot be read stays as it is, untouched; the user hears of it once.
    for (const SnippetIssue& issue : newIssues) {
        // The key joins path and message, so reloading the same broken file stays silent while a
        // different error for it is reported. The set is kept when the store stops or changes
        // folder.
        if (!m_reportedIssues.insert(issue.filePath + u'\n' + issue.message).second)
            continue;
        StoreDamageReport::shared().add(StoreDamage{
            QCoreApplication::translate("StoreDamage", "Snippets"), issue.filePath, issue.filePath,
            QCoreApplication::translate("StoreDamage", "A snippet file couldn't be read and is left as it is: %1").arg(issue.message),
            {}});
    }
    // The test of the state matters for an empty folder: nothing differs from the initial empty
    // lists, but the state still has to leave loading and become ready.
    const bool changed = state->kind != SnippetsStoreState::Kind::ready || *snippets != records || *issues != newIssues;
    if (changed) {
        snippets.set(records);
        issues.set(newIssues);
        // Set after the lists, so whoever reacts to ready already finds the new snippets and
        // issues.
        state.set({SnippetsStoreState::Kind::ready, {}});
        if (onSnapshot)
            onSnapshot(*snippets, *issues);
    }
    // A file may have changed between being read and being watched, so new watches call for one
    // more load. On a first load the watches open and a reload follows; that one finds them all in
    // place, gets false and ends the round.
    if (reconcileWatchers(records, newIssues))
        scheduleReload(kEventDelay, false);
}

// Merged records are appended at the end and must be sorted before comparison, or the next load
// would see a different order and notify again. The known issues are kept, as a merge learns
// nothing about them.
void SnippetsStore::applyRecords(std::vector<StoredSnippet> records)
{
    sortSnippetsForDisplay(records);
    applySnapshot(std::move(records), *issues);
}

// Puts the result of a write into the list without waiting for the disk. The ids of added records
// are passed as dropped too: saving x removes the old x and appends the new one, so it never
// appears twice.
void SnippetsStore::mergeChanged(const std::vector<StoredSnippet>& added, const std::set<QString>& droppedIDs)
{
    if (!*isStarted)
        return;
    std::vector<StoredSnippet> records;
    for (const StoredSnippet& record : *snippets)
        if (!droppedIDs.contains(record.id()))
            records.push_back(record);
    records.insert(records.end(), added.begin(), added.end());
    applyRecords(std::move(records));
    // The reload checks the merged list against the folder and takes the place of the one
    // cancelled when the operation began.
    scheduleReload(Duration::zero(), false);
}

// Runs a change on a worker with a copy of the repository, then sets or clears operationError on
// the main thread and calls `done` last, so the callback already sees the new message.
template <typename T>
void SnippetsStore::runRepositoryOperation(std::function<SnippetResult<T>(const SnippetRepository&)> operation, Done<T> done)
{
    // A load that is waiting or under way may have read the folder before this change and would
    // bring the old list back, so the first is cancelled and the second made stale.
    m_reloadTask.cancel();
    ++m_generation;
    runOffMain(
        this, [repository = m_repository, operation = std::move(operation)] { return operation(repository); },
        [this, done = std::move(done)](SnippetResult<T> outcome) {
            if (!outcome)
                operationError.set(outcome.error().description());
            else
                operationError.set(std::nullopt);
            done(std::move(outcome));
        });
}

// The list is updated before the caller hears of it, so in a started store `done` can already find
// the new snippet. In a stopped store the file is still written, but the merge does nothing.
void SnippetsStore::create(const Snippet& snippet, Done<StoredSnippet> done)
{
    runRepositoryOperation<StoredSnippet>([snippet](const SnippetRepository& r) { return r.create(snippet); },
                                          [this, done = std::move(done)](SnippetResult<StoredSnippet> outcome) {
                                              if (outcome)
                                                  mergeChanged({*outcome}, {outcome->id()});
                                              done(std::move(outcome));
                                          });
}

void SnippetsStore::save(const StoredSnippet& record, Done<StoredSnippet> done)
{
    runRepositoryOperation<StoredSnippet>([record](const SnippetRepository& r) { return r.save(record); },
                                          [this, done = std::move(done)](SnippetResult<StoredSnippet> outcome) {
                                              if (outcome)
                                                  mergeChanged({*outcome}, {outcome->id()});
                                              done(std::move(outcome));
                                          });
}

void SnippetsStore::remove(const QString& id, Done<void> done)
{
    const StoredSnippet* found = findSnippet(id);
    if (!found) {
        // An unknown id is answered right here, before remove returns, and operationError is left
        // alone.
        done(std::unexpected(SnippetRepositoryError::fileNotFound(id)));
        return;
    }
    // Copies the record, because `found` points into a list that may be replaced before the worker
    // runs.
    runRepositoryOperation<void>([record = *found](const SnippetRepository& r) { return r.remove(record); },
                                 [this, id, done = std::move(done)](SnippetResult<void> outcome) {
                                     if (outcome)
                                         mergeChanged({}, {id});
                                     done(std::move(outcome));
                                 });
}

void SnippetsStore::importSnippets(const std::vector<Snippet>& list, Done<std::vector<StoredSnippet>> done)
{
    // An empty list is answered at once, without cancelling a pending reload or touching
    // operationError.
    if (list.empty()) {
        done(std::vector<StoredSnippet>{});
        return;
    }
    runRepositoryOperation<std::vector<StoredSnippet>>(
        [list](const SnippetRepository& r) { return r.createAll(list); },
        [this, done = std::move(done)](SnippetResult<std::vector<StoredSnippet>> outcome) {
            if (outcome) {
                std::set<QString> ids;
                for (const StoredSnippet& record : *outcome)
                    ids.insert(record.id());
                mergeChanged(*outcome, ids);
            }
            done(std::move(outcome));
        });
}

void SnippetsStore::readAllFiles(std::function<void(std::optional<std::map<QString, QByteArray>>, std::set<QString>)> done)
{
    // Gives nothing until a load has succeeded, so a caller cannot take a folder not yet read for
    // an empty one.
    if (!*isStarted || state->kind != SnippetsStoreState::Kind::ready) {
        done(std::nullopt, {});
        return;
    }
    using Read = std::pair<SnippetResult<std::map<QString, QByteArray>>, std::set<QString>>;
    runOffMain(
        this,
        [repository = m_repository] {
            std::set<QString> tooLarge;
            auto files = repository.readAllFiles(&tooLarge);
            return Read{std::move(files), std::move(tooLarge)};
        },
        [done = std::move(done)](Read outcome) {
            // The names of oversized files are passed on even if the read failed and the first
            // argument is empty.
            done(outcome.first ? std::optional(std::move(*outcome.first)) : std::nullopt, std::move(outcome.second));
        });
}

void SnippetsStore::readFile(const QString& fileName, std::function<void(std::optional<QByteArray>)> done)
{
    // A name with a slash would lead into another folder, so it is answered with nothing.
    if (!*isStarted || fileName.contains(u'/')) {
        done(std::nullopt);
        return;
    }
    const QString path = *snippetsDirectory + u'/' + fileName;
    runOffMain(
        this,
        [path]() -> std::optional<QByteArray> {
            QFile file;
            // The size is checked before reading, so a huge file is not pulled into memory; one
            // exactly at the limit is still read.
            if (!openRegularFile(file, path) || file.size() > SnippetRepository::kMaxSnippetFileBytes)
                return std::nullopt;
            return file.readAll();
        },
        std::move(done));
}

void SnippetsStore::applyFileChanges(std::map<QString, QByteArray> writes, std::set<QString> removals,
                                     std::map<QString, std::optional<QString>> heldVersions,
                                     std::function<void(std::optional<std::set<QString>>)> done)
{
    if (!*isStarted) {
        done(std::nullopt);
        return;
    }
    runRepositoryOperation<std::set<QString>>(
        [writes = std::move(writes), removals = std::move(removals), heldVersions = std::move(heldVersions)](const SnippetRepository& r) {
            return r.applyFileChanges(writes, removals, heldVersions);
        },
        [this, done = std::move(done)](SnippetResult<std::set<QString>> outcome) {
            // Reloads on failure too, since some files may have changed before the error. The
            // outcome holds only names and no records, so there is nothing to merge.
            scheduleReload(Duration::zero(), false);
            done(outcome ? std::optional(std::move(*outcome)) : std::nullopt);
        });
}

void SnippetsStore::setAsideFile(const QString& fileName, std::function<void(std::optional<QString>)> done)
{
    if (!*isStarted) {
        done(std::nullopt);
        return;
    }
    runRepositoryOperation<QString>([fileName](const SnippetRepository& r) { return r.setAsideFile(fileName); },
                                    [this, done = std::move(done)](SnippetResult<QString> outcome) {
                                        scheduleReload(Duration::zero(), false);
                                        done(outcome ? std::optional<QString>(std::move(*outcome)) : std::nullopt);
                                    });
}

void SnippetsStore::keepConflictCopy(const QString& fileName, const QByteArray& bytes, std::function<void(std::optional<StoredSnippet>)> done)
{
    if (!*isStarted) {
        done(std::nullopt);
        return;
    }
    // A file that does not read as a snippet keeps its whole text as the copy's template.
    const QString text = QString::fromUtf8(bytes);
    // A file that parses keeps its own fields, keyword included; otherwise the name is derived
    // from the file name.
    Snippet copy = SnippetMarkdownSerializer::parse(text, fileName).value_or(Snippet{SnippetMarkdownSerializer::derivedName(fileName), text});
    copy.name += QCoreApplication::translate("Snippets", " (Conflicted Copy)");
    copy.isEnabled = false;
    runRepositoryOperation<StoredSnippet>([copy](const SnippetRepository& r) { return r.create(copy); },
                                          [this, done = std::move(done)](SnippetResult<StoredSnippet> made) {
                                              scheduleReload(Duration::zero(), false);
                                              done(made ? std::optional<StoredSnippet>(std::move(*made)) : std::nullopt);
                                          });
}

void SnippetsStore::scheduleReload(Duration delay, bool showLoading)
{
    if (!*isStarted)
        return;
    m_reloadTask.arm(delay, [this, showLoading] {
        if (*isStarted)
            load(showLoading);
    });
}

// Does nothing for the same folder. Otherwise it stops first, so that no load or watch of the old
// folder can reach the new one, and starts again only if the store was running.
void SnippetsStore::changeRepository(SnippetRepository repository)
{
    if (repository.snippetsDirectory() == *snippetsDirectory)
        return;
    const bool wasStarted = *isStarted;
    stop();
    m_repository = std::move(repository);
    snippetsDirectory.set(m_repository.snippetsDirectory());
    // Clears the old folder's snippets before the new ones arrive; listeners hear nothing if both
    // lists were already empty.
    if (!snippets->empty() || !issues->empty()) {
        snippets.set({});
        issues.set({});
        if (onSnapshot)
            onSnapshot({}, {});
    }
    if (wasStarted)
        start();
}

// Opens and closes watches until they match the given files, and returns whether any were opened
// or closed. Watches that still fit are left alone, which is what lets the reloads come to rest.
bool SnippetsStore::reconcileWatchers(const std::vector<StoredSnippet>& records, const std::vector<SnippetIssue>& newIssues)
{
    if (!*isStarted)
        return false;
    m_watcherRetryTask.cancel();
    bool changed = false;
    // The folder comes before the files because opening it raises the watcher generation, which
    // each new file watch then captures.
    if (!m_directoryWatcher)
        changed = startDirectoryWatcher();
    std::set<QString> wanted;
    for (const StoredSnippet& record : records)
        wanted.insert(record.id());
    // Unreadable files are watched as well, so that repairing one triggers a load.
    for (const SnippetIssue& issue : newIssues)
        wanted.insert(issue.id());
    for (auto it = m_fileWatchers.begin(); it != m_fileWatchers.end();) {
        if (!wanted.contains(it->first)) {
            it = m_fileWatchers.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    bool missing = false;
    for (const QString& path : wanted) {
        if (m_fileWatchers.contains(path))
            continue;
        if (watchFile(path))
            changed = true;
        else
            missing = true;
    }
    // Covers a file that vanished after it was read: the retry loads again, and a file no longer
    // listed is no longer wanted.
    if (!m_directoryWatcher || missing)
        scheduleWatcherRetry();
    return changed;
}

void SnippetsStore::scheduleWatcherRetry()
{
    // A retry already armed keeps its time, so repeated failures cannot push it back.
    if (!*isStarted || m_watcherRetryTask.isArmed())
        return;
    m_watcherRetryTask.arm(kRetryDelay, [this] {
        if (*isStarted)
            load(false);
    });
}

void SnippetsStore::stopWatchers()
{
    // Raised first, so an event that still arrives from one of these watches no longer matches and
    // is ignored.
    ++m_watcherGeneration;
    m_directoryWatcher.reset();
    m_fileWatchers.clear();
}

bool SnippetsStore::startDirectoryWatcher()
{
    const std::uint64_t generation = ++m_watcherGeneration;
    m_directoryWatcher = FileWatch::open(*snippetsDirectory, kAllEvents,
                                         [this, generation](unsigned events) { handleDirectoryEvent(generation, events); });
    return m_directoryWatcher != nullptr;
}

bool SnippetsStore::watchFile(const QString& path)
{
    // Takes the current generation without raising it; raising it here would silence the watches
    // opened just before.
    const std::uint64_t generation = m_watcherGeneration;
    auto watch = FileWatch::open(path, kAllEvents,
                                 [this, path, generation](unsigned events) { handleFileEvent(path, generation, events); });
    if (!watch)
        return false;
    m_fileWatchers[path] = std::move(watch);
    return true;
}

void SnippetsStore::handleDirectoryEvent(std::uint64_t watcherGeneration, unsigned events)
{
    if (!*isStarted || watcherGeneration != m_watcherGeneration || !m_directoryWatcher)
        return;
    if (events & kEndingEvents) {
        // The folder itself went away: the next reconciliation opens the configured path anew.
        // The watch is released after its callback has returned.
        QMetaObject::invokeMethod(this, [this] { stopWatchers(); }, Qt::QueuedConnection);
        // Raised right away because the watches are closed only later from the event loop, and
        // events arriving until then must be ignored.
        ++m_watcherGeneration;
    }
    // A load under way may have read the folder before this change, so its answer is dropped and
    // the reload armed here takes its place.
    ++m_generation;
    scheduleReload(kEventDelay, false);
}

void SnippetsStore::handleFileEvent(const QString& path, std::uint64_t watcherGeneration, unsigned events)
{
    if (!*isStarted || watcherGeneration != m_watcherGeneration)
        return;
    auto it = m_fileWatchers.find(path);
    if (it == m_fileWatchers.end())
        return;
    // Only this file's watch is given up. When a program saves by renaming a new file over the old
    // one, the watch still follows the old file; the reload then finds the path without a watch
    // and opens one on the new file.
    if (events & kEndingEvents) {
        // Released after its callback has returned.
        std::shared_ptr<FileWatch> ending(std::move(it->second));
        m_fileWatchers.erase(it);
        // The empty lambda exists to carry the watch: it is destroyed with the queued call, while
        // the map entry is already free for a new watch.
        QMetaObject::invokeMethod(this, [ending] {}, Qt::QueuedConnection);
    }
    ++m_generation;
    scheduleReload(kEventDelay, false);
}

} // namespace kv
