#include "files/core/snapshot_search.h"

namespace kv::files {

namespace {

// Hits of a chunk when their paths are made: a few tens of microseconds' work, about what
// waking a helper costs.
constexpr std::uint32_t kPathGrain = 32;

// The paths of hits [start, end) into ranked[start, end).
void makePaths(const std::vector<TopHit>& hits, std::uint32_t start, std::uint32_t end, const FileIndexSnapshot& snapshot,
               std::vector<RankedPath>& ranked)
{
    // Hits share their upper folders, and each parent is a binary search over the blocks: the
    // parents found are kept in a small open-addressed table (key: entry + 1, 0 for an empty
    // slot), and each path is made in one allocation from the names along its chain.
    const std::uint64_t roots = static_cast<std::uint64_t>(snapshot.rootCount);
    std::size_t capacity = 64;
    int bits = 6;
    while (capacity < std::size_t(end - start) * 16 && bits < 30) {
        capacity *= 2;
        ++bits;
    }
    std::vector<std::uint64_t> parents(capacity, 0);
    std::size_t kept = 0;
    auto parentOf = [&](std::uint32_t entry) {
        std::size_t slot = static_cast<std::uint32_t>(entry * 0x9E3779B1u) >> (32 - bits);
        for (; parents[slot] != 0; slot = (slot + 1) & (capacity - 1)) {
            if ((parents[slot] >> 32) == std::uint64_t(entry) + 1)
                return static_cast<std::uint32_t>(parents[slot]);
        }
        const std::uint32_t parent = snapshot.parent(entry);
        if (kept < capacity / 2) {
            parents[slot] = ((std::uint64_t(entry) + 1) << 32) | parent;
            ++kept;
        }
        return parent;
    };
    std::vector<std::string_view> parts;
    for (std::uint32_t i = start; i < end; ++i) {
        const TopHit& hit = hits[i];
        parts.clear();
        std::uint32_t e = hit.index;
        while (e >= roots) {
            parts.push_back(snapshot.entryNameBytes(e));
            e = parentOf(e);
        }
        // As pathBytes makes it: the root's name, then "/" and each name, with no doubled slash
        // below the root "/".
        const std::string_view root = snapshot.entryNameBytes(e);
        std::string path;
        if (parts.empty()) {
            path.assign(root);
        } else {
            const std::string_view prefix = root == "/" ? std::string_view() : root;
            std::size_t size = prefix.size();
            for (std::string_view part : parts)
                size += 1 + part.size();
            path.reserve(size);
            path.append(prefix);
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                path.push_back('/');
                path.append(*it);
            }
        }
        ranked[i] = {hit.score, std::move(path), snapshot.isDirectory(hit.index)};
    }
}

} // namespace

std::vector<RankedPath> rankedPaths(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot)
{
    // On the helpers the passes started, most often still awake from the gather; a process that
    // started none makes its paths alone.
    std::vector<RankedPath> ranked(hits.size());
    parallelChunks(0, static_cast<std::uint32_t>(hits.size()), 1, [&](std::uint32_t start, std::uint32_t end) {
        makePaths(hits, start, end, snapshot, ranked);
    }, kPathGrain, NewHelpers::startedOnly);
    return ranked;
}

std::optional<std::int64_t> childScoreIn(const FileSearchQuery::MatchTerms& query, std::string_view compared, int prior, std::uint8_t held)
{
    const int t = std::countr_zero(static_cast<unsigned>(held));
    const std::string& term = query.terms[static_cast<std::size_t>(t)];
    const auto at = FileSearchQuery::firstOccurrence(term, compared);
    if (!at)
        return std::nullopt;
    std::int64_t score = std::int64_t(prior) * kPriorWeight - 4 * static_cast<std::int64_t>(compared.size())
        + FileSearchQuery::positionBonus(term, *at, compared);
    if (*at == 0 && term.size() == compared.size())
        score += 4000;
    return score;
}

} // namespace kv::files
