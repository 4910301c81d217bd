#include "files/core/snapshot_search.h"

namespace kv::files {

std::vector<RankedPath> rankedPaths(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot)
{
    std::vector<RankedPath> ranked;
    ranked.reserve(hits.size());
    for (const TopHit& hit : hits)
        ranked.push_back({hit.score, snapshot.pathBytes(hit.index), snapshot.isDirectory(hit.index)});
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
