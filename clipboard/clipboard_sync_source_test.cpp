// The clipboard history as sync sources over real databases: keys and versions of text and
// image entries, payloads carried from one computer's history into another's, dates taken from
// arrivals, removals with their images, arrivals placed by copy time, and what a source answers
// while it may not sync or cannot reach its database.

#include "clipboard/clipboard_sync_source.h"

#include "clipboard/clipboard_store.h"
#include "core/sqlite.h"
#include "sync/sync_records.h"
#include "testing/manual_clock.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = ClipboardItem::Kind;
using Source = ClipboardSyncSource;

// One computer's clipboard for a test: a real history in a temporary folder of its own, with both
// sync sources over it. The sources keep a reference to `store` and lambdas that capture `this`,
// so a Computer has to stay where it was built. Two of them share nothing, so what passes from one
// to the other can only go through payloads.
struct Computer {
    Computer() : store(dir.path(), clock, true) {}
    // Adds a new row under a fresh id even when the text is already there, which is how tests get
    // several rows for one key. The application is fixed so that tests can tell whether it
    // travelled or was kept.
    ClipboardItem text(const QString& text, double createdAt, std::optional<double> pinnedAt = std::nullopt)
    {
        ClipboardItem entry{QUuid::createUuid(), Kind::text, text, std::nullopt, createdAt, QStringLiteral("org.gnome.gedit"), pinnedAt};
        EXPECT_TRUE(store.insert(entry));
        return entry;
    }
    ClipboardItem image(const QByteArray& png, double createdAt)
    {
        // The file's UUID is separate from the entry's id made below. The sync key comes from the
        // file name, so a mix-up of the two would show in the tests.
        const QString path = store.imagesDir() + u'/' + clipboardIdText(QUuid::createUuid()) + QStringLiteral(".png");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        ClipboardItem entry{QUuid::createUuid(), Kind::image, std::nullopt, path, createdAt, std::nullopt, std::nullopt};
        EXPECT_TRUE(store.insert(entry));
        return entry;
    }
    // Runs the coroutine to its end, so each call is a complete listing. The optional is passed on
    // as it is: nothing means that no listing could be made, an empty map that there are no items.
    std::optional<std::map<QString, QString>> digests(Source& source) { return QCoro::waitFor(source.digests()); }
    // Every entry of the database, oldest row first, as "text-or-file name@createdAt[/pinnedAt]".
    QStringList rows()
    {
        QStringList rows;
        // The sources write on connections of their own, so the window is loaded again before it
        // is compared with expected rows.
        store.reload();
        // The items come newest first. `auto` takes a copy, so reversing it leaves the store's own
        // list as it was.
        auto items = store.items();
        std::reverse(items.begin(), items.end());
        for (const ClipboardItem& entry : items)
            rows << (entry.text ? *entry.text : entry.imagePath->section(u'/', -1).left(4)) + u'@' + QString::number(entry.createdAt)
                        + (entry.pinnedAt ? u'/' + QString::number(*entry.pinnedAt) : QString());
        return rows;
    }
    // Members are built in this order and destroyed in reverse: the folder and the clock must
    // exist before the store opens, and the folder may go only after the sources and the store are
    // done with it.
    QTemporaryDir dir;
    // Close to the entries' dates, so the retention period removes none of them.
    testing::ManualClock clock{WallTime{} + std::chrono::seconds(10000)};
    ClipboardStore store;
    // Both lambdas below read this on every call, so changing it in the middle of a test stops or
    // resumes both sources at once.
    bool active = true;
    Source texts{Kind::text, store, [this] { return active; }};
    Source images{Kind::image, store, [this] { return active; }};
};

