/*
 * Converts instants to calendar fields and back, and does date arithmetic, through ICU calendars
 * whose zones agree with the system's tzdata. A zone name goes to makeIcuZone, which builds the
 * zone once per process and hands out clones; CalcCalendar::make puts such a clone into an ICU
 * calendar kept per thread. That ICU calendar is shared working storage: even const methods move
 * its time, so a computation first sets the time or clears the fields, and reads what it needs
 * through parts() before clearing.
 */
#include "calculator/calc_calendar.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <unicode/basictz.h>
#include <unicode/tztrans.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/rbtz.h>
#include <unicode/simpletz.h>
#include <unicode/tzrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace kv::calc {

namespace {

// Instants are seconds in this interface and milliseconds in ICU; the factor is applied on the way
// in and divided out in calendarRead.
constexpr double calendarMsPerSecond = 1000.0;

// Gives the raw ICU field, with ICU's own numbering: UCAL_MONTH counts from 0, so callers that
// show or accept a month must shift it by one.
UCalendarDateFields icuField(CalcComponent c)
{
    switch (c) {
    case CalcComponent::era: return UCAL_ERA;
    case CalcComponent::year: return UCAL_YEAR;
    case CalcComponent::month: return UCAL_MONTH;
    case CalcComponent::weekOfYear: return UCAL_WEEK_OF_YEAR;
    case CalcComponent::weekOfMonth: return UCAL_WEEK_OF_MONTH;
    case CalcComponent::day: return UCAL_DATE;
    case CalcComponent::hour: return UCAL_HOUR_OF_DAY;
    case CalcComponent::minute: return UCAL_MINUTE;
    case CalcComponent::second: return UCAL_SECOND;
    }
    return UCAL_DATE;
}

// "GMT+0530" and "GMT-03": fixed offsets, which no tzdata file holds.
std::optional<int> calendarFixedOffset(std::string_view id)
{
    if (id == "UTC" || id == "GMT")
        return 0;
    // The length test comes first because id[3] is read in the same condition.
    if (id.size() < 5 || id.substr(0, 3) != "GMT" || (id[3] != '+' && id[3] != '-'))
        return std::nullopt;
    const std::string_view digits = id.substr(4);
    // Hours need two digits: "GMT+5" passes the length test above but is refused here.
    if (digits.size() != 2 && digits.size() != 4)
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    // "GMT+0530" gives 5 * 3600 + 30 * 60 = 19800, and "GMT-03" gives -10800.
    const int seconds = hours * 3600 + minutes * 60;
    return id[3] == '-' ? -seconds : seconds;
}

// ICU's built-in zone of the same name when it gives the same offsets as the system's
// tzdata at every transition either of them knows in [from, to); otherwise nothing.
std::unique_ptr<icu::TimeZone> calendarIcuZoneIfSame(const QTimeZone& tz, const icu::UnicodeString& uid, const QDateTime& from, const QDateTime& to)
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(uid));
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    // ICU answers an unknown name with its "unknown" zone rather than null, so that zone has to be
    // told apart here.
    if (!basic || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    auto icuOffset = [&zone](double ms) {
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(ms, false, raw, dst, status);
        // INT32_MIN equals no real offset, so an ICU failure counts as a difference and the
        // built-in zone is rejected.
        return U_FAILURE(status) ? INT32_MIN : (raw + dst) / 1000;
    };
    // Only the total offset is compared. The two sources may split it differently into standard
    // and daylight time.
    auto systemOffset = [&tz](double ms) { return tz.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc())); };
    // Looks one second before the moment and at the moment itself, so a change has to happen at
    // the same time on both sides and lead between the same offsets.
    auto sameAround = [&](double ms) { return icuOffset(ms - 1000) == systemOffset(ms - 1000) && icuOffset(ms) == systemOffset(ms); };
    if (!sameAround(double(from.toMSecsSinceEpoch())))
        return nullptr;
    // Both lists of changes are walked: this one finds changes ICU lacks or places elsewhere, the
    // loop below finds changes that only ICU has.
    for (const QTimeZone::OffsetData& t : tz.transitions(from, to))
        if (!sameAround(double(t.atUtc.toMSecsSinceEpoch())))
            return nullptr;
    icu::TimeZoneTransition transition;
    double at = double(from.toMSecsSinceEpoch());
    const double end = double(to.toMSecsSinceEpoch());
    // The false argument asks for a transition strictly after `at`, which is what makes the loop
    // advance.
    while (basic->getNextTransition(at, false, transition) && transition.getTime() < end) {
        at = transition.getTime();
        if (!sameAround(at))
            return nullptr;
    }
    return zone;
}

