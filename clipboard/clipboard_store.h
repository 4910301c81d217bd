#pragma once
// The single owner of the clipboard history while the program runs: the SQLite database
// "clipboard.sqlite3" with its "images" folder, and the in-memory window of entries every
// clipboard screen and action works on (the 1,000 newest unpinned entries plus the pinned
// ones, newest row first). It records copies, moves used entries to the top, pins, edits,
// deletes, applies the retention period and answers searches (the entry texts through an FTS5
// trigram index). Main thread only; image files are written and deleted off it.
//
// A write the database refuses is reported through `onWriteFailed` and is not shown as done:
// the window changes only after its write succeeded (or while the database is closed, when the
// history works in memory only). New copies are the exception: one the database refuses is
// still kept in the window (and through reloads) until the program quits, so that it can be
// pasted this session.

#include "core/sqlite.h"
#include "clipboard/clipboard_filter.h"
#include "clipboard/clipboard_item.h"
#include "platform/observable.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <expected>
#include <memory>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class Clock;

class ClipboardStore {
public:
    enum class UpdateError { tooLong, writeFailed };
    enum class OpenOutcome { opened, rebuilt, failed };

    ClipboardStore(QString folder, const Clock& clock, bool openNow);
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore&) = delete;
    ClipboardStore& operator=(const ClipboardStore&) = delete;

    static QString defaultDirectory(const QString& applicationSupport) { return applicationSupport; }

    // Opening: a database that is corrupt or not a database is moved aside and created anew;
    // any other failure (a lock, a full disk) leaves the store closed and the file untouched.
    OpenOutcome open();
    bool isOpen() const { return m_db.has_value(); }
    // Writes every held write first (see `RemoteBatch`): copies made before the history is
    // switched off or the program quits are kept.
    void closeDatabase();
    void reload();

    // A sync batch writes on a connection of its own and holds the database's write lock until
    // it commits, renumbering rows meanwhile. A write of ours on the main connection would wait
    // for that lock on the main thread and then fail; while a batch runs, writes are held in
    // order instead and each runs once when the last running batch ends, before the reload that
    // follows it. The window shows a held write once it ran.
    class RemoteBatch {
    public:
        RemoteBatch() = default;
        explicit RemoteBatch(ClipboardStore& store);
        RemoteBatch(RemoteBatch&& other) noexcept : m_store(std::exchange(other.m_store, nullptr)) {}
        RemoteBatch& operator=(RemoteBatch&& other) noexcept;
        ~RemoteBatch() { end(); }
        void end();

    private:
        ClipboardStore* m_store = nullptr;
    };
    [[nodiscard]] RemoteBatch beginRemoteBatch() { return RemoteBatch(*this); }
    bool holdsWrites() const { return m_batchDepth > 0 && m_db.has_value(); }

    const std::vector<ClipboardItem>& items() const { return m_items.value(); }
    [[nodiscard]] Subscription observeItems(std::function<void(const std::vector<ClipboardItem>&)> callback)
    {
        return m_items.observe(std::move(callback));
    }
    std::int64_t searchRevision() const { return m_searchRevision.value(); }
    [[nodiscard]] Subscription observeSearchRevision(std::function<void(const std::int64_t&)> callback)
    {
        return m_searchRevision.observe(std::move(callback));
    }
    bool wasRebuilt() const { return m_wasRebuilt.value(); }
    void setWasRebuilt(bool value) { m_wasRebuilt.set(value); }
    [[nodiscard]] Subscription observeWasRebuilt(std::function<void(const bool&)> callback) { return m_wasRebuilt.observe(std::move(callback)); }

    std::function<void()> onItemsChanged;
    // A database write failed; the sentence for the message HUD.
    std::function<void(const QString& message)> onWriteFailed;
    ClipboardColorTest colorTest;

    const QUuid& captureGeneration() const { return m_captureGeneration; }
    const QUuid& extractionGeneration() const { return m_extractionGeneration; }
    void renewGenerations();

    double maxAge() const { return m_maxAge; }
    void setMaxAge(double seconds) { m_maxAge = seconds; }

    // Recording copies.
    void addText(const QString& text, const std::optional<QString>& source);
    // The last copy was a text too long to keep: the history says so until the next entry.
    void noteTextTooLong();
    // The sentence the history shows for it, or nothing.
    std::optional<QString> skippedCopyNotice() const;
    void addFiles(const QStringList& paths, const std::optional<QString>& source);
    void addImage(QByteArray png, const std::optional<QString>& source, const QUuid& generation);
    bool insert(const ClipboardItem& entry);

    // Using and changing entries.
    void moveToTop(const ClipboardItem& entry);
    void reinsertAtTop(const ClipboardItem& entry);
    void pin(const ClipboardItem& entry);
    void unpin(const ClipboardItem& entry);
    std::expected<std::optional<ClipboardItem>, UpdateError> updateText(const QString& text, const ClipboardItem& entry);
    void remove(const ClipboardItem& entry);
    void clearUnpinned();
    // Empties the in-memory window (the history switched off).
    void clearWindow() { setItems({}); }
    bool ownsImage(const ClipboardItem& entry) const;
    std::optional<QString> filePath(const ClipboardItem& entry) const;

    void pruneExpired();
    void trimWindow();

    std::optional<ClipboardItem> itemWithID(const QUuid& id);
    // The row whose id is exactly `idText` as the database holds it (another program may have
    // written an id in another form than `clipboardIdText`).
    std::optional<ClipboardItem> itemWithStoredID(const QString& idText);

    // Adds entries from a backup or an import (oldest first, so that they get the lower row
    // numbers) and reloads; unpinned entries older than the retention period are left out.
    // Gives the number of rows inserted.
    int importItems(std::vector<ClipboardItem> entries);
    // Inserts entries into the database file `dbPath` on connections of its own (usable off the
    // main thread), skipping copies it already holds. With `imagesDir`, image files move into
    // that folder (copied when they cannot move), each only once its row is written; when the
    // transaction fails, moved files go back. An image whose name another file already has in
    // the folder gets a new name; nothing is replaced. Gives the number of rows inserted; with
    // `committed`, whether the transaction went through (false: nothing was added).
    static int mergeItems(const QString& dbPath, const std::optional<QString>& imagesDir, const std::vector<ClipboardItem>& entries,
                          bool* committed = nullptr);
    // The same, pulling one entry at a time until `next` gives none, so that a long history is
    // never held as one list.
    static int mergeItems(const QString& dbPath, const std::optional<QString>& imagesDir,
                          const std::function<std::optional<ClipboardItem>()>& next, bool* committed = nullptr);

    // Searching.
    std::vector<ClipboardItem> results(const QString& query, ClipboardFilter filter);
    std::optional<std::int64_t> firstUnpinnedIndex(const QString& query, ClipboardFilter filter);
    std::optional<ClipboardItem> pinnedItem(std::int64_t index, const QString& query, ClipboardFilter filter);
    std::optional<std::int64_t> indexOfItem(const QUuid& id, const QString& query, ClipboardFilter filter);

    // Recognised text (words in images and PDF files).
    // Switching on creates the text-index tables and forgets failures and empty texts, so that
    // every image and file entry is tried again; false (and still off) when the database is
    // closed or the tables cannot be made.
    bool setTextSearchEnabled(bool on);
    bool textSearchEnabled() const { return m_textSearchEnabled; }
    // Recognised-text searches start only while the palette shows.
    void setTextSearchActive(bool active);
    std::optional<ClipboardItem> nextTextCandidate(double now);
    bool recordText(const QString& text, const ClipboardItem& entry, const QUuid& generation);
    void recordTextFailure(const ClipboardItem& entry, const QUuid& generation, double retryAt);
    // The earliest time a failed entry may be tried again; none when no retry is pending.
    std::optional<double> nextRetryTime();
    // Told (query, previous results, new results) when recognised-text matches refined the
    // results of a query.
    std::function<void(const QString&, const std::vector<ClipboardItem>&, const std::vector<ClipboardItem>&)>
        onSearchResultsChanged;
    // The recognised-text search, on a connection of its own (off the main thread).
    static std::vector<ClipboardItem> recognizedTextMatches(const QString& dbPath, const QString& query, ClipboardFilter filter,
                                                            const std::optional<QSet<QUuid>>& window,
                                                            const std::function<bool()>& cancelled);

    const QString& imagesDir() const { return m_imagesDir; }
    const QString& dbPath() const { return m_dbPath; }

    // The FTS5 query that matches `query` as one phrase (a substring with the trigram tokenizer).
    static QString ftsPhrase(const QString& query);
    // Spaces and tabs off both ends, not line breaks.
    static QString trimQuery(const QString& query);

