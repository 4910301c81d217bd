// The calendar layer (zones from the system tzdata, wall times around daylight-saving
// changes, week rules) and the formatter cache.
#include "calculator/calc_calendar.h"
#include "calculator/date_formatters.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kv::calc {
namespace {

// Seconds since 1970 in UTC, the unit the calendar works in: utc(1970, 1, 2, 1) is 1 * 86400 +
// 3600 = 90000. The sums are whole seconds, which a double holds exactly, so the tests can compare
// with EXPECT_EQ.
double utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0)
{
    const auto days = std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    return double(days.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

// The en_GB default matters to callers: the withZone check below expects that locale back.
CalcCalendar calendarIn(const char* zone, const char* locale = "en_GB")
{
    auto cal = CalcCalendar::make(zone, locale);
    EXPECT_TRUE(cal.has_value()) << zone;
    return *cal;
}

TEST(DateCalendar, LondonSpringGapMovesToTheNextExistingTime)
{
    const CalcCalendar london = calendarIn("Europe/London");
    // 2025-03-30: clocks go from 01:00 GMT to 02:00 BST.
    EXPECT_EQ(london.makeDate(2025, 3, 30, 0, 30), utc(2025, 3, 30, 0, 30));
    EXPECT_EQ(london.makeDate(2025, 3, 30, 1, 30), utc(2025, 3, 30, 1, 0)); // skipped: 02:00 BST
    EXPECT_EQ(london.makeDate(2025, 3, 30, 2, 30), utc(2025, 3, 30, 1, 30));
    const double day = *london.startOfDay(utc(2025, 3, 30, 12));
    // settingTime answers with a time even inside the gap. parseMoment compares the parts that
    // come back with the ones it asked for, and so turns such a phrase down.
    const auto skipped = london.settingTime(day, 1, 30, 0);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(london.parts(*skipped).hour, 2); // the caller sees that 01:30 does not exist
    // The offset is looked up for a UTC instant, and the instant of the change itself, 01:00 UTC,
    // already has the new offset.
    EXPECT_EQ(london.offsetFromUtc(utc(2025, 3, 30, 0, 59)), 0);
    EXPECT_EQ(london.offsetFromUtc(utc(2025, 3, 30, 1, 0)), 3600);
    // The day is 23 hours long.
    const auto next = london.adding(CalcComponent::day, 1, day);
    ASSERT_TRUE(next);
    // Adding a day is a calendar step from midnight to midnight, not 86400 seconds, and
    // dayDifference counts it as one day in spite of the missing hour.
    EXPECT_EQ(*next - day, 23 * 3600);
    EXPECT_EQ(london.dayDifference(day, *next), 1);
}

TEST(DateCalendar, LondonAutumnOverlapTakesTheFirstTime)
{
    const CalcCalendar london = calendarIn("Europe/London");
    // 2025-10-26: 01:00 to 02:00 happens twice, first in BST then in GMT.
    EXPECT_EQ(london.makeDate(2025, 10, 26, 1, 30), utc(2025, 10, 26, 0, 30));
    const double day = *london.startOfDay(utc(2025, 10, 26, 12));
    // Midnight on the 26th is still BST, one hour ahead, so in UTC it falls at 23:00 on the 25th.
    EXPECT_EQ(day, utc(2025, 10, 25, 23, 0));
    const auto next = london.adding(CalcComponent::day, 1, day);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next - day, 25 * 3600);
    // Half past one comes round again an hour after 00:30 UTC. Hour and minute read the same on
    // both passes, so the instant is what tells them apart.
    const CalcDateParts second = london.parts(utc(2025, 10, 26, 1, 30));
    EXPECT_EQ(second.hour, 1);
    EXPECT_EQ(second.minute, 30);
}

TEST(DateCalendar, WeekRulesFollowTheLocale)
{
    const CalcCalendar us = calendarIn("UTC", "en_US");
    const CalcCalendar gb = calendarIn("UTC", "en_GB");
    // Weekdays count from Sunday = 1, so en_US weeks start on Sunday and en_GB weeks on Monday.
    // The minimum is how many days of a week must lie in the new year for it to be week 1.
    EXPECT_EQ(us.firstWeekday(), 1);
    EXPECT_EQ(us.minimumDaysInFirstWeek(), 1);
    EXPECT_EQ(gb.firstWeekday(), 2);
    EXPECT_EQ(gb.minimumDaysInFirstWeek(), 4);
    // 2027-01-01 is a Friday: week 1 in the US, week 53 of 2026 under the ISO rules of en_GB.
    EXPECT_EQ(us.parts(utc(2027, 1, 1)).weekOfYear, 1);
    // Monday 28 December to Sunday 3 January has three days in 2027, one short of the four needed,
    // so the week stays with 2026. The week number has to be read with yearForWeekOfYear, not with
    // the calendar year.
    EXPECT_EQ(gb.parts(utc(2027, 1, 1)).weekOfYear, 53);
    EXPECT_EQ(gb.parts(utc(2027, 1, 1)).yearForWeekOfYear, 2026);
    EXPECT_EQ(gb.parts(utc(2027, 1, 1)).weekday, 6);
    // Week 12 of 2027 starts on Monday 22 March in en_GB, on Sunday 14 March in en_US.
    EXPECT_EQ(gb.startOfWeek(2027, 12), utc(2027, 3, 22));
    // Week 1 of en_US holds 1 January and so starts on Sunday 27 December 2026; eleven weeks on is
    // 14 March. In en_GB week 1 starts on Monday 4 January, which leads to 22 March.
    EXPECT_EQ(us.startOfWeek(2027, 12), utc(2027, 3, 14));
    // Under the en_GB rules 2027 has 52 weeks. A number past the last week gives nothing instead
    // of running on into 2028.
    EXPECT_FALSE(gb.startOfWeek(2027, 53).has_value());
    const auto week = gb.interval(CalcComponent::weekOfYear, utc(2026, 12, 16, 15));
    ASSERT_TRUE(week);
    EXPECT_EQ(week->start, utc(2026, 12, 14));
    // The end is exclusive: it is the midnight that starts the following Monday.
    EXPECT_EQ(week->end, utc(2026, 12, 21));
}

TEST(DateCalendar, ArithmeticAndRanges)
{
    const CalcCalendar cal = calendarIn("America/New_York");
    const double jan31 = *cal.makeDate(2025, 1, 31);
    const auto feb = cal.adding(CalcComponent::month, 1, jan31);
    ASSERT_TRUE(feb);
    // February 2025 has no 31st, so adding a month stops at its last day. makeDate, in contrast,
    // refuses a day that does not exist.
    EXPECT_EQ(cal.parts(*feb).day, 28);
    EXPECT_FALSE(cal.makeDate(2025, 4, 31).has_value());
    EXPECT_FALSE(cal.makeDate(2023, 2, 29).has_value());
    EXPECT_TRUE(cal.makeDate(2024, 2, 29).has_value());
    EXPECT_FALSE(cal.makeDate(2024, 13, 1).has_value());
    // Dates count here, not hours: 364 days and 2 hours pass, yet 1 January and 31 December of a
    // leap year are 365 days apart.
    EXPECT_EQ(cal.dayDifference(*cal.makeDate(2024, 1, 1, 23), *cal.makeDate(2024, 12, 31, 1)), 365);
    EXPECT_EQ(cal.dayDifference(*cal.makeDate(2024, 3, 1), *cal.makeDate(2024, 2, 1)), -29);
    // Years count once complete, and the 36th would be reached on 12 May 2026, one day later.
    EXPECT_EQ(cal.difference(CalcComponent::year, *cal.makeDate(1990, 5, 12), *cal.makeDate(2026, 5, 11)), 35);
    const auto year = cal.interval(CalcComponent::year, *cal.makeDate(2024, 7, 4, 12));
    ASSERT_TRUE(year);
    EXPECT_EQ(year->start, *cal.makeDate(2024, 1, 1));
    EXPECT_EQ(year->end, *cal.makeDate(2025, 1, 1));
    EXPECT_EQ(cal.makeDate(9999, 12, 31).has_value(), true);
    EXPECT_EQ(cal.parts(*cal.makeDate(1, 1, 1)).year, 1);
}

TEST(DateCalendar, ZonesComeFromTzdataAndFixedOffsets)
{
    // Rules changed after ICU 72's built-in data (tz 2022e): Mexico dropped daylight saving in
    // October 2022, Kazakhstan moved to one zone at +05 in March 2024. The system's tzdata wins.
    EXPECT_EQ(calendarIn("America/Mexico_City").offsetFromUtc(utc(2025, 7, 1)), -6 * 3600);
    EXPECT_EQ(calendarIn("Asia/Almaty").offsetFromUtc(utc(2025, 7, 1)), 5 * 3600);
    EXPECT_EQ(calendarIn("Asia/Almaty").parts(utc(2025, 7, 1, 12)).hour, 17);
    EXPECT_FALSE(CalcCalendar::make("Mars/Olympus").has_value());
    EXPECT_FALSE(CalcCalendar::make("").has_value());
    const CalcCalendar kolkata = calendarIn("Asia/Kolkata");
    EXPECT_EQ(kolkata.offsetFromUtc(utc(2025, 1, 1)), 19800);
    const CalcCalendar fixed = calendarIn("GMT+0545");
    // The digits after the sign are hours and minutes: 5 * 3600 + 45 * 60 = 20700. Two digits, as
    // in GMT-03, are hours alone.
    EXPECT_EQ(fixed.offsetFromUtc(utc(2025, 1, 1)), 20700);
    EXPECT_EQ(calendarIn("GMT-03").offsetFromUtc(utc(2025, 1, 1)), -10800);
    // Kyiv exists in current tzdata; the rules follow the system files.
    EXPECT_TRUE(CalcCalendar::make("Europe/Kyiv").has_value());
    const auto moved = kolkata.withZone("Asia/Tokyo");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->zoneId(), "Asia/Tokyo");
    EXPECT_EQ(moved->locale(), "en_GB");
}

