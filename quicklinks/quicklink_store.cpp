/*
 * Keeps the quicklinks in a SQLite table and in a sorted list in memory; lookups and searches read
 * the list, and changes go to the table first. The database may be opened ahead on another thread
 * and handed over through take, opened in the constructor, or made only when first needed. The
 * methods that write call openCreated before they use the connection, and the list is published
 * only after the write succeeded, so a failed write leaves it as it was. A damaged database is
 * moved aside and an empty one takes its place.
 */
#include "quicklinks/quicklink_store.h"

#include "quicklinks/quicklink_destination.h"
#include "platform/store_damage.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>
#include <set>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcQuicklinks, "com.kestrova.quicklinks")

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS quicklinks ("
    "id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, link TEXT NOT NULL, open_with TEXT, icon TEXT, "
    "in_root_search INTEGER NOT NULL DEFAULT 1, pinned_at REAL, created_at REAL NOT NULL, "
    "is_enabled INTEGER NOT NULL DEFAULT 1)";
// A partial index: only pinned rows are in it.
const char* const kCreateIndex =
    "CREATE INDEX IF NOT EXISTS quicklinks_pinned_at ON quicklinks(pinned_at) WHERE pinned_at IS NOT NULL";
// Inserts a new row or overwrites the one with the same id. created_at is missing from the update
// part on purpose of the conflict clause: the stored creation time of an existing row stays as
// first written.
const char* const kUpsert =
    "INSERT INTO quicklinks (id, name, link, open_with, icon, is_enabled, in_root_search, pinned_at, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
    "link = excluded.link, open_with = excluded.open_with, icon = excluded.icon, is_enabled = excluded.is_enabled, "
    "in_root_search = excluded.in_root_search, pinned_at = excluded.pinned_at";
// The column order is what decodeRow reads by number, so both have to change together. No order is
// asked for, as the list is sorted in memory.
const char* const kLoad =
    "SELECT id, name, link, open_with, icon, is_enabled, in_root_search, pinned_at, created_at FROM quicklinks";
const char* const kDelete = "DELETE FROM quicklinks WHERE id = ?";

// Dates are stored as seconds with a fraction: 1500 ms since the epoch becomes 1.5.
double seconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime dateFromSeconds(double value)
{
    // Rounding rather than cutting off gives the stored millisecond back when the product falls
    // just below it, for example 1.0009999 s read as 1001 ms.
    return QDateTime::fromMSecsSinceEpoch(std::llround(value * 1000.0), Qt::UTC);
}

QString trimmedOrNone(const QString& text)
{
    // Blank text comes back empty, which validated then reports as a missing name or link.
    return text.trimmed();
}

// Absent and blank mean the same for an optional field: \"  \" is stored as no value, not as an
// empty string.
std::optional<QString> trimmedOptional(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Owner-only, the write-ahead journal, the table and its index: the first result that failed, or
// SQLITE_OK.
int prepareLibrary(sql::Database& db, const QString& path)
{
    // The file exists by now, as the connection was opened in create mode. This comes before the
    // journal mode is set because SQLite gives the -wal and -shm files the permissions of the
    // database file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // SQLite reads the file lazily, so damage can show up in these first statements although the
    // open succeeded. That is why the result is handed back for the corruption check.
    if (const int result = db.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")); result != SQLITE_OK)
        return result;
    if (const int result = db.exec(QString::fromLatin1(kCreateTable)); result != SQLITE_OK)
        return result;
    // The result is left aside: the index only speeds up lookups, and the library works without
    // it.
    db.exec(QString::fromLatin1(kCreateIndex));
    return SQLITE_OK;
}

QString libraryPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("quicklinks.sqlite3"));
}

// Any thread: the connection with the library made ready and its statements prepared, or the
// failure (the connection is left for the caller to close).
QuicklinkLibraryConnection openLibrary(const QString& path)
{
    QuicklinkLibraryConnection library;
    auto opened = sql::Database::open(path, sql::Database::Mode::readWriteCreate, QuicklinkStore::kBusyTimeoutMs);
    if (!opened) {
        // Corruption is kept apart from other failures because only a corrupt file is set aside
        // later; a locked or unreadable one stays where it is.
        library.corrupt = sql::isCorruption(opened.error());
        qCWarning(lcQuicklinks) << "The quicklinks database could not be opened:" << opened.error();
        return library;
    }
    library.db = std::move(*opened);
    if (const int result = prepareLibrary(library.db, path); result != SQLITE_OK) {
        library.corrupt = sql::isCorruption(result);
        return library;
    }
    // A statement that cannot be prepared stays empty. That is not marked as corruption here;
    // adopt notices it and reports the opening as failed.
    if (auto s = library.db.prepare(QString::fromLatin1(kUpsert)))
        library.upsert = std::move(*s);
    if (auto s = library.db.prepare(QString::fromLatin1(kLoad)))
        library.load = std::move(*s);
    if (auto s = library.db.prepare(QString::fromLatin1(kDelete)))
        library.remove = std::move(*s);
    return library;
}

} // namespace

