#pragma once
// The shape of a number format as the calculator reads and writes numbers: decimal
// separator, optional grouping separator and grouping sizes. Filled from the user's region by
// RegionNumberFormatMonitor; the calculator owns what the format does to text.

#include <QString>

#include <array>
#include <optional>

namespace kv {

struct CalcNumberFormat {
    char32_t decimalSeparator = U'.';
    std::optional<char32_t> groupingSeparator = U',';
    // Digits per group next to the decimal separator, and per further group when different
    // (Indian English groups 3 then 2).
    int primaryGrouping = 3;
    std::optional<int> secondaryGrouping;

    static CalcNumberFormat english() { return {}; }
    bool operator==(const CalcNumberFormat&) const = default;

    // The separators the calculator can read as grouping: . , ' U+2019 U+00A0 U+202F U+2009.
    static constexpr std::array<char32_t, 7> allowedGroupingSeparators {U'.', U',', U'\'', U'\u2019',
                                                                        U'\u00A0', U'\u202F', U'\u2009'};
    static bool isAllowedGroupingSeparator(char32_t c);
};

// The one Unicode scalar `text` consists of, or nothing.
std::optional<char32_t> singleScalar(const QString& text);

} // namespace kv
