#include "sync/sync_engine.h"

#include "platform/memory/memory_cloud_database.h"
#include "testing/event_loop.h"
#include "sync/testing/memory_sync_source.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <set>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;
using MemorySource = testing::MemorySyncSource;


// The memory cloud whose asset downloads fail while `failAssets` is set, whose saves of the
// record `refusedSave` fail as a full server's do, and whose head is not written while
// `failBumps` is set, however the other calls go.
class FlakyAssetDatabase final : public CloudDatabase {
public:
    explicit FlakyAssetDatabase(std::shared_ptr<MemoryCloud> cloud) : m_inner(std::move(cloud)) {}
    bool failAssets = false;
    QString refusedSave;
    // The head's writes fail as a failing server's do.
    bool failBumps = false;

    CloudResult<void> probe() override { return m_inner.probe(); }
    CloudResult<std::optional<QByteArray>> fetchZone() override { return m_inner.fetchZone(); }
    CloudResult<void> createZone(const QByteArray& description) override { return m_inner.createZone(description); }
    CloudResult<void> deleteZone() override { return m_inner.deleteZone(); }
    CloudResult<std::optional<QString>> fetchHead(const std::optional<QString>& known) override { return m_inner.fetchHead(known); }
    CloudResult<void> bumpHead() override
    {
        if (failBumps)
            return std::unexpected(CloudError{CloudError::Kind::other, QStringLiteral("The sync server failed (HTTP 500)."), {}});
        return m_inner.bumpHead();
    }
    CloudResult<std::map<QString, QString>> listRecords() override { return m_inner.listRecords(); }
    CloudResult<CloudRecord> fetchRecord(const QString& name) override
    {
        auto record = m_inner.fetchRecord(name);
        if (record && cutRecords.contains(name))
            record->body.chop(record->body.size() / 2);
        return record;
    }
    // Records whose bodies come cut short, as a damaged copy on the server would.
    std::set<QString> cutRecords;
    CloudResult<QByteArray> fetchAsset(const QString& name) override
    {
        if (failAssets)
            return std::unexpected(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
        return m_inner.fetchAsset(name);
    }
    CloudResult<QString> saveRecord(const CloudRecord& record, const std::optional<QString>& ifMatch) override
    {
        if (record.name == refusedSave)
            return std::unexpected(CloudError{CloudError::Kind::storageFull, QStringLiteral("No room left."), {}});
        return cut(m_inner.saveRecord(record, ifMatch));
    }
    CloudResult<void> deleteRecord(const QString& name, const std::optional<QString>& ifMatch) override
    {
        return cut(m_inner.deleteRecord(name, ifMatch));
    }

private:
    // The server's copy a refused write brings comes cut short too.
    template <typename T>
    CloudResult<T> cut(CloudResult<T> result)
    {
        if (!result && result.error().serverRecord && cutRecords.contains(result.error().serverRecord->name))
            result.error().serverRecord->body.chop(result.error().serverRecord->body.size() / 2);
        return result;
    }

    MemoryCloudDatabase m_inner;
};

struct Computer {
    Computer(std::shared_ptr<MemoryCloud> cloud, ManualClock& clock, const QByteArray& passphrase = "pass phrase")
        : Computer(std::make_shared<MemoryCloudDatabase>(std::move(cloud)), clock, passphrase)
    {
    }
    Computer(std::shared_ptr<CloudDatabase> database, ManualClock& clock, const QByteArray& passphrase = "pass phrase")
        : Computer(std::move(database), clock, clock, passphrase)
    {
    }
    // A computer whose own clock is `ownClock` (one set wrong, say).
    Computer(std::shared_ptr<CloudDatabase> database, ManualClock& clock, const Clock& ownClock, const QByteArray& passphrase = "pass phrase")
        : scheduler(clock), state(dir.path(), scheduler, nullptr),
          engine(std::move(database), passphrase, state, ownClock,
                 [this](SyncCategory category) { return !leftOut.contains(category); })
    {
        engine.addSource(notes);
    }
    CloudSyncEngine::Outcome sync() { return QCoro::waitFor(engine.syncOnce()); }
    // An edit of `name` this computer has noted but not yet sent.
    void editUnsent(const QString& name, const QByteArray& text, const ManualClock& clock)
    {
        notes.items[name] = text;
        state.update([&](CloudSyncState& s) {
            s.ledger.markLocalChanges(SyncSourceID::notes, notes.versions(), syncDate(clock.now()), {}, [](SyncCategory) { return true; });
        });
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The categories the user switched off on this computer.
    std::set<SyncCategory> leftOut;
    QTemporaryDir dir;
    ManualScheduler scheduler;
    CloudSyncStateStore state;
    MemorySource notes;
    CloudSyncEngine engine;
};

// Settings as one version of the program carries them: the keys it does not sync are neither
// offered nor taken (an arrival of one is dropped, as an older version drops a newer key).
class CarriedSettings final : public SyncSource {
public:
    SyncSourceID id() const override { return SyncSourceID::settings; }
    Subscription observeChanges(std::function<void()>) override { return {}; }
    std::map<QString, QString> versions() override
    {
        std::map<QString, QString> result;
        for (const auto& [key, bytes] : values)
            if (carried.contains(key))
                result.emplace(key, sha256Hex(bytes));
        return result;
    }
    std::optional<QByteArray> payload(const QString& key) override
    {
        const auto it = values.find(key);
        return it != values.end() && carried.contains(key) ? std::optional<QByteArray>(it->second) : std::nullopt;
    }
    std::set<QString> apply(const SyncChanges& changes) override
    {
        for (const auto& [key, bytes] : changes.upserts)
            if (carried.contains(key))
                values[key] = bytes;
        return {};
    }
    std::set<QString> carried;
    std::map<QString, QByteArray> values;
};

// A computer's clock set `skew` away from the true time.
class SkewedClock final : public Clock {
public:
    SkewedClock(const ManualClock& truth, std::chrono::seconds skew) : m_truth(truth), m_skew(skew) {}
    WallTime now() const override { return m_truth.now() + m_skew; }
    MonotonicTime monotonicNow() const override { return m_truth.monotonicNow(); }
    ContinuousTime continuousNow() const override { return m_truth.continuousNow(); }

private:
    const ManualClock& m_truth;
    std::chrono::seconds m_skew;
};

class SyncEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryCloud> cloud = std::make_shared<MemoryCloud>();
    ManualClock clock;
};

TEST_F(SyncEngineTest, TwoComputersJoinAndCarryEditsAndDeletions)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"a.md", "from A"}, {"same.md", "same text"}};
    b.notes.items = {{"b.md", "from B"}, {"same.md", "same text"}};
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    const std::map<QString, QByteArray> both{{"a.md", "from A"}, {"b.md", "from B"}, {"same.md", "same text"}};
    EXPECT_EQ(a.notes.items, both);
    EXPECT_EQ(b.notes.items, both);
    EXPECT_EQ(cloud->records().size(), 3u);
    for (const auto& [name, stored] : cloud->records())
        EXPECT_FALSE(stored.body.contains("from")) << "payloads leave sealed";

    clock.advanceBy(std::chrono::seconds(10));
    a.notes.items["a.md"] = "edited in A";
    a.notes.items.erase("b.md");
    a.sync();
    const int callsBefore = cloud->calls();
    b.sync();
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"a.md", "edited in A"}, {"same.md", "same text"}}));
    EXPECT_GT(cloud->calls(), callsBefore);
    const int idleBefore = cloud->calls();
    b.sync();
    EXPECT_EQ(cloud->calls() - idleBefore, 1) << "an idle pass asks for the head only";
}

// An item past what the other computers read back is never sent, where it would fail every
// fetch of theirs: it stays here and is counted for the user, the items beside it sync as
// usual, its bytes are not read again at every pass, and once it is small enough (or deleted)
// nothing of it is left waiting.
TEST_F(SyncEngineTest, AnItemTooLargeToReadBackStaysHereAndTheRestSync)
{
    using Counts = std::map<SyncCategory, int>;
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.engine.setMaxPayloadBytes(1000);
    a.notes.items = {{"log.md", QByteArray(1001, 'x')}, {"huge.md", QByteArray(5000, 'h')}, {"plan.md", "a plan"}};
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->records().size(), 1u);
    EXPECT_EQ(a.engine.tooLargeToSend(), (Counts{{SyncCategory::notes, 2}}));
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"plan.md", "a plan"}}));

    clock.advanceBy(std::chrono::seconds(10));
    a.notes.items["plan.md"] = "a new plan";
    const int readsBefore = a.notes.payloadReads;
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.payloadReads - readsBefore, 1) << "only the edited note is read";
    EXPECT_EQ(a.engine.tooLargeToSend(), (Counts{{SyncCategory::notes, 2}}));

    clock.advanceBy(std::chrono::seconds(10));
    a.notes.items["log.md"] = QByteArray(1000, 'y');
    a.notes.items.erase("huge.md");
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.engine.tooLargeToSend(), Counts{});
    EXPECT_EQ(cloud->records().size(), 2u);
    b.sync();
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"log.md", QByteArray(1000, 'y')}, {"plan.md", "a new plan"}}));
}

