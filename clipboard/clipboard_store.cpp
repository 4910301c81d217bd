/*
 * The clipboard history lives in a SQLite file, and a window of its newest entries plus the pinned
 * ones is kept in memory for the list. A write goes to the database first and reaches the window
 * through setItems, which also drops the search caches and tells the listener. While a remote
 * batch is open, writes are queued and run when the last batch ends. Searches join pinned entries,
 * full-text hits, unsaved copies and text recognised in images and files, the last found off the
 * main thread. Generation ids let results of older background work be refused.
 */
#include "clipboard/clipboard_store.h"

#include "platform/store_damage.h"

#include "clipboard/clipboard_derivatives.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>

namespace kv {

Q_LOGGING_CATEGORY(lcClipboardStore, "com.kestrova.clipboard.store")

namespace {

// The number of unpinned entries that reload brings into the window; older rows stay in the
// database and are reached by searching or by id.
constexpr int kWindowUnpinned = 1000;
constexpr int kSearchLimit = 200;

// The full-text table stores no text of its own but refers to items by rowid, so the triggers must
// hand it the old text to take a row out of the index. The update trigger also watches rowid,
// because moving an entry to the top changes it. Each statement tolerates what already exists, so
// the script runs at every open.
const char* const kBaseSchema =
    "CREATE TABLE IF NOT EXISTS items(\n  id TEXT NOT NULL UNIQUE,\n  kind TEXT NOT NULL,\n  text TEXT,\n  image_path TEXT,\n"
    "  created_at REAL NOT NULL,\n  source_app TEXT,\n  pinned_at REAL\n);\n"
    "CREATE INDEX IF NOT EXISTS items_created_at ON items(created_at);\n"
    "CREATE INDEX IF NOT EXISTS items_pinned_at ON items(pinned_at) WHERE pinned_at IS NOT NULL;\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(\n  text, content='items', content_rowid='rowid', tokenize='trigram'\n);\n"
    "CREATE TRIGGER IF NOT EXISTS items_ai AFTER INSERT ON items BEGIN\n"
    "  INSERT INTO items_fts(rowid, text) VALUES(new.rowid, new.text);\nEND;\n"
    "CREATE TRIGGER IF NOT EXISTS items_ad AFTER DELETE ON items BEGIN\n"
    "  INSERT INTO items_fts(items_fts, rowid, text) VALUES('delete', old.rowid, old.text);\nEND;\n"
    "CREATE TRIGGER IF NOT EXISTS items_au AFTER UPDATE OF rowid, text ON items BEGIN\n"
    "  INSERT INTO items_fts(items_fts, rowid, text) VALUES('delete', old.rowid, old.text);\n"
    "  INSERT INTO items_fts(rowid, text) VALUES(new.rowid, new.text);\nEND;";

// Ends before FROM, so that each caller adds its own source and condition. The order of the
// columns is the one decodeClipboardRow reads by number.
const char* const kColumns = "SELECT id, kind, text, image_path, created_at, source_app, pinned_at\n";

// The rowid is the order of the history, so an entry moves up by taking a number above the
// highest: with 57 as the maximum it becomes 58. The subquery's COALESCE covers an empty table.
QString moveToTopSql()
{
    return QStringLiteral("UPDATE items SET rowid = ") + QStringLiteral("(SELECT COALESCE(MAX(rowid), 0) + 1 FROM items)")
           + QStringLiteral(", created_at = ?1, pinned_at = ?2 WHERE id = ?3");
}

bool containsFolded(const QString& haystack, const QString& needle)
{
    // Case folding of the user's locale: Turkish dotted and dotless i fold as Turkish users expect.
    const QLocale locale;
    return locale.toLower(haystack).contains(locale.toLower(needle));
}

// The files derived from an image go with it, as they are found by the image's path.
void removeImageFile(const QString& path)
{
    QFile::remove(path);
    ImageDerivative::removeAll(path);
}

// One row, as the database tells rows apart: two ids another program wrote that differ only in
// case read as one id, but are two rows.
bool sameRow(const ClipboardItem& a, const ClipboardItem& b)
{
    return a.id == b.id && a.idText() == b.idText();
}

} // namespace

// These statements are prepared once and used again, so each user must reset its statement after
// stepping. They belong to the connection and have to be destroyed before it.
struct ClipboardStore::Statements {
    sql::Statement insert, load, windowFloor, search, deleteByID, pin, staleImages, deleteStale;
};

// Reads the columns by position: id, kind, text, image path, creation time, source, pin time.
// Every query whose rows come here must select them in that order; further columns may follow. A
// row with a missing or unreadable id or an unknown kind gives nothing, and the callers pass over
// it.
std::optional<ClipboardItem> decodeClipboardRow(const sql::Statement& row)
{
    const auto idText = row.text(0);
    const auto kindText = row.text(1);
    if (!idText || !kindText)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*idText);
    const auto kind = clipboardKindFromRaw(*kindText);
    // A malformed id parses to the null id, which would make unrelated rows look alike, so such a
    // row is not shown.
    if (id.isNull() || !kind)
        return std::nullopt;
    ClipboardItem item;
    item.id = id;
    // An id that reads is in the form we write (`clipboardIdText`) unless it is longer or has
    // lower-case letters; another program's form is kept, so that writes find the row by it.
    if (idText->size() != 36 || std::any_of(idText->begin(), idText->end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        item.storedID = *idText;
    item.kind = *kind;
    item.text = row.text(2);
    item.imagePath = row.text(3);
    item.createdAt = row.real(4);
    item.sourceBundleID = row.text(5);
    if (!row.isNull(6))
        item.pinnedAt = row.real(6);
    return item;
}

// With openNow false the store starts without a database. The methods test m_db or m_statements
// for that reason, and several then work on the window alone.
ClipboardStore::ClipboardStore(QString folder, const Clock& clock, bool openNow)
    : m_clock(clock),
      m_folder(std::move(folder)),
      m_imagesDir(m_folder + QStringLiteral("/images")),
      m_dbPath(m_folder + QStringLiteral("/clipboard.sqlite3"))
{
    if (openNow)
        open();
}

ClipboardStore::~ClipboardStore()
{
    // Closing comes first because it may still run held writes, and those can add to or shorten
    // the list of unsaved copies that is walked next.
    closeDatabase();
    // No row names the images of unsaved copies: nothing would show or delete them later.
    for (const std::optional<QString>& image : std::as_const(m_unsaved))
        if (image)
            removeImageFile(*image);
}

double ClipboardStore::now() const
{
    return std::chrono::duration<double>(m_clock.now().time_since_epoch()).count();
}

// Strips tabs and space separators from both ends, the no-break space included, but leaves line
// breaks: a query of one line break is not empty.
QString ClipboardStore::trimQuery(const QString& query)
{
    const auto trimmable = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = query.size();
    while (start < end && trimmable(query[start]))
        ++start;
    while (end > start && trimmable(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

// Quoted, the query is one literal phrase, so words and signs such as OR, * or - are not read as
// search operators. Quotes inside are doubled: a"b becomes "a""b".
QString ClipboardStore::ftsPhrase(const QString& query)
{
    QString escaped = query;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

// Opens the database, and on a damaged file sets that file aside and tries exactly once more with
// a new one. Calling it on an open store changes nothing.
ClipboardStore::OpenOutcome ClipboardStore::open()
{
    if (m_db)
        return OpenOutcome::opened;
    QDir().mkpath(m_imagesDir);
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(m_imagesDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (openDatabase())
        return OpenOutcome::opened;
    // A failure for another reason, such as a lock or missing rights, says nothing about the
    // contents, so the file stays where it is and a later open can succeed.
    if (!m_lastOpenCorrupt)
        return OpenOutcome::failed;
    // Only a file that is not a usable database is set aside; its bytes are kept for the user.
    const auto aside = setAsideDamagedFile(m_dbPath, QStringLiteral(".corrupt"), {QStringLiteral("-wal"), QStringLiteral("-shm")});
    if (!aside) {
        qCWarning(lcClipboardStore) << "the clipboard database is unreadable and could not be set aside:" << aside.error();
        return OpenOutcome::failed;
    }
    qCWarning(lcClipboardStore) << "the clipboard database was unreadable and was set aside as" << *aside;
    StoreDamageReport::shared().add(StoreDamage{
        QCoreApplication::translate("StoreDamage", "Clipboard history"), m_dbPath, *aside,
        QCoreApplication::translate("StoreDamage", "The clipboard history couldn't be read, so a new, empty history was started. ")
            + damagedDatabaseReason(),
        {}});
    m_wasRebuilt.set(true);
    if (openDatabase())
        return OpenOutcome::rebuilt;
    return OpenOutcome::failed;
}

// Everything is built in local variables and moved into the members at the very end. A failure at
// any step therefore leaves the store without a database, never with a connection that lacks its
// statements, and m_lastOpenCorrupt tells open() whether the file itself is to blame.
bool ClipboardStore::openDatabase()
{
    m_lastOpenCorrupt = false;
    auto opened = sql::Database::open(m_dbPath, sql::Database::Mode::readWriteCreate);
    if (!opened) {
        m_lastOpenCorrupt = sql::isCorruption(opened.error());
        return false;
    }
    sql::Database db = std::move(*opened);
    QFile::setPermissions(m_dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    int result = db.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"));
    if (result == SQLITE_OK)
        result = db.exec(QString::fromUtf8(kBaseSchema));
    if (result != SQLITE_OK) {
        m_lastOpenCorrupt = sql::isCorruption(result);
        qCWarning(lcClipboardStore) << "could not open the clipboard database:" << db.errorMessage();
        return false;
    }
    db.setBusyTimeout(5000);
    auto statements = std::make_unique<Statements>();
    const QString columns = QString::fromUtf8(kColumns);
    // The load statement takes every row from the window's floor upward and adds the pinned rows
    // below it, so a pin is listed however old it is. The search statement limits the hits inside
    // the subquery, newest first, before it joins the full rows. Deleting and pinning find the row
    // by the id text exactly as stored.
    const std::pair<sql::Statement*, QString> texts[] = {
        {&statements->insert, QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at)\n"
                                             "VALUES(?,?,?,?,?,?,?)")},
        {&statements->load, QStringLiteral("SELECT id, kind, text, image_path, created_at, source_app, pinned_at FROM (\n"
                                           "  SELECT rowid AS rid, * FROM items WHERE rowid >= ?1\n  UNION ALL\n"
                                           "  SELECT rowid AS rid, * FROM items WHERE pinned_at IS NOT NULL AND rowid < ?1\n"
                                           ") ORDER BY rid DESC")},
        {&statements->windowFloor,
         QStringLiteral("SELECT rowid FROM items WHERE pinned_at IS NULL ORDER BY rowid DESC LIMIT 1 OFFSET ?")},
        {&statements->search,
         QStringLiteral("SELECT i.id, i.kind, i.text, i.image_path, i.created_at, i.source_app, i.pinned_at\nFROM (\n"
                        "  SELECT rowid FROM items_fts WHERE items_fts MATCH ?\n  ORDER BY rowid DESC LIMIT ")
             + QString::number(kSearchLimit) + QStringLiteral("\n) f JOIN items i ON i.rowid = f.rowid ORDER BY f.rowid DESC")},
        {&statements->deleteByID, QStringLiteral("DELETE FROM items WHERE id = ?")},
        {&statements->pin, QStringLiteral("UPDATE items SET pinned_at = ? WHERE id = ?")},
        {&statements->staleImages, QStringLiteral("SELECT image_path FROM items\n"
                                                  "WHERE created_at < ? AND pinned_at IS NULL AND image_path IS NOT NULL")},
        {&statements->deleteStale, QStringLiteral("DELETE FROM items WHERE created_at < ? AND pinned_at IS NULL")},
    };
    // Preparing also checks the tables: a file whose items table lacks a column used here fails
    // now and not at the first copy.
    for (const auto& [statement, text] : texts) {
        auto prepared = db.prepare(text);
        if (!prepared) {
            m_lastOpenCorrupt = sql::isCorruption(prepared.error());
            qCWarning(lcClipboardStore) << "could not prepare a clipboard statement:" << db.errorMessage();
            return false;
        }
        *statement = std::move(*prepared);
    }
    m_db = std::move(db);
    m_statements = std::move(statements);
    return true;
}

void ClipboardStore::closeDatabase()
{
    // Held writes need the connection, so they run before it closes. The depth is set to 0
    // meanwhile, as otherwise each write would find the batch open and queue itself again. It is
    // put back afterwards because the open batch objects will still count themselves down.
    if (m_db && !m_heldWrites.empty()) {
        // The batch may still hold the lock: these wait for it like any write outside a batch.
        const int depth = std::exchange(m_batchDepth, 0);
        runHeldWrites();
        m_batchDepth = depth;
    }
    // Without a database there was nothing to run them against, and what is left is dropped.
    m_heldWrites.clear();
    // The statements go before the connection they were prepared on.
    m_statements.reset();
    m_db.reset();
}

// A batch is open for as long as this object, or the one it was moved into, has not ended. Batches
// may overlap, since the store only counts them.
ClipboardStore::RemoteBatch::RemoteBatch(ClipboardStore& store) : m_store(&store)
{
    ++store.m_batchDepth;
}

ClipboardStore::RemoteBatch& ClipboardStore::RemoteBatch::operator=(RemoteBatch&& other) noexcept
{
    if (this != &other) {
        // The batch this object already stood for is ended first, or its count would never come
        // down and the writes would stay held.
        end();
        m_store = std::exchange(other.m_store, nullptr);
    }
    return *this;
}

void ClipboardStore::RemoteBatch::end()
{
    // Taking the pointer out makes a second call, or a call on an object that was moved from, do
    // nothing; one batch counts down once.
    if (auto* store = std::exchange(m_store, nullptr))
        store->endRemoteBatch();
}

void ClipboardStore::endRemoteBatch()
{
    // With two batches open the first end takes the depth from 2 to 1 and runs nothing; the second
    // takes it to 0 and runs the queue.
    if (m_batchDepth > 0 && --m_batchDepth == 0)
        runHeldWrites();
}

// Lets a writing method postpone itself: the method passes a call to itself with its arguments
// copied, and returns when the answer is true. On the later run no batch is open, the answer is
// false and the method goes on. Arguments must be captured by value, since the caller's objects
// may be gone by then.
bool ClipboardStore::holdForBatch(std::function<void()> write)
{
    if (!holdsWrites())
        return false;
    m_heldWrites.push_back(std::move(write));
    return true;
}

void ClipboardStore::runHeldWrites()
{
    // Taken out first: a held write that runs must not run again, and writes it causes (the
    // retention prune after an insert) run at once.
    auto held = std::exchange(m_heldWrites, {});
    // The order of queuing is kept, because a later write may concern an entry that an earlier one
    // inserted.
    for (auto& write : held)
        write();
}

// Makes the ids that running work was given out of date. An image still being written is then
// refused by addImage, and recognised text that arrives late by recordText.
void ClipboardStore::renewGenerations()
{
    m_captureGeneration = QUuid::createUuid();
    m_extractionGeneration = QUuid::createUuid();
}

void ClipboardStore::reportWriteFailure()
{
    qCWarning(lcClipboardStore) << "a clipboard history write failed:" << (m_db ? m_db->errorMessage() : QString());
    if (onWriteFailed)
        onWriteFailed(QCoreApplication::translate("Clipboard", "Couldn’t save to clipboard history."));
}

// Keeps a copy that the database refused in the window alone, and returns whether it is kept. With
// report false the message is left out, for callers that already showed one for the same copy.
bool ClipboardStore::keepUnsaved(const ClipboardItem& entry, bool report)
{
    qCWarning(lcClipboardStore) << "a copy could not be saved to the clipboard history:"
                                << (m_db ? m_db->errorMessage() : QString());
    const auto& window = items();
    // The window already shows this row, so adding the entry would list it twice; the failed write
    // is reported as an ordinary one.
    if (std::any_of(window.begin(), window.end(), [&](const ClipboardItem& item) { return sameRow(item, entry); })) {
        reportWriteFailure();
        return false;
    }
    if (report && onWriteFailed)
        onWriteFailed(QCoreApplication::translate(
            "Clipboard", "Couldn’t save the copy to clipboard history. It stays in the list until Kestrova quits."));
    // Noted before the window changes, because setItems calls the listener, and a search started
    // from there finds this copy only if it is known as unsaved. The image path is kept only for
    // files in the store's own folder, which it may delete.
    m_unsaved.insert(entry.id, ownsImage(entry) ? entry.imagePath : std::nullopt);
    std::vector<ClipboardItem> next = window;
    next.insert(next.begin(), entry);
    setItems(std::move(next));
    trimWindow();
    return true;
}

// Replacing the window and dropping what was computed from it belong together, so changes to the
// window go through here.
void ClipboardStore::setItems(std::vector<ClipboardItem> items)
{
    m_items.set(std::move(items));
    itemsDidChange();
}

// Unsaved copies that are no longer in the window, because they were deleted, expired or pushed
// out, are struck from the list. Their images are deleted too, since no database row names them.
void ClipboardStore::forgetLeftUnsaved()
{
    QSet<QUuid> shown;
    for (const ClipboardItem& item : items())
        shown.insert(item.id);
    QStringList images;
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            images << *it.value();
        // Erasing returns the next position, so the iterator is advanced either here or in the
        // branch above, not in both.
        it = m_unsaved.erase(it);
    }
    deleteImagesLater(images);
}

// Runs after each replacement of the window. The stored matches for recognised text are brought up
// to date, because they are copies and would otherwise go on showing an old text or pin.
void ClipboardStore::itemsDidChange()
{
    if (!m_unsaved.isEmpty())
        forgetLeftUnsaved();
    // Recognised-text matches show current pins and texts.
    for (ClipboardItem& match : m_textSearchMatches)
        for (const ClipboardItem& item : items())
            if (sameRow(item, match))
                match = item;
    resetSearch(true);
    if (onItemsChanged)
        onItemsChanged();
}

// Drops the cached results and abandons the search that is running. With keepQuery the previous
// matches and their query stay, so the list does not lose them while the search is repeated; the
// refresh flag makes the next results() call start it. Without it everything about the search is
// forgotten.
void ClipboardStore::resetSearch(bool keepQuery)
{
    m_searchCache.reset();
    m_orderedCache.reset();
    // The flag stops the background query early. Clearing the request id as well makes a result
    // that is already on its way back be ignored.
    if (m_textSearchCancel)
        m_textSearchCancel->store(true);
    m_textSearchCancel.reset();
    m_textSearchRequest.reset();
    if (keepQuery) {
        if (m_textSearchQuery)
            m_textSearchNeedsRefresh = true;
        return;
    }
    m_textSearchNeedsRefresh = false;
    m_textSearchQuery.reset();
    m_textSearchFilter.reset();
    m_textSearchMatches.clear();
}

std::vector<ClipboardItem> ClipboardStore::withUnsavedCopies(std::vector<ClipboardItem> loaded)
{
    // Copies only the window holds go back in front of the saved entry that followed them, or
    // at the end; those deleted or expired meanwhile are forgotten.
    QSet<QUuid> loadedIDs;
    for (const ClipboardItem& item : loaded)
        loadedIDs.insert(item.id);
    bool any = false;
    // Example: the window holds u1, a, u2, b, where u1 and u2 are unsaved, and a and b were
    // loaded. u1 is filed before a and u2 before b, so the merged list has the old order. If a was
    // deleted meanwhile, u1 waits for the next loaded entry and both come before b.
    QHash<QUuid, std::vector<ClipboardItem>> before;
    std::vector<ClipboardItem> pending;
    for (const ClipboardItem& item : items()) {
        if (loadedIDs.contains(item.id)) {
            if (!pending.empty())
                before.insert(item.id, std::exchange(pending, {}));
        } else if (m_unsaved.contains(item.id)) {
            any = true;
            pending.push_back(item);
        }
    }
    if (!any)
        return loaded;
    std::vector<ClipboardItem> merged;
    merged.reserve(loaded.size() + std::size_t(m_unsaved.size()));
    for (ClipboardItem& item : loaded) {
        if (const auto found = before.constFind(item.id); found != before.constEnd())
            merged.insert(merged.end(), found->begin(), found->end());
        merged.push_back(std::move(item));
    }
    // What is still pending had no saved entry after it in the window.
    merged.insert(merged.end(), pending.begin(), pending.end());
    return merged;
}

// Builds the window anew from the database, which is needed after rows were written through
// another connection, as importItems does. Without a database only the search state is reset and
// the window stays.
void ClipboardStore::reload()
{
    resetSearch();
    m_extractionGeneration = QUuid::createUuid();
    if (!m_statements)
        return;
    // The floor is the rowid of the 1000th newest unpinned entry, found by skipping 999. With
    // fewer entries no row comes back, the floor stays 0 and the whole table is loaded.
    std::int64_t floor = 0;
    auto& floorStatement = m_statements->windowFloor;
    floorStatement.bindInt(1, kWindowUnpinned - 1);
    if (floorStatement.step() == SQLITE_ROW)
        floor = floorStatement.integer(0);
    floorStatement.reset();
    std::vector<ClipboardItem> loaded;
    auto& load = m_statements->load;
    load.bindInt(1, floor);
    while (load.step() == SQLITE_ROW)
        if (auto item = decodeClipboardRow(load))
            loaded.push_back(std::move(*item));
    load.reset();
    // Must happen before setItems: it forgets unsaved copies that are missing from the new window
    // and deletes their images.
    if (!m_unsaved.isEmpty())
        loaded = withUnsavedCopies(std::move(loaded));
    setItems(std::move(loaded));
    pruneExpired();
    // The window of items lives in memory from here on; the pages read to build it need not
    // stay in the connection's cache until the next copy or search, which reads them again.
    if (m_db)
        sqlite3_db_release_memory(m_db->handle());
    ImageDerivative::removeOrphans(m_imagesDir);
}

// Binds the seven values in the column order of the insert statement. The reset comes before the
// result is judged, so that the statement can be used again after a failure as well.
bool ClipboardStore::writeEntry(sql::Statement& statement, const ClipboardItem& entry)
{
    statement.bind(1, entry.idText());
    statement.bind(2, clipboardKindRaw(entry.kind));
    statement.bind(3, entry.text);
    statement.bind(4, entry.imagePath);
    statement.bind(5, entry.createdAt);
    statement.bind(6, entry.sourceBundleID);
    statement.bind(7, entry.pinnedAt);
    const int result = statement.step();
    statement.reset();
    return result == SQLITE_DONE;
}

void ClipboardStore::noteTextTooLong()
{
    // A second long text in a row changes nothing that is shown, so the lists are told only once.
    // The next copy of any other sort clears the flag.
    if (std::exchange(m_skippedTooLong, true))
        return;
    // What the history shows is worked out again, now with the notice.
    m_searchRevision.set(m_searchRevision.value() + 1);
}

std::optional<QString> ClipboardStore::skippedCopyNotice() const
{
    if (!m_skippedTooLong)
        return std::nullopt;
    // The sentence is fixed text for translators; a changed limit stops the build here until the
    // wording follows.
    static_assert(kClipboardTextLimit == 32000, "the sentence names the limit");
    return QCoreApplication::translate("Clipboard", "Not kept: the last text copied is over 32,000 characters.");
}

void ClipboardStore::addText(const QString& text, const std::optional<QString>& source)
{
    m_skippedTooLong = false;
    // Held as the call itself: whether it repeats the newest entry is decided when it runs.
    if (holdForBatch([this, text, source] { addText(text, source); }))
        return;
    // Only the newest entry counts as a repeat. Copying A, B and A again gives three entries,
    // while copying A twice gives one.
    const auto& window = items();
    if (!window.empty() && window.front().kind == ClipboardItem::Kind::text && window.front().text == text)
        return;
    insert({QUuid::createUuid(), ClipboardItem::Kind::text, text, std::nullopt, now(), source, std::nullopt});
}

// Each path becomes an entry of its own and goes to the front, so the last path of a copy ends on
// top. Only a single-file copy is checked against the newest entry; the same several files copied
// twice are listed twice.
void ClipboardStore::addFiles(const QStringList& paths, const std::optional<QString>& source)
{
    m_skippedTooLong = false;
    if (holdForBatch([this, paths, source] { addFiles(paths, source); }))
        return;
    const auto& window = items();
    if (paths.size() == 1 && !window.empty() && window.front().kind == ClipboardItem::Kind::file
        && window.front().text == paths.front())
        return;
    bool reported = false;
    for (const QString& path : paths) {
        ClipboardItem entry{QUuid::createUuid(), ClipboardItem::Kind::file, path, std::nullopt, now(), source, std::nullopt};
        // A file that cannot be written does not stop the others; it is kept as an unsaved copy.
        // Without a database the write is left out and the entry only joins the window.
        if (m_statements && !writeEntry(m_statements->insert, entry)) {
            // One copy, one message, however many files it held.
            keepUnsaved(entry, !std::exchange(reported, true));
            continue;
        }
        std::vector<ClipboardItem> next = items();
        next.insert(next.begin(), entry);
        setItems(std::move(next));
        trimWindow();
    }
    // Done once for the whole copy, not once per file.
    pruneExpired();
}

// Writes the picture to a file off the main thread and inserts the entry when that has succeeded,
// so that no row names a file that was not written. The generation is the one the caller took when
// it began to read the clipboard.
void ClipboardStore::addImage(QByteArray png, const std::optional<QString>& source, const QUuid& generation)
{
    m_skippedTooLong = false;
    if (generation != m_captureGeneration)
        return;
    const QString path = m_imagesDir + u'/' + clipboardIdText(QUuid::createUuid()) + QStringLiteral(".png");
    // The entry and the file get different ids: the file name cannot be worked out from the
    // entry's id and has to be read from imagePath.
    ClipboardItem entry{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, path, now(), source, std::nullopt};
    runOffMain(
        &m_context,
        [path, png = std::move(png)] {
            WholeSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
                return false;
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return true;
        },
        [this, entry, generation](bool written) {
            if (!written) {
                qCWarning(lcClipboardStore) << "could not write a copied image";
                return;
            }
            // The generation is compared again because the history may have been cleared while the
            // file was written; inserting now would bring back a copy from before the clearing.
            // The file just written is then deleted.
            if (generation == m_captureGeneration && insert(entry))
                return;
            deleteImagesLater({*entry.imagePath});
        });
}

// Returns false only when the entry was not kept at all, which tells the caller to delete the
// image. A held insert answers true at once, so its queued call has to see to the image itself.
bool ClipboardStore::insert(const ClipboardItem& entry)
{
    if (holdForBatch([this, entry] {
            if (!insert(entry) && ownsImage(entry))
                deleteImagesLater({*entry.imagePath});
        }))
        return true;
    if (m_statements && !writeEntry(m_statements->insert, entry))
        return keepUnsaved(entry);
    std::vector<ClipboardItem> next = items();
    next.insert(next.begin(), entry);
    setItems(std::move(next));
    trimWindow();
    pruneExpired();
    return true;
}

// Drops the last unpinned entry once the window holds more than 1000 entries, pinned ones counted.
// One entry per call keeps step with callers that add one at a time. The row stays in the
// database, where a search still finds it, and a window of pinned entries alone is left as it is.
void ClipboardStore::trimWindow()
{
    const auto& window = items();
    if (window.size() < std::size_t(kWindowUnpinned) + 1)
        return;
    for (auto it = window.rbegin(); it != window.rend(); ++it) {
        if (it->isPinned())
            continue;
        std::vector<ClipboardItem> next = window;
        // Turns the reverse iterator into a forward index: the distance to rend is 1 for the first
        // element, so 1 is taken off.
        next.erase(next.begin() + (std::distance(it, window.rend()) - 1));
        setItems(std::move(next));
        return;
    }
}

// Makes an entry the newest again, with a new time, which also restarts its retention. Pinned
// entries are ordered by pin time and keep their place; for the entry already in front the write
// is spared.
void ClipboardStore::moveToTop(const ClipboardItem& entry)
{
    if (entry.isPinned())
        return;
    if (!items().empty() && sameRow(items().front(), entry))
        return;
    ClipboardItem moved = entry;
    moved.createdAt = now();
    moved.pinnedAt.reset();
    reinsertAtTop(moved);
}

// Writes the time and pin state of the given entry along with the new rowid, so the caller sets
// both beforehand. The window follows only when the write succeeded, or it would show an order
// that the next reload undoes.
void ClipboardStore::reinsertAtTop(const ClipboardItem& entry)
{
    if (holdForBatch([this, entry] { reinsertAtTop(entry); }))
        return;
    if (m_db) {
        auto statement = m_db->prepare(moveToTopSql());
        bool written = false;
        if (statement) {
            statement->bind(1, entry.createdAt);
            statement->bind(2, entry.pinnedAt);
            statement->bind(3, entry.idText());
            // An update that finds no row also ends as done. An unsaved copy, which has no row,
            // can therefore be moved within the window too.
            written = statement->step() == SQLITE_DONE;
        }
        if (!written) {
            reportWriteFailure();
            return;
        }
    }
    std::vector<ClipboardItem> next = items();
    std::erase_if(next, [&](const ClipboardItem& item) { return sameRow(item, entry); });
    next.insert(next.begin(), entry);
    setItems(std::move(next));
    trimWindow();
}

// The entry comes back as the newest. With its old time, one older than the retention would be
// deleted by the next pruneExpired as soon as the pin no longer protects it.
void ClipboardStore::unpin(const ClipboardItem& entry)
{
    ClipboardItem moved = entry;
    moved.createdAt = now();
    moved.pinnedAt.reset();
    reinsertAtTop(moved);
}

void ClipboardStore::pin(const ClipboardItem& entry)
{
    if (holdForBatch([this, entry] { pin(entry); }))
        return;
    const double pinnedAt = now();
    const auto& window = items();
    const auto found = std::find_if(window.begin(), window.end(), [&](const ClipboardItem& item) { return sameRow(item, entry); });
    // The window's copy is preferred to the caller's, which may have been taken before the text
    // was edited.
    ClipboardItem pinned = found != window.end() ? *found : entry;
    pinned.pinnedAt = pinnedAt;
    if (m_statements) {
        auto& statement = m_statements->pin;
        statement.bind(1, pinnedAt);
        statement.bind(2, entry.idText());
        const int result = statement.step();
        statement.reset();
        if (result != SQLITE_DONE) {
            reportWriteFailure();
            return;
        }
    }
    std::vector<ClipboardItem> next = window;
    if (found != window.end()) {
        next[std::size_t(found - window.begin())] = pinned;
    } else {
        // An entry from a search may lie below the window. Pinned, it belongs in it, and it goes
        // in front of the first entry that is older: created at 50, it lands between 60 and 40.
        const auto before = std::find_if(next.begin(), next.end(),
                                         [&](const ClipboardItem& item) { return item.createdAt < pinned.createdAt; });
        next.insert(before, pinned);
    }
    setItems(std::move(next));
}

// Three outcomes: the updated entry; an empty value when the entry is not a text or its row is
// gone; an error when the text is too long or the write fails. The length is tested first, so an
// overlong text is refused even without a database.
std::expected<std::optional<ClipboardItem>, ClipboardStore::UpdateError> ClipboardStore::updateText(const QString& text,
                                                                                                   const ClipboardItem& entry)
{
    if (entry.kind != ClipboardItem::Kind::text)
        return std::optional<ClipboardItem>();
    if (clipboardGraphemeCount(text) > kClipboardTextLimit)
        return std::unexpected(UpdateError::tooLong);
    if (!m_db)
        return std::unexpected(UpdateError::writeFailed);
    if (holdsWrites()) {
        // Answered as it will be; a failure when it runs is reported like any other write.
        holdForBatch([this, text, entry] {
            if (!updateText(text, entry))
                reportWriteFailure();
        });
        // The window is not changed yet; the caller gets a preview of the entry as it will look
        // when the batch has ended.
        const auto& window = items();
        const auto found = std::find_if(window.begin(), window.end(), [&](const ClipboardItem& item) { return sameRow(item, entry); });
        ClipboardItem updated = found != window.end() ? *found : entry;
        updated.text = text;
        return std::optional<ClipboardItem>(updated);
    }
    auto statement = m_db->prepare(QStringLiteral("UPDATE items SET text = ?1 WHERE id = ?2"));
    if (!statement)
        return std::unexpected(UpdateError::writeFailed);
    statement->bind(1, text);
    statement->bind(2, entry.idText());
    if (statement->step() != SQLITE_DONE)
        return std::unexpected(UpdateError::writeFailed);
    // No row: the entry was deleted meanwhile, unless it is a copy only the window holds.
    if (m_db->changes() == 0 && !m_unsaved.contains(entry.id))
        return std::optional<ClipboardItem>();
    const auto& window = items();
    const auto found = std::find_if(window.begin(), window.end(), [&](const ClipboardItem& item) { return sameRow(item, entry); });
    ClipboardItem updated = found != window.end() ? *found : entry;
    updated.kind = ClipboardItem::Kind::text;
    updated.text = text;
    updated.imagePath.reset();
    if (found != window.end()) {
        std::vector<ClipboardItem> next = window;
        next[std::size_t(found - window.begin())] = updated;
        setItems(std::move(next));
    } else {
        // The entry lies outside the window, so setItems does not run and the cached results would
        // go on showing the old text. The raised revision has them worked out again.
        resetSearch();
        m_searchRevision.set(m_searchRevision.value() + 1);
    }
    return std::optional<ClipboardItem>(updated);
}

// Deletes the row, then the entry in the window, and last the image. If the row cannot be deleted,
// the entry stays in the list and keeps its file.
void ClipboardStore::remove(const ClipboardItem& shown)
{
    if (holdForBatch([this, shown] { remove(shown); }))
        return;
    // The caller may hand one of the window's own entries, which the removal frees.
    const ClipboardItem entry = shown;
    std::erase_if(m_textSearchMatches, [&](const ClipboardItem& item) { return sameRow(item, entry); });
    if (m_statements) {
        auto& statement = m_statements->deleteByID;
        statement.bind(1, entry.idText());
        const int result = statement.step();
        statement.reset();
        if (result != SQLITE_DONE) {
            reportWriteFailure();
            return;
        }
    }
    std::vector<ClipboardItem> next = items();
    std::erase_if(next, [&](const ClipboardItem& item) { return sameRow(item, entry); });
    setItems(std::move(next));
    if (ownsImage(entry))
        deleteImagesLater({*entry.imagePath});
}

// Deletes all unpinned rows, including those below the window, and leaves the pinned ones in the
// window.
void ClipboardStore::clearUnpinned()
{
    // Images still being written are dropped now; the rows go when the batch ended.
    renewGenerations();
    if (holdForBatch([this] { clearUnpinned(); }))
        return;
    resetSearch();
    if (m_db) {
        QStringList paths;
        // RETURNING hands out the image paths of exactly the rows that go, so no separate query is
        // needed to learn which files to delete.
        auto statement = m_db->prepare(QStringLiteral("DELETE FROM items WHERE pinned_at IS NULL RETURNING image_path"));
        // Starts as an error so that a statement that could not be prepared takes the same way out
        // as one that failed.
        int result = SQLITE_ERROR;
        if (statement) {
            while ((result = statement->step()) == SQLITE_ROW)
                if (auto path = statement->text(0); path && path->startsWith(m_imagesDir + u'/'))
                    paths << *path;
        }
        // The files are deleted only after the rows are gone; after a failure the entries remain
        // and still need them.
        if (result != SQLITE_DONE) {
            reportWriteFailure();
            return;
        }
        statement->finalize();
        deleteImagesLater(paths);
    }
    std::vector<ClipboardItem> pinned;
    for (const ClipboardItem& item : items())
        if (item.isPinned())
            pinned.push_back(item);
    setItems(std::move(pinned));
}

// Deleting files can be slow, so it happens off the main thread. The paths are moved into the job,
// which uses nothing of the store.
void ClipboardStore::deleteImagesLater(QStringList paths)
{
    if (paths.isEmpty())
        return;
    runOffMain(&m_context, [paths = std::move(paths)] {
        for (const QString& path : paths)
            removeImageFile(path);
    }, [] {});
}

// The slash at the end matters: without it a neighbouring folder whose name merely begins with
// "images" would match. Pictures elsewhere on the disk are not the store's to delete.
bool ClipboardStore::ownsImage(const ClipboardItem& entry) const
{
    return entry.imagePath && entry.imagePath->startsWith(m_imagesDir + u'/');
}

std::optional<QString> ClipboardStore::filePath(const ClipboardItem& entry) const
{
    if (entry.kind != ClipboardItem::Kind::file || !entry.text)
        return std::nullopt;
    return entry.text;
}

// Removes unpinned entries older than the retention from the matches, the database and the window.
// An entry exactly at the limit stays: with an age of 86400 and the time 1000000 the cutoff is
// 913600, so 913599 goes and 913600 remains.
void ClipboardStore::pruneExpired()
{
    if (holdForBatch([this] { pruneExpired(); }))
        return;
    const double cutoff = now() - m_maxAge;
    std::erase_if(m_textSearchMatches,
                  [cutoff](const ClipboardItem& item) { return !item.isPinned() && item.createdAt < cutoff; });
    if (m_statements) {
        // The paths are read before the rows are deleted, as nothing names the files afterwards.
        QStringList paths;
        auto& stale = m_statements->staleImages;
        stale.bind(1, cutoff);
        while (stale.step() == SQLITE_ROW)
            if (auto path = stale.text(0); path && path->startsWith(m_imagesDir + u'/'))
                paths << *path;
        stale.reset();
        auto& remove = m_statements->deleteStale;
        remove.bind(1, cutoff);
        const int result = remove.step();
        remove.reset();
        if (result != SQLITE_DONE) {
            reportWriteFailure();
            return;
        }
        // The deleted rows may lie below the window and still be in a cached search result, so the
        // search is reset even if the window does not change.
        if (m_db->changes() > 0) {
            resetSearch(true);
            m_searchRevision.set(m_searchRevision.value() + 1);
        }
        deleteImagesLater(paths);
    }
    const auto& window = items();
    // The last unpinned entry decides whether the window is copied and filtered at all. Most calls
    // follow a new copy with nothing expired, and they end here.
    const auto last = std::find_if(window.rbegin(), window.rend(), [](const ClipboardItem& item) { return !item.isPinned(); });
    if (last == window.rend() || last->createdAt >= cutoff)
        return;
    std::vector<ClipboardItem> next = window;
    std::erase_if(next, [cutoff](const ClipboardItem& item) { return !item.isPinned() && item.createdAt < cutoff; });
    setItems(std::move(next));
}

// Finds only rows whose id is stored in this program's own form. For a row another program wrote
// in lower case or with braces, itemWithStoredID needs the text as stored. Both ask the database,
// so they also reach entries below the window.
std::optional<ClipboardItem> ClipboardStore::itemWithID(const QUuid& id)
{
    return itemWithStoredID(clipboardIdText(id));
}

std::optional<ClipboardItem> ClipboardStore::itemWithStoredID(const QString& idText)
{
    if (!m_db)
        return std::nullopt;
    auto statement = m_db->prepare(QString::fromUtf8(kColumns) + QStringLiteral("FROM items WHERE id = ?"));
    if (!statement)
        return std::nullopt;
    statement->bind(1, idText);
    if (statement->step() != SQLITE_ROW)
        return std::nullopt;
    return decodeClipboardRow(*statement);
}

std::vector<ClipboardItem> ClipboardStore::results(const QString& query, ClipboardFilter filter)
{
    const QString trimmed = trimQuery(query);
    // Has to run before the cache is consulted: a changed query or filter, or a pending refresh,
    // clears the cache here.
    scheduleTextSearch(trimmed, filter);
    if (m_searchCache && m_searchCache->query == trimmed && m_searchCache->filter == filter)
        return m_searchCache->results;
    std::vector<ClipboardItem> found = applyClipboardFilter(filter, searchResults(trimmed), colorTest);
    m_searchCache = SearchCache{trimmed, filter, found};
    return found;
}

// Puts the sources together without the filter, which results() applies afterwards. Pinned entries
// come first, as firstUnpinnedIndex and pinnedItem rely on.
std::vector<ClipboardItem> ClipboardStore::searchResults(const QString& query)
{
    if (query.isEmpty())
        return orderedItems();
    std::vector<ClipboardItem> found;
    // Pinned entries are all in the window, so they are matched in memory; the full-text hits that
    // follow are searched for unpinned ones only. This way the limit on hits cannot push a pin
    // out.
    for (const ClipboardItem& item : pinnedItems())
        if (item.text && containsFolded(*item.text, query))
            found.push_back(item);
    for (ClipboardItem& item : entryTextMatches(query))
        if (!item.isPinned())
            found.push_back(std::move(item));
    if (!m_unsaved.isEmpty())
        found = withUnsavedMatches(std::move(found), query);
    if (m_textSearchMatches.empty())
        return found;
    // Recognised-text matches join: pinned ones by pin time, unpinned ones after the entry-text
    // matches, within the room the limit leaves.
    QSet<QUuid> ids;
    for (const ClipboardItem& item : found)
        ids.insert(item.id);
    std::vector<ClipboardItem> pinned, unpinned, extra;
    for (const ClipboardItem& item : found)
        (item.isPinned() ? pinned : unpinned).push_back(item);
    for (const ClipboardItem& item : m_textSearchMatches) {
        if (ids.contains(item.id))
            continue;
        if (item.isPinned())
            pinned.push_back(item);
        else
            extra.push_back(item);
    }
    std::stable_sort(pinned.begin(), pinned.end(),
                     [](const ClipboardItem& a, const ClipboardItem& b) { return *a.pinnedAt < *b.pinnedAt; });
    const auto filter = m_textSearchFilter.value_or(ClipboardFilter::all);
    // The room is counted after filtering: 150 unpinned hits of which 30 pass the filter leave
    // room for 170, not 50. With 200 or more it is 0.
    const qsizetype room = std::max<qsizetype>(0, kSearchLimit - qsizetype(applyClipboardFilter(filter, unpinned, colorTest).size()));
    extra = applyClipboardFilter(filter, extra, colorTest);
    if (qsizetype(extra.size()) > room)
        extra.resize(std::size_t(room));
    std::vector<ClipboardItem> merged = pinned;
    merged.insert(merged.end(), unpinned.begin(), unpinned.end());
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

std::vector<ClipboardItem> ClipboardStore::withUnsavedMatches(std::vector<ClipboardItem> found, const QString& query) const
{
    // The text index holds only saved entries: the unsaved ones that match join the unpinned
    // results in window order (which is row order for the saved ones; older rows beyond the
    // window stay last).
    QHash<QUuid, std::size_t> position;
    const auto& window = items();
    for (std::size_t i = 0; i < window.size(); ++i)
        position.insert(window[i].id, i);
    QSet<QUuid> listed;
    for (const ClipboardItem& item : found)
        listed.insert(item.id);
    auto firstUnpinned = std::find_if(found.begin(), found.end(), [](const ClipboardItem& item) { return !item.isPinned(); });
    const auto at = std::size_t(firstUnpinned - found.begin());
    std::vector<ClipboardItem> unpinned(found.begin() + std::ptrdiff_t(at), found.end());
    found.resize(at);
    for (const ClipboardItem& item : window)
        if (!item.isPinned() && m_unsaved.contains(item.id) && !listed.contains(item.id) && item.text
            && containsFolded(*item.text, query))
            unpinned.push_back(item);
    // Rows outside the window share the rank just past its end. Since the sort is stable, they
    // keep their order and stay behind the others.
    const auto rank = [&](const ClipboardItem& item) { return position.value(item.id, window.size()); };
    std::stable_sort(unpinned.begin(), unpinned.end(), [&](const ClipboardItem& a, const ClipboardItem& b) { return rank(a) < rank(b); });
    found.insert(found.end(), unpinned.begin(), unpinned.end());
    return found;
}

// The list for an empty query: pinned entries by pin time, then the rest in window order. The
// result is cached until resetSearch drops it.
std::vector<ClipboardItem> ClipboardStore::orderedItems()
{
    if (m_orderedCache)
        return *m_orderedCache;
    const auto& window = items();
    std::vector<ClipboardItem> ordered = pinnedItems();
    if (ordered.empty()) {
        ordered = window;
    } else {
        for (const ClipboardItem& item : window)
            if (!item.isPinned())
                ordered.push_back(item);
    }
    m_orderedCache = ordered;
    return ordered;
}

std::vector<ClipboardItem> ClipboardStore::pinnedItems() const
{
    std::vector<ClipboardItem> pinned;
    for (const ClipboardItem& item : items())
        if (item.isPinned())
            pinned.push_back(item);
    // The earliest pin comes first, so a new pin joins at the end and the numbered slots of the
    // others stay.
    std::stable_sort(pinned.begin(), pinned.end(),
                     [](const ClipboardItem& a, const ClipboardItem& b) { return *a.pinnedAt < *b.pinnedAt; });
    return pinned;
}

std::vector<ClipboardItem> ClipboardStore::entryTextMatches(const QString& query)
{
    // The index is built from groups of three characters and cannot answer a shorter query, so
    // those are matched against the window in memory. Such a search does not reach older rows.
    if (!m_statements || clipboardGraphemeCount(query) < 3)
        return memoryMatches(query);
    auto& search = m_statements->search;
    search.bind(1, ftsPhrase(query));
    std::vector<ClipboardItem> rows;
    int result;
    while ((result = search.step()) == SQLITE_ROW)
        if (auto item = decodeClipboardRow(search))
            rows.push_back(std::move(*item));
    search.reset();
    // A search that broke off may have given a part of the rows; the window's own matches are
    // returned in its place.
    if (result != SQLITE_DONE)
        return memoryMatches(query);
    return rows;
}

std::vector<ClipboardItem> ClipboardStore::memoryMatches(const QString& query) const
{
    std::vector<ClipboardItem> found;
    for (const ClipboardItem& item : items())
        if (item.text && containsFolded(*item.text, query))
            found.push_back(item);
    return found;
}

// Answers only for an empty query; while something is searched for there is no such position, and
// the result is empty.
std::optional<std::int64_t> ClipboardStore::firstUnpinnedIndex(const QString& query, ClipboardFilter filter)
{
    if (!trimQuery(query).isEmpty())
        return std::nullopt;
    const auto found = results(query, filter);
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!found[i].isPinned())
            return std::int64_t(i);
    return std::nullopt;
}

// The index counts from 0 among the pinned entries of the current results, which stand at the
// front. With three of them, 2 gives the last and 3 gives nothing, even if unpinned entries
// follow.
std::optional<ClipboardItem> ClipboardStore::pinnedItem(std::int64_t index, const QString& query, ClipboardFilter filter)
{
    if (index < 0)
        return std::nullopt;
    const auto found = results(query, filter);
    std::int64_t pinnedCount = 0;
    while (std::size_t(pinnedCount) < found.size() && found[std::size_t(pinnedCount)].isPinned())
        ++pinnedCount;
    if (index >= pinnedCount)
        return std::nullopt;
    return found[std::size_t(index)];
}

std::optional<std::int64_t> ClipboardStore::indexOfItem(const QUuid& id, const QString& query, ClipboardFilter filter)
{
    const auto found = results(query, filter);
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i].id == id)
            return std::int64_t(i);
    return std::nullopt;
}

namespace {

// Recognised text is tied to its entry by id, not by rowid, so it survives a move to the top. The
// two triggers on items delete the text and the failure record together with the entry. These
// tables are made only when text search is switched on.
const char* const kTextIndexSchema =
    "CREATE TABLE IF NOT EXISTS item_text(\n  item_id TEXT NOT NULL UNIQUE, text TEXT NOT NULL\n);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS item_text_fts USING fts5(\n  text, content='item_text', content_rowid='rowid', tokenize='trigram'\n);\n"
    "CREATE TRIGGER IF NOT EXISTS item_text_ai AFTER INSERT ON item_text BEGIN\n"
    "  INSERT INTO item_text_fts(rowid, text) VALUES(new.rowid, new.text);\nEND;\n"
    "CREATE TRIGGER IF NOT EXISTS item_text_ad AFTER DELETE ON item_text BEGIN\n"
    "  INSERT INTO item_text_fts(item_text_fts, rowid, text)\n    VALUES('delete', old.rowid, old.text);\nEND;\n"
    "CREATE TRIGGER IF NOT EXISTS items_extract_ad AFTER DELETE ON items BEGIN\n"
    "  DELETE FROM item_text WHERE item_id = old.id;\nEND;\n"
    "CREATE TABLE IF NOT EXISTS item_text_failures(\n  item_id TEXT NOT NULL UNIQUE, attempts INTEGER NOT NULL, retry_at REAL NOT NULL\n);\n"
    "CREATE TRIGGER IF NOT EXISTS items_extract_failure_ad AFTER DELETE ON items BEGIN\n"
    "  DELETE FROM item_text_failures WHERE item_id = old.id;\nEND;\n"
    "CREATE INDEX IF NOT EXISTS items_extract_candidates ON items(kind)\n  WHERE kind IN ('image', 'file');";

const char* const kJoinedColumns = "i.id, i.kind, i.text, i.image_path, i.created_at, i.source_app, i.pinned_at";

// The clause is placed after WHERE or AND in queries that call the items table i. Filters other
// than image and file give a condition that is always true.
QString kindClause(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::image: return QStringLiteral("i.kind = 'image'");
    case ClipboardFilter::file: return QStringLiteral("i.kind = 'file'");
    default: return QStringLiteral("1");
    }
}

} // namespace

// Returns false, and leaves the search off, if the tables cannot be made. Switching off keeps the
// recognised text for the next time.
bool ClipboardStore::setTextSearchEnabled(bool on)
{
    if (m_textSearchEnabled == on)
        return true;
    if (on) {
        if (!m_db || m_db->exec(QString::fromUtf8(kTextIndexSchema)) != SQLITE_OK)
            return false;
        // Switching on gives every entry a new chance: the counted failures are forgotten, and
        // entries recorded with an empty text become candidates again.
        m_db->exec(QStringLiteral("DELETE FROM item_text_failures"));
        m_db->exec(QStringLiteral("DELETE FROM item_text WHERE text = ''"));
    }
    m_textSearchEnabled = on;
    // Recognition that was begun before the switch carries the old id, and recordText refuses its
    // result.
    m_extractionGeneration = QUuid::createUuid();
    resetSearch();
    m_searchRevision.set(m_searchRevision.value() + 1);
    return true;
}

// Controls only whether queries look at recognised text. Candidates are still handed out and texts
// recorded while this is off, as long as the search is enabled.
void ClipboardStore::setTextSearchActive(bool active)
{
    if (m_textSearchActive == active)
        return;
    m_textSearchActive = active;
    if (m_textSearchEnabled) {
        resetSearch();
        m_searchRevision.set(m_searchRevision.value() + 1);
    }
}

// Gives the newest image or file that has no recognised text yet. Entries that failed three times
// are left out for good, others until their retry time has come. An entry whose text was recorded
// as empty counts as done.
std::optional<ClipboardItem> ClipboardStore::nextTextCandidate(double nowSeconds)
{
    if (!m_textSearchEnabled || !m_db)
        return std::nullopt;
    auto statement = m_db->prepare(QString::fromUtf8(kColumns)
                                   + QStringLiteral("FROM items WHERE kind IN ('image', 'file')\n"
                                                    "  AND id NOT IN (SELECT item_id FROM item_text)\n"
                                                    "  AND id NOT IN (SELECT item_id FROM item_text_failures\n"
                                                    "    WHERE attempts >= 3 OR retry_at > ?1)\n"
                                                    "ORDER BY rowid DESC LIMIT 1"));
    if (!statement)
        return std::nullopt;
    statement->bind(1, nowSeconds);
    if (statement->step() != SQLITE_ROW)
        return std::nullopt;
    return decodeClipboardRow(*statement);
}

// Returns false if the text was not stored: the work is out of date, the entry is gone, or it
// already has a text. A held call answers true before this is known, and checks the generation
// again when it runs.
bool ClipboardStore::recordText(const QString& text, const ClipboardItem& entry, const QUuid& generation)
{
    if (!m_textSearchEnabled || generation != m_extractionGeneration || !m_db)
        return false;
    if (holdForBatch([this, text, entry, generation] { recordText(text, entry, generation); }))
        return true;
    // Selecting from items writes nothing when the entry was deleted in the meantime, so no text
    // is left without an entry. IGNORE keeps a text that is already there; in both cases no row
    // changes.
    auto statement = m_db->prepare(QStringLiteral("INSERT OR IGNORE INTO item_text(item_id, text)\n"
                                                  "SELECT id, ?2 FROM items WHERE id = ?1 AND kind IN ('image', 'file')"));
    if (!statement)
        return false;
    statement->bind(1, entry.idText());
    statement->bind(2, text);
    if (statement->step() != SQLITE_DONE || m_db->changes() == 0)
        return false;
    statement->finalize();
    if (auto clear = m_db->prepare(QStringLiteral("DELETE FROM item_text_failures WHERE item_id = ?1"))) {
        clear->bind(1, entry.idText());
        clear->step();
    }
    // Keeps the current matches in the list while the search is repeated with the new text.
    resetSearch(true);
    m_searchRevision.set(m_searchRevision.value() + 1);
    return true;
}

void ClipboardStore::recordTextFailure(const ClipboardItem& entry, const QUuid& generation, double retryAt)
{
    if (!m_textSearchEnabled || generation != m_extractionGeneration || !m_db)
        return;
    if (holdForBatch([this, entry, generation, retryAt] { recordTextFailure(entry, generation, retryAt); }))
        return;
    // The first failure stores one attempt, each later one adds 1 and replaces the retry time. For
    // a deleted entry the select is empty and nothing is written.
    auto statement = m_db->prepare(QStringLiteral(
        "INSERT INTO item_text_failures(item_id, attempts, retry_at)\nSELECT id, 1, ?2 FROM items WHERE id = ?1\n"
        "ON CONFLICT(item_id) DO UPDATE SET attempts = attempts + 1, retry_at = excluded.retry_at"));
    if (!statement)
        return;
    statement->bind(1, entry.idText());
    statement->bind(2, retryAt);
    if (statement->step() != SQLITE_DONE)
        qCWarning(lcClipboardStore) << "could not record a text recognition failure";
}

std::optional<double> ClipboardStore::nextRetryTime()
{
    if (!m_textSearchEnabled || !m_db)
        return std::nullopt;
    auto statement = m_db->prepare(QStringLiteral("SELECT MIN(retry_at) FROM item_text_failures WHERE attempts < 3"));
    // MIN over no rows still returns one row, which holds NULL; without that test the answer would
    // be a time of 0 instead of none.
    if (!statement || statement->step() != SQLITE_ROW || statement->isNull(0))
        return std::nullopt;
    return statement->real(0);
}

// Starts a background search for recognised text unless one for the same query and filter has run
// or is running. Its matches arrive later, and the listener then gets the old and the new results.
// Filters that cannot contain images or files need no such search, and one left from before is
// dropped.
void ClipboardStore::scheduleTextSearch(const QString& query, ClipboardFilter filter)
{
    const bool searchable = filter == ClipboardFilter::all || filter == ClipboardFilter::image || filter == ClipboardFilter::file;
    if (!m_textSearchEnabled || !m_textSearchActive || query.isEmpty() || !searchable) {
        if (m_textSearchQuery)
            resetSearch();
        return;
    }
    if (m_textSearchQuery == query && m_textSearchFilter == filter && !m_textSearchNeedsRefresh)
        return;
    // Worked out before the reset, which may clear the query and filter it compares. For a refresh
    // the old matches stay until the new ones arrive; for another query they would be wrong and
    // are cleared.
    const bool refresh = m_textSearchQuery == query && m_textSearchFilter == filter;
    resetSearch(refresh);
    // Needed after resetSearch(true), which has just set the flag; left set, every call would
    // start the search again.
    m_textSearchNeedsRefresh = false;
    m_textSearchQuery = query;
    m_textSearchFilter = filter;
    const QUuid request = QUuid::createUuid();
    m_textSearchRequest = request;
    std::optional<QSet<QUuid>> window;
    // Short queries cannot use the index and read the texts one by one, so they are confined to
    // the entries of the window. The ids are copied because the job must not touch the window from
    // another thread.
    if (clipboardGraphemeCount(query) <= 2) {
        window.emplace();
        for (const ClipboardItem& item : items())
            window->insert(item.id);
    }
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_textSearchCancel = cancel;
    runOffMain(
        &m_context,
        [path = m_dbPath, query, filter, window, cancel] {
            return recognizedTextMatches(path, query, filter, window, [cancel] { return cancel->load(); });
        },
        [this, request, cancel, query](std::vector<ClipboardItem> matches) {
            // Both tests are needed to keep a late result from replacing the matches of a newer
            // search.
            if (cancel->load() || m_textSearchRequest != request)
                return;
            m_textSearchMatches = std::move(matches);
            m_textSearchCancel.reset();
            // The cached results are taken out, not just dropped: they are what the listener last
            // saw, and it is given them for comparison. The cache must be empty for results() to
            // include the new matches.
            const auto remembered = std::exchange(m_searchCache, std::nullopt);
            m_orderedCache.reset();
            m_searchRevision.set(m_searchRevision.value() + 1);
            if (remembered && remembered->query == query) {
                const auto fresh = results(query, remembered->filter);
                if (onSearchResultsChanged)
                    onSearchResultsChanged(query, remembered->results, fresh);
            }
        });
}

// Runs off the main thread and therefore opens a connection of its own. A failure or a cancelled
// search gives an empty list. Pinned entries come first by pin time, then the others from new to
// old.
std::vector<ClipboardItem> ClipboardStore::recognizedTextMatches(const QString& dbPath, const QString& query,
                                                                 ClipboardFilter filter, const std::optional<QSet<QUuid>>& window,
                                                                 const std::function<bool()>& cancelled)
{
    auto db = sql::Database::open(dbPath, sql::Database::Mode::readWrite);
    if (!db)
        return {};
    db->exec(QStringLiteral("PRAGMA cache_size=-2048"));
    // SQLite calls this regularly while a query runs, so a long scan can be given up in the middle
    // of a step and not only between rows.
    db->setProgressHandler(1000, cancelled);
    const QString columns = QString::fromUtf8(kJoinedColumns);
    const QString kind = kindClause(filter);
    const bool longQuery = clipboardGraphemeCount(query) > 2;
    QString sql;
    if (longQuery) {
        // The hits in the inner query can include pinned rows, which are sorted out only
        // afterwards. Adding the number of pins to its limit keeps them from taking the places of
        // unpinned hits: with 5 pins it fetches 205. The pinned entries come from the second half
        // with their text, whether they match or not.
        sql = QStringLiteral("SELECT * FROM (\n  SELECT ") + columns + QStringLiteral(", NULL AS recognized, i.rowid AS rid FROM items i\n"
              "    WHERE i.pinned_at IS NULL AND i.rowid IN (\n    SELECT i.rowid FROM item_text_fts f\n"
              "      JOIN item_text t ON t.rowid = f.rowid JOIN items i ON i.id = t.item_id\n    WHERE item_text_fts MATCH ?1 AND ")
              + kind + QStringLiteral("\n    ORDER BY i.rowid DESC\n    LIMIT ") + QString::number(kSearchLimit)
              + QStringLiteral(" + (SELECT COUNT(*) FROM items WHERE pinned_at IS NOT NULL)\n  )\n  UNION ALL\n  SELECT ") + columns
              + QStringLiteral(", t.text AS recognized, i.rowid AS rid\n    FROM items i JOIN item_text t ON t.item_id = i.id\n"
                               "    WHERE i.pinned_at IS NOT NULL AND ")
              + kind + QStringLiteral("\n) ORDER BY pinned_at IS NULL, pinned_at, rid DESC");
    } else {
        // Without the index, the rows read are the pinned ones and those above the window's floor,
        // found as in reload; COALESCE gives 0 when there are fewer than 1000 unpinned entries.
        sql = QStringLiteral("SELECT ") + columns + QStringLiteral(", t.text FROM item_text t JOIN items i ON i.id = t.item_id\nWHERE ")
              + kind + QStringLiteral(" AND (i.pinned_at IS NOT NULL OR i.rowid >= COALESCE(\n"
                                      "  (SELECT rowid FROM items WHERE pinned_at IS NULL ORDER BY rowid DESC LIMIT 1 OFFSET ")
              + QString::number(kWindowUnpinned - 1)
              + QStringLiteral("), 0))\nORDER BY i.pinned_at IS NULL, i.pinned_at, i.rowid DESC");
    }
    auto statement = db->prepare(sql);
    if (!statement)
        return {};
    if (longQuery)
        statement->bind(1, ftsPhrase(query));
    std::vector<ClipboardItem> accepted;
    int unpinned = 0;
    // Pinned entries do not count towards the limit and come first, so stopping at 200 unpinned
    // ones loses none of them.
    while (!cancelled() && unpinned < kSearchLimit && statement->step() == SQLITE_ROW) {
        auto item = decodeClipboardRow(*statement);
        if (!item || (window && !window->contains(item->id)))
            continue;
        const auto recognized = statement->text(7);
        // For a long query the index has already matched the unpinned rows, whose text column is
        // NULL. All other rows are compared here.
        const bool accept = (longQuery && !item->isPinned()) || (recognized && containsFolded(*recognized, query));
        if (!accept)
            continue;
        if (!item->isPinned())
            ++unpinned;
        accepted.push_back(std::move(*item));
    }
    if (cancelled())
        return {};
    return accepted;
}

namespace {

// Two entries with the same key are the same copy.
QString duplicateKey(const ClipboardItem& entry)
{
    // An image is known by its path, the rest by their text. The two separators keep an empty text
    // apart from a missing one.
    const std::optional<QString>& value = entry.kind == ClipboardItem::Kind::image ? entry.imagePath : entry.text;
    return clipboardKindRaw(entry.kind) + (value ? QStringLiteral("\x01") + *value : QStringLiteral("\x02"));
}

} // namespace

// Expired entries are left out first, as the prune in reload would delete them again. The rest go
// in oldest first, because rowids are given in order of insertion and the highest is shown on top.
// Returns the number of entries added.
int ClipboardStore::importItems(std::vector<ClipboardItem> entries)
{
    const double cutoff = now() - m_maxAge;
    std::erase_if(entries, [cutoff](const ClipboardItem& entry) { return !entry.isPinned() && entry.createdAt < cutoff; });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ClipboardItem& a, const ClipboardItem& b) { return a.createdAt < b.createdAt; });
    const int inserted = mergeItems(m_dbPath, std::nullopt, entries);
    reload();
    return inserted;
}

