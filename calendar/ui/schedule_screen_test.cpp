/*
 * Checks the schedule, its painted list and the meeting details against an in-memory calendar
 * source and a clock that stands at 9:50 on a Thursday. The fixture wires a real store and
 * coordinator to services that only write down what they were asked to do, so a test loads
 * records, acts on a screen and then reads the notes. Both screens share that store: details
 * loaded through the schedule appear in the details screen. Tests of painting and layout give the
 * widget a size first and then render it to an image or send events to its viewport.
 */
#include "calendar/calendar_test_records.h"
#include "calendar/ui/meeting_details_screen.h"
#include "calendar/ui/schedule_list_view.h"
#include "calendar/ui/schedule_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/popover_menu.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Times are local and counted from Thursday, December 17, 2026: at(9, 0, 2) is 9:00 on Saturday
// the 19th. The expected day names and dates in the tests rest on this day.
QDateTime at(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 12, 17).addDays(dayOffset), QTime(hour, minute));
}

// In these tests the id is also what the title checks expect, and `calendar` must be one of the
// ids given to the source, "work" or "home".
CalendarEventRecord record(const QString& id, const QString& calendar, QDateTime start, int minutes, std::optional<QString> location)
{
    return testing::calendarRecord(id, calendar, start, minutes, std::move(location));
}

class ScheduleScreenTest : public ::testing::Test {
protected:
    // Members are initialized in the order of their declaration, so the clock and scheduler must
    // stay declared before the store, meeting clock and palette that take them. The context gets
    // the coordinator through a function because the coordinator is only made in the body below.
    // Its last field, the scheduler, stays null, so lists get no thin bar unless a test sets it.
    ScheduleScreenTest()
        : clock(WallTime{} + std::chrono::milliseconds(at(9, 50).toMSecsSinceEpoch())), scheduler(clock),
          source(std::make_shared<MemoryCalendarSource>()), store(source, clock, scheduler), meetingClock(clock, scheduler),
          palette(scheduler),
          context{[this]() -> CalendarCoordinator& { return *coordinator; }, palette, kit, [this] { ++actionMenus; },
                  QStringLiteral("/home/u/.local/share/com.lornquist.kestrova/calendars"),
                  [this](const MeetingEvent& m) {
                      // Loading before noting the title makes this act as the real "Show Details"
                      // does for the details screen, which reads the loaded details from the same
                      // store.
                      store.loadDetails(m);
                      detailsShown.push_back(m.title);
                  }}
    {
        settings.enabled = true;
        settings.span = MeetingSpan::nextSevenDays;
        CalendarCoordinator::Services services;
        // Read through the fixture at each call, so a test may change `settings` and have the next
        // call see it.
        services.settings = [this] { return settings; };
        // Links, calendar openings and dismissals all go into the one list `opened`, so that a
        // test can check their order as well as their content. The answer is given at once, so no
        // waiting is needed after a join.
        services.openLink = [this](const MeetingLink& link, const std::optional<QString>&, std::function<void(bool)> done) {
            opened.push_back(link.url.toString());
            done(true);
        };
        services.openInCalendar = [this](const MeetingEvent& e) {
            opened.push_back(QStringLiteral("calendar:") + e.title);
            return true;
        };
        services.copyText = [this](const QString& t) { copied = t; };
        services.dismissPalette = [this] { opened.push_back(QStringLiteral("dismiss")); };
        services.showMessage = [](const QString&, kit::DialogTone) {};
        services.now = [this] { return toDateTime(clock.now()); };
        coordinator = std::make_unique<CalendarCoordinator>(store, meetingClock, std::move(services));
        // The second calendar has the id "home" but the title "Family"; a query for "family"
        // therefore shows that the title is searched and not the id.
        source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, MeetingEvent::CalendarColor{0.2, 0.4, 0.9}},
                              {{QStringLiteral("home"), QStringLiteral("Family"), QStringLiteral("Local")}, MeetingEvent::CalendarColor{0.9, 0.5, 0.1}}});
    }

    // Replaces the events, has the settings applied and waits for the reload to end before the
    // meeting clock starts. A test may call it again to change the calendar under an open screen.
    // A failed ASSERT leaves only this function, and the calling test runs on.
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
    std::vector<QString> detailsShown;
};

