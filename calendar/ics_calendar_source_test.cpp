/*
 * Runs the iCalendar reader over sample files and over files written into temporary folders, and
 * runs the calendar store over that reader or over an in-memory source. A reader test fetches a
 * window and compares the snapshot's records and problem sentences, or the meetings a helper
 * builds from them. The windows are fixed dates, save in the test of CPU cost, which starts from
 * the real present. The store gets a clock and a scheduler that the tests move by hand, while its
 * reads finish in real time off the main thread, so a test waits for a reload to end before it
 * looks at what was published.
 */
#include "calendar/calendar_store.h"
#include "calendar/ics_calendar_source.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/resource.h>

namespace kv {
namespace {

// A Monday at 00:00 UTC, so the computer's zone does not shift the window. Berlin is one hour
// ahead in this week, which is why the expected UTC times are an hour before the local ones in the
// files.
const QDateTime kWeekStart(QDate(2026, 12, 14), QTime(0, 0), QTimeZone::utc());
const QDateTime kWeekEnd = kWeekStart.addDays(7);

// Turns records into meetings through the store's own conversion and drops those it declines to
// convert. Every record is paired with the snapshot's first calendar, so id and colour fit only a
// snapshot of one calendar. A snapshot with events must hold at least one calendar, since
// `front()` of an empty list is undefined; without events the loop never asks for it.
std::vector<MeetingEvent> meetingsOf(const CalendarSnapshot& snapshot)
{
    std::vector<MeetingEvent> out;
    for (const auto& record : snapshot.events)
        if (auto e = CalendarStore::makeMeetingEvent(record, &snapshot.calendars.front().calendar, snapshot.calendars.front().color))
            out.push_back(*e);
    return out;
}

// Finds the first meeting with this title that starts on this day in UTC. The pointer leads into
// `events`, so that vector must outlive it and stay unchanged. A null result is also how the tests
// show that an occurrence was left out.
const MeetingEvent* titled(const std::vector<MeetingEvent>& events, const QString& title, const QDate& day)
{
    for (const auto& e : events)
        if (e.title == title && e.start.toUTC().date() == day)
            return &e;
    return nullptr;
}

TEST(IcsCalendarSourceTest, RecurrencesExceptionsCancellationsAndAllDayEvents)
{
    IcsCalendarSource source(QStringLiteral(CALENDAR_TESTDATA), {QStringLiteral("ME@example.com")});
    // The broken file is named as hidden here, and its problem is still expected below: hiding a
    // calendar does not silence the report that it cannot be read.
    const CalendarSnapshot snapshot = source.fetch(kWeekStart, kWeekEnd, {QStringLiteral("broken.ics")});
    ASSERT_EQ(snapshot.calendars.size(), 1u) << "the broken file is reported, not listed";
    ASSERT_EQ(snapshot.problems.size(), 1u);
    EXPECT_TRUE(snapshot.problems.front().contains(QStringLiteral("broken")));
    const auto& calendar = snapshot.calendars.front();
    EXPECT_EQ(calendar.calendar.id, QStringLiteral("team.ics"));
    EXPECT_EQ(calendar.calendar.title, QStringLiteral("Team"));
    ASSERT_TRUE(calendar.color);
    EXPECT_NEAR(calendar.color->blue, 0.8, 0.001);

    const auto events = meetingsOf(snapshot);
    // Four plain standups (14th, 15th, 19th, 20th), the moved one, and one each of Offsite, the
    // untitled event, Planning and Weekly sync: 4 + 1 + 4 = 9. An occurrence that slips past its
    // exclusion or cancellation changes this count.
    EXPECT_EQ(events.size(), 9u);
    // The daily standup at 09:30 Berlin time (08:30 UTC): the 16th is excluded, the 17th moved to
    // 11:00, the 18th cancelled; every occurrence has its own id.
    for (const int day : {14, 15, 19, 20}) {
        const auto* standup = titled(events, QStringLiteral("Standup"), QDate(2026, 12, day));
        ASSERT_NE(standup, nullptr) << day;
        EXPECT_EQ(standup->start.toUTC().time(), QTime(8, 30));
        EXPECT_EQ(standup->start.secsTo(standup->end), 15 * 60);
        EXPECT_EQ(standup->link->provider, MeetingLink::Provider::zoom);
        EXPECT_TRUE(standup->id.startsWith(QStringLiteral("standup@example.com|")));
    }
    // The 16th is dropped by the exclusion and the 18th by its cancellation, two separate paths in
    // the file that must both end in no meeting.
    EXPECT_EQ(titled(events, QStringLiteral("Standup"), QDate(2026, 12, 16)), nullptr);
    EXPECT_EQ(titled(events, QStringLiteral("Standup"), QDate(2026, 12, 18)), nullptr);
    // The moved occurrence carries its own title and time in place of the rule's: 11:00 in Berlin
    // is 10:00 UTC.
    const auto* moved = titled(events, QStringLiteral("Standup (moved)"), QDate(2026, 12, 17));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->start.toUTC().time(), QTime(10, 0));

