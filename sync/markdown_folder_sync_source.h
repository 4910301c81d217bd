#pragma once
// A folder of Markdown files (the snippet library, the notes) as a sync source: one item per file
// whose name can travel, keyed by that name, whose version is the SHA-256 of the bytes the folder
// holds for it. The engine's plain calls answer from a copy of the folder, read again whenever
// the owner calls `refresh` (after every change of its store's list or folder); observers hear
// of a change once that copy is current. What sync itself writes there (arrivals, conflicted
// copies, files set aside) is taken into the copy unannounced: it is no change made on this
// computer. The asynchronous operations answer from the disk through the owner's store, on the
// main thread. Names that cannot travel are never read, written or reported. Main thread.

#include "platform/observable.h"
#include "sync/sync_source.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class MarkdownFolderSyncSource : public SyncSource {
public:
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    // From the last copy of the folder; empty (and `hasVersions` false) until it was read.
    std::map<QString, QString> versions() override;
    bool hasVersions() const { return m_files.has_value(); }
    std::optional<QByteArray> payload(const QString& key) override;
    // Starts writing; the versions, still different after a failure, bring the items again.
    // While the store takes no changes, every key that could travel comes back.
    std::set<QString> apply(const SyncChanges& changes) override;
    // From the disk: nothing while the folder cannot be read or the store takes no changes.
    QCoro::Task<std::optional<std::map<QString, QString>>> digests() override;
    QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) override;
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;
    // When the file last changed here (its modification time, or for a copy that kept one over a
    // minute older, the change of its inode); nothing for a link, whose target's time is another file's.
    std::optional<WallTime> writtenAt(const QString& key) const override;
    bool keepsLocalCopies() const override { return true; }
    std::map<QString, QString> keptBack() const override { return *m_keptBack; }
    QCoro::Task<bool> keepLocalCopyOf(QString key) override;

    // The same against the disk, answered on the main thread.
    void readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done);
    void readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done);
    // Answers the keys that were not applied: all that could travel when the store failed, else
    // those changed here since the engine weighed them.
    void applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done);
    // Keeps the local file under another name; whether it did.
    void setAside(const QString& key, std::function<void(bool)> done);

    static QString version(const QByteArray& bytes);

protected:
    MarkdownFolderSyncSource() = default;
    // Reads the copy again; a read that a later one overtook is dropped.
    void refresh();

    // What the owner's store does. Every key handed over can travel.
    virtual bool takesChanges() const { return true; }
    virtual void readFiles(std::function<void(std::optional<std::map<QString, QByteArray>>)> done) = 0;
    virtual void readFile(const QString& key, std::function<void(std::optional<QByteArray>)> done) = 0;
    // At least one upsert or deletion. Each item named in the changes' `heldVersions` is written
    // or removed only while the store still holds it at that version, looked at right before
    // its own write. Answers the keys left for that reason, or nothing when the store failed.
    virtual void writeChanges(SyncChanges changes, std::function<void(std::optional<std::set<QString>>)> done) = 0;
    // Answers the key the file is kept under, or nothing when it could not be kept.
    virtual void setAsideFile(const QString& key, std::function<void(std::optional<QString>)> done) = 0;
    // The folder the store keeps its files in; empty while it has none.
    virtual QString folder() const = 0;
    // Filled by `readFiles`, before it answers, with the files it left unread for their size and
    // the sentence that tells the user; shared, so that an answer coming after the source went
    // away writes nowhere that matters.
    std::shared_ptr<std::map<QString, QString>> keptBackSlot() const { return m_keptBack; }
    // Around a store operation sync makes on the user's behalf (a conflicted copy): until it is
    // done, the folder is not read, so that nothing sync does there is reported as a change.
    void beginOwnWork();
    void endOwnWork();
    // Sync has just made or moved the files of `keys`: what the folder holds under them is
    // taken into the copy unannounced.
    void takeOwnFiles(std::set<QString> keys);
    std::weak_ptr<bool> lifetime() const { return m_alive; }

private:
    // Puts into the copy what the store has just written for sync (all but `left`); within own work.
    void takeOwnWrites(const SyncChanges& written, const std::set<QString>& left);

    // Whether every difference between two copies of the folder is as sync's last reading of
    // the disk found it.
    bool changesReadBySync(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after) const;

    std::optional<std::map<QString, QByteArray>> m_files;
    // The versions sync's last reading of the disk (`digests`) answered.
    std::optional<std::map<QString, QString>> m_syncRead;
    std::shared_ptr<std::map<QString, QString>> m_keptBack = std::make_shared<std::map<QString, QString>>();
    std::uint64_t m_refreshes = 0;
    // Writes, moves and readings sync has under way in the folder: a refresh waits for them,
    // and follows them.
    int m_ownWork = 0;
    // While they are, which of them (by the order they were taken in) last took each key into
    // the copy: an arrival written into a name just set aside is not undone by a reading of
    // the set-aside file begun before the write.
    std::uint64_t m_ownSerial = 0;
    std::map<QString, std::uint64_t> m_ownTakenBy;
    ObserverList<> m_changed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