// The same item edited on both computers before either synced: the later edit keeps the item,
// the other is kept beside it as a copy on both computers, and the computer that found the
// conflict remembers it until the copy is gone.
TEST_F(SyncEngineTest, ConflictingEditsKeepTheLaterOneAndTheOtherAsACopyOnBothSides)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.editUnsent(QStringLiteral("n.md"), "B, earlier", clock);
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A, later";
    a.sync();
    // A's later record wins on B; B's text goes to a copy, which travels to A.
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    a.sync();
    const std::map<QString, QByteArray> first{{"n.md", "A, later"}, {"n.md (Conflicted Copy)", "B, earlier"}};
    EXPECT_EQ(b.notes.items, first);
    EXPECT_EQ(a.notes.items, first);
    ASSERT_EQ(b.state.state().conflicts.size(), 1u);
    EXPECT_EQ(b.state.state().conflicts[0].key, QStringLiteral("n.md"));
    EXPECT_EQ(b.state.state().conflicts[0].copyName, QStringLiteral("n.md (Conflicted Copy)"));

    // Now B's edit is the later one: it keeps the item, and A's goes to a copy.
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A again";
    a.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.notes.items["n.md"] = "B, latest";
    b.sync();
    a.sync();
    const std::map<QString, QByteArray> second{
        {"n.md", "B, latest"}, {"n.md (Conflicted Copy)", "B, earlier"}, {"n.md (Conflicted Copy 2)", "A again"}};
    EXPECT_EQ(a.notes.items, second);
    EXPECT_EQ(b.notes.items, second);
    EXPECT_EQ(b.state.state().conflicts.size(), 2u);

    // The user deletes a copy once compared: its conflict is no longer told.
    b.notes.items.erase("n.md (Conflicted Copy)");
    b.sync();
    ASSERT_EQ(b.state.state().conflicts.size(), 1u);
    EXPECT_EQ(b.state.state().conflicts[0].copyKey, QStringLiteral("n.md (Conflicted Copy 2)"));
    EXPECT_EQ(CloudSyncState::fromJson(b.state.state().toJson())->conflicts, b.state.state().conflicts);
}

// Three computers edit one note before any has synced: each keeps all three texts, the latest
// under the note's name. The third meets the second's copy of the first's text arriving under
// the very name it gives its own copy of the second's, which would have gone under it.
TEST_F(SyncEngineTest, ThreeComputersEditingOneNoteBeforeTheyMeetKeepAllThreeTexts)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    Computer c(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    for (Computer* x : {&a, &b, &c})
        x->sync();
    for (Computer* x : {&a, &b, &c}) {
        clock.advanceBy(std::chrono::seconds(5));
        x->editUnsent(QStringLiteral("n.md"), x == &a ? "A's" : x == &b ? "B's" : "C's", clock);
    }
    for (int round = 0; round < 3; ++round)
        for (Computer* x : {&a, &b, &c})
            EXPECT_EQ(x->sync().status.kind, CloudSyncStatus::Kind::upToDate);
    for (Computer* x : {&a, &b, &c}) {
        std::multiset<QByteArray> texts;
        for (const auto& [key, text] : x->notes.items)
            texts.insert(text);
        EXPECT_EQ(texts, (std::multiset<QByteArray>{"A's", "B's", "C's"}));
        EXPECT_EQ(x->notes.items.at("n.md"), QByteArray("C's"));
        EXPECT_EQ(x->notes.items, a.notes.items);
    }
}

// Both computers edit in the same second and neither looks at the server before saving: the
// second save meets the first's record (412) and keeps both texts all the same. Edits that come
// to the same text make no copy.
TEST_F(SyncEngineTest, EditsOfTheSameSecondMeetAtTheSaveAndKeepBoth)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "first"}, {"same.md", "one"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A's line";
    b.notes.items["n.md"] = "B's line";
    a.notes.items["same.md"] = "both wrote this";
    b.notes.items["same.md"] = "both wrote this";
    // B's look at the head comes before A's write.
    const auto head = MemoryCloudDatabase(cloud).fetchHead(std::nullopt);
    ASSERT_TRUE(head && *head);
    a.sync();
    b.state.update([&](CloudSyncState& s) { s.headTag = **head; });
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    // The copy made while saving goes out with the next pass.
    b.sync();
    a.sync();
    for (Computer* computer : {&a, &b}) {
        std::set<QByteArray> texts;
        for (const auto& [key, text] : computer->notes.items)
            texts.insert(text);
        EXPECT_EQ(texts, (std::set<QByteArray>{"A's line", "B's line", "both wrote this"}));
        EXPECT_EQ(computer->notes.items.size(), 3u);
    }
    EXPECT_EQ(a.notes.items, b.notes.items);
}

// The copy cannot be written (the disk refuses it): neither text goes over the other, and the
// conflict is decided again once the copy can be kept.
TEST_F(SyncEngineTest, AConflictWhoseCopyCannotBeKeptLosesNeitherText)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.editUnsent(QStringLiteral("n.md"), "B, earlier", clock);
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A, later";
    a.sync();
    b.notes.copyFails = true;
    b.sync();
    b.sync();
    a.sync();
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"n.md", "B, earlier"}}));
    EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{"n.md", "A, later"}}));

    b.notes.copyFails = false;
    b.sync();
    a.sync();
    const std::map<QString, QByteArray> both{{"n.md", "A, later"}, {"n.md (Conflicted Copy)", "B, earlier"}};
    EXPECT_EQ(b.notes.items, both);
    EXPECT_EQ(a.notes.items, both);
}

// Where a store keeps no copies (a setting, the favourites list) the later edit wins alone; an
// item deleted here while it was edited elsewhere comes back with the edit, in any store.
TEST_F(SyncEngineTest, WithoutCopiesTheLaterEditWinsAndAnEditOutweighsADeletion)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.keepsCopies = b.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}, {"gone.md", "kept"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.editUnsent(QStringLiteral("n.md"), "B, earlier", clock);
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A, later";
    a.notes.items["gone.md"] = "edited in A";
    a.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.notes.items.erase("gone.md");
    b.sync();
    a.sync();
    const std::map<QString, QByteArray> both{{"n.md", "A, later"}, {"gone.md", "edited in A"}};
    EXPECT_EQ(b.notes.items, both);
    EXPECT_EQ(a.notes.items, both);
    EXPECT_TRUE(b.state.state().conflicts.empty());
}

// Two edits of one item made within one second, the later one on the computer that syncs
// second: the later keeps the item on both, where dates in whole seconds made them equal and
// gave the item to the earlier edit, which had reached the server first.
TEST_F(SyncEngineTest, OfTwoEditsWithinOneSecondTheLaterKeepsTheItem)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.keepsCopies = b.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::milliseconds(5100));
    b.editUnsent(QStringLiteral("n.md"), "B, earlier", clock);
    clock.advanceBy(std::chrono::milliseconds(600));
    a.editUnsent(QStringLiteral("n.md"), "A, later", clock);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("A, later"));
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A, later"));
}

// An edit is dated when it was made, where the store can tell it: by the store's word of the
// change, or by the file's modification time (read by a clock hours ahead), rather than by when
// the store was next read. A's edit, the earlier, is read seconds after B's later one; dated by
// that reading it would win.
TEST_F(SyncEngineTest, AnEditIsWeighedByWhenItWasMadeNotByWhenItsStoreWasNextRead)
{
    for (const bool byFileTime : {false, true}) {
        SCOPED_TRACE(byFileTime ? "the file's time" : "the store's word");
        auto cloud = std::make_shared<MemoryCloud>();
        cloud->serverClock = [this] { return clock.now(); };
        SkewedClock aClock(clock, std::chrono::hours(3));
        Computer a(std::make_shared<MemoryCloudDatabase>(cloud), clock, aClock);
        Computer b(cloud, clock);
        const Subscription aTold = a.notes.observeChanges([&a] { a.engine.noteLocalChange(SyncSourceID::notes); });
        const Subscription bTold = b.notes.observeChanges([&b] { b.engine.noteLocalChange(SyncSourceID::notes); });
        a.notes.keepsCopies = b.notes.keepsCopies = false;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        if (byFileTime) {
            a.notes.items["n.md"] = "A, earlier";
            a.notes.written["n.md"] = aClock.now();
        } else {
            a.notes.change(QStringLiteral("n.md"), "A, earlier");
        }
        clock.advanceBy(std::chrono::milliseconds(600));
        b.notes.change(QStringLiteral("n.md"), "B, later");
        clock.advanceBy(std::chrono::milliseconds(1500));
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        clock.advanceBy(std::chrono::milliseconds(1500));
        EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("B, later"));
        EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("B, later"));
    }
}

