// The memo of the last answer: unchanged keys reuse it; a time answer is evaluated again when
// the minute or the zone changes.
#include "calculator/calc_memo.h"

#include <gtest/gtest.h>

namespace kv::calc {
namespace {

// A clock and zone that a test can move while the memo is in use.
struct MemoClock {
    double now = 1765965600; // Wednesday 17 December 2025, 10:00 UTC
    std::string zone = "Europe/London";
};

// The environment captures the clock by reference, so later changes reach the memo and the clock
// must outlive it.
CalcMemo memoOn(MemoClock& clock)
{
    return CalcMemo({[&clock] { return clock.now; }, [&clock] { return *CalcCalendar::make(clock.zone, "en_GB"); }});
}

// An absent answer and a message both read as "none".
std::string memoDisplay(const std::optional<CalcResult>& r)
{
    return r && r->value() ? r->value()->display : "none";
}

TEST(CalcMemo, ReusesTheAnswerForUnchangedKeys)
{
    MemoClock clock;
    CalcMemo memo = memoOn(clock);
    const CalcNumberFormat english = CalcNumberFormat::english();
    EXPECT_EQ(memoDisplay(memo.evaluate("2 + 3", nullptr, english, "EUR")), "5");
    // A whole hour passes, so a memo that keyed every answer by the minute would evaluate again
    // here.
    clock.now += 3600;
    EXPECT_EQ(memoDisplay(memo.evaluate("2 + 3", nullptr, english, "EUR")), "5");
    EXPECT_EQ(memo.evaluations(), 1); // not a time answer: the clock is no key
    EXPECT_EQ(memoDisplay(memo.evaluate("zzqx", nullptr, english, "EUR")), "none");
    EXPECT_EQ(memoDisplay(memo.evaluate("zzqx", nullptr, english, "EUR")), "none");
    EXPECT_EQ(memo.evaluations(), 2); // an absent answer is remembered too
    // Only the region differs from the call before, which is enough for a third evaluation.
    memo.evaluate("zzqx", nullptr, english, "USD");
    EXPECT_EQ(memo.evaluations(), 3);
}

TEST(CalcMemo, TimeAnswersFollowTheMinuteAndTheZone)
{
    MemoClock clock;
    CalcMemo memo = memoOn(clock);
    const CalcNumberFormat english = CalcNumberFormat::english();
    EXPECT_EQ(memoDisplay(memo.evaluate("time in tokyo", nullptr, english, "EUR")), "19:00");
    clock.now += 30; // same minute
    EXPECT_EQ(memoDisplay(memo.evaluate("time in tokyo", nullptr, english, "EUR")), "19:00");
    EXPECT_EQ(memo.evaluations(), 1);
    // Now 90 seconds after 10:00 UTC, so 10:01:30 and the next minute.
    clock.now += 60;
    EXPECT_EQ(memoDisplay(memo.evaluate("time in tokyo", nullptr, english, "EUR")), "19:01");
    EXPECT_EQ(memo.evaluations(), 2);
    // The clock stands still, so the zone alone causes the next evaluation. 10:01 UTC is 05:01 in
    // New York, the time expected in the expression.
    clock.zone = "America/New_York";
    const auto moved = memo.evaluate("time in tokyo", nullptr, english, "EUR");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->expression, "05:01");
    EXPECT_EQ(memo.evaluations(), 3);
}

TEST(CalcMemo, EachKeyCausesOneFreshEvaluation)
{
    MemoClock clock;
    CalcMemo memo = memoOn(clock);
    const CalcNumberFormat english = CalcNumberFormat::english();
    const CalcNumberFormat comma{U',', U'.', 3, std::nullopt};
    CurrencyRates rates{"USD", {{"USD", 1}, {"EUR", 0.9}}, 100};
    // Differs from `rates` only in the fetch time, which shows that the stamp alone is the key.
    CurrencyRates refreshed = rates;
    refreshed.fetchedAt = 200;
    struct Step {
        const char* query;
        const CurrencyRates* rates;
        const CalcNumberFormat* format;
        std::optional<std::string> region;
        // The running total after the step, not the number of evaluations the step adds.
        int evaluations;
        bool hasValue;
    };
    // The order matters, since each row is compared with the entry left by the row before it. The
    // second row repeats the first and must leave the total at 1.
    const Step steps[] = {
        {"10 usd to eur", &rates, &english, "EUR", 1, true},
        {"10 usd to eur", &rates, &english, "EUR", 1, true},
        {"10 usd to eur", &refreshed, &english, "EUR", 2, true},   // new rates
        {"10 usd to eur", nullptr, &english, "EUR", 3, false},      // rates gone
        {"10 usd to eur", nullptr, &english, std::nullopt, 4, false}, // locale currency
        {"2+2?", nullptr, &english, std::nullopt, 5, true},         // question mark dropped
        {" 2+2?\n", nullptr, &english, std::nullopt, 6, true},     // remembered untrimmed
        {" 2+2?\n", nullptr, &comma, std::nullopt, 7, true},       // number format
        {"?", nullptr, &comma, std::nullopt, 8, false},
    };
    for (const Step& step : steps) {
        const auto answer = memo.evaluate(step.query, step.rates, *step.format, step.region);
        EXPECT_EQ(memo.evaluations(), step.evaluations) << step.query;
        EXPECT_EQ(answer && answer->value(), step.hasValue) << step.query;
    }
    // This query was answered in the sixth row, but the memo holds one entry and has since moved
    // on, so it is evaluated afresh.
    EXPECT_EQ(memoDisplay(memo.evaluate("2+2?", nullptr, english, std::nullopt)), "4");
}

} // namespace
} // namespace kv::calc
