#pragma once
// Texts of numbers in results. Always the plain English notation ("." decimal point, ","
// grouping); the user's number style is applied afterwards by CalcNumberFormat.

#include <string>
#include <string_view>

namespace kv::calc {

// Whole numbers up to 2^53 as integers, anything else with ten significant digits.
std::string formatNumber(double x);
// "," between groups of three integer digits; exponent forms are left alone.
std::string groupThousands(std::string_view numeral);
// Two decimals; about four significant digits below 0.01; "0.00" for dust and NaN.
std::string formatAmount(double x);
// "1 day 2 hr 3 min 4 s"
std::string formatDuration(double seconds);
// "5 feet 6 inches"
std::string formatFeetInches(double feet);
// The typed text trimmed and single-spaced, "*" shown as "×" and "/" as "÷".
std::string displayExpression(std::string_view text);

// printf-style "%.<precision>f" and "%.<precision>g" without the C locale.
std::string fixedText(double x, int precision);
std::string generalText(double x, int precision);

} // namespace kv::calc
