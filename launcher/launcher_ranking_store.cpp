/*
 * Keeps the launcher's scores in memory and merges each change into a JSON file on a worker
 * thread. A change goes into the table at once and is queued as an Operation in m_unsaved. save()
 * moves the queue into m_inFlight and hands a copy to writeMerged(), which works on the file alone
 * and posts its result to writeFinished(). That method adopts the merged table, or queues the
 * operations again when the write failed. apply() serves both the memory and the file, so the two
 * follow the same rules.
 */
#include "launcher/launcher_ranking_store.h"

#include "launcher/matching/search_text.h"
#include "platform/async.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/store_damage.h"
#include "platform/whole_save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <cmath>


Q_LOGGING_CATEGORY(lcRanking, "com.kestrova.launcher.ranking")

namespace kv {
namespace {

constexpr qsizetype kMaxTermCharacters = 64;

// Counts characters as a reader sees them: an e followed by a combining accent is one here, where
// size() gives two.
qsizetype graphemeCount(const QString& text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// An anchor at or before now means a score of 1 or less, for which usageOf() reports nothing, so
// such records can go. The negated comparison also drops a NaN anchor.
void prune(LauncherVisits& visits, double now)
{
    std::erase_if(visits, [now](const auto& item) { return item.first.isEmpty() || !(item.second.anchor > now); });
}

} // namespace

// The score is computed as exp(kLambda * (anchor - now)); kLambda is ln 2 over 864,000 seconds,
// which gives the ten-day half-life. An anchor 5,752,694.7 seconds ahead gives exp(4.615), about
// 101, and ten days later 50.5.
LauncherUsage LauncherRankingStore::Snapshot::usageOf(const LauncherVisit* visit, double now)
{
    if (!visit)
        return {};
    const double x = kLambda * (visit->anchor - now);
    double frecency;
    if (x > kMaxExponent) {
        frecency = kMaxFrecency;
    } else {
        const double s = std::exp(x);
        if (!(s > 1.0))
            return {};
        frecency = s;
    }
    LauncherUsage usage{frecency, {}};
    // Terms count for 17 days after the opening, end excluded: at 1,468,799 seconds they are still
    // given, at 1,468,800 not. The record itself keeps them.
    if (now - visit->openedAt < kTermWindow)
        usage.searchTerms = visit->searchTerms;
    return usage;
}

const LauncherVisit* LauncherRankingStore::Snapshot::find(const QString& key) const
{
    if (!visits)
        return nullptr;
    const auto it = visits->find(key);
    return it == visits->end() ? nullptr : &it->second;
}

LauncherUsage LauncherRankingStore::Snapshot::usage(const QString& key) const
{
    return usageOf(find(key), now);
}

QString LauncherRankingStore::defaultFilePath(const QString& applicationSupport)
{
    (void)ensurePrivateDirectory(applicationSupport);
    return QDir(applicationSupport).filePath(QStringLiteral("launcher-ranking.json"));
}

LauncherRankingStore::LauncherRankingStore(const QString& filePath, const Clock& clock, QObject* parent)
    : QObject(parent), m_filePath(filePath), m_clock(clock), m_visits(std::make_shared<LauncherVisits>())
{
    // One thread keeps the batches in the order of their saves. Out of order, a visit and a later
    // forget of the same key could reach the file the wrong way round.
    m_writer.setMaxThreadCount(1);
    QFile file(m_filePath);
    if (file.open(QIODevice::ReadOnly)) {
        if (auto loaded = decodeFile(file, nowSeconds())) {
            m_visits = std::make_shared<LauncherVisits>(std::move(*loaded));
        } else {
            qCWarning(lcRanking) << "the ranking file could not be read; a copy is kept and the user told";
            file.close();
            reportDamage();
        }
    }
}

std::optional<LauncherVisits> LauncherRankingStore::decodeFile(QFile& file, double now)
{
    // Far beyond any real history; a larger file is damaged, not read into memory.
    if (file.size() > kMaxFileSize)
        return std::nullopt;
    // One byte over the limit is asked for, so a file that grew after the size check is still
    // noticed.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return std::nullopt;
    return decode(bytes, now);
}

void LauncherRankingStore::reportDamage()
{
    auto kept = keepDamagedCopy(m_filePath, QStringLiteral(".corrupt"));
    if (!kept) {
        qCWarning(lcRanking) << kept.error();
        return; // writeMerged keeps refusing to write over it
    }
    StoreDamage damage;
    damage.store = QCoreApplication::translate("StoreDamage", "Launcher ranking");
    damage.path = m_filePath;
    damage.keptPath = *kept;
    damage.reason = QCoreApplication::translate("StoreDamage", "The record of what you open most couldn't be read, so results "
                                                               "are ranked as on a new installation.");
    // The report is shared and can outlive this store, so the action holds a guarded pointer and
    // the path of the copy.
    QPointer<LauncherRankingStore> guard(this);
    damage.restore = [guard, keptPath = *kept]() -> std::expected<void, QString> {
        if (!guard)
            return std::unexpected(QCoreApplication::translate("StoreDamage", "Kestrova is quitting; restore it after the next start."));
        auto bytes = readKeptCopy(keptPath, kMaxFileSize);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto visits = decode(*bytes, guard->nowSeconds());
        if (!visits)
            return std::unexpected(QCoreApplication::translate("StoreDamage", "The kept file still can't be read. Mend it and choose "
                                                                              "Restore again."));
        guard->restore(std::move(*visits));
        return {};
    };
    StoreDamageReport::shared().add(std::move(damage));
}

LauncherRankingStore::~LauncherRankingStore()
{
    // Blocks until the batches already handed over have run. Results still queued for this object
    // are dropped with it, so writeFinished() does not run for them.
    m_writer.waitForDone();
}

double LauncherRankingStore::nowSeconds() const { return toReferenceSeconds(m_clock.now()); }

// Shares the table instead of copying it. That works because changes put a new table in place and
// leave the one a snapshot holds as it was.
LauncherRankingStore::Snapshot LauncherRankingStore::snapshot() const { return Snapshot{m_visits, nowSeconds()}; }

// The limit applies to the normalised form, in graphemes: 64 pass, 65 give nothing. An unusable
// query costs only the term, since apply() still counts the visit.
std::optional<QString> LauncherRankingStore::searchTerm(const QString& query)
{
    const QString trimmed = query.trimmed();
    const QString form = SearchText::make(trimmed, true).units;
    if (form.isEmpty() || graphemeCount(form) > kMaxTermCharacters)
        return std::nullopt;
    return form;
}

// Reads no clock: a visit carries its own time, so replaying it later onto the same table gives
// the same anchor.
void LauncherRankingStore::apply(LauncherVisits& visits, const Operation& operation)
{
    if (const auto* visit = std::get_if<Operation::Visit>(&operation.change)) {
        if (visit->key.isEmpty())
            return;
        const double t = visit->at;
        const auto existing = visits.find(visit->key);
        double before;
        QStringList terms;
        if (existing == visits.end()) {
            before = 101;
        } else {
            const double x = kLambda * (existing->second.anchor - t);
            // A score decayed below 1 is raised to 1, so a long unused entry scores 101 like a new
            // one; a second visit at the same instant gives 201. Past the exponent limit nothing
            // is added, which keeps the logarithm below finite.
            before = x > kMaxExponent ? kMaxFrecency : std::max(std::exp(x), 1.0) + 100;
            terms = existing->second.searchTerms;
        }
        if (visit->term) {
            if (const auto term = searchTerm(*visit->term)) {
                // Removing first makes a repeated term the newest instead of a duplicate; the list
                // runs from oldest to newest.
                terms.removeAll(*term);
                terms.append(*term);
                while (terms.size() > 3)
                    terms.removeFirst();
            }
        }
        // Solves the score formula for the moment the new score will have decayed to 1. For 101
        // that is ln(101) / kLambda, about 66.6 days after the visit.
        visits[visit->key] = LauncherVisit{t + std::log(before) / kLambda, t, terms};
    } else if (const auto* forget = std::get_if<Operation::Forget>(&operation.change)) {
        visits.erase(forget->key);
    } else if (const auto* replace = std::get_if<Operation::Replace>(&operation.change)) {
        visits = replace->visits;
    }
}

// An equal table is dropped, so observers hear of real changes only. The revision is separate:
// save() raises it whether or not the table changed.
void LauncherRankingStore::assign(std::shared_ptr<const LauncherVisits> visits)
{
    if (*visits == *m_visits)
        return;
    m_visits = std::move(visits);
    m_visitObservers.notify(*m_visits);
}

void LauncherRankingStore::mutate(const std::function<void(LauncherVisits&)>& change)
{
    auto copy = std::make_shared<LauncherVisits>(*m_visits);
    change(*copy);
    assign(std::move(copy));
}

void LauncherRankingStore::recordVisit(const QString& key, const std::optional<QString>& searchTerm)
{
    if (key.isEmpty())
        return;
    Operation operation{Operation::Visit{key, nowSeconds(), searchTerm}};
    mutate([&](LauncherVisits& visits) { apply(visits, operation); });
    m_unsaved.push_back(std::move(operation));
    save();
}

void LauncherRankingStore::forget(const QString& key)
{
    if (!hasRecord(key))
        return;
    Operation operation{Operation::Forget{key}};
    mutate([&](LauncherVisits& visits) { apply(visits, operation); });
    m_unsaved.push_back(std::move(operation));
    save();
}

// With an empty table nothing is queued, so a damaged file is left alone. Otherwise the queued
// Replace also clears what the other process has in the file.
void LauncherRankingStore::reset()
{
    if (m_visits->empty())
        return;
    replaceVisits({});
    save();
}

void LauncherRankingStore::restore(LauncherVisits visits)
{
    prune(visits, nowSeconds());
    replaceVisits(std::move(visits));
    save();
}

// Queues the change but does not write it; the caller has to call save().
void LauncherRankingStore::replaceVisits(LauncherVisits visits)
{
    m_unsaved.push_back(Operation{Operation::Replace{visits}});
    assign(std::make_shared<LauncherVisits>(std::move(visits)));
}

void LauncherRankingStore::save()
{
    m_revision.set(m_revision.value() + 1);
    const std::uint64_t batch = ++m_nextBatch;
    std::vector<Operation> operations = std::move(m_unsaved);
    m_unsaved.clear();
    // This copy is needed until the write returns: it is replayed over tables that come back from
    // earlier batches, and queued again if its own write fails.
    m_inFlight.emplace_back(batch, operations);
    QPointer<LauncherRankingStore> guard(this);
    const QString path = m_filePath;
    const double now = nowSeconds();
    (void)futureOnPool(m_writer, [guard, path, batch, operations = std::move(operations), now]() mutable {
        WriteResult result = writeMerged(path, batch, std::move(operations), now);
        if (QObject* target = guard.data()) {
            QMetaObject::invokeMethod(target, [guard, result = std::move(result)]() mutable {
                if (guard)
                    guard->writeFinished(std::move(result));
            }, Qt::QueuedConnection);
        }
    });
}

LauncherRankingStore::WriteResult LauncherRankingStore::writeMerged(const QString& path, std::uint64_t batch,
                                                                    std::vector<Operation> operations, double now)
{
    WriteResult result{batch, std::nullopt};
    const QFileInfo info(path);
    if (!ensurePrivateDirectory(info.absolutePath())) {
        qCWarning(lcRanking) << "the ranking folder could not be created";
        return result;
    }
    // Held until the function returns, so that reading, merging and committing are one step for a
    // process taking the same lock. A write in between would be overwritten.
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.isLocked())
        qCWarning(lcRanking) << "the ranking file could not be locked; writing without the lock";

