/*
 * Checks when observers of an Observable are called: after a real change, while their Subscription
 * lives, and not after removal, even inside a running notification.
 */
#include "platform/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(Observable, NotifiesOnlyOnRealChangeAndAfterStoring)
{
    Observable<std::string> value("a");
    std::vector<std::string> seen;
    auto sub = value.observe([&](const std::string& v) {
        EXPECT_EQ(value.value(), v); // the new value is in place when observers run
        seen.push_back(v);
    });
    EXPECT_FALSE(value.set("a"));
    EXPECT_TRUE(value.set("b"));
    EXPECT_FALSE(value.set("b"));
    EXPECT_TRUE(value.set("c"));
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
}

TEST(Observable, DroppedSubscriptionStopsNotifications)
{
    Observable<int> value(0);
    int calls = 0;
    {
        auto sub = value.observe([&](int) { ++calls; });
        value.set(1);
    }
    value.set(2);
    EXPECT_EQ(calls, 1);
}

TEST(Observable, ObserverRemovedDuringNotificationIsNotCalledAfterwards)
{
    Observable<int> value(0);
    Subscription second;
    int firstCalls = 0, secondCalls = 0;
    // Added first, so it runs first. notify walks a copy of the list but looks each entry up in
    // the live list before calling it, so the reset here keeps the second callback from running.
    auto first = value.observe([&](int) {
        ++firstCalls;
        second.reset();
    });
    second = value.observe([&](int) { ++secondCalls; });
    value.set(1);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(Observable, SubscriptionOutlivingTheValueIsHarmless)
{
    Subscription sub;
    {
        Observable<int> value(0);
        sub = value.observe([](int) {});
    }
    // The removal holds only a weak pointer to the observer list, so with the value gone it finds
    // nothing to erase.
    sub.reset();
    SUCCEED();
}

} // namespace
} // namespace kv