// Blocks until run has ended, since run uses this object's members on its own thread. run
// therefore has to be called once for each opening, even if take has already given it up; without
// it the wait here would not end.
QuicklinkLibraryOpening::~QuicklinkLibraryOpening()
{
    std::unique_lock lock(m_mutex);
    m_stageChanged.wait(lock, [this] { return m_ran; });
}

// Claims the opening under the lock, does the slow work without it, then publishes the result
// under it again. Once take has given up, run opens nothing and only marks itself as done.
void QuicklinkLibraryOpening::run()
{
    bool opening = false;
    {
        const std::lock_guard lock(m_mutex);
        opening = m_stage == Stage::waiting;
        if (opening)
            m_stage = Stage::running;
    }
    std::optional<QuicklinkLibraryConnection> connection;
    // SQLite here is serialized and its connections are opened with their own mutex: one made
    // on this thread may be used on the store's from then on.
    if (opening && QFileInfo::exists(m_path))
        connection = openLibrary(m_path);
    const std::lock_guard lock(m_mutex);
    if (opening) {
        m_connection = std::move(connection);
        m_stage = Stage::finished;
    }
    // Set in both cases, as the destructor waits for it. Notifying while the lock is held keeps
    // the destructor from going on, and destroying the condition variable, before the call has
    // returned.
    m_ran = true;
    m_stageChanged.notify_all();
}

// Hands the connection over at most once. If run has not begun, the opening is given up and the
// caller opens the file itself, which avoids waiting for a thread that may be busy elsewhere; if
// it is under way, the caller waits for it rather than opening the file a second time.
std::optional<QuicklinkLibraryConnection> QuicklinkLibraryOpening::take()
{
    std::unique_lock lock(m_mutex);
    if (m_stage == Stage::waiting) {
        m_stage = Stage::givenUp;
        return std::nullopt;
    }
    m_stageChanged.wait(lock, [this] { return m_stage != Stage::running; });
    return std::exchange(m_connection, std::nullopt);
}

std::unique_ptr<QuicklinkLibraryOpening> QuicklinkStore::openingAhead(const QString& folder)
{
    return std::unique_ptr<QuicklinkLibraryOpening>(new QuicklinkLibraryOpening(libraryPath(folder)));
}

QuicklinkStore::QuicklinkStore(Options options) : m_options(std::move(options))
{
    m_home = m_options.homeDirectory.isEmpty() ? QDir::homePath() : m_options.homeDirectory;
    QDir().mkpath(m_options.folder);
    m_dbPath = libraryPath(m_options.folder);
    std::optional<QuicklinkLibraryConnection> opened;
    // An opening made for another folder is ignored, as its connection would belong to a different
    // library.
    if (m_options.opening && m_options.opening->path() == m_dbPath) {
        opened = m_options.opening->take();
        qCDebug(lcQuicklinks) << (opened ? "the library was opened ahead" : "the library was not opened ahead");
    }
    if (!opened && m_options.createLater && !QFileInfo::exists(m_dbPath)) {
        // A new library holds nothing, which is what the store shows until it is made.
        m_creationPending = true;
        // Reported as available although no connection exists yet, so that validated lets a first
        // quicklink through; the write that follows then makes the library.
        m_isAvailable.set(true);
        return;
    }
    openOrSetAside(std::move(opened));
}

