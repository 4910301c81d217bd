/*
 * Checks how meeting details are made and how the store keeps them current. The first three tests
 * work on plain values: notes to text, the constructor's normalising, and the reading of a whole
 * record. The last one drives a CalendarStore over an in-memory source, changing the source's
 * events and reloading, and counts notifications to see when observers are told. Its steps build
 * on each other, so their order matters.
 */
#include "calendar/calendar_store.h"
#include "calendar/calendar_test_records.h"
#include "calendar/meeting_details.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Response = MeetingDetails::Attendee::Response;
using Status = CalendarParticipant::Status;

TEST(MeetingDetailsNotes, PlainTextFromNotes)
{
    struct Case {
        const char* notes;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"First line<br>Second line", QStringLiteral("First line\nSecond line")},
        {"<p>One</p><p>Two</p>", QStringLiteral("One\nTwo")},
        {"<ul><li>Alpha</li><li>Beta</li></ul>", QStringLiteral("\u2022 Alpha\n\u2022 Beta")},
        {"<p></p>", std::nullopt},
        {"  \n\t ", std::nullopt},
        {"", std::nullopt},
        // No known tag: left exactly as written, only trimmed.
        {"  if a < b and c > d  ", QStringLiteral("if a < b and c > d")},
        {"<x-custom> stays", QStringLiteral("<x-custom> stays")},
        {"<B>Tom &amp; Jerry</B>", QStringLiteral("Tom & Jerry")},
        {"<b>x</b> &amp;lt; y", QStringLiteral("x &lt; y")},
        {"<b>a</b>&nbsp;&lt;&gt;&quot;&#39;", QStringLiteral("a <>\"'")},
        {"<div>A</div>\n\n\n\n\nB", QStringLiteral("A\n\nB")},
        {"<SPAN class=\"x\">Dial <a href=\"https://zoom.us/j/1\">in</a></span><BR/>now", QStringLiteral("Dial in\nnow")},
        // A tag-like word that only starts with a known name is no tag.
        {"<bold>x</bold>", QStringLiteral("<bold>x</bold>")},
    };
    // The notes are printed on failure, since the table rows have no other name.
    for (const Case& c : cases)
        EXPECT_EQ(plainTextFromNotes(QString::fromUtf8(c.notes)), c.expected) << c.notes;
}

TEST(MeetingDetailsCreation, NormalisesLocationNotesAndOrder)
{
    // Organisers and others alternate here, so the result shows both that organisers move to the
    // front and that neither group is reordered within itself.
    const std::vector<MeetingDetails::Attendee> given{
        {QStringLiteral("Ann"), Response::accepted, false},
        {QStringLiteral("Bo"), Response::pending, true},
        {QStringLiteral("Cy"), Response::declined, false},
        {QStringLiteral("Di"), Response::tentative, true},
    };
    // The notes hold a tag but no text, so they must come out as absent rather than as an empty
    // string.
    const MeetingDetails d(QStringLiteral("id|1.0"), QStringLiteral("  Room 4\n"), QStringLiteral("<p></p>"), given);
    EXPECT_EQ(d.meetingID(), QStringLiteral("id|1.0"));
    EXPECT_EQ(d.location(), QStringLiteral("Room 4"));
    EXPECT_EQ(d.notes(), std::nullopt);
    std::vector<QString> names;
    for (const auto& a : d.attendees())
        names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<QString>{"Bo", "Di", "Ann", "Cy"}));

    EXPECT_EQ(MeetingDetails(QStringLiteral("x"), QStringLiteral("   "), std::nullopt, {}).location(), std::nullopt);
    // Equal as a whole, and only so.
    EXPECT_EQ(d, MeetingDetails(QStringLiteral("id|1.0"), QStringLiteral("Room 4"), std::nullopt, given));
    // Only the attendee list differs, which is enough to make the two unequal.
    EXPECT_NE(d, MeetingDetails(QStringLiteral("id|1.0"), QStringLiteral("Room 4"), std::nullopt, {}));
    // Unequal values may share a hash in general; this checks one pair that differs in name,
    // answer and organiser flag.
    EXPECT_NE(std::hash<MeetingDetails::Attendee>{}(given[0]), std::hash<MeetingDetails::Attendee>{}(given[1]));
}

// Builds a participant for a record. Passing no name makes read() fall back to the address in the
// URL.
CalendarParticipant person(const char* url, std::optional<QString> name, Status status)
{
    CalendarParticipant p;
    p.url = QString::fromUtf8(url);
    p.name = std::move(name);
    p.status = status;
    return p;
}