// The system's rules from 1850 to 2200 as ICU transition rules. Past the last transition the
// zone keeps its last offsets.
std::unique_ptr<icu::TimeZone> calendarZoneFromTzdata(std::string_view id)
{
    QByteArray qid(id.data(), qsizetype(id.size()));
    if (!QTimeZone::isTimeZoneIdAvailable(qid)) {
        // Old link names ("Asia/Tel_Aviv") that a system without the legacy tzdata links does
        // not install: the name from ICU's link table, the rules still from the system.
        icu::UnicodeString canonical;
        UBool isSystem = false;
        UErrorCode linkStatus = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), int32_t(id.size()))), canonical,
            isSystem, linkStatus);
        std::string target;
        canonical.toUTF8String(target);
        if (U_FAILURE(linkStatus) || target.empty() || target == id || !QTimeZone::isTimeZoneIdAvailable(QByteArray::fromStdString(target)))
            return nullptr;
        qid = QByteArray::fromStdString(target);
    }
    const QTimeZone tz(qid);
    if (!tz.isValid())
        return nullptr;
    const QDateTime from(QDate(1850, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2200, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The zone carries the requested name even when its rules were found under a link's target.
    const icu::UnicodeString uid = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), int32_t(id.size())));

    // ICU's own zone object is far cheaper to copy (calendars and formatters copy their zone
    // often); it is used only when its offsets equal the system's at every change from 1850
    // to 2200, so the answers follow the system's rules either way.
    if (auto builtIn = calendarIcuZoneIfSame(tz, uid, from, to))
        return builtIn;

    // The offsets in force at the start of 1850 apply until the first transition. ICU takes
    // offsets in milliseconds, Qt gives seconds.
    const QTimeZone::OffsetData first = tz.offsetData(from);
    auto* initial = new icu::InitialTimeZoneRule(uid, first.standardTimeOffset * 1000, first.daylightTimeOffset * 1000);
    // The zone takes ownership of the initial rule, and of the rules added below, which is why
    // they are created with plain new.
    auto zone = std::make_unique<icu::RuleBasedTimeZone>(uid, initial);

    // One rule per distinct pair of offsets, holding every moment the zone enters it.
    std::map<std::pair<int, int>, std::vector<UDate>> starts;
    for (const QTimeZone::OffsetData& t : tz.transitions(from, to)) {
        int raw = t.standardTimeOffset;
        int dst = t.daylightTimeOffset;
        // Where the two parts do not add up to the total offset, the total wins and the standard
        // part is adjusted. With a total of 7200 and a daylight part of 3600, raw becomes 3600.
        if (raw + dst != t.offsetFromUtc)
            raw = t.offsetFromUtc - dst;
        // A zone that alternates between (3600, 0) and (3600, 3600) ends up with two rules, each
        // holding many start times, instead of one rule per transition.
        starts[{raw, dst}].push_back(double(t.atUtc.toMSecsSinceEpoch()));
    }
    UErrorCode status = U_ZERO_ERROR;
    int index = 0;
    for (auto& [offsets, times] : starts) {
        const icu::UnicodeString name = uid + icu::UnicodeString::fromUTF8(std::to_string(index++));
        auto* rule = new icu::TimeArrayTimeZoneRule(name, offsets.first * 1000, offsets.second * 1000, times.data(),
            int32_t(times.size()), icu::DateTimeRule::UTC_TIME);
        zone->addTransitionRule(rule, status);
        if (U_FAILURE(status))
            return nullptr;
    }
    // A RuleBasedTimeZone cannot be used for offsets until complete() has succeeded, and rules
    // must be added before it.
    zone->complete(status);
    if (U_FAILURE(status))
        return nullptr;
    return zone;
}