// Makes the store usable or marks it unavailable. Only corruption leads to a second attempt, on a
// fresh file; after other failures the file is left untouched.
void QuicklinkStore::openOrSetAside(std::optional<QuicklinkLibraryConnection> connection)
{
    // A connection opened ahead counts as this first attempt, its failure too.
    bool opened = connection ? adopt(std::move(*connection)) : openDatabase();
    if (!opened && m_lastOpenCorrupt) {
        // The connection has to be closed before the files are moved, or SQLite would go on
        // working with the moved file. The -wal and -shm files go along, because a leftover
        // journal must not meet the new database.
        closeDatabase();
        // The damaged file goes aside whole, for the user, and an empty store takes its place.
        if (auto aside = setAsideDamagedFile(m_dbPath, QStringLiteral(".corrupt"), {QStringLiteral("-wal"), QStringLiteral("-shm")})) {
            qCWarning(lcQuicklinks) << "the quicklinks database was unreadable and was set aside as" << *aside;
            StoreDamageReport::shared().add(StoreDamage{
                QCoreApplication::translate("StoreDamage", "Quicklinks"), m_dbPath, *aside,
                QCoreApplication::translate("StoreDamage", "Your quicklinks couldn't be read, so Kestrova started with none. ")
                    + damagedDatabaseReason(),
                {}});
            opened = openDatabase();
        } else {
            qCWarning(lcQuicklinks) << "the quicklinks database is unreadable and could not be set aside:" << aside.error();
        }
    }
    m_isAvailable.set(opened);
    // Some statements may have been prepared even though the opening failed as a whole; closing
    // drops them, so later writes find no statement and fail cleanly.
    if (!m_isAvailable.value())
        closeDatabase();
}

QuicklinkStore::~QuicklinkStore()
{
    closeDatabase();
}

QDateTime QuicklinkStore::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Returns work that may run on another thread: it holds a copy of the path and nothing of the
// store, so it does not depend on the store's lifetime. An existing file is left alone. The store
// picks up the result later through openCreated.
std::function<void()> QuicklinkStore::creationWork() const
{
    return [path = m_dbPath] {
        if (QFileInfo::exists(path))
            return;
        auto opened = sql::Database::open(path, sql::Database::Mode::readWriteCreate, kBusyTimeoutMs);
        if (!opened)
            return; // opening it on the main thread reports the failure
        (void)prepareLibrary(*opened, path);
    };
}

void QuicklinkStore::openCreated()
{
    if (!m_creationPending)
        return;
    // Cleared before the attempt, so creation is tried once. If it fails, the store becomes
    // unavailable and later writes report that instead of trying again.
    m_creationPending = false;
    openOrSetAside();
}

bool QuicklinkStore::openDatabase()
{
    return adopt(openLibrary(m_dbPath));
}

bool QuicklinkStore::adopt(QuicklinkLibraryConnection connection)
{
    m_lastOpenCorrupt = connection.corrupt;
    // Statements first: each belongs to the connection, which is closed only after them.
    m_upsert = std::move(connection.upsert);
    m_load = std::move(connection.load);
    m_delete = std::move(connection.remove);
    m_db = std::move(connection.db);
    // A connection counts as opened only with all three statements; with one missing, the store
    // could read but not write, or the other way round.
    return m_upsert && m_load && m_delete;
}

void QuicklinkStore::closeDatabase()
{
    // Statements are finalized before the connection closes, since SQLite refuses to close a
    // connection that still has open statements.
    m_upsert.finalize();
    m_load.finalize();
    m_delete.finalize();
    m_db.close();
}

// Reads the row the load statement stands on. A row without a usable id, name or link gives
// nothing and is skipped by reload, so one bad row does not hide the others; it stays in the
// table.
std::optional<Quicklink> QuicklinkStore::decodeRow() const
{
    const auto idText = m_load.text(0);
    const auto name = m_load.text(1);
    const auto link = m_load.text(2);
    if (!idText || !name || !link)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*idText);
    if (id.isNull())
        return std::nullopt;
    Quicklink q;
    q.id = id;
    q.name = *name;
    q.link = *link;
    q.openWithBundleID = m_load.text(3);
    q.iconSymbol = m_load.text(4);
    q.isEnabled = m_load.integer(5) != 0;
    q.showsInRootSearch = m_load.integer(6) != 0;
    if (!m_load.isNull(7))
        q.pinnedAt = dateFromSeconds(m_load.real(7));
    // A missing creation time becomes the epoch, which keeps the row usable.
    q.createdAt = dateFromSeconds(m_load.isNull(8) ? 0.0 : m_load.real(8));
    return q;
}

