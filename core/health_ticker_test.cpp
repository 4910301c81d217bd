/*
 * Exercises the ticker on a manual clock, so time passes only when a test calls advance. Probes
 * count their checks and can run a callback inside one, which lets the tests cover repeated
 * subscription, destroyed subscribers and unsubscribing during a pass.
 */
#include "core/health_ticker.h"

#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kv {
namespace {

using namespace std::chrono_literals;

struct Probe : HealthCheckable {
    int checks = 0;
    std::function<void()> onCheck;
    void checkHealth() override
    {
        ++checks;
        if (onCheck)
            onCheck();
    }
};

// Members are destroyed in reverse order, so the ticker goes before the scheduler it was built
// with, and the scheduler before its clock.
struct TickerTest : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler {clock};
    HealthTicker ticker {scheduler};
};

TEST_F(TickerTest, TicksEverySecondOnlyWhileSubscribed)
{
    Probe probe;
    EXPECT_FALSE(ticker.isTicking());
    ticker.subscribe(probe);
    ticker.subscribe(probe);
    EXPECT_EQ(ticker.subscriberCount(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // 3500 ms covers the firings at 1, 2 and 3 s; the remaining half second adds none.
    scheduler.advance(3500ms);
    EXPECT_EQ(probe.checks, 3);

    ticker.unsubscribe(probe);
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(5s);
    EXPECT_EQ(probe.checks, 3);

    ticker.subscribe(probe);
    EXPECT_TRUE(ticker.isTicking());
    scheduler.advance(1s);
    EXPECT_EQ(probe.checks, 4);
    ticker.unsubscribe(probe);
}

TEST_F(TickerTest, DropsSubscribersThatWentAwayAndStopsWhenNoneIsLeft)
{
    Probe stays;
    auto goes = std::make_unique<Probe>();
    ticker.subscribe(stays);
    ticker.subscribe(*goes);
    // Destroyed while still subscribed, so only its expired lifetime tells the ticker.
    goes.reset();
    scheduler.advance(1s);
    EXPECT_EQ(ticker.subscriberCount(), 1u);
    EXPECT_EQ(stays.checks, 1);

    ticker.unsubscribe(stays);
    auto last = std::make_unique<Probe>();
    ticker.subscribe(*last);
    last.reset();
    scheduler.advance(1s);
    EXPECT_EQ(ticker.subscriberCount(), 0u);
    EXPECT_FALSE(ticker.isTicking());
}

TEST_F(TickerTest, ACheckMayUnsubscribeItself)
{
    Probe probe;
    probe.onCheck = [&] { ticker.unsubscribe(probe); };
    ticker.subscribe(probe);
    // The first check empties the map, which cancels the timer already armed for the second
    // firing.
    scheduler.advance(3s);
    EXPECT_EQ(probe.checks, 1);
    EXPECT_FALSE(ticker.isTicking());
}

} // namespace
} // namespace kv
