/*
 * Runs the coordinator against a calendar source in memory, a clock and scheduler moved by hand,
 * and services that write down what was asked of them. The fixture starts at 9:50 with the
 * calendar on; a test calls applySettings to connect store and clock, loads events, moves the time
 * and checks what was recorded. The coordinator sees a change to `settings` at its next read, but
 * store and clock are started or stopped only through calls such as applySettings. Reloads end
 * through the event loop, so tests wait for them.
 */
#include "calendar/calendar_coordinator.h"
#include "calendar/calendar_test_records.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Counts milliseconds from the zero of WallTime, taken as the Unix epoch, so
// toDateTime(clock.now()) gives the same moment back.
WallTime wall(const QDateTime& t)
{
    return WallTime{} + std::chrono::milliseconds(t.toMSecsSinceEpoch());
}

// All tests play on one fixed day in local time, so their times compare directly with those the
// store returns.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 17), QTime(hour, minute));
}

// The location is where a meeting's link comes from in these tests: std::nullopt makes an event
// without one.
CalendarEventRecord record(const QString& id, QDateTime start, int minutes, std::optional<QString> location)
{
    return testing::calendarRecord(id, QStringLiteral("work"), start, minutes, std::move(location));
}

class CalendarCoordinatorTest : public ::testing::Test {
protected:
    CalendarCoordinatorTest()
        : clock(wall(at(9, 50))), scheduler(clock), source(std::make_shared<MemoryCalendarSource>()),
          store(source, clock, scheduler), meetingClock(clock, scheduler)
    {
        // The id "work" is the one record() gives its events, and the name "Work" comes back as
        // the launcher entries' keyword. A calendar is also needed for saving new events.
        source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
        settings.enabled = true;
        CalendarCoordinator::Services services;
        // Returns the fixture's present values, so a test changes a setting by assigning to
        // `settings`.
        services.settings = [this] { return settings; };
        // Each publication replaces the last, so `entries` holds what the launcher would show now.
        services.setMeetingEntries = [this](std::vector<AppEntry> e) { entries = std::move(e); };
        services.setCommandsVisible = [this](bool v) { commandsVisible = v; };
        services.dismissPalette = [this] { ++dismissals; };
        // Answers within the call, so a failed opening shows its dialog before join returns.
        services.openLink = [this](const MeetingLink& link, const std::optional<QString>&, std::function<void(bool)> done) {
            opened.push_back(link.url.toString());
            done(openSucceeds);
        };
        services.openInCalendar = [this](const MeetingEvent& e) {
            openedInCalendar.push_back(e.id);
            return true;
        };
        services.copyText = [this](const QString& t) { copied = t; };
        services.showMessage = [this](const QString& m, kit::DialogTone) { messages.push_back(m); };
        services.isShowingDialog = [this] { return dialogOpen; };
        // The answer is kept, not given: a test calls it with 0 for the first button or 1 for the
        // second. `dialogOpen` isn't changed here; tests set it themselves.
        services.presentDialog = [this](kit::DialogRequest r, std::function<void(int)> answer) {
            dialogs.push_back(r.title);
            answers.push_back(std::move(answer));
        };
        // The same manual clock drives the scheduler, so the present moment and the minute ticks
        // move together unless a test parts them. No camera preview is set, so joins go straight
        // on.
        services.now = [this] { return toDateTime(clock.now()); };
        services.showEventEditor = [this] { ++editorShown; };
        services.leaveEventEditor = [this] { ++editorLeft; };
        coordinator = std::make_unique<CalendarCoordinator>(store, meetingClock, std::move(services));
    }