TEST_F(ScheduleScreenTest, RowsFollowTheQueryAndReturnJoinsOrOpens)
{
    // All three begin after 9:50, so none is filtered out, and they are listed by start: Standup,
    // Dentist, then Planning on the next day. Standup and Planning carry links in their location;
    // Dentist has none.
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(10, 0), 15, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt),
          record(QStringLiteral("Planning"), QStringLiteral("work"), at(11, 0, 1), 60, QStringLiteral("https://example.org/p"))});
    ScheduleScreen screen(context);
    EXPECT_EQ(screen.rowCount(), 3);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Join Meeting"));
    // Trimmed to "family", this matches no title but, ignoring case, the calendar name of Dentist,
    // which becomes row 0. The selection has not moved, yet the primary action changes, since it
    // follows the meeting now at that row.
    palette.setQuery(QStringLiteral("  family "));
    ASSERT_EQ(screen.rowCount(), 1);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Open in Calendar"));
    EXPECT_FALSE(screen.commandActivate(0)) << "Ctrl+Return without a link is left to the palette";
    screen.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("calendar:Dentist"));
    // Blanks alone trim to an empty query, so all three rows return and Standup is row 0 again.
    palette.setQuery(QStringLiteral("   "));
    EXPECT_EQ(screen.rowCount(), 3);
    EXPECT_TRUE(screen.commandActivate(0));
    EXPECT_EQ(copied, QStringLiteral("https://zoom.us/j/1"));
    screen.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("https://zoom.us/j/1"));
    const auto menu = screen.actionMenuModel(0);
    ASSERT_TRUE(menu);
    // The link gives the first two entries, "Open in Calendar" comes third, and the fourth is
    // there because the fixture's context has a showDetails function.
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_EQ(menu->items[2].title, QStringLiteral("Open in Calendar"));
    EXPECT_EQ(menu->items[3].title, QStringLiteral("Show Details"));
    EXPECT_EQ(kit::shortcutKeyCaps(menu->items[1].shortcut.value_or(QString())), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("\u21b5")}));
    EXPECT_EQ(kit::shortcutKeyCaps(menu->items[2].shortcut.value_or(QString())), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("O")}));
    EXPECT_EQ(kit::shortcutKeyCaps(menu->items[3].shortcut.value_or(QString())), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("I")}));
    palette.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(screen.rowCount(), 0);
    EXPECT_EQ(screen.emptyText(), QStringLiteral("No matching meetings"));
    // The list is empty under this query, so index 5 must be refused by the range check and not
    // read.
    EXPECT_FALSE(screen.meeting(5));
}

TEST_F(ScheduleScreenTest, EmptyStatesSayWhy)
{
    // The fixture's calendars are taken away before the first load, so the store has loaded and
    // has none: the only state in which the folder hint is given.
    source->setCalendars({});
    load({});
    ScheduleScreen screen(context);
    EXPECT_EQ(screen.emptyText(), QStringLiteral("No calendars yet"));
    EXPECT_TRUE(screen.emptyDetail().contains(QStringLiteral(".ics")));
    source->setCalendars({{{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Local")}, std::nullopt}});
    store.reload();
    // The reload count is already above zero from the first load, so the wait looks for the new
    // calendar itself. With a calendar and no query, the empty text comes from the span, which the
    // fixture sets to the next seven days.
    ASSERT_TRUE(testing::waitUntil([&] { return !store.calendars().empty() && !store.isReloading(); }));
    EXPECT_EQ(screen.emptyText(), QStringLiteral("Nothing scheduled in the next 7 days"));
}

// A calendar file that could not be used whole is named above the meetings, and under the empty
// state when nothing is left to show.
TEST_F(ScheduleScreenTest, FilesCutShortAreNamed)
{
    const QString cut = QStringLiteral("“Runaway” has more events in this period than Kestrova lists; events that repeat very "
                                       "often show only their first occurrences.");
    // Set before the load, because the store picks the problems up with a reload.
    source->setProblems({cut});
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(10, 0), 15, std::nullopt)});
    ScheduleScreen screen(context);
    ASSERT_EQ(screen.notices(), std::vector<QString>{cut});
    EXPECT_EQ(screen.rowCount(), 1) << "a notice is no row to select";
    // Without a parent content() makes a new list and the test owns it. That also makes the cast
    // below valid, since the widget is then a ScheduleListView.
    std::unique_ptr<QWidget> view(screen.content(nullptr, 0, ScrollIntent{}));
    const auto& rows = static_cast<ScheduleListView*>(view.get())->rows();
    // The painted rows are the notice, the day header and the meeting, at 0, 1 and 2, while the
    // screen counts one row. The notice uses the header field for its text, and its `notice` flag
    // tells it from a day.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_TRUE(rows[0].notice);
    EXPECT_EQ(rows[0].header, cut);
    EXPECT_TRUE(rows[2].meeting);
    view->resize(750, 300);
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(kit.color(kit::DesignTokens::windowBackground()));
    view->render(&image);
    image.save(testing::screenshotFolder(QStringLiteral("calendar")) + QStringLiteral("/schedule-notice.png"));

    // Nothing matches but calendars exist, so the detail is the notice alone, without the sentence
    // about where to put files.
    palette.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(screen.emptyDetail(), cut);
}

TEST_F(ScheduleScreenTest, DayHeadersAndScreenshots)
{
    // Standup began at 9:45 and runs until 10:00, so at 9:50 it is still active and keeps its row.
    // The other days are tomorrow and Sunday, with a gap between them that gets no header.
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(9, 45), 15, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("Design review"), QStringLiteral("work"), at(10, 30), 45, QStringLiteral("https://meet.google.com/abc-defg-hij")),
          record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt),
          record(QStringLiteral("Planning"), QStringLiteral("work"), at(11, 0, 1), 60, QStringLiteral("https://example.org/p")),
          record(QStringLiteral("Offsite prep"), QStringLiteral("work"), at(9, 0, 3), 60, std::nullopt)});
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto rows = ScheduleListView::makeRows(ScheduleScreen(context).rows(), meetingClock.now(), english);
    // Five meetings on three days make 3 + 5 = 8 rows. Today's header and its three meetings fill
    // 0 to 3, tomorrow's header is 4, Sunday's is 6. The last row is 7 but its meetingIndex is 4,
    // as headers are not counted there.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].header, QStringLiteral("Today, Dec 17"));
    EXPECT_EQ(rows[4].header, QStringLiteral("Tomorrow, Dec 18"));
    EXPECT_EQ(rows[6].header, QStringLiteral("Sunday, Dec 20"));
    EXPECT_EQ(rows[7].meetingIndex, 4);

    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        ScheduleScreen screen(context);
        // With no parent there is no shown list to reuse, so each look is painted by a fresh list;
        // selection 1 highlights "Design review".
        std::unique_ptr<QWidget> view(screen.content(nullptr, 1, ScrollIntent{}));
        view->resize(750, 420);
        QImage image(view->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled first; the list is then drawn over
        // the palette's own background colour.
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        view->render(&image);
        // A blank or hardly painted list would leave only a few colours, so this catches a render
        // that draws nothing even when nobody looks at the saved picture.
        EXPECT_GT(testing::distinctColours(image), 6);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) +
                   (appearance == kit::Appearance::dark ? QStringLiteral("/schedule-dark.png") : QStringLiteral("/schedule-light.png")));
    }
}

