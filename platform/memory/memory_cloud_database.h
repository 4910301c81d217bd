/*
 * Answers each database call from a zone description, tagged records and a head tag held under one
 * mutex. Apart from serverTimeNow, a call first takes an injected failure if one is queued, then
 * checks the zone or tags it depends on, and only then reads or changes the state. Record tags and
 * head tags come from one counter. Saving or deleting a record leaves the head as it is, so a
 * writer calls bumpHead for fetchHead to show a change.
 */
#pragma once
// One cloud in memory that several engines share, each through its own MemoryCloudDatabase,
// with faults a test can inject: the next calls fail, a reply is lost after the write took
// place, the zone vanishes, or it is made anew (a new epoch). Thread-safe.

#include "platform/clock.h"
#include "platform/cloud_database.h"

#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kv {

// The mutex is not recursive and the public methods lock it themselves. Code that already holds it
// must use the members, newTag, bump or takeFailure directly. Records exist only while there is a
// zone: saving needs one, and removing or replacing it clears them.
class MemoryCloud {
public:
    struct Stored {
        QByteArray body;
        std::optional<QByteArray> asset;
        QString tag;
    };

    // The next `count` calls (of any kind) fail with `error`.
    void failNext(CloudError error, int count = 1)
    {
        // Failures queue up in order: two of one error and then one of another fail the next three
        // calls in that sequence.
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i)
            m_failures.push_back(error);
    }
    // The server's own clock, told with every answer when set.
    std::function<WallTime()> serverClock;
    // The next save takes place but its caller hears of a network failure.
    void loseNextSaveReply()
    {
        std::lock_guard lock(m_mutex);
        // A flag, not a count: setting it twice before a save loses one reply. A save that is
        // refused leaves it set for the next one.
        m_loseSaveReply = true;
    }
    void deleteZone()
    {
        std::lock_guard lock(m_mutex);
        m_zone.reset();
        // The tag counter is not reset, so a tag remembered from the old zone matches nothing
        // saved later.
        m_records.clear();
        bump();
    }
    // Replaces the zone's description and drops its records, as a reset from another computer.
    void replaceZone(const QByteArray& description)
    {
        std::lock_guard lock(m_mutex);
        m_zone = description;
        m_records.clear();
        // The new head makes a client that still holds the old tag notice the replacement.
        bump();
    }
    std::map<QString, Stored> records() const
    {
        // Returns a copy, which a test can walk while other threads go on writing.
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    std::optional<QByteArray> zone() const
    {
        std::lock_guard lock(m_mutex);
        return m_zone;
    }
    int saves() const
    {
        // Counts the writes that took place, including one whose reply was lost.
        std::lock_guard lock(m_mutex);
        return m_saves;
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // How many times the records were listed.
    int listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }
    // How many times a record was read.
    int fetchedRecords(const QString& name) const
    {
        std::lock_guard lock(m_mutex);
        // Looked up with find, since operator[] would add an entry and cannot be used on a const
        // map.
        const auto it = m_fetches.find(name);
        return it == m_fetches.end() ? 0 : it->second;
    }

private:
    friend class MemoryCloudDatabase;
    // The quotes are part of the tag. The counter is raised first, so the first tag is "1" and
    // never equals the initial head "0". The caller holds the lock.
    QString newTag() { return QStringLiteral("\"%1\"").arg(++m_tagCounter); }
    void bump() { m_head = newTag(); }
    std::optional<CloudError> takeFailure()
    {
        // Counted before the queue is looked at, so calls() includes the calls that fail. The
        // caller holds the lock.
        ++m_calls;
        if (m_failures.empty())
            return std::nullopt;
        // Copied, because pop_front destroys the element that front refers to.
        CloudError error = m_failures.front();
        m_failures.pop_front();
        return error;
    }

    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_zone;
    std::map<QString, Stored> m_records;
    QString m_head = QStringLiteral("\"0\"");
    int m_tagCounter = 0;
    int m_saves = 0;
    int m_calls = 0;
    int m_listings = 0;
    std::map<QString, int> m_fetches;
    bool m_loseSaveReply = false;
    std::deque<CloudError> m_failures;
};

// Holds nothing but the shared cloud, so a write through one instance is seen by the others at
// their next call. The pointer must not be null.
class MemoryCloudDatabase final : public CloudDatabase {
public:
    explicit MemoryCloudDatabase(std::shared_ptr<MemoryCloud> cloud) : m_cloud(std::move(cloud)) {}

