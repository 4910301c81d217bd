/*
 * Converts between numbers and text with std::to_chars and std::from_chars, and turns doubles into
 * integers only when they fit. Failure is an empty string or nullopt, not a clamped value;
 * checkedInt32 builds on checkedInt64, so both treat NaN and fractions alike.
 */
#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kv {

std::string formatDouble(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

std::optional<double> parseDouble(std::string_view text)
{
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus but no plus, so one is skipped here; a lone "+" then leaves
    // nothing and is rejected below.
    if (first != last && *first == '+')
        ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text)
{
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> checkedInt64(double value, bool truncate)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double whole = std::trunc(value);
    if (!truncate && whole != value)
        return std::nullopt;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is inclusive because -2^63 fits. This must come before the cast, which is
    // undefined for a value out of range.
    if (whole >= limit || whole < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::optional<std::int32_t> checkedInt32(double value, bool truncate)
{
    auto wide = checkedInt64(value, truncate);
    // 3e9 passes the 64-bit check but is above 2147483647, so it gives nullopt.
    if (!wide || *wide > std::numeric_limits<std::int32_t>::max() || *wide < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return static_cast<std::int32_t>(*wide);
}

} // namespace kv