TEST(DateFormatterCache, FormatsPatternsAndTemplates)
{
    const CalcCalendar gb = calendarIn("Europe/London", "en_GB");
    const CalcCalendar us = calendarIn("America/New_York", "en_US");
    // Early March is before summer time starts in both zones, so London shows 14:05 and New York,
    // five hours behind, 9:05.
    const double t = utc(2026, 3, 3, 14, 5, 30);
    using L = CalcDateLayout;
    EXPECT_EQ(CalcDateFormatters::string(t, gb, L::pattern("EEEE, d MMMM, yyyy")), "Tuesday, 3 March, 2026");
    EXPECT_EQ(CalcDateFormatters::string(t, gb, L::skeleton("jmm")), "14:05");
    EXPECT_EQ(CalcDateFormatters::string(t, gb, L::skeleton("jmmss")), "14:05:30");
    EXPECT_EQ(CalcDateFormatters::string(t, us, L::skeleton("jmm")), "9:05 AM"); // ordinary space
    // A pattern is used as written, so its U+202F survives; the swap to an ordinary space belongs
    // to templates.
    EXPECT_EQ(CalcDateFormatters::string(t, us, L::pattern("h:mm\u202Fa")), "9:05\u202FAM");
    // The zone argument overrides the calendar's zone: 14:05:30 plus 5:30 is 19:35:30.
    EXPECT_EQ(CalcDateFormatters::string(t, gb, L::pattern("yyyy-MM-dd'T'HH:mm:ssxxx"), "Asia/Kolkata"),
        "2026-03-03T19:35:30+05:30");
    const auto none = CalcCalendar::make("UTC", "");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->localeOrDefault(), "en_US");
    EXPECT_EQ(CalcDateFormatters::string(t, *none, L::skeleton("jmm")), "2:05 PM");
}

