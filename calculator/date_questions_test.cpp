// Date phrases and questions at a pinned instant, zone and locale: the worked examples of
// each phrase, the moment parser's pieces, and the road through the whole evaluator.
#include "calculator/date_formatters.h"
#include "calculator/date_phrases.h"
#include "calculator/date_questions.h"
#include "calculator/date_recognisers.h"
#include "calculator/evaluate_query.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kv::calc {
namespace {

// Day number since 1970 times 86400, plus the time of day, all in UTC. The pinned instant is day
// 20439, so 20439 * 86400 + 36000 = 1765965600, the number the timestamp tests expect back. London
// is an hour ahead in summer, so utcAt(2025, 5, 1, 12) is 13:00 there.
double utcAt(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0)
{
    const auto days = std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    return double(days.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

// Wednesday 17 December 2025, 10:00:00 in London (GMT).
const double pinnedNow = utcAt(2025, 12, 17, 10);

// Needs Europe/London to be a known zone where the tests run, since the result of make is
// dereferenced at once. The locale affects how answers are written, such as 14:05 against 2:05 PM.
CalcCalendar london(const char* locale = "en_GB")
{
    return *CalcCalendar::make("Europe/London", locale);
}

// The texts of an answer, flattened for comparison; an absent badge becomes an empty string.
struct Shown {
    std::string display, copy, source, target;
};

// Gives nothing both when there is no answer and when the answer holds no value, so the refusal
// checks below accept either case.
std::optional<Shown> shown(const std::optional<CalcResult>& r)
{
    if (!r || !r->value())
        return std::nullopt;
    return Shown{r->value()->display, r->value()->copyText, r->sourceBadge.value_or(""), r->targetBadge.value_or("")};
}

// Goes straight to the date-question recogniser, so a refusal here does not mean the calculator
// has no answer: "today" is refused here but answered by recogniseDayWord. The default calendar is
// a temporary that lives until the calling expression ends, and Shown holds copies, so nothing
// refers to it later.
std::optional<Shown> ask(std::string_view q, double now = pinnedNow, const CalcCalendar& cal = london())
{
    return shown(recogniseDateQuestion(q, now, cal));
}

// The pattern follows hasTime, so the expected text checks that flag as well as the instant: "12
// am" must print 2025-12-17 00:00, while a plain date prints no clock time.
std::string dayOf(const std::optional<CalcDateTime::Moment>& m, const CalcCalendar& cal = london())
{
    if (!m)
        return "none";
    return CalcDateFormatters::string(m->date, cal, CalcDateLayout::pattern(m->hasTime ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd"));
}

TEST(DatePhrases, Tokens)
{
    using V = std::vector<std::string>;
    // Digits and letters are split apart, ordinal endings and filler words such as "the" and "of"
    // vanish, and a numeric date with hyphens stays whole although a hyphen between words becomes
    // a token.
    EXPECT_EQ(phraseTokens("5pm"), (V{"5", "pm"}));
    EXPECT_EQ(phraseTokens("10:30am"), (V{"10:30", "am"}));
    EXPECT_EQ(phraseTokens("march5th"), (V{"march", "5"}));
    EXPECT_EQ(phraseTokens("2024-03-14"), (V{"2024-03-14"}));
    EXPECT_EQ(phraseTokens("mid-march"), (V{"mid", "-", "march"}));
    EXPECT_EQ(phraseTokens("the 5th of march"), (V{"5", "march"}));
}

TEST(DatePhrases, OneTwoAndThreeTokenMoments)
{
    const CalcCalendar cal = london();
    // A Friday, so that asking for "friday" on the day itself is covered: the bare name means
    // today, "next" is seven days on and "last" seven days back.
    const double fridayTen = utcAt(2025, 12, 19, 10);
    struct Case {
        const char* text;
        double now;
        MomentBias bias;
        const char* want;
    };
    // The bias settles phrases that leave the year, week or day open. With upcoming, "5 pm" asked
    // at 18:00 moves to tomorrow; with past, "friday" asked on Wednesday 17 December goes back to
    // the 12th; asWritten keeps 5 March in the current year although it has gone by.
    const auto up = MomentBias::upcoming, past = MomentBias::past, as = MomentBias::asWritten;
    // Slashes read month first and dots day first, so 3/14 is a date and 14/3 is not. Two-digit
    // years turn over between 68 (2068) and 69 (1969). A month name means its first day and still
    // counts as current throughout that day: "may" rolls to 2026 on 2 May, not on 1 May. "Next
    // month" from 31 January is clamped to 28 February. A clock time equal to now counts as gone,
    // so "noon" asked at noon is tomorrow.
    const Case cases[] = {
        {"the 5th of march", pinnedNow, as, "2025-03-05"},
        {"5pm", pinnedNow, up, "2025-12-17 17:00"},
        {"5 pm", utcAt(2025, 12, 17, 18), up, "2025-12-18 17:00"},
        {"12 am", pinnedNow, as, "2025-12-17 00:00"},
        {"12 pm", pinnedNow, as, "2025-12-17 12:00"},
        {"13 pm", pinnedNow, as, "none"},
        {"0 am", pinnedNow, as, "none"},
        {"friday", fridayTen, up, "2025-12-19"},
        {"next friday", fridayTen, up, "2025-12-26"},
        {"last friday", fridayTen, up, "2025-12-12"},
        {"friday", pinnedNow, past, "2025-12-12"},
        {"march", utcAt(2025, 5, 10), up, "2026-03-01"},
        {"may", utcAt(2025, 5, 1, 12), up, "2025-05-01"},
        {"may", utcAt(2025, 5, 2, 12), up, "2026-05-01"},
        {"next month", utcAt(2025, 1, 31, 12), up, "2025-02-28"},
        {"3/14", pinnedNow, as, "2025-03-14"},
        {"14/3", pinnedNow, as, "none"},
        {"14.3.24", pinnedNow, as, "2024-03-14"},
        {"14.3.2024", pinnedNow, as, "2024-03-14"},
        {"14.3.202", pinnedNow, as, "none"},
        {"2024-03-14", pinnedNow, as, "2024-03-14"},
        {"24-03-14", pinnedNow, as, "none"},
        {"3/14/69", pinnedNow, as, "1969-03-14"},
        {"3/14/68", pinnedNow, as, "2068-03-14"},
        {"31 april", pinnedNow, as, "none"},
        {"feb 30", pinnedNow, as, "none"},
        {"2023-02-29", pinnedNow, as, "none"},
        {"noon", utcAt(2025, 12, 17, 12), up, "2025-12-18 12:00"},
        {"10:75", pinnedNow, as, "none"},
        {"25:00", pinnedNow, as, "none"},
        {"5 march 2024", pinnedNow, as, "2024-03-05"},
        {"march 5 99", pinnedNow, as, "1999-03-05"},
        {"tomorrow", pinnedNow, as, "2025-12-18"},
        {"now", pinnedNow, as, "2025-12-17 10:00"},
    };
    // The phrase is added to a failure message, as the rows share one line of code.
    for (const auto& c : cases)
        EXPECT_EQ(dayOf(parseMoment(c.text, c.now, cal, c.bias), cal), c.want) << c.text;
}

TEST(DatePhrases, MomentParserSteps)
{
    const CalcCalendar cal = london();
    // At 10:00 on a Friday "friday at 9am" has already passed, so upcoming moves it a week on to
    // 26 December while asWritten keeps it on the 19th.
    const double fridayTen = utcAt(2025, 12, 19, 10);
    struct Case {
        const char* text;
        double now;
        MomentBias bias;
        const char* want;
    };
    const auto up = MomentBias::upcoming, as = MomentBias::asWritten;
    // Boundary phrases shift the period first and then take its edge: "end of next month" on 31
    // January is 28 February. A holiday takes a trailing year, but 1500 is refused. A date joined
    // to a time by "at" fails as a whole if the time is invalid. On 30 March 2025 the clocks jump
    // from 01:00 to 02:00, so 1:30 names no instant and gives none, while 2:30 exists.
    const Case cases[] = {
        {"2025-12-18t09:00:00z", pinnedNow, as, "2025-12-18 09:00"},
        {"end of month", pinnedNow, as, "2025-12-31"},
        {"start of year", pinnedNow, as, "2025-01-01"},
        {"end of this year", pinnedNow, as, "2025-12-31"},
        {"end of next month", utcAt(2025, 1, 31, 12), as, "2025-02-28"},
        {"end of the the month", pinnedNow, as, "2025-12-31"},
        {"start of next year", utcAt(2025, 12, 31, 12), as, "2026-01-01"},
        {"new year's day 2030", pinnedNow, as, "2030-01-01"},
        {"new years day 2030", pinnedNow, as, "2030-01-01"},
        {"christmas 1500", pinnedNow, as, "none"},
        {"christmas", utcAt(2025, 12, 26, 12), up, "2026-12-25"},
        {"christmas at 6pm", pinnedNow, as, "2025-12-25 18:00"},
        {"tomorrow at noon", pinnedNow, as, "2025-12-18 12:00"},
        {"friday at 9am", fridayTen, up, "2025-12-26 09:00"},
        {"friday at 9am", fridayTen, as, "2025-12-19 09:00"},
        {"monday at 25:00", pinnedNow, as, "none"},
        {"march at 9am", pinnedNow, as, "2025-03-01 09:00"},
        {"today at 1:30am", utcAt(2025, 3, 30, 12), as, "none"}, // London skips 01:00 to 02:00
        {"today at 2:30am", utcAt(2025, 3, 30, 12), as, "2025-03-30 02:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dayOf(parseMoment(c.text, c.now, cal, c.bias), cal), c.want) << c.text;
}

TEST(DatePhrases, Durations)
{
    // Weeks turn into days, 2 * 7 = 14, but the parts stay separate and in the order written, so
    // each can be applied in turn.
    const auto two = parseDurationPhrases("2 weeks 3 days");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].count, 14);
    EXPECT_EQ((*two)[1].count, 3);
    const auto hours = parseDurationPhrases("1.5 hours");
    ASSERT_TRUE(hours);
    // Hours and minutes are held in seconds: 1.5 * 3600 = 5400, the same count as 90 minutes
    // below. The subDay flag tells them apart from day counts.
    EXPECT_EQ(hours->front().count, 5400);
    EXPECT_TRUE(hours->front().subDay);
    EXPECT_EQ(parseDurationPhrases("90 min")->front().count, 5400);
    // Business days keep their own flag rather than becoming plain days, because weekends have to
    // be stepped over when they are applied.
    for (const char* text : {"3 business days", "3 businessdays", "3 workdays"}) {
        const auto b = parseDurationPhrases(text);
        ASSERT_TRUE(b) << text;
        EXPECT_TRUE(b->front().businessDays) << text;
        EXPECT_EQ(b->front().count, 3) << text;
    }
    // Months and years keep their own component, since their length in days varies; a week does
    // not, so it is stored as days.
    EXPECT_EQ(parseDurationPhrases("2 mo")->front().component, CalcComponent::month);
    EXPECT_EQ(parseDurationPhrases("1 yr")->front().component, CalcComponent::year);
    EXPECT_EQ(parseDurationPhrases("1 week")->front().component, CalcComponent::day);
    // The whole phrase must parse: a number without a unit, a unit without a number, or a leftover
    // number refuses it. Fractions are refused for days, years and seconds, though 1.5 hours is
    // fine, and a decimal comma is not read.
    for (const char* text : {"1.5 days", "1.5 years", "1.5 seconds", "5", "days", "5 days 3", "", "1,5 hours"})
        EXPECT_FALSE(parseDurationPhrases(text).has_value()) << text;
    EXPECT_FALSE(parseDurUnit("until").has_value());
    EXPECT_EQ(parseDurUnit("per hour")->singular, "hour");
    EXPECT_FALSE(parseDurUnit("").has_value());
}

TEST(DatePhrases, RangesWorkdaysAndCues)
{
    // The connector decides whether the last day counts: "through" makes the range inclusive,
    // "and" and "to" do not. This is what later turns 1 to 3 March into two days or three.
    const auto r = splitRange("between monday and friday", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, "monday");
    EXPECT_FALSE(r->inclusive);
    EXPECT_TRUE(splitRange("from monday through friday", false)->inclusive);
    EXPECT_TRUE(splitRange("monday through friday", false)->inclusive);
    EXPECT_FALSE(splitRange("monday to friday", false)->inclusive);
    // A second connector leaves it unclear where the range ends, so the split is refused rather
    // than guessed.
    EXPECT_FALSE(splitRange("monday to tuesday to friday", false).has_value());
    EXPECT_FALSE(splitRange("hours to friday", true).has_value());
    // A boundary phrase needs the word "of", and a week is not among the periods it knows.
    EXPECT_FALSE(parseBoundaryPhrase("end of week").has_value());
    EXPECT_FALSE(parseBoundaryPhrase("end month").has_value());

    const CalcCalendar cal = london();
    const double monday = utcAt(2025, 12, 15), friday = utcAt(2025, 12, 19), saturday = utcAt(2025, 12, 20);
    // The start day counts and the end day does not: Monday 15 to Friday 19 December covers the
    // 15th, 16th, 17th and 18th.
    EXPECT_EQ(countWorkdays(monday, friday, cal), 4);
    // Pins which end is left out. Saturday and Sunday add nothing, and the 0 shows that the
    // closing Monday is not counted.
    EXPECT_EQ(countWorkdays(saturday, utcAt(2025, 12, 22), cal), 0);
    // Reversed ends give the same count with a minus sign.
    EXPECT_EQ(countWorkdays(friday, monday, cal), -4);
    EXPECT_EQ(countWorkdays(friday, friday, cal), 0);
    // Spans of up to 10000 days are counted; one day more gives no answer instead of a number.
    EXPECT_TRUE(countWorkdays(monday, monday + 10000 * 86400.0, cal).has_value());
    EXPECT_FALSE(countWorkdays(monday, monday + 10001 * 86400.0, cal).has_value());

    using namespace DateCue;
    // The cues are bits compared as a whole mask, so an extra bit fails as surely as a missing
    // one. Here "from" belongs to "from now" and must not raise range, whereas in "from 3 to 5" it
    // does.
    EXPECT_EQ(scanDateCues("3 days from now"), digit | offset | dateLike);
    EXPECT_EQ(scanDateCues("from 3 to 5"), digit | range);
    EXPECT_EQ(scanDateCues("now to iso"), dateLike | range | format);
    EXPECT_EQ(scanDateCues("5 p.m."), digit | dateLike | dotted | normalise);
    EXPECT_EQ(scanDateCues("march"), dateLike | dotted);
    EXPECT_EQ(scanDateCues("friday"), dateLike);
    // Rewrites spellings into the forms the parser reads: the dots go from "a.m." and "previous"
    // becomes "last".
    EXPECT_EQ(normaliseDateWords("5 a.m. previous friday"), "5 am last friday");
    const auto split = splitDateOffset("today + 3 days");
    EXPECT_EQ(split.base, "today");
    EXPECT_EQ(split.sign, '+');
    EXPECT_EQ(split.rest, "3 days");
    // The sign must stand between spaces; without them the text is not split.
    EXPECT_FALSE(splitDateOffset("today+3 days").sign.has_value());
}

TEST(DatePhrases, DifferenceTextsAndShapes)
{
    const CalcCalendar cal = london();
    using CalcDateTime::Moment;
    // Both moments are without a time, so their difference is worded in days; the timed pair
    // further down gives hours and minutes.
    const Moment a{utcAt(2025, 12, 17), false}, b{utcAt(2025, 12, 18), false};
    EXPECT_EQ(differenceText(a, b, cal).display, "1 day");
    EXPECT_EQ(differenceText(b, a, cal).display, "-1 day");
    const Moment nine{utcAt(2025, 12, 17, 9), true}, half{utcAt(2025, 12, 17, 10, 30), true};
    EXPECT_EQ(differenceText(nine, half, cal).display, "1 hr 30 min");
    // Halfway between 09:00 and 10:00 is 09:30, and since the moments carry a time the answer
    // shows one.
    const auto mid = midpointAnswer(nine, Moment{utcAt(2025, 12, 17, 10), true}, "x", pinnedNow, cal);
    ASSERT_TRUE(mid && mid->value());
    EXPECT_EQ(mid->value()->display, "17 December at 09:30");
    EXPECT_TRUE(isCalendarDate("5 march 2024"));
    EXPECT_TRUE(isCalendarDate("14.3.24"));
    EXPECT_FALSE(isCalendarDate("5 6"));
    EXPECT_TRUE(isTimeOnlyPhrase("10pm"));
    EXPECT_TRUE(isTimeOnlyPhrase("25:00")); // the hour is not bounded here
    EXPECT_FALSE(isTimeOnlyPhrase("monday"));
    // The year comes back as the second half of the pair; 999 is refused as a year.
    EXPECT_EQ(parseHolidayYear("christmas 2030")->second, 2030);
    EXPECT_FALSE(parseHolidayYear("christmas 999").has_value());
    // When looking back, the earlier moment is the source and now is the target.
    const auto since = ask("days since monday");
    ASSERT_TRUE(since);
    EXPECT_EQ(since->source, "Monday, 15 December");
    EXPECT_EQ(since->target, "Wednesday, 17 December");
}

TEST(DateQuestions, MomentsAndGating)
{
    const auto next = ask("next friday");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->display, "19 December"); // "next" is one to seven days ahead
    EXPECT_EQ(next->source, "Wednesday, 17 December");
    EXPECT_EQ(next->target, "Friday");
    // The year is written out when it differs from the year of now, so 2030 appears here while 19
    // December above stands alone.
    const auto xmas = ask("christmas 2030");
    ASSERT_TRUE(xmas);
    EXPECT_EQ(xmas->display, "25 December, 2030");
    EXPECT_EQ(xmas->target, "Wednesday");
    EXPECT_EQ(ask("new year's day 2030")->display, "1 January, 2030");
    EXPECT_EQ(ask("End of month")->display, "31 December");
    // Single words and plain sums must be refused, or this recogniser would claim text that other
    // parts of the calculator answer.
    for (const char* q : {"friday", "christmas", "today", "", "5 + 3", "10 - 2"})
        EXPECT_FALSE(ask(q).has_value()) << q;
    const auto in3 = ask("in 3 days");
    ASSERT_TRUE(in3);
    EXPECT_EQ(in3->display, "20 December");
    // After "in" a duration has to follow; a place name is not one.
    EXPECT_FALSE(ask("in tokyo").has_value());
    const auto at = ask("tomorrow at 2:05pm");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->display, "18 December at 14:05");
    // The same instant under en_US changes to the twelve-hour clock but keeps the day before the
    // month.
    const auto us = ask("tomorrow at 2:05pm", pinnedNow, london("en_US"));
    ASSERT_TRUE(us);
    EXPECT_EQ(us->display, "18 December at 2:05 PM");
}

TEST(DateQuestions, Timestamps)
{
    // The extra 0.123 s shows the two units apart: seconds drop the fraction, milliseconds keep it
    // as the last three digits. The display text is grouped with commas and the copied text is
    // bare digits.
    const double now = pinnedNow + 0.123;
    const auto unix = ask("now to unix", now);
    ASSERT_TRUE(unix);
    EXPECT_EQ(unix->display, "1,765,965,600");
    EXPECT_EQ(unix->copy, "1765965600");
    EXPECT_EQ(unix->target, "Unix Seconds");
    EXPECT_EQ(ask("current timestamp", now)->copy, "1765965600");
    const auto ms = ask("now to unix ms", now);
    ASSERT_TRUE(ms);
    EXPECT_EQ(ms->display, "1,765,965,600,123");
    EXPECT_EQ(ms->copy, "1765965600123");
    EXPECT_EQ(ms->target, "Unix Milliseconds");
    // The number may be marked as a timestamp by a target, a leading word or a trailing word, all
    // with the same result.
    for (const char* q : {"1700000000 to date", "unix 1700000000", "1700000000 unix"}) {
        const auto r = ask(q);
        ASSERT_TRUE(r) << q;
        EXPECT_EQ(r->display, "14 November, 2023 at 22:13:20") << q;
    }
    // Size decides the unit. 99999999999 is still read as seconds, which lands in 5138; one more,
    // 100000000000, is read as milliseconds, that is 100000000 seconds, which lands in 1973.
    EXPECT_EQ(ask("99999999999 to date")->display, "16 November, 5138 at 09:46:39");
    EXPECT_EQ(ask("100000000000 to date")->display, "3 March, 1973 at 09:46:40");
    // A zone other than the one in the text: 10:00 UTC on 1 May is written as 12:00 with +02:00,
    // the same instant in the caller's calendar.
    const auto berlin = *CalcCalendar::make("Europe/Berlin", "en_GB");
    const auto iso = ask("2024-05-01T10:00:00Z to iso", pinnedNow, berlin);
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->display, "2024-05-01T12:00:00+02:00");
    EXPECT_EQ(iso->target, "ISO 8601");
    EXPECT_EQ(ask("tomorrow 9am to iso").has_value(), false); // three tokens that are no date
    EXPECT_EQ(ask("tomorrow at 9am to iso")->display, "2025-12-18T09:00:00+00:00");
}

TEST(DateQuestions, Arithmetic)
{
    struct Case {
        const char* q;
        const char* display;
    };
    // Used for "friday at 9am + 3": the base stays on the 19th although 09:00 has passed.
    const double fridayTen = utcAt(2025, 12, 19, 10);
    // A bare number takes its unit from the base: days after a date, so Friday 19 + 3 is the 22nd,
    // and hours after a time, so 09:00 + 3 is 12:00. From 17 December to 1 March is 14 + 31 + 28 +
    // 1 = 74 days, or 74 / 7 = 10.57142857 weeks. Workdays skip weekends but not public holidays:
    // ten back from Monday 1 June 2026 passes 25 May, a bank holiday in England, and ends on the
    // 18th. Zero workdays after a Saturday stays on that Saturday.
    const Case cases[] = {
        {"today + 3 weeks", "7 January, 2026"},
        {"next friday + 2 weeks", "2 January, 2026"},
        {"friday + 3", "22 December"},
        {"friday at 9am + 3", "19 December at 12:00"},
        {"today + 1 day + 2 hours", "18 December at 02:00"},
        {"christmas - today", "8 days"},
        {"christmas - today in days", "8 day"},
        {"1 march 2026 - today in weeks", "10.57142857 week"},
        {"3 days ago", "14 December"},
        {"90 minutes ago", "17 December at 08:30"},
        {"3 days from now", "20 December"},
        {"3 hours from now", "17 December at 13:00"},
        {"3 business days after friday", "24 December"},
        {"1 business day after saturday", "22 December"},
        {"0 business days after saturday", "20 December"},
        {"2 weeks from friday", "2 January, 2026"},
        {"10 workdays before 1 june", "18 May, 2026"},
    };
    for (const auto& c : cases) {
        // Compared as a std::string because two const char pointers would compare addresses, not
        // text.
        const auto r = ask(c.q, c.q == std::string("friday at 9am + 3") ? fridayTen : pinnedNow);
        ASSERT_TRUE(r) << c.q;
        EXPECT_EQ(r->display, c.display) << c.q;
    }
    EXPECT_EQ(ask("christmas - today in days")->target, "Days");
    // Christmas has no time of its own, so hours are added from its midnight, and the source badge
    // then shows 00:00 too.
    const auto after = ask("3 hours after christmas");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->display, "25 December at 03:00");
    EXPECT_EQ(after->source, "Thursday, 25 December at 00:00");
    EXPECT_TRUE(ask("10000 workdays from now").has_value());
    EXPECT_FALSE(ask("10001 workdays from now").has_value());
}

TEST(DateQuestions, Spans)
{
    struct Case {
        const char* q;
        double now;
        const char* display;
    };
    // An end earlier than its start rolls to the next day, so 10pm to 2am is 4 hours. Days until a
    // date count calendar days: from 09:00 on 24 December it is 1 day, not 15 hours. Ten days are
    // 10 / 7 = 1.428571429 weeks, and "whole" cuts that to 1. The midpoint of 1 and 4 January lies
    // 1.5 days in and is shown as the 3rd. The 42 workdays are 21 in March and 21 in April,
    // leaving out the 30th as the end day.
    const Case cases[] = {
        {"hours from 10pm to 2am", pinnedNow, "4 hours"},
        {"from 9am to 5pm", pinnedNow, "8 hr"},
        {"days between 1 march and 3 march", pinnedNow, "2 days"},
        {"days from 1 march through 3 march", pinnedNow, "3 days"},
        {"weeks between 1 january and 11 january", pinnedNow, "1.428571429 weeks"},
        {"whole weeks between 1 january and 11 january", pinnedNow, "1 week"},
        {"days until christmas", utcAt(2025, 12, 24, 9), "1 day"},
        {"days until christmas", utcAt(2025, 12, 26, 9), "364 days"},
        {"days since 12/25", utcAt(2026, 1, 1, 9), "7 days"},
        {"days until 12/25", utcAt(2025, 12, 26, 9), "364 days"},
        {"midpoint between 1 january and 4 january", pinnedNow, "3 January"},
        {"workdays between 1 march and 30 april", pinnedNow, "42 workdays"},
        {"friday in 2 weeks", pinnedNow, "2 January, 2026"},
    };
    for (const auto& c : cases) {
        const auto r = ask(c.q, c.now);
        ASSERT_TRUE(r) << c.q;
        EXPECT_EQ(r->display, c.display) << c.q;
    }
    // Both ends carry a time on the same day, so the badges show clock times instead of dates.
    const auto since = ask("hours since 9am");
    ASSERT_TRUE(since);
    EXPECT_EQ(since->display, "1 hour");
    EXPECT_EQ(since->source, "09:00");
    EXPECT_EQ(since->target, "10:00");
    EXPECT_EQ(ask("midpoint between monday and friday")->source, "Midpoint");
    // A midpoint is a moment, so a unit or an inclusive end makes no sense for it. A weekday
    // followed by "in" is refused with hours, business days or a mixed duration.
    for (const char* q : {"midpoint between monday and friday in days", "midpoint from monday through friday",
             "friday in 2 hours", "friday in 2 business days", "friday in 1 week 2 days"})
        EXPECT_FALSE(ask(q).has_value()) << q;
}

TEST(DateQuestions, DayWords)
{
    const CalcCalendar cal = london();
    const auto now = shown(recogniseDayWord("now", pinnedNow, cal));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->display, "17 December at 10:00");
    EXPECT_EQ(shown(recogniseDayWord("today", pinnedNow, cal))->display, "17 December");
    EXPECT_EQ(shown(recogniseDayWord("tomorrow", pinnedNow, cal))->target, "Thursday");
    // The word matches in either case. The answer is the clock time, with the date as source and
    // the city of the zone as target.
    for (const char* q : {"time", "TIME"}) {
        const auto t = shown(recogniseDayWord(q, pinnedNow, cal));
        ASSERT_TRUE(t) << q;
        EXPECT_EQ(t->display, "10:00");
        EXPECT_EQ(t->source, "Wednesday, 17 December");
        EXPECT_EQ(t->target, "London");
    }
    // One word is the limit here; a second word sends the query elsewhere.
    EXPECT_FALSE(recogniseDayWord("time now", pinnedNow, cal).has_value());
}

