#pragma once
// Growth and decay by a rate per period: what a quantity becomes, how long it takes to reach a
// value, and what rate takes it there ("1000 after 10 years at 5% every year").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> recogniseGrowthQuery(const CalcTokens& tokens, std::string_view query);

} // namespace kv::calc
