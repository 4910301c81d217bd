#pragma once
// The threading model in two helpers. Slow work (disk, network, child processes) never runs on
// the main thread:
//  - runOffMain: `work` runs on the shared thread pool; `done` runs on the thread of `context`
//    (the main thread), and not at all when `context` is gone or the token was cancelled.
//  - offMain: the same as a QCoro task; co_await it from a coroutine on the main thread and
//    the coroutine resumes there.
//  - runOnOwnThread: like runOffMain, on a thread of its own, for work that blocks for as long
//    as something outside takes (reading a child's output until it ends), which must not hold
//    one of the pool's few threads.
// For callers that combine, wait on or co_await futures themselves (sync sources, stores):
//  - futureOffMain: `work` on the shared pool, its result as a future.
//  - futureOnPool: the same on a pool the caller owns (a store's single writer, whose jobs must
//    keep their order, or a small pool it waits for when it goes).
//  - futureOnOwnThread: the same on a thread of its own, for work that blocks.
// For work already off the main thread that splits into pieces which do not depend on one
// another (files to read, batches to match): the pieces run on a pool (the shared one unless
// one is given) while the calling thread waits for all of them, so the caller gets its results
// where it would have had them from a plain loop.
//  - forEachInParallel: `each` on every element of `items`, in place.
//  - mapInParallel: `each`'s result for every element, in the elements' order.
// The quit waits, within a bound, for the threads of their own (waitForOwnThreads) before the
// stores and backends go and before the exit handlers run; work still blocked past the bound is
// left to the process's end, so it must own (or share) everything it touches, never borrow an
// object that can go before it ends.
// A thread of its own that waits on a peer outside the program (writing to a pipe whose reader
// may never read) also waits on quitSignal() and gives up when it fires, so that it holds the
// quit neither for the whole bound nor past it.

#include "platform/cancellation.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QFuture>
#include <QFutureInterface>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kv {

class WakeSignal;

namespace async_detail {

// A pool job that owns its callable, which may be move-only (a promise, a unique pointer).
template <typename Job>
class PoolJob final : public QRunnable {
public:
    explicit PoolJob(Job job) : m_job(std::move(job)) {}
    void run() override { m_job(); }

private:
    Job m_job;
};

template <typename Job>
void startOnPool(QThreadPool& pool, Job job)
{
    pool.start(new PoolJob<Job>(std::move(job)));
}

// `body(i)` for every i below `count`, on the calling thread and on up to the pool's threads
// beside it; returns when every call has returned, and then rethrows the first exception one
// of them threw. The calling thread takes part, so a caller that is itself one of the pool's
// threads never waits for a thread the pool cannot give it.
void parallelFor(QThreadPool& pool, std::size_t count, const std::function<void(std::size_t)>& body);

// Work whose answer nobody can receive threw: logged, and the answer is dropped.
void reportDroppedException(std::exception_ptr failure);

// The count of threads of their own still running, for the quit's wait.
void ownThreadStarting();
void ownThreadEnded();

// The same for the threads the quit does not wait for (startThreadTheQuitCutsShort).
void shortThreadStarting();
void shortThreadEnded();

// Runs `post` (which posts an answer to the main thread) unless the quit has begun waiting for
// the background work: from then on no answer is posted, so none lands in a queue the
// application object is tearing down. Whether it ran.
bool postUnlessQuitEnding(const std::function<void()>& post);

} // namespace async_detail

// Where a worker thread posts its answer. For a context on the main thread, the application
// object, which outlives the shared pool's work (it waits for it when it goes): the context may
// be deleted on the main thread while a worker holds it, so the worker never posts to it, and
// the answer checks the guard on the main thread. A context on another thread (the extension
// runtime's) is posted to as it is. None once the context or the application is gone.
inline bool livesOnMainThread(const QObject* context)
{
    const QCoreApplication* app = QCoreApplication::instance();
    return context && app && context->thread() == app->thread();
}

inline QObject* answerReceiver(const QPointer<QObject>& guard, bool onMain)
{
    if (guard.isNull())
        return nullptr;
    return onMain ? QCoreApplication::instance() : guard.data();
}

// The pool side of runOffMain: runs the work and posts its answer to the context's thread.
template <typename Work, typename Done>
void runAndAnswer(const QPointer<QObject>& guard, bool onMain, const CancellationToken& token, Work& work, Done& done)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        QObject* target = answerReceiver(guard, onMain);
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [guard, token, done = std::move(done)]() mutable {
            if (guard && !token.isCancelled())
                done();
        }, Qt::QueuedConnection);
    } else {
        auto result = work();
        QObject* target = answerReceiver(guard, onMain);
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [guard, token, done = std::move(done), result = std::move(result)]() mutable {
            if (guard && !token.isCancelled())
                done(std::move(result));
        }, Qt::QueuedConnection);
    }
}

