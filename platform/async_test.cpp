#include "platform/async.h"
#include "testing/event_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Waits for a future without trusting a fixed time: the deadline only stops a hung test.
template <typename T>
bool finishesWithin(const QFuture<T>& future, std::chrono::seconds deadline = 60s)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!future.isFinished()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QThread::msleep(5);
    }
    return true;
}

TEST(FutureOnPool, aSingleThreadPoolKeepsTheOrderOfItsJobs)
{
    QThreadPool writer;
    writer.setMaxThreadCount(1);
    std::mutex mutex;
    std::vector<int> seen;
    std::vector<QFuture<int>> futures;
    for (int i = 0; i < 50; ++i)
        futures.push_back(futureOnPool(writer, [&, i] {
            std::lock_guard lock(mutex);
            seen.push_back(i);
            return i * 2;
        }));
    writer.waitForDone();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(seen[std::size_t(i)], i);
        EXPECT_EQ(futures[std::size_t(i)].result(), i * 2);
    }
}

// Blocking work on a thread of its own leaves the shared pool free, even when the pool has a
// single thread; its result and its end still arrive through the future.
TEST(FutureOnOwnThread, blockingWorkHoldsNoPoolThread)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    std::atomic<bool> release = false;
    QFuture<int> blocked = futureOnOwnThread([&] {
        while (!release)
            QThread::msleep(1);
        return 7;
    });
    QFuture<bool> pooled = futureOffMain([] { return true; });
    const bool poolAnswered = finishesWithin(pooled);
    release = true;
    QFuture<void> plain = futureOnOwnThread([] {});
    EXPECT_TRUE(poolAnswered);
    ASSERT_TRUE(finishesWithin(blocked));
    EXPECT_EQ(blocked.result(), 7);
    EXPECT_TRUE(finishesWithin(plain));
    pool->setMaxThreadCount(before);
}

// The quit's wait for threads of their own: it returns at its bound while one is held, and once
// they have ended as soon as what their work held is gone too, for each way of starting one.
TEST(OwnThreads, theQuitWaitsForThemWithinItsBoundAndUntilWhatTheyHeldIsGone)
{
    ASSERT_TRUE(waitForOwnThreads(QDeadlineTimer(60s))); // none left by the tests before
    std::atomic<bool> release = false;
    const auto held = std::make_shared<int>(0);
    const auto hold = [&release, held] {
        while (!release)
            QThread::msleep(1);
        return 1;
    };
    startOwnThread([hold] { (void)hold(); });
    runOnOwnThread(nullptr, hold, [](int) {});
    QFuture<int> future = futureOnOwnThread(hold);
    EXPECT_FALSE(waitForOwnThreads(QDeadlineTimer(50ms)));
    release = true;
    EXPECT_TRUE(waitForOwnThreads(QDeadlineTimer(60s)));
    EXPECT_EQ(held.use_count(), 2); // this test's and the copy in `hold`
    EXPECT_TRUE(future.isFinished());

    // A thread the quit does not wait for, held as long as a detached child runs.
    const auto loose = std::make_shared<std::atomic<int>>(0); // 1: released, 2: ended
    startUnwaitedThread([loose] {
        while (*loose == 0)
            QThread::msleep(1);
        *loose = 2;
    });
    EXPECT_TRUE(waitForOwnThreads(QDeadlineTimer(50ms)));
    *loose = 1;
    EXPECT_TRUE(testing::waitUntil([&] { return *loose == 2; }));
}

