#pragma once
// Plain-language recognisers over tokens: conversion phrasings ("how many feet in a mile"),
// bill splitting ("split 120 between 4") and percentage phrases ("15% tip on 80").

#include "calculator/calc_types.h"

namespace kv::calc {

// A pattern element is a literal token or, when empty, a hole that captures one or more tokens.
using CalcTokenPattern = std::vector<std::optional<CalcToken>>;
// Words separated by spaces: "_" is a hole, "%", "/" and "^" operators, anything else a word.
CalcTokenPattern tokenPattern(std::string_view words);
std::optional<std::vector<CalcTokens>> matchTokenPattern(const CalcTokenPattern& pattern, const CalcTokens& tokens);

// Rewrites a conversion phrasing into "amount unit to target"; nothing when none applies.
std::optional<CalcTokens> conversionPhraseRewrite(const CalcTokens& tokens);

bool mentionsBillSplit(const CalcTokens& tokens);
std::optional<CalcResult> recogniseBillSplit(std::string_view query, const CurrencyRates* rates,
                                             const std::optional<std::string>& regionCurrency);

// "average of 2, 4 and 9", "larger of 3 and 7", "gcd of 12 and 18".
std::optional<CalcResult> recogniseAggregatePhrase(const CalcTokens& tokens, std::string_view query);

namespace CalcPercent {
CalcTokens normalisePercentPhrase(const CalcTokens& tokens);
std::optional<std::pair<CalcValue, std::string>> applyPercentAdjustment(const CalcTokens& tokens);
std::optional<CalcResult> recognisePercentQuery(const CalcTokens& tokens, std::string_view query);
} // namespace CalcPercent

} // namespace kv::calc
