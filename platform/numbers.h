#pragma once
// Machine-readable numbers. Qt sets the C locale from the environment, so printf/strtod may
// write "1,5"; these never depend on the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Shortest text that reads back to the same double ("0.1", "1e+300", "5").
std::string formatDouble(double value);
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

// The one way a double becomes an integer: nothing when it is not finite, not integral
// (unless `truncate`), or outside the range of the type.
std::optional<std::int64_t> checkedInt64(double value, bool truncate = false);
std::optional<std::int32_t> checkedInt32(double value, bool truncate = false);

} // namespace kv