// Replaces the list with the rows of the table. It sets the list directly instead of through
// publish, so onChange is not called for a reload.
void QuicklinkStore::reload()
{
    // A library not made yet by anyone holds no rows to read.
    if (m_creationPending && !QFileInfo::exists(m_dbPath))
        return;
    openCreated();
    if (!m_load)
        return;
    std::vector<Quicklink> list;
    while (m_load.step() == SQLITE_ROW)
        if (auto q = decodeRow())
            list.push_back(std::move(*q));
    // Ends the read and makes the statement ready for the next reload. It comes before the memory
    // is released because a running statement still holds pages.
    m_load.reset();
    // The list lives in memory from here on; the pages read to build it need not stay in the
    // connection's cache until the next change, which reads what it needs again.
    sqlite3_db_release_memory(m_db.handle());
    Quicklink::sort(list);
    m_quicklinks.set(std::move(list));
}

std::optional<Quicklink> QuicklinkStore::findQuicklink(const QUuid& id) const
{
    for (const auto& q : list())
        if (q.id == id)
            return q;
    return std::nullopt;
}

// Entry ids have the form \"quicklink:\" followed by the UUID. Another prefix or an unreadable
// UUID gives nothing, as does an id no longer in the list.
std::optional<Quicklink> QuicklinkStore::quicklinkForEntry(const QString& entryID) const
{
    static const QLatin1StringView prefix("quicklink:");
    if (!entryID.startsWith(prefix))
        return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(entryID).mid(prefix.size()));
    if (id.isNull())
        return std::nullopt;
    return findQuicklink(id);
}

// Disabled quicklinks are included with their flag, so the receiver has to look at it. The pin
// time is passed in milliseconds, not in the seconds used by the table.
std::vector<FallbackQuicklink> QuicklinkStore::fallbackQuicklinks() const
{
    std::vector<FallbackQuicklink> links;
    for (const Quicklink& q : list()) {
        std::optional<double> pinned;
        if (q.pinnedAt)
            pinned = double(q.pinnedAt->toMSecsSinceEpoch());
        links.push_back({q.id, q.name, q.link, q.isEnabled, pinned, AppEntry::quicklinkEntry(q.id, q.name, q.symbolName(m_home))});
    }
    return links;
}

std::vector<Quicklink> QuicklinkStore::enabledQuicklinks() const
{
    std::vector<Quicklink> result;
    for (const auto& q : list())
        if (q.isEnabled)
            result.push_back(q);
    return result;
}

// Finds enabled quicklinks whose name contains the query, ignoring case by the user's locale, in
// list order. Spaces and tabs around the query are dropped but those inside count: \" my d \"
// matches \"My Docs\". A blank query gives all enabled quicklinks.
std::vector<Quicklink> QuicklinkStore::search(const QString& query) const
{
    qsizetype start = 0;
    qsizetype end = query.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(query[start]))
        ++start;
    while (end > start && blank(query[end - 1]))
        --end;
    const QString trimmed = query.mid(start, end - start);
    if (trimmed.isEmpty())
        return enabledQuicklinks();
    const QLocale locale;
    const QString folded = locale.toLower(trimmed);
    std::vector<Quicklink> result;
    for (const auto& q : list())
        if (q.isEnabled && locale.toLower(q.name).contains(folded))
            result.push_back(q);
    return result;
}

// Returns the trimmed quicklink or the first rule it breaks. The list to compare names with is
// passed in, because replaceAll checks against a list that is not published yet.
std::expected<Quicklink, QuicklinkError> QuicklinkStore::validated(const Quicklink& quicklink,
                                                                   const std::vector<Quicklink>& against) const
{
    if (!available())
        return std::unexpected(QuicklinkError::storageUnavailable);
    Quicklink q = quicklink;
    q.name = trimmedOrNone(q.name);
    q.link = trimmedOrNone(q.link);
    q.iconSymbol = trimmedOptional(q.iconSymbol);
    q.openWithBundleID = trimmedOptional(q.openWithBundleID);
    if (q.name.isEmpty())
        return std::unexpected(QuicklinkError::emptyName);
    if (q.link.isEmpty())
        return std::unexpected(QuicklinkError::emptyLink);
    if (q.name.contains(QChar(0)) || q.link.contains(QChar(0)))
        return std::unexpected(QuicklinkError::invalidCharacter);
    // A template is accepted without classifying it, as its final link is known only once it is
    // filled in.
    if (!isQuicklinkTemplate(q.link) && !QuicklinkDestination::classify(q.link, m_home))
        return std::unexpected(QuicklinkError::unresolvableLink);
    // Names are unique regardless of case: \"docs\" is refused beside \"Docs\". The entry with the
    // same id is left out, so a quicklink can be saved under its own name or with only its case
    // changed.
    for (const auto& other : against)
        if (other.id != q.id && other.name.compare(q.name, Qt::CaseInsensitive) == 0)
            return std::unexpected(QuicklinkError::duplicateName);
    return q;
}