TEST_F(ScheduleScreenTest, RowsLightUnderThePointerOnlyWhileHoverIsArmed)
{
    load({record(QStringLiteral("Standup"), QStringLiteral("work"), at(9, 45), 15, QStringLiteral("https://zoom.us/j/1")),
          record(QStringLiteral("Review"), QStringLiteral("work"), at(10, 30), 45, std::nullopt)});
    ScheduleScreen screen(context);
    std::unique_ptr<QWidget> widget(screen.content(nullptr, 0, ScrollIntent{}));
    auto* view = static_cast<ScheduleListView*>(widget.get());
    // The list has no parent to size it, and the y positions below count from the top of a list
    // that fits its two meetings without scrolling.
    view->resize(700, 300);
    // 4 top inset, a 30-high header, then 44-high meeting rows: y = 100 is the second meeting.
    const auto move = [&](double y) {
        // By the heights above, the header spans 4 to 34, the first meeting 34 to 78 and the
        // second 78 to 122. So y = 100 is meeting 1 and y = 20 is the header.
        QMouseEvent event(QEvent::MouseMove, QPointF(200, y), QPointF(200, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // A scroll area gets its mouse events through its viewport, so they are sent there;
        // sendEvent() returns after they are handled, and the result can be read at once.
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    move(100);
    EXPECT_EQ(view->hoveredMeeting(), -1) << "the pointer has not moved since the rows appeared";
    // content() gave the list a function that asks the palette, so arming the palette is enough
    // and the list need not be rendered again.
    palette.setHoverHighlightArmed(true);
    move(100);
    EXPECT_EQ(view->hoveredMeeting(), 1);
    move(20);
    EXPECT_EQ(view->hoveredMeeting(), -1) << "headers never light";
    // The row is lit again before disarming, so the next move has something to put out. It goes to
    // 101, still within the same row, so only the disarming can explain the change.
    move(100);
    palette.disarmHover();
    move(101);
    EXPECT_EQ(view->hoveredMeeting(), -1) << "keyboard navigation disarmed hovering";
}

// A long schedule scrolls with the wheel under the kit's thin bar, fading at its edges; its day
// headers are the palette's section headers (4 above the first, 12 above a later one, 4 below)
// and a meeting row is its tallest part with 6 above and below. A render for the clock's tick
// leaves the list where it was scrolled; a new intent to go to the top takes it there.
TEST_F(ScheduleScreenTest, TheListScrollsWithTheWheelAndKeepsItsPlaceAcrossRenders)
{
    // Eight meetings a day, from 10:00 to 17:00, on three days: 24 meetings and 3 headers. At 38
    // or more a row the meetings alone need over 900, so a view 300 high must scroll.
    std::vector<CalendarEventRecord> records;
    for (int day = 0; day < 3; ++day)
        for (int hour = 10; hour < 18; ++hour)
            records.push_back(record(QStringLiteral("Meeting %1 %2").arg(day).arg(hour), QStringLiteral("work"), at(hour, 0, day), 30,
                                     std::nullopt));
    load(records);
    // Must be set before content() builds the list, which attaches the thin bar only when the
    // context has a scheduler.
    context.scheduler = &scheduler;
    ScheduleScreen screen(context);
    // This stands in for the palette's window and hides the fixture's `palette` within this test.
    // content() needs a parent to find the shown list again. It is never shown, but a child of it
    // that was not hidden itself does not count as hidden, so the list is still found.
    QWidget palette;
    palette.resize(700, 300);
    // Kept in a variable because the test passes the very same intent twice; a second call to
    // make() would be a new one.
    const ScrollIntent opened = ScrollIntent::make(ScrollIntent::Kind::top);
    auto* view = qobject_cast<ScheduleListView*>(screen.content(&palette, 0, opened));
    ASSERT_NE(view, nullptr);
    view->resize(700, 300);
    EXPECT_NE(view->findChild<kit::ThinScrollbar*>(), nullptr);
    EXPECT_NE(view->findChild<kit::EdgeDissolveMask*>(), nullptr);

    // The heights are worked out from the fonts in use instead of fixed numbers, so the test holds
    // with whatever fonts are installed. The tolerance of 1 allows for rounding to whole pixels.
    const double headerLine = std::ceil(QFontMetricsF(kit.font(kit::DesignTokens::subheadlineMediumFont)).height());
    // The tallest part is the largest of 26, a line of the body font and a line of the callout
    // font plus 4. If 26 wins, a meeting row is 6 + 26 + 6 = 38 high.
    const double tallest = std::max({26.0, std::ceil(QFontMetricsF(kit.font(kit::DesignTokens::bodyFont)).height()),
                                     std::ceil(QFontMetricsF(kit.font(kit::DesignTokens::calloutMediumFont)).height()) + 4});
    EXPECT_NEAR(view->accessibleRow(0).rect.top(), 4, 1);
    EXPECT_NEAR(view->accessibleRow(0).rect.height(), 4 + headerLine + 4, 1);
    EXPECT_NEAR(view->accessibleRow(1).rect.height(), 6 + tallest + 6, 1);
    const auto& rows = view->rows();
    // The search starts behind row 0, or it would find the first header again. With eight meetings
    // on the first day the next header is row 9, and its 12 above in place of 4 makes it 8 higher.
    const auto later = std::find_if(rows.begin() + 1, rows.end(), [](const ScheduleListView::Row& r) { return r.header.has_value(); });
    ASSERT_NE(later, rows.end());
    EXPECT_NEAR(view->accessibleRow(int(later - rows.begin())).rect.height(), 12 + headerLine + 4, 1);

    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // An angle delta of -120 is one notch of a usual wheel, turned towards the user, which moves
    // the list down.
    QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    const int scrolled = view->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0) << "the wheel scrolls the list";

    // Same parent, same intent: the list must be the same object and stay at `scrolled`. A list
    // built anew would start at 0 and fail both checks.
    EXPECT_EQ(screen.content(&palette, 0, opened), view) << "the shown list takes the new content";
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled) << "the clock's tick leaves the list where it was";
    // Kind and selection are as before, so only the fact that the intent is a new one can take the
    // list back to the top.
    screen.content(&palette, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST(ScheduleListBadge, KeepsOneWidthWhateverItShows)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 12));
    const QDateTime now = at(9, 50);
    // With an empty text only the reserved width is left. Each text below is narrower than that
    // reserve, so the result must be exactly equal and not just close.
    const double reserved = ScheduleListView::badgeWidth(metrics, QString(), now, english, 6);
    for (const QString& text : {QStringLiteral("Now"), QStringLiteral("in 1 min"), QStringLiteral("in 45 min"), QString()})
        EXPECT_EQ(ScheduleListView::badgeWidth(metrics, text, now, english, 6), reserved) << text.toStdString();
    // Even the bare text of a full hour's countdown must fit with room to spare, as the insets
    // come on top of it.
    EXPECT_GT(reserved, metrics.horizontalAdvance(QStringLiteral("in 60 min")));
}

