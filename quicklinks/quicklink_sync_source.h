#pragma once
// The quicklink library as a sync source: one record per quicklink, keyed by the lower-case
// UUID text, whose payload is the quicklink's compact sorted-key JSON and whose version is the
// SHA-256 of that payload. Arriving quicklinks win names over local ones; a rename clash is
// settled in one transaction with the write, so a refused arrival never costs a local one.
// Main thread.

#include "quicklinks/quicklink_store.h"
#include "sync/sync_source.h"

namespace kv {

class QuicklinkSyncSource final : public SyncSource {
public:
    explicit QuicklinkSyncSource(QuicklinkStore& store) : m_store(store) {}

    SyncSourceID id() const override { return SyncSourceID::quicklinks; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    // Without the database the list is empty only because nothing could be read: the engine
    // must not take that for every quicklink deleted here, so the source is not ready and
    // lists nothing at all.
    bool isReady() const override { return m_store.available(); }
    std::map<QString, QString> versions() override;
    bool hasVersions() const { return m_store.available(); }
    std::optional<QByteArray> payload(const QString& key) override;
    std::set<QString> apply(const SyncChanges& changes) override;
    std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys) override;
    // The losing side of a quicklink edited here and on another computer at once becomes a
    // quicklink of its own, named with " (Conflicted Copy)".
    bool keepsConflictCopies() const override { return true; }
    std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes) override;

    static QString recordKey(const QUuid& id);

private:
    QuicklinkStore& m_store;
};

} // namespace kv
