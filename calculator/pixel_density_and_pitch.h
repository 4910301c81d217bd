#pragma once
// Screen and print resolution ("1920 px to in at 96 ppi", "ppi of 27 inch display at
// 2560 x 1440") and musical pitch ("440 hz to note", "c4 in hz").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> pixelDensityAnswer(const CalcTokens& tokens, std::string_view query);
std::optional<CalcResult> recognisePitchQuery(const CalcTokens& tokens, std::string_view query);
std::optional<double> noteNumber(std::string_view word);

} // namespace kv::calc
