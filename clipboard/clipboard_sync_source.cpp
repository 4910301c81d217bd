/*
 * Lists one kind of clipboard history entry as keyed, versioned records for sync, and writes
 * arriving records back to the history database. A listing, by versions or digests, groups the
 * rows by content key and keeps them in m_held; payloads are then served from that last listing,
 * so a listing has to come first. Arrivals go the other way: payloads are decoded beside a fresh
 * listing, plan matches them to local rows, applyBatch writes the image files and one transaction,
 * and the keys that failed are returned. The database and file work sits in functions that take
 * paths and values instead of members, so it can run on a worker while m_held and m_digested stay
 * with the caller.
 */
#include "clipboard/clipboard_sync_source.h"

#include "core/sqlite.h"
#include "clipboard/clipboard_capture.h"
#include "clipboard/clipboard_derivatives.h"
#include "clipboard/clipboard_store.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/whole_save_file.h"
#include "sync/sync_records.h"

#include <QCoroFuture>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcClipboardSync, "com.kestrova.CloudSync")

const char* const kUpsert = "INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at)\n"
                            "VALUES(?,?,?,?,?,?,?)\n"
                            "ON CONFLICT(id) DO UPDATE SET\n"
                            "  created_at = excluded.created_at, pinned_at = excluded.pinned_at";

// The shortest text that reads back as the same number, always with a fraction part, written
// at `out` (room for 64 characters); answers the end.
char* writeShortestDecimal(double value, char* out)
{
    // The limit of 62 keeps two characters of the caller's 64 free for the ".0" added below.
    const auto [end, error] = std::to_chars(out, out + 62, value);
    if (error != std::errc())
        return out;
    // A whole number comes out bare, so 5 becomes "5" and then "5.0". Text that already has a
    // point or an exponent, or spells an infinity or a NaN, is left as it is.
    const std::string_view text(out, std::size_t(end - out));
    if (text.find_first_of(".e") != std::string_view::npos || text.find("inf") != std::string_view::npos
        || text.find("nan") != std::string_view::npos)
        return end;
    end[0] = '.';
    end[1] = '0';
    return end + 2;
}

// Deletes and upserts in one transaction and answers the image paths of the deleted rows, or
// nothing when no change was kept. The files themselves are left to applyBatch, which may remove
// them only once the commit has succeeded.
std::optional<QStringList> commitBatch(const std::vector<ClipboardItem>& batch, const std::set<QUuid>& deletedIDs, const QString& dbPath,
                                       const QString& imagesDir, const std::map<QUuid, QString>& storedIDs)
{
    // A row another program wrote keeps its id as that program wrote it.
    const auto idText = [&storedIDs](const QUuid& id) {
        const auto stored = storedIDs.find(id);
        return stored != storedIDs.end() ? stored->second : clipboardIdText(id);
    };
    auto db = sql::Database::open(dbPath, sql::Database::Mode::readWrite, 5000);
    if (!db)
        return std::nullopt;
    // Takes the write lock at the start, so that the transaction cannot read first and then fail
    // to become a writer halfway through.
    if (db->exec(QStringLiteral("BEGIN IMMEDIATE")) != SQLITE_OK)
        return std::nullopt;
    // The statements are local to this closure, so they are gone before the COMMIT or ROLLBACK
    // below runs.
    const auto work = [&]() -> std::optional<QStringList> {
        QStringList removedImages;
        auto remove = db->prepare(QStringLiteral("DELETE FROM items WHERE id = ? RETURNING image_path"));
        if (!remove)
            return std::nullopt;
        for (const QUuid& id : deletedIDs) {
            remove->bind(1, idText(id));
            int result = SQLITE_ERROR;
            // Stepped until done, as RETURNING hands out a row for the deleted entry. An id that
            // is no longer there gives no row and still counts as success. A path outside the
            // images folder is not reported, so its file is left alone.
            while ((result = remove->step()) == SQLITE_ROW)
                if (auto path = remove->text(0); path && path->startsWith(imagesDir + u'/'))
                    removedImages << *path;
            remove->reset();
            if (result != SQLITE_DONE)
                return std::nullopt;
        }
        // For an id already present only the two dates change; its text, image path and source app
        // stay as stored.
        auto upsert = db->prepare(QString::fromUtf8(kUpsert));
        if (!upsert)
            return std::nullopt;
        for (const ClipboardItem& entry : batch) {
            upsert->bind(1, idText(entry.id));
            upsert->bind(2, clipboardKindRaw(entry.kind));
            upsert->bind(3, entry.text);
            upsert->bind(4, entry.imagePath);
            upsert->bind(5, entry.createdAt);
            upsert->bind(6, entry.sourceBundleID);
            upsert->bind(7, entry.pinnedAt);
            const int result = upsert->step();
            upsert->reset();
            if (result != SQLITE_DONE)
                return std::nullopt;
        }
        // Listings go by rowid, so a row that arrives with an older date has to be moved among its
        // neighbours. With dates 10 and 30 at rowids 1 and 2, an arrival dated 20 gets rowid 3;
        // the rows from 20 on are then moved in date order, 20 to rowid 4 and 30 to rowid 5, which
        // leaves 10, 20, 30.
        if (!batch.empty()) {
            const double earliest = std::min_element(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
                                        return a.createdAt < b.createdAt;
                                    })->createdAt;
            auto later = db->prepare(QStringLiteral("SELECT id FROM items WHERE created_at >= ? ORDER BY created_at, rowid"));
            if (!later)
                return std::nullopt;
            later->bind(1, earliest);
            // The ids are collected before any rowid changes, since updating the rows during the
            // scan could make it meet a moved row again.
            QStringList ids;
            int result = SQLITE_ERROR;
            while ((result = later->step()) == SQLITE_ROW)
                ids << later->text(0).value_or(QString());
            if (result != SQLITE_DONE)
                return std::nullopt;
            later->finalize();
            // The maximum is worked out anew for each row, so every move lands behind the one
            // before it.
            auto toEnd = db->prepare(QStringLiteral("UPDATE items SET rowid = (SELECT COALESCE(MAX(rowid), 0) + 1 FROM items) WHERE id = ?"));
            if (!toEnd)
                return std::nullopt;
            for (const QString& id : ids) {
                toEnd->bind(1, id);
                const int moved = toEnd->step();
                toEnd->reset();
                if (moved != SQLITE_DONE)
                    return std::nullopt;
            }
        }
        return removedImages;
    };
    auto removed = work();
    // A failed step and a failed COMMIT end alike: everything is rolled back and the caller treats
    // the whole batch as not applied.
    if (!removed || db->exec(QStringLiteral("COMMIT")) != SQLITE_OK) {
        db->exec(QStringLiteral("ROLLBACK"));
        return std::nullopt;
    }
    return removed;
}

