#pragma once
// Kitchen conversions between volume and weight of common ingredients ("2 cups flour to g")
// and their densities ("density of honey").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> recogniseIngredientQuery(const CalcTokens& tokens, std::string_view query);

} // namespace kv::calc