    void load(std::vector<CalendarEventRecord> records)
    {
        source->setEvents(std::move(records));
        // Not reloading could also mean not yet started, so the count must have risen as well
        // before the new events are sure to be in.
        const int before = store.reloadCount();
        store.reload();
        ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > before && !store.isReloading(); }));
    }

    // Moves the manual time minute by minute, so the clock ticks as it would.
    void advanceTo(const QDateTime& t)
    {
        // Steps of at most a minute, the last one being whatever is left: 9:50 to 9:55 takes five.
        // The short spin lets work queued by a tick run before the next step. A target already
        // passed does nothing.
        while (toDateTime(clock.now()) < t) {
            scheduler.advance(std::min<Duration>(60s, std::chrono::milliseconds(toDateTime(clock.now()).msecsTo(t))));
            testing::spinFor(1ms);
        }
    }

    // The order matters: members are built from the top down and destroyed in reverse. Store and
    // meeting clock need the clock and scheduler above them, and the coordinator, which refers to
    // both, goes before they do.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    std::shared_ptr<MemoryCalendarSource> source;
    CalendarStore store;
    MeetingClock meetingClock;
    CalendarSettingsValues settings;
    std::unique_ptr<CalendarCoordinator> coordinator;
    std::vector<AppEntry> entries;
    bool commandsVisible = false;
    int dismissals = 0;
    bool openSucceeds = true;
    std::vector<QString> opened, openedInCalendar, messages, dialogs;
    std::vector<std::function<void(int)>> answers;
    QString copied;
    bool dialogOpen = false;
    int editorShown = 0;
    int editorLeft = 0;
};

TEST_F(CalendarCoordinatorTest, LauncherEntriesFollowTheSettingsAndTheStore)
{
    coordinator->applySettings();
    EXPECT_TRUE(commandsVisible);
    // Loaded out of order on purpose: the entries are expected by start time, a, b, c. The id with
    // | and : is there to test the escaping in the entry's address.
    load({record(QStringLiteral("b|x:y"), at(11, 0), 30, std::nullopt),
          record(QStringLiteral("a"), at(10, 0), 30, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("c"), at(12, 0), 30, QStringLiteral("https://example.org/room"))});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("a"));
    EXPECT_EQ(entries[0].symbolName, QStringLiteral("video.fill"));
    EXPECT_EQ(entries[1].symbolName, QStringLiteral("calendar"));
    EXPECT_EQ(entries[2].symbolName, QStringLiteral("link"));
    // Only the beginning is compared, because the store's id goes on after the record's id and a
    // "|".
    EXPECT_TRUE(entries[1].url.toString(QUrl::FullyEncoded).startsWith(QStringLiteral("kestrova://meeting/b%7Cx%3Ay%7C")));
    EXPECT_EQ(entries[1].keywords, QStringList{QStringLiteral("Work")});
    EXPECT_EQ(coordinator->meetingForEntry(entries[0].id)->title, QStringLiteral("a"));
    // Without the "meeting:" prefix it isn't a launcher entry's id, so the store isn't even asked.
    EXPECT_EQ(coordinator->meetingForEntry(QStringLiteral("a")), std::nullopt);

    settings.launcherLimit = CalendarLauncherLimit::one;
    // The limit is read when publishing, so the changed setting shows only after this call.
    coordinator->publishLauncherMeetings();
    ASSERT_EQ(entries.size(), 1u);
    settings.showInLauncher = false;
    coordinator->publishLauncherMeetings();
    EXPECT_TRUE(entries.empty());

    // Opened first so that turning the calendar off has an editor to close.
    coordinator->openEventEditor();
    settings.enabled = false;
    coordinator->applySettings();
    EXPECT_EQ(coordinator->editor().value(), nullptr) << "switching the calendar off closes the event editor";
    EXPECT_EQ(editorLeft, 1);
    EXPECT_FALSE(commandsVisible);
    EXPECT_TRUE(store.events().empty());
    EXPECT_FALSE(meetingClock.isRunning());
    EXPECT_EQ(coordinator->upcomingMeeting(), std::nullopt);
}

