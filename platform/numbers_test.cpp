/*
 * Checks the number conversions, including the limits of the integer types, and the conversion
 * between wall time and reference seconds. The first test changes the process locale and puts it
 * back at its end.
 */
#include "platform/clock.h"
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kv {
namespace {

TEST(Numbers, FormattingIgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the test holds either way
    EXPECT_EQ(formatDouble(1.5), "1.5");
    EXPECT_EQ(parseDouble("2.25"), 2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, ParsingRejectsPartialText)
{
    EXPECT_EQ(parseDouble("0.1"), 0.1);
    EXPECT_EQ(parseDouble("+3"), 3.0);
    EXPECT_FALSE(parseDouble("1.5x"));
    EXPECT_FALSE(parseDouble(""));
    EXPECT_FALSE(parseDouble(" 1"));
    EXPECT_EQ(parseInt64("-42"), -42);
    // Twenty digits overflow 64 bits: the largest value is 9223372036854775807.
    EXPECT_FALSE(parseInt64("99999999999999999999"));
    EXPECT_EQ(formatDouble(0.1 + 0.2), "0.30000000000000004");
}

TEST(Numbers, CheckedIntegerConversion)
{
    struct Row { double in; bool truncate; std::optional<std::int64_t> out; };
    // The last two rows probe the uneven range: 2^63 is one past the largest value, while -2^63 is
    // the smallest and fits.
    const Row rows[] = {
        {3.0, false, 3},
        {3.5, false, std::nullopt},
        {3.5, true, 3},
        {-3.5, true, -3},
        {std::nan(""), true, std::nullopt},
        {std::numeric_limits<double>::infinity(), true, std::nullopt},
        {9223372036854775808.0, false, std::nullopt},
        {-9223372036854775808.0, false, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(checkedInt64(row.in, row.truncate), row.out) << row.in;
    EXPECT_FALSE(checkedInt32(3e9));
    EXPECT_EQ(checkedInt32(-7.0), -7);
}

TEST(Clock, ReferenceDateRoundTrip)
{
    // Reference second zero lies 978307200 seconds, or 11323 days, after the WallTime epoch.
    const WallTime unixEpochPlus = WallTime{} + std::chrono::seconds(978307200);
    EXPECT_DOUBLE_EQ(toReferenceSeconds(unixEpochPlus), 0.0);
    EXPECT_EQ(fromReferenceSeconds(86400.0), unixEpochPlus + std::chrono::hours(24));
}

} // namespace
} // namespace kv
