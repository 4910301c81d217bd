/*
 * Checks delayed work on two kinds of time: a manual clock, where advance() fires whatever falls
 * due, and the real event loop that QtScheduler needs. The manual tests can therefore expect exact
 * times, while the Qt tests wait for an event or let the loop spin before saying that nothing
 * fired.
 */
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, FiresInDueOrderWithTheClockAtEachDueTime)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    std::vector<std::pair<int, Duration>> fired;
    scheduler.schedule(300ms, [&] { fired.emplace_back(3, clock.elapsed()); });
    scheduler.schedule(100ms, [&] {
        fired.emplace_back(1, clock.elapsed());
        // Scheduled while advancing and due within the same advance: fires in this call.
        scheduler.schedule(50ms, [&] { fired.emplace_back(2, clock.elapsed()); });
    });
    const auto cancelled = scheduler.schedule(200ms, [&] { fired.emplace_back(99, clock.elapsed()); });
    scheduler.cancel(cancelled);
    // Reaches the task due at 100 ms and the one it schedules, due at 100 + 50 = 150 ms; the task
    // at 300 ms waits for the next 50 ms.
    scheduler.advance(250ms);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], (std::pair<int, Duration>{1, 100ms}));
    EXPECT_EQ(fired[1], (std::pair<int, Duration>{2, 150ms}));
    EXPECT_EQ(clock.elapsed(), 250ms);
    scheduler.advance(50ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].first, 3);
}

TEST(ScheduledTask, RearmingCancelsThePreviousTaskAndDestructionCancels)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    int a = 0, b = 0;
    {
        ScheduledTask task(scheduler);
        task.arm(100ms, [&] { ++a; });
        task.arm(100ms, [&] { ++b; });
        EXPECT_TRUE(task.isArmed());
        scheduler.advance(150ms);
        EXPECT_FALSE(task.isArmed());
        // Due at 150 + 100 = 250 ms, but the scope ends at 150 ms, so b stays 1 when the clock
        // moves on.
        task.arm(100ms, [&] { ++b; });
    }
    scheduler.advance(1s);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(QtScheduler, RunsOnTheEventLoopAndCancels)
{
    QtScheduler scheduler;
    int fired = 0, cancelledFired = 0;
    scheduler.schedule(10ms, [&] { ++fired; });
    const auto id = scheduler.schedule(10ms, [&] { ++cancelledFired; });
    scheduler.cancel(id);
    EXPECT_TRUE(testing::waitUntil([&] { return fired == 1; }));
    // The cancelled task had the same 10 ms delay, so this leaves it time to show up if its timer
    // still ran.
    testing::spinFor(30ms);
    EXPECT_EQ(cancelledFired, 0);
}

TEST(QtScheduler, DestructionSurvivesPendingTasksThatCancelOthers)
{
    // Like a catalogue read whose pending step holds the read, and the read its time limit.
    struct CancelsOnDrop {
        QtScheduler* scheduler;
        std::vector<Scheduler::TaskId>* others;
        ~CancelsOnDrop()
        {
            for (Scheduler::TaskId id : *others)
                scheduler->cancel(id);
        }
    };
    std::vector<Scheduler::TaskId> others;
    int fired = 0;
    {
        auto scheduler = std::make_unique<QtScheduler>();
        // The temporary is destroyed once it has been copied; the list is still empty then, so it
        // cancels nothing.
        auto holder = std::make_shared<CancelsOnDrop>(CancelsOnDrop {scheduler.get(), &others});
        for (int i = 0; i < 8; ++i) {
            scheduler->schedule(1h, [holder, &fired] { ++fired; });
            others.push_back(scheduler->schedule(1h, [&fired] { ++fired; }));
        }
        // Now only the pending tasks hold the object, so its destructor runs inside the
        // scheduler's, when the last of those eight tasks is dropped.
        holder.reset();
    }
    testing::spinFor(20ms);
    EXPECT_EQ(fired, 0);
}

// Global because a Qt message handler is a plain function pointer, so the lambda installed below
// cannot capture.
QStringList g_timerWarnings;

TEST(QtScheduler, DelaysBeyondAQtTimerWaitInsteadOfFiringOrWarning)
{
    g_timerWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        g_timerWarnings << text;
    });
    QtScheduler scheduler;
    bool fired = false;
    // 2,592,000,000 ms, more than the 2,147,483,647 an int interval can hold.
    scheduler.schedule(std::chrono::hours(24 * 30), [&] { fired = true; }); // a monthly reminder
    scheduler.schedule(-5ms, [] {});                                        // a deadline already passed
    testing::spinFor(50ms);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(g_timerWarnings.isEmpty()) << g_timerWarnings.join("; ").toStdString();
}

} // namespace
} // namespace kv