// Lower-case hex, the form that text keys and versions take. Expected values are worked out here
// on their own, not with the source's helpers.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST(ClipboardSyncSource, KeysAndVersionsFollowTheEntriesOfEachKind)
{
    Computer here;
    here.text(QStringLiteral("hello"), 1000.5);
    const ClipboardItem pinned = here.text(QStringLiteral("hello"), 1001, 2000.25);
    here.text(QStringLiteral("hello"), 1002); // newer, but the pinned copy stands for the key
    here.text(QStringLiteral(" hello"), 1003);
    const ClipboardItem picture = here.image("PNG-1", 1004);
    ClipboardItem file{QUuid::createUuid(), Kind::file, QStringLiteral("/home/ann/a.txt"), std::nullopt, 1005, std::nullopt, std::nullopt};
    ASSERT_TRUE(here.store.insert(file));
    // The name is a valid key and only the folder is wrong, so a check of the name alone would let
    // this entry through.
    ClipboardItem foreign{QUuid::createUuid(), Kind::image, std::nullopt, QStringLiteral("/tmp/") + clipboardIdText(QUuid::createUuid()) + ".png",
                          1006, std::nullopt, std::nullopt};
    ASSERT_TRUE(here.store.insert(foreign));

    const auto texts = here.digests(here.texts);
    ASSERT_TRUE(texts);
    // No trimming: " hello" is another item; the file's path is no text item.
    EXPECT_EQ(texts->size(), 2u);
    ASSERT_TRUE(texts->contains(sha("hello")));
    EXPECT_TRUE(texts->contains(sha(" hello")));
    // Of the three rows at 1000.5, 1001 and 1002, the one at 1001 is pinned and gives the version.
    // The NUL is added as a char because inside a literal it would end the string. Whole numbers
    // keep their ".0", since the digest depends on the exact text of the dates.
    EXPECT_EQ(texts->at(sha("hello")), sha(QByteArray("1001.0") + '\0' + "2000.25"));
    EXPECT_EQ(texts->at(sha(" hello")), sha(QByteArray("1003.0") + '\0' + "0.0"));

    // Only images inside the history's own folder are items, keyed by their file name.
    const auto images = here.digests(here.images);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->size(), 1u);
    EXPECT_TRUE(images->contains(picture.imagePath->section(u'/', -1)));

    // Unpinning moves the copy to the top with the time of the unpin: a change.
    here.store.unpin(pinned);
    // The clock stands at 10000, so the unpinned copy now has that as its date. With no pin left
    // the newest row stands for the key, and 10000 is later than 1000.5 and 1002.
    EXPECT_EQ(here.digests(here.texts)->at(sha("hello")), sha(QByteArray("10000.0") + '\0' + "0.0"));

    // Letter case does not matter, but braces, another extension or a missing UUID do. The name
    // with "../" lacks the UUID's last digit, which makes its stem 38 characters, as long as the
    // braced one, so length cannot tell those two apart.
    const std::pair<QString, bool> names[] = {
        {QStringLiteral("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10.png"), true},
        {QStringLiteral("0e9b6c6e-8d53-4b6e-9c83-4c2a3c7c1f10.png"), true},
        {QStringLiteral("{0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10}.png"), false},
        {QStringLiteral("../0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F1.png"), false},
        {QStringLiteral("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10.jpg"), false},
        {QStringLiteral(".png"), false},
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ(Source::isImageName(name), valid) << name.toStdString();
}

