#pragma once
// The general-purpose fuzzy match that menu search, the window switcher, rooms, emoji,
// settings search and pickers filter with, and the tiered score of an item's named aliases.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

namespace FuzzyMatch {

struct Query {
    QString text;
    // Extended grapheme clusters of `text`, in order.
    QStringList characters;

    Query() = default;
    // Folds `text` (the launcher's folding) and splits it into characters.
    explicit Query(QStringView text);
    // The query of an action menu's search field: trimmed; none when nothing is left.
    static std::optional<Query> fromText(QStringView text);
    friend bool operator==(const Query&, const Query&) = default;
};

struct Candidate {
    QString text;
    qsizetype length = 0;
    explicit Candidate(QStringView text);
};

enum class Tier { exact, prefix, wordContains, contains, fuzzy, none };

struct Match {
    Tier tier = Tier::none;
    qsizetype offset = 0;
    qsizetype queryLength = 0;
    qsizetype candidateLength = 0;
    std::int64_t fuzzyScore = 0;
    friend bool operator==(const Match&, const Match&) = default;
};

QStringList characters(QStringView text);
std::optional<std::int64_t> score(const QStringList& queryCharacters, QStringView candidate);
// The ends of `text`'s characters (extended grapheme clusters), in order: a long list split once
// keeps one small array per text instead of a string per character.
std::vector<std::uint32_t> characterEnds(QStringView text);
// `score` over a text split by `characterEnds`.
std::optional<std::int64_t> scoreCharacters(const QStringList& queryCharacters, QStringView text, const std::vector<std::uint32_t>& ends);
// Whether the UTF-16 units of `query` occur in `text` in order: every tier of a match needs it,
// so one loop turns away the many texts a longer query cannot meet before any slower comparison.
bool occursInOrder(QStringView text, QStringView query);
Match match(const Query& query, QStringView candidate, qsizetype candidateLength);
int closeness(const Match& match);

} // namespace FuzzyMatch

struct SearchAlias {
    enum class Role { owner, name };
    QString text;
    Role role = Role::name;
    friend bool operator==(const SearchAlias&, const SearchAlias&) = default;
};

namespace FuzzyMatch {
std::optional<std::int64_t> tieredScore(const Query& query, const std::vector<SearchAlias>& aliases);

// An alias folded once, for lists matched again at every keystroke.
struct PreparedAlias {
    Candidate candidate;
    SearchAlias::Role role = SearchAlias::Role::name;
};
std::optional<std::int64_t> tieredScorePrepared(const Query& query, const std::vector<PreparedAlias>& aliases);
}

} // namespace kv
