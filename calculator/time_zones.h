#pragma once
// Clock time in other places: place and zone names to zone identifiers, zone badges, and the
// answers to "time in tokyo", "3pm london in tokyo", "time difference between london and
// tokyo", "date in sydney".

#include "calculator/calc_calendar.h"
#include "calculator/calc_types.h"
#include "calculator/currency.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv::calc::CalcTimeZone {

// Name tables: aliases (zone abbreviations, nicknames, airports, cities), the cities of the
// system's Area/Location zones, countries and territories.
struct AliasRow {
    const char* zone;
    std::vector<const char*> aliases;
};
const std::vector<AliasRow>& zoneAliases();
const std::vector<std::pair<const char*, const char*>>& placeZones();
const StringMap<std::string>& aliasIndex();
const StringMap<std::string>& cityIndex();
const std::set<std::string, std::less<>>& tailWords();

// Lower-case, single-spaced, diacritics folded: the form names are looked up in.
std::string foldPlace(std::string_view text);
std::optional<std::string> zoneIdentifier(std::string_view name);
std::optional<std::string> offsetZoneIdentifier(std::string_view name);
// "UTC", "UTC+5:30", "New York".
std::string zoneLabel(std::string_view zoneId, double now);

struct ClockOffset {
    long long count = 0;
    CalcComponent unit = CalcComponent::hour;
};
std::optional<ClockOffset> parseOffset(std::string_view text, bool bareNumbersAreHours);
std::optional<std::pair<int, int>> clockTime(std::string_view word);
bool mentionsClockTime(std::string_view text);

std::optional<CalcResult> answer(std::string_view text, double now, const CalcCalendar& cal);

} // namespace kv::calc::CalcTimeZone
