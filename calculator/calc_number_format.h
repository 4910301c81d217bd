#pragma once
// The number style numbers are typed and shown in, and the rewriting between it and the
// canonical form ("." decimal point, "," grouping and argument separator) the engine reads.

#include <optional>
#include <string>
#include <string_view>

namespace kv::calc {

struct CalcNumberFormat {
    char32_t decimalSeparator = '.';
    std::optional<char32_t> groupingSeparator = U',';
    int primaryGrouping = 3;
    std::optional<int> secondaryGrouping;

    static CalcNumberFormat english() { return {}; }
    bool isEnglish() const { return *this == english(); }
    bool operator==(const CalcNumberFormat&) const = default;

    // A query typed in this format into canonical form; nothing when a number does not read.
    std::optional<std::string> normalize(std::string_view text) const;
    // A canonical text into this format; `isExpression` turns argument commas into ";" too.
    std::string apply(std::string_view text, bool isExpression) const;
};

} // namespace kv::calc
