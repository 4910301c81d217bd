/*
 * Turns a holiday name into a rule, and a rule plus a Gregorian year into a date. Names and rules
 * live in one list, built on first use, from which the lookup map and the keyword sets are
 * derived, so a new name reaches them together. A caller looks up the name first and passes the
 * rule to date(), which picks the arithmetic by the rule's kind and adds its day offset. ICU
 * supplies the Chinese and Islamic calendars, while the Easter dates and Hanukkah are computed
 * here in integers.
 */
#include "calculator/holidays.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kv::calc::CalcHolidays {

namespace {

using HolidayKind = Holiday::Kind;

// Spellings of one holiday share a rule, given as kind, month, day and offset. Lookups compare
// names exactly, so entries must keep to the form the header sets.
const std::vector<std::pair<std::string, Holiday>>& holidayEntries()
{
    static const std::vector<std::pair<std::string, Holiday>> entries = [] {
        std::vector<std::pair<std::string, Holiday>> out;
        auto add = [&out](std::initializer_list<const char*> names, Holiday h) {
            for (const char* n : names)
                out.emplace_back(n, h);
        };
        const auto fixed = [](int m, int d) { return Holiday{HolidayKind::fixed, m, d, 0}; };
        add({"christmas", "christmas day", "xmas"}, fixed(12, 25));
        add({"christmas eve"}, fixed(12, 24));
        add({"boxing day"}, fixed(12, 26));
        add({"new year", "new years", "new years day"}, fixed(1, 1));
        add({"new years eve", "nye"}, fixed(12, 31));
        add({"halloween"}, fixed(10, 31));
        add({"valentines", "valentines day", "saint valentines day"}, fixed(2, 14));
        add({"orthodox christmas", "orthodox christmas day"}, fixed(1, 7));
        add({"easter", "easter sunday"}, {HolidayKind::easter, 0, 0, 0});
        add({"good friday", "holy friday"}, {HolidayKind::easter, 0, 0, -2});
        add({"holy saturday", "easter saturday", "easter eve"}, {HolidayKind::easter, 0, 0, -1});
        add({"easter monday"}, {HolidayKind::easter, 0, 0, 1});
        add({"orthodox easter", "orthodox easter sunday", "orthodox pascha"}, {HolidayKind::orthodoxEaster, 0, 0, 0});
        add({"orthodox good friday"}, {HolidayKind::orthodoxEaster, 0, 0, -2});
        add({"chinese new year", "lunar new year", "spring festival"}, {HolidayKind::chineseNewYear, 0, 0, 0});
        add({"chinese new years eve", "lunar new years eve"}, {HolidayKind::chineseNewYear, 0, 0, -1});
        add({"ramadan", "ramadan start", "start of ramadan"}, {HolidayKind::islamic, 9, 1, 0});
        // Stored as the day before 1 Shawwal (month 10), because Ramadan may have 29 or 30 days.
        add({"ramadan end", "end of ramadan"}, {HolidayKind::islamic, 10, 1, -1});
        add({"eid al fitr", "eid al-fitr", "eid ul fitr", "eid ul-fitr", "eid-ul-fitr"}, {HolidayKind::islamic, 10, 1, 0});
        add({"eid al adha", "eid al-adha", "eid ul adha", "eid ul-adha", "eid-ul-adha", "eid ul azha", "eid ul-azha", "eid-ul-azha"},
            {HolidayKind::islamic, 12, 10, 0});
        add({"hanukkah", "chanukah", "hanukah", "start of hanukkah", "hanukkah start"}, {HolidayKind::hanukkah, 0, 0, 0});
        // The base date is the eve, so the last day is eight days on: 2024-12-25 gives 2025-01-02,
        // in the next Gregorian year.
        add({"end of hanukkah", "hanukkah end"}, {HolidayKind::hanukkah, 0, 0, 8});
        return out;
    }();
    return entries;
}

// std::less<> lets a string_view be searched without building a string. If a name were entered
// twice, the map would keep its first rule.
const std::map<std::string, Holiday, std::less<>>& holidayTable()
{
    static const std::map<std::string, Holiday, std::less<>> table(holidayEntries().begin(), holidayEntries().end());
    return table;
}

// Splits names at spaces only, so "eid al-fitr" yields "eid" and "al-fitr", and stopping "al"
// leaves "al-fitr" in the set.
std::set<std::string, std::less<>> holidayWords(bool islamicOnly, std::initializer_list<const char*> stop)
{
    std::set<std::string, std::less<>> words;
    for (const auto& [name, rule] : holidayEntries()) {
        if (islamicOnly && rule.kind != HolidayKind::islamic)
            continue;
        std::size_t start = 0;
        // Running one step past the end closes the last word as a space would.
        for (std::size_t i = 0; i <= name.size(); ++i)
            if (i == name.size() || name[i] == ' ') {
                if (i > start)
                    words.insert(name.substr(start, i - start));
                start = i + 1;
            }
    }
    for (const char* s : stop)
        words.erase(s);
    return words;
}

// Empty for a date that does not exist, such as 30 February. The shift goes through a day count,
// so it carries over month and year ends.
std::optional<std::chrono::year_month_day> holidayCivil(int y, int m, int d, int plusDays)
{
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(m)}, std::chrono::day{unsigned(d)}};
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::year_month_day{std::chrono::sys_days{ymd} + std::chrono::days{plusDays}};
}

