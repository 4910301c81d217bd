#pragma once
// The notes as a sync source: one item per note file, its payload the note's UTF-8 text, nothing
// more. Every answer comes from the notes store. Main thread.

#include "notes/notes_store.h"
#include "sync/markdown_folder_sync_source.h"

namespace kv {

class NoteSyncSource final : public MarkdownFolderSyncSource {
public:
    // While `notesEnabled` answers yes, a notes folder that does not exist yet is made rather
    // than taken for notes that cannot be listed: what arrived for the notes is then written
    // without waiting for the notes to be first shown.
    explicit NoteSyncSource(NotesStore& store, std::function<bool()> notesEnabled = {});

    SyncSourceID id() const override { return SyncSourceID::notes; }
    // The version of the text as the store writes it; nothing for a key or bytes it does not
    // write, for the open note while its typing is unsaved (the store keeps the typing), and for
    // a name that is a link (the text lands on the link's target).
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override;
    // What arrives for the open note while it holds unsaved typing is not written (the store
    // keeps the typing) and waits: once the typing is saved the two meet as a conflict and
    // both are kept, rather than the arrival being taken for applied and lost. A batch the store
    // fails comes back whole, the keys it would have skipped too.
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;
    bool keepsConflictCopies() const override { return true; }
    // Nothing for the open note while it holds unsaved typing: the conflict is decided once it is saved.
    QCoro::Task<std::optional<SyncConflictCopy>> keepConflictCopyOf(QString key, QByteArray bytes) override;

private:
    bool holdsTyping(const QString& key) const;
    CallbackAnswer<std::optional<SyncConflictCopy>> startConflictCopy(const QString& key, const QByteArray& bytes);
    void readFiles(std::function<void(std::optional<std::map<QString, QByteArray>>)> done) override;
    void readFile(const QString& key, std::function<void(std::optional<QByteArray>)> done) override;
    // Text that is not UTF-8 is never written; the rest of the batch is.
    void writeChanges(SyncChanges changes, std::function<void(std::optional<std::set<QString>>)> done) override;
    void setAsideFile(const QString& key, std::function<void(std::optional<QString>)> done) override;
    QString folder() const override { return *m_store.notesDirectory; }

    NotesStore& m_store;
    std::function<bool()> m_notesEnabled;
    std::vector<Subscription> m_storeSubscriptions;
};

} // namespace kv