// Once the quit is under way, its waits for work that may never end share one span: after one
// wait gave up on a stuck job, the next ends at once, where before each wait had its own bound.
// In a process of its own, as the sharing lasts for good.
TEST(QuitWaits, onceTheQuitIsUnderWayTheWaitsForAStuckJobShareOneBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> release = false;
            QThreadPool::globalInstance()->start([&release] {
                while (!release)
                    QThread::msleep(1);
            });
            const bool endedBefore = waitForBackgroundWork(quitWaitDeadline(50ms));
            const bool ownBoundBefore = !quitWaitDeadline(60s).hasExpired();
            quitWaitsShareOneSpan();
            const bool endedFirst = waitForBackgroundWork(quitWaitDeadline(50ms));
            const bool laterExpired = quitWaitDeadline(60s).hasExpired();
            release = true;
            QThreadPool::globalInstance()->waitForDone();
            std::fprintf(stderr, "before: ended %d, own bound %d; shared: ended %d, later expired %d\n", endedBefore, ownBoundBefore,
                         endedFirst, laterExpired);
            std::_Exit(!endedBefore && ownBoundBefore && !endedFirst && laterExpired ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Work waiting on a peer that holds nothing to write does not hold the quit: its thread is not
// waited for, the quit's wait says work is still under way (the process then ends), and an
// answer that comes after the quit began is dropped where it would land in a queue being torn
// down. One that comes before reaches its context as any other answer. In a process of its own,
// as the quit lasts for good.
TEST(ThreadsTheQuitCutsShort, theQuitDoesNotWaitForThemAndTheirAnswersStopWithIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QObject context;
            std::atomic<bool> release = false;
            const auto held = [&release] {
                while (!release)
                    QThread::msleep(1);
                return 7;
            };
            int answered = 0;
            runOnThreadTheQuitCutsShort(&context, [] { return 7; }, [&answered](int value) { answered += value; });
            const bool answeredBefore = testing::waitUntil([&] { return answered == 7; });
            runOnThreadTheQuitCutsShort(&context, held, [&answered](int value) { answered += value; });
            const bool ownThreadsEnded = waitForOwnThreads(QDeadlineTimer(60s));
            const bool quitEnded = waitForBackgroundWork(QDeadlineTimer(60s));
            const bool stillHeld = !release;
            release = true;
            const bool threadEnded = testing::waitUntil([] { return waitForBackgroundWork(QDeadlineTimer(0)); });
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            std::fprintf(stderr, "answered before %d, own threads ended %d, quit ended %d, still held %d, thread ended %d, answered %d\n",
                         answeredBefore, ownThreadsEnded, quitEnded, stillHeld, threadEnded, answered);
            std::_Exit(answeredBefore && ownThreadsEnded && !quitEnded && stillHeld && threadEnded && answered == 7 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each element is worked on once, and the mapped results keep the elements' order whatever
// order the pieces finished in; nothing to work on returns at once.
// Work started ahead is handed over once, and only under the conditions it was started for.
TEST(WorkAhead, handsItsResultOverOnceUnderItsConditions)
{
    WorkAhead<int, std::pair<int, bool>> ahead;
    EXPECT_FALSE(ahead.take({2, true})) << "nothing was started";
    ahead.start({2, true}, [] { return 42; });
    EXPECT_EQ(ahead.take({2, true}), 42);
    EXPECT_FALSE(ahead.take({2, true})) << "taken twice";
    ahead.start({1, false}, [] { return 7; });
    EXPECT_FALSE(ahead.take({2, false})) << "other conditions";
    EXPECT_FALSE(ahead.take({1, false})) << "dropped by the mismatch";
    QThreadPool::globalInstance()->waitForDone();
}

TEST(InParallel, eachElementOnceAndResultsInTheElementsOrder)
{
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    std::vector<int> items(200);
    for (int i = 0; i < 200; ++i)
        items[std::size_t(i)] = i;
    std::mutex mutex;
    std::vector<int> visits(200, 0);
    forEachInParallel(pool, items, [&](int& item) {
        {
            std::lock_guard lock(mutex);
            ++visits[std::size_t(item)];
        }
        item *= 3;
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(visits[std::size_t(i)], 1);
        ASSERT_EQ(items[std::size_t(i)], i * 3);
    }

    const auto mapped = mapInParallel<QList<QString>>(pool, items, [](int item) {
        if (item % 7 == 0)
            QThread::usleep(200);
        return QString::number(item);
    });
    ASSERT_EQ(mapped.size(), 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(mapped[i], QString::number(i * 3));

    std::vector<int> none;
    forEachInParallel(none, [](int&) { ADD_FAILURE(); });
    EXPECT_TRUE(mapInParallel<QList<int>>(none, [](int item) { return item; }).isEmpty());
}

// A job that throws does not take the program down: its future carries the exception, and a
// parallel loop finishes the other elements before it rethrows the first failure.
TEST(InParallel, aQueuedJobsResultAndAThrowingPieceReachTheCaller)
{
    QFuture<int> failing = futureOffMain([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.waitForFinished(), std::runtime_error);

    // A result asked for while the job still waits for a thread is the job's, not an empty one.
    QThreadPool single;
    single.setMaxThreadCount(1);
    std::atomic<bool> release = false;
    QFuture<void> holding = futureOnPool(single, [&] {
        while (!release)
            QThread::msleep(1);
    });
    QFuture<int> queued = futureOnPool(single, [] { return 5; });
    EXPECT_FALSE(queued.isFinished());
    release = true;
    EXPECT_EQ(queued.result(), 5);
    holding.waitForFinished();

    // A job that waits on another of its own one-thread pool runs it itself.
    QFuture<int> outer = futureOnPool(single, [&single] { return futureOnPool(single, [] { return 7; }).result() + 1; });
    ASSERT_TRUE(single.waitForDone(10000));
    EXPECT_EQ(outer.result(), 8);

    // Work whose answer goes to a context and throws is dropped, the program goes on.
    QObject context;
    std::atomic<bool> threw = false;
    bool answered = false;
    runOffMain(&context, [&]() -> int {
        threw = true;
        throw std::runtime_error("lost");
    }, [&](int) { answered = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return threw.load(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);

    QThreadPool pool;
    pool.setMaxThreadCount(3);
    std::vector<int> items(50, 0);
    std::atomic<int> visited = 0;
    EXPECT_THROW(forEachInParallel(pool, items, [&](int& item) {
                     ++visited;
                     item = 1;
                     if (&item == &items[10])
                         throw std::runtime_error("bad element");
                 }),
                 std::runtime_error);
    EXPECT_EQ(visited.load(), 50);
}

} // namespace
} // namespace kv
