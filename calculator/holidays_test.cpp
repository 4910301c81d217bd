// Holiday dates against tables made once by independent tools (ncal, hdate), and the
// worked dates of the other calendars.
#include "calculator/holidays.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kv::calc {
namespace {

using std::chrono::year_month_day;

// Dates are compared as text so that a failed check prints both sides readably, with "none"
// standing for an absent date.
std::string isoText(const std::optional<year_month_day>& d)
{
    if (!d)
        return "none";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d->year()), unsigned(d->month()), unsigned(d->day()));
    return buf;
}

// A file that cannot be opened yields no rows, so callers must check the row count, or their loops
// would pass without testing anything. Cells are split at plain commas, with no support for
// quoting.
std::vector<std::vector<std::string>> readCsv(const std::string& name)
{
    std::ifstream in(std::string(KESTROVA_CALCULATOR_TESTDATA) + "/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ','))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// Keeps a name missing from the table ("unknown") apart from a known holiday without a date that
// year ("none").
std::string holidayOn(const char* name, int year)
{
    const auto rule = CalcHolidays::lookup(name);
    if (!rule)
        return "unknown";
    return isoText(CalcHolidays::date(*rule, year));
}

TEST(Holidays, EasterAndOrthodoxEasterMatchNcalFrom1900To2100)
{
    const auto rows = readCsv("easter_ncal.csv");
    // One row for each year from 1900 to 2100, both ends included.
    ASSERT_EQ(rows.size(), 201u);
    for (const auto& row : rows) {
        // Stops the test before a short row is indexed past its end.
        ASSERT_EQ(row.size(), 3u);
        const int year = std::stoi(row[0]);
        EXPECT_EQ(holidayOn("easter", year), row[1]) << year;
        EXPECT_EQ(holidayOn("orthodox easter", year), row[2]) << year;
    }
}

TEST(Holidays, HanukkahMatchesHdateFrom1900To2100)
{
    const auto rows = readCsv("hanukkah_hdate.csv");
    ASSERT_EQ(rows.size(), 201u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        // The expected date is in the third column; the second is not read.
        EXPECT_EQ(holidayOn("hanukkah", std::stoi(row[0])), row[2]) << row[0];
    }
}

TEST(Holidays, WorkedDates)
{
    struct Case {
        const char* name;
        int year;
        const char* date;
    };
    // The cases cover offsets in both directions, spellings that share a rule, and an "end of
    // hanukkah" that falls in the year after the one asked for.
    const Case cases[] = {
        {"easter", 2024, "2024-03-31"},
        {"easter", 2025, "2025-04-20"},
        {"easter", 2026, "2026-04-05"},
        {"good friday", 2025, "2025-04-18"},
        {"easter monday", 2025, "2025-04-21"},
        {"orthodox easter", 2024, "2024-05-05"},
        {"orthodox easter", 2025, "2025-04-20"},
        {"orthodox easter", 2026, "2026-04-12"},
        {"chinese new year", 2025, "2025-01-29"},
        {"chinese new years eve", 2025, "2025-01-28"},
        {"lunar new year", 2024, "2024-02-10"},
        {"hanukkah", 2024, "2024-12-25"},
        {"end of hanukkah", 2024, "2025-01-02"},
        {"new years eve", 2025, "2025-12-31"},
        {"christmas", 2030, "2030-12-25"},
        // Umm al-Qura dates as published for these years.
        {"eid al-fitr", 2024, "2024-04-10"},
        {"eid-ul-fitr", 2024, "2024-04-10"},
        {"ramadan end", 2024, "2024-04-09"},
        {"ramadan", 2025, "2025-03-01"},
        {"eid al adha", 2024, "2024-06-16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holidayOn(c.name, c.year), c.date) << c.name << " " << c.year;
}

// The gap is Y / 100 - Y / 400 - 2: for 2099 it is 20 - 5 - 2 = 13, for 2100 it is 21 - 5 - 2 =
// 14. The tested date therefore fails if the gap is fixed at 13.
TEST(Holidays, JulianDifferenceGrowsAfter2099)
{
    // Orthodox Easter 2100 is Julian 18 April plus 14 days.
    EXPECT_EQ(holidayOn("orthodox easter", 2100), "2100-05-02");
}

TEST(Holidays, TableAndWordSets)
{
    // Counts distinct names, not holidays, so adding a spelling changes this number and may change
    // the word counts below.
    EXPECT_EQ(CalcHolidays::tableSize(), 58u);
    EXPECT_TRUE(CalcHolidays::contains("nye"));
    // Apostrophes are not removed by the lookup; the caller must pass "new years eve".
    EXPECT_FALSE(CalcHolidays::contains("new year's eve"));
    const auto& words = CalcHolidays::keywords();
    EXPECT_EQ(words.size(), 28u);
    // Hyphenated forms stay whole words, which is why "al-fitr" is present although "al" is not.
    for (const char* w : {"christmas", "nye", "al-fitr", "eid-ul-azha", "pascha"})
        EXPECT_TRUE(words.contains(w)) << w;
    for (const char* w : {"day", "eve", "festival", "al", "ul", "of"})
        EXPECT_FALSE(words.contains(w)) << w;
    const auto& islamic = CalcHolidays::islamicKeywords();
    EXPECT_EQ(islamic.size(), 13u);
    EXPECT_TRUE(islamic.contains("eid"));
    EXPECT_TRUE(islamic.contains("ramadan"));
    EXPECT_FALSE(islamic.contains("al"));
    EXPECT_FALSE(islamic.contains("christmas"));
}

// 1 January 1997 lies in 1417, so that year is tried first and its date is returned before 1418 is
// reached.
TEST(Holidays, IslamicHolidayTwiceInOneYearGivesTheFirst)
{
    // Ramadan began on both 1997-01-10 and 1997-12-30 (Islamic years 1417 and 1418).
    EXPECT_EQ(holidayOn("ramadan", 1997), "1997-01-10");
}

} // namespace
} // namespace kv::calc
