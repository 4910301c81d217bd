/*
 * Ranks launcher entries for a typed query and returns the positions of the best ones. For each
 * entry order() first applies an optional mask test, then facts() decides whether it matches at
 * all and records the evidence, and compare() weighs two entries' evidence step by step. Pairs
 * that evidence cannot separate end in usage, priority and title order, which is also how
 * orderSuggestions() ranks entries when there is no query. Title comparison goes through
 * precomputed keys where it can, with an ICU collator held per thread behind them. Candidates
 * point at the caller's Signals, so those objects must stay alive and in place until the ordering
 * returns.
 */
#include "launcher/matching/launcher_order.h"

#include "launcher/matching/name_order.h"
#include "launcher/matching/text_folding.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace kv::LauncherOrder {
namespace {

// The two ends of the range let exact matches, scores and misses share one number line, so
// std::max and higherFirst need no special cases.
constexpr std::int64_t kExactValue = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNoMatch = std::numeric_limits<std::int64_t>::min();

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// Opened once per thread and kept until the thread ends, so a later change of the default locale
// is not picked up by a thread that already has one. The result is null when neither attempt to
// open succeeds, and callers must check for that.
UCollator* collator()
{
    thread_local std::unique_ptr<UCollator, CollatorCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(QLocale().name().toUtf8().constData(), &status);
        if (U_FAILURE(status)) {
            // ICU calls return at once when handed a status that already holds a failure, so it is
            // cleared before the second attempt.
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        if (c) {
            // Secondary strength lets accents count but not case; numeric collation compares digit
            // runs by value, so "Disk 9" goes before "Disk 10".
            ucol_setStrength(c, UCOL_SECONDARY);
            ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        }
        return std::unique_ptr<UCollator, CollatorCloser>(c);
    }();
    return instance.get();
}

// Titles in plain ASCII order without the collator where the user's language agrees with it.
bool asciiTitlesFollowRoot()
{
    thread_local const bool follows = NameOrder::asciiFollowsRoot(QLocale());
    return follows;
}

// Keys made without the collator begin with a NUL byte, which a collation key never holds.
bool isAsciiKey(const QByteArray& key) { return key.startsWith('\0'); }

// An exact outcome carries score 0, so reading its score directly would place it below every
// scored match.
std::int64_t valueOf(const std::optional<LauncherMatch::Outcome>& outcome)
{
    if (!outcome)
        return kNoMatch;
    return outcome->isExact() ? kExactValue : outcome->score;
}

// Ties the ranking to the declaration order of TermHit::Kind: compare() puts the smaller value
// first, so reordering the enumerators changes results.
int rank(TermHit::Kind kind) { return static_cast<int>(kind); }

// Negative when the larger value goes first (a), positive for b, 0 when equal.
template <typename T>
int higherFirst(const T& a, const T& b)
{
    if (a > b)
        return -1;
    if (b > a)
        return 1;
    return 0;
}

// Returns 0 both when neither holds and when both do; a caller that treats "both" specially has to
// test for it afterwards.
int exactlyOne(bool a, bool b)
{
    if (a == b)
        return 0;
    return a ? -1 : 1;
}

// Keys can be compared only with keys of the same kind. When one title has an ASCII key and the
// other a collation key, or a key is empty, the titles themselves are compared.
int titleOrder(const Candidate& a, const Candidate& b)
{
    const QByteArray& ka = a.titleKey();
    const QByteArray& kb = b.titleKey();
    if (!ka.isEmpty() && !kb.isEmpty()) {
        const bool asciiA = isAsciiKey(ka), asciiB = isAsciiKey(kb);
        if (asciiA && asciiB) {
            // The leading NUL rules out strcmp here: it would stop at the first byte and call all
            // ASCII keys equal.
            const int c = ka.compare(kb);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (!asciiA && !asciiB) {
            const int c = std::strcmp(ka.constData(), kb.constData());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }
    return compareTitles(a.signals->title, b.signals->title);
}

} // namespace

int compareTitles(const QString& a, const QString& b)
{
    // Both titles must fit, since the two orders cannot be mixed within one comparison; a single
    // title outside the ASCII order sends the pair to the collator.
    if (asciiTitlesFollowRoot() && NameOrder::fitsAsciiOrder(a) && NameOrder::fitsAsciiOrder(b))
        return NameOrder::compareAscii(a, b, true);
    UCollator* c = collator();
    if (!c)
        return QString::compare(a, b, Qt::CaseInsensitive);
    const UCollationResult result = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                                                 reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

QByteArray titleCollationKey(const QString& title)
{
    // The same conditions as in compareTitles, so that comparing two keys and comparing the two
    // titles take the same route.
    if (asciiTitlesFollowRoot() && NameOrder::fitsAsciiOrder(title))
        return '\0' + NameOrder::asciiKey(title, true);
    UCollator* c = collator();
    if (!c)
        return title.toLower().toUtf8() + '\x01';
    const auto* units = reinterpret_cast<const UChar*>(title.utf16());
    const auto length = static_cast<int32_t>(title.size());
    QByteArray key(64, '\0');
    // ucol_getSortKey returns the full size needed, terminator included, even when the buffer is
    // too small. A key of 90 bytes thus reports 90 on the first call, is written whole by the
    // second and is cut to 89 below.
    int32_t needed = ucol_getSortKey(c, units, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(c, units, length, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // The key ends in a NUL byte; QByteArray keeps its own terminator, so drop it.
    key.resize(needed > 0 ? needed - 1 : 0);
    // Callers read an empty key as "not computed yet", so a title that yields no bytes still gets
    // one.
    if (key.isEmpty())
        key.append('\x01');
    return key;
}

// Prepares the two forms that facts() needs: primary is scored against title, subtitle and
// keywords, plain against alias and alternate titles. Trimming comes first, so spaces around the
// typed text affect neither exact matches nor the query length used in compare().
Query query(QStringView typed)
{
    const QStringView trimmed = typed.trimmed();
    Query q;
    q.primary = SearchText::make(trimmed, true);
    q.plain = SearchText::plain(trimmed);
    q.text = q.plain.units;
    return q;
}

CollapsedQuery collapsedQuery(QStringView typed)
{
    CollapsedQuery result;
    result.key = foldForSearch(collapsedWhitespace(typed));
    // Built from the finished key rather than the typed text, so key and query describe the same
    // folded string.
    result.query = FuzzyMatch::Query(result.key);
    return result;
}

// Finds the strongest relation between the query and the remembered terms: exact beats prefix, and
// prefix beats overbounds. For "saf" with the terms "safari" and "sa", "sa" is seen first and
// gives overbounds with length 2, then "safari" replaces it with prefix and length 6. The list is
// walked from its end, so of several prefix hits the one nearest the end is kept.
TermHit termHit(const QStringList& terms, QStringView q)
{
    TermHit result;
    for (qsizetype i = terms.size() - 1; i >= 0; --i) {
        const QString& term = terms[i];
        if (term.isEmpty())
            continue;
        if (term.size() == q.size() && term == q)
            return {TermHit::Kind::exact, term.size()};
        if (q.size() < term.size() && term.startsWith(q)) {
            if (result.kind != TermHit::Kind::prefix)
                result = {TermHit::Kind::prefix, term.size()};
            continue;
        }
        const qsizetype longer = q.size() - term.size();
        // Overbounds means the query runs one to three units past a whole term: "termin" still
        // hits "term", while "terminal", four units longer, does not. The longest such term is
        // kept.
        if (longer >= 1 && longer <= 3 && q.startsWith(term)) {
            if (result.kind == TermHit::Kind::overbounds)
                result.length = std::max(result.length, term.size());
            else if (result.kind == TermHit::Kind::none)
                result = {TermHit::Kind::overbounds, term.size()};
        }
    }
    return result;
}

// Returns nothing unless an alias hit, or a title, alternate title, subtitle or keyword that
// passes the sensitivity, admits the entry. Scores are recorded even when they fail that test, so
// an entry admitted by its subtitle is still ranked with its weak title score.
std::optional<Facts> facts(const SearchProfile& profile, const Signals& signals, const Query& query,
                           SearchSensitivity sensitivity)
{
    using LauncherMatch::passes;
    using LauncherMatch::score;
    const QStringView primary = query.primary.units;
    const QStringView plain = query.plain.units;
    const quint64 primaryMask = query.primary.unitMask;
    const quint64 plainMask = query.plain.unitMask;

    Facts f;
    if (signals.alias) {
        const QStringView alias = signals.alias->units;
        // With the alias "gh", "g" is a prefix hit, "gh" is exact and "ghx" is none.
        if (plain.size() < alias.size())
            f.alias = alias.startsWith(plain) ? AliasHit::prefix : AliasHit::none;
        else
            f.alias = alias == plain ? AliasHit::exact : AliasHit::none;
    }
    // An alias that was not hit directly still takes part as one more alternate title, so it can
    // match loosely and raise the title value.
    const bool aliasIsAlternate = signals.alias && f.alias == AliasHit::none;

    const auto titleOutcome = score(primary, primaryMask, profile.title);
    bool matched = f.alias != AliasHit::none;
    if (!matched && titleOutcome && passes(*titleOutcome, primary.size(), sensitivity))
        matched = true;

    std::int64_t bestAlternate = kNoMatch;
    bool alternateExact = false;
    bool alternatePrefix = false;
    // Runs for each alternate even once the entry is admitted, because the best value, exactness
    // and prefix flags are needed for ranking.
    auto visitAlternate = [&](const SearchText& alternate) {
        const auto outcome = score(plain, plainMask, alternate);
        if (outcome) {
            alternateExact = alternateExact || outcome->isExact();
            bestAlternate = std::max(bestAlternate, valueOf(outcome));
            if (!matched && passes(*outcome, plain.size(), sensitivity))
                matched = true;
        }
        if (!alternatePrefix && QStringView(alternate.units).startsWith(plain))
            alternatePrefix = true;
    };
    for (const SearchText& alternate : profile.alternateTitles)
        visitAlternate(alternate);
    if (aliasIsAlternate)
        visitAlternate(*signals.alias);

    std::optional<LauncherMatch::Outcome> subtitleOutcome;
    if (profile.subtitle) {
        subtitleOutcome = score(primary, primaryMask, *profile.subtitle);
        if (!matched && subtitleOutcome && passes(*subtitleOutcome, primary.size(), sensitivity))
            matched = true;
    }
    // Keywords only admit an entry and their score is not kept, so the loop is skipped when
    // something else matched and stops at the first keyword that passes.
    if (!matched) {
        for (const SearchText& keyword : profile.keywords) {
            const auto outcome = score(primary, primaryMask, keyword);
            if (outcome && passes(*outcome, primary.size(), sensitivity)) {
                matched = true;
                break;
            }
        }
    }
    if (!matched)
        return std::nullopt;

    f.isBoosted = signals.boostedTerms.contains(query.text);
    f.titleExact = (titleOutcome && titleOutcome->isExact()) || alternateExact;
    f.title = std::max(valueOf(titleOutcome), bestAlternate);
    f.titlePrefix = QStringView(profile.title.units).startsWith(primary) || alternatePrefix;
    f.subtitleExact = subtitleOutcome && subtitleOutcome->isExact();
    f.subtitle = valueOf(subtitleOutcome);
    f.term = termHit(signals.usage.searchTerms, primary);
    return f;
}

// Reads signals only, never facts, which is why it also serves candidates that have none. The
// alias step asks whether an entry has an alias, not whether the query hit it. Entries that also
// share priority and title order give 0.
int tieBreak(const Candidate& a, const Candidate& b)
{
    if (int c = higherFirst(a.signals->usage.frecency, b.signals->usage.frecency))
        return c;
    if (int c = exactlyOne(a.signals->alias.has_value(), b.signals->alias.has_value()))
        return c;
    if (int c = higherFirst(a.signals->priority, b.signals->priority))
        return c;
    return titleOrder(a, b);
}

// Negative puts a first, positive b, and 0 leaves the pair undecided. The steps run from strongest
// evidence to weakest and the first that separates the pair wins, so moving a step changes the
// ranking.
int compare(const Candidate& a, const Candidate& b, qsizetype queryLength)
{
    if (!a.facts || !b.facts)
        return tieBreak(a, b);
    const Facts& fa = *a.facts;
    const Facts& fb = *b.facts;
    const double ra = a.signals->usage.frecency;
    const double rb = b.signals->usage.frecency;

    // 1. Exact alias.
    if (fa.alias != fb.alias && (fa.alias == AliasHit::exact || fb.alias == AliasHit::exact))
        return fa.alias == AliasHit::exact ? -1 : 1;

    // 2. Boosted term, unless the other entry is used more.
    if (fa.isBoosted != fb.isBoosted) {
        const double boosted = fa.isBoosted ? ra : rb;
        const double other = fa.isBoosted ? rb : ra;
        // The boost gives way only to an entry whose frecency is above 1.0 and above the boosted
        // one's. With 0.5 boosted against 0.9 the boost wins; with 2 against 3 neither wins here
        // and the later steps decide.
        if (!(other > 1.0 && other > boosted))
            return fa.isBoosted ? -1 : 1;
    }

    // 3. Exact title, for queries long enough that an exact title is no accident.
    if (queryLength >= 4) {
        if (int c = exactlyOne(fa.titleExact, fb.titleExact))
            return c;
        if (fa.titleExact && fb.titleExact) {
            if (fa.term.kind != fb.term.kind)
                return rank(fa.term.kind) < rank(fb.term.kind) ? -1 : 1;
            // The longer term leaves less of the query unexplained, so it goes first. For the
            // other kinds the length plays no part.
            if (fa.term.kind == TermHit::Kind::overbounds && fa.term.length != fb.term.length)
                return higherFirst(fa.term.length, fb.term.length);
            if (int c = higherFirst(ra, rb))
                return c;
            // Both titles exact: the tie-break has the last word, undecided included.
            return tieBreak(a, b);
        }
    }

    // 4. Exact remembered term.
    const bool ea = fa.term.kind == TermHit::Kind::exact;
    const bool eb = fb.term.kind == TermHit::Kind::exact;
    if (int c = exactlyOne(ea, eb))
        return c;
    if (ea && eb) {
        if (int c = higherFirst(ra, rb))
            return c;
        return tieBreak(a, b);
    }

    // 5. Exact subtitle.
    if (int c = exactlyOne(fa.subtitleExact, fb.subtitleExact))
        return c;
    // Two exact subtitles have equal subtitle values, so the title value is consulted before the
    // general tie-break.
    if (fa.subtitleExact && fb.subtitleExact) {
        if (int c = higherFirst(ra, rb))
            return c;
        if (int c = higherFirst(fa.title, fb.title))
            return c;
        return tieBreak(a, b);
    }

    // 6. Alias prefix. 7. Term prefix.
    if (int c = exactlyOne(fa.alias == AliasHit::prefix, fb.alias == AliasHit::prefix))
        return c;
    const bool pa = fa.term.kind == TermHit::Kind::prefix;
    const bool pb = fb.term.kind == TermHit::Kind::prefix;
    if (int c = exactlyOne(pa, pb))
        return c;

    // 8. Overbounds.
    const bool oa = fa.term.kind == TermHit::Kind::overbounds;
    const bool ob = fb.term.kind == TermHit::Kind::overbounds;
    const bool na = fa.term.kind == TermHit::Kind::none;
    const bool nb = fb.term.kind == TermHit::Kind::none;
    // Exact terms and one-sided prefixes are settled by now, so an overbounds entry faces only
    // overbounds or none. A term of fewer than three units is too weak to win by itself: for
    // "mail2" the term "mail" wins here, but for "mail" the term "ma" does not.
    if (oa && nb && fa.term.length >= 3)
        return -1;
    if (ob && na && fb.term.length >= 3)
        return 1;
    // Two prefix hits are separated by use alone; with equal frecency they go on to the final
    // ladder.
    if (pa && pb) {
        if (int c = higherFirst(ra, rb))
            return c;
    }
    // Lengths 4 and 2 are decided here; 2 and 1 fall through to the final ladder.
    if (oa && ob && fa.term.length != fb.term.length && (fa.term.length >= 3 || fb.term.length >= 3))
        return higherFirst(fa.term.length, fb.term.length);

    // 9. Final ladder.
    if (int c = higherFirst(std::max(fa.title, fa.subtitle), std::max(fb.title, fb.subtitle)))
        return c;
    if (int c = higherFirst(ra, rb))
        return c;
    if (int c = higherFirst(fa.title, fb.title))
        return c;
    if (int c = exactlyOne(fa.titlePrefix, fb.titlePrefix))
        return c;
    // Two titles that both begin with the query: the one the query covers more of is the
    // closer match ("Quit Kestrova" before "Quit All Applications" for "quit").
    if (fa.titlePrefix && fb.titlePrefix) {
        // Sizes are negated because higherFirst prefers the larger value: titles of 13 and 21
        // units compare as -13 and -21, so the shorter goes first.
        if (int c = higherFirst(-a.signals->title.size(), -b.signals->title.size()))
            return c;
    }
    if (int c = higherFirst(a.signals->priority, b.signals->priority))
        return c;
    return titleOrder(a, b);
}

// Each field goes into the mask of the query form that facts() scores it with; if a field changes
// form there, it has to move here too, or order() drops entries that match. The union may let
// through an entry whose units are spread over several fields, which facts() then rejects.
EntryMask entryMask(const SearchProfile& profile, const Signals& signals)
{
    EntryMask mask;
    mask.primary = profile.title.unitMask;
    if (profile.subtitle)
        mask.primary |= profile.subtitle->unitMask;
    for (const SearchText& keyword : profile.keywords)
        mask.primary |= keyword.unitMask;
    for (const SearchText& alternate : profile.alternateTitles)
        mask.plain |= alternate.unitMask;
    if (signals.alias)
        mask.plain |= signals.alias->unitMask;
    return mask;
}

// When masks are given, they must hold an entry for each position below count, built from the same
// profiles and signals.
std::vector<qsizetype> order(qsizetype count, const std::function<const SearchProfile&(qsizetype)>& profileAt,
                             const Query& q, SearchSensitivity sensitivity, qsizetype limit,
                             const std::function<const Signals&(qsizetype)>& signalsFor,
                             const std::vector<EntryMask>* masks)
{
    if (q.plain.units.isEmpty() || limit <= 0)
        return {};
    const quint64 primaryMask = q.primary.unitMask;
    const quint64 plainMask = q.plain.unitMask;
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (masks) {
            const EntryMask& m = (*masks)[static_cast<size_t>(i)];
            // An entry is skipped only when both query forms contain units that its fields lack;
            // either form alone could still match.
            if ((primaryMask & ~m.primary) && (plainMask & ~m.plain))
                continue;
        }
        const Signals& s = signalsFor(i);
        auto f = facts(profileAt(i), s, q, sensitivity);
        if (!f)
            continue;
        candidates.push_back(Candidate{std::move(f), &s, i, {}});
    }
    // Missing keys are built once for the surviving entries, before sorting, rather than during
    // each comparison.
    for (Candidate& candidate : candidates) {
        if (candidate.signals->titleKey.isEmpty())
            candidate.ownTitleKey = titleCollationKey(candidate.signals->title);
    }
    // These pointers refer into candidates, which must not grow or be reordered from here on.
    std::vector<const Candidate*> sorted;
    sorted.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        sorted.push_back(&candidate);
    const qsizetype queryLength = q.primary.units.size();
    // Undecided pairs fall back to their position, which makes the order total: only the
    // first `limit` need sorting.
    const auto goesFirst = [queryLength](const Candidate* a, const Candidate* b) {
        const int c = compare(*a, *b, queryLength);
        return c != 0 ? c < 0 : a->position < b->position;
    };
    const auto middle = sorted.begin() + std::min<qsizetype>(limit, static_cast<qsizetype>(sorted.size()));
    // Entries past middle are left in no particular order, so only the first kept positions may be
    // read.
    std::partial_sort(sorted.begin(), middle, sorted.end(), goesFirst);
    std::vector<qsizetype> result;
    const qsizetype kept = std::min<qsizetype>(limit, static_cast<qsizetype>(sorted.size()));
    result.reserve(static_cast<size_t>(kept));
    for (qsizetype i = 0; i < kept; ++i)
        result.push_back(sorted[static_cast<size_t>(i)]->position);
    return result;
}

std::vector<qsizetype> orderSuggestions(const std::vector<qsizetype>& indexes,
                                        const std::function<const Signals&(qsizetype)>& signalsFor)
{
    std::vector<Candidate> candidates;
    candidates.reserve(indexes.size());
    for (size_t i = 0; i < indexes.size(); ++i) {
        const Signals& s = signalsFor(indexes[i]);
        // Here position is the place within indexes, not the entry itself: for indexes {7, 2},
        // position 1 is turned back into 2 when the result is built.
        candidates.push_back(Candidate{std::nullopt, &s, static_cast<qsizetype>(i), {}});
        if (s.titleKey.isEmpty())
            candidates.back().ownTitleKey = titleCollationKey(s.title);
    }
    std::vector<const Candidate*> sorted;
    for (const Candidate& c : candidates)
        sorted.push_back(&c);
    // A stable sort keeps undecided entries in the order the caller gave, as the position check
    // does in order().
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate* a, const Candidate* b) { return tieBreak(*a, *b) < 0; });
    std::vector<qsizetype> result;
    for (const Candidate* c : sorted)
        result.push_back(indexes[static_cast<size_t>(c->position)]);
    return result;
}

} // namespace kv::LauncherOrder