TEST_F(CalendarCoordinatorTest, TheCardShowsInTheJoinWindowAndReturnJoins)
{
    coordinator->applySettings();
    // Menu bar and auto-join are off by default, so the visible palette alone keeps the minute
    // clock running.
    coordinator->paletteDidShow();
    load({record(QStringLiteral("a"), at(10, 0), 30, QStringLiteral("https://zoom.us/j/1"))});
    EXPECT_TRUE(meetingClock.isRunning());
    EXPECT_EQ(coordinator->upcomingMeeting(), std::nullopt); // ten minutes ahead, window five
    // The first minute inside the window of five before 10:00.
    advanceTo(at(9, 55));
    ASSERT_TRUE(coordinator->upcomingMeeting());
    coordinator->join(*coordinator->upcomingMeeting(), false);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("https://zoom.us/j/1")});
    // Five minutes after the start the window is over, though the meeting itself runs until 10:30.
    advanceTo(at(10, 5));
    EXPECT_EQ(coordinator->upcomingMeeting(), std::nullopt);

    coordinator->paletteDidHide();
    EXPECT_FALSE(meetingClock.isRunning());
}

TEST_F(CalendarCoordinatorTest, FailuresAndLinklessMeetingsAreExplained)
{
    coordinator->applySettings();
    // With nothing to join, both commands put the palette away and say so.
    coordinator->joinNextMeeting();
    EXPECT_EQ(messages.back(), QStringLiteral("Nothing to join right now"));
    coordinator->copyNextMeetingLink();
    EXPECT_EQ(messages.back(), QStringLiteral("Nothing to join right now"));
    EXPECT_EQ(dismissals, 2);
    // The store is still empty, so there isn't even an unlinked event to fall back on.
    coordinator->openNextMeetingInCalendar();
    EXPECT_EQ(messages.back(), spanEmptyText(settings.span));
    EXPECT_EQ(dismissals, 3);

    load({record(QStringLiteral("plain"), at(10, 0), 30, std::nullopt),
          record(QStringLiteral("linked"), at(11, 0), 30, QStringLiteral("https://meet.google.com/abc-defg-hij"))});
    // Events are ordered by start, so the first is the unlinked one at 10:00.
    const auto plain = *store.meeting(store.events()[0].id);
    coordinator->copyLink(plain);
    EXPECT_EQ(messages.back(), QStringLiteral("This meeting has no link"));
    EXPECT_EQ(dismissals, 4) << "copying puts the palette away first";
    // With no link to open, joining goes to the calendar application.
    coordinator->join(plain, false);
    EXPECT_EQ(openedInCalendar.size(), 1u);
    // The next meeting to join wins over an earlier event without a link.
    coordinator->openNextMeetingInCalendar();
    ASSERT_EQ(openedInCalendar.size(), 2u);
    EXPECT_EQ(openedInCalendar.back(), store.events()[1].id);

    // Joining and copying skip the unlinked event at 10:00 and take the linked one at 11:00,
    // although it is far outside the join window.
    coordinator->copyNextMeetingLink();
    EXPECT_EQ(copied, QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(messages.back(), QStringLiteral("Meeting link copied"));
    // From here the link service reports that nothing opened the address.
    openSucceeds = false;
    coordinator->joinNextMeeting();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back(), QStringLiteral("Couldn't open the meeting link"));
}