// The selected row's fill has the kit's continuous corners of radius 10, not circular ones.
TEST(ScheduleListView, TheSelectedRowHasContinuousCorners)
{
    kit::KitEnvironment kit;
    ScheduleListView view(kit);
    view.resize(600, 300);
    // Only the id, title and times are filled in; the id must equal the selected one passed below,
    // or no fill is painted and there are no corners to measure.
    MeetingEvent e;
    e.id = QStringLiteral("a");
    e.title = QStringLiteral("Sync");
    e.start = at(10, 30);
    e.end = at(11, 0);
    view.setContent({e}, QStringLiteral("a"), at(9, 50), ScrollIntent::make(ScrollIntent::Kind::top));
    view.show();
    QImage shown(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // The image starts out clear, and DrawChildren alone leaves out the widget's background. What
    // shows at the corners is then the painting of the list itself.
    shown.fill(Qt::transparent);
    view.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // Row 0 is the day header that a single meeting also gets, so the selected meeting is row 1.
    ASSERT_EQ(view.accessibleRowCount(), 2);
    const QRect row = view.accessibleRow(1).rect;
    // The fill is narrower than the row: it leaves 8 free at the left and at the right, hence the
    // width less 16. The corners must be measured on this rectangle and not on the row's.
    const QRectF painted(8, row.top(), view.viewport()->width() - 16, row.height());
    const kit::CornerMisses corner = kit::cornerMisses(shown, painted, 10, 8);
    // No pixel may miss the continuous shape, and some must miss the circular one. The second
    // check shows that the comparison can tell the two apart at this radius.
    EXPECT_EQ(corner.continuous, 0);
    EXPECT_GT(corner.circular, 0);
}

TEST(ScheduleListAccessibility, RowsReadTitleTimeStatusAndCalendar)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now = at(9, 50);
    // The length is given in minutes and turned into seconds for the end: 30 minutes from 9:45
    // give 10:15.
    const auto meeting = [&](QDateTime start, int minutes) {
        MeetingEvent e;
        e.id = start.toString();
        e.title = QStringLiteral("Sync");
        e.start = start;
        e.end = start.addSecs(minutes * 60);
        e.calendarName = QStringLiteral("Work");
        return e;
    };
    // At 9:50 the meeting from 9:45 to 10:15 is running and reads "Now", and 10:30 is 40 minutes
    // away. 16:00 is 6 hours and 10 minutes away and reads "in 6 hr", the minutes dropped.
    // Saturday gets its date instead of a countdown, and the one that ended at 9:30 goes from the
    // time straight to the calendar.
    const struct {
        QDateTime start;
        int minutes;
        const char* label;
    } cases[] = {
        {at(9, 45), 30, "Sync, 9:45\u202fAM \u2013 10:15\u202fAM, Now, Work"},
        {at(10, 30), 30, "Sync, 10:30\u202fAM \u2013 11:00\u202fAM, in 40 min, Work"},
        {at(16, 0), 30, "Sync, 4:00\u202fPM \u2013 4:30\u202fPM, in 6 hr, Work"},
        {at(9, 0, 2), 30, "Sync, 9:00\u202fAM \u2013 9:30\u202fAM, Sat, Dec 19, Work"},
        {at(9, 0), 30, "Sync, 9:00\u202fAM \u2013 9:30\u202fAM, Work"}, // over: no status
    };
    // The expected texts use one kind of space before AM and PM, which locale data may write
    // differently. In the locale's own "9:45 AM" the characters 0 to 3 are the time, so character
    // 4 is the space in use, and it is put in before comparing.
    for (const auto& c : cases) {
        // The locale's own time form, whichever space it puts before the marker.
        const QString expected = QString::fromUtf8(c.label).replace(QChar(0x202F), english.toString(QTime(9, 45), english.timeFormat(QLocale::ShortFormat)).at(4));
        EXPECT_EQ(ScheduleListView::accessibleLabel(meeting(c.start, c.minutes), now, english), expected);
    }
}

