#pragma once
// For tests: one computer taking part in sync over a cloud in memory, with its own state
// folder and a manual clock, so that a source's items can travel between two computers through
// the real engine.

#include "platform/memory/memory_cloud_database.h"
#include "sync/sync_engine.h"
#include "testing/manual_clock.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

namespace kv::testing {

struct MemorySyncComputer {
    MemorySyncComputer(std::shared_ptr<MemoryCloud> cloud, ManualClock& clock, QByteArray passphrase = "pass phrase")
        : scheduler(clock), state(dir.path(), scheduler, nullptr),
          engine(std::make_shared<MemoryCloudDatabase>(std::move(cloud)), std::move(passphrase), state, clock, [](SyncCategory) { return true; })
    {
    }
    CloudSyncEngine::Outcome sync() { return QCoro::waitFor(engine.syncOnce()); }

    QTemporaryDir dir;
    ManualScheduler scheduler;
    CloudSyncStateStore state;
    CloudSyncEngine engine;
};

// Passes every call on to a source and counts what the engine hands it: the items it is given
// to write, and the deletions.
class CountingSyncSource final : public SyncSource {
public:
    explicit CountingSyncSource(SyncSource& source) : m_source(source) {}
    int upserts = 0;
    int deletions = 0;
    // Runs once, when the next apply has finished and before the engine reads the digests
    // again: a local edit that lands in between.
    std::function<void()> afterApply;
    // Runs once, when the engine hands over the next batch and before the source is given it:
    // a local edit saved after the engine weighed the arrivals and before the store writes.
    std::function<void()> beforeApply;

    SyncSourceID id() const override { return m_source.id(); }
    bool isReady() const override { return m_source.isReady(); }
    Subscription observeChanges(std::function<void()> callback) override { return m_source.observeChanges(std::move(callback)); }
    std::map<QString, QString> versions() override { return m_source.versions(); }
    std::optional<QByteArray> payload(const QString& key) override { return m_source.payload(key); }
    std::set<QString> apply(const SyncChanges& changes) override
    {
        count(changes);
        return m_source.apply(changes);
    }
    std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys) override
    {
        return m_source.duplicates(incoming, localKeys);
    }
    bool keepsLocalCopies() const override { return m_source.keepsLocalCopies(); }
    bool keepLocalCopy(const QString& key) override { return m_source.keepLocalCopy(key); }
    bool keepsConflictCopies() const override { return m_source.keepsConflictCopies(); }
    std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes) override
    {
        return m_source.keepConflictCopy(key, bytes);
    }
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override
    {
        return m_source.arrivedVersion(key, payload);
    }
    std::map<QString, QString> keptBack() const override { return m_source.keptBack(); }
    std::optional<WallTime> writtenAt(const QString& key) const override { return m_source.writtenAt(key); }
    QCoro::Task<std::optional<std::map<QString, QString>>> digests() override { return m_source.digests(); }
    QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) override { return m_source.payloadFor(std::move(key)); }
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override
    {
        count(changes);
        if (beforeApply)
            std::exchange(beforeApply, nullptr)();
        auto applying = m_source.applyArrivals(std::move(changes));
        std::set<QString> notApplied = co_await applying;
        if (afterApply)
            std::exchange(afterApply, nullptr)();
        co_return notApplied;
    }
    QCoro::Task<bool> keepLocalCopyOf(QString key) override { return m_source.keepLocalCopyOf(std::move(key)); }
    QCoro::Task<std::optional<SyncConflictCopy>> keepConflictCopyOf(QString key, QByteArray bytes) override
    {
        return m_source.keepConflictCopyOf(std::move(key), std::move(bytes));
    }

private:
    void count(const SyncChanges& changes)
    {
        upserts += int(changes.upserts.size());
        deletions += int(changes.deletions.size());
    }
    SyncSource& m_source;
};

} // namespace kv::testing
