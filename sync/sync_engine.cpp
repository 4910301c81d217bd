#include "sync/sync_engine.h"

#include "core/localized_text.h"
#include "platform/async.h"
#include "sync/sync_records.h"

#include <QCoroFuture>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>

namespace kv {

namespace sync_worker {

// std::expected's stand-in for results carried through a task: g++ 12 cannot instantiate a
// task whose type names std::expected.
template <typename T>
class Answer {
public:
    explicit Answer(CloudResult<T> result)
    {
        if (result)
            m_value.emplace(std::move(*result));
        else
            m_error = std::move(result.error());
    }
    explicit operator bool() const { return m_value.has_value(); }
    bool has_value() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    T* operator->() { return &*m_value; }
    const CloudError& error() const { return m_error; }

private:
    std::optional<T> m_value;
    CloudError m_error;
};

template <>
class Answer<void> {
public:
    explicit Answer(CloudResult<void> result) : m_ok(result.has_value())
    {
        if (!result)
            m_error = std::move(result.error());
    }
    explicit operator bool() const { return m_ok; }
    bool has_value() const { return m_ok; }
    const CloudError& error() const { return m_error; }

private:
    bool m_ok = false;
    CloudError m_error;
};

// Server work on the thread pool, awaited as a future (not a coroutine of its own: g++ 12
// loses a closure handed to a coroutine by value).
template <typename Work>
auto onWorker(Work work) -> QFuture<Answer<typename std::invoke_result_t<Work&>::value_type>>
{
    using Value = typename std::invoke_result_t<Work&>::value_type;
    return futureOffMain([work = std::move(work)]() mutable { return Answer<Value>(work()); });
}

// The worker halves of the pass, as plain functions: g++ 12 mishandles closures with
// initialised captures made inside a coroutine.
QFuture<Answer<std::pair<CloudSyncZone, QByteArray>>> makeZoneOnWorker(std::shared_ptr<CloudDatabase> database, QByteArray passphrase)
{
    return onWorker([database, passphrase]() -> CloudResult<std::pair<CloudSyncZone, QByteArray>> {
        auto fresh = CloudSyncZone::make(passphrase);
        if (!fresh)
            return std::unexpected(CloudError{CloudError::Kind::other, tr("The sync key could not be made."), {}});
        if (auto created = database->createZone(fresh->first.encoded()); !created)
            return std::unexpected(created.error());
        return *fresh;
    });
}

QFuture<std::optional<QByteArray>> openZoneKeyOnWorker(CloudSyncZone zone, QByteArray passphrase)
{
    return futureOffMain([zone, passphrase] { return zone.open(passphrase); });
}

QFuture<Answer<QString>> saveOnWorker(std::shared_ptr<CloudDatabase> database, QString name, QString key, QByteArray payload, SyncDate modifiedAt,
                                      QByteArray dataKey, std::optional<QString> ifMatch)
{
    return onWorker([database, name, key, payload, modifiedAt, dataKey, ifMatch]() -> CloudResult<QString> {
        auto record = CloudSyncRecordCodec::encode(name, key, payload, modifiedAt, dataKey);
        if (!record)
            return std::unexpected(CloudError{CloudError::Kind::other, tr("An item could not be sealed."), {}});
        return database->saveRecord(*record, ifMatch);
    });
}

QFuture<Answer<void>> deleteOnWorker(std::shared_ptr<CloudDatabase> database, QString name, std::optional<QString> ifMatch)
{
    return onWorker([database, name, ifMatch] { return database->deleteRecord(name, ifMatch); });
}

QFuture<std::map<QString, QByteArray>> readDeferredOnWorker(QString folder, std::vector<QString> names)
{
    return futureOffMain([folder, names] {
        std::map<QString, QByteArray> read;
        for (const QString& name : names)
            if (auto bytes = CloudSyncStateStore::readDeferredPayload(folder, name))
                read.emplace(name, std::move(*bytes));
        return read;
    });
}

QFuture<std::set<QString>> writeDeferredOnWorker(QString folder, std::map<QString, QByteArray> payloads)
{
    return futureOffMain([folder, payloads] {
        std::set<QString> written;
        for (const auto& [name, payload] : payloads)
            if (CloudSyncStateStore::writeDeferredPayload(folder, name, payload))
                written.insert(name);
        return written;
    });
}

void removeDeferredOnWorker(QString folder, std::vector<QString> names)
{
    if (!names.empty())
        futureOffMain([folder, names] {
            CloudSyncStateStore::removeDeferredPayloads(folder, names);
            return true;
        });
}

} // namespace sync_worker

using sync_worker::Answer;
using sync_worker::onWorker;
using sync_worker::makeZoneOnWorker;
using sync_worker::openZoneKeyOnWorker;
using sync_worker::saveOnWorker;
using sync_worker::readDeferredOnWorker;
using sync_worker::writeDeferredOnWorker;
using sync_worker::removeDeferredOnWorker;
using sync_worker::deleteOnWorker;

namespace {

Q_LOGGING_CATEGORY(lcSyncEngine, "com.kestrova.CloudSync")

constexpr double kReferenceEpoch = 978307200.0; // 2001-01-01T00:00:00Z in Unix seconds
constexpr int kConflictRetries = 3;
// Conflicts the user hears of at most; older ones are forgotten, their copies stay.
constexpr size_t kConflictsKept = 50;

QByteArray associated(const QString& name, const char* field)
{
    return name.toUtf8() + '\n' + field;
}

QByteArray zoneAssociated(const QString& epoch)
{
    return "Kestrova zone " + epoch.toUtf8();
}

CloudSyncProblem problemOf(const CloudError& error)
{
    using K = CloudError::Kind;
    switch (error.kind) {
    case K::network: return {CloudSyncProblem::Kind::network, {}};
    case K::busy: return {CloudSyncProblem::Kind::busy, {}};
    case K::storageFull: return {CloudSyncProblem::Kind::storageFull, {}};
    case K::accountNeedsAttention: return {CloudSyncProblem::Kind::accountNeedsAttention, {}};
    default: return CloudSyncProblem::other(error.message);
    }
}

} // namespace

SyncDate syncDate(WallTime time)
{
    // To the millisecond: of two edits of one item made within the same second on two
    // computers, the later one keeps it, where whole seconds made them equal and gave the item
    // to whichever had synced first. Every version reads a date as a number of seconds.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return double(milliseconds) / 1000.0 - kReferenceEpoch;
}

// --- Record bodies ---

std::optional<CloudRecord> CloudSyncRecordCodec::encode(const QString& name, const QString& key, const QByteArray& payload, SyncDate modifiedAt,
                                                        const QByteArray& dataKey)
{
    const auto sealedKey = sealSyncValue(dataKey, key.toUtf8(), associated(name, "key"));
    const auto sealedPayload = sealSyncValue(dataKey, payload, associated(name, "payload"));
    if (!sealedKey || !sealedPayload)
        return std::nullopt;
    QJsonObject body{{QStringLiteral("key"), QString::fromLatin1(sealedKey->toBase64())},
                     {QStringLiteral("modifiedAt"), modifiedAt},
                     {QStringLiteral("schemaVersion"), kSchemaVersion}};
    CloudRecord record{name, {}, std::nullopt, {}};
    if (payload.size() <= kInlineLimit) {
        body.insert(QStringLiteral("payload"), QString::fromLatin1(sealedPayload->toBase64()));
    } else {
        body.insert(QStringLiteral("payloadAsset"), sha256Hex(*sealedPayload));
        record.asset = *sealedPayload;
    }
    record.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return record;
}

int CloudSyncRecordCodec::schemaVersion(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return -1;
    const QJsonValue version = document.object().value(QStringLiteral("schemaVersion"));
    return version.isDouble() ? version.toInt() : 0;
}

std::optional<QString> CloudSyncRecordCodec::assetDigest(const QByteArray& body)
{
    const QJsonValue digest = QJsonDocument::fromJson(body).object().value(QStringLiteral("payloadAsset"));
    if (!digest.isString())
        return std::nullopt;
    return digest.toString();
}

std::optional<CloudSyncRecordCodec::Item> CloudSyncRecordCodec::decode(const QString& name, const QByteArray& body,
                                                                       const std::optional<QByteArray>& asset, const QByteArray& dataKey)
{
    if (!isValidRecordName(name))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    if (!o.value(QStringLiteral("key")).isString())
        return std::nullopt;
    const auto key = openSyncValue(dataKey, QByteArray::fromBase64(o.value(QStringLiteral("key")).toString().toLatin1()), associated(name, "key"));
    if (!key)
        return std::nullopt;
    std::optional<QByteArray> payload;
    if (o.value(QStringLiteral("payload")).isString()) {
        payload = openSyncValue(dataKey, QByteArray::fromBase64(o.value(QStringLiteral("payload")).toString().toLatin1()), associated(name, "payload"));
    } else if (o.value(QStringLiteral("payloadAsset")).isString() && asset && sha256Hex(*asset) == o.value(QStringLiteral("payloadAsset")).toString()) {
        payload = openSyncValue(dataKey, *asset, associated(name, "payload"));
    }
    if (!payload)
        return std::nullopt;
    Item item;
    item.source = *syncSourceOfRecordName(name);
    item.key = QString::fromUtf8(*key);
    // The key must be the one the name was made from: a record copied under another name is refused.
    if (recordName(item.source, item.key) != name)
        return std::nullopt;
    item.payload = std::move(*payload);
    const QJsonValue modified = o.value(QStringLiteral("modifiedAt"));
    item.modifiedAt = modified.isDouble() ? modified.toDouble() : -std::numeric_limits<double>::max();
    const QJsonValue version = o.value(QStringLiteral("schemaVersion"));
    item.schemaVersion = version.isDouble() ? version.toInt() : 0;
    return item;
}

// --- The zone ---

QByteArray CloudSyncZone::encoded() const
{
    const QJsonObject o{{QStringLiteral("epoch"), epoch},
                        {QStringLiteral("format"), 1},
                        {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
                        {QStringLiteral("scrypt"), QJsonObject{{QStringLiteral("n"), double(scrypt.n)},
                                                               {QStringLiteral("r"), double(scrypt.r)},
                                                               {QStringLiteral("p"), double(scrypt.p)}}},
                        {QStringLiteral("wrappedKey"), QString::fromLatin1(wrappedKey.toBase64())}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CloudSyncZone> CloudSyncZone::decode(const QByteArray& bytes)
{
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QJsonObject kdf = o.value(QStringLiteral("scrypt")).toObject();
    if (!o.value(QStringLiteral("epoch")).isString() || !o.value(QStringLiteral("salt")).isString() || !o.value(QStringLiteral("wrappedKey")).isString()
        || !kdf.value(QStringLiteral("n")).isDouble())
        return std::nullopt;
    CloudSyncZone zone;
    zone.epoch = o.value(QStringLiteral("epoch")).toString();
    zone.salt = QByteArray::fromBase64(o.value(QStringLiteral("salt")).toString().toLatin1());
    zone.wrappedKey = QByteArray::fromBase64(o.value(QStringLiteral("wrappedKey")).toString().toLatin1());
    zone.scrypt.n = quint64(kdf.value(QStringLiteral("n")).toDouble());
    zone.scrypt.r = quint64(kdf.value(QStringLiteral("r")).toDouble(8));
    zone.scrypt.p = quint64(kdf.value(QStringLiteral("p")).toDouble(1));
    return zone;
}

std::optional<std::pair<CloudSyncZone, QByteArray>> CloudSyncZone::make(const QByteArray& passphrase, const SyncScryptParameters& scrypt)
{
    CloudSyncZone zone;
    zone.epoch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    zone.salt = syncRandomBytes(kSyncSaltBytes);
    zone.scrypt = scrypt;
    const QByteArray dataKey = syncRandomBytes(kSyncKeyBytes);
    const auto wrapping = deriveSyncPassphraseKey(passphrase, zone.salt, scrypt);
    if (dataKey.size() != kSyncKeyBytes || !wrapping)
        return std::nullopt;
    auto wrapped = sealSyncValue(*wrapping, dataKey, zoneAssociated(zone.epoch));
    if (!wrapped)
        return std::nullopt;
    zone.wrappedKey = *wrapped;
    return std::pair{zone, dataKey};
}

std::optional<QByteArray> CloudSyncZone::open(const QByteArray& passphrase) const
{
    const auto wrapping = deriveSyncPassphraseKey(passphrase, salt, scrypt);
    if (!wrapping)
        return std::nullopt;
    return openSyncValue(*wrapping, wrappedKey, zoneAssociated(epoch));
}

// --- The engine ---

CloudSyncEngine::CloudSyncEngine(std::shared_ptr<CloudDatabase> database, QByteArray passphrase, CloudSyncStateStore& state, const Clock& clock,
                                 std::function<bool(SyncCategory)> included, QObject* parent)
    : QObject(parent), m_database(std::move(database)), m_passphrase(std::move(passphrase)), m_state(state), m_clock(clock),
      m_included(std::move(included))
{
}

CloudSyncEngine::~CloudSyncEngine() = default;

void CloudSyncEngine::addSource(SyncSource& source)
{
    if (!this->source(source.id()))
        m_sources.push_back(&source);
}

void CloudSyncEngine::noteLocalChange(SyncSourceID source)
{
    m_changeToldAt[source] = m_clock.continuousNow();
}

SyncSource* CloudSyncEngine::source(SyncSourceID id) const
{
    for (SyncSource* s : m_sources)
        if (s->id() == id)
            return s;
    return nullptr;
}

SyncDate CloudSyncEngine::now() const
{
    return syncDate(m_clock.now());
}

SyncDate CloudSyncEngine::editTime() const
{
    // Dated by the server's clock: of two computers whose clocks are hours apart, the one
    // behind would otherwise lose every edit it made after the other's, and the one ahead win
    // with every edit it made before.
    return now() + m_state.state().serverClockOffset.value_or(0);
}

namespace {
// How far the calendar clock may move against the monotonic one and still count as not set:
// time synchronisation slews it, and a moment passes between reading the two.
constexpr double kClockNoise = 5;
} // namespace

double CloudSyncEngine::clockSetting() const
{
    const double continuous = std::chrono::duration<double>(m_clock.continuousNow().time_since_epoch()).count();
    return now() - continuous;
}

SyncDate CloudSyncEngine::madeAt(SyncSource& source, const std::optional<QString>& savedKey, SyncDate readDate, ContinuousTime readAt,
                                 std::optional<SourceReading> last) const
{
    const std::optional<ContinuousTime> since = last ? std::optional(last->began) : std::nullopt;
    // Spans are read on the clock that counts a suspend, as the calendar clock does: on the
    // monotonic one, an edit made just before the lid closed would be dated when it opened,
    // hours late, and go over an edit made elsewhere overnight.
    const auto secondsAgo = [readAt](ContinuousTime t) { return std::chrono::duration<double>(readAt - t).count(); };
    // A file's modification time is this computer's clock when it was written: taken only when
    // it falls between the last reading and this one (the change was made then), by the clock
    // as set now; a file written while the clock was set otherwise, or given an old time (a copy
    // that kept its file's), falls outside and is dated by the store's word of it.
    // A file's time is the clock as it stood at the last tick (the kernel's coarse clock, up
    // to 10 ms behind), cut to the millisecond here: a write landing just after the last
    // reading began, but before it read the file, can carry a time a hair before that
    // reading. It is dated when that reading began, where it fell outside and was dated by a
    // later word of the change (after a suspend, at waking), going over a later edit elsewhere.
    constexpr double kFileTimeCoarseness = 0.02;
    if (since && savedKey) {
        if (const std::optional<WallTime> written = source.writtenAt(*savedKey)) {
            const SyncDate here = readDate - m_state.state().serverClockOffset.value_or(0);
            const double at = syncDate(*written);
            const double lastReadingBegan = here - secondsAgo(*since);
            if (at >= lastReadingBegan - kFileTimeCoarseness && at <= here)
                return readDate - (here - std::max(at, lastReadingBegan));
        }
    }
    // The latest word of a change from the store, as it stood once the reading came back: every
    // change the reading found was made by then (or has its word still to come, and a later
    // word would date it later still). A word given while the last reading ran may be of what
    // that reading found, or of nothing new (a store that looks again as it is read): taken
    // for a change the next reading finds, it dated that change when the last reading ran,
    // before it was made, and a later edit elsewhere went over it.
    if (const auto told = m_changeToldAt.find(source.id()); told != m_changeToldAt.end() && (!last || told->second > last->ended)
        && told->second <= readAt)
        return readDate - secondsAgo(told->second);
    return readDate;
}

void CloudSyncEngine::recordUnmarkedEdit(SyncSource& source, const QString& name, const QString& version)
{
    const SyncDate now = editTime();
    const auto lastRead = m_lastReading.find(source.id());
    const auto known = m_state.state().ledger.entries.find(name);
    const std::optional<QString> key = known == m_state.state().ledger.entries.end() ? std::nullopt : std::optional<QString>(known->second.key);
    const SyncDate at = std::min(now, madeAt(source, key, now, m_clock.continuousNow(),
                                             lastRead == m_lastReading.end() ? std::nullopt : std::optional<SourceReading>(lastRead->second)));
    m_state.update([&](CloudSyncState& s) {
        SyncLedger::Entry& entry = s.ledger.entries[name];
        entry.version = version;
        entry.modifiedAt = at;
        entry.pending = SyncLedger::Pending::save;
    });
    m_foundEdits = true;
    noteDated({name});
}

void CloudSyncEngine::noteDated(const std::vector<QString>& names)
{
    if (names.empty())
        return;
    const bool holds = m_clockSettingAtServerTime && std::abs(clockSetting() - *m_clockSettingAtServerTime) <= kClockNoise;
    const double offset = m_state.state().serverClockOffset.value_or(0);
    const auto& provisional = m_state.state().provisionalDates;
    const bool changes = std::ranges::any_of(names, [&](const QString& name) {
        const auto it = provisional.find(name);
        return holds ? it != provisional.end() : it == provisional.end() || it->second != offset;
    });
    if (!changes)
        return;
    m_state.update([&](CloudSyncState& s) {
        for (const QString& name : names) {
            if (holds)
                s.provisionalDates.erase(name);
            else
                s.provisionalDates[name] = offset;
        }
    });
}

bool CloudSyncEngine::waitsForUnreadable(const QString& name)
{
    const auto unreadable = m_state.state().unreadable.find(name);
    if (unreadable == m_state.state().unreadable.end()) {
        m_unreadableSince.erase(name);
        return false;
    }
    const MonotonicTime now = m_clock.monotonicNow();
    auto [since, met] = m_unreadableSince.try_emplace(name, unreadable->second, now);
    if (!met && since->second.first != unreadable->second)
        since->second = {unreadable->second, now};
    return now - since->second.second < kUnreadableWait;
}

bool CloudSyncEngine::markDeleted(const QString& name)
{
    const SyncDate at = editTime();
    bool marked = false;
    m_state.update([&](CloudSyncState& state) { marked = state.ledger.markDeleted(name, at); });
    if (marked)
        noteDated({name});
    return marked;
}

void CloudSyncEngine::noteServerTime(const std::optional<CloudDatabase::ServerTime>& server, SyncDate askedAt, SyncDate answeredAt)
{
    if (!server)
        return;
    // A clock the server's answers cannot tell from its own, or within a second of it, is taken
    // as right; a known offset changes only when the answers rule it out. Clocks a minute apart
    // without a time service are common, and edits made within that minute on two computers
    // would otherwise be dated out of the order they were made in.
    constexpr double kAgreeing = 1;
    // The server's time stood where it was told at some moment between the two readings of
    // this computer's clock, however long the program was held between them (a busy machine):
    // a right offset is never ruled out by the wait.
    const double earliest = syncDate(server->earliest) - std::max(askedAt, answeredAt);
    const double latest = syncDate(server->latest) - std::min(askedAt, answeredAt);
    double offset = (earliest + latest) / 2;
    if (std::abs(offset) < kAgreeing || (earliest <= 0 && 0 <= latest))
        offset = 0;
    m_clockSettingAtServerTime = clockSetting();
    // Edits dated by an offset this computer's clock no longer had (the clock was set right
    // between two runs of the program, or while it ran, after the offset was last read) are
    // dated by the one it has, before any of them is weighed against an edit made elsewhere.
    std::map<QString, double> provisional = m_state.state().provisionalDates;
    if (!provisional.empty())
        m_state.update([](CloudSyncState& s) { s.provisionalDates.clear(); });
    const std::optional<double> known = m_state.state().serverClockOffset;
    if (known && (offset == *known || (earliest <= *known && *known <= latest)))
        return; // the offset they were given still holds
    // Told once for each whole second it settles on, not for every answer that narrows it.
    if (offset != 0 && (!known || std::llround(*known) != std::llround(offset)))
        qCInfo(lcSyncEngine, "This computer's clock is %lld seconds away from the sync server's; edits are dated by the server's", qlonglong(std::llround(-offset)));
    m_state.update([offset, first = !known, &provisional](CloudSyncState& s) {
        s.serverClockOffset = offset;
        if (!first) {
            for (const auto& [name, given] : provisional)
                if (auto it = s.ledger.entries.find(name); it != s.ledger.entries.end() && it->second.pending)
                    it->second.modifiedAt += offset - given;
            return;
        }
        // Until the server first told its time, edits were dated by this computer's own clock
        // (the first pass records them before it reaches the server, and one that never reaches
        // it records them all the same): they are dated by the server's now, before any of them
        // is weighed against an edit made elsewhere or sent.
        for (auto& [name, entry] : s.ledger.entries)
            if (entry.pending)
                entry.modifiedAt += offset;
    });
}

bool CloudSyncEngine::includedItem(SyncSourceID source, const QString& key) const
{
    if (source == SyncSourceID::device)
        return true;
    const auto category = syncCategory(source, key);
    return category && m_included(*category);
}

std::set<SyncCategory> CloudSyncEngine::categoriesToJoin() const
{
    std::set<SyncCategory> categories;
    for (SyncSource* s : m_sources)
        for (SyncCategory category : syncCategories(s->id()))
            if (m_included(category))
                categories.insert(category);
    return categories;
}

CloudSyncEngine::Outcome CloudSyncEngine::failure(const CloudError& error)
{
    if (error.kind == CloudError::Kind::noAccount)
        return {CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount), std::nullopt};
    if (error.kind == CloudError::Kind::zoneNotFound)
        return {CloudSyncStatus::off(), CloudSyncStopReason::dataDeleted};
    qCWarning(lcSyncEngine, "Sync failed: %s", qPrintable(error.message));
    return {CloudSyncStatus::offline(problemOf(error), m_lastSynced), std::nullopt};
}

void CloudSyncEngine::requestSync()
{
    if (m_running) {
        m_again = true;
        return;
    }
    runLoop();
}

void CloudSyncEngine::runLoop()
{
    [](CloudSyncEngine* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        bool retriedForFound = false;
        do {
            self->m_again = false;
            self->m_foundEdits = false;
            const ContinuousTime began = self->m_clock.continuousNow();
            auto awaited1 = self->syncOnce();
            const Outcome outcome = co_await awaited1;
            if (alive.expired())
                co_return;
            if (self->done)
                self->done(outcome);
            if (alive.expired())
                co_return;
            // A pass that did not end up to date is not run again at once (the server is away
            // or refuses; the poll tries again), except for an edit made while it ran: the
            // pass may have failed before sending it, and it would wait a whole poll interval
            // to reach the other computers. One more pass tries it now.
            // So too for an edit a reading of this pass found before its store told of it (the
            // store stays silent then): once, so a store that reads changed at every look does
            // not keep a failing server busy.
            bool editedMeanwhile = std::ranges::any_of(self->m_changeToldAt, [began](const auto& told) { return told.second >= began; });
            if (!editedMeanwhile && self->m_foundEdits && !retriedForFound && outcome.status.kind == CloudSyncStatus::Kind::offline) {
                editedMeanwhile = true;
                retriedForFound = true;
                self->m_again = true;
            }
            if (outcome.status.kind != CloudSyncStatus::Kind::upToDate
                && (outcome.status.kind != CloudSyncStatus::Kind::offline || outcome.stopReason || !editedMeanwhile))
                self->m_again = false;
        } while (self->m_again);
    }(this, std::weak_ptr<bool>(m_alive));
}

QCoro::Task<CloudSyncEngine::Outcome> CloudSyncEngine::syncOnce()
{
    std::weak_ptr<bool> alive = m_alive;
    m_running = true;
    bool initial = !m_dataKey || !m_state.state().epoch || catalogueChanged();
    for (SyncCategory category : categoriesToJoin())
        if (!m_state.state().ledger.joined.contains(category))
            initial = true;
    // A pass that only looks whether the zone this passphrase did not open has changed sets
    // nothing up and syncs nothing: the status stays on the passphrase.
    if (progress && !m_refusedZone)
        progress(CloudSyncStatus::syncing(initial));
    forgetLeftOutCategories();
    if (catalogueChanged()) {
        // Joined under another version: every category joins again before anything here is
        // recorded, so a settings key this version is the first to sync takes the value the
        // other computers hold instead of sending this computer's own over it. The ledger's
        // entries stay: what is known already is not applied again.
        qCInfo(lcSyncEngine, "This version syncs other items than the one that joined; joining again");
        m_state.update([](CloudSyncState& s) {
            s.ledger.joined.clear();
            s.serverTags.clear();
            s.headTag.reset();
        });
    }
    // Local edits are recorded before the fetch, so an arrival is weighed against them, and
    // before the server is reached at all: an edit made while it cannot be reached is then
    // dated when it was made, not when the network came back, and does not outweigh a later
    // edit made elsewhere meanwhile.
    auto awaited3 = markLocalChanges();
    co_await awaited3;
    if (alive.expired())
        co_return Outcome{};
    auto awaited2 = openZone();
    std::optional<Outcome> stop = co_await awaited2;
    if (alive.expired())
        co_return Outcome{};
    if (!stop) {
        auto awaited4 = fetchChanges();
        stop = co_await awaited4;
    }
    if (alive.expired())
        co_return Outcome{};
    if (!stop && std::exchange(m_restart, false)) {
        // The zone was made anew: open it and join it as on a first pass.
        auto reopen = openZone();
        stop = co_await reopen;
        if (alive.expired())
            co_return Outcome{};
        if (!stop) {
            auto refetch = fetchChanges();
            stop = co_await refetch;
        }
    }
    if (alive.expired())
        co_return Outcome{};
    if (stop && stop->status.kind == CloudSyncStatus::Kind::offline) {
        // The server cannot be reached: what waited for its source is applied all the same,
        // from what was kept of it. (With the server, the fetch did so once it had seen
        // whether another computer changed or deleted those items meanwhile.)
        auto retrying = retryDeferred();
        co_await retrying;
        if (alive.expired())
            co_return Outcome{};
    }
    if (!stop) {
        auto awaited5 = sendChanges();
        stop = co_await awaited5;
    }
    if (alive.expired())
        co_return Outcome{};
    m_running = false;
    pruneDeferred();
    if (stop)
        co_return *stop;
    const SyncDate finished = now();
    m_lastSynced = finished;
    co_return Outcome{CloudSyncStatus::upToDate(finished), std::nullopt};
}

void CloudSyncEngine::forgetLeftOutCategories()
{
    // A category the user left out is no longer merged: its entries go, so that nothing it
    // holds here is deleted by another computer, and nothing deleted here meanwhile is sent as a
    // deletion once it is back in; it then joins afresh. Done at every pass, so a change made
    // while the program was not running is followed too.
    std::set<SyncCategory> leftOut;
    for (SyncCategory category : m_state.state().ledger.joined)
        if (!m_included(category))
            leftOut.insert(category);
    if (leftOut.empty())
        return;
    qCInfo(lcSyncEngine, "%d sync categories were left out; their records here are forgotten", int(leftOut.size()));
    m_state.update([&](CloudSyncState& s) {
        std::erase_if(s.heldBack, [&](const QString& name) {
            const std::optional<SyncCategory> category = categoryOfRecord(s, name);
            return category && leftOut.contains(*category);
        });
        for (SyncCategory category : leftOut)
            s.ledger.forget(category);
    });
}

QCoro::Task<std::optional<CloudSyncEngine::Outcome>> CloudSyncEngine::openZone()
{
    if (m_dataKey)
        co_return std::nullopt;
    std::weak_ptr<bool> alive = m_alive;
    auto database = m_database;
    // A server that cannot refuse a write whose condition fails would let two computers
    // overwrite each other: it is refused before anything is sent.
    auto awaited6 = onWorker([database] { return database->probe(); });
    auto probed = co_await awaited6;
    if (alive.expired())
        co_return std::nullopt;
    if (!probed)
        co_return failure(probed.error());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto awaited7 = onWorker([database] { return database->fetchZone(); });
        auto zone = co_await awaited7;
        if (alive.expired())
            co_return std::nullopt;
        if (!zone)
            co_return failure(zone.error());
        if (!*zone) {
            if (m_state.state().epoch)
                co_return Outcome{CloudSyncStatus::off(), CloudSyncStopReason::dataDeleted};
            auto awaited8 = makeZoneOnWorker(database, m_passphrase);
            auto made = co_await awaited8;
            if (alive.expired())
                co_return std::nullopt;
            if (!made && made.error().kind == CloudError::Kind::serverRecordChanged)
                continue; // another computer made the zone first: open theirs
            if (!made)
                co_return failure(made.error());
            m_dataKey = made->second;
            const QString epoch = made->first.epoch;
            m_state.update([epoch](CloudSyncState& state) { state.epoch = epoch; });
            co_return std::nullopt;
        }
        const auto described = CloudSyncZone::decode(**zone);
        if (!described)
            co_return Outcome{CloudSyncStatus::offline(CloudSyncProblem::other(tr("The sync data on the server can't be read.")), m_lastSynced),
                              std::nullopt};
        const auto wrongPassphrase = [this] {
            return Outcome{CloudSyncStatus::offline(CloudSyncProblem::other(cloudSyncWrongPassphraseMessage()), m_lastSynced),
                           std::nullopt};
        };
        if (m_refusedZone == **zone)
            co_return wrongPassphrase();
        ++m_keyChecks;
        auto awaited9 = openZoneKeyOnWorker(*described, m_passphrase);
        auto key = co_await awaited9;
        if (alive.expired())
            co_return std::nullopt;
        if (!key) {
            m_refusedZone = **zone;
            co_return wrongPassphrase();
        }
        m_refusedZone.reset();
        m_dataKey = *key;
        const QString epoch = described->epoch;
        if (m_state.state().epoch && *m_state.state().epoch != epoch) {
            // The zone was made anew (another computer reset sync): everything here is merged
            // with it again, as on a first join.
            qCInfo(lcSyncEngine, "The sync zone was made anew; joining it again");
            // This computer stays the one it was: a new identifier would leave its old device
            // record behind as a computer that no longer exists, and the name the user gave it
            // would go.
            std::vector<QString> kept;
            for (const auto& [name, deferred] : m_state.state().deferred)
                kept.push_back(name);
            removeDeferredOnWorker(m_state.deferredFolder(), std::move(kept));
            m_state.update([](CloudSyncState& state) {
                CloudSyncState fresh;
                fresh.account = state.account;
                fresh.deviceID = state.deviceID;
                fresh.deviceName = state.deviceName;
                state = std::move(fresh);
            });
        }
        m_state.update([epoch](CloudSyncState& state) { state.epoch = epoch; });
        co_return std::nullopt;
    }
    co_return failure(CloudError{CloudError::Kind::other, tr("The sync zone could not be opened."), {}});
}

QCoro::Task<std::optional<CloudSyncEngine::Outcome>> CloudSyncEngine::fetchChanges()
{
    std::weak_ptr<bool> alive = m_alive;
    auto database = m_database;
    // A category that is not joined (new, or back in after it was left out) reads every record
    // of its sources again, to be merged with the items here, whatever tags this computer saw.
    std::set<SyncCategory> rejoining;
    for (SyncCategory category : categoriesToJoin())
        if (!m_state.state().ledger.joined.contains(category))
            rejoining.insert(category);
    if (!rejoining.empty())
        m_state.update([&](CloudSyncState& s) {
            std::erase_if(s.serverTags, [&](const auto& entry) {
                const auto id = syncSourceOfRecordName(entry.first);
                return id && std::ranges::any_of(syncCategories(*id), [&](SyncCategory c) { return rejoining.contains(c); });
            });
            s.headTag.reset();
        });
    const auto known = m_state.state().headTag;
    auto awaited10 = onWorker([database, known] { return database->fetchHead(known); });
    auto head = co_await awaited10;
    if (alive.expired())
        co_return std::nullopt;
    if (!head)
        co_return failure(head.error());
    const SyncDate askedAt = now();
    const std::optional<CloudDatabase::ServerTime> serverTime = database->serverTimeNow();
    noteServerTime(serverTime, askedAt, now());
    // Arrivals held back are fetched again even while the head stands still.
    const std::optional<QString> newHead = *head;
    if (newHead) {
        // The head moved: the zone may have been deleted or made anew by another computer.
        auto zoneWork = onWorker([database] { return database->fetchZone(); });
        auto zone = co_await zoneWork;
        if (alive.expired())
            co_return std::nullopt;
        if (!zone)
            co_return failure(zone.error());
        if (!*zone)
            co_return Outcome{CloudSyncStatus::off(), CloudSyncStopReason::dataDeleted};
        const auto described = CloudSyncZone::decode(**zone);
        if (described && described->epoch != m_state.state().epoch) {
            m_dataKey.reset();
            m_restart = true;
            co_return std::nullopt;
        }
    }
    // An arrival held back and kept whole waits here; one held back without it (from before
    // arrivals were kept, or whose kept payload could not be read) is read from the server again.
    const auto keptWhole = [this](const QString& name) { return m_state.state().deferred.contains(name); };
    const bool heldWithoutCopy = !std::ranges::all_of(m_state.state().heldBack, keptWhole);
    // A record that could not be read is read again at every pass, whether or not the head
    // moved: its item has not arrived here, and the user is told so until it has.
    const bool unreadableWaits = !m_state.state().unreadable.empty();
    if (newHead || heldWithoutCopy || unreadableWaits) {
        std::vector<QString> changed;
        std::vector<QString> removed;
        if (!newHead && !heldWithoutCopy) {
            // Only records that could not be read wait, and nothing moved on the server: they
            // are read again by name. Listing every record of a large store at every pass, for
            // as long as one of them waits, would cost far more than reading the few; one gone
            // meanwhile waits no more, and the listing that comes with the head's next move
            // tells what was deleted.
            for (const auto& [name, tag] : m_state.state().unreadable)
                changed.push_back(name);
        } else {
            auto awaited11 = onWorker([database] { return database->listRecords(); });
            auto listed = co_await awaited11;
            if (alive.expired())
                co_return std::nullopt;
            if (!listed)
                co_return failure(listed.error());
            const CloudSyncState& state = m_state.state();
            for (const auto& [name, tag] : *listed) {
                const auto seen = state.serverTags.find(name);
                // An arrival kept whole as the server still holds it needs no second download.
                const auto kept = state.deferred.find(name);
                if (kept != state.deferred.end() && !kept->second.isDeletion && kept->second.tag == tag && state.heldBack.contains(name))
                    continue;
                if (seen == state.serverTags.end() || seen->second != tag || state.heldBack.contains(name) || state.unreadable.contains(name))
                    changed.push_back(name);
            }
            for (const auto& [name, tag] : state.serverTags)
                if (!listed->contains(name))
                    removed.push_back(name);
            // An arrival held back before it was ever taken has no tag here; once its record is
            // gone it is removed all the same, or it would wait for ever and keep this computer's
            // own item of that key from syncing.
            for (const QString& name : state.heldBack)
                if (!listed->contains(name) && !state.serverTags.contains(name))
                    removed.push_back(name);
            // This computer's own device record gone: another computer removed this one. Sync
            // stops; once it is turned on again the record is sent afresh.
            if (!state.deviceID.isEmpty()) {
                const QString own = recordName(SyncSourceID::device, state.deviceID);
                if (std::find(removed.begin(), removed.end(), own) != removed.end()) {
                    m_state.update([&](CloudSyncState& s) {
                        s.serverTags.erase(own);
                        s.ledger.entries.erase(own);
                    });
                    co_return Outcome{CloudSyncStatus::off(), CloudSyncStopReason::removedElsewhere};
                }
            }
        }

        // Every changed record is read and checked before anything of the batch is decided, so a
        // record from a newer version stops the batch before any decision is stored.
        const QByteArray dataKey = *m_dataKey;
        struct Fetched {
            std::vector<Arrival> arrivals;
            std::vector<std::pair<QString, QString>> unreadable; // name, tag
            bool newerSchema = false;
        };
        auto awaited12 = onWorker([database, changed, dataKey]() -> CloudResult<Fetched> {
            Fetched result;
            for (const QString& name : changed) {
                auto record = database->fetchRecord(name);
                if (!record && record.error().kind == CloudError::Kind::unknownItem)
                    continue; // deleted since the listing; the next listing says so
                if (!record)
                    return std::unexpected(record.error());
                if (CloudSyncRecordCodec::schemaVersion(record->body) >= 2) {
                    result.newerSchema = true;
                    return result;
                }
                std::optional<QByteArray> asset;
                if (CloudSyncRecordCodec::assetDigest(record->body)) {
                    auto bytes = database->fetchAsset(name);
                    if (!bytes && bytes.error().kind != CloudError::Kind::unknownItem)
                        return std::unexpected(bytes.error());
                    if (bytes)
                        asset = *bytes;
                }
                auto item = CloudSyncRecordCodec::decode(name, record->body, asset, dataKey);
                if (!item) {
                    result.unreadable.emplace_back(name, record->changeTag);
                    continue;
                }
                result.arrivals.push_back(Arrival{name, record->changeTag, std::move(*item)});
            }
            return result;
        });
        auto fetched = co_await awaited12;
        if (alive.expired())
            co_return std::nullopt;
        if (!fetched)
            co_return failure(fetched.error());
        if (fetched->newerSchema) {
            m_state.update([](CloudSyncState& s) { s.headTag.reset(); });
            co_return Outcome{CloudSyncStatus::needsUpdate(), std::nullopt};
        }
        // What could not be read waits, read again at the next pass and told to the user
        // meanwhile; the rest of the batch goes on. One read now, or gone from the server, no
        // longer waits.
        std::map<QString, QString> unreadable(fetched->unreadable.begin(), fetched->unreadable.end());
        // Of a category left out here nothing is awaited.
        std::erase_if(unreadable, [this](const auto& entry) {
            const auto category = categoryOfRecord(m_state.state(), entry.first);
            return category && !m_included(*category);
        });
        if (unreadable != m_state.state().unreadable) {
            const auto isNew = [this](const auto& entry) { return !m_state.state().unreadable.contains(entry.first); };
            if (const auto fresh = std::ranges::count_if(unreadable, isNew); fresh > 0)
                qCWarning(lcSyncEngine, "Sync could not read %d records of the other computers; they are read again at each pass", int(fresh));
            m_state.update([&](CloudSyncState& s) { s.unreadable = std::move(unreadable); });
        }

        std::map<SyncSourceID, std::vector<Arrival>> bySource;
        for (Arrival& arrival : fetched->arrivals)
            bySource[arrival.item.source].push_back(std::move(arrival));
        std::map<SyncSourceID, std::vector<QString>> removedBySource;
        for (const QString& name : removed)
            if (const auto id = syncSourceOfRecordName(name))
                removedBySource[*id].push_back(name);
        std::set<SyncSourceID> touched;
        for (const auto& [id, list] : bySource)
            touched.insert(id);
        for (const auto& [id, list] : removedBySource)
            touched.insert(id);
        for (SyncSourceID id : touched) {
            SyncSource* target = source(id);
            if (!target) {
                // A source this computer does not run: remember the records as seen.
                m_state.update([&](CloudSyncState& s) {
                    for (const Arrival& arrival : bySource[id])
                        s.serverTags[arrival.name] = arrival.tag;
                    for (const QString& name : removedBySource[id]) {
                        s.serverTags.erase(name);
                        s.heldBack.erase(name);
                    }
                });
                continue;
            }
            auto awaited13 = applyArrivals(*target, std::move(bySource[id]), std::move(removedBySource[id]));
            co_await awaited13;
            if (alive.expired())
                co_return std::nullopt;
            if (ledgerChanged)
                ledgerChanged();
        }
        if (newHead)
            m_state.update([&](CloudSyncState& s) { s.headTag = newHead; });
    }
    // What is still kept is what the server holds as it was kept: its sources that can take it
    // now have it.
    auto retrying = retryDeferred();
    co_await retrying;
    if (alive.expired())
        co_return std::nullopt;
    const auto joining = categoriesToJoin();
    m_state.update([&](CloudSyncState& s) {
        s.ledger.join(joining);
        if (!m_catalogue.isEmpty())
            s.catalog = m_catalogue;
    });
    co_return std::nullopt;
}

QCoro::Task<void> CloudSyncEngine::applyArrivals(SyncSource& target, std::vector<Arrival> arrivals, std::vector<QString> removed)
{
    std::weak_ptr<bool> alive = m_alive;
    // How each arrival is kept should it be held back: as it came, to be applied later without
    // the server. A deletion is kept by its key, known from the ledger or from what was kept.
    std::map<QString, CloudSyncDeferred> wanted;
    std::map<QString, QByteArray> payloads;
    for (const Arrival& arrival : arrivals) {
        wanted[arrival.name] = CloudSyncDeferred{arrival.item.key, false, arrival.tag, arrival.item.modifiedAt};
        payloads[arrival.name] = arrival.item.payload;
    }
    for (const QString& name : removed) {
        const CloudSyncState& s = m_state.state();
        if (const auto entry = s.ledger.entries.find(name); entry != s.ledger.entries.end())
            wanted[name] = CloudSyncDeferred{entry->second.key, true, {}, 0};
        else if (const auto kept = s.deferred.find(name); kept != s.deferred.end())
            wanted[name] = CloudSyncDeferred{kept->second.key, true, {}, 0};
    }
    auto applying = applyArrivalsNow(target, std::move(arrivals), std::move(removed));
    co_await applying;
    if (alive.expired())
        co_return;
    std::map<QString, QByteArray> toWrite;
    std::vector<QString> gone;
    m_state.update([&](CloudSyncState& s) {
        for (const auto& [name, kept] : wanted) {
            const auto it = s.deferred.find(name);
            if (!s.heldBack.contains(name)) {
                if (it != s.deferred.end()) {
                    if (!it->second.isDeletion)
                        gone.push_back(name);
                    s.deferred.erase(it);
                }
                continue;
            }
            if (it != s.deferred.end() && it->second == kept)
                continue; // kept so already: not written twice
            if (it != s.deferred.end() && !it->second.isDeletion && kept.isDeletion)
                gone.push_back(name);
            if (kept.isDeletion)
                s.deferred[name] = kept;
            else
                toWrite[name] = payloads[name];
        }
    });
    removeDeferredOnWorker(m_state.deferredFolder(), std::move(gone));
    if (toWrite.empty())
        co_return;
    auto writing = writeDeferredOnWorker(m_state.deferredFolder(), toWrite);
    const std::set<QString> written = co_await writing;
    if (alive.expired())
        co_return;
    m_state.update([&](CloudSyncState& s) {
        for (const QString& name : written)
            if (s.heldBack.contains(name))
                s.deferred[name] = wanted[name];
    });
}

QCoro::Task<void> CloudSyncEngine::retryDeferred()
{
    std::weak_ptr<bool> alive = m_alive;
    for (SyncSource* target : m_sources) {
        std::vector<QString> upserts;
        std::vector<QString> deletions;
        for (const auto& [name, kept] : m_state.state().deferred)
            if (syncSourceOfRecordName(name) == target->id())
                (kept.isDeletion ? deletions : upserts).push_back(name);
        if (upserts.empty() && deletions.empty())
            continue;
        auto reading = readDeferredOnWorker(m_state.deferredFolder(), upserts);
        const std::map<QString, QByteArray> read = co_await reading;
        if (alive.expired())
            co_return;
        std::vector<Arrival> arrivals;
        std::vector<QString> unreadable;
        for (const QString& name : upserts) {
            const auto kept = m_state.state().deferred.find(name);
            if (kept == m_state.state().deferred.end())
                continue;
            const auto payload = read.find(name);
            if (payload == read.end()) {
                unreadable.push_back(name);
                continue;
            }
            arrivals.push_back(Arrival{name, kept->second.tag,
                                       CloudSyncRecordCodec::Item{target->id(), kept->second.key, payload->second, kept->second.modifiedAt,
                                                                  CloudSyncRecordCodec::kSchemaVersion}});
        }
        if (!unreadable.empty())
            m_state.update([&](CloudSyncState& s) {
                for (const QString& name : unreadable)
                    s.deferred.erase(name); // still held back: read from the server again
            });
        std::erase_if(deletions, [this](const QString& name) { return !m_state.state().deferred.contains(name); });
        if (arrivals.empty() && deletions.empty())
            continue;
        auto applying = applyArrivals(*target, std::move(arrivals), std::move(deletions));
        co_await applying;
        if (alive.expired())
            co_return;
    }
}

void CloudSyncEngine::pruneDeferred()
{
    std::vector<QString> gone;
    for (const auto& [name, kept] : m_state.state().deferred)
        if (!m_state.state().heldBack.contains(name))
            gone.push_back(name);
    if (gone.empty())
        return;
    m_state.update([&](CloudSyncState& s) {
        for (const QString& name : gone)
            s.deferred.erase(name);
    });
    removeDeferredOnWorker(m_state.deferredFolder(), std::move(gone));
}

QCoro::Task<void> CloudSyncEngine::applyArrivalsNow(SyncSource& target, std::vector<Arrival> arrivals, std::vector<QString> removed)
{
    std::weak_ptr<bool> alive = m_alive;
    const SyncSourceID id = target.id();
    auto awaited14 = target.digests();
    auto local = co_await awaited14;
    if (alive.expired())
        co_return;
    if (!local) {
        // The source cannot take anything now: hold every arrival back, to be fetched again. A
        // deletion waits too: its record keeps its server tag, so the next listing (made while
        // anything is held back) finds it gone again even when the head stands still.
        m_state.update([&](CloudSyncState& s) {
            for (const Arrival& arrival : arrivals)
                s.heldBack.insert(arrival.name);
            for (const QString& name : removed)
                s.heldBack.insert(name);
        });
        co_return;
    }
    SyncChanges changes;
    std::map<QString, QString> identical;
    std::map<QString, QString> tagsOf; // key -> tag of the arrival handed over
    std::vector<QString> copies;
    // Items changed here and on another computer before either had synced: whichever edit the
    // ledger lets win, the other is kept beside it, so no computer's text is lost.
    struct Conflict {
        QString name;
        QString key;
        SyncLedger::Merge merge;
        QByteArray theirs;
        // How the state stood before the arrival was decided, to put back when no copy could be kept.
        std::optional<SyncLedger::Entry> entry;
        std::optional<QString> tag;
        bool heldBack = false;
    };
    std::vector<Conflict> conflicts;
    for (Arrival& arrival : arrivals) {
        const QString& name = arrival.name;
        const QString& key = arrival.item.key;
        if (!includedItem(id, key)) {
            // Left out here: not waiting for anything. Should the category come back in, its
            // join reads the record again.
            m_state.update([&](CloudSyncState& s) {
                s.serverTags[name] = arrival.tag;
                s.heldBack.erase(name);
            });
            continue;
        }
        const auto localDigest = local->find(key);
        // An arrival the program ended while writing, held by the store as it arrived: no edit
        // here, but the version it would have been recorded with, as a marking takes it (the
        // store was not ready for the marking at this pass's start). Taken for an edit, the
        // stale text would be dated now and go over what the other computer changed since.
        if (const auto written = m_state.state().applying.find(name); written != m_state.state().applying.end()
            && localDigest != local->end() && localDigest->second == written->second) {
            if (const auto known = m_state.state().ledger.entries.find(name);
                known != m_state.state().ledger.entries.end() && !known->second.pending)
                m_state.update([&](CloudSyncState& s) { s.ledger.entries[name].version = localDigest->second; });
        }
        // An edit here that no marking has recorded yet (made since this pass looked, or while
        // the store was not ready then): recorded now, as the next marking would, so that the
        // arrival is weighed against it by when it was made and not taken over it unweighed.
        if (const auto known = m_state.state().ledger.entries.find(name); known != m_state.state().ledger.entries.end() && !known->second.pending
            && known->second.version && localDigest != local->end() && localDigest->second != *known->second.version
            && m_state.state().ledger.mayRecord(id, key, m_included))
            recordUnmarkedEdit(target, name, localDigest->second);
        const auto before = m_state.state().ledger.entries.find(name);
        const bool neverRecorded = before == m_state.state().ledger.entries.end() || !before->second.version;
        // Changed here: a change waiting to be sent, or one the digests show and no marking has
        // recorded yet.
        const bool changedHere = before != m_state.state().ledger.entries.end()
                                 && (before->second.pending == SyncLedger::Pending::save
                                     || (before->second.version && localDigest != local->end() && localDigest->second != *before->second.version));
        Conflict conflict{name, key, SyncLedger::Merge::alreadyKnown, arrival.item.payload, std::nullopt, std::nullopt, false};
        if (changedHere && target.keepsConflictCopies()) {
            conflict.entry = before->second;
            if (const auto tag = m_state.state().serverTags.find(name); tag != m_state.state().serverTags.end())
                conflict.tag = tag->second;
            conflict.heldBack = m_state.state().heldBack.contains(name);
        }
        SyncLedger::Merge merge = SyncLedger::Merge::alreadyKnown;
        m_state.update([&](CloudSyncState& s) {
            // An arrival held back was never applied: it is not known yet, whatever its tag.
            if (s.heldBack.contains(name))
                if (auto it = s.ledger.entries.find(name); it != s.ledger.entries.end())
                    it->second.changeTag.reset();
            merge = s.ledger.mergeRemote(name, {id, key, arrival.item.modifiedAt}, arrival.tag, arrival.tag.toUtf8());
            if (merge != SyncLedger::Merge::accept) {
                s.serverTags[name] = arrival.tag;
                s.heldBack.erase(name);
            }
        });
        const bool sameAsHere = localDigest != local->end() && localDigest->second == sha256Hex(arrival.item.payload);
        if (conflict.entry && merge != SyncLedger::Merge::alreadyKnown && localDigest != local->end() && !sameAsHere) {
            conflict.merge = merge;
            conflicts.push_back(std::move(conflict));
        }
        if (merge != SyncLedger::Merge::accept)
            continue;
        if (sameAsHere) {
            identical[key] = localDigest->second;
            m_state.update([&](CloudSyncState& s) {
                s.serverTags[name] = arrival.tag;
                s.heldBack.erase(name);
            });
            continue;
        }
        if (localDigest != local->end() && neverRecorded)
            copies.push_back(key);
        changes.upserts[key] = arrival.item.payload;
        tagsOf[key] = arrival.tag;
    }
    // A remote deletion whose store refuses it is put back as it was, so that it is tried again
    // and the item is not taken for a new one here and sent back to every computer.
    struct RemoteDeletion {
        QString name;
        SyncLedger::Entry entry;
        std::optional<QString> tag;
    };
    std::map<QString, RemoteDeletion> remoteDeletions;
    for (const QString& name : removed) {
        // An edit here that no marking has recorded (made since this pass looked, or while the
        // deletion waited, when markings pass the item by): recorded now, so that it outweighs
        // the deletion as a recorded edit does, instead of going with it.
        if (const auto known = m_state.state().ledger.entries.find(name); known != m_state.state().ledger.entries.end()
            && !known->second.pending && known->second.version && known->second.source == id) {
            const auto digest = local->find(known->second.key);
            if (digest != local->end() && digest->second != *known->second.version
                && m_state.state().ledger.mayRecord(id, known->second.key, m_included))
                recordUnmarkedEdit(target, name, digest->second);
        }
        SyncLedger::Deletion deletion;
        std::optional<QString> tag;
        m_state.update([&](CloudSyncState& s) {
            deletion = s.ledger.resolveRemoteDeletion(name);
            if (const auto it = s.serverTags.find(name); it != s.serverTags.end())
                tag = it->second;
            s.serverTags.erase(name);
            s.heldBack.erase(name);
        });
        // Only an item this computer holds as sync knew it is deleted: without a version, the
        // arrival never reached the store, and whatever the store has under that key is its own.
        if (deletion.kind != SyncLedger::Deletion::Kind::apply || !deletion.removed)
            continue;
        if (!deletion.removed->version && id != SyncSourceID::device)
            continue;
        if (!includedItem(id, deletion.removed->key))
            continue;
        changes.deletions.insert(deletion.removed->key);
        remoteDeletions.emplace(deletion.removed->key, RemoteDeletion{name, *deletion.removed, tag});
    }
    // A conflict keeps the losing text as an item of its own before anything is written. Should
    // the source fail to keep it, the arrival is left undecided, as it stood before it was
    // fetched: nothing of either side is written or sent over the other, and it is decided again
    // at the next pass.
    std::set<QString> madeCopies;
    for (const Conflict& conflict : conflicts) {
        auto reading = target.payloadFor(conflict.key);
        const std::optional<QByteArray> ours = co_await reading;
        if (alive.expired())
            co_return;
        // Gone here meanwhile (its deletion is the next change), or the same bytes after all
        // (a digest of facts rather than of the bytes): nothing to keep apart.
        if (!ours || *ours == conflict.theirs)
            continue;
        const bool theirsWins = conflict.merge == SyncLedger::Merge::accept;
        auto keeping = target.keepConflictCopyOf(conflict.key, theirsWins ? *ours : conflict.theirs);
        const std::optional<SyncConflictCopy> copy = co_await keeping;
        if (alive.expired())
            co_return;
        if (copy) {
            madeCopies.insert(copy->key);
            const SyncDate at = now();
            m_state.update([&](CloudSyncState& s) {
                s.conflicts.push_back(CloudSyncConflict{id, conflict.key, copy->key, copy->name, at});
                if (s.conflicts.size() > kConflictsKept)
                    s.conflicts.erase(s.conflicts.begin(), s.conflicts.end() - qsizetype(kConflictsKept));
            });
            continue;
        }
        qCWarning(lcSyncEngine, "An item changed on two computers could not be kept as a copy; it is decided at the next pass");
        changes.upserts.erase(conflict.key);
        tagsOf.erase(conflict.key);
        std::erase(copies, conflict.key);
        m_state.update([&](CloudSyncState& s) {
            if (conflict.entry)
                s.ledger.entries[conflict.name] = *conflict.entry;
            if (conflict.tag)
                s.serverTags[conflict.name] = *conflict.tag;
            else
                s.serverTags.erase(conflict.name);
            if (conflict.heldBack)
                s.heldBack.insert(conflict.name);
            else
                s.heldBack.erase(conflict.name);
        });
    }
    // A local item that was never synced and differs from the arrival is kept as a copy first.
    // A source that keeps copies and could not keep this one would lose this computer's item
    // under the arrival: the arrival waits instead and is tried again at the next pass.
    std::set<QString> uncopied;
    // A copy named as an item arriving in the same batch (a third computer's copy of the same
    // conflict, which took the first free name there too) would be written over by it: that
    // arrival waits, and at the next pass meets the copy as an item of this computer, kept
    // beside it.
    for (const QString& key : madeCopies)
        if (changes.upserts.erase(key) > 0) {
            tagsOf.erase(key);
            std::erase(copies, key);
            uncopied.insert(key);
        }
    // A local item kept as a copy may have gone from its key (set aside under another name):
    // its arrival is written whatever its key holds now.
    std::set<QString> setAside;
    for (const QString& key : copies) {
        auto awaited15 = target.keepLocalCopyOf(key);
        const bool kept = co_await awaited15;
        if (alive.expired())
            co_return;
        if (kept)
            setAside.insert(key);
        if (!kept && target.keepsLocalCopies()) {
            uncopied.insert(key);
            changes.upserts.erase(key);
        }
    }
    // On a first merge a local item that an arrival duplicates under another key gives way to
    // it: of the local items sync never recorded (what this computer held before it joined),
    // those that no arrival replaces.
    if (!changes.upserts.empty()) {
        std::set<QString> unledgered;
        for (const auto& [key, digest] : *local) {
            const auto entry = m_state.state().ledger.entries.find(recordName(id, key));
            if (entry == m_state.state().ledger.entries.end() || !entry->second.version)
                unledgered.insert(key);
        }
        for (const Arrival& arrival : arrivals)
            unledgered.erase(arrival.item.key);
        if (!unledgered.empty())
            for (const QString& key : target.duplicates(changes.upserts, unledgered))
                changes.deletions.insert(key);
    }
    std::set<QString> notApplied;
    if (!changes.upserts.empty() || !changes.deletions.empty()) {
        // Each arrival was weighed against the item as the digests above showed it; the store
        // writes it only over that version. An edit saved here since (while copies were kept, the
        // state written, or the write waited for the disk) is left in place and not applied: the
        // next try weighs it against the arrival, a conflict like any other, instead of the
        // arrival going over it unseen.
        for (const QString& key : changes.keys())
            if (!setAside.contains(key)) {
                const auto digest = local->find(key);
                changes.heldVersions[key] = digest == local->end() ? std::nullopt : std::optional<QString>(digest->second);
            }
        // What the store will hold is on disk before the store is written: killed in between,
        // this computer would otherwise take the arrivals for edits of its own at its next start,
        // dated then, and send them over whatever the other computers changed meanwhile.
        if (!changes.upserts.empty()) {
            m_state.update([&](CloudSyncState& s) {
                for (const auto& [key, payload] : changes.upserts)
                    s.applying[recordName(id, key)] = target.arrivedVersion(key, payload).value_or(sha256Hex(payload));
            });
            auto saving = m_state.written();
            co_await saving;
            if (alive.expired())
                co_return;
        }
        auto awaited16 = target.applyArrivals(changes);
        notApplied = co_await awaited16;
        if (alive.expired())
            co_return;
    }
    std::set<QString> handed;
    for (const auto& [key, payload] : changes.upserts)
        handed.insert(key);
    std::optional<std::map<QString, QString>> after;
    if (!handed.empty()) {
        auto awaited17 = target.digests();
        after = co_await awaited17;
        if (alive.expired())
            co_return;
    }
    // An item applied may have been changed or deleted here between the write and the digests
    // read after it (or digests that could not be read). Recorded with the version the digests
    // show, an edit made in between was taken for the arrival, never sent, and went under the
    // next arrival of that item unseen; recorded without a version, a deletion would never
    // travel. Recorded with the version it arrived as, where the source knows it, the next
    // reading of the digests finds the edit or the deletion and sends it.
    std::map<QString, QString> digestsAfter = after.value_or(std::map<QString, QString>{});
    for (const auto& [key, payload] : changes.upserts)
        if (!notApplied.contains(key))
            if (const auto version = target.arrivedVersion(key, payload))
                digestsAfter[key] = *version;
    m_state.update([&](CloudSyncState& s) {
        for (const QString& key : handed) {
            const QString name = recordName(id, key);
            if (notApplied.contains(key)) {
                s.heldBack.insert(name);
            } else {
                s.heldBack.erase(name);
                s.serverTags[name] = tagsOf[key];
            }
        }
        for (const QString& key : uncopied)
            s.heldBack.insert(recordName(id, key));
        for (const auto& [key, deletion] : remoteDeletions) {
            if (!notApplied.contains(key))
                continue;
            s.ledger.entries[deletion.name] = deletion.entry;
            if (deletion.tag)
                s.serverTags[deletion.name] = *deletion.tag;
            s.heldBack.insert(deletion.name);
        }
        s.ledger.recordAppliedVersions(id, identical, handed, notApplied, digestsAfter, s.heldBack);
        for (const QString& key : handed)
            s.applying.erase(recordName(id, key));
    });
}

QCoro::Task<void> CloudSyncEngine::markLocalChanges()
{
    std::weak_ptr<bool> alive = m_alive;
    for (SyncSource* s : m_sources) {
        const ContinuousTime readFrom = m_clock.continuousNow();
        auto awaited18 = s->digests();
        auto digests = co_await awaited18;
        if (alive.expired())
            co_return;
        if (!digests)
            continue;
        const SyncDate time = editTime();
        const ContinuousTime readAt = m_clock.continuousNow();
        // What changed since the last reading was changed after that reading began; on the
        // first reading of this engine, the changes may come from before the program ran.
        const auto previousRead = m_lastReading.find(s->id());
        const std::optional<SourceReading> since =
            previousRead == m_lastReading.end() ? std::nullopt : std::optional<SourceReading>(previousRead->second);
        m_lastReading[s->id()] = SourceReading{readFrom, readAt};
        std::vector<QString> dated;
        m_state.update([&](CloudSyncState& state) {
            // Arrivals the program ended while writing: one the store holds as it arrived takes
            // the version it would have been recorded with; anything else is read as usual.
            for (auto it = state.applying.begin(); it != state.applying.end();) {
                if (syncSourceOfRecordName(it->first) != s->id()) {
                    ++it;
                    continue;
                }
                if (const auto entry = state.ledger.entries.find(it->first); entry != state.ledger.entries.end() && !entry->second.pending)
                    if (const auto digest = digests->find(entry->second.key); digest != digests->end() && digest->second == it->second)
                        entry->second.version = it->second;
                it = state.applying.erase(it);
            }
            // An item the source keeps back is still this computer's: not taken for deleted.
            std::set<QString> waiting = state.heldBack;
            for (const auto& [key, sentence] : s->keptBack())
                waiting.insert(recordName(s->id(), key));
            for (const auto& [name, pending] :
                 state.ledger.markLocalChanges(s->id(), *digests, time, waiting, [this](SyncCategory c) { return m_included(c); })) {
                dated.push_back(name);
                SyncLedger::Entry& entry = state.ledger.entries[name];
                entry.modifiedAt = std::min(entry.modifiedAt,
                                            madeAt(*s, pending == SyncLedger::Pending::save ? std::optional<QString>(entry.key) : std::nullopt,
                                                   time, readAt, since));
            }
            // A conflict copy the user has deleted (or merged back) is no longer worth a word.
            std::erase_if(state.conflicts, [&](const CloudSyncConflict& c) { return c.source == s->id() && !digests->contains(c.copyKey); });
        });
        if (!dated.empty())
            m_foundEdits = true;
        noteDated(dated);
    }
}

QCoro::Task<std::optional<CloudSyncEngine::Outcome>> CloudSyncEngine::sendChanges()
{
    std::weak_ptr<bool> alive = m_alive;
    auto database = m_database;
    auto awaited19 = markLocalChanges();
    co_await awaited19;
    if (alive.expired())
        co_return std::nullopt;
    std::vector<QString> pending;
    // A change here to a record whose copy on the server cannot be read waits: sent over it,
    // it would replace another computer's edit unseen. It is weighed once that copy arrives.
    for (const auto& [name, entry] : m_state.state().ledger.entries)
        if (entry.pending && !waitsForUnreadable(name))
            pending.push_back(name);
    // A change too large to send is weighed again once it is no longer the one found so (edited,
    // deleted, or replaced by another computer's copy).
    std::erase_if(m_tooLarge, [&](const auto& found) {
        const auto it = m_state.state().ledger.entries.find(found.first);
        return it == m_state.state().ledger.entries.end() || it->second.pending != SyncLedger::Pending::save
               || it->second.version != found.second;
    });
    bool sentAny = false;
    const QByteArray dataKey = *m_dataKey;
    for (const QString& name : pending) {
        for (int attempt = 0; attempt < kConflictRetries; ++attempt) {
            std::optional<SyncLedger::Entry> entry;
            m_state.update([&](CloudSyncState& s) { entry = s.ledger.prepareForSending(name); });
            if (!entry)
                break;
            SyncSource* target = source(entry->source);
            std::optional<CloudError> error;
            if (*entry->pending == SyncLedger::Pending::save) {
                if (!target)
                    break;
                if (const auto found = m_tooLarge.find(name); found != m_tooLarge.end() && found->second == entry->version)
                    break;
                auto awaited20 = target->payloadFor(entry->key);
                auto payload = co_await awaited20;
                if (alive.expired())
                    co_return std::nullopt;
                if (!payload)
                    break; // gone meanwhile: the next reading of the digests marks its deletion
                // Sent, it would be more than the other computers read back: every fetch pass of
                // theirs would fail on it. It stays here, and the user is told.
                if (payload->size() > m_maxPayloadBytes) {
                    qCWarning(lcSyncEngine, "An item larger than sync sends stays on this computer");
                    m_tooLarge[name] = entry->version;
                    break;
                }
                const std::optional<QString> ifMatch = entry->systemFields ? entry->changeTag : std::nullopt;
                auto awaited21 = saveOnWorker(database, name, entry->key, *payload, entry->modifiedAt, dataKey, ifMatch);
                auto saved = co_await awaited21;
                if (alive.expired())
                    co_return std::nullopt;
                if (saved) {
                    sentAny = true;
                    const QString tag = *saved;
                    m_state.update([&](CloudSyncState& s) {
                        s.ledger.recordSaved(name, tag.toUtf8(), tag);
                        s.serverTags[name] = tag;
                        // What the server holds now is ours, and readable.
                        s.unreadable.erase(name);
                        s.provisionalDates.erase(name);
                    });
                    if (ledgerChanged)
                        ledgerChanged();
                    break;
                }
                error = saved.error();
            } else {
                auto awaited22 = deleteOnWorker(database, name, entry->changeTag);
                auto deleted = co_await awaited22;
                if (alive.expired())
                    co_return std::nullopt;
                if (deleted || deleted.error().kind == CloudError::Kind::unknownItem) {
                    sentAny = sentAny || deleted.has_value();
                    m_state.update([&](CloudSyncState& s) {
                        s.ledger.recordDeletionSent(name);
                        s.serverTags.erase(name);
                        s.unreadable.erase(name);
                        s.provisionalDates.erase(name);
                    });
                    if (ledgerChanged)
                        ledgerChanged();
                    break;
                }
                error = deleted.error();
            }
            if (error->kind == CloudError::Kind::unknownItem) {
                // The record is gone from the server: the save makes it anew.
                m_state.update([&](CloudSyncState& s) {
                    s.ledger.forgetServerState(name);
                    s.serverTags.erase(name);
                });
                continue;
            }
            if (error->kind != CloudError::Kind::serverRecordChanged) {
                // What went before the failure is on the server: the head moves for it, so the
                // other computers take it now rather than once this item goes too (a server full
                // for one large item would keep everything sent with it from them).
                if (sentAny || m_state.state().headOwed) {
                    auto bumping = onWorker([database] { return database->bumpHead(); });
                    const bool bumped = bool(co_await bumping);
                    if (alive.expired())
                        co_return std::nullopt;
                    m_state.update([bumped](CloudSyncState& s) { s.headOwed = !bumped; });
                }
                co_return failure(*error);
            }
            // The record moved on without the head saying so (a write whose reply was lost):
            // the head moves now, so the other computers look.
            sentAny = true;
            // Another computer changed the record first: decide between its copy and ours.
            if (!error->serverRecord) {
                m_state.update([&](CloudSyncState& s) { s.ledger.forgetServerState(name); });
                continue;
            }
            const CloudRecord server = *error->serverRecord;
            if (CloudSyncRecordCodec::schemaVersion(server.body) >= 2)
                co_return Outcome{CloudSyncStatus::needsUpdate(), std::nullopt};
            std::optional<QByteArray> asset;
            if (CloudSyncRecordCodec::assetDigest(server.body)) {
                auto awaited23 = onWorker([database, name] { return database->fetchAsset(name); });
                auto bytes = co_await awaited23;
                if (alive.expired())
                    co_return std::nullopt;
                // An asset that cannot be fetched now says nothing of the record: taken for
                // unreadable, ours would go over what may be the later copy.
                if (!bytes && bytes.error().kind != CloudError::Kind::unknownItem)
                    co_return failure(bytes.error());
                if (bytes)
                    asset = *bytes;
            }
            auto item = CloudSyncRecordCodec::decode(name, server.body, asset, dataKey);
            if (!item) {
                // The server's copy cannot be read (cut short, or sealed under another key): it
                // is another computer's edit all the same, and ours sent over it would lose it.
                // Ours waits instead, with the record read again at every pass as any record
                // that cannot be read, and the user told; once it arrives, the two are weighed
                // as any conflict (a copy kept where the store keeps copies).
                m_state.update([&](CloudSyncState& s) { s.unreadable[name] = server.changeTag; });
                if (waitsForUnreadable(name)) {
                    qCWarning(lcSyncEngine, "An item changed on another computer can't be read here; the change made here waits for it");
                    break;
                }
                // Unreadable for long (cut short for good): no computer can read it, and ours
                // goes over it rather than never syncing again.
                qCWarning(lcSyncEngine, "An item on the sync server has stayed unreadable; the change made here replaces it");
                m_state.update([&](CloudSyncState& s) {
                    if (auto it = s.ledger.entries.find(name); it != s.ledger.entries.end()) {
                        it->second.systemFields = server.changeTag.toUtf8();
                        it->second.changeTag = server.changeTag;
                    }
                });
                continue;
            }
            if (!target)
                break;
            std::vector<Arrival> theirs;
            theirs.push_back(Arrival{name, server.changeTag, std::move(*item)});
            auto awaited24 = applyArrivals(*target, std::move(theirs), std::vector<QString>());
            co_await awaited24;
            if (alive.expired())
                co_return std::nullopt;
        }
    }
    if (sentAny || m_state.state().headOwed) {
        auto awaited25 = onWorker([database] { return database->bumpHead(); });
        auto bumped = co_await awaited25;
        if (alive.expired())
            co_return std::nullopt;
        // Owed until it lands: the records are on the server already, and a next pass with
        // nothing to send would otherwise leave the head where the other computers saw it.
        const bool owed = !bumped;
        if (owed != m_state.state().headOwed)
            m_state.update([owed](CloudSyncState& s) { s.headOwed = owed; });
        if (!bumped)
            co_return failure(bumped.error());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CloudError>> CloudSyncEngine::deleteZone()
{
    std::weak_ptr<bool> alive = m_alive;
    auto database = m_database;
    auto awaited26 = onWorker([database] { return database->deleteZone(); });
    auto deleted = co_await awaited26;
    if (!deleted)
        co_return deleted.error();
    if (alive.expired())
        co_return std::nullopt;
    m_dataKey.reset();
    m_state.reset();
    co_return std::nullopt;
}

std::map<SyncCategory, int> CloudSyncEngine::heldBack() const
{
    std::map<SyncCategory, int> result;
    for (const QString& name : m_state.state().heldBack)
        if (const auto id = syncSourceOfRecordName(name))
            if (const auto category = syncCategory(*id, {}))
                ++result[*category];
    return result;
}

std::map<SyncCategory, int> CloudSyncEngine::tooLargeToSend() const
{
    std::map<SyncCategory, int> result;
    for (const auto& [name, version] : m_tooLarge)
        if (const auto category = categoryOfRecord(m_state.state(), name))
            ++result[*category];
    return result;
}

std::optional<SyncCategory> CloudSyncEngine::categoryOfRecord(const CloudSyncState& state, const QString& name)
{
    const auto id = syncSourceOfRecordName(name);
    if (!id)
        return std::nullopt;
    // Record names hide their keys: the ledger knows the key of every record this computer
    // sent or took; a source of one category needs none.
    if (const auto known = state.ledger.entries.find(name); known != state.ledger.entries.end())
        return syncCategory(known->second.source, known->second.key);
    if (syncCategories(*id).size() == 1)
        return syncCategory(*id, {});
    return std::nullopt;
}

namespace {

// A category that also holds items of their own (chats, AI commands) counts those items only: a
// setting filed under it, such as how long chats are kept, is no chat, and counting it shows
// "1 on this computer" to someone who has none.
bool syncRecordCountsIn(SyncSourceID source, SyncCategory category)
{
    if (source != SyncSourceID::settings)
        return true;
    static const std::set<SyncCategory> itemCategories = [] {
        std::set<SyncCategory> categories;
        for (const auto& [id, raw] : RawEnum<SyncSourceID>::cases)
            if (id != SyncSourceID::settings)
                if (const auto category = syncCategory(id, {}))
                    categories.insert(*category);
        return categories;
    }();
    return !itemCategories.contains(category);
}

} // namespace

std::map<SyncCategory, std::pair<int, int>> CloudSyncEngine::countsOf(const CloudSyncState& state)
{
    std::map<SyncCategory, std::pair<int, int>> result;
    for (const auto& [name, entry] : state.ledger.entries)
        if (const auto category = syncCategory(entry.source, entry.key);
            category && entry.version && syncRecordCountsIn(entry.source, *category))
            ++result[*category].first;
    // A settings record goes with its key's category like its local copy, or both sides of the
    // settings categories differ on every computer and "Up to date" sits beside a warning about
    // items that never wait anywhere.
    for (const auto& [name, tag] : state.serverTags) {
        const auto source = syncSourceOfRecordName(name);
        if (const auto category = categoryOfRecord(state, name); category && source && syncRecordCountsIn(*source, *category))
            ++result[*category].second;
    }
    return result;
}

} // namespace kv
