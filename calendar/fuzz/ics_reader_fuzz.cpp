// Calendar files are outside input: any bytes through the reader, over a window of a week. No
// crash, and the same snapshot on a second read.

#include "calendar/ics_calendar_source.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QDateTime start(QDate(2026, 12, 14), QTime(0, 0), QTimeZone::utc());
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<QString> own{QStringLiteral("me@example.com")};
    kv::CalendarSnapshot first;
    kv::IcsCalendarSource::readCalendar(text, QStringLiteral("fuzz.ics"), QStringLiteral("fuzz"), start, start.addDays(7), own, first);
    kv::CalendarSnapshot second;
    kv::IcsCalendarSource::readCalendar(text, QStringLiteral("fuzz.ics"), QStringLiteral("fuzz"), start, start.addDays(7), own, second);
    if (first.events.size() != second.events.size() || first.calendars.size() != second.calendars.size() ||
        first.problems != second.problems)
        std::abort();
    return 0;
}
