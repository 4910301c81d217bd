#pragma once
// The road from a launcher query to one calculator answer: screening, question words, the
// user's number style, parenthesised sub-queries, then the recognisers in a fixed order.

#include "calculator/calc_number_format.h"
#include "calculator/calc_types.h"

#include <functional>

namespace kv::calc {

// Date and time questions are answered by the dates part of the calculator. Until it is
// plugged in, every one of these answers nothing.
struct CalcDateRecognisers {
    std::function<std::optional<CalcResult>(std::string_view query)> singleWordDateAnswer;
    std::function<std::optional<CalcResult>(std::string_view query)> answerCalendarPhrase;
    std::function<std::optional<CalcResult>(std::string_view query)> datePhraseResult;
    std::function<std::optional<CalcResult>(std::string_view query)> timeZoneResult;
};

struct CalcQueryContext {
    const CurrencyRates* rates = nullptr;
    std::optional<std::string> localeCurrency;
    const CalcDateRecognisers* dates = nullptr;
};

std::optional<CalcResult> evaluateQuery(std::string_view query, const CalcNumberFormat& format, const CalcQueryContext& context);
// A normalized query through the recognisers.
std::optional<CalcResult> evaluate(std::string_view query, const CalcQueryContext& context);

std::string rewritePace(std::string_view query);
std::string tokensText(const CalcTokens& tokens);
bool mayContainQuotes(std::string_view text);
std::optional<CalcResult> baseConversionResult(const CalcTokens& tokens, std::string_view query);

} // namespace kv::calc
