#pragma once
// Questions in words about whole numbers and simple algebra: remainders, primes, clamping,
// n-th roots, proportions, permutations and combinations, logarithms and multipliers.

#include "calculator/calc_types.h"

#include <cstdint>

namespace kv::calc {

std::optional<CalcResult> recogniseIntegerQuestion(const CalcTokens& tokens, std::string_view query);
std::optional<CalcResult> multiplierResult(std::string_view query, double x);
bool isPrime(std::uint64_t n);
std::optional<double> countArrangements(bool combinations, double n, double k);

} // namespace kv::calc