// A's edit is made just before the computer sleeps for the night, before a pass sent it; B
// edits the item hours later and syncs. Once A wakes, B's edit is the later one and keeps the
// item on both, whether A's edit is dated by its file's time or by the store's word. Spans
// read on a clock that stops in a suspend dated A's edit at waking, hours late, and it went
// over B's.
TEST_F(SyncEngineTest, AnEditMadeBeforeTheComputerSleptIsDatedWhenItWasMade)
{
    for (const bool byFileTime : {false, true}) {
        SCOPED_TRACE(byFileTime ? "the file's time" : "the store's word");
        auto cloud = std::make_shared<MemoryCloud>();
        cloud->serverClock = [this] { return clock.now(); };
        ManualClock aTruth(clock.now());
        SkewedClock aClock(aTruth, std::chrono::minutes(-2));
        Computer a(std::make_shared<MemoryCloudDatabase>(cloud), clock, aClock);
        Computer b(cloud, clock);
        const Subscription aTold = a.notes.observeChanges([&a] { a.engine.noteLocalChange(SyncSourceID::notes); });
        const Subscription bTold = b.notes.observeChanges([&b] { b.engine.noteLocalChange(SyncSourceID::notes); });
        a.notes.keepsCopies = b.notes.keepsCopies = false;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        const auto both = [&](Duration d, bool aSleeps) {
            clock.advanceBy(d);
            if (aSleeps)
                aTruth.sleepFor(d);
            else
                aTruth.advanceBy(d);
        };
        both(std::chrono::seconds(5), false);
        if (byFileTime) {
            a.notes.items["n.md"] = "A, before the night";
            a.notes.written["n.md"] = aClock.now();
        } else {
            a.notes.change(QStringLiteral("n.md"), "A, before the night");
        }
        both(std::chrono::milliseconds(300), false);
        both(std::chrono::hours(4), true);
        b.notes.change(QStringLiteral("n.md"), "B, in the night");
        both(std::chrono::seconds(2), true);
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        both(std::chrono::hours(4), true);
        both(std::chrono::seconds(1), false);
        EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("B, in the night"));
        EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("B, in the night"));
    }
}

// A's edit lands just after a reading of its folder began but before it read the file, and
// the file's time, from a clock a tick behind, reads 4 ms before that reading; B edits 400 ms
// later. A's edit is dated by that reading, and B's, the later, keeps the item, where A's file
// time was refused and A's edit, dated when its folder was next read, went over B's.
TEST_F(SyncEngineTest, AFileTimeATickBeforeTheLastReadingDatesTheEditByThatReading)
{
    auto cloud = std::make_shared<MemoryCloud>();
    cloud->serverClock = [this] { return clock.now(); };
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    const Subscription bTold = b.notes.observeChanges([&b] { b.engine.noteLocalChange(SyncSourceID::notes); });
    a.notes.keepsCopies = b.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    const WallTime readingBegan = clock.now();
    a.sync();
    a.notes.items["n.md"] = "A, earlier";
    a.notes.written["n.md"] = readingBegan - std::chrono::milliseconds(4);
    clock.advanceBy(std::chrono::milliseconds(400));
    b.notes.change(QStringLiteral("n.md"), "B, later");
    clock.advanceBy(std::chrono::milliseconds(1500));
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    clock.advanceBy(std::chrono::milliseconds(1500));
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("B, later"));
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("B, later"));
}

// A's store tells of a change as a reading of it ends, though that reading found nothing new
// (a store that looks at its folder again as it is read). B edits the item 200 ms later, A
// 200 ms after B, and A's store says nothing of it. A's edit, the later, keeps the item on
// both, where it was dated by that word, before B's, and B's went over it.
TEST_F(SyncEngineTest, AWordOfAChangeGivenAsTheLastReadingRanDatesNoLaterEdit)
{
    auto cloud = std::make_shared<MemoryCloud>();
    cloud->serverClock = [this] { return clock.now(); };
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    const Subscription bTold = b.notes.observeChanges([&b] { b.engine.noteLocalChange(SyncSourceID::notes); });
    a.notes.keepsCopies = b.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    a.sync();
    a.engine.noteLocalChange(SyncSourceID::notes);
    clock.advanceBy(std::chrono::milliseconds(200));
    b.notes.change(QStringLiteral("n.md"), "B, earlier");
    clock.advanceBy(std::chrono::milliseconds(200));
    a.notes.items["n.md"] = "A, later";
    clock.advanceBy(std::chrono::milliseconds(1000));
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    clock.advanceBy(std::chrono::milliseconds(1000));
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("A, later"));
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A, later"));
}

// A file time the edit cannot have been made at is not taken: one from before the store was
// last read (a copy that kept its file's time) or ahead of now (the clock set back since). The
// edit is then dated by its reading, and A's, the later, keeps the item.
TEST_F(SyncEngineTest, AFileTimeOutsideWhenTheEditCouldBeMadeDatesNothing)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds written; // from A's edit
    };
    for (const Case c : {Case{"an hour before", -std::chrono::hours(1)}, Case{"just before the last reading", -std::chrono::milliseconds(5700)},
                         Case{"ten minutes ahead", std::chrono::minutes(10)}}) {
        SCOPED_TRACE(c.what);
        auto cloud = std::make_shared<MemoryCloud>();
        cloud->serverClock = [this] { return clock.now(); };
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        const Subscription bTold = b.notes.observeChanges([&b] { b.engine.noteLocalChange(SyncSourceID::notes); });
        a.notes.keepsCopies = b.notes.keepsCopies = false;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        b.notes.change(QStringLiteral("n.md"), "B, earlier");
        clock.advanceBy(std::chrono::milliseconds(600));
        a.notes.items["n.md"] = "A, later";
        a.notes.written["n.md"] = clock.now() + c.written;
        clock.advanceBy(std::chrono::milliseconds(400));
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        clock.advanceBy(std::chrono::milliseconds(1000));
        EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("A, later"));
        EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A, later"));
    }
}

