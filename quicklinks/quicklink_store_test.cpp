/*
 * Exercises the quicklink store against real SQLite files, each test in a temporary folder of its
 * own. Stores opened on the same folder share one library, so a second store shows what reached
 * the disk and not merely what the first holds in memory. A plain sqlite3 connection plays the
 * other process or plants rows, triggers and schemas the store would not write itself. The last
 * two tests follow the start-up paths, where the file is created or opened on another thread, and
 * there the order of building the store, running the work and reading matters.
 */
#include "quicklinks/quicklink_store.h"

#include "platform/store_damage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <thread>

namespace kv {
namespace {

class QuicklinkStoreTest : public ::testing::Test {
protected:
    // Each call gives an independent store with its own connection to the same file. The clock
    // reads the fixture's `now` at the time of the call, so the fixture must outlive the store.
    std::unique_ptr<QuicklinkStore> open()
    {
        return std::make_unique<QuicklinkStore>(QuicklinkStore::Options{folder.path(), QStringLiteral("/home/ada"), [this] { return now; }});
    }
    // The fixed, whole-second creation date lets a quicklink read back from the database be
    // compared with the original field by field.
    static Quicklink make(const QString& name, const QString& link = QStringLiteral("https://example.com"))
    {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = name;
        q.link = link;
        q.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        return q;
    }
    // A connection that bypasses the store's validation and publishing; the caller closes it.
    // sqlite3_open makes a missing file, which lets a test lay down a schema before any store
    // opens.
    sqlite3* raw()
    {
        sqlite3* db = nullptr;
        sqlite3_open(QDir(folder.path()).filePath(QStringLiteral("quicklinks.sqlite3")).toUtf8().constData(), &db);
        return db;
    }

    QTemporaryDir folder;
    // Later than the creation date `make` gives, so a date taken from the clock can be told from
    // one copied from the original.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};

TEST_F(QuicklinkStoreTest, ValidationNormalisesAndChecksInOrder)
{
    auto store = open();
    ASSERT_TRUE(store->available());
    Quicklink stored = make(QStringLiteral("Docs"));
    ASSERT_TRUE(store->persist(stored));

    Quicklink spaced = make(QStringLiteral("  Mail \n"));
    // An optional field that is blank after trimming must become none, not an empty string.
    spaced.iconSymbol = QStringLiteral("   ");
    spaced.openWithBundleID = QStringLiteral(" firefox ");
    const auto valid = store->validated(spaced, store->list());
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->name, QStringLiteral("Mail"));
    EXPECT_FALSE(valid->iconSymbol);
    EXPECT_EQ(valid->openWithBundleID, QStringLiteral("firefox"));

