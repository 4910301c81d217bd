#pragma once
// The snippet library as a sync source: one item per snippet file, its payload the file's bytes,
// never parsed. File work runs in the store, off the main thread; until the store has started,
// nothing is read or written. Main thread.

#include "snippets/snippets_store.h"
#include "sync/markdown_folder_sync_source.h"

namespace kv {

class SnippetSyncSource final : public MarkdownFolderSyncSource {
public:
    explicit SnippetSyncSource(SnippetsStore& store);

    SyncSourceID id() const override { return SyncSourceID::snippets; }
    // The file is written as it arrived: its version is that of the bytes, for a name that can
    // travel.
    std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload) override;
    bool keepsConflictCopies() const override { return true; }
    QCoro::Task<std::optional<SyncConflictCopy>> keepConflictCopyOf(QString key, QByteArray bytes) override;

private:
    CallbackAnswer<std::optional<SyncConflictCopy>> startConflictCopy(const QString& key, const QByteArray& bytes);
    bool takesChanges() const override;
    void readFiles(std::function<void(std::optional<std::map<QString, QByteArray>>)> done) override;
    void readFile(const QString& key, std::function<void(std::optional<QByteArray>)> done) override;
    void writeChanges(SyncChanges changes, std::function<void(std::optional<std::set<QString>>)> done) override;
    // Renames the local file to the first free "<base>-<n>.md".
    void setAsideFile(const QString& key, std::function<void(std::optional<QString>)> done) override;
    QString folder() const override { return *m_store.snippetsDirectory; }

    SnippetsStore& m_store;
    std::vector<Subscription> m_storeSubscriptions;
};

} // namespace kv
