#pragma once
// The passes of a name search over a snapshot, shared by the program's search (which adds what
// changed on disk since) and the cold query command: the name pass, the folder-context pass and
// the paths of the best hits. Plain C++.
//
// `newAdmission()` makes the type-filter test of one chunk (an object whose
// admits(nameBytes, isDirectory) says whether an entry may be a result, and whose
// admitsEverything() says that it admits every entry without looking); `isDead(entry)` says
// whether an entry has gone from disk since the snapshot was built.

#include "files/core/file_index_snapshot.h"
#include "files/core/name_bytes.h"
#include "files/core/name_match.h"
#include "files/core/top_hits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::files {

inline constexpr std::int64_t kPriorWeight = 1500;
inline constexpr std::size_t kSearchResultLimit = 200;

struct RankedPath {
    std::int64_t score = 0;
    std::string path;
    bool isDirectory = false;
};

// The hits' paths, in the hits' order.
std::vector<RankedPath> rankedPaths(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot);

// Score of a child in the folder pass: only the first term it holds counts. `compared`: its
// bytes as the search compares them.
std::optional<std::int64_t> childScoreIn(const FileSearchQuery::MatchTerms& query, std::string_view compared, int prior, std::uint8_t held);

// Calls visit(n, bytes) for every name of [start, end) whose mask holds all of `required` and
// whose pair mask all of `requiredPairs`, in name order, with the folded bytes for names with
// a non-ASCII byte. Runs of names whose summary lacks a required bit are passed over unread.
// Candidates are sparse in a table far larger than the caches, so their bytes are fetched a few
// candidates ahead.
template <typename Visit>
void forEachCandidate(const FileIndexSnapshot& snapshot, std::uint64_t required, std::uint64_t requiredPairs, std::uint32_t start,
                      std::uint32_t end, Visit&& visit)
{
    constexpr std::uint32_t kBatch = 64;
    constexpr std::uint32_t kAhead = 8;
    std::uint32_t batch[kBatch];
    std::string_view bytes[kBatch];
    const std::uint64_t* masks = snapshot.nameMask.data();
    const std::uint64_t* pairs = snapshot.namePairs.data();
#if defined(__SSE2__)
    // Two names a vector: a name lacks a required bit when (~mask & required) is not zero. Most
    // names fail, so eight are tested before any is appended.
    const __m128i wanted = _mm_set1_epi64x(static_cast<long long>(required));
    const __m128i wantedPairs = _mm_set1_epi64x(static_cast<long long>(requiredPairs));
    const __m128i zero = _mm_setzero_si128();
    auto passing = [&](std::uint32_t n) {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + n));
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + n));
        const __m128i lacking = _mm_or_si128(_mm_andnot_si128(mask, wanted), _mm_andnot_si128(pair, wantedPairs));
        // A 64-bit lane is zero when both its 32-bit halves are.
        const __m128i halves = _mm_cmpeq_epi32(lacking, zero);
        const __m128i lanes = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(lanes)));
    };
#endif
    static_assert(FileIndexSnapshot::kNameRun == kBatch, "a batch is one run of names");
    const std::uint64_t* runs = snapshot.runMasks.empty() ? nullptr : snapshot.runMasks.data();
    for (std::uint32_t base = start; base < end;) {
        const auto stop = static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t(base) / kBatch + 1) * kBatch, end));
        const std::uint32_t from = base;
        base = stop;
        if (runs && ((required & ~runs[from / kBatch * 2]) | (requiredPairs & ~runs[from / kBatch * 2 + 1])) != 0)
            continue;
        std::uint32_t count = 0;
        std::uint32_t at = from;
#if defined(__SSE2__)
        for (; at + 8 <= stop; at += 8) {
            unsigned found = passing(at) | passing(at + 2) << 2 | passing(at + 4) << 4 | passing(at + 6) << 6;
            while (found != 0) {
                batch[count++] = at + static_cast<std::uint32_t>(std::countr_zero(found));
                found &= found - 1;
            }
        }