// Feeds a finished list to the merge below, which pulls entries one at a time and so can also take
// them from a source too large to hold in memory.
int ClipboardStore::mergeItems(const QString& dbPath, const std::optional<QString>& imagesDir,
                               const std::vector<ClipboardItem>& entries, bool* committed)
{
    std::size_t at = 0;
    return mergeItems(
        dbPath, imagesDir,
        [&entries, &at]() -> std::optional<ClipboardItem> {
            if (at == entries.size())
                return std::nullopt;
            return entries[at++];
        },
        committed);
}

// Adds entries in a single transaction, leaving out those the database already has. With imagesDir
// given, image files are moved there; without it, paths are stored unchanged. A return of 0 may
// mean failure or only duplicates, and committed tells the two apart.
int ClipboardStore::mergeItems(const QString& dbPath, const std::optional<QString>& imagesDir,
                               const std::function<std::optional<ClipboardItem>()>& next, bool* committed)
{
    if (committed)
        *committed = false;
    // Holds the keys of existing rows and of those added on the way, so duplicates within the
    // incoming entries are found as well.
    QSet<QString> keys;
    if (auto reader = sql::Database::open(dbPath, sql::Database::Mode::readWrite, 5000)) {
        if (auto rows = reader->prepare(QString::fromUtf8(kColumns) + QStringLiteral("FROM items ORDER BY rowid"))) {
            while (rows->step() == SQLITE_ROW)
                if (auto item = decodeClipboardRow(*rows))
                    keys.insert(duplicateKey(*item));
        }
    }
    auto db = sql::Database::open(dbPath, sql::Database::Mode::readWrite, 5000);
    if (!db)
        return 0;
    auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at)\n"
                                             "VALUES(?,?,?,?,?,?,?)"));
    // Pulled before the transaction begins: with nothing to merge no write lock is taken, and that
    // still counts as success.
    std::optional<ClipboardItem> first = next();
    if (!first && insert) {
        if (committed)
            *committed = true;
        return 0;
    }
    if (!insert || db->exec(QStringLiteral("BEGIN")) != SQLITE_OK)
        return 0;
    std::vector<std::pair<QString, QString>> moved; // new path, old path
    std::vector<QString> copied;
    int inserted = 0;
    for (std::optional<ClipboardItem> pulled = std::move(first); pulled; pulled = next()) {
        ClipboardItem& entry = *pulled;
        std::optional<QString> from;
        if (imagesDir && entry.kind == ClipboardItem::Kind::image && entry.imagePath) {
            // The path is rewritten before the duplicate key is made, as the rows in the database
            // name images by their place in this folder. An image that already lies there needs no
            // move, and from stays empty.
            const QString to = *imagesDir + u'/' + QFileInfo(*entry.imagePath).fileName();
            if (to != *entry.imagePath)
                from = entry.imagePath;
            entry.imagePath = to;
            entry.text.reset();
        }
        const QString key = duplicateKey(entry);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        // Another entry's image (or a stray file) has this name: this one takes a new name.
        if (from && QFileInfo::exists(*entry.imagePath)) {
            const QString suffix = QFileInfo(*entry.imagePath).suffix();
            entry.imagePath = *imagesDir + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                            + (suffix.isEmpty() ? QString() : u'.' + suffix);
        }
        // The row first, inside a savepoint, so that a file that cannot be moved takes its row
        // back with it.
        db->exec(QStringLiteral("SAVEPOINT merge_entry"));
        insert->bind(1, clipboardIdText(entry.id));
        insert->bind(2, clipboardKindRaw(entry.kind));
        insert->bind(3, entry.text);
        insert->bind(4, entry.imagePath);
        insert->bind(5, entry.createdAt);
        insert->bind(6, entry.sourceBundleID);
        insert->bind(7, entry.pinnedAt);
        const int result = insert->step();
        insert->reset();
        bool kept = result == SQLITE_DONE;
        if (kept && from) {
            // If the file cannot be moved, for example because its old folder is read-only, a copy
            // will do. The two lists are kept apart because they are undone differently.
            if (QFile::rename(*from, *entry.imagePath))
                moved.emplace_back(*entry.imagePath, *from);
            else if (QFile::copy(*from, *entry.imagePath))
                copied.push_back(*entry.imagePath);
            else
                kept = false;
        }
        // Rolling back to a savepoint leaves it open, so the release that follows is needed in
        // both cases. Only this entry is lost; the ones before it stay in the transaction.
        if (!kept)
            db->exec(QStringLiteral("ROLLBACK TO merge_entry"));
        db->exec(QStringLiteral("RELEASE merge_entry"));
        if (kept)
            ++inserted;
    }
    insert->finalize();
    if (db->exec(QStringLiteral("COMMIT")) != SQLITE_OK) {
        db->exec(QStringLiteral("ROLLBACK"));
        // The rows are gone, so the files follow: moved ones return to their old place, and copies
        // are deleted because their originals were never touched.
        for (const auto& [to, from] : moved)
            QFile::rename(to, from);
        for (const QString& path : copied)
            QFile::remove(path);
        qCWarning(lcClipboardStore) << "merging clipboard entries failed:" << db->errorMessage();
        return 0;
    }
    if (committed)
        *committed = true;
    return inserted;
}

} // namespace kv