    LauncherVisits merged;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            // Unreadable now (permissions, I/O): writing would drop the other process's visits.
            qCWarning(lcRanking) << "the ranking file could not be opened for merging";
            return result;
        }
        auto decoded = decodeFile(existing, now);
        existing.close();
        if (decoded) {
            merged = std::move(*decoded);
        } else {
            // Keep what could not be read beside the new file rather than losing it, and write
            // nothing over it before the user has been told.
            auto kept = keepDamagedCopy(path, QStringLiteral(".corrupt"));
            if (!kept) {
                qCWarning(lcRanking) << "the unreadable ranking file could not be kept aside; not overwriting it";
                return result;
            }
            if (!StoreDamageReport::shared().isTold()) {
                qCInfo(lcRanking) << "the ranking file is damaged; waiting for the user to be told before writing";
                return result;
            }
        }
    }
    for (const Operation& operation : operations)
        apply(merged, operation);

    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRanking) << "the ranking file could not be written";
        return result;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encode(merged));
    if (!file.commit()) {
        qCWarning(lcRanking) << "the ranking file could not be written";
        return result;
    }
    // Filled only after a successful commit; an empty result sends the operations back to the
    // queue.
    result.merged = std::move(merged);
    return result;
}

void LauncherRankingStore::writeFinished(WriteResult result)
{
    auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const auto& b) { return b.first == result.batch; });
    if (it == m_inFlight.end())
        return;
    std::vector<Operation> batchOperations = std::move(it->second);
    m_inFlight.erase(it);
    // Told once the table below is in memory too, whichever way this ends.
    struct WrittenWaiters {
        LauncherRankingStore& store;
        ~WrittenWaiters()
        {
            // Runs on every return below. The list is emptied before the calls, so a callback can
            // add a waiter without changing the list being walked.
            if (store.m_inFlight.empty())
                for (auto& done : std::exchange(store.m_writtenWaiters, {}))
                    done();
        }
    } tellWaiters{*this};
    if (!result.merged) {
        // Not on disk: the next save writes these changes again.
        batchOperations.insert(batchOperations.end(), std::make_move_iterator(m_unsaved.begin()),
                               std::make_move_iterator(m_unsaved.end()));
        // The failed operations go ahead of those queued since, so their order is kept. No save is
        // started here; they wait for the next one.
        m_unsaved = std::move(batchOperations);
        return;
    }
    // The file now holds the other process's changes too; keep them, with this process's
    // changes that are not written yet replayed on top.
    LauncherVisits table = std::move(*result.merged);
    // Say batch 1 brings back entry a while batch 2, with entry b, is still out. Without this
    // replay b would vanish from memory until batch 2 returned.
    for (const auto& pending : m_inFlight) {
        for (const Operation& operation : pending.second)
            apply(table, operation);
    }
    for (const Operation& operation : m_unsaved)
        apply(table, operation);
    if (table == *m_visits)
        return;
    assign(std::make_shared<LauncherVisits>(std::move(table)));
    m_revision.set(m_revision.value() + 1);
}

