/*
 * Keeps the sync state in memory, turns it into JSON and back, and saves it with as few file
 * writes as it can. The constructor reads the file; after that a change marks the state dirty and
 * arms a delay, at whose end the whole state is serialised and its SHA-256 compared with that of
 * the last bytes read or handed out for writing. Writes carry a rising generation number, and a
 * mutex shared with the worker threads lets a later one win over an earlier one. Workers get
 * serialised bytes, not the state itself. Once a damaged file has been copied aside, writes are
 * held until the user has been told.
 */
#include "sync/sync_state_store.h"

#include "platform/async.h"
#include "platform/paths.h"
#include "platform/store_damage.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QCoroFuture>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcSyncState, "com.kestrova.CloudSync")

std::optional<QString> optionalText(const QJsonObject& o, const char* key)
{
    // A missing key and a value of another type both come back as nothing, so a bad field costs
    // that field and not the whole state.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Returns the error text, or an empty string on success; `answered` relies on the empty string to
// clear an earlier problem.
QString writeStateFile(const QString& folder, const QByteArray& bytes)
{
    if (auto made = ensurePrivateDirectory(folder); !made)
        return made.error();
    WholeSaveFile file(folder + QStringLiteral("/state.json"));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Narrowed after the open and before the first byte goes in, so the state's text is not
    // written while a wider default mode holds.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace

// Several values are left out when unset or empty, and `fromJson` comes back to the same defaults
// without them. Maps and sets iterate in order and QJsonObject sorts its keys, so these parts give
// the same text for the same content; the digest comparison in `write` needs that to recognise an
// unchanged state.
QJsonObject CloudSyncState::toJson() const
{
    QJsonObject tags;
    for (const auto& [name, tag] : serverTags)
        tags.insert(name, tag);
    QJsonArray held;
    for (const QString& name : heldBack)
        held.append(name);
    QJsonObject o{{QStringLiteral("ledger"), ledger.toJson()}, {QStringLiteral("serverTags"), tags}, {QStringLiteral("heldBack"), held}};
    if (epoch)
        o.insert(QStringLiteral("epoch"), *epoch);
    if (headTag)
        o.insert(QStringLiteral("headTag"), *headTag);
    if (account)
        o.insert(QStringLiteral("account"), *account);
    if (!deviceID.isEmpty())
        o.insert(QStringLiteral("deviceID"), deviceID);
    if (deviceName)
        o.insert(QStringLiteral("deviceName"), *deviceName);
    if (catalog)
        o.insert(QStringLiteral("catalog"), *catalog);
    // Tests the optional, not the number: an offset of 0 is written too, since a missing key means
    // "not known" and would turn an agreed clock into an unknown one at the next start.
    if (serverClockOffset)
        o.insert(QStringLiteral("serverClockOffset"), *serverClockOffset);
    if (headOwed)
        o.insert(QStringLiteral("headOwed"), true);
    QJsonObject known;
    for (const auto& [id, device] : devices)
        known.insert(id, device.toJson());
    o.insert(QStringLiteral("devices"), known);
    QJsonObject kept;
    // An entry counts on reload only if its name is in `heldBack` too, so code that adds one here
    // must add the other.
    for (const auto& [name, item] : deferred)
        kept.insert(name, QJsonObject{{QStringLiteral("key"), item.key},
                                      {QStringLiteral("isDeletion"), item.isDeletion},
                                      {QStringLiteral("tag"), item.tag},
                                      {QStringLiteral("modifiedAt"), item.modifiedAt}});
    o.insert(QStringLiteral("deferred"), kept);
    if (!conflicts.empty()) {
        QJsonArray kept;
        for (const CloudSyncConflict& conflict : conflicts)
            kept.append(QJsonObject{{QStringLiteral("source"), syncSourceRawValue(conflict.source)},
                                    {QStringLiteral("key"), conflict.key},
                                    {QStringLiteral("copyKey"), conflict.copyKey},
                                    {QStringLiteral("copyName"), conflict.copyName},
                                    {QStringLiteral("at"), conflict.at}});
        o.insert(QStringLiteral("conflicts"), kept);
    }
    if (!unreadable.empty()) {
        QJsonObject names;
        for (const auto& [name, tag] : unreadable)
            names.insert(name, tag);
        o.insert(QStringLiteral("unreadable"), names);
    }
    if (!provisionalDates.empty()) {
        QJsonObject given;
        for (const auto& [name, offset] : provisionalDates)
            given.insert(name, offset);
        o.insert(QStringLiteral("provisionalDates"), given);
    }
    if (!applying.empty()) {
        QJsonObject versions;
        for (const auto& [name, version] : applying)
            versions.insert(name, version);
        o.insert(QStringLiteral("applying"), versions);
    }
    return o;
}

// Only a ledger that cannot be parsed refuses the whole state, which `read` then treats as damage.
// The rest is taken piece by piece: an entry with a bad name or type is skipped and its neighbours
// are kept.
std::optional<CloudSyncState> CloudSyncState::fromJson(const QJsonObject& object)
{
    auto ledger = SyncLedger::fromJson(object.value(QStringLiteral("ledger")).toObject());
    if (!ledger)
        return std::nullopt;
    CloudSyncState state;
    state.ledger = std::move(*ledger);
    state.epoch = optionalText(object, "epoch");
    state.headTag = optionalText(object, "headTag");
    state.account = optionalText(object, "account");
    state.deviceID = object.value(QStringLiteral("deviceID")).toString();
    state.deviceName = optionalText(object, "deviceName");
    state.catalog = optionalText(object, "catalog");
    // Some years at most either way: anything else is not a clock's error.
    // Missing where an earlier version left it out (clocks that agreed, or edits it dated by
    // this computer's own clock): not known yet.
    if (const QJsonValue value = object.value(QStringLiteral("serverClockOffset")); value.isDouble())
        if (const double offset = value.toDouble(); std::isfinite(offset) && std::abs(offset) < 1e9)
            state.serverClockOffset = offset;
    // A missing key reads as false, which is why `toJson` need write it only when true.
    state.headOwed = object.value(QStringLiteral("headOwed")).toBool();
    const QJsonObject known = object.value(QStringLiteral("devices")).toObject();
    for (auto it = known.begin(); it != known.end(); ++it)
        if (auto device = SyncDevice::fromJson(it.value().toObject()))
            state.devices.emplace(it.key(), std::move(*device));
    const QJsonObject tags = object.value(QStringLiteral("serverTags")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (isValidRecordName(it.key()) && it.value().isString())
            state.serverTags.emplace(it.key(), it.value().toString());
    // Filled before `deferred` below, which looks its names up in this set; the other way round,
    // every deferred entry would be dropped.
    for (const QJsonValue& value : object.value(QStringLiteral("heldBack")).toArray())
        if (isValidRecordName(value.toString()))
            state.heldBack.insert(value.toString());
    const QJsonObject kept = object.value(QStringLiteral("deferred")).toObject();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const QJsonObject item = it.value().toObject();
        // Only a name held back is kept whole; anything else is not worth a payload file.
        if (!state.heldBack.contains(it.key()) || !item.value(QStringLiteral("key")).isString())
            continue;
        state.deferred.emplace(it.key(), CloudSyncDeferred{item.value(QStringLiteral("key")).toString(),
                                                           item.value(QStringLiteral("isDeletion")).toBool(),
                                                           item.value(QStringLiteral("tag")).toString(),
                                                           item.value(QStringLiteral("modifiedAt")).toDouble()});
    }
    for (const QJsonValue& value : object.value(QStringLiteral("conflicts")).toArray()) {
        const QJsonObject o = value.toObject();
        // A conflict whose source is not recognised, or that lacks either key, is skipped; a
        // missing copy name or time becomes an empty string or 0.
        const auto source = syncSourceFromRaw(o.value(QStringLiteral("source")).toString());
        if (!source || !o.value(QStringLiteral("key")).isString() || !o.value(QStringLiteral("copyKey")).isString())
            continue;
        state.conflicts.push_back(CloudSyncConflict{*source, o.value(QStringLiteral("key")).toString(), o.value(QStringLiteral("copyKey")).toString(),
                                                    o.value(QStringLiteral("copyName")).toString(), o.value(QStringLiteral("at")).toDouble()});
    }
    const QJsonObject unreadable = object.value(QStringLiteral("unreadable")).toObject();
    for (auto it = unreadable.begin(); it != unreadable.end(); ++it)
        if (isValidRecordName(it.key()) && it.value().isString())
            state.unreadable.emplace(it.key(), it.value().toString());
    const QJsonObject applying = object.value(QStringLiteral("applying")).toObject();
    for (auto it = applying.begin(); it != applying.end(); ++it)
        if (isValidRecordName(it.key()) && it.value().isString())
            state.applying.emplace(it.key(), it.value().toString());
    const QJsonObject provisional = object.value(QStringLiteral("provisionalDates")).toObject();
    for (auto it = provisional.begin(); it != provisional.end(); ++it)
        if (const double offset = it.value().toDouble(); isValidRecordName(it.key()) && it.value().isDouble() && std::isfinite(offset)
                                                         && std::abs(offset) < 1e9)
            state.provisionalDates.emplace(it.key(), offset);
    return state;
}

// `context` decides where timed writes run: with one they go to a worker thread and their outcome
// comes back to the store later, without one they are made in place.
CloudSyncStateStore::CloudSyncStateStore(QString folder, Scheduler& scheduler, QObject* context,
                                         std::function<Duration()> continuousNow)
    : m_folder(std::move(folder)), m_context(context), m_write(scheduler), m_continuousNow(std::move(continuousNow))
{
    // Comes before the identifier test: a file read with an identifier in it leaves nothing to
    // update, so merely opening the store schedules no write.
    read();
    // A new state, or one that could not be read, gets this computer's identifier now.
    if (m_state.deviceID.isEmpty())
        update([](CloudSyncState& state) { state.deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); });
}

// Leaves `m_state` at its defaults unless the file parses. A file that does not exist is a first
// start and no problem; one that cannot be opened sets `m_problem`; one that opens but does not
// parse is treated as damaged.
void CloudSyncStateStore::read()
{
    QFile file(filePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = file.errorString();
        qCWarning(lcSyncState, "Reading the sync state failed: %s", qPrintable(m_problem));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    auto state = document.isObject() ? CloudSyncState::fromJson(document.object()) : std::nullopt;
    if (state) {
        m_state = std::move(*state);
        // Taken from the bytes as they lie on disk, so a first update that leaves the state as
        // read serialises to the same text and is not written.
        m_written = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        return;
    }
    m_problem = QStringLiteral("The sync state could not be read; it was set aside.");
    qCWarning(lcSyncState, "The sync state could not be read; a copy is kept and the user told");
    auto kept = keepDamagedCopy(filePath(), QStringLiteral(".damaged"));
    if (!kept) {
        // No copy: move the file itself out of the way rather than write over it.
        QString aside;
        // Goes on while the name is taken: with -1 and -2 present it stops at -3. The empty test
        // lets the first round run before a name has been built, and the bound ends the search
        // after 999 names.
        for (int n = 1; n < 1000 && (aside.isEmpty() || QFile::exists(aside)); ++n)
            aside = filePath() + QStringLiteral(".damaged-") + QString::number(n);
        if (!QFile::rename(filePath(), aside))
            return;
        kept = aside;
    }
    // After a copy the damaged file still lies at its path, so writes must wait; after the rename
    // the path is free and the fresh state need not wait for the user.
    m_heldUntilTold = QFile::exists(filePath());
    StoreDamage damage;
    damage.store = QCoreApplication::translate("StoreDamage", "Cloud Sync");
    damage.path = filePath();
    damage.keptPath = *kept;
    damage.reason = QCoreApplication::translate("StoreDamage", "Cloud Sync's record of what it has synced couldn't be read. The "
                                                               "next sync compares everything with the server again; nothing "
                                                               "on the server is lost.");
    StoreDamageReport::shared().add(std::move(damage));
}

// The hold is dropped at the first call that finds the report told, and does not come back for
// this store. The store learns of it by asking, not by a signal, so the timed write, `flush` and
// `written` each ask first.
bool CloudSyncStateStore::holdsWrites()
{
    if (m_heldUntilTold && StoreDamageReport::shared().isTold())
        m_heldUntilTold = false;
    return m_heldUntilTold;
}

// Runs while the members still exist, so a change whose delay has not run out is written in place
// before the store goes, unless writes are held.
CloudSyncStateStore::~CloudSyncStateStore()
{
    flush();
}

QString CloudSyncStateStore::filePath() const
{
    return m_folder + QStringLiteral("/state.json");
}

void CloudSyncStateStore::update(const std::function<void(CloudSyncState&)>& change)
{
    // A change is not told from a copy of the state made before it: a sync makes several updates
    // per record, and a state of thousands of records copied and compared at each of them cost a
    // minute of the main thread for a first download. The write compares what it would write
    // with what the file holds instead, once per write.
    change(m_state);
    m_dirty = true;
    // The delay counts from the first change and later ones do not push it back: with changes at
    // 0, 0.4 and 0.9 seconds, one write at 1 second carries all three. A steady stream of updates
    // cannot put the write off for ever.
    if (m_write.isArmed())
        return;
    m_writeDue = m_continuousNow() + kWriteDelay;
    armWrite(kWriteDelay);
}

// One second is waited as four slices of 250 ms. A single timer would have to finish its whole
// waking second after a suspend; with slices the deadline is looked at again within 250 ms of
// waking time, and the remaining slices are skipped if the continuous clock is past it.
void CloudSyncStateStore::armWrite(Duration left)
{
    constexpr Duration slice = std::chrono::milliseconds(250);
    const Duration wait = std::min(left, slice);
    m_write.arm(wait, [this, rest = left - wait] {
        // `rest` at zero is enough by itself: the write does not also wait for the continuous
        // clock.
        if (rest > Duration::zero() && m_continuousNow() < m_writeDue)
            return armWrite(rest);
        if (!m_dirty)
            return;
        if (holdsWrites()) {
            // The damaged file stays as it was until the user has been told of it.
            m_dirty = false;
            // The empty change marks the state dirty again and arms a new delay, so the question
            // is put again about a second later until the hold ends. With the flag merely cleared,
            // the change would stay unwritten.
            update([](CloudSyncState&) {});
            return;
        }
        m_dirty = false;
        write(QJsonDocument(m_state.toJson()).toJson(QJsonDocument::Compact), false);
    });
}

void CloudSyncStateStore::reset()
{
    update([](CloudSyncState& state) {
        CloudSyncState fresh;
        // The identifier and name are copied out before the assignment replaces the state that
        // holds them.
        fresh.deviceID = state.deviceID;
        fresh.deviceName = state.deviceName;
        state = std::move(fresh);
    });
    // The held-back payloads go with the state; off the main thread, like every other write.
    if (QDir(deferredFolder()).exists())
        futureOffMain([folder = deferredFolder()] { return QDir(folder).removeRecursively(); });
}

bool CloudSyncStateStore::writeDeferredPayload(const QString& folder, const QString& name, const QByteArray& payload)
{
    // The name becomes part of a path, so it is checked before anything touches the disk.
    if (!isValidRecordName(name) || !ensurePrivateDirectory(folder))
        return false;
    WholeSaveFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(payload);
    return file.commit();
}

std::optional<QByteArray> CloudSyncStateStore::readDeferredPayload(const QString& folder, const QString& name)
{
    // Nothing means a refused name or a file that cannot be opened; an empty file gives an empty
    // array instead.
    if (!isValidRecordName(name))
        return std::nullopt;
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Refused names are passed over and the results of removal ignored, so a payload that is already
// gone does not stop the rest.
void CloudSyncStateStore::removeDeferredPayloads(const QString& folder, const std::vector<QString>& names)
{
    for (const QString& name : names)
        if (isValidRecordName(name))
            QFile::remove(folder + u'/' + name);
}

void CloudSyncStateStore::flush()
{
    // A quit before the user heard of the damaged file leaves it as found, like any other write.
    if (holdsWrites())
        return;
    // The armed slice is dropped because this call does its work; the write below runs on the
    // calling thread and is over when `flush` returns.
    m_write.cancel();
    if (!m_dirty)
        return;
    m_dirty = false;
    write(QJsonDocument(m_state.toJson()).toJson(QJsonDocument::Compact), true);
}

// Runs on whichever thread makes the write. Nothing means it gave way to a newer one, an empty
// string that it succeeded; only the second is passed on to `answered`. Example: a quit lands
// generation 2, then the pool gets to generation 1; 1 <= 2, so the file is not touched.
std::optional<QString> CloudSyncStateStore::writeInOrder(WriteOrder& order, quint64 generation, const QString& folder, const QByteArray& bytes)
{
    // Held through the file write as well, so a later generation waits for one under way and then
    // replaces its result.
    const std::lock_guard lock(order.mutex);
    if (generation <= order.landed)
        return std::nullopt; // a later state is on disk already
    // Set before the write, so even a later state that failed to save keeps an older one from
    // being written after it.
    order.landed = generation;
    return writeStateFile(folder, bytes);
}

void CloudSyncStateStore::write(const QByteArray& bytes, bool now)
{
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // A write at quit of the bytes a background write still carries is done here all the same:
    // that thread may not get to run before the program ends.
    if (digest == m_written && !(now && m_inFlight > 0))
        return; // the file holds this state already
    // Noted before the outcome is known, so that the same state met again meanwhile is not queued
    // twice; a failure clears it in `answered`.
    m_written = std::move(digest);
    ++m_writes;
    const quint64 generation = ++m_generation;
    const auto answer = [this, generation](const QString& problem) { answered(generation, problem); };
    if (now || !m_context) {
        if (auto problem = writeInOrder(*m_order, generation, m_folder, bytes))
            answer(*problem);
        return;
    }
    ++m_inFlight;
    // The worker gets copies and shares the order by pointer. It does not touch the store, which
    // may be destroyed while the write waits for a thread.
    runOffMain(
        m_context, [order = m_order, generation, folder = m_folder, bytes] { return writeInOrder(*order, generation, folder, bytes); },
        [alive = std::weak_ptr<bool>(m_alive), this, answer](std::optional<QString> problem) {
            if (alive.expired())
                return;
            --m_inFlight;
            if (problem)
                answer(*problem);
        });
}

// Outcomes may come back out of order. If background write 1 succeeded but its answer is still
// queued when `flush` makes write 2 and fails, the answer of 1 is ignored on arrival and the
// message of 2 stands.
void CloudSyncStateStore::answered(quint64 generation, const QString& problem)
{
    if (generation < m_answered)
        return;
    m_answered = generation;
    m_problem = problem;
    if (!problem.isEmpty()) {
        m_written.clear(); // written again at the next change, whatever it is
        qCWarning(lcSyncState, "Saving sync state failed: %s", qPrintable(problem));
    }
}

// Resumes after a failed save as well, without saying so: the caller must look at `problem`. While
// writes are held it returns at once with nothing saved. Changes made during the wait belong to
// the next write.
QCoro::Task<void> CloudSyncStateStore::written()
{
    if (holdsWrites())
        co_return;
    // Nothing waiting and nothing under way: the file holds the state already.
    if (!m_dirty && m_inFlight == 0)
        co_return;
    // With a background write under way and nothing new, the state is written once more under a
    // higher generation. That either overtakes the earlier write or waits for it on the mutex, so
    // there is one outcome to await.
    m_write.cancel();
    m_dirty = false;
    // Serialised before the suspension, so the worker does not read `m_state` while it may be
    // changing.
    QByteArray bytes = QJsonDocument(m_state.toJson()).toJson(QJsonDocument::Compact);
    m_written = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    ++m_writes;
    const quint64 generation = ++m_generation;
    if (!m_context) {
        if (auto problem = writeInOrder(*m_order, generation, m_folder, bytes))
            answered(generation, *problem);
        co_return;
    }
    ++m_inFlight;
    // Copied into the coroutine before it suspends: afterwards `m_alive` may belong to a store
    // that no longer exists.
    std::weak_ptr<bool> alive = m_alive;
    auto writing = futureOffMain([order = m_order, generation, folder = m_folder, bytes = std::move(bytes)] {
        return writeInOrder(*order, generation, folder, bytes);
    });
    const std::optional<QString> problem = co_await writing;
    if (alive.expired())
        co_return;
    --m_inFlight;
    if (problem)
        answered(generation, *problem);
}

} // namespace kv
