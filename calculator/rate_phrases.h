#pragma once
// Rates and durations in words: transfer times ("download 4 GB at 50 Mbps"), speed-ups
// ("2 hours at 1.5x"), a rate restated per another time ("60 mph is what per minute") and the
// total of a rate over a time ("$25/h for 8 hours").

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> ratePhraseAnswer(const CalcTokens& tokens, std::string_view query);

} // namespace kv::calc