bool QuicklinkStore::writeRow(const Quicklink& q)
{
    openCreated();
    if (!m_upsert)
        return false;
    // The numbers follow the order of the columns in kUpsert, which differs from the order in the
    // table: is_enabled is 6 and in_root_search is 7.
    m_upsert.bind(1, q.idText());
    m_upsert.bind(2, q.name);
    m_upsert.bind(3, q.link);
    m_upsert.bind(4, q.openWithBundleID);
    m_upsert.bind(5, q.iconSymbol);
    m_upsert.bindInt(6, q.isEnabled ? 1 : 0);
    m_upsert.bindInt(7, q.showsInRootSearch ? 1 : 0);
    m_upsert.bind(8, q.pinnedAt ? std::optional<double>(seconds(*q.pinnedAt)) : std::nullopt);
    m_upsert.bind(9, seconds(q.createdAt));
    const int result = m_upsert.step();
    // Reset whatever the outcome, so that the statement can be bound again and a failed one does
    // not stay active.
    m_upsert.reset();
    if (result != SQLITE_DONE)
        qCWarning(lcQuicklinks) << "A quicklink could not be written:" << result;
    return result == SQLITE_DONE;
}

bool QuicklinkStore::deleteRow(const QUuid& id)
{
    openCreated();
    if (!m_delete)
        return false;
    m_delete.bind(1, quicklinkIDText(id));
    // Deleting an id that is not in the table also ends with SQLITE_DONE and counts as success.
    const int result = m_delete.step();
    m_delete.reset();
    if (result != SQLITE_DONE)
        qCWarning(lcQuicklinks) << "A quicklink could not be deleted:" << result;
    return result == SQLITE_DONE;
}

// Stops when set returns false, without calling onChange.
void QuicklinkStore::publish(std::vector<Quicklink> list)
{
    if (!m_quicklinks.set(std::move(list)))
        return;
    if (onChange) {
        // The copy keeps the function alive while it runs, even if the callback assigns a new
        // onChange.
        const auto callback = onChange;
        callback(m_quicklinks.value());
    }
}

// Writes the row, then swaps the entry with the same id in the list or adds a new one. It does not
// validate; update and duplicate do that first.
std::expected<void, QuicklinkError> QuicklinkStore::persist(const Quicklink& quicklink)
{
    if (!writeRow(quicklink))
        return std::unexpected(QuicklinkError::storageUnavailable);
    std::vector<Quicklink> next;
    next.reserve(list().size() + 1);
    for (const auto& q : list())
        if (q.id != quicklink.id)
            next.push_back(q);
    next.push_back(quicklink);
    Quicklink::sort(next);
    publish(std::move(next));
    return {};
}

std::expected<void, QuicklinkError> QuicklinkStore::update(const Quicklink& quicklink)
{
    // An id that is not in the list counts as success and writes nothing, so an update cannot
    // bring a removed quicklink back.
    if (!findQuicklink(quicklink.id))
        return {};
    auto valid = validated(quicklink, list());
    if (!valid)
        return std::unexpected(valid.error());
    return persist(*valid);
}

std::expected<void, QuicklinkError> QuicklinkStore::remove(const QUuid& id)
{
    if (!deleteRow(id))
        return std::unexpected(QuicklinkError::storageUnavailable);
    std::vector<Quicklink> next;
    for (const auto& q : list())
        if (q.id != id)
            next.push_back(q);
    publish(std::move(next));
    return {};
}

// Finds the first free name, ignoring case: for \"Docs\" with \"docs copy\" taken it gives \"Docs
// Copy 2\". The loop ends because the list of taken names is finite.
QString QuicklinkStore::copyName(const QString& name, const QStringList& existing)
{
    const QLocale locale;
    std::set<QString> folded;
    for (const auto& n : existing)
        folded.insert(locale.toLower(n));
    QString candidate = name + QStringLiteral(" Copy");
    for (int counter = 2; folded.contains(locale.toLower(candidate)); ++counter)
        candidate = name + QStringLiteral(" Copy ") + QString::number(counter);
    return candidate;
}

