#include "files/core/name_match.h"

#include "files/core/name_bytes.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::files::FileSearchQuery {

namespace {

bool isWordByte(unsigned char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

} // namespace

MatchTerms MatchTerms::of(std::vector<std::string> foldedTerms)
{
    MatchTerms made;
    for (std::string& folded : foldedTerms) {
        if (folded.empty())
            continue;
        const std::uint64_t mask = byteClassMask(folded);
        made.mask |= mask;
        made.termMasks.push_back(mask);
        made.pairs |= pairMask(folded);
        if (!made.joined.empty() || !made.terms.empty())
            made.joined.push_back(' ');
        made.joined += folded;
        made.terms.push_back(std::move(folded));
    }
    return made;
}

std::optional<std::size_t> firstOccurrence(std::string_view term, std::string_view name, std::size_t from)
{
    if (term.empty())
        return from <= name.size() ? std::optional<std::size_t>(from) : std::nullopt;
    if (term.size() > name.size() || from > name.size() - term.size())
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const auto* wanted = reinterpret_cast<const unsigned char*>(term.data());
    const std::size_t length = term.size();
    const std::size_t lastStart = name.size() - length;
    // The bytes that lower-case to a term byte: the byte itself, and its capital when it is a
    // small letter. A capital in the term can never match a lower-cased byte.
    const unsigned char first = wanted[0];
    const unsigned char last = wanted[length - 1];
    if ((first >= 'A' && first <= 'Z') || (last >= 'A' && last <= 'Z'))
        return std::nullopt;
    const unsigned char firstCapital = (first >= 'a' && first <= 'z') ? static_cast<unsigned char>(first - 32) : first;
    const unsigned char lastCapital = (last >= 'a' && last <= 'z') ? static_cast<unsigned char>(last - 32) : last;
    auto middleMatches = [&](std::size_t i) {
        for (std::size_t k = 1; k + 1 < length; ++k) {
            if (asciiLower(bytes[i + k]) != wanted[k])
                return false;
        }
        return true;
    };
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen starts at a time, testing the first and the last byte of the term together; both
    // loads stay inside the name.
    const __m128i firstSmall = _mm_set1_epi8(static_cast<char>(first));
    const __m128i firstBig = _mm_set1_epi8(static_cast<char>(firstCapital));
    const __m128i lastSmall = _mm_set1_epi8(static_cast<char>(last));
    const __m128i lastBig = _mm_set1_epi8(static_cast<char>(lastCapital));
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + length - 1));
        const __m128i heads = _mm_or_si128(_mm_cmpeq_epi8(head, firstSmall), _mm_cmpeq_epi8(head, firstBig));
        const __m128i tails = _mm_or_si128(_mm_cmpeq_epi8(tail, lastSmall), _mm_cmpeq_epi8(tail, lastBig));
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
        while (candidates != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
            if (middleMatches(at))
                return at;
            candidates &= candidates - 1;
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        const unsigned char c = bytes[i];
        if (c != first && c != firstCapital)
            continue;
        const unsigned char e = bytes[i + length - 1];
        if ((e == last || e == lastCapital) && middleMatches(i))
            return i;
    }
    return std::nullopt;
}

namespace {

bool boundaryAt(std::string_view name, std::size_t i)
{
    if (i == 0)
        return true;
    const unsigned char p = static_cast<unsigned char>(name[i - 1]);
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    if (p < 0x80 && !isWordByte(p))
        return true;
    return p >= 'a' && p <= 'z' && c >= 'A' && c <= 'Z';
}

} // namespace

bool startsWord(std::string_view term, std::string_view name, std::size_t index)
{
    std::optional<std::size_t> at = index;
    while (at) {
        if (boundaryAt(name, *at))
            return true;
        at = firstOccurrence(term, name, *at + 1);
    }
    return false;
}

TermHits termHitsIn(const MatchTerms& query, std::string_view bytes, std::uint64_t nameMask)
{
    TermHits hits;
    std::uint8_t candidates = 0;
    for (std::size_t i = 0; i < query.termMasks.size() && i < 8; ++i) {
        if ((query.termMasks[i] & ~nameMask) == 0)
            candidates |= static_cast<std::uint8_t>(1u << i);
    }
    if (candidates == 0)
        return hits;
    for (std::size_t i = 0; i < 8 && i < query.terms.size(); ++i) {
        if (!(candidates & (1u << i)))
            continue;
        const auto at = firstOccurrence(query.terms[i], bytes);
        if (!at)
            continue;
        hits.held |= static_cast<std::uint8_t>(1u << i);
        if (startsWord(query.terms[i], bytes, *at))
            hits.startingWords |= static_cast<std::uint8_t>(1u << i);
    }
    return hits;
}

int positionBonus(std::string_view term, std::size_t index, std::string_view name)
{
    int bonus = 0;
    if (index == 0)
        bonus = 2000;
    else if (boundaryAt(name, index))
        bonus = 1000;
    const std::size_t end = index + term.size();
    if (end == name.size())
        bonus += 500;
    else if (end < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[end]);
        if (c < 0x80 && !isWordByte(c))
            bonus += 500;
    }
    return bonus;
}

std::optional<std::int64_t> nameScore(const std::vector<std::string>& terms, std::string_view joined, std::string_view name,
                                      int prior)
{
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const auto at = firstOccurrence(terms[i], name);
        if (!at)
            return std::nullopt;
        if (i == 0)
            first = at;
    }
    std::int64_t score = std::int64_t(prior) * 1500 - 4 * static_cast<std::int64_t>(name.size())
        + positionBonus(terms.front(), *first, name);
    // A single term is its own phrase; a phrase of several terms holds a space, which a name
    // without one cannot match.
    std::optional<std::size_t> phrase;
    if (terms.size() == 1 && joined == terms.front())
        phrase = first;
    else if (joined.find(' ') == std::string_view::npos || name.find(' ') != std::string_view::npos)
        phrase = firstOccurrence(joined, name);
    if (phrase == std::size_t(0) && name.size() == joined.size())
        score += 4000;
    else if (terms.size() >= 2 && phrase)
        score += 1500;
    return score;
}

} // namespace kv::files::FileSearchQuery
