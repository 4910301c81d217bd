#pragma once
// Questions about a quoted piece of text: its length or word count, the text in another case,
// reversed, trimmed, or its first or last few characters or words.

#include "calculator/calc_types.h"

namespace kv::calc {

std::optional<CalcResult> recogniseTextUtility(std::string_view query);

} // namespace kv::calc