// Shared by all threads, so `zones` is touched only with `lock` held. A null entry records a name
// that gave no zone, which saves repeating the lookup. The transparent comparison lets a
// string_view be looked up without building a string.
struct CalendarZoneCache {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<icu::TimeZone>, std::less<>> zones;
};

CalendarZoneCache& calendarZoneCache()
{
    static CalendarZoneCache cache;
    return cache;
}

// Resolves the fields set on the calendar to an instant in seconds. This is the step where ICU
// applies its lenient rules, so an impossible day has already rolled over in the result.
std::optional<double> calendarRead(icu::Calendar& cal)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(ms))
        return std::nullopt;
    return ms / calendarMsPerSecond;
}

// Reads one field of the calendar's current time. A failure gives 0, which for fields that count
// from 1 is not a valid value.
int calendarGet(const icu::Calendar& cal, UCalendarDateFields field)
{
    UErrorCode status = U_ZERO_ERROR;
    const int v = cal.get(field, status);
    return U_FAILURE(status) ? 0 : v;
}

// Brings POSIX and dashed names to ICU's form: "de-DE.UTF-8" becomes "de_DE". The encoding is cut
// off before the comparison, so "C.UTF-8" also counts as "C" and gives an empty name, meaning no
// locale.
std::string calendarLocaleName(std::string_view locale)
{
    const std::size_t dot = locale.find('.');
    std::string out(locale.substr(0, dot == std::string_view::npos ? locale.size() : dot));
    std::replace(out.begin(), out.end(), '-', '_');
    if (out == "C" || out == "POSIX")
        out.clear();
    return out;
}

} // namespace

// Fixed offsets are tried before tzdata, so "UTC" and "GMT+0530" work without any zone files. The
// lock is held while a zone is built, so two threads asking for the same new name build it once.
std::unique_ptr<icu::TimeZone> makeIcuZone(std::string_view zoneId)
{
    if (zoneId.empty())
        return nullptr;
    auto& cache = calendarZoneCache();
    std::lock_guard guard(cache.lock);
    auto it = cache.zones.find(zoneId);
    if (it == cache.zones.end()) {
        std::unique_ptr<icu::TimeZone> zone;
        if (const auto fixed = calendarFixedOffset(zoneId))
            zone = std::make_unique<icu::SimpleTimeZone>(*fixed * 1000,
                icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.data(), int32_t(zoneId.size()))));
        else
            zone = calendarZoneFromTzdata(zoneId);
        it = cache.zones.emplace(std::string(zoneId), std::move(zone)).first;
    }
    if (!it->second)
        return nullptr;
    // The cache keeps its own object; the caller owns the clone and may hand it to an ICU class
    // that adopts it.
    return std::unique_ptr<icu::TimeZone>(it->second->clone());
}

// Also true for the fixed offsets makeIcuZone accepts. The first question about a name builds its
// zone, later ones only clone it.
bool isKnownZone(std::string_view zoneId)
{
    return makeIcuZone(zoneId) != nullptr;
}

CalcCalendar::CalcCalendar(std::shared_ptr<icu::Calendar> calendar, std::string zone, std::string locale)
    : calendar_(std::move(calendar)), zone_(std::move(zone)), locale_(std::move(locale))
{
}

// Copies share the ICU calendar. That works because computations set its time afresh, and because
// setWeekRules, the one method that changes its settings, detaches first.
CalcCalendar::CalcCalendar(const CalcCalendar& other) = default;
CalcCalendar& CalcCalendar::operator=(const CalcCalendar& other) = default;
CalcCalendar::CalcCalendar(CalcCalendar&&) noexcept = default;
CalcCalendar& CalcCalendar::operator=(CalcCalendar&&) noexcept = default;
CalcCalendar::~CalcCalendar() = default;