    const auto* offsite = titled(events, QStringLiteral("Offsite"), QDate(2026, 12, 18));
    ASSERT_NE(offsite, nullptr);
    EXPECT_TRUE(offsite->isAllDay);
    // The end of an all-day event is exclusive: it is the start of the following day, so one day
    // long means a distance of 1, not 0.
    EXPECT_EQ(offsite->start.daysTo(offsite->end), 1);

    const auto* untitled = titled(events, QStringLiteral("(No Title)"), QDate(2026, 12, 17));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->start.secsTo(untitled->end), 45 * 60);
    EXPECT_EQ(untitled->link->provider, MeetingLink::Provider::generic);

    // Declined and the link's account both follow from recognising one attendee as the user; the
    // test after this one reads the same event without addresses and gets neither.
    const auto* planning = titled(events, QStringLiteral("Planning"), QDate(2026, 12, 19));
    ASSERT_NE(planning, nullptr);
    EXPECT_TRUE(planning->isDeclined);
    EXPECT_EQ(planning->link->account, QStringLiteral("me@example.com"));
    // Its attendees' names and answers as the details show them: the organiser first.
    const auto record = std::ranges::find(snapshot.events, QStringLiteral("Planning"), [](const CalendarEventRecord& r) { return r.title.value_or(QString()); });
    ASSERT_NE(record, snapshot.events.end());
    using A = MeetingDetails::Attendee;
    EXPECT_EQ(MeetingDetails::read(planning->id, *record).attendees(),
              (std::vector<A>{{QStringLiteral("boss@example.com"), A::Response::pending, true},
                              {QStringLiteral("me@example.com"), A::Response::declined, false},
                              {QStringLiteral("Olga Berg"), A::Response::accepted, false},
                              {QStringLiteral("Room 2"), A::Response::pending, false},
                              {QStringLiteral("quiet@example.com"), A::Response::pending, false}}));
    EXPECT_NE(titled(events, QStringLiteral("Weekly sync"), QDate(2026, 12, 17)), nullptr);
    EXPECT_EQ(titled(events, QStringLiteral("Cancelled review"), QDate(2026, 12, 17)), nullptr);
}

// The counterpart of the test above: with the default empty address list no attendee can match, so
// the user's "declined" answer is nobody's and the meeting stays undeclined.
TEST(IcsCalendarSourceTest, WithoutOwnAddressesNobodyIsTheUser)
{
    IcsCalendarSource source(QStringLiteral(CALENDAR_TESTDATA));
    const auto events = meetingsOf(source.fetch(kWeekStart, kWeekEnd, {QStringLiteral("broken.ics")}));
    const auto* planning = titled(events, QStringLiteral("Planning"), QDate(2026, 12, 19));
    ASSERT_NE(planning, nullptr);
    EXPECT_FALSE(planning->isDeclined);
    EXPECT_EQ(planning->link->account, std::nullopt);
}

// The entry has to survive hiding, or a list of calendars built from the snapshot would lose the
// one that is switched off.
TEST(IcsCalendarSourceTest, HiddenCalendarsKeepTheirEntryButLoseTheirEvents)
{
    IcsCalendarSource source(QStringLiteral(CALENDAR_TESTDATA));
    const auto snapshot = source.fetch(kWeekStart, kWeekEnd, {QStringLiteral("team.ics")});
    EXPECT_TRUE(snapshot.events.empty());
    EXPECT_EQ(snapshot.calendars.size(), 1u);
}