TEST(ClipboardSyncSource, ManyEntriesAreGroupedByKeyWithTheirRowsInTheHistorysOrder)
{
    Computer here;
    // Three copies of each text, interleaved; the middle copy of every third text pinned.
    std::map<QString, std::vector<QUuid>> textIDs;
    // The version expected for each key, filled in during the loop by the one copy that should
    // stand for it.
    std::map<QString, QString> versions;
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < 60; ++i) {
            const QString text = QStringLiteral("text %1").arg(i);
            const bool pinned = copy == 1 && i % 3 == 0;
            // The copies lie in separate ranges, 1000 to 1059, 1100 to 1159 and 1200 to 1259, so
            // each key's ids are collected oldest first while the rows of different keys stay
            // interleaved.
            const double createdAt = 1000 + copy * 100 + i;
            textIDs[sha(text.toUtf8())].push_back(here.text(text, createdAt, pinned ? std::optional(5000.0 + i) : std::nullopt).id);
            // Text 3 is pinned in its middle copy, so its version is made of 1103.0 and 5003.0,
            // and the later copy at 1203 must not replace it. Text 4 has no pin, so its last copy
            // counts, with 1204.0 and 0.0.
            if (pinned || (copy == 2 && i % 3 != 0))
                versions[sha(text.toUtf8())] = sha(QByteArray::number(createdAt) + ".0" + '\0' + (pinned ? QByteArray::number(5000 + i) : "0") + ".0");
        }
    std::set<QString> imageNames;
    for (int i = 0; i < 5; ++i)
        imageNames.insert(here.image("PNG-" + QByteArray::number(i), 2000 + i).imagePath->section(u'/', -1));

    const auto texts = Source::readRows(Kind::text, here.store.dbPath(), here.store.imagesDir());
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), textIDs.size());
    std::size_t index = 0;
    // The map iterates in key order, so walking it beside the index checks the order of the keys
    // as well as their rows. The pinned middle copy has to stay in the middle.
    for (const auto& [key, ids] : textIDs) {
        EXPECT_EQ(texts->key(index), key);
        std::vector<QUuid> read;
        for (const Source::Row& row : texts->rows(index))
            read.push_back(row.id);
        EXPECT_EQ(read, ids) << index;
        EXPECT_EQ(texts->find(key).size(), 3u);
        ++index;
    }
    EXPECT_TRUE(texts->find(sha("never copied")).empty());
    EXPECT_EQ(here.digests(here.texts), versions);
    // The keys of a last listing that had other texts too change nothing.
    std::vector<QString> known{sha("copied before"), sha("gone since")};
    for (std::size_t i = 0; i < texts->size(); i += 2)
        known.push_back(texts->key(i));
    std::sort(known.begin(), known.end());
    // Compares keys, row boundaries and rows in one go: the known keys may save work but must not
    // alter the result.
    EXPECT_EQ(Source::readRows(Kind::text, here.store.dbPath(), here.store.imagesDir(), known), texts);

    const auto images = Source::readRows(Kind::image, here.store.dbPath(), here.store.imagesDir());
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), imageNames.size());
    index = 0;
    for (const QString& name : imageNames) {
        EXPECT_EQ(images->key(index++), name);
        EXPECT_EQ(images->find(name).size(), 1u);
    }
}

TEST(ClipboardSyncSource, ATextKeyIsTheDigestOfTheTextTheHistoryHandsOut)
{
    // Stored bytes as the database may hold them; the key must be what decoding them gives.
    const QByteArray stored[] = {
        "plain",         QByteArray("nul\0inside", 10), "caf\xC3\xA9 \xF0\x9F\x98\x80", "\xEF\xBB\xBF" "after a byte order mark",
        "mid\xEF\xBB\xBFmark", "bad \xFF byte", "cut \xE2\x98",  "surrogate \xED\xA0\x80", "overlong \xC0\x80", "",
    };
    // Decoding is not always reversible: a leading byte order mark is dropped and malformed bytes
    // become U+FFFD. Hashing the stored bytes directly would then give a key that differs from
    // that of the text a user sees, and a payload carrying that text would not fit its key.
    for (const QByteArray& bytes : stored)
        EXPECT_EQ(Source::textKey(bytes), sha(QString::fromUtf8(bytes).toUtf8())) << bytes.toHex().constData();
}