    // The NUL sits inside the name, where trimming cannot remove it.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The order of the checks shows in the second case: its name holds a NUL and its link is
    // empty, and the empty link is what gets reported. "x}y{z" has both braces but in the wrong
    // order, so it does not count as a placeholder, and "dOCS" clashes with the stored "Docs"
    // because names are compared without regard to case.
    const std::vector<std::tuple<QString, QString, QuicklinkError>> refused{
        {QStringLiteral(" "), QStringLiteral("https://a.b"), QuicklinkError::emptyName},
        {nul, QString(), QuicklinkError::emptyLink},
        {nul, QStringLiteral("https://a.b"), QuicklinkError::invalidCharacter},
        {QStringLiteral("Word"), QStringLiteral("word"), QuicklinkError::unresolvableLink},
        {QStringLiteral("Closing"), QStringLiteral("x}y{z"), QuicklinkError::unresolvableLink},
        {QStringLiteral("dOCS"), QStringLiteral("https://a.b"), QuicklinkError::duplicateName},
    };
    for (const auto& [name, link, error] : refused) {
        const auto result = store->validated(make(name, link), store->list());
        ASSERT_FALSE(result) << name.toStdString();
        EXPECT_EQ(result.error(), error) << name.toStdString();
    }
    // A link that is nothing but a placeholder passes, although the bare "word" above does not.
    EXPECT_TRUE(store->validated(make(QStringLiteral("Template"), QStringLiteral("{argument}")), store->list()));
    Quicklink again = stored;
    again.name = QStringLiteral("DOCS");
    EXPECT_TRUE(store->validated(again, store->list())) << "a quicklink never collides with itself";
}

TEST_F(QuicklinkStoreTest, PersistsReloadsAndNotifiesOnlyRealChanges)
{
    auto store = open();
    int changes = 0;
    store->onChange = [&](const std::vector<Quicklink>&) { ++changes; };
    // "Beta" is pinned and "Alpha" is not, so the pin has to outrank the alphabet for "Beta" to
    // come first below.
    Quicklink a = make(QStringLiteral("Beta"));
    a.pinnedAt = now;
    a.openWithBundleID = QStringLiteral("org.gnome.Nautilus");
    ASSERT_TRUE(store->persist(a));
    ASSERT_TRUE(store->persist(make(QStringLiteral("Alpha"))));
    EXPECT_EQ(changes, 2);
    // Removing an unknown identifier counts as success, yet must not call onChange.
    ASSERT_TRUE(store->remove(QUuid::createUuid()));
    EXPECT_EQ(changes, 2) << "deleting an unknown id changes nothing";

    auto second = open();
    second->reload();
    EXPECT_EQ(second->list(), store->list());
    EXPECT_EQ(second->list().front(), a) << "pinned first, every field back";
}

TEST_F(QuicklinkStoreTest, RowsThatDoNotDecodeAreSkipped)
{
    auto store = open();
    sqlite3* db = raw();
    // The first row's id is no UUID, so it cannot decode. The second names just some of the
    // columns, leaving the others to the schema's defaults, and must survive its bad neighbour.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO quicklinks (id, name, link, created_at) VALUES ('not-a-uuid', 'x', 'y', 0);"
                           "INSERT INTO quicklinks (id, name, link, pinned_at, created_at) VALUES "
                           "('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'Good', 'https://a.b', NULL, 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    store->reload();
    ASSERT_EQ(store->list().size(), 1u);
    EXPECT_EQ(store->list().front().name, QStringLiteral("Good"));
    // A NULL pin date has to read as no pin, not as a date of zero.
    EXPECT_FALSE(store->list().front().isPinned());
}

TEST_F(QuicklinkStoreTest, DuplicateNamesCopiesAndSearchFindsEnabledByName)
{
    auto store = open();
    Quicklink docs = make(QStringLiteral("Docs"));
    docs.pinnedAt = now;
    ASSERT_TRUE(store->persist(docs));
    const auto first = store->duplicate(docs.id);
    // Copies the original again, not the first copy: "Docs Copy" is taken by now, so the name gets
    // a number.
    const auto second = store->duplicate(docs.id);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, QStringLiteral("Docs Copy"));
    EXPECT_EQ(second->name, QStringLiteral("Docs Copy 2"));
    // A copy starts unpinned and takes its creation date from the clock, though its original is
    // pinned and older.
    EXPECT_FALSE(second->isPinned());
    EXPECT_EQ(second->createdAt, now);

    Quicklink off = make(QStringLiteral("Docs off"));
    off.isEnabled = false;
    ASSERT_TRUE(store->persist(off));
    // The query is trimmed and matched without regard to case, so it finds both copies. An empty
    // query gives all enabled quicklinks: "Docs" and its two copies, 3 of the 4 stored.
    EXPECT_EQ(store->search(QStringLiteral("  copy\t")).size(), 2u);
    EXPECT_EQ(store->search(QString()).size(), 3u);
}

TEST_F(QuicklinkStoreTest, MergeSkipsClashesAndReplaceEmpties)
{
    auto store = open();
    const Quicklink stored = make(QStringLiteral("Docs"));
    ASSERT_TRUE(store->persist(stored));
    // Merging skips "docs", which clashes with the stored "Docs", and goes on to "Two". The result
    // holds the 2 written, while the library holds 3.
    const auto written = store->replaceAll({make(QStringLiteral("One")), make(QStringLiteral("docs")), make(QStringLiteral("Two"))}, false);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].name, QStringLiteral("One"));
    EXPECT_EQ(written[1].name, QStringLiteral("Two"));
    EXPECT_EQ(store->list().size(), 3u);
    EXPECT_EQ(store->findQuicklink(stored.id), stored);

    // An empty result would also come from a failed write, so the list and a second store are
    // checked to see that the library was really emptied.
    EXPECT_TRUE(store->replaceAll({}, true).empty());
    EXPECT_TRUE(store->list().empty());
    auto again = open();
    again->reload();
    EXPECT_TRUE(again->list().empty());
}