TEST_F(CalendarCoordinatorTest, AutoJoinTimeline)
{
    // A meeting already running when auto-join is armed is never joined; A at 10:00 is joined at
    // its start minute once; B (10:02) waits until A leaves its window; a plain web link is
    // skipped with named providers only; an open dialog holds the join back to a later tick.
    load({record(QStringLiteral("early"), at(9, 45), 30, QStringLiteral("https://zoom.us/j/9")),
          record(QStringLiteral("A"), at(10, 0), 30, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("B"), at(10, 2), 30, QStringLiteral("https://zoom.us/j/2")),
          record(QStringLiteral("web"), at(10, 40), 30, QStringLiteral("https://example.org/x")),
          record(QStringLiteral("D"), at(11, 0), 30, QStringLiteral("https://zoom.us/j/4"))});
    settings.autoJoin = true;
    settings.autoJoinConfirms = true;
    settings.autoJoinNamedProvidersOnly = true;
    // Arms auto-join at 9:50, five minutes after "early" began, which is why that meeting is left
    // alone.
    coordinator->applySettings();
    ASSERT_TRUE(coordinator->armedAt());
    advanceTo(at(9, 59));
    EXPECT_TRUE(dialogs.empty());
    advanceTo(at(10, 0));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back(), QStringLiteral("Join A?"));
    // Declining still counts as handled: A is marked before the question is asked.
    answers.back()(1); // Not Now
    EXPECT_TRUE(opened.empty());
    // B has been running since 10:02, but A's window lasts until 10:05 and A is still the one
    // chosen.
    advanceTo(at(10, 4));
    EXPECT_EQ(dialogs.size(), 1u) << "A is still the joinable meeting and is not offered again";
    // A's window is over while B's runs on to 10:07, so B is offered now, three minutes after it
    // began.
    advanceTo(at(10, 5));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs.back(), QStringLiteral("Join B?"));
    answers.back()(0);
    EXPECT_EQ(opened.back(), QStringLiteral("https://zoom.us/j/2"));
    // Passes the start of the web link at 10:40 and its whole window.
    advanceTo(at(10, 50));
    EXPECT_EQ(dialogs.size(), 2u) << "a plain web link is never joined automatically";
    // Held back at 11:00 without being marked, D is offered at 11:01, still inside its window.
    dialogOpen = true;
    advanceTo(at(11, 0));
    EXPECT_EQ(dialogs.size(), 2u);
    dialogOpen = false;
    advanceTo(at(11, 1));
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs.back(), QStringLiteral("Join D?"));
    EXPECT_FALSE(coordinator->autoJoined().contains(store.events()[0].id));
}

TEST_F(CalendarCoordinatorTest, AWakeFromSleepReadsTheEventsAgainAndTicksAtOnce)
{
    coordinator->applySettings();
    coordinator->paletteDidShow();
    load({record(QStringLiteral("a"), at(10, 0), 30, QStringLiteral("https://zoom.us/j/1"))});
    // Moves only the wall clock; the scheduler isn't advanced, so the minute tick doesn't fire.
    clock.advanceBy(std::chrono::minutes(6)); // asleep: no tick came
    source->setEvents({record(QStringLiteral("a"), at(10, 0), 30, QStringLiteral("https://zoom.us/j/1")),
                       record(QStringLiteral("b"), at(11, 0), 30, std::nullopt)});
    const int before = store.reloadCount();
    coordinator->didWake();
    // 9:50 and six minutes. The meeting at 10:00 is now four minutes ahead, inside the window, so
    // the card has it at the end of the test.
    EXPECT_EQ(meetingClock.now(), at(9, 56));
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > before && !store.isReloading(); }));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(coordinator->upcomingMeeting());
}

// A suspend stops the scheduler's clock, not the wall clock: after the wake the minute ticks fall
// on whole minutes of the wall clock again, not when what was left of the old wait runs out.
TEST_F(CalendarCoordinatorTest, AfterAWakeTheMinuteTicksFallOnWholeMinutesAgain)
{
    coordinator->applySettings();
    coordinator->paletteDidShow();
    load({record(QStringLiteral("a"), at(10, 30), 30, QStringLiteral("https://zoom.us/j/1"))});
    ASSERT_TRUE(meetingClock.isRunning());
    scheduler.advance(45s); // 9:50:45; the next tick was due in 15 seconds when the lid closed
    // Sets the wall clock alone, leaving the scheduler with 15 seconds of its old wait.
    clock.setWallTime(wall(at(10, 6)) + std::chrono::seconds(50)); // woke at 10:06:50
    coordinator->didWake();
    EXPECT_EQ(meetingClock.now(), toDateTime(clock.now()));
    // Without arming again the tick would come after 15 seconds, at 10:07:05, and the clock would
    // still show 10:06:50 here.
    scheduler.advance(10s); // 10:07:00 on the wall
    EXPECT_EQ(meetingClock.now(), toDateTime(clock.now())) << "the tick of 10:07 came on time";
    EXPECT_EQ(meetingClock.now().time(), QTime(10, 7));
}