std::optional<CalcCalendar> CalcCalendar::make(std::string_view zoneId, std::string_view locale)
{
    const std::string name = calendarLocaleName(locale);
    // One ICU calendar per zone and locale and thread: building one costs a locale and a zone.
    thread_local std::map<std::pair<std::string, std::string>, std::shared_ptr<icu::Calendar>> made;
    // The key holds the normalised locale name, so "de-DE" and "de_DE.UTF-8" find the same
    // calendar.
    const std::pair<std::string, std::string> key{std::string(zoneId), name};
    auto it = made.find(key);
    if (it == made.end()) {
        auto zone = makeIcuZone(zoneId);
        if (!zone)
            return std::nullopt;
        // Without a locale ICU still needs one for its week rules and gets en_US, while the
        // CalcCalendar keeps the empty name so that locale() can report that there is none.
        const icu::Locale icuLocale((name.empty() ? std::string("en_US") : name).c_str());
        UErrorCode status = U_ZERO_ERROR;
        // The calendar adopts the zone, hence release().
        auto cal = std::make_shared<icu::GregorianCalendar>(zone.release(), icuLocale, status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Proleptic Gregorian, as the platform calendars the answers imitate.
        cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
        // In London, 01:30 on 26 October 2025 occurs twice and resolves to the first, 00:30 UTC;
        // 01:30 on 30 March 2025 does not exist and resolves to 02:00.
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        it = made.emplace(key, std::move(cal)).first;
    }
    return CalcCalendar(it->second, std::string(zoneId), name);
}

// Falls back in steps: first the system zone is given up, then the locale as well. "UTC" is a
// fixed offset that needs no tzdata, which the last dereference relies on.
CalcCalendar CalcCalendar::current()
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const std::string locale = QLocale::system().name().toStdString();
    if (auto cal = make(zone.toStdString(), locale))
        return std::move(*cal);
    if (auto cal = make("UTC", locale))
        return std::move(*cal);
    return std::move(*make("UTC", "en_US"));
}

std::optional<CalcCalendar> CalcCalendar::withZone(std::string_view zoneId) const
{
    auto other = make(zoneId, locale_);
    if (!other)
        return std::nullopt;
    // make() returns the locale's week rules, which differ from this calendar's if setWeekRules
    // was called on it. They are carried over only when different, because setting them costs a
    // clone of the ICU calendar.
    if (other->firstWeekday() != firstWeekday() || other->minimumDaysInFirstWeek() != minimumDaysInFirstWeek())
        other->setWeekRules(firstWeekday(), minimumDaysInFirstWeek());
    return other;
}

int CalcCalendar::firstWeekday() const
{
    return int(calendar_->getFirstDayOfWeek());
}

int CalcCalendar::minimumDaysInFirstWeek() const
{
    return int(calendar_->getMinimalDaysInFirstWeek());
}

void CalcCalendar::setWeekRules(int firstWeekday, int minimumDays)
{
    // The ICU calendar may be shared with other calendars of the zone: this one gets its own.
    calendar_.reset(calendar_->clone());
    calendar_->setFirstDayOfWeek(UCalendarDaysOfWeek(firstWeekday));
    calendar_->setMinimalDaysInFirstWeek(uint8_t(minimumDays));
}

// Sets the time once and reads every field from it. The year is counted within its era, so 1 BC is
// era 0, year 1, and code that rebuilds a date from these parts must set the era too. Near New
// Year yearForWeekOfYear can differ from year: with weeks starting on Monday and at least 4 days
// in the first, 29 December 2025 lies in week 1 of 2026.
CalcDateParts CalcCalendar::parts(double instant) const
{
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(instant * calendarMsPerSecond, status);
    CalcDateParts p;
    p.era = calendarGet(*calendar_, UCAL_ERA);
    p.year = calendarGet(*calendar_, UCAL_YEAR);
    p.month = calendarGet(*calendar_, UCAL_MONTH) + 1;
    p.day = calendarGet(*calendar_, UCAL_DATE);
    p.hour = calendarGet(*calendar_, UCAL_HOUR_OF_DAY);
    p.minute = calendarGet(*calendar_, UCAL_MINUTE);
    p.second = calendarGet(*calendar_, UCAL_SECOND);
    p.weekday = calendarGet(*calendar_, UCAL_DAY_OF_WEEK);
    p.weekOfYear = calendarGet(*calendar_, UCAL_WEEK_OF_YEAR);
    p.weekOfMonth = calendarGet(*calendar_, UCAL_WEEK_OF_MONTH);
    p.yearForWeekOfYear = calendarGet(*calendar_, UCAL_YEAR_WOY);
    p.dayOfYear = calendarGet(*calendar_, UCAL_DAY_OF_YEAR);
    return p;
}

