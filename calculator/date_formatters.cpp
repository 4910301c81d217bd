/*
 * Writes instants as text through ICU and keeps the formatters it builds for reuse. A call to
 * string() settles locale and zone, makes a key from everything that shapes the output, builds a
 * formatter if the key is new, and formats with the calendar stored beside it. One mutex guards
 * the whole state and stays locked during formatting, because that calendar is changed on each
 * call.
 */
#include "calculator/date_formatters.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace kv::calc::CalcDateFormatters {

namespace {

// Whatever changes the output has to be part of the key, or two different requests would share one
// formatter. The defaulted comparison gives std::map its order.
struct FormatterKey {
    CalcDateLayout layout;
    std::string zone;
    std::string locale;
    int hourCycle = 0;
    std::string calendar;
    auto operator<=>(const FormatterKey&) const = default;
};

// A formatter and a calendar of its own kind to format with: formatting an instant directly
// would copy the formatter's calendar (and its zone) on every call.
struct CachedFormatter {
    std::unique_ptr<icu::SimpleDateFormat> formatter;
    std::unique_ptr<icu::Calendar> work;
};

struct FormatterCache {
    std::mutex lock;
    std::map<FormatterKey, CachedFormatter> formatters;
    // Counts builds since the process started; clearCache leaves it alone.
    std::size_t created = 0;
    // Hour cycles and pattern generators per locale, which building a key needs.
    std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>, std::less<>> generators;
};

FormatterCache& formatterCache()
{
    static FormatterCache cache;
    return cache;
}

// The caller must hold the cache lock. A generator that could not be made is stored as null, so
// the attempt is not repeated and callers must check for null.
icu::DateTimePatternGenerator* formatterGenerator(FormatterCache& cache, const std::string& locale)
{
    auto it = cache.generators.find(locale);
    if (it == cache.generators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> gen(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status))
            gen.reset();
        it = cache.generators.emplace(locale, std::move(gen)).first;
    }
    return it->second.get();
}

std::string formatterUtf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace

std::string string(double instant, const CalcCalendar& calendar, const CalcDateLayout& layout, std::string_view zoneId)
{
    const std::string locale = calendar.localeOrDefault();
    const std::string zone = zoneId.empty() ? calendar.zoneId() : std::string(zoneId);
    auto& cache = formatterCache();
    std::lock_guard guard(cache.lock);
    icu::DateTimePatternGenerator* generator = formatterGenerator(cache, locale);
    UErrorCode status = U_ZERO_ERROR;
    const int hourCycle = generator ? int(generator->getDefaultHourCycle(status)) : 0;
    FormatterKey key{layout, zone, locale, hourCycle, "gregorian"};
    auto it = cache.formatters.find(key);
    if (it == cache.formatters.end()) {
        // ICU calls do nothing when handed a status that already holds a failure, so one left by
        // the hour cycle lookup must be wiped first.
        status = U_ZERO_ERROR;
        icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(layout.text);
        if (layout.kind == CalcDateLayout::Kind::templ && generator) {
            pattern = generator->getBestPattern(pattern, status);
            // Some locales put a narrow no-break space before the day period; answers use an
            // ordinary one.
            pattern.findAndReplace(icu::UnicodeString(char16_t(0x202F)), icu::UnicodeString(char16_t(0x20)));
        }
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale(locale.c_str()), status);
        // A pattern ICU rejects gives an empty text and stores nothing.
        if (U_FAILURE(status))
            return {};
        auto cal = calendar.icuCalendar();
        if (auto tz = makeIcuZone(zone))
            cal->adoptTimeZone(tz.release());
        // The copy has to be made before the next line gives `cal` away to the formatter; it
        // carries the same zone.
        std::unique_ptr<icu::Calendar> work(cal->clone());
        formatter->adoptCalendar(cal.release());
        // The whole map is emptied rather than one entry dropped, so the 65th formatter ends up
        // alone in it.
        if (cache.formatters.size() >= capacity)
            cache.formatters.clear();
        ++cache.created;
        it = cache.formatters.emplace(std::move(key), CachedFormatter{std::move(formatter), std::move(work)}).first;
    }
    CachedFormatter& entry = it->second;
    status = U_ZERO_ERROR;
    // Instants are in seconds, ICU takes milliseconds.
    entry.work->setTime(instant * 1000.0, status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    entry.formatter->format(*entry.work, out, position);
    return formatterUtf8(out);
}

std::size_t cachedCount()
{
    auto& cache = formatterCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

std::size_t createdCount()
{
    auto& cache = formatterCache();
    std::lock_guard guard(cache.lock);
    return cache.created;
}

// The pattern generators per locale are kept.
void clearCache()
{
    auto& cache = formatterCache();
    std::lock_guard guard(cache.lock);
    cache.formatters.clear();
}

} // namespace kv::calc::CalcDateFormatters
