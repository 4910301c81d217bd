#pragma once
// Name matching and scoring on bytes, shared by the program's search and the cold query
// command: terms made into masks, the occurrence of a term in a name, word starts and the
// score of a name. Plain C++; every function may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files::FileSearchQuery {

struct MatchTerms {
    std::vector<std::string> terms; // folded UTF-8 bytes, none empty
    std::string joined;
    std::uint64_t mask = 0;
    std::vector<std::uint64_t> termMasks;
    std::uint64_t pairs = 0; // the pair masks of all terms

    // The terms as folded; empty ones are left out.
    static MatchTerms of(std::vector<std::string> foldedTerms);
};

struct TermHits {
    std::uint8_t held = 0;
    std::uint8_t startingWords = 0;
};

std::optional<std::size_t> firstOccurrence(std::string_view term, std::string_view name, std::size_t from = 0);
bool startsWord(std::string_view term, std::string_view name, std::size_t index);
// `compared`: the name's bytes as the search compares them (its folded bytes when it holds a
// byte of 0x80 or more).
TermHits termHitsIn(const MatchTerms& query, std::string_view compared, std::uint64_t nameMask);
int positionBonus(std::string_view term, std::size_t index, std::string_view name);
// Callers pass at least one term.
std::optional<std::int64_t> nameScore(const std::vector<std::string>& terms, std::string_view joined, std::string_view name,
                                      int prior);

} // namespace kv::files::FileSearchQuery
