/*
 * Owns at most one current engine and decides when it exists and when it runs a pass. Switching on
 * or refreshing leads through the account read to startEngineWith(), which builds the engine,
 * wires its callbacks and asks for the first pass; timers, source changes and outside events then
 * only ask for more. Results come back through finished(), which publishes the status or winds
 * sync down. The engine and the queries for the settings page share m_state, so several queries
 * still answer once the engine is gone. Work that would destroy the engine from its own callback
 * is put off to the next turn of the event loop.
 */
#include "sync/cloud_sync_coordinator.h"

#include "core/localized_text.h"
#include "sync/device_sync_source.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

namespace kv {

namespace {
Q_LOGGING_CATEGORY(lcSyncCoordinator, "com.kestrova.CloudSync")

// Which account and passphrase a refusal belongs to; the passphrase itself is not kept.
QByteArray refusalDigest(const CloudSyncAccount& account)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(account.identity().toUtf8());
    // The zero byte keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would give the
    // same digest. The length is spelled out because a plain C string would end before that byte.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(account.passphrase.toUtf8());
    return hash.result();
}
}

QString CloudSyncAccount::identity() const
{
    return sha256Hex(address.trimmed().toUtf8() + '\0' + user.toUtf8());
}

// m_environment is declared first and so is initialised first; the state store and the timers read
// it, not the parameter, which has been moved from by then.
CloudSyncCoordinator::CloudSyncCoordinator(CloudSyncEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_state(m_environment.stateFolder, m_environment.scheduler, this),
      m_batch(m_environment.scheduler), m_poll(m_environment.scheduler), m_refresh(m_environment.scheduler),
      m_countsPush(m_environment.scheduler)
{
    // The starting point for foldersMayHaveMoved(). Without it a folder that is already set would
    // differ from the empty entry at the first callback and count as moved.
    for (const auto& folder : m_environment.folders)
        m_folders[folder.category] = folder.current();
    // Watched while sync is off too: the ledger outlives a stop, and a folder moved meanwhile
    // must not read as every item of the old one deleted once sync is back.
    if (m_environment.observeFolders)
        m_folderSubscription = m_environment.observeFolders([this] { foldersMayHaveMoved(); });
}

CloudSyncCoordinator::~CloudSyncCoordinator()
{
    // The engine works on m_state, so it goes before the last write.
    m_engine.reset();
    m_retired.clear();
    m_state.flush();
}

void CloudSyncCoordinator::addSource(SyncSource& source)
{
    // A second source with a known id is ignored, so each id has one subscription and reaches the
    // engine once.
    for (SyncSource* known : m_sources)
        if (known->id() == source.id())
            return;
    m_sources.push_back(&source);
    m_sourceSubscriptions.push_back(source.observeChanges([this, id = source.id()] {
        if (m_engine)
            m_engine->noteLocalChange(id);
        // Armed only when idle, so the second runs from the first change and steady typing cannot
        // put the pass off. Edits at 0 and 500 ms leave together at 1000 ms.
        if (m_engine && !m_batch.isArmed())
            m_batch.arm(kChangeBatch, [this] {
                // Looked up again, since the engine may have been retired while the batch waited.
                if (m_engine)
                    m_engine->requestSync();
            });
    }));
    // Without an engine nothing is lost: startEngineWith() hands over the whole list.
    if (m_engine)
        m_engine->addSource(source);
}

void CloudSyncCoordinator::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        // Makes an account read still under way out of date, so its answer cannot start an engine
        // after the switch went off.
        ++m_accountReads;
        // Comes before the state is reset, because the engine works on that same state. A refused
        // passphrase is remembered in m_refusal, outside the state, and so outlasts the switch.
        retireEngine();
        m_poll.cancel();
        m_refresh.cancel();
        m_batch.cancel();
        // Sync turned off starts afresh when it is turned on again: the ledger and the other
        // computers are forgotten here (this computer's identifier and name stay); nothing on
        // the server or in the stores changes.
        m_state.reset();
        if (DeviceSyncSource* source = devices())
            source->forgetOthers();
        m_status.set(CloudSyncStatus::off());
        return;
    }
    m_stopReason.reset();
    startEngine();
}

