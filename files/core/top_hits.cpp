#include "files/core/top_hits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::files {

namespace {

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a helper that ran a chunk keeps looking for the next loop before it sleeps: a search
// runs its loops back to back, and a helper still awake takes the next one without the kernel.
constexpr auto kHelperSpin = std::chrono::microseconds(50);
// How long the calling thread looks for the last chunk to finish before it sleeps.
constexpr auto kCallerSpin = std::chrono::microseconds(100);
// How many sleeping helpers each woken thread wakes in turn.
constexpr std::size_t kWakeFanout = 2;

// What the calling thread and its helpers share for one parallel loop. Helpers hold it by a
// shared pointer: one handed the loop after every chunk is done finds nothing left to claim and
// leaves without touching the caller's frame.
struct ChunkRun {
    std::atomic<std::uint32_t> next {0};
    std::uint32_t chunks = 0;
    std::atomic<std::uint32_t> finished {0};
    const std::function<void(std::uint32_t, std::uint32_t)>* body = nullptr;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint64_t length = 0;
    // The words of the helpers handed this loop while asleep, in the order they are woken: the
    // caller wakes the first kWakeFanout, and the helper woken at place k wakes those at
    // kWakeFanout * (k + 1) onwards, so the caller makes two wake calls, not one per helper,
    // and the wakes fan out in parallel. Written before any helper is handed the loop.
    std::vector<std::atomic<std::uint32_t>*> sleepers;

    // Wakes the helpers the one at place `k` (or the caller, for k == npos) is to wake.
    void wakeFrom(std::size_t k)
    {
        const std::size_t first = k == std::size_t(-1) ? 0 : kWakeFanout * (k + 1);
        for (std::size_t i = first; i < first + kWakeFanout && i < sleepers.size(); ++i)
            futexWake(*sleepers[i]);
    }

    // Runs chunks until none is left unclaimed.
    void work()
    {
        std::uint32_t ran = 0;
        for (std::uint32_t i = next.fetch_add(1, std::memory_order_relaxed); i < chunks; i = next.fetch_add(1, std::memory_order_relaxed)) {
            const std::uint64_t start = std::min<std::uint64_t>(lo + i * length, hi);
            const std::uint64_t end = std::min<std::uint64_t>(start + length, hi);
            if (start < end)
                (*body)(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
            ++ran;
        }
        if (ran != 0 && finished.fetch_add(ran, std::memory_order_acq_rel) + ran == chunks)
            futexWake(finished);
    }

    // Until every chunk has finished.
    void wait()
    {
        const auto until = std::chrono::steady_clock::now() + kCallerSpin;
        for (unsigned spins = 0; finished.load(std::memory_order_acquire) != chunks; ++spins) {
            relax();
            if (spins % 64 == 63 && std::chrono::steady_clock::now() > until)
                break;
        }
        for (std::uint32_t done = finished.load(std::memory_order_acquire); done != chunks; done = finished.load(std::memory_order_acquire))
            futexWait(finished, done);
    }
};

// A pool of its own: chunk bodies never wait on anything, so a search that itself runs on a
// shared pool cannot starve it. A thread starts when a loop finds every started thread busy, up
// to the limit, and lives as long as the process: a loop that needs three helpers starts three,
// not one per processor (a short-lived process paid for every thread it never used).
//
// Each helper sleeps on a word of its own and is handed its loop directly: helpers woken one at
// a time on one condition variable contended for its mutex and for the kernel's lock of its
// futex.
class ChunkPool {
public:
    explicit ChunkPool(int limit)
        : m_limit(static_cast<std::uint32_t>(std::max(limit, 1)))
        , m_helpers(new Helper[m_limit])
    {
    }