// A calendar of another kind, in UTC so its days line up with Gregorian civil days.
std::unique_ptr<icu::Calendar> holidayCalendar(const char* kind)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale("en", "US", "", (std::string("calendar=") + kind).c_str());
    // The calendar takes ownership of the cloned time zone.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
    if (U_FAILURE(status))
        return nullptr;
    // With lenience off, an impossible field value becomes an error in getTime instead of rolling
    // over into another date.
    cal->setLenient(false);
    return cal;
}

UDate holidayMillis(std::chrono::year_month_day ymd)
{
    return double(std::chrono::sys_days{ymd}.time_since_epoch().count()) * 86400000.0;
}

std::chrono::year_month_day holidayFromMillis(UDate ms)
{
    // Rounding down, not toward zero, keeps moments before 1970 in their own day: -1 ms belongs to
    // day -1.
    const auto days = static_cast<long long>(std::floor(ms / 86400000.0));
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

// The Hebrew arithmetic calendar (Dershowitz and Reingold): days from the calendar's epoch
// to 1 Tishrei of a year, with the postponements of the new year.
long long hebrewElapsedDays(long long year)
{
    const long long months = (235 * year - 234) / 19;
    // A day has 25920 parts, and a lunar month is 29 days and 13753 parts; the whole 29 days are
    // added in the next step.
    const long long parts = 12084 + 13753 * months;
    const long long days = months * 29 + parts / 25920;
    // Postpones by a day a new year that would fall on a Sunday, Wednesday or Friday.
    return (3 * (days + 1)) % 7 < 3 ? days + 1 : days;
}

// 1 Tishrei of a Hebrew year as a day count from 0001-01-01 (day 1).
long long hebrewNewYear(long long year)
{
    // Both neighbours are needed because a year may not last 356 days, nor the year before it 382;
    // the start moves by two days or one to prevent that.
    const long long before = hebrewElapsedDays(year - 1), at = hebrewElapsedDays(year), after = hebrewElapsedDays(year + 1);
    long long correction = 0;
    if (after - at == 356)
        correction = 2;
    else if (at - before == 382)
        correction = 1;
    return -1373427 + at + correction;
}

// The day count of 1970-01-01 in the same numbering.
constexpr long long hebrewRataDie1970 = 719163;

} // namespace

bool contains(std::string_view name)
{
    return holidayTable().find(name) != holidayTable().end();
}

std::optional<Holiday> lookup(std::string_view name)
{
    const auto it = holidayTable().find(name);
    if (it == holidayTable().end())
        return std::nullopt;
    return it->second;
}

std::size_t tableSize()
{
    return holidayTable().size();
}