void CloudSyncCoordinator::refresh()
{
    if (!m_enabled)
        return;
    // The old engine must go first: startEngine() drops an account answer that arrives while
    // m_engine is set.
    retireEngine();
    startEngine();
}

void CloudSyncCoordinator::serverMayHaveChanged()
{
    if (m_engine)
        m_engine->requestSync();
}

void CloudSyncCoordinator::flush()
{
    m_state.flush();
}

void CloudSyncCoordinator::deleteCloudData(std::function<void(std::optional<QString>)> done)
{
    if (!m_engine) {
        done(tr("Turn Cloud Sync on and set up the sync server to delete its data."));
        return;
    }
    // The lambda captures nothing on purpose. A coroutine copies its parameters into its frame,
    // but captures would live in the lambda object, which is gone at the end of this statement
    // while the deletion still runs.
    [](CloudSyncCoordinator* self, CloudSyncEngine* engine, std::function<void(std::optional<QString>)> answer) -> QCoro::Task<void> {
        QPointer<CloudSyncCoordinator> guard(self);
        auto deletion = engine->deleteZone();
        const std::optional<CloudError> error = co_await deletion;
        // The coordinator may have been destroyed during the wait; then nobody is answered.
        if (!guard)
            co_return;
        if (error) {
            // Sync keeps running: the user hears what went wrong and that nothing changed.
            answer(tr("Couldn't delete the sync server data. Try again later.") + u' ' + error->message);
            co_return;
        }
        self->m_status.set(CloudSyncStatus::off());
        // Sync is switched off before the answer, so `done` already finds isEnabled() false.
        self->setEnabled(false);
        if (self->m_environment.stopped)
            self->m_environment.stopped(CloudSyncStopReason::dataDeleted);
        answer(std::nullopt);
    }(this, m_engine.get(), std::move(done));
}

DeviceSyncSource* CloudSyncCoordinator::devices() const
{
    for (SyncSource* source : m_sources)
        if (auto* devices = dynamic_cast<DeviceSyncSource*>(source))
            return devices;
    return nullptr;
}

void CloudSyncCoordinator::removeDevice(const QString& deviceID)
{
    // This computer is never one of the others: removing it here would only send its record again.
    if (deviceID.isEmpty() || deviceID == m_state.state().deviceID)
        return;
    // Without an engine only the list on this computer loses the entry.
    if (m_engine) {
        // Dated by the server's clock, as the engine dates every edit here.
        if (m_engine->markDeleted(recordName(SyncSourceID::device, deviceID)))
            m_engine->requestSync();
    }
    // Takes effect at once, even with the server out of reach; the deletion itself waits in the
    // ledger for a pass that gets through.
    if (DeviceSyncSource* source = devices())
        source->remove(deviceID);
}

void CloudSyncCoordinator::clearStopReason()
{
    m_stopReason.reset();
}

std::map<SyncCategory, std::pair<int, int>> CloudSyncCoordinator::counts() const
{
    // A pass stopped for a newer program keeps the state, and with it what the page counted.
    if (!m_enabled)
        return {};
    // Only kinds of items are counted, an empty one as none of either; dictation, window layouts
    // and the settings categories are settings, whose count would say nothing.
    using C = SyncCategory;
    static constexpr C kCountable[] = {C::aiCommands, C::aiChats,       C::mcpServers,      C::quicklinks, C::notes,
                                       C::snippets,   C::clipboardText, C::clipboardImages, C::extensions};
    // Needs only the state, not an engine, so the counts stay after finished() has retired the
    // engine for a newer program.
    const auto all = CloudSyncEngine::countsOf(m_state.state());
    std::map<SyncCategory, std::pair<int, int>> counted;
    for (const C category : kCountable) {
        const auto it = all.find(category);
        counted[category] = it == all.end() ? std::pair{0, 0} : it->second;
    }
    return counted;
}