// The details screen reads the same store as the schedule, which opens it.
using MeetingDetailsScreenTest = ScheduleScreenTest;

// The address goes in as a mailto: URL, the form calendar files use. Without a name the details
// must fall back to the address, as they do for Sam below.
CalendarParticipant participant(const char* address, std::optional<QString> name, CalendarParticipant::Status status)
{
    CalendarParticipant p;
    p.url = QStringLiteral("mailto:") + QString::fromUtf8(address);
    p.name = std::move(name);
    p.status = status;
    return p;
}

// A meeting with every section of the details. The location is padded with blanks and holds no
// link, so the link must come from `url`. The notes are HTML. Lea is both organizer, with no known
// answer, and second among the attendees, where she accepted, so the view has to bring the two
// together.
CalendarEventRecord standup()
{
    CalendarEventRecord r = record(QStringLiteral("Standup"), QStringLiteral("work"), at(10, 0), 15, QStringLiteral("  Room 4, 2nd floor "));
    r.url = QStringLiteral("https://zoom.us/j/123456");
    r.notes = QStringLiteral("<p>Daily sync.</p><ul><li>Blockers</li><li>Plans &amp; risks</li></ul>");
    r.organizer = participant("lea@example.com", QStringLiteral("Lea Brandt"), CalendarParticipant::Status::unknown);
    r.attendees = {participant("sam@example.com", std::nullopt, CalendarParticipant::Status::pending),
                   participant("lea@example.com", QStringLiteral("Lea Brandt"), CalendarParticipant::Status::accepted),
                   participant("kim@example.com", QStringLiteral("Kim Ortiz"), CalendarParticipant::Status::tentative),
                   participant("max@example.com", QStringLiteral("Max Vogel"), CalendarParticipant::Status::declined)};
    return r;
}

