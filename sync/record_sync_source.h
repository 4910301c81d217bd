#pragma once
// A short list of records, each with a UUID, as a sync source: one item per record, keyed by
// the lower-case UUID text, whose payload is the record's compact sorted-key JSON and whose
// digest is the SHA-256 of that payload. The store is reached only through the functions given
// at creation, so one class serves every such list (chat presets, custom quick actions...).
// Main thread.

#include "sync/sync_source.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

#include <memory>
#include <optional>
#include <vector>

namespace kv {

// Records travel with "createdAt" as an ISO 8601 date in UTC; the stores' files keep it as
// seconds since 2001-01-01 00:00:00 UTC.
QString syncPayloadDate(double secondsSinceReferenceDate);
// The JSON object of a payload with its "createdAt" back in the files' seconds; nothing when
// the JSON or the date cannot be read.
std::optional<QJsonObject> syncPayloadObject(const QByteArray& payload);

template <typename Record>
class RecordSyncSource final : public SyncSource {
public:
    struct Functions {
        // The store's records now; nothing while the store cannot answer (not loaded,
        // unavailable, its feature switched off), so that no record is taken for deleted.
        std::function<std::optional<std::vector<Record>>()> records;
        // Inserts the record or replaces the one with its id; whether it was stored.
        std::function<bool(const Record&)> save;
        // Removes the record with the id; whether it succeeded.
        std::function<bool(const QUuid&)> remove;
        // A store that writes off the main thread gives these instead of `save` and `remove`:
        // each calls back, on the main thread, with whether the change is stored once it is.
        std::function<void(const Record&, std::function<void(bool)>)> saveLater;
        std::function<void(const QUuid&, std::function<void(bool)>)> removeLater;
        // Whether two records describe the same thing (made separately on two computers).
        std::function<bool(const Record&, const Record&)> isDuplicate;
        // The payload of a record (compact JSON with sorted keys) and its reading.
        std::function<QByteArray(const Record&)> encode;
        std::function<std::optional<Record>(const QByteArray&)> decode;
        // Calls back whenever the store's records change.
        std::function<Subscription(std::function<void()>)> observe;
        // The record's name. With it, the losing side of a record edited here and on another
        // computer at once is kept as a record of its own named with " (Conflicted Copy)";
        // without it the later edit wins alone.
        std::function<QString&(Record&)> name;
    };

    RecordSyncSource(SyncSourceID id, Functions functions) : m_id(id), m_f(std::move(functions)) {}

