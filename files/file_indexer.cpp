/*
 * Keeps an index of the files under a policy's roots in step with the disk and reports its
 * condition as a status. Enabling it or setting a policy leads to reconcile(), which adopts the
 * snapshot on disk when its fingerprint matches and otherwise schedules a crawl; both ways end in
 * install(), which swaps the snapshot in and starts the folder watches. Watcher batches are
 * compared with the index on the watcher's thread and posted back as a live refresh or a rebuild.
 * Builds, reconciles and rechecks each hold a cancellation source in a member, and a callback
 * whose source is no longer that member drops its result.
 */
#include "files/file_indexer.h"

#include "core/signposts.h"
#include "files/core/crawl.h"
#include "platform/async.h"
#include "platform/directory_watcher.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {

namespace {

Q_LOGGING_CATEGORY(lcIndexer, "com.kestrova.files.indexer")

const char* const kCaseNames[] = {"off", "needsAccess", "building", "ready", "failed"};

// What one batch of watcher events asks for.
struct Intake {
    // When set, the folders below are not compared at all: a new crawl covers whatever they would
    // have shown.
    bool rebuild = false;
    // The watches of a snapshot's folders were just set up: whether the limit kept some out is
    // told even when nothing changed.
    bool checkWatchLimit = false;
    // Keyed by path, so many events for one folder within a batch cost a single comparison.
    std::map<std::string, bool> folders; // folder -> deep
};

// Boils a batch down to one Intake. It returns at the first event that calls for a rebuild, since
// the remaining events could add nothing to that; folders gathered before it stay in the result
// unread.
Intake sortBatch(const DirectoryWatcher::Batch& batch, const std::vector<std::string>& roots, DirectoryWatcher& watcher)
{
    Intake intake;
    for (const DirectoryWatcher::Event& event : batch) {
        switch (event.kind) {
        // Handled as a batch that does not tell everything: with no folder to point at, the whole
        // index is built again.
        case DirectoryWatcher::Event::Kind::overflow:
            intake.rebuild = true;
            return intake;
        case DirectoryWatcher::Event::Kind::folderGone:
            // For a lost root there may be no indexed parent whose comparison would drop it, so
            // the set of roots has to be resolved afresh by a build.
            if (std::find(roots.begin(), roots.end(), event.folder) != roots.end()) {
                intake.rebuild = true;
                return intake;
            }
            // Its parent reports the entry going; the watches below it name stale paths now.
            watcher.removeTree(event.folder);
            break;
        case DirectoryWatcher::Event::Kind::changed:
            // An entry already present is kept as it is; false asks for the folder's own listing,
            // not for the tree below it.
            intake.folders.try_emplace(event.folder, false);
            break;
        }
    }
    return intake;
}

// Compares each folder with the index and applies what changed; new folders get watches.
bool applyFolderChanges(FileIndex& index, const std::map<std::string, bool>& folders, DirectoryWatcher& watcher,
                        std::int64_t threshold, std::vector<std::string>& refused, std::vector<std::string>& removedFolders)
{
    bool rebuild = false;
    // A work list that grows while it is walked: new folders are put at its end, so a whole new
    // tree is taken in level by level. The loop goes by index because growing the vector would
    // invalidate iterators.
    std::vector<std::pair<std::string, bool>> queue(folders.begin(), folders.end());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // Copied out rather than bound by reference, because the emplace_back() further down may
        // move the queue's elements.
        const auto [folder, deep] = queue[i];
        auto changes = index.diff(folder, deep);
        if (!changes)
            continue;
        // The comparison was made before this call, so the state may turn its changes down; such a
        // folder then contributes neither refusals nor removals.
        const bool applied = index.withState([&](FileIndex::State& state) {
            if (!state.applyChanges(*changes))
                return false;
            // Drift is the snapshot's dead entries plus the entries added since. With a threshold
            // of 1000, 600 dead and 401 added make 1001 and ask for a rebuild, while 600 and 400
            // do not. The changes stay applied either way, so searches are current until the
            // rebuild is done.
            if (state.deadCount() + static_cast<std::int64_t>(state.added().size()) > threshold)
                rebuild = true;
            return true;
        });
        if (!applied)
            continue;
        refused.insert(refused.end(), changes->refused.begin(), changes->refused.end());
        // Files are left out, as the list serves to forget refused folders at or below a removed
        // one.
        for (const FileIndex::Removal& removal : changes->removals)
            if (removal.isDirectory)
                removedFolders.push_back(removal.path);
        for (const FileIndex::Addition& addition : changes->additions) {
            // What appeared in a new folder between its listing and its watch is caught by
            // comparing it once more now that it is watched.
            if (addition.child.isDirectory && watcher.add(addition.path))
                queue.emplace_back(addition.path, false);
        }
    }
    return rebuild;
}

// Beside "index.bin", what the build that wrote it could not read, so that the pane still says
// so after a restart reuses the snapshot. Tied to its snapshot by the snapshot's event ID.
QString refusedFoldersFile(const QString& directory) { return directory + QStringLiteral("/index-refused.json"); }

