#pragma once
// For tests: a store of items in memory, as a sync source, with knobs for the engine's edge
// cases (a store not ready yet, items it refuses to take).

#include "platform/observable.h"
#include "sync/sync_records.h"
#include "sync/sync_source.h"

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace kv::testing {

class MemorySyncSource final : public SyncSource {
public:
    explicit MemorySyncSource(SyncSourceID id = SyncSourceID::notes) : m_id(id) {}
    SyncSourceID id() const override { return m_id; }
    bool isReady() const override
    {
        if (notReadyFor > 0) {
            --notReadyFor;
            return false;
        }
        return ready;
    }
    Subscription observeChanges(std::function<void()> callback) override { return m_changed.add([callback] { callback(); }); }
    std::map<QString, QString> versions() override
    {
        std::map<QString, QString> result;
        for (const auto& [key, bytes] : items)
            result.emplace(key, sha256Hex(bytes));
        return result;
    }
    std::optional<QByteArray> payload(const QString& key) override
    {
        ++payloadReads;
        const auto it = items.find(key);
        return it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    std::set<QString> apply(const SyncChanges& changes) override
    {
        std::set<QString> failed;
        for (const auto& [key, bytes] : changes.upserts) {
            if (refused.contains(key)) {
                failed.insert(key);
                continue;
            }
            items[key] = bytes;
            ++applied;
        }
        for (const QString& key : changes.deletions) {
            if (refused.contains(key))
                failed.insert(key);
            else
                items.erase(key);
        }
        if (afterApply)
            std::exchange(afterApply, nullptr)();
        return failed;
    }
    // The engine's call, with `beforeApply` run first; the rest as any source that answers from
    // memory does.
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override
    {
        if (beforeApply)
            std::exchange(beforeApply, nullptr)();
        auto applying = SyncSource::applyArrivals(std::move(changes));
        co_return co_await applying;
    }
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override
    {
        if (refused.contains(key))
            return std::nullopt;
        return sha256Hex(payload);
    }
    bool keepsLocalCopies() const override { return keepsCopies; }
    bool keepLocalCopy(const QString& key) override
    {
        if (!keepsCopies || copyFails)
            return false;
        items[key + QStringLiteral(" (This Mac)")] = items[key];
        return true;
    }
    bool keepsConflictCopies() const override { return keepsCopies; }
    std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes) override
    {
        if (!keepsCopies || copyFails)
            return std::nullopt;
        QString copy = key + QStringLiteral(" (Conflicted Copy)");
        for (int n = 2; items.contains(copy); ++n)
            copy = key + QStringLiteral(" (Conflicted Copy %1)").arg(n);
        items[copy] = bytes;
        return SyncConflictCopy{copy, copy};
    }
    // With `sameBytesAreDuplicates`, a local item with the bytes of an incoming one duplicates it.
    std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys) override
    {
        std::set<QString> found;
        if (!sameBytesAreDuplicates)
            return found;
        for (const QString& key : localKeys)
            for (const auto& [incomingKey, bytes] : incoming)
                if (items.contains(key) && items.at(key) == bytes)
                    found.insert(key);
        return found;
    }
    std::optional<WallTime> writtenAt(const QString& key) const override
    {
        const auto it = written.find(key);
        return it == written.end() ? std::nullopt : std::optional<WallTime>(it->second);
    }
    // A local edit, announced as the store would.
    void change(const QString& key, const QByteArray& bytes)
    {
        items[key] = bytes;
        m_changed.notify();
    }

    std::map<QString, QByteArray> items;
    // When items were last written here, by this computer's clock, as a folder's files tell it.
    std::map<QString, WallTime> written;
    // Keys whose upserts and deletions the store fails to write.
    std::set<QString> refused;
    bool ready = true;
    // Readings still to answer as a store not ready yet, before `ready` counts again.
    mutable int notReadyFor = 0;
    bool keepsCopies = true;
    // A copy the store sets out to keep fails (its disk refuses it).
    bool copyFails = false;
    bool sameBytesAreDuplicates = false;
    int applied = 0;
    // How many times an item's bytes were asked for.
    int payloadReads = 0;
    // Runs once, right after the next apply and before the engine reads the digests again: a
    // local edit that lands in between, as on a store whose apply and reading are two trips to
    // the disk.
    std::function<void()> afterApply;
    // Runs once, when the engine hands over the next batch: a local edit saved after the engine
    // weighed the arrivals against the items and before the store writes them.
    std::function<void()> beforeApply;

private:
    SyncSourceID m_id;
    ObserverList<> m_changed;
};

} // namespace kv::testing
