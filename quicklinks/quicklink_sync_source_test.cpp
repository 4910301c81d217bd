/*
 * Checks the sync source against real stores in temporary folders, first by calling it directly
 * and then through sync engines that share an in-memory cloud. The direct tests pin down keys,
 * payloads, name clashes, deletions and duplicates. The engine tests let two libraries exchange
 * records, settle a double edit, and restart with a database that can't be read.
 */
#include "quicklinks/quicklink_sync_source.h"

#include "sync/testing/memory_sync_computer.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The members depend on their order: the store opens inside the folder and the source refers to
// the store. Destruction runs backwards, so the store is gone before its folder is removed.
class QuicklinkSyncSourceTest : public ::testing::Test {
protected:
    static Quicklink make(const QString& name, const QString& link = QStringLiteral("https://example.com"))
    {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = name;
        q.link = link;
        // This is 2023-11-14T22:13:20.750Z. The odd 750 milliseconds are there to show that
        // payloads drop the fraction.
        q.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'750, Qt::UTC);
        return q;
    }

    QTemporaryDir folder;
    QuicklinkStore store{{folder.path(), QStringLiteral("/home/ada"), {}}};
    QuicklinkSyncSource source{store};
};

TEST_F(QuicklinkSyncSourceTest, KeysPayloadsAndVersionsFollowTheStore)
{
    EXPECT_TRUE(source.versions().empty());
    const Quicklink q = make(QStringLiteral("Docs"));
    ASSERT_TRUE(store.persist(q));
    // The key is spelled out here instead of taken from recordKey, so a change to the key format
    // fails the test.
    const QString key = q.id.toString(QUuid::WithoutBraces).toLower();
    const auto versions = source.versions();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions.begin()->first, key);
    // Keys are looked up as UUIDs, so the upper-case spelling finds the same quicklink.
    EXPECT_EQ(source.payload(key.toUpper()), q.payload());
    EXPECT_FALSE(source.payload(QStringLiteral("not a key")));
    EXPECT_TRUE(source.payload(key)->contains("\"createdAt\":\"2023-11-14T22:13:20Z\"")) << "whole seconds only";
}

TEST_F(QuicklinkSyncSourceTest, AnArrivalTakesTheNameOnlyWhenItIsStored)
{
    // Differs from both arrivals in letter case, and from the second in outer spaces too, so the
    // clash depends on the loose name comparison.
    const Quicklink local = make(QStringLiteral("docs"));
    ASSERT_TRUE(store.persist(local));

    // Refused arrival (its link leads nowhere): the local namesake stays.
    Quicklink refused = make(QStringLiteral("Docs"), QStringLiteral("word"));
    // The first braces hold the upserts, the second the deletions.
    auto retry = source.apply({{{QuicklinkSyncSource::recordKey(refused.id), refused.payload()}}, {}});
    // A link refused for its content is not reported for retry, since the same bytes would be
    // refused again.
    EXPECT_TRUE(retry.empty());
    EXPECT_EQ(store.list(), std::vector<Quicklink>{local});

    Quicklink arriving = make(QStringLiteral(" Docs "));
    retry = source.apply({{{QuicklinkSyncSource::recordKey(arriving.id), arriving.payload()}}, {}});
    EXPECT_TRUE(retry.empty());
    ASSERT_EQ(store.list().size(), 1u);
    // The arrival's id shows that the local row was replaced, not merely renamed.
    EXPECT_EQ(store.list().front().id, arriving.id);
    EXPECT_EQ(store.list().front().name, QStringLiteral("Docs"));

    // Deletions: a missing or malformed key changes nothing; a stored one goes.
    EXPECT_TRUE(source.apply({{}, {QStringLiteral("nonsense"), QuicklinkSyncSource::recordKey(QUuid::createUuid())}}).empty());
    // The upper-case key must still reach the row stored under this id.
    EXPECT_TRUE(source.apply({{}, {QuicklinkSyncSource::recordKey(arriving.id).toUpper()}}).empty());
    EXPECT_TRUE(store.list().empty());
}

TEST_F(QuicklinkSyncSourceTest, DuplicatesAreLocalKeysMatchingByNameOrLink)
{
    const Quicklink byName = make(QStringLiteral("Mail"), QStringLiteral("https://mail.example"));
    const Quicklink byLink = make(QStringLiteral("Docs"), QStringLiteral("https://docs.example"));
    const Quicklink other = make(QStringLiteral("Other"), QStringLiteral("https://other.example"));
    for (const auto& q : {byName, byLink, other})
        ASSERT_TRUE(store.persist(q));
    // Matches "Mail" by name alone, while the next one matches "Docs" by link alone; both carry
    // outer spaces that must be ignored.
    const Quicklink a = make(QStringLiteral(" mail "), QStringLiteral("https://x.example"));
    const Quicklink b = make(QStringLiteral("New"), QStringLiteral(" https://docs.example "));
    // The incoming keys "a" and "b" are no UUIDs, which does no harm because only the payloads are
    // compared.
    const auto found = source.duplicates({{QStringLiteral("a"), a.payload()}, {QStringLiteral("b"), b.payload()}},
                                         {QuicklinkSyncSource::recordKey(byName.id), QuicklinkSyncSource::recordKey(byLink.id)});
    EXPECT_EQ(found, (std::set<QString>{QuicklinkSyncSource::recordKey(byName.id), QuicklinkSyncSource::recordKey(byLink.id)}));
}

