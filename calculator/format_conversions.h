#pragma once
// The value of an expression in another notation: scientific, degrees-minutes-seconds,
// hours-minutes-seconds, a lap time or a plain number ("12345 in sci", "5400 s in hms").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> recogniseFormatConversion(const CalcTokens& tokens, std::string_view query);
std::optional<std::string> scientificText(double x);
std::string sexagesimalText(double x, std::string_view first, std::string_view second, std::string_view third);
std::optional<std::string> lapTimeText(double seconds);

} // namespace kv::calc
