/*
 * Runs the tray's texts and a whole CalendarTray against an in-memory calendar source and a manual
 * clock standing at 9:50. The fixture wires source, store, meeting clock and coordinator together
 * and waits for the first load before a test body starts. Tests then change the settings or the
 * source's events and call refresh(); new events also need a store reload and a wait for it. Menu
 * rows are looked up by index, so the order in which rebuildMenu() adds them is part of what is
 * checked.
 */
#include "calendar/calendar_test_records.h"
#include "calendar/ui/calendar_tray.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Local time on one fixed day, or dayOffset days after it, so results do not hang on the day the
// tests run.
QDateTime at(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 12, 17).addDays(dayOffset), QTime(hour, minute));
}

// A bare event from 10:00 to 10:30 for the free functions. The id is the title, so two events of
// one title would share an id. The provider is generic whatever the address says.
MeetingEvent meeting(const QString& title, const std::optional<QString>& link)
{
    MeetingEvent m;
    m.id = title;
    m.title = title;
    m.start = at(10, 0);
    m.end = at(10, 30);
    if (link)
        m.link = MeetingLink{MeetingLink::Provider::generic, QUrl(*link), std::nullopt};
    return m;
}

TEST(CalendarTrayTexts, TitlesAreCutAtTwentyFiveCharactersAndSymbolsFollowTheLink)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* title;
        const char* shown;
    };
    // The first two sit on either side of the limit, 24 and 25 characters. In the third the cut at
    // 23 falls after three spaces, which are trimmed to leave the 20 characters of "Weekly
    // planning with".
    for (const Case& c : {Case{"123456789012345678901234", "123456789012345678901234"},
                          Case{"1234567890123456789012345", "12345678901234567890123\u2026"},
                          Case{"Weekly planning with   the team", "Weekly planning with\u2026"}})
        EXPECT_EQ(menuBarTitleText(meeting(QString::fromUtf8(c.title), std::nullopt), at(9, 55), english),
                  QString::fromUtf8(c.shown) + QStringLiteral(" \u2022 in 5 min"))
            << c.title;
    EXPECT_EQ(menuBarSymbolName(meeting(QStringLiteral("a"), std::nullopt)), QStringLiteral("calendar"));
    EXPECT_EQ(menuBarSymbolName(meeting(QStringLiteral("a"), QStringLiteral("https://example.org/x"))), QStringLiteral("link"));
    MeetingEvent zoom = meeting(QStringLiteral("a"), QStringLiteral("https://zoom.us/j/1"));
    // Set by hand, as menuBarSymbolName() looks at the provider and not at the address.
    zoom.link->provider = MeetingLink::Provider::zoom;
    EXPECT_EQ(menuBarSymbolName(zoom), QStringLiteral("video.fill"));

    // Today's agenda counts meetings of the current day and those within half an hour.
    MeetingEvent tomorrow = meeting(QStringLiteral("b"), std::nullopt);
    tomorrow.start = at(0, 20, 1);
    tomorrow.end = at(1, 0, 1);
    // At 22:00 the meeting at 00:20 is 2 h 20 min off and on another date; at 23:55 it is 25 min
    // off, within the half hour.
    EXPECT_FALSE(hasAgendaToday({tomorrow}, at(22, 0)));
    EXPECT_TRUE(hasAgendaToday({tomorrow}, at(23, 55)));
    EXPECT_TRUE(hasAgendaToday({meeting(QStringLiteral("c"), std::nullopt)}, at(8, 0)));
}

