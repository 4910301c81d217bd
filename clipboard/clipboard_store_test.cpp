/*
 * Runs the clipboard store against a real SQLite file in a temporary folder and checks results
 * from two sides: the window through `items()` and the stored rows through a second connection.
 * Time comes from a clock the tests move by hand, and messages about refused writes are collected
 * in a list, so a test can tell a held write from a failed one. Image files are written and
 * deleted off the main thread, so tests that involve them let the event loop run before they look.
 * The last test needs no store: it checks how dates fall into sections and how results become list
 * rows with headers and slots.
 */
#include "clipboard/clipboard_store.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QTranslator>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The store keeps a reference to `clock`, and its callback captures the fixture. Tests therefore
// hold the store in a local variable, which is destroyed before these members are.
class ClipboardStoreTest : public ::testing::Test {
protected:
    // The same instant appears as a plain number in `insertRows()` and in several tests; changing
    // it here means changing it there too.
    ClipboardStoreTest() { clock.setWallTime(WallTime(std::chrono::seconds(1'800'000'000))); }

    std::unique_ptr<ClipboardStore> makeStore()
    {
        // The database is opened inside the constructor, before `onWriteFailed` is set on the next
        // line, so a message sent while opening would not reach `failures`.
        auto store = std::make_unique<ClipboardStore>(dir.path(), clock, true);
        store->onWriteFailed = [this](const QString& message) { failures << message; };
        return store;
    }

    // Rows of the database as another connection sees them.
    QStringList rows(const QString& column = QStringLiteral("text"))
    {
        // An empty list can mean no rows, but also that the database did not open or the query was
        // not prepared. Where the difference matters, a test has to check something else as well.
        QStringList out;
        auto db = sql::Database::open(dir.path() + QStringLiteral("/clipboard.sqlite3"), sql::Database::Mode::readOnly);
        if (!db)
            return out;
        // `column` is pasted in as SQL, so an expression works too: "pinned_at IS NOT NULL" gives
        // "1" or "0" per row. The highest row number comes first, the order the window uses, so
        // the result can be compared directly with `texts()`.
        auto statement = db->prepare(QStringLiteral("SELECT %1 FROM items ORDER BY rowid DESC").arg(column));
        while (statement && statement->step() == SQLITE_ROW)
            out << statement->text(0).value_or(QStringLiteral("<null>"));
        return out;
    }

    // File entries show their path here, because the path is kept in `text`; "<image>" stands for
    // an entry without text.
    static QStringList texts(const std::vector<ClipboardItem>& items)
    {
        QStringList out;
        for (const ClipboardItem& item : items)
            out << item.text.value_or(QStringLiteral("<image>"));
        return out;
    }

    // Text rows as another program writes them, with its own ids, the last the newest.
    ::testing::AssertionResult insertRows(const ClipboardStore& store, const QStringList& ids, const QStringList& written)
    {
        // Writes past the store on a connection of its own, so the window does not know the rows
        // until `reload()`. `written` must be at least as long as `ids`, which sets the number of
        // rows.
        auto db = sql::Database::open(store.dbPath(), sql::Database::Mode::readWrite);
        if (!db)
            return ::testing::AssertionFailure() << "the database did not open";
        auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, created_at) VALUES(?, 'text', ?, ?)"));
        if (!insert)
            return ::testing::AssertionFailure() << "the insert was not prepared";
        for (qsizetype i = 0; i < ids.size(); ++i) {
            insert->bind(1, ids[i]);
            insert->bind(2, written[i]);
            // Row 0 gets 1,799,999,900, row 1 one second more, and so on: older than the fixture's
            // clock, and rising with the row number.
            insert->bind(3, 1'800'000'000.0 - 100 + double(i));
            if (insert->step() != SQLITE_DONE)
                return ::testing::AssertionFailure() << "row " << i << " was not written";
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next row depends on this.
            insert->reset();
        }
        return ::testing::AssertionSuccess();
    }

    // Deleted with its contents when the fixture goes, so each test starts from an empty folder.
    QTemporaryDir dir;
    testing::ManualClock clock;
    // One element per call of `onWriteFailed`; its size counts messages, not entries.
    QStringList failures;
};

TEST_F(ClipboardStoreTest, AFreshFolderGetsThePrivateDatabaseAndImagesFolder)
{
    auto store = makeStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/images")).isDir());
    // With write-ahead logging SQLite makes the -wal and -shm files when the database is used and
    // removes them when the last connection closes. The store has to write something and stay open
    // for the loop below to find them.
    store->addText(QStringLiteral("one"), std::nullopt);
    for (const char* name : {"clipboard.sqlite3", "clipboard.sqlite3-wal", "clipboard.sqlite3-shm"}) {
        const QFileInfo info(dir.path() + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(info.exists()) << name;
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0) << name;
    }
    EXPECT_EQ(rows(QStringLiteral("name")).size(), 0); // items has no such column: the query fails
    auto db = sql::Database::open(dir.path() + QStringLiteral("/clipboard.sqlite3"), sql::Database::Mode::readOnly);
    auto tables = db->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','trigger','index') ORDER BY name"));
    QStringList names;
    while (tables->step() == SQLITE_ROW)
        names << *tables->text(0);
    for (const char* expected : {"items", "items_fts", "items_ai", "items_ad", "items_au", "items_created_at", "items_pinned_at"})
        EXPECT_TRUE(names.contains(QLatin1StringView(expected))) << expected;
    // Recognised-text search was not switched on here, and its tables are created by
    // `setTextSearchEnabled()`, not on opening.
    EXPECT_FALSE(names.contains(QStringLiteral("item_text")));
}

TEST_F(ClipboardStoreTest, RepeatedCopiesOfTheNewestEntryAreRecordedOnce)
{
    // A copy is compared with the newest entry, not with the whole history: the second "A" is
    // dropped, but the last one is kept because "B" lies between.
    auto store = makeStore();
    for (const char* text : {"A", "A", "B", "A"})
        store->addText(QString::fromLatin1(text), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(texts(store->items()), (QStringList{"A", "B", "A"}));
    EXPECT_EQ(rows(), (QStringList{"A", "B", "A"}));
    EXPECT_EQ(rows(QStringLiteral("source_app")).front(), QStringLiteral("org.example.Editor"));

    store->addFiles({QStringLiteral("/home/u/a.txt")}, std::nullopt);
    store->addFiles({QStringLiteral("/home/u/a.txt")}, std::nullopt);
    // Each path becomes an entry of its own, the last path on top. When the pair comes again,
    // b.txt is compared with c.txt, then c.txt with b.txt, so neither counts as a repeat and both
    // are recorded a second time.
    store->addFiles({QStringLiteral("/home/u/b.txt"), QStringLiteral("/home/u/c.txt")}, std::nullopt);
    store->addFiles({QStringLiteral("/home/u/b.txt"), QStringLiteral("/home/u/c.txt")}, std::nullopt);
    EXPECT_EQ(texts(store->items()).mid(0, 5),
              (QStringList{"/home/u/c.txt", "/home/u/b.txt", "/home/u/c.txt", "/home/u/b.txt", "/home/u/a.txt"}));
    // The ids are stored in upper case.
    EXPECT_EQ(rows(QStringLiteral("id")).front(), rows(QStringLiteral("id")).front().toUpper());
}

TEST_F(ClipboardStoreTest, UsingAnEntryMovesItToTheTopUnlessItIsPinnedOrFirst)
{
    auto store = makeStore();
    for (const char* text : {"old", "middle", "new"})
        store->addText(QString::fromLatin1(text), std::nullopt);
    clock.advanceBy(10s);
    // A copy, not a reference: `moveToTop()` changes the window, and the old `createdAt` is still
    // needed for the comparison below.
    const ClipboardItem old = store->items().back();
    store->moveToTop(old);
    EXPECT_EQ(texts(store->items()), (QStringList{"old", "new", "middle"}));
    EXPECT_GT(store->items().front().createdAt, old.createdAt);
    // The new place is stored as a higher row number, not just shown in the window; otherwise the
    // next `reload()` would put the entry back.
    EXPECT_EQ(rows(), (QStringList{"old", "new", "middle"}));
    // Still found through the text index after its row number changed.
    EXPECT_EQ(texts(store->results(QStringLiteral("old"), ClipboardFilter::all)), QStringList{"old"});

    store->pin(store->items().back()); // "middle"
    // Taken again after pinning, so that the copy carries the pin time. Pinning leaves the entry
    // where it is in the window.
    const auto pinned = store->items().back();
    store->moveToTop(pinned);
    EXPECT_EQ(texts(store->items()), (QStringList{"old", "new", "middle"}));
    // Pinned entries lead the list; the newest unpinned one is selected first.
    EXPECT_EQ(texts(store->results(QString(), ClipboardFilter::all)), (QStringList{"middle", "old", "new"}));
    // A query of blanks is trimmed to an empty one and lists everything. "middle" is pinned and
    // takes index 0, so the first unpinned entry is at 1.
    EXPECT_EQ(store->firstUnpinnedIndex(QStringLiteral("  "), ClipboardFilter::all), 1);
    EXPECT_EQ(store->pinnedItem(0, QString(), ClipboardFilter::all)->text, QStringLiteral("middle"));
    // Index 1 exists in the results but holds an unpinned entry, so there is no pinned item to
    // give.
    EXPECT_FALSE(store->pinnedItem(1, QString(), ClipboardFilter::all).has_value());

    // Unpinning makes it the newest entry.
    clock.advanceBy(1s);
    store->unpin(pinned);
    EXPECT_EQ(texts(store->items()), (QStringList{"middle", "old", "new"}));
    EXPECT_FALSE(store->items().front().isPinned());
    store->reload();
    EXPECT_EQ(texts(store->items()), (QStringList{"middle", "old", "new"}));
}

TEST_F(ClipboardStoreTest, TheWindowKeepsTheThousandNewestUnpinnedEntriesAndEveryPinnedOne)
{
    auto store = makeStore();
    store->addText(QStringLiteral("pinned early"), std::nullopt);
    store->pin(store->items().front());
    // Pinned entries count towards the thousand; only unpinned ones leave the window.
    for (int i = 0; i < 1000; ++i)
        store->addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    // One pinned entry and 1,000 others make 1,001, so "entry 0", the oldest unpinned one, has
    // left by now. The next copy pushes out "entry 1" in the same way.
    EXPECT_EQ(store->items().size(), 1000u);
    store->addText(QStringLiteral("one more"), std::nullopt);
    EXPECT_EQ(store->items().size(), 1000u);
    EXPECT_FALSE(texts(store->items()).contains(QStringLiteral("entry 0")));
    EXPECT_TRUE(texts(store->items()).contains(QStringLiteral("pinned early")));
    // Leaving the window deletes nothing: 1 pinned, 1,000 numbered and "one more" are still rows.
    EXPECT_EQ(rows().size(), 1002);
    // Outside the window, still found through the database.
    EXPECT_EQ(texts(store->results(QStringLiteral("entry 0"), ClipboardFilter::all)).size(), 1);
    store->reload();
    // Reloading counts differently from trimming: it takes the 1,000 newest unpinned entries and
    // adds the pinned one on top of that number. There are 1,001 unpinned rows, so "entry 0" still
    // stays outside.
    EXPECT_EQ(store->items().size(), 1001u);
    EXPECT_EQ(store->items().back().text, QStringLiteral("pinned early"));

    // Pinning an entry found only through search brings it into the window by its time.
    const auto found = store->results(QStringLiteral("entry 0"), ClipboardFilter::all).front();
    store->pin(found);
    // The clock did not move in this test, so the entry is as old as the others by time and is
    // expected behind them, even behind the one copied before it.
    EXPECT_EQ(store->items().back().text, QStringLiteral("entry 0"));
}

TEST_F(ClipboardStoreTest, RetentionDropsOldUnpinnedEntriesAtTheNextCopy)
{
    auto store = makeStore();
    store->setMaxAge(clipboardRetentionInterval(ClipboardRetention::day));
    store->addText(QStringLiteral("kept pinned"), std::nullopt);
    store->pin(store->items().front());
    store->addText(QStringLiteral("expires"), std::nullopt);
    // Compared below as "greater than", not as an exact number: what matters is that searches are
    // told to run again after entries expired, not how many steps the counter took.
    const auto revision = store->searchRevision();
    // One hour past the limit of a day for both older entries. The pinned one is just as old, so
    // its survival is due to the pin. No explicit pruning follows: adding "fresh" has to trigger
    // it.
    clock.advanceBy(25h);
    store->addText(QStringLiteral("fresh"), std::nullopt);
    EXPECT_EQ(texts(store->items()), (QStringList{"fresh", "kept pinned"}));
    EXPECT_EQ(rows(), (QStringList{"fresh", "kept pinned"}));
    EXPECT_GT(store->searchRevision(), revision);
    // Forever keeps everything.
    store->setMaxAge(clipboardRetentionInterval(ClipboardRetention::forever));
    // 5,000 days, far beyond the store's default of 7,776,000 seconds (90 days), so falling back
    // to the default would empty the unpinned part and show up here.
    clock.advanceBy(24h * 5000);
    store->pruneExpired();
    EXPECT_EQ(store->items().size(), 2u);
}

TEST_F(ClipboardStoreTest, SearchMatchesSubstringsCaseInsensitivelyAndTakesQuotesLiterally)
{
    auto store = makeStore();
    for (const char* text : {"Invoice 2024", "say \"hello\" there", "ab", "xyz"})
        store->addText(QString::fromUtf8(text), std::nullopt);
    // Expected texts are listed newest first. The trigram index cannot match fewer than three
    // characters, which is why "ab" and "y" take another path than the longer queries.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"invoice", {"Invoice 2024"}},
        {"VOICE 20", {"Invoice 2024"}},
        {"\"hello\"", {"say \"hello\" there"}},
        {"o\" t", {"say \"hello\" there"}},
        {"ab", {"ab"}},    // short queries match the window in memory
        {"y", {"xyz", "say \"hello\" there"}},
        {"nothing here", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(store->results(QString::fromUtf8(c.query), ClipboardFilter::all)), c.expected) << c.query;
    // In an FTS5 string a quote is written twice and the whole is put in quotes, so a"b becomes
    // "a""b". Without that, a quote typed by the user would end the phrase and the rest would be
    // read as query syntax.
    EXPECT_EQ(ClipboardStore::ftsPhrase(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    // The space at the end is cut, then the line break stops the trimming; at the front both the
    // space and the tab go.
    EXPECT_EQ(ClipboardStore::trimQuery(QStringLiteral(" \tab\n ")), QStringLiteral("ab\n"));
}

TEST_F(ClipboardStoreTest, EditingATextEntry)
{
    auto store = makeStore();
    store->addText(QStringLiteral("before"), std::nullopt);
    const ClipboardItem entry = store->items().front();
    auto edited = store->updateText(QStringLiteral("after"), entry);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ((*edited)->text, QStringLiteral("after"));
    EXPECT_EQ(rows(), QStringList{"after"});
    // The limit is inclusive: 32,001 characters are refused, 32,000 on the next line are accepted.
    // `entry` still holds the old text, which does no harm, since it only has to identify the row.
    EXPECT_EQ(store->updateText(QString(32001, u'x'), entry).error(), ClipboardStore::UpdateError::tooLong);
    EXPECT_TRUE(store->updateText(QString(32000, u'x'), entry).has_value());
    ClipboardItem image = entry;
    image.kind = ClipboardItem::Kind::image;
    // There are two ways of not editing: an error when the text is too long or the write fails,
    // and a success holding no item when there is nothing to edit, as for an image here or a
    // deleted entry below.
    EXPECT_FALSE(store->updateText(QStringLiteral("x"), image)->has_value());
    store->remove(entry);
    EXPECT_FALSE(store->updateText(QStringLiteral("gone"), entry)->has_value());
}

// Two rows another program wrote with ids that differ only in case are two entries: using or
// deleting one leaves the other in the window, as in the database.
TEST_F(ClipboardStoreTest, RowsWhoseIdsDifferOnlyInCaseStayTwoEntries)
{
    auto store = makeStore();
    // Both texts read as the same `QUuid`, so a lookup by that value cannot tell the rows apart.
    // Changes have to go by the id exactly as it is stored.
    const QStringList ids{QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964f0"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964F0")};
    ASSERT_TRUE(insertRows(*store, ids, {QStringLiteral("row 0"), QStringLiteral("row 1")}));
    store->reload();
    ASSERT_EQ(texts(store->items()), (QStringList{"row 1", "row 0"}));
    clock.advanceBy(10s);
    // The argument refers into the very window the call is about to change, here and in the
    // `remove()` below. Both methods must be done with it, or have copied it, before they replace
    // the window.
    store->moveToTop(store->items().back());
    EXPECT_EQ(texts(store->items()), (QStringList{"row 0", "row 1"}));
    store->remove(store->items().front());
    EXPECT_EQ(texts(store->items()), QStringList{"row 1"});
    EXPECT_EQ(rows(), QStringList{"row 1"});
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ClipboardStoreTest, ChangesToRowsAnotherProgramWroteReachTheDatabaseWithTheirIdsKept)
{
    auto store = makeStore();
    store->addText(QStringLiteral("ours"), std::nullopt);
    // Ids as other programs write them: in braces, in lower case, or both.
    const QStringList ids{QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964F0}"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964f1"),
                          QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964f2}"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964f3")};
    const QStringList written{QStringLiteral("to pin"), QStringLiteral("to use"), QStringLiteral("to edit"), QStringLiteral("to delete")};
    ASSERT_TRUE(insertRows(*store, ids, written));
    store->reload();
    ASSERT_EQ(texts(store->items()), (QStringList{"to delete", "to edit", "to use", "to pin", "ours"}));
    // Looks the entry up in the current window each time and returns a copy, so an earlier change
    // cannot leave it outdated. A text that is not shown gives a blank item.
    const auto shown = [&store](const char* text) {
        for (const ClipboardItem& item : store->items())
            if (item.text == QLatin1StringView(text))
                return item;
        return ClipboardItem{};
    };
    // The lowest row number belongs to "ours", which was copied before the other rows were
    // inserted.
    const QString ourID = rows(QStringLiteral("id")).back();

    clock.advanceBy(10s);
    store->pin(shown("to pin"));
    store->moveToTop(shown("to use"));
    // `value_or` turns an error into an empty result, so this holds only when an edited entry
    // really came back.
    EXPECT_TRUE(store->updateText(QStringLiteral("edited"), shown("to edit")).value_or(std::nullopt).has_value());
    store->remove(shown("to delete"));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(texts(store->items()), (QStringList{"to use", "edited", "to pin", "ours"}));

    EXPECT_EQ(rows(), (QStringList{"to use", "edited", "to pin", "ours"}));
    // The ids must come out letter for letter as they were written, braces and case included. Had
    // the store rewritten them in its own form, the program that wrote them could no longer find
    // its rows.
    EXPECT_EQ(rows(QStringLiteral("id")), (QStringList{ids[1], ids[2], ids[0], ourID}));
    EXPECT_EQ(rows(QStringLiteral("pinned_at IS NOT NULL")), (QStringList{"0", "0", "1", "0"}));
    // "to use" was moved ten seconds later and has 1,800,000,010. The edited and the pinned row
    // keep their times near 1,799,999,900 and "ours" has 1,800,000,000, so just the first is above
    // the mark.
    EXPECT_EQ(rows(QStringLiteral("created_at > 1800000005")), (QStringList{"1", "0", "0", "0"}));

    // What the window showed is what the next start reads.
    store.reset();
    // The old store was destroyed first. Assigning alone would open the second store while the
    // first one still had the database open.
    store = makeStore();
    store->reload();
    EXPECT_EQ(texts(store->items()), (QStringList{"to use", "edited", "to pin", "ours"}));
    EXPECT_EQ(texts(store->results(QString(), ClipboardFilter::all)), (QStringList{"to pin", "to use", "edited", "ours"}));
    EXPECT_EQ(texts(store->results(QStringLiteral("edited"), ClipboardFilter::all)), QStringList{"edited"});
    EXPECT_TRUE(store->results(QStringLiteral("to delete"), ClipboardFilter::all).empty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ClipboardStoreTest, ClearingKeepsPinnedEntriesAndDropsImagesStillBeingWritten)
{
    auto store = makeStore();
    store->addText(QStringLiteral("pinned"), std::nullopt);
    store->pin(store->items().front());
    store->addText(QStringLiteral("loose"), std::nullopt);
    // The copy carries the capture generation of this moment, so that one begun before the
    // clearing can be told from one begun after it.
    store->addImage(QByteArray("not really a png"), std::nullopt, store->captureGeneration());
    store->clearUnpinned();
    EXPECT_EQ(texts(store->items()), QStringList{"pinned"});
    // The image written meanwhile arrives after the clearing and is thrown away with its file.
    testing::spinFor(300ms);
    // An entry that must not appear gives no event to wait for, so the loop runs for a fixed time
    // before this check. The deletion of the file does have a visible end and is waited for.
    EXPECT_EQ(texts(store->items()), QStringList{"pinned"});
    EXPECT_TRUE(testing::waitUntil([&] { return QDir(store->imagesDir()).entryList(QDir::Files).isEmpty(); }));
    EXPECT_EQ(rows(), QStringList{"pinned"});
}

TEST_F(ClipboardStoreTest, AnImageCopyIsWrittenPrivatelyAndDeletedWithItsEntry)
{
    auto store = makeStore();
    // The bytes are no readable image, and the store is expected to keep them as they are. The
    // entry appears only after the file was written in the background, hence the wait.
    store->addImage(QByteArray("\x89PNG fake"), QStringLiteral("org.example.Paint"), store->captureGeneration());
    ASSERT_TRUE(testing::waitUntil([&] { return !store->items().empty(); }));
    const ClipboardItem image = store->items().front();
    ASSERT_TRUE(image.imagePath.has_value());
    EXPECT_TRUE(store->ownsImage(image));
    EXPECT_EQ(QFileInfo(*image.imagePath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Its small copies go with it; another image's stay.
    const QString thumbnails = store->imagesDir() + QStringLiteral("/.thumbnails/");
    // The name includes its extension, so the small copies are called like "X.png-256.png". They
    // are recognised by this beginning, which "other.png-256.png" does not share.
    const QString name = QFileInfo(*image.imagePath).fileName();
    QDir().mkpath(thumbnails);
    for (const QString& copy : {name + QStringLiteral("-256.png"), name + QStringLiteral("-1080.png"), QStringLiteral("other.png-256.png")})
        QFile(thumbnails + copy).open(QIODevice::WriteOnly);
    store->remove(image);
    EXPECT_TRUE(testing::waitUntil([&] {
        return !QFile::exists(*image.imagePath) && QDir(thumbnails).entryList(QDir::Files) == QStringList{"other.png-256.png"};
    }));
}

// The database refuses every new row, as a full disk would.
void refuseInserts(const QString& dbPath)
{
    // The trigger is stored in the database file, so it acts on the store's open connection too,
    // and inserts keep failing for the rest of the test. Updates and deletes still work. The
    // `items` table must exist already. A failed ASSERT leaves just this helper, not the test that
    // called it.
    auto db = sql::Database::open(dbPath, sql::Database::Mode::readWrite);
    ASSERT_TRUE(db.has_value());
    ASSERT_EQ(db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(FAIL, 'full'); END;")),
              SQLITE_OK);
}

TEST_F(ClipboardStoreTest, ACopyTheDatabaseRefusesStaysInTheHistoryUntilQuit)
{
    auto store = makeStore();
    store->addText(QStringLiteral("saved"), std::nullopt);
    refuseInserts(store->dbPath());

    store->addText(QStringLiteral("unsaved text"), std::nullopt);
    store->addFiles({QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b.txt")}, std::nullopt);
    store->addImage(QByteArray("\x89PNG fake"), std::nullopt, store->captureGeneration());
    // Four new entries (one text, two files, one image) on top of "saved".
    ASSERT_TRUE(testing::waitUntil([&] { return store->items().size() == 5; }));
    EXPECT_EQ(texts(store->items()), (QStringList{"<image>", "/home/u/b.txt", "/home/u/a.txt", "unsaved text", "saved"}));
    EXPECT_EQ(rows(), QStringList{"saved"});
    // Two files copied together give two entries but one message, so four refused rows make three
    // messages.
    EXPECT_EQ(failures.size(), 3) << "one message per copy";
    // The image can still be pasted: its file stays.
    const ClipboardItem image = store->items().front();
    testing::spinFor(200ms);
    EXPECT_TRUE(QFile::exists(*image.imagePath));

    // Used, pinned and reloaded (after a sync, say), the unsaved copies stay where they were.
    store->moveToTop(store->items()[3]);
    // The move above has changed the places: the order is now text, image, b.txt, a.txt, saved, so
    // index 2 is b.txt.
    store->pin(store->items()[2]);
    store->reload();
    EXPECT_EQ(texts(store->items()), (QStringList{"unsaved text", "<image>", "/home/u/b.txt", "/home/u/a.txt", "saved"}));
    EXPECT_TRUE(store->items()[2].isPinned());
    // Found by search, though the text index never held them.
    EXPECT_EQ(texts(store->results(QStringLiteral("ved"), ClipboardFilter::all)), (QStringList{"unsaved text", "saved"}));
    EXPECT_EQ(texts(store->results(QStringLiteral("txt"), ClipboardFilter::all)), (QStringList{"/home/u/b.txt", "/home/u/a.txt"}));

    // Edited in place like any other entry.
    const auto edited = store->updateText(QStringLiteral("unsaved, edited"), store->items()[0]);
    // The part after << is evaluated only when the check fails. That matters, because `error()`
    // may not be called on a result that holds a value.
    ASSERT_TRUE(edited.has_value()) << int(edited.error());
    ASSERT_TRUE(edited->has_value());
    EXPECT_EQ(store->items()[0].text, QStringLiteral("unsaved, edited"));

    // Deleting one forgets it for good.
    store->remove(store->items()[0]);
    store->reload();
    EXPECT_EQ(texts(store->items()), (QStringList{"<image>", "/home/u/b.txt", "/home/u/a.txt", "saved"}));
}

// No row names these files: each goes with its entry, or the images folder would keep copies
// the history no longer shows.
TEST_F(ClipboardStoreTest, AnUnsavedImageIsDeletedWhenItsEntryLeavesTheHistory)
{
    const auto unsavedImage = [&](ClipboardStore& store) {
        // Waiting for one entry more than before, not for a fixed number, lets the helper be used
        // again while earlier images are still in the window.
        const std::size_t before = store.items().size();
        store.addImage(QByteArray("\x89PNG fake"), std::nullopt, store.captureGeneration());
        EXPECT_TRUE(testing::waitUntil([&] { return store.items().size() == before + 1; }));
        return *store.items().front().imagePath;
    };
    auto store = makeStore();
    refuseInserts(store->dbPath());
    const QString cleared = unsavedImage(*store);
    store->clearUnpinned();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(cleared); }));

    const QString pinned = unsavedImage(*store);
    store->pin(store->items().front());
    const QString expired = unsavedImage(*store);
    // Sixty seconds past the limit for both images, so the pin alone decides which one stays.
    clock.advanceBy(std::chrono::seconds(std::int64_t(clipboardRetentionInterval(ClipboardRetention::day)) + 60));
    store->setMaxAge(clipboardRetentionInterval(ClipboardRetention::day));
    store->pruneExpired();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(expired); }));
    // Checked after the other file is gone, so the deletion has had its chance to take the wrong
    // one.
    EXPECT_TRUE(QFile::exists(pinned));

    // Quitting: nothing will show it again.
    store.reset();
    // The store no longer exists at this point, so its destructor has to start the deletion, and
    // that work must finish without the store.
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(pinned); }));
}

