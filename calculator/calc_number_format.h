#pragma once
// Rewriting numbers between the user's number style and the canonical form ("." decimal
// point, "," grouping and argument separator) that the engine reads and writes.

#include "core/calc_number_format.h"
#include "settings/values/calc_settings_types.h"
#include "calculator/calc_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv::calc {

using kv::CalcNumberFormat;

// A query typed in `format` into canonical form; nothing when a number does not read in it.
std::optional<std::string> normalize(const CalcNumberFormat& format, std::string_view text);
// A canonical text in `format`; `isExpression` also turns argument commas into ";" where ","
// is the decimal separator.
std::string apply(const CalcNumberFormat& format, std::string_view text, bool isExpression);
// The expression, display and copy texts of a result in `format`; messages and badges stay.
CalcResult applyToResult(const CalcNumberFormat& format, const CalcResult& result);

// "System" or "English", as the settings window lists the styles.
std::string calcNumberStyleTitle(CalcNumberStyle style);

} // namespace kv::calc