    // Hands `run` to at most `wanted` helpers, starting threads while every started one is busy.
    void start(const std::shared_ptr<ChunkRun>& run, std::uint32_t wanted, NewHelpers helpers)
    {
        // Claimed first, handed the loop after: a helper reads the list of those it is to wake
        // as soon as it is handed the loop, so the list must be whole by then.
        Helper* claimedHelpers[kMaxClaimed];
        std::uint32_t claimedCount = 0;
        const std::uint32_t started = m_started.load(std::memory_order_acquire);
        wanted = std::min(wanted, kMaxClaimed);
        run->sleepers.reserve(std::min(wanted, started));
        for (std::uint32_t i = 0; i < started && claimedCount < wanted; ++i) {
            Helper& helper = m_helpers[i];
            std::uint32_t seen = helper.state.load(std::memory_order_relaxed);
            if (seen != spinning && seen != sleeping)
                continue;
            if (!helper.state.compare_exchange_strong(seen, claimed, std::memory_order_acquire))
                continue;
            // A helper that was asleep stays asleep while claimed: only a wake moves it.
            if (seen == sleeping) {
                helper.wakePlace = run->sleepers.size();
                run->sleepers.push_back(&helper.state);
            } else {
                helper.wakePlace = kNotWaking;
            }
            claimedHelpers[claimedCount++] = &helper;
        }
        for (std::uint32_t i = 0; i < claimedCount; ++i) {
            claimedHelpers[i]->run = run;
            claimedHelpers[i]->state.store(posted, std::memory_order_release);
        }
        run->wakeFrom(kNotWaking);
        std::uint32_t handed = claimedCount;
        if (handed == wanted || started == m_limit || helpers == NewHelpers::startedOnly)
            return;
        std::lock_guard lock(m_spawning);
        for (std::uint32_t i = m_started.load(std::memory_order_relaxed); i < m_limit && handed < wanted; ++i) {
            Helper& helper = m_helpers[i];
            helper.run = run;
            helper.wakePlace = kNotWaking;
            helper.state.store(posted, std::memory_order_relaxed);
            try {
                std::thread([this, &helper] { serve(helper); }).detach();
            } catch (const std::system_error&) {
                // No thread to be had: the calling thread runs every chunk no helper claims.
                helper.run.reset();
                return;
            }
            m_started.store(i + 1, std::memory_order_release);
            ++handed;
        }
    }

    bool anyStarted() const { return m_started.load(std::memory_order_relaxed) != 0; }

private:
    enum State : std::uint32_t { spinning, sleeping, claimed, posted };

    static constexpr std::size_t kNotWaking = std::size_t(-1);
    // A loop has at most one chunk per processor; more would gain nothing from a helper.
    static constexpr std::uint32_t kMaxClaimed = 256;

    struct alignas(64) Helper {
        std::atomic<std::uint32_t> state {spinning};
        std::shared_ptr<ChunkRun> run;
        // Its place among the sleepers of its loop, whom it wakes in turn; kNotWaking when it
        // was handed the loop awake.
        std::size_t wakePlace = kNotWaking;
    };

    void serve(Helper& helper)
    {
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + kHelperSpin;
            for (unsigned spins = 0;; ++spins) {
                std::uint32_t state = helper.state.load(std::memory_order_acquire);
                if (state == posted)
                    break;
                if (state == sleeping) {
                    futexWait(helper.state, sleeping);
                    continue;
                }
                relax();
                if (state == spinning && spins % 64 == 63 && std::chrono::steady_clock::now() > until)
                    helper.state.compare_exchange_strong(state, sleeping, std::memory_order_relaxed);
            }
            std::shared_ptr<ChunkRun> run = std::move(helper.run);
            // Those it is to wake are asleep with the loop handed to them: they are woken even
            // when no chunk is left, or they would sleep on with a loop no one else will end.
            if (helper.wakePlace != kNotWaking)
                run->wakeFrom(helper.wakePlace);
            run->work();
            run.reset();
            helper.state.store(spinning, std::memory_order_release);
        }
    }

    const std::uint32_t m_limit;
    const std::unique_ptr<Helper[]> m_helpers;
    std::atomic<std::uint32_t> m_started {0};
    std::mutex m_spawning;
};

ChunkPool& chunkPool()
{
    static ChunkPool* pool = new ChunkPool(processorCount());
    return *pool;
}

// Score descending, then index ascending. A pass that offers its candidates in ascending index
// order gets the order it offered; the folder pass offers children folder by folder, which is
// not index order, and must still keep the lowest indices of equal scores at the cut, or its
// results would change with the number of processors.
bool byScore(const TopHit& a, const TopHit& b) { return a.score != b.score ? a.score > b.score : a.index < b.index; }

// The best `limit` hits, best first. Only those are ordered (indices are unique, so the order is
// total and the kept hits are the ones a full sort would keep): a search gathers several times
// the limit and ordered them all.
void keepBest(std::vector<TopHit>& hits, std::size_t limit)
{
    if (hits.size() > limit) {
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(limit), hits.end(), byScore);
        hits.resize(limit);
    } else {
        std::sort(hits.begin(), hits.end(), byScore);
    }
}

} // namespace

