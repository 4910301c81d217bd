#pragma once
// Rounding phrases ("3.14159 to 2 dp", "1250 to the nearest hundred", "round 2.5 up") and
// fraction phrases ("0.75 as a fraction", "1.75 as a mixed number").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> roundingPhraseAnswer(const CalcTokens& tokens, std::string_view query);
std::optional<std::pair<std::int64_t, std::int64_t>> approximateFraction(double x);

// An amount scaled to the step it is rounded at (1.005 x 100, 0.3 / 0.1) is off the decimal
// value the user typed by the binary rounding of the number and the scaling, a few units in the
// last place. Within that distance of a whole or half step it is put back on the step, so 1.005
// rounds to 1.01 like 2.675 rounds to 2.68, and 0.3 rounded down to tenths stays 0.3.
double snapToRoundingStep(double scaled);

} // namespace kv::calc