TEST_F(QuicklinkStoreTest, AFailingWriteRollsTheWholeTransactionBack)
{
    auto store = open();
    const Quicklink stored = make(QStringLiteral("Docs"));
    ASSERT_TRUE(store->persist(stored));
    sqlite3* db = raw();
    // RAISE(ABORT) undoes the failing statement alone and leaves the transaction open. The earlier
    // delete and the insert of "First" therefore come back only if the store rolls back itself.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON quicklinks WHEN NEW.name = 'Refused' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    int changes = 0;
    store->onChange = [&](const std::vector<Quicklink>&) { ++changes; };
    EXPECT_TRUE(store->replaceAll({make(QStringLiteral("First")), make(QStringLiteral("Refused"))}, true).empty());
    EXPECT_EQ(store->list(), std::vector<Quicklink>{stored});
    EXPECT_EQ(changes, 0);
    const auto failed = store->persist(make(QStringLiteral("Refused")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), QuicklinkError::storageUnavailable);
    // The first store's list could be right in memory while the file had lost its row; a new store
    // reads the file.
    auto again = open();
    again->reload();
    EXPECT_EQ(again->list(), std::vector<Quicklink>{stored}) << "the delete of the replace was rolled back too";
}

TEST_F(QuicklinkStoreTest, AWriteWaitsOutTheOtherProcesssLock)
{
    auto store = open();
    sqlite3* other = raw();
    // BEGIN IMMEDIATE takes the write lock before the thread starts, so the store's write meets a
    // lock already held. It is released after 300 ms, well inside the 3,000 ms of kBusyTimeoutMs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO quicklinks (id, name, link, created_at) "
                                  "VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'Other', 'https://o.b', 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const auto written = store->persist(make(QStringLiteral("Mine")));
    // The thread still uses `other` until it has committed, so it is joined before the connection
    // is closed.
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(written) << "the write waited for the lock instead of failing at once";
    // The store does not hear of rows written by another connection; the reload brings in "Other"
    // beside "Mine".
    store->reload();
    EXPECT_EQ(store->list().size(), 2u);
}

TEST_F(QuicklinkStoreTest, AnUnusableDatabaseRefusesWrites)
{
    sqlite3* db = raw();
    // A sound database whose table lacks most columns. Unlike the damaged file in the last test,
    // which is replaced by an empty library, this one leaves the store unavailable.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE quicklinks (id TEXT PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto store = open();
    EXPECT_FALSE(store->available());
    const auto saved = store->persist(make(QStringLiteral("Docs")));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), QuicklinkError::storageUnavailable);
    // Validation alone reports the unavailable storage too, before anything is written.
    EXPECT_EQ(store->validated(make(QStringLiteral("Docs")), {}).error(), QuicklinkError::storageUnavailable);
    EXPECT_TRUE(store->replaceAll({make(QStringLiteral("Docs"))}, false).empty());
    EXPECT_TRUE(store->list().empty());
}

TEST_F(QuicklinkStoreTest, ALibraryMadeLaterStartsEmptyAndLosesNothingMeanwhile)
{
    const QString file = QDir(folder.path()).filePath(QStringLiteral("quicklinks.sqlite3"));
    const auto later = [this] {
        // The trailing `true` is Options::createLater.
        return std::make_unique<QuicklinkStore>(
            QuicklinkStore::Options{folder.path(), QStringLiteral("/home/ada"), [this] { return now; }, true});
    };
    {
        // Made on a worker: nothing on disk until then, an empty library that takes writes after.
        auto store = later();
        EXPECT_TRUE(store->creationPending());
        EXPECT_TRUE(store->available());
        store->reload();
        EXPECT_FALSE(QFile::exists(file)) << "reading a library nobody made creates nothing";
        // The work is finished and joined before openCreated, so the store opens a file that is
        // complete.
        std::thread(store->creationWork()).join();
        ASSERT_TRUE(QFile::exists(file));
        // Neither the group nor others may read the library.
        EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        store->openCreated();
        EXPECT_FALSE(store->creationPending());
        ASSERT_TRUE(store->persist(make(QStringLiteral("Docs"))));
    }
    // The store has gone with its scope, and SQLite clears away its journal when the last
    // connection closes, so removing the main file leaves no trace of the library.
    QFile::remove(file);
    {
        // A quicklink saved before the worker ran opens the library at once and is kept.
        auto store = later();
        ASSERT_TRUE(store->persist(make(QStringLiteral("Mail"))));
        EXPECT_FALSE(store->creationPending());
        store->creationWork()(); // a library that exists is left alone
        store->openCreated();
        EXPECT_EQ(store->list().size(), 1u);
    }
    {
        // An existing library opens as always; one the other process made meanwhile is read.
        {
            // The file left by the block above holds "Mail", so there is nothing to create even
            // though createLater is set.
            auto existing = later();
            EXPECT_FALSE(existing->creationPending());
            existing->reload();
            EXPECT_EQ(existing->list().size(), 1u);
        }
        QFile::remove(file);
        // Built while no file exists, so it plans a creation; the temporary store on the next line
        // then makes the library first. The reload must read that one instead of going on as
        // empty.
        auto waiting = later();
        open()->persist(make(QStringLiteral("Files")));
        waiting->reload();
        ASSERT_EQ(waiting->list().size(), 1u);
        EXPECT_EQ(waiting->list().front().name, QStringLiteral("Files"));
    }
}