int CalcCalendar::component(CalcComponent c, double instant) const
{
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(instant * calendarMsPerSecond, status);
    const int v = calendarGet(*calendar_, icuField(c));
    return c == CalcComponent::month ? v + 1 : v;
}

int CalcCalendar::offsetFromUtc(double instant) const
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false argument says the time given is UTC, not wall time. Only the zone is asked, so the
    // calendar's current time stays as it was.
    calendar_->getTimeZone().getOffset(instant * calendarMsPerSecond, false, raw, dst, status);
    return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
}

std::optional<double> CalcCalendar::startOfDay(double instant) const
{
    // The parts are read before clear(), which wipes the calendar they come from. Clearing also
    // removes the milliseconds, which the set() with six numbers would leave in place.
    const CalcDateParts p = parts(instant);
    calendar_->clear();
    calendar_->set(UCAL_ERA, p.era);
    calendar_->set(p.year, p.month - 1, p.day, 0, 0, 0);
    return calendarRead(*calendar_);
}

// Range checks come first because ICU would accept and carry over values that are too large. A
// rolled-over day is then found by reading the result back: 31 April resolves to 1 May, whose
// month and day differ from those asked for. The hour is not compared, since a skipped wall time
// legitimately moves to a later one.
std::optional<double> CalcCalendar::makeDate(int year, int month, int day, int hour, int minute, int second) const
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    calendar_->clear();
    // The extended year runs on through zero, so 0 means 1 BC and no era is needed.
    calendar_->set(UCAL_EXTENDED_YEAR, year);
    calendar_->set(UCAL_MONTH, month - 1);
    calendar_->set(UCAL_DATE, day);
    calendar_->set(UCAL_HOUR_OF_DAY, hour);
    calendar_->set(UCAL_MINUTE, minute);
    calendar_->set(UCAL_SECOND, second);
    const auto t = calendarRead(*calendar_);
    if (!t)
        return std::nullopt;
    // The day must not roll over into the next month (31 April, 30 February).
    const CalcDateParts p = parts(*t);
    if (p.month != month || p.day != day)
        return std::nullopt;
    return t;
}

// Rebuilds the instant's own day with a new time, so any fraction of a second in `instant` is
// dropped.
std::optional<double> CalcCalendar::settingTime(double instant, int hour, int minute, int second) const
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const CalcDateParts p = parts(instant);
    calendar_->clear();
    calendar_->set(UCAL_ERA, p.era);
    calendar_->set(p.year, p.month - 1, p.day, hour, minute, second);
    return calendarRead(*calendar_);
}