#endif
        for (; at < stop; ++at) {
            batch[count] = at;
            count += ((required & ~masks[at]) | (requiredPairs & ~pairs[at])) == 0 ? 1 : 0;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t n = batch[i];
            bytes[i] = (snapshot.nameMask[n] & kNonAsciiBit) ? snapshot.foldedBytes(n) : snapshot.nameBytes(n);
            if (i < kAhead)
                __builtin_prefetch(bytes[i].data());
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i + kAhead < count)
                __builtin_prefetch(bytes[i + kAhead].data());
            visit(batch[i], bytes[i]);
        }
    }
}

// The names the name pass reads: those of the runs holding every bit the query needs. The
// masks are coarse (a run of 64 names holds most letters), so this counts what will be read,
// not what will match.
inline std::uint64_t namesToRead(const FileSearchQuery::MatchTerms& query, const FileIndexSnapshot& snapshot)
{
    const std::size_t runs = snapshot.runMasks.size() / 2;
    std::uint64_t holding = 0;
    for (std::size_t r = 0; r < runs; ++r)
        holding += ((query.mask & ~snapshot.runMasks[2 * r]) | (query.pairs & ~snapshot.runMasks[2 * r + 1])) == 0 ? 1 : 0;
    return holding * FileIndexSnapshot::kNameRun;
}

// The name pass over the snapshot: entries whose name holds every term, best `limit` first.
// `grain`: the items of a chunk; by default chosen by how many names the query reads (the kept
// hits are the same for any chunking).
template <typename NewAdmission, typename IsDead>
std::vector<RankedPath> snapshotNameHits(const FileSearchQuery::MatchTerms& query, const FileIndexSnapshot& snapshot, std::size_t limit,
                                         NewAdmission&& newAdmission, IsDead&& isDead, std::uint32_t grain = 0)
{
    if (grain == 0)
        grain = namesToRead(query, snapshot) >= 2 * kScoringGrain ? kScoringGrain : kMemoryBoundGrain;
    const std::uint32_t names = static_cast<std::uint32_t>(snapshot.nameCount);
    std::vector<std::uint64_t> matched((names + 63) / 64, 0);
    // Read only where the matched bit is set, so left unfilled: most of it is never touched.
    std::unique_ptr<std::int32_t[]> scores(new std::int32_t[std::max<std::uint32_t>(names, 1)]);
    parallelChunks(0, names, 64, [&](std::uint32_t start, std::uint32_t end) {
        forEachCandidate(snapshot, query.mask, query.pairs, start, end, [&](std::uint32_t n, std::string_view bytes) {
            const auto score = FileSearchQuery::nameScore(query.terms, query.joined, bytes, 0);
            if (!score)
                return;
            scores[n] = static_cast<std::int32_t>(std::clamp<std::int64_t>(*score, INT32_MIN, INT32_MAX));
            matched[n >> 6] |= std::uint64_t(1) << (n & 63);
        });
    }, grain);
    if (std::none_of(matched.begin(), matched.end(), [](std::uint64_t w) { return w != 0; }))
        return {};
    const bool dense = grain < kMemoryBoundGrain;
    const auto hits = gatherTopHits(static_cast<std::uint32_t>(snapshot.rootCount), static_cast<std::uint32_t>(snapshot.entryCount), limit,
                                    [&](std::uint32_t start, std::uint32_t end, TopHits& top) {
                                        auto admission = newAdmission();
                                        // Plain pointers: the loop runs over every entry. When most
                                        // names matched (a scoring pass), whether an entry's did is as
                                        // good as random, and a branch on it missed about every other
                                        // time: the bits of 64 entries are gathered without one, then
                                        // only the set ones visited. When few matched, the branch is
                                        // foreseen and testing each entry on its own is cheaper.
                                        const std::uint32_t* nameIds = snapshot.nameID.data();
                                        const std::uint64_t* matchedWords = matched.data();
                                        auto offer = [&](std::uint32_t e) {
                                            const std::uint32_t n = nameIds[e];
                                            if (isDead(e))
                                                return;
                                            if (!admission.admitsEverything()
                                                && !admission.admits(snapshot.nameBytes(n), snapshot.isDirectory(e)))
                                                return;
                                            top.insert(std::int64_t(snapshot.prior[e]) * kPriorWeight + scores[n], e);
                                        };
                                        if (!dense) {
                                            for (std::uint32_t e = start; e < end; ++e) {
                                                const std::uint32_t n = nameIds[e];
                                                if ((matchedWords[n >> 6] >> (n & 63)) & 1)
                                                    offer(e);
                                            }
                                            return;
                                        }
                                        for (std::uint32_t base = start; base < end; base += 64) {
                                            const std::uint32_t count = std::min<std::uint32_t>(64, end - base);
                                            std::uint64_t found = 0;
                                            for (std::uint32_t i = 0; i < count; ++i) {
                                                const std::uint32_t n = nameIds[base + i];
                                                found |= ((matchedWords[n >> 6] >> (n & 63)) & 1) << i;
                                            }
                                            for (; found != 0; found &= found - 1)
                                                offer(base + static_cast<std::uint32_t>(std::countr_zero(found)));
                                        }
                                    },
                                    grain);
    return rankedPaths(hits, snapshot);
}