TopHits::TopHits(std::size_t limit)
    : m_limit(std::max<std::size_t>(limit, 1))
    , m_floor(std::numeric_limits<std::int64_t>::min())
{
}

void TopHits::keep(std::int64_t score, std::uint32_t index)
{
    m_hits.push_back({score, index});
    if (m_hits.size() >= 4 * m_limit)
        compact();
}

void TopHits::compact()
{
    // Called with four times the limit kept. Only the floor is needed here, not the order of
    // the hits above it (take() orders them), so they are split at the limit, not sorted.
    std::nth_element(m_hits.begin(), m_hits.begin() + static_cast<std::ptrdiff_t>(m_limit - 1), m_hits.end(), byScore);
    m_hits.resize(m_limit);
    m_floor = m_hits.back().score;
    m_floorIndex = m_hits.back().index;
    m_hasFloor = true;
}

std::vector<TopHit> TopHits::take()
{
    keepBest(m_hits, m_limit);
    return std::move(m_hits);
}

int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::uint32_t chunkCount(std::uint32_t count, int processors, std::uint32_t grain)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(count / std::max<std::uint32_t>(grain, 1),
                                                              static_cast<std::uint32_t>(std::max(1, processors))));
}

namespace {

void runChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t chunks, std::uint64_t length,
               const std::function<void(std::uint32_t, std::uint32_t)>& body, NewHelpers helpers = NewHelpers::mayStart)
{
    if (chunks == 1 || (helpers == NewHelpers::startedOnly && !chunkPool().anyStarted())) {
        body(lo, hi);
        return;
    }
    // Chunks are claimed, not assigned: on a busy machine a helper may wake late, and the
    // calling thread then runs the chunks it would have waited for instead of sleeping.
    auto run = std::make_shared<ChunkRun>();
    run->chunks = chunks;
    run->body = &body;
    run->lo = lo;
    run->hi = hi;
    run->length = length;
    chunkPool().start(run, chunks - 1, helpers);
    run->work();
    run->wait();
}

} // namespace

void parallelChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t alignment,
                    const std::function<void(std::uint32_t, std::uint32_t)>& body, std::uint32_t grain, NewHelpers helpers)
{
    if (hi <= lo)
        return;
    const std::uint32_t count = hi - lo;
    const std::uint32_t chunks = chunkCount(count, processorCount(), grain);
    std::uint64_t length = (std::uint64_t(count) + chunks - 1) / chunks;
    length = (length + alignment - 1) / alignment * alignment;
    runChunks(lo, hi, chunks, length, body, helpers);
}

void parallelSlices(std::uint32_t slices, const std::function<void(std::uint32_t)>& body)
{
    if (slices == 0)
        return;
    runChunks(0, slices, slices, 1, [&](std::uint32_t start, std::uint32_t end) {
        for (std::uint32_t i = start; i < end; ++i)
            body(i);
    });
}

std::vector<TopHit> gatherTopHits(std::uint32_t lo, std::uint32_t hi, std::size_t limit,
                                  const std::function<void(std::uint32_t, std::uint32_t, TopHits&)>& pass, std::uint32_t grain)
{
    std::mutex mutex;
    std::vector<TopHit> gathered;
    parallelChunks(lo, hi, 1, [&](std::uint32_t start, std::uint32_t end) {
        TopHits hits(limit);
        pass(start, end, hits);
        std::vector<TopHit> best = hits.take();
        std::lock_guard lock(mutex);
        gathered.insert(gathered.end(), best.begin(), best.end());
    }, grain);
    keepBest(gathered, limit);
    return gathered;
}

} // namespace kv::files