// Two computers whose clocks are hours apart, or a minute and a half apart (no time service),
// each way round: of two edits of one item made before they met, the one made later keeps the
// item on both, whichever clock is ahead, for a store that keeps no copies too, though the
// clocks' gap is wider than the time between the edits; edits are dated by the server's clock
// as the computer last read it, which a computer started without the server still knows.
TEST_F(SyncEngineTest, ClocksApartStillLetTheLaterEditWin)
{
    struct Case {
        const char* what;
        std::chrono::seconds skew;    // of B's clock
        bool bLater;                  // B's edit is the later one
        std::chrono::seconds between; // the edits
    };
    for (const Case c : {Case{"B's clock hours behind, B later", -std::chrono::hours(3), true, std::chrono::minutes(10)},
                         Case{"B's clock hours ahead, A later", std::chrono::hours(3), false, std::chrono::minutes(10)},
                         Case{"B's clock 90 s behind, B 30 s later", -std::chrono::seconds(90), true, std::chrono::seconds(30)},
                         Case{"B's clock 90 s ahead, A 30 s later", std::chrono::seconds(90), false, std::chrono::seconds(30)}}) {
        SCOPED_TRACE(c.what);
        auto cloud = std::make_shared<MemoryCloud>();
        cloud->serverClock = [this] { return clock.now(); };
        SkewedClock bClock(clock, c.skew);
        Computer a(cloud, clock);
        auto b = std::make_unique<Computer>(std::make_shared<MemoryCloudDatabase>(cloud), clock, bClock);
        a.notes.keepsCopies = b->notes.keepsCopies = false;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b->sync();
        // B is started again with the server out of reach; its edit is dated all the same.
        b->state.flush();
        const QString folder = b->dir.path();
        Computer& first = c.bLater ? a : *b;
        clock.advanceBy(std::chrono::seconds(5));
        first.notes.items["n.md"] = "earlier";
        EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        clock.advanceBy(c.between);
        Computer& later = c.bLater ? *b : a;
        later.notes.items["n.md"] = "later";
        if (c.bLater) {
            CloudSyncStateStore restartedState(folder, b->scheduler, nullptr);
            CloudSyncEngine restarted(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", restartedState, bClock, [](SyncCategory) { return true; });
            restarted.addSource(b->notes);
            cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
            EXPECT_EQ(QCoro::waitFor(restarted.syncOnce()).status.kind, CloudSyncStatus::Kind::offline);
            clock.advanceBy(std::chrono::minutes(1));
            EXPECT_EQ(QCoro::waitFor(restarted.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
            a.sync();
        } else {
            EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
            b->sync();
        }
        EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("later"));
        EXPECT_EQ(b->notes.items.at("n.md"), QByteArray("later"));
    }
}

// B's store is not ready at its first pass (when B started, with an edit made while it was not
// running), so an arrival for the item B edited waits for it, or the store gets ready between
// the pass's look at B's edits and the arrival; either way B's edit, the later one, keeps the
// item (for a store that keeps no copies too), where the arrival went over it as if nothing had
// changed here.
TEST_F(SyncEngineTest, AnEditOfAnItemWhoseArrivalWaitedForItsStoreIsWeighedAgainstIt)
{
    struct Case {
        bool copies;
        bool readyForTheArrival; // ready again between B's marking and its arrivals
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        const bool copies = c.copies;
        SCOPED_TRACE(copies ? "a store that keeps copies" : "a store without copies");
        SCOPED_TRACE(c.readyForTheArrival ? "ready for the arrival" : "the arrival waits");
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.keepsCopies = b.notes.keepsCopies = copies;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items["n.md"] = "A, earlier";
        a.sync();
        clock.advanceBy(std::chrono::seconds(5));
        b.notes.items["n.md"] = "B, later";
        if (c.readyForTheArrival) {
            b.notes.notReadyFor = 1;
        } else {
            b.notes.ready = false;
            b.sync();
            EXPECT_EQ(b.state.state().heldBack.size(), 1u);
            b.notes.ready = true;
        }
        clock.advanceBy(std::chrono::seconds(5));
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        a.sync();
        std::map<QString, QByteArray> meant{{"n.md", "B, later"}};
        if (copies)
            meant.emplace("n.md (Conflicted Copy)", "A, earlier");
        EXPECT_EQ(b.notes.items, meant);
        EXPECT_EQ(a.notes.items, meant);
    }
}

// A computer whose clock is hours ahead, and whose state knows no server clock yet (a version
// that kept none wrote it), records an edit at a first pass that cannot reach the server: once
// the server has told its time, that edit is dated by it, so a later edit made elsewhere
// meanwhile keeps the item on both.
TEST_F(SyncEngineTest, AnEditDatedBeforeTheServerToldItsTimeIsDatedByItOnceItHas)
{
    cloud->serverClock = [this] { return clock.now(); };
    SkewedClock bClock(clock, std::chrono::hours(3));
    Computer a(cloud, clock);
    a.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    QTemporaryDir home;
    MemorySource notes; // B's store
    notes.keepsCopies = false;
    const auto run = [&](const std::function<void(CloudSyncStateStore&, CloudSyncEngine&)>& life) {
        ManualScheduler scheduler(clock);
        CloudSyncStateStore state(home.path(), scheduler, nullptr);
        CloudSyncEngine engine(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", state, bClock, [](SyncCategory) { return true; });
        engine.addSource(notes);
        life(state, engine);
        state.flush();
    };
    run([&](CloudSyncStateStore& state, CloudSyncEngine& engine) {
        ASSERT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
        state.update([](CloudSyncState&) {});
    });
    ASSERT_EQ(notes.items.at("n.md"), QByteArray("first"));
    {
        QFile file(home.path() + QStringLiteral("/state.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        ASSERT_TRUE(o.contains(QStringLiteral("serverClockOffset")));
        o.remove(QStringLiteral("serverClockOffset"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(o).toJson());
    }
    run([&](CloudSyncStateStore& state, CloudSyncEngine& engine) {
        ASSERT_FALSE(state.state().serverClockOffset);
        clock.advanceBy(std::chrono::seconds(5));
        notes.items["n.md"] = "B, earlier";
        cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
        EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::offline);
        clock.advanceBy(std::chrono::minutes(10));
        a.notes.items["n.md"] = "A, later";
        EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        clock.advanceBy(std::chrono::minutes(1));
        EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
        ASSERT_TRUE(state.state().serverClockOffset);
        EXPECT_NEAR(*state.state().serverClockOffset, -3 * 3600, 5);
    });
    a.sync();
    EXPECT_EQ(notes.items.at("n.md"), QByteArray("A, later"));
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("A, later"));
}

// B's clock is three hours ahead and known to be so exactly. B is then held for 300 ms (a busy
// machine) right after the server's time is read and before its own clock is: the offset it
// knows stays, and of two edits made 200 ms apart, A's and then B's, B's keeps the item on
// both, where the pause moved the offset 300 ms and dated B's edit before A's.
TEST_F(SyncEngineTest, APauseBetweenReadingTheServersTimeAndTheClockKeepsTheRightOffset)
{
    std::chrono::milliseconds pause{0};
    cloud->serverClock = [&] {
        const WallTime told = clock.now();
        clock.advanceBy(std::exchange(pause, std::chrono::milliseconds(0)));
        return told;
    };
    SkewedClock bClock(clock, std::chrono::hours(3));
    Computer a(cloud, clock);
    Computer b(std::make_shared<MemoryCloudDatabase>(cloud), clock, bClock);
    a.notes.keepsCopies = b.notes.keepsCopies = false;
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    ASSERT_EQ(b.state.state().serverClockOffset, -3 * 3600.0);

    pause = std::chrono::milliseconds(300);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.state.state().serverClockOffset, -3 * 3600.0);

    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "A, earlier";
    a.sync();
    clock.advanceBy(std::chrono::milliseconds(200));
    b.notes.items["n.md"] = "B, 200 ms later";
    b.sync();
    a.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("B, 200 ms later"));
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("B, 200 ms later"));
}

// B ends while it writes an arrival of A's edit into its store, and at its next start the store
// is not ready for the pass's first reading, only for the fetch, which brings A's next edit: the
// text B's store holds is that arrival, no edit of B's, and A's next edit takes the item on both
// (for a store that keeps no copies too), where the stale text was dated then and went over it.
TEST_F(SyncEngineTest, AnArrivalLeftHalfWrittenIsNoEditHereWhenTheStoreIsReadyOnlyForTheFetch)
{
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "a store that keeps copies" : "a store without copies");
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.keepsCopies = b.notes.keepsCopies = copies;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items["n.md"] = "A, earlier";
        a.sync();
        // What B's store and state hold when it ends in the middle of writing that arrival.
        b.notes.items["n.md"] = "A, earlier";
        b.state.update([](CloudSyncState& s) { s.applying[recordName(SyncSourceID::notes, QStringLiteral("n.md"))] = sha256Hex(QByteArray("A, earlier")); });
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items["n.md"] = "A, later";
        a.sync();
        clock.advanceBy(std::chrono::seconds(5));
        b.notes.notReadyFor = 1;
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        a.sync();
        const std::map<QString, QByteArray> meant{{"n.md", "A, later"}};
        EXPECT_EQ(b.notes.items, meant);
        EXPECT_EQ(a.notes.items, meant);
    }
}