void storeRefusedFolders(const QString& file, std::uint64_t eventID, const std::vector<RefusedScope>& refused)
{
    // With nothing refused the file of an earlier build is removed rather than left behind with a
    // foreign event ID.
    if (refused.empty()) {
        QFile::remove(file);
        return;
    }
    // The ID is written as text because it has 64 bits: a reader that takes JSON numbers as
    // doubles would turn 9007199254740993 into 9007199254740992, and the ID would no longer match
    // its snapshot.
    QJsonObject object {{QStringLiteral("eventID"), QString::number(eventID)}, {QStringLiteral("refused"), refusedScopesToJson(refused)}};
    // The steps below are chained with ||, so the first to fail skips the rest, commit() included.
    // Permissions are narrowed before the first byte is written. A failure is just logged, since
    // the index works without this file.
    WholeSaveFile out(file);
    // Private like the index beside it: it names the user's folders.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !out.commit())
        qCWarning(lcIndexer) << "the folders the index could not read were not kept:" << out.errorString();
}

// An empty list stands for several cases the caller does not tell apart: nothing was refused, the
// file is absent or too large, it does not parse, or it belongs to another snapshot.
std::vector<RefusedScope> loadRefusedFolders(const QString& file, std::uint64_t eventID)
{
    QFile in(file);
    // A few paths per scope: a larger file is not ours.
    constexpr qint64 sizeLimit = 4 << 20;
    // The size is tested and the read is bounded as well, so a file that grows in between still
    // brings in no more than 4 << 20 = 4194304 bytes.
    if (!in.open(QIODevice::ReadOnly) || in.size() > sizeLimit)
        return {};
    // Text that is not JSON gives an empty object here. Its missing eventID reads as an empty
    // string, which equals no number, so the check below covers that case too.
    const QJsonObject object = QJsonDocument::fromJson(in.read(sizeLimit)).object();
    if (object.value(QStringLiteral("eventID")).toString() != QString::number(eventID))
        return {};
    return refusedScopesFromJson(object.value(QStringLiteral("refused")));
}

// Whether a build now would meet other scopes than `snapshot` was built from: a scope that was
// missing is there now (a disk mounted again), one that was there is gone, or one its build could
// not list at all opens now. Opens folders, so it runs off the main thread.
bool scopesChangedSince(const FileSearchPolicy& policy, const FileIndexSnapshot& snapshot, const std::vector<RefusedScope>& refused)
{
    const auto now = FileIndexCrawler::resolveRoots(policy);
    // Compared first, so that the loop below stays within the snapshot's root entries.
    if (static_cast<std::int64_t>(now.size()) != snapshot.rootCount)
        return true;
    // The first rootCount entries of a snapshot are its roots, and they are compared by position.
    // Built from /a and /b and resolving to /a and /c now, the two differ at r = 1; the same roots
    // in another order count as changed too.
    for (std::uint32_t r = 0; r < now.size(); ++r)
        if (now[r].path != snapshot.entryNameBytes(r))
            return true;
    // A scope with an empty `lost` was not lost as a whole; folders refused inside it do not make
    // a build due.
    for (const RefusedScope& scope : refused) {
        // A share that did not answer is looked at again by resolveRoots above, within a bound.
        if (scope.lost.empty() || scope.lost == "notAnswering")
            continue;
        const int fd = FileIndexCrawler::openFolder(scope.root);
        // Opening is the whole test: the descriptor is closed unread, and a scope that still
        // cannot be opened counts as unchanged.
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Each folder with the scope it is told under: the innermost of the snapshot's roots and the
// scopes inside them. Resolves the scopes' paths, so it runs off the main thread.
std::vector<std::pair<std::string, std::string>> scopesOfRefused(const FileSearchPolicy& policy, const std::vector<std::string>& roots,
                                                                 const std::vector<std::string>& folders)
{
    std::vector<std::pair<std::string, std::string>> told;
    if (folders.empty())
        return told;
    // The nested scopes are resolved against the snapshot's roots as they stand, not against what
    // the policy would resolve to now.
    std::vector<FileIndexCrawler::ResolvedRoot> resolved;
    for (const std::string& root : roots)
        resolved.push_back({root, 0});
    // Complete before the search below begins, which keeps pointers into it; adding to it later
    // would leave them dangling.
    std::vector<std::string> scopes = roots;
    for (std::string& nested : FileIndexCrawler::resolveNestedScopes(policy, resolved))
        scopes.push_back(std::move(nested));
    for (const std::string& folder : folders) {
        const std::string* innermost = nullptr;
        for (const std::string& scope : scopes) {
            // The character after the prefix has to be a slash: /home/a holds /home/a/x but not
            // /home/ab. The root "/" is let through by name, because it already ends in the slash
            // this test looks for.
            const bool inside = scope == "/" || folder == scope || (folder.starts_with(scope) && folder.size() > scope.size() && folder[scope.size()] == '/');
            // All scopes that match are ancestors of the same folder, so the longest path is the
            // innermost: /home/a/share wins over /home/a.
            if (inside && (!innermost || scope.size() > innermost->size()))
                innermost = &scope;
        }
        // A folder that lies in none of the scopes is left out of the answer.
        if (innermost)
            told.emplace_back(*innermost, folder);
    }
    return told;
}

} // namespace

// Sets the index folder and the crawler's executable; everything else keeps the defaults of
// FileIndexerOptions. The index gets a folder of its own, which deleteIndexFiles() can remove once
// it is empty.
FileIndexerOptions fileIndexerOptions(const Paths& paths, std::string treescanExecutable)
{
    FileIndexerOptions options;
    options.directory = paths.applicationSupport() + QStringLiteral("/FileIndex");
    options.crawler.executable = std::move(treescanExecutable);
    return options;
}

// Compares just the fields that mean something for the kind, so two building statuses with equal
// counts are equal whatever their other fields hold. setStatus() relies on this to stay silent
// when nothing visible changed; a new field has to be added here or its changes will not be
// signalled.
bool FileIndexerStatus::operator==(const FileIndexerStatus& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Case::building)
        return items == other.items;
    if (kind == Case::ready)
        return items == other.items && builtAt == other.builtAt && refused == other.refused && watchesLimited == other.watchesLimited;
    if (kind == Case::failed)
        return refused == other.refused && failure == other.failure;
    return true;
}

