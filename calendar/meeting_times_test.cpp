/*
 * Checks the meeting selections, texts, spans and day groups against fixed dates, so no result
 * depends on the real clock. at() and meeting() build the inputs, and several tests walk a table
 * of cases. at() makes times in the machine's own zone, and the tests that use it pass the system
 * zone to the functions that ask for one; the last test names its zone because it needs a
 * particular clock change. Texts are checked in more than one locale, as the arrangement of the
 * fields differs between them.
 */
#include "calendar/meeting_times.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Fixed locales, so that expected texts do not follow the machine's settings.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// A local time on Thursday, 17 December 2026; dayOffset moves the date, so at(0, 0, 0, 1) is the
// midnight that ends the 17th.
QDateTime at(int hour, int minute, int second = 0, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 12, 17).addDays(dayOffset), QTime(hour, minute, second));
}

// The ID doubles as the title, and linked = false leaves out the link that the join functions
// require.
MeetingEvent meeting(QString id, QDateTime start, QDateTime end, bool linked = true)
{
    MeetingEvent e;
    e.id = std::move(id);
    e.title = e.id;
    e.start = std::move(start);
    e.end = std::move(end);
    e.calendarID = QStringLiteral("work.ics");
    e.calendarName = QStringLiteral("Work");
    if (linked)
        e.link = MeetingLink{MeetingLink::Provider::zoom, QUrl(QStringLiteral("https://zoom.us/j/1")), std::nullopt};
    return e;
}

TEST(MeetingTimesTest, JoinWindowAndNextMeeting)
{
    const std::vector<MeetingEvent> events{meeting(QStringLiteral("a"), at(10, 0), at(10, 30)),
                                           meeting(QStringLiteral("short"), at(11, 0), at(11, 3)),
                                           meeting(QStringLiteral("later"), at(14, 0), at(15, 0))};
    struct Case {
        QDateTime now;
        std::optional<QString> joinable;
        std::optional<QString> next;
    };
    // The cases sit on either side of the limits. For "a" the window opens five minutes before
    // 10:00, so 9:54:59 is out and 9:55 in; it closes at 10:05, which is itself out.
    const std::vector<Case> cases{
        {at(9, 54, 59), std::nullopt, QStringLiteral("a")},
        {at(9, 55), QStringLiteral("a"), QStringLiteral("a")},
        {at(10, 4, 59), QStringLiteral("a"), QStringLiteral("a")},
        {at(10, 5), std::nullopt, QStringLiteral("a")}, // running, out of its window
        {at(10, 30), std::nullopt, QStringLiteral("short")},
        {at(11, 2, 59), QStringLiteral("short"), QStringLiteral("short")},
        {at(11, 3), std::nullopt, QStringLiteral("later")}, // the window closes with the meeting
        {at(16, 0), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the instant in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        const auto joinable = meetingInJoinWindow(events, c.now, 5);
        // Compares IDs as optionals, so that "none expected" and "none found" match without
        // dereferencing an empty result.
        EXPECT_EQ(joinable ? std::optional(joinable->id) : std::nullopt, c.joinable);
        const auto next = nextMeeting(events, c.now, 5);
        EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, c.next);
    }
}

TEST(MeetingTimesTest, InactiveMeetingsAreNeverChosenAndEqualStartsKeepTheirOrder)
{
    // Its times cover 10:00, so only the all-day flag keeps it out.
    MeetingEvent allDay = meeting(QStringLiteral("allday"), at(0, 0), at(0, 0, 0, 1));
    allDay.isAllDay = true;
    MeetingEvent declined = meeting(QStringLiteral("declined"), at(10, 0), at(11, 0));
    declined.isDeclined = true;
    // Stays in the active list, which does not ask for a link, but cannot be joined.
    const MeetingEvent unlinked = meeting(QStringLiteral("unlinked"), at(10, 0), at(11, 0), false);
    const std::vector<MeetingEvent> events{allDay, declined, unlinked, meeting(QStringLiteral("second"), at(10, 0), at(11, 0)),
                                           meeting(QStringLiteral("third"), at(10, 0), at(11, 0))};
    // The all-day, declined and unlinked events are passed over, and the stable sort leaves
    // "second" ahead of "third" at the same start.
    EXPECT_EQ(meetingInJoinWindow(events, at(10, 0), 5)->id, QStringLiteral("second"));
    const auto active = filterActiveMeetingEvents(events, at(10, 0));
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].id, QStringLiteral("unlinked"));
    // The all-day event runs until midnight and is still left out.
    EXPECT_TRUE(filterActiveMeetingEvents(events, at(11, 0)).empty()); // ended exactly now
}