// Text and images copied on one computer arrive in another's history with their dates, pin and
// application, and the image's bytes in its own images folder, under the same key.
TEST(ClipboardSyncSource, ARowIDReadsAsTheGeneralParserReadsIt)
{
    // Beside the good forms there are an all-zero id, a digit that is not hex, a misplaced hyphen,
    // a missing digit, an empty text and plain words. The general parser is the measure for each,
    // including those for which it gives a null id.
    for (const QByteArray& text : {QByteArray("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10"), QByteArray("0e9b6c6e-8d53-4b6e-9c83-4c2a3c7c1f1a"),
                                  QByteArray("{0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10}"), QByteArray("00000000-0000-0000-0000-000000000000"),
                                  QByteArray("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F1G"), QByteArray("0E9B6C6E8-D53-4B6E-9C83-4C2A3C7C1F10"),
                                  QByteArray("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F1"), QByteArray(), QByteArray("not an id")})
        EXPECT_EQ(Source::rowID(text), QUuid::fromString(QLatin1String(text))) << text.constData();
    // Two null ids would also be equal above, so this makes sure that a good id is really read.
    EXPECT_FALSE(Source::rowID("0E9B6C6E-8D53-4B6E-9C83-4C2A3C7C1F10").isNull());
}

TEST(ClipboardSyncSource, EntriesTravelFromOneHistoryToAnother)
{
    Computer a, b;
    a.text(QStringLiteral("pinned note"), 1000, 1500);
    // The first byte is not valid UTF-8, so the image survives the trip only if the JSON payload
    // carries it as encoded bytes, not as text.
    const ClipboardItem picture = a.image(QByteArray("\x89PNG\r\n\x1a\n-bytes", 14), 1001);
    // Listing comes before sending: a payload is handed out only for an entry that is still as the
    // last listing saw it.
    const auto textDigests = a.digests(a.texts);
    const auto imageDigests = a.digests(a.images);
    ASSERT_TRUE(textDigests && imageDigests);

    SyncChanges texts, images;
    for (const auto& [key, digest] : *textDigests)
        texts.upserts[key] = *QCoro::waitFor(a.texts.payloadFor(key));
    for (const auto& [key, digest] : *imageDigests)
        images.upserts[key] = *QCoro::waitFor(a.images.payloadFor(key));
    const auto payload = Source::decodePayload(texts.upserts.begin()->second);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, (Source::Payload{QStringLiteral("pinned note"), std::nullopt, 1000, 1500, QStringLiteral("org.gnome.gedit")}));
    // The absent image leaves no member between the two dates. Whole dates are plain numbers here,
    // 1000 and not the "1000.0" that goes into a version.
    EXPECT_TRUE(texts.upserts.begin()->second.startsWith(R"({"copiedAt":1000,"pinnedAt":1500,)")) << "sorted keys, compact";

    // The answer holds the keys that were not applied, so an empty set means that everything
    // arrived.
    EXPECT_TRUE(QCoro::waitFor(b.texts.applyArrivals(texts)).empty());
    EXPECT_TRUE(QCoro::waitFor(b.images.applyArrivals(images)).empty());
    EXPECT_EQ(b.store.items().size(), 2u) << "the store shows what arrived";
    // Keys depend on content and versions on dates alone, so equal maps show that both came
    // through unchanged, although the rows have other ids and belong to another database.
    EXPECT_EQ(*b.digests(b.texts), *textDigests);
    EXPECT_EQ(*b.digests(b.images), *imageDigests);
    const QString name = picture.imagePath->section(u'/', -1);
    QFile arrived(b.store.imagesDir() + u'/' + name);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), QByteArray("\x89PNG\r\n\x1a\n-bytes", 14));
    // Of the permission bits only group and other read are looked at, and both must be off: a
    // copied picture is for its owner alone.
    EXPECT_EQ(arrived.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// An arrival for a key this history has changes only the dates of its representative row; one
// for a new key lands among the entries by copy time; a removal takes every row of the key with
// its image; a payload that does not fit its key is skipped for good.
TEST(ClipboardSyncSource, ArrivalsUpdateDatesLandByCopyTimeAndRemovalsTakeEveryRow)
{
    Computer here;
    here.text(QStringLiteral("first"), 100);
    here.text(QStringLiteral("twice"), 200);
    here.text(QStringLiteral("third"), 300);
    here.text(QStringLiteral("twice"), 400);
    const ClipboardItem picture = here.image("PNG", 500);
    ASSERT_TRUE(here.digests(here.texts));
    ASSERT_TRUE(here.digests(here.images));

    SyncChanges changes;
    // The dates move from 100 to 350 with a pin at 360, which takes the row past "third" at 300.
    // The payload names another application to show that an update leaves that column alone.
    changes.upserts[sha("first")] = Source::encodePayload({QStringLiteral("first"), std::nullopt, 350, 360, QStringLiteral("elsewhere")});
    changes.upserts[sha("between")] = Source::encodePayload({QStringLiteral("between"), std::nullopt, 250, std::nullopt, std::nullopt});
    // Readable JSON whose text does not hash to its key. Storing it would create an item under a
    // key nobody sent.
    changes.upserts[sha("mismatch")] = Source::encodePayload({QStringLiteral("not the key's text"), std::nullopt, 1, std::nullopt, std::nullopt});
    changes.upserts[sha("garbage")] = "{not json";
    // "twice" has rows at 200 and 400 and both must go. Deleting a key that the history lacks
    // counts as done, since the wanted state is already there.
    changes.deletions = {sha("twice"), sha("never here")};
    EXPECT_TRUE(QCoro::waitFor(here.texts.applyArrivals(changes)).empty()) << "skipped keys are not worth retrying";
    EXPECT_EQ(here.rows(), (QStringList{"between@250", "third@300", "first@350/360", QStringLiteral("%1@500").arg(picture.imagePath->section(u'/', -1).left(4))}));
    const auto first = std::find_if(here.store.items().begin(), here.store.items().end(), [](const auto& e) { return e.text == QStringLiteral("first"); });
    EXPECT_EQ(first->sourceBundleID, QStringLiteral("org.gnome.gedit")) << "the local application stays";

    SyncChanges removal;
    removal.deletions = {picture.imagePath->section(u'/', -1)};
    EXPECT_TRUE(QCoro::waitFor(here.images.applyArrivals(removal)).empty());
    EXPECT_FALSE(QFile::exists(*picture.imagePath));
    // The optional holds an empty map: the history was read and has no pictures left.
    EXPECT_TRUE(here.digests(here.images)->empty());
}

// Rows another program wrote, with ids in lower case or in braces: sent as they were listed,
// and an arrival or a removal reaches the row itself, whose id stays as it was written.
TEST(ClipboardSyncSource, RowsWithIDsInAnotherFormAreSentUpdatedAndRemovedInPlace)
{
    Computer here;
    // Neither form is the one the history writes, so a lookup by the rewritten id would miss these
    // rows. The image's file name below does have the usual form, because it is the key and has to
    // be a valid one.
    const QString lower = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString braced = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
    const QString imageID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString imagePath = here.store.imagesDir() + u'/' + clipboardIdText(QUuid::createUuid()) + QStringLiteral(".png");
    {
        QFile png(imagePath);
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        png.write("PNG-bytes");
    }
    {
        // The rows go in through a separate connection, as the store's own insert would write the
        // ids in its usual form.
        auto db = sql::Database::open(here.store.dbPath(), sql::Database::Mode::readWrite, 5000);
        ASSERT_TRUE(db);
        auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at) VALUES(?, ?, ?, ?, ?)"));
        ASSERT_TRUE(insert);
        struct Written {
            QString id;
            const char* kind;
            std::optional<QString> text;
            std::optional<QString> image;
            double createdAt;
        };
        for (const Written& row : {Written{lower, "text", QStringLiteral("lower"), std::nullopt, 100},
                                   Written{braced, "text", QStringLiteral("braced"), std::nullopt, 200},
                                   Written{imageID, "image", std::nullopt, imagePath, 300}}) {
            insert->bind(1, row.id);
            insert->bind(2, QString::fromLatin1(row.kind));
            insert->bind(3, row.text);
            insert->bind(4, row.image);
            insert->bind(5, row.createdAt);
            ASSERT_EQ(insert->step(), SQLITE_DONE);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next row depends on this.
            insert->reset();
        }
    }
    here.store.reload();
    const auto texts = here.digests(here.texts);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 2u);
    for (const QString& text : {QStringLiteral("lower"), QStringLiteral("braced")}) {
        // Sending looks the row up again by its id, so this succeeds only if the text held by the
        // database was kept from the listing.
        const auto bytes = QCoro::waitFor(here.texts.payloadFor(sha(text.toUtf8())));
        ASSERT_TRUE(bytes) << "listed, so it is found to send: " << text.toStdString();
        EXPECT_EQ(Source::decodePayload(*bytes)->text, text);
    }
    const QString imageKey = imagePath.section(u'/', -1);
    ASSERT_TRUE(here.digests(here.images));
    const auto image = QCoro::waitFor(here.images.payloadFor(imageKey));
    ASSERT_TRUE(image);
    EXPECT_EQ(Source::decodePayload(*image)->image, QByteArray("PNG-bytes"));

    SyncChanges changes;
    changes.upserts[sha("lower")] = Source::encodePayload({QStringLiteral("lower"), std::nullopt, 150, 160, std::nullopt});
    changes.deletions = {sha("braced")};
    EXPECT_TRUE(QCoro::waitFor(here.texts.applyArrivals(changes)).empty());
    SyncChanges removal;
    removal.deletions = {imageKey};
    EXPECT_TRUE(QCoro::waitFor(here.images.applyArrivals(removal)).empty());
    EXPECT_EQ(here.rows(), QStringList{"lower@150/160"}) << "updated in place, not copied beside; the removed rows are gone";
    EXPECT_FALSE(QFile::exists(imagePath));

    // The ids are read as raw text, since a QUuid is the same value whatever letter case or braces
    // it was parsed from and could not show a rewritten id.
    auto db = sql::Database::open(here.store.dbPath(), sql::Database::Mode::readOnly, 5000);
    ASSERT_TRUE(db);
    auto ids = db->prepare(QStringLiteral("SELECT id FROM items"));
    ASSERT_TRUE(ids);
    QStringList stored;
    while (ids->step() == SQLITE_ROW)
        stored << ids->text(0).value_or(QString());
    EXPECT_EQ(stored, QStringList{lower}) << "an id stays as it was written";
}

