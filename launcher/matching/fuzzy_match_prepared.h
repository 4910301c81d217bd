#pragma once
// The fuzzy score over a candidate already split into characters: for catalogues that prepare
// their texts once and are matched at every keystroke (the split goes through ICU).

#include <QStringList>

#include <cstdint>
#include <optional>

namespace kv::FuzzyMatch {

std::optional<std::int64_t> scoreCharacters(const QStringList& queryCharacters, const QStringList& candidateCharacters);

} // namespace kv::FuzzyMatch