TEST(MeetingTimesTest, DurationCountdownAndStatusTexts)
{
    struct Case {
        double seconds;
        MeetingRounding rounding;
        QString english;
        QString german;
    };
    // Zero is raised to one minute. 3600 s are 60 minutes and stay in minutes, while 3660 s are 61
    // and switch to hours. 5340 s are 89 minutes, about 1.48 hours, and round to 1; 5400 s are
    // exactly 1.5 hours and round to 2.
    const std::vector<Case> cases{
        {0, MeetingRounding::up, QStringLiteral("1 min"), QStringLiteral("1 Min.")},
        {30, MeetingRounding::up, QStringLiteral("1 min"), QStringLiteral("1 Min.")},
        {3600, MeetingRounding::up, QStringLiteral("60 min"), QStringLiteral("60 Min.")},
        {3660, MeetingRounding::up, QStringLiteral("1 hr"), QStringLiteral("1 Std.")},
        {5340, MeetingRounding::down, QStringLiteral("1 hr"), QStringLiteral("1 Std.")},
        {5400, MeetingRounding::up, QStringLiteral("2 hr"), QStringLiteral("2 Std.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meetingDurationText(c.seconds, c.rounding, kEnglish), c.english) << c.seconds;
        EXPECT_EQ(meetingDurationText(c.seconds, c.rounding, kGerman), c.german) << c.seconds;
    }
    const MeetingEvent m = meeting(QStringLiteral("m"), at(10, 0), at(10, 30));
    EXPECT_EQ(meetingCountdownText(m.start, at(9, 55), kEnglish), QStringLiteral("in 5 min"));
    // 30 seconds ahead are half a minute, rounded up to one.
    EXPECT_EQ(meetingCountdownText(m.start, at(9, 59, 30), kGerman), QStringLiteral("in 1 Min."));
    EXPECT_EQ(meetingCountdownText(m.start, at(10, 0), kEnglish), QStringLiteral("Now"));
    EXPECT_EQ(meetingStatusText(m, at(10, 4), kEnglish), QStringLiteral("Now"));
    EXPECT_EQ(meetingStatusText(m, at(10, 10), kEnglish), QStringLiteral("20 min left"));
    // The half minute left rounds down to 0 and is raised to the minimum of 1.
    EXPECT_EQ(meetingStatusText(m, at(10, 29, 30), kEnglish), QStringLiteral("1 min left"));
    EXPECT_EQ(meetingStatusText(m, at(10, 31), kEnglish), QStringLiteral("Now"));
}

TEST(MeetingTimesTest, BadgesOfRows)
{
    // Runs from 9:55 to 10:20, so 10:00 is inside and 10:30 below is after the end.
    const MeetingEvent running = meeting(QStringLiteral("r"), at(9, 55), at(10, 20));
    EXPECT_EQ(meetingBadge(running, at(10, 0), kEnglish).text, QStringLiteral("Now"));
    EXPECT_TRUE(meetingBadge(running, at(10, 0), kEnglish).emphasised);
    // 2700 seconds ahead, under the limit of 3600 for emphasis.
    const auto soon = meetingBadge(meeting(QStringLiteral("s"), at(10, 45), at(11, 0)), at(10, 0), kEnglish);
    EXPECT_EQ(soon.text, QStringLiteral("in 45 min"));
    EXPECT_TRUE(soon.emphasised);
    // Three hours off but on the same date: a countdown without emphasis.
    const auto laterToday = meetingBadge(meeting(QStringLiteral("l"), at(13, 0), at(14, 0)), at(10, 0), kEnglish);
    EXPECT_EQ(laterToday.text, QStringLiteral("in 3 hr"));
    EXPECT_FALSE(laterToday.emphasised);
    // 23 hours ahead on another date, so the day label replaces the countdown.
    const auto tomorrow = meetingBadge(meeting(QStringLiteral("t"), at(9, 0, 0, 1), at(10, 0, 0, 1)), at(10, 0), kEnglish);
    EXPECT_EQ(tomorrow.text, QStringLiteral("Fri, Dec 18"));
    EXPECT_TRUE(meetingBadge(running, at(10, 30), kEnglish).text.isEmpty());
    // The day label in each locale's own order and punctuation, not English's or German's.
    const struct {
        QLocale locale;
        const char* label;
    } days[] = {{QLocale(QLocale::French, QLocale::France), "ven. 18 déc."},
                {QLocale(QLocale::German, QLocale::Germany), "Fr., 18. Dez."},
                {QLocale(QLocale::Japanese, QLocale::Japan), "12月18日(金)"}};
    for (const auto& day : days)
        EXPECT_EQ(meetingDayLabel(at(9, 0, 0, 1), day.locale).toStdString(), std::string(day.label)) << day.locale.name().toStdString();
}

TEST(MeetingTimesTest, SpansAndDayGroups)
{
    // 3 is no span's raw value, whereas 7 is that of nextSevenDays.
    EXPECT_EQ(meetingSpanFromRaw(3), std::nullopt);
    EXPECT_EQ(meetingSpanFromRaw(7), MeetingSpan::nextSevenDays);
    // The time of day drops out: from 15:30 the span still starts at that day's midnight and ends
    // seven days later.
    const auto week = spanInterval(MeetingSpan::nextSevenDays, at(15, 30), QTimeZone::systemTimeZone());
    ASSERT_TRUE(week);
    EXPECT_EQ(week->start, at(0, 0));
    EXPECT_EQ(week->end, at(0, 0, 0, 7));
    EXPECT_EQ(spanEmptyText(MeetingSpan::todayAndTomorrow), QStringLiteral("Nothing scheduled today or tomorrow"));

    // Offsets from the 17th are -1, 0, 1, 3 and 0. The first is raised to 0 and shares a group
    // with the second; the last returns to today after another day and opens a fourth group.
    const std::vector<MeetingEvent> list{meeting(QStringLiteral("overnight"), at(22, 0, 0, -1), at(11, 0)),
                                         meeting(QStringLiteral("today"), at(9, 0), at(10, 0)),
                                         meeting(QStringLiteral("tomorrow"), at(10, 0, 0, 1), at(11, 0, 0, 1)),
                                         meeting(QStringLiteral("later"), at(10, 0, 0, 3), at(11, 0, 0, 3)),
                                         meeting(QStringLiteral("unsorted"), at(11, 0), at(12, 0))};
    const auto groups = groupMeetingsByDay(list, at(8, 0), QTimeZone::systemTimeZone());
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].meetings.size(), 2u); // yesterday evening's meeting is shown under today
    EXPECT_EQ(meetingDayTitle(groups[0].day, kEnglish), QStringLiteral("Today, Dec 17"));
    EXPECT_EQ(meetingDayTitle(groups[1].day, kEnglish), QStringLiteral("Tomorrow, Dec 18"));
    // Offset 3 has no word of its own, so the heading gives the weekday.
    EXPECT_EQ(meetingDayTitle(groups[2].day, kEnglish), QStringLiteral("Sunday, Dec 20"));
    EXPECT_EQ(meetingDayTitle(groups[2].day, kGerman), QStringLiteral("Sonntag, 20. Dez."));
    // The locale arranges the heading's fields: no comma in French, the weekday last in Japanese.
    EXPECT_EQ(meetingDayTitle(groups[2].day, QLocale(QLocale::French, QLocale::France)), QStringLiteral("dimanche 20 d\u00e9c."));
    EXPECT_EQ(meetingDayTitle(groups[2].day, QLocale(QLocale::Japanese, QLocale::Japan)),
              QStringLiteral("12\u670820\u65e5\u65e5\u66dc\u65e5"));
    EXPECT_EQ(groups[3].day.offset, 0); // only the last group is compared
    EXPECT_EQ(meetingTimeRangeText(list[1], kEnglish), QStringLiteral("9:00 AM \u2013 10:00 AM"));
    EXPECT_EQ(meetingTimeRangeText(list[1], kGerman), QStringLiteral("09:00 \u2013 10:00"));
}

