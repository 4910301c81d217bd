#include "calendar/calendar_test_records.h"
#include "calendar/ui/schedule_list_view.h"
#include "calendar/ui/schedule_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv {
namespace {

QDateTime at(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 12, 17).addDays(dayOffset), QTime(hour, minute));
}

CalendarEventRecord record(const QString& id, const QString& calendar, QDateTime start, int minutes, std::optional<QString> location)
{
    return testing::calendarRecord(id, calendar, start, minutes, std::move(location));
}

class ScheduleScreenTest : public ::testing::Test {
protected:
    ScheduleScreenTest()
        : clock(WallTime{} + std::chrono::milliseconds(at(9, 50).toMSecsSinceEpoch())), scheduler(clock),
          source(std::make_shared<MemoryCalendarSource>()), store(source, clock, scheduler), meetingClock(clock, scheduler),
          palette(scheduler),
          context{[this]() -> CalendarCoordinator& { return *coordinator; }, palette, kit, [this] { ++actionMenus; },
                  QStringLiteral("/home/u/.local/share/com.lornquist.kestrova/calendars")}
    {
        settings.enabled = true;
        settings.span = MeetingSpan::nextSevenDays;
        CalendarCoordinator::Services services;
        services.settings = [this] { return settings; };
        services.openLink = [this](const MeetingLink& link, const std::optional<QString>&, std::function<void(bool)> done) {
            opened.push_back(link.url.toString());
            done(true);
        };
        services.openInCalendar = [this](const MeetingEvent& e) {
            opened.push_back(QStringLiteral("calendar:") + e.title);
            return true;
        };
        services.copyText = [this](const QString& t) { copied = t; };
        services.showMessage = [](const QString&, kit::DialogTone) {};
        services.now = [this] { return toDateTime(clock.now()); };
        coordinator = std::make_unique<CalendarCoordinator>(store, meetingClock, std::move(services));
        source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, MeetingEvent::CalendarColor{0.2, 0.4, 0.9}},
                              {{QStringLiteral("home"), QStringLiteral("Family"), QStringLiteral("Local")}, MeetingEvent::CalendarColor{0.9, 0.5, 0.1}}});
    }

    void load(std::vector<CalendarEventRecord> records)
    {
        source->setEvents(std::move(records));
        coordinator->applySettings();
        ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() > 0 && !store.isReloading(); }));
        meetingClock.start();
    }

    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    std::shared_ptr<MemoryCalendarSource> source;
    CalendarStore store;
    MeetingClock meetingClock;
    PaletteState palette;
    kit::KitEnvironment kit;
    CalendarSettingsValues settings;
    std::unique_ptr<CalendarCoordinator> coordinator;
    ScheduleScreenContext context;
    std::vector<QString> opened;
    QString copied;
    int actionMenus = 0;
};

TEST_F(ScheduleScreenTest, RowsFollowTheQueryAndReturnJoinsOrOpens)
{
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(10, 0), 15, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt),
          record(QStringLiteral("Planning"), QStringLiteral("work"), at(11, 0, 1), 60, QStringLiteral("https://example.org/p"))});
    ScheduleScreen screen(context);
    EXPECT_EQ(screen.rowCount(), 3);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Join Meeting"));
    palette.setQuery(QStringLiteral("  family "));
    ASSERT_EQ(screen.rowCount(), 1);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Open in Calendar"));
    EXPECT_FALSE(screen.commandActivate(0)) << "Ctrl+Return without a link is left to the palette";
    screen.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("calendar:Dentist"));
    palette.setQuery(QStringLiteral("   "));
    EXPECT_EQ(screen.rowCount(), 3);
    EXPECT_TRUE(screen.commandActivate(0));
    EXPECT_EQ(copied, QStringLiteral("https://zoom.us/j/1"));
    screen.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("https://zoom.us/j/1"));
    const auto menu = screen.actionMenuModel(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[2].title, QStringLiteral("Open in Calendar"));
    palette.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(screen.rowCount(), 0);
    EXPECT_EQ(screen.emptyText(), QStringLiteral("No matching meetings"));
    EXPECT_FALSE(screen.meeting(5));
}

TEST_F(ScheduleScreenTest, EmptyStatesSayWhy)
{
    source->setCalendars({});
    load({});
    ScheduleScreen screen(context);
    EXPECT_EQ(screen.emptyText(), QStringLiteral("No calendars yet"));
    EXPECT_TRUE(screen.emptyDetail().contains(QStringLiteral(".ics")));
    source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return !store.calendars().empty() && !store.isReloading(); }));
    EXPECT_EQ(screen.emptyText(), QStringLiteral("Nothing scheduled in the next 7 days"));
}

TEST_F(ScheduleScreenTest, DayHeadersAndScreenshots)
{
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(9, 45), 15, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("Design review"), QStringLiteral("work"), at(10, 30), 45, QStringLiteral("https://meet.google.com/abc-defg-hij")),
          record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt),
          record(QStringLiteral("Planning"), QStringLiteral("work"), at(11, 0, 1), 60, QStringLiteral("https://example.org/p")),
          record(QStringLiteral("Offsite prep"), QStringLiteral("work"), at(9, 0, 3), 60, std::nullopt)});
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto rows = ScheduleListView::makeRows(ScheduleScreen(context).rows(), meetingClock.now(), english);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].header, QStringLiteral("Today, Dec 17"));
    EXPECT_EQ(rows[4].header, QStringLiteral("Tomorrow, Dec 18"));
    EXPECT_EQ(rows[6].header, QStringLiteral("Sunday, Dec 20"));
    EXPECT_EQ(rows[7].meetingIndex, 4);

    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        ScheduleScreen screen(context);
        std::unique_ptr<QWidget> view(screen.content(nullptr, 1, ScrollIntent{}));
        view->resize(750, 420);
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        view->render(&image);
        EXPECT_GT(testing::distinctColours(image), 6);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/schedule-dark.png") : QStringLiteral("/schedule-light.png")));
    }
}

} // namespace
} // namespace kv
