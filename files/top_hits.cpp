/*
 * Finds the best-scoring hits in a range of indexes, spread over several threads. gatherTopHits
 * splits the range with parallelChunks, gives each chunk its own TopHits, so that collecting needs
 * no lock, and merges the short lists under a mutex at the end. The calling thread works on the
 * first chunk itself and then waits for the others.
 */
#include "files/top_hits.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace kv::files {

namespace {

QThreadPool& chunkPool()
{
    // A pool of its own: chunk bodies never wait on anything, so a search that itself runs on
    // the shared pool cannot starve it.
    static QThreadPool* pool = [] {
        // The pool is never deleted, so no static destructor waits for its threads at exit.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

bool byScore(const TopHit& a, const TopHit& b) { return a.score > b.score; }

} // namespace

TopHits::TopHits(std::size_t limit)
    : m_limit(std::max<std::size_t>(limit, 1))
    , m_floor(std::numeric_limits<std::int64_t>::min())
{
}

void TopHits::insert(std::int64_t score, std::uint32_t index)
{
    // A score equal to the floor is dropped too: the hits already kept came earlier and win ties.
    if (score <= m_floor)
        return;
    m_hits.push_back({score, index});
    // Sorting waits until four times the limit has gathered. With a limit of 10, 40 hits are cut
    // to 10, so 30 more must pass the floor before the next sort.
    if (m_hits.size() >= 4 * m_limit)
        compact();
}

void TopHits::compact()
{
    // The sort is stable, so equal scores stay in the order they were inserted.
    std::stable_sort(m_hits.begin(), m_hits.end(), byScore);
    if (m_hits.size() > m_limit)
        m_hits.resize(m_limit);
    if (m_hits.size() == m_limit)
        m_floor = m_hits.back().score;
}

std::vector<TopHit> TopHits::take()
{
    std::stable_sort(m_hits.begin(), m_hits.end(), byScore);
    if (m_hits.size() > m_limit)
        m_hits.resize(m_limit);
    return std::move(m_hits);
}

std::uint32_t chunkCount(std::uint32_t count, int processors)
{
    // One chunk per full 32768 items: 65535 items make one chunk, 65536 make two if there are two
    // processors.
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(count / 32768, static_cast<std::uint32_t>(std::max(1, processors))));
}

void parallelChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t alignment,
                    const std::function<void(std::uint32_t, std::uint32_t)>& body)
{
    if (hi <= lo)
        return;
    const std::uint32_t count = hi - lo;
    const std::uint32_t chunks = chunkCount(count, QThread::idealThreadCount());
    std::uint64_t length = (std::uint64_t(count) + chunks - 1) / chunks;
    // The length is rounded up to the alignment, which must not be zero. For 100000 items in 3
    // chunks aligned to 64, 33334 becomes 33344. Boundaries are counted from lo.
    length = (length + alignment - 1) / alignment * alignment;
    if (chunks == 1) {
        body(lo, hi);
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    std::uint32_t remaining = chunks - 1;
    auto span = [&](std::uint32_t i) {
        // Rounding up can push a late chunk past hi; it is then clamped to an empty span and
        // skipped, but still counted as done.
        const std::uint64_t start = lo + i * length;
        const std::uint64_t end = std::min<std::uint64_t>(start + length, hi);
        return std::make_pair(static_cast<std::uint32_t>(std::min<std::uint64_t>(start, hi)), static_cast<std::uint32_t>(end));
    };
    for (std::uint32_t i = 1; i < chunks; ++i) {
        chunkPool().start([&, i] {
            auto [start, end] = span(i);
            if (start < end)
                body(start, end);
            // The notification is sent under the lock, because the condition variable lives on the
            // caller's stack and is gone once the caller returns.
            std::lock_guard lock(mutex);
            if (--remaining == 0)
                done.notify_one();
        });
    }
    auto [start, end] = span(0);
    if (start < end)
        body(start, end);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
}

std::vector<TopHit> gatherTopHits(std::uint32_t lo, std::uint32_t hi, std::size_t limit,
                                  const std::function<void(std::uint32_t, std::uint32_t, TopHits&)>& pass)
{
    std::mutex mutex;
    std::vector<TopHit> gathered;
    parallelChunks(lo, hi, 1, [&](std::uint32_t start, std::uint32_t end) {
        TopHits hits(limit);
        pass(start, end, hits);
        std::vector<TopHit> best = hits.take();
        std::lock_guard lock(mutex);
        gathered.insert(gathered.end(), best.begin(), best.end());
    });
    // Chunks finish in any order, so ties are settled by the lower index.
    std::sort(gathered.begin(), gathered.end(), [](const TopHit& a, const TopHit& b) {
        return a.score != b.score ? a.score > b.score : a.index < b.index;
    });
    if (gathered.size() > limit)
        gathered.resize(limit);
    return gathered;
}

} // namespace kv::files