// Collects the text of labels at any depth, so a section title is found wherever the view nests
// it.
QStringList labels(QWidget& widget)
{
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST_F(MeetingDetailsScreenTest, AnswersFollowTheShownMeeting)
{
    // Dentist is given before Review but starts later, so the schedule lists Standup, Review,
    // Dentist, and Dentist is row 2 further down.
    load({standup(), record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt),
          record(QStringLiteral("Review"), QStringLiteral("work"), at(11, 0), 30, QStringLiteral("https://example.org/review"))});
    MeetingDetailsScreenContext detailsContext{[this]() -> CalendarCoordinator& { return *coordinator; }, kit, nullptr};
    MeetingDetailsScreen details(detailsContext);
    // The menu is read without a test for nothing, so it may only be passed one that is known to
    // exist.
    const auto titles = [](const std::optional<PopoverMenuContent>& menu) {
        QStringList t;
        for (const auto& item : menu->items)
            t << item.title;
        return t;
    };
    // Nothing loaded yet: no rows, no menu, keys left alone.
    EXPECT_EQ(details.rowCount(), 0);
    EXPECT_EQ(details.primaryActionTitle(), QStringLiteral("Open in Calendar"));
    EXPECT_FALSE(details.actionMenuModel(0));
    EXPECT_FALSE(details.commandActivate(0));
    EXPECT_FALSE(details.rowCommand(PaletteChordCommand::commandO, 0));
    // Activating without a meeting must be harmless: no link, no calendar and no dismissal may be
    // noted.
    details.activate(0);
    EXPECT_TRUE(opened.empty());

    // The schedule's "Show Details" (Ctrl+I) loads the meeting.
    ScheduleScreen schedule(context);
    const auto scheduleMenu = schedule.actionMenuModel(0);
    ASSERT_TRUE(scheduleMenu);
    EXPECT_EQ(titles(scheduleMenu), (QStringList{"Join Meeting", "Copy Meeting Link", "Open in Calendar", "Show Details"}));
    // Two entries in this order show that the palette is dismissed first and the calendar opened
    // after it. The list is then cleared so that later checks see only their own entries.
    EXPECT_TRUE(schedule.rowCommand(PaletteChordCommand::commandO, 0));
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("dismiss"), QStringLiteral("calendar:Standup")}));
    opened.clear();
    // The schedule has three rows, so index 7 finds no meeting; the key stays unhandled and the
    // details function is not called.
    EXPECT_FALSE(schedule.rowCommand(PaletteChordCommand::commandI, 7)) << "no meeting at that row";
    EXPECT_TRUE(detailsShown.empty());
    EXPECT_TRUE(schedule.rowCommand(PaletteChordCommand::commandI, 0));
    EXPECT_EQ(detailsShown, std::vector<QString>{QStringLiteral("Standup")});
    // The details screen was made before anything was loaded and has not been told of the change.
    // It has a row now because it asks the shared store each time.
    ASSERT_EQ(details.rowCount(), 1);
    EXPECT_EQ(details.meeting()->title, QStringLiteral("Standup"));
    EXPECT_EQ(details.primaryActionTitle(), QStringLiteral("Join Meeting"));
    EXPECT_EQ(titles(details.actionMenuModel(0)), (QStringList{"Join Meeting", "Copy Meeting Link", "Open in Calendar"}));
    EXPECT_TRUE(details.commandActivate(0));
    EXPECT_EQ(copied, QStringLiteral("https://zoom.us/j/123456"));
    details.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("https://zoom.us/j/123456"));
    opened.clear();
    EXPECT_FALSE(details.rowCommand(PaletteChordCommand::commandI, 0));
    EXPECT_TRUE(details.rowCommand(PaletteChordCommand::commandO, 0));
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("dismiss"), QStringLiteral("calendar:Standup")}))
        << "the palette hides before the calendar opens";

    // Without a link: Return opens the event in the calendar, Ctrl+Return is not handled.
    const auto dentist = store.meeting(schedule.rows()[2].id);
    // The row is checked by title first, so a change in the listing order fails here and not in
    // the checks that follow.
    ASSERT_TRUE(dentist && dentist->title == QStringLiteral("Dentist"));
    store.loadDetails(*dentist);
    EXPECT_EQ(details.primaryActionTitle(), QStringLiteral("Open in Calendar"));
    EXPECT_EQ(titles(details.actionMenuModel(0)), QStringList{"Open in Calendar"});
    EXPECT_FALSE(details.commandActivate(0));
    details.activate(0);
    EXPECT_EQ(opened.back(), QStringLiteral("calendar:Dentist"));

    // The header's symbol names the kind of link.
    for (const auto& [title, symbol] : {std::pair{"Dentist", "calendar"}, std::pair{"Review", "link"}, std::pair{"Standup", "video.fill"}}) {
        // Loads the details of the meeting with this title. Dentist has no link and gets the
        // calendar symbol, Review has a link to an ordinary page, and Standup has one to a video
        // service. Standup comes last, so its details are the ones loaded when the calendar
        // changes below.
        for (const MeetingEvent& e : store.events())
            if (e.title == QLatin1String(title))
                store.loadDetails(e);
        std::unique_ptr<QWidget> view(details.content(nullptr, 0, ScrollIntent{}));
        EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("symbol:") + QLatin1String(symbol))) << title;
    }

    // The meeting leaves the calendar: the details go with it.
    load({record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt)});
    // Standup was shown and is no longer in the calendar. Dentist is still there, but the screen
    // must not switch to it: it answers as it did before anything was loaded.
    EXPECT_EQ(details.rowCount(), 0);
    EXPECT_EQ(details.primaryActionTitle(), QStringLiteral("Open in Calendar"));
    EXPECT_FALSE(details.actionMenuModel(0));
    std::unique_ptr<QWidget> gone(details.content(nullptr, 0, ScrollIntent{}));
    EXPECT_EQ(gone->objectName(), QStringLiteral("meeting-details-empty"));
}