std::map<SyncCategory, CloudSyncCoordinator::HeldBack> CloudSyncCoordinator::heldBack() const
{
    std::map<SyncCategory, HeldBack> result;
    if (!m_engine)
        return result;
    for (const auto& [category, count] : m_engine->heldBack()) {
        // The general sentence is used both when no callback is set and when the callback has no
        // reason to give.
        std::optional<QString> reason = m_environment.heldBackReason ? m_environment.heldBackReason(category) : std::nullopt;
        result[category] = {count, reason.value_or(tr("They are applied as soon as this computer can take them."))};
    }
    return result;
}

std::map<SyncCategory, int> CloudSyncCoordinator::tooLargeToSend() const
{
    if (!m_engine)
        return {};
    return m_engine->tooLargeToSend();
}

std::map<SyncCategory, std::vector<QString>> CloudSyncCoordinator::keptBack() const
{
    std::map<SyncCategory, std::vector<QString>> result;
    if (!m_enabled)
        return result;
    for (const SyncSource* source : m_sources)
        for (const auto& [key, sentence] : source->keptBack())
            if (const auto category = syncCategory(source->id(), key))
                result[*category].push_back(sentence);
    return result;
}

CloudSyncCoordinator::Unreadable CloudSyncCoordinator::unreadable() const
{
    Unreadable result;
    if (!m_enabled)
        return result;
    for (const auto& [name, tag] : m_state.state().unreadable) {
        // Counted before the category is looked up, so the total can exceed the sum by category:
        // three records, one of unknown category, give a count of 3 and categories adding up to 2.
        ++result.count;
        if (const auto category = CloudSyncEngine::categoryOfRecord(m_state.state(), name))
            ++result.byCategory[*category];
    }
    return result;
}

std::map<SyncCategory, std::vector<QString>> CloudSyncCoordinator::conflictCopies() const
{
    std::map<SyncCategory, std::vector<QString>> result;
    for (const CloudSyncConflict& conflict : m_state.state().conflicts)
        if (const auto category = syncCategory(conflict.source, conflict.key))
            result[*category].push_back(conflict.copyName);
    return result;
}

void CloudSyncCoordinator::sourcesMayBeReady()
{
    if (m_engine && !m_engine->heldBack().empty())
        m_engine->requestSync();
}

void CloudSyncCoordinator::startEngine()
{
    // Each read takes a number, and only the latest may start an engine. On, off, on, refresh
    // gives 1, 2, 3, 4: the answers to reads 1 and 3 are dropped and the one to 4 counts.
    const std::uint64_t read = ++m_accountReads;
    // Without the off-thread reader all this happens before setEnabled() or refresh() returns.
    if (!m_environment.readAccountOffMain)
        return startEngineWith(m_environment.readAccount());
    QPointer<CloudSyncCoordinator> self(this);
    m_environment.readAccountOffMain([self, read](CloudSyncEnvironment::AccountRead account) {
        if (!self || read != self->m_accountReads || !self->m_enabled || self->m_engine)
            return;
        self->startEngineWith(account);
    });
}