// An edit made while the server cannot be reached is recorded at the pass that could not reach
// it, not when the network is back: otherwise it outweighs a later edit made elsewhere meanwhile.
TEST_F(SyncEngineTest, AnEditMadeOfflineIsWeighedByWhenItWasMade)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    // B starts again while the server cannot be reached, and its user edits the note.
    CloudSyncEngine restarted(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", b.state, clock, [](SyncCategory) { return true; });
    restarted.addSource(b.notes);
    clock.advanceBy(std::chrono::seconds(5));
    b.notes.items["n.md"] = "B, earlier, offline";
    cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
    EXPECT_EQ(QCoro::waitFor(restarted.syncOnce()).status.kind, CloudSyncStatus::Kind::offline);
    clock.advanceBy(std::chrono::minutes(10));
    a.notes.items["n.md"] = "A, later";
    a.sync();
    clock.advanceBy(std::chrono::minutes(10));
    EXPECT_EQ(QCoro::waitFor(restarted.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
    a.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A, later"));
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("A, later"));
}

// B is killed just after an arrival reached its store and before the state was written again:
// when it starts, what the store holds is that arrival, not an edit made here, so it neither
// outweighs the later edit made on A meanwhile nor leaves a copy of itself.
TEST_F(SyncEngineTest, AnArrivalWrittenJustBeforeAKillIsNotTakenForAnEditHere)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/CloudSync");
    MemorySource notes; // B's store, which keeps what was written into it
    notes.keepsCopies = true;
    const auto run = [&](const std::function<void(ManualScheduler&, CloudSyncStateStore&, CloudSyncEngine&)>& life) {
        ManualScheduler scheduler(clock);
        CloudSyncStateStore state(folder, scheduler, nullptr);
        CloudSyncEngine engine(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", state, clock, [](SyncCategory) { return true; });
        engine.addSource(notes);
        life(scheduler, state, engine);
    };
    QByteArray onDisk;
    run([&](ManualScheduler& scheduler, CloudSyncStateStore& state, CloudSyncEngine& engine) {
        EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
        scheduler.advance(std::chrono::seconds(2));
        clock.advanceBy(std::chrono::seconds(10));
        a.notes.items["n.md"] = "second";
        a.sync();
        EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
        ASSERT_EQ(notes.items.at("n.md"), QByteArray("second"));
        QFile file(state.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        onDisk = file.readAll(); // all the kill leaves of the state
    });
    Computer::writeFile(folder + QStringLiteral("/state.json"), onDisk);

    clock.advanceBy(std::chrono::minutes(10));
    a.notes.items["n.md"] = "third, from A";
    a.sync();
    clock.advanceBy(std::chrono::minutes(10));
    run([&](ManualScheduler&, CloudSyncStateStore&, CloudSyncEngine& engine) {
        EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
    });
    a.sync();
    const std::map<QString, QByteArray> third{{"n.md", "third, from A"}};
    EXPECT_EQ(notes.items, third);
    EXPECT_EQ(a.notes.items, third);
}

TEST_F(SyncEngineTest, AnOfflineStatusCarriesOnlyTheLastSyncOfThisRun)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    const auto synced = a.sync();
    ASSERT_EQ(synced.status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_TRUE(synced.status.date);
    clock.advanceBy(std::chrono::minutes(3));
    cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
    const auto dropped = a.sync();
    ASSERT_EQ(dropped.status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(dropped.status.date, synced.status.date);

    // Started again over the same state: nothing has synced in this run yet.
    CloudSyncEngine restarted(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", a.state, clock, [](SyncCategory) { return true; });
    restarted.addSource(a.notes);
    cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
    const auto first = QCoro::waitFor(restarted.syncOnce());
    ASSERT_EQ(first.status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_FALSE(first.status.date);
}

// B's earlier edit meets A's later, large record only when B saves (B's look at the head
// came before A's write). While A's asset cannot be fetched, A's record is no less A's: B
// neither takes it for unreadable nor writes over it, and decides once the asset comes.
TEST_F(SyncEngineTest, AConflictWhoseAssetCannotBeFetchedNowWaitsForIt)
{
    auto flaky = std::make_shared<FlakyAssetDatabase>(cloud);
    Computer a(cloud, clock);
    Computer b(flaky, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.sync();
    clock.advanceBy(std::chrono::seconds(5));
    b.editUnsent(QStringLiteral("n.md"), "B, earlier", clock);
    clock.advanceBy(std::chrono::seconds(5));
    const QByteArray large(CloudSyncRecordCodec::kInlineLimit + 1000, 'A');
    a.notes.items["n.md"] = large;
    a.sync();
    const auto head = MemoryCloudDatabase(cloud).fetchHead(std::nullopt);
    ASSERT_TRUE(head && *head);
    b.state.update([&](CloudSyncState& s) { s.headTag = **head; });

    flaky->failAssets = true;
    const auto cut = b.sync();
    EXPECT_EQ(cut.status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(cut.status.problem.kind, CloudSyncProblem::Kind::network);
    a.sync();
    EXPECT_TRUE(a.notes.items.at("n.md") == large) << "B's earlier edit went over A's later one";

    flaky->failAssets = false;
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    a.sync();
    EXPECT_TRUE(b.notes.items.at("n.md") == large);
    EXPECT_TRUE(a.notes.items.at("n.md") == large);
}

// A record that cannot be read here (its body cut short on the server) is skipped while the
// rest of its batch arrives; it is read again at every pass, though the head stands still, and
// waits in the state (for the user to hear of) until it arrives.
TEST_F(SyncEngineTest, ARecordThatCannotBeReadIsReadAgainAtEveryPassUntilItArrives)
{
    auto flaky = std::make_shared<FlakyAssetDatabase>(cloud);
    Computer a(cloud, clock);
    Computer b(flaky, clock);
    a.notes.items = {{"cut.md", "A's text"}, {"whole.md", "whole"}};
    a.sync();
    const QString cut = recordName(SyncSourceID::notes, QStringLiteral("cut.md"));
    flaky->cutRecords.insert(cut);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"whole.md", "whole"}}));
    EXPECT_EQ(b.state.state().unreadable.size(), 1u);
    EXPECT_TRUE(b.state.state().unreadable.contains(cut));
    const int reads = cloud->fetchedRecords(cut);
    const int listings = cloud->listings();
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->fetchedRecords(cut), reads + 1) << "read again though the head stood still";
    EXPECT_EQ(cloud->listings(), listings) << "read by name, without listing every record";
    EXPECT_EQ(cloud->fetchedRecords(recordName(SyncSourceID::notes, QStringLiteral("whole.md"))), 1);
    EXPECT_EQ(b.state.state().unreadable.size(), 1u);

    flaky->cutRecords.clear();
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items.at("cut.md"), QByteArray("A's text"));
    EXPECT_TRUE(b.state.state().unreadable.empty());
    const int settled = cloud->fetchedRecords(cut);
    b.sync();
    EXPECT_EQ(cloud->fetchedRecords(cut), settled) << "once read, it is not read again";

    // One that is deleted on the server while it cannot be read waits no more.
    a.notes.items["cut.md"] = "A's second text";
    a.sync();
    flaky->cutRecords.insert(cut);
    b.sync();
    EXPECT_EQ(b.state.state().unreadable.size(), 1u);
    a.notes.items.erase("cut.md");
    a.sync();
    b.sync();
    EXPECT_TRUE(b.state.state().unreadable.empty());
    EXPECT_FALSE(b.notes.items.contains("cut.md"));
}

// B changes an item A changed too, and A's copy on the server cannot be read here (cut short on
// the way), whether B's save meets it (B looked at the head after A's write, as if the head had
// moved for something else) or B's fetch did first: B's change waits, told as an item that
// can't be read, where it went over A's edit unseen and A's text was lost on both. Once A's copy
// reads whole, the two are weighed as any conflict.
TEST_F(SyncEngineTest, AChangeWhoseServerCopyCannotBeReadWaitsForItAndLosesNoEdit)
{
    struct Case {
        const char* what;
        bool copies;
        bool bDeletes;
        bool fetchMeetsIt;
        std::map<QString, QByteArray> meant;
    };
    const QString n = QStringLiteral("n.md");
    const std::map<QString, QByteArray> both{{"n.md", "A, later"}, {"n.md (Conflicted Copy)", "B, earlier"}};
    for (const Case& c : {Case{"a store that keeps copies", true, false, false, both},
                          Case{"a store without copies", false, false, false, {{"n.md", "A, later"}}},
                          Case{"B deletes the item", true, true, false, {{"n.md", "A, later"}}},
                          Case{"B's fetch meets it first", true, false, true, both}}) {
        SCOPED_TRACE(c.what);
        auto cloud = std::make_shared<MemoryCloud>();
        auto flaky = std::make_shared<FlakyAssetDatabase>(cloud);
        Computer a(cloud, clock);
        Computer b(flaky, clock);
        a.notes.keepsCopies = b.notes.keepsCopies = c.copies;
        a.notes.items = {{n, "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        if (c.bDeletes) {
            b.notes.items.erase(n);
            b.state.update([&](CloudSyncState& s) {
                s.ledger.markLocalChanges(SyncSourceID::notes, b.notes.versions(), syncDate(clock.now()), {}, [](SyncCategory) { return true; });
            });
        } else {
            b.editUnsent(n, "B, earlier", clock);
        }
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items[n] = "A, later";
        a.sync();
        if (!c.fetchMeetsIt) {
            const auto head = MemoryCloudDatabase(cloud).fetchHead(std::nullopt);
            ASSERT_TRUE(head && *head);
            b.state.update([&](CloudSyncState& s) { s.headTag = **head; });
        }
        const QString name = recordName(SyncSourceID::notes, n);
        flaky->cutRecords.insert(name);
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_TRUE(b.state.state().unreadable.contains(name)) << "the user hears that an item can't be read";
        b.sync();
        a.sync();
        EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{n, "A, later"}})) << "B's change went over A's edit";

        flaky->cutRecords.clear();
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_TRUE(b.state.state().unreadable.empty());
        b.sync();
        a.sync();
        EXPECT_EQ(b.notes.items, c.meant);
        EXPECT_EQ(a.notes.items, c.meant);
    }
}

// B's clock was hours ahead, and the offset B keeps says so; then the clock is set right, while
// the program is not running or while it runs. B's next edit is the later one, and keeps the
// item on both, where it was dated by the offset the clock no longer had, hours early, and lost
// to A's earlier edit.
TEST_F(SyncEngineTest, AnEditMadeAfterTheClockWasSetRightIsDatedByTheRightOffset)
{
    // A computer's clock, `skew` away from the true time.
    class SettableClock final : public Clock {
    public:
        explicit SettableClock(const ManualClock& truth) : m_truth(truth) {}
        WallTime now() const override { return m_truth.now() + skew; }
        MonotonicTime monotonicNow() const override { return m_truth.monotonicNow(); }
        ContinuousTime continuousNow() const override { return m_truth.continuousNow(); }
        std::chrono::seconds skew{0};

    private:
        const ManualClock& m_truth;
    };
    enum class When { betweenTwoRuns, whileItRuns, whileItRunsAndTheProgramEndsOffline };
    for (const When when : {When::betweenTwoRuns, When::whileItRuns, When::whileItRunsAndTheProgramEndsOffline}) {
        SCOPED_TRACE(when == When::betweenTwoRuns ? "set right between two runs"
                     : when == When::whileItRuns  ? "set right while it runs"
                                                  : "set right while it runs, the edit dated offline, the program ended before it was sent");
        const bool restarted = when != When::whileItRuns;
        auto cloud = std::make_shared<MemoryCloud>();
        cloud->serverClock = [this] { return clock.now(); };
        SettableClock bClock(clock);
        bClock.skew = std::chrono::hours(3);
        Computer a(cloud, clock);
        auto b = std::make_unique<Computer>(std::make_shared<MemoryCloudDatabase>(cloud), clock, bClock);
        a.notes.keepsCopies = b->notes.keepsCopies = false;
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b->sync();
        b->sync();
        ASSERT_TRUE(b->state.state().serverClockOffset);
        clock.advanceBy(std::chrono::seconds(5));
        bClock.skew = std::chrono::seconds(0);
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items["n.md"] = "A, earlier";
        a.sync();
        clock.advanceBy(std::chrono::minutes(10));
        b->notes.items["n.md"] = "B, later";
        if (when == When::whileItRunsAndTheProgramEndsOffline) {
            // Dated by the offset the clock no longer has, and the server out of reach: the
            // program ends owing the edit its right date.
            cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
            EXPECT_EQ(b->sync().status.kind, CloudSyncStatus::Kind::offline);
        }
        if (restarted) {
            b->state.flush();
            CloudSyncStateStore state(b->dir.path(), b->scheduler, nullptr);
            CloudSyncEngine engine(std::make_shared<MemoryCloudDatabase>(cloud), "pass phrase", state, bClock, [](SyncCategory) { return true; });
            engine.addSource(b->notes);
            // The first pass after the start cannot reach the server; the edit is dated all the same.
            cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The connection went."), {}});
            EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::offline);
            clock.advanceBy(std::chrono::minutes(1));
            EXPECT_EQ(QCoro::waitFor(engine.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
            EXPECT_EQ(state.state().serverClockOffset, 0.0);
        } else {
            EXPECT_EQ(b->sync().status.kind, CloudSyncStatus::Kind::upToDate);
            EXPECT_EQ(b->state.state().serverClockOffset, 0.0);
        }
        a.sync();
        EXPECT_EQ(b->notes.items.at("n.md"), QByteArray("B, later"));
        EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("B, later"));
    }
}

