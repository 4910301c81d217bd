/*
 * Adapts the snippet store to the sync engine's folder source: reads, writes and renames are
 * handed to the store, whose answers come back through callbacks. A change to the store's
 * snippets, issues or state triggers a refresh. Conflict copies take a longer path, where a
 * callback is wrapped into an awaitable answer and the new file is claimed as sync's own work.
 */
#include "snippets/snippet_sync_source.h"

#include "sync/markdown_file_names.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace kv {

SnippetSyncSource::SnippetSyncSource(SnippetsStore& store) : m_store(store)
{
    m_storeSubscriptions.push_back(m_store.snippets.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.issues.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.state.observe([this](const auto&) { refresh(); }));
    refresh();
}

std::optional<QString> SnippetSyncSource::arrivedVersion(const QString& key, const QByteArray& payload)
{
    if (!isSyncableMarkdownFileName(key))
        return std::nullopt;
    return version(payload);
}

bool SnippetSyncSource::takesChanges() const
{
    return *m_store.isStarted;
}

void SnippetSyncSource::readFiles(std::function<void(std::optional<std::map<QString, QByteArray>>)> done)
{
    // Captures the slot rather than this, so the answer can be stored without touching the source.
    m_store.readAllFiles([slot = keptBackSlot(), done = std::move(done)](std::optional<std::map<QString, QByteArray>> files,
                                                                          std::set<QString> tooLarge) {
        // A failed read leaves the earlier notes standing. A successful one replaces them all, so
        // a file since shortened or removed loses its note.
        if (files) {
            std::map<QString, QString> keptBack;
            for (const QString& name : tooLarge)
                if (isSyncableMarkdownFileName(name))
                    keptBack.emplace(name, QCoreApplication::translate("Snippets", "“%1” isn't synced: it's larger than %2, more than a snippet "
                                                                                  "holds. Shorten it, or move it out of the snippets folder.")
                                               .arg(name, QLocale().formattedDataSize(SnippetRepository::kMaxSnippetFileBytes)));
            *slot = std::move(keptBack);
        }
        // Called after the slot is filled, so whoever receives the files finds the notes from the
        // same read.
        done(std::move(files));
    });
}

void SnippetSyncSource::readFile(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    m_store.readFile(key, std::move(done));
}

void SnippetSyncSource::writeChanges(SyncChanges changes, std::function<void(std::optional<std::set<QString>>)> done)
{
    m_store.applyFileChanges(std::move(changes.upserts), std::move(changes.deletions), std::move(changes.heldVersions), std::move(done));
}

void SnippetSyncSource::setAsideFile(const QString& key, std::function<void(std::optional<QString>)> done)
{
    m_store.setAsideFile(key, std::move(done));
}

CallbackAnswer<std::optional<SyncConflictCopy>> SnippetSyncSource::startConflictCopy(const QString& key, const QByteArray& bytes)
{
    return awaitSyncCallback<std::optional<SyncConflictCopy>>([this, key, bytes](auto done) {
        // Refusing here, before beginOwnWork, leaves no own work open.
        if (!isSyncableMarkdownFileName(key) || !takesChanges())
            return done(std::nullopt);
        beginOwnWork();
        m_store.keepConflictCopy(key, bytes, [this, alive = lifetime(), done](std::optional<StoredSnippet> made) {
            const QString copyKey = made ? QFileInfo(made->filePath).fileName() : QString();
            // The source may be gone by the time the store answers; its members are then left
            // alone, but done still gets the result.
            if (!alive.expired()) {
                // Claimed by file name before own work ends, so the copy isn't reported as a local
                // edit: a path ending in "/notes-2.md" gives the key "notes-2.md".
                if (made)
                    takeOwnFiles({copyKey});
                // Runs on failure too, to match beginOwnWork.
                endOwnWork();
            }
            if (!made)
                return done(std::nullopt);
            done(SyncConflictCopy{copyKey, made->snippet.name});
        });
    });
}

QCoro::Task<std::optional<SyncConflictCopy>> SnippetSyncSource::keepConflictCopyOf(QString key, QByteArray bytes)
{
    auto answer = startConflictCopy(key, bytes);
    co_return co_await answer;
}

} // namespace kv