// What writers do besides the plain form: folded lines, escaped texts, quoted parameters with
// colons, lower-case names, lists of excluded dates, alarms inside events, rules that began years
// before the window, and a file name in capitals.
TEST(IcsCalendarSourceTest, ReadsFoldedEscapedAndNestedForms)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Forms.ICS")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A line break followed by one space or tab is a fold and vanishes with that one character.
    // "Design", break, two spaces, "review" therefore gives "Design review" with the second space
    // kept, and "meet.goo", break, tab, "gle.com" gives "meet.google.com". The doubled backslashes
    // are C++ escapes: the file holds `\,` and `\;`, which read back as plain characters.
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Forms\\, etc.\r\n"
               "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
               "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
               "BEGIN:VEVENT\r\nUID:folded\r\nDTSTART:20261215T100000Z\r\nDTEND:20261215T110000Z\r\n"
               "SUMMARY:Design\r\n  review\\, part\\; two\r\n"
               "DESCRIPTION:Line one\\nJoin: https://meet.goo\r\n\tgle.com/abc-defg-hij\r\n"
               "ORGANIZER;CN=\"Berg: Olga\":mailto:olga@example.com\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder https://example.org/not-this\r\n"
               "TRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
               "begin:vevent\r\nuid:old-weekly\r\ndtstart;tzid=Europe/Berlin:20200106T090000\r\n"
               "dtend;tzid=Europe/Berlin:20200106T093000\r\nrrule:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
               "exdate;tzid=Europe/Berlin:20261214T090000,20261216T090000\r\nsummary:Old weekly\r\nend:vevent\r\n"
               "END:VCALENDAR\r\n");
    // Closing flushes the buffered text to disk; without it the fetch below could see an empty or
    // partial file.
    file.close();
    IcsCalendarSource source(dir.path());
    const auto snapshot = source.fetch(kWeekStart, kWeekEnd, {});
    ASSERT_EQ(snapshot.calendars.size(), 1u);
    EXPECT_EQ(snapshot.calendars.front().calendar.id, QStringLiteral("Forms.ICS"));
    EXPECT_EQ(snapshot.calendars.front().calendar.title, QStringLiteral("Forms, etc."));
    EXPECT_TRUE(snapshot.problems.empty());
    const auto events = meetingsOf(snapshot);

    const auto* design = titled(events, QStringLiteral("Design review, part; two"), QDate(2026, 12, 15));
    ASSERT_NE(design, nullptr);
    ASSERT_TRUE(design->link);
    // The alarm nested in the event has a DESCRIPTION with a link of its own. Were its lines taken
    // as the event's, they would replace or join the notes and could give the wrong link.
    EXPECT_EQ(design->link->url, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))) << "the alarm's text is not the event's";
    const auto record = std::ranges::find(snapshot.events, QStringLiteral("folded"), &CalendarEventRecord::eventIdentifier);
    ASSERT_NE(record, snapshot.events.end());
    EXPECT_EQ(record->notes, QStringLiteral("Line one\nJoin: https://meet.google.com/abc-defg-hij"));
    ASSERT_TRUE(record->organizer);
    // The colon inside the quoted CN must not end the parameters: the value starts only at the
    // colon after the closing quote.
    EXPECT_EQ(record->organizer->name, QStringLiteral("Berg: Olga"));
    EXPECT_EQ(record->organizer->url, QStringLiteral("mailto:olga@example.com"));

    // Mondays and Wednesdays at 09:00 Berlin (08:00 UTC) since 2020: of this week's 14th and 16th
    // both are excluded, and the next Monday is past the window.
    std::vector<QDate> weekly;
    for (const auto& e : events)
        if (e.title == QStringLiteral("Old weekly")) {
            weekly.push_back(e.start.toUTC().date());
            EXPECT_EQ(e.start.toUTC().time(), QTime(8, 0));
        }
    // With both dates excluded the loop above finds nothing, so its time check runs only if an
    // exclusion has failed.
    EXPECT_TRUE(weekly.empty()) << weekly.size();
    // An empty week alone would also pass for a rule that yields nothing at all. The following
    // week proves that the rule is still running nearly seven years after its start and that only
    // the two listed dates were taken out.
    const auto later = meetingsOf(source.fetch(kWeekStart.addDays(7), kWeekEnd.addDays(7), {}));
    std::vector<QDate> next;
    for (const auto& e : later)
        if (e.title == QStringLiteral("Old weekly"))
            next.push_back(e.start.toUTC().date());
    EXPECT_EQ(next, (std::vector<QDate>{QDate(2026, 12, 21), QDate(2026, 12, 23)}));
}

