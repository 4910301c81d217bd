#pragma once
// Holidays by name ("christmas", "easter monday", "eid al-fitr", "hanukkah") and the date each
// falls on in a given Gregorian year.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kv::calc::CalcHolidays {

struct Holiday {
    enum class Kind { fixed, easter, orthodoxEaster, chineseNewYear, islamic, hanukkah };
    Kind kind = Kind::fixed;
    int month = 0; // 1-based, for fixed and islamic
    int day = 0;
    int offset = 0; // days added to the base date
    bool operator==(const Holiday&) const = default;
};

// Names are lowercase ASCII, single spaces, no apostrophes.
bool contains(std::string_view name);
std::optional<Holiday> lookup(std::string_view name);
std::size_t tableSize();

// The holiday's day in Gregorian year `year`; none when a calendar cannot form it.
std::optional<std::chrono::year_month_day> date(const Holiday& holiday, int year);

// Words that mark a query as speaking of a holiday, and those of the Islamic ones, whose
// dates depend on the sighting of the moon and may differ by a day.
const std::set<std::string, std::less<>>& keywords();
const std::set<std::string, std::less<>>& islamicKeywords();

} // namespace kv::calc::CalcHolidays
