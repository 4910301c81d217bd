// Place and zone tables, zone badges and the clock answers across zones, at a pinned instant.
#include "calculator/time_zones.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kv::calc {
namespace {

// Gives the UTC instant as seconds since 1970-01-01, the unit in which the tests pass their `now`.
// No zone rule is applied, so a test about another zone has to work out the local time itself:
// 12:00 UTC on 9 March 2025 is 08:00 in New York.
double zoneUtc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0)
{
    const auto days = std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
    return double(days.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60;
}

// Wednesday 17 December 2025, 10:00 UTC; the user is in London.
const double zoneNow = zoneUtc(2025, 12, 17, 10);

// A flat copy of one answer, so a test can compare plain strings without unwrapping optionals.
struct ZoneShown {
    std::string expression, display, copy, source, target;
};

// Runs one query as a user in the given zone and locale would and flattens the result. An empty
// return covers both no answer and an answer without a value. A missing badge becomes "", so these
// tests cannot tell it from an empty one.
std::optional<ZoneShown> zoneAsk(std::string_view q, double now = zoneNow, const char* zone = "Europe/London", const char* locale = "en_GB")
{
    const auto r = CalcTimeZone::answer(q, now, *CalcCalendar::make(zone, locale));
    if (!r || !r->value())
        return std::nullopt;
    return ZoneShown{r->expression, r->value()->display, r->value()->copyText, r->sourceBadge.value_or(""), r->targetBadge.value_or("")};
}

TEST(ZoneTables, CountsMatchAndEveryZoneLoads)
{
    // The aliases are summed row by row so that the total can be set against the size of the
    // index. Two rows sharing an alias would leave the index smaller than the sum.
    std::size_t aliases = 0;
    for (const auto& row : CalcTimeZone::zoneAliases()) {
        aliases += row.aliases.size();
        EXPECT_TRUE(isKnownZone(row.zone)) << row.zone;
    }
    // The table sizes are pinned, so adding or removing an alias, a zone row or a place means
    // changing these numbers too.
    EXPECT_EQ(CalcTimeZone::zoneAliases().size(), 71u);
    EXPECT_EQ(aliases, 447u);
    EXPECT_EQ(CalcTimeZone::aliasIndex().size(), 447u); // no alias under two zones
    EXPECT_EQ(CalcTimeZone::placeZones().size(), 277u);
    for (const auto& [place, zone] : CalcTimeZone::placeZones())
        EXPECT_TRUE(isKnownZone(zone)) << place << " " << zone;
    // A lower bound and not an exact count, since the cities come from the zones of the system the
    // test runs on.
    EXPECT_GT(CalcTimeZone::cityIndex().size(), 300u);
    for (const auto& [city, zone] : CalcTimeZone::cityIndex())
        EXPECT_TRUE(isKnownZone(zone)) << city << " " << zone;
}

TEST(ZoneTables, Resolution)
{
    struct Case {
        const char* name;
        const char* zone;
    };
    // Names are given already folded. Both the straight and the typographic apostrophe must
    // resolve, and an offset keeps its typed sign with hours padded to two digits: "utc+5:30"
    // gives "GMT+0530" and "gmt-3" gives "GMT-0300".
    const Case cases[] = {
        {"nyc", "America/New_York"}, {"new york city", "America/New_York"}, {"est", "America/New_York"},
        {"jfk", "America/New_York"}, {"new york", "America/New_York"}, {"bangalore", "Asia/Kolkata"},
        {"bengaluru", "Asia/Kolkata"}, {"mumbai", "Asia/Kolkata"}, {"india", "Asia/Kolkata"},
        {"cote d'ivoire", "Africa/Abidjan"}, {"cote d\u2019ivoire", "Africa/Abidjan"}, {"ivory coast", "Africa/Abidjan"},
        {"utc", "UTC"}, {"zulu", "UTC"}, {"utc+5:30", "GMT+0530"}, {"gmt-3", "GMT-0300"}, {"utc+14", "GMT+1400"},
        {"canada", "America/Toronto"}, {"usa", "America/New_York"}, {"australia", "Australia/Sydney"},
        {"china", "Asia/Shanghai"}, {"buenos aires", "America/Argentina/Buenos_Aires"}, {"tokyo", "Asia/Tokyo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcTimeZone::zoneIdentifier(c.name).value_or("none"), c.zone) << c.name;
    // Offsets are strict: 14 hours is accepted above but 15 is not, minutes need two digits, a
    // third field is refused, and "utc5" lacks its sign. An unknown name gives no zone at all, not
    // a default.
    for (const char* name : {"utc+15", "utc+5:7", "utc+5:30:00", "utc5", "atlantis"})
        EXPECT_FALSE(CalcTimeZone::zoneIdentifier(name).has_value()) << name;
    EXPECT_EQ(CalcTimeZone::foldPlace("C\u00f4te d'Ivoire"), "cote d'ivoire");
    EXPECT_EQ(CalcTimeZone::zoneIdentifier(CalcTimeZone::foldPlace("S\u00e3o Paulo")).value_or("none"), "America/Sao_Paulo");
    // Only Area/Location zones name cities: "Etc/GMT+1" (which is UTC-1) must not shadow the
    // offset reader, and legacy links such as "US/Eastern" name no city.
    EXPECT_FALSE(CalcTimeZone::cityIndex().contains("gmt+1"));
    EXPECT_FALSE(CalcTimeZone::cityIndex().contains("eastern"));
    EXPECT_EQ(CalcTimeZone::zoneIdentifier("gmt+1").value_or("none"), "GMT+0100");
    // The last word of a multi-word name is held by itself with its punctuation kept, as in "york"
    // from "new york".
    EXPECT_TRUE(CalcTimeZone::tailWords().contains("york"));
    EXPECT_TRUE(CalcTimeZone::tailWords().contains("d'ivoire"));
    EXPECT_TRUE(CalcTimeZone::tailWords().contains("(burma)"));
}

TEST(ZoneTables, Labels)
{
    EXPECT_EQ(CalcTimeZone::zoneLabel("UTC", zoneNow), "UTC");
    EXPECT_EQ(CalcTimeZone::zoneLabel("GMT", zoneNow), "UTC");
    // An offset badge drops the leading zero of the hours and leaves out minutes that are zero, so
    // +0545 shows as "+5:45" and -0300 as "-3".
    EXPECT_EQ(CalcTimeZone::zoneLabel("GMT+0545", zoneNow), "UTC+5:45");
    EXPECT_EQ(CalcTimeZone::zoneLabel("GMT-0300", zoneNow), "UTC-3");
    EXPECT_EQ(CalcTimeZone::zoneLabel("Asia/Kolkata", zoneNow), "Kolkata");
    // A named zone is shown by its last path segment with underscores turned into spaces, however
    // many segments come before it.
    EXPECT_EQ(CalcTimeZone::zoneLabel("America/Argentina/Buenos_Aires", zoneNow), "Buenos Aires");
    EXPECT_EQ(CalcTimeZone::zoneLabel("Asia/Ho_Chi_Minh", zoneNow), "Ho Chi Minh");
}

TEST(ZoneAnswers, TimeInAPlace)
{
    const auto tokyo = zoneAsk("time in tokyo");
    ASSERT_TRUE(tokyo);
    // The expression is the user's own clock and the display is the clock of the place asked
    // about. London is on UTC in December and Tokyo is nine hours ahead, so 10:00 becomes 19:00.
    EXPECT_EQ(tokyo->expression, "10:00");
    EXPECT_EQ(tokyo->display, "19:00");
    EXPECT_EQ(tokyo->source, "London");
    EXPECT_EQ(tokyo->target, "Tokyo");
    for (const char* q : {"local time in tokyo", "tokyo local time", "tokyo time", "timezone tokyo", "time tokyo",
             "what time is it in tokyo", "time now in tokyo", "time in tokyo now", "TIME IN TOKYO"}) {
        const auto r = zoneAsk(q);
        ASSERT_TRUE(r) << q;
        EXPECT_EQ(r->display, "19:00") << q;
        EXPECT_EQ(r->target, "Tokyo") << q;
    }
    // A place without a word asking for the time gets no answer here, and neither does an unknown
    // place.
    for (const char* q : {"in tokyo", "tokyo", "time in atlantis"})
        EXPECT_FALSE(zoneAsk(q).has_value()) << q;
    EXPECT_FALSE(zoneAsk("time in " + std::string(130, 'x')).has_value());
    // The limit of 128 counts characters as shown: "zu" + combining diaeresis + "rich" is six.
    const std::string zurich = "zu\u0308rich";
    // The text around the spaces is 4 + 3 + 6 = 13 characters, so 115 spaces reach exactly 128 and
    // 116 go one over. Counting bytes or code points would already refuse the first case.
    for (const auto& [spaces, answered] : {std::pair{115, true}, std::pair{116, false}})
        EXPECT_EQ(zoneAsk("time" + std::string(std::size_t(spaces), ' ') + "in " + zurich).has_value(), answered) << spaces;
    // A day note only when the two calendar days differ.
    const auto late = zoneAsk("time in tokyo", zoneUtc(2025, 12, 17, 20));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->display, "05:00 (yesterday)");
    EXPECT_EQ(late->copy, "05:00");
}

TEST(ZoneAnswers, ClockTimesOffsetsAndDifferences)
{
    struct Case {
        const char* q;
        const char* expression;
        const char* display;
    };
    // An offset moves both clocks: "+ 2h" turns 10:00 and 19:00 into 12:00 and 21:00. A bare
    // number counts as hours, so "+ 90" is three days and 18 hours, which takes 10:00 to 04:00.
    // With a single place, as in "3pm london", the user's zone is the other side.
    const Case cases[] = {
        {"3pm london in tokyo", "15:00", "00:00 (yesterday)"},
        {"3 pm london in tokyo", "15:00", "00:00 (yesterday)"},
        {"9:30 sf to nyc", "09:30", "12:30"},
        {"3pm london", "15:00", "15:00"},
        {"time in 5 hours", "15:00", "15:00"},
        {"time in tokyo + 2h", "12:00", "21:00"},
        {"time in tokyo + 90", "04:00", "13:00"},
        {"time in tokyo - 30m", "09:30", "18:30"},
        {"what time is it in tokyo when it's 3pm in london", "15:00", "00:00 (yesterday)"},
    };
    for (const auto& c : cases) {
        const auto r = zoneAsk(c.q);
        ASSERT_TRUE(r) << c.q;
        EXPECT_EQ(r->expression, c.expression) << c.q;
        EXPECT_EQ(r->display, c.display) << c.q;
    }
    const auto diff = zoneAsk("time difference between london and tokyo");
    ASSERT_TRUE(diff);
    // The display joins the second place's current time to the difference, while the copied text
    // is the difference alone. It is counted from the first place to the second, so swapping
    // London and Mumbai below flips the sign.
    EXPECT_EQ(diff->display, "19:00 (+9h)");
    EXPECT_EQ(diff->copy, "+9h");
    EXPECT_EQ(zoneAsk("difference new york tokyo")->copy, "+14h");
    // With one place named, the difference is counted from the user's zone.
    EXPECT_EQ(zoneAsk("time difference tokyo")->copy, "+9h");
    EXPECT_EQ(zoneAsk("diff london mumbai")->copy, "+5h 30m");
    EXPECT_EQ(zoneAsk("diff mumbai london")->copy, "-5h 30m");
    const auto date = zoneAsk("date in sydney");
    ASSERT_TRUE(date);
    // Sydney is eleven hours ahead in December, so 10:00 UTC is 21:00 there and still Wednesday.
    // The source badge holds the word "Date" instead of a place.
    EXPECT_EQ(date->display, "Wednesday, 17 December");
    EXPECT_EQ(date->source, "Date");
    EXPECT_EQ(zoneAsk("sydney date")->target, "Sydney");
    EXPECT_EQ(zoneAsk("3pm in utc+5:30")->target, "UTC+5:30");
}

TEST(ZoneAnswers, RangesAndDatedClockTimes)
{
    const auto range = zoneAsk("9am-5pm in tokyo");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->expression, "09:00 \u2013 17:00");
    // The end of the range falls on the next day in Tokyo, yet no day note appears because the
    // start is still on the same day.
    EXPECT_EQ(range->display, "18:00 \u2013 02:00");
    EXPECT_EQ(range->copy, "18:00 \u2013 02:00");
    EXPECT_EQ(range->target, "Tokyo");
    const auto overnight = zoneAsk("10pm to 2am new york in london");
    ASSERT_TRUE(overnight);
    EXPECT_EQ(overnight->expression, "22:00 \u2013 02:00");
    // Five hours on from New York, both ends land on London's next day, so the display carries a
    // note.
    EXPECT_EQ(overnight->display, "03:00 \u2013 07:00 (yesterday)");
    EXPECT_EQ(overnight->copy, "03:00 \u2013 07:00");
    const auto dated = zoneAsk("friday 9am to 5pm in paris");
    ASSERT_TRUE(dated);
    // Naming a weekday puts the full date in the display. From Wednesday the 17th, "friday" is the
    // 19th.
    EXPECT_EQ(dated->display, "Friday, 19 December, 10:00 \u2013 18:00");
    // Same zone on both sides: no range answer (another reading may still answer).
    const auto same = zoneAsk("9am-5pm in london");
    EXPECT_TRUE(!same || same->expression.find("\u2013") == std::string::npos);
    const auto friday = zoneAsk("3pm friday paris in los angeles");
    ASSERT_TRUE(friday);
    // The named place sets the source zone in place of the user's: 15:00 in Paris is 14:00 UTC,
    // which is 06:00 in Los Angeles.
    EXPECT_EQ(friday->expression, "Friday, 19 December at 15:00");
    EXPECT_EQ(friday->display, "Friday, 19 December at 06:00");
    EXPECT_EQ(friday->source, "Paris");
    EXPECT_EQ(friday->target, "Los Angeles");
}

TEST(ZoneAnswers, SeveralPlaces)
{
    const auto three = zoneAsk("time in london, paris and tokyo");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->display, "10:00 \u00b7 11:00 \u00b7 19:00");
    EXPECT_EQ(three->target, "London \u00b7 Paris \u00b7 Tokyo");
    // The copied text pairs each place with its time, so it can be read without the badge that
    // names the places in the display.
    EXPECT_EQ(three->copy, "London 10:00, Paris 11:00, Tokyo 19:00");
    // Seven places are too many, and one unknown name refuses the whole list instead of being
    // skipped.
    EXPECT_FALSE(zoneAsk("time in london, paris, tokyo, rome, oslo, lima, cairo").has_value());
    EXPECT_FALSE(zoneAsk("time in london, atlantis").has_value());
    const std::string zurich = "zu\u0308rich"; // six characters, seven scalars
    // Here the fixed text is 4 + 11 + 6 = 21 characters, so 107 spaces make 128 and 108 make 129.
    for (const auto& [spaces, answered] : {std::pair{107, true}, std::pair{108, false}})
        EXPECT_EQ(zoneAsk("time" + std::string(std::size_t(spaces), ' ') + "in london, " + zurich).has_value(), answered)
            << spaces;
    const auto later = zoneAsk("9am in new york to london, paris");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->display, "14:00 \u00b7 15:00");
}

