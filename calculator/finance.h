#pragma once
// Money questions in words: loan payments and interest, future and present values, interest
// earned, the return of an investment and the capital needed for an income.

#include "calculator/calc_types.h"

namespace kv::calc::CalcFinance {

std::optional<CalcResult> recogniseFinanceQuery(const CalcTokens& tokens, std::string_view query);

} // namespace kv::calc::CalcFinance