// The worker halves, as plain functions: g++ 12 mishandles closures with initialised captures
// made inside a coroutine.
// Handed over behind a pointer: a future gives out copies of its result, and a copy of ten
// thousand rows costs as much as reading them.
QFuture<std::shared_ptr<std::optional<ClipboardSyncSource::Rows>>> readRowsOnWorker(ClipboardItem::Kind kind, QString dbPath, QString imagesDir,
                                                                                   std::vector<QString> known)
{
    return futureOffMain([kind, dbPath, imagesDir, known = std::move(known)] {
        return std::make_shared<std::optional<ClipboardSyncSource::Rows>>(ClipboardSyncSource::readRows(kind, dbPath, imagesDir, known));
    });
}

// What an arrival needs before planning: the local rows, empty when the database could not be
// read, and the payloads by key. A payload that did not decode is missing from the writes and is
// not reported as failed.
struct Decoded {
    std::optional<ClipboardSyncSource::Rows> rows;
    std::map<QString, ClipboardSyncSource::Payload> writes;
};

// The arguments are taken and captured by value, because the work may still be running after the
// caller's own objects are gone. The rows are read after decoding, which keeps the listing as
// fresh as possible for plan.
QFuture<Decoded> decodeOnWorker(ClipboardItem::Kind kind, QString dbPath, QString imagesDir, std::map<QString, QByteArray> upserts)
{
    return futureOffMain([kind, dbPath, imagesDir, upserts] {
        Decoded decoded;
        for (const auto& [key, bytes] : upserts)
            if (auto payload = ClipboardSyncSource::decodePayload(bytes))
                decoded.writes.emplace(key, std::move(*payload));
        decoded.rows = ClipboardSyncSource::readRows(kind, dbPath, imagesDir);
        return decoded;
    });
}

// The picture is read here and not in payloadSource, which keeps file reading off the calling
// thread. An image that cannot be read gives no payload at all, never one without its picture.
QFuture<std::optional<QByteArray>> encodeOnWorker(ClipboardSyncSource::Payload payload, std::optional<QString> imagePath)
{
    return futureOffMain([payload, imagePath]() mutable -> std::optional<QByteArray> {
        if (imagePath) {
            payload.image = readRegularFile(*imagePath, kCaptureImageBytes);
            if (!payload.image)
                return std::nullopt;
        }
        return ClipboardSyncSource::encodePayload(payload);
    });
}