void LauncherRankingStore::reload()
{
    QFile file(m_filePath);
    LauncherVisits table;
    if (file.open(QIODevice::ReadOnly)) {
        auto decoded = decodeFile(file, nowSeconds());
        if (!decoded)
            return; // unreadable or far too large: keep what this process knows
        table = std::move(*decoded);
    }
    // The file may lack changes that are still on their way; without this replay a reload would
    // take them out of memory.
    for (const auto& pending : m_inFlight) {
        for (const Operation& operation : pending.second)
            apply(table, operation);
    }
    for (const Operation& operation : m_unsaved)
        apply(table, operation);
    if (table == *m_visits)
        return;
    assign(std::make_shared<LauncherVisits>(std::move(table)));
    m_revision.set(m_revision.value() + 1);
}

// The callback may run inside this call. It tells that the writes have ended, not that they
// succeeded.
void LauncherRankingStore::whenWritten(std::function<void()> done)
{
    if (m_inFlight.empty()) {
        done();
        return;
    }
    m_writtenWaiters.push_back(std::move(done));
}

void LauncherRankingStore::waitForWrites()
{
    // Waiting for the thread is not enough: results arrive as queued calls, which
    // sendPostedEvents() delivers without an event loop. It repeats because a callback run by
    // writeFinished() can save again. Call it on the store's thread.
    while (!m_inFlight.empty()) {
        m_writer.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

// Returns nothing only when the bytes are not a JSON object; a bad record is skipped and the
// others kept. A value that is no object reads as an empty one below and fails the type check.
std::optional<LauncherVisits> LauncherRankingStore::decode(const QByteArray& bytes, double now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    LauncherVisits visits;
    const QJsonObject root = document.object();
    int skipped = 0;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        const QJsonValue anchor = record.value(QLatin1String("anchor"));
        const QJsonValue openedAt = record.value(QLatin1String("openedAt"));
        const QJsonValue terms = record.value(QLatin1String("searchTerms"));
        if (!it.value().isObject() || !anchor.isDouble() || !openedAt.isDouble() || !terms.isArray()) {
            ++skipped;
            continue;
        }
        QStringList searchTerms;
        bool termsOk = true;
        for (const QJsonValue& term : terms.toArray()) {
            if (!term.isString()) {
                termsOk = false;
                break;
            }
            searchTerms.append(term.toString());
        }
        if (!termsOk) {
            ++skipped;
            continue;
        }
        visits.emplace(it.key(), LauncherVisit{anchor.toDouble(), openedAt.toDouble(), searchTerms});
    }
    if (skipped > 0)
        qCWarning(lcRanking) << "skipped" << skipped << "unreadable ranking records";
    prune(visits, now);
    return visits;
}

QByteArray LauncherRankingStore::encode(const LauncherVisits& visits)
{
    QJsonObject root;
    for (const auto& [key, visit] : visits) {
        root.insert(key, QJsonObject{{QStringLiteral("anchor"), visit.anchor},
                                     {QStringLiteral("openedAt"), visit.openedAt},
                                     {QStringLiteral("searchTerms"), QJsonArray::fromStringList(visit.searchTerms)}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace kv
