#pragma once
// Parallel loops over index ranges and the exact top-N gather the searches use. The calling
// thread waits until every chunk is done; chunks run on a pool of their own that never runs
// more threads than there are processors.

#include <cstdint>
#include <functional>
#include <vector>

namespace kv::files {

struct TopHit {
    std::int64_t score = 0;
    std::uint32_t index = 0;
    bool operator==(const TopHit&) const = default;
};

class TopHits {
public:
    explicit TopHits(std::size_t limit);
    // Inline: a pass offers every candidate, and once the kept hits are full most fall below
    // the floor.
    void insert(std::int64_t score, std::uint32_t index)
    {
        // At the floor's score only a lower index than the last one kept can still rank.
        if (m_hasFloor ? score < m_floor || (score == m_floor && index > m_floorIndex) : score == m_floor)
            return;
        keep(score, index);
    }
    // Best first, equal scores by index, at most the limit.
    std::vector<TopHit> take();

private:
    void keep(std::int64_t score, std::uint32_t index);
    void compact();

    std::size_t m_limit;
    std::vector<TopHit> m_hits;
    std::int64_t m_floor;
    std::uint32_t m_floorIndex = 0;
    bool m_hasFloor = false;
};

// Items of a chunk for a pass bound by memory: waking a helper costs more than it saves on a
// range smaller than that (most more so on a busy machine).
inline constexpr std::uint32_t kMemoryBoundGrain = 131072;
// Items of a chunk for a pass that scores most of its items, bound by the processor: a single
// letter scores nearly every name, and one thread needed several milliseconds for 200,000.
inline constexpr std::uint32_t kScoringGrain = 16384;

// Whether a loop may start threads for its chunks, or only hand them to helpers already
// started: a loop of a few tens of microseconds gains nothing from a thread it must start first
// (a fresh query process would start several just to make its results' paths).
enum class NewHelpers { mayStart, startedOnly };

// Runs body(start, end) over [lo, hi) in chunks of at least `grain` items; `alignment` (1 or 64)
// rounds the chunk length up so that chunks writing a bitset never share a word.
void parallelChunks(std::uint32_t lo, std::uint32_t hi, std::uint32_t alignment,
                    const std::function<void(std::uint32_t, std::uint32_t)>& body, std::uint32_t grain = kMemoryBoundGrain,
                    NewHelpers helpers = NewHelpers::mayStart);

// Runs body(i) for every i below `slices`, each on its own chunk, on the same pool.
void parallelSlices(std::uint32_t slices, const std::function<void(std::uint32_t)>& body);

// The best `limit` candidates of [lo, hi): score descending, then index ascending.
std::vector<TopHit> gatherTopHits(std::uint32_t lo, std::uint32_t hi, std::size_t limit,
                                  const std::function<void(std::uint32_t, std::uint32_t, TopHits&)>& pass,
                                  std::uint32_t grain = kMemoryBoundGrain);

// The processors this process may run on.
int processorCount();

// The chunk count for a range: one per `grain` items, at most `processors`, at least one.
std::uint32_t chunkCount(std::uint32_t count, int processors, std::uint32_t grain = kMemoryBoundGrain);

} // namespace kv::files
