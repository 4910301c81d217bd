/*
 * Drives the monitor by hand through a manual clock and scheduler, a fake sleep observer and a
 * reader that only queues its requests. A test asks for a refresh, calls settle so that the
 * scheduled reader runs, then uses answer to complete the oldest queued read and looks at the
 * entry or the recorded changes. Time moves only through scheduler.advance, which makes the
 * 30-second spacing and the 180-second poll exact.
 */
#include "ai/usage/plan_usage_monitor.h"

#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Provider = PlanUsage::Provider;
using namespace std::chrono_literals;

PlanUsage usage(double percent)
{
    return {std::nullopt, {{QStringLiteral("five_hour"), QStringLiteral("5-hour"), percent, 18000.0, std::nullopt}}, std::nullopt};
}

// Publishes itself through the given pointer so a test can fire the notices, and sets that pointer
// to null when destroyed, which shows that the monitor has let go of it.
class FakeSleep final : public SleepNotices {
public:
    FakeSleep(std::function<void()> willSleep, std::function<void()> didWake, FakeSleep** current)
        : willSleep(std::move(willSleep)), didWake(std::move(didWake)), m_current(current)
    {
        *m_current = this;
    }
    ~FakeSleep() override { *m_current = nullptr; }
    std::function<void()> willSleep;
    std::function<void()> didWake;

private:
    FakeSleep** m_current;
};

class PlanUsageMonitorTest : public ::testing::Test {
protected:
    // One request as the reader received it. Holding done lets a test answer late, out of step
    // with the monitor, or not at all.
    struct Pending {
        Provider provider;
        CancellationToken token;
        std::function<void(PlanUsageReading)> done;
    };

    PlanUsageMonitorTest()
    {
        PlanUsageMonitor::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.scheduler = &scheduler;
        // Spacing and ordering then follow the manual clock and not the machine's.
        dependencies.continuousNow = [this] { return clock.elapsed(); };
        dependencies.observeSleep = [this](std::function<void()> willSleep, std::function<void()> didWake) {
            return std::make_unique<FakeSleep>(std::move(willSleep), std::move(didWake), &sleep);
        };
        monitor = std::make_unique<PlanUsageMonitor>(dependencies);
        // Reads the member on each call, so a test changes the tracked list simply by assigning to
        // it.
        monitor->setProviders([this] { return tracked; });
        monitor->setReader([this](Provider provider, CancellationToken token, auto done) {
            pending.push_back({provider, token, std::move(done)});
        });
        monitor->setOnChange([this](Provider provider, const std::optional<PlanUsage>& previous, const PlanUsage& now) {
            // -1 stands for no previous usage, which no real percentage in these tests equals.
            changes.push_back({provider, previous ? previous->windows[0].usedPercent : -1, now.windows[0].usedPercent});
        });
        monitor->start();
    }

    // Lets scheduled reads start.
    void settle() { scheduler.runDue(); }
    // Counts only requests still waiting, since answer removes each one it completes.
    int readsOf(Provider provider) const
    {
        return static_cast<int>(std::count_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.provider == provider; }));
    }
    // Answers the oldest read still waiting.
    void answer(PlanUsageReading reading)
    {
        ASSERT_FALSE(pending.empty());
        // Taken out of the queue before done runs, and settled afterwards, so a follow-up read
        // that the answer causes is already queued when this returns.
        Pending next = std::move(pending.front());
        pending.erase(pending.begin());
        next.done(std::move(reading));
        settle();
    }
    // The pointer goes into the monitor's table, which is replaced on each change, so tests fetch
    // it again after every step that may alter an entry.
    const PlanUsageEntry* entry(Provider provider) const
    {
        auto found = monitor->entries().find(provider);
        return found == monitor->entries().end() ? nullptr : &found->second;
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler {clock};
    FakeSleep* sleep = nullptr;
    std::vector<Provider> tracked {Provider::claude};
    std::vector<Pending> pending;
    struct Change {
        Provider provider;
        double previous;
        double current;
    };
    std::vector<Change> changes;
    // Declared last so that it is destroyed first: its destructor still uses the scheduler, and
    // the fake observer it owns still writes to the sleep pointer.
    std::unique_ptr<PlanUsageMonitor> monitor;
};