class CalendarTrayTest : public ::testing::Test {
protected:
    CalendarTrayTest()
        : clock(WallTime{} + std::chrono::milliseconds(at(9, 50).toMSecsSinceEpoch())), scheduler(clock),
          source(std::make_shared<MemoryCalendarSource>()), store(source, clock, scheduler), meetingClock(clock, scheduler)
    {
        // CalendarTray formats with the default QLocale, so the expected English texts need it set
        // here.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.enabled = true;
        settings.menuBarDisplay = CalendarMenuBarDisplay::meetingTitle;
        settings.span = MeetingSpan::nextSevenDays;
        CalendarCoordinator::Services services;
        // Returns the fixture's settings as they are at each call, so a test can change a field
        // and the coordinator reads the new value when it next asks.
        services.settings = [this] { return settings; };
        // Records the address instead of opening it and reports success at once.
        services.openLink = [this](const MeetingLink& link, const std::optional<QString>&, std::function<void(bool)> done) {
            opened.push_back(link.url.toString());
            done(true);
        };
        services.showMessage = [](const QString&, kit::DialogTone) {};
        services.now = [this] { return toDateTime(clock.now()); };
        coordinator = std::make_unique<CalendarCoordinator>(store, meetingClock, std::move(services));
        source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
        // Two meetings today and one tomorrow, so the agenda has two day groups. Standup comes
        // first, 10 minutes after the clock's time.
        source->setEvents({testing::calendarRecord(QStringLiteral("Standup"), QStringLiteral("work"), at(10, 0), 15,
                                                   QStringLiteral("https://zoom.us/j/1")),
                           testing::calendarRecord(QStringLiteral("Review"), QStringLiteral("work"), at(11, 0), 30,
                                                   QStringLiteral("https://example.org/r")),
                           testing::calendarRecord(QStringLiteral("Planning"), QStringLiteral("work"), at(9, 0, 1), 60, std::nullopt)});
        coordinator->applySettings();
        // The load may finish later, in the event loop, so the wait needs both a counted reload
        // and none running. EXPECT is used because ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(testing::waitUntil([&] { return store.reloadCount() > 0 && !store.isReloading(); }));
        meetingClock.setNow(at(9, 50));
    }

    QStringList menuTexts(CalendarTray& tray)
    {
        // Emitting the signal by hand makes the tray rebuild the menu without a popup on screen.
        Q_EMIT tray.menu()->aboutToShow();
        QStringList texts;
        // addSection() makes a separator that carries a text. It is written as "# " and the text,
        // a plain separator as a dash, so both can be told from ordinary rows.
        for (QAction* action : tray.menu()->actions())
            texts << (action->isSeparator() ? (action->text().isEmpty() ? QStringLiteral("—") : QStringLiteral("# ") + action->text())
                                            : action->text());
        return texts;
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    std::shared_ptr<MemoryCalendarSource> source;
    CalendarStore store;
    MeetingClock meetingClock;
    CalendarSettingsValues settings;
    // Declared after the store, the clocks and the settings it works with, so it is destroyed
    // before them.
    std::unique_ptr<CalendarCoordinator> coordinator;
    std::vector<QString> opened;
};

// A meeting's title from the calendar reads as it is in the menu: its "&" marks no key.
TEST_F(CalendarTrayTest, AnAmpersandInAMeetingTitleReadsAsItIs)
{
    source->setEvents({testing::calendarRecord(QStringLiteral("R&D sync"), QStringLiteral("work"), at(10, 0), 15,
                                               QStringLiteral("https://zoom.us/j/1"))});
    // The fixture has already counted a reload, so waiting for a count above 0 would end at once;
    // the wait must be for more than this.
    const int before = store.reloadCount();
    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > before && !store.isReloading(); }));
    CalendarTray tray(*coordinator, QStringLiteral("Kestrova"), {});
    menuTexts(tray);
    const QList<QAction*> rows = tray.menu()->actions();
    ASSERT_GE(rows.size(), 6);
    // iconText() is the text with its key marks stripped, so an "&" that had not been escaped
    // would be missing here, as in "RD sync".
    EXPECT_EQ(rows[0]->iconText(), QStringLiteral("R&D sync \u2022 in 10 min"));
    EXPECT_EQ(rows[1]->iconText(), QStringLiteral("Join R&D sync"));
    EXPECT_TRUE(rows[5]->iconText().endsWith(QStringLiteral(" R&D sync"))) << rows[5]->iconText().toStdString();
}

