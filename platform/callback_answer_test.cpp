#include "platform/callback_answer.h"

#include "testing/event_loop.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Awaits `answer` and records what came, and that it came.
QCoro::Task<void> awaitInto(CallbackAnswer<int> answer, std::optional<int>& got)
{
    got = co_await answer;
}

TEST(CallbackAnswer, AFillResumesTheWaiterFromTheEventLoopWithTheFirstValue)
{
    CallbackAnswer<int> answer;
    auto fill = answer.filler();
    std::optional<int> got;
    auto task = awaitInto(answer, got);
    fill(7);
    fill(8);
    EXPECT_FALSE(got) << "resumed inside the callback that filled it";
    ASSERT_TRUE(testing::waitUntil([&] { return got.has_value(); }, 20s));
    EXPECT_EQ(*got, 7);
}

TEST(CallbackAnswer, AnAnswerFilledBeforeItIsAwaitedDoesNotSuspend)
{
    CallbackAnswer<int> answer;
    answer.filler()(3);
    std::optional<int> got;
    auto task = awaitInto(answer, got);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 3);
}

// The case that used to hang a quit: the store drops its callback without calling it (it went
// away). Nothing is posted and nothing resumes; the waiter stays suspended.
TEST(CallbackAnswer, ACallbackDroppedUncalledLeavesTheWaiterSuspendedAndPostsNothing)
{
    std::optional<int> got;
    QCoro::Task<void> task;
    {
        CallbackAnswer<int> answer;
        std::function<void(int)> callback = answer.filler();
        task = awaitInto(answer, got);
        callback = nullptr;
    }
    // Whatever the drop posted runs before a call posted after it.
    bool later = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&later] { later = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(testing::waitUntil([&] { return later; }, 20s));
    EXPECT_FALSE(got);
    EXPECT_FALSE(task.isReady());
}

QCoro::Task<void> awaitVoid(CallbackAnswer<void> answer, bool& done)
{
    co_await answer;
    done = true;
}

TEST(CallbackAnswer, AVoidAnswerResumesOnceFilled)
{
    CallbackAnswer<void> answer;
    bool done = false;
    auto task = awaitVoid(answer, done);
    EXPECT_FALSE(done);
    answer.filler()();
    ASSERT_TRUE(testing::waitUntil([&] { return done; }, 20s));
}

} // namespace
} // namespace kv