QFuture<std::set<QUuid>> applyOnWorker(std::vector<ClipboardItem> entries, std::map<QString, QByteArray> images, std::set<QUuid> deleted,
                                       QString dbPath, QString imagesDir, std::map<QUuid, QString> storedIDs)
{
    return futureOffMain([entries, images, deleted, dbPath, imagesDir, storedIDs] {
        return ClipboardSyncSource::applyBatch(entries, images, deleted, dbPath, imagesDir, storedIDs);
    });
}


} // namespace

// The store is held by reference and has to outlive this object. An empty isActive counts as
// switched on.
ClipboardSyncSource::ClipboardSyncSource(ClipboardItem::Kind kind, ClipboardStore& store, std::function<bool()> isActive)
    : m_kind(kind), m_store(store), m_isActive(std::move(isActive))
{
}

SyncSourceID ClipboardSyncSource::id() const
{
    return m_kind == ClipboardItem::Kind::image ? SyncSourceID::clipboardImages : SyncSourceID::clipboardText;
}

bool ClipboardSyncSource::active() const
{
    return (!m_isActive || m_isActive()) && m_store.isOpen();
}

bool ClipboardSyncSource::isReady() const
{
    return active();
}

// The item list is dropped and not filtered by kind, so the callback can also run for a change
// that concerns the other kind; the next listing shows whether a version differs.
Subscription ClipboardSyncSource::observeChanges(std::function<void()> callback)
{
    return m_store.observeItems([callback = std::move(callback)](const std::vector<ClipboardItem>&) { callback(); });
}

// Optional fields are left out when unset, not written as null; decodePayload reads both as unset.
// The picture travels as Base64 text because JSON has no binary type.
QByteArray ClipboardSyncSource::encodePayload(const Payload& payload)
{
    QJsonObject object{{QStringLiteral("copiedAt"), payload.copiedAt}};
    if (payload.text)
        object.insert(QStringLiteral("text"), *payload.text);
    if (payload.image)
        object.insert(QStringLiteral("image"), QString::fromLatin1(payload.image->toBase64()));
    if (payload.pinnedAt)
        object.insert(QStringLiteral("pinnedAt"), *payload.pinnedAt);
    if (payload.sourceBundleID)
        object.insert(QStringLiteral("sourceBundleID"), *payload.sourceBundleID);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Only copiedAt is required. An optional field of the wrong type rejects the whole payload instead
// of being dropped, so a damaged record is not stored in part.
std::optional<ClipboardSyncSource::Payload> ClipboardSyncSource::decodePayload(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Payload payload;
    const QJsonValue copiedAt = object.value(QStringLiteral("copiedAt"));
    if (!copiedAt.isDouble())
        return std::nullopt;
    payload.copiedAt = copiedAt.toDouble();
    // Answers false only for a value of the wrong type; an absent or null one succeeds and leaves
    // the target unset.
    const auto optionalText = [&](const char* name, std::optional<QString>& into) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString())
            return false;
        into = value.toString();
        return true;
    };
    if (!optionalText("text", payload.text) || !optionalText("sourceBundleID", payload.sourceBundleID))
        return std::nullopt;
    if (const QJsonValue pinned = object.value(QStringLiteral("pinnedAt")); !pinned.isUndefined() && !pinned.isNull()) {
        if (!pinned.isDouble())
            return std::nullopt;
        payload.pinnedAt = pinned.toDouble();
    }
    if (const QJsonValue image = object.value(QStringLiteral("image")); !image.isUndefined() && !image.isNull()) {
        if (!image.isString())
            return std::nullopt;
        // Decoding is strict: a character outside the alphabet rejects the payload, where the
        // default would skip it and yield different bytes. Characters beyond Latin-1 have become
        // '?' by then and are refused the same way.
        auto decoded = QByteArray::fromBase64Encoding(image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        payload.image = *decoded;
    }
    return payload;
}

// The id as the database holds it. storedID is filled only when that text differs from the usual
// written form, which spares most rows a string.
QString ClipboardSyncSource::Row::idText() const
{
    return storedID.isNull() ? clipboardIdText(id) : storedID;
}

// Digests both dates as text with a zero byte between them, so that the end of one cannot run into
// the start of the next. Created at 5 and not pinned gives "5.0", the zero byte, then "0.0". The
// buffer fits two numbers of 64 characters and the separator, 129 in all.
QString ClipboardSyncSource::rowVersion(const Row& row)
{
    char text[130];
    char* end = writeShortestDecimal(row.createdAt, text);
    *end++ = '\0';
    end = writeShortestDecimal(row.pinnedAt.value_or(0), end);
    return sha256Hex(QByteArrayView(text, end - text));
}