// Writes one key named after the kind with an object as its value: building with 3 items gives
// {"building":{"items":3}} and off gives {"off":{}}. Empty lists and false flags are left out.
QByteArray FileIndexerStatus::toJson() const
{
    QJsonObject payload;
    if (kind == Case::building || kind == Case::ready)
        payload.insert(QStringLiteral("items"), static_cast<qint64>(items));
    if (kind == Case::ready)
        payload.insert(QStringLiteral("builtAt"), toReferenceSeconds(builtAt));
    if ((kind == Case::ready || kind == Case::failed) && !refused.empty())
        payload.insert(QStringLiteral("refused"), refusedScopesToJson(refused));
    if (kind == Case::ready && watchesLimited)
        payload.insert(QStringLiteral("watchesLimited"), true);
    // A failure without details writes no reason, and fromJson() then leaves `failure` unset
    // again.
    if (kind == Case::failed && failure) {
        payload.insert(QStringLiteral("reason"), QString::fromStdString(failure->reason));
        if (failure->diskFull)
            payload.insert(QStringLiteral("diskFull"), true);
    }
    QJsonObject object;
    object.insert(QLatin1String(kCaseNames[static_cast<int>(kind)]), payload);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The inverse of toJson(). Fields a kind cannot do without give an error when absent or of the
// wrong type, while the optional ones fall back to a default.
std::expected<FileIndexerStatus, QString> FileIndexerStatus::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::unexpected(QStringLiteral("The data isn’t in the correct format."));
    const QJsonObject object = document.object();
    int found = -1;
    int count = 0;
    for (int i = 0; i < 5; ++i) {
        if (object.contains(QLatin1String(kCaseNames[i]))) {
            found = i;
            ++count;
        }
    }
    // Exactly one known kind has to be there: {} and an object with both "off" and "ready" are
    // refused. Keys outside the list are not counted.
    if (count != 1)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    const QJsonValue payloadValue = object.value(QLatin1String(kCaseNames[found]));
    // Even a kind without fields needs an object, so {"off":{}} is read and {"off":null} is
    // refused.
    if (!payloadValue.isObject())
        return std::unexpected(QStringLiteral("The data isn’t in the correct format."));
    const QJsonObject payload = payloadValue.toObject();
    FileIndexerStatus status;
    status.kind = static_cast<Case>(found);
    if (status.kind == Case::building || status.kind == Case::ready) {
        const QJsonValue items = payload.value(QStringLiteral("items"));
        if (items.isUndefined())
            return std::unexpected(QStringLiteral("No value associated with key “items”."));
        // Numbers arrive as doubles; one that checkedInt64() turns down is answered like a value
        // of the wrong type instead of being cast.
        const auto count64 = items.isDouble() ? checkedInt64(items.toDouble()) : std::nullopt;
        if (!count64)
            return std::unexpected(QStringLiteral("The data isn’t in the correct format."));
        status.items = *count64;
    }
    if (status.kind == Case::ready) {
        const QJsonValue builtAt = payload.value(QStringLiteral("builtAt"));
        if (builtAt.isUndefined())
            return std::unexpected(QStringLiteral("No value associated with key “builtAt”."));
        if (!builtAt.isDouble())
            return std::unexpected(QStringLiteral("The data isn’t in the correct format."));
        status.builtAt = fromReferenceSeconds(builtAt.toDouble());
    }
    if (status.kind == Case::ready || status.kind == Case::failed)
        status.refused = refusedScopesFromJson(payload.value(QStringLiteral("refused")));
    // A missing or non-boolean value reads as false, which matches toJson() leaving the flag out
    // when it is not set.
    if (status.kind == Case::ready)
        status.watchesLimited = payload.value(QStringLiteral("watchesLimited")).toBool();
    // Without a textual reason there is no failure at all, so a lone diskFull is ignored. The
    // reason is cut to its first 300 characters.
    if (status.kind == Case::failed && payload.value(QStringLiteral("reason")).isString())
        status.failure = CrawlerFailure {payload.value(QStringLiteral("reason")).toString().left(300).toStdString(),
                                         payload.value(QStringLiteral("diskFull")).toBool()};
    return status;
}