TEST_F(QuicklinkStoreTest, ALibraryOpenedAheadIsTakenAsTheStoreWouldOpenIt)
{
    const QString file = QDir(folder.path()).filePath(QStringLiteral("quicklinks.sqlite3"));
    const auto later = [this](QuicklinkLibraryOpening* opening) {
        return std::make_unique<QuicklinkStore>(
            QuicklinkStore::Options{folder.path(), QStringLiteral("/home/ada"), [this] { return now; }, true, opening});
    };
    // Opened on a thread of its own, to the end, before the store is built.
    const auto openedAhead = [this] {
        // Joining the thread means the run has finished when the store is built, so the store's
        // take finds a result and need not wait. The caller keeps the opening alive while the
        // store is built, since Options holds a bare pointer.
        auto opening = QuicklinkStore::openingAhead(folder.path());
        std::thread(&QuicklinkLibraryOpening::run, opening.get()).join();
        return opening;
    };
    {
        // No library yet: the opening makes none, and the store plans it as without one.
        const auto opening = openedAhead();
        auto store = later(opening.get());
        EXPECT_TRUE(store->creationPending());
        EXPECT_FALSE(QFile::exists(file));
    }
    // The blocks below build on this library: "Docs" here, "Mail" added in the next, hence the 2
    // quicklinks in the one after.
    open()->persist(make(QStringLiteral("Docs")));
    {
        // An existing library: the store reads and writes through the connection opened ahead.
        const auto opening = openedAhead();
        auto store = later(opening.get());
        // The connection can be taken once, so an empty answer here shows that the store has it.
        EXPECT_FALSE(opening->take()) << "the store took the connection";
        ASSERT_TRUE(store->available());
        store->reload();
        ASSERT_EQ(store->list().size(), 1u);
        ASSERT_TRUE(store->persist(make(QStringLiteral("Mail"))));
        auto other = open();
        other->reload();
        EXPECT_EQ(other->list().size(), 2u);
    }
    {
        // A store built before the opening's run began opens the library itself; the run, later,
        // opens nothing.
        const auto opening = QuicklinkStore::openingAhead(folder.path());
        auto store = later(opening.get());
        ASSERT_TRUE(store->available());
        store->reload();
        EXPECT_EQ(store->list().size(), 2u);
        // The run is still needed although the store has given up on it: the opening's destructor
        // waits for it.
        opening->run();
        EXPECT_FALSE(opening->take());
    }
    {
        // A damaged file found ahead goes aside and is reported, and an empty library takes its
        // place, as when the store opens it itself.
        StoreDamageReport::shared().clear();
        QFile::remove(file);
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // 4,096 bytes of 'x' carry no SQLite header, so the file is refused as not being a
        // database.
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        const auto opening = openedAhead();
        auto store = later(opening.get());
        EXPECT_TRUE(store->available());
        store->reload();
        EXPECT_TRUE(store->list().empty());
        // The report is shared by the whole process. It is cleared before this block's damage, so
        // the one entry is this file's, and again at the end so that later tests do not see it.
        const auto entries = StoreDamageReport::shared().entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(QFile::exists(entries.front().keptPath));
        ASSERT_TRUE(store->persist(make(QStringLiteral("Files"))));
        StoreDamageReport::shared().clear();
    }
}

} // namespace
} // namespace kv
