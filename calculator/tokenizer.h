#pragma once
// Turns a query into calculator tokens. Besides lexing it settles what only the neighbouring
// characters can tell: an x as a times sign, a comma as digit grouping or argument separator,
// 5k as five thousand or five kelvin, 3/4 cup as a fraction, 10 % 3 as a modulo.

#include "calculator/calc_types.h"

namespace kv::calc {

// Nothing when the text holds something no calculator expression can contain.
std::optional<CalcTokens> tokenize(std::string_view text);

// The named functions and constants the tokenizer and evaluator share.
using OneArgumentFunction = double (*)(double);
OneArgumentFunction oneArgumentFunction(std::string_view name);
bool isMultiArgumentFunction(std::string_view name);
bool isUnitAwareFunction(std::string_view name);
std::optional<double> namedConstant(std::string_view name);
std::optional<double> evaluateFunction(std::string_view name, const std::vector<double>& arguments);

} // namespace kv::calc