TEST_F(PlanUsageMonitorTest, StartReadsNothingAndStoresReadings)
{
    settle();
    EXPECT_TRUE(pending.empty());
    monitor->refresh(false);
    // The flag is set when the read is registered, before the reader has run.
    EXPECT_TRUE(entry(Provider::claude)->isRefreshing);
    settle();
    ASSERT_EQ(readsOf(Provider::claude), 1);
    answer(PlanUsageReading::of(usage(42)));
    const PlanUsageEntry* stored = entry(Provider::claude);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->usage, usage(42));
    EXPECT_EQ(stored->updatedAt, clock.now());
    EXPECT_FALSE(stored->isRefreshing);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].previous, -1);

    // failed keeps the usage and sets the flag until a later usage clears it.
    scheduler.advance(30s);
    // Exactly 30 s after the first read began, so the spacing rule lets this one through unforced.
    monitor->refresh(false);
    settle();
    answer(PlanUsageReading::failed());
    EXPECT_TRUE(entry(Provider::claude)->failed);
    EXPECT_EQ(entry(Provider::claude)->usage, usage(42));
    EXPECT_FALSE(entry(Provider::claude)->isRefreshing);
    monitor->refresh(true);
    settle();
    EXPECT_TRUE(entry(Provider::claude)->failed) << "stays set while the next read is in flight";
    answer(PlanUsageReading::of(usage(50)));
    EXPECT_FALSE(entry(Provider::claude)->failed);
    // The failed read in between kept the usage, so this change runs from 42 to 50.
    EXPECT_EQ(changes.back().previous, 42);

    // unavailable removes the entry without telling onChange.
    monitor->refresh(true);
    settle();
    answer(PlanUsageReading::unavailable());
    EXPECT_FALSE(entry(Provider::claude));
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(PlanUsageMonitorTest, ReadsAreSpacedAndCoalesced)
{
    monitor->refresh(false);
    settle();
    monitor->refresh(false);
    settle();
    EXPECT_EQ(pending.size(), 1u) << "non-forced refresh during a read starts nothing";
    // Only marks the running read to be repeated, so the queue does not grow.
    monitor->refresh(true);
    settle();
    EXPECT_EQ(pending.size(), 1u);
    answer(PlanUsageReading::of(usage(10)));
    EXPECT_FALSE(entry(Provider::claude)->usage) << "a forced refresh drops the reading in flight";
    ASSERT_EQ(pending.size(), 1u) << "and exactly one new read starts";
    answer(PlanUsageReading::of(usage(11)));
    EXPECT_EQ(entry(Provider::claude)->usage, usage(11));

    // Opening the menu again and again within 30 s reads nothing; each still restarts the poll.
    scheduler.advance(10s);
    // The last read began at 0 s. The refreshes at 10 s and 20 s are too early, the one at 30 s is
    // not.
    monitor->refresh(false);
    scheduler.advance(10s);
    monitor->refresh(false);
    settle();
    EXPECT_TRUE(pending.empty());
    scheduler.advance(10s);
    monitor->refresh(false);
    settle();
    EXPECT_EQ(pending.size(), 1u) << "30 s after the last read start";
    answer(PlanUsageReading::of(usage(12)));

    // The poll comes 180 s after the last refresh of any kind, and forces.
    scheduler.advance(179s);
    settle();
    EXPECT_TRUE(pending.empty());
    scheduler.advance(1s);
    // The last refresh came at 30 s, so nothing happens at 209 s and the poll reads at 210 s.
    // Answers in between do not move the poll.
    settle();
    EXPECT_EQ(pending.size(), 1u);
    answer(PlanUsageReading::of(usage(13)));
    scheduler.advance(180s);
    settle();
    EXPECT_EQ(pending.size(), 1u) << "polling repeats";
}

TEST_F(PlanUsageMonitorTest, OutOfOrderAndAcceptedUsages)
{
    tracked = {Provider::claude, Provider::chatGPT};
    monitor->refresh(false);
    settle();
    ASSERT_EQ(readsOf(Provider::chatGPT), 1);
    // A pushed usage that began later wins over the read still in flight.
    scheduler.advance(5s);
    monitor->accept(usage(70), Provider::chatGPT, clock.elapsed());
    EXPECT_EQ(entry(Provider::chatGPT)->usage, usage(70));
    // The push has stored a usage, but the provider's own read is still registered.
    EXPECT_TRUE(entry(Provider::chatGPT)->isRefreshing);
    answer(PlanUsageReading::of(usage(1)));   // Claude
    answer(PlanUsageReading::of(usage(60)));  // ChatGPT, begun before the push
    EXPECT_EQ(entry(Provider::chatGPT)->usage, usage(70));
    EXPECT_FALSE(entry(Provider::chatGPT)->isRefreshing);
    // An older push is ignored; the push suppresses a non-forced read for 30 s.
    monitor->accept(usage(20), Provider::chatGPT, 1s);
    EXPECT_EQ(entry(Provider::chatGPT)->usage, usage(70));
    scheduler.advance(26s);
    // At 31 s the provider's own read is more than 30 s old, but the push is only 26 s old, so it
    // is the push that holds this back.
    monitor->refreshProvider(Provider::chatGPT, false);
    settle();
    EXPECT_TRUE(pending.empty());
    monitor->refreshProvider(Provider::chatGPT, true);
    settle();
    EXPECT_EQ(readsOf(Provider::chatGPT), 1);
}

