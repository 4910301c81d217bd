#pragma once
// The notes as a sync source: one item per note file, keyed by its file name, whose version is
// the SHA-256 of its UTF-8 text and whose payload is that text, nothing more. Every answer
// comes from the notes store. The engine's plain calls answer from a copy of the folder read
// after every change of the list or the folder; observers hear of a change once it is current.
// Main thread.

#include "notes/notes_store.h"
#include "sync/sync_source.h"

namespace kv {

class NoteSyncSource final : public SyncSource {
public:
    explicit NoteSyncSource(NotesStore& store);

    SyncSourceID id() const override { return SyncSourceID::notes; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    bool hasVersions() const { return m_sources.has_value(); }
    std::optional<QByteArray> payload(const QString& key) override;
    // Starts writing; the versions, still different after a failure, bring the items again.
    std::set<QString> apply(const SyncChanges& changes) override;
    // From the disk: nothing while the folder cannot be read.
    QCoro::Task<std::optional<std::map<QString, QString>>> digests() override;
    QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) override;
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;
    QCoro::Task<bool> keepLocalCopyOf(QString key) override;
    // The version of the text as the store writes it; nothing for a key or bytes it does not
    // write, for the open note while its typing is unsaved (the store keeps the typing), and for
    // a name that is a link (the text lands on the link's target).
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override;

    // The same against the disk, answered on the main thread.
    void readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done);
    void readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done);
    // Answers the keys that were not applied: all of them when the store failed, none otherwise.
    void applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done);
    void preserveLocalCopy(const QString& key, std::function<void(bool)> done);

    static QString version(const QByteArray& bytes);

private:
    void refresh();

    NotesStore& m_store;
    std::optional<std::map<QString, QByteArray>> m_sources;
    std::uint64_t m_refreshes = 0;
    ObserverList<> m_changed;
    std::vector<Subscription> m_storeSubscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