    static QString recordKey(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

    SyncSourceID id() const override { return m_id; }
    bool isReady() const override { return m_f.records().has_value(); }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override
    {
        return m_f.observe ? m_f.observe(std::move(callback)) : Subscription();
    }

    std::map<QString, QString> versions() override
    {
        std::map<QString, QString> result;
        const auto records = m_f.records();
        if (!records)
            return result;
        for (const Record& record : *records) {
            const QByteArray bytes = m_f.encode(record);
            if (bytes.isEmpty())
                continue;
            // A repeated id keeps the first record's digest, the one `payload` sends.
            result.emplace(recordKey(record.id), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }
        return result;
    }

    std::optional<QByteArray> payload(const QString& key) override
    {
        const auto records = m_f.records();
        if (!records)
            return std::nullopt;
        for (const Record& record : *records) {
            if (recordKey(record.id) != key)
                continue;
            const QByteArray bytes = m_f.encode(record);
            return bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
        }
        return std::nullopt;
    }

    // With `saveLater` the plain form starts the apply and cannot wait for it: the engine waits
    // for applyArrivals, whose answer is the outcome.
    std::set<QString> apply(const SyncChanges& changes) override
    {
        if (m_f.saveLater) {
            auto applying = applyArrivals(changes);
            return {};
        }
        std::set<QString> notApplied;
        for (const auto& [key, bytes] : changes.upserts) {
            const auto record = m_f.decode(bytes);
            if (!record)
                continue;
            if (!m_f.save(*record))
                notApplied.insert(key);
        }
        for (const QString& key : changes.deletions) {
            const auto id = heldLocally(key);
            if (id && !m_f.remove(*id))
                notApplied.insert(key);
        }
        return notApplied;
    }

    std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys) override
    {
        std::vector<Record> arriving;
        for (const auto& [key, bytes] : incoming)
            if (auto record = m_f.decode(bytes))
                arriving.push_back(std::move(*record));
        std::set<QString> result;
        const auto local = m_f.records();
        if (!local || !m_f.isDuplicate)
            return result;
        for (const Record& record : *local) {
            const QString key = recordKey(record.id);
            if (!localKeys.contains(key))
                continue;
            if (std::any_of(arriving.begin(), arriving.end(), [&](const Record& other) { return m_f.isDuplicate(record, other); }))
                result.insert(key);
        }
        return result;
    }

    // In the order given, each record once the one before it is stored: arrivals, then deletions.
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override
    {
        if (!m_f.saveLater) {
            auto applying = SyncSource::applyArrivals(std::move(changes));
            co_return co_await applying;
        }
        std::weak_ptr<bool> alive = m_alive;
        std::set<QString> notApplied;
        for (const auto& [key, bytes] : changes.upserts) {
            auto record = m_f.decode(bytes);
            if (!record)
                continue;
            // Looked at right before its own write: the writes before it gave the event loop turns.
            if (!changes.holdsAsWeighed(key, versions())) {
                notApplied.insert(key);
                continue;
            }
            auto saving = awaitSyncCallback<bool>([this, &record](auto done) { m_f.saveLater(*record, std::move(done)); });
            const bool saved = co_await saving;
            if (alive.expired())
                co_return notApplied;
            if (!saved)
                notApplied.insert(key);
        }
        for (const QString& key : changes.deletions) {
            const auto held = heldLocally(key);
            if (!held)
                continue;
            if (!changes.holdsAsWeighed(key, versions())) {
                notApplied.insert(key);
                continue;
            }
            const QUuid id = *held;
            auto removing = awaitSyncCallback<bool>([this, id](auto done) { m_f.removeLater(id, std::move(done)); });
            const bool removed = co_await removing;
            if (alive.expired())
                co_return notApplied;
            if (!removed)
                notApplied.insert(key);
        }
        co_return notApplied;
    }

    bool keepsConflictCopies() const override { return bool(m_f.name); }
    std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes) override
    {
        (void)key;
        // A store that writes later answers through keepConflictCopyOf.
        auto record = m_f.name && m_f.save ? m_f.decode(bytes) : std::nullopt;
        if (!record)
            return std::nullopt;
        record->id = QUuid::createUuid();
        QString& name = m_f.name(*record);
        name += QCoreApplication::translate("CloudSync", " (Conflicted Copy)");
        // A store may drop a record it refuses and still answer yes: only one it holds is kept.
        if (!m_f.save(*record))
            return std::nullopt;
        const auto stored = m_f.records();
        if (!stored || std::none_of(stored->begin(), stored->end(), [&](const Record& r) { return r.id == record->id; }))
            return std::nullopt;
        return SyncConflictCopy{recordKey(record->id), name};
    }
    // With `saveLater`, the copy counts once its write is stored.
    QCoro::Task<std::optional<SyncConflictCopy>> keepConflictCopyOf(QString key, QByteArray bytes) override
    {
        if (!m_f.saveLater)
            co_return keepConflictCopy(key, bytes);
        auto record = m_f.name ? m_f.decode(bytes) : std::nullopt;
        if (!record)
            co_return std::nullopt;
        record->id = QUuid::createUuid();
        QString& name = m_f.name(*record);
        name += QCoreApplication::translate("CloudSync", " (Conflicted Copy)");
        std::weak_ptr<bool> alive = m_alive;
        auto saving = awaitSyncCallback<bool>([this, &record](auto done) { m_f.saveLater(*record, std::move(done)); });
        const bool saved = co_await saving;
        if (alive.expired() || !saved)
            co_return std::nullopt;
        // A store may drop a record it refuses and still answer yes: only one it holds is kept.
        const auto stored = m_f.records();
        if (!stored || std::none_of(stored->begin(), stored->end(), [&](const Record& r) { return r.id == record->id; }))
            co_return std::nullopt;
        co_return SyncConflictCopy{recordKey(record->id), m_f.name(*record)};
    }

private:
    // The record a deletion from the others names, when this computer still has it.
    std::optional<QUuid> heldLocally(const QString& key) const
    {
        const QUuid id = QUuid::fromString(key);
        if (id.isNull())
            return std::nullopt;
        const auto records = m_f.records();
        if (!records || std::none_of(records->begin(), records->end(), [&](const Record& r) { return r.id == id; }))
            return std::nullopt;
        return id;
    }

    SyncSourceID m_id;
    Functions m_f;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