TEST(DateFormatterCache, OneFormatterPerKeyAndEmptiedAt64)
{
    // The cache is shared by the whole process, so tests run earlier may have filled it.
    // clearCache does not reset createdCount, hence the differences from `before`.
    CalcDateFormatters::clearCache();
    const CalcCalendar gb = calendarIn("Europe/London", "en_GB");
    const CalcCalendar us = calendarIn("Europe/London", "en_US");
    const double t = utc(2026, 1, 1);
    const std::size_t before = CalcDateFormatters::createdCount();
    CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("EEEE"));
    CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("EEEE"));
    EXPECT_EQ(CalcDateFormatters::createdCount() - before, 1u);
    CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("EEEE"), "Asia/Tokyo"); // zone
    CalcDateFormatters::string(t, us, CalcDateLayout::pattern("EEEE"));              // locale and hour cycle
    CalcDateFormatters::string(t, gb, CalcDateLayout::skeleton("EEEE"));             // template, same text
    EXPECT_EQ(CalcDateFormatters::createdCount() - before, 4u);
    EXPECT_EQ(CalcDateFormatters::cachedCount(), 4u);

    CalcDateFormatters::clearCache();
    // The quoted number is literal text that makes 64 distinct keys, exactly the capacity, so
    // nothing is emptied yet.
    for (int i = 0; i < 64; ++i)
        CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("d '" + std::to_string(i) + "'"));
    EXPECT_EQ(CalcDateFormatters::cachedCount(), 64u);
    const std::size_t full = CalcDateFormatters::createdCount();
    CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("d '0'"));
    EXPECT_EQ(CalcDateFormatters::createdCount(), full); // still cached
    EXPECT_EQ(CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("d 'new'")), "1 new");
    EXPECT_EQ(CalcDateFormatters::cachedCount(), 1u); // emptied, then the 65th stored
    CalcDateFormatters::string(t, gb, CalcDateLayout::pattern("d '0'"));
    // The two builds since `full` are 'new' and '0', whose first formatter went when the cache was
    // emptied.
    EXPECT_EQ(CalcDateFormatters::createdCount(), full + 2); // made again
    EXPECT_EQ(CalcDateFormatters::cachedCount(), 2u);
}

} // namespace
} // namespace kv::calc