TEST(ZoneAnswers, DaylightSavingGapHasNoClockTime)
{
    // 02:30 does not exist in New York on 2025-03-09.
    const double morning = zoneUtc(2025, 3, 9, 12);
    // New York clocks jump from 02:00 to 03:00 that morning. A time inside the gap is refused, not
    // moved to a neighbouring one, and 03:30 is the first check past it.
    EXPECT_FALSE(zoneAsk("2:30am new york in london", morning).has_value());
    EXPECT_TRUE(zoneAsk("3:30am new york in london", morning).has_value());
}

TEST(ZoneAnswers, ClockWords)
{
    EXPECT_EQ(CalcTimeZone::clockTime("12am"), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(CalcTimeZone::clockTime("12pm"), (std::pair<int, int>{12, 0}));
    EXPECT_EQ(CalcTimeZone::clockTime("3:30pm"), (std::pair<int, int>{15, 30}));
    // With am or pm the hour must lie between 1 and 12, and without either a bare "7" is not
    // enough to be a clock time.
    for (const char* w : {"13pm", "0am", "7", "24:00", "pm"})
        EXPECT_FALSE(CalcTimeZone::clockTime(w).has_value()) << w;
    EXPECT_TRUE(CalcTimeZone::mentionsClockTime("3pm"));
    EXPECT_TRUE(CalcTimeZone::mentionsClockTime("3 PM"));
    // This check is looser than clockTime: the text holds no clock time and still passes, so a
    // true result does not prove that one can be read.
    EXPECT_TRUE(CalcTimeZone::mentionsClockTime("time in amsterdam"));
    EXPECT_FALSE(CalcTimeZone::mentionsClockTime("time in tokyo"));
}

} // namespace
} // namespace kv::calc
