/*
 * Checks how the state store batches, orders and withholds its writes, with a hand-driven clock
 * and scheduler so that its delay passes only when a test advances it. The writes still go to real
 * files in a temporary directory and, where a context is given, timed ones go to the background,
 * so tests wait for the file or block the pool instead of assuming an order. Opening a second
 * store on the same folder stands for a restart.
 */
#include "sync/sync_state_store.h"

#include "platform/store_damage.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;

// A home with the sync state's folder, and the clock and scheduler its writes run on.
class CloudSyncStateStoreTest : public ::testing::Test {
protected:
    // Declaration order matters: `scheduler` refers to `clock` and `folder` is built from `home`,
    // so each must come after what it uses.
    QTemporaryDir home;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    // Handing this to a store sends its timed writes to the background; the damaged-file test
    // passes null instead.
    QObject context;
    const QString folder = home.path() + QStringLiteral("/CloudSync");
};

TEST_F(CloudSyncStateStoreTest, TenUpdatesMakeOneWriteOfAPrivateFile)
{
    {
        CloudSyncStateStore store(folder, scheduler, &context);
        // The constructor's update for the new identifier has armed the delay already, so these
        // ten join it. The last leaves "9", and the one write falls due at exactly 1000 ms.
        for (int i = 0; i < 10; ++i)
            store.update([i](CloudSyncState& state) { state.headTag = QString::number(i); });
        EXPECT_EQ(store.writes(), 0);
        scheduler.advance(std::chrono::milliseconds(999));
        EXPECT_EQ(store.writes(), 0);
        scheduler.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(store.writes(), 1);
        // `writes()` counts a write when it is handed over, so the file may appear a little later.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return QFile::exists(store.filePath()); }));
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("9"); });
        scheduler.advance(std::chrono::seconds(2));
        EXPECT_EQ(store.writes(), 1) << "an update that changes nothing writes nothing";
        // The state passes through "10" but is back at "9" when the delay ends, and only the text
        // at that moment is hashed.
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("10"); });
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("9"); });
        scheduler.advance(std::chrono::seconds(2));
        EXPECT_EQ(store.writes(), 1) << "a change undone before the write writes nothing";
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("10"); });
        scheduler.advance(std::chrono::seconds(2));
        EXPECT_EQ(store.writes(), 2);
        ASSERT_TRUE(kv::testing::waitUntil([&] {
            QFile file(store.filePath());
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"headTag\":\"10\"");
        }));
    }
    // In Qt's permission flags 0x0077 covers group and others, so none of their bits may be set.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/state.json")).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    CloudSyncStateStore again(folder, scheduler, &context);
    EXPECT_EQ(again.state().headTag, QStringLiteral("10"));
    // Marks the state dirty with the value it already has, so `flush` gets as far as comparing
    // digests; the one taken while reading matches.
    again.update([](CloudSyncState& state) { state.headTag = QStringLiteral("10"); });
    again.flush();
    EXPECT_EQ(again.writes(), 0) << "the state as read is not written again";
}

// What passes learnt survives a restart: a server clock known to agree with this one (an offset
// of 0) stays known, and records that could not be read still wait.
TEST_F(CloudSyncStateStoreTest, AKnownServerClockAndUnreadableRecordsSurviveARestart)
{
    // Built with `recordName` because `fromJson` drops entries whose names are not valid.
    const QString name = recordName(SyncSourceID::notes, QStringLiteral("n.md"));
    {
        CloudSyncStateStore store(folder, scheduler, &context);
        EXPECT_FALSE(store.state().serverClockOffset) << "not known before the server told its time";
        store.update([&](CloudSyncState& state) {
            state.serverClockOffset = 0;
            state.unreadable[name] = QStringLiteral("\"7\"");
        });
        // Writes on this thread, so the file is complete before the second store reads it.
        store.flush();
    }
    CloudSyncStateStore again(folder, scheduler, &context);
    EXPECT_EQ(again.state().serverClockOffset, std::optional<SyncDate>(0));
    EXPECT_EQ(again.state().unreadable, (std::map<QString, QString>{{name, QStringLiteral("\"7\"")}}));
}