// Files a broken exporter could write: events repeating every minute or second without end, and
// a file far over the size limit. Each is cut to a bounded number of occurrences and named in a
// sentence, and the real events beside them, in the same file and in others, still show.
TEST(IcsCalendarSourceTest, RunawayRepetitionIsCappedNamedAndLeavesTheRealEvents)
{
    QTemporaryDir dir;
    // `ASSERT_TRUE` returns from the enclosing function, which must be void, so here it leaves
    // only this lambda. The file is flushed and closed as `file` goes out of scope.
    const auto write = [&](const QString& name, const QByteArray& events) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n");
    };
    // An empty `rule` leaves out the RRULE line, which makes a single event.
    const auto vevent = [](const QByteArray& uid, const QByteArray& start, const QByteArray& end, const QByteArray& rule,
                           const QByteArray& title) {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:" + start + "\r\nDTEND:" + end + "\r\n"
               + (rule.isEmpty() ? QByteArray() : "RRULE:" + rule + "\r\n") + "SUMMARY:" + title + "\r\nEND:VEVENT\r\n";
    };
    QByteArray minutely;
    // From 14 November to the window are 30 days, or 43,200 minutes, more than the 20,000 steps
    // one rule may take. Walked from its first occurrence, none of these events would reach the
    // window. In the window each has 2,880 occurrences, so 50 of them have 144,000 for the file's
    // 5,000 places.
    for (int i = 0; i < 50; ++i) // since a month before the window
        minutely += vevent("tick" + QByteArray::number(i), "20261114T000000Z", "20261114T000100Z", "FREQ=MINUTELY", "Tick");
    minutely += vevent("review", "20261215T110000Z", "20261215T113000Z", {}, "Review");
    minutely += vevent("standup", "20260105T083000Z", "20260105T084500Z", "FREQ=WEEKLY", "Standup");
    write(QStringLiteral("minutely.ics"), minutely);
    QByteArray secondly;
    // Two days hold 172,800 seconds, so each event alone could fill the file's 5,000 places many
    // times over. Shared evenly among 300 events, those places come to about 16 each.
    for (int i = 0; i < 300; ++i) // from the window's start
        secondly += vevent("beat" + QByteArray::number(i), "20261214T000000Z", "20261214T000001Z", "FREQ=SECONDLY", "Beat");
    write(QStringLiteral("secondly.ics"), secondly);
    write(QStringLiteral("plain.ics"), vevent("lunch", "20261215T120000Z", "20261215T130000Z", {}, "Lunch"));
    // One byte over the limit, so the size check itself is what turns the file away.
    write(QStringLiteral("big.ics"), QByteArray(IcsCalendarSource::kMaxFileBytes + 1, ' '));

    IcsCalendarSource source(dir.path());
    const auto snapshot = source.fetch(kWeekStart, kWeekStart.addDays(2), {});
    // Reading a missing key of these maps gives 0, so an event that was crowded out fails the
    // lower bounds below instead of going unnoticed.
    std::map<QString, int> perFile;
    std::map<QString, int> perEvent;
    for (const auto& record : snapshot.events) {
        ++perFile[record.calendarID];
        ++perEvent[record.eventIdentifier];
    }
    EXPECT_LE(perFile[QStringLiteral("minutely.ics")], IcsCalendarSource::kMaxOccurrencesPerFile);
    EXPECT_LE(perFile[QStringLiteral("secondly.ics")], IcsCalendarSource::kMaxOccurrencesPerFile);
    // The lower bound keeps the cap from being met by showing next to nothing: at least 2,500 of
    // the 5,000 places must be used.
    EXPECT_GE(perFile[QStringLiteral("secondly.ics")], IcsCalendarSource::kMaxOccurrencesPerFile / 2);
    // Every runaway event keeps a share; none takes all the room.
    for (int i = 0; i < 50; ++i)
        EXPECT_GE(perEvent[QStringLiteral("tick%1").arg(i)], 1) << i;
    for (int i = 0; i < 300; ++i)
        EXPECT_GE(perEvent[QStringLiteral("beat%1").arg(i)], 1) << i;
    EXPECT_LE(perEvent[QStringLiteral("beat0")], IcsCalendarSource::kMaxOccurrencesPerEvent);

    // The real events of the window, in the runaway file and beside it.
    const auto events = meetingsOf(snapshot);
    const auto find = [&](const QString& id) { return std::ranges::find(snapshot.events, id, &CalendarEventRecord::eventIdentifier); };
    ASSERT_NE(find(QStringLiteral("review")), snapshot.events.end());
    ASSERT_NE(find(QStringLiteral("standup")), snapshot.events.end());
    // The weekly rule starts on Monday 5 January; 49 weeks later is Monday 14 December, the first
    // day of the window.
    EXPECT_EQ(find(QStringLiteral("standup"))->start, QDateTime(QDate(2026, 12, 14), QTime(8, 30), QTimeZone::utc()));
    ASSERT_NE(find(QStringLiteral("lunch")), snapshot.events.end());
    // The ticks run on the minute from the window's start, a month after their first one.
    QDateTime firstTick;
    // Takes the earliest start by comparison, so the test does not depend on the order of the
    // records. An invalid `firstTick` means none has been seen yet.
    for (const auto& record : snapshot.events)
        if (record.eventIdentifier == QStringLiteral("tick0") && (!firstTick.isValid() || record.start < firstTick))
            firstTick = record.start;
    // The tick before this one runs from 23:59 to 00:00 and ends exactly as the window begins, so
    // it does not count as inside.
    EXPECT_EQ(firstTick, kWeekStart);

    // Each file that was cut or left out is named once.
    const auto named = [&](const QString& file) {
        // The curly quotes belong to the search, so a name matches only as a whole and not as part
        // of another word. The name is the file's without its ".ics".
        return std::ranges::count_if(snapshot.problems, [&](const QString& p) { return p.contains(u'“' + file + u'”'); });
    };
    // Many events of the file hit a cap, yet the file earns one sentence, not one for each event.
    EXPECT_EQ(named(QStringLiteral("minutely")), 1);
    EXPECT_EQ(named(QStringLiteral("secondly")), 1);
    EXPECT_EQ(named(QStringLiteral("plain")), 0);
    ASSERT_EQ(named(QStringLiteral("big")), 1);
    EXPECT_TRUE(std::ranges::any_of(snapshot.problems, [](const QString& p) { return p == QStringLiteral("“big” is larger than 32 MB and was not read."); }));
    EXPECT_EQ(snapshot.problems.size(), 3u);
}

