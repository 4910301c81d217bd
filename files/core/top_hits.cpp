#include "files/core/top_hits.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

namespace kv::files {

namespace {

// A pool of its own: chunk bodies never wait on anything, so a search that itself runs on a
// shared pool cannot starve it. A thread starts when a job finds every started thread busy, up
// to the limit, and lives as long as the process: a loop that needs three helpers starts three,
// not one per processor (a short-lived process paid for every thread it never used).
class ChunkPool {
public:
    explicit ChunkPool(int limit)
        : m_limit(static_cast<std::size_t>(std::max(limit, 1)))
    {
    }

    void start(std::function<void()> job)
    {
        bool spawn = false;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_jobs.size() > m_idle && m_threads < m_limit) {
                ++m_threads;
                spawn = true;
            }
        }
        if (spawn) {
            try {
                std::thread([this] { serve(); }).detach();
                return;
            } catch (const std::system_error&) {
                // No thread to be had: the calling thread runs every chunk no helper claims.
                std::lock_guard lock(m_mutex);
                --m_threads;
            }
        }
        m_wake.notify_one();
    }

private:
    void serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [&] { return !m_jobs.empty(); });
                --m_idle;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_threads = 0; // started
    std::size_t m_idle = 0; // waiting for a job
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

// What the calling thread and its helpers share for one parallel loop. Helpers hold it by a
// shared pointer: one that wakes after every chunk is done finds nothing left to claim and
// leaves without touching the caller's frame.
struct ChunkRun {
    std::atomic<std::uint32_t> next {0};
    std::uint32_t chunks = 0;
    std::mutex mutex;
    std::condition_variable done;
    std::uint32_t finished = 0;
    const std::function<void(std::uint32_t, std::uint32_t)>* body = nullptr;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::uint64_t length = 0;

    // Runs chunks until none is left unclaimed; true when it ran the last one to finish.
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
        if (ran == 0)
            return;
        std::lock_guard lock(mutex);
        finished += ran;
        if (finished == chunks)
            done.notify_all();
    }
};

} // namespace

namespace {

void runChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t chunks, std::uint64_t length,
               const std::function<void(std::uint32_t, std::uint32_t)>& body)
{
    if (chunks == 1) {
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
    for (std::uint32_t i = 1; i < chunks; ++i)
        chunkPool().start([run] { run->work(); });
    run->work();
    std::unique_lock lock(run->mutex);
    run->done.wait(lock, [&] { return run->finished == run->chunks; });
}

} // namespace

void parallelChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t alignment,
                    const std::function<void(std::uint32_t, std::uint32_t)>& body, std::uint32_t grain)
{
    if (hi <= lo)
        return;
    const std::uint32_t count = hi - lo;
    const std::uint32_t chunks = chunkCount(count, processorCount(), grain);
    std::uint64_t length = (std::uint64_t(count) + chunks - 1) / chunks;
    length = (length + alignment - 1) / alignment * alignment;
    runChunks(lo, hi, chunks, length, body);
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
