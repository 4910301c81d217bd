#pragma once
// The general answer of the calculator for a token list, and the unit conversion phrases:
// "5 km to mi", "km mi", "1.8 m" (converted to its usual counterpart).

#include "calculator/calc_types.h"

namespace kv::calc {

// Removes a leading "what is ", "how much is ", "calculate " and the like.
std::optional<std::string> stripQuestionPrefix(std::string_view query);

std::optional<CalcResult> answerExpression(const CalcTokens& tokens, std::string_view query, const CurrencyRates* rates,
                                           const std::optional<std::string>& regionCurrency, bool nested);

std::optional<std::pair<std::size_t, std::string>> findConversionTarget(const CalcTokens& tokens, std::size_t start, std::size_t end);
std::string joinTokenText(const CalcTokens& tokens, std::size_t start, std::size_t end);
std::string prettyExpression(const CalcTokens& tokens);

// Amount and unit in a value payload: "1,234.5 m" to show, "1234.5 m" to copy.
CalcResult::Value unitValuePayload(const UnitDef& unit, double amount);

struct UnitConversion {
    bool compatible = true;
    double amount = 0;
    UnitRef from;
    UnitRef to;
    double value = 0;
};
std::optional<UnitConversion> recogniseUnitConversion(const CalcTokens& tokens);
std::optional<UnitConversion> recogniseUnitPair(const CalcTokens& tokens);

struct DefaultConversion {
    double amount = 0;
    UnitRef from;
    UnitRef to;
    double value = 0;
    bool showsFeetAndInches = false;
};
std::optional<DefaultConversion> recogniseBareQuantity(const CalcTokens& tokens);

} // namespace kv::calc
