// ISO 8601 and Unix timestamp readers.
#include "calculator/timestamps.h"

#include <gtest/gtest.h>

namespace kv::calc {
namespace {

TEST(Timestamps, IsoDates)
{
    // The cases below are written relative to this instant, so an offset or a fraction shows up as
    // a plain difference from it.
    const double base = 1709649000; // 2024-03-05T14:30:00Z
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // A positive offset makes the instant earlier and a negative one makes it later. Nine fraction
    // digits are accepted and ten refused, and 29 February passes in 2024 while the 30th does not.
    // Hour 24 and second 60 are refused, not carried over.
    const Case cases[] = {
        {"2024-03-05T14:30:00Z", base},
        {"2024-03-05t14:30:00z", base},
        {"2024-03-05T14:30:00+05:30", base - 5.5 * 3600},
        {"2024-03-05T14:30:00-01:00", base + 3600},
        {"2024-03-05T14:30:00.5Z", base + 0.5},
        {"2024-03-05T14:30:00.123456789Z", base + 0.123456789},
        {"2024-03-05T14:30:00.1234567890Z", std::nullopt},
        {"2024-03-05 14:30:00Z", std::nullopt},
        {"2024-03-05T14:30Z", std::nullopt},
        {"2024-03-05T14:30:00", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2023-13-01T00:00:00Z", std::nullopt},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2024-03-05T24:00:00Z", std::nullopt},
        {"2024-03-05T14:30:60Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"2024-03-05T14:30:00+24:00", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = CalcTimestamps::isoDate(c.text);
        // Stops the test on a mismatch, so the comparison below never reads an empty expected
        // value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            // Doubles of this size are about 2.4e-7 apart, so a nine-digit fraction cannot be
            // compared exactly.
            EXPECT_NEAR(*got, *c.want, 1e-6) << c.text;
        }
    }
    EXPECT_TRUE(CalcTimestamps::looksLikeISODate("2024-03-05T14:30:00Z"));
    // The screen looks at length and one letter, so nonsense of the right shape passes and is left
    // to the full reading.
    EXPECT_TRUE(CalcTimestamps::looksLikeISODate("xxxxxxxxxxtxxxxxxxxx"));
    EXPECT_FALSE(CalcTimestamps::looksLikeISODate("2024-03-05T14:30Z"));
}

TEST(Timestamps, UnixPhrases)
{
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Milliseconds are divided by 1000, so 1700000000 of them are 1700000 seconds. The last second
    // below the upper limit is accepted and the limit itself is not. "sec" and a capitalised
    // "Unix" are not recognised.
    const Case cases[] = {
        {"unix 1700000000", 1700000000},
        {"1700000000 unix", 1700000000},
        {"unix 1700000000000 ms", 1700000000},
        {"timestamp 1700000000 seconds", 1700000000},
        {"1700000000 timestamp milliseconds", 1700000},
        {"unix 1700000000 sec", std::nullopt},
        {"unix", std::nullopt},
        {"unix time is 1700000000", std::nullopt},
        {"unix inf", std::nullopt},
        {"unix nan", std::nullopt},
        {"unix -62135596800", -62135596800.0},
        {"unix 253402300800", std::nullopt},
        {"unix 253402300799", 253402300799.0},
        {"Unix 5", std::nullopt},
        {"5 6", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = CalcTimestamps::unixDate(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
        }
    }
}

TEST(Timestamps, UnitFactors)
{
    for (const char* p : {"unix", "timestamp", "unix timestamp", "unix s", "unix seconds"})
        EXPECT_EQ(CalcTimestamps::unitFactor(p), 1.0) << p;
    for (const char* p : {"unix ms", "unix milliseconds", "timestamp ms", "timestamp milliseconds"})
        EXPECT_EQ(CalcTimestamps::unitFactor(p), 1000.0) << p;
    // "timestamp seconds" has no factor even though unixDate accepts "seconds" after a number.
    for (const char* p : {"timestamp seconds", "unix timestamp ms", "", "ms"})
        EXPECT_FALSE(CalcTimestamps::unitFactor(p).has_value()) << p;
}

} // namespace
} // namespace kv::calc