TEST_F(SyncEngineTest, ALocalItemNeverSyncedIsKeptAsACopyBeforeAnArrivalReplacesIt)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "A's text"}};
    a.sync();
    b.notes.items = {{"n.md", "B's own text"}};
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A's text"));
    EXPECT_EQ(b.notes.items.at("n.md (This Mac)"), QByteArray("B's own text"));
}

// A store that keeps copies and could not keep this one (its disk refused the copy): the arrival
// would write over the only copy of this computer's item, so it waits and comes once it can.
TEST_F(SyncEngineTest, ALocalItemWhoseCopyCannotBeKeptIsNotWrittenOver)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "A's text"}};
    a.sync();
    b.notes.items = {{"n.md", "B's own text"}};
    b.notes.copyFails = true;
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"n.md", "B's own text"}}));
    EXPECT_EQ(b.state.state().heldBack.size(), 1u);
    a.sync();
    EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{"n.md", "A's text"}})) << "B's item was not sent over A's while it waits";

    b.notes.copyFails = false;
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("A's text"));
    EXPECT_EQ(b.notes.items.at("n.md (This Mac)"), QByteArray("B's own text"));
    EXPECT_TRUE(b.state.state().heldBack.empty());
}

TEST_F(SyncEngineTest, AnItemDeletedOrEditedJustAfterItArrivedHasItsChangeTravelBack)
{
    // The deletion (or an edit) lands between the apply and the engine's next reading of the
    // digests: the item is gone or changed by then, or the digests cannot be read at that moment.
    struct Case {
        const char* name;
        bool unreadableAfterApply;
        bool edited = false;
    };
    for (const Case& c : {Case{"deleted before the digests are read", false}, Case{"digests unreadable just then", true},
                          Case{"edited before the digests are read", false, true}}) {
        SCOPED_TRACE(c.name);
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.items = {{"sig.md", "signature"}};
        a.sync();
        b.notes.afterApply = [&] {
            if (c.unreadableAfterApply)
                b.notes.ready = false;
            else if (c.edited)
                b.notes.items["sig.md"] = "B's edit";
            else
                b.notes.items.erase("sig.md");
        };
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        ASSERT_FALSE(b.notes.afterApply) << "the arrival was applied";
        if (c.edited) {
            clock.advanceBy(std::chrono::seconds(5));
            EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
            a.sync();
            EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{"sig.md", "B's edit"}})) << "B's edit never travelled";
            continue;
        }
        if (c.unreadableAfterApply) {
            b.notes.ready = true;
            b.notes.items.erase("sig.md");
        }
        clock.advanceBy(std::chrono::seconds(5));
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_TRUE(cloud->records().empty()) << "B sent the deletion";
        a.sync();
        EXPECT_TRUE(a.notes.items.empty());
    }
}

// An edit saved here after the engine weighed an arrival against the item and before the
// store wrote it (the state was being saved, the disk was slow) is not written over: the arrival
// waits, and meets the edit as a conflict, both texts kept on both computers. A deletion that
// arrives so leaves the edit in place and the edit travels back.
TEST_F(SyncEngineTest, AnEditSavedWhileAnArrivalIsBeingWrittenIsNotWrittenOver)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "a deletion arrives" : "an edit arrives");
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.items = {{"n.md", "first"}};
        a.sync();
        b.sync();
        clock.advanceBy(std::chrono::seconds(5));
        if (deleted)
            a.notes.items.erase("n.md");
        else
            a.notes.items["n.md"] = "A's edit";
        a.sync();
        clock.advanceBy(std::chrono::seconds(1));
        b.notes.beforeApply = [&] { b.notes.items["n.md"] = "B's edit"; };
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        ASSERT_FALSE(b.notes.beforeApply) << "nothing was applied";
        EXPECT_EQ(b.notes.items.contains("n.md") ? b.notes.items.at("n.md") : QByteArray("(gone)"), QByteArray("B's edit"))
            << "the arrival went over the edit";
        b.sync();
        a.sync();
        std::map<QString, QByteArray> kept{{"n.md", "B's edit"}};
        if (!deleted)
            kept.emplace("n.md (Conflicted Copy)", "A's edit");
        EXPECT_EQ(b.notes.items, kept);
        EXPECT_EQ(a.notes.items, kept);
        EXPECT_TRUE(b.state.state().heldBack.empty());
    }
}

TEST_F(SyncEngineTest, FailuresLoseNothing)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    a.sync();
    b.sync();

    // A lost reply: the save happened, A heard of a network failure, and the next pass settles it.
    a.notes.items["n.md"] = "two";
    cloud->loseNextSaveReply();
    const auto lost = a.sync();
    EXPECT_EQ(lost.status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(lost.status.problem.kind, CloudSyncProblem::Kind::network);
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("two"));

    // Errors map to problems and keep the pending change.
    a.notes.items["n.md"] = "three";
    for (auto [kind, problem] : {std::pair{CloudError::Kind::busy, CloudSyncProblem::Kind::busy},
                                 std::pair{CloudError::Kind::storageFull, CloudSyncProblem::Kind::storageFull},
                                 std::pair{CloudError::Kind::accountNeedsAttention, CloudSyncProblem::Kind::accountNeedsAttention}}) {
        cloud->failNext(CloudError{kind, QStringLiteral("x"), {}});
        const auto failed = a.sync();
        EXPECT_EQ(failed.status.kind, CloudSyncStatus::Kind::offline);
        EXPECT_EQ(failed.status.problem.kind, problem);
    }
    a.sync();
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("three"));

    // A source that cannot take an arrival holds it back and takes it later.
    a.notes.items["n.md"] = "four";
    a.sync();
    b.notes.refused = {"n.md"};
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("three"));
    EXPECT_EQ(b.state.state().heldBack.size(), 1u);
    b.notes.refused.clear();
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("four"));
    EXPECT_TRUE(b.state.state().heldBack.empty());
    EXPECT_EQ(a.notes.items.at("n.md"), QByteArray("four")) << "A never took B's older copy back";

    // A source that cannot list its items deletes nothing.
    b.notes.ready = false;
    b.notes.items.clear();
    b.sync();
    a.sync();
    EXPECT_EQ(a.notes.items.size(), 1u);
}

// A deletion from another computer that the store cannot write now waits and is written later;
// meanwhile the item is not taken for a new one and sent back to every computer.
// A save refused halfway through a pass (a server full for one large item): the items sent
// before it reach the other computers at once, not only once that one goes too.
TEST_F(SyncEngineTest, ItemsSentBeforeAFailedSaveReachTheOtherComputers)
{
    auto database = std::make_shared<FlakyAssetDatabase>(cloud);
    Computer a(database, clock);
    Computer b(cloud, clock);
    a.sync();
    b.sync();
    // The last of the three in the order they are sent.
    std::map<QString, QString> byName;
    for (const char* key : {"a.md", "b.md", "c.md"})
        byName[recordName(SyncSourceID::notes, QLatin1String(key))] = QLatin1String(key);
    database->refusedSave = byName.rbegin()->first;
    const QString refused = byName.rbegin()->second;
    a.notes.items = {{"a.md", "one"}, {"b.md", "two"}, {"c.md", "three"}};
    EXPECT_EQ(a.sync().status.problem.kind, CloudSyncProblem::Kind::storageFull);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    std::map<QString, QByteArray> sent = a.notes.items;
    sent.erase(refused);
    EXPECT_EQ(b.notes.items, sent);

    database->refusedSave.clear();
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    b.sync();
    EXPECT_EQ(b.notes.items, a.notes.items);
}

// The head's write fails after the records were saved: the next pass writes it, even with
// nothing left to send (and after a restart), so the other computers look and take them.
TEST_F(SyncEngineTest, AHeadWhoseWriteFailedIsWrittenAtTheNextPass)
{
    auto database = std::make_shared<FlakyAssetDatabase>(cloud);
    Computer a(database, clock);
    Computer b(cloud, clock);
    a.sync();
    b.sync();
    a.notes.items = {{"n.md", "one"}};
    database->failBumps = true;
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(cloud->records().size(), 1u) << "the note was saved";
    database->failBumps = false;
    a.state.flush();
    CloudSyncStateStore restartedState(a.dir.path(), a.scheduler, nullptr);
    CloudSyncEngine restarted(database, "pass phrase", restartedState, clock, [](SyncCategory) { return true; });
    restarted.addSource(a.notes);
    EXPECT_EQ(QCoro::waitFor(restarted.syncOnce()).status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, a.notes.items);
}