// The copy gets its own id, a free name and the current time, and starts unpinned. It is validated
// like a new quicklink, so an original whose link no longer resolves cannot be duplicated.
std::expected<Quicklink, QuicklinkError> QuicklinkStore::duplicate(const QUuid& id)
{
    const auto original = findQuicklink(id);
    if (!original)
        return std::unexpected(QuicklinkError::storageUnavailable);
    QStringList names;
    for (const auto& q : list())
        names << q.name;
    Quicklink copy = *original;
    copy.id = QUuid::createUuid();
    copy.name = copyName(original->name, names);
    copy.pinnedAt.reset();
    copy.createdAt = now();
    auto valid = validated(copy, list());
    if (!valid)
        return valid;
    if (auto written = persist(*valid); !written)
        return std::unexpected(written.error());
    return *valid;
}

// Deletes the given quicklinks and writes the new one in a single transaction, so either both
// happen or neither does. The quicklink is stored as given, without passing through validated.
std::expected<void, QuicklinkError> QuicklinkStore::replaceNamesakes(const Quicklink& quicklink,
                                                                     const std::vector<QUuid>& removing)
{
    // Has to come before the transaction: a store whose library is still to be made reports itself
    // available but has no connection to begin on.
    openCreated();
    if (!available() || m_db.exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK)
        return std::unexpected(QuicklinkError::storageUnavailable);
    bool good = true;
    for (const auto& id : removing)
        good = good && deleteRow(id);
    good = good && writeRow(quicklink);
    if (!good || m_db.exec(QStringLiteral("COMMIT")) != SQLITE_OK) {
        // Also needed after a failed COMMIT, which can leave the transaction open and would make
        // the next BEGIN fail.
        m_db.exec(QStringLiteral("ROLLBACK"));
        return std::unexpected(QuicklinkError::storageUnavailable);
    }
    std::vector<Quicklink> next;
    for (const auto& q : list())
        if (q.id != quicklink.id && std::find(removing.begin(), removing.end(), q.id) == removing.end())
            next.push_back(q);
    next.push_back(quicklink);
    Quicklink::sort(next);
    publish(std::move(next));
    return {};
}

// Imports a list in one transaction, either in place of the stored quicklinks or merged into them
// by id. Entries that break a rule are skipped without failing the import, while a failed write
// undoes everything. An empty result can mean either that nothing was accepted or that the import
// failed; only the failed flag tells them apart.
std::vector<Quicklink> QuicklinkStore::replaceAll(const std::vector<Quicklink>& incoming, bool replacing, bool* failed)
{
    bool unused = false;
    bool& failure = failed ? *failed : unused;
    // Assumed until the commit succeeds, so the early returns need not set it.
    failure = true;
    openCreated();
    if (!available())
        return {};
    if (m_db.exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK)
        return {};
    std::vector<Quicklink> working;
    bool good = true;
    if (replacing)
        good = m_db.exec(QStringLiteral("DELETE FROM quicklinks")) == SQLITE_OK;
    else
        working = list();
    std::vector<Quicklink> result;
    for (const auto& q : incoming) {
        // Catches a failed delete or the failed write of the previous entry; a failure of the last
        // entry is caught after the loop.
        if (!good) {
            m_db.exec(QStringLiteral("ROLLBACK"));
            return {};
        }
        // Checked against the entries accepted so far, so of two incoming names that differ only
        // in case the first one wins. When replacing, the old names no longer count.
        auto valid = validated(q, working);
        if (!valid)
            continue;
        good = writeRow(*valid);
        // The accepted version takes the place of an entry with the same id, which keeps working
        // in step with what the upsert did to the table.
        std::erase_if(working, [&](const Quicklink& w) { return w.id == valid->id; });
        working.push_back(*valid);
        result.push_back(*valid);
    }
    if (good && m_db.exec(QStringLiteral("COMMIT")) == SQLITE_OK) {
        failure = false;
        Quicklink::sort(working);
        publish(std::move(working));
        return result;
    }
    m_db.exec(QStringLiteral("ROLLBACK"));
    return {};
}

// Keeps the first entry of each id and the order of the list; insert reports false for an id
// already seen.
std::vector<Quicklink> QuicklinkStore::uniqueByID(const std::vector<Quicklink>& list)
{
    std::set<QUuid> seen;
    std::vector<Quicklink> result;
    for (const auto& q : list)
        if (seen.insert(q.id).second)
            result.push_back(q);
    return result;
}

} // namespace kv