    std::optional<ServerTime> serverTimeNow() const override
    {
        std::function<WallTime()> clock;
        {
            std::lock_guard lock(m_cloud->m_mutex);
            clock = m_cloud->serverClock;
        }
        // Asked outside the lock: a test's clock may act on the cloud (inject a fault, say).
        if (!clock)
            return std::nullopt;
        const WallTime now = clock();
        return ServerTime{now, now};
    }
    CloudResult<void> probe() override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        return {};
    }
    CloudResult<std::optional<QByteArray>> fetchZone() override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        return m_cloud->m_zone;
    }
    CloudResult<void> createZone(const QByteArray& description) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        // An existing zone is never overwritten: of two engines that create one at the same time,
        // the second gets this error.
        if (m_cloud->m_zone)
            return std::unexpected(CloudError{CloudError::Kind::serverRecordChanged, QStringLiteral("The zone exists."), {}});
        m_cloud->m_zone = description;
        m_cloud->bump();
        return {};
    }
    CloudResult<void> deleteZone() override
    {
        {
            // The inner scope releases the lock before MemoryCloud::deleteZone takes it again;
            // holding it across that call would deadlock. Deleting an absent zone succeeds.
            std::lock_guard lock(m_cloud->m_mutex);
            if (auto error = m_cloud->takeFailure())
                return std::unexpected(*error);
        }
        m_cloud->deleteZone();
        return {};
    }
    CloudResult<std::optional<QString>> fetchHead(const std::optional<QString>& knownTag) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        if (!m_cloud->m_zone)
            return std::unexpected(CloudError{CloudError::Kind::zoneNotFound, QStringLiteral("No zone."), {}});
        // An empty optional means the head is unchanged. With the head at "3", a caller that knows
        // "3" gets nothing, and one that knows "2" or no tag at all gets "3".
        if (knownTag == m_cloud->m_head)
            return std::optional<QString>();
        return std::optional<QString>(m_cloud->m_head);
    }
    CloudResult<void> bumpHead() override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        m_cloud->bump();
        return {};
    }
    CloudResult<std::map<QString, QString>> listRecords() override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        if (!m_cloud->m_zone)
            return std::unexpected(CloudError{CloudError::Kind::zoneNotFound, QStringLiteral("No zone."), {}});
        ++m_cloud->m_listings;
        std::map<QString, QString> tags;
        for (const auto& [name, stored] : m_cloud->m_records)
            tags.emplace(name, stored.tag);
        return tags;
    }
    CloudResult<CloudRecord> fetchRecord(const QString& name) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        // Counted before the lookup, so a read of a name that does not exist counts too.
        ++m_cloud->m_fetches[name];
        return read(name);
    }
    CloudResult<QByteArray> fetchAsset(const QString& name) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        const auto it = m_cloud->m_records.find(name);
        // A missing record and a record without an asset give the same error.
        if (it == m_cloud->m_records.end() || !it->second.asset)
            return std::unexpected(CloudError{CloudError::Kind::unknownItem, QStringLiteral("No such asset."), {}});
        return *it->second.asset;
    }
    CloudResult<QString> saveRecord(const CloudRecord& record, const std::optional<QString>& ifMatch) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        if (!m_cloud->m_zone)
            return std::unexpected(CloudError{CloudError::Kind::zoneNotFound, QStringLiteral("No zone."), {}});
        const auto it = m_cloud->m_records.find(record.name);
        // Must come before the tag comparison below, which dereferences the iterator when ifMatch
        // is set.
        if (ifMatch && it == m_cloud->m_records.end())
            return std::unexpected(CloudError{CloudError::Kind::unknownItem, QStringLiteral("No such record."), {}});
        // Without ifMatch the save may only create; with it, the stored tag must be the same. If
        // the record is at "4", a save that expects "3" is refused, and the error carries the
        // record as stored at "4".
        if ((!ifMatch && it != m_cloud->m_records.end()) || (ifMatch && it->second.tag != *ifMatch)) {
            auto server = read(record.name);
            return std::unexpected(CloudError{CloudError::Kind::serverRecordChanged, QStringLiteral("The record changed."),
                                              server ? std::optional<CloudRecord>(*server) : std::nullopt});
        }
        const QString tag = m_cloud->newTag();
        // Replaces the record whole: a save without an asset drops the one stored before.
        m_cloud->m_records[record.name] = MemoryCloud::Stored{record.body, record.asset, tag};
        ++m_cloud->m_saves;
        // The record already has its new tag here, so a retry with the old ifMatch is answered
        // with serverRecordChanged. The exchange clears the flag, so only this reply is lost.
        if (std::exchange(m_cloud->m_loseSaveReply, false))
            return std::unexpected(CloudError{CloudError::Kind::network, QStringLiteral("The reply was lost."), {}});
        return tag;
    }
    CloudResult<void> deleteRecord(const QString& name, const std::optional<QString>& ifMatch) override
    {
        std::lock_guard lock(m_cloud->m_mutex);
        if (auto error = m_cloud->takeFailure())
            return std::unexpected(*error);
        const auto it = m_cloud->m_records.find(name);
        if (it == m_cloud->m_records.end())
            return std::unexpected(CloudError{CloudError::Kind::unknownItem, QStringLiteral("No such record."), {}});
        // Without ifMatch the record is deleted whatever its tag.
        if (ifMatch && it->second.tag != *ifMatch) {
            auto server = read(name);
            return std::unexpected(CloudError{CloudError::Kind::serverRecordChanged, QStringLiteral("The record changed."),
                                              server ? std::optional<CloudRecord>(*server) : std::nullopt});
        }
        m_cloud->m_records.erase(it);
        return {};
    }

private:
    // Expects the lock to be held, and neither takes a failure nor counts a fetch, so the conflict
    // paths can use it as well.
    CloudResult<CloudRecord> read(const QString& name)
    {
        const auto it = m_cloud->m_records.find(name);
        if (it == m_cloud->m_records.end())
            return std::unexpected(CloudError{CloudError::Kind::unknownItem, QStringLiteral("No such record."), {}});
        // The asset is left out even when one is stored; fetchAsset hands it over.
        return CloudRecord{name, it->second.body, std::nullopt, it->second.tag};
    }

    std::shared_ptr<MemoryCloud> m_cloud;
};

} // namespace kv