TEST_F(SyncEngineTest, ARemoteDeletionTheStoreCannotWriteNowWaitsAndIsNeverSentBack)
{
    struct Case {
        const char* name;
        bool unreadable;
    };
    for (const Case& c : {Case{"the store refuses the deletion", false}, Case{"the store cannot be read", true}}) {
        SCOPED_TRACE(c.name);
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.items = {{"n.md", "note"}, {"keep.md", "kept"}};
        a.sync();
        b.sync();
        ASSERT_EQ(b.notes.items.size(), 2u);
        clock.advanceBy(std::chrono::seconds(5));
        a.notes.items.erase("n.md");
        a.sync();

        if (c.unreadable)
            b.notes.ready = false;
        else
            b.notes.refused = {"n.md"};
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_TRUE(b.notes.items.contains("n.md"));
        EXPECT_EQ(cloud->records().size(), 1u) << "the item is not sent back";

        b.notes.ready = true;
        b.notes.refused.clear();
        clock.advanceBy(std::chrono::seconds(5));
        EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
        EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"keep.md", "kept"}}));
        EXPECT_TRUE(b.state.state().heldBack.empty());
        a.sync();
        EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{"keep.md", "kept"}}));
    }
}

// An arrival held back and then deleted on the server never reached the store: what the store
// has under that key is this computer's own item, which stays and then syncs.
TEST_F(SyncEngineTest, ADeletedArrivalThatNeverReachedTheStoreDeletesNothingHere)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "A's"}};
    a.sync();
    b.notes.keepsCopies = false;
    b.notes.items = {{"n.md", "B's own"}};
    b.notes.refused = {"n.md"};
    b.sync();
    ASSERT_EQ(b.state.state().heldBack.size(), 1u);
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items.clear();
    a.sync();

    b.notes.refused.clear();
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"n.md", "B's own"}}));
    EXPECT_TRUE(b.state.state().heldBack.empty()) << "the arrival no longer waits";
    a.sync();
    EXPECT_EQ(a.notes.items, (std::map<QString, QByteArray>{{"n.md", "B's own"}}));
}

// On a first merge a local item that duplicates an arrival under another key gives way to it,
// in a source that recognises duplicates; once joined, a new duplicate is the user's own.
TEST_F(SyncEngineTest, OnAFirstMergeALocalDuplicateGivesWayToTheArrival)
{
    for (bool recognised : {true, false}) {
        SCOPED_TRACE(recognised ? "duplicates recognised" : "no duplicates recognised");
        auto cloud = std::make_shared<MemoryCloud>();
        Computer a(cloud, clock);
        Computer b(cloud, clock);
        a.notes.sameBytesAreDuplicates = b.notes.sameBytesAreDuplicates = recognised;
        a.notes.items = {{"x.md", "same"}};
        a.sync();
        b.notes.items = {{"y.md", "same"}, {"own.md", "B's"}};
        b.sync();
        a.sync();
        const std::map<QString, QByteArray> merged = recognised
            ? std::map<QString, QByteArray>{{"own.md", "B's"}, {"x.md", "same"}}
            : std::map<QString, QByteArray>{{"own.md", "B's"}, {"x.md", "same"}, {"y.md", "same"}};
        EXPECT_EQ(b.notes.items, merged);
        EXPECT_EQ(a.notes.items, merged);

        clock.advanceBy(std::chrono::seconds(5));
        b.notes.items["z.md"] = "same";
        b.sync();
        a.sync();
        EXPECT_TRUE(a.notes.items.contains("z.md"));
        EXPECT_TRUE(b.notes.items.contains("z.md"));
    }
}

// A category left out on one computer is out of step there: the others' deletions do not reach
// its items, its own deletions meanwhile do not travel, and nothing of it waits; back in, it is
// merged afresh with what the server holds.
TEST_F(SyncEngineTest, ALeftOutCategoryKeepsItsItemsAndMergesAgainWhenBackIn)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"one.md", "1"}, {"two.md", "2"}, {"three.md", "3"}};
    a.sync();
    b.sync();
    ASSERT_EQ(b.notes.items.size(), 3u);

    b.leftOut = {SyncCategory::notes};
    b.sync();
    EXPECT_FALSE(b.state.state().ledger.joined.contains(SyncCategory::notes));
    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items.erase("one.md");
    a.notes.items["new.md"] = "from A";
    a.sync();
    b.notes.items.erase("three.md");
    b.notes.items["own.md"] = "from B";
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items.at("one.md"), QByteArray("1")) << "A's deletion does not reach a left-out category";
    EXPECT_FALSE(b.notes.items.contains("new.md"));
    EXPECT_TRUE(b.engine.heldBack().empty()) << "nothing waits in a category that is left out";
    EXPECT_EQ(cloud->records().size(), 3u) << "B sends nothing of it";

    b.leftOut.clear();
    clock.advanceBy(std::chrono::seconds(5));
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    a.sync();
    const std::map<QString, QByteArray> merged{{"new.md", "from A"}, {"one.md", "1"}, {"own.md", "from B"}, {"three.md", "3"}, {"two.md", "2"}};
    EXPECT_EQ(b.notes.items, merged) << "B's deletion made while left out does not travel";
    EXPECT_EQ(a.notes.items, merged);
}

// A computer whose notes are off cannot take the others' notes: they wait, counted, and both
// computers' counts agree once it takes them.
TEST_F(SyncEngineTest, ArrivalsASourceCannotTakeWaitCountedAndArriveWhenItCan)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"one.md", "1"}, {"two.md", "2"}};
    a.sync();
    b.notes.ready = false;
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_TRUE(b.notes.items.empty());
    EXPECT_EQ(b.engine.heldBack(), (std::map<SyncCategory, int>{{SyncCategory::notes, 2}}));
    a.sync();
    EXPECT_EQ(a.engine.counts().at(SyncCategory::notes), std::pair(2, 2)) << "the sender has nothing left to send";
    EXPECT_TRUE(a.engine.heldBack().empty());

    b.notes.ready = true;
    b.sync();
    EXPECT_EQ(b.notes.items.size(), 2u);
    EXPECT_TRUE(b.engine.heldBack().empty());
    EXPECT_EQ(b.engine.counts().at(SyncCategory::notes), std::pair(2, 2));
}

// Settings items count in their key's category on both sides, as on the sync server: the
// computer that sent them shows nothing left to sync, and so does the one that took them. One
// filed under a kind of items (how long chats are kept) counts on neither side.
TEST_F(SyncEngineTest, SettingsCountInTheirKeysCategoryOnBothSides)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    MemorySource settingsA(SyncSourceID::settings);
    MemorySource settingsB(SyncSourceID::settings);
    a.engine.addSource(settingsA);
    b.engine.addSource(settingsB);
    settingsA.items = {{"ai.retentionDays", "30"}, {"appearance.theme", "\"dark\""}, {"dictation.mode", "\"hold\""}};
    a.notes.items = {{"n.md", "one"}};
    ASSERT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(settingsB.items, settingsA.items);
    const std::map<SyncCategory, std::pair<int, int>> agreed{{SyncCategory::appearance, {1, 1}},
                                                             {SyncCategory::dictation, {1, 1}},
                                                             {SyncCategory::notes, {1, 1}}};
    EXPECT_EQ(a.engine.counts(), agreed) << "the sender";
    EXPECT_EQ(b.engine.counts(), agreed) << "the receiver";
}

// A wrong passphrase is found out once: later polls neither run the key derivation again nor
// announce a setting-up, until the zone itself changes.
TEST_F(SyncEngineTest, AWrongPassphraseIsTriedOncePerZone)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    a.sync();
    Computer b(cloud, clock, "another phrase");
    std::vector<CloudSyncStatus> progress;
    b.engine.progress = [&](const CloudSyncStatus& status) { progress.push_back(status); };
    EXPECT_EQ(b.sync().status.problem.message(), cloudSyncWrongPassphraseMessage());
    EXPECT_EQ(b.engine.keyChecks(), 1);
    progress.clear();
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(b.sync().status.problem.message(), cloudSyncWrongPassphraseMessage());
    EXPECT_EQ(b.engine.keyChecks(), 1);
    EXPECT_TRUE(progress.empty()) << "no \"Setting up Cloud Sync…\" at every poll";
    EXPECT_TRUE(b.notes.items.empty());

    // The zone made anew (here with B's passphrase): B tries again and joins.
    cloud->deleteZone();
    Computer c(cloud, clock, "another phrase");
    c.sync();
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.engine.keyChecks(), 2);
}

TEST_F(SyncEngineTest, ARecordDeletedOnTheServerIsMadeAgainAndAMissingOneIsSentAsNew)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    a.sync();
    Computer b(cloud, clock);
    b.sync();
    // B deletes the record while A edits: A's pending save re-creates it.
    b.notes.items.clear();
    b.sync();
    EXPECT_TRUE(cloud->records().empty());
    a.notes.items["n.md"] = "edited";
    a.sync();
    EXPECT_EQ(cloud->records().size(), 1u);
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("edited"));
}