TEST(ClipboardSyncSource, NothingIsReadOrWrittenWhileTheSourceMayNotSyncOrTheDatabaseIsClosed)
{
    Computer here;
    here.text(QStringLiteral("kept"), 100);
    const auto digests = here.digests(here.texts);
    ASSERT_TRUE(digests);
    SyncChanges changes;
    changes.upserts[sha("new")] = Source::encodePayload({QStringLiteral("new"), std::nullopt, 50, std::nullopt, std::nullopt});
    changes.deletions = {sha("kept")};
    // Both the write and the removal have to come back as not applied. A key left out would pass
    // for one that was dealt with.
    const std::set<QString> every{sha("new"), sha("kept")};

    here.active = false;
    EXPECT_FALSE(here.digests(here.texts)) << "nothing, never an empty list";
    EXPECT_FALSE(QCoro::waitFor(here.texts.payloadFor(sha("kept"))));
    EXPECT_EQ(QCoro::waitFor(here.texts.applyArrivals(changes)), every);
    here.active = true;

    // An entry pinned since the listing is not sent as it was listed.
    here.store.pin(here.store.items().front());
    EXPECT_FALSE(QCoro::waitFor(here.texts.payloadFor(sha("kept"))));
    ASSERT_TRUE(here.digests(here.texts));
    EXPECT_TRUE(QCoro::waitFor(here.texts.payloadFor(sha("kept"))));

    // The source is still allowed to sync here, so the same answers must now come from the closed
    // database and not from `active`.
    here.store.closeDatabase();
    EXPECT_FALSE(here.digests(here.texts));
    EXPECT_EQ(QCoro::waitFor(here.texts.applyArrivals(changes)), every);
    here.store.open();
    // The pin set above is the only change left. A batch applied in part would show "new@50" or
    // lack "kept".
    EXPECT_EQ(here.rows(), (QStringList{"kept@100/10000"})) << "nothing arrived, nothing removed";
}

} // namespace
} // namespace kv