// Days and longer units keep the wall time, shorter ones count elapsed seconds. In London, 29
// March 2025 12:00 plus one day is 12:00 on the 30th, 23 hours later, while plus 24 hours is
// 13:00. Clamping makes repeated steps differ from one large step: 31 January 2025 plus two months
// is 31 March, but one month twice gives 28 March.
std::optional<double> CalcCalendar::adding(CalcComponent c, long long amount, double instant) const
{
    // ICU's add() takes a 32-bit amount; a larger one is refused rather than cut down by the cast.
    if (amount > std::numeric_limits<int32_t>::max() || amount < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(instant * calendarMsPerSecond, status);
    // Seconds beyond a day's worth go through the clock, not the calendar fields.
    if (c == CalcComponent::second || c == CalcComponent::minute || c == CalcComponent::hour) {
        const double scale = c == CalcComponent::second ? 1 : (c == CalcComponent::minute ? 60 : 3600);
        const double t = instant + double(amount) * scale;
        if (!std::isfinite(t))
            return std::nullopt;
        return t;
    }
    calendar_->add(icuField(c), int32_t(amount), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return calendarRead(*calendar_);
}

// Both instants are moved to the start of their day first, so 23:00 to 01:00 the next morning
// counts as 1. The result is negative when b's day comes before a's.
std::optional<long long> CalcCalendar::dayDifference(double a, double b) const
{
    const auto sa = startOfDay(a), sb = startOfDay(b);
    if (!sa || !sb)
        return std::nullopt;
    return difference(CalcComponent::day, *sa, *sb);
}

std::optional<long long> CalcCalendar::difference(CalcComponent c, double a, double b) const
{
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(a * calendarMsPerSecond, status);
    long long total = 0;
    // fieldDifference stops at its own limit on huge spans; keep asking until it reaches b.
    for (int guard = 0; guard < 64; ++guard) {
        // fieldDifference also moves the calendar forward by the units it counted, so the next
        // call measures only the rest. A span of 400 days gives 400 and then 0, which ends the
        // loop; the limit of 64 rounds bounds it.
        const int32_t step = calendar_->fieldDifference(b * calendarMsPerSecond, icuField(c), status);
        if (U_FAILURE(status))
            return std::nullopt;
        total += step;
        if (step == 0)
            return total;
    }
    return std::nullopt;
}

// The end is found by adding one calendar unit to the start, so a day with a clock change is 23 or
// 25 hours long. Eras, hours, minutes and seconds give nothing.
std::optional<CalcInterval> CalcCalendar::interval(CalcComponent c, double instant) const
{
    const CalcDateParts p = parts(instant);
    calendar_->clear();
    calendar_->set(UCAL_ERA, p.era);
    switch (c) {
    case CalcComponent::year:
        calendar_->set(p.year, 0, 1, 0, 0, 0);
        break;
    case CalcComponent::month:
        calendar_->set(p.year, p.month - 1, 1, 0, 0, 0);
        break;
    case CalcComponent::day:
        calendar_->set(p.year, p.month - 1, p.day, 0, 0, 0);
        break;
    case CalcComponent::weekOfYear:
    case CalcComponent::weekOfMonth: {
        // startOfDay and adding work on the same ICU calendar and discard the era set above, so
        // this branch returns its own result instead of reaching the common code below. Both week
        // components give the full seven-day week, even across a month's end.
        const auto day = startOfDay(instant);
        if (!day)
            return std::nullopt;
        // Days since the week began. With Monday (2) first, a Wednesday (4) goes back 2 days and a
        // Sunday (1) goes back (1 - 2 + 7) % 7 = 6.
        const int back = (p.weekday - firstWeekday() + 7) % 7;
        const auto start = adding(CalcComponent::day, -back, *day);
        if (!start)
            return std::nullopt;
        const auto end = adding(CalcComponent::day, 7, *start);
        if (!end)
            return std::nullopt;
        return CalcInterval{*start, *end};
    }
    default:
        return std::nullopt;
    }
    const auto start = calendarRead(*calendar_);
    if (!start)
        return std::nullopt;
    const CalcComponent step = c == CalcComponent::year ? CalcComponent::year
        : c == CalcComponent::month                   ? CalcComponent::month
                                                      : CalcComponent::day;
    const auto end = adding(step, 1, *start);
    if (!end)
        return std::nullopt;
    return CalcInterval{*start, *end};
}

std::optional<double> CalcCalendar::startOfWeek(int yearForWeek, int week) const
{
    calendar_->clear();
    calendar_->set(UCAL_YEAR_WOY, yearForWeek);
    calendar_->set(UCAL_WEEK_OF_YEAR, week);
    calendar_->set(UCAL_DAY_OF_WEEK, firstWeekday());
    const auto t = calendarRead(*calendar_);
    if (!t)
        return std::nullopt;
    // ICU carries a week number that is too high into the next year. With Monday weeks of at least
    // 4 days, 2025 has 52 weeks, so week 53 resolves to 29 December 2025, which reads back as week
    // 1 of 2026 and is refused.
    const CalcDateParts p = parts(*t);
    if (p.weekOfYear != week || p.yearForWeekOfYear != yearForWeek)
        return std::nullopt;
    return t;
}

// The clone keeps the zone and week rules and can be changed freely, but its time is whatever the
// last computation left, so set a time before reading it.
std::unique_ptr<icu::Calendar> CalcCalendar::icuCalendar() const
{
    return std::unique_ptr<icu::Calendar>(calendar_->clone());
}

} // namespace kv::calc
