/*
 * Checks a character against the fixed grouping list and extracts a lone code point from text.
 */
#include "core/calc_number_format.h"

#include <QList>

#include <algorithm>

namespace kv {

bool CalcNumberFormat::isAllowedGroupingSeparator(char32_t c)
{
    return std::find(allowedGroupingSeparators.begin(), allowedGroupingSeparators.end(), c) != allowedGroupingSeparators.end();
}

std::optional<char32_t> singleScalar(const QString& text)
{
    // A surrogate pair becomes one entry here, so it passes; empty text gives none.
    const auto scalars = text.toUcs4();
    if (scalars.size() != 1)
        return std::nullopt;
    return static_cast<char32_t>(scalars.front());
}

} // namespace kv
