/*
 * Exercises the ranking store on a temporary home directory and a clock moved by hand, so decay
 * and time limits come out as predictable numbers. Saves run on the store's own thread, and their
 * results reach memory only when its queued calls are delivered, so the tests wait for both before
 * they look at the file or at merged records. The damage report is shared by the whole process, so
 * the test that marks it as told also clears it.
 */
#include "launcher/launcher_ranking_store.h"
#include "platform/store_damage.h"

#include "testing/event_loop.h"
#include "testing/file_size_limit.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

using namespace std::chrono_literals;
constexpr auto kDay = 24h;

// Stores keep a reference to the clock; as a fixture member it outlives the ones made in a test
// body.
class RankingStoreTest : public ::testing::Test {
protected:
    QString path() const { return QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"); }
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A missing or damaged file comes out as an empty table, and expired records are left out, so
    // an empty result alone does not tell which it was.
    LauncherVisits onDisk() const { return LauncherRankingStore::decode(fileBytes(), toReferenceSeconds(clock.now())).value_or(LauncherVisits{}); }

    testing::TemporaryHome home;
    testing::ManualClock clock;
};

TEST_F(RankingStoreTest, FrecencyDecaysByHalfEveryTenDays)
{
    LauncherRankingStore store(path(), clock);
    EXPECT_EQ(store.snapshot().usage("app"), LauncherUsage{});
    store.recordVisit("app", std::nullopt);
    EXPECT_NEAR(store.snapshot().usage("app").frecency, 101, 1e-6);
    store.recordVisit("app", std::nullopt);
    EXPECT_NEAR(store.snapshot().usage("app").frecency, 201, 1e-6);
    // One half-life: 201 becomes 100.5. The stored anchor does not move; only the clock does.
    clock.advanceBy(10 * kDay);
    EXPECT_NEAR(store.snapshot().usage("app").frecency, 100.5, 1e-6);

    LauncherRankingStore other(path(), clock);
    other.recordVisit("once", std::nullopt);
    // A first visit scores 101, so its anchor lies ln(101) / kLambda seconds ahead.
    EXPECT_NEAR(other.visits().at("once").anchor - toReferenceSeconds(clock.now()), 5752694.7, 0.1);
    other.waitForWrites();
    store.waitForWrites();
}

TEST_F(RankingStoreTest, AnchorAtNowAndOverflow)
{
    const double now = toReferenceSeconds(clock.now());
    LauncherRankingStore::Snapshot snapshot{std::make_shared<LauncherVisits>(LauncherVisits{
                                                {"expired", {now, now - 10, {"x"}}},
                                                {"huge", {now + 884'732'619, now, {}}},
                                            }),
                                            now};
    // An anchor equal to now gives exp(0) = 1, which is not above 1, so the term is withheld too
    // although the entry was opened ten seconds ago.
    EXPECT_EQ(snapshot.usage("expired"), LauncherUsage{});
    // 884,732,619 seconds times kLambda is just over 709.78, so the capped branch is taken.
    EXPECT_EQ(snapshot.usage("huge").frecency, LauncherRankingStore::kMaxFrecency);

    LauncherVisits visits{{"huge", {now + 884'732'619, now, {}}}};
    LauncherRankingStore::apply(visits, {LauncherRankingStore::Operation::Visit{"huge", now, std::nullopt}});
    // At the cap the visit adds no 100; the anchor is worked out again from the largest score and
    // ends up finite.
    EXPECT_NEAR(visits.at("huge").anchor, now + 709.78 / LauncherRankingStore::kLambda, 1);

    // Records whose anchor is not after now are dropped when the file is read.
    const QByteArray bytes = LauncherRankingStore::encode({{"expired", {now, now, {}}}, {"live", {now + 5, now, {}}}, {"", {now + 5, now, {}}}});
    const auto decoded = LauncherRankingStore::decode(bytes, now);
    ASSERT_TRUE(decoded);
    // The record with the empty key goes as well, although its anchor is still ahead.
    EXPECT_EQ(decoded->size(), 1u);
    EXPECT_TRUE(decoded->count("live"));
}

TEST_F(RankingStoreTest, SearchTerms)
{
    LauncherRankingStore store(path(), clock);
    for (const char* term : {"one", "two", "three", "four"})
        store.recordVisit("app", QString(term));
    EXPECT_EQ(store.visits().at("app").searchTerms, (QStringList{"two", "three", "four"}));
    // Trimmed and case-folded this is "two" again, so it moves to the end and nothing is pushed
    // out.
    store.recordVisit("app", QString("  TWO\n"));
    EXPECT_EQ(store.visits().at("app").searchTerms, (QStringList{"three", "four", "two"}));
    store.recordVisit("app", QString("   "));
    // One character over the limit. Like the blank query before it, it counts as a visit but
    // leaves the terms alone.
    store.recordVisit("app", QString(65, 'x'));
    EXPECT_EQ(store.visits().at("app").searchTerms.size(), 3);
    EXPECT_EQ(store.visits().at("app").searchTerms.last(), "two");
    store.recordVisit("app", QString(64, 'x'));
    EXPECT_EQ(store.visits().at("app").searchTerms.last(), QString(64, 'x'));
    store.recordVisit("cafe", QString("Café"));
    store.recordVisit("cafe", QString("cafe"));
    // Both spellings fold to the same form, so one term remains.
    EXPECT_EQ(store.visits().at("cafe").searchTerms, QStringList{"cafe"});

    // Eight visits at one instant gave a score of 801, still about 246 after 17 days. The terms
    // therefore disappear because of their window, not because the entry has expired.
    clock.advanceBy(std::chrono::seconds(1'468'799));
    EXPECT_FALSE(store.snapshot().usage("app").searchTerms.isEmpty());
    clock.advanceBy(1s);
    EXPECT_TRUE(store.snapshot().usage("app").searchTerms.isEmpty());
    EXPECT_EQ(store.visits().at("app").searchTerms.size(), 3);
    store.waitForWrites();
}

TEST_F(RankingStoreTest, RevisionForgetAndReload)
{
    LauncherRankingStore store(path(), clock);
    store.recordVisit("", std::nullopt);
    EXPECT_EQ(store.revision(), 0);
    store.recordVisit("a", std::nullopt);
    EXPECT_EQ(store.revision(), 1);
    store.forget("missing");
    EXPECT_EQ(store.revision(), 1);
    store.waitForWrites();
    store.reload();
    // The finished write and the reload both bring back the table already in memory, so only the
    // save itself has raised the revision.
    EXPECT_EQ(store.revision(), 1);
    store.forget("a");
    EXPECT_FALSE(store.hasRecord("a"));
    store.waitForWrites();
    EXPECT_TRUE(onDisk().empty());

    int notified = 0;
    auto sub = store.observeVisits([&](const LauncherVisits&) { ++notified; });
    store.replaceVisits({});
    // The table was already empty, and assign() does not notify for an equal one.
    EXPECT_EQ(notified, 0);
}

// Whoever must read a change from the file hears of it once it is there, without waiting on it.
TEST_F(RankingStoreTest, ToldWhenTheChangeIsOnDisk)
{
    LauncherRankingStore store(path(), clock);
    int told = 0;
    store.whenWritten([&] { ++told; });
    EXPECT_EQ(told, 1) << "nothing running: at once";

    store.recordVisit("a", std::nullopt);
    store.recordVisit("b", std::nullopt);
    store.whenWritten([&] {
        ++told;
        EXPECT_TRUE(onDisk().count("a") && onDisk().count("b")) << "told before the write was on disk";
    });
    // No events are delivered between the two saves and this line, so writeFinished() cannot have
    // run yet even if the thread is done.
    EXPECT_EQ(told, 1) << "not before the writes are done";
    ASSERT_TRUE(testing::waitUntil([&] { return told == 2; }));
}

TEST_F(RankingStoreTest, ReloadReadsNoFileBeyondTheSizeLimit)
{
    LauncherRankingStore store(path(), clock);
    store.recordVisit("mine", std::nullopt);
    store.waitForWrites();
    // Well-formed, with a record, but larger than any real history: never read into memory.
    const double anchor = toReferenceSeconds(clock.now()) + 1000;
    // The record is valid and its anchor is ahead, so it would be loaded if the file were parsed.
    // Only the padding takes the file over the limit.
    QByteArray bytes = "{\"theirs\":{\"anchor\":" + QByteArray::number(anchor, 'f', 3)
                       + ",\"openedAt\":0,\"searchTerms\":[]},\"padding\":\"";
    bytes += QByteArray(LauncherRankingStore::kMaxFileSize, 'x');
    bytes += "\"}";
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const auto revision = store.revision();
    store.reload();
    EXPECT_FALSE(store.hasRecord("theirs"));
    // The file no longer holds this entry; it survives because reload() leaves memory alone when
    // decoding fails.
    EXPECT_TRUE(store.hasRecord("mine"));
    EXPECT_EQ(store.revision(), revision);
}

TEST_F(RankingStoreTest, CorruptFileIsKeptAndNotOverwrittenByAnEmptyTable)
{
    home.writeFile(QDir(home.path()).relativeFilePath(path()), "{not json");
    LauncherRankingStore store(path(), clock);
    EXPECT_TRUE(store.visits().empty());
    store.reset(); // nothing to reset: nothing written
    store.waitForWrites();
    EXPECT_EQ(fileBytes(), "{not json");
    // Nor while the user has not been told of the damaged file.
    store.recordVisit("app", std::nullopt);
    store.waitForWrites();
    EXPECT_EQ(fileBytes(), "{not json");

    StoreDamageReport::shared().markTold();
    // The refused visit was queued again, so this write carries both. They share a key, which
    // makes one record on disk.
    store.recordVisit("app", std::nullopt);
    store.waitForWrites();
    StoreDamageReport::shared().clear();
    EXPECT_EQ(onDisk().size(), 1u);
    QFile aside(path() + ".corrupt-1");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{not json");
    EXPECT_EQ(QFile(path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
}

// A write on a full disk leaves the learned visits on disk as they were (never an empty file
// that the next start takes for a damaged one), and the next write after it brings it up to date.
TEST_F(RankingStoreTest, AFullDiskKeepsTheFileAndTheNextWriteCatchesUp)
{
    LauncherRankingStore store(path(), clock);
    store.recordVisit("a", std::nullopt);
    store.waitForWrites();
    const QByteArray before = fileBytes();
    ASSERT_FALSE(before.isEmpty());
    {
        // Sixteen bytes are too few for even one encoded record. The wait has to stay inside this
        // block, or the write could run after the limit is lifted.
        const testing::FileSizeLimit full(16);
        store.recordVisit("b", std::nullopt);
        store.waitForWrites();
    }
    EXPECT_EQ(fileBytes(), before);
    // This save also carries the visit to b, which went back to the queue when its write failed.
    store.recordVisit("c", std::nullopt);
    store.waitForWrites();
    const LauncherVisits visits = onDisk();
    EXPECT_TRUE(visits.count("a") && visits.count("b") && visits.count("c")) << fileBytes().toStdString();
}

TEST_F(RankingStoreTest, BadRecordsAreSkippedOneByOne)
{
    const double now = toReferenceSeconds(clock.now());
    const QByteArray bytes = R"({"good":{"anchor":)" + QByteArray::number(now + 100) +
                             R"(,"openedAt":1,"searchTerms":["a"]},"bad":{"anchor":"x","openedAt":1,"searchTerms":[]}})";
    const auto decoded = LauncherRankingStore::decode(bytes, now);
    ASSERT_TRUE(decoded);
    // The bad record's anchor is a string; it is dropped without making the whole file count as
    // damaged.
    EXPECT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->at("good").searchTerms, QStringList{"a"});
}

TEST_F(RankingStoreTest, VisitsFromTheOtherProcessSurviveWrites)
{
    // Two stores over one file stand for the main application and the settings process.
    LauncherRankingStore main(path(), clock);
    LauncherRankingStore settings(path(), clock);
    main.recordVisit("shared", QString("sh"));
    main.waitForWrites();
    settings.recordVisit("shared", std::nullopt); // has not seen main's visit
    settings.recordVisit("settings-only", std::nullopt);
    settings.waitForWrites();

    const LauncherVisits disk = onDisk();
    ASSERT_EQ(disk.size(), 2u);
    const LauncherRankingStore::Snapshot snapshot{std::make_shared<LauncherVisits>(disk), toReferenceSeconds(clock.now())};
    // In its own memory the settings store had 101 for this entry. Replayed onto main's 101 from
    // the file, its visit gives 201, and main's term is kept.
    EXPECT_NEAR(snapshot.usage("shared").frecency, 201, 1e-6);
    EXPECT_EQ(disk.at("shared").searchTerms, QStringList{"sh"});
    // The writer took the other process's records into its own memory.
    EXPECT_EQ(settings.visits(), disk);

    main.recordVisit("main-only", std::nullopt);
    main.waitForWrites();
    EXPECT_EQ(onDisk().size(), 3u);
    // The merge behind main's own write brought this in, without a reload.
    EXPECT_TRUE(main.hasRecord("settings-only"));
    settings.reload();
    EXPECT_EQ(settings.visits(), main.visits());
}

} // namespace
} // namespace kv