// Empty when the file cannot be opened, so a search in it simply finds nothing.
QByteArray stateFileText(const QString& folder)
{
    QFile file(folder + QStringLiteral("/state.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shared pool held by one job until the test lets it go, so that a background write waits
// for a thread while the test goes on.
class HeldPool {
public:
    HeldPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        // Jobs left by earlier tests finish first; otherwise one of them could still hold a thread
        // when the pool is cut to one.
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            m_started.release();
            m_release.acquire();
        });
        // Waits until the job runs: only then is the sole thread certainly taken, and later jobs
        // must queue.
        m_started.acquire();
    }
    ~HeldPool()
    {
        // The job must be let go before the wait, or `waitForDone` would wait on it without end.
        let();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    void let()
    {
        // Releases once however often it is called, since both a test and the destructor may call
        // it.
        if (!std::exchange(m_let, true))
            m_release.release();
    }

private:
    int m_threads;
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_let = false;
};

// A change made just before the computer sleeps is written on waking, not a second of waking
// time later.
TEST_F(CloudSyncStateStoreTest, AChangeBeforeASuspendIsWrittenOnWaking)
{
    Duration slept{0};
    // `advance` moves waking time alone; `slept` is added for the store's continuous clock, so
    // raising it acts as a suspend.
    CloudSyncStateStore store(folder, scheduler, &context, [&] { return clock.elapsed() + slept; });
    scheduler.advance(CloudSyncStateStore::kWriteDelay); // the new identifier's write
    ASSERT_EQ(store.writes(), 1);
    store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("before sleep"); });
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(store.writes(), 1);
    slept = std::chrono::hours(8);
    // The change is now 350 ms old in waking time, short of the second. The first slice ended at
    // 250 ms, found the continuous clock hours past the deadline and wrote, instead of waiting out
    // the other 750 ms.
    scheduler.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(store.writes(), 2);
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        QFile file(store.filePath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("before sleep");
    }));
}

TEST_F(CloudSyncStateStoreTest, TheWriteAtQuitIsNotOverwrittenByAnEarlierBackgroundWrite)
{
    {
        HeldPool pool;
        CloudSyncStateStore store(folder, scheduler, &context);
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("before"); });
        // Queues generation 1 behind the held job; the flush below makes generation 2 on this
        // thread.
        scheduler.advance(CloudSyncStateStore::kWriteDelay);
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("at quit"); });
        store.flush();
        EXPECT_TRUE(stateFileText(folder).contains("\"headTag\":\"at quit\""));
        // The queued write runs now, finds generation 2 landed already and leaves the file as it
        // is.
        pool.let();
        QThreadPool::globalInstance()->waitForDone();
        // Gives the background write's outcome a chance to be delivered while the store still
        // exists.
        kv::testing::spinFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(stateFileText(folder).contains("\"headTag\":\"at quit\"")) << stateFileText(folder).constData();
    }
    CloudSyncStateStore next(folder, scheduler, &context);
    EXPECT_EQ(next.state().headTag, QStringLiteral("at quit"));
}

TEST_F(CloudSyncStateStoreTest, AQuitThatChangesNothingStillWaitsForTheBackgroundWrite)
{
    HeldPool pool;
    CloudSyncStateStore store(folder, scheduler, &context);
    store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("last"); });
    scheduler.advance(CloudSyncStateStore::kWriteDelay);
    // Changes nothing but marks the state dirty, without which `flush` would return early. The
    // digest then matches, and it is the background write still in flight that makes the store
    // write all the same.
    store.update([](CloudSyncState&) {});
    store.flush();
    EXPECT_TRUE(stateFileText(folder).contains("\"headTag\":\"last\"")) << "the quit does not leave the state to a thread it may not get";
}

TEST_F(CloudSyncStateStoreTest, ADamagedFileIsSetAsideNotOverwritten)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/state.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Cut short in the middle, so it does not parse as JSON at all.
    file.write("{\"ledger\": {\"entries\": ");
    file.close();
    // The report is shared by the whole process, so what earlier tests left there is removed
    // first.
    StoreDamageReport::shared().clear();
    {
        CloudSyncStateStore store(folder, scheduler, nullptr);
        EXPECT_FALSE(store.problem().isEmpty());
        // Comparing whole states shows that nothing of the damaged file was taken over; the
        // identifier is random and so has to be copied.
        CloudSyncState fresh;
        fresh.deviceID = store.state().deviceID;
        EXPECT_FALSE(fresh.deviceID.isEmpty()) << "a state started afresh gets a new device identifier";
        EXPECT_EQ(store.state(), fresh);
        QFile damaged(folder + QStringLiteral("/state.json.damaged-1"));
        ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
        EXPECT_EQ(damaged.readAll(), QByteArray("{\"ledger\": {\"entries\": "));
        store.update([](CloudSyncState& state) { state.headTag = QStringLiteral("t"); });
        // The report has not been told, so `flush` returns with the change still unwritten.
        store.flush();
        EXPECT_EQ(stateFileText(folder), QByteArray("{\"ledger\": {\"entries\": ")) << "a quit before the user was told";
    }
    // The store's destructor has flushed by now as well, and was held in the same way.
    EXPECT_EQ(stateFileText(folder), QByteArray("{\"ledger\": {\"entries\": "));
    StoreDamageReport::shared().clear();
}

} // namespace
} // namespace kv