private:
    struct Statements;
    bool openDatabase();
    // True when `write` was held for the end of the running batches.
    bool holdForBatch(std::function<void()> write);
    void endRemoteBatch();
    void runHeldWrites();
    void setItems(std::vector<ClipboardItem> items);
    void itemsDidChange();
    void resetSearch(bool keepQuery = false);
    void scheduleTextSearch(const QString& query, ClipboardFilter filter);
    double now() const;
    bool writeEntry(sql::Statement& statement, const ClipboardItem& entry);
    void reportWriteFailure();
    // Puts `entry` at the top of the window after the database refused it; false when the
    // window already holds its id.
    bool keepUnsaved(const ClipboardItem& entry, bool report = true);
    std::vector<ClipboardItem> withUnsavedCopies(std::vector<ClipboardItem> loaded);
    std::vector<ClipboardItem> withUnsavedMatches(std::vector<ClipboardItem> found, const QString& query) const;
    std::vector<ClipboardItem> searchResults(const QString& query);
    std::vector<ClipboardItem> orderedItems();
    std::vector<ClipboardItem> pinnedItems() const;
    std::vector<ClipboardItem> entryTextMatches(const QString& query);
    std::vector<ClipboardItem> memoryMatches(const QString& query) const;
    void deleteImagesLater(QStringList paths);

    const Clock& m_clock;
    QString m_folder;
    QString m_imagesDir;
    QString m_dbPath;
    Observable<std::vector<ClipboardItem>> m_items;
    Observable<std::int64_t> m_searchRevision{0};
    Observable<bool> m_wasRebuilt{false};
    bool m_skippedTooLong = false;
    // Copies the database refused, kept in the window only, with their stored image if any.
    QHash<QUuid, std::optional<QString>> m_unsaved;
    // Forgets the unsaved copies the window no longer holds, deleting their images.
    void forgetLeftUnsaved();
    QUuid m_captureGeneration = QUuid::createUuid();
    QUuid m_extractionGeneration = QUuid::createUuid();
    double m_maxAge = 7776000;
    std::optional<sql::Database> m_db;
    std::unique_ptr<Statements> m_statements;
    struct SearchCache {
        QString query;
        ClipboardFilter filter;
        std::vector<ClipboardItem> results;
    };
    std::optional<SearchCache> m_searchCache;
    std::optional<std::vector<ClipboardItem>> m_orderedCache;
    bool m_lastOpenCorrupt = false;
    bool m_textSearchEnabled = false;
    bool m_textSearchActive = true;
    bool m_textSearchNeedsRefresh = false;
    std::optional<QString> m_textSearchQuery;
    std::optional<ClipboardFilter> m_textSearchFilter;
    std::optional<QUuid> m_textSearchRequest;
    std::shared_ptr<std::atomic_bool> m_textSearchCancel;
    std::vector<ClipboardItem> m_textSearchMatches;
    int m_batchDepth = 0;
    std::vector<std::function<void()>> m_heldWrites;
    QObject m_context; // background work reports back while the store exists
};

// Decodes one row in the column order id, kind, text, image_path, created_at, source_app,
// pinned_at; none for a row whose id or kind does not read.
std::optional<ClipboardItem> decodeClipboardRow(const sql::Statement& row);

} // namespace kv