// The FileIndex is created here once. Builds and tear-downs change the state inside it instead of
// replacing the object, so the weak pointer handed to the watcher keeps pointing at the index in
// use.
FileIndexer::FileIndexer(FileIndexerOptions options, Scheduler& scheduler, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_index(std::make_shared<FileIndex>())
    , m_buildDelay(scheduler)
    , m_liveRefresh(scheduler)
{
}

// Background work is told to stop before the members go. The watcher's callbacks own neither the
// index nor this object: they reach them through a weak pointer and a QPointer.
FileIndexer::~FileIndexer()
{
    cancelRecheck();
    if (m_buildTask)
        m_buildTask->cancel();
    if (m_reconcileTask)
        m_reconcileTask->cancel();
    m_watcher.reset();
}

QString FileIndexer::snapshotPath() const { return m_options.directory + QStringLiteral("/index.bin"); }

// The new value is stored before the signal goes out, so a slot that reads the status sees it.
void FileIndexer::setStatus(const Status& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void FileIndexer::setHasIndex(bool value)
{
    if (m_hasIndex == value)
        return;
    m_hasIndex = value;
    Q_EMIT hasIndexChanged();
}

void FileIndexer::notifyIndexChanged()
{
    if (onIndexChanged)
        onIndexChanged();
}

// Enabling before a policy is known has no effect yet: reconcile() returns, and setPolicy() calls
// it again later.
void FileIndexer::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    if (enabled) {
        reconcile();
        return;
    }
    // Comes before the files are deleted, so that the build writing them is cancelled and the
    // index no longer refers to the snapshot.
    tearDown(nullptr);
    deleteIndexFiles();
    setStatus(Status::off());
}

// Ends timers, background work and watching but, unlike tearDown(), leaves the index, the status
// and the files as they are, so what was indexed stays searchable.
void FileIndexer::stop()
{
    cancelRecheck();
    m_buildDelay.cancel();
    if (m_buildTask)
        m_buildTask->cancel();
    m_buildTask.reset();
    if (m_reconcileTask)
        m_reconcileTask->cancel();
    m_reconcileTask.reset();
    m_liveRefresh.cancel();
    m_watcher.reset();
}

void FileIndexer::setPolicy(const FileSearchPolicy& policy)
{
    if (m_policy && *m_policy == policy)
        return;
    const bool hadPolicy = m_policy != nullptr;
    // Shared and const: lookups and the watcher's callbacks on other threads hold their own
    // reference, and a new policy replaces the pointer without touching theirs.
    m_policy = std::make_shared<const FileSearchPolicy>(policy);
    if (!m_isEnabled)
        return;
    // The first policy may match a snapshot on disk, and without access there is nothing to crawl,
    // so both go through reconcile(). Later changes wait a second; each one cancels the build
    // still waiting, so a run of edits less than a second apart ends in one crawl.
    if (!hadPolicy || m_status.kind == Status::Case::needsAccess)
        reconcile();
    else
        scheduleBuild(std::chrono::seconds(1));
}

// Access gained starts over with reconcile(), access lost empties the index, and access kept is a
// chance to look for scopes that came or went.
void FileIndexer::refreshAccess()
{
    if (!m_isEnabled)
        return;
    const bool granted = m_options.hasFileAccess();
    if (granted && m_status.kind == Status::Case::needsAccess) {
        reconcile();
    } else if (!granted && m_status.kind != Status::Case::needsAccess) {
        // The files on disk are left alone here, so that access granted again can take the
        // snapshot up without a crawl.
        tearDown(nullptr);
        setStatus(Status::needsAccess());
    } else if (granted) {
        recheckScopes();
    }
}

void FileIndexer::recheckScopes()
{
    const auto snapshot = m_index->state().snapshot;
    // A recheck makes sense just for an index at rest: a running build resolves the scopes itself,
    // and a second request while one is under way is dropped.
    if (!m_policy || m_policy->roots().empty() || m_buildTask || m_recheckTask || m_status.kind != Status::Case::ready)
        return;
    m_recheckTask = std::make_unique<CancellationSource>();
    // Kept to tell by address whether this recheck is still the current one; the callback compares
    // it and does not look through it.
    const CancellationSource* task = m_recheckTask.get();
    lookUpScopes(
        ScopeLookupKind::recheck, m_recheckTask->token(),
        [policy = m_policy, snapshot, refused = m_status.refused] {
            // No index while no scope was there: one that is there now is indexed.
            if (!snapshot)
                return !FileIndexCrawler::resolveRoots(*policy).empty();
            return scopesChangedSince(*policy, *snapshot, refused);
        },
        [this, task](bool changed) {
            if (m_recheckTask.get() != task)
                return;
            m_recheckTask.reset();
            if (changed)
                rebuildIfIdle();
        });
}

// There is one waiting slot per kind. A newer request overwrites one of its kind that has not
// started, whose `done` is then not called; a lookup already running is not disturbed.
void FileIndexer::lookUpScopes(ScopeLookupKind kind, CancellationToken token, std::function<bool()> work, std::function<void(bool)> done)
{
    m_pendingScopeLookups[static_cast<int>(kind)] = PendingScopeLookup {std::move(token), std::move(work), std::move(done)};
    startNextScopeLookup();
}

// Runs one lookup at a time, so a mount that does not answer holds up a single thread however
// often lookups are asked for. Waiting slots are served in the order of their kinds, not of their
// arrival.
void FileIndexer::startNextScopeLookup()
{
    if (m_isScopeLookupRunning)
        return;
    for (std::optional<PendingScopeLookup>& slot : m_pendingScopeLookups) {
        if (!slot)
            continue;
        // Taken out of the slot before it starts, so the slot can accept the next request of this
        // kind while this one runs.
        PendingScopeLookup next = std::move(*slot);
        slot.reset();
        if (next.token.isCancelled())
            continue;
        m_isScopeLookupRunning = true;
        // The quit does not wait for a lookup held by a mount that never answers: it writes
        // nothing and shares what it reads.
        runOnThreadTheQuitCutsShort(
            this,
            [work = std::move(next.work), starting = m_options.scopeLookupStarting] {
                if (starting)
                    starting();
                return work();
            },
            [this, token = std::move(next.token), done = std::move(next.done)](bool result) {
                // Cleared even for a cancelled lookup, or the queue would stand still for good. It
                // is cleared before `done`, which may ask for another lookup and start it at once;
                // the call after it then finds the flag set and returns.
                m_isScopeLookupRunning = false;
                if (!token.isCancelled())
                    done(result);
                startNextScopeLookup();
            });
        return;
    }
}

// Goes from the cheapest answer to the dearest: no access, no roots, a fitting snapshot in memory,
// a fitting one on disk, and last a crawl.
void FileIndexer::reconcile()
{
    if (!m_isEnabled || !m_policy)
        return;
    if (!m_options.hasFileAccess()) {
        tearDown(nullptr);
        setStatus(Status::needsAccess());
        return;
    }
    // With nothing to index the answer is a ready status with 0 items, not a failure.
    if (m_policy->roots().empty()) {
        tearDown(m_policy);
        setStatus(Status::ready(0, m_clock.now()));
        return;
    }
    const auto installed = m_index->state().snapshot;
    // The fingerprint ties a snapshot to the settings it was built from; an equal one means the
    // index in memory already answers this policy.
    if (installed && installed->fingerprint == m_policy->fingerprint())
        return;
    // Mapping and checking "index.bin" reads the whole file: off the main thread.
    if (m_reconcileTask)
        m_reconcileTask->cancel();
    m_reconcileTask = std::make_unique<CancellationSource>();
    const CancellationSource* task = m_reconcileTask.get();
    const std::shared_ptr<const FileSearchPolicy> policy = m_policy;
    const std::string path = snapshotPath().toStdString();
    const QString refusedFile = refusedFoldersFile(m_options.directory);
    struct OnDisk {
        std::shared_ptr<const FileIndexSnapshot> snapshot;
        std::vector<RefusedScope> refused;
    };
    runOffMain(
        this,
        [path, refusedFile] {
            // The refused folders can be read just for a snapshot that opened, as its event ID is
            // what proves they belong together.
            OnDisk found {FileIndexSnapshot::open(path), {}};
            if (found.snapshot)
                found.refused = loadRefusedFolders(refusedFile, found.snapshot->eventID);
            return found;
        },
        [this, task, policy, hadSnapshot = installed != nullptr](OnDisk onDisk) {
            if (m_reconcileTask.get() != task)
                return; // superseded by a build, a tear-down or another reconcile
            if (onDisk.snapshot && onDisk.snapshot->fingerprint == policy->fingerprint()) {
                // Kept aside because install() below takes both values over, while the lookup that
                // follows still compares the disk with them.
                const std::shared_ptr<const FileIndexSnapshot> snapshot = onDisk.snapshot;
                const std::vector<RefusedScope> refused = onDisk.refused;
                install(std::move(onDisk.snapshot), std::move(onDisk.refused));
                // A snapshot of these settings is built again when its scopes are not those the
                // disk has now, so that a disk mounted or a folder made readable since is found.
                // The index is searched meanwhile; the reconcile ends with the lookup.
                lookUpScopes(
                    ScopeLookupKind::atStart, m_reconcileTask->token(),
                    [policy, snapshot, refused] { return scopesChangedSince(*policy, *snapshot, refused); },
                    [this, task](bool scopesChanged) {
                        if (m_reconcileTask.get() != task)
                            return;
                        // Until here the reconcile counts as under way, so a build or tear-down in
                        // the meantime can still cancel the lookup.
                        m_reconcileTask.reset();
                        if (scopesChanged)
                            scheduleBuild(Duration::zero());
                    });
                return;
            }
            m_reconcileTask.reset();
            // An index installed for earlier settings stays searchable until the new build
            // replaces it. Without one, the state is given the policy with no snapshot, and
            // listeners are told.
            if (!hadSnapshot) {
                resetIndex(policy);
                notifyIndexChanged();
            }
            scheduleBuild(Duration::zero());
        },
        m_reconcileTask->token());
}

// Leaves the index without a snapshot. The policy may be null, which is what losing access or
// being disabled passes.
void FileIndexer::resetIndex(std::shared_ptr<const FileSearchPolicy> policy)
{
    m_index->withState([&](FileIndex::State& state) { state.install(nullptr, std::move(policy)); });
}

// Drops everything held in memory and cancels whatever could fill it again. The status is left to
// the caller, which sets it right after. Listeners are notified last, so that a search they repeat
// meets the emptied index.
void FileIndexer::tearDown(std::shared_ptr<const FileSearchPolicy> policy)
{
    cancelRecheck();
    if (m_reconcileTask)
        m_reconcileTask->cancel();
    m_reconcileTask.reset();
    m_buildDelay.cancel();
    if (m_buildTask)
        m_buildTask->cancel();
    m_buildTask.reset();
    m_liveRefresh.cancel();
    // The refresh that would have delivered this flag was just cancelled; left set, it would
    // report a change of the old index later.
    m_isRecentStale = false;
    m_watcher.reset();
    resetIndex(std::move(policy));
    setHasIndex(false);
    notifyIndexChanged();
}

void FileIndexer::deleteIndexFiles()
{
    // Only what this indexer writes goes; the folder itself only when nothing else is in it.
    QDir dir(m_options.directory);
    if (!dir.exists())
        return;
    // The middle pattern also catches unfinished output such as index.bin.7.partial.
    const QStringList ours = dir.entryList({QStringLiteral("index.bin"), QStringLiteral("index.bin.*.partial"), QStringLiteral("index-refused.json")},
                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : ours)
        dir.remove(name);
    // rmdir() refuses a folder that is not empty, so no separate check for other files is needed.
    QDir().rmdir(m_options.directory);
}

// Replaces whatever recheck, reconcile or build is under way. From here on m_buildTask is set, so
// during the delay too the indexer counts as building, although the status still shows the earlier
// state.
void FileIndexer::scheduleBuild(Duration delay)
{
    if (!m_policy)
        return;
    cancelRecheck();
    if (m_reconcileTask)
        m_reconcileTask->cancel();
    m_reconcileTask.reset();
    if (m_buildTask)
        m_buildTask->cancel();
    m_buildTask = std::make_unique<CancellationSource>();
    const CancellationToken token = m_buildTask->token();
    const CancellationSource* task = m_buildTask.get();
    // The request, the fingerprint and the paths are copied now, so the crawl and the check of its
    // result use the settings of this moment even if the policy changes meanwhile.
    const FileSearchPolicy::Request request = m_policy->request();
    const std::uint64_t fingerprint = m_policy->fingerprint();
    const std::string output = snapshotPath().toStdString();
    const CrawlerRunOptions crawler = m_options.crawler;
    const QString refusedFile = refusedFoldersFile(m_options.directory);
    QPointer<FileIndexer> self(this);

    m_buildDelay.arm(delay, [=, this] {
        if (token.isCancelled())
            return;
        setStatus(Status::building(0));
        auto progress = [self, token](std::int64_t count) {
            QObject* target = self.data();
            if (!target)
                return;
            // Counts are posted to this object's thread and may arrive late, so everything is
            // checked again there: without that, a count delivered after the build ended would
            // turn a ready status back into building.
            QMetaObject::invokeMethod(target, [self, token, count] {
                if (!self || token.isCancelled() || !self->m_buildTask)
                    return;
                if (self->m_status.kind == Status::Case::building)
                    self->setStatus(Status::building(count));
            }, Qt::QueuedConnection);
        };
        // Carries the outcome back from the crawl's thread. crawlFailed tells a crawl that broke
        // off from one that succeeded but left a file that cannot be opened, since `snapshot` is
        // null in both cases.
        struct Built {
            std::shared_ptr<const FileIndexSnapshot> snapshot;
            std::vector<RefusedScope> refused;
            std::optional<CrawlerFailure> failure;
            bool crawlFailed = false;
        };
        // The crawl lasts as long as the disk takes (a slow or dead network mount, a large
        // disk): it waits for the worker on a thread of its own, never one of the shared pool's.
        runOnOwnThread(
            this,
            [=] {
                Built built;
                const bool succeeded = runCrawler(crawler, request, output, progress, token, &built.refused, &built.failure);
                // Mapping and checking the new file is also kept off the main thread.
                if (succeeded)
                    built.snapshot = FileIndexSnapshot::open(output);
                // Written after the snapshot opened, because its event ID is the link between the
                // two files.
                if (built.snapshot)
                    storeRefusedFolders(refusedFile, built.snapshot->eventID, built.refused);
                built.crawlFailed = !succeeded;
                return built;
            },
            [this, task, fingerprint, request, token](Built built) {
                if (token.isCancelled() || m_buildTask.get() != task)
                    return; // replaced or torn down: the new owner decides
                // A file that opens is not enough: it has to carry the fingerprint this build was
                // started for.
                if (built.snapshot && built.snapshot->fingerprint == fingerprint) {
                    // Cleared before install(), so that code reacting to its signals finds no
                    // build under way.
                    m_buildTask.reset();
                    install(std::move(built.snapshot), std::move(built.refused));
                    return;
                }
                // The crawl itself succeeded, so missing scopes are not the reason and no lookup
                // is needed.
                if (!built.crawlFailed) {
                    m_buildTask.reset();
                    setStatus(Status::failed(std::move(built.refused), std::move(built.failure)));
                    return;
                }
                // The build stays under way until the lookup says why the crawl failed.
                lookUpScopes(
                    ScopeLookupKind::afterFailedBuild, token,
                    [request] { return FileIndexCrawler::resolveRoots(FileSearchPolicy(request)).empty(); },
                    [this, task, refused = std::move(built.refused), failure = std::move(built.failure)](bool noScopeExists) {
                        if (m_buildTask.get() != task)
                            return;
                        m_buildTask.reset();
                        // Every scope gone (a disk unmounted, a folder removed): nothing is
                        // there to find, and the last index would offer files that are not.
                        if (noScopeExists) {
                            m_watcher.reset();
                            deleteIndexFiles(); // the next start does not offer them either
                            resetIndex(m_policy);
                            setHasIndex(false);
                            setStatus(Status::ready(0, m_clock.now(), refused));
                            notifyIndexChanged();
                            return;
                        }
                        // Some scope still exists, so an index installed earlier stays searchable
                        // and watched; the failure shows in the status alone.
                        setStatus(Status::failed(refused, failure));
                    });
            });
    });
}

// The order matters: the state is swapped first, because the watcher's setup compares folders with
// it, and the item count is read from it. The watcher's reports are queued to this thread, so they
// arrive after the ready status below, without which noteRefusedFolders() would ignore them.
void FileIndexer::install(std::shared_ptr<const FileIndexSnapshot> snapshot, std::vector<RefusedScope> refused)
{
    if (!m_policy)
        return;
    // The new snapshot brings its own list of refusals, so folders told for the old one may be
    // told again.
    m_toldRefused.clear();
    m_index->withState([&](FileIndex::State& state) { state.install(snapshot, m_policy); });
    setHasIndex(true);
    startWatching(snapshot);
    setStatus(Status::ready(m_index->itemCount(),
                            WallTime {} + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(snapshot->builtAt)),
                            std::move(refused)));
    notifyIndexChanged();
}

