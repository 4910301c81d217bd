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

// A waiter bound to an object goes on only while the object lives: not when its answer comes
// after the object went, nor when the object goes while the resumption is still queued.
TEST(CallbackAnswer, AFillerBoundToAnObjectResumesNothingOnceTheObjectHasGone)
{
    for (const bool goneBeforeTheAnswer : {true, false}) {
        SCOPED_TRACE(goneBeforeTheAnswer ? "gone before the answer" : "gone with the resumption queued");
        auto context = std::make_unique<QObject>();
        CallbackAnswer<int> answer;
        auto fill = answer.filler(context.get());
        std::optional<int> got;
        auto task = awaitInto(answer, got);
        if (goneBeforeTheAnswer)
            context.reset();
        fill(5);
        context.reset();
        bool later = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&later] { later = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(testing::waitUntil([&] { return later; }, 20s));
        EXPECT_FALSE(got);
        EXPECT_FALSE(task.isReady());
    }
    // While it lives, the answer comes as an unbound one's does.
    QObject context;
    CallbackAnswer<int> answer;
    std::optional<int> got;
    auto task = awaitInto(answer, got);
    answer.filler(&context)(9);
    EXPECT_FALSE(got);
    ASSERT_TRUE(testing::waitUntil([&] { return got.has_value(); }, 20s));
    EXPECT_EQ(*got, 9);
}

} // namespace
} // namespace kv