// Chile moves its clocks from 00:00 to 01:00 on 2026-09-06: that day has no midnight.
TEST(MeetingTimesTest, DaysWhoseMidnightIsSkippedStillFormWindowsAndHeadings)
{
    const QTimeZone santiago("America/Santiago");
    ASSERT_TRUE(santiago.isValid());
    const QDate skipped(2026, 9, 6);
    // The first time that exists on that day; 00:00 would name a skipped hour.
    const QDateTime firstMoment(skipped, QTime(1, 0), santiago);
    struct Case {
        MeetingSpan span;
        QDateTime now;
        QDateTime start, end;
    };
    // The skipped midnight is tested as the start of a span, as the end of one, and as the start
    // of a two-day span whose end is an ordinary midnight.
    const Case cases[] = {
        {MeetingSpan::today, QDateTime(skipped, QTime(12, 0), santiago), firstMoment, QDateTime(skipped.addDays(1), QTime(0, 0), santiago)},
        {MeetingSpan::today, QDateTime(skipped.addDays(-1), QTime(12, 0), santiago), QDateTime(skipped.addDays(-1), QTime(0, 0), santiago), firstMoment},
        {MeetingSpan::todayAndTomorrow, QDateTime(skipped, QTime(0, 30).addSecs(3600), santiago), firstMoment, QDateTime(skipped.addDays(2), QTime(0, 0), santiago)},
    };
    for (const Case& c : cases) {
        const auto window = spanInterval(c.span, c.now, santiago);
        ASSERT_TRUE(window) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(window->start, c.start);
        EXPECT_EQ(window->end, c.end);
    }

    // Viewed from the day before, the meeting is at offset 1, and its group must start at 01:00.
    const auto groups = groupMeetingsByDay({meeting(QStringLiteral("m"), QDateTime(skipped, QTime(9, 0), santiago), QDateTime(skipped, QTime(10, 0), santiago))},
                                           QDateTime(skipped.addDays(-1), QTime(8, 0), santiago), santiago);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].day.start, firstMoment);
    // Formatting in the group's own zone keeps the date at Sep 6 whatever zone the machine uses.
    EXPECT_EQ(meetingDayTitle(groups[0].day, kEnglish), QStringLiteral("Tomorrow, Sep 6"));
}

} // namespace
} // namespace kv