// m_ends holds where each key's rows stop in m_rows. With ends 2 and 5, index 0 covers rows 0 and
// 1, and index 1 starts at 2 and takes 5 - 2 = 3 rows. The index must be below the number of keys.
std::span<const ClipboardSyncSource::Row> ClipboardSyncSource::Rows::rows(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::span<const Row>(m_rows).subspan(begin, m_ends[index] - begin);
}

// A binary search, which depends on readRows leaving m_keys sorted. An unknown key gives an empty
// span, which must not be passed to representativeRow.
std::span<const ClipboardSyncSource::Row> ClipboardSyncSource::Rows::find(const QString& key) const
{
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (it == m_keys.end() || *it != key)
        return {};
    return rows(std::size_t(it - m_keys.begin()));
}

// Picks the row that speaks for a key several rows share: the last pinned one, or the last of all
// when none is pinned. For pinned, pinned, unpinned it is the second. The span must not be empty.
// Listing, sending and planning all choose through here, so they agree on the row.
const ClipboardSyncSource::Row& ClipboardSyncSource::representativeRow(std::span<const Row> rows)
{
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (it->pinnedAt)
            return *it;
    return rows.back();
}

// makeItem appends an accepted name to the images folder, so it has to be a plain file name. The
// length check admits only the 36-character form of the id, without braces, and an all-zero id is
// refused because it reads as null.
bool ClipboardSyncSource::isImageName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".png")))
        return false;
    const QString stem = name.chopped(4);
    return stem.size() == 36 && !QUuid::fromString(stem).isNull();
}

// The key comes from content and not from the row's id, so equal texts in different rows or
// databases share one. An image is known by its file name alone, as the folder may differ between
// machines.
std::optional<QString> ClipboardSyncSource::itemKey(ClipboardItem::Kind kind, const ClipboardItem& entry, const QString& imagesDir)
{
    if (entry.kind != kind)
        return std::nullopt;
    if (kind == ClipboardItem::Kind::text)
        return entry.text ? std::optional(sha256Hex(entry.text->toUtf8())) : std::nullopt;
    if (kind != ClipboardItem::Kind::image || !entry.imagePath || !entry.imagePath->startsWith(imagesDir + u'/'))
        return std::nullopt;
    const QString name = entry.imagePath->mid(entry.imagePath->lastIndexOf(u'/') + 1);
    return isImageName(name) ? std::optional(name) : std::nullopt;
}

namespace {

// The digest a text entry's key is the hex of, from the bytes the history stores: the stored
// bytes when they are valid UTF-8 (the common case, digested as they are), else the text that
// decoding makes of them (invalid sequences replaced, a leading byte order mark dropped), as
// the history hands it out.
Sha256Digest textDigest(QByteArrayView stored)
{
    static constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
    // Either way the digest has to equal the one itemKey takes from the decoded text; otherwise
    // payloadSource would find that a listed key no longer matches its entry.
    if (QUtf8StringView(stored).isValidUtf8() && !stored.startsWith(kByteOrderMark))
        return sha256Digest(stored);
    return sha256Digest(QString::fromUtf8(stored).toUtf8());
}

} // namespace

QString ClipboardSyncSource::textKey(QByteArrayView stored)
{
    return hexString(textDigest(stored));
}

