#pragma once
// The calculator's entry for a launcher query, remembering the last answer so that the many
// redraws of an unchanged query cost a few comparisons. Besides the query, the rates' fetch
// time, the region's currency and the number format, an answer given by a date or time
// recogniser is keyed by the minute of the clock and by the calendar's zone and locale, so
// "time in tokyo" does not keep showing the time of its first evaluation.

#include "calculator/date_recognisers.h"
#include "calculator/evaluate_query.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv::calc {

class CalcMemo {
public:
    explicit CalcMemo(CalcDateEnvironment environment);

    // `region`: the currency code of the user's locale, none when it has none.
    std::optional<CalcResult> evaluate(std::string_view query, const CurrencyRates* rates, const CalcNumberFormat& format,
        const std::optional<std::string>& region);

    // Evaluations that missed the memo since construction (for tests).
    int evaluations() const { return evaluations_; }

private:
    struct Cache {
        std::string query;
        std::optional<double> stamp;
        std::optional<std::string> region;
        CalcNumberFormat format;
        std::optional<CalcResult> result;
        // Set when a date or time recogniser gave the answer.
        std::optional<long long> minute;
        std::string zone;
        std::string locale;
    };

    CalcDateEnvironment environment_;
    std::optional<Cache> cache_;
    int evaluations_ = 0;
};

} // namespace kv::calc