template <typename Work, typename Done>
void runOffMain(QObject* context, Work work, Done done, CancellationToken token = {})
{
    QPointer<QObject> guard(context);
    const bool onMain = livesOnMainThread(context);
    async_detail::startOnPool(*QThreadPool::globalInstance(), [guard, onMain, token, work = std::move(work),
                                                               done = std::move(done)]() mutable {
        if (token.isCancelled())
            return;
        // Nobody waits on this job: a throw would end the program on the pool's thread. It is
        // logged instead, and `done` is not called, as for a gone context.
        try {
            runAndAnswer(guard, onMain, token, work, done);
        } catch (...) {
            async_detail::reportDroppedException(std::current_exception());
        }
    });
}

// Starts `work` on a thread of its own that ends with it; `work` brings its results back itself.
// The thread counts as running until `work` and what it holds are gone.
template <typename Work>
void startOwnThread(Work work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    async_detail::ownThreadStarting();
    try {
        std::thread([owned = std::move(owned)]() mutable {
            (*owned)();
            owned.reset();
            async_detail::ownThreadEnded();
        }).detach();
    } catch (...) {
        async_detail::ownThreadEnded();
        throw;
    }
}

// The same for work that waits on something outside for as long as that lasts, which may be the
// program's whole life (a detached child's end, a time limit's sleep): the quit does not wait
// for it, so it must own or share everything it touches and touch nothing of Qt's.
template <typename Work>
void startUnwaitedThread(Work work)
{
    std::thread(std::move(work)).detach();
}

// Work on a thread of its own that waits on a peer outside the program for as long as that
// takes (a name lookup, a call on the system bus) and holds nothing the program must write: the
// quit does not wait for it. Where one still runs as the quit ends, the process ends there
// (waitForBackgroundWork says the work has not ended), without the teardown of what it may be
// inside of. It may use Qt; its answers go through postUnlessQuitEnding.
template <typename Work>
void startThreadTheQuitCutsShort(Work work)
{
    auto owned = std::make_unique<Work>(std::move(work));
    async_detail::shortThreadStarting();
    try {
        std::thread([owned = std::move(owned)]() mutable {
            (*owned)();
            owned.reset();
            async_detail::shortThreadEnded();
        }).detach();
    } catch (...) {
        async_detail::shortThreadEnded();
        throw;
    }
}

// runOnOwnThread on such a thread, for a context on the main thread: `done` stays there, with
// the context, and goes with it; the thread keeps only the work and its result.
template <typename Work, typename Done>
void runOnThreadTheQuitCutsShort(QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&>;
    struct Answer final : QObject {
        Answer(Done done, QObject* parent) : QObject(parent), done(std::move(done)) {}
        Done done;
    };
    QPointer<QObject> answer(new Answer(std::move(done), context));
    startThreadTheQuitCutsShort([answer, work = std::move(work)]() mutable {
        auto result = std::make_shared<Result>(work());
        async_detail::postUnlessQuitEnding([&answer, &result] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [answer, result]() mutable {
                if (auto* alive = static_cast<Answer*>(answer.data())) {
                    auto reply = std::move(alive->done);
                    delete alive;
                    reply(std::move(*result));
                }
            }, Qt::QueuedConnection);
        });
    });
}

template <typename Work, typename Done>
void runOnOwnThread(QObject* context, Work work, Done done)
{
    QPointer<QObject> guard(context);
    const bool onMain = livesOnMainThread(context);
    startOwnThread([guard, onMain, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QObject* target = answerReceiver(guard, onMain);
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard)
                done(std::move(result));
        }, Qt::QueuedConnection);
    });
}

// Waits until every thread started by startOwnThread, runOnOwnThread or futureOnOwnThread has
// ended, or `deadline` has passed; whether they all ended. For the quit.
bool waitForOwnThreads(QDeadlineTimer deadline);

// Waits until every thread started by startThreadTheQuitCutsShort has ended, or `deadline` has
// passed; whether they all ended. Not for the quit: for a test run's end, before the exit
// handlers.
bool waitForThreadsTheQuitCutsShort(QDeadlineTimer deadline);

// The quit's wait for the background work still under way: the shared pool's jobs, then the
// threads of their own, both within `deadline`; whether all of it ended, threads the quit cuts
// short included (not waited for). Fires quitSignal() first, and answers are no longer posted.
bool waitForBackgroundWork(QDeadlineTimer deadline);

// The deadline of a wait of the quit's for work that may never end (a job stuck on a peer that
// does not answer: a bus service, the keyring, a name server, a file system gone away). Once the
// quit is under way these waits share one span: the first of them fixes its end, `bound` from
// then, and each later one ends there too, so that several stuck peers cost the quit one bound
// rather than one each. Before that every wait has `bound` of its own.
QDeadlineTimer quitWaitDeadline(std::chrono::milliseconds bound);

// From now on the quit's waits share their span (see quitWaitDeadline); for good.
void quitWaitsShareOneSpan();