TEST_F(QuicklinkSyncSourceTest, TwoLibrariesMeetThroughTheEngine)
{
    ASSERT_TRUE(store.persist(make(QStringLiteral("Docs"))));
    QTemporaryDir otherFolder;
    QuicklinkStore otherStore{{otherFolder.path(), QStringLiteral("/home/ada"), {}}};
    QuicklinkSyncSource otherSource{otherStore};
    // Both computers work on this one cloud, which is how a record gets from one library to the
    // other.
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    // Wraps the second source to count the upserts that reach it.
    testing::CountingSyncSource arriving(otherSource);
    first.engine.addSource(source);
    second.engine.addSource(arriving);
    ASSERT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 1);
    ASSERT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(arriving.upserts, 1);
    EXPECT_EQ(otherStore.list().size(), 1u);
    // Equal fingerprints under equal keys mean the quicklink came through with its id and content
    // unchanged.
    EXPECT_EQ(otherSource.versions(), source.versions());
}

// One quicklink edited in both libraries before either synced: both links are kept in both, the
// other one as a quicklink of its own named so the user finds it.
TEST_F(QuicklinkSyncSourceTest, AQuicklinkEditedInBothLibrariesKeepsBothLinks)
{
    const Quicklink docs = make(QStringLiteral("Docs"), QStringLiteral("https://example.com/first"));
    ASSERT_TRUE(store.persist(docs));
    QTemporaryDir otherFolder;
    QuicklinkStore otherStore{{otherFolder.path(), QStringLiteral("/home/ada"), {}}};
    QuicklinkSyncSource otherSource{otherStore};
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(source);
    second.engine.addSource(otherSource);
    // These two rounds give both libraries the same synced starting point, so the edits below are
    // a conflict over one known record.
    first.sync();
    second.sync();
    ASSERT_EQ(otherStore.list().size(), 1u);

    // Both copies keep the id and the name; only the links part ways.
    Quicklink here = docs, there = docs;
    here.link = QStringLiteral("https://example.com/here");
    there.link = QStringLiteral("https://example.com/there");
    ASSERT_TRUE(store.update(here));
    ASSERT_TRUE(otherStore.update(there));
    // The order decides the outcome. The first computer uploads its link, the second meets it with
    // its own edit and keeps that as a copy, and the last round brings the copy back to the first.
    first.sync();
    second.sync();
    first.sync();
    for (const QuicklinkStore* library : {&store, &otherStore}) {
        // Comparing by name leaves out the ids, because the copy gets a random one.
        std::map<QString, QString> byName;
        for (const Quicklink& q : library->list())
            byName.emplace(q.name, q.link);
        EXPECT_EQ(byName, (std::map<QString, QString>{{QStringLiteral("Docs"), QStringLiteral("https://example.com/here")},
                                                      {QStringLiteral("Docs (Conflicted Copy)"), QStringLiteral("https://example.com/there")}}));
    }
}

TEST_F(QuicklinkSyncSourceTest, AnUnreadableLibraryDeletesNothingInTheCloud)
{
    ASSERT_TRUE(store.persist(make(QStringLiteral("Docs"))));
    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer computer(cloud, clock);
    computer.engine.addSource(source);
    ASSERT_EQ(computer.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(cloud->records().size(), 1u);

    // The same computer after a start whose database could not be opened: a table without
    // the columns the statements need.
    QTemporaryDir brokenFolder;
    sqlite3* db = nullptr;
    // The file must exist under the store's own database name before the store is built, or the
    // store would start with a fresh one.
    ASSERT_EQ(sqlite3_open(QDir(brokenFolder.path()).filePath(QStringLiteral("quicklinks.sqlite3")).toUtf8().constData(), &db),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE quicklinks (id TEXT PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed here so that the store below opens the file with no other connection on it.
    sqlite3_close(db);
    QuicklinkStore broken{{brokenFolder.path(), QStringLiteral("/home/ada"), {}}};
    // The rest of the test means nothing unless the store really failed to open.
    ASSERT_FALSE(broken.available());
    QuicklinkSyncSource brokenSource{broken};
    EXPECT_FALSE(brokenSource.isReady());
    // Takes over the first engine's state along with its cloud, so it starts out knowing the
    // record already synced. Without that memory, an empty list could not be mistaken for a
    // deletion.
    CloudSyncEngine restarted(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", computer.state, clock,
                              [](SyncCategory) { return true; });
    restarted.addSource(brokenSource);
    QCoro::waitFor(restarted.syncOnce());
    EXPECT_EQ(cloud->records().size(), 1u) << "an empty list read from nothing is not a deletion";
}

} // namespace
} // namespace kv