TEST(CalendarFacts, Phrases)
{
    CalcCalendar gb = london();
    struct Case {
        const char* q;
        double now;
        const char* display;
        const char* title;
    };
    // 2028 is a leap year, so its last day is number 366. Days left exclude today: on 30 December
    // one remains. For a later year the whole year remains, hence 365 for 2030. November has 30
    // days, 30 / 7 = 4.285714286 weeks. Week 1 of 2027 starts on Monday 4 January, so week 12
    // starts 77 days later, on 22 March. The age is 35 because the May birthday has passed by
    // December.
    const Case cases[] = {
        {"what week is it", pinnedNow, "51", "Week of the Year"},
        {"day of the year 31 december 2028", pinnedNow, "366", "Day of the Year"},
        {"day of the week 4 july 2026", pinnedNow, "Saturday", "Day of the Week"},
        {"days left in the year", utcAt(2025, 12, 30, 9), "1 day", "Remaining"},
        {"days in the year", pinnedNow, "365 days", "Total"},
        {"weeks in the month", utcAt(2025, 11, 10), "4.285714286 weeks", "Total"},
        {"days left in 2030", pinnedNow, "365 days", "Remaining"},
        {"week 12 2027", pinnedNow, "Mon, 22 Mar \u2013 Sun, 28 Mar, 2027", "Week of the Year"},
        {"age of 12 may 1990", pinnedNow, "35 years", "Age"},
    };
    for (const auto& c : cases) {
        const auto r = shown(answerCalendarPhrase(c.q, c.now, gb));
        ASSERT_TRUE(r) << c.q;
        EXPECT_EQ(r->display, c.display) << c.q;
        EXPECT_EQ(r->target, c.title) << c.q;
    }
    EXPECT_EQ(shown(answerCalendarPhrase("what week is it", pinnedNow, gb))->source, "Wednesday, 17 December, 2025");
    // The weekday is the answer here, so the badge leaves it out of the date.
    EXPECT_EQ(shown(answerCalendarPhrase("day of the week 4 july 2026", pinnedNow, gb))->source, "4 July, 2026");
    // Refused are a year already over, week numbers outside the year (2027 has 52 weeks), a birth
    // date without a year and one in the future.
    for (const char* q : {"weekday", "days left in 2020", "week 0", "week 54", "week 53 2027", "age of 12 may", "age of 1 may 2030"})
        EXPECT_FALSE(answerCalendarPhrase(q, pinnedNow, gb).has_value()) << q;
}