// Rules of hours and minutes that began long before the window start near it and keep the
// minutes and seconds of their first occurrence.
TEST(IcsCalendarSourceTest, RulesOfHoursAndMinutesKeepTheirPhaseNearTheWindow)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("phase.ics")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
               "BEGIN:VEVENT\r\nUID:hourly\r\nDTSTART:20261101T091500Z\r\nDTEND:20261101T092000Z\r\nRRULE:FREQ=HOURLY\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:minutely\r\nDTSTART:20261101T091530Z\r\nDTEND:20261101T091540Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n");
    file.close();
    IcsCalendarSource source(dir.path());
    // No present is passed, so the window's start stands in for it, and a list that has to be cut
    // begins there.
    const auto snapshot = source.fetch(kWeekStart, kWeekStart.addDays(2), {});
    std::vector<QDateTime> hourly, minutely;
    // The file holds just two events, so whatever is not "hourly" is "minutely".
    for (const auto& record : snapshot.events)
        (record.eventIdentifier == QStringLiteral("hourly") ? hourly : minutely).push_back(record.start);
    std::ranges::sort(hourly);
    std::ranges::sort(minutely);
    // One for each hour of the two days, from 00:15 on the 14th to 23:15 on the 15th. A walk that
    // restarted at the window's edge would give 00:00, 01:00 and so on, and lose the 15 minutes of
    // the first occurrence.
    ASSERT_EQ(hourly.size(), 48u);
    for (std::size_t i = 0; i < hourly.size(); ++i)
        EXPECT_EQ(hourly[i], kWeekStart.addSecs(qint64(i) * 3600 + 15 * 60)) << i;
    // Every minute of two days is more than one event shows: its first ones, and a sentence.
    ASSERT_EQ(minutely.size(), std::size_t(IcsCalendarSource::kMaxOccurrencesPerEvent));
    for (std::size_t i = 0; i < minutely.size(); ++i)
        EXPECT_EQ(minutely[i], kWeekStart.addSecs(qint64(i) * 60 + 30)) << i;
    ASSERT_EQ(snapshot.problems.size(), 1u);
    EXPECT_TRUE(snapshot.problems.front().contains(QStringLiteral("“phase”")));
}

// A subscribed calendar of 2,000 events that repeat every second without end, begun a year ago
// and each an hour long: reading it costs what the listed occurrences need, the list holds what
// is going on now (in every event), and a second read of the unchanged file costs as little.
double processCpuSeconds()
{
    // Sums the user and system time of the whole process, all threads included, so the reading
    // done off the main thread is counted. CPU time, unlike elapsed time, does not grow while the
    // test merely waits.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A `timeval` holds whole seconds and microseconds: 2 s and 250,000 µs give 2.25.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Builds the text relative to `now`, so the events are going on whenever the test runs. Each rule
// began 31,536,000 seconds earlier, far beyond any step limit, and with occurrences an hour long
// about 3,600 of each event overlap at one moment.
QByteArray everySecondCalendar(const QDateTime& now, int events)
{
    const QDateTime first = now.toUTC().addDays(-365);
    const auto stamp = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Subscribed//EN\r\n";
    for (int i = 0; i < events; ++i) {
        const QDateTime start = first.addSecs(i);
        // The wall-clock time in Berlin, written without "Z" because the TZID beside it gives the
        // zone. These events must land on the same instants as if they had been written in UTC.
        const QByteArray wall = start.toTimeZone(QTimeZone("Europe/Berlin")).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toUtf8();
        // One in four in a named zone, the others in UTC.
        const QByteArray from = i % 4 == 0 ? "DTSTART;TZID=Europe/Berlin:" + wall : "DTSTART:" + stamp(start);
        text += "BEGIN:VEVENT\r\nUID:beat-" + QByteArray::number(i) + "\r\n" + from + "\r\nDURATION:PT1H\r\nRRULE:FREQ=SECONDLY\r\n"
                "SUMMARY:Beat " + QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    }
    // A single event from ten minutes ago to twenty minutes ahead: the ordinary meeting that the
    // repeating ones must not crowd out.
    text += "BEGIN:VEVENT\r\nUID:review\r\nDTSTART:" + stamp(now.addSecs(-600)) + "\r\nDTEND:" + stamp(now.addSecs(1200))
            + "\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return text;
}

TEST(IcsCalendarSourceTest, EventsRepeatingEverySecondCostLittleAndListWhatIsGoingOnNow)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        // The inner block closes the file, and so writes out all of it, before the store reads the
        // folder.
        QFile file(dir.filePath(QStringLiteral("subscribed.ics")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray text = everySecondCalendar(now, 2000);
        // Guards the test itself: a text that came out short would make the CPU bound below
        // meaningless.
        ASSERT_GT(text.size(), 250000);
        file.write(text);
    }
    auto source = std::make_shared<IcsCalendarSource>(dir.path());
    // The clock is set to `now` and stays there, so both reads and the checks share one present
    // however long the reads take.
    testing::ManualClock clock(WallTime{} + std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    CalendarStore store(source, clock, scheduler);
    store.setSpan(MeetingSpan::todayAndTomorrow);
    // Both rounds have the same bound. The first has no earlier result to lean on, so the walk
    // through the rules has to be cheap in itself.
    for (int open = 1; open <= 2; ++open) {
        const double before = processCpuSeconds();
        store.reload();
        ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == open; }, std::chrono::seconds(120)));
        const double spent = processCpuSeconds() - before;
        EXPECT_LT(spent, 0.5) << "read " << open << " took " << spent << " s of CPU";

        // A set of titles counts events, not occurrences: several overlapping beats of one event
        // add a single entry. 2,000 beats and the review make 2,001.
        std::set<QString> going;
        for (const MeetingEvent& event : filterActiveMeetingEvents(store.events(), toDateTime(clock.now())))
            if (event.start <= now && now < event.end)
                going.insert(event.title);
        EXPECT_TRUE(going.contains(QStringLiteral("Review"))) << open;
        EXPECT_EQ(going.size(), 2001u) << "read " << open << ": every event repeating each second is going on now";
        ASSERT_EQ(store.problems().size(), 1u);
        EXPECT_TRUE(store.problems().front().contains(QStringLiteral("“subscribed”")));
    }
}