void FileIndexer::noteRefusedFolders(const std::vector<std::pair<std::string, std::string>>& refused,
                                     const std::vector<std::string>& removedFolders)
{
    // While a build runs its own answer is on the way; the note is for the index on show.
    if ((refused.empty() && removedFolders.empty()) || m_status.kind != Status::Case::ready)
        return;
    // Edited as a copy, so that the status changes once, through setStatus(), with all additions
    // and removals in it.
    std::vector<RefusedScope> told = m_status.refused;
    // A folder gone (removed, or renamed: it is told again under its new name) is not told.
    bool changed = forgetRefusedFolders(told, removedFolders);
    // The set is sorted, so paths beginning with the folder lie side by side. For /a/b it may hold
    // /a/b, /a/b.old and /a/b/c in that order, as '.' sorts before '/': the middle one is a
    // different folder and is stepped over, while the others are erased.
    for (const std::string& folder : removedFolders)
        for (auto it = m_toldRefused.lower_bound(folder); it != m_toldRefused.end() && it->starts_with(folder);)
            it = (it->size() == folder.size() || (*it)[folder.size()] == '/') ? m_toldRefused.erase(it) : std::next(it);
    // The insertion decides whether a folder is news, so one refused again with every batch is
    // told once. addRefusedFolder() stands before the || because it has to run even when `changed`
    // is already true.
    for (const auto& [scope, folder] : refused)
        if (m_toldRefused.insert(folder).second)
            changed = addRefusedFolder(told, scope, folder) || changed;
    if (changed) {
        Status next = m_status;
        next.refused = std::move(told);
        setStatus(next);
    }
}