TEST_F(CalendarCoordinatorTest, CreatingAnEventSavesTheTrimmedDraftAndClosesTheEditor)
{
    coordinator->applySettings();
    load({});
    coordinator->openEventEditor();
    ASSERT_TRUE(coordinator->editor().value());
    EXPECT_EQ(editorShown, 1);
    // Keeps the session alive beyond the editor, so the test can tell whether reopening gives the
    // same one.
    const auto session = coordinator->editor().value();

    // A blank title is refused without a word.
    session->setTitle(QStringLiteral(" \n\t "));
    // The draft can't be saved, so createEvent returns before it reaches the store.
    coordinator->createEvent();
    EXPECT_TRUE(messages.empty());
    // Coming back to the editor after the palette hid finds the draft as it was left.
    session->setDurationMinutes(45);
    coordinator->openEventEditor();
    EXPECT_EQ(coordinator->editor().value(), session);
    EXPECT_EQ(editorShown, 2);

    session->setTitle(QStringLiteral("  Standup  "));
    // Offsets count from the moment of saving: 9:50 and 15 minutes is 10:05, and 45 minutes more
    // gives the end at 10:50.
    session->setStartOffsetMinutes(15);
    session->setDurationMinutes(45);
    const int reloads = store.reloadCount();
    coordinator->createEvent();
    coordinator->createEvent(); // a second press while the first save runs adds nothing
    // The message and the fresh read of the calendar may come in either order, so both are awaited
    // before the events are checked.
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.empty() && store.reloadCount() > reloads && !store.isReloading(); }));
    // Exactly one message shows that the second press did not save again.
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Event created")});
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    EXPECT_EQ(editorLeft, 1);
    ASSERT_EQ(store.events().size(), 1u);
    const MeetingEvent& created = store.events().front();
    EXPECT_EQ(created.title, QStringLiteral("Standup"));
    EXPECT_EQ(created.start, at(10, 5));
    EXPECT_EQ(created.end, at(10, 50));
}

TEST_F(CalendarCoordinatorTest, AFailedSaveKeepsTheDraftAndATurnedOffCalendarClosesTheEditor)
{
    // With no calendar to write to, the save fails, while the calendar itself stays on and the
    // editor can open.
    source->setCalendars({}); // nothing accepts new events
    coordinator->applySettings();
    load({});
    coordinator->openEventEditor();
    auto session = coordinator->editor().value();
    session->setTitle(QStringLiteral("Review"));
    coordinator->createEvent();
    ASSERT_TRUE(testing::waitUntil([&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs.front(), QStringLiteral("Couldn't create the event"));
    // The same session stays open with its title, so the user can try again.
    EXPECT_EQ(coordinator->editor().value(), session);
    EXPECT_EQ(session->draft().title, QStringLiteral("Review"));
    EXPECT_EQ(editorLeft, 0);

    // While a dialog shows, saving waits for it.
    dialogOpen = true;
    coordinator->createEvent();
    // Gives a save that had wrongly started the time to fail and add a second dialog.
    testing::spinFor(20ms);
    EXPECT_EQ(dialogs.size(), 1u);
    dialogOpen = false;

    // applySettings isn't called, so the refusal comes from createEvent's own test of the setting,
    // which also closes the editor.
    settings.enabled = false;
    coordinator->createEvent();
    EXPECT_EQ(messages.back(), QStringLiteral("Turn Calendar on in Settings first"));
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    EXPECT_EQ(editorLeft, 1);
    EXPECT_GE(dismissals, 1);
}

} // namespace
} // namespace kv
