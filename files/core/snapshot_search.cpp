#include "files/core/snapshot_search.h"

#include <unordered_map>

namespace kv::files {

std::vector<RankedPath> rankedPaths(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot)
{
    // Hits share their upper folders: each folder's path is made once, from its parent's, so a
    // parent is looked up (a binary search over the blocks) once per folder, not once per hit
    // and level.
    std::unordered_map<std::uint32_t, std::string> folders;
    std::vector<std::uint32_t> chain;
    auto pathOf = [&](std::uint32_t entry) -> std::string {
        if (entry < static_cast<std::uint64_t>(snapshot.rootCount))
            return std::string(snapshot.entryNameBytes(entry));
        chain.clear();
        std::uint32_t up = snapshot.parent(entry);
        auto known = folders.find(up);
        while (known == folders.end() && up >= static_cast<std::uint64_t>(snapshot.rootCount)) {
            chain.push_back(up);
            up = snapshot.parent(up);
            known = folders.find(up);
        }
        if (known == folders.end())
            known = folders.emplace(up, std::string(snapshot.entryNameBytes(up))).first;
        auto join = [&](const std::string& parent, std::uint32_t child) {
            const std::string_view name = snapshot.entryNameBytes(child);
            std::string out;
            out.reserve(parent.size() + 1 + name.size());
            if (parent != "/")
                out = parent;
            out.push_back('/');
            out.append(name);
            return out;
        };
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            known = folders.emplace(*it, join(known->second, *it)).first;
        return join(known->second, entry);
    };
    std::vector<RankedPath> ranked;
    ranked.reserve(hits.size());
    for (const TopHit& hit : hits)
        ranked.push_back({hit.score, pathOf(hit.index), snapshot.isDirectory(hit.index)});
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
