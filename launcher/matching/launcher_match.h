#pragma once
// The launcher's own match: aligns a query with a search text and answers no match, an exact
// match or a score; and the acceptance of a score at the user's search sensitivity.

#include "settings/values/launcher_settings_types.h"
#include "launcher/matching/search_text.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kv {

// Display title ("Low", "Medium", "High").
QString searchSensitivityTitle(SearchSensitivity sensitivity);

namespace LauncherMatch {

struct Outcome {
    enum class Kind { scored, exact };
    Kind kind = Kind::scored;
    std::int64_t score = 0;
    int skipped = 0;

    static Outcome exact() { return {Kind::exact, 0, 0}; }
    static Outcome scored(std::int64_t score, int skipped) { return {Kind::scored, score, skipped}; }
    bool isExact() const { return kind == Kind::exact; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The ten units that separate words in names and queries.
constexpr bool isSeparator(char16_t unit)
{
    switch (unit) {
    case 0x09: case 0x0A: case 0x20: case 0x28: case 0x29:
    case 0x2D: case 0x2E: case 0x2F: case 0x5B: case 0x5D:
        return true;
    default:
        return false;
    }
}

std::optional<Outcome> score(QStringView query, const SearchText& candidate);
// The same with the query's unit mask prepared (SearchText::unitMask).
std::optional<Outcome> score(const SearchText& query, const SearchText& candidate);
std::optional<Outcome> score(QStringView query, quint64 queryMask, const SearchText& candidate);
bool mayMatch(QStringView query, QStringView candidate);
bool passes(const Outcome& outcome, qsizetype queryLength, SearchSensitivity sensitivity);

} // namespace LauncherMatch
} // namespace kv