// The folder-context pass over the snapshot (two to eight terms): entries holding some of the
// terms whose folders' names start words with the others, best `limit` first.
template <typename NewAdmission, typename IsDead>
std::vector<RankedPath> snapshotFolderHits(const FileSearchQuery::MatchTerms& query, const FileIndexSnapshot& snapshot, std::size_t limit,
                                           NewAdmission&& newAdmission, IsDead&& isDead)
{
    const std::size_t termCount = std::min<std::size_t>(query.terms.size(), 8);
    const std::uint8_t allTerms = static_cast<std::uint8_t>((1u << termCount) - 1);
    const std::uint32_t names = static_cast<std::uint32_t>(snapshot.nameCount);
    // Each term is looked for on its own, only in the names whose masks hold all its bits: the
    // terms of a query rarely share enough letters for one pass over them all to pass over
    // anything. The rarest term goes first, since a term that no name holds leaves nothing to
    // find and the others are then not read at all.
    std::vector<std::uint64_t> termPairs(termCount);
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    const std::size_t runs = snapshot.runMasks.size() / 2;
    for (std::size_t i = 0; i < termCount; ++i) {
        termPairs[i] = pairMask(query.terms[i]);
        std::uint64_t holding = runs == 0 ? names : 0;
        for (std::size_t r = 0; r < runs; ++r)
            holding += ((query.termMasks[i] & ~snapshot.runMasks[2 * r]) | (termPairs[i] & ~snapshot.runMasks[2 * r + 1])) == 0 ? 1 : 0;
        order.emplace_back(holding, i);
    }
    std::sort(order.begin(), order.end());
    std::vector<FileSearchQuery::TermHits> hits(std::max<std::uint32_t>(names, 1));
    std::uint8_t startingAnywhere = 0;
    for (const auto& [holding, i] : order) {
        const std::string& term = query.terms[i];
        const auto bit = static_cast<std::uint8_t>(1u << i);
        std::atomic<std::uint8_t> seen {0}; // bit 0: some name holds the term; bit 1: one starts a word with it
        parallelChunks(0, names, 1, [&](std::uint32_t start, std::uint32_t end) {
            std::uint8_t found = 0;
            forEachCandidate(snapshot, query.termMasks[i], termPairs[i], start, end, [&](std::uint32_t n, std::string_view bytes) {
                const auto at = FileSearchQuery::firstOccurrence(term, bytes);
                if (!at)
                    return;
                hits[n].held |= bit;
                found |= 1;
                if (FileSearchQuery::startsWord(term, bytes, *at)) {
                    hits[n].startingWords |= bit;
                    found |= 2;
                }
            });
            seen.fetch_or(found, std::memory_order_relaxed);
        });
        const std::uint8_t s = seen.load(std::memory_order_relaxed);
        if (!(s & 1))
            return {};
        if (s & 2)
            startingAnywhere |= bit;
    }
    // A hit holds some terms but not all, and its folders start words with the others.
    if (startingAnywhere == 0)
        return {};
    const std::uint32_t folders = static_cast<std::uint32_t>(snapshot.folderCount());
    std::vector<std::uint8_t> words(std::max<std::uint32_t>(folders, 1), 0);
    // Folders are the set bits of the directory bitset, numbered in entry order: visit those bits
    // alone rather than test every entry.
    parallelChunks(static_cast<std::uint32_t>(snapshot.rootCount), static_cast<std::uint32_t>(snapshot.entryCount), 64,
                   [&](std::uint32_t start, std::uint32_t end) {
                       const std::uint64_t* bits = snapshot.directoryBits.data();
                       const std::uint32_t* ranks = snapshot.directoryRank.data();
                       for (std::uint32_t w = start >> 6; w <= (end - 1) >> 6; ++w) {
                           std::uint64_t word = bits[w];
                           if (w == start >> 6 && (start & 63) != 0)
                               word &= ~std::uint64_t(0) << (start & 63);
                           if (w == (end - 1) >> 6 && (end & 63) != 0)
                               word &= ~(~std::uint64_t(0) << (end & 63));
                           const std::uint64_t all = bits[w];
                           for (; word != 0; word &= word - 1) {
                               const unsigned b = static_cast<unsigned>(std::countr_zero(word));
                               const std::uint8_t starting = hits[snapshot.nameID[(w << 6) | b]].startingWords;
                               if (starting == 0)
                                   continue;
                               const std::uint64_t below = b == 0 ? 0 : all & ((std::uint64_t(1) << b) - 1);
                               words[ranks[w] + static_cast<std::uint32_t>(std::popcount(below))] = starting;
                           }
                       }
                   });
    for (std::uint32_t f = 0; f < folders; ++f) {
        const std::uint8_t w = words[f];
        if (w == 0 || snapshot.childCount[f] == 0)
            continue;
        const std::uint32_t first = snapshot.childStart[f];
        const std::uint32_t from = snapshot.folderIndex(first);
        const std::uint32_t to = snapshot.folderIndex(first + snapshot.childCount[f]);
        for (std::uint32_t c = from; c < to; ++c)
            words[c] |= w;
    }
    const auto top = gatherTopHits(0, folders, limit, [&](std::uint32_t start, std::uint32_t end, TopHits& out) {
        auto admission = newAdmission();
        for (std::uint32_t r = start; r < end; ++r) {
            const std::uint8_t c = words[r];
            if (c == 0 || snapshot.childCount[r] == 0)
                continue;
            const std::uint32_t first = snapshot.childStart[r];
            for (std::uint32_t e = first; e < first + snapshot.childCount[r]; ++e) {
                const std::uint32_t n = snapshot.nameID[e];
                const std::uint8_t h = hits[n].held;
                if (h == 0 || h == allTerms || (h | c) != allTerms || isDead(e))
                    continue;
                if (!admission.admitsEverything() && !admission.admits(snapshot.nameBytes(n), snapshot.isDirectory(e)))
                    continue;
                const std::string_view compared = (snapshot.nameMask[n] & kNonAsciiBit) ? snapshot.foldedBytes(n) : snapshot.nameBytes(n);
                const auto score = childScoreIn(query, compared, snapshot.prior[e], h);
                if (score)
                    out.insert(*score, e);
            }
        }
    });
    return rankedPaths(top, snapshot);
}

} // namespace kv::files