// What a read gave is kept while the file and the question stay the same: the folder is not
// read again for it. A changed file, another window, and (for a file the caps cut) a present past
// the occurrences it listed are read again.
TEST(IcsCalendarSourceTest, KeepsWhatAnUnchangedFileGaveUntilItChangesOrItsListIsOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("team.ics"));
    const auto write = [&](const QByteArray& events) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n");
    };
    const QByteArray standup = "BEGIN:VEVENT\r\nUID:standup\r\nDTSTART:20260105T083000Z\r\nDTEND:20260105T084500Z\r\n"
                               "RRULE:FREQ=WEEKLY\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
    const QByteArray tick = "BEGIN:VEVENT\r\nUID:tick\r\nDTSTART:20261101T000000Z\r\nDURATION:PT10M\r\nRRULE:FREQ=MINUTELY\r\n"
                            "SUMMARY:Tick\r\nEND:VEVENT\r\n";
    write(standup + tick);
    // A file is kept once it has been still for a moment (its status may miss a change made in
    // the very instant it was read).
    const auto settled = [&] {
        // Measured against the real time, not a manual clock, because the file system stamps the
        // change itself. `secsTo` drops fractions, so at least three full seconds have passed.
        return testing::waitUntil([&] { return QFileInfo(path).metadataChangeTime().secsTo(QDateTime::currentDateTime()) >= 3; },
                                  std::chrono::seconds(30));
    };
    ASSERT_TRUE(settled());
    IcsCalendarSource source(dir.path());
    // 09:00 on the window's first day. The calls below move this present by seconds to cross, or
    // not cross, the end of the first listed tick.
    const QDateTime present = kWeekStart.addSecs(9 * 3600);
    const auto ticks = [](const CalendarSnapshot& snapshot) {
        std::vector<QDateTime> starts;
        for (const auto& record : snapshot.events)
            if (record.eventIdentifier == QStringLiteral("tick"))
                starts.push_back(record.start);
        return starts;
    };

    const CalendarSnapshot first = source.fetch(kWeekStart, kWeekEnd, {}, present);
    EXPECT_EQ(source.filesRead(), 1);
    // The minute rule shows its share from the present on, the ten minutes going on first.
    const std::vector<QDateTime> listed = ticks(first);
    ASSERT_EQ(listed.size(), std::size_t(IcsCalendarSource::kMaxOccurrencesPerEvent));
    // A tick lasts ten minutes. The one from 08:51 ends at 09:01 and is still going on at 09:00;
    // the one from 08:50 ends at exactly 09:00 and is over.
    EXPECT_EQ(listed.front(), present.addSecs(-9 * 60));
    // At 09:00:30 the tick from 08:51 is still going on, so the cut list is still right and the
    // file is not read again.
    const CalendarSnapshot again = source.fetch(kWeekStart, kWeekEnd, {}, present.addSecs(30));
    EXPECT_EQ(source.filesRead(), 1) << "unchanged, and its list still stands";
    EXPECT_EQ(ticks(again), listed);
    EXPECT_EQ(again.problems, first.problems);

    // The first listed minute is over: the list moves on.
    const CalendarSnapshot later = source.fetch(kWeekStart, kWeekEnd, {}, present.addSecs(90));
    EXPECT_EQ(source.filesRead(), 2);
    EXPECT_EQ(ticks(later).front(), present.addSecs(-8 * 60));

    // The present is the same as in the call before, so the shorter window alone causes this read.
    source.fetch(kWeekStart, kWeekStart.addDays(1), {}, present.addSecs(90));
    EXPECT_EQ(source.filesRead(), 3) << "another window";

    write(standup);
    // Waiting again matters for the last check: a file changed a moment ago would not be kept, and
    // the fetch after this one would read it once more.
    ASSERT_TRUE(settled());
    const CalendarSnapshot changed = source.fetch(kWeekStart, kWeekStart.addDays(1), {}, present.addSecs(90));
    EXPECT_EQ(source.filesRead(), 4) << "the file changed";
    EXPECT_TRUE(ticks(changed).empty());
    EXPECT_TRUE(changed.problems.empty());
    // The present moves on by almost an hour. For the list with ticks that was reason enough to
    // read again; the weekly rule fits whole in the window, so what was kept still holds.
    source.fetch(kWeekStart, kWeekStart.addDays(1), {}, present.addSecs(3600));
    EXPECT_EQ(source.filesRead(), 4) << "nothing cut: the list does not depend on the present";
}