TEST_F(ClipboardStoreTest, AFailedWriteIsReportedAndNotShownAsDone)
{
    auto store = makeStore();
    store->addText(QStringLiteral("first"), std::nullopt);
    // A new entry under an id the table already holds, so the database refuses the row. Unlike a
    // fresh copy, it is not kept as unsaved either, since the window already has that id.
    ClipboardItem clash = store->items().front();
    clash.text = QStringLiteral("same id");
    EXPECT_FALSE(store->insert(clash));
    EXPECT_EQ(texts(store->items()), QStringList{"first"});
    EXPECT_EQ(failures.size(), 1);
}

// The sentence of a failed write is one of the catalogue, shown in the interface language.
TEST_F(ClipboardStoreTest, AFailedWriteIsToldInTheInterfaceLanguage)
{
    class Catalogue : public QTranslator {
    public:
        // A translator with no file loaded counts as empty. This one makes its texts in
        // `translate()`, so it has to say otherwise.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // An empty result means "no translation here", and Qt goes on to the source text. The
            // marks below therefore also prove that the sentence was looked up in this context.
            if (QLatin1String(context) != QLatin1String("Clipboard"))
                return {};
            return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
        }
    } catalogue;
    auto store = makeStore();
    store->addText(QStringLiteral("first"), std::nullopt);
    ClipboardItem clash = store->items().front();
    clash.text = QStringLiteral("same id");
    // Installed just around the failing call, so the sentence must be translated when the write
    // fails, not when the store is made. It is removed before the check, so that later tests are
    // not affected.
    QCoreApplication::installTranslator(&catalogue);
    EXPECT_FALSE(store->insert(clash));
    QCoreApplication::removeTranslator(&catalogue);
    EXPECT_EQ(failures, QStringList{QStringLiteral("«Couldn’t save to clipboard history.»")});
}

