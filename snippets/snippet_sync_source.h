#pragma once
// The snippet library as a sync source: one item per snippet file, keyed by its file name,
// whose version is the SHA-256 of its bytes and whose payload is the bytes, never parsed. File
// work runs in the store, off the main thread. The asynchronous operations answer from the
// disk; the engine's plain calls answer from a copy of the folder read after every change of
// the library, and observers hear of a change once that copy is current. Main thread.

#include "snippets/snippets_store.h"
#include "sync/sync_source.h"

namespace kv {

class SnippetSyncSource final : public SyncSource {
public:
    explicit SnippetSyncSource(SnippetsStore& store);

    SyncSourceID id() const override { return SyncSourceID::snippets; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    // From the last copy of the folder; empty (and `hasVersions` false) until the store is
    // ready and the folder was read.
    std::map<QString, QString> versions() override;
    bool hasVersions() const { return m_files.has_value(); }
    std::optional<QByteArray> payload(const QString& key) override;
    // Starts writing the files; a failure is the store's operation error, and the versions,
    // still different, bring the items again. Not started: every acceptable key comes back.
    std::set<QString> apply(const SyncChanges& changes) override;
    // From the disk: nothing while the library cannot be read.
    QCoro::Task<std::optional<std::map<QString, QString>>> digests() override;
    QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) override;
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;
    // Only a file name that can travel is set aside.
    QCoro::Task<bool> keepLocalCopyOf(QString key) override;
    // The file is written as it arrived: its version is that of the bytes, for a name that can
    // travel.
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override;

    // The same operations against the disk, answered on the main thread.
    void readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done);
    void readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done);
    // Answers the keys that were not applied; unacceptable keys are dropped, not reported.
    void applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done);
    // Renames the local file to the first free "<base>-<n>.md"; whether it did.
    void setAside(const QString& key, std::function<void(bool)> done);

    static QString version(const QByteArray& bytes);

private:
    void refresh();

    SnippetsStore& m_store;
    std::optional<std::map<QString, QByteArray>> m_files;
    std::uint64_t m_refreshes = 0;
    ObserverList<> m_changed;
    std::vector<Subscription> m_storeSubscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
