/*
 * Checks the picker's filter and texts on lists built in memory, then hiding and showing a
 * calendar through real files in a temporary folder. The second test runs its steps in order on
 * one source, each fetch depending on the visibility set before it.
 */
#include "calendar/calendar_visibility.h"
#include "calendar/ics_calendar_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(CalendarVisibility, FilterMatchesTitleOrAccountAsTyped)
{
    const std::vector<MeetingCalendar> calendars{{QStringLiteral("a.ics"), QStringLiteral("Work"), QStringLiteral("On This Computer")},
                                                 {QStringLiteral("b.ics"), QStringLiteral("Family"), QStringLiteral("Fastmail")},
                                                 {QStringLiteral("c.ics"), QStringLiteral("Holidays"), QStringLiteral("Local")}};
    // Reduces the result to ids, so a comparison checks both which calendars are kept and their
    // order.
    const auto ids = [&](const QString& query) {
        QStringList out;
        for (const MeetingCalendar& c : filterCalendars(calendars, query))
            out << c.id;
        return out;
    };
    struct Case {
        const char* query;
        QStringList expected;
    };
    // "o" finds a.ics by "Work" and c.ics by "Holidays", while b.ics has none in either text. A
    // single space is a real query that only "On This Computer" holds, and "work " finds nothing
    // because the query is not trimmed.
    for (const Case& c : {Case{"", {"a.ics", "b.ics", "c.ics"}}, Case{"FASTM", {"b.ics"}}, Case{"o", {"a.ics", "c.ics"}},
                          Case{" ", {"a.ics"}}, Case{"work ", {}}})
        EXPECT_EQ(ids(QString::fromUtf8(c.query)), c.expected) << c.query;
    // Case follows the user's language: in Turkish "I" is the capital of "ı", "İ" that of "i".
    const std::vector<MeetingCalendar> turkish{{QStringLiteral("t.ics"), QStringLiteral("ILIK"), QString()},
                                               {QStringLiteral("i.ics"), QString::fromUtf8("İzmir"), QString()}};
    const auto inTurkish = [&](const QString& query, const QLocale& locale) {
        QStringList out;
        for (const MeetingCalendar& c : filterCalendars(turkish, query, locale))
            out << c.id;
        return out;
    };
    // Named locales keep these results independent of the machine's own.
    const QLocale tr(QLocale::Turkish, QLocale::Turkey), en(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(inTurkish(QString::fromUtf8("ılık"), tr), QStringList{QStringLiteral("t.ics")});
    EXPECT_EQ(inTurkish(QStringLiteral("izmir"), tr), QStringList{QStringLiteral("i.ics")});
    // Turkish lowers "ILIK" to "ılık", and the case-insensitive search still keeps "ı" and "i"
    // apart. English lowers it to "ilik", so the same query matches in the next line.
    EXPECT_EQ(inTurkish(QStringLiteral("ilik"), tr), QStringList{});
    EXPECT_EQ(inTurkish(QStringLiteral("ilik"), en), QStringList{QStringLiteral("t.ics")});
    EXPECT_EQ(calendarPickerEmptyText(QStringLiteral(" x "), true), QStringLiteral("No matches for “ x ”."));
    EXPECT_EQ(calendarPickerEmptyText(QString(), true), QStringLiteral("No calendars on this computer."));
    EXPECT_EQ(calendarPickerEmptyText(QString(), false), QStringLiteral("Nothing to show yet."));
}

TEST(CalendarVisibility, AHiddenCalendarKeepsItsNameButLosesItsEvents)
{
    QTemporaryDir dir;
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART:20261217T100000Z\r\n"
                           "DTEND:20261217T103000Z\r\nSUMMARY:Sync\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    for (const char* name : {"/work.ics", "/home.ics"}) {
        // The file closes at the end of each round, which flushes it before the source reads the
        // folder.
        QFile file(dir.path() + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ics);
    }
    IcsCalendarSource source(dir.path());
    // The window is the whole UTC day, so the event from 10:00 to 10:30 falls inside. Both files
    // carry the same UID, yet each calendar contributes its own event.
    const QDateTime from(QDate(2026, 12, 17), QTime(0, 0), QTimeZone::utc());
    const auto fetch = [&] { return source.fetch(from, from.addDays(1), {}); };
    EXPECT_EQ(fetch().events.size(), 2u);

    ASSERT_TRUE(setCalendarVisible(dir.path(), QStringLiteral("work.ics"), false));
    ASSERT_TRUE(setCalendarVisible(dir.path(), QStringLiteral("work.ics"), false)); // twice: listed once
    EXPECT_EQ(readHiddenCalendars(dir.path()), std::vector<QString>{QStringLiteral("work.ics")});
    const CalendarSnapshot hidden = fetch();
    // The hidden calendar stays in the list, so a picker can still offer to show it again.
    EXPECT_EQ(hidden.calendars.size(), 2u);
    // Stops the test on a wrong count, since front() needs an element.
    ASSERT_EQ(hidden.events.size(), 1u);
    EXPECT_EQ(hidden.events.front().calendarID, QStringLiteral("home.ics"));

    ASSERT_TRUE(setCalendarVisible(dir.path(), QStringLiteral("work.ics"), true));
    EXPECT_TRUE(readHiddenCalendars(dir.path()).empty());
    EXPECT_EQ(fetch().events.size(), 2u);
    // A name that would break the one-a-line file is refused.
    EXPECT_FALSE(setCalendarVisible(dir.path(), QStringLiteral("a\nb.ics"), false));
}

} // namespace
} // namespace kv
