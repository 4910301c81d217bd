#pragma once
// Rounding phrases ("3.14159 to 2 dp", "1250 to the nearest hundred", "round 2.5 up") and
// fraction phrases ("0.75 as a fraction", "1.75 as a mixed number").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> roundingPhraseAnswer(const CalcTokens& tokens, std::string_view query);
std::optional<std::pair<std::int64_t, std::int64_t>> approximateFraction(double x);

} // namespace kv::calc