TEST_F(MeetingDetailsScreenTest, ViewShowsSectionsOnlyWhenPresentAndScreenshots)
{
    load({standup(), record(QStringLiteral("Dentist"), QStringLiteral("home"), at(16, 0), 60, std::nullopt)});
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Events are in order of start, so front() is Standup and back() is Dentist. The meeting is
    // copied, so it stays valid whatever the store does later.
    const MeetingEvent meeting = store.events().front();
    EXPECT_EQ(MeetingDetailsView::subtitleText(meeting, english), QString::fromUtf8("Thu, Dec 17 \u00b7 10:00 AM \u2013 10:15 AM \u00b7 Work"))
        << MeetingDetailsView::subtitleText(meeting, english).toStdString();

    // Only the header without location, attendees and notes.
    store.loadDetails(store.events().back());
    {
        // Dentist has no location, notes or attendees. The widgets must be absent altogether, for
        // an empty label would still take up room and could be met by a screen reader.
        MeetingDetailsView bare(kit, store.events().back(), *store.details());
        EXPECT_FALSE(bare.findChild<QLabel*>(QStringLiteral("location")));
        EXPECT_FALSE(bare.findChild<QLabel*>(QStringLiteral("notes")));
        EXPECT_TRUE(bare.findChildren<QWidget*>(QStringLiteral("attendee")).isEmpty());
        EXPECT_FALSE(labels(bare).contains(QStringLiteral("Attendees")));
    }

    store.loadDetails(meeting);
    MeetingDetailsView view(kit, meeting, *store.details());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("location"))->text(), QStringLiteral("Room 4, 2nd floor"));
    // The HTML becomes plain text: the paragraph is a line of its own, each list item a line with
    // a bullet, and the entity &amp; a plain ampersand.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("notes"))->text(), QString::fromUtf8("Daily sync.\n\u2022 Blockers\n\u2022 Plans & risks"));
    QStringList rows;
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("attendee")))
        rows << row->accessibleName();
    // The organizer comes first although Sam leads the record, and Lea appears once, with her role
    // from the organizer entry and her answer from the attendee entry. Pending reads "No response"
    // and tentative "Maybe".
    EXPECT_EQ(rows, (QStringList{"Lea Brandt, Organizer, Accepted", "sam@example.com, No response", "Kim Ortiz, Maybe", "Max Vogel, Declined"}));
    EXPECT_EQ(MeetingDetailsView::responseSymbol(MeetingDetails::Attendee::Response::pending), QStringLiteral("circle.dashed"));
    EXPECT_EQ(MeetingDetailsView::responseSymbol(MeetingDetails::Attendee::Response::accepted), QStringLiteral("checkmark.circle.fill"));

    MeetingDetailsScreenContext detailsContext{[this]() -> CalendarCoordinator& { return *coordinator; }, kit, &scheduler};
    MeetingDetailsScreen screen(detailsContext);
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        std::unique_ptr<QWidget> shown(screen.content(nullptr, 0, ScrollIntent{}));
        shown->resize(750, 470);
        QImage image(shown->size(), QImage::Format_ARGB32);
        image.fill(kit.color(kit::DesignTokens::windowBackground()));
        shown->render(&image);
        EXPECT_GT(testing::distinctColours(image), 6);
        image.save(testing::screenshotFolder(QStringLiteral("calendar")) + (appearance == kit::Appearance::dark
                                                                                 ? QStringLiteral("/meeting-details-dark.png")
                                                                                 : QStringLiteral("/meeting-details-light.png")));
    }
}