// Once set, the flag stays for the index on show and further reports change nothing. A report may
// have been queued by a watcher that is gone since, hence the test for m_watcher.
void FileIndexer::noteWatchLimit()
{
    if (m_status.kind != Status::Case::ready || m_status.watchesLimited || !m_watcher)
        return;
    Status next = m_status;
    next.watchesLimited = true;
    setStatus(next);
}

void FileIndexer::cancelRecheck()
{
    if (m_recheckTask)
        m_recheckTask->cancel();
    m_recheckTask.reset();
}

// A build under way is left to finish. Past the threshold each batch asks for a rebuild again, and
// restarting the crawl every time could keep it from ever ending; changes made during it are
// caught by the sweep in startWatching().
void FileIndexer::rebuildIfIdle()
{
    if (!m_buildTask && m_isEnabled && m_status.kind != Status::Case::needsAccess)
        scheduleBuild(Duration::zero());
}

void FileIndexer::scheduleLiveRefresh(bool recentMayHaveChanged)
{
    // Remembered even when the timer already runs, so one batch that touched the recent files is
    // enough for the coming refresh to say so.
    if (recentMayHaveChanged)
        m_isRecentStale = true;
    // A timer already running is not pushed back, so under a steady stream of changes the refresh
    // still comes about once a second.
    if (m_liveRefresh.isArmed())
        return;
    m_liveRefresh.arm(std::chrono::seconds(1), [this] {
        if (m_isRecentStale) {
            m_isRecentStale = false;
            if (onRecentChanged)
                onRecentChanged();
        }
        // Live changes alter the count on show just for a ready index; while building, the number
        // is the crawl's progress.
        if (m_status.kind == Status::Case::ready) {
            const std::int64_t count = m_index->itemCount();
            if (count != m_status.items) {
                Status next = m_status;
                next.items = count;
                setStatus(next);
            }
        }
        // A search on screen runs again over what changed on disk.
        notifyIndexChanged();
    });
}

