#pragma once
// Which launcher entries match a query and in which order: the match facts of each entry, the
// ladder of tie-breaks in which exact matches, aliases, past use and the score take turns, and
// the order of suggestions (no query) by past use.

#include "launcher/matching/fuzzy_match.h"
#include "launcher/matching/launcher_match.h"
#include "launcher/matching/search_profile.h"
#include "launcher/matching/search_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// The learned use of one entry at one instant.
struct LauncherUsage {
    double frecency = 1.0;
    QStringList searchTerms;
    friend bool operator==(const LauncherUsage&, const LauncherUsage&) = default;
};

namespace LauncherOrder {

struct Query {
    SearchText primary;
    SearchText plain;
    QString text;
};

// Trimmed; `primary` transliterated when the query has a key, `plain` folded.
Query query(QStringView typed);

struct CollapsedQuery {
    QString key;
    FuzzyMatch::Query query;
};
// White-space runs collapsed to one space, folded: the key of the kind-name table.
CollapsedQuery collapsedQuery(QStringView typed);

struct Signals {
    std::optional<SearchText> alias;
    LauncherUsage usage;
    int priority = 0;
    QString title;
    QStringList boostedTerms;
    // Collation key of `title` when the caller prepared it (titleCollationKey); order() fills
    // in the missing ones itself.
    QByteArray titleKey;
};

enum class AliasHit { none, prefix, exact };

struct TermHit {
    // Best first.
    enum class Kind { exact, prefix, overbounds, none };
    Kind kind = Kind::none;
    qsizetype length = 0;
    friend bool operator==(const TermHit&, const TermHit&) = default;
};

struct Facts {
    AliasHit alias = AliasHit::none;
    bool isBoosted = false;
    bool titleExact = false;
    std::int64_t title = INT64_MIN;
    bool titlePrefix = false;
    bool subtitleExact = false;
    std::int64_t subtitle = INT64_MIN;
    TermHit term;
};

// Points at the caller's signals, which outlive the ordering: a candidate is cheap to make.
struct Candidate {
    std::optional<Facts> facts;
    const Signals* signals = nullptr;
    qsizetype position = 0;
    // The title's collation key when the signals do not carry one.
    QByteArray ownTitleKey;

    const QByteArray& titleKey() const { return signals->titleKey.isEmpty() ? ownTitleKey : signals->titleKey; }
};

std::optional<Facts> facts(const SearchProfile& profile, const Signals& signals, const Query& query,
                           SearchSensitivity sensitivity);
TermHit termHit(const QStringList& terms, QStringView query);

// Negative: `a` goes first; positive: `b` goes first; 0: undecided (callers use position).
int compare(const Candidate& a, const Candidate& b, qsizetype queryLength);
int tieBreak(const Candidate& a, const Candidate& b);

// Titles in the order a file browser shows names: case-insensitive, digits by value.
int compareTitles(const QString& a, const QString& b);
// A non-empty key in the order of compareTitles, as the candidates' ordering compares it: a key
// made without the collator begins with a NUL byte and orders by its bytes against its kind.
QByteArray titleCollationKey(const QString& title);

// The units an entry's texts hold, in two masks: the texts matched with the primary query
// (title, subtitle, keywords) and those matched with the plain one (alternate titles, alias).
// A query needing a unit that neither holds cannot match the entry.
struct EntryMask {
    quint64 primary = 0;
    quint64 plain = 0;
};
EntryMask entryMask(const SearchProfile& profile, const Signals& signals);

// Indexes (into 0..count) of the matching entries in launcher order, at most `limit`. With
// `masks` (one per entry, kept beside the entries), entries that cannot match are passed over
// without touching their texts.
std::vector<qsizetype> order(qsizetype count, const std::function<const SearchProfile&(qsizetype)>& profileAt,
                             const Query& query, SearchSensitivity sensitivity, qsizetype limit,
                             const std::function<const Signals&(qsizetype)>& signalsFor,
                             const std::vector<EntryMask>* masks = nullptr);

// The given indexes ordered by tieBreak of their signals; undecided pairs keep their order.
std::vector<qsizetype> orderSuggestions(const std::vector<qsizetype>& indexes,
                                        const std::function<const Signals&(qsizetype)>& signalsFor);

} // namespace LauncherOrder
} // namespace kv
