#include "platform/async.h"

#include "platform/fd_io.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <climits>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kv::async_detail {

namespace {

Q_LOGGING_CATEGORY(lcAsync, "com.kestrova.async")

struct Shared {
    std::atomic<std::size_t> next {0};
    std::size_t count = 0;
    // Read only after an index below `count` was claimed, which the caller waits for.
    const std::function<void(std::size_t)>* body = nullptr;
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t finished = 0;
    std::exception_ptr failure;
};

// Claims indices until none is left. A helper the pool starts after the caller returned
// claims none and touches nothing but the shared state it keeps alive.
void drain(Shared& shared)
{
    std::size_t done = 0;
    std::exception_ptr failure;
    for (std::size_t i = shared.next.fetch_add(1); i < shared.count; i = shared.next.fetch_add(1)) {
        try {
            (*shared.body)(i);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        ++done;
    }
    if (done == 0)
        return;
    std::lock_guard lock(shared.mutex);
    if (failure && !shared.failure)
        shared.failure = failure;
    shared.finished += done;
    if (shared.finished == shared.count)
        shared.allDone.notify_all();
}

} // namespace

void parallelFor(QThreadPool& pool, std::size_t count, const std::function<void(std::size_t)>& body)
{
    if (count == 0)
        return;
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->body = &body;
    const std::size_t helpers = std::min<std::size_t>(count, std::size_t(std::max(1, pool.maxThreadCount()))) - 1;
    try {
        for (std::size_t i = 0; i < helpers; ++i)
            startOnPool(pool, [shared] { drain(*shared); });
    } catch (...) {
        // Fewer helpers than asked for (no memory for one more): the caller does the rest.
    }
    drain(*shared);
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->finished == shared->count; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

void reportDroppedException(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qCWarning(lcAsync) << "background work failed, its answer is dropped:" << e.what();
    } catch (...) {
        qCWarning(lcAsync) << "background work failed, its answer is dropped";
    }
}

namespace {

struct OwnThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

// Never freed: a thread left running past the quit's bound may still end while the exit
// handlers run.
OwnThreads& ownThreads()
{
    static OwnThreads* const threads = new OwnThreads;
    return *threads;
}

struct ShortThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    // Closed once the quit waits for the background work.
    bool answersOpen = true;
};

// Never freed, as the count of threads of their own.
ShortThreads& shortThreads()
{
    static ShortThreads* const threads = new ShortThreads;
    return *threads;
}

} // namespace

void shortThreadStarting()
{
    ShortThreads& threads = shortThreads();
    std::lock_guard lock(threads.mutex);
    ++threads.running;
}

void shortThreadEnded()
{
    ShortThreads& threads = shortThreads();
    std::lock_guard lock(threads.mutex);
    if (--threads.running == 0)
        threads.ended.notify_all();
}

bool postUnlessQuitEnding(const std::function<void()>& post)
{
    ShortThreads& threads = shortThreads();
    std::lock_guard lock(threads.mutex);
    if (!threads.answersOpen)
        return false;
    post();
    return true;
}

void ownThreadStarting()
{
    OwnThreads& threads = ownThreads();
    std::lock_guard lock(threads.mutex);
    ++threads.running;
}

void ownThreadEnded()
{
    OwnThreads& threads = ownThreads();
    std::lock_guard lock(threads.mutex);
    if (--threads.running == 0)
        threads.ended.notify_all();
}

} // namespace kv::async_detail

namespace kv {

bool waitForOwnThreads(QDeadlineTimer deadline)
{
    async_detail::OwnThreads& threads = async_detail::ownThreads();
    std::unique_lock lock(threads.mutex);
    const auto none = [&threads] { return threads.running == 0; };
    if (deadline.isForever()) {
        threads.ended.wait(lock, none);
        return true;
    }
    return threads.ended.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), none);
}

namespace {

// Never freed: a thread left running past the quit's bound may still wait on it while the exit
// handlers run.
WakeSignal& quitSignalInstance()
{
    static WakeSignal* const signal = new WakeSignal;
    return *signal;
}

} // namespace

const WakeSignal& quitSignal()
{
    return quitSignalInstance();
}

bool waitForThreadsTheQuitCutsShort(QDeadlineTimer deadline)
{
    async_detail::ShortThreads& threads = async_detail::shortThreads();
    std::unique_lock lock(threads.mutex);
    return threads.ended.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [&threads] { return threads.running == 0; });
}

namespace {

struct QuitWaitSpan {
    std::mutex mutex;
    bool shared = false;
    std::optional<QDeadlineTimer> end;
};

// Never freed, as the quit signal.
QuitWaitSpan& quitWaitSpan()
{
    static QuitWaitSpan* const span = new QuitWaitSpan;
    return *span;
}

} // namespace

QDeadlineTimer quitWaitDeadline(std::chrono::milliseconds bound)
{
    QuitWaitSpan& span = quitWaitSpan();
    const std::lock_guard lock(span.mutex);
    if (!span.shared)
        return QDeadlineTimer(bound);
    if (!span.end)
        span.end = QDeadlineTimer(bound);
    return *span.end;
}

void quitWaitsShareOneSpan()
{
    QuitWaitSpan& span = quitWaitSpan();
    const std::lock_guard lock(span.mutex);
    span.shared = true;
}

bool quitWaitsShareTheirSpan()
{
    QuitWaitSpan& span = quitWaitSpan();
    const std::lock_guard lock(span.mutex);
    return span.shared;
}

bool waitForBackgroundWork(QDeadlineTimer deadline)
{
    quitSignalInstance().wake();
    {
        async_detail::ShortThreads& threads = async_detail::shortThreads();
        std::lock_guard lock(threads.mutex);
        threads.answersOpen = false;
    }
    const bool poolEnded = QThreadPool::globalInstance()->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
    const bool ownEnded = waitForOwnThreads(deadline);
    async_detail::ShortThreads& threads = async_detail::shortThreads();
    std::lock_guard lock(threads.mutex);
    return poolEnded && ownEnded && threads.running == 0;
}

} // namespace kv