TEST_F(SyncEngineTest, AWrongPassphraseSendsAndAppliesNothing)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    a.sync();
    Computer b(cloud, clock, "another phrase");
    b.notes.items = {{"b.md", "B's"}};
    const auto outcome = b.sync();
    EXPECT_EQ(outcome.status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(outcome.status.problem.message(), QStringLiteral("The sync passphrase doesn't match the one your other computers use."));
    EXPECT_EQ(cloud->records().size(), 1u);
    EXPECT_EQ(b.notes.items.size(), 1u);
}

TEST_F(SyncEngineTest, ZoneLostStopsAndANewEpochJoinsAgain)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    a.sync();
    b.sync();
    cloud->deleteZone();
    const auto stopped = a.sync();
    EXPECT_EQ(stopped.stopReason, CloudSyncStopReason::dataDeleted);
    EXPECT_EQ(a.notes.items.size(), 1u) << "nothing here is deleted";

    // Another computer made the zone anew (a new epoch): B joins it and sends its items again,
    // still as the computer it was, under the name its user gave it.
    b.state.update([](CloudSyncState& s) { s.deviceName = QStringLiteral("B's laptop"); });
    const QString bID = b.state.state().deviceID;
    Computer c(cloud, clock);
    c.notes.items = {{"c.md", "C's"}};
    c.sync();
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.notes.items.size(), 2u);
    EXPECT_EQ(cloud->records().size(), 2u);
    EXPECT_EQ(b.state.state().deviceID, bID);
    EXPECT_EQ(b.state.state().deviceName, QStringLiteral("B's laptop"));
}

TEST_F(SyncEngineTest, APassUnderWayWhenTheEngineIsRetiredChangesNothingMore)
{
    Computer a(cloud, clock);
    a.notes.items = {{"n.md", "one"}};
    // The pass runs up to its first server call, then sync is turned off and its state reset.
    auto pass = a.engine.syncOnce();
    a.engine.retire();
    a.state.reset();
    const CloudSyncState reset = a.state.state();
    QCoro::waitFor(std::move(pass));
    EXPECT_EQ(a.state.state(), reset) << "nothing is joined or remembered into the state that was reset";
    EXPECT_TRUE(cloud->records().empty());
}

TEST_F(SyncEngineTest, ANewerSchemaAnywhereInTheBatchStopsBeforeAnyDecision)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"a.md", "1"}, {"b.md", "2"}, {"c.md", "3"}};
    a.sync();
    // A newer program wrote one record of the batch.
    const auto records = cloud->records();
    auto newer = records.begin();
    std::advance(newer, 1);
    QJsonObject body = QJsonDocument::fromJson(newer->second.body).object();
    body["schemaVersion"] = 2;
    MemoryCloudDatabase writer(cloud);
    ASSERT_TRUE(writer.saveRecord({newer->first, QJsonDocument(body).toJson(QJsonDocument::Compact), std::nullopt, {}}, newer->second.tag));
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::needsUpdate);
    EXPECT_TRUE(b.notes.items.empty());
    EXPECT_TRUE(b.state.state().ledger.entries.empty()) << "no decision of the batch is stored";
    EXPECT_TRUE(b.state.state().serverTags.empty());
}

TEST_F(SyncEngineTest, ATornOrForgedRecordIsNeverApplied)
{
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    a.notes.items = {{"n.md", "whole text"}};
    a.sync();
    const auto record = *cloud->records().begin();
    MemoryCloudDatabase writer(cloud);
    ASSERT_TRUE(writer.saveRecord({record.first, record.second.body.left(record.second.body.size() - 20), std::nullopt, {}}, record.second.tag));
    b.sync();
    EXPECT_TRUE(b.notes.items.empty());
    // The next complete write waits for the copy it would replace, in case it reads whole
    // later; cut short for good, that copy is read by no computer, and the write goes over it.
    a.notes.items["n.md"] = "whole text again";
    a.sync();
    b.sync();
    EXPECT_TRUE(b.notes.items.empty());
    clock.advanceBy(CloudSyncEngine::kUnreadableWait + std::chrono::minutes(1));
    a.sync();
    b.sync();
    EXPECT_EQ(b.notes.items.at("n.md"), QByteArray("whole text again"));
    EXPECT_TRUE(a.state.state().unreadable.empty());
    EXPECT_TRUE(b.state.state().unreadable.empty());
}

// B runs a version that does not sync the icon style yet and drops A's value of it. Once B is
// updated to a version that does, it joins again: A's value arrives, and B's own, never synced,
// does not go out over it.
TEST_F(SyncEngineTest, AnUpdateThatSyncsANewSettingsKeyJoinsAgainAndTakesTheOtherComputersValue)
{
    const QString theme = QStringLiteral("appearance.theme"), icons = QStringLiteral("appearance.iconStyle");
    Computer a(cloud, clock), b(cloud, clock);
    CarriedSettings aSettings, bSettings;
    aSettings.carried = {theme, icons};
    aSettings.values = {{theme, "dark"}, {icons, "mono"}};
    bSettings.carried = {theme};
    bSettings.values = {{theme, "light"}, {icons, "colour"}};
    a.engine.addSource(aSettings);
    b.engine.addSource(bSettings);
    const QString older = syncCatalogueFingerprint({theme}), newer = syncCatalogueFingerprint({theme, icons});
    EXPECT_NE(older, newer);
    a.engine.setCatalogue(newer);
    b.engine.setCatalogue(older);
    ASSERT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(bSettings.values[theme], "dark");
    EXPECT_EQ(bSettings.values[icons], "colour") << "this version does not take the key";
    EXPECT_EQ(b.state.state().catalog, older);

    clock.advanceBy(std::chrono::seconds(60));
    bSettings.carried = {theme, icons};
    b.engine.setCatalogue(newer);
    std::vector<CloudSyncStatus> seen;
    b.engine.progress = [&](const CloudSyncStatus& status) { seen.push_back(status); };
    ASSERT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().initial) << "joining again shows as a first sync";
    EXPECT_EQ(bSettings.values[icons], "mono");
    EXPECT_EQ(b.state.state().catalog, newer);
    a.sync();
    EXPECT_EQ(aSettings.values[icons], "mono");

    // Joined under this version: the next pass is an ordinary one.
    seen.clear();
    b.sync();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front().initial);
}

// A note that arrives while B's notes cannot take it is kept whole beside B's state: the next
// passes do not fetch it again, a newer edit replaces what was kept, and once the notes can take
// it, it is applied from what was kept even while the server cannot be reached.
TEST_F(SyncEngineTest, AHeldBackArrivalIsKeptWholeAndAppliedLaterWithoutTheServer)
{
    Computer a(cloud, clock), b(cloud, clock);
    a.notes.items = {{"n.md", "first"}};
    a.sync();
    b.notes.ready = false;
    ASSERT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    const QString name = recordName(SyncSourceID::notes, QStringLiteral("n.md"));
    ASSERT_TRUE(b.state.state().heldBack.contains(name));
    ASSERT_TRUE(b.state.state().deferred.contains(name));
    const QString kept = b.state.deferredFolder() + u'/' + name;
    const auto keptBytes = [&] { return CloudSyncStateStore::readDeferredPayload(b.state.deferredFolder(), name); };
    EXPECT_EQ(keptBytes(), QByteArray("first"));
    EXPECT_EQ(QFileInfo(kept).permissions() & 0x0077, 0);

    const int before = cloud->calls();
    b.sync();
    EXPECT_EQ(cloud->calls() - before, 1) << "a kept arrival is not fetched again while the head stands still";

    // Another item arriving moves the head: the listing that follows does not fetch the kept
    // note again.
    a.notes.items["other.md"] = "other";
    a.sync();
    b.sync();
    EXPECT_EQ(cloud->fetchedRecords(name), 1) << "a kept arrival is downloaded once";

    clock.advanceBy(std::chrono::seconds(5));
    a.notes.items["n.md"] = "second";
    a.sync();
    b.sync();
    EXPECT_EQ(keptBytes(), QByteArray("second")) << "the newer edit replaces what was kept";
    EXPECT_TRUE(b.notes.items.empty());

    // The kept arrival outlives the program.
    b.state.flush();
    CloudSyncStateStore reread(b.dir.path(), b.scheduler, nullptr);
    ASSERT_TRUE(reread.state().deferred.contains(name));
    EXPECT_EQ(reread.state().deferred.at(name).key, QStringLiteral("n.md"));

    b.notes.ready = true;
    cloud->failNext(CloudError{CloudError::Kind::network, QStringLiteral("The network is down."), {}});
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::offline);
    EXPECT_EQ(b.notes.items, (std::map<QString, QByteArray>{{"n.md", "second"}, {"other.md", "other"}}));
    EXPECT_FALSE(b.state.state().heldBack.contains(name));
    EXPECT_FALSE(b.state.state().deferred.contains(name));
    EXPECT_TRUE(kv::testing::waitUntil([&] { return !QFile::exists(kept); })) << "the kept payload goes once applied";
}

} // namespace
} // namespace kv
