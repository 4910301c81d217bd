#include "platform/paint_threads.h"
#include "testing/event_loop.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The threads are made by tasks that hold their thread until the others have one; a pool too
// busy to give them one each must still get its threads back for other work, and the idle time
// asked for holds for the threads made.
TEST(PaintThreads, ABusyPoolGetsItsThreadsBackAndTheIdleTimeHolds)
{
    QThreadPool* shared = QThreadPool::globalInstance();
    const int maxThreads = shared->maxThreadCount();
    const int expiry = shared->expiryTimeout();
    shared->setMaxThreadCount(2);
    // One of the two threads stays busy until the end, so only one task of the gathering runs
    // at a time and the others wait behind it. The task shares what it waits on, and is let go
    // however the test ends, so a failed step leaves it neither waiting on a gone frame nor
    // holding the pool's thread.
    auto release = std::make_shared<QSemaphore>();
    shared->start([release] { release->acquire(); });
    struct Release {
        std::shared_ptr<QSemaphore> semaphore;
        ~Release() { semaphore->release(); }
    } letGo{release};
    QThreadPool from;
    startPaintThreadsInBackground(from, 1500);
    EXPECT_EQ(shared->expiryTimeout(), 1500);
    // The gathering's tasks are queued before the task below.
    ASSERT_TRUE(from.waitForDone(60000));
    auto later = std::make_shared<std::atomic<bool>>(false);
    shared->start([later] { *later = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return later->load(); }, 60s)) << "the gathering kept the pool's free thread";
    release->release();
    EXPECT_TRUE(shared->waitForDone(60000));
    shared->setMaxThreadCount(maxThreads);
    shared->setExpiryTimeout(expiry);
}

// On one processor the pool keeps one thread: nothing is gathered.
TEST(PaintThreads, OnePoolThreadGathersNothing)
{
    QThreadPool* shared = QThreadPool::globalInstance();
    const int maxThreads = shared->maxThreadCount();
    const int expiry = shared->expiryTimeout();
    shared->setMaxThreadCount(1);
    QThreadPool from;
    startPaintThreadsInBackground(from, expiry);
    EXPECT_TRUE(from.waitForDone(60000));
    std::atomic<bool> ran{false};
    shared->start([&ran] { ran = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return ran.load(); }, 60s));
    EXPECT_TRUE(shared->waitForDone(60000));
    shared->setMaxThreadCount(maxThreads);
}

} // namespace
} // namespace kv