// The tray refreshes at every show of the palette: the same meeting keeps the icon it has
// (each new one would stay in Qt's pixmap cache), and another kind of meeting gets its own.
TEST_F(CalendarTrayTest, TheIconIsDrawnAgainOnlyWhenTheMeetingShownChangesItsKind)
{
    CalendarTray tray(*coordinator, QStringLiteral("Kestrova"), {});
    // The key changes when another icon is made, so an equal key shows that refresh() kept the old
    // one.
    const qint64 first = tray.icon().cacheKey();
    ASSERT_FALSE(tray.icon().isNull());
    for (int i = 0; i < 3; ++i)
        tray.refresh();
    EXPECT_EQ(tray.icon().cacheKey(), first);
    // Standup has a link and Focus has none, so the symbol changes to "calendar" and a new icon
    // must be drawn.
    source->setEvents({testing::calendarRecord(QStringLiteral("Focus"), QStringLiteral("work"), at(10, 0), 15, std::nullopt)});
    const int before = store.reloadCount();
    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > before && !store.isReloading(); }));
    tray.refresh();
    EXPECT_NE(tray.icon().cacheKey(), first);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Kestrova: Focus \u2022 in 10 min"));
}

TEST_F(CalendarTrayTest, MenuHoldsTheMeetingsActionsAndTheAgendaAndDismissMovesOn)
{
    int schedules = 0;
    // Only the schedule action is given; the empty settings action tests the guard in
    // rebuildMenu().
    CalendarTray tray(*coordinator, QStringLiteral("Kestrova"), {[&] { ++schedules; }, {}});
    EXPECT_TRUE(tray.isShown());
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Kestrova: Standup \u2022 in 10 min"));
    const QStringList texts = menuTexts(tray);
    ASSERT_GE(texts.size(), 10);
    EXPECT_EQ(texts.mid(0, 4), (QStringList{QStringLiteral("Standup \u2022 in 10 min"), QStringLiteral("Join Standup"),
                                            QStringLiteral("Open in Calendar"), QStringLiteral("Dismiss Event")}));
    // Rows 0 to 3 belong to the meeting. Today's heading is row 4, its two meetings are 5 and 6,
    // and tomorrow's heading is 7.
    EXPECT_TRUE(texts[4].startsWith(QStringLiteral("# Today")));
    EXPECT_TRUE(texts[5].endsWith(QStringLiteral(" Standup")));
    EXPECT_TRUE(texts[7].startsWith(QStringLiteral("# Tomorrow")));
    EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{QStringLiteral("My Schedule"), QStringLiteral("Calendar Settings…")}));

    // Join from the menu opens the link; Dismiss hands the item to the next meeting.
    tray.menu()->actions()[1]->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened.front().contains(QStringLiteral("zoom.us/j/1")));
    tray.menu()->actions()[3]->trigger();
    // Review starts at 11:00, 70 minutes after 9:50, which the countdown words as 1 hr.
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Kestrova: Review \u2022 in 1 hr"));
    tray.menu()->actions().last()->trigger(); // no settings action given: nothing happens
    tray.menu()->actions()[tray.menu()->actions().size() - 2]->trigger();
    EXPECT_EQ(schedules, 1);

    // Hidden while there is no meeting, when asked to.
    settings.menuBarHidesWhenEmpty = true;
    // Review has a link, so there is still a meeting to show and the item stays.
    settings.menuBarLinkedOnly = true;
    tray.refresh();
    EXPECT_TRUE(tray.isShown());
    settings.enabled = false;
    tray.refresh();
    EXPECT_FALSE(tray.isShown());
    settings.enabled = true;
    // This display setting hides the item on its own, whether or not there is a meeting.
    settings.menuBarDisplay = CalendarMenuBarDisplay::disabled;
    tray.refresh();
    EXPECT_FALSE(tray.isShown());
}

} // namespace
} // namespace kv