TEST_F(PlanUsageMonitorTest, UntrackedProvidersAreForgotten)
{
    tracked = {Provider::claude, Provider::chatGPT};
    monitor->refresh(false);
    settle();
    answer(PlanUsageReading::of(usage(1)));
    tracked = {Provider::claude};
    // ChatGPT's request is next in the queue. Its provider is no longer tracked when it finishes,
    // so the entry goes and the reading is not stored.
    answer(PlanUsageReading::of(usage(2)));
    EXPECT_FALSE(entry(Provider::chatGPT)) << "its read ended after it left the list";
    EXPECT_TRUE(entry(Provider::claude));

    tracked = {};
    // No read is left in flight here; Claude is dropped because the refresh compares the known
    // providers with the now empty list.
    monitor->refresh(false);
    EXPECT_TRUE(monitor->entries().empty());
    scheduler.advance(180s);
    // The poll fired at 180 s, found nothing to read and armed itself again.
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "still polling";
    monitor->accept(usage(3), Provider::chatGPT, clock.elapsed());
    EXPECT_TRUE(monitor->entries().empty()) << "an untracked push is ignored";
}

TEST_F(PlanUsageMonitorTest, SleepAndWake)
{
    tracked = {Provider::claude, Provider::chatGPT};
    monitor->refresh(false);
    settle();
    ASSERT_TRUE(sleep);
    sleep->willSleep();
    EXPECT_TRUE(monitor->isAsleep());
    answer(PlanUsageReading::of(usage(5)));
    // The entry itself remains, created when the read began, but it holds no usage.
    EXPECT_FALSE(entry(Provider::claude)->usage) << "a reading that arrives asleep is dropped";
    EXPECT_FALSE(entry(Provider::claude)->isRefreshing);
    monitor->refresh(true);
    // Long enough for three polls, had the poll not been cancelled. The one request left is
    // ChatGPT's, sent before sleep.
    scheduler.advance(600s);
    EXPECT_EQ(pending.size(), 1u) << "no reads or polls while asleep";

    // Pushes are still stored while asleep.
    monitor->accept(usage(33), Provider::chatGPT, clock.elapsed());
    EXPECT_EQ(entry(Provider::chatGPT)->usage, usage(33));

    // Empties only the test's queue. The monitor still has ChatGPT's read registered, so waking
    // marks it for repeating and starts none beside it.
    pending.clear();
    sleep->didWake();
    settle();
    EXPECT_EQ(readsOf(Provider::claude), 1) << "waking forces a read of every tracked provider";
    EXPECT_EQ(readsOf(Provider::chatGPT), 0) << "ChatGPT's earlier read is still in flight: it is read again after it";
}

TEST_F(PlanUsageMonitorTest, StopForgetsEverything)
{
    int notices = 0;
    QObject::connect(monitor.get(), &PlanUsageMonitor::entriesChanged, [&] { ++notices; });
    monitor->refresh(false);
    settle();
    // A copy, so its callback can still be called after the monitor has stopped.
    const Pending stale = pending.front();
    monitor->stop();
    EXPECT_TRUE(stale.token.isCancelled());
    EXPECT_TRUE(monitor->entries().empty());
    EXPECT_FALSE(sleep) << "the sleep observation ends";
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    const int afterStop = notices;
    monitor->stop();
    EXPECT_EQ(notices, afterStop) << "an equal empty table notifies nobody";
    // The cancelled token makes the callback return early, so nothing is stored, not even after
    // the restart below.
    stale.done(PlanUsageReading::of(usage(9)));

    // Ignored because the monitor is stopped; it is not remembered for the next start either.
    monitor->refresh(true);
    monitor->start();
    settle();
    EXPECT_TRUE(monitor->entries().empty());
    pending.clear();
    // Unforced, and no time has passed since the first read, so it gets through only because stop
    // cleared the last-read instants.
    monitor->refresh(false);
    settle();
    EXPECT_EQ(pending.size(), 1u) << "reads again from scratch";
}

TEST(PlanUsageMonitorDefaults, NoReaderFailsAndContinuousClockMoves)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler {clock};
    PlanUsageMonitor::Dependencies dependencies;
    dependencies.clock = &clock;
    dependencies.scheduler = &scheduler;
    // Replaces the default observer, so start registers no sleep notices. The continuous clock
    // keeps its default, which the last check reads directly.
    dependencies.observeSleep = nullptr;
    PlanUsageMonitor monitor(dependencies);
    monitor.setProviders([] { return std::vector<Provider> {Provider::claude}; });
    monitor.start();
    monitor.refresh(true);
    scheduler.runDue();
    ASSERT_TRUE(monitor.entries().contains(Provider::claude));
    // The read creates its entry first, which gives the immediate failure a place to set its flag.
    EXPECT_TRUE(monitor.entries().at(Provider::claude).failed);
    EXPECT_GT(continuousClockNow(), Duration::zero());
}

} // namespace
} // namespace kv