void CloudSyncCoordinator::startEngineWith(const CloudSyncEnvironment::AccountRead& account)
{
    // A keyring error shows as offline, a missing or incomplete account as not set up. Neither
    // builds an engine or arms a timer, so the next try comes with refresh() or the switch.
    if (!account) {
        m_status.set(CloudSyncStatus::offline(CloudSyncProblem::other(account.error()), std::nullopt));
        return;
    }
    if (!*account || !(*account)->isComplete()) {
        m_status.set(CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount));
        return;
    }
    const QString identity = (*account)->identity();
    // With no account recorded yet there is nothing to compare, and the state is kept.
    if (m_state.state().account && *m_state.state().account != identity) {
        // Another server or user: its data is not this state's; merge with it afresh.
        qCInfo(lcSyncCoordinator, "The sync account changed; starting afresh");
        m_state.reset();
    }
    m_state.update([&](CloudSyncState& state) { state.account = identity; });
    // Asked only once an account is at hand, since asking clears the flag. m_engine is still empty
    // here, so joinAfresh() just edits the state and the first pass finds it ready.
    if (m_environment.takeClipboardRebuild && m_environment.takeClipboardRebuild())
        joinAfresh({SyncCategory::clipboardText, SyncCategory::clipboardImages});
    // Kept so that retireEngine() can tie a refused zone to the account it was refused for.
    m_account = **account;
    m_engine = std::make_unique<CloudSyncEngine>(m_environment.makeDatabase(**account), (*account)->passphrase.toUtf8(), m_state,
                                                 m_environment.clock, m_environment.included);
    m_engine->setCatalogue(m_environment.catalogue);
    // Handed on only for the same identity and passphrase; a new passphrase is tried at once. The
    // note is dropped either way, as retireEngine() takes it from the engine again.
    if (m_refusal && m_refusal->account == refusalDigest(**account))
        m_engine->takeRefusedZone(m_refusal->zone);
    m_refusal.reset();
    for (SyncSource* source : m_sources)
        m_engine->addSource(*source);
    m_engine->progress = [this](const CloudSyncStatus& status) {
        // A routine poll of a computer that is up to date does not flash "Syncing…".
        if (status.initial || m_status.value().kind != CloudSyncStatus::Kind::upToDate)
            m_status.set(status);
    };
    m_engine->ledgerChanged = [this] {
        // One move per burst, a second after its first change: twenty records sent at once raise
        // the revision by 1.
        if (!m_countsPush.isArmed())
            m_countsPush.arm(kChangeBatch, [this] { m_countsRevision.set(m_countsRevision.value() + 1); });
    };
    m_engine->done = [this](const CloudSyncEngine::Outcome& outcome) { finished(outcome); };
    // Asked for last, when the sources and callbacks are in place, so the first pass reads every
    // registered source and its end is heard.
    m_engine->requestSync();
    schedulePoll();
    scheduleRefresh();
}

void CloudSyncCoordinator::retireEngine()
{
    if (!m_engine)
        return;
    if (m_engine->refusedZone() && m_account)
        m_refusal = Refusal{refusalDigest(*m_account), *m_engine->refusedZone()};
    // Cut off before retiring, so a pass still under way cannot report over the status of the
    // engine that follows.
    m_engine->done = nullptr;
    m_engine->progress = nullptr;
    m_engine->ledgerChanged = nullptr;
    m_engine->retire();
    // release() empties m_engine at once, so refresh() can build the next engine before the old
    // one is deleted.
    if (m_engine->isSyncing()) {
        // Its pass is under way: it goes once the loop turns, never while its frame runs.
        CloudSyncEngine* engine = m_engine.release();
        QTimer::singleShot(0, this, [engine] { delete engine; });
        return;
    }
    m_engine.reset();
}