// Whether the quit is under way, its waits sharing their span: a wait that would otherwise
// take a bound of its own then takes what is left of the quit's.
bool quitWaitsShareTheirSpan();

// Fired once the quit starts waiting for the background work, and from then on for good: a
// thread of its own that waits on a peer outside the program waits on this too and ends when it
// fires (a write whose reader stopped reading gives up).
const WakeSignal& quitSignal();

namespace async_detail {

// The job behind a pool future. The future knows it and its pool, as Qt's own pool futures do:
// whoever waits on the future while the job still waits for a thread takes it from the queue
// and runs it there, so a job that waits on another of its own pool (a single writer's) never
// waits for a thread it holds itself.
template <typename Result, typename Work>
class FutureJob final : public QRunnable {
public:
    FutureJob(QFutureInterface<Result> future, Work work) : m_future(std::move(future)), m_work(std::move(work)) {}
    ~FutureJob() override
    {
        // Dropped from the pool unrun: its waiters learn it will not come.
        if (!m_ran) {
            m_future.reportCanceled();
            m_future.reportFinished();
        }
    }
    void run() override
    {
        m_ran = true;
        // A future cancelled before its job began: the job does not run.
        if (!m_future.isCanceled()) {
            try {
                if constexpr (std::is_void_v<Result>)
                    m_work();
                else
                    m_future.reportAndMoveResult(m_work());
            } catch (...) {
                m_future.reportException(std::current_exception());
            }
        }
        m_future.reportFinished();
    }

private:
    QFutureInterface<Result> m_future;
    Work m_work;
    bool m_ran = false;
};

} // namespace async_detail

template <typename Work>
auto futureOnPool(QThreadPool& pool, Work work) -> QFuture<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    QFutureInterface<Result> future;
    future.setThreadPool(&pool);
    auto* job = new async_detail::FutureJob<Result, Work>(future, std::move(work));
    future.setRunnable(job);
    // Started at once, as a queued job: whoever waits on the future waits for the job.
    future.reportStarted();
    QFuture<Result> result = future.future();
    pool.start(job);
    return result;
}

template <typename Work>
auto futureOffMain(Work work) -> QFuture<std::invoke_result_t<Work&>>
{
    return futureOnPool(*QThreadPool::globalInstance(), std::move(work));
}

// Work started on the shared pool before it is wanted, for the conditions it will most likely be
// wanted under (a size, a scale, an appearance). take() hands its result over when asked under
// those conditions, waiting for it if need be, and nothing under others: the caller then does the
// work itself. Either way the work is taken once.
template <typename Result, typename Conditions>
class WorkAhead {
public:
    template <typename Work>
    void start(Conditions conditions, Work work)
    {
        m_conditions = std::move(conditions);
        m_result = futureOffMain(std::move(work));
    }
    std::optional<Result> take(const Conditions& wanted)
    {
        QFuture<Result> result = std::exchange(m_result, QFuture<Result>());
        if (!result.isValid() || !(m_conditions == wanted))
            return std::nullopt;
        return result.result();
    }

private:
    QFuture<Result> m_result;
    Conditions m_conditions{};
};

template <typename Work>
auto futureOnOwnThread(Work work) -> QFuture<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    startOwnThread([promise = std::move(promise), work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            promise.addResult(work());
        promise.finish();
    });
    return future;
}

template <typename Sequence, typename Each>
void forEachInParallel(QThreadPool& pool, Sequence& items, Each&& each)
{
    const auto first = std::begin(items);
    const auto count = static_cast<std::size_t>(std::distance(first, std::end(items)));
    async_detail::parallelFor(pool, count, [&](std::size_t i) { each(*std::next(first, static_cast<std::ptrdiff_t>(i))); });
}

template <typename Sequence, typename Each>
void forEachInParallel(Sequence& items, Each&& each)
{
    forEachInParallel(*QThreadPool::globalInstance(), items, std::forward<Each>(each));
}

template <typename Results, typename Sequence, typename Each>
Results mapInParallel(QThreadPool& pool, const Sequence& items, Each&& each)
{
    const auto first = std::begin(items);
    const auto count = static_cast<std::size_t>(std::distance(first, std::end(items)));
    Results results;
    results.resize(static_cast<decltype(results.size())>(count));
    // Taken once: every piece writes its own element, none resizes or shares the list.
    auto* out = results.data();
    async_detail::parallelFor(pool, count, [&](std::size_t i) {
        out[i] = each(*std::next(first, static_cast<std::ptrdiff_t>(i)));
    });
    return results;
}

template <typename Results, typename Sequence, typename Each>
Results mapInParallel(const Sequence& items, Each&& each)
{
    return mapInParallel<Results>(*QThreadPool::globalInstance(), items, std::forward<Each>(each));
}

template <typename Work>
auto offMain(Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    co_return co_await futureOffMain(std::move(work));
}

} // namespace kv
