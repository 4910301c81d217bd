#include "launcher/matching/fuzzy_match.h"

#include "launcher/matching/fuzzy_match_prepared.h"
#include "launcher/matching/text_folding.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kv::FuzzyMatch {
namespace {

// Reads the first code point in place: this runs for every character a fuzzy match visits.
bool isLetterOrNumber(QStringView character)
{
    if (character.isEmpty())
        return false;
    char32_t first = character.front().unicode();
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    return QChar::isLetterOrNumber(first);
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QStringList characters(QStringView text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        out.append(owned.mid(start, end - start));
        start = end;
    }
    return out;
}

Query::Query(QStringView raw) : text(foldForSearch(raw)), characters(FuzzyMatch::characters(text)) {}

std::optional<Query> Query::fromText(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Query(trimmed);
}

Candidate::Candidate(QStringView raw) : text(foldForSearch(raw)), length(characterCount(text)) {}

std::optional<std::int64_t> score(const QStringList& queryCharacters, QStringView candidate)
{
    if (queryCharacters.isEmpty())
        return 0;
    return scoreCharacters(queryCharacters, characters(candidate));
}

namespace {

// Most characters are one UTF-16 unit: those compare in place, without a call into Qt's string
// comparison for every character of every candidate a search visits.
bool sameCharacter(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() == 1)
        return a.front() == b.front();
    return a == b;
}

// The fuzzy score over `count` candidate characters, `at(i)` giving the i-th.
template <typename At>
std::optional<std::int64_t> scoreSequence(const QStringList& queryCharacters, qsizetype count, At at)
{
    if (queryCharacters.isEmpty())
        return 0;
    qsizetype cursor = 0;
    std::int64_t total = 0;
    qsizetype previousMatch = -2;
    std::int64_t run = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!sameCharacter(at(i), queryCharacters[cursor]))
            continue;
        std::int64_t worth;
        if (previousMatch == i - 1) {
            ++run;
            worth = 3 * run + 1;
        } else {
            run = 0;
            worth = 1;
        }
        if (i == 0)
            worth += 12;
        else if (!isLetterOrNumber(at(i - 1)))
            worth += 8;
        total += worth;
        previousMatch = i;
        if (++cursor == queryCharacters.size())
            return total;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> scoreCharacters(const QStringList& queryCharacters, const QStringList& candidateCharacters)
{
    return scoreSequence(queryCharacters, candidateCharacters.size(),
                         [&](qsizetype i) { return QStringView(candidateCharacters[i]); });
}

std::vector<std::uint32_t> characterEnds(QStringView text)
{
    std::vector<std::uint32_t> ends;
    if (text.isEmpty())
        return ends;
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary())
        ends.push_back(static_cast<std::uint32_t>(end));
    ends.shrink_to_fit();
    return ends;
}

std::optional<std::int64_t> scoreCharacters(const QStringList& queryCharacters, QStringView text, const std::vector<std::uint32_t>& ends)
{
    return scoreSequence(queryCharacters, static_cast<qsizetype>(ends.size()), [&](qsizetype i) {
        const qsizetype start = i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)];
        return text.sliced(start, ends[static_cast<std::size_t>(i)] - start);
    });
}

bool occursInOrder(QStringView text, QStringView query)
{
    const qsizetype n = query.size();
    qsizetype matched = 0;
    if (n == 0)
        return true;
    for (const QChar c : text)
        if (c == query[matched] && ++matched == n)
            return true;
    return false;
}

Match match(const Query& query, QStringView candidate, qsizetype candidateLength)
{
    Match result;
    if (query.text.isEmpty()) {
        result.tier = Tier::exact;
        result.candidateLength = candidateLength;
        return result;
    }
    if (!occursInOrder(candidate, query.text))
        return Match{};
    const qsizetype queryLength = query.characters.size();
    if (candidate == query.text || candidate.startsWith(query.text)) {
        result.tier = candidate == query.text ? Tier::exact : Tier::prefix;
        result.queryLength = queryLength;
        result.candidateLength = candidateLength;
        return result;
    }
    const qsizetype found = candidate.indexOf(query.text);
    if (found >= 0) {
        const QStringList before = characters(candidate.first(found));
        result.offset = before.size();
        const bool atWordStart = before.isEmpty() || !isLetterOrNumber(before.last());
        result.tier = atWordStart ? Tier::wordContains : Tier::contains;
        result.queryLength = queryLength;
        result.candidateLength = candidateLength;
        return result;
    }
    if (auto fuzzy = score(query.characters, candidate)) {
        result.tier = Tier::fuzzy;
        result.fuzzyScore = *fuzzy;
        result.queryLength = queryLength;
        result.candidateLength = candidateLength;
        return result;
    }
    return Match{};
}

int closeness(const Match& match)
{
    if (match.candidateLength <= 0)
        return 0;
    const double coverage = std::min(static_cast<double>(match.queryLength) / static_cast<double>(match.candidateLength), 1.0);
    double nearness;
    if (match.tier == Tier::fuzzy) {
        const std::int64_t q = match.queryLength;
        const std::int64_t best = q > 0 ? q + 12 + (3 * q * (q - 1)) / 2 : 1;
        nearness = std::min(static_cast<double>(match.fuzzyScore) / static_cast<double>(best), 1.0);
    } else {
        nearness = 1.0 / (static_cast<double>(match.offset) * 0.25 + 1.0);
    }
    return static_cast<int>(std::round((nearness * 0.4 + coverage * 0.6) * 99.0));
}

namespace {

std::optional<std::int64_t> aliasScore(const Query& query, const Candidate& candidate, SearchAlias::Role role)
{
    const Match m = match(query, candidate.text, candidate.length);
    const bool isName = role == SearchAlias::Role::name;
    std::int64_t base = 0;
    switch (m.tier) {
    case Tier::exact: base = isName ? 6500 : 2500; break;
    case Tier::prefix: base = isName ? 3000 : 2000; break;
    case Tier::wordContains: base = isName ? 2400 : 1500; break;
    case Tier::contains: base = isName ? 1800 : 1100; break;
    case Tier::fuzzy:
        if (!isName)
            return std::nullopt;
        base = 1000;
        break;
    case Tier::none: return std::nullopt;
    }
    return base + closeness(m);
}

} // namespace

std::optional<std::int64_t> tieredScore(const Query& query, const std::vector<SearchAlias>& aliases)
{
    if (query.text.isEmpty())
        return 0;
    if (aliases.empty())
        return std::nullopt;
    std::optional<std::int64_t> best;
    for (const SearchAlias& alias : aliases)
        if (const auto value = aliasScore(query, Candidate(alias.text), alias.role); value && (!best || *value > *best))
            best = value;
    return best;
}

std::optional<std::int64_t> tieredScorePrepared(const Query& query, const std::vector<PreparedAlias>& aliases)
{
    if (query.text.isEmpty())
        return 0;
    if (aliases.empty())
        return std::nullopt;
    std::optional<std::int64_t> best;
    for (const PreparedAlias& alias : aliases)
        if (const auto value = aliasScore(query, alias.candidate, alias.role); value && (!best || *value > *best))
            best = value;
    return best;
}

} // namespace kv::FuzzyMatch
