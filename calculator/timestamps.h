#pragma once
// Machine timestamps in date phrases: ISO 8601 date-times with a zone designator and Unix
// seconds or milliseconds. Instants are seconds since 1970-01-01T00:00:00Z.

#include <optional>
#include <string_view>

namespace kv::calc::CalcTimestamps {

std::optional<double> isoDate(std::string_view text);
// A cheap screen before the full ISO reading: at least 20 bytes with a "T" at offset 10.
bool looksLikeISODate(std::string_view text);
std::optional<double> unixDate(std::string_view text);
// Output units per second of a phrase such as "unix" (1) or "unix ms" (1000).
std::optional<double> unitFactor(std::string_view phrase);

} // namespace kv::calc::CalcTimestamps