// The details shown while the look or the interface size changes take the new one: the palette
// keeps the view it was given.
TEST_F(MeetingDetailsScreenTest, TheShownDetailsFollowTheLookAndTheInterfaceSize)
{
    load({standup()});
    const MeetingEvent meeting = store.events().front();
    store.loadDetails(meeting);
    kit.setAppearance(kit::Appearance::light);
    kit.setInterfaceSize(InterfaceSize::standard);
    MeetingDetailsView view(kit, meeting, *store.details());
    // The label is looked up at each use and not kept, because a view that rebuilds its contents
    // on a change would leave an old pointer dangling. The ASSERTs after each change check that
    // there is still a title to look at.
    const auto title = [&] { return view.findChild<QLabel*>(QStringLiteral("title")); };
    ASSERT_TRUE(title());
    EXPECT_EQ(title()->palette().color(QPalette::WindowText), kit.color(kit::DesignTokens::textPrimary()));
    // A copy of the font, taken before the size changes; the label's own font is expected to have
    // grown by the last check.
    const QFont before = title()->font();
    kit.setAppearance(kit::Appearance::dark);
    ASSERT_TRUE(title());
    EXPECT_EQ(title()->palette().color(QPalette::WindowText), kit.color(kit::DesignTokens::textPrimary()));
    EXPECT_EQ(title()->palette().color(QPalette::WindowText).red(), 255) << "white in the dark look";
    kit.setInterfaceSize(InterfaceSize::large);
    ASSERT_TRUE(title());
    // QFontInfo gives the pixel size of the font really used. QFont::pixelSize() is -1 for a font
    // set in points and could not be compared.
    EXPECT_GT(QFontInfo(title()->font()).pixelSize(), QFontInfo(before).pixelSize());
    kit.setInterfaceSize(InterfaceSize::standard);
}

// Every mark of the details (the service symbol, the calendar's dot, the pin, each answer's
// symbol) is drawn beside its words, so assistive technology meets no unnamed picture; the
// section titles are headings.
TEST_F(MeetingDetailsScreenTest, MarksAreDrawnBesideTheirWordsAndSectionTitlesAreHeadings)
{
    load({standup()});
    const MeetingEvent meeting = store.events().front();
    store.loadDetails(meeting);
    MeetingDetailsView view(kit, meeting, *store.details());
    view.resize(750, 470);
    view.show();
    // Lets the events posted by show() run, so that layout is done before the accessible tree is
    // read and a row is grabbed.
    QApplication::processEvents();

    std::vector<QAccessibleInterface*> unnamedLeaves;
    QStringList headings;
    // Goes through the accessible tree depth first, so headings are noted in reading order. A leaf
    // without a name is what a reader would meet as an unnamed picture; scroll bars are let off,
    // since they carry no words. It calls itself through the std::function, which is why it is not
    // `auto`.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        if (node->role() == QAccessible::Heading)
            headings << node->text(QAccessible::Name);
        if (node->childCount() == 0 && node->text(QAccessible::Name).isEmpty() && node->role() != QAccessible::ScrollBar)
            unnamedLeaves.push_back(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(view.widget()));
    // ADD_FAILURE does not stop the test, so one run names all the unnamed elements with their
    // role and object name.
    for (QAccessibleInterface* leaf : unnamedLeaves)
        ADD_FAILURE() << "an unnamed element: role " << int(leaf->role()) << " " << leaf->object()->objectName().toStdString();
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Attendees"), QStringLiteral("Description")}));
    // Each attendee row is one element with its name, role and answer; its labels are not read
    // again after it.
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("attendee"))) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(read);
        // The row's labels must not appear as children of its element, or name and answer would be
        // read a second time.
        EXPECT_EQ(read->childCount(), 0) << row->accessibleName().toStdString();
        EXPECT_EQ(read->text(QAccessible::Name), row->accessibleName());
    }

    // Lea Brandt accepted: a green check left of her name.
    QWidget* lea = nullptr;
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("attendee")))
        if (row->accessibleName().startsWith(u"Lea"))
            lea = row;
    ASSERT_NE(lea, nullptr);
    // On a screen with a scale factor the grabbed image has more pixels than the widget has units.
    // The search below therefore covers the left 16 units times that ratio: 32 pixels across at a
    // ratio of 2.
    const QImage drawn = lea->grab().toImage();
    bool green = false;
    for (int y = 0; y < drawn.height() && !green; ++y)
        for (int x = 0; x < int(16 * drawn.devicePixelRatio()) && !green; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Green must be nearly opaque and stand out from red by more than 60 and from blue by
            // more than 30. A pixel of (50, 180, 90) passes, as 180 is above 110 and 120; a grey
            // one of (120, 120, 120) does not, so text and its smoothed edges are not taken for
            // the check mark.
            green = c.alpha() > 200 && c.green() > c.red() + 60 && c.green() > c.blue() + 30;
        }
    EXPECT_TRUE(green);
}

} // namespace
} // namespace kv