// Works on the static reader with a text in memory, so neither a folder nor a kept result plays a
// part.
TEST(IcsCalendarSourceTest, AllDayEventsOnADayWithoutMidnightKeepTheirDay)
{
    // Floating dates are read in the computer's zone; Chile skips 2026-09-06 00:00.
    const QByteArray previous = qgetenv("TZ");
    // TZ is shared by the whole process, so the guard below puts it back however the test ends, an
    // early return from an `ASSERT` included. A null value means the variable was not set and has
    // to be removed, which differs from setting it to an empty text.
    qputenv("TZ", "America/Santiago");
    const auto restore = qScopeGuard([&] {
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
    });
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Without this zone the day would have its midnight and the rest of the test would pass
    // without testing anything.
    ASSERT_EQ(zone.id(), QByteArray("America/Santiago"));
    const QDate skipped(2026, 9, 6);
    CalendarSnapshot snapshot;
    IcsCalendarSource::readCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                    "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTART;VALUE=DATE:20260906\r\nDTEND;VALUE=DATE:20260907\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"
                                    "BEGIN:VEVENT\r\nUID:daily\r\nDTSTART;VALUE=DATE:20260904\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                                    "EXDATE;VALUE=DATE:20260906\r\nSUMMARY:Daily\r\nEND:VEVENT\r\n"
                                    "END:VCALENDAR\r\n",
                                    QStringLiteral("days.ics"), QStringLiteral("days"), QDateTime(skipped.addDays(-2), QTime(0, 0), zone),
                                    QDateTime(skipped.addDays(3), QTime(0, 0), zone), {}, snapshot);
    // The text after `<<` is evaluated only when the check fails, and then the list has a front
    // element; on success `front()` is not called on the empty list.
    EXPECT_TRUE(snapshot.problems.empty()) << snapshot.problems.front().toStdString();
    std::map<QString, std::vector<QDate>> days;
    for (const auto& record : snapshot.events) {
        EXPECT_TRUE(record.isAllDay);
        // On 6 September the day begins at 01:00, so the expected start comes from `startOfDay`
        // and not from a fixed 00:00.
        EXPECT_EQ(record.start, record.start.date().startOfDay(zone));
        // That day has 23 hours. Adding 24 hours to its start would end it at 01:00 on the 7th, so
        // the end is taken from the next date. The daily event has no DTEND and still lasts one
        // day.
        EXPECT_EQ(record.end, record.start.date().addDays(1).startOfDay(zone)) << "an all-day event ends where the next day begins";
        days[record.eventIdentifier].push_back(record.start.date());
    }
    EXPECT_EQ(days[QStringLiteral("holiday")], std::vector<QDate>{skipped});
    // The excluded date is the day without a midnight: it is left out, the others stay.
    EXPECT_EQ(days[QStringLiteral("daily")], (std::vector<QDate>{skipped.addDays(-2), skipped.addDays(-1), skipped.addDays(1)}));
}

TEST(IcsCalendarSourceTest, CreatedEventsGoToTheirOwnFileAndReadBack)
{
    QTemporaryDir dir;
    // The subfolder does not exist yet: the first `createEvent` has to make it.
    IcsCalendarSource source(dir.filePath(QStringLiteral("calendars")));
    const QDateTime start(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc());
    // Comma, semicolon and quotes have to survive the way into the file and back; the comparison
    // with the same title below fails if the escaping and the reading disagree.
    ASSERT_TRUE(source.createEvent(QStringLiteral("Lunch, with \"friends\"; and more"), start, start.addSecs(3600)));
    // The second event joins the first in the same file, hence one calendar with two events below.
    ASSERT_TRUE(source.createEvent(QStringLiteral("Second"), start.addDays(1), start.addDays(1).addSecs(60)));
    const auto snapshot = source.fetch(kWeekStart, kWeekEnd, {});
    ASSERT_EQ(snapshot.calendars.size(), 1u);
    EXPECT_EQ(snapshot.calendars.front().calendar.title, QStringLiteral("Kestrova"));
    ASSERT_EQ(snapshot.events.size(), 2u);
    EXPECT_EQ(snapshot.events.front().title, QStringLiteral("Lunch, with \"friends\"; and more"));
    EXPECT_EQ(snapshot.events.front().start, start);
    // An id is the bare name of a file in the folder; one that leads out of the folder has no
    // location.
    EXPECT_EQ(source.eventLocation(QStringLiteral("../x")), std::nullopt);
    EXPECT_EQ(source.eventLocation(QStringLiteral("Kestrova.ics")), dir.filePath(QStringLiteral("calendars/Kestrova.ics")));
}