void CloudSyncCoordinator::finished(const CloudSyncEngine::Outcome& outcome)
{
    // Put off because the engine is still calling here: if it counted as syncing, joinAfresh()
    // would only queue the set again. The set is taken when the timer fires, so categories added
    // until then go along.
    if (!m_pendingJoin.empty())
        QTimer::singleShot(0, this, [this] { joinAfresh(std::exchange(m_pendingJoin, {})); });
    if (outcome.stopReason) {
        m_stopReason = outcome.stopReason;
        qCWarning(lcSyncCoordinator, "Sync stopped: %s", qPrintable(cloudSyncStopReasonRaw(*outcome.stopReason)));
        m_state.reset();
        // Queued, because setEnabled(false) retires the very engine that is calling. Until the
        // loop turns isEnabled() is still true, though the status already says off.
        QTimer::singleShot(0, this, [this, reason = *outcome.stopReason] {
            setEnabled(false);
            if (m_environment.stopped)
                m_environment.stopped(reason);
            // Written again after the callback, so the reason stands even if the callback cleared
            // it.
            m_stopReason = reason;
        });
        m_status.set(CloudSyncStatus::off());
        return;
    }
    m_status.set(outcome.status);
    // Sync stays enabled and the state is kept; only the engine and its timers go. refresh() or
    // the switch starts a new engine.
    if (outcome.status.kind == CloudSyncStatus::Kind::needsUpdate) {
        m_poll.cancel();
        m_refresh.cancel();
        QTimer::singleShot(0, this, [this] { retireEngine(); });
    }
}

void CloudSyncCoordinator::schedulePoll()
{
    // Each firing arms the next one, and the chain ends by itself when it finds no engine.
    m_poll.arm(m_environment.pollInterval, [this] {
        if (!m_engine)
            return;
        m_engine->requestSync();
        schedulePoll();
    });
}

void CloudSyncCoordinator::scheduleRefresh()
{
    // Independent of the poll: with a poll every two hours a pass is still asked for every 900
    // seconds.
    m_refresh.arm(kRefreshInterval, [this] {
        if (!m_engine)
            return;
        m_engine->requestSync();
        scheduleRefresh();
    });
}

void CloudSyncCoordinator::foldersMayHaveMoved()
{
    std::set<SyncCategory> moved;
    for (const auto& folder : m_environment.folders) {
        std::optional<QString> now = folder.current();
        // A reference into the map, so the comparison must come before the new value is stored.
        // The same path set again is no move; a folder set for the first time or cleared is one.
        std::optional<QString>& remembered = m_folders[folder.category];
        if (now != remembered)
            moved.insert(folder.category);
        remembered = std::move(now);
    }
    if (m_environment.takeClipboardRebuild && m_environment.takeClipboardRebuild()) {
        moved.insert(SyncCategory::clipboardText);
        moved.insert(SyncCategory::clipboardImages);
    }
    if (!moved.empty())
        joinAfresh(std::move(moved));
}

void CloudSyncCoordinator::joinAfresh(std::set<SyncCategory> categories)
{
    if (m_engine && m_engine->isSyncing()) {
        // A pass under way still works from the old items; the next one starts afresh.
        m_pendingJoin.insert(categories.begin(), categories.end());
        // finished() brings the collected set back here; a category that moved twice during the
        // pass is in it once.
        return;
    }
    qCInfo(lcSyncCoordinator, "The data behind %d sync categories was replaced; joining them afresh", int(categories.size()));
    // The ledger entries, the server tags and the head tag change in one update, so the state is
    // not left with only some of them forgotten.
    m_state.update([&](CloudSyncState& state) {
        for (SyncCategory category : categories)
            state.ledger.forget(category);
        // The server's records of these categories are read again and matched against the
        // items here, instead of this computer's items being taken for deletions.
        std::erase_if(state.serverTags, [&](const auto& entry) {
            const auto source = syncSourceOfRecordName(entry.first);
            // A record name of no known source keeps its tag.
            if (!source)
                return false;
            const auto sourceCategories = syncCategories(*source);
            // A record name tells the source, not the category, so a source with several
            // categories has all its tags dropped when one of them moved. That costs extra
            // reading, not items.
            return std::ranges::any_of(sourceCategories, [&](SyncCategory c) { return categories.contains(c); });
        });
        // With the old tag an unchanged head would let the next pass end without listing the
        // records, and the dropped ones would not be read again.
        state.headTag.reset();
    });
    // Without an engine the edited state waits for the first pass after the next start.
    if (m_engine)
        m_engine->requestSync();
}

} // namespace kv