std::optional<std::chrono::year_month_day> date(const Holiday& h, int Y)
{
    if (Y < 1 || Y > 9999)
        return std::nullopt;
    switch (h.kind) {
    case HolidayKind::fixed:
        return holidayCivil(Y, h.month, h.day, 0);
    case HolidayKind::easter: {
        // For 2025, hh = 23, l = 6 and m = 0, so n = 143; 143 / 31 = 4 and 143 % 31 + 1 = 20 give
        // 20 April.
        const int a = Y % 19, b = Y / 100, c = Y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
        const int hh = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4;
        const int l = (32 + 2 * e + 2 * i - hh - k) % 7, m = (a + 11 * hh + 22 * l) / 451;
        const int n = hh + l - 7 * m + 114;
        return holidayCivil(Y, n / 31, n % 31 + 1, h.offset);
    }
    case HolidayKind::orthodoxEaster: {
        const int a = Y % 4, b = Y % 7, c = Y % 19, d = (19 * c + 15) % 30, e = (2 * a + 4 * b - d + 34) % 7;
        const int n = d + e + 114;
        // n gives a Julian date, and the century terms add the gap to the Gregorian calendar. For
        // 2024, n = 145 is 22 April, and 20 - 5 - 2 = 13 days more make 5 May.
        return holidayCivil(Y, n / 31, n % 31 + 1, Y / 100 - Y / 400 - 2 + h.offset);
    }
    case HolidayKind::chineseNewYear: {
        auto cal = holidayCalendar("chinese");
        if (!cal)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // Setting the time fills in the Chinese year, which the field changes below keep. By 1
        // March the new year has already begun.
        cal->setTime(holidayMillis(*holidayCivil(Y, 3, 1, 0)), status);
        // The first day of the Chinese year holding 1 March: month 1 (ICU's 0), not a leap month.
        cal->set(UCAL_MONTH, 0);
        cal->set(UCAL_IS_LEAP_MONTH, 0);
        cal->set(UCAL_DATE, 1);
        const UDate start = cal->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return std::chrono::year_month_day{std::chrono::sys_days{holidayFromMillis(start)} + std::chrono::days{h.offset}};
    }
    case HolidayKind::islamic: {
        auto cal = holidayCalendar("islamic-umalqura");
        if (!cal)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        cal->setTime(holidayMillis(*holidayCivil(Y, 1, 1, 0)), status);
        const int W = cal->get(UCAL_EXTENDED_YEAR, status);
        if (U_FAILURE(status))
            return std::nullopt;
        // The Islamic year is shorter than the Gregorian one, so the date may belong to the year
        // current on 1 January or to the next. For Ramadan 1998, year 1418 gives 1997-12-30, which
        // is rejected, and 1419 is tried.
        for (int year : {W, W + 1}) {
            status = U_ZERO_ERROR;
            // Drops the fields left from the previous time, which could otherwise compete with the
            // three set here.
            cal->clear();
            cal->set(UCAL_EXTENDED_YEAR, year);
            cal->set(UCAL_MONTH, h.month - 1); // ICU counts months from 0
            cal->set(UCAL_DATE, h.day);
            const UDate ms = cal->getTime(status);
            if (U_FAILURE(status))
                continue;
            const auto result = std::chrono::year_month_day{std::chrono::sys_days{holidayFromMillis(ms)} + std::chrono::days{h.offset}};
            // The year is checked after the offset is added, so the day returned is the one that
            // lies in Y.
            if (int(result.year()) == Y)
                return result;
        }
        return std::nullopt;
    }
    case HolidayKind::hanukkah: {
        // 24 Kislev of Hebrew year Y + 3761. The arithmetic calendar is computed here rather
        // than by ICU: ICU 72 gives some Hebrew years the wrong length (5806 has 384 days, ICU
        // says 385), which moves Hanukkah 2045 by a day.
        const long long hebrewYear = Y + 3761LL;
        // For 2024 the Hebrew year 5785 starts on day 739162 and has 355 days, so Cheshvan has 30.
        // Then 739162 + 30 + 30 + 23 = 739245, which is 2024-12-25.
        const long long newYear = hebrewNewYear(hebrewYear);
        const long long yearLength = hebrewNewYear(hebrewYear + 1) - newYear;
        const long long cheshvan = yearLength % 10 == 5 ? 30 : 29; // complete years: 355, 385
        const long long kislev24 = newYear + 30 + cheshvan + 23;
        return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{kislev24 - hebrewRataDie1970}}
            + std::chrono::days{h.offset}};
    }
    }
    return std::nullopt;
}

const std::set<std::string, std::less<>>& keywords()
{
    // These words are too common to point to a holiday. A name made up wholly of them, such as
    // "good friday", adds nothing to the set and is found only by contains() and lookup().
    static const auto words = holidayWords(false, {"of", "day", "start", "end", "new", "year", "years", "eve", "good", "holy",
        "saint", "sunday", "friday", "saturday", "monday", "festival", "al", "ul"});
    return words;
}

const std::set<std::string, std::less<>>& islamicKeywords()
{
    static const auto words = holidayWords(true, {"of", "start", "end", "al", "ul"});
    return words;
}

} // namespace kv::calc::CalcHolidays