TEST(DateQuestions, ThroughTheEvaluator)
{
    // The context keeps a pointer to this object, so it has to outlive the evaluate calls below.
    const CalcDateRecognisers dates = makeDateRecognisers({[] { return pinnedNow; }, [] { return london(); }});
    CalcQueryContext context;
    context.dates = &dates;
    auto display = [&](std::string_view q) {
        const auto r = evaluate(q, context);
        return r && r->value() ? r->value()->display : std::string("none");
    };
    EXPECT_EQ(display("days until christmas"), "8 days");
    EXPECT_EQ(display("next friday + 2 weeks"), "2 January, 2026");
    EXPECT_EQ(display("1700000000 unix"), "14 November, 2023 at 22:13:20");
    EXPECT_EQ(display("week of the year"), "51");
    EXPECT_EQ(display("today"), "17 December");
    // 10:00 in London in winter is 19:00 in Tokyo, nine hours ahead.
    EXPECT_EQ(display("time in tokyo"), "19:00");
    EXPECT_EQ(display("3 pm london in tokyo"), "00:00 (yesterday)");
    EXPECT_EQ(display("2 + 3"), "5");
    // Islamic holidays may be a day off; the copy text stays a plain date.
    const auto eid = evaluate("eid al-fitr 2024", context);
    ASSERT_TRUE(eid && eid->value());
    EXPECT_EQ(eid->value()->display, "10 April, 2024 (\u00b11 day)");
    EXPECT_EQ(eid->value()->copyText, "10 April, 2024");
    // A holiday with a fixed date gets no "±1 day" note.
    EXPECT_EQ(display("christmas 2030"), "25 December, 2030");
}

} // namespace
} // namespace kv::calc