// A sync batch holds the write lock on its own connection: writes of ours meanwhile are held,
// not failed after the busy time-out, and run once each when the last batch ends.
TEST_F(ClipboardStoreTest, WritesDuringSyncBatchesAreHeldAndRunOnceWhenTheLastEnds)
{
    auto store = makeStore();
    store->addText(QStringLiteral("before"), std::nullopt);
    store->addText(QStringLiteral("gone"), std::nullopt);
    // Copies, because both entries are used after the window may have changed.
    const ClipboardItem before = store->items().back();
    const ClipboardItem gone = store->items().front();

    auto other = sql::Database::open(dir.path() + QStringLiteral("/clipboard.sqlite3"), sql::Database::Mode::readWrite);
    ASSERT_TRUE(other.has_value());
    // Takes the write lock as a sync would. A store write that was not held would run into it and
    // leave a message in `failures`.
    ASSERT_EQ(other->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
    auto texts = store->beginRemoteBatch();
    auto images = store->beginRemoteBatch();

    store->addText(QStringLiteral("during"), std::nullopt);
    // Both copies are held. The second is recognised as a repeat when they run, because by then
    // the first is the newest entry; checked at this point, it would be compared with "gone".
    store->addText(QStringLiteral("during"), std::nullopt);
    store->pin(before);
    store->remove(gone);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(this->texts(store->items()), (QStringList{"gone", "before"}));

    // The lock has to be released before the last batch ends, because ending it runs the held
    // writes at once.
    ASSERT_EQ(other->exec(QStringLiteral("COMMIT")), SQLITE_OK);
    texts.end();
    EXPECT_EQ(rows(), (QStringList{"gone", "before"})) << "another batch still runs";
    images.end();
    // Ending a batch twice must do nothing: counting it down again would upset the number of
    // running batches, and the held writes might run a second time.
    images.end();
    EXPECT_EQ(rows(), (QStringList{"during", "before"}));
    EXPECT_EQ(rows(QStringLiteral("pinned_at IS NOT NULL")), (QStringList{"0", "1"}));
    EXPECT_EQ(this->texts(store->items()), (QStringList{"during", "before"}));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ClipboardStoreTest, ClosingDuringASyncBatchKeepsTheHeldWrites)
{
    auto store = makeStore();
    {
        auto batch = store->beginRemoteBatch();
        store->addText(QStringLiteral("kept"), std::nullopt);
        EXPECT_TRUE(rows().isEmpty());
        // The batch is still running here and ends at the closing brace, with the database already
        // closed. That late end must neither fail nor write "kept" again.
        store->closeDatabase();
        EXPECT_EQ(rows(), QStringList{"kept"});
    }
    store->open();
    store->reload();
    EXPECT_EQ(texts(store->items()), QStringList{"kept"});
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ClipboardStoreTest, ImportingTheSameBackupTwiceInsertsNothingAndSkipsExpiredEntries)
{
    auto store = makeStore();
    store->setMaxAge(clipboardRetentionInterval(ClipboardRetention::week));
    store->addText(QStringLiteral("already here"), std::nullopt);
    // Must equal the fixture's clock, because the store measures the age of the imported entries
    // against that.
    const double now = 1'800'000'000;
    auto entry = [](const char* text, double created, std::optional<double> pinned = std::nullopt) {
        return ClipboardItem{QUuid::createUuid(), ClipboardItem::Kind::text, QString::fromLatin1(text), std::nullopt, created, {}, pinned};
    };
    const std::vector<ClipboardItem> backup{entry("newer", now - 10), entry("older", now - 100), entry("already here", now - 5),
                                            entry("expired", now - 30 * 86400), entry("expired but pinned", now - 30 * 86400, now - 1)};
    // Three of five: "expired" is past the week, and "already here" is skipped although its id and
    // time are new, so copies are matched by content. The old pinned entry is let in.
    EXPECT_EQ(store->importItems(backup), 3);
    // Imported rows are numbered from the oldest to the newest and lie above what was there, so
    // "already here" is last although its time is later than theirs.
    EXPECT_EQ(rows(), (QStringList{"newer", "older", "expired but pinned", "already here"}));
    EXPECT_EQ(store->importItems(backup), 0);
    EXPECT_EQ(rows().size(), 4);
}

TEST_F(ClipboardStoreTest, MergingMovesImagesIntoTheFolderOnlyForRowsItWrote)
{
    auto store = makeStore();
    QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath(QStringLiteral("B0B0B0B0-0000-0000-0000-000000000001.png"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    const ClipboardItem image{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, source, 1'800'000'000, {}, {}};
    // Names a file that does not exist. Such an entry is left out without stopping the merge,
    // which is why one row is counted below.
    const ClipboardItem missing{QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt,
                                elsewhere.filePath(QStringLiteral("gone.png")), 1'800'000'001, {}, {}};
    EXPECT_EQ(ClipboardStore::mergeItems(store->dbPath(), store->imagesDir(), {image, missing}), 1);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(QFile::exists(store->imagesDir() + QStringLiteral("/B0B0B0B0-0000-0000-0000-000000000001.png")));
    // The row must name the new place of the file; the old path no longer leads anywhere.
    EXPECT_EQ(rows(QStringLiteral("image_path")), QStringList{store->imagesDir() + QStringLiteral("/B0B0B0B0-0000-0000-0000-000000000001.png")});
}

TEST_F(ClipboardStoreTest, OnlyAnUnreadableDatabaseIsSetAsideAndRebuilt)
{
    const QString path = dir.path() + QStringLiteral("/clipboard.sqlite3");
    {
        QFile garbage(path);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // No SQLite header, so the file is reported as not being a database, one of the cases in
        // which it may be replaced.
        garbage.write(QByteArray(8192, 'x'));
    }
    auto store = makeStore();
    EXPECT_TRUE(store->isOpen());
    EXPECT_TRUE(store->wasRebuilt());
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("clipboard.sqlite3.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    // The full size shows that the old file was moved, not emptied or cut short.
    EXPECT_EQ(QFileInfo(dir.path() + u'/' + aside.front()).size(), 8192);
    store.reset();

    // A database another program holds locked is left alone: the store stays closed.
    auto holder = sql::Database::open(path, sql::Database::Mode::readWrite);
    ASSERT_TRUE(holder.has_value());
    // With write-ahead logging, BEGIN EXCLUSIVE alone would still let others read. The exclusive
    // locking mode set before it keeps them out entirely.
    ASSERT_EQ(holder->exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;")), SQLITE_OK);
    // Made without opening, so that `open()` can be called here and its outcome read.
    ClipboardStore locked(dir.path(), clock, false);
    EXPECT_EQ(locked.open(), ClipboardStore::OpenOutcome::failed);
    EXPECT_FALSE(locked.wasRebuilt());
    // Still the one from the first half: a locked database is not mistaken for a damaged one.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("clipboard.sqlite3.corrupt-*")}).size(), 1);
    // Closed, the history still works in memory.
    locked.addText(QStringLiteral("in memory"), std::nullopt);
    EXPECT_EQ(texts(locked.items()), QStringList{"in memory"});
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(ClipboardListRowsTest, SectionsAndSlots)
{
    const QDate today(2027, 1, 14); // a Thursday
    // The week starts on Monday the 11th. Sunday the 10th is outside it but in the same month, and
    // 31 December is in neither. A date two days ahead, as a clock set wrong might give, still
    // counts as this week.
    const struct {
        QDate date;
        DateSection expected;
    } dates[] = {
        {today, DateSection::today},
        {today.addDays(-1), DateSection::yesterday},
        {today.addDays(-3), DateSection::thisWeek}, // Monday
        {today.addDays(-4), DateSection::thisMonth},
        {QDate(2026, 12, 31), DateSection::earlier},
        {today.addDays(2), DateSection::thisWeek},
    };
    for (const auto& d : dates)
        EXPECT_EQ(dateSection(d.date, today, Qt::Monday), d.expected) << d.date.toString().toStdString();
    // A week that began in the previous month is still this week.
    EXPECT_EQ(dateSection(QDate(2026, 12, 28), QDate(2027, 1, 1), Qt::Monday), DateSection::thisWeek);

    // Noon local time, well away from midnight, so the entries fall on `today` whatever the time
    // zone.
    const double now = QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch() / 1000.0;
    std::vector<ClipboardItem> results;
    for (int i = 0; i < 12; ++i)
        results.push_back({QUuid::createUuid(), ClipboardItem::Kind::text, QStringLiteral("p"), {}, now, {}, now});
    results.push_back({QUuid::createUuid(), ClipboardItem::Kind::text, QStringLiteral("t"), {}, now, {}, {}});
    // A pinned entry behind an unpinned one, which shows that a header is added wherever the
    // section changes, not once per section.
    results.push_back({QUuid::createUuid(), ClipboardItem::Kind::text, QStringLiteral("pinned again"), {}, now, {}, now});
    const auto rows = clipboardListRows(results, today, Qt::Monday);
    QStringList shape;
    for (const auto& row : rows)
        shape << (row.entry < 0 ? row.header : row.slot.value_or(QStringLiteral("-")));
    // The first ten entries get the slots 1 to 9 and then 0; the other two of the twelve get none.
    // Header rows have a negative `entry`, and "-" marks an entry without a slot.
    EXPECT_EQ(shape, (QStringList{"Pinned", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "-", "Today", "-", "Pinned", "-"}));
}

} // namespace
} // namespace kv