void FileIndexer::startWatching(std::shared_ptr<const FileIndexSnapshot> snapshot)
{
    // The old watcher belongs to the snapshot being replaced and is dropped before the new one is
    // set up.
    m_watcher.reset();
    std::vector<std::string> roots;
    for (std::uint32_t r = 0; r < static_cast<std::uint64_t>(snapshot->rootCount); ++r)
        roots.emplace_back(snapshot->entryNameBytes(r));
    std::weak_ptr<FileIndex> weakIndex = m_index;
    QPointer<FileIndexer> self(this);
    const std::int64_t threshold = m_options.rebuildThreshold;

    // Called on the watcher's thread; it does nothing there but post the findings to the indexer's
    // thread, where the status and the timers are used.
    auto report = [self](bool rebuild, bool recentChanged, std::vector<std::pair<std::string, std::string>> refused,
                         std::vector<std::string> removedFolders, bool watchesLimited) {
        QObject* target = self.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [self, rebuild, recentChanged, refused = std::move(refused), removed = std::move(removedFolders),
                                           watchesLimited] {
            if (!self)
                return;
            // The rest of the report is dropped, since the new build brings its own refusals and
            // count.
            if (rebuild) {
                self->rebuildIfIdle();
                return;
            }
            self->scheduleLiveRefresh(recentChanged);
            self->noteRefusedFolders(refused, removed);
            if (watchesLimited)
                self->noteWatchLimit();
        }, Qt::QueuedConnection);
    };
    // Shared by the setup sweep and the later batches. The policy is the one current now; a later
    // one reaches the watcher through the next install().
    auto handle = [weakIndex, roots, threshold, report, policy = m_policy](DirectoryWatcher& watcher, const Intake& intake) {
        auto index = weakIndex.lock();
        if (!index || !policy)
            return;
        std::vector<std::string> refusedFolders;
        std::vector<std::string> removedFolders;
        // Count and revision are noted before and after the update, so that a batch which altered
        // nothing, such as a touched file, costs no refresh.
        const std::int64_t countBefore = index->itemCount();
        const std::int64_t revisionBefore = index->state().recentRevision();
        bool rebuild = intake.rebuild;
        if (!rebuild)
            rebuild = Signposts::measure("FileIndexer.update",
                                         [&] { return applyFolderChanges(*index, intake.folders, watcher, threshold, refusedFolders, removedFolders); });
        const std::int64_t revisionAfter = index->state().recentRevision();
        if (!rebuild && revisionAfter == revisionBefore && index->itemCount() == countBefore && refusedFolders.empty()
            && !intake.checkWatchLimit)
            return;
        // The scopes are worked out here, still on the watcher's thread, because resolving them
        // touches the disk.
        report(rebuild, revisionAfter != revisionBefore, scopesOfRefused(*policy, roots, refusedFolders), std::move(removedFolders),
               watcher.limitReached());
    };

    // Setup on the watcher's thread: a watch on every folder of the snapshot, then a sweep for
    // what changed while the crawl ran (or since the snapshot was written): folders whose time
    // is not older than the crawl's start are compared again.
    auto setup = [snapshot, roots, handle](DirectoryWatcher& watcher) {
        // The event ID is read as the crawl's start in nanoseconds, and a second is taken off as a
        // margin. An ID of 5000000000 gives 5.0 - 1.0 = 4.0: a folder modified at 4.2 is compared
        // again, one modified at 3.9 is not.
        const double crawlStart = static_cast<double>(snapshot->eventID) / 1e9 - 1.0;
        Intake catchUp;
        for (std::uint32_t e = 0; e < static_cast<std::uint64_t>(snapshot->entryCount); ++e) {
            if (!snapshot->isDirectory(e))
                continue;
            const std::string path = snapshot->pathBytes(e);
            // The watch is set before the time is read. A change after the watch arrives as an
            // event and one before it shows in the time; the other way round, a change between the
            // two steps would go unnoticed.
            if (!watcher.add(path))
                continue;
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0
                && static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9 >= crawlStart)
                catchUp.folders.try_emplace(path, false);
        }
        catchUp.checkWatchLimit = watcher.limitReached();
        if (!catchUp.folders.empty() || catchUp.checkWatchLimit)
            handle(watcher, catchUp);
    };
    m_watcher = DirectoryWatcher::start(
        setup,
        [handle, roots](DirectoryWatcher& watcher, DirectoryWatcher::Batch batch) {
            handle(watcher, sortBatch(batch, roots, watcher));
        },
        m_options.watchCoalesce);
    // The index stays installed and searchable without a watcher.
    if (!m_watcher)
        qCWarning(lcIndexer) << "folders cannot be watched; the index follows the disk only through rebuilds";
}

} // namespace kv::files