// Answers a null id for text that is no id, which readRows takes as a reason to skip the row.
QUuid ClipboardSyncSource::rowID(QByteArrayView stored)
{
    // The history writes the 36-character form: read here without the general parser, which
    // takes longer than the rest of a row's listing. Any other text goes to that parser.
    static constexpr auto kNibbles = [] {
        // Characters that are not hex digits stay at -1, whose sign bit is what the check after
        // the loop looks for.
        std::array<signed char, 256> table{};
        table.fill(-1);
        for (int c = '0'; c <= '9'; ++c)
            table[std::size_t(c)] = static_cast<signed char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            table[std::size_t(c)] = static_cast<signed char>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            table[std::size_t(c)] = static_cast<signed char>(c - 'A' + 10);
        return table;
    }();
    // Where each byte's two digits start.
    static constexpr std::array<unsigned char, 16> kDigits{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    if (stored.size() == 36 && stored[8] == '-' && stored[13] == '-' && stored[18] == '-' && stored[23] == '-') {
        // Read as unsigned, since a byte of 0x80 or more would be a negative table index where
        // char is signed.
        const auto* text = reinterpret_cast<const unsigned char*>(stored.data());
        unsigned char bytes[16];
        int invalid = 0;
        for (std::size_t i = 0; i < kDigits.size(); ++i) {
            const int high = kNibbles[text[kDigits[i]]];
            const int low = kNibbles[text[kDigits[i] + 1]];
            // One negative digit makes the whole accumulated value negative, so a single test
            // after the loop covers all 32 digits. For a valid pair such as "3f" the byte is 3 <<
            // 4 | 15 = 63.
            invalid |= high | low;
            bytes[i] = static_cast<unsigned char>(high << 4 | low);
        }
        if (invalid >= 0)
            return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
    }
    return QUuid::fromString(QUtf8StringView(stored));
}

// Looks only at the length and for lower-case letters, and is meant for text rowID has already
// accepted. An id in lower case is not in the written form, so readRows keeps its exact text for
// later statements to match.
bool ClipboardSyncSource::isWrittenForm(QByteArrayView stored)
{
    if (stored.size() != 36)
        return false;
    return std::none_of(stored.begin(), stored.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::optional<ClipboardSyncSource::Rows> ClipboardSyncSource::readRows(ClipboardItem::Kind kind, const QString& dbPath, const QString& imagesDir,
                                                                       const std::vector<QString>& known)
{
    // Read only: every pass lists the history, and a reader has nothing to write back. Only
    // the columns a key and a version take, of the rows of one kind.
    auto db = sql::Database::open(dbPath, sql::Database::Mode::readOnly, 5000);
    if (!db)
        return std::nullopt;
    const bool texts = kind == ClipboardItem::Kind::text;
    // Rowid order decides which row is a key's last, and so which one representativeRow picks.
    auto statement = db->prepare(texts ? QStringLiteral("SELECT id, text, created_at, pinned_at FROM items WHERE kind = ?1 ORDER BY rowid")
                                       : QStringLiteral("SELECT id, image_path, created_at, pinned_at FROM items WHERE kind = ?1 ORDER BY rowid"));
    if (!statement)
        return std::nullopt;
    statement->bind(1, clipboardKindRaw(kind));
    sqlite3_stmt* const row = statement->handle();
    // The view points into memory SQLite owns and is good only until the next step, so whatever is
    // kept from it has to be copied or digested within the same turn of the loop.
    const auto column = [row](int index) {
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(row, index)), sqlite3_column_bytes(row, index));
    };
    // Gathered flat, then grouped by key in one sort: a text's key is the hex of its digest, so
    // the digests' byte order is the keys' order, and each distinct key's text is made once.
    struct Read {
        Sha256Digest digest; // of a text
        QString name;        // of an image
        Row row;
    };
    std::vector<Read> read;
    // The last listing's key count is only a guess at the size; more rows than that simply make
    // the vector grow.
    read.reserve(known.size());
    int result = SQLITE_ERROR;
    while ((result = statement->step()) == SQLITE_ROW) {
        // The types are asked before any text is fetched, because fetching can convert the value
        // and leave its reported type undefined.
        if (sqlite3_column_type(row, 0) == SQLITE_NULL || sqlite3_column_type(row, 1) == SQLITE_NULL)
            continue;
        const QUuid id = rowID(column(0));
        if (id.isNull())
            continue;
        Read entry;
        if (texts) {
            entry.digest = textDigest(column(1));
        } else {
            // A stand-alone item lets itemKey apply the same rules here as when a payload is sent.
            // An image outside the folder or with another kind of name is not listed.
            ClipboardItem item;
            item.kind = kind;
            item.imagePath = QString::fromUtf8(column(1));
            auto key = itemKey(kind, item, imagesDir);
            if (!key)
                continue;
            entry.name = std::move(*key);
        }
        const double createdAt = sqlite3_column_double(row, 2);
        const std::optional<double> pinnedAt = sqlite3_column_type(row, 3) == SQLITE_NULL ? std::nullopt
                                                                                             : std::optional(sqlite3_column_double(row, 3));
        entry.row = Row{id, createdAt, pinnedAt, isWrittenForm(column(0)) ? QString() : QString::fromUtf8(column(0))};
        read.push_back(std::move(entry));
    }
    // A scan that broke off gives nothing, not the rows read so far: the missing ones would look
    // like deletions.
    if (result != SQLITE_DONE)
        return std::nullopt;
    // By key, and a key's rows in the order read; a text's digest first by its leading bytes,
    // kept beside its index where the sort finds them without a second look.
    struct Place {
        std::uint64_t lead = 0;
        std::uint32_t index = 0;
    };
    std::vector<Place> order(read.size());
    // Read as big-endian, the first eight bytes compare as a number just as they do byte by byte.
    // Images all get 0, so their names alone decide.
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = Place{texts ? qFromBigEndian<std::uint64_t>(read[i].digest.data()) : 0, i};
    std::sort(order.begin(), order.end(), [texts, &read](const Place& a, const Place& b) {
        if (a.lead != b.lead)
            return a.lead < b.lead;
        const int c = texts ? std::memcmp(read[a.index].digest.data(), read[b.index].digest.data(), read[a.index].digest.size())
                            : read[a.index].name.compare(read[b.index].name);
        // std::sort does not keep equal elements in order, so the index does: rows of one key stay
        // in the order they were read.
        return c != 0 ? c < 0 : a.index < b.index;
    });
    const auto sameKey = [texts, &read](const Place& a, const Place& b) {
        return texts ? a.lead == b.lead && read[a.index].digest == read[b.index].digest : read[a.index].name == read[b.index].name;
    };
    // Most texts were listed last time too: their keys are the texts made then.
    auto textKeyOf = [&known, previous = known.cbegin(), hex = Sha256HexBuffer()](const Sha256Digest& digest) mutable {
        const QStringView key = hexString(digest, hex);
        while (previous != known.cend() && *previous < key)
            ++previous;
        return previous != known.cend() && *previous == key ? *previous : key.toString();
    };
    Rows rows;
    rows.m_rows.reserve(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Read& entry = read[order[i].index];
        // A new key closes the group before it. Sorted keys a, a, b record end 2 when b appears,
        // and the step after the loop adds 3.
        if (i == 0 || !sameKey(order[i - 1], order[i])) {
            if (i != 0)
                rows.m_ends.push_back(rows.m_rows.size());
            rows.m_keys.push_back(texts ? textKeyOf(entry.digest) : entry.name);
        }
        rows.m_rows.push_back(entry.row);
    }
    // Closes the last group, so that there are as many ends as keys; with no rows both stay empty.
    if (!order.empty())
        rows.m_ends.push_back(rows.m_rows.size());
    return rows;
}

// Makes the given rows the listing that payloadSource answers from, and derives one version per
// key from its representative row.
std::map<QString, QString> ClipboardSyncSource::remember(Rows rows)
{
    m_held = std::move(rows);
    std::map<QString, QString> versions;
    std::vector<Digested> digested;
    digested.reserve(m_held.size());
    // A version is the digest of its row's two dates: a key whose row kept both dates to the
    // bit keeps the version made last time. Both lists are in key order, walked side by side.
    const auto bits = [](double value) { return std::bit_cast<quint64>(value); };
    const auto sameDates = [&bits](const Row& row, const Digested& before) {
        return bits(row.createdAt) == bits(before.createdAt) && row.pinnedAt.has_value() == before.pinnedAt.has_value()
               && (!row.pinnedAt || bits(*row.pinnedAt) == bits(*before.pinnedAt));
    };
    auto previous = m_digested.cbegin();
    for (std::size_t index = 0; index < m_held.size(); ++index) {
        const QString& key = m_held.key(index);
        const Row& row = representativeRow(m_held.rows(index));
        while (previous != m_digested.cend() && previous->key < key)
            ++previous;
        const bool reusable = previous != m_digested.cend() && previous->key == key && sameDates(row, *previous);
        const QString version = reusable ? previous->version : rowVersion(row);
        // In key order: each version goes at the end without a search.
        versions.emplace_hint(versions.end(), key, version);
        digested.push_back(Digested{key, row.createdAt, row.pinnedAt, version});
    }
    // Replaced only after the loop, which was still walking the old list.
    m_digested = std::move(digested);
    return versions;
}

// Reads on the calling thread. An inactive source, an unreadable database and an empty history all
// give an empty map here, while digests answers nothing for the first two.
std::map<QString, QString> ClipboardSyncSource::versions()
{
    if (!active())
        return {};
    auto rows = readRows(m_kind, m_store.dbPath(), m_store.imagesDir());
    return rows ? remember(std::move(*rows)) : std::map<QString, QString>{};
}

QCoro::Task<std::optional<std::map<QString, QString>>> ClipboardSyncSource::digests()
{
    if (!active())
        co_return std::nullopt;
    // The keys of the last listing are passed as a copy, already in the order readRows needs to
    // reuse their strings.
    auto reading = readRowsOnWorker(m_kind, m_store.dbPath(), m_store.imagesDir(), m_held.m_keys);
    const auto rows = co_await reading;
    // Kept as it was when the database cannot be read: nothing is taken for deleted.
    if (!*rows)
        co_return std::nullopt;
    // The rows are moved out of the shared result, which nothing else reads afterwards.
    co_return remember(std::move(**rows));
}

// The entry behind a key as the last listing saw it; nothing when it changed since.
std::optional<std::pair<ClipboardItem, ClipboardSyncSource::Payload>> ClipboardSyncSource::payloadSource(const QString& key)
{
    if (!active())
        return std::nullopt;
    const auto held = m_held.find(key);
    if (held.empty())
        return std::nullopt;
    const Row& row = representativeRow(held);
    // Looked up by the text the row was stored under, as an id written by another program may
    // differ in form.
    auto entry = m_store.itemWithStoredID(row.idText());
    // The listed version stands for these dates, so an entry with other dates would be sent under
    // a version that is not its own. The next listing picks up the change.
    if (!entry || entry->createdAt != row.createdAt || entry->pinnedAt != row.pinnedAt)
        return std::nullopt;
    // Catches a row whose content changed while its dates stayed the same.
    if (itemKey(m_kind, *entry, m_store.imagesDir()) != key)
        return std::nullopt;
    Payload payload;
    payload.text = entry->text;
    payload.copiedAt = entry->createdAt;
    payload.pinnedAt = entry->pinnedAt;
    payload.sourceBundleID = entry->sourceBundleID;
    return std::pair{std::move(*entry), std::move(payload)};
}

// Blocks the calling thread until the worker has finished; payloadFor is the form that suspends
// instead.
std::optional<QByteArray> ClipboardSyncSource::payload(const QString& key)
{
    auto source = payloadSource(key);
    if (!source)
        return std::nullopt;
    return encodeOnWorker(source->second, m_kind == ClipboardItem::Kind::image ? source->first.imagePath : std::nullopt).result();
}

// The key is taken by value, since a reference could dangle once the coroutine has suspended.
QCoro::Task<std::optional<QByteArray>> ClipboardSyncSource::payloadFor(QString key)
{
    auto source = payloadSource(key);
    if (!source)
        co_return std::nullopt;
    auto encoding = encodeOnWorker(source->second, m_kind == ClipboardItem::Kind::image ? source->first.imagePath : std::nullopt);
    auto bytes = co_await encoding;
    // Asked again because the history may have been switched off while the picture was read and
    // encoded; the bytes are then dropped.
    if (!active())
        co_return std::nullopt;
    co_return bytes;
}

// Builds the entry to store, or nothing when the payload does not belong to its key. The id of an
// existing row is kept so that the upsert updates it; otherwise a fresh id makes a new row.
std::optional<ClipboardItem> ClipboardSyncSource::makeItem(const QString& key, const Payload& payload, const std::optional<QUuid>& existing) const
{
    ClipboardItem entry;
    entry.kind = m_kind;
    if (m_kind == ClipboardItem::Kind::text) {
        // The text is digested again, so a payload holding anything but the key's own text is
        // refused.
        if (!payload.text || sha256Hex(payload.text->toUtf8()) != key)
            return std::nullopt;
        entry.text = payload.text;
    } else {
        // A payload without a picture will do only for a row already here, where just the dates
        // are to change.
        if (!isImageName(key) || (!existing && !payload.image))
            return std::nullopt;
        entry.imagePath = m_store.imagesDir() + u'/' + key;
    }
    entry.id = existing.value_or(QUuid::createUuid());
    entry.createdAt = payload.copiedAt;
    entry.pinnedAt = payload.pinnedAt;
    entry.sourceBundleID = payload.sourceBundleID;
    return entry;
}

ClipboardSyncSource::Plan ClipboardSyncSource::plan(const std::map<QString, Payload>& writes, const std::set<QString>& removals,
                                                    const Rows& rows) const
{
    Plan plan;
    for (const auto& [key, payload] : writes) {
        std::optional<QUuid> existing;
        // When several rows share the key only the representative one is updated; the others keep
        // their dates.
        if (const auto local = rows.find(key); !local.empty()) {
            const Row& row = representativeRow(local);
            existing = row.id;
            // Without the stored spelling the statements would look for an id text that is not in
            // the table: a delete would match nothing, and an upsert would add a second row.
            if (!row.storedID.isNull())
                plan.storedIDs[row.id] = row.storedID;
        }
        auto entry = makeItem(key, payload, existing);
        if (!entry)
            continue; // skipped for good: the payload does not fit its key
        // Bytes are planned only for new rows, so an existing picture is not overwritten. The
        // picture is surely set here, since makeItem refuses a new image without one.
        if (!existing && entry->imagePath)
            plan.images[*entry->imagePath] = *payload.image;
        plan.keyOf[entry->id] = key;
        plan.entries.push_back(std::move(*entry));
    }
    // Every row of the key goes, not just the representative one, as a remaining duplicate would
    // list the key again. A key with no rows here needs no work and is not a failure.
    for (const QString& key : removals)
        for (const Row& row : rows.find(key)) {
            plan.deleted.insert(row.id);
            plan.keyOf[row.id] = key;
            if (!row.storedID.isNull())
                plan.storedIDs[row.id] = row.storedID;
        }
    return plan;
}

// Turns row ids back into the keys that sync knows. Several failed rows of one key give that key
// once.
std::set<QString> ClipboardSyncSource::keysOf(const std::set<QUuid>& failed, const Plan& plan) const
{
    std::set<QString> keys;
    for (const QUuid& id : failed)
        if (const auto it = plan.keyOf.find(id); it != plan.keyOf.end())
            keys.insert(it->second);
    return keys;
}

// The blocking form. Answers the keys that were not applied: all of them when the source is
// inactive or the rows cannot be read, in which case nothing has been written.
std::set<QString> ClipboardSyncSource::apply(const SyncChanges& changes)
{
    if (!active())
        return changes.keys();
    const Decoded decoded = decodeOnWorker(m_kind, m_store.dbPath(), m_store.imagesDir(), changes.upserts).result();
    if (!decoded.rows)
        return changes.keys();
    const Plan planned = plan(decoded.writes, changes.deletions, *decoded.rows);
    auto batch = m_store.beginRemoteBatch();
    const auto failed = applyBatch(planned.entries, planned.images, planned.deleted, m_store.dbPath(), m_store.imagesDir(), planned.storedIDs);
    batch.end();
    // applyBatch writes through its own connection, so the store has to read the rows again to
    // show them.
    if (m_store.isOpen())
        m_store.reload();
    return keysOf(failed, planned);
}

QCoro::Task<std::set<QString>> ClipboardSyncSource::applyArrivals(SyncChanges changes)
{
    if (!active())
        co_return changes.keys();
    auto decoding = decodeOnWorker(m_kind, m_store.dbPath(), m_store.imagesDir(), changes.upserts);
    const Decoded decoded = co_await decoding;
    if (!decoded.rows)
        co_return changes.keys();
    const Plan planned = plan(decoded.writes, changes.deletions, *decoded.rows);
    // The history may have been switched off, or its database closed, meanwhile.
    if (!active())
        co_return changes.keys();
    auto batch = m_store.beginRemoteBatch();
    auto applying = applyOnWorker(planned.entries, planned.images, planned.deleted, m_store.dbPath(), m_store.imagesDir(), planned.storedIDs);
    const std::set<QUuid> failed = co_await applying;
    batch.end();
    // The worker's changes may be committed by now, so the store reloads even if the source was
    // switched off meanwhile; only a closed store is passed over.
    if (m_store.isOpen())
        m_store.reload();
    co_return keysOf(failed, planned);
}

// Works in a fixed order: new image files, then the transaction, then the files of deleted rows. A
// committed row thus has its picture in place, and a picture is removed only once its row is
// surely gone.
std::set<QUuid> ClipboardSyncSource::applyBatch(const std::vector<ClipboardItem>& entries, const std::map<QString, QByteArray>& images,
                                                const std::set<QUuid>& deletedIDs, const QString& dbPath, const QString& imagesDir,
                                                const std::map<QUuid, QString>& storedIDs)
{
    std::set<QUuid> failed;
    QStringList written;
    std::vector<ClipboardItem> batch;
    for (const ClipboardItem& entry : entries) {
        if (entry.imagePath) {
            // Entries without bytes here are existing rows whose file stays as it is.
            if (const auto bytes = images.find(*entry.imagePath); bytes != images.end()) {
                WholeSaveFile file(*entry.imagePath);
                const bool opened = file.open(QIODevice::WriteOnly);
                if (opened)
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                // A picture that fails costs only its own entry; the rest of the batch goes on.
                if (!opened || file.write(bytes->second) != bytes->second.size() || !file.commit()) {
                    qCWarning(lcClipboardSync, "A synced clipboard image could not be written");
                    failed.insert(entry.id);
                    continue;
                }
                written << *entry.imagePath;
            }
        }
        batch.push_back(entry);
    }
    const auto removed = commitBatch(batch, deletedIDs, dbPath, imagesDir, storedIDs);
    // The transaction kept nothing, so the files written for it are taken away again and every
    // entry and deletion in it is reported. Entries whose picture failed earlier are already in
    // the set.
    if (!removed) {
        for (const QString& path : written) {
            QFile::remove(path);
            ImageDerivative::removeAll(path);
        }
        for (const ClipboardItem& entry : batch)
            failed.insert(entry.id);
        failed.insert(deletedIDs.begin(), deletedIDs.end());
        return failed;
    }
    for (const QString& path : *removed) {
        QFile::remove(path);
        ImageDerivative::removeAll(path);
    }
    return failed;
}

} // namespace kv
