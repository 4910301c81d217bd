#pragma once
// The calendar every date answer computes in: Gregorian (ICU), in a time zone whose rules come
// from the system's tzdata through QTimeZone rather than ICU's built-in zone data, with the
// week rules and names of a locale. Instants are seconds since 1970-01-01T00:00:00Z.
//
// Wall times that a daylight-saving change skips resolve to the next existing time; wall
// times it repeats resolve to the first of the two.
//
// Calendars of one zone and locale made on one thread, and their copies, share one ICU
// calendar (making and copying them is cheap); use a calendar on the thread that made it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace kv::calc {

enum class CalcComponent { era, year, month, weekOfYear, weekOfMonth, day, hour, minute, second };

struct CalcDateParts {
    int era = 1;
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5; // 1 Sunday to 7 Saturday
    int weekOfYear = 1;
    int weekOfMonth = 1;
    int yearForWeekOfYear = 1970;
    int dayOfYear = 1;
};

struct CalcInterval {
    double start = 0;
    double end = 0; // the start of the next period
};

class CalcCalendar {
public:
    // A Gregorian calendar in `zoneId` (an IANA name, "UTC", or "GMT+0530"). `locale` is an
    // ICU or POSIX locale name ("en_GB", "de-DE"); empty means the calendar has none, and
    // texts then use en_US. Nothing when the zone is unknown.
    static std::optional<CalcCalendar> make(std::string_view zoneId, std::string_view locale = "en_US");
    // The user's calendar: the system zone and the system locale.
    static CalcCalendar current();

    CalcCalendar(const CalcCalendar& other);
    CalcCalendar& operator=(const CalcCalendar& other);
    CalcCalendar(CalcCalendar&&) noexcept;
    CalcCalendar& operator=(CalcCalendar&&) noexcept;
    ~CalcCalendar();

    const std::string& zoneId() const { return zone_; }
    // The calendar's own locale; empty when it has none.
    const std::string& locale() const { return locale_; }
    std::string localeOrDefault() const { return locale_.empty() ? std::string("en_US") : locale_; }

    // The same calendar (locale, week rules) in another zone; nothing for an unknown zone.
    std::optional<CalcCalendar> withZone(std::string_view zoneId) const;

    int firstWeekday() const; // 1 Sunday to 7 Saturday
    int minimumDaysInFirstWeek() const;
    void setWeekRules(int firstWeekday, int minimumDays);

    CalcDateParts parts(double instant) const;
    int component(CalcComponent c, double instant) const;
    // Seconds east of UTC at the instant.
    int offsetFromUtc(double instant) const;

    // The start of the day holding the instant (midnight, or the first existing time after
    // a skipped midnight).
    std::optional<double> startOfDay(double instant) const;
    // The instant of a wall time; nothing when a field is out of range or would roll over.
    std::optional<double> makeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    // The day of the instant at h:m:s (next existing time when skipped, first when repeated).
    std::optional<double> settingTime(double instant, int hour, int minute, int second) const;
    // Calendar arithmetic, not wrapping: the month and year keep the day where it exists and
    // clamp it to the month's last day otherwise.
    std::optional<double> adding(CalcComponent c, long long amount, double instant) const;
    // Whole days from the start of a's day to the start of b's day.
    std::optional<long long> dayDifference(double a, double b) const;
    // Whole years, months or days from a to b, as the calendar counts components.
    std::optional<long long> difference(CalcComponent c, double a, double b) const;
    // The year, month, week (week of year) or day that holds the instant.
    std::optional<CalcInterval> interval(CalcComponent c, double instant) const;
    // The first day of week `week` of week-based year `yearForWeek`, starting on the first
    // weekday; nothing when that week does not exist.
    std::optional<double> startOfWeek(int yearForWeek, int week) const;

    // For the formatter cache: a clone of the ICU calendar set to `zone`.
    std::unique_ptr<icu::Calendar> icuCalendar() const;

private:
    CalcCalendar(std::shared_ptr<icu::Calendar> calendar, std::string zone, std::string locale);

    std::shared_ptr<icu::Calendar> calendar_;
    std::string zone_;
    std::string locale_;
};

// The zone as ICU needs it, built from the system's tzdata (cached per identifier); nothing
// for an unknown identifier.
std::unique_ptr<icu::TimeZone> makeIcuZone(std::string_view zoneId);
// Whether the system's tzdata knows the identifier.
bool isKnownZone(std::string_view zoneId);

} // namespace kv::calc