TEST(MeetingDetailsRead, AttendeesFromTheRecord)
{
    // The spaces around the location show that read() goes through the normalising constructor.
    CalendarEventRecord r = testing::calendarRecord(QStringLiteral("e"), QStringLiteral("work"), QDateTime(QDate(2026, 12, 17), QTime(10, 0)),
                                                    30, QStringLiteral(" HQ "));
    r.notes = QStringLiteral("Agenda");
    // The organiser's own status is unknown, while the attendee entry with the same URL says
    // accepted. The expected answer is accepted: the organiser entry serves only to find the
    // matching attendee.
    r.organizer = person("mailto:boss@example.com", QStringLiteral("Boss"), Status::unknown);
    r.attendees = {
        person("mailto:ann@example.com", std::nullopt, Status::accepted),
        person("urn:uuid:1234", std::nullopt, Status::accepted),        // neither name nor address: left out
        person("mailto:nobody", std::nullopt, Status::accepted),        // no at sign: no address
        person("mailto:del@example.com", QStringLiteral("Del"), Status::delegated),
        person("mailto:boss@example.com", QStringLiteral("Boss"), Status::accepted),
        person("mailto:ip@example.com", QStringLiteral("Ivy"), Status::inProcess),
        person("mailto:t@example.com", QStringLiteral("Tia"), Status::tentative),
        person("mailto:d@example.com", QStringLiteral("Dan"), Status::declined),
        person("mailto:u@example.com", QStringLiteral("Uma"), Status::unknown),
    };
    const MeetingDetails d = MeetingDetails::read(QStringLiteral("e|1.0"), r);
    EXPECT_EQ(d.location(), QStringLiteral("HQ"));
    EXPECT_EQ(d.notes(), QStringLiteral("Agenda"));
    // Nine participants go in and seven come out. Boss moves from fifth place to the front, and
    // the others keep the record's order. Del, Ivy and Uma have statuses without an answer of
    // their own and read as pending.
    const std::vector<MeetingDetails::Attendee> expected{
        {QStringLiteral("Boss"), Response::accepted, true},
        {QStringLiteral("ann@example.com"), Response::accepted, false},
        {QStringLiteral("Del"), Response::pending, false},
        {QStringLiteral("Ivy"), Response::pending, false},
        {QStringLiteral("Tia"), Response::tentative, false},
        {QStringLiteral("Dan"), Response::declined, false},
        {QStringLiteral("Uma"), Response::pending, false},
    };
    EXPECT_EQ(d.attendees(), expected);

    // An organiser who does not attend is not listed.
    r.attendees = {person("mailto:ann@example.com", QStringLiteral("Ann"), Status::pending)};
    // The record still names Boss as organiser, but no attendee has that URL, so nobody is
    // flagged.
    EXPECT_EQ(MeetingDetails::read(QStringLiteral("e|1.0"), r).attendees(),
              (std::vector<MeetingDetails::Attendee>{{QStringLiteral("Ann"), Response::pending, false}}));
}

TEST(MeetingDetailsStore, DetailsFollowReloadsAndLeaveWithTheirMeeting)
{
    // Local time, ten minutes before the meeting created below, which starts at 10:00.
    const QDateTime nineFifty(QDate(2026, 12, 17), QTime(9, 50));
    testing::ManualClock clock(WallTime{} + std::chrono::milliseconds(nineFifty.toMSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    // The test keeps its own pointer to the source so that it can replace the events between
    // reloads.
    auto source = std::make_shared<MemoryCalendarSource>();
    CalendarStore store(source, clock, scheduler);
    source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
    // Later checks compare this with a copy taken just before a step, not with fixed totals,
    // because reloads may notify as well.
    int notified = 0;
    const Subscription watch = store.observe([&] { ++notified; });
    auto load = [&](std::vector<CalendarEventRecord> records) {
        source->setEvents(std::move(records));
        // Taken before reload(), so that the wait below sees the count move even if the reload
        // finishes at once.
        const int before = store.reloadCount();
        store.reload();
        // Waits until the reload has been counted and none is running. ASSERT_TRUE returns from
        // the enclosing function, here the lambda, which therefore has to return void.
        ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > before && !store.isReloading(); }));
    };
    CalendarEventRecord r = testing::calendarRecord(QStringLiteral("sync"), QStringLiteral("work"), nineFifty.addSecs(600), 30,
                                                    QStringLiteral("Room 1"));
    r.attendees = {person("mailto:a@example.com", QStringLiteral("Ann"), Status::pending)};
    load({r});
    ASSERT_EQ(store.events().size(), 1u);
    // A copy, so it stays usable after reloads change the store's list.
    const MeetingEvent meeting = store.events().front();

    store.loadDetails(meeting);
    ASSERT_TRUE(store.details());
    EXPECT_EQ(store.details()->location(), QStringLiteral("Room 1"));
    int before = notified;
    store.loadDetails(meeting); // the same details: nobody hears of it
    EXPECT_EQ(notified, before);

    // An answer changes in the calendar: the next reload shows it.
    r.attendees.front().status = Status::accepted;
    // loadDetails() is not called again: the store itself has to refresh the details it holds. The
    // start is unchanged, so the meeting keeps its id.
    load({r});
    ASSERT_TRUE(store.details());
    EXPECT_EQ(store.details()->attendees().front().response, Response::accepted);

    // Moved to another time, the meeting's id changes and its details go.
    r.start = r.start.addSecs(3600);
    // The end moves by the same hour, so the length stays the same and only the time differs.
    r.end = r.end.addSecs(3600);
    before = notified;
    load({r});
    EXPECT_FALSE(store.details());
    // Asks for at least one notification, since the exact number is not part of what is tested.
    EXPECT_GT(notified, before);

    // Fetches the event afresh, because the earlier copy still carries the old start and id.
    store.loadDetails(store.events().front());
    ASSERT_TRUE(store.details());
    store.clearDetails();
    EXPECT_FALSE(store.details());
    before = notified;
    // Nothing is loaded any more, so a second clear must stay silent.
    store.clearDetails();
    EXPECT_EQ(notified, before);
}

} // namespace
} // namespace kv