TEST(CalendarStoreTest, ReloadsOffTheMainThreadAndPublishesOnlyChanges)
{
    auto source = std::make_shared<MemoryCalendarSource>();
    // Built without a zone, so it is 10:00 in the computer's own time, as are the event's times:
    // "today" then means the same day for the clock and the event.
    testing::ManualClock clock(WallTime{} + std::chrono::seconds(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
    CalendarEventRecord record;
    record.eventIdentifier = QStringLiteral("e1");
    record.calendarItemIdentifier = QStringLiteral("e1");
    record.title = QStringLiteral("Review");
    record.start = QDateTime(QDate(2026, 12, 17), QTime(11, 0));
    record.end = record.start.addSecs(1800);
    record.calendarID = QStringLiteral("work");
    source->setEvents({record});

    CalendarStore store(source, clock, scheduler);
    int changes = 0;
    store.onChange = [&] { ++changes; };
    store.setSpan(MeetingSpan::today); // before the first reload: no reload
    EXPECT_EQ(source->fetchCount(), 0);
    store.reload();
    // The read runs off the main thread, so its results may be checked only once the reload is
    // counted.
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == 1; }));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(store.events().size(), 1u);
    EXPECT_TRUE(store.meeting(store.events().front().id));

    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == 2; }));
    EXPECT_EQ(changes, 1) << "an identical reload publishes nothing";

    // Nine minutes after the last read and on the same day, the data still counts as fresh: the
    // fetch count stays at 2.
    store.reloadIfStale(QDateTime(QDate(2026, 12, 17), QTime(10, 9)));
    EXPECT_EQ(source->fetchCount(), 2);
    store.reloadIfStale(QDateTime(QDate(2026, 12, 18), QTime(0, 0))); // another day
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == 3; }));

    store.stop();
    EXPECT_TRUE(store.events().empty());
    // The first reload made one change and `stop`, which empties the list, the second. The third
    // reload brought the same event and so added none.
    EXPECT_EQ(changes, 2);
}

// What waits for the calendar's first read (a Return typed as the palette showed) hears of it
// even when the read found nothing, and again after the calendar was switched off and on.
TEST(CalendarStoreTest, TheFirstReadIsPublishedEvenWhenItFindsNothing)
{
    // Left without calendars or events on purpose: the first read then differs in nothing from the
    // state before it.
    auto source = std::make_shared<MemoryCalendarSource>();
    testing::ManualClock clock(WallTime{} + std::chrono::seconds(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    CalendarStore store(source, clock, scheduler);
    int notified = 0;
    // The subscription object has to stay alive for as long as the notifications are to be
    // counted.
    const Subscription watching = store.observe([&] { ++notified; });
    for (const char* round : {"first start", "switched on again"}) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(store.hasRead());
        // Revision and count are taken anew in each round, so a notification caused by the `stop`
        // at the end of the first round is not counted in the second.
        const std::int64_t revision = store.revision();
        const int before = notified;
        store.reload();
        EXPECT_FALSE(store.hasRead()) << "the read is still under way";
        ASSERT_TRUE(testing::waitUntil([&] { return store.hasRead(); }));
        EXPECT_GT(store.revision(), revision);
        EXPECT_EQ(notified, before + 1);
        store.reload();
        // `hasRead` is already true by now, so the end of the second read has to be seen through
        // `isReloading`.
        ASSERT_TRUE(testing::waitUntil([&] { return !store.isReloading(); }));
        EXPECT_EQ(notified, before + 1) << "a later empty read publishes nothing";
        // Puts the store back to not having read, which the first check of the next round relies
        // on.
        store.stop();
    }
}

// The folder is watched only while the store is loaded: a change while the calendar is off
// reloads nothing, and turning it on again (a reload after `stop`) follows the folder again.
TEST(CalendarStoreTest, FollowsTheFolderOnlyWhileLoaded)
{
    QTemporaryDir folder;
    auto source = std::make_shared<MemoryCalendarSource>();
    testing::ManualClock clock(WallTime{} + std::chrono::seconds(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    CalendarStore store(source, clock, scheduler);
    // Naming the folder is not enough to follow it; that begins with the first reload, as the
    // first check below shows.
    store.watchFolder(folder.path());
    int written = 0;
    // Writes a file and lets the watch and its 250 ms debounce run; true when a reload followed.
    const auto changeFolder = [&] {
        // The source is in memory, so the written file changes nothing that is read: the growing
        // reload count alone shows that the watch has fired. `EXPECT` is used below because the
        // lambda returns a bool, and an `ASSERT` needs a void function.
        const int before = store.reloadCount();
        QFile file(folder.filePath(QStringLiteral("e%1.ics").arg(++written)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
        file.close();
        return testing::waitUntil([&] {
            // The file notice arrives in real time at an unknown moment, and only then does the
            // debounce start. Moving the scheduler once could come too early, so every poll moves
            // it by 300 ms, just over the 250 ms needed. When no reload follows, the call takes
            // the full 1.5 seconds.
            scheduler.advance(std::chrono::milliseconds(300));
            return store.reloadCount() > before;
        }, std::chrono::milliseconds(1500));
    };

    EXPECT_FALSE(changeFolder()) << "not loaded yet";
    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == 1; }));
    EXPECT_TRUE(changeFolder());
    store.stop();
    EXPECT_FALSE(changeFolder()) << "switched off";
    store.reload();
    // The reload has to be over before the folder changes; otherwise its own count could be taken
    // for one that the change caused.
    ASSERT_TRUE(testing::waitUntil([&] { return !store.isReloading(); }));
    EXPECT_TRUE(changeFolder()) << "switched on again";
}

} // namespace
} // namespace kv
